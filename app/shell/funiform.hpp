// The intervals of a function constant (table funi) on the constants'
// screen: the browse of one function's intervals under its record form, the
// interval form of each function type, the addition of one interval after
// another (each starting where the previous one ended), the fixed amount
// proposed from the intervals stored and the test window of the function.
#pragma once

#include <string>

#include "tables/tablemod.hpp"

namespace app {

using rt::xpr::Value;

void intervalHooks(tables::TableHooks* h);
// FUNI_WFILE: the browse of the intervals of the function in the record
// variables of cf (CF_COD, CF_TIP); X_WFILE is set to it.
Value functionIntervalsBrowse();
// The addition of intervals asked from the browse X_WFILE, as Alt A asks it.
void addFunctionIntervals();
// The first interval proposed to FUNI_ADD: the last interval's upper limit
// as the new lower limit and its fixed amount carried on by the percentage
// over its width. {0, 0, 0, 0} when the function has no interval.
struct Interval {
  double argi = 0, args = 0, cfix = 0, cpro = 0;
};
Interval nextInterval(const Interval& last);

// Registers FUNI_WFILE, FUNI_CALC, FUNI_COTAHLP and OP_FUNI (over the engine's).
void RegisterIntervalScreens();

}  // namespace app
