// Rounding and the text form of numbers, one implementation for formulas
// (ROUND, STR, STRZERO, VAL), pictures, cell formatting, totals and browse
// columns. Rounding is half away from zero on the decimal value a user
// typed, so 2.345 rounds to 2.35 although the double holds 2.34499999...
// Pictures (TRANSFORM) live in transform.hpp on top of these.
#pragma once

#include <string>
#include <string_view>

#include "runtime/xpr/value.hpp"

namespace rt::xpr {

// The largest number of decimals the library keeps; more are cut to this.
inline constexpr int kMaxDecimals = 15;

// `value` rounded half away from zero at `decimals` digits after the point
// (negative `decimals` round to tens, hundreds, ...). The decision is taken
// on the shortest decimal form of the double (15 significant digits), so
// values that print as a half round away from zero. NaN and infinities are
// returned unchanged, as are values too large to have a fraction.
double roundHalfAway(double value, int decimals);
// ROUND(value, decimals) as the language answers it: the decimals kept
// within what the library holds, the result showing max(decimals, 0) of them.
Value roundNumber(double value, long long decimals);

// `value` as STR(value, widthChars, decimals) shows it: rounded as above,
// right-aligned in widthChars; a value that does not fit gives widthChars
// asterisks. Negative zero shows without a sign. REQUIRES: widthChars >= 1.
std::string formatNumber(double value, int widthChars, int decimals);

// `value` with `decimals` digits after the point, no padding ("-12.50").
std::string formatFixed(double value, int decimals);

// STR(n) without a width: the number's own shape (SET FIXED applies
// SET DECIMALS instead of the number's decimals).
std::string formatNumberValue(const Value& number);

// STR(n, w, d) with the classic argument rules: w missing (< 1) uses the
// number's shape; d missing is 0; decimals that leave no room for a digit
// before the point are reduced. REQUIRES: number.isNumber().
std::string strOf(const Value& number, int widthChars, int decimals, bool hasWidth, bool hasDecimals);

// VAL(): the number at the start of `text` after leading blanks (sign,
// digits, one point); 0 when there is none. The result keeps the decimals
// written (VAL("12.30") has 2) and the width a literal of that form gets.
Value parseNumber(std::string_view text);

}  // namespace rt::xpr
