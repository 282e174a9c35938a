// Module YTOOLS: the functions scripts call by name, and the registration
// of every function of the tools modules.
#include "runtime/xpr/text.hpp"
#include "tools/ytools.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "runtime/term/cp852.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/transform.hpp"
#include "startup/netlib.hpp"
#include "tools/oscmd.hpp"
#include "tools/tools_int.hpp"
#include "tools/webget.hpp"
#include "tools/xmldoc.hpp"
#include "tools/xtools.hpp"
#include "tools/yfileman.hpp"
#include "ui/ymes.hpp"

namespace tools {

using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;

// ============================================================= bindings

namespace {

int intOr(Args& args, int argNo, int fallback) { return rt::xpr::toInt(args.numberOr(argNo, fallback)); }

std::int32_t dateArg(Args& args, int argNo) { return args.date(argNo); }

Value dateValue(std::int32_t julianDay) { return Value::date(julianDay); }

// The result is a view and not a copy, so the text behind `v` must stay alive and unchanged while
// it is used. Nullopt stands for an argument that is missing or not a text, which is different
// from an empty text.
std::optional<std::string_view> textOrNone(const Value& v) {
  if (v.isText()) return std::string_view(v.str());
  return std::nullopt;
}

// ---- dates
Value fnDatetime(Args& args) {
  std::int32_t day;
  int seconds;
  // The day and the seconds come from two readings of the clock. If midnight falls between them,
  // the old day would be paired with a time near 00:00:00, a whole day off, so both are read again
  // until the day is the same before and after.
  do {
    day = today();
    seconds = secondsSinceMidnight();
  } while (day != today());
  char buf[16];
  // The seconds are split into hours, minutes and seconds: 3725 gives 1, 2 and 5, shown as
  // "01:02:05".
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  // The results go back through the caller's first two arguments; the return value is true in
  // every case.
  args.assign(1, dateValue(day));
  args.assign(2, Value::text(buf));
  return Value::logical(true);
}

Value fnGetdatesec(Args& args) {
  std::int32_t day;
  int seconds;
  // The same guard against midnight as in fnDatetime, so that the pair can be used to compute
  // elapsed time.
  do {
    day = today();
    seconds = secondsSinceMidnight();
  } while (day != today());
  args.assign(1, dateValue(day));
  args.assign(2, Value::number(seconds));
  return Value::logical(true);
}

Value fnDtoc(Args& args) {
  std::int32_t d = dateArg(args, 1);
  // A template that is not a text counts as empty, which selects the standard date text. A third
  // argument that is not a text means no fill, so an empty date shows blanks.
  std::string tmpl = args[2].isText() ? args[2].str() : std::string();
  return Value::text(dateToText(d, tmpl, textOrNone(args[3])));
}

Value fnCtod(Args& args) {
  const std::string& text = args.text(1);
  std::string tmpl = args[2].isText() ? args[2].str() : std::string();
  return dateValue(textToDate(text, tmpl));
}

Value fnCmonth(Args& args) {
  std::int32_t d = dateArg(args, 1);
  return Value::text(d == 0 ? std::string() : monthName(ymdFromJulian(d).month));
}

Value fnLuna(Args& args) {
  // The month may be a number or a text. Of a text only the leading digits count, so "03.2024" is
  // month 3; a text without them gives 0, and monthName answers an empty text for it.
  int month = 0;
  if (args[1].isNumber()) month = rt::xpr::toInt(args[1].num());
  else if (args[1].isText()) month = std::atoi(trimLeft(args[1].str()).c_str());
  else return args.argError(1);
  return Value::text(monthName(month));
}

Value fnLunaan(Args& args) {
  std::int32_t d = dateArg(args, 1);
  // An empty date has no month or year to show, so a fixed text is returned in their place.
  if (d == 0) return Value::text("Neinitializat !");
  Ymd ymd = ymdFromJulian(d);
  return Value::text(monthName(ymd.month) + " " + std::to_string(ymd.year));
}

Value fnLdom(Args& args) { return dateValue(lastDayOfMonth(dateArg(args, 1))); }
Value fnDow(Args& args) { return Value::number(dayOfWeek(dateArg(args, 1))); }
// An empty date passes through as day 0, for which weekdayName gives an empty text.
Value fnCdow(Args& args) { return Value::text(weekdayName(dayOfWeek(dateArg(args, 1)))); }

// The later date comes first. The three parts are assigned even when the answer is false, and are
// then zeros, so the caller's variables do not keep values from an earlier call.
Value fnDifdate(Args& args) {
  DateSpan span;
  bool ok = dateDifference(dateArg(args, 1), dateArg(args, 2), span);
  args.assign(3, Value::number(span.years));
  args.assign(4, Value::number(span.months));
  args.assign(5, Value::number(span.days));
  return Value::logical(ok);
}

Value fnDifyear(Args& args) {
  DateSpan span;
  // The success flag can be ignored because a failed difference leaves the span at zero, which is
  // the answer wanted for empty or reversed dates.
  dateDifference(dateArg(args, 1), dateArg(args, 2), span);
  return Value::number(span.years);
}

Value fnDifmonth(Args& args) {
  DateSpan span;
  dateDifference(dateArg(args, 1), dateArg(args, 2), span);
  // Years are turned into months and the remaining days are dropped: 2 years, 3 months and 20 days
  // give 27.
  return Value::number(span.years * 12 + span.months);
}

Value fnDifday(Args& args) {
  std::int32_t to = dateArg(args, 1), from = dateArg(args, 2);
  // An empty date would count days from the start of the calendar.
  if (to == 0 || from == 0 || to < from) return Value::number(0);
  return Value::number(to - from);
}

// The order of the tests matters: a period of only dots and blanks is returned as it came before
// the month count is looked at, so an unfilled period survives even a missing count.
Value fnAddperioada(Args& args) {
  if (!args[1].isText()) return Value::text("");
  const std::string& period = args[1].str();
  // An empty text also passes this test, since it holds no character other than dots and blanks.
  if (period.find_first_not_of(". ") == std::string::npos) return Value::text(period);
  if (!args[2].isNumber()) return Value::text("");
  return Value::text(addPeriod(period, rt::xpr::toInt(args[2].num())));
}

Value fnDifperioade(Args& args) {
  int y1 = 0, m1 = 0, y2 = 0, m2 = 0;
  if (args[1].isText() && args[2].isText() && parsePeriod(args[1].str(), y1, m1) &&
      parsePeriod(args[2].str(), y2, m2)) {
    // The message argument is cleared on success, so that a caller reusing the variable does not
    // see an earlier error.
    args.assign(3, Value::text(""));
    // Both periods are counted in months, which carries over year ends: from "2023.11" to
    // "2024.02" is 24290 - 24287 = 3. The result is negative when the second period is the earlier
    // one.
    return Value::number((y2 * 12 + m2) - (y1 * 12 + m1));
  }
  args.assign(3, Value::text("Tip parametrii incorecti!"));
  return Value::number(0);
}

Value fnPasteRusalii(Args& args) {
  std::int32_t d = dateArg(args, 1);
  // Only the year of the date matters. An empty date gives four empty dates, so the caller's
  // variables are set in either case.
  MovableFeasts f = d == 0 ? MovableFeasts{} : movableFeasts(ymdFromJulian(d).year);
  args.assign(2, dateValue(f.easter));
  args.assign(3, dateValue(f.easterMonday));
  args.assign(4, dateValue(f.pentecost));
  args.assign(5, dateValue(f.pentecostMonday));
  return Value();
}

}  // namespace

// The mask is swapped going in and the text coming out, so the runtime works with its own point
// and comma. With the mask "999.999,99" it is given "999,999.99", and its "1,234.50" for 1234.5 is
// returned as "1.234,50", leading blanks aside.
std::string transformSwapped(const Value& value, const std::string& picture) {
  return swapDotComma(rt::xpr::transform(value, swapPictureMask(picture)));
}

// The arguments are checked first, and a wrong one ends the program instead of giving an answer.
// The weekday is then tested before the holiday list, so the list is searched only for dates that
// are not already days off.
bool isNonWorkingDay(const Value& date, const Value& weekdays, const Value& holidays) {
  if (!date.isDate()) fatalEnd(1, "parametrul data nu este data calendaristica in y_ZiSarb()");
  if (date.julian() == 0) fatalEnd(1, "parametrul data este vid in y_ZiSarb()");
  if (!weekdays.isArray()) fatalEnd(1, "parametrul aZile_Neluc nu este vector in y_ZiSarb()");
  // The days are numbered from 1 to 7, so slot 0 is never set and the slots can be indexed by the
  // day number itself.
  bool named[8] = {};
  // Entries that are not whole numbers from 1 to 7 are passed over without an error, and naming a
  // day twice changes nothing.
  for (const Value& v : *weekdays.arr())
    if (v.isNumber() && v.num() >= 1 && v.num() <= 7 && v.num() == std::floor(v.num()))
      named[rt::xpr::toInt(v.num())] = true;
  // With all seven days named no date could be a working day. The test starts at slot 1 because
  // slot 0 is always false.
  if (std::all_of(named + 1, named + 8, [](bool b) { return b; }))
    fatalEnd(1, "toate zilele saptaminii sint marcate ca zile nelucr.in y_ZiSarb() !");
  if (!holidays.isArray()) fatalEnd(1, "parametrul aZile_Sarb nu este vector in y_ZiSarb()");
  std::int32_t d = date.julian();
  if (named[dayOfWeek(d)]) return true;
  Ymd ymd = ymdFromJulian(d);
  // The feasts are computed at most once per call, and only when the list names one of them; they
  // belong to the year of the tested date.
  std::optional<MovableFeasts> feasts;
  for (const Value& v : *holidays.arr()) {
    if (!v.isText()) continue;
    std::string key = lowerAscii(trimBoth(v.str()));
    // Zero means that the entry gave no date. It stays so for a text that is neither a feast name
    // nor five characters with a dot in the middle, and such an entry is passed over.
    std::int32_t match = 0;
    if (key == "past1" || key == "past2" || key == "rusa1" || key == "rusa2") {
      if (!feasts) feasts = movableFeasts(ymd.year);
      // "past" is Easter (Pastele), "rusa" Pentecost (Rusaliile); 1 the
      // Sunday, 2 the Monday.
      if (key == "past1") match = feasts->easter;
      else if (key == "past2") match = feasts->easterMonday;
      else if (key == "rusa1") match = feasts->pentecost;
      else match = feasts->pentecostMonday;
    } else if (key.size() == 5 && key[2] == '.') {
      match = julianFromYmd(ymd.year, std::atoi(key.substr(0, 2).c_str()), std::atoi(key.substr(3, 2).c_str()));
    }
    if (match != 0 && match == d) return true;
  }
  return false;
}

namespace {

Value fnZisarb(Args& args) { return Value::logical(isNonWorkingDay(args[1], args[2], args[3])); }

// The start is kept as a day and a second of that day, so a measurement may run past midnight.
struct Stopwatch {
  bool started = false;
  std::int32_t day = 0;
  int seconds = 0;
};
// There is one stopwatch for the whole program, made at first use. Every caller of Y_TIMER shares
// it, so a second start overwrites the first.
Stopwatch& stopwatch() {
  static Stopwatch s;
  return s;
}

// "<" starts the watch and ">" clears it, both answering 0. Anything else, a missing argument
// included, reads the elapsed seconds and leaves the watch running.
Value fnTimer(Args& args) {
  Stopwatch& w = stopwatch();
  std::string action = args[1].isText() ? args[1].str() : std::string();
  if (action == "<") {
    w.started = true;
    w.day = today();
    w.seconds = secondsSinceMidnight();
    return Value::number(0);
  }
  if (action == ">") {
    // Assigning an empty value restores the defaults, so `started` is false again and later
    // readings give nil.
    w = {};
    return Value::number(0);
  }
  // Nil, not 0, tells the caller that the watch was not started.
  if (!w.started) return Value();
  // Started at second 86390 and read at second 20 of the next day, this gives 20 + 86400 - 86390 =
  // 30. The factor is a double so that a span of many days cannot overflow an int.
  return Value::number(secondsSinceMidnight() + (today() - w.day) * 86400.0 - w.seconds);
}

// ---- numbers
Value fnDround(Args& args) {
  int dec = intOr(args, 2, 0);
  // The rounding gets the decimals as given, but the decimals recorded with the result for display
  // cannot go below 0. fnUround does the same.
  return Value::number(roundTowardZero(args.number(1), dec), std::max(dec, 0));
}

Value fnUround(Args& args) {
  int dec = intOr(args, 2, 0);
  return Value::number(roundAwayFromZero(args.number(1), dec), std::max(dec, 0));
}

// A value that is not zero never becomes zero: 0.2 gives 1 and -0.2 gives -1. From 1 upward in
// size the usual rounding applies, so 1.4 gives 1 and 2.5 gives 3.
Value fnTround(Args& args) {
  double x = args.number(1);
  if (x > 0 && x < 1) return Value::number(1);
  if (x < 0 && x > -1) return Value::number(-1);
  return Value::number(roundHalfAway(x, 0));
}

Value fnOround(Args& args) {
  double x = args.number(1);
  // Rounding to 4 decimals first makes a tiny computing remainder count as zero: 0.00001 gives 0,
  // while 0.2 gives 1 and 2.5 gives 3. Negative values give 0.
  if (roundHalfAway(x, 4) > 0) return Value::number(std::max(1.0, roundHalfAway(x, 0)));
  return Value::number(0);
}

Value fnDiv(Args& args) {
  double a = args.number(1), b = args.number(2);
  bool hasDec = args[3].isNumber();
  int dec = hasDec ? rt::xpr::toInt(args[3].num()) : 0;
  // With decimals given, the zero test looks at the rounded divisor: for 2 decimals, 0.004 becomes
  // 0.00 and the answer is 0, not a huge quotient. Without decimals only an exact zero is caught.
  double divisor = hasDec ? roundHalfAway(b, dec) : b;
  if (divisor == 0) return hasDec ? Value::number(0, dec) : Value::number(0);
  // The division uses the divisor as given, not the rounded one; only the quotient is rounded, so
  // 10 by 3 with 2 decimals is 3.33.
  double q = a / b;
  return hasDec ? Value::number(roundHalfAway(q, dec), dec) : Value::number(q);
}

Value fnRepartn(Args& args) {
  // A nil first argument means that there is no total to meet, so the parts are only rounded. Any
  // other value that is not a number is an argument error.
  std::optional<double> total;
  if (args[1].isNumber()) total = args[1].num();
  else if (!args[1].isNil()) return args.argError(1);
  std::vector<double> weights;
  for (const Value& v : *args.array(2)) {
    if (!v.isNumber()) return args.argError(2);
    weights.push_back(v.num());
  }
  double coef = args.numberOr(3, 1);
  int dec = intOr(args, 4, 2);
  ValueVector out;
  // With total 100, three weights of 1 and coefficient 33.3333, each part rounds to 33.33. The
  // missing 0.01 goes to the first of the equal parts, giving 33.34, 33.33 and 33.33.
  for (double p : apportion(total, weights, coef, dec)) out.push_back(Value::number(p, std::max(dec, 0)));
  return Value::array(std::move(out));
}

// With only the number given, the field is 15 wide and has no decimals.
Value fnStr0(Args& args) { return Value::text(str0(args.number(1), intOr(args, 2, 15), intOr(args, 3, 0))); }

// The whole part of a number or text as digits; nullopt when it holds
// anything but digits once trimmed.
std::optional<std::string> wholeDigits(const Value& v) {
  std::string text;
  // A number is written with its own decimals before the cut, so rounding may carry into the whole
  // part: 99.999 with 2 decimals is "100.00" and gives "100". Width 0 asks for no padding.
  if (v.isNumber()) text = formatNumber(v.num(), 0, v.decimals());
  else if (v.isText()) text = v.str();
  else return std::nullopt;
  // Without a point, find gives npos and the whole text is kept. Nothing before the point, as in
  // ".50", gives an empty text and not nullopt, while a minus sign is no digit and gives nullopt.
  std::string whole = trimBoth(text.substr(0, text.find('.')));
  if (whole.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return whole;
}

Value fnNrlitere(Args& args) {
  auto digits = wholeDigits(args[1]);
  // Reading `*digits` further down relies on fatalEnd not returning.
  if (!digits) fatalEnd(1, "parametru y_NrLitere");
  // Only the first letter counts, in either case; a missing or empty argument becomes a blank,
  // which numberInWords takes as masculine.
  char gender = args[3].isText() && !args[3].str().empty()
                    ? static_cast<char>(std::toupper(static_cast<unsigned char>(args[3].str()[0])))
                    : ' ';
  return Value::text(numberInWords(*digits, intOr(args, 2, 0), gender));
}

std::string moneyWords(Args& args, const Value& amount, std::optional<std::string_view> currency, int width) {
  std::string text;
  // A number is brought to 2 decimals here, while a text goes on as the caller wrote it.
  if (amount.isNumber()) text = amountText(amount.num());
  else if (amount.isText()) text = amount.str();
  // The type is tested as well because an amount that is neither number nor text leaves `text`
  // empty, and wholeDigits accepts an empty text. A negative amount ends the program, since its
  // sign is not a digit.
  if (!wholeDigits(Value::text(text)) || (!amount.isNumber() && !amount.isText())) fatalEnd(1, "parametru y_LeiLiter");
  return amountInWords(text, currency, width);
}

Value fnMonlitere(Args& args) { return Value::text(moneyWords(args, args[1], textOrNone(args[2]), intOr(args, 3, 0))); }

// No currency is passed on, so amountInWords uses its own "lei" and "bani"; the width is therefore
// the second argument here and the third in fnMonlitere.
Value fnLeilitere(Args& args) { return Value::text(moneyWords(args, args[1], std::nullopt, intOr(args, 2, 0))); }

Value fnIncnrdoc(Args& args) { return Value::text(incrementDocNumber(args.text(1))); }
Value fnMaxnrdoc(Args& args) { return Value::text(maxDocNumber(args.text(1))); }
Value fnLeftalpha(Args& args) { return Value::text(leadingLetters(args.text(1))); }

Value fnTransform(Args& args) {
  // A missing picture is allowed and becomes an empty one; a picture of another type is an error.
  if (!args[2].isNil() && !args[2].isText()) args.throwArgError(2);
  return Value::text(transformSwapped(args[1], args[2].isText() ? args[2].str() : std::string()));
}

// ---- texts
Value fnUcars(Args& args) { return Value::text(lowerWithoutBlanks(args.text(1))); }
Value fnTrimdbspace(Args& args) { return Value::text(collapseBlanks(args.text(1))); }

Value fnAtb(Args& args) {
  int length = 0;
  int pos = findSkippingBlanks(args.text(1), args.text(2), length);
  // The position is both returned and assigned to the third argument, with the matched length in
  // the fourth. Both are set to what the search gave even when nothing was found.
  args.assign(3, Value::number(pos));
  args.assign(4, Value::number(length));
  return Value::number(pos);
}

Value piecesValue(const std::vector<std::string>& pieces) { return textArray(pieces); }

Value fnSeplist(Args& args) {
  const std::string& sep = args.text(2);
  // The separator is one byte, so an empty or longer text is refused before `sep[0]` is read.
  if (sep.size() != 1) return args.argError(2);
  return piecesValue(splitList(args.text(1), sep[0]));
}

Value fnSepelem(Args& args) {
  auto pieces = splitElements(args.text(1), args.text(2));
  // Nil tells a text that does not have the wanted separators from one that was split.
  return pieces ? piecesValue(*pieces) : Value();
}

// A list separator alone or element separators alone give a flat array; both together give an
// array of arrays. With ";" and "=", the text "a=1;b=2" becomes {{"a", "1"}, {"b", "2"}}. Unusable
// arguments answer nil and raise no error.
Value fnSplitstr(Args& args) {
  if (!args[1].isText()) return Value();
  bool hasList = !args[2].isNil(), hasElem = !args[3].isNil();
  if (hasList && (!args[2].isText() || args[2].str().size() != 1)) return Value();
  if (hasElem && (!args[3].isText() || args[3].str().empty())) return Value();
  if (!hasList && !hasElem) return Value();
  // The list is cut first, so no item still holds the list separator. If it were also an element
  // separator, no item could be split.
  if (hasList && hasElem && args[3].str().find(args[2].str()[0]) != std::string::npos) return Value();
  const std::string& text = args[1].str();
  // An empty text is an empty list and not a failure, so it is answered before splitElements could
  // refuse it for lacking its separators.
  if (text.empty()) return Value::array();
  if (!hasElem) return piecesValue(splitList(text, args[2].str()[0]));
  if (!hasList) {
    auto pieces = splitElements(text, args[3].str());
    return pieces ? piecesValue(*pieces) : Value();
  }
  ValueVector out;
  for (const std::string& item : splitList(text, args[2].str()[0])) {
    auto pieces = splitElements(item, args[3].str());
    // One item that does not fit makes the whole answer nil, so the caller never gets a partial
    // list.
    if (!pieces) return Value();
    out.push_back(piecesValue(*pieces));
  }
  return Value::array(std::move(out));
}

Value fnCvloc(Args& args) {
  // The answer has three elements in every case, so a script can index it without testing the
  // argument first.
  if (!args[1].isText()) return Value::array({Value::text(""), Value::text(""), Value::array()});
  PlaceKey k = placeKey(args[1].str());
  ValueVector positions;
  for (int p : k.positions) positions.push_back(Value::number(p));
  return Value::array({args[1], Value::text(k.key), Value::array(std::move(positions))});
}

// The second argument chooses the replacement: an array gives the caller's own character pair, a
// text names a built-in table, and anything else, nil included, folds the Romanian letters.
Value fnCvchar(Args& args) {
  const char* kBad = "tip parametru eronat in y_CvChar()";
  if (!args[1].isText()) fatalEnd(1, kBad);
  const std::string& text = args[1].str();
  const Value& table = args[2];
  if (table.isArray()) {
    const ValueVector& pair = *table.arr();
    // Elements after the second are ignored. The positions are 1-based as in scripts, hence the
    // subtraction at each index.
    if (pair.size() < kTextPairSize || !pair[kTpFrom - 1].isText() || !pair[kTpTo - 1].isText()) fatalEnd(1, kBad);
    return Value::text(replaceChars(text, pair[kTpFrom - 1].str(), pair[kTpTo - 1].str()));
  }
  if (table.isText()) {
    const std::string& name = table.str();
    // Only the start of the name is compared here, so a longer name beginning with "852" is
    // accepted too; the other two must match exactly.
    if (name.starts_with("852")) return Value::text(foldText(text, FoldTable::k852));
    if (name == "437") return Value::text(foldText(text, FoldTable::k437));
    if (name == "1250") return Value::text(foldText(text, FoldTable::k1250));
    fatalEnd(1, kBad);
  }
  return Value::text(foldRomanian(text));
}

// Pairs {text, text} of an array; nullopt when it is not made of them.
std::optional<std::vector<std::pair<std::string, std::string>>> textPairs(const Value& v) {
  // The caller must have checked that `v` is an array. Each element must hold exactly two texts,
  // and one wrong element rejects the whole list. An empty array gives an empty list and not
  // nullopt, so a caller that needs at least one pair must test for that itself.
  std::vector<std::pair<std::string, std::string>> out;
  for (const Value& e : *v.arr()) {
    if (!e.isArray() || e.arr()->size() != kTextPairSize) return std::nullopt;
    const Value& from = (*e.arr())[kTpFrom - 1];
    const Value& to = (*e.arr())[kTpTo - 1];
    if (!from.isText() || !to.isText()) return std::nullopt;
    out.emplace_back(from.str(), to.str());
  }
  return out;
}

// The DOS code page of the data (852) and the Windows one (1250), and UTF-8
// for what goes to or comes from outside programs. A non-text answers an
// empty text.
Value fnOemToAnsi(Args& args) {
  // A character that the target page lacks becomes "?", so converting a text there and back with
  // fnAnsiToOem need not restore it.
  return Value::text(args[1].isText() ? convertCodePage(args[1].str(), CodePage::k852, CodePage::k1250) : "");
}
Value fnAnsiToOem(Args& args) {
  return Value::text(args[1].isText() ? convertCodePage(args[1].str(), CodePage::k1250, CodePage::k852) : "");
}
Value fnStrToUtf8(Args& args) { return Value::text(args[1].isText() ? rt::term::cp852ToUtf8(args[1].str()) : ""); }
Value fnUtf8ToStr(Args& args) { return Value::text(args[1].isText() ? rt::term::utf8ToCp852(args[1].str()) : ""); }

Value fnCvhtml(Args& args) {
  const char* kBad = "tip parametru eronat in y_CvHtml()";
  if (!args[1].isText()) fatalEnd(1, kBad);
  std::vector<std::pair<std::string, std::string>> pairs;
  const Value& xPairs = args[2];
  // Nil or true selects the standard pairs, an array supplies the caller's own, and false leaves
  // the list empty, so that only the third argument has an effect.
  if (xPairs.isNil() || (xPairs.isLogical() && xPairs.logical())) {
    pairs = standardHtmlPairs();
  } else if (xPairs.isArray()) {
    auto own = textPairs(xPairs);
    // An empty array is refused here; a caller who wants no pairs passes false.
    if (xPairs.arr()->empty() || !own) fatalEnd(1, kBad);
    pairs = *own;
  } else if (!xPairs.isLogical()) {
    fatalEnd(1, kBad);
  }
  // The page stays unset for nil, for an empty text and for an array of pairs. Bytes above 0x7F
  // that no pair names are then kept and not written as numbers.
  std::optional<CodePage> page;
  const Value& xPage = args[3];
  if (xPage.isText()) {
    const std::string& p = xPage.str();
    if (p == "437") page = CodePage::k437;
    else if (p == "852") page = CodePage::k852;
    else if (p == "1250") page = CodePage::k1250;
    else if (!p.empty()) fatalEnd(1, kBad);
  } else if (xPage.isArray()) {
    auto own = textPairs(xPage);
    if (!own) fatalEnd(1, kBad);
    // The code page's own pairs serve only bytes above 0x7F; a byte they do
    // not name stays as it is.
    for (auto& p : *own)
      if (p.first.size() == 1 && static_cast<unsigned char>(p.first[0]) > 0x7F) pairs.push_back(p);
  } else if (!xPage.isNil()) {
    fatalEnd(1, kBad);
  }
  return Value::text(toCharacterReferences(args[1].str(), pairs, page));
}

Value fnIshtmxml(Args& args) { return Value::logical(args[1].isText() && holdsMarkup(args[1].str())); }

Value fnGetatom(Args& args) {
  auto name = identifierAt(args.text(1), intOr(args, 2, 1));
  if (!name) return Value::logical(false);
  // The third argument is assigned only when an identifier was found; otherwise the caller's
  // variable keeps its value.
  args.assign(3, Value::text(*name));
  return Value::logical(true);
}

Value fnEolconv(Args& args) {
  std::string target = args[1].isText() ? args[1].str() : std::string();
  return Value::text(convertLineEnds(target, args.text(2)));
}

Value fnEncode(Args& args) { return Value::text(scramble(args.text(1))); }
Value fnDecode(Args& args) { return Value::text(unscramble(args.text(1))); }

// Reading the clock or keeping state: not run by TYPE().
constexpr rt::xpr::FunctionEntry kYtoolsStatefulFunctions[] = {
    {"Y_DATETIME", fnDatetime},
    {"Y_GETDATESEC", fnGetdatesec},
    {"Y_TIMER", fnTimer},
};

// Pure functions of their arguments, safe wherever an expression is typed
// (index keys use Y_DTOC).
constexpr rt::xpr::FunctionEntry kYtoolsFunctions[] = {
    {"Y_DTOC", fnDtoc},
    {"Y_CTOD", fnCtod},
    {"Y_CMONTH", fnCmonth},
    {"X_LUNA", fnLuna},
    {"X_LUNAAN", fnLunaan},
    {"Y_LDOM", fnLdom},
    {"Y_DOW", fnDow},
    {"Y_CDOW", fnCdow},
    {"Y_DIFDATE", fnDifdate},
    {"Y_DIFYEAR", fnDifyear},
    {"Y_DIFMONTH", fnDifmonth},
    {"Y_DIFDAY", fnDifday},
    {"Y_ADDPERIOADA", fnAddperioada},
    {"Y_DIFPERIOADE", fnDifperioade},
    {"D_PASTE_RUSALII", fnPasteRusalii},
    {"Y_ZISARB", fnZisarb},
    {"DROUND", fnDround},
    {"UROUND", fnUround},
    {"TROUND", fnTround},
    {"OROUND", fnOround},
    {"Y_DIV", fnDiv},
    {"Y_REPARTN", fnRepartn},
    {"STR0", fnStr0},
    {"Y_NRLITERE", fnNrlitere},
    {"Y_MONLITERE", fnMonlitere},
    {"Y_LEILITERE", fnLeilitere},
    {"Y_INCNRDOC", fnIncnrdoc},
    {"Y_MAXNRDOC", fnMaxnrdoc},
    {"Y_LEFTALPHA", fnLeftalpha},
    {"Y_TRANSFORM", fnTransform},
    {"Y_UCARS", fnUcars},
    {"Y_TRIMDBSPACE", fnTrimdbspace},
    {"Y_ATB", fnAtb},
    {"Y_SPLITSTR", fnSplitstr},
    {"Y_SEPLIST", fnSeplist},
    {"Y_SEPELEM", fnSepelem},
    {"Y_CVLOC", fnCvloc},
    {"Y_CVCHAR", fnCvchar},
    {"Y_CVHTML", fnCvhtml},
    {"OEMTOANSI", fnOemToAnsi},
    {"ANSITOOEM", fnAnsiToOem},
    {"STRTOUTF8", fnStrToUtf8},
    {"UTF8TOSTR", fnUtf8ToStr},
    {"Y_ISHTMXML", fnIshtmxml},
    {"Y_GETATOM", fnGetatom},
    {"Y_EOLCONV", fnEolconv},
    {"Y_ENCODE", fnEncode},
    {"Y_DECODE", fnDecode},
};

}  // namespace

void registerYtoolsFunctions() {
  rt::xpr::registerFunctions(kYtoolsStatefulFunctions);
  rt::xpr::registerFunctions(kYtoolsFunctions, rt::xpr::FunctionKind::kBuiltin);
  // Only the second table is marked. A function that reads the clock or keeps state belongs in the
  // first one: if Y_TIMER were marked, merely finding the type of an expression could start or
  // clear the shared stopwatch.
  rt::xpr::markSideEffectFree(kYtoolsFunctions);
}

// A new tools module needs its own register call added to this list for scripts to find its
// functions by name.
void RegisterTools() {
  registerYtoolsFunctions();
  registerBugsFunctions();
  registerTextioFunctions();
  registerPathvalFunctions();
  registerFileonpaFunctions();
  registerDirdbfFunctions();
  registerXlinuxFunctions();
  registerOsFunctions();
  registerXtoolsFunctions();
  registerAppToolsFunctions();
  registerWebFunctions();
  registerXmlFunctions();
  registerLangFunctions();
  registerFileManFunctions();
}

}  // namespace tools
