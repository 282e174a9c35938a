// TRANSFORM: values shown through GET picture templates, one implementation
// for formulas, data-entry fields, cell formatting, totals and browse
// columns. A picture is an optional function part ("@" and letters, ended
// by a blank) and a template. Numbers under "9"/"#" slots with at most one
// "." are rounded (numfmt.hpp) to the slots after the point and
// right-aligned; "," shows only between digits. Texts take one character
// per template slot ("!" upper-cases, "X", "9", "A", "N", "#" copy).
#pragma once

#include <string>
#include <string_view>

#include "runtime/xpr/value.hpp"

namespace rt::xpr {

// Function letters of a picture ("@!", "@D", ...), as bits.
enum PictureFlag : unsigned {
  kPicUpper = 1u << 0,         // @!  upper-case the whole text
  kPicDate = 1u << 1,          // @D  date in the SET DATE format
  kPicBritish = 1u << 2,       // @E  dd/mm dates; "." and "," exchanged in numbers
  kPicLeft = 1u << 3,          // @B  numbers left-aligned
  kPicCredit = 1u << 4,        // @C  " CR" after positive numbers
  kPicDebit = 1u << 5,         // @X  " DB" after negative numbers
  kPicParens = 1u << 6,        // @(  negative numbers in parentheses
  kPicParensTight = 1u << 7,   // @)  the same, "(" right before the digits
  kPicZeroBlank = 1u << 8,     // @Z  zero shows as blanks
  kPicInsert = 1u << 9,        // @R  template literals are inserted, not overlaid
  kPicAlpha = 1u << 10,        // @A  letters only (GET)
  kPicScroll = 1u << 11,       // @S<n> shown in n columns
  kPicClearOnKey = 1u << 12,   // @K  first key clears the field (GET)
};

struct Picture {
  unsigned flags = 0;
  int scrollWidth = 0;  // n of @S<n>; 0 without it
  std::string mask;     // the template after the function part

  bool has(PictureFlag flag) const { return (flags & flag) != 0; }
};

// Splits a picture text into its function letters and template. Unknown
// function letters are ignored.
Picture parsePicture(std::string_view picture);

// Whether a template character takes a character of the value (as opposed
// to a literal shown as it is).
bool isTextSlot(char maskChar);
bool isNumberSlot(char maskChar);  // "9", "#", "*", "$"

// TRANSFORM(value, picture). Numbers, texts, dates and logicals; NIL and
// other types give "". A number too wide for its template shows "*" in every
// digit slot. Never throws.
std::string transform(const Value& value, std::string_view picture);
std::string transform(const Value& value, const Picture& picture);
// A number under a picture (the C++ form for cells and totals).
std::string transformNumber(double value, const Picture& picture);

}  // namespace rt::xpr
