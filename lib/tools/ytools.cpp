// Module YTOOLS. The helpers shared by the tools modules come first (fatal
// end, number text, dates as numbers), then dates and periods, numbers and
// words, texts and code pages, and last the registry bindings.
#include "tools/ytools.hpp"
#include "runtime/xpr/text.hpp"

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
#include "startup/yvrmbeg.hpp"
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

// =================================================== shared helpers (tools_int)

void fatalEnd(int level, const std::string& message) { startup::Y_END(level, Value::text(message)); }

void showWarning(const std::string& message) { ui::showMessage(ui::kLevelWarning, message, Value()); }

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string stationId() { return startup::Y_STATID(); }

std::string stationOsLower() { return lowerAscii(startup::Y_STOS("l")); }

std::string upperAscii(std::string_view text) { return rt::xpr::upperAscii(text); }

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

Value textArray(const std::vector<std::string>& items) {
  ValueVector out;
  out.reserve(items.size());
  for (const auto& s : items) out.push_back(Value::text(s));
  return Value::array(std::move(out));
}

// Numbers and dates come from the runtime, so the tools round, show and count
// days exactly as formulas, pictures and index keys do.
double roundHalfAway(double value, int decimals) { return rt::xpr::roundHalfAway(value, decimals); }

std::string formatNumber(double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (width <= 0) return rt::xpr::formatFixed(value, decimals);
  return rt::xpr::formatNumber(value, width, decimals);
}

std::string numberText(const Value& number) {
  return trimLeft(formatNumber(number.num(), number.width(), number.decimals()));
}

Ymd ymdFromJulian(std::int32_t julianDay) {
  if (julianDay <= 0) return {};
  rt::xpr::CivilDate d = rt::xpr::civilFromJulian(julianDay);
  return {d.year, d.month, d.day};
}

int daysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  return rt::xpr::daysInMonth(year, month);
}

std::int32_t julianFromYmd(int year, int month, int day) { return rt::xpr::julianFromCivil(year, month, day); }

namespace {

std::string yyyymmdd(std::int32_t julianDay) {
  Ymd d = ymdFromJulian(julianDay);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
  return buf;
}

}  // namespace

std::string standardDateText(std::int32_t julianDay, std::string_view fill8) {
  std::string digits = julianDay == 0 ? std::string(fill8) : yyyymmdd(julianDay);
  digits.resize(8, ' ');
  std::string format = lowerAscii(rt::xpr::settings().effectiveDateFormat());
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    char c = format[i];
    std::size_t run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    if (c == 'y') {
      out += run >= 4 ? digits.substr(0, 4) : digits.substr(2, 2);
    } else if (c == 'm') {
      out += digits.substr(4, 2);
    } else if (c == 'd') {
      out += digits.substr(6, 2);
    } else {
      out.append(run, c);
    }
    i += run;
  }
  return out;
}

std::int32_t standardTextToDate(std::string_view text) {
  std::string format = lowerAscii(rt::xpr::settings().effectiveDateFormat());
  int year = -1, month = -1, day = -1;
  int yearDigits = 0;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < format.size();) {
    char c = format[i];
    std::size_t run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    i += run;
    if (c != 'y' && c != 'm' && c != 'd') continue;
    while (pos < text.size() && !std::isdigit(static_cast<unsigned char>(text[pos]))) {
      if (text[pos] != ' ' && std::isalpha(static_cast<unsigned char>(text[pos]))) return 0;
      ++pos;
    }
    int value = 0, digits = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && digits < 4) {
      value = value * 10 + (text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0) return 0;
    if (c == 'y') year = value, yearDigits = digits;
    else if (c == 'm') month = value;
    else day = value;
  }
  if (year < 0 || month < 0 || day < 0) return 0;
  if (yearDigits <= 2) {
    int epoch = rt::xpr::settings().epoch;
    int century = epoch / 100 * 100;
    year += century;
    if (year < epoch) year += 100;
  }
  return julianFromYmd(year, month, day);
}

std::int32_t today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return julianFromYmd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

int secondsSinceMidnight() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// ================================================================ dates

namespace {
constexpr const char* kMonthNames[] = {"ianuarie", "februarie", "martie",     "aprilie",
                                       "mai",      "iunie",     "iulie",      "august",
                                       "septembrie", "octombrie", "noiembrie", "decembrie"};
constexpr const char* kWeekdayNames[] = {"luni", "marti", "miercuri", "joi", "vineri", "simbata", "duminica"};
}  // namespace

std::string monthName(int month) { return month >= 1 && month <= 12 ? kMonthNames[month - 1] : ""; }
std::string weekdayName(int weekday) { return weekday >= 1 && weekday <= 7 ? kWeekdayNames[weekday - 1] : ""; }

int dayOfWeek(std::int32_t julianDay) {
  if (julianDay <= 0) return 0;
  return static_cast<int>(julianDay % 7) + 1;
}

std::int32_t lastDayOfMonth(std::int32_t julianDay) {
  if (julianDay <= 0) return 0;
  Ymd d = ymdFromJulian(julianDay);
  return julianFromYmd(d.year, d.month, daysInMonth(d.year, d.month));
}

