// Colour strings of the xBase terminal ("W+/B", "n/w*", "GR+/RB") and the
// composite colour setting ("standard,enhanced,border,background,unselected").
// Strings are parsed once into attribute bytes fg | bg<<4 | blink<<7, the
// layout of the shadow buffer and of saved screen images.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rt::term {

// Colour numbers of the PC palette; +8 is the bright form of a foreground.
inline constexpr std::uint8_t kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5,
                              kBrown = 6, kWhite = 7, kBright = 8;
inline constexpr std::uint8_t kBlinkBit = 0x80;

constexpr std::uint8_t makeAttribute(int fg, int bg, bool blink = false) {
  return static_cast<std::uint8_t>((fg & 0x0F) | ((bg & 0x07) << 4) | (blink ? kBlinkBit : 0));
}
inline constexpr std::uint8_t kDefaultAttribute = makeAttribute(kWhite, kBlack);  // "W/N"

// One colour "fg/bg": letters N B G BG R RB GR W (any case, the two letters of
// BG, RB, GR in either order), or the colour numbers 0-15; "+" anywhere makes
// the foreground bright, "*" anywhere blinks; "I" is inverse (N/W), "X" blank
// (foreground as background), "U" underline (shown blue on a colour screen).
// A missing part is black. nullopt when the text holds anything else.
std::optional<std::uint8_t> parseColour(std::string_view text);

// The five roles of the composite setting, in the order of the string.
enum class ColourRole { kStandard = 0, kEnhanced, kBorder, kBackground, kUnselected, kCount };

struct ColourSet {
  std::array<std::uint8_t, static_cast<int>(ColourRole::kCount)> attributes{};
  std::uint8_t operator[](ColourRole role) const { return attributes[static_cast<int>(role)]; }
};

// The setting in force when the program starts: "W/N,N/W,N/N,N/N,N/W".
ColourSet defaultColourSet();

// Applies a composite string to `current`: each comma-separated element that
// is present sets its role; an empty or unreadable element keeps the role's
// previous colour; an empty string restores defaultColourSet().
ColourSet applyColourString(const ColourSet& current, std::string_view text);

// "fg/bg" for an attribute in the letter notation ("W+/B*").
std::string colourToString(std::uint8_t attribute);

}  // namespace rt::term
