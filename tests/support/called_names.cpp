#include "support/called_names.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string_view>

namespace testsupport {

namespace {

const std::regex& registryCall() {
  static const std::regex call(
      R"re((?:callFunction|callFunctionOr|hasFunction|findFunction)\(\s*"([A-Za-z_][A-Za-z0-9_]*)")re");
  return call;
}

// The text of the braces opening at `open` (unbalanced: to the end).
std::string_view braced(std::string_view source, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < source.size(); ++i) {
    if (source[i] == '{') ++depth;
    else if (source[i] == '}' && --depth == 0) return source.substr(open, i + 1 - open);
  }
  return source.substr(open);
}

// The functions of a file that pass their first parameter, a name, on to the
// registry: their calls with a literal first argument are calls by name too.
std::vector<std::string> forwardingHelpers(const std::string& source) {
  static const std::regex head(
      R"re(\b([A-Za-z_][A-Za-z0-9_]*)\s*\(\s*(?:const\s+)?(?:char\s*\*|std::string_view|std::string\s*&?)\s*([A-Za-z_][A-Za-z0-9_]*)\s*[,)])re");
  std::vector<std::string> helpers;
  for (std::sregex_iterator it(source.begin(), source.end(), head), end; it != end; ++it) {
    // A definition: the parameter list closes (default arguments may hold
    // parentheses and braces) and the body opens, perhaps after "const".
    std::size_t at = source.find('(', static_cast<std::size_t>(it->position(0)));
    int depth = 0;
    for (; at < source.size(); ++at) {
      if (source[at] == '(') ++depth;
      else if (source[at] == ')' && --depth == 0) break;
    }
    at = source.find_first_not_of(" \t\r\n", at + 1);
    if (at != std::string::npos && source.compare(at, 5, "const") == 0)
      at = source.find_first_not_of(" \t\r\n", at + 5);
    if (at == std::string::npos || source[at] != '{') continue;
    // The registry's own functions are no helpers of a caller.
    const std::string name = (*it)[1].str();
    if (name == "callFunction" || name == "callFunctionOr" || name == "hasFunction" || name == "findFunction") continue;
    std::string_view body = braced(source, at);
    const std::regex forwards("(?:callFunction|callFunctionOr|hasFunction|findFunction)\\(\\s*" + (*it)[2].str() +
                              "\\s*[,)]");
    if (std::regex_search(body.begin(), body.end(), forwards) &&
        std::find(helpers.begin(), helpers.end(), name) == helpers.end())
      helpers.push_back(name);
  }
  return helpers;
}

void addSites(const std::string& source, const std::string& file, const std::regex& call,
              std::vector<CallSite>* sites) {
  for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) {
    CallSite site;
    site.name = (*it)[1].str();
    for (char& c : site.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    site.file = file;
    auto at = source.begin() + it->position(0);
    site.line = 1 + static_cast<int>(std::count(source.begin(), at, '\n'));
    sites->push_back(std::move(site));
  }
}

}  // namespace

std::vector<CallSite> callSitesInText(const std::string& source, const std::string& file) {
  std::vector<CallSite> sites;
  addSites(source, file, registryCall(), &sites);
  for (const std::string& helper : forwardingHelpers(source))
    addSites(source, file, std::regex("\\b" + helper + R"re(\(\s*"([A-Za-z_][A-Za-z0-9_]*)")re"), &sites);
  std::stable_sort(sites.begin(), sites.end(), [](const CallSite& a, const CallSite& b) { return a.line < b.line; });
  return sites;
}

std::vector<CallSite> callSitesByName(const std::vector<std::string>& folders) {
  std::vector<CallSite> sites;
  for (const std::string& folder : folders) {
    std::filesystem::path root = std::filesystem::path(YTAV_SOURCE_DIR) / folder;
    if (!std::filesystem::exists(root)) continue;
    // Sorted, so the figures and the listing read the same on every machine.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      std::string ext = entry.path().extension().string();
      if (ext == ".cpp" || ext == ".hpp") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& path : files) {
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      std::string source = text.str();
      std::string file = std::filesystem::relative(path, YTAV_SOURCE_DIR).generic_string();
      for (CallSite& site : callSitesInText(source, file)) sites.push_back(std::move(site));
    }
  }
  return sites;
}

std::map<std::string, std::string> namesCalledByTheCode(const std::vector<std::string>& folders) {
  std::map<std::string, std::string> names;
  for (const CallSite& site : callSitesByName(folders)) names.emplace(site.name, site.file);
  return names;
}

}  // namespace testsupport