std::string dateToText(std::int32_t julianDay, std::string_view tmpl, std::optional<std::string_view> fill) {
  std::string digits;
  if (julianDay != 0) {
    digits = yyyymmdd(julianDay);
  } else if (fill && !fill->empty()) {
    while (digits.size() < 8) digits += *fill;
    digits.resize(8);
  } else {
    digits = std::string(8, ' ');
  }
  if (tmpl.empty()) return standardDateText(julianDay, digits);
  std::string name = julianDay != 0 ? monthName(ymdFromJulian(julianDay).month) : std::string();
  // One left-to-right pass with the tokens in their order of precedence, so a
  // fill character or a month name is never read again as a template letter.
  std::string t = lowerAscii(tmpl);
  std::string out;
  for (std::size_t i = 0; i < t.size();) {
    std::string_view rest = std::string_view(t).substr(i);
    if (rest.starts_with("aaaa")) out += digits.substr(0, 4), i += 4;
    else if (rest.starts_with("aa")) out += digits.substr(2, 2), i += 2;
    else if (rest.starts_with("l..l")) out += name, i += 4;
    else if (rest.starts_with("ll")) out += digits.substr(4, 2), i += 2;
    else if (rest.starts_with("zz")) out += digits.substr(6, 2), i += 2;
    else out += t[i], i += 1;
  }
  return out;
}

std::int32_t textToDate(std::string_view textIn, std::string_view tmpl) {
  if (tmpl.empty()) return standardTextToDate(textIn);
  std::string t = lowerAscii(tmpl);
  std::string text(textIn);
  std::size_t namePos = t.find("l..l");
  if (namePos != std::string::npos) {
    if (namePos > text.size()) return 0;
    std::string rest = lowerAscii(std::string_view(text).substr(namePos));
    int found = 0;
    for (int m = 1; m <= 12 && !found; ++m)
      if (rest.starts_with(kMonthNames[m - 1])) found = m;
    if (!found) return 0;
    char num[8];
    std::snprintf(num, sizeof num, "%02d", found);
    text.replace(namePos, std::string_view(kMonthNames[found - 1]).size(), num);
    t.replace(namePos, 4, "ll");
  }
  if (text.size() != t.size()) return 0;
  if ((t.find("aaaa") == std::string::npos && t.find("aa") == std::string::npos) ||
      t.find("ll") == std::string::npos || t.find("zz") == std::string::npos)
    return 0;
  std::string year, month, day;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    char x = text[i];
    if (c == 'a' || c == 'l' || c == 'z') {
      if (x != ' ' && !std::isdigit(static_cast<unsigned char>(x))) return 0;
      (c == 'a' ? year : c == 'l' ? month : day) += x;
    } else if (c != x) {
      return 0;
    }
  }
  if (year.back() == ' ' || month.back() == ' ' || day.back() == ' ') return 0;
  auto value = [](const std::string& s) {
    int v = 0;
    for (char c : s)
      if (c != ' ') v = v * 10 + (c - '0');
    return v;
  };
  int y = value(year);
  if (year.size() <= 2) y += y < 50 ? 2000 : 1900;  // epoch 1950
  return julianFromYmd(y, value(month), value(day));
}

bool dateDifference(std::int32_t to, std::int32_t from, DateSpan& span) {
  span = {};
  if (to <= 0 || from <= 0 || to < from) return false;
  Ymd a = ymdFromJulian(to), b = ymdFromJulian(from);
  auto monthEndToZero = [](Ymd& d) {
    if (d.day == daysInMonth(d.year, d.month)) {
      d.day = 0;
      if (++d.month > 12) d.month = 1, ++d.year;
    }
  };
  monthEndToZero(a);
  monthEndToZero(b);
  if (a.day < b.day) {
    if (--a.month < 1) a.month = 12, --a.year;
    a.day += daysInMonth(a.year, a.month);
  }
  span.days = a.day - b.day;
  if (a.month < b.month) a.month += 12, --a.year;
  span.months = a.month - b.month;
  span.years = a.year - b.year;
  return true;
}

bool parsePeriod(std::string_view period, int& year, int& month) {
  std::string text = std::string(period) + ".01";
  std::int32_t d = textToDate(text, "aaaa.ll.zz");
  if (d == 0 || dateToText(d, "aaaa.ll") != period) return false;
  Ymd ymd = ymdFromJulian(d);
  year = ymd.year;
  month = ymd.month;
  return true;
}

std::string addPeriod(std::string_view period, int months) {
  if (period.find_first_not_of(". ") == std::string_view::npos) return std::string(period);
  int year = 0, month = 0;
  if (!parsePeriod(period, year, month)) return "";
  long n = static_cast<long>(year) * 12 + month + months;
  long y = n / 12, m = n % 12;
  if (m == 0) m = 12, --y;
  if (y < 1 || y > 9999) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04ld.%02ld", y, m);
  return buf;
}

MovableFeasts movableFeasts(int year) {
  int a = year % 4, b = year % 7, k = year % 19;
  int d = (19 * k + 15) % 30;
  int e = (2 * a + 4 * b - d + 34) % 7;
  int month = (d + e + 114) / 31;
  int day = ((d + e + 114) % 31) + 1;
  MovableFeasts f;
  std::int32_t julianCalendarDate = julianFromYmd(year, month, day);
  if (julianCalendarDate == 0) return f;
  f.easter = julianCalendarDate + 13;
  f.easterMonday = f.easter + 1;
  f.pentecost = f.easter + 49;
  f.pentecostMonday = f.pentecost + 1;
  return f;
}

// ============================================================== numbers

double roundTowardZero(double value, int decimals) {
  double r = roundHalfAway(value, decimals);
  double step = std::pow(10.0, -decimals);
  double slack = 1e-12 * std::max(1.0, std::fabs(value));
  if (std::fabs(r) > std::fabs(value) + slack) r -= value < 0 ? -step : step;
  return roundHalfAway(r, decimals);
}

double roundAwayFromZero(double value, int decimals) {
  double r = roundHalfAway(value, decimals);
  double step = std::pow(10.0, -decimals);
  double slack = 1e-12 * std::max(1.0, std::fabs(value));
  if (std::fabs(r) + slack < std::fabs(value)) r += value < 0 ? -step : step;
  return roundHalfAway(r, decimals);
}

