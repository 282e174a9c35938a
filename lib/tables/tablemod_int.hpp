// Helpers shared by the parts of the table-module engine (tablemod.cpp: the
// record variables, read/write and lookups; tablemod_ops.cpp: the record
// operations; tablemod_form.cpp: building record forms; tablemod_screens.cpp:
// the screens, listings and pick lists). Not for callers outside lib/tables.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runtime/dbf/table.hpp"
#include "runtime/xpr/compiler.hpp"
#include "tables/tablemod.hpp"

namespace tables::tablemod_parts {

using rt::xpr::constBlock;
using rt::xpr::nativeBlock;

using rt::xpr::variable;
void setVariable(const std::string& name, Value v);

std::string prefixOf(const TableDef& def);
std::string counterName(const TableDef& def);

rt::dbf::Table* tableOf(const TableDef& def);
bool selectTable(const TableDef& def);

// ---- One record variable: a field, or one element of a numbered run.
struct FieldVar {
  std::string var;   // variable name, upper case
  int fieldPos = 0;  // 1-based field position
  int element = 0;   // 0 scalar; 1..15 element of the run's array
  char type = 'C';
  int len = 0;
  int dec = 0;
};

constexpr int kRunLength = 15;

std::vector<FieldVar> fieldVars(const TableDef& def, const rt::dbf::Table& t);
Value fieldValue(rt::dbf::Table& t, const FieldVar& f);
Value varValue(const FieldVar& f);

int counterValue(const TableDef& def);
void setCounter(const std::string& name, int value);
int fileCounter(rt::dbf::Table& t);

// Re-reads the current record from the file (another station may have written it).
void reload(rt::dbf::Table& t);

// The key of index order 1 made from the record variables.
std::string keyFromVariables(const TableDef& def);
std::string keyOfRecord(const TableDef& def, rt::dbf::Table& t);

// ---- The browse the operation was started from.
int browseRow(const Value& w);
void setBrowseRow(const Value& w, int row);
int browseDataRows(const Value& w);

}  // namespace tables::tablemod_parts
