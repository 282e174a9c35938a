#include "support/called_names.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace testsupport {

std::vector<CallSite> callSitesInText(const std::string& source, const std::string& file) {
  static const std::regex call(
      R"re((?:callFunction|callFunctionOr|hasFunction|findFunction)\(\s*"([A-Za-z_][A-Za-z0-9_]*)")re");
  std::vector<CallSite> sites;
  for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) {
    CallSite site;
    site.name = (*it)[1].str();
    for (char& c : site.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    site.file = file;
    auto at = source.begin() + it->position(0);
    site.line = 1 + static_cast<int>(std::count(source.begin(), at, '\n'));
    sites.push_back(std::move(site));
  }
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