std::vector<double> apportion(std::optional<double> total, const std::vector<double>& weights, double coef,
                              int decimals) {
  std::vector<double> parts;
  parts.reserve(weights.size());
  for (double w : weights) parts.push_back(roundHalfAway(w * coef, decimals));
  if (total && !parts.empty()) {
    double rest = *total;
    for (double p : parts) rest = roundHalfAway(rest - p, decimals);
    std::size_t largest = 0;
    for (std::size_t i = 1; i < parts.size(); ++i)
      if (std::fabs(parts[i]) > std::fabs(parts[largest])) largest = i;
    parts[largest] = roundHalfAway(parts[largest] + rest, decimals);
  }
  return parts;
}

std::string str0(double value, int width, int decimals) {
  std::string s = formatNumber(value, width, decimals);
  std::replace(s.begin(), s.end(), ' ', '0');
  return s;
}

namespace {

// Appends the pieces of a text laid out in lines of `width_` columns: a piece
// that would pass the end of the line moves to the next one, the rest of the
// line being filled with "-". Width 0 lays nothing out.
class WordLine {
 public:
  explicit WordLine(int width) : width_(width) {}
  void add(std::string_view piece) {
    if (piece.empty()) return;
    if (width_ > 0 && column() + static_cast<int>(piece.size()) > width_) fill();
    text_ += piece;
  }
  int column() const { return width_ > 0 ? static_cast<int>(text_.size()) % width_ : 0; }
  int left() const { return width_ - column(); }
  void fill() {
    if (width_ > 0 && column() != 0) text_.append(static_cast<std::size_t>(width_ - column()), '-');
  }
  void append(std::string_view raw) { text_ += raw; }
  std::string& text() { return text_; }

 private:
  int width_;
  std::string text_;
};

constexpr const char* kUnitWords[] = {"", "unu", "doi", "trei", "patru", "cinci", "sase", "sapte", "opt", "noua"};
constexpr const char* kTensStems[] = {"", "un", "doua", "trei", "patru", "cinci", "sai", "sapte", "opt", "noua"};

std::string unitWord(int n, char gender) {
  if (n == 1 && gender == 'F') return "una";
  if (n == 2 && (gender == 'F' || gender == 'N')) return "doua";
  return kUnitWords[n];
}

void addTens(WordLine& line, int n, char gender) {
  if (n == 0) return;
  if (n < 10) line.add(unitWord(n, gender));
  else if (n == 10) line.add("zece");
  else if (n < 20) line.add(std::string(kTensStems[n - 10]) + "sprezece");
  else {
    line.add(std::string(kTensStems[n / 10]) + "zeci");
    if (n % 10 != 0) line.add("si" + unitWord(n % 10, gender));
  }
}

void addHundreds(WordLine& line, int n, char gender) {
  int h = n / 100;
  if (h == 1) line.add("unasuta");
  else if (h == 2) line.add("douasute");
  else if (h > 2) line.add(std::string(kUnitWords[h]) + "sute");
  addTens(line, n % 100, gender);
}

}  // namespace

std::string numberInWords(std::string_view digitsIn, int width, char gender) {
  if (width < 35) width = 0;
  std::string digits(digitsIn);
  std::size_t firstNonZero = digits.find_first_not_of('0');
  digits = firstNonZero == std::string::npos ? std::string() : digits.substr(firstNonZero);
  if (digits.size() > 12) return std::string(width > 0 ? static_cast<std::size_t>(width) : 3u, '*');
  if (digits.empty()) return "zero";
  while (digits.size() < 12) digits.insert(digits.begin(), '0');
  int billions = std::stoi(digits.substr(0, 3));
  int millions = std::stoi(digits.substr(3, 3));
  int thousands = std::stoi(digits.substr(6, 3));
  int units = std::stoi(digits.substr(9, 3));
  WordLine line(width);
  if (billions == 1) line.add("unmiliard");
  else if (billions > 1) addHundreds(line, billions, 'N'), line.add("miliarde");
  if (millions == 1) line.add("unmilion");
  else if (millions > 1) addHundreds(line, millions, 'N'), line.add("milioane");
  if (thousands == 1) line.add("unamie");
  else if (thousands > 1) addHundreds(line, thousands, 'F'), line.add("mii");
  addHundreds(line, units, gender);
  return line.text();
}

std::string amountText(double amount) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", roundHalfAway(amount, 2));
  return buf;
}

std::string amountInWords(std::string_view amountTextIn, std::optional<std::string_view> currency, int width) {
  if (width < 35) width = 0;
  std::string text = trimBoth(amountTextIn);
  std::size_t dot = text.find('.');
  std::string whole = trimBoth(text.substr(0, dot));
  std::string hundredths = "00";
  if (dot != std::string::npos) {
    std::string frac = text.substr(dot + 1);
    frac.erase(std::remove(frac.begin(), frac.end(), ' '), frac.end());
    while (frac.size() < 3) frac += '0';
    int cents = std::stoi(frac.substr(0, 2)) + (frac[2] >= '5' ? 1 : 0);
    if (cents == 100) {
      // ,995 rounds up into the whole part; writing "100" hundredths would
      // print a wrong amount.
      cents = 0;
      std::string digits = whole.empty() ? "0" : whole;
      int i = static_cast<int>(digits.size()) - 1;
      for (; i >= 0; --i) {
        if (digits[i] == '9') digits[i] = '0';
        else if (std::isdigit(static_cast<unsigned char>(digits[i]))) {
          ++digits[i];
          break;
        } else {
          break;
        }
      }
      if (i < 0) digits.insert(digits.begin(), '1');
      whole = digits;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", cents);
    hundredths = buf;
  }
  std::string cur = currency ? std::string(*currency) : std::string("lei");
  std::string centsWord = currency ? std::string() : std::string("bani");
  WordLine line(width);
  std::string words = numberInWords(whole, width, ' ');
  line.append(words);
  if (words == "unu" && !currency) {
    line.text() = "un leu";
  } else if (width > 0 && line.left() < 4) {
    line.fill();
    line.append(cur);
  } else {
    line.append(" " + cur);
  }
  if (words.empty() || words[0] != '*') {
    if (width > 0 && line.left() < 8) {
      line.fill();
      line.append(hundredths + " " + centsWord);
    } else {
      line.append(" " + hundredths + " " + centsWord);
    }
  }
  line.fill();
  std::string& out = line.text();
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

namespace {
// The last run of digits: [begin, end) in `text`; begin == end when none.
std::pair<std::size_t, std::size_t> lastDigitRun(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && !std::isdigit(static_cast<unsigned char>(text[end - 1]))) --end;
  std::size_t begin = end;
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(text[begin - 1]))) --begin;
  return {begin, end};
}
}  // namespace

