#include "support/listing_text.hpp"

#include <sstream>
#include <utility>

namespace testsupport {

std::string readableListing(const std::string& bytes, const std::string& date, bool controls) {
  static const std::pair<char, const char*> kBox[] = {{'\xDA', "┌"}, {'\xC2', "┬"}, {'\xC4', "─"}, {'\xBF', "┐"},
                                                      {'\xC3', "├"}, {'\xB4', "┤"}, {'\xC5', "┼"}, {'\xC1', "┴"},
                                                      {'\xC0', "└"}, {'\xD9', "┘"}, {'\xB3', "│"}};
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r') continue;
    if (c == '\f') {
      out += "<FF>";
      continue;
    }
    if (controls && c == '\x1B') {
      out += "<ESC>";
      continue;
    }
    if (controls && static_cast<unsigned char>(c) < 0x20 && c != '\n') {
      static const char kHex[] = "0123456789ABCDEF";
      out += std::string("<") + kHex[(c >> 4) & 0xF] + kHex[c & 0xF] + ">";
      continue;
    }
    const char* box = nullptr;
    for (const auto& [b, u] : kBox)
      if (c == b) box = u;
    out += box ? std::string(box) : std::string(1, c);
  }
  if (!date.empty())
    for (size_t at = out.find(date); at != std::string::npos; at = out.find(date))
      out.replace(at, date.size(), "<data>");
  // Blank lines and the ends of centred lines carry blanks up to the width.
  std::string trimmed;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    trimmed += line + "\n";
  }
  return trimmed;
}

}  // namespace testsupport
