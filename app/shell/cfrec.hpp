// The user's constants (table cf): named values kept by the user rather than
// the program. A constant is a number ("C"), a code ("O"), a term of the
// dictionary rubric named like the constant ("D"), or a function of an
// argument X read from the intervals of table funi ("F" half-open decimal
// intervals, "I" intervals with limits rounded to integers, "P" progressive:
// fixed amount plus a percentage of X above the lower limit). The first
// interval in ascending lower limit that holds X wins.
#pragma once

#include <string>

#include "runtime/xpr/value.hpp"

namespace app {

// The type's name ("" for another letter).
std::string constantTypeName(const std::string& type);

// Registers COFCT, CODICT, FUNI_DIRCALC, FUNI_INVCALC, CALC_FLD, VF_CF,
// VF_FUNI, CF_NUME, CF_FUNI_PICT.
void RegisterConstants();

}  // namespace app