std::string incrementDocNumber(std::string_view number) {
  std::string out(number);
  auto [begin, end] = lastDigitRun(number);
  for (std::size_t i = end; i > begin; --i) {
    if (out[i - 1] == '9') {
      out[i - 1] = '0';
    } else {
      ++out[i - 1];
      break;
    }
  }
  return out;
}

std::string maxDocNumber(std::string_view number) {
  std::string out(number);
  auto [begin, end] = lastDigitRun(number);
  for (std::size_t i = begin; i < end; ++i) out[i] = '9';
  return out;
}

std::string leadingLetters(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && std::isalpha(static_cast<unsigned char>(text[n]))) ++n;
  return std::string(text.substr(0, n));
}

std::string swapDotComma(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '.') c = ',';
    else if (c == ',') c = '.';
  }
  return out;
}

std::string swapPictureMask(std::string_view picture) {
  std::size_t blank = picture.find(' ');
  if (blank == std::string_view::npos) return swapDotComma(picture);
  return std::string(picture.substr(0, blank + 1)) + swapDotComma(picture.substr(blank + 1));
}

// ================================================================ texts

std::string lowerWithoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string collapseBlanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

int findSkippingBlanks(std::string_view pattern, std::string_view text, int& length) {
  length = 0;
  if (pattern.empty()) return 0;
  for (std::size_t start = 0; start < text.size(); ++start) {
    if (text[start] != pattern[0]) continue;
    std::size_t t = start + 1;
    std::size_t p = 1;
    for (; p < pattern.size(); ++p) {
      if (pattern[p] != ' ')
        while (t < text.size() && text[t] == ' ') ++t;
      if (t >= text.size() || text[t] != pattern[p]) break;
      ++t;
    }
    if (p == pattern.size()) {
      length = static_cast<int>(t - start);
      return static_cast<int>(start) + 1;
    }
  }
  return 0;
}

std::vector<std::string> splitList(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(separator, pos);
    if (hit == std::string_view::npos) {
      out.emplace_back(text.substr(pos));
      break;
    }
    out.emplace_back(text.substr(pos, hit - pos));
    pos = hit + 1;
  }
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::optional<std::vector<std::string>> splitElements(std::string_view text, std::string_view separators) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (char sep : separators) {
    if (std::count(text.begin(), text.end(), sep) != 1) return std::nullopt;
    std::size_t hit = text.find(sep);
    if (hit < pos) return std::nullopt;
    out.emplace_back(text.substr(pos, hit - pos));
    pos = hit + 1;
  }
  out.emplace_back(text.substr(pos));
  return out;
}

