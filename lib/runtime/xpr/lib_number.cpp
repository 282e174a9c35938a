// The numeric functions of the language. Results keep the display shape
// xBase gives them (ROUND(x, 2) has 2 decimals, INT() none) so that STR and
// TRANSFORM show them as a user expects.
#include <algorithm>
#include <cmath>

#include "runtime/xpr/error.hpp"
#include "runtime/xpr/lib_int.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/stdlib.hpp"

namespace rt::xpr {

namespace {

using lib::wholeArg;

Value fnVal(Args& args) { return parseNumber(args.text(1)); }

Value fnStr(Args& args) {
  if (!args[1].isNumber()) args.throwArgError(1);
  if (!args.isNil(2) && !args[2].isNumber()) args.throwArgError(2);
  if (!args.isNil(3) && !args[3].isNumber()) args.throwArgError(3);
  return Value::text(strOf(args[1], static_cast<int>(std::clamp<long long>(wholeArg(args, 2, 0), -1, 1000)),
                           static_cast<int>(std::clamp<long long>(wholeArg(args, 3, 0), -1, 1000)), !args.isNil(2),
                           !args.isNil(3)));
}

// STRZERO: STR with the leading blanks as zeros; a minus sign goes first.
Value fnStrzero(Args& args) {
  Value shown = fnStr(args);
  std::string text = shown.str();
  if (text.find('*') != std::string::npos) return shown;
  bool negative = false;
  std::size_t minus = text.find('-');
  if (minus != std::string::npos) {
    negative = true;
    text[minus] = ' ';
  }
  for (char& c : text) {
    if (c == ' ') c = '0';
  }
  if (negative) text[0] = '-';
  return Value::text(std::move(text));
}

Value fnRound(Args& args) {
  double value = args.number(1);
  long long decimals = wholeArg(args, 2, 0);
  if (args.isNil(2)) args.throwArgError(2);
  return roundNumber(value, decimals);
}

Value fnInt(Args& args) {
  double value = args.number(1);
  double whole = std::trunc(value);
  if (whole == 0) whole = 0.0;
  return Value::number(whole, 0);
}

Value fnAbs(Args& args) {
  const Value& v = args[1];
  if (!v.isNumber()) args.throwArgError(1);
  return Value::number(std::fabs(v.num()), v.width(), v.decimals());
}

// MOD(a, b): the remainder with the sign of b (a - b * FLOOR(a / b)).
// MOD(a, 0) is a division by zero the error handler may substitute.
Value fnMod(Args& args) {
  double a = args.number(1);
  double b = args.number(2);
  if (b == 0) {
    ErrorPtr e = makeError(kGenZeroDivision, "Impartire la zero", "%", {args[1], args[2]});
    return raiseForValue(e);
  }
  double r = std::fmod(a, b);
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  int decimals = std::max(args[1].decimals(), args[2].decimals());
  return Value::number(r, decimals);
}

// MAX/MIN of two numbers, dates or logicals; the chosen value keeps its shape.
Value pick(Args& args, bool greater) {
  const Value& a = args[1];
  const Value& b = args[2];
  bool comparable = (a.isNumber() && b.isNumber()) || (a.isDate() && b.isDate()) ||
                    (a.isLogical() && b.isLogical());
  if (!comparable) args.throwArgError(a.isNumber() || a.isDate() || a.isLogical() ? 2 : 1);
  int c = compareValues(a, b);
  if (greater) return c >= 0 ? a : b;
  return c <= 0 ? a : b;
}

Value fnMax(Args& args) { return pick(args, true); }
Value fnMin(Args& args) { return pick(args, false); }

// SQRT of a negative number is 0, as in the classic runtime.
Value fnSqrt(Args& args) {
  double v = args.number(1);
  return Value::number(v <= 0 ? 0.0 : std::sqrt(v));
}

Value fnExp(Args& args) { return Value::number(std::exp(args.number(1))); }

// LOG of 0 or a negative number is minus infinity: STR shows it as asterisks
// (numeric overflow) instead of a number that looks valid.
Value fnLog(Args& args) {
  double v = args.number(1);
  return Value::number(v <= 0 ? -HUGE_VAL : std::log(v));
}

constexpr FunctionEntry kNumberFunctions[] = {
    {"VAL", fnVal}, {"STR", fnStr}, {"STRZERO", fnStrzero}, {"ROUND", fnRound},
    {"INT", fnInt}, {"ABS", fnAbs}, {"MOD", fnMod},         {"MAX", fnMax},
    {"MIN", fnMin}, {"SQRT", fnSqrt}, {"EXP", fnExp},       {"LOG", fnLog},
};

}  // namespace

void registerNumberFunctions() { registerFunctions(kNumberFunctions, FunctionKind::kBuiltin); }

}  // namespace rt::xpr
