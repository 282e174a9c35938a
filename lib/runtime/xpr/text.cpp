/*
 * Implements byte-wise case, padding and trimming helpers that return new strings and leave their
 * input alone. They share no state and consult no locale. The string forms of the case functions
 * apply the single-character forms to each byte, and the two-set trimBoth() does the work for the
 * one-set form.
 */
#include "runtime/xpr/text.hpp"

namespace rt::xpr {

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperAscii(c);
  return out;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

std::string padRight(std::string_view text, std::size_t width, char fill) {
  // substr() stops at the end of a short text, so the resize either fills up to `width` or finds
  // the length already exact.
  std::string out(text.substr(0, width));
  out.resize(width, fill);
  return out;
}

std::string padRightAtLeast(std::string_view text, std::size_t width, char fill) {
  std::string out(text);
  if (out.size() < width) out.resize(width, fill);
  return out;
}

std::string trimRight(std::string_view text, std::string_view chars) {
  // npos means that nothing but trimmed characters, or nothing at all, was found; the result is
  // then empty.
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
  // The view is shortened before the left search, so one copy is made at the end.
  text = text.substr(0, end + 1);
  std::size_t begin = text.find_first_not_of(leftChars);
  return begin == std::string_view::npos ? std::string() : std::string(text.substr(begin));
}

}  // namespace rt::xpr
