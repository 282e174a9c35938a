/*
 * Turns numeric arguments into bounded whole numbers, and refuses texts past the size limit with
 * an error that carries the call's arguments and function name.
 */
#include "runtime/xpr/lib_int.hpp"

#include <cmath>

#include "runtime/xpr/error.hpp"

namespace rt::xpr::lib {

long long wholeArg(Args& args, int argNo, long long fallback) {
  if (args.isNil(argNo)) return fallback;
  double v = args.number(argNo);
  // NaN passes neither range test below, so it must leave here: casting it to an integer is
  // undefined.
  if (std::isnan(v)) return fallback;
  constexpr double kLimit = 1125899906842624.0;  // 2^50
  if (v > kLimit) return static_cast<long long>(kLimit);
  if (v < -kLimit) return -static_cast<long long>(kLimit);
  return static_cast<long long>(std::trunc(v));
}

void checkTextSize(Args& args, long double bytes) {
  if (bytes <= static_cast<long double>(kMaxTextBytes)) return;
  ValueVector values;
  for (int i = 1; i <= args.count(); ++i) values.push_back(args[i]);
  throw Error(makeError(kGenStringOverflow, "Sir de caractere prea lung", std::string(args.functionName()),
                        std::move(values)));
}

}  // namespace rt::xpr::lib
