// How a value is shown by developer tools and messages. Numbers and dates are
// shown as STR and DTOC show them, so everything shows them alike.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"

namespace rt::xpr {

namespace {

std::string showElement(const Value& v) {
  if (v.isText()) return "\"" + v.str() + "\"";
  std::string s = displayValue(v);
  if (v.isNumber()) s.erase(0, s.find_first_not_of(' '));
  return s;
}

}  // namespace

std::string displayValue(const Value& value) {
  switch (value.type()) {
    case Type::kNil: return "NIL";
    case Type::kChar:
    case Type::kMemo: return value.str();
    case Type::kNumber: return strOf(value, 0, 0, false, false);
    case Type::kDate: return dateToText(value.julian());
    case Type::kLogical: return value.logical() ? ".T." : ".F.";
    case Type::kArray: {
      // An array may hold itself: deep nesting is cut short.
      static int depth = 0;
      if (depth >= 16) return "{...}";
      ++depth;
      struct Leave {
        ~Leave() { --depth; }
      } leave;
      std::string out = "{";
      bool first = true;
      for (const Value& e : *value.arr()) {
        if (!first) out += ",";
        first = false;
        out += showElement(e);
      }
      return out + "}";
    }
    case Type::kBlock: return value.blk() ? value.blk()->sourceText() : "{||}";
    case Type::kObject: return value.obj() ? std::string(value.obj()->className()) : "NIL";
  }
  return "";
}

}  // namespace rt::xpr
