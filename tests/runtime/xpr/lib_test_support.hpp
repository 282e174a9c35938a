// Small helpers for the standard-library tests: registering the library
// once and calling a function by name with values, as formulas do.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/stdlib.hpp"
#include "runtime/xpr/value.hpp"

namespace rt::xpr::testing {

inline void ensureLibrary() {
  static bool done = [] {
    registerCoreFunctions();
    registerStandardLibrary();
    return true;
  }();
  (void)done;
}

inline Value call(std::string_view name, std::initializer_list<Value> args = {}) {
  ensureLibrary();
  std::vector<Value> values(args);
  return callFunction(name, values);
}

inline Value callv(std::string_view name, const std::vector<Value>& args) {
  ensureLibrary();
  return callFunction(name, args);
}

inline Value C(std::string_view text) { return Value::text(text); }
inline Value N(double value) { return Value::number(value); }
// A number with its display shape, as a literal or a field gives it.
inline Value N(double value, int width, int decimals) { return Value::number(value, width, decimals); }
inline Value L(bool value) { return Value::logical(value); }
inline Value Nil() { return Value(); }

}  // namespace rt::xpr::testing
