// Helpers shared by the standard-library families (lib_*.cpp): checked
// whole-number arguments and the guard on the size of built texts (which the
// evaluator's text operators keep to as well).
#pragma once

#include <cstddef>
#include <string_view>

#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"

namespace rt::xpr::lib {

// The largest text a function builds. SPACE(1e12) is a slip in a formula,
// not a request for a terabyte: it gets the string-overflow error instead of
// ending the program for lack of memory.
inline constexpr std::size_t kMaxTextBytes = 64u << 20;

// Argument argNo as a whole number (fraction dropped toward zero), or
// `fallback` when omitted/NIL; clamped to +-2^50 so NaN or huge values
// cannot overflow the arithmetic after. Throws the argument error for a
// non-number.
long long wholeArg(Args& args, int argNo, long long fallback);
// Throws the string-overflow error (kGenStringOverflow) of the function
// when `bytes` passes kMaxTextBytes.
void checkTextSize(Args& args, long double bytes);
// ASCII case mapping (the classic UPPER/LOWER: index keys built by other
// xBase programs depend on it leaving other bytes alone).
using rt::xpr::lowerAscii;
using rt::xpr::upperAscii;

}  // namespace rt::xpr::lib