namespace {

// ASCII look-alikes of bytes 0x80-0xFF, one row of 16 per high nibble. The
// rows are data shared with stored keys and file names made from them: a few
// letters of the 852 table come out in the other case (0x92, 0xAC, 0xAD) and
// stay so.
constexpr const char* kFold852[8] = {
    "CueaauccleOoiZAC", "ELIooLlSsOUTtLxc", "aiouAaZzEe-zcS<>", "   ||AAES||--Zz-",
    "---|-|Aa----|-| ", "dDDEdNIIe--  TU ", "O ONnnSsRUrUyYt'", " ~         uRr  ",
};
constexpr const char* kFold437[8] = {
    "CueaaaaceeeiiiAA", "E  ooouuyOU    f", "aiounN   --   <>", "   ||||--||-----",
    "---|-|||----|-|-", "-------||--     ", "                ", "                ",
};
constexpr const char* kFold1250[8] = {
    "  , \"     S<STZZ", " ''\"\".--  s>stzz", "   L A|   S<-  Z", "   l'    as>L~lz",
    "RAAAALCCCEEEEIID", "DNNOOOOxRUUUUYT ", "raaaalccceeeeiid", "dnnoooo ruuuuyt ",
};

// The Romanian and Central-European letters of code page 852 and their folds.
constexpr unsigned char kRomanianFrom[] = {0xC7, 0x8C, 0x83, 0xAD, 0xEE, 0xC6, 0xD7, 0xB6, 0xB8, 0xDD, 0xA0,
                                           0xB5, 0x82, 0x90, 0xA1, 0x92, 0xA2, 0xE0, 0x94, 0x99, 0x8B, 0x8A,
                                           0xA3, 0xE9, 0x81, 0x9A, 0xFB, 0xEB, 0x84, 0x8E, 0x89, 0xD3};
constexpr char kRomanianTo[] = "aiastAIASTaAeEiIoOoOoOuUuUuUaAeE";
static_assert(sizeof kRomanianFrom == sizeof kRomanianTo - 1);

// Unicode code points of bytes 0x80-0xFF in the published code pages 437 and
// 1250; 0 where Windows-1250 leaves a byte undefined.
constexpr std::uint16_t kUnicode437[128] = {
    199,  252,  233,  226,  228,  224,  229,  231,  234,  235,  232,  239,  238,  236,  196,  197,
    201,  230,  198,  244,  246,  242,  251,  249,  255,  214,  220,  162,  163,  165,  8359, 402,
    225,  237,  243,  250,  241,  209,  170,  186,  191,  8976, 172,  189,  188,  161,  171,  187,
    9617, 9618, 9619, 9474, 9508, 9569, 9570, 9558, 9557, 9571, 9553, 9559, 9565, 9564, 9563, 9488,
    9492, 9524, 9516, 9500, 9472, 9532, 9566, 9567, 9562, 9556, 9577, 9574, 9568, 9552, 9580, 9575,
    9576, 9572, 9573, 9561, 9560, 9554, 9555, 9579, 9578, 9496, 9484, 9608, 9604, 9612, 9616, 9600,
    945,  223,  915,  960,  931,  963,  181,  964,  934,  920,  937,  948,  8734, 966,  949,  8745,
    8801, 177,  8805, 8804, 8992, 8993, 247,  8776, 176,  8729, 183,  8730, 8319, 178,  9632, 160,
};
constexpr std::uint16_t kUnicode1250[128] = {
    8364, 0,    8218, 0,    8222, 8230, 8224, 8225, 0,    8240, 352,  8249, 346,  356,  381,  377,
    0,    8216, 8217, 8220, 8221, 8226, 8211, 8212, 0,    8482, 353,  8250, 347,  357,  382,  378,
    160,  711,  728,  321,  164,  260,  166,  167,  168,  169,  350,  171,  172,  173,  174,  379,
    176,  177,  731,  322,  180,  181,  182,  183,  184,  261,  351,  187,  317,  733,  318,  380,
    340,  193,  194,  258,  196,  313,  262,  199,  268,  201,  280,  203,  282,  205,  206,  270,
    272,  323,  327,  211,  212,  336,  214,  215,  344,  366,  218,  368,  220,  221,  354,  223,
    341,  225,  226,  259,  228,  314,  263,  231,  269,  233,  281,  235,  283,  237,  238,  271,
    273,  324,  328,  243,  244,  337,  246,  247,  345,  367,  250,  369,  252,  253,  355,  729,
};

}  // namespace

char foldByte(FoldTable table, unsigned char byte) {
  if (byte < 0x80) return static_cast<char>(byte);
  const char* const* rows = table == FoldTable::k852 ? kFold852 : table == FoldTable::k437 ? kFold437 : kFold1250;
  return rows[(byte >> 4) - 8][byte & 0x0F];
}

std::string foldText(std::string_view text, FoldTable table) {
  std::string out(text);
  for (char& c : out) c = foldByte(table, static_cast<unsigned char>(c));
  return out;
}

std::string foldRomanian(std::string_view text) {
  static const auto kMap = [] {
    std::array<char, 256> m{};
    for (int i = 0; i < 256; ++i) m[i] = static_cast<char>(i);
    for (std::size_t i = 0; i < sizeof kRomanianFrom; ++i) m[kRomanianFrom[i]] = kRomanianTo[i];
    return m;
  }();
  std::string out(text);
  for (char& c : out) c = kMap[static_cast<unsigned char>(c)];
  return out;
}

std::string replaceChars(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  for (char& c : out) {
    std::size_t at = from.find(c);
    if (at != std::string_view::npos && at < to.size()) c = to[at];
  }
  return out;
}

PlaceKey placeKey(std::string_view text) {
  PlaceKey out;
  std::string folded = upperAscii(foldRomanian(text));
  int depth = 0;
  for (std::size_t i = 0; i < folded.size(); ++i) {
    char c = folded[i];
    if (c == '(') {
      ++depth;
      continue;
    }
    if (c == ')') {
      if (depth > 0) --depth;
      continue;
    }
    if (depth > 0) continue;
    if (c == 'I') c = 'A';  // î and â spell the same sound
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out.key += c;
      out.positions.push_back(static_cast<int>(i) + 1);
    }
  }
  return out;
}

std::uint32_t unicodeOf(CodePage page, unsigned char byte) {
  if (byte < 0x80) return byte;
  // Code page 852 is the system's own: one table, the terminal's.
  if (page == CodePage::k852) return rt::term::cp852ToUnicode(byte);
  const std::uint16_t* table = page == CodePage::k437 ? kUnicode437 : kUnicode1250;
  return table[byte - 0x80];
}

std::string convertCodePage(std::string_view text, CodePage from, CodePage to) {
  std::uint32_t reverse[128] = {};
  for (int b = 0x80; b <= 0xFF; ++b) reverse[b - 0x80] = unicodeOf(to, static_cast<unsigned char>(b));
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
      continue;
    }
    const std::uint32_t u = unicodeOf(from, byte);
    char mapped = '?';
    for (int i = 0; u != 0 && i < 128; ++i)
      if (reverse[i] == u) {
        mapped = static_cast<char>(0x80 + i);
        break;
      }
    out += mapped;
  }
  return out;
}

const std::vector<std::pair<std::string, std::string>>& standardHtmlPairs() {
  static const std::vector<std::pair<std::string, std::string>> kPairs = {
      {"\n", "&#10;"}, {"\x15", "&#21;"}, {"\"", "&#34;"}, {"&", "&#38;"},  {"'", "&#39;"},
      {">", "&#62;"},  {"<", "&#60;"},    {"^", "&#94;"},  {"~", "&#126;"},
  };
  return kPairs;
}

