// Pictures, index-key helpers, memo lines and the environment: TRANSFORM,
// DESCEND, MLCOUNT/MEMOLINE/MLPOS, GETENV, MAXROW/MAXCOL; and the one call
// that registers the whole standard library.
#include <cstdlib>

#include "runtime/xpr/lib_int.hpp"
#include "runtime/xpr/memoline.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/stdlib.hpp"
#include "runtime/xpr/transform.hpp"

namespace rt::xpr {

namespace {

// The day number DESCEND subtracts a date from: the value other xBase
// programs use, so DESCEND keys of dates in shared indexes agree.
constexpr double kDescendDateBase = 5231808;

ScreenSizeFn& screenHook() {
  static ScreenSizeFn hook = nullptr;
  return hook;
}

ScreenSize screenSize() { return screenHook() ? screenHook()() : ScreenSize{}; }

Value fnTransform(Args& args) {
  std::string picture = args.isNil(2) ? std::string() : args.text(2);
  return Value::text(transform(args[1], picture));
}

Value fnDescend(Args& args) {
  const Value& v = args[1];
  if (v.isText()) return Value::text(descendText(v.str()));
  if (v.isNumber()) return Value::number(v.num() == 0 ? 0.0 : -v.num(), v.width(), v.decimals());
  if (v.isDate()) return Value::number(descendDate(v.julian()), 0);
  if (v.isLogical()) return Value::logical(!v.logical());
  return Value();
}

Value fnGetenv(Args& args) {
  const std::string& name = args.text(1);
  const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
  if (value) return Value::text(value);
  return args.isNil(2) ? Value::text("") : Value::text(args.text(2));
}

Value fnMaxrow(Args&) { return Value::number(screenSize().rows - 1); }
Value fnMaxcol(Args&) { return Value::number(screenSize().cols - 1); }

MemoLayout layoutFrom(Args& args, int widthArg, int tabArg, int wrapArg) {
  MemoLayout layout;
  long long width = lib::wholeArg(args, widthArg, kDefaultMemoWidth);
  long long tab = lib::wholeArg(args, tabArg, kDefaultMemoTabSize);
  layout.widthCols = width > kMaxMemoWidth ? 0 : static_cast<int>(width);
  layout.tabSize = tab > kMaxMemoWidth ? kMaxMemoWidth : static_cast<int>(tab);
  layout.wrap = args.logicalOr(wrapArg, true);
  return normalizeMemoLayout(layout);
}

// A memo argument that is NIL counts as an empty text.
std::string_view memoText(Args& args) { return args.isNil(1) ? std::string_view() : std::string_view(args.text(1)); }

// MLCOUNT(cText, [nWidth], [nTabSize], [lWrap])
Value fnMlcount(Args& args) {
  return Value::number(static_cast<double>(countMemoLines(memoText(args), layoutFrom(args, 2, 3, 4))));
}

// MEMOLINE(cText, [nWidth], [nLine], [nTabSize], [lWrap])
Value fnMemoline(Args& args) {
  long long line = lib::wholeArg(args, 3, 1);
  MemoLayout layout = layoutFrom(args, 2, 4, 5);
  return Value::text(memoLine(memoText(args), layout, line < 1 ? 0 : static_cast<std::size_t>(line)));
}

constexpr FunctionEntry kMiscFunctions[] = {
    {"TRANSFORM", fnTransform}, {"DESCEND", fnDescend},   {"GETENV", fnGetenv},
    {"MAXROW", fnMaxrow},       {"MAXCOL", fnMaxcol},     {"MLCOUNT", fnMlcount},
    {"MEMOLINE", fnMemoline},   {"MLPOS", mlpos},
};

}  // namespace

// MLPOS(cText, nWidth, nLine, [nTabSize], [lWrap])
Value mlpos(Args& args) {
  long long line = lib::wholeArg(args, 3, 1);
  MemoLayout layout = layoutFrom(args, 2, 4, 5);
  return Value::number(static_cast<double>(
      memoLinePosition(memoText(args), layout, line < 1 ? 1 : static_cast<std::size_t>(line))));
}

std::string descendText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>((256 - static_cast<unsigned char>(c)) & 0xFF);
  return out;
}

double descendDate(std::int32_t julianDay) { return kDescendDateBase - julianDay; }

ScreenSizeFn setScreenSizeHook(ScreenSizeFn fn) {
  ScreenSizeFn previous = screenHook();
  screenHook() = fn;
  return previous;
}

void registerMiscFunctions() { registerFunctions(kMiscFunctions, FunctionKind::kBuiltin); }

void registerStandardLibrary() {
  registerStringFunctions();
  registerNumberFunctions();
  registerDateFunctions();
  registerArrayFunctions();
  registerMiscFunctions();
  registerHashFunctions();
  registerRegexFunctions();
  registerFileFunctions();
}

}  // namespace rt::xpr
