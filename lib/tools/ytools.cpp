// Module YTOOLS. The helpers shared by the tools modules (fatal end, number
// text, dates as numbers); dates and periods are in ytools_dates.cpp,
// numbers and words in ytools_numbers.cpp, texts and code pages in
// ytools_texts.cpp, and the registry bindings in ytools_bindings.cpp.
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

// An unset variable and one set to nothing both come back as an empty string, so callers cannot
// tell them apart.
std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  // The null test is needed because building a std::string from a null pointer is undefined.
  return v ? std::string(v) : std::string();
}

std::string stationId() { return startup::Y_STATID(); }

std::string stationOsLower() { return lowerAscii(startup::Y_STOS("l")); }

std::string upperAscii(std::string_view text) { return rt::xpr::upperAscii(text); }

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  // The byte goes through unsigned char because std::tolower is undefined for negative values,
  // which code-page letters above 0x7F would be where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` would match at `pos` without moving it on, and the loop below would never end.
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // The search goes on after the match in the source text, so inserted text is not searched
    // again: replacing "a" by "aa" in "aba" gives "aabaa".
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
  // A width of zero or less asks for the bare number, without a field to fit it in.
  if (width <= 0) return rt::xpr::formatFixed(value, decimals);
  return rt::xpr::formatNumber(value, width, decimals);
}

std::string numberText(const Value& number) {
  return trimLeft(formatNumber(number.num(), number.width(), number.decimals()));
}

Ymd ymdFromJulian(std::int32_t julianDay) {
  // Zero or a negative day is no date and gives the default Ymd without asking the runtime.
  if (julianDay <= 0) return {};
  rt::xpr::CivilDate d = rt::xpr::civilFromJulian(julianDay);
  return {d.year, d.month, d.day};
}

int daysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  return rt::xpr::daysInMonth(year, month);
}

std::int32_t julianFromYmd(int year, int month, int day) { return rt::xpr::julianFromCivil(year, month, day); }

std::string yyyymmdd(std::int32_t julianDay) {
  Ymd d = ymdFromJulian(julianDay);
  char buf[16];
  // The zero padding keeps each part at a fixed place, which standardDateText relies on: 1 March
  // 2024 becomes "20240301".
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
  return buf;
}

std::string standardDateText(std::int32_t julianDay, std::string_view fill8) {
  std::string digits = julianDay == 0 ? std::string(fill8) : yyyymmdd(julianDay);
  // The substr calls below read up to position 8, so a short fill is padded with blanks and a long
  // one is cut.
  digits.resize(8, ' ');
  std::string format = lowerAscii(rt::xpr::settings().effectiveDateFormat());
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    char c = format[i];
    std::size_t run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    if (c == 'y') {
      // Four or more "y" give the whole year, fewer its last two digits: "20240301" under
      // "dd.mm.yy" becomes "01.03.24".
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

// The format gives only the order of day, month and year; its separators are not compared with
// those of the text. With "dd.mm.yyyy", both "1/3/2024" and "01.03.2024" read as 1 March 2024.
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
      // Blanks and punctuation before a number are skipped, but a letter there makes the whole
      // text no date.
      if (text[pos] != ' ' && std::isalpha(static_cast<unsigned char>(text[pos]))) return 0;
      ++pos;
    }
    int value = 0, digits = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && digits < 4) {
      value = value * 10 + (text[pos] - '0');
      ++pos;
      ++digits;
    }
    // The text ran out before every part of the format had a number.
    if (digits == 0) return 0;
    if (c == 'y') year = value, yearDigits = digits;
    else if (c == 'm') month = value;
    else day = value;
  }
  // A part still at -1 was not named in the format, so no date can be built.
  if (year < 0 || month < 0 || day < 0) return 0;
  if (yearDigits <= 2) {
    int epoch = rt::xpr::settings().epoch;
    // A year of one or two digits is placed in the hundred years that start at the epoch. With
    // epoch 1950 the century is 1900: 50 becomes 1950, while 49 becomes 1949, is below the epoch
    // and moves to 2049.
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
  // The C library counts tm_year from 1900 and tm_mon from 0, hence the two additions.
  return julianFromYmd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// This reads the clock separately from today(); a caller that needs a matching pair must check
// that the day did not change between the two.
int secondsSinceMidnight() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

}  // namespace tools