std::string toCharacterReferences(std::string_view text, const std::vector<std::pair<std::string, std::string>>& pairs,
                                  std::optional<CodePage> page) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const std::string* replacement = nullptr;
    for (const auto& p : pairs)
      if (p.first.size() == 1 && p.first[0] == c) {
        replacement = &p.second;
        break;
      }
    auto byte = static_cast<unsigned char>(c);
    if (replacement) {
      out += *replacement;
    } else if (byte > 0x7F && page) {
      std::uint32_t code = unicodeOf(*page, byte);
      if (code == 0) out += ' ';
      else out += "&#" + std::to_string(code) + ";";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {
bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
}  // namespace

std::optional<std::string> identifierAt(std::string_view text, int pos) {
  if (pos < 1 || static_cast<std::size_t>(pos) > text.size()) return std::nullopt;
  std::size_t i = static_cast<std::size_t>(pos) - 1;
  if (!isIdentStart(text[i])) return std::nullopt;
  std::size_t end = i + 1;
  while (end < text.size() && isIdentChar(text[end])) ++end;
  return std::string(text.substr(i, end - i));
}

bool holdsMarkup(std::string_view text) {
  std::string lower = lowerAscii(text);
  auto skipBlanks = [&](std::size_t p) {
    while (p < lower.size() && lower[p] == ' ') ++p;
    return p;
  };
  for (std::size_t open = lower.find('<'); open != std::string::npos; open = lower.find('<', open + 1)) {
    std::size_t start = skipBlanks(open + 1);
    auto name = identifierAt(lower, static_cast<int>(start) + 1);
    if (!name) continue;
    std::size_t from = start + name->size();
    for (std::size_t close = lower.find("</", from); close != std::string::npos; close = lower.find("</", close + 1)) {
      std::size_t at = skipBlanks(close + 2);
      auto closing = identifierAt(lower, static_cast<int>(at) + 1);
      if (closing && *closing == *name) return true;
    }
  }
  return false;
}

std::string convertLineEnds(std::string_view target, std::string_view text) {
  std::string t = upperAscii(target);
  std::string out;
  if (t.starts_with("W")) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' && (i == 0 || (text[i - 1] != '\r' && static_cast<unsigned char>(text[i - 1]) != 0x8D)))
        out += '\r';
      out += text[i];
    }
    return out;
  }
  if (t.starts_with("L")) return replaceAll(text, "\r\n", "\n");
  return std::string(text);
}

namespace {
int& scramblerOffsetSlot() {
  static int offset = kDefaultScramblerOffset;
  return offset;
}
}  // namespace

int scramblerOffset() { return scramblerOffsetSlot(); }
void setScramblerOffset(int offset) { scramblerOffsetSlot() = ((offset % 256) + 256) % 256; }

std::string scramble(std::string_view text) {
  int k = scramblerOffset();
  std::string out(text);
  for (char& c : out) c = static_cast<char>((255 - static_cast<unsigned char>(c) + k) % 256);
  return out;
}

std::string unscramble(std::string_view text) {
  int k = scramblerOffset();
  std::string out(text);
  for (char& c : out) {
    int b = static_cast<unsigned char>(c);
    if (b < k) b += 256;
    c = static_cast<char>(255 - (b - k));
  }
  return out;
}

// ============================================================= bindings

namespace {

int intOr(Args& args, int argNo, int fallback) {
  return rt::xpr::toInt(args.numberOr(argNo, fallback));
}

std::int32_t dateArg(Args& args, int argNo) { return args.date(argNo); }

Value dateValue(std::int32_t julianDay) { return Value::date(julianDay); }

std::optional<std::string_view> textOrNone(const Value& v) {
  if (v.isText()) return std::string_view(v.str());
  return std::nullopt;
}

// ---- dates
Value fnDatetime(Args& args) {
  std::int32_t day;
  int seconds;
  do {
    day = today();
    seconds = secondsSinceMidnight();
  } while (day != today());
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  args.assign(1, dateValue(day));
  args.assign(2, Value::text(buf));
  return Value::logical(true);
}

Value fnGetdatesec(Args& args) {
  std::int32_t day;
  int seconds;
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
  int month = 0;
  if (args[1].isNumber()) month = rt::xpr::toInt(args[1].num());
  else if (args[1].isText()) month = std::atoi(trimLeft(args[1].str()).c_str());
  else return args.argError(1);
  return Value::text(monthName(month));
}

Value fnLunaan(Args& args) {
  std::int32_t d = dateArg(args, 1);
  if (d == 0) return Value::text("Neinitializat !");
  Ymd ymd = ymdFromJulian(d);
  return Value::text(monthName(ymd.month) + " " + std::to_string(ymd.year));
}

Value fnLdom(Args& args) { return dateValue(lastDayOfMonth(dateArg(args, 1))); }
Value fnDow(Args& args) { return Value::number(dayOfWeek(dateArg(args, 1))); }
Value fnCdow(Args& args) { return Value::text(weekdayName(dayOfWeek(dateArg(args, 1)))); }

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
  dateDifference(dateArg(args, 1), dateArg(args, 2), span);
  return Value::number(span.years);
}

Value fnDifmonth(Args& args) {
  DateSpan span;
  dateDifference(dateArg(args, 1), dateArg(args, 2), span);
  return Value::number(span.years * 12 + span.months);
}

Value fnDifday(Args& args) {
  std::int32_t to = dateArg(args, 1), from = dateArg(args, 2);
  // An empty date would count days from the start of the calendar.
  if (to == 0 || from == 0 || to < from) return Value::number(0);
  return Value::number(to - from);
}

