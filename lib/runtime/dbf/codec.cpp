#include "runtime/dbf/codec.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/xpr/dates.hpp"

namespace rt::dbf {

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                             1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

// The common case without a text conversion: a value that is the double
// nearest to a decimal of at most 15 digits with `decimals` places (what a
// field or a typed amount holds). Fifteen significant digits of such a value
// give back that decimal exactly, so the rounding below has nothing to do
// and the digits are those of the integer. False when the value is not one.
bool FormatExactDecimal(double value, int width, int decimals, char* out, bool* fits) {
  if (decimals > 15) return false;
  const double scaled = std::fabs(value) * kPow10[decimals];
  if (!(scaled < 1e15)) return false;
  const double whole = std::nearbyint(scaled);
  if (whole / kPow10[decimals] != std::fabs(value)) return false;
  uint64_t m = static_cast<uint64_t>(whole);
  char text[40];
  int at = sizeof text;
  for (int k = 0; k < decimals; ++k) {
    text[--at] = static_cast<char>('0' + m % 10);
    m /= 10;
  }
  if (decimals > 0) text[--at] = '.';
  do {
    text[--at] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (value < 0 && whole != 0) text[--at] = '-';
  const int nt = static_cast<int>(sizeof text) - at;
  *fits = nt <= width;
  if (*fits) {
    std::memset(out, ' ', static_cast<size_t>(width - nt));
    std::memcpy(out + (width - nt), text + at, static_cast<size_t>(nt));
  }
  return true;
}

}  // namespace

int32_t ParseDbfDate(std::string_view text) {
  if (text.size() < 8) return 0;
  int v[8];
  for (int i = 0; i < 8; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return 0;
    v[i] = c - '0';
  }
  int year = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  int month = v[4] * 10 + v[5];
  int day = v[6] * 10 + v[7];
  return rt::xpr::julianFromCivil(year, month, day);
}

void FormatDbfDate(int32_t julianDay, char* out8) {
  rt::xpr::CivilDate c = julianDay > 0 ? rt::xpr::civilFromJulian(julianDay) : rt::xpr::CivilDate{};
  int y = c.year, m = c.month, d = c.day;
  if (julianDay <= 0 || y > 9999) {
    std::memset(out8, ' ', 8);
    return;
  }
  char tmp[16];
  std::snprintf(tmp, sizeof tmp, "%04d%02d%02d", y, m, d);
  std::memcpy(out8, tmp, 8);
}

double ParseDbfNumber(std::string_view text) {
  size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  // Integer accumulation keeps every value of up to 18 digits exact; the single
  // division by a power of ten then rounds correctly.
  uint64_t mantissa = 0;
  int digits = 0, fraction = 0;
  bool seenPoint = false;
  double big = 0;  // used only past 18 digits
  for (; i < n; ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      if (digits < 18) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
        ++digits;
        if (seenPoint) ++fraction;
      } else if (!seenPoint) {
        big += 1;  // count of dropped integer digits
      }
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
  }
  double v = static_cast<double>(mantissa);
  if (big > 0) v *= std::pow(10.0, big);
  if (fraction) v /= kPow10[fraction];
  return negative ? -v : v;
}

bool FormatDbfNumber(double value, int width, int decimals, char* out) {
  if (width <= 0 || width > 64 || decimals < 0 || decimals > 30) return false;
  if (!std::isfinite(value)) return false;
  bool fits = false;
  if (FormatExactDecimal(value, width, decimals, out, &fits)) return fits;
  // Decimal-correct rounding: take the value's 15 significant decimal digits
  // (what the user typed or computed) and round that decimal text half away
  // from zero, so 2.675 at 2 decimals gives 2.68 as xBase shows it.
  char sci[40];
  std::snprintf(sci, sizeof sci, "%.14e", std::fabs(value));
  // sci: d.dddddddddddddde[+-]xx
  char mant[16];
  int nm = 0;
  for (const char* p = sci; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') mant[nm++] = *p;
  int exp10 = std::atoi(std::strchr(sci, 'e') + 1);
  // Digit k of mant has weight 10^(exp10 - k). Keep weights >= 10^-decimals.
  int keep = exp10 + decimals + 1;  // number of mantissa digits kept
  char digitsBuf[96];
  int nd = 0;
  int pointPos;  // number of integer digits in digitsBuf
  if (keep <= 0) {
    bool roundUp = (keep == 0 && mant[0] >= '5');
    // value smaller than half a unit of the last decimal (or rounds to it)
    int total = decimals + 1;
    for (int k = 0; k < total; ++k) digitsBuf[nd++] = '0';
    if (roundUp) digitsBuf[nd - 1] = '1';
    pointPos = 1;
  } else {
    int intDigits = exp10 + 1;
    // Leading zeros when the value is below 1.
    int lead = intDigits <= 0 ? 1 - intDigits : 0;
    for (int k = 0; k < lead; ++k) digitsBuf[nd++] = '0';
    for (int k = 0; k < keep; ++k) digitsBuf[nd++] = k < nm ? mant[k] : '0';
    bool roundUp = keep < nm && mant[keep] >= '5';
    if (roundUp) {
      int k = nd - 1;
      while (k >= 0) {
        if (digitsBuf[k] == '9') {
          digitsBuf[k] = '0';
          --k;
        } else {
          ++digitsBuf[k];
          break;
        }
      }
      if (k < 0) {
        std::memmove(digitsBuf + 1, digitsBuf, static_cast<size_t>(nd));
        digitsBuf[0] = '1';
        ++nd;
        ++intDigits;
      }
    }
    pointPos = intDigits <= 0 ? 1 : intDigits;
  }
  // Strip leading zeros of the integer part (keep one).
  int start = 0;
  while (start < pointPos - 1 && digitsBuf[start] == '0') ++start;
  bool allZero = true;
  for (int k = start; k < nd; ++k)
    if (digitsBuf[k] != '0') allZero = false;
  bool negative = value < 0 && !allZero;
  char text[128];
  int nt = 0;
  if (negative) text[nt++] = '-';
  for (int k = start; k < pointPos; ++k) text[nt++] = digitsBuf[k];
  if (decimals > 0) {
    text[nt++] = '.';
    for (int k = pointPos; k < pointPos + decimals; ++k) text[nt++] = k < nd ? digitsBuf[k] : '0';
  }
  if (nt > width) return false;
  std::memset(out, ' ', static_cast<size_t>(width - nt));
  std::memcpy(out + (width - nt), text, static_cast<size_t>(nt));
  return true;
}

}  // namespace rt::dbf
