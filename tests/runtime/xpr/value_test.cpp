/*
 * Pins down the Value type that expressions work on: its type letters, the width and decimals a
 * number carries, conversion to int, array sharing and text comparison. Most tests build values
 * with the factory functions and ask them directly. The comparison test also switches the global
 * exact setting, which changes what valuesEqual accepts.
 */
#include "runtime/xpr/value.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"

namespace rt::xpr {
namespace {

TEST(Value, TypesAndLetters) {
  EXPECT_EQ(Value().typeLetter(), 'U');
  EXPECT_EQ(Value::text("ab").typeLetter(), 'C');
  EXPECT_EQ(Value::memo("ab").typeLetter(), 'M');
  EXPECT_TRUE(Value::memo("ab").isText());
  EXPECT_EQ(Value::number(1.5).typeLetter(), 'N');
  EXPECT_EQ(Value::date(2451545).typeLetter(), 'D');
  EXPECT_EQ(Value::logical(true).typeLetter(), 'L');
  EXPECT_EQ(Value::array().typeLetter(), 'A');
  EXPECT_EQ(makeHash().typeLetter(), 'O');
}

// Without a given width 7 gets 10 places, while 1e12, thirteen digits long, gets 20.
TEST(Value, NumberShape) {
  EXPECT_EQ(Value::number(7).width(), 10);
  EXPECT_EQ(Value::number(7).decimals(), 0);
  Value v = Value::number(401.05, 10, 2);
  EXPECT_EQ(v.decimals(), 2);
  EXPECT_EQ(Value::number(1e12).width(), 20);
}

// A script's number far outside the int range must come out held to it,
// never as whatever a plain cast leaves (undefined, INT_MIN on x86).
TEST(Value, NumbersToIntAreHeldToTheRange) {
  struct Case {
    double n;
    int want;
  };
  // The lowest int is written as a subtraction because 2147483648 alone does not fit an int.
  // Fractions are cut toward zero, and NaN gives 0.
  for (const Case& c : {Case{1e300, 2147483647}, Case{-1e300, -2147483647 - 1}, Case{2147483648.0, 2147483647},
                        Case{-7.9, -7}, Case{7.9, 7}, Case{std::numeric_limits<double>::quiet_NaN(), 0},
                        Case{std::numeric_limits<double>::infinity(), 2147483647}})
    EXPECT_EQ(toInt(c.n), c.want) << c.n;
}

// Copying an array value copies the reference: what is pushed through b shows up in a.
TEST(Value, ArraysAreSharedReferences) {
  Value a = Value::array({Value::number(1)});
  Value b = a;
  b.arr()->push_back(Value::number(2));
  EXPECT_EQ(a.arr()->size(), 2u);
}

// With exact off the right side only has to begin the left one, so "abc" = "ab" holds, the reverse
// fails and an empty right side matches all. With exact on, trailing blanks alone are ignored.
TEST(Value, TextComparisonUnderExact) {
  ScopedSettings keep;
  struct Case {
    const char* left;
    const char* right;
    bool exact;
    bool equal;
  } cases[] = {
      {"abc", "ab", false, true},  {"ab", "abc", false, false}, {"abc", "", false, true},
      {"ab ", "ab", true, true},   {"ab", "ab  ", true, true},  {"abc", "ab", true, false},
      {"", "", true, true},        {"", "a", false, false},
  };
  for (const Case& c : cases) {
    settings().exact = c.exact;
    EXPECT_EQ(valuesEqual(Value::text(c.left), Value::text(c.right)), c.equal)
        << '"' << c.left << "\" = \"" << c.right << "\" exact " << c.exact;
  }
  EXPECT_FALSE(valuesExactlyEqual(Value::text("ab "), Value::text("ab")));
  EXPECT_THROW(valuesEqual(Value::text("1"), Value::number(1)), Error);
}

}  // namespace
}  // namespace rt::xpr
