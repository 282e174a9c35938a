// The demo database for end-to-end tests: built from demo/ by the demobuild
// program into a folder of the test's temporary directory.
#pragma once

#include <string>

#include "support/tempdir.hpp"

namespace testsupport {

// Builds it into dir/demo-db and returns that path; a failed build is a
// test failure (the path is returned all the same).
std::string buildDemoDatabase(const TempDir& dir);

}  // namespace testsupport
