// The key-map override file: sequences, terminfo names, and the lines a user
// can get wrong.
#include <gtest/gtest.h>

#include "runtime/term/keymap.hpp"

namespace rt::term {
namespace {

TEST(KeyMap, ReadsSequencesAndCapabilityNames) {
  KeyMap m = parseKeyMap(
      "# Linux console: Ctrl F-keys on F13..\n"
      "\\e[25~   -20\n"
      "  kf14 -21   # Ctrl F2\n"
      "\\E[[A\t28\n"
      "^[O\\x50 -10\r\n"
      "\n");
  EXPECT_TRUE(m.errors.empty()) << m.errors.front();
  ASSERT_EQ(m.bindings.size(), 4u);
  EXPECT_EQ(m.bindings[0].sequence, "\x1B[25~");
  EXPECT_EQ(m.bindings[0].keyCode, -20);
  EXPECT_EQ(m.bindings[1].capability, "kf14");
  EXPECT_EQ(m.bindings[1].keyCode, -21);
  EXPECT_EQ(m.bindings[2].sequence, "\x1B[[A");
  EXPECT_EQ(m.bindings[2].keyCode, 28);
  EXPECT_EQ(m.bindings[3].sequence, "\x1BOP");
}

TEST(KeyMap, BadLinesAreReportedWithTheirNumberAndSkipped) {
  KeyMap m = parseKeyMap(
      "\\e[25~\n"        // no code
      "\\e[26~ abc\n"    // code not a number
      "\\q -1\n"         // unknown escape
      "\\x4 -2\n"        // short hex escape
      "Z -3\n"           // one byte is not a sequence
      "\\e[28~ -24 x\n"  // trailing junk
      "\\e[29~ -25\n");
  ASSERT_EQ(m.bindings.size(), 1u);
  EXPECT_EQ(m.bindings[0].keyCode, -25);
  ASSERT_EQ(m.errors.size(), 6u);
  EXPECT_EQ(m.errors[0].rfind("linia 1: ", 0), 0u) << m.errors[0];
  EXPECT_EQ(m.errors[5].rfind("linia 6: ", 0), 0u) << m.errors[5];
}

}  // namespace
}  // namespace rt::term
