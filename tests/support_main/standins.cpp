// Tests put stand-ins in place of registered functions and register the
// real families again afterwards, many times in one process (the whole and
// shuffled runs). In the test programs every registration may therefore
// replace; the programs themselves refuse a second claim on a name, which
// the end-to-end tests see at every start and the registry's own test
// checks under a StrictRegistrationScope. Linked into each test program as
// an object of its own, so the linker cannot drop it.
#include "runtime/xpr/registry.hpp"

namespace {
const rt::xpr::OverrideScope kStandInsAllowed;
}  // namespace
