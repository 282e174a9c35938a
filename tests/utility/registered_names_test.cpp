// The utility registers what its own code calls by name and what scripts
// and general commands may call in it, the console functions and the
// database upgrade included.
#include <gtest/gtest.h>

#include "datafiles/xinfo.hpp"
#include "runtime/xpr/registry.hpp"
#include "support/called_names.hpp"
#include "tests/lib/startup/startup_fixture.hpp"
#include "utility/ytavrinu.hpp"

namespace {

class UtilityNamesTest : public starttest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    utility::RegisterUtility();
  }
};

TEST_F(UtilityNamesTest, EveryNameItsCodeCallsAndEveryScriptFunctionIsRegistered) {
  std::map<std::string, std::string> called = testsupport::namesCalledByTheCode({"utility"});
  ASSERT_FALSE(called.empty());
  for (const std::string& name : datafiles::externalFunctionNames(true)) called.emplace(name, "scripts");
  std::string missing;
  for (const auto& [name, where] : called)
    if (!rt::xpr::hasFunction(name)) missing += name + " (" + where + ")\n";
  EXPECT_EQ(missing, "");
}

}  // namespace
