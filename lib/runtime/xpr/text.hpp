// Text helpers every layer shares: the one ASCII upper-casing, the one
// trimming and the one padding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rt::xpr {

// a-z become A-Z, every other byte (the Romanian letters of code page 852
// included) stays as it is, as the classic UPPER does and as the index keys
// of other xBase programs expect.
std::string upperAscii(std::string_view text);
char upperAscii(char c);
// A-Z become a-z; every other byte stays.
std::string lowerAscii(std::string_view text);
char lowerAscii(char c);

// The text cut or filled with `fill` on the right to exactly `width`
// characters, as PADR does and as a field of that width holds it.
std::string padRight(std::string_view text, std::size_t width, char fill = ' ');
// The text filled on the right to at least `width`; a longer text stays whole.
std::string padRightAtLeast(std::string_view text, std::size_t width, char fill = ' ');

// What a trim removes. Blanks alone, as TRIM / LTRIM / ALLTRIM do; a field's
// padding (blanks or the NULs some programs leave in a field); the blank
// space of a line read from a text file (tabs and line ends too).
inline constexpr std::string_view kBlanks{" "};
inline constexpr std::string_view kFieldPadding{" \0", 2};
inline constexpr std::string_view kLineSpace{" \t\r\n"};

// The text without the given characters at its end, its start, or both
// (with a set of its own for each side where the two differ).
std::string trimRight(std::string_view text, std::string_view chars = kBlanks);
std::string trimLeft(std::string_view text, std::string_view chars = kBlanks);
std::string trimBoth(std::string_view text, std::string_view chars = kBlanks);
std::string trimBoth(std::string_view text, std::string_view leftChars, std::string_view rightChars);
// A field's contents without its padding: blanks at the start, blanks or
// NULs at the end.
inline std::string trimField(std::string_view text) { return trimBoth(text, kBlanks, kFieldPadding); }

}  // namespace rt::xpr
