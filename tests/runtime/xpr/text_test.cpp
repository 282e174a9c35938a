// The shared upper-casing: ASCII letters only, so code page 852's Romanian
// letters and the index keys built from them stay as they are.
#include "runtime/xpr/text.hpp"

#include <gtest/gtest.h>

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

}  // namespace
