/*
 * Converts between CP852 bytes and Unicode through one 128-entry table for the upper half, with
 * bytes below 0x80 passing through unchanged. The forward direction indexes that table directly,
 * while the way back does a binary search in a sorted copy. The two text converters are loops over
 * these single-character lookups, adding UTF-8 encoding or decoding. The screen glyph lookup
 * stands apart from them, so text conversion never turns a control byte into a picture.
 */
#include "runtime/term/cp852.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace rt::term {
namespace {

// Bytes 0x80-0xFF of the published CP852 table.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7,  // 80
    0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE, 0x0179, 0x00C4, 0x0106,  // 88
    0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,  // 90
    0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D, 0x017E,  // A0
    0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A,  // B0
    0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE,  // D0
    0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,  // E0
    0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4,  // E8
    0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,  // F8
};

// The PC glyphs of the control bytes 0x00-0x1F; 0x7F is the house U+2302.
constexpr std::array<char16_t, 32> kControlGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
};

using ReverseTable = std::array<std::pair<char16_t, std::uint8_t>, 128>;

// Sorted by code point for the way back; built once.
const ReverseTable& reverseTable() {
  static const ReverseTable table = [] {
    ReverseTable t{};
    for (std::size_t i = 0; i < kHighHalf.size(); ++i) t[i] = {kHighHalf[i], static_cast<std::uint8_t>(0x80 + i)};
    // Pairs order by code point first and byte second, which is the order the binary search in
    // unicodeToCp852 depends on.
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

}  // namespace

char32_t cp852ToUnicode(std::uint8_t byte) noexcept {
  return byte < 0x80 ? char32_t{byte} : char32_t{kHighHalf[byte - 0x80]};
}

std::optional<std::uint8_t> unicodeToCp852(char32_t codePoint) noexcept {
  if (codePoint < 0x80) return static_cast<std::uint8_t>(codePoint);
  // The table holds 16-bit code points, so this bound keeps the narrowing cast below lossless.
  if (codePoint > 0xFFFF) return std::nullopt;
  const auto& t = reverseTable();
  // Byte 0 is the smallest second member, so the search lands on the first entry whose code point
  // is not below the wanted one; the test after it tells a hit from a mere neighbour.
  auto it = std::lower_bound(t.begin(), t.end(), std::pair<char16_t, std::uint8_t>{static_cast<char16_t>(codePoint), 0});
  if (it == t.end() || it->first != codePoint) return std::nullopt;
  return it->second;
}

// Not reversible through unicodeToCp852: byte 0x15 shows as U+00A7, which converts back to 0xF5,
// and U+263A has no byte at all.
char32_t cp852ScreenGlyph(std::uint8_t byte) noexcept {
  if (byte < 0x20) return kControlGlyphs[byte];
  if (byte == 0x7F) return 0x2302;
  return cp852ToUnicode(byte);
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // Two bytes carry 5 + 6 bits: U+0142 gives 0xC0 | 5 and 0x80 | 2, that is C5 82.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string cp852ToUtf8(std::string_view cp852) {
  std::string out;
  // Only an estimate: accented letters take two bytes and box-drawing characters three, so the
  // string may still grow.
  out.reserve(cp852.size() + cp852.size() / 2);
  for (char c : cp852) appendUtf8(out, cp852ToUnicode(static_cast<std::uint8_t>(c)));
  return out;
}

std::string utf8ToCp852(std::string_view utf8, char missing, bool* allConverted) {
  std::string out;
  // Each pass consumes at least one input byte and writes exactly one, so the output never
  // outgrows this.
  out.reserve(utf8.size());
  bool all = true;
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto lead = static_cast<std::uint8_t>(utf8[i]);
    // Number of continuation bytes the lead announces; -1 marks a byte that cannot start a
    // sequence, such as a stray 0x82.
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    char32_t cp = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    // The whole sequence must fit in the input before the loop reads its bytes; one cut off at the
    // end counts as malformed.
    bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < utf8.size();
    for (int k = 1; ok && k <= extra; ++k) {
      auto b = static_cast<std::uint8_t>(utf8[i + static_cast<std::size_t>(k)]);
      ok = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (!ok) {  // a malformed sequence costs one byte, so the rest still converts
      out.push_back(missing);
      all = false;
      ++i;
      continue;
    }
    // Skips the whole sequence before the lookup, so a well-formed character without a CP852 byte
    // yields a single `missing`: E2 82 AC (U+20AC) becomes one. The malformed E2 82 41 yields two,
    // then "A".
    i += static_cast<std::size_t>(extra) + 1;
    if (auto b = unicodeToCp852(cp)) {
      out.push_back(static_cast<char>(*b));
    } else {
      out.push_back(missing);
      all = false;
    }
  }
  // Empty input reports true, as nothing was replaced.
  if (allConverted) *allConverted = all;
  return out;
}

}  // namespace rt::term
