#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/settings.hpp"
#include "tests/runtime/xpr/lib_test_support.hpp"

namespace rt::xpr {
namespace {

using namespace rt::xpr::testing;

// Sorting by the DESCEND key ascending must give the values descending, as
// an index on the key does.
TEST(Descend, InvertsTheOrderOfTextsNumbersAndDates) {
  std::vector<std::string> texts = {"ABC", "ABD", "XYZ", "AAA", "abc", "A\xb6Z"};
  std::vector<std::string> byKey = texts;
  std::sort(byKey.begin(), byKey.end(), [](const std::string& a, const std::string& b) {
    return compareText(call("DESCEND", {C(a)}).str(), call("DESCEND", {C(b)}).str(), true) < 0;
  });
  std::vector<std::string> descending = texts;
  std::sort(descending.begin(), descending.end(),
            [](const std::string& a, const std::string& b) { return compareText(a, b, true) > 0; });
  EXPECT_EQ(byKey, descending);

  std::vector<double> nums = {3, -1.5, 0, 12, 7};
  std::sort(nums.begin(), nums.end(),
            [](double a, double b) { return call("DESCEND", {N(a)}).num() < call("DESCEND", {N(b)}).num(); });
  EXPECT_EQ(nums, (std::vector<double>{12, 7, 3, 0, -1.5}));

  Value older = Value::date(julianFromCivil(2024, 1, 1));
  Value newer = Value::date(julianFromCivil(2024, 1, 2));
  EXPECT_GT(call("DESCEND", {older}).num(), call("DESCEND", {newer}).num());
  EXPECT_TRUE(call("DESCEND", {older}).isNumber());
  EXPECT_FALSE(call("DESCEND", {L(true)}).logical());

  // The exchange-rate key: currency + DESCEND(DTOS(date)) puts the newest first.
  auto key = [](const Value& d) { return "USD" + call("DESCEND", {call("DTOS", {d})}).str(); };
  EXPECT_LT(compareText(key(newer), key(older), true), 0);
  // DESCEND twice gives the text back.
  EXPECT_EQ(call("DESCEND", {call("DESCEND", {C("ab\x01\xff")})}).str(), "ab\x01\xff");
}

ScreenSize bigScreen() { return {50, 132}; }

TEST(Environment, ScreenSizeAndVariables) {
  EXPECT_EQ(call("MAXROW").num(), 24);
  EXPECT_EQ(call("MAXCOL").num(), 79);
  ScreenSizeFn previous = setScreenSizeHook(bigScreen);
  EXPECT_EQ(call("MAXROW").num(), 49);
  EXPECT_EQ(call("MAXCOL").num(), 131);
  setScreenSizeHook(previous);
  EXPECT_EQ(call("MAXROW").num(), 24);

  ::setenv("YTAV_LIB_TEST_VAR", "valoare", 1);
  EXPECT_EQ(call("GETENV", {C("YTAV_LIB_TEST_VAR")}).str(), "valoare");
  ::unsetenv("YTAV_LIB_TEST_VAR");
  EXPECT_EQ(call("GETENV", {C("YTAV_LIB_TEST_VAR")}).str(), "");
  EXPECT_EQ(call("GETENV", {C("YTAV_LIB_TEST_VAR"), C("implicit")}).str(), "implicit");
}

TEST(Hashes, Operations) {
  Value h = call("HASH", {C("Cheie"), N(1), C("B"), C("doi")});
  EXPECT_EQ(call("HGET", {h, C("CHEIE")}).num(), 1);
  EXPECT_TRUE(call("HHASKEY", {h, C("b")}).logical());
  call("HSET", {h, C("c"), L(true)});
  EXPECT_EQ(call("LEN", {h}).num(), 3);
  EXPECT_EQ(call("HPOS", {h, C("C")}).num(), 3);
  EXPECT_EQ(call("HKEYAT", {h, N(1)}).str(), "Cheie");
  EXPECT_EQ(call("HVALUEAT", {h, N(2)}).str(), "doi");
  EXPECT_EQ(call("HSCAN", {h, C("doi")}).num(), 2);
  EXPECT_EQ(call("HGETDEF", {h, C("lipsa"), N(5)}).num(), 5);
  call("HDEL", {h, C("cheie")});
  Value keys = call("HKEYS", {h});
  ASSERT_EQ(keys.arr()->size(), 2u);
  EXPECT_EQ((*keys.arr())[0].str(), "B");
  EXPECT_EQ(call("HVALUES", {h}).arr()->size(), 2u);

  Value copy = call("HCLONE", {h});
  call("HSET", {copy, C("B"), N(0)});
  EXPECT_EQ(call("HGET", {h, C("B")}).str(), "doi");
  call("HMERGE", {h, call("HASH", {C("z"), N(26)})});
  EXPECT_EQ(call("HGET", {h, C("Z")}).num(), 26);

  int seen = 0;
  call("HEVAL", {h, Value::block(makeNativeBlock([&seen](std::span<const Value> args) {
                   seen += static_cast<int>(args[2].num());
                   return Value();
                 }))});
  EXPECT_EQ(seen, 1 + 2 + 3);

  try {
    call("HGET", {h, C("lipsa")});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.object().genCode, kGenBound);
  }
  EXPECT_THROW(call("HASH", {C("a")}), Error);
  EXPECT_THROW(call("HGET", {Value::array(), C("a")}), Error);
}

std::vector<std::string> texts(const Value& array) {
  std::vector<std::string> out;
  for (const Value& v : *array.arr()) out.push_back(v.isText() ? v.str() : "?");
  return out;
}

TEST(Regex, CompileMatchAllReplaceSplit) {
  using S = std::vector<std::string>;
  EXPECT_TRUE(call("REGEXMATCH", {C("^a.c$"), C("abc")}).logical());
  EXPECT_FALSE(call("REGEXMATCH", {C("^A"), C("abc")}).logical());
  EXPECT_TRUE(call("REGEXMATCH", {C("^A"), C("abc"), L(false)}).logical());
  Value re = call("REGEXCOMP", {C("(\\d+)-(\\d+)")});
  EXPECT_EQ(re.typeLetter(), 'O');
  EXPECT_EQ(texts(call("REGEX", {re, C("tel 12-345 x")})), (S{"12-345", "12", "345"}));
  EXPECT_TRUE(call("REGEX", {re, C("nimic")}).arr()->empty());

  Value all = call("REGEXALL", {C("\\d+"), C("a1b22c333")});
  ASSERT_EQ(all.arr()->size(), 3u);
  EXPECT_EQ(texts((*all.arr())[2]), (S{"333"}));
  EXPECT_EQ(call("REGEXALL", {C("x*"), C("abc")}).arr()->size(), 4u);  // empty matches end

  Value at = call("REGEXATX", {C("b(c)?"), C("abd")});
  ASSERT_EQ(at.arr()->size(), 2u);
  const ValueVector& whole = *(*at.arr())[0].arr();
  EXPECT_EQ(whole[0].str(), "b");
  EXPECT_EQ(whole[1].num(), 2);
  EXPECT_EQ(whole[2].num(), 2);
  EXPECT_EQ((*(*at.arr())[1].arr())[1].num(), 0);  // the group did not take part

  EXPECT_EQ(call("REGEXREPLACE", {C("\\s+"), C("a  b   c"), C(" ")}).str(), "a b c");
  EXPECT_EQ(call("REGEXREPLACE", {C("(\\w+)@(\\w+)"), C("ion@firma"), C("$2:$1")}).str(), "firma:ion");
  EXPECT_EQ(call("REGEXREPLACE", {C("a"), C("aaa"), C("b"), Nil(), Nil(), L(false)}).str(), "baa");
  EXPECT_EQ(call("REGEXREPLACE", {C("a"), C("aaa"), C("xyz")}).str(), "xyzxyzxyz");

  EXPECT_EQ(texts(call("REGEXSPLIT", {C(",\\s*"), C("a, b,c")})), (S{"a", "b", "c"}));
  EXPECT_EQ(texts(call("REGEXSPLIT", {C(","), C("a,b,c"), Nil(), Nil(), N(2)})), (S{"a", "b,c"}));
  EXPECT_EQ(texts(call("REGEXSPLIT", {C(","), C("")})), (S{""}));
}

TEST(Regex, BadPatternsAreArgumentErrors) {
  try {
    call("REGEXMATCH", {C("(ab"), C("ab")});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.object().genCode, kGenArgument);
    EXPECT_NE(e.object().description.find("Expresie regulata eronata"), std::string::npos);
  }
  EXPECT_THROW(call("REGEX", {makeHash(), C("ab")}), Error);
}

}  // namespace
}  // namespace rt::xpr
