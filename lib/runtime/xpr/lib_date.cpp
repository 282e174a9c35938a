// The date and time functions of the language, on dates.hpp. DATE, TIME and
// SECONDS read the clock hook so tests can fix the time.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/lib_int.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/stdlib.hpp"

namespace rt::xpr {

namespace {

Value fnDate(Args&) { return Value::date(localTimeNow().julianDay); }

Value fnTime(Args&) {
  int seconds = static_cast<int>(localTimeNow().secondsOfDay);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
  return Value::text(buf);
}

// Seconds since midnight in hundredths.
Value fnSeconds(Args&) {
  double s = std::floor(localTimeNow().secondsOfDay * 100) / 100;
  return Value::number(s, 2);
}

Value fnCtod(Args& args) { return Value::date(dateFromText(args.text(1))); }
Value fnDtoc(Args& args) { return Value::text(dateToText(args.date(1))); }
Value fnDtos(Args& args) { return Value::text(dateToSortable(args.date(1))); }
Value fnStod(Args& args) {
  if (args.isNil(1)) return Value::date(kEmptyDate);
  return Value::date(dateFromSortable(args.text(1)));
}

Value fnDay(Args& args) { return Value::number(civilFromJulian(args.date(1)).day); }
Value fnMonth(Args& args) { return Value::number(civilFromJulian(args.date(1)).month); }
Value fnYear(Args& args) { return Value::number(civilFromJulian(args.date(1)).year); }
Value fnDow(Args& args) { return Value::number(dayOfWeek(args.date(1))); }
Value fnCmonth(Args& args) { return Value::text(monthName(civilFromJulian(args.date(1)).month)); }
Value fnCdow(Args& args) { return Value::text(weekdayName(dayOfWeek(args.date(1)))); }

// ADDMONTH(d, n): the same day n months later, at most the month's last day.
Value fnAddmonth(Args& args) {
  std::int32_t day = args.date(1);
  long long months = lib::wholeArg(args, 2, 1);
  if (months > 120000 || months < -120000) return Value::date(kEmptyDate);
  return Value::date(addMonths(day, static_cast<int>(months)));
}

// SLEEP(nSeconds): waits, in hundredths; a wait of more than an hour is cut
// to the hour so that a wrong argument cannot hold the station for good.
Value fnSleep(Args& args) {
  double s = args[1].isNumber() ? args[1].num() : 0;
  if (!std::isfinite(s) || s <= 0) return Value();
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(std::min(s, 3600.0) * 1000)));
  return Value();
}

constexpr FunctionEntry kDateFunctions[] = {
    {"DATE", fnDate},     {"TIME", fnTime},     {"SECONDS", fnSeconds}, {"CTOD", fnCtod},
    {"DTOC", fnDtoc},     {"DTOS", fnDtos},     {"STOD", fnStod},       {"DAY", fnDay},
    {"MONTH", fnMonth},   {"YEAR", fnYear},     {"DOW", fnDow},         {"CMONTH", fnCmonth},
    {"CDOW", fnCdow},     {"ADDMONTH", fnAddmonth}, {"SLEEP", fnSleep},
};

}  // namespace

void registerDateFunctions() { registerFunctions(kDateFunctions, FunctionKind::kBuiltin); }

}  // namespace rt::xpr
