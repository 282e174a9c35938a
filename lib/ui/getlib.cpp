#include "ui/getlib.hpp"

#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "ui/ui_int.hpp"

namespace ui {
namespace {

using rt::xpr::FunctionEntry;

// Element of the GET cargo that holds the error text.
constexpr int kCargoErrorText = 3;

Value activeGet() { return rt::xpr::callFunctionOr("GETACTIVE", {}, {}); }

// The active GET's value (get:varGet()), NIL without a GET.
Value getValue() {
  Value g = activeGet();
  Value out;
  if (g.isObject() && g.obj()->callMethod("varGet", {}, out)) return out;
  return {};
}


bool refuse(const std::string& text, std::string* errorText) {
  if (errorText) *errorText = text;
  setGetError(text);
  return false;
}

// A bound as its default text conversion, trimmed.
std::string boundText(const Value& v) {
  if (v.isText()) return trim(v.str());
  if (v.isDate()) return trim(rt::xpr::dateToText(v.julian()));
  return trim(rt::xpr::displayValue(v));
}

Value fnValDate(Args& a) { return lgc(validDate(a[1].isNil() ? getValue() : a[1])); }
Value fnValRange(Args& a) { return lgc(validRange(getValue(), a[1], a[2])); }
Value fnValName(Args& a) { return lgc(validName(a[1].isNil() ? getValue() : a[1])); }
Value fnValid(Args& a) {
  bool ok = a[1].isLogical() && a[1].logical();
  if (!ok) setGetError(a[2].isText() ? a[2].str() : "");
  return lgc(ok);
}

constexpr FunctionEntry kFunctions[] = {
    {"Y_VALDATE", fnValDate}, {"Y_VALRANGE", fnValRange}, {"Y_VALNAME", fnValName}, {"Y_VALID", fnValid}};

}  // namespace

void setGetError(const std::string& text) {
  Value g = activeGet();
  Value cargo;
  if (!g.isObject() || !g.obj()->getMember("cargo", cargo) || !cargo.isArray()) return;
  el(cargo, kCargoErrorText) = txt(text);
}

bool validDate(const Value& date, std::string* errorText) {
  // Written and read back: a text goes through CTOD, so an impossible day
  // (31/02) comes back empty and is refused like an empty date.
  Value d = date;
  if (d.isText()) d = Value::date(rt::xpr::dateFromText(d.str()));
  if (!d.isDate() || d.isEmpty()) return refuse("Data eronata !  ESC - abandon", errorText);
  return true;
}

bool validRange(const Value& value, const Value& min, const Value& max, std::string* errorText) {
  bool inside = false;
  try {
    inside = rt::xpr::compareValues(value, min) >= 0 && rt::xpr::compareValues(value, max) <= 0;
  } catch (const rt::xpr::Error&) {
    inside = false;  // a value of another type than its bounds is outside them
  }
  if (!inside)
    return refuse("Eroare interval: " + boundText(min) + " - " + boundText(max) + ",  ESC - abandon", errorText);
  return true;
}

bool validName(const Value& value, std::string* errorText) {
  if (value.isNil() || value.isEmpty()) return refuse("Lipseste denumirea !  ESC - abandon", errorText);
  return true;
}

void registerGetFunctions() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace ui
