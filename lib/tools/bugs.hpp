// Module BUGS: padding that never lets a value grow past its width (a text
// longer than the width is cut to its first characters, whatever the
// alignment), a list of texts fitted into one line, the memo line position
// and the type of an expression that names aliases.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tools {

// Exactly `width` characters (none for a width below 1).
std::string padRight(std::string_view text, int width, char fill = ' ');
std::string padCentre(std::string_view text, int width, char fill = ' ');
std::string padLeft(std::string_view text, int width, char fill = ' ');
// left + blanks + right in `width`; when both do not fit, the first `width`
// characters of left + right.
std::string padBetween(std::string_view left, std::string_view right, int width);
// The trimmed items joined with `separator`, cut to the first line of at
// most `width` characters broken after the last of `breakChars` that fits
// (cut at the width when none does), trimmed and padded with blanks.
std::string fitList(const std::vector<std::string>& items, int width, std::string_view separator,
                    std::string_view breakChars);
// Every identifier standing before "->" (blanks between allowed) put in
// parentheses; quoted texts are left alone.
std::string parenthesiseAliases(std::string_view expression);

}  // namespace tools
