#include "runtime/xpr/state_reset.hpp"

#include <algorithm>
#include <stdexcept>

namespace rt::xpr {

namespace {

// Kept in run order, so a reset of all state sorts nothing. A function-local
// static: the registrations come from static initialisers of other files,
// which may run before this file's.
std::vector<ModuleStateReset>& resets() {
  static std::vector<ModuleStateReset> r;
  return r;
}

bool runsBefore(const ModuleStateReset& a, const ModuleStateReset& b) {
  if (a.layer != b.layer) return a.layer > b.layer;
  return a.module < b.module;
}

}  // namespace

bool registerStateReset(StateLayer layer, std::string_view module, StateReset reset) {
  std::vector<ModuleStateReset>& r = resets();
  auto known = std::find_if(r.begin(), r.end(), [&](const ModuleStateReset& e) { return e.module == module; });
  if (known != r.end()) {
    if (known->reset != reset || known->layer != layer)
      throw std::logic_error("module state " + std::string(module) + " has two resets");
    return true;
  }
  ModuleStateReset entry{layer, std::string(module), reset};
  r.insert(std::upper_bound(r.begin(), r.end(), entry, runsBefore), std::move(entry));
  return true;
}

void resetModuleState() {
  for (const ModuleStateReset& e : resets()) e.reset();
}

std::vector<ModuleStateReset> stateResets() { return resets(); }

}  // namespace rt::xpr
