// The standard library reached the way stored formulas reach it: through
// expression texts compiled and evaluated by the language.
#include <gtest/gtest.h>

#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/settings.hpp"
#include "tests/runtime/xpr/lib_test_support.hpp"

namespace rt::xpr {
namespace {

// "C text", "N shown by STR", "L .T.", or "E<genCode>".
std::string run(std::string_view text) {
  // Turns every outcome, errors included, into one string, so that a table of texts can hold all
  // expectations.
  try {
    Value v = evaluateText(text);
    switch (v.type()) {
      case Type::kChar:
      case Type::kMemo: return "C " + v.str();
      // STR applies the number's own width and decimals, so the expected text checks these too:
      // VAL('12.30') must keep its two decimals.
      case Type::kNumber: return "N " + testing::call("STR", {v}).str();
      case Type::kLogical: return v.logical() ? "L .T." : "L .F.";
      // Other types, such as dates and arrays, are reduced to their type letter.
      default: return std::string(1, v.typeLetter());
    }
  } catch (const Error& e) {
    return "E" + std::to_string(e.object().genCode);
  }
}

TEST(LibraryThroughExpressions, ClassicEdgeCases) {
  // Must come before the first evaluation, as the formulas call library functions by name. Inside
  // rt::xpr, testing means the support namespace, not the one of GoogleTest.
  testing::ensureLibrary();
  ScopedSettings keep;
  settings().exact = false;
  settings().dateFormat = "dd/mm/yyyy";
  settings().century = true;
  settings().epoch = 1950;
  PrivateScope scope;
  // Some cases pin down less obvious results. The double nearest 1.005 lies slightly below it, yet
  // ROUND must give 1.01. MLCOUNT splits ten letters at width 4 into 4 + 4 + 2, three lines. A
  // comma list yields its last value, so a[3] is read after AEVAL has doubled it to 6. HGET finds
  // key 'a' when asked for 'A'.
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"STR(12.5)", "C       12.5"},
      {"STR(-3)", "C         -3"},
      {"STR(12.5, 8, 3)", "C   12.500"},
      {"PADR('ab', 5) + '|'", "C ab   |"},
      {"TRANSFORM(1234.5, '999,999.99')", "C   1,234.50"},
      {"DTOS(CTOD('')) + '|'", "C         |"},
      {"'abc' = 'ab'", "L .T."},
      {"'ab' = 'abc'", "L .F."},
      {"VAL('12.30')", "N      12.30"},
      {"ROUND(2.345, 2) == 2.35", "L .T."},
      {"ROUND(1.005, 2) == 1.01", "L .T."},
      {"STR(ROUND(1.005, 2), 5, 2)", "C  1.01"},
      {"DESCEND(DTOS(STOD('20240102'))) < DESCEND(DTOS(STOD('20240101')))", "L .T."},
      {"DESCEND(5) < DESCEND(3)", "L .T."},
      {"MEMOLINE('Situatia' + CHR(9) + 'financiara anuala', 12, 2)", "C financiara  "},
      {"MLCOUNT('abcdefghij', 4)", "N          3"},
      {"LEN(ARRAY(2, 3))", "N          2"},
      {"ASCAN({1, 2, 3}, {|x| x > 1})", "N          2"},
      {"a := {1, 2, 3}, AEVAL(a, {|x, i| a[i] := x * 2}), a[3]", "N          6"},
      {"ATAIL(ASORT({3, 1, 2}, NIL, NIL, {|x, y| x > y}))", "N          1"},
      {"REGEXREPLACE('[0-9]+', 'cont 401 si 5121', '#')", "C cont # si #"},
      {"HGET(HASH('a', 1), 'A')", "N          1"},
      {"UPPER(LEFT('abc', 2)) + STRZERO(7, 3)", "C AB007"},
      {"DTOC(CTOD('05/03/24'))", "C 05/03/2024"},
      {"MAXROW() + MAXCOL()", "N        103"},
      {"SUBSTR(5, 1)", "E1"},
      {"MOD(5, 0)", "E5"},
      {"SPACE(1000000000000)", "E3"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace rt::xpr
