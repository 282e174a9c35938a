// The names that the sources call by name through the registry, so a test
// can tell which of them a program leaves unregistered.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Every name (upper case) that a .cpp or .hpp file under the given folders
// of the source tree calls, tests or looks up by name, with the first file
// that does.
std::map<std::string, std::string> namesCalledByTheCode(const std::vector<std::string>& folders);

}  // namespace testsupport
