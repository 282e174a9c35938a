// Registers every function family of the runtime, in one place, so programs
// and tools get the same set. A family registered later replaces an earlier
// one's functions of the same name.
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/stdlib.hpp"

namespace rt::xpr {

void registerRuntimeFunctions() {
  registerCoreFunctions();
  registerStandardLibrary();
}

}  // namespace rt::xpr
