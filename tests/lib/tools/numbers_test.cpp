/*
 * Checks rounding, division, apportioning, zero filling, numbers and amounts spelled in Romanian,
 * document numbers and pictures with a decimal comma. Most tests run a table of cases through the
 * C++ functions, then make a few calls by function name, where default arguments, argument types
 * and fatal messages come into play. The spelling tests build on one another: numberInWords gives
 * the words, the amount functions add currency and hundredths, and a width lays the text out in
 * fixed lines filled with dashes.
 */
#include <gtest/gtest.h>

#include "lib/tools/tools_calls.hpp"
#include "tools/tools_int.hpp"
#include "tools/ytools.hpp"

namespace tools {
namespace {

using toolstest::call;
using toolstest::fatalMessage;
using toolstest::num;
using toolstest::text;
using rt::xpr::Value;

TEST(Numbers, RoundingIsDecimalCorrect) {
  // Binary storage is what makes these rows hard. 1.005 is held slightly below its decimal value,
  // so scaling by 100 and rounding would give 1.00 instead of 1.01. 0.1 + 0.2 is held slightly
  // above 0.3, yet rounding it up at one decimal must stay at 0.3 and not reach 0.4.
  struct Case {
    double value;
    int dec;
    double round, down, up;
  } cases[] = {
      {1.005, 2, 1.01, 1.00, 1.01},   {2.675, 2, 2.68, 2.67, 2.68},  {-1.005, 2, -1.01, -1.00, -1.01},
      {1.234, 2, 1.23, 1.23, 1.24},   {-1.234, 2, -1.23, -1.23, -1.24}, {1.25, 1, 1.3, 1.2, 1.3},
      {7.0, 2, 7.0, 7.0, 7.0},        {0.1 + 0.2, 1, 0.3, 0.3, 0.3},  {1234.5, 0, 1235, 1234, 1235},
      {-0.5, 0, -1, 0, -1},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(roundHalfAway(c.value, c.dec), c.round) << c.value;
    EXPECT_DOUBLE_EQ(roundTowardZero(c.value, c.dec), c.down) << c.value;
    EXPECT_DOUBLE_EQ(roundAwayFromZero(c.value, c.dec), c.up) << c.value;
  }
  // TROUND moves away from zero to a whole number, so even 0.2 becomes 1 and -0.2 becomes -1; zero
  // stays zero.
  EXPECT_EQ(call("TROUND", {num(0.2)}).num(), 1);
  EXPECT_EQ(call("TROUND", {num(-0.2)}).num(), -1);
  EXPECT_EQ(call("TROUND", {num(2.5)}).num(), 3);
  EXPECT_EQ(call("TROUND", {num(0)}).num(), 0);
  // OROUND does not let a small positive amount fall to 0: 0.3 gives 1. A trace such as 0.00004
  // counts as zero, and a negative value gives 0.
  EXPECT_EQ(call("OROUND", {num(0.3)}).num(), 1);
  EXPECT_EQ(call("OROUND", {num(0.00004)}).num(), 0);
  EXPECT_EQ(call("OROUND", {num(-3)}).num(), 0);
  EXPECT_EQ(call("OROUND", {num(2.6)}).num(), 3);
  EXPECT_EQ(call("DROUND", {num(1.239), num(2)}).num(), 1.23);
  EXPECT_EQ(call("UROUND", {num(1.231), num(2)}).num(), 1.24);
}

TEST(Numbers, SafeDivision) {
  EXPECT_EQ(call("Y_DIV", {num(10), num(4)}).num(), 2.5);
  // A zero divisor gives 0 instead of an error, so callers get a number back either way.
  EXPECT_EQ(call("Y_DIV", {num(10), num(0)}).num(), 0);
  EXPECT_EQ(call("Y_DIV", {num(10), num(0.004), num(2)}).num(), 0);  // divisor 0 at 2 decimals
  // The third argument applies to the quotient as well as to the divisor: 10 / 3 comes back with
  // two decimals.
  EXPECT_EQ(call("Y_DIV", {num(10), num(3), num(2)}).num(), 3.33);
}

TEST(Numbers, ApportioningAddsUpToTheTotal) {
  // Each weight is multiplied by the coefficient and rounded, then the difference from the total
  // goes to one part. With weights 1, 1, 1 the parts are 33.33 each, 99.99 together, and the
  // missing 0.01 makes the first 33.34. Without a total there is nothing to match, so the parts
  // stay as rounded.
  struct Case {
    std::optional<double> total;
    std::vector<double> weights;
    double coef;
    int dec;
    std::vector<double> expected;
  } cases[] = {
      {100, {1, 1, 1}, 33.33333, 2, {33.34, 33.33, 33.33}},
      {std::nullopt, {1, 1, 1}, 33.33333, 2, {33.33, 33.33, 33.33}},
      {100, {1, 2, 3}, 16.6667, 2, {16.67, 33.33, 50.00}},
      {11, {3, -1, 3}, 2.1, 0, {7, -2, 6}},  // 6 - 2 + 6 = 10: the rest goes to the first largest
      {0, {}, 1, 2, {}},
  };
  for (const auto& c : cases) {
    std::vector<double> parts = apportion(c.total, c.weights, c.coef, c.dec);
    ASSERT_EQ(parts.size(), c.expected.size());
    for (std::size_t i = 0; i < parts.size(); ++i) EXPECT_DOUBLE_EQ(parts[i], c.expected[i]) << i;
  }
  Value weights = Value::array({num(1), num(1), num(1)});
  Value parts = call("Y_REPARTN", {num(100), weights, num(33.33333), num(2)});
  ASSERT_EQ(parts.arr()->size(), 3u);
  EXPECT_DOUBLE_EQ((*parts.arr())[0].num(), 33.34);
  // The part carries its number of decimals beside its value, which a comparison of the numbers
  // alone would not show.
  EXPECT_EQ((*parts.arr())[0].decimals(), 2);
}

TEST(Numbers, ZeroFilledText) {
  // The zeros are put in front of the finished text, sign included, so the minus ends up inside:
  // three zeros, then -12, six columns in all.
  EXPECT_EQ(str0(-12, 6, 0), "000-12");
  EXPECT_EQ(str0(42, 5, 0), "00042");
  EXPECT_EQ(str0(3.14159, 7, 2), "0003.14");
  // A number wider than the field is not cut: the whole width is filled with asterisks.
  EXPECT_EQ(str0(123456, 3, 0), "***");
  // With the width left out the result has 15 columns and no decimals.
  EXPECT_EQ(call("STR0", {num(7)}).str(), "000000000000007");
}

TEST(Numbers, WholeNumbersInWords) {
  // The number comes in as digits, up to twelve of them; a thirteenth gives asterisks, while
  // leading zeros do no harm. The gender changes a final 1 or 2, as in unu and una. Thousands and
  // millions choose their own form: 2 alone is "doi", but 2000 is "douamii".
  struct Case {
    const char* digits;
    char gender;
    const char* words;
  } cases[] = {
      {"0", ' ', "zero"},
      {"1", ' ', "unu"},
      {"1", 'F', "una"},
      {"2", ' ', "doi"},
      {"2", 'N', "doua"},
      {"10", ' ', "zece"},
      {"11", ' ', "unsprezece"},
      {"14", ' ', "patrusprezece"},
      {"16", ' ', "saisprezece"},
      {"21", ' ', "douazecisiunu"},
      {"60", ' ', "saizeci"},
      {"100", ' ', "unasuta"},
      {"200", ' ', "douasute"},
      {"342", ' ', "treisutepatruzecisidoi"},
      {"1000", ' ', "unamie"},
      {"2000", ' ', "douamii"},
      {"21000", ' ', "douazecisiunamii"},
      {"1234", ' ', "unamiedouasutetreizecisipatru"},
      {"1000000", ' ', "unmilion"},
      {"2001000", ' ', "douamilioaneunamie"},
      {"1000000000", ' ', "unmiliard"},
      {"3000000001", ' ', "treimiliardeunu"},
      {"999999999999", ' ', "nouasutenouazecisinouamiliardenouasutenouazecisinouamilioanenouasutenouazecisinouamiinouasutenouazecisinoua"},
      {"1000000000000", ' ', "***"},
      {"000012", ' ', "douasprezece"},
  };
  for (const auto& c : cases) EXPECT_EQ(numberInWords(c.digits, 0, c.gender), c.words) << c.digits;
  // With a line width given, the asterisks fill that width instead of being three.
  EXPECT_EQ(numberInWords("1000000000000", 40, ' '), std::string(40, '*'));
  EXPECT_EQ(call("Y_NRLITERE", {num(21000)}).str(), "douazecisiunamii");
  // Text is trimmed and its fraction dropped, not rounded: 42.99 is spelled as 42.
  EXPECT_EQ(call("Y_NRLITERE", {text(" 42.99")}).str(), "patruzecisidoi");
  EXPECT_EQ(call("Y_NRLITERE", {num(1e13)}).str(), "***");
  EXPECT_EQ(fatalMessage([] { call("Y_NRLITERE", {num(-5)}); }), "parametru y_NrLitere");
  EXPECT_EQ(fatalMessage([] { call("Y_NRLITERE", {text("12a")}); }), "parametru y_NrLitere");
  EXPECT_EQ(fatalMessage([] { call("Y_NRLITERE", {Value::date(5)}); }), "parametru y_NrLitere");
}

TEST(Numbers, WordsLaidOutInLines) {
  // Width 35: no piece is split across lines; each line is filled with "-".
  std::string words = numberInWords("777777777", 35, ' ');
  ASSERT_GT(words.size(), 70u);  // three lines at least
  std::string joined;
  for (std::size_t i = 0; i < words.size(); i += 35) {
    // Each step takes one line of 35 columns. The words themselves hold no dash, so the first dash
    // marks where the filler starts, and nothing but dashes may follow it.
    std::string line = words.substr(i, 35);
    EXPECT_LE(line.size(), 35u);
    std::size_t dash = line.find('-');
    if (dash != std::string::npos) {
      EXPECT_EQ(line.find_first_not_of('-', dash), std::string::npos) << line;
    }
    // For a line with no filler dash is npos, and substr then takes the whole line. Joining the
    // lines must give back the text made without a width.
    joined += line.substr(0, dash);
  }
  EXPECT_EQ(joined, numberInWords("777777777", 0, ' '));
  // A width under 35 counts as none.
  EXPECT_EQ(numberInWords("777777777", 34, ' '), numberInWords("777777777", 0, ' '));
}

TEST(Numbers, AmountsInWords) {
  // An empty currency means lei and bani. A named one is written as given and its hundredths get
  // no name, hence the blank at the end of the EUR texts.
  struct Case {
    Value amount;
    Value currency;
    const char* expected;
  } cases[] = {
      {num(1234.5), Value(), "Unamiedouasutetreizecisipatru lei 50 bani"},
      {text("1234.5"), Value(), "Unamiedouasutetreizecisipatru lei 50 bani"},
      {num(1), Value(), "Un leu 00 bani"},
      {num(2.07), Value(), "Doi lei 07 bani"},
      {num(0.5), Value(), "Zero lei 50 bani"},
      {text("12"), Value(), "Douasprezece lei 00 bani"},
      {num(1.995), Value(), "Doi lei 00 bani"},          // the hundredths carry into the whole part
      {text("9.996"), Value(), "Zece lei 00 bani"},
      {num(15), text("EUR"), "Cincisprezece EUR 00 "},
      {num(1), text("EUR"), "Unu EUR 00 "},             // "un leu" only for lei
      {num(1e13), Value(), "*** lei"},
  };
  // The hundredths stay in digits, two of them even when small: 2.07 ends in "07 bani". An amount
  // too large to spell gives asterisks and the currency, with no hundredths.
  for (const auto& c : cases) EXPECT_EQ(call("Y_MONLITERE", {c.amount, c.currency}).str(), c.expected) << c.expected;
  EXPECT_EQ(call("Y_LEILITERE", {num(2)}).str(), "Doi lei 00 bani");
  EXPECT_EQ(fatalMessage([] { call("Y_LEILITERE", {Value::logical(true)}); }), "parametru y_LeiLiter");
  EXPECT_EQ(fatalMessage([] { call("Y_LEILITERE", {num(-3)}); }), "parametru y_LeiLiter");
}

TEST(Numbers, AmountsLaidOutInLines) {
  std::string text = amountInWords("1234.50", std::nullopt, 35);
  EXPECT_EQ(text.size() % 35, 0u);
  // "Unamiedouasutetreizecisipatru" is 29 columns: " lei" fits (6 left),
  // the hundredths (8 needed) go to the next line.
  EXPECT_EQ(text.substr(0, 35), "Unamiedouasutetreizecisipatru lei--");
  EXPECT_EQ(text.substr(35, 7), "50 bani");
  // Seven columns of text and 28 dashes make 35, so the last line is filled out like the others.
  EXPECT_EQ(text.substr(42), std::string(28, '-'));
}

TEST(Numbers, DocumentNumbers) {
  // The last run of digits is the one counted, and it keeps its length: 12-0009 becomes 12-0010
  // with the first 12 untouched. At the top it wraps, 99 to 00, without growing. The maximum is
  // the same run filled with nines, and a text without digits comes back unchanged.
  struct Case {
    const char* in;
    const char* next;
    const char* max;
  } cases[] = {
      {"FA0099/A", "FA0100/A", "FA9999/A"}, {"99", "00", "99"}, {"X-7", "X-8", "X-9"},
      {"12-0009", "12-0010", "12-9999"},    {"ABC", "ABC", "ABC"}, {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(incrementDocNumber(c.in), c.next) << c.in;
    EXPECT_EQ(maxDocNumber(c.in), c.max) << c.in;
  }
  EXPECT_EQ(call("Y_LEFTALPHA", {text("FA0012")}).str(), "FA");
  // Only letters at the very start count, so a leading digit gives an empty text.
  EXPECT_EQ(call("Y_LEFTALPHA", {text("12FA")}).str(), "");
}

TEST(Numbers, DecimalCommaPicture) {
  // Points and commas change places, while the function prefix before the blank is kept as it is.
  EXPECT_EQ(swapPictureMask("@Z 999,999.99"), "@Z 999.999,99");
  EXPECT_EQ(swapPictureMask("999,999.99"), "999.999,99");
  EXPECT_EQ(swapDotComma("1,234.50"), "1.234,50");
  // The picture written with the decimal comma goes to TRANSFORM with the
  // point, and the result comes back with the comma.
  EXPECT_EQ(call("Y_TRANSFORM", {num(1234.5), text("999.999,99")}).str(), "  1.234,50");
  // The prefix takes no columns in the result: 99.999,99 is nine wide, so -7,25 comes after four
  // blanks.
  EXPECT_EQ(call("Y_TRANSFORM", {num(-7.25), text("@Z 99.999,99")}).str(), "    -7,25");
}

}  // namespace
}  // namespace tools
