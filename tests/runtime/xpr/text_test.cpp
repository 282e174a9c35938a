// The shared text helpers: the upper-casing touches ASCII letters only, so
// code page 852's Romanian letters and the index keys built from them stay as
// they are; each trim removes its own set of characters and nothing else.
#include "runtime/xpr/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Text, UpperCasesAsciiLettersOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (Case c : {Case{"abc xyz", "ABC XYZ"}, Case{"Cont_401;", "CONT_401;"}, Case{"\xd4\xe5\xa0z", "\xd4\xe5\xa0Z"},
                 Case{"", ""}}) {
    EXPECT_EQ(rt::xpr::upperAscii(c.in), c.out) << c.in;
  }
}

TEST(Text, TrimsRemoveTheirOwnCharactersOnly) {
  using namespace std::string_literals;
  namespace x = rt::xpr;
  struct Case {
    std::string in;
    std::string right, left, both, field, lineSpace;
  };
  const Case cases[] = {
      {"  a b  ", "  a b", "a b  ", "a b", "a b", "a b"},
      {"\t a\r\n", "\t a\r\n", "\t a\r\n", "\t a\r\n", "\t a\r\n", "a"},
      {" a \0\0"s, " a \0\0"s, "a \0\0"s, "a \0\0"s, "a", "a \0\0"s},
      {"\0a "s, "\0a"s, "\0a "s, "\0a"s, "\0a"s, "\0a"s},  // a NUL leads: the field's start keeps it
      {"   ", "", "", "", "", ""},
      {"", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(x::trimRight(c.in), c.right) << c.in;
    EXPECT_EQ(x::trimLeft(c.in), c.left) << c.in;
    EXPECT_EQ(x::trimBoth(c.in), c.both) << c.in;
    EXPECT_EQ(x::trimField(c.in), c.field) << c.in;
    EXPECT_EQ(x::trimBoth(c.in, x::kLineSpace), c.lineSpace) << c.in;
  }
  // Different sets at the two ends.
  EXPECT_EQ(x::trimBoth("\t a \t\r\n", " \t", x::kLineSpace), "a");
  EXPECT_EQ(x::trimBoth("\n a \t", " ", x::kLineSpace), "\n a");
}

}  // namespace
