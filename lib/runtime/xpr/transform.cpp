/*
 * Turns a value into display text under a picture. parsePicture() splits the picture into flag
 * bits and a template, and transform() picks a formatter by the value's type, then applies the @S
 * width limit to whatever came back. Numbers take the longest path: fillNumberMask() lays digits
 * into the template or reports that they do not fit, overflowMask() supplies the stars, and sign,
 * alignment, brackets and suffixes follow in a fixed order. The century setting is read when a
 * British date is shown.
 */
#include "runtime/xpr/transform.hpp"

#include <algorithm>
#include <cmath>

#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/text.hpp"

namespace rt::xpr {

namespace {

// Exchanges both characters in one pass; two successive replacements would turn them all into the
// same one.
void swapPointAndComma(std::string& text) {
  for (char& c : text) {
    if (c == '.') {
      c = ',';
    } else if (c == ',') {
      c = '.';
    }
  }
}

// The leading blanks moved to the end: same width, text on the left.
void alignLeft(std::string& text) {
  // Text that is all blank or already starts at the left needs no move; "  5" becomes "5  ".
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos || first == 0) return;
  text = text.substr(first) + std::string(first, ' ');
}

// Fills a numeric template with the digits of |value|. Returns false when
// the integer digits (and the sign, when `withSign`) do not fit.
bool fillNumberMask(const std::string& mask, double absValue, bool negativeShown, std::string& out) {
  // The first point splits the template; without one, the whole template is integer part and no
  // decimals are asked for.
  std::size_t point = mask.find('.');
  std::size_t intEnd = point == std::string::npos ? mask.size() : point;
  int decimals = 0;
  if (point != std::string::npos) {
    // Literals after the point do not count as decimals.
    for (std::size_t i = point + 1; i < mask.size(); ++i) decimals += isNumberSlot(mask[i]) ? 1 : 0;
  }
  std::string digits = formatFixed(absValue, decimals);
  std::size_t dot = digits.find('.');
  std::string intDigits = digits.substr(0, dot);
  std::string fracDigits = dot == std::string::npos ? std::string() : digits.substr(dot + 1);
  int intSlots = 0;
  for (std::size_t i = 0; i < intEnd; ++i) intSlots += isNumberSlot(mask[i]) ? 1 : 0;
  // Without integer slots a value below one shows as ".50".
  if (intDigits == "0" && intSlots == 0) intDigits.clear();

  out = mask;
  // Integer part, right to left.
  std::ptrdiff_t next = static_cast<std::ptrdiff_t>(intDigits.size()) - 1;
  // Stays -1 when no digit lands in the integer part; the sign search then starts just before the
  // point.
  std::ptrdiff_t leftmostDigit = -1;
  // Filling from the right aligns the units digit with the last integer slot. 12 under "9,999"
  // gives "   12", while 1234 gives "1,234".
  for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(intEnd) - 1; i >= 0; --i) {
    char m = mask[static_cast<std::size_t>(i)];
    char& o = out[static_cast<std::size_t>(i)];
    if (isNumberSlot(m)) {
      if (next >= 0) {
        o = intDigits[static_cast<std::size_t>(next--)];
        leftmostDigit = i;
      } else {
        // An unused "*" or "$" slot keeps its own character as leading fill: 12 under "$999" gives
        // "$ 12".
        o = (m == '*' || m == '$') ? m : ' ';
      }
    } else if (m == ',') {
      // A comma stays while digits remain to be placed on its left. Otherwise it blends into the
      // fill, so 12 under "*,***" gives "***12".
      o = next >= 0 ? ',' : (i > 0 && (mask[static_cast<std::size_t>(i - 1)] == '*') ? '*' : ' ');
    }
  }
  // Digits left over mean that the value is too wide. `out` is half filled at this point, so the
  // caller must discard it on false.
  if (next >= 0) return false;
  if (negativeShown) {
    // The sign goes right before the first digit, on a slot left blank.
    std::ptrdiff_t at = (leftmostDigit < 0 ? static_cast<std::ptrdiff_t>(intEnd) : leftmostDigit) - 1;
    while (at >= 0 && !(isNumberSlot(mask[static_cast<std::size_t>(at)]) || mask[static_cast<std::size_t>(at)] == ',')) --at;
    // The sign needs a place of its own: -12 fits "999" as "-12", but -123 does not fit and ends
    // as "***".
    if (at < 0) return false;
    out[static_cast<std::size_t>(at)] = '-';
  }
  // Decimal part, left to right.
  std::size_t fi = 0;
  for (std::size_t i = intEnd + 1; i < mask.size(); ++i) {
    // Literals among the decimals stay as copied from the template, and slots beyond the available
    // digits get zeros.
    if (isNumberSlot(mask[i])) out[i] = fi < fracDigits.size() ? fracDigits[fi++] : '0';
  }
  return true;
}

