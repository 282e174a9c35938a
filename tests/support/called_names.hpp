// The names that the sources call by name through the registry, so a test
// can tell which of them a program leaves unregistered, and which layer each
// call comes from.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// One place in the sources that calls, tests or looks up a literal name.
struct CallSite {
  std::string name;  // upper case
  std::string file;  // relative to the source tree, e.g. "lib/ui/menu.cpp"
  int line = 0;
};

// A name the library calls that one program only answers, with the reason:
// the other reaches the call and finds nothing there.
struct OneProgramOnly {
  const char* name;
  const char* program;  // "main" or "utility": the one that answers it
  const char* reason;
};
const std::vector<OneProgramOnly>& namesOfOneProgramOnly();

// Every such place in one source text; `file` names the sites.
std::vector<CallSite> callSitesInText(const std::string& source, const std::string& file);

// Every such place in the .cpp and .hpp files under the given folders of
// the source tree, in file order.
std::vector<CallSite> callSitesByName(const std::vector<std::string>& folders);

// Every name (upper case) that a .cpp or .hpp file under the given folders
// of the source tree calls, tests or looks up by name, with the first file
// that does.
std::map<std::string, std::string> namesCalledByTheCode(const std::vector<std::string>& folders);

}  // namespace testsupport
