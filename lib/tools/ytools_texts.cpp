// Module YTOOLS: texts, code pages, markup and the scrambler.
#include "runtime/xpr/text.hpp"
#include "tools/ytools.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "runtime/term/cp852.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/transform.hpp"
#include "startup/netlib.hpp"
#include "tools/oscmd.hpp"
#include "tools/tools_int.hpp"
#include "tools/webget.hpp"
#include "tools/xmldoc.hpp"
#include "tools/xtools.hpp"
#include "tools/yfileman.hpp"
#include "ui/ymes.hpp"

namespace tools {

using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;

// ================================================================ texts

std::string lowerWithoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Runs of blanks at either end shrink to one blank as well; they are not trimmed away.
std::string collapseBlanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

// Returns the position counted from 1, or 0 when nothing matches, and sets `length` to the stretch
// of text covered, skipped blanks included. Pattern "a=b" in "x a = b" gives position 3 and length
// 5.
int findSkippingBlanks(std::string_view pattern, std::string_view text, int& length) {
  length = 0;
  if (pattern.empty()) return 0;
  for (std::size_t start = 0; start < text.size(); ++start) {
    if (text[start] != pattern[0]) continue;
    std::size_t t = start + 1;
    std::size_t p = 1;
    for (; p < pattern.size(); ++p) {
      // Blanks in the text are skipped only before a non-blank pattern character; a blank in the
      // pattern must meet a blank in the text.
      if (pattern[p] != ' ')
        while (t < text.size() && text[t] == ' ') ++t;
      if (t >= text.size() || text[t] != pattern[p]) break;
      ++t;
    }
    if (p == pattern.size()) {
      length = static_cast<int>(t - start);
      return static_cast<int>(start) + 1;
    }
  }
  return 0;
}

std::vector<std::string> splitList(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(separator, pos);
    if (hit == std::string_view::npos) {
      out.emplace_back(text.substr(pos));
      break;
    }
    out.emplace_back(text.substr(pos, hit - pos));
    pos = hit + 1;
  }
  // Only one empty item is dropped from the end, so a closing separator adds nothing: "a;b;" gives
  // two items, while "a;;" gives "a" and an empty one. An empty text gives an empty list.
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Each separator must occur exactly once and in the given order, otherwise there is no result.
// "2024-05/07" with "-/" gives "2024", "05" and "07": always one element more than there are
// separators.
std::optional<std::vector<std::string>> splitElements(std::string_view text, std::string_view separators) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (char sep : separators) {
    if (std::count(text.begin(), text.end(), sep) != 1) return std::nullopt;
    std::size_t hit = text.find(sep);
    // The search starts from the beginning of the text, so a hit before `pos` means that the
    // separators stand in the wrong order.
    if (hit < pos) return std::nullopt;
    out.emplace_back(text.substr(pos, hit - pos));
    pos = hit + 1;
  }
  out.emplace_back(text.substr(pos));
  return out;
}

