#include "runtime/xpr/memoline.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/runtime/xpr/lib_test_support.hpp"

namespace rt::xpr {
namespace {

using namespace rt::xpr::testing;

std::vector<std::string> linesOf(std::string_view text, int width, int tab = 4, bool wrap = true) {
  MemoLayout layout{width, tab, wrap};
  std::vector<std::string> out;
  std::size_t count = countMemoLines(text, layout);
  for (std::size_t n = 1; n <= count; ++n) out.push_back(memoLine(text, layout, n));
  return out;
}

TEST(MemoLines, WrapCutAndBreaks) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string text;
    int width;
    Lines expected;
  } cases[] = {
      {"wrap at a blank", "aaa bbb ccc", 7, {"aaa bbb", "ccc    "}},
      {"wrap after last blank", "aa bbbbbb", 5, {"aa   ", "bbbbb", "b    "}},
      {"long word cut", "abcdefghij", 4, {"abcd", "efgh", "ij  "}},
      {"hard breaks", "ab\r\ncd", 4, {"ab  ", "cd  "}},
      {"lone LF", "ab\ncd", 4, {"ab  ", "cd  "}},
      {"soft break", "ab\x8d\ncd", 4, {"ab  ", "cd  "}},
      {"trailing break", "ab\r\n", 4, {"ab  "}},
      {"empty line kept", "ab\r\n\r\ncd", 4, {"ab  ", "    ", "cd  "}},
      {"blank then break", "aaaa \r\nbb", 4, {"aaaa", "bb  "}},
      {"blanks at the wrap", "aaaa   bb", 4, {"aaaa", "bb  "}},
      {"tab expanded", "a\tb", 10, {"a   b     "}},
      {"tab as a break", "\tabcdef", 6, {"      ", "abcdef"}},
      {"0x8D alone is a letter", "a\x8d" "b", 5, {"a\x8d" "b  "}},
      {"empty", "", 5, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(linesOf(c.text, c.width), c.expected) << c.name;
  EXPECT_EQ(linesOf("aa bbbbbb", 5, 4, false), (Lines{"aa bb", "bbbb "}));
}

TEST(MemoLines, RegisteredFunctions) {
  Value text = C("aaa bbb ccc");
  EXPECT_EQ(call("MLCOUNT", {text, N(7)}).num(), 2);
  EXPECT_EQ(call("MEMOLINE", {text, N(7), N(2)}).str(), "ccc    ");
  EXPECT_EQ(call("MEMOLINE", {text, N(7), N(5)}).str(), "       ");
  EXPECT_EQ(call("MLPOS", {text, N(7), N(2)}).num(), 9);
  EXPECT_EQ(call("MLPOS", {text, N(7), N(9)}).num(), 12);
  EXPECT_EQ(call("MLCOUNT", {C("a\tbc"), N(3), N(8)}).num(), 2);  // tab size cut to 2
  EXPECT_EQ(call("MLCOUNT", {Nil(), N(10)}).num(), 0);
  EXPECT_EQ(call("MEMOLINE", {C("x")}).str().size(), 79u);
  EXPECT_EQ(call("MLCOUNT", {C("abc"), N(0), N(0)}).num(), 1);  // bad sizes fall back
}

// Whatever the text, lines come out in order, cover the text, each shows in
// exactly the width, and the count matches the walk.
TEST(MemoLines, RandomTextsKeepTheInvariants) {
  std::mt19937 rng(12345);
  const char alphabet[] = {'a', 'b', ' ', ' ', '\t', '\r', '\n', '\x8d', 'c'};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    int length = static_cast<int>(rng() % 60);
    for (int i = 0; i < length; ++i) text += alphabet[rng() % sizeof alphabet];
    MemoLayout layout{static_cast<int>(rng() % 12) + 1, static_cast<int>(rng() % 5) + 1, (rng() & 1) != 0};
    MemoLineSplitter splitter(text, layout);
    MemoLine line;
    std::size_t expectedStart = 0, count = 0;
    while (splitter.next(line)) {
      ASSERT_EQ(line.byteOffset, expectedStart) << text;
      ASSERT_GT(line.nextOffset, line.byteOffset) << text;
      ASSERT_LE(line.byteOffset + line.byteLength, line.nextOffset);
      std::string shown = expandMemoLine(std::string_view(text).substr(line.byteOffset, line.byteLength), layout);
      ASSERT_EQ(shown.size(), static_cast<std::size_t>(normalizeMemoLayout(layout).widthCols));
      expectedStart = line.nextOffset;
      ++count;
    }
    ASSERT_EQ(expectedStart, text.size());
    ASSERT_EQ(count, countMemoLines(text, layout));
  }
}

}  // namespace
}  // namespace rt::xpr
