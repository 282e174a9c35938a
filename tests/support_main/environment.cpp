// The state every test program starts from, set once before its first test:
// the error log goes to a folder of the program's own (see errorLogAside);
// and the state every test starts from: each module's state reset before
// the test and again after it, so no fixture has to remember which modules
// its tests touch, and nothing a test leaves behind reaches the next one
// (however the run orders them) or lives on to the program's end.
// Linked into each test program as an object of its own, so the linker
// cannot drop the registrations.
#include <gtest/gtest.h>

#include "runtime/xpr/state_reset.hpp"
#include "startup/errorsys.hpp"
#include "support/error_log.hpp"

namespace {

class TestPrograms : public ::testing::Environment {
 public:
  void SetUp() override { startup::setErrorLog(testsupport::errorLogAside(), false); }
};

class FreshModuleState : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { rt::xpr::resetModuleState(); }
  void OnTestEnd(const ::testing::TestInfo&) override { rt::xpr::resetModuleState(); }
};

::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TestPrograms);

[[maybe_unused]] const bool kFreshState = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshModuleState);
  return true;
}();

}  // namespace