namespace {

// ASCII look-alikes of bytes 0x80-0xFF, one row of 16 per high nibble. The
// rows are data shared with stored keys and file names made from them: a few
// letters of the 852 table come out in the other case (0x92, 0xAC, 0xAD) and
// stay so.
constexpr const char* kFold852[8] = {
    "CueaauccleOoiZAC", "ELIooLlSsOUTtLxc", "aiouAaZzEe-zcS<>", "   ||AAES||--Zz-",
    "---|-|Aa----|-| ", "dDDEdNIIe--  TU ", "O ONnnSsRUrUyYt'", " ~         uRr  ",
};
// Laid out like kFold852; each row must keep its 16 characters, because foldByte indexes it
// without a check.
constexpr const char* kFold437[8] = {
    "CueaaaaceeeiiiAA", "E  ooouuyOU    f", "aiounN   --   <>", "   ||||--||-----",
    "---|-|||----|-|-", "-------||--     ", "                ", "                ",
};
constexpr const char* kFold1250[8] = {
    "  , \"     S<STZZ", " ''\"\".--  s>stzz", "   L A|   S<-  Z", "   l'    as>L~lz",
    "RAAAALCCCEEEEIID",  "DNNOOOOxRUUUUYT ",   "raaaalccceeeeiid", "dnnoooo ruuuuyt ",
};

// The Romanian and Central-European letters of code page 852 and their folds.
constexpr unsigned char kRomanianFrom[] = {0xC7, 0x8C, 0x83, 0xAD, 0xEE, 0xC6, 0xD7, 0xB6, 0xB8, 0xDD, 0xA0,
                                           0xB5, 0x82, 0x90, 0xA1, 0x92, 0xA2, 0xE0, 0x94, 0x99, 0x8B, 0x8A,
                                           0xA3, 0xE9, 0x81, 0x9A, 0xFB, 0xEB, 0x84, 0x8E, 0x89, 0xD3};
constexpr char kRomanianTo[] = "aiastAIASTaAeEiIoOoOoOuUuUuUaAeE";
// The two arrays are paired by position; the 1 taken off is the closing NUL of the string.
static_assert(sizeof kRomanianFrom == sizeof kRomanianTo - 1);

// Unicode code points of bytes 0x80-0xFF in the published code pages 437 and
// 1250; 0 where Windows-1250 leaves a byte undefined.
constexpr std::uint16_t kUnicode437[128] = {
    199,  252,  233,  226,  228,  224,  229,  231,  234,  235,  232,  239,  238,  236,  196,  197,  201,  230,  198,
    244,  246,  242,  251,  249,  255,  214,  220,  162,  163,  165,  8359, 402,  225,  237,  243,  250,  241,  209,
    170,  186,  191,  8976, 172,  189,  188,  161,  171,  187,  9617, 9618, 9619, 9474, 9508, 9569, 9570, 9558, 9557,
    9571, 9553, 9559, 9565, 9564, 9563, 9488, 9492, 9524, 9516, 9500, 9472, 9532, 9566, 9567, 9562, 9556, 9577, 9574,
    9568, 9552, 9580, 9575, 9576, 9572, 9573, 9561, 9560, 9554, 9555, 9579, 9578, 9496, 9484, 9608, 9604, 9612, 9616,
    9600, 945,  223,  915,  960,  931,  963,  181,  964,  934,  920,  937,  948,  8734, 966,  949,  8745, 8801, 177,
    8805, 8804, 8992, 8993, 247,  8776, 176,  8729, 183,  8730, 8319, 178,  9632, 160,
};
constexpr std::uint16_t kUnicode1250[128] = {
    8364, 0,    8218, 0,    8222, 8230, 8224, 8225, 0,    8240, 352, 8249, 346, 356, 381, 377, 0,   8216, 8217,
    8220, 8221, 8226, 8211, 8212, 0,    8482, 353,  8250, 347,  357, 382,  378, 160, 711, 728, 321, 164,  260,
    166,  167,  168,  169,  350,  171,  172,  173,  174,  379,  176, 177,  731, 322, 180, 181, 182, 183,  184,
    261,  351,  187,  317,  733,  318,  380,  340,  193,  194,  258, 196,  313, 262, 199, 268, 201, 280,  203,
    282,  205,  206,  270,  272,  323,  327,  211,  212,  336,  214, 215,  344, 366, 218, 368, 220, 221,  354,
    223,  341,  225,  226,  259,  228,  314,  263,  231,  269,  233, 281,  235, 283, 237, 238, 271, 273,  324,
    328,  243,  244,  337,  246,  247,  345,  367,  250,  369,  252, 253,  355, 729,
};

}  // namespace

char foldByte(FoldTable table, unsigned char byte) {
  if (byte < 0x80) return static_cast<char>(byte);
  const char* const* rows = table == FoldTable::k852 ? kFold852 : table == FoldTable::k437 ? kFold437 : kFold1250;
  // The high nibble less 8 picks the row and the low nibble the column: 0x92 reads row 1, column
  // 2. Bytes below 0x80 have returned already, so the row cannot be negative.
  return rows[(byte >> 4) - 8][byte & 0x0F];
}

std::string foldText(std::string_view text, FoldTable table) {
  std::string out(text);
  for (char& c : out) c = foldByte(table, static_cast<unsigned char>(c));
  return out;
}

