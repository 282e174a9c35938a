// Placeholder until the compiler lands in this file.
#include "runtime/xpr/compiler.hpp"

namespace rt::xpr {
std::string typeOfText(std::string_view) { return "U"; }
}  // namespace rt::xpr
