/*
 * Turns colour strings into attribute bytes and back. parseColour reads the two sides of the slash
 * separately and merges them afterwards, because inverse, blank, bright and blink may stand on
 * either side yet affect the whole byte. applyColourString splits a composite string at commas and
 * passes each non-blank element to parseColour, working on a copy of the current set.
 */
#include "runtime/term/colour.hpp"

#include <cctype>
#include <vector>

namespace rt::term {
namespace {

struct Part {
  int colour = 0;
  bool bright = false;
  bool blink = false;
  bool inverse = false;
  bool blank = false;
};

// Reads one side of "fg/bg". The colour letters combine by adding their bits
// (B 1, G 2, R 4, W 7), which is why "BG" and "GB" are both cyan.
std::optional<Part> parsePart(std::string_view text) {
  Part p;
  bool any = false;
  int number = -1;
  for (char ch : text) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    switch (c) {
      case ' ': break;
      case '+': p.bright = true; break;
      case '*': p.blink = true; break;
      case 'N': any = true; break;
      case 'B': p.colour |= kBlue; any = true; break;
      case 'G': p.colour |= kGreen; any = true; break;
      case 'R': p.colour |= kRed; any = true; break;
      case 'W': p.colour |= kWhite; any = true; break;
      case 'U': p.colour |= kBlue; any = true; break;
      case 'I': p.inverse = true; any = true; break;
      case 'X': p.blank = true; any = true; break;
      default:
        if (c >= '0' && c <= '9') {
          // "12" gives 1, then 12; "16" is refused as soon as it passes 15, so a long run of
          // digits cannot overflow.
          number = (number < 0 ? 0 : number * 10) + (c - '0');
          if (number > 15) return std::nullopt;
          break;
        }
        return std::nullopt;
    }
  }
  if (number >= 0) {
    // Letters and a number exclude each other on one side, but signs go with both: "7+" is read,
    // "B1" is not.
    if (any) return std::nullopt;
    p.colour = number;
  }
  return p;
}

}  // namespace

std::optional<std::uint8_t> parseColour(std::string_view text) {
  auto slash = text.find('/');
  auto fg = parsePart(text.substr(0, slash));
  if (!fg) return std::nullopt;
  Part bg;
  if (slash != std::string_view::npos) {
    auto b = parsePart(text.substr(slash + 1));
    if (!b) return std::nullopt;
    bg = *b;
  }
  int f = fg->colour, k = bg.colour;
  // Replaces both colours before brightness is worked out, so a number above 7 loses its bright
  // form here while "+" and "*" still count: "I+" gives 0x78.
  if (fg->inverse || bg.inverse) {
    f = kBlack;
    k = kWhite;
  }
  bool bright = fg->bright || bg.bright || f > 7;
  bool blink = fg->blink || bg.blink;
  // A background number above 7 has no bright form in the attribute byte; the
  // blink bit is what a PC shows as a bright background.
  if (k > 7) {
    blink = true;
    k &= 7;
  }
  // The bright part of a number now lives in the flag: "15/9" becomes f 7 bright, k 1 blinking,
  // which is 0x9F.
  f &= 7;
  // Must follow the reduction of k to 0-7; with bright off as well, the two colours are then equal
  // and the text is invisible.
  if (fg->blank || bg.blank) {
    f = k;
    bright = false;
  }
  return makeAttribute(f | (bright ? kBright : 0), k, blink);
}

ColourSet defaultColourSet() {
  ColourSet s;
  s.attributes = {kDefaultAttribute, makeAttribute(kBlack, kWhite), makeAttribute(kBlack, kBlack),
                  makeAttribute(kBlack, kBlack), makeAttribute(kBlack, kWhite)};
  return s;
}

ColourSet applyColourString(const ColourSet& current, std::string_view text) {
  bool blank = true;
  for (char c : text) blank = blank && c == ' ';
  if (blank) return defaultColourSet();
  ColourSet s = current;
  std::size_t role = 0, start = 0;
  // Elements after the fifth are ignored. " ,W+/R" keeps the standard colour and sets the enhanced
  // one to 0x4F.
  while (role < s.attributes.size()) {
    auto comma = text.find(',', start);
    auto element = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    bool empty = true;
    for (char c : element) empty = empty && c == ' ';
    if (!empty) {
      if (auto a = parseColour(element)) s.attributes[role] = *a;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
    ++role;
  }
  return s;
}

// Bright is written on the foreground side and blink on the background side, a form parseColour
// reads back to the same byte: 0xCF gives "W+/R*".
std::string colourToString(std::uint8_t attribute) {
  static const char* const kLetters[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};
  std::string out = kLetters[attribute & 7];
  if (attribute & kBright) out += '+';
  out += '/';
  out += kLetters[(attribute >> 4) & 7];
  if (attribute & kBlinkBit) out += '*';
  return out;
}

}  // namespace rt::term
