// Table access for the record modules. See rec_int.hpp.
#include <vector>

#include "runtime/dbf/binding.hpp"
#include "runtime/xpr/error.hpp"
#include "startup/netlib.hpp"
#include "startup/rec_int.hpp"
#include "startup/yvrmbeg.hpp"

namespace startup::rec {

using rt::xpr::Value;

bool useAlias(std::string_view alias, const Value& save, std::string_view mode) {
  return Y_USEALIAS({std::string(alias)}, save.isArray() ? save.arr() : nullptr, mode);
}

// Without an array in save the alias is closed outright, even if it was open before useAlias.
void closeAlias(std::string_view alias, const Value& save) {
  Y_CLOSEALIAS({std::string(alias)}, save.isArray() ? save.arr() : nullptr);
}

rt::dbf::Table* tableOf(std::string_view alias) {
  rt::dbf::WorkAreas* areas = rt::dbf::boundWorkAreas();
  return areas ? areas->byAlias(alias) : nullptr;
}

Value fieldValue(rt::dbf::Table& table, std::string_view name, bool trimText) {
  int pos = table.fieldPos(name);
  if (pos <= 0) return Value();
  Value v = rt::dbf::readFieldValue(table, pos);
  if (trimText && table.field(pos).type == 'C') v = Value::text(trimRight(v.str()));
  return v;
}


void fatal(std::string_view message, int level) { Y_END(level, Value::text(message)); }

// The current area is noted before the open can change it. save_ has to be an array, or useAlias
// would pass null and leave nothing recorded for the closing.
AliasUse::AliasUse(std::string_view alias, std::string_view mode)
    : alias_(alias), save_(Value::array()) {
  if (rt::dbf::WorkAreas* areas = rt::dbf::boundWorkAreas()) previousArea_ = areas->selected();
  opened_ = useAlias(alias_, save_, mode);
  if (opened_) table_ = tableOf(alias_);
}

// Goes by opened_ and not ok(), so a table opened but not found by alias is still closed. The
// earlier area is selected last, after the closing; 0 means none was noted.
AliasUse::~AliasUse() {
  if (opened_) closeAlias(alias_, save_);
  if (rt::dbf::WorkAreas* areas = rt::dbf::boundWorkAreas(); areas && previousArea_ > 0) areas->select(previousArea_);
}

}  // namespace startup::rec
