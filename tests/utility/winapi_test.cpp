// The console title of the utility: a database path cannot slip a terminal
// sequence of its own into the title sequence.
#include <gtest/gtest.h>

#include "utility/winapi.hpp"

TEST(ConsoleTitle, ControlCharactersOfTheTextAreLeftOut) {
  struct Case {
    std::string text, sequence;
  };
  const Case kCases[] = {
      {"yTAVRINU - /srv/db", "\x1b]2;yTAVRINU - /srv/db\a"},
      {"db\x1b]2;pwned\a/x", "\x1b]2;db]2;pwned/x\a"},
      {"a\r\nb\x7f\x9b"
       "c",
       "\x1b]2;abc\a"},
      {"", "\x1b]2;\a"},
  };
  for (const Case& c : kCases) EXPECT_EQ(utility::titleSequence(c.text), c.sequence) << c.text;
}
