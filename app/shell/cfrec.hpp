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

// COFCT(code, x, decimals): the constant's value (a function's at x),
// rounded to `decimals` when that is a number. A fault gives 0 and its
// message goes to *error when given, to the bottom line otherwise.
rt::xpr::Value constantValue(const rt::xpr::Value& code, const rt::xpr::Value& x, const rt::xpr::Value& decimals = {},
                             std::string* error = nullptr);
// CODICT(code, @name): the term a dictionary constant holds, padded to its
// rubric's length, and the term's name in *name when given (emptied first).
// A constant of another type gives NIL; a fault gives its message to
// *error when given, to the bottom line otherwise.
rt::xpr::Value dictionaryConstant(const rt::xpr::Value& code, rt::xpr::Value* name = nullptr,
                                  std::string* error = nullptr);
// CF_FUNI_PICT(): forgets the field structures the pictures were read from,
// so the next picture reads the table again.
void forgetFieldPictures();
// CF_FUNI_PICT(slot, field, type): the picture of a numeric field of the
// table in that catalogue slot, "9"s of its whole places and, unless
// `integer`, "." and its decimals. The slot's structure is read once and
// kept until another slot is asked; a missing field ends the program.
std::string fieldPicture(int slot, const std::string& field, bool integer);

// Registers COFCT, CODICT, FUNI_DIRCALC, FUNI_INVCALC, VF_CF,
// VF_FUNI, CF_NUME, CF_FUNI_PICT.
void RegisterConstants();

}  // namespace app
