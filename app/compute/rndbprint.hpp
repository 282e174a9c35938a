// The printed statement of a computed situation (module RNDBPRINT): a boxed
// table in code page 852 box characters whose first columns are the row
// title and the row code and whose others are the situation's value
// columns, the column titles repeated on every page and redrawn, joined by
// one merged line, wherever a title row changes the columns; official forms
// end with the signature block of the person who drew them up. The plain
// statement hides the columns, rows and title rows whose title begins with
// "<"; the detailed one shows them and the XML attribute of every row.
// The job itself (dialog, destination, pages) is the print engine's.
#pragma once

#include <string>
#include <vector>

#include "runtime/xpr/value.hpp"

namespace app {

using rt::xpr::Value;

// One printed column of a title row's table. Positions count from 1 after
// the page offset (the left border stands at 0).
struct StatementColumn {
  int field = 0;                   // value column 1..15, 0 for the row title, the row code and the XML attribute
  std::vector<std::string> lines;  // title lines, each at most `width` characters
  int width = 0;
  int start = 0;
};
using StatementLayout = std::vector<StatementColumn>;

// BLD_ATITLE: a column title broken into lines of at most `width`
// characters: ";" ends a line, "//" gives a line of horizontal box
// characters, anything else wraps at a blank, comma, hyphen or colon.
std::vector<std::string> BLD_ATITLE(std::string text, int width);
// BLDTRTIT: the layout of row rowIndex (1-based) of B_SITSTR, a title row.
// Reads the title row's own title from drdb (which must be open).
StatementLayout BLDTRTIT(int rowIndex, bool detailed);
// LST_WIDTH: the width of the statement of the loaded situation.
int LST_WIDTH(bool detailed);

// Lines of the box, each on a new line at the page offset of the job.
// PRTITLE: the title box of `layout`, joined by a merged line to the table
// of `previous` above it when one is given; `closed` ends it with the
// bottom line instead of the line that opens the rows.
void PRTITLE(const Value& obj, const StatementLayout& layout, const StatementLayout* previous, bool closed);
// PRSFTAB: the bottom line of the table of `layout`.
void PRSFTAB(const Value& obj, const StatementLayout& layout);

// The text a cell prints as: a cell flagged "?" (no value) carries the mark.
std::string printedCell(const std::string& text, char flag, int width);

// Y_TEXTATTR: writes the in-band code of an attribute ("B", "I", "U", "F"
// and an optional font digit) without moving the print position.
void Y_TEXTATTR(const std::string& kind);
// ATRT: the attributes of title line `line` (1-4) of a row's ATRT field,
// opened (side '<') or closed (side '>').
void ATRT(char side, const std::string& attributes, int line);

// RNDB_PRINT: the statement of the situation loaded in B_SITSTR through the
// print dialog. False when nothing was printed.
bool RNDB_PRINT(bool detailed);
// The print object RNDB_PRINT hands to the dialog (header, titles, list
// code, width); *official tells whether the situation is an official form.
Value statementJob(bool detailed, bool* official);
// RNDB_SPRINT: the body of the statement into the open job `obj`.
void RNDB_SPRINT(const Value& obj, bool detailed, bool official);

// Registers RNDB_PRINT, RNDB_SPRINT, Y_TEXTATTR and ATRT.
void RegisterRndbPrint();

}  // namespace app
