// How a value is shown by developer tools and messages. Numbers and dates go
// through the registered STR and DTOC so everything shows them alike; plain
// fallbacks keep the tools usable before those functions are registered.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"

namespace rt::xpr {

namespace {

std::string fallbackNumber(const Value& v) {
  int decimals = std::clamp(v.decimals(), 0, 30);
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%*.*f", std::clamp(v.width(), 1, 60), decimals, v.num());
  std::string out = buffer;
  if (static_cast<int>(out.size()) > v.width() && v.width() > 0) out.assign(static_cast<std::size_t>(v.width()), '*');
  return out;
}

std::string fallbackDate(const Value& v) {
  std::string format = settings().effectiveDateFormat();
  int year = 0, month = 0, day = 0;
  bool empty = v.julian() == kEmptyDate;
  if (!empty) {
    CivilDate c = civilFromJulian(v.julian());
    year = c.year, month = c.month, day = c.day;
  }
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    auto run = [&](char c) {
      std::size_t n = 0;
      while (i + n < format.size() && (format[i + n] == c || format[i + n] == c - 32)) ++n;
      return n;
    };
    char c = static_cast<char>(format[i] | 0x20);
    std::size_t n = (c == 'd' || c == 'm' || c == 'y') ? run(c) : 0;
    if (n == 0) {
      out += format[i++];
      continue;
    }
    int field = c == 'd' ? day : c == 'm' ? month : year;
    if (empty) {
      out.append(n, ' ');
    } else {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%0*d", static_cast<int>(n), field);
      std::string s = buffer;
      out += s.substr(s.size() - n);
    }
    i += n;
  }
  return out;
}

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
    case Type::kNumber: {
      Value shown = callFunctionOr("STR", std::span<const Value>(&value, 1), Value());
      return shown.isText() ? shown.str() : fallbackNumber(value);
    }
    case Type::kDate: {
      Value shown = callFunctionOr("DTOC", std::span<const Value>(&value, 1), Value());
      return shown.isText() ? shown.str() : fallbackDate(value);
    }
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