// Stars replace the number slots and the commas before the point, while the point and other
// literals stay, so the width is unchanged: "9,999.99" becomes "*****.**".
std::string overflowMask(const std::string& mask) {
  std::string out = mask;
  std::size_t point = mask.find('.');
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (isNumberSlot(mask[i]) || (mask[i] == ',' && (point == std::string::npos || i < point))) out[i] = '*';
  }
  return out;
}

// Formats a number in stages that depend on their order: digits and inline sign, zero blanking,
// alignment, brackets, suffixes, and last the exchange of point and comma.
std::string transformNumberShaped(const Value& number, const Picture& picture) {
  double value = number.num();
  // Infinity and NaN have no digits to lay into a template, so they are shown as overflow.
  if (!std::isfinite(value) && !picture.mask.empty()) return overflowMask(picture.mask);
  bool negative = false;
  std::string out;
  if (picture.mask.empty()) {
    out = formatNumberValue(number);
    negative = out.find('-') != std::string::npos;
  } else {
    std::size_t point = picture.mask.find('.');
    int decimals = 0;
    if (point != std::string::npos) {
      for (std::size_t i = point + 1; i < picture.mask.size(); ++i) decimals += isNumberSlot(picture.mask[i]) ? 1 : 0;
    }
    // The sign is judged after rounding to the template's decimals, so -0.004 under "9.99" shows
    // as "0.00" without a minus.
    negative = value < 0 && roundHalfAway(value, decimals) != 0;
    // Brackets or " DB" stand in for the minus, so the sign then takes no slot: -123 overflows
    // "999" but shows as "(123)" under "@( 999".
    bool signInline = negative && !picture.has(kPicParens) && !picture.has(kPicParensTight) && !picture.has(kPicDebit);
    if (!fillNumberMask(picture.mask, std::fabs(value), signInline, out)) return overflowMask(picture.mask);
  }
  // @Z: a value that shows as zero (no digit but 0, no overflow) is blank.
  if (picture.has(kPicZeroBlank) && out.find_first_of("123456789*") == std::string::npos) {
    // Returning here keeps the width and skips the brackets and suffixes below.
    return std::string(out.size(), ' ');
  }
  if (negative && picture.mask.empty() &&
      (picture.has(kPicParens) || picture.has(kPicParensTight) || picture.has(kPicDebit))) {
    // Without a template the text already carries its minus. Dropping it and adding a blank in
    // front keeps the width and leaves a place for the bracket.
    out.erase(out.find('-'), 1);
    out.insert(0, 1, ' ');
  }
  // Alignment comes before the brackets and suffixes, so these are added to the text after it has
  // moved.
  if (picture.has(kPicLeft)) alignLeft(out);
  if (negative && picture.has(kPicParens)) {
    // The bracket takes over a leading blank where there is one: -5 under "@( 999" gives "( 5)".
    // The closing bracket always adds one character to the width.
    if (!out.empty() && out[0] == ' ') {
      out[0] = '(';
    } else {
      out.insert(0, 1, '(');
    }
    out += ')';
  } else if (negative && picture.has(kPicParensTight)) {
    std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) first = out.size();
    // Here the bracket takes the blank nearest the digits, so -5 under "@) 999" gives " (5)".
    if (first > 0) {
      out[first - 1] = '(';
    } else {
      out.insert(0, 1, '(');
    }
    out += ')';
  }
  if (picture.has(kPicCredit) && value > 0) out += " CR";
  if (picture.has(kPicDebit) && negative) out += " DB";
  // The exchange must come last, because the steps above rely on "." as the decimal point.
  // "1,234.50" becomes "1.234,50".
  if (picture.has(kPicBritish)) swapPointAndComma(out);
  return out;
}