Value fnAddperioada(Args& args) {
  if (!args[1].isText()) return Value::text("");
  const std::string& period = args[1].str();
  if (period.find_first_not_of(". ") == std::string::npos) return Value::text(period);
  if (!args[2].isNumber()) return Value::text("");
  return Value::text(addPeriod(period, rt::xpr::toInt(args[2].num())));
}

Value fnDifperioade(Args& args) {
  int y1 = 0, m1 = 0, y2 = 0, m2 = 0;
  if (args[1].isText() && args[2].isText() && parsePeriod(args[1].str(), y1, m1) && parsePeriod(args[2].str(), y2, m2)) {
    args.assign(3, Value::text(""));
    return Value::number((y2 * 12 + m2) - (y1 * 12 + m1));
  }
  args.assign(3, Value::text("Tip parametrii incorecti!"));
  return Value::number(0);
}

Value fnPasteRusalii(Args& args) {
  std::int32_t d = dateArg(args, 1);
  MovableFeasts f = d == 0 ? MovableFeasts{} : movableFeasts(ymdFromJulian(d).year);
  args.assign(2, dateValue(f.easter));
  args.assign(3, dateValue(f.easterMonday));
  args.assign(4, dateValue(f.pentecost));
  args.assign(5, dateValue(f.pentecostMonday));
  return Value();
}

}  // namespace

std::string transformSwapped(const Value& value, const std::string& picture) {
  return swapDotComma(rt::xpr::transform(value, swapPictureMask(picture)));
}

bool isNonWorkingDay(const Value& date, const Value& weekdays, const Value& holidays) {
  if (!date.isDate()) fatalEnd(1, "parametrul data nu este data calendaristica in y_ZiSarb()");
  if (date.julian() == 0) fatalEnd(1, "parametrul data este vid in y_ZiSarb()");
  if (!weekdays.isArray()) fatalEnd(1, "parametrul aZile_Neluc nu este vector in y_ZiSarb()");
  bool named[8] = {};
  for (const Value& v : *weekdays.arr())
    if (v.isNumber() && v.num() >= 1 && v.num() <= 7 && v.num() == std::floor(v.num()))
      named[rt::xpr::toInt(v.num())] = true;
  if (std::all_of(named + 1, named + 8, [](bool b) { return b; }))
    fatalEnd(1, "toate zilele saptaminii sint marcate ca zile nelucr.in y_ZiSarb() !");
  if (!holidays.isArray()) fatalEnd(1, "parametrul aZile_Sarb nu este vector in y_ZiSarb()");
  std::int32_t d = date.julian();
  if (named[dayOfWeek(d)]) return true;
  Ymd ymd = ymdFromJulian(d);
  std::optional<MovableFeasts> feasts;
  for (const Value& v : *holidays.arr()) {
    if (!v.isText()) continue;
    std::string key = lowerAscii(trimBoth(v.str()));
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

struct Stopwatch {
  bool started = false;
  std::int32_t day = 0;
  int seconds = 0;
};
Stopwatch& stopwatch() {
  static Stopwatch s;
  return s;
}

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
    w = {};
    return Value::number(0);
  }
  if (!w.started) return Value();
  return Value::number(secondsSinceMidnight() + (today() - w.day) * 86400.0 - w.seconds);
}

// ---- numbers
Value fnDround(Args& args) {
  int dec = intOr(args, 2, 0);
  return Value::number(roundTowardZero(args.number(1), dec), std::max(dec, 0));
}

Value fnUround(Args& args) {
  int dec = intOr(args, 2, 0);
  return Value::number(roundAwayFromZero(args.number(1), dec), std::max(dec, 0));
}

Value fnTround(Args& args) {
  double x = args.number(1);
  if (x > 0 && x < 1) return Value::number(1);
  if (x < 0 && x > -1) return Value::number(-1);
  return Value::number(roundHalfAway(x, 0));
}

Value fnOround(Args& args) {
  double x = args.number(1);
  if (roundHalfAway(x, 4) > 0) return Value::number(std::max(1.0, roundHalfAway(x, 0)));
  return Value::number(0);
}

Value fnDiv(Args& args) {
  double a = args.number(1), b = args.number(2);
  bool hasDec = args[3].isNumber();
  int dec = hasDec ? rt::xpr::toInt(args[3].num()) : 0;
  double divisor = hasDec ? roundHalfAway(b, dec) : b;
  if (divisor == 0) return hasDec ? Value::number(0, dec) : Value::number(0);
  double q = a / b;
  return hasDec ? Value::number(roundHalfAway(q, dec), dec) : Value::number(q);
}

Value fnRepartn(Args& args) {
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
  for (double p : apportion(total, weights, coef, dec)) out.push_back(Value::number(p, std::max(dec, 0)));
  return Value::array(std::move(out));
}

Value fnStr0(Args& args) {
  return Value::text(str0(args.number(1), intOr(args, 2, 15), intOr(args, 3, 0)));
}

