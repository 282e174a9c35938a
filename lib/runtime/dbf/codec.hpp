// Conversions between the text stored in DBF fields and plain C++ values:
// numbers (right-aligned ASCII), dates (YYYYMMDD <-> Julian day number, 0 is
// the empty date), logicals. Pure functions, no allocation on the read side.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rt::dbf {

// Dates are day numbers as the language keeps them (rt::xpr::julianFromCivil).
// "YYYYMMDD" (8 bytes) to a day number; blanks or an invalid date give 0.
int32_t ParseDbfDate(std::string_view text);
// Writes 8 bytes: "YYYYMMDD", or 8 blanks for the empty date.
void FormatDbfDate(int32_t julianDay, char* out8);

// Numeric field text to double: leading blanks, sign, digits, one point.
// Blank, garbage or an overflow mark ('*') reads as 0.
double ParseDbfNumber(std::string_view text);
// Right-aligns value in `width` bytes with `decimals` digits after the point,
// rounding half away from zero on the decimal digits the value shows. False
// (out untouched) when the value does not fit the width.
bool FormatDbfNumber(double value, int width, int decimals, char* out);

inline bool ParseDbfLogical(char c) { return c == 'T' || c == 't' || c == 'Y' || c == 'y'; }

}  // namespace rt::dbf
