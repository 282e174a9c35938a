#include "support/called_names.hpp"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace testsupport {

std::map<std::string, std::string> namesCalledByTheCode(const std::vector<std::string>& folders) {
  const std::regex call(R"re((?:callFunction|callFunctionOr|hasFunction|findFunction)\(\s*"([A-Za-z_][A-Za-z0-9_]*)")re");
  std::map<std::string, std::string> names;
  for (const std::string& folder : folders) {
    std::filesystem::path root = std::filesystem::path(YTAV_SOURCE_DIR) / folder;
    if (!std::filesystem::exists(root)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".hpp") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      std::string source = text.str();
      for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) {
        std::string name = (*it)[1].str();
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        names.emplace(name, std::filesystem::relative(entry.path(), YTAV_SOURCE_DIR).string());
      }
    }
  }
  return names;
}

}  // namespace testsupport