// Unlike foldText, this changes only the listed letters and leaves other high bytes alone.
std::string foldRomanian(std::string_view text) {
  // Built once, on the first call: each byte maps to itself, then the listed letters are
  // overwritten.
  static const auto kMap = [] {
    std::array<char, 256> m{};
    for (int i = 0; i < 256; ++i) m[i] = static_cast<char>(i);
    for (std::size_t i = 0; i < sizeof kRomanianFrom; ++i) m[kRomanianFrom[i]] = kRomanianTo[i];
    return m;
  }();
  std::string out(text);
  for (char& c : out) c = kMap[static_cast<unsigned char>(c)];
  return out;
}

// Pairs the two lists by position. A character of `from` with no partner in `to` stays as it is,
// and if `from` repeats a character its first place counts.
std::string replaceChars(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  for (char& c : out) {
    std::size_t at = from.find(c);
    if (at != std::string_view::npos && at < to.size()) c = to[at];
  }
  return out;
}

PlaceKey placeKey(std::string_view text) {
  PlaceKey out;
  std::string folded = upperAscii(foldRomanian(text));
  int depth = 0;
  for (std::size_t i = 0; i < folded.size(); ++i) {
    char c = folded[i];
    if (c == '(') {
      ++depth;
      continue;
    }
    if (c == ')') {
      // A stray closing parenthesis is ignored, while one left open hides the rest of the text.
      if (depth > 0) --depth;
      continue;
    }
    if (depth > 0) continue;
    if (c == 'I') c = 'A';  // î and â spell the same sound
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out.key += c;
      // Positions count from 1 in the text as passed in; they hold because the folding replaces
      // byte for byte.
      out.positions.push_back(static_cast<int>(i) + 1);
    }
  }
  return out;
}

// A result of 0 means that the byte has no character in that page, and callers must test for it.
std::uint32_t unicodeOf(CodePage page, unsigned char byte) {
  if (byte < 0x80) return byte;
  // Code page 852 is the system's own: one table, the terminal's.
  if (page == CodePage::k852) return rt::term::cp852ToUnicode(byte);
  const std::uint16_t* table = page == CodePage::k437 ? kUnicode437 : kUnicode1250;
  return table[byte - 0x80];
}

// Converts by way of Unicode and keeps the length: one byte in, one byte out, with "?" where the
// target page lacks the character.
std::string convertCodePage(std::string_view text, CodePage from, CodePage to) {
  std::uint32_t reverse[128] = {};
  // The target page is tabulated once per call, so the loop below only has to search 128 code
  // points for each high byte.
  for (int b = 0x80; b <= 0xFF; ++b) reverse[b - 0x80] = unicodeOf(to, static_cast<unsigned char>(b));
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
      continue;
    }
    const std::uint32_t u = unicodeOf(from, byte);
    char mapped = '?';
    // The test for 0 matters because the table also holds 0 for undefined target bytes; without it
    // an undefined source byte would match one of them.
    for (int i = 0; u != 0 && i < 128; ++i)
      if (reverse[i] == u) {
        mapped = static_cast<char>(0x80 + i);
        break;
      }
    out += mapped;
  }
  return out;
}

// "&" can stand anywhere in this list because toCharacterReferences goes through the text once and
// does not read its own output again.
const std::vector<std::pair<std::string, std::string>>& standardHtmlPairs() {
  static const std::vector<std::pair<std::string, std::string>> kPairs = {
      {"\n", "&#10;"}, {"\x15", "&#21;"}, {"\"", "&#34;"}, {"&", "&#38;"},  {"'", "&#39;"},
      {">", "&#62;"},  {"<", "&#60;"},    {"^", "&#94;"},  {"~", "&#126;"},
  };
  return kPairs;
}

