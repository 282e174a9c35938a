// Colour strings to attribute bytes, and the composite colour setting.
#include <gtest/gtest.h>

#include "runtime/term/colour.hpp"

namespace rt::term {
namespace {

TEST(Colour, StringsToAttributes) {
  struct Case {
    const char* text;
    int attr;  // -1: not a colour string
  };
  const Case cases[] = {
      {"W/N", 0x07},   {"N/W", 0x70},    {"w/b", 0x17},    {"W+/B", 0x1F},   {"GR+/B", 0x1E},
      {"BG/N", 0x03},  {"GB/N", 0x03},   {"RB/G", 0x25},   {"BR/G", 0x25},   {"R/BG", 0x34},
      {"W*/R", 0xC7},  {"W+*/R", 0xCF},  {"+W/N", 0x0F},   {"W/N+", 0x0F},   {"N", 0x00},
      {"G", 0x02},     {"/B", 0x10},     {"", 0x00},       {"7/1", 0x17},    {"15/0", 0x0F},
      {"I", 0x70},     {"X/B", 0x11},    {" w / b ", 0x17}, {"N/N", 0x00},   {"U/N", 0x01},
      {"Q/N", -1},     {"W/K", -1},      {"16/0", -1},     {"W1/N", -1},
  };
  for (const auto& c : cases) {
    auto a = parseColour(c.text);
    if (c.attr < 0) {
      EXPECT_FALSE(a.has_value()) << c.text;
    } else {
      // An empty optional must not be dereferenced, so this check ends the test instead of
      // continuing.
      ASSERT_TRUE(a.has_value()) << c.text;
      EXPECT_EQ(*a, c.attr) << c.text;
    }
  }
}

TEST(Colour, EveryAttributeSurvivesItsString) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int a = 0; a < 256; ++a) {
    auto back = parseColour(colourToString(static_cast<std::uint8_t>(a)));
    ASSERT_TRUE(back.has_value()) << a;
    EXPECT_EQ(*back, a) << colourToString(static_cast<std::uint8_t>(a));
  }
}

TEST(Colour, CompositeSettingKeepsRolesNotGiven) {
  // Position picks the role: the empty third element leaves the border alone, and the fifth sets
  // the unselected colour.
  ColourSet s = applyColourString(defaultColourSet(), "W/B,N/W,,,GR+/B");
  EXPECT_EQ(s[ColourRole::kStandard], 0x17);
  EXPECT_EQ(s[ColourRole::kEnhanced], 0x70);
  EXPECT_EQ(s[ColourRole::kBorder], 0x00);
  EXPECT_EQ(s[ColourRole::kUnselected], 0x1E);
  // Only the first role: the others stay; an unreadable element keeps its role.
  s = applyColourString(s, "R/W,bogus");
  EXPECT_EQ(s[ColourRole::kStandard], 0x74);
  EXPECT_EQ(s[ColourRole::kEnhanced], 0x70);
  // 0x1E came from the first call, so omitted roles are taken from the set passed in.
  EXPECT_EQ(s[ColourRole::kUnselected], 0x1E);
  // An empty setting is the start-up one.
  s = applyColourString(s, "");
  EXPECT_EQ(s.attributes, defaultColourSet().attributes);
}

}  // namespace
}  // namespace rt::term
