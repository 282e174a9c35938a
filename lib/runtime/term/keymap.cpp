/*
 * Turns key-map text into bindings and error messages, one line at a time. parseKeyMap cuts the
 * comment, splits off the first word and reads the rest as the key code, then takes the word as a
 * capability name or decodes it to raw bytes with unescape. A bad line costs only itself: its
 * message is stored and the loop goes on.
 */
#include "runtime/term/keymap.hpp"

#include <cctype>
#include <charconv>
#include <string>

#include "runtime/xpr/text.hpp"

namespace rt::term {
namespace {

// Blank space of a key-map line: what isspace takes.
constexpr std::string_view kSpace{" \t\n\v\f\r"};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes the escapes of a sequence; false on a malformed escape.
bool unescape(std::string_view in, std::string& out) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    // A '^' at the very end has no partner and is kept as a plain character.
    if (c == '^' && i + 1 < in.size()) {
      char n = static_cast<char>(std::toupper(static_cast<unsigned char>(in[++i])));
      if (n == '?') {
        out.push_back('\x7F');
      } else if (n >= '@' && n <= '_') {
        // ^[ gives 0x5B - 0x40 = 0x1B, the same byte as \e; ^a and ^A both give 1.
        out.push_back(static_cast<char>(n - '@'));
      } else {
        return false;
      }
    } else if (c == '\\') {
      if (++i >= in.size()) return false;
      switch (in[i]) {
        case 'e': case 'E': out.push_back('\x1B'); break;
        case '\\': out.push_back('\\'); break;
        case 's': out.push_back(' '); break;
        case '^': out.push_back('^'); break;
        case 'x': {
          // i stands on the x, so i + 2 is the second digit and must still lie inside the text.
          if (i + 2 >= in.size()) return false;
          int h = hexDigit(in[i + 1]), l = hexDigit(in[i + 2]);
          if (h < 0 || l < 0) return false;
          out.push_back(static_cast<char>(h * 16 + l));
          i += 2;
          break;
        }
        default: return false;
      }
    } else {
      out.push_back(c);
    }
  }
  return true;
}

// Tested before unescape, so a bare word such as ab counts as a name; as raw bytes it needs an
// escape, like \x61b.
bool isCapabilityName(std::string_view s) {
  if (s.empty() || !std::islower(static_cast<unsigned char>(s.front()))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

KeyMap parseKeyMap(std::string_view text) {
  KeyMap map;
  int lineNo = 0;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    ++lineNo;
    // Cut before any decoding, so a '#' within a sequence has to be written \x23.
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::string trimmed = rt::xpr::trimBoth(line, kSpace);
    // From here line and seq point into trimmed, which must outlive them.
    line = trimmed;
    if (line.empty()) continue;
    auto error = [&](const std::string& what) { map.errors.push_back("linia " + std::to_string(lineNo) + ": " + what); };
    std::size_t gap = 0;
    while (gap < line.size() && !std::isspace(static_cast<unsigned char>(line[gap]))) ++gap;
    std::string_view seq = line.substr(0, gap);
    std::string codeText = rt::xpr::trimBoth(line.substr(gap), kSpace);
    int code = 0;
    auto [end, ec] = std::from_chars(codeText.data(), codeText.data() + codeText.size(), code);
    // from_chars stops at the first character it cannot use: 20x yields 20, but end falls short of
    // the text and the line is refused.
    if (codeText.empty() || ec != std::errc{} || end != codeText.data() + codeText.size()) {
      error("codul tastei lipseste sau nu este un numar");
      continue;
    }
    KeyBinding b;
    b.keyCode = code;
    if (isCapabilityName(seq)) {
      b.capability = std::string(seq);
    } else if (!unescape(seq, b.sequence)) {
      error("secventa de taste eronata");
      continue;
    } else if (b.sequence.size() < 2) {
      // \e[25~ decodes to five bytes and passes; ^A decodes to one and is refused.
      error("secventa de taste prea scurta");
      continue;
    }
    map.bindings.push_back(std::move(b));
  }
  return map;
}

}  // namespace rt::term
