// The situation data table rndb (RINDAT.DBF, module RNDB): one record per
// data row of a situation holding its cells as formatted text, the result
// flag (TR) and rounding mark (ROT) of each cell and the update counter.
// The data window of a situation (OP_RNDB / RNDB_ALL) browses its rows with
// the cells of its columns under the menu of everything done to a
// situation's data (emptying, extraction, row view and edit, calculation,
// verification, printing); the record form shows one row's cells against
// its governing title row. Also the column period of a cell for user
// programs (RNDB_PERIOADA) and the chart-of-accounts help of a cell (HLPC).
// Concurrency: views read without locks (consistent by the counter); an edit
// locks the row and the situation record and checks both counters.
#pragma once

#include <string>

#include "runtime/xpr/value.hpp"

namespace app {

using rt::xpr::Value;

// The index in B_SITSTR's rows of the title row governing row codr (0: none).
int GETTPOS(const std::string& codr);
// Columns before the first without title in the current row's governing
// title row (15 without one).
int NRLASTCOL();
// The heading of value column n of the data window.
std::string GETTITLE(int n);

// OP_RNDB([oper]): "V", "E", "D" or the data window.
bool OP_RNDB(const Value& oper);
void RNDB_ALL();
bool RNDB_VIEW();
// mode "C": the cycle over the browse's rows.
bool RNDB_EDIT(const std::string& mode);
bool RNDB_DELETE();
void RNDB_READ();
void RNDB_WRITE();

// The column period of a cell position (situation 4 + row 4 + column 2).
bool RNDB_PERIOADA(const Value& position, std::string* period, std::int32_t* start, std::int32_t* end,
                   std::string* path, std::string* message);
// F1 in a cell: the chart of accounts of the column's period.
bool HLPC(int column, int titleIndex);

void RegisterRndb();

}  // namespace app
