// Fuzzes the expression compiler with arbitrary texts: compiling must either
// succeed or throw Error, never crash; compiled texts are also evaluated
// (with no program functions and no work areas) and must end the same way.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rt::xpr;
  static bool registered = [] {
    registerRuntimeFunctions();
    return true;
  }();
  (void)registered;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  PrivateScope scope;
  try {
    Expression e = Expression::compile(text);
    // Evaluation only through TYPE's probe: it refuses program functions,
    // so the fuzzer cannot reach anything outside the evaluator.
    (void)typeOfText(text);
  } catch (const Error&) {
  } catch (const Break&) {
  }
  resetVariables();
  return 0;
}
