/*
 * Runs the TRANSFORM function through call() on tables of value, picture and expected text,
 * comparing exact characters, padding included. The tests split the rows by value type, and the
 * date rows also depend on the global date settings. The last test goes one level down, to how
 * parsePicture separates function letters from the mask that transformNumber then fills.
 */
#include "runtime/xpr/transform.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/settings.hpp"
#include "tests/runtime/xpr/lib_test_support.hpp"

namespace rt::xpr {
namespace {

using namespace rt::xpr::testing;

struct Case {
  Value value;
  const char* picture;
  const char* expected;
};

void runTable(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(call("TRANSFORM", {c.value, C(c.picture)}).str(), c.expected)
        << "value type " << c.value.typeLetter() << " picture \"" << c.picture << '"';
  }
}

// A result too wide for its mask turns to stars: 1234567 with its commas needs nine places and
// "999,999" has seven. In "99.99" the point stays between them. The 1.005 row is there for
// rounding: the double lies just below 1.005, yet 1.01 is expected.
TEST(Transform, Numbers) {
  runTable({
      {N(1234.5, 10, 1), "999,999.99", "  1,234.50"},
      {N(-1234.5, 10, 1), "999,999.99", " -1,234.50"},
      {N(12, 10, 0), "999,999.99", "     12.00"},
      {N(1234567), "999,999", "*******"},
      {N(-123456), "999,999", "*******"},
      {N(123.456, 10, 3), "99.99", "**.**"},
      {N(0.5, 10, 1), "999.99", "  0.50"},
      {N(0.5, 10, 1), ".99", ".50"},
      {N(12.345, 10, 3), "99.99", "12.35"},
      {N(1.005, 10, 3), "9.99", "1.01"},
      {N(-0.001, 10, 3), "99.99", " 0.00"},
      {N(5), "999", "  5"},
      {N(401.05, 10, 2), "9999999.99", "    401.05"},
      {N(1234.5, 10, 1), "999999999999.99", "        1234.50"},
      {N(12.5, 10, 1), "", "      12.5"},
      {N(12.5, 10, 1), "@B", "12.5      "},
      {N(0), "@Z 999.99", "      "},
      {N(0.001, 10, 3), "@Z 9.99", "    "},
      {N(1234.5, 10, 1), "@E 999,999.99", "  1.234,50"},
      {N(-5), "@( 999", "( 5)"},
      {N(-5), "@) 999", " (5)"},
      {N(12), "@C 999", " 12 CR"},
      {N(-12), "@X 999", " 12 DB"},
      {N(42), "*****", "***42"},
      {N(7), "Nr 99", "Nr  7"},
      {Value::number(-HUGE_VAL), "999.9", "***.*"},
      {N(0.1, 10, 1), "9.99999999999999999999", "0.10000000000000000000"},
  });
}

// The 12345 rows show what @R changes. With it the dash is inserted and every digit stays, 12-345;
// without it the dash takes the place of the third character, so the 3 is lost and a blank fills
// the end.
TEST(Transform, Texts) {
  runTable({
      {C("abc"), "@!", "ABC"},
      {C("abcd"), "!XX", "Abc"},
      {C("ab"), "XXXX", "ab  "},
      {C("12345"), "@R 99-999", "12-345"},
      {C("12345"), "99-999", "12-45 "},
      {C("abcdef"), "@S3", "abc"},
      {C("abc"), "", "abc"},
      {C("ab"), "@! XXX", "AB "},
      {Value::memo("memo"), "!!", "ME"},
  });
}

TEST(Transform, DatesLogicalsAndOthers) {
  ScopedSettings keep;
  settings().dateFormat = "dd/mm/yyyy";
  settings().century = true;
  std::int32_t day = julianFromCivil(2024, 3, 5);
  runTable({
      {Value::date(day), "@D", "05/03/2024"},
      {Value::date(day), "", "05/03/2024"},
      {Value::date(kEmptyDate), "@D", "  /  /    "},
      {L(true), "", "T"},
      {L(false), "Y", "N"},
      {Nil(), "999", ""},
  });
  // Only the setting changes here, so the pair tells the two functions apart: @D follows it, @E
  // stays day first.
  settings().dateFormat = "yyyy.mm.dd";
  EXPECT_EQ(call("TRANSFORM", {Value::date(day), C("@E")}).str(), "05/03/2024");
  EXPECT_EQ(call("TRANSFORM", {Value::date(day), C("@D")}).str(), "2024.03.05");
}

// The number after S is read whole, so the functions go on at "!"; the blank ends them and starts
// the mask.
TEST(Transform, ParsePictureSplitsFunctionsAndTemplate) {
  Picture p = parsePicture("@S10!Z 999.99");
  EXPECT_TRUE(p.has(kPicScroll));
  EXPECT_EQ(p.scrollWidth, 10);
  EXPECT_TRUE(p.has(kPicUpper));
  EXPECT_TRUE(p.has(kPicZeroBlank));
  EXPECT_EQ(p.mask, "999.99");
  EXPECT_EQ(parsePicture("999").mask, "999");
  EXPECT_EQ(parsePicture("@!").mask, "");
  EXPECT_EQ(transformNumber(2.345, parsePicture("9.99")), "2.35");
}

}  // namespace
}  // namespace rt::xpr
