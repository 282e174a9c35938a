// Shared inside lib/runtime/dbf between the binding and the table functions:
// fields written as texts see them and conditions compiled from texts.
#pragma once

#include <string_view>

#include "runtime/dbf/table.hpp"
#include "runtime/xpr/value.hpp"

namespace rt::dbf {

// Writes a field of the current area as texts see it, keeping a key
// scope's rule that fields are not assigned there.
void writeCurrentField(int fieldNo, const rt::xpr::Value& value);
// A condition from a text, compiled once, evaluated with `table` current.
Condition compileCondition(Table& table, std::string_view text);
// A block argument as a condition on the table (none when NIL; a value that
// is not a block lets every record through).
Condition blockCondition(Table& table, const rt::xpr::Value& block);
// The table services scripts call by name (DBUSEAREA, DBCREATE, __DBPACK,
// __DBCOPY, ...): registered with the table functions.
void registerTableServices();

}  // namespace rt::dbf
