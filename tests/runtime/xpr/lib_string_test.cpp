#include <gtest/gtest.h>

#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/settings.hpp"
#include "tests/runtime/xpr/lib_test_support.hpp"

namespace rt::xpr {
namespace {

using namespace rt::xpr::testing;

struct TextCase {
  const char* function;
  std::vector<Value> args;
  const char* expected;
};

TEST(StringFunctions, Table) {
  const TextCase cases[] = {
      {"SUBSTR", {C("hello"), N(2), N(3)}, "ell"},
      {"SUBSTR", {C("hello"), N(2)}, "ello"},
      {"SUBSTR", {C("hello"), N(-2)}, "lo"},
      {"SUBSTR", {C("hello"), N(0), N(2)}, "he"},
      {"SUBSTR", {C("hello"), N(9)}, ""},
      {"SUBSTR", {C("hello"), N(4), N(99)}, "lo"},
      {"SUBSTR", {C("hello"), N(2), N(-1)}, ""},
      {"LEFT", {C("hello"), N(2)}, "he"},
      {"LEFT", {C("hello"), N(-2)}, ""},
      {"RIGHT", {C("hello"), N(3)}, "llo"},
      {"RIGHT", {C("hi"), N(5)}, "hi"},
      {"UPPER", {C("abc\x83z1")}, "ABC\x83Z1"},
      {"LOWER", {C("ABC\xb6Z")}, "abc\xb6z"},
      {"TRIM", {C("  ab  ")}, "  ab"},
      {"RTRIM", {C("ab\t ")}, "ab\t"},
      {"LTRIM", {C("  ab  ")}, "ab  "},
      {"ALLTRIM", {C("  ab  ")}, "ab"},
      {"ALLTRIM", {C("   ")}, ""},
      {"PADR", {C("ab"), N(5)}, "ab   "},
      {"PADR", {C("abcdef"), N(3)}, "abc"},
      {"PADR", {C("ab"), N(4), C("*")}, "ab**"},
      {"PADL", {C("ab"), N(5)}, "   ab"},
      {"PADL", {C("abcdef"), N(3)}, "abc"},
      {"PADC", {C("ab"), N(5)}, " ab  "},
      {"PADC", {C("ab"), N(6), C("-")}, "--ab--"},
      {"PADR", {N(12.5, 10, 1), N(6)}, "12.5  "},
      {"PADL", {N(7), N(3), C("0")}, "007"},
      {"PADR", {C("ab"), N(0)}, ""},
      {"SPACE", {N(3)}, "   "},
      {"SPACE", {N(-3)}, ""},
      {"REPLICATE", {C("ab"), N(3)}, "ababab"},
      {"REPLICATE", {C("ab"), N(0)}, ""},
      {"STRTRAN", {C("a.b.c"), C(".")}, "abc"},
      {"STRTRAN", {C("a.b.c"), C("."), C("->")}, "a->b->c"},
      {"STRTRAN", {C("a.b.c.d"), C("."), C(","), N(2)}, "a.b,c,d"},
      {"STRTRAN", {C("a.b.c.d"), C("."), C(","), N(1), N(1)}, "a,b.c.d"},
      {"STRTRAN", {C("aaa"), C("")}, "aaa"},
      {"STRTRAN", {C("aaaa"), C("aa"), C("b")}, "bb"},
      {"STUFF", {C("abcdef"), N(2), N(3), C("XY")}, "aXYef"},
      {"STUFF", {C("abc"), N(4), N(0), C("d")}, "abcd"},
      {"STUFF", {C("abc"), N(2), N(99), C("")}, "a"},
      {"STUFF", {C("abc"), N(9), N(1), C("z")}, "abcz"},
      {"CHR", {N(65)}, "A"},
      {"CHR", {N(321)}, "A"},
  };
  for (const TextCase& c : cases) {
    Value got = callv(c.function, c.args);
    ASSERT_TRUE(got.isText()) << c.function;
    EXPECT_EQ(got.str(), c.expected) << c.function << " with " << c.args.size() << " args";
  }
}

TEST(StringFunctions, NumbersAndTests) {
  EXPECT_EQ(call("AT", {C("lo"), C("hello lo")}).num(), 4);
  EXPECT_EQ(call("AT", {C("zz"), C("hello")}).num(), 0);
  EXPECT_EQ(call("AT", {C(""), C("hello")}).num(), 0);
  EXPECT_EQ(call("RAT", {C("lo"), C("hello lo")}).num(), 7);
  EXPECT_EQ(call("ASC", {C("A")}).num(), 65);
  EXPECT_EQ(call("ASC", {C("\xb6")}).num(), 0xb6);
  EXPECT_EQ(call("ASC", {C("")}).num(), 0);
  EXPECT_EQ(call("CHR", {N(0)}).str(), std::string(1, '\0'));
  EXPECT_TRUE(call("ISDIGIT", {C("7a")}).logical());
  EXPECT_FALSE(call("ISDIGIT", {C("a7")}).logical());
  EXPECT_TRUE(call("ISALPHA", {C("a7")}).logical());
  EXPECT_FALSE(call("ISALPHA", {C("")}).logical());
  EXPECT_TRUE(call("ISUPPER", {C("Ab")}).logical());
  EXPECT_TRUE(call("ISLOWER", {C("aB")}).logical());
  EXPECT_FALSE(call("ISUPPER", {N(1)}).logical());
}

TEST(StringFunctions, DatesPadAsTheirText) {
  ScopedSettings keep;
  settings().dateFormat = "dd/mm/yyyy";
  EXPECT_EQ(call("PADR", {Value::date(julianFromCivil(2024, 3, 5)), N(12)}).str(), "05/03/2024  ");
}

TEST(StringFunctions, WrongArgumentsRaiseTheArgumentError) {
  struct Case {
    const char* function;
    std::vector<Value> args;
    int argNo;
  } cases[] = {
      {"SUBSTR", {N(5), N(1)}, 1}, {"SUBSTR", {C("ab")}, 2}, {"LEFT", {C("ab"), C("1")}, 2},
      {"UPPER", {Nil()}, 1},       {"PADR", {L(true), N(3)}, 1}, {"AT", {C("a"), N(1)}, 2},
  };
  for (const Case& c : cases) {
    try {
      callv(c.function, c.args);
      ADD_FAILURE() << c.function << " did not fail";
    } catch (const Error& e) {
      EXPECT_EQ(e.object().genCode, kGenArgument) << c.function;
      EXPECT_EQ(e.object().operation, c.function);
      EXPECT_EQ(e.object().subCode, c.argNo) << c.function;
    }
  }
}

TEST(StringFunctions, HugeResultsAreAStringOverflowNotACrash) {
  const std::string half(40u << 20, 'x');  // two of them pass the 64 MiB cap
  for (const char* fn : {"SPACE", "REPLICATE", "PADR", "STUFF"}) {
    std::vector<Value> args;
    if (std::string(fn) == "STUFF") args = {C(half), N(1), N(0), C(half)};
    if (std::string(fn) == "SPACE") args = {N(1e12)};
    if (std::string(fn) == "REPLICATE") args = {C("ab"), N(1e15)};
    if (std::string(fn) == "PADR") args = {C("ab"), N(1e12)};
    try {
      callv(fn, args);
      ADD_FAILURE() << fn;
    } catch (const Error& e) {
      EXPECT_EQ(e.object().genCode, kGenStringOverflow) << fn;
    }
  }
}

}  // namespace
}  // namespace rt::xpr
