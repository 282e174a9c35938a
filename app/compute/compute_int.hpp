// Small helpers the computation modules share: texts, variables by name,
// elements of positional records, fields of the session's tables and the
// caller's work area kept across a stretch that selects others.
#pragma once

#include <string>
#include <string_view>

#include "runtime/dbf/table.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/value.hpp"
#include "startup/startup.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/text.hpp"

namespace app::compute {

using rt::xpr::Value;

using rt::xpr::trimBoth;
using rt::xpr::trimRight;
inline std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

using rt::xpr::variable;
inline void setVariable(std::string_view name, Value v) { rt::xpr::assignVariable(name, std::move(v)); }
inline int intVar(std::string_view name) {
  Value v = variable(name);
  return v.isNumber() ? rt::xpr::toInt(v.num()) : 0;
}
inline std::string textVar(std::string_view name) {
  Value v = variable(name);
  return v.isText() ? v.str() : "";
}

// Element n (1-based) of a positional record; NIL past its end.
inline const Value& el(const Value& a, int n) {
  static const Value nil;
  if (!a.isArray() || n < 1 || static_cast<int>(a.arr()->size()) < n) return nil;
  return (*a.arr())[static_cast<size_t>(n - 1)];
}
inline std::string elText(const Value& a, int n) {
  const Value& v = el(a, n);
  return v.isText() ? v.str() : "";
}
inline int elInt(const Value& a, int n) {
  const Value& v = el(a, n);
  return v.isNumber() ? rt::xpr::toInt(v.num()) : 0;
}

inline rt::dbf::Table* table(const char* alias) { return startup::areas().byAlias(alias); }

inline void errorMessage(const std::string& text) { ui::showMessage(ui::kLevelError, text, Value::number(0)); }

class AreaKeeper {
 public:
  AreaKeeper() : area_(startup::areas().selected()) {}
  ~AreaKeeper() { startup::areas().select(area_); }
  AreaKeeper(const AreaKeeper&) = delete;
  AreaKeeper& operator=(const AreaKeeper&) = delete;

 private:
  int area_;
};

}  // namespace app::compute
