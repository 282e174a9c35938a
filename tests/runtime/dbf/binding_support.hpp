// What the binding tests share: the runtime's functions and the table
// functions registered, and minimal STR/DTOS/DESCEND/UPPER stand-ins that are
// registered only while the standard library does not provide them (the
// real ones win as soon as they are linked in).
#pragma once

#include <cctype>
#include <cstring>
#include <string>

#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/codec.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/xpr/registry.hpp"

namespace bindingtest {

using rt::xpr::Args;
using rt::xpr::Value;

inline Value StandInStr(Args& args) {
  const Value& v = args[1];
  int width = args.isNil(2) ? v.width() : static_cast<int>(args.number(2));
  int dec = args.isNil(3) ? (args.isNil(2) ? v.decimals() : 0) : static_cast<int>(args.number(3));
  char buf[80];
  if (width < 1 || width > 64 || !rt::dbf::FormatDbfNumber(v.num(), width, dec, buf))
    return Value::text(std::string(static_cast<size_t>(width > 0 && width <= 64 ? width : 10), '*'));
  return Value::text(std::string(buf, static_cast<size_t>(width)));
}
inline Value StandInDtos(Args& args) {
  char b[8];
  rt::dbf::FormatDbfDate(args.date(1), b);
  return Value::text(std::string(b, 8));
}
inline Value StandInDescend(Args& args) { return Value::text(rt::dbf::DescendKey(args.text(1))); }
inline Value StandInUpper(Args& args) {
  std::string s = args.text(1);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Value::text(s);
}

inline void RegisterFunctions() {
  rt::xpr::registerRuntimeFunctions();
  rt::dbf::registerTableFunctions();
  struct StandIn {
    const char* name;
    rt::xpr::NativeFn fn;
  };
  static const StandIn kStandIns[] = {
      {"STR", StandInStr}, {"DTOS", StandInDtos}, {"DESCEND", StandInDescend}, {"UPPER", StandInUpper}};
  for (const StandIn& s : kStandIns)
    if (!rt::xpr::hasFunction(s.name)) rt::xpr::overrideFunction(s.name, s.fn, rt::xpr::FunctionKind::kBuiltin);
}

}  // namespace bindingtest
