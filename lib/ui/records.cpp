/*
 * Reads positional records through el(), so even a read lengthens a short array, and turns values
 * of the wrong type into defaults instead of errors.
 */
#include "ui/records.hpp"
#include "runtime/xpr/text.hpp"

#include <cmath>
#include <cstdlib>

#include "runtime/xpr/error.hpp"
#include "ui/ui_int.hpp"

namespace ui {

Value& el(const Value& rec, int elNo) {
  auto& v = *rec.arr();
  // Growing may move the elements, so a reference from an earlier call can dangle; element 5 of a
  // 3-element array resizes it to 5 and returns index 4.
  if (static_cast<int>(v.size()) < elNo) v.resize(static_cast<size_t>(elNo));
  return v[static_cast<size_t>(elNo - 1)];
}
double elNum(const Value& rec, int elNo, double fallback) {
  const Value& v = el(rec, elNo);
  return v.isNumber() ? v.num() : fallback;
}
std::string elText(const Value& rec, int elNo) {
  if (!rec.isArray()) return "";
  const Value& v = el(rec, elNo);
  return v.isText() ? v.str() : "";
}
bool elTrue(const Value& rec, int elNo) {
  const Value& v = el(rec, elNo);
  return v.isLogical() && v.logical();
}
Value newRecord(int size) { return Value::array(ValueVector(static_cast<size_t>(size))); }
std::string windowFlags(const Value& w) { return elText(w, kWFlags); }
bool hasFlag(const Value& w, char letter) { return windowFlags(w).find(letter) != std::string::npos; }

Value evalIf(const Value& block, ValueVector args) {
  if (!block.isBlock()) return {};
  return rt::xpr::evalBlock(block, args);
}

void fatal(int level, const std::string& message) {
  // Y_END runs first; should it return, the throw still keeps control from going back to the
  // caller.
  rt::xpr::callFunctionOr("Y_END", std::vector<Value>{num(level), txt(message)}, {});
  throw rt::xpr::Error(rt::xpr::makeError(rt::xpr::kGenNone, message, "Y_END"));
}

using rt::xpr::upperAscii;
int intOr(const Value& v, int fallback) {
  if (!v.isNumber() || !std::isfinite(v.num())) return fallback;
  double d = std::trunc(v.num());
  // Must precede the cast, which is undefined outside int's range: 2.9 gives 2, 2e9 the fallback.
  if (d > 1e9 || d < -1e9) return fallback;
  return static_cast<int>(d);
}
std::optional<double> secondsArg(const Value& v) {
  if (!v.isNumber() || !std::isfinite(v.num())) return std::nullopt;
  // Zero is kept as a value, distinct from nullopt.
  if (v.num() < 0) return std::nullopt;
  return v.num();
}

}  // namespace ui
