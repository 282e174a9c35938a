// The one ASCII upper-casing every layer uses: a-z become A-Z, every other
// byte (the Romanian letters of code page 852 included) stays as it is, as
// the classic UPPER does and as the index keys of other xBase programs
// expect.
#pragma once

#include <string>
#include <string_view>

namespace rt::xpr {

std::string upperAscii(std::string_view text);

}  // namespace rt::xpr
