#include "runtime/xpr/text.hpp"

namespace rt::xpr {

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string trimRight(std::string_view text, std::string_view chars) {
  std::size_t end = text.find_last_not_of(chars);
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string trimLeft(std::string_view text, std::string_view chars) {
  std::size_t begin = text.find_first_not_of(chars);
  return begin == std::string_view::npos ? std::string() : std::string(text.substr(begin));
}

std::string trimBoth(std::string_view text, std::string_view chars) { return trimBoth(text, chars, chars); }

std::string trimBoth(std::string_view text, std::string_view leftChars, std::string_view rightChars) {
  std::size_t end = text.find_last_not_of(rightChars);
  if (end == std::string_view::npos) return {};
  text = text.substr(0, end + 1);
  std::size_t begin = text.find_first_not_of(leftChars);
  return begin == std::string_view::npos ? std::string() : std::string(text.substr(begin));
}

}  // namespace rt::xpr
