// Module FILEONPA: finding a program or file on the PATH.
#pragma once

#include <string>
#include <string_view>

namespace tools {

// `file` itself when it exists (hidden files included); else the first
// directory of `pathList` (entries separated by `listSeparator`) that holds
// it, joined with the separator; else "".
std::string findOnPath(const std::string& file, std::string_view pathList, char listSeparator);

}  // namespace tools