// The whole part of a number or text as digits; nullopt when it holds
// anything but digits once trimmed.
std::optional<std::string> wholeDigits(const Value& v) {
  std::string text;
  if (v.isNumber()) text = formatNumber(v.num(), 0, v.decimals());
  else if (v.isText()) text = v.str();
  else return std::nullopt;
  std::string whole = trimBoth(text.substr(0, text.find('.')));
  if (whole.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return whole;
}

Value fnNrlitere(Args& args) {
  auto digits = wholeDigits(args[1]);
  if (!digits) fatalEnd(1, "parametru y_NrLitere");
  char gender = args[3].isText() && !args[3].str().empty() ? static_cast<char>(std::toupper(static_cast<unsigned char>(args[3].str()[0]))) : ' ';
  return Value::text(numberInWords(*digits, intOr(args, 2, 0), gender));
}

std::string moneyWords(Args& args, const Value& amount, std::optional<std::string_view> currency, int width) {
  std::string text;
  if (amount.isNumber()) text = amountText(amount.num());
  else if (amount.isText()) text = amount.str();
  if (!wholeDigits(Value::text(text)) || (!amount.isNumber() && !amount.isText())) fatalEnd(1, "parametru y_LeiLiter");
  return amountInWords(text, currency, width);
}

Value fnMonlitere(Args& args) {
  return Value::text(moneyWords(args, args[1], textOrNone(args[2]), intOr(args, 3, 0)));
}

Value fnLeilitere(Args& args) { return Value::text(moneyWords(args, args[1], std::nullopt, intOr(args, 2, 0))); }

Value fnIncnrdoc(Args& args) { return Value::text(incrementDocNumber(args.text(1))); }
Value fnMaxnrdoc(Args& args) { return Value::text(maxDocNumber(args.text(1))); }
Value fnLeftalpha(Args& args) { return Value::text(leadingLetters(args.text(1))); }

Value fnTransform(Args& args) {
  if (!args[2].isNil() && !args[2].isText()) args.throwArgError(2);
  return Value::text(transformSwapped(args[1], args[2].isText() ? args[2].str() : std::string()));
}

// ---- texts
Value fnUcars(Args& args) { return Value::text(lowerWithoutBlanks(args.text(1))); }
Value fnTrimdbspace(Args& args) { return Value::text(collapseBlanks(args.text(1))); }

Value fnAtb(Args& args) {
  int length = 0;
  int pos = findSkippingBlanks(args.text(1), args.text(2), length);
  args.assign(3, Value::number(pos));
  args.assign(4, Value::number(length));
  return Value::number(pos);
}

Value piecesValue(const std::vector<std::string>& pieces) { return textArray(pieces); }

Value fnSeplist(Args& args) {
  const std::string& sep = args.text(2);
  if (sep.size() != 1) return args.argError(2);
  return piecesValue(splitList(args.text(1), sep[0]));
}

Value fnSepelem(Args& args) {
  auto pieces = splitElements(args.text(1), args.text(2));
  return pieces ? piecesValue(*pieces) : Value();
}

Value fnSplitstr(Args& args) {
  if (!args[1].isText()) return Value();
  bool hasList = !args[2].isNil(), hasElem = !args[3].isNil();
  if (hasList && (!args[2].isText() || args[2].str().size() != 1)) return Value();
  if (hasElem && (!args[3].isText() || args[3].str().empty())) return Value();
  if (!hasList && !hasElem) return Value();
  if (hasList && hasElem && args[3].str().find(args[2].str()[0]) != std::string::npos) return Value();
  const std::string& text = args[1].str();
  if (text.empty()) return Value::array();
  if (!hasElem) return piecesValue(splitList(text, args[2].str()[0]));
  if (!hasList) {
    auto pieces = splitElements(text, args[3].str());
    return pieces ? piecesValue(*pieces) : Value();
  }
  ValueVector out;
  for (const std::string& item : splitList(text, args[2].str()[0])) {
    auto pieces = splitElements(item, args[3].str());
    if (!pieces) return Value();
    out.push_back(piecesValue(*pieces));
  }
  return Value::array(std::move(out));
}

Value fnCvloc(Args& args) {
  if (!args[1].isText()) return Value::array({Value::text(""), Value::text(""), Value::array()});
  PlaceKey k = placeKey(args[1].str());
  ValueVector positions;
  for (int p : k.positions) positions.push_back(Value::number(p));
  return Value::array({args[1], Value::text(k.key), Value::array(std::move(positions))});
}

Value fnCvchar(Args& args) {
  const char* kBad = "tip parametru eronat in y_CvChar()";
  if (!args[1].isText()) fatalEnd(1, kBad);
  const std::string& text = args[1].str();
  const Value& table = args[2];
  if (table.isArray()) {
    const ValueVector& pair = *table.arr();
    if (pair.size() < 2 || !pair[0].isText() || !pair[1].isText()) fatalEnd(1, kBad);
    return Value::text(replaceChars(text, pair[0].str(), pair[1].str()));
  }
  if (table.isText()) {
    const std::string& name = table.str();
    if (name.starts_with("852")) return Value::text(foldText(text, FoldTable::k852));
    if (name == "437") return Value::text(foldText(text, FoldTable::k437));
    if (name == "1250") return Value::text(foldText(text, FoldTable::k1250));
    fatalEnd(1, kBad);
  }
  return Value::text(foldRomanian(text));
}

// Pairs {text, text} of an array; nullopt when it is not made of them.
std::optional<std::vector<std::pair<std::string, std::string>>> textPairs(const Value& v) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Value& e : *v.arr()) {
    if (!e.isArray() || e.arr()->size() != 2 || !(*e.arr())[0].isText() || !(*e.arr())[1].isText()) return std::nullopt;
    out.emplace_back((*e.arr())[0].str(), (*e.arr())[1].str());
  }
  return out;
}

// The DOS code page of the data (852) and the Windows one (1250), and UTF-8
// for what goes to or comes from outside programs. A non-text answers an
// empty text.
Value fnOemToAnsi(Args& args) {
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
  if (xPairs.isNil() || (xPairs.isLogical() && xPairs.logical())) {
    pairs = standardHtmlPairs();
  } else if (xPairs.isArray()) {
    auto own = textPairs(xPairs);
    if (xPairs.arr()->empty() || !own) fatalEnd(1, kBad);
    pairs = *own;
  } else if (!xPairs.isLogical()) {
    fatalEnd(1, kBad);
  }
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
  rt::xpr::markSideEffectFree(kYtoolsFunctions);
}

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
  ui::registerFileManFunctions();
}

}  // namespace tools
