// The registry of module state resets: one call runs every module's reset
// once, from the top layer down to the runtime, and a name stays with the
// reset that claimed it.
#include "runtime/xpr/state_reset.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace rt::xpr {
namespace {

// What ran, in order. The registrations below stay for the rest of the
// program and run before each of its tests: only the test that clears the
// log reads it.
std::vector<std::string>& ran() {
  static std::vector<std::string> r;
  return r;
}
void resetLow() { ran().push_back("low"); }
void resetHigh() { ran().push_back("high"); }
void resetMiddle() { ran().push_back("middle"); }
void resetOther() {}

TEST(StateReset, RunsEveryModuleOnceTopLayerFirst) {
  // Registered bottom-up on purpose: the order must not follow registration.
  registerStateReset(StateLayer::kRuntime, "test/low", resetLow);
  registerStateReset(StateLayer::kPrint, "test/middle", resetMiddle);
  registerStateReset(StateLayer::kApp, "test/high", resetHigh);
  registerStateReset(StateLayer::kRuntime, "test/low", resetLow);  // again: still one

  ran().clear();
  resetModuleState();
  EXPECT_EQ(ran(), (std::vector<std::string>{"high", "middle", "low"}));

  const std::vector<ModuleStateReset> all = stateResets();
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                             [](const ModuleStateReset& a, const ModuleStateReset& b) { return a.layer > b.layer; }));
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const ModuleStateReset& e) { return e.module == "test/low"; }), 1);
}

TEST(StateReset, ANameKeepsTheResetThatClaimedIt) {
  registerStateReset(StateLayer::kUi, "test/claimed", resetOther);
  EXPECT_THROW(registerStateReset(StateLayer::kUi, "test/claimed", resetLow), std::logic_error);
  EXPECT_THROW(registerStateReset(StateLayer::kApp, "test/claimed", resetOther), std::logic_error);
  const std::vector<ModuleStateReset> all = stateResets();
  auto it = std::find_if(all.begin(), all.end(), [](const ModuleStateReset& e) { return e.module == "test/claimed"; });
  ASSERT_NE(it, all.end());
  EXPECT_EQ(it->reset, &resetOther);
  EXPECT_EQ(it->layer, StateLayer::kUi);
}

}  // namespace
}  // namespace rt::xpr
