// The state every test program starts from, set once before its first test:
// the error log goes to a folder of the program's own (see errorLogAside).
// Linked into each test program as an object of its own, so the linker
// cannot drop the registration.
#include <gtest/gtest.h>

#include "startup/errorsys.hpp"
#include "support/error_log.hpp"

namespace {

class TestPrograms : public ::testing::Environment {
 public:
  void SetUp() override { startup::setErrorLog(testsupport::errorLogAside(), false); }
};

::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TestPrograms);

}  // namespace
