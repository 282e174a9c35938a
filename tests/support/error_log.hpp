// Where a test program's error log goes: fault tests end in technical stops,
// which write the log, and it belongs in a temporary folder of the program's
// own, not in the build tree the tests run in.
#pragma once

#include <string>

namespace testsupport {

// The error log's path; its folder is made at the first call and removed
// when the program ends.
const std::string& errorLogAside();

}  // namespace testsupport
