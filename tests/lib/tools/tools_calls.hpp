// Test helpers for the tools: call a registered function by name, with
// by-reference arguments, and catch the message of a fatal end.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/xpr/error.hpp"
#include "runtime/xpr/registry.hpp"
#include "print/print.hpp"
#include "startup/yvrmbeg.hpp"
#include "tools/ytools.hpp"

namespace toolstest {

using rt::xpr::Value;

// Calls `name` with every argument passed by reference; `args` holds the
// values afterwards.
inline Value callByRef(std::string_view name, std::vector<Value>& args) {
  tools::RegisterTools();
  print::RegisterPrint();  // the tools that print sit with the printing
  const rt::xpr::RegisteredFunction* fn = rt::xpr::findFunction(name);
  if (!fn) throw std::runtime_error("not registered: " + std::string(name));
  std::vector<rt::xpr::VarCell> refs;
  for (const Value& v : args) refs.push_back(std::make_shared<Value>(v));
  rt::xpr::Args a(fn, args, refs);
  Value out = fn->fn(a);
  for (std::size_t i = 0; i < args.size(); ++i) args[i] = *refs[i];
  return out;
}

inline Value call(std::string_view name, std::vector<Value> args = {}) {
  tools::RegisterTools();
  print::RegisterPrint();
  return rt::xpr::callFunction(name, args);
}

// For its life a fatal end is not taken: Y_END throws rt::xpr::Error with
// its message, which the helpers below catch.
class EndAsError {
 public:
  EndAsError() {
    startup::setEndStandIn([](int, const Value&, const Value&) {});
  }
  ~EndAsError() { startup::setEndStandIn({}); }
  EndAsError(const EndAsError&) = delete;
  EndAsError& operator=(const EndAsError&) = delete;
};

// The description of the fatal end `fn` ran into, or "" when it returned.
template <class F>
std::string fatalMessage(F fn) {
  EndAsError endAsError;
  try {
    fn();
  } catch (const rt::xpr::Error& e) {
    return e.object().description;
  }
  return "";
}

// The genCode of the error a call raises, 0 when it answered.
inline int errorCodeOf(std::string_view name, std::vector<Value> args) {
  EndAsError endAsError;
  try {
    call(name, std::move(args));
  } catch (const rt::xpr::Error& e) {
    return e.object().genCode;
  }
  return 0;
}

inline Value text(const char* s) { return Value::text(s); }
inline Value num(double n) { return Value::number(n); }

}  // namespace toolstest
