// The cell iterator for user programs: general commands and scripts read a
// computed situation cell by cell (CITPRIMUL, then CITURMATORUL until it
// gives nothing), walking the row descriptions (drdb) and the data rows
// (rndb) of one row, one situation or a whole group together. One walk at a
// time per program; both tables must be open under their aliases. Damaged
// tables and bad positions end the program through Y_END, as the lookups do.
#pragma once

#include <string>
#include <vector>

#include "runtime/xpr/value.hpp"

namespace app {

// One listed column of a title row: its kind (a "T" column reads as "C"),
// width, decimals and 1-based column number.
struct ExportColumn {
  char type = 'C';
  int width = 0;
  int decimals = 0;
  int columnNo = 0;
  std::string title;  // characters 1-160 of the title cell
};

// READ_X_VCOL1: the columns of the current drdb record (a title row) whose
// title is not empty and does not begin, after blanks, with "<".
std::vector<ExportColumn> readVisibleColumns();

// Registers CITPRIMUL, CITURMATORUL and READ_X_VCOL1.
void RegisterCellIterator();

}  // namespace app
