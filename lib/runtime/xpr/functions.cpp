// Registers every function family of the runtime, in one place, so programs
// and tools get the same set. A family registered later replaces an earlier
// one's functions of the same name.
#include "runtime/xpr/registry.hpp"

namespace rt::xpr {

void registerRuntimeFunctions() {
  registerCoreFunctions();
}

}  // namespace rt::xpr