// The pairs come first, then the code page for bytes above 0x7F: byte 0x80 of page 437 becomes
// "&#199;". Without a page such bytes are copied unchanged.
std::string toCharacterReferences(std::string_view text, const std::vector<std::pair<std::string, std::string>>& pairs,
                                  std::optional<CodePage> page) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const std::string* replacement = nullptr;
    for (const auto& p : pairs)
      if (p.first.size() == 1 && p.first[0] == c) {
        replacement = &p.second;
        break;
      }
    auto byte = static_cast<unsigned char>(c);
    if (replacement) {
      out += *replacement;
    } else if (byte > 0x7F && page) {
      std::uint32_t code = unicodeOf(*page, byte);
      // A byte that its page leaves undefined becomes a blank.
      if (code == 0) out += ' ';
      else out += "&#" + std::to_string(code) + ";";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {
// The cast is needed because isalpha and isalnum are undefined for negative values, which a high
// byte in a signed char would give.
bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
}  // namespace

// `pos` counts from 1. There is no result when it lies outside the text or when the character
// there cannot start a name; the text before it is not looked at.
std::optional<std::string> identifierAt(std::string_view text, int pos) {
  if (pos < 1 || static_cast<std::size_t>(pos) > text.size()) return std::nullopt;
  std::size_t i = static_cast<std::size_t>(pos) - 1;
  if (!isIdentStart(text[i])) return std::nullopt;
  std::size_t end = i + 1;
  while (end < text.size() && isIdentChar(text[end])) ++end;
  return std::string(text.substr(i, end - i));
}

// Looks for an opening name that has a matching closing one later on, in any letter case and with
// blanks allowed before the names. "<b>x</b>" qualifies; "a < b" and a lone "<br>" do not. The ">"
// is not checked.
bool holdsMarkup(std::string_view text) {
  std::string lower = lowerAscii(text);
  auto skipBlanks = [&](std::size_t p) {
    while (p < lower.size() && lower[p] == ' ') ++p;
    return p;
  };
  for (std::size_t open = lower.find('<'); open != std::string::npos; open = lower.find('<', open + 1)) {
    std::size_t start = skipBlanks(open + 1);
    // The added 1 turns the index into the position identifierAt expects. If only blanks follow
    // the "<", that position falls past the end and gives no name.
    auto name = identifierAt(lower, static_cast<int>(start) + 1);
    if (!name) continue;
    std::size_t from = start + name->size();
    for (std::size_t close = lower.find("</", from); close != std::string::npos; close = lower.find("</", close + 1)) {
      std::size_t at = skipBlanks(close + 2);
      auto closing = identifierAt(lower, static_cast<int>(at) + 1);
      // Whole names are compared, so "</body" does not close "<b".
      if (closing && *closing == *name) return true;
    }
  }
  return false;
}

// Only the first letter of `target` counts, in either case: W puts a carriage return before bare
// line feeds, L turns CR LF into LF, and anything else leaves the text unchanged.
std::string convertLineEnds(std::string_view target, std::string_view text) {
  std::string t = upperAscii(target);
  std::string out;
  if (t.starts_with("W")) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      // A line feed already preceded by a carriage return or by byte 0x8D is left alone, so
      // converting the same text twice adds nothing.
      if (text[i] == '\n' && (i == 0 || (text[i - 1] != '\r' && static_cast<unsigned char>(text[i - 1]) != 0x8D)))
        out += '\r';
      out += text[i];
    }
    return out;
  }
  if (t.starts_with("L")) return replaceAll(text, "\r\n", "\n");
  return std::string(text);
}

namespace {
// One offset shared by the whole program: setScramblerOffset writes it, while scramble and
// unscramble read it once per call. A text comes back intact only if the offset is the same both
// times.
int& scramblerOffsetSlot() {
  static int offset = kDefaultScramblerOffset;
  return offset;
}
}  // namespace

int scramblerOffset() { return scramblerOffsetSlot(); }
// In C++ the remainder of a negative number is negative, so 256 is added and the remainder taken
// again: -3 is stored as 253.
void setScramblerOffset(int offset) { scramblerOffsetSlot() = ((offset % 256) + 256) % 256; }

std::string scramble(std::string_view text) {
  int k = scramblerOffset();
  std::string out(text);
  // Inverts the byte, then shifts it by the offset, wrapping at 256. With offset 10, byte 65
  // becomes 200 and byte 3 becomes 262, stored as 6.
  for (char& c : out) c = static_cast<char>((255 - static_cast<unsigned char>(c) + k) % 256);
  return out;
}

std::string unscramble(std::string_view text) {
  int k = scramblerOffset();
  std::string out(text);
  for (char& c : out) {
    int b = static_cast<unsigned char>(c);
    // A value below the offset must have wrapped in scramble, so the 256 is put back first: with
    // offset 10, 6 becomes 262, less 10 is 252, and 255 less 252 gives 3 again. One addition is
    // enough while the offset stays between 0 and 255.
    if (b < k) b += 256;
    c = static_cast<char>(255 - (b - k));
  }
  return out;
}

}  // namespace tools