// Walks the template and the text side by side. Under a template the result has the template's
// length: a short text is filled with blanks and a longer one is cut.
std::string transformText(const std::string& text, const Picture& picture) {
  std::string out;
  if (picture.mask.empty()) {
    out = text;
  } else {
    out.reserve(picture.mask.size());
    std::size_t ti = 0;
    for (char m : picture.mask) {
      if (isTextSlot(m)) {
        char c = ti < text.size() ? text[ti] : ' ';
        ++ti;
        out += m == '!' ? upperAscii(c) : c;
      } else {
        out += m;
        // Under "99-99" the text "12345" gives "12-45", since the "-" hides the 3; with @R nothing
        // is skipped and it gives "12-34".
        if (!picture.has(kPicInsert)) ++ti;  // overlays the character under it
      }
    }
  }
  if (picture.has(kPicUpper)) {
    for (char& c : out) c = upperAscii(c);
  }
  return out;
}

std::string transformDate(std::int32_t julianDay, const Picture& picture) {
  if (picture.has(kPicBritish)) {
    // @E fixes the day-month order and the slashes whatever the SET DATE format is; only the
    // year's length follows the century setting.
    return dateToText(julianDay, settings().century ? "dd/mm/yyyy" : "dd/mm/yy");
  }
  return dateToText(julianDay);
}

std::string transformLogical(bool value, const Picture& picture) {
  // Only the first template character matters; an empty template falls through to T or F.
  char first = picture.mask.empty() ? ' ' : upperAscii(picture.mask[0]);
  if (first == 'Y') return value ? "Y" : "N";
  return value ? "T" : "F";
}

}  // namespace

bool isTextSlot(char m) {
  switch (m) {
    // Lower-case x, a and n are slots too; characters outside this list, such as "-" or "/", are
    // literals.
    case '!': case 'X': case '9': case '#': case 'A': case 'N': case 'L': case 'Y': case 'x': case 'a': case 'n':
      return true;
    default:
      return false;
  }
}

bool isNumberSlot(char m) { return m == '9' || m == '#' || m == '*' || m == '$'; }

Picture parsePicture(std::string_view text) {
  Picture p;
  // Without a leading "@" the whole text is the template.
  if (text.empty() || text[0] != '@') {
    p.mask.assign(text);
    return p;
  }
  std::size_t i = 1;
  // The function part runs to the first blank, or to the end of the text when there is no
  // template.
  while (i < text.size() && text[i] != ' ') {
    char c = upperAscii(text[i++]);
    switch (c) {
      case '!': p.flags |= kPicUpper; break;
      case 'D': p.flags |= kPicDate; break;
      case 'E': p.flags |= kPicBritish; break;
      case 'B': p.flags |= kPicLeft; break;
      case 'C': p.flags |= kPicCredit; break;
      case 'X': p.flags |= kPicDebit; break;
      case '(': p.flags |= kPicParens; break;
      case ')': p.flags |= kPicParensTight; break;
      case 'Z': p.flags |= kPicZeroBlank; break;
      case 'R': p.flags |= kPicInsert; break;
      case 'A': p.flags |= kPicAlpha; break;
      case 'K': p.flags |= kPicClearOnKey; break;
      case 'S': {
        int n = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
          // The check stops n from growing past six digits, so a long digit run cannot overflow
          // the int; the remaining digits are still consumed.
          if (n < 100000) n = n * 10 + (text[i] - '0');
          ++i;
        }
        // A bare @S or @S0 sets no flag, so the width limit in transform() applies only to a
        // positive width.
        if (n > 0) {
          p.flags |= kPicScroll;
          p.scrollWidth = n;
        }
        break;
      }
      default: break;
    }
  }
  if (i < text.size()) p.mask.assign(text.substr(i + 1));  // after the blank
  return p;
}

// Parses the picture on each call; a caller showing many values can parse once and use the
// overload below.
std::string transform(const Value& value, std::string_view picture) { return transform(value, parsePicture(picture)); }

std::string transform(const Value& value, const Picture& picture) {
  std::string out;
  if (value.isNumber()) {
    out = transformNumberShaped(value, picture);
  } else if (value.isText()) {
    out = transformText(value.str(), picture);
  } else if (value.isDate()) {
    out = transformDate(value.julian(), picture);
  } else if (value.isLogical()) {
    out = transformLogical(value.logical(), picture);
  }
  // The limit applies to the finished text, so brackets and suffixes count towards the n columns
  // and may be cut off.
  if (picture.has(kPicScroll) && out.size() > static_cast<std::size_t>(picture.scrollWidth)) {
    out.resize(static_cast<std::size_t>(picture.scrollWidth));
  }
  return out;
}

// Value::number() chooses the decimals from the value and the settings, and that shape goes to
// formatNumberValue() when the picture has no template.
std::string transformNumber(double value, const Picture& picture) {
  return transform(Value::number(value), picture);
}

}  // namespace rt::xpr
