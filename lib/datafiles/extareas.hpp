// The tables that the EXT_ functions of stored formulas open stay open for
// the rest of the operation that called them (a formula evaluated once per
// record must not reopen its lookup table every time). Whoever ends an
// operation closes them here: OP_SAL when it returns, and the end hook of
// the running operation (installed with the EXT_ functions).
#pragma once

namespace datafiles {

// Notes a work area opened by an EXT_ function.
void noteExtArea(int area);
// Closes every noted work area that is still open and forgets them.
void closeExtAreas();

}  // namespace datafiles
