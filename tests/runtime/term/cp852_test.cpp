// The CP852 table both ways, and the UTF-8 texts built on it.
#include <gtest/gtest.h>

#include "runtime/term/cp852.hpp"

namespace rt::term {
namespace {

TEST(Cp852, RomanianLettersBothWays) {
  struct Case {
    std::uint8_t byte;
    char32_t cp;
  };
  // The ten Romanian letters as the databases hold them (cedilla forms).
  const Case cases[] = {{0xC7, U'ă'}, {0xC6, U'Ă'}, {0x83, U'â'}, {0xB6, U'Â'}, {0x8C, U'î'},
                        {0xD7, U'Î'}, {0xAD, U'ş'}, {0xB8, U'Ş'}, {0xEE, U'ţ'}, {0xDD, U'Ţ'}};
  for (const auto& c : cases) {
    EXPECT_EQ(cp852ToUnicode(c.byte), c.cp) << std::hex << int(c.byte);
    EXPECT_EQ(unicodeToCp852(c.cp), c.byte) << std::hex << int(c.byte);
  }
}

TEST(Cp852, EveryByteRoundTripsAndNothingElseMaps) {
  int mapped = 0;
  for (int b = 0; b < 256; ++b) {
    auto back = unicodeToCp852(cp852ToUnicode(static_cast<std::uint8_t>(b)));
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b);
  }
  for (char32_t cp = 0; cp < 0x10000; ++cp) mapped += unicodeToCp852(cp).has_value();
  EXPECT_EQ(mapped, 256);
  EXPECT_FALSE(unicodeToCp852(U'ș').has_value());  // comma below is not in CP852
  EXPECT_FALSE(unicodeToCp852(U'€').has_value());
}

TEST(Cp852, ScreenGlyphsOfControlBytes) {
  EXPECT_EQ(cp852ScreenGlyph(0x00), U' ');
  EXPECT_EQ(cp852ScreenGlyph(0x01), U'☺');
  EXPECT_EQ(cp852ScreenGlyph(0x10), U'►');
  EXPECT_EQ(cp852ScreenGlyph(0x1F), U'▼');
  EXPECT_EQ(cp852ScreenGlyph(0x7F), U'⌂');
  EXPECT_EQ(cp852ScreenGlyph('A'), U'A');
  EXPECT_EQ(cp852ScreenGlyph(0xDA), U'┌');
  EXPECT_EQ(cp852ToUnicode(0x01), U'\x01');  // data keeps control bytes
}

TEST(Cp852, Utf8Texts) {
  EXPECT_EQ(cp852ToUtf8("\xC7\x83\x8C\xAD\xEE"), "ăâîşţ");
  bool all = false;
  EXPECT_EQ(utf8ToCp852("Ştiinţă", '?', &all), "\xB8tiin\xEE\xC7");
  EXPECT_TRUE(all);
  EXPECT_EQ(utf8ToCp852("a€b", '?', &all), "a?b");
  EXPECT_FALSE(all);
  // Malformed input: a lone continuation byte, a truncated sequence at the end.
  EXPECT_EQ(utf8ToCp852("x\x80y\xC3", '?', &all), "x?y?");
  EXPECT_FALSE(all);
}

}  // namespace
}  // namespace rt::term
