// Module YTOOLS: numbers, amounts in words and document numbers.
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

// ============================================================== numbers

double roundTowardZero(double value, int decimals) {
  // Rounds to nearest first and steps back one unit only if that went past the value: 2.67 at one
  // decimal becomes 2.7, then 2.6. Cutting digits off directly would lose a unit on values stored
  // slightly below their decimal form.
  double r = roundHalfAway(value, decimals);
  double step = std::pow(10.0, -decimals);
  // The slack grows with the value and absorbs binary noise, so a value already on a step is not
  // moved to the neighbouring one.
  double slack = 1e-12 * std::max(1.0, std::fabs(value));
  if (std::fabs(r) > std::fabs(value) + slack) r -= value < 0 ? -step : step;
  // Adding or subtracting the step can leave noise in the last bits; the second rounding removes
  // it.
  return roundHalfAway(r, decimals);
}

double roundAwayFromZero(double value, int decimals) {
  double r = roundHalfAway(value, decimals);
  double step = std::pow(10.0, -decimals);
  double slack = 1e-12 * std::max(1.0, std::fabs(value));
  // The mirror of roundTowardZero: 2.61 at one decimal rounds to 2.6, falls short of the value and
  // moves on to 2.7. Negative values step downwards, away from zero.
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
    // Rounding after each subtraction keeps binary errors from building up in the remainder.
    for (double p : parts) rest = roundHalfAway(rest - p, decimals);
    // The difference goes to the part largest in absolute value, where it weighs least; among
    // equals the first one takes it.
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
  // The text holds no line breaks: lines are just stretches of `width_` characters. Column 0
  // therefore means either an empty text or a line that is exactly full, and fill() adds nothing
  // in both cases.
  int column() const { return width_ > 0 ? static_cast<int>(text_.size()) % width_ : 0; }
  // Meaningful only with a positive width, so callers test the width first.
  int left() const { return width_ - column(); }
  void fill() {
    if (width_ > 0 && column() != 0) text_.append(static_cast<std::size_t>(width_ - column()), '-');
  }
  // Bypasses the layout; the caller must have checked that the text fits or must accept that it
  // runs over the line end.
  void append(std::string_view raw) { text_ += raw; }
  std::string& text() { return text_; }

 private:
  int width_;
  std::string text_;
};

constexpr const char* kUnitWords[] = {"", "unu", "doi", "trei", "patru", "cinci", "sase", "sapte", "opt", "noua"};
// Stems joined to "sprezece" and "zeci", which differ from the plain units at 1, 2 and 6. "un"
// serves 11 only, since the tens start at 20.
constexpr const char* kTensStems[] = {"", "un", "doua", "trei", "patru", "cinci", "sai", "sapte", "opt", "noua"};

// 'F' changes both 1 and 2, 'N' changes only 2, and any other letter gives the plain forms.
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
    // "si" and the unit form one piece, so a line can break after "douazeci" but not inside
    // "siuna".
    if (n % 10 != 0) line.add("si" + unitWord(n % 10, gender));
  }
}

// The word for hundred is itself feminine, hence the fixed "unasuta" and "douasute"; `gender`
// affects only the part below 100. A zero group adds nothing.
void addHundreds(WordLine& line, int n, char gender) {
  int h = n / 100;
  if (h == 1) line.add("unasuta");
  else if (h == 2) line.add("douasute");
  else if (h > 2) line.add(std::string(kUnitWords[h]) + "sute");
  addTens(line, n % 100, gender);
}

}  // namespace

// Expects a text of digits, at most 12 after leading zeros are dropped; longer numbers come back
// as asterisks. It is padded to 12 and read in groups of three: "2001001" has 2 millions, 1
// thousand and 1 unit and gives "douamilioaneunamieunu".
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
  // A group of exactly 1 has its own singular word. Larger groups agree with the noun that
  // follows: 'N' for "miliarde" and "milioane", 'F' for "mii".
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
  // printf rounds the stored binary value, so the halves are settled by roundHalfAway beforehand.
  std::snprintf(buf, sizeof buf, "%.2f", roundHalfAway(amount, 2));
  return buf;
}

// Writes the whole part in words and the hundredths in digits: "1234.567" gives
// "Unamiedouasutetreizecisipatru lei 57 bani". Without a currency it uses "lei" and "bani".
std::string amountInWords(std::string_view amountTextIn, std::optional<std::string_view> currency, int width) {
  // Must be the same limit as in numberInWords, or the columns counted here would not match the
  // lines laid out there.
  if (width < 35) width = 0;
  std::string text = trimBoth(amountTextIn);
  std::size_t dot = text.find('.');
  std::string whole = trimBoth(text.substr(0, dot));
  std::string hundredths = "00";
  if (dot != std::string::npos) {
    std::string frac = text.substr(dot + 1);
    frac.erase(std::remove(frac.begin(), frac.end(), ' '), frac.end());
    while (frac.size() < 3) frac += '0';
    // The fraction was padded to at least three digits: two make the hundredths and the third
    // rounds them. "5" becomes "500" and gives 50, "567" gives 57.
    int cents = std::stoi(frac.substr(0, 2)) + (frac[2] >= '5' ? 1 : 0);
    if (cents == 100) {
      // ,995 rounds up into the whole part; writing "100" hundredths would
      // print a wrong amount.
      cents = 0;
      std::string digits = whole.empty() ? "0" : whole;
      int i = static_cast<int>(digits.size()) - 1;
      // The carry is done on the text itself, so the length of the number does not matter: "199"
      // becomes "200", and "999" runs off the front and becomes "1000".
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
  // One leu has its own form, which replaces the whole line; a currency passed by the caller keeps
  // "unu" and its own name.
  if (words == "unu" && !currency) {
    line.text() = "un leu";
  } else if (width > 0 && line.left() < 4) {
    line.fill();
    line.append(cur);
  } else {
    line.append(" " + cur);
  }
  // Asterisks mean the number was too long to spell, so no hundredths follow.
  if (words.empty() || words[0] != '*') {
    // Eight columns hold a blank, two digits, another blank and "bani".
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

// Adds one to the last run of digits and keeps its length: "A-0199" becomes "A-0200". The carry
// never leaves the run, so "F999" becomes "F000". A text without digits comes back unchanged.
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

// The highest number with the same prefix, suffix and digit count: "FA0012" gives "FA9999".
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

// Both signs change in a single pass, so "1,234.50" becomes "1.234,50"; two replacements one after
// the other would merge them.
std::string swapDotComma(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '.') c = ',';
    else if (c == ',') c = '.';
  }
  return out;
}

// What stands before the first blank is kept as it is, and only the mask after it is swapped: "@Z
// 9,999.99" becomes "@Z 9.999,99". A picture without a blank is all mask.
std::string swapPictureMask(std::string_view picture) {
  std::size_t blank = picture.find(' ');
  if (blank == std::string_view::npos) return swapDotComma(picture);
  return std::string(picture.substr(0, blank + 1)) + swapDotComma(picture.substr(blank + 1));
}

}  // namespace tools
