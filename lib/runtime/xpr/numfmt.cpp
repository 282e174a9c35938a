#include "runtime/xpr/numfmt.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "runtime/xpr/settings.hpp"

namespace rt::xpr {

namespace {

// Exact powers of ten as doubles (exact up to 1e22).
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Rounds |value| (>= 0, finite) on its 15-significant-digit decimal form.
// The text conversion ignores the process locale (a terminal program may set
// LC_NUMERIC to a comma locale).
double roundDecimal(double absValue, int decimals) {
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, absValue, std::chars_format::scientific, 14);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));  // d.dddddddddddddde+XX
  std::size_t ePos = text.find('e');
  int exponent = std::atoi(std::string(text.substr(ePos + 1)).c_str());
  char digits[16];
  int nDigits = 0;
  for (std::size_t i = 0; i < ePos; ++i) {
    if (text[i] != '.') digits[nDigits++] = text[i];
  }
  int keep = exponent + 1 + decimals;  // significant digits left of the cut
  if (keep >= nDigits) return absValue;
  if (keep < 0) return 0.0;
  std::int64_t kept = 0;
  for (int i = 0; i < keep; ++i) kept = kept * 10 + (digits[i] - '0');
  if (digits[keep] >= '5') ++kept;
  // kept * 10^-decimals, done as one division (or product) by an exact power
  // of ten so the result is the double nearest to the decimal.
  if (decimals >= 0) return static_cast<double>(kept) / kPow10[decimals];
  int up = -decimals;
  return up <= 22 ? static_cast<double>(kept) * kPow10[up] : static_cast<double>(kept) * std::pow(10.0, up);
}

}  // namespace

double roundHalfAway(double value, int decimals) {
  if (!std::isfinite(value) || value == 0) return value;
  if (decimals > kMaxDecimals) decimals = kMaxDecimals;
  if (decimals < -300) return 0.0;
  double absValue = std::fabs(value);
  double result;
  if (decimals >= 0) {
    if (absValue >= 1e15) return value;  // no digits after the point to round
    // Fast path: far enough from a half that the binary error cannot matter.
    double scaled = absValue * kPow10[decimals];
    double whole = std::floor(scaled);
    double fraction = scaled - whole;
    if (scaled < 1e15 && std::fabs(fraction - 0.5) > scaled * 1e-14 + 1e-12) {
      result = (fraction > 0.5 ? whole + 1 : whole) / kPow10[decimals];
    } else {
      result = roundDecimal(absValue, decimals);
    }
  } else {
    result = roundDecimal(absValue, decimals);
  }
  return value < 0 ? -result : result;
}

Value roundNumber(double value, long long decimals) {
  const int d = static_cast<int>(std::clamp<long long>(decimals, -300, kMaxDecimals));
  return Value::number(roundHalfAway(value, d), std::max(d, 0));
}

std::string formatFixed(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(value)) return value != value ? "NaN" : (value < 0 ? "-Inf" : "Inf");
  double rounded = roundHalfAway(value, decimals);
  if (rounded == 0) rounded = 0.0;  // no "-0.00"
  // Digits past the fifteenth decimal would show the binary expansion of the
  // double ("0.1000000000000000055"); they show as zeros instead.
  int shown = std::min(decimals, kMaxDecimals);
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, shown);
  if (res.ec != std::errc()) return std::string(1, '*');
  std::string out(buf, res.ptr);
  out.append(static_cast<std::size_t>(decimals - shown), '0');
  return out;
}

std::string formatNumber(double value, int widthChars, int decimals) {
  if (widthChars < 1) widthChars = 1;
  if (!std::isfinite(value)) return std::string(static_cast<std::size_t>(widthChars), '*');
  std::string text = formatFixed(value, decimals);
  if (static_cast<int>(text.size()) > widthChars) return std::string(static_cast<std::size_t>(widthChars), '*');
  text.insert(0, static_cast<std::size_t>(widthChars) - text.size(), ' ');
  return text;
}

std::string formatNumberValue(const Value& number) {
  const Number& shape = number.numberShape();
  int width = shape.width;
  int decimals = shape.decimals;
  if (settings().fixed) {
    // The integer places stay; the decimals become SET DECIMALS.
    int intWidth = decimals > 0 ? width - decimals - 1 : width;
    decimals = std::clamp(settings().decimals, 0, kMaxDecimals);
    width = decimals > 0 ? intWidth + decimals + 1 : intWidth;
  }
  if (width < 1) width = kDefaultNumberWidth;
  return formatNumber(shape.value, width, decimals);
}

std::string strOf(const Value& number, int widthChars, int decimals, bool hasWidth, bool hasDecimals) {
  if (!hasWidth || widthChars < 1) return formatNumberValue(number);
  // A width past any sensible field is a caller's slip, not a request for
  // megabytes of blanks.
  widthChars = std::min(widthChars, 255);
  if (!hasDecimals || decimals < 0) decimals = 0;
  decimals = std::min(decimals, kMaxDecimals);
  if (decimals > 0 && decimals > widthChars - 2) decimals = std::max(0, widthChars - 2);
  return formatNumber(number.num(), widthChars, decimals);
}

Value parseNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  std::size_t start = i;
  int intDigits = 0, decimals = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    ++i;
    ++intDigits;
  }
  std::size_t end = i;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      ++i;
      ++decimals;
    }
    if (decimals > 0) end = i;
  }
  double value = 0;
  if (end > start) {
    std::string digits(text.substr(start, end - start));
    if (digits[0] == '.') digits.insert(digits.begin(), '0');
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
  }
  if (negative) value = -value;
  if (value == 0) value = 0.0;
  decimals = std::min(decimals, kMaxDecimals);
  // The shape a literal written the same way gets.
  int written = std::max(intDigits, 1) + (decimals ? decimals + 1 : 0);
  if (decimals == 0 && std::fabs(value) >= 1e10) written = std::max(written, kWideNumberWidth);
  return Value::number(value, std::max(kDefaultNumberWidth, written), decimals);
}

}  // namespace rt::xpr
