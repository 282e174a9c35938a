#include "support/demo_layouts.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

namespace fs = std::filesystem;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The directives of the demo's sources that describe structures: "table",
// "field", "fields" and "index" (records and folders are not layouts).
void readSource(const fs::path& txt, std::map<std::string, DemoLayout>* out) {
  std::ifstream in(txt);
  std::string line;
  int lineNo = 0;
  DemoLayout* cur = nullptr;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string word;
    ls >> word;
    auto bad = [&] { return std::runtime_error(txt.string() + ":" + std::to_string(lineNo) + ": " + line); };
    if (word == "table") {
      std::string file;
      ls >> file;
      // A table described twice (the accounting years) keeps its first layout.
      auto [it, added] = out->try_emplace(upper(file));
      cur = added ? &it->second : nullptr;
      if (cur) cur->file = upper(file);
    } else if (!cur) {
      continue;
    } else if (word == "field") {
      rt::dbf::FieldSpec f;
      if (!(ls >> f.name >> f.type >> f.len)) throw bad();
      if (!(ls >> f.dec)) f.dec = 0;
      cur->fields.push_back(f);
    } else if (word == "fields") {
      std::string prefix;
      int from = 0, to = 0, digits = 0;
      rt::dbf::FieldSpec f;
      if (!(ls >> prefix >> from >> to >> digits >> f.type >> f.len)) throw bad();
      if (!(ls >> f.dec)) f.dec = 0;
      for (int n = from; n <= to; ++n) {
        std::string num = std::to_string(n);
        while (static_cast<int>(num.size()) < digits) num = "0" + num;
        f.name = prefix + num;
        cur->fields.push_back(f);
      }
    } else if (word == "index" && cur->indexFile.empty()) {
      ls >> cur->indexFile;
      std::getline(ls, cur->indexKey);
      cur->indexKey.erase(0, cur->indexKey.find_first_not_of(' '));
    }
  }
}

const std::map<std::string, DemoLayout>& allLayouts() {
  static const std::map<std::string, DemoLayout> layouts = [] {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(YTAV_SOURCE_DIR "/demo"))
      if (e.is_regular_file() && e.path().extension() == ".txt") files.push_back(e.path());
    // The top folder's sources first, then the deeper ones, each in name order.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
      auto depth = [](const fs::path& p) { return std::distance(p.begin(), p.end()); };
      return depth(a) != depth(b) ? depth(a) < depth(b) : a < b;
    });
    std::map<std::string, DemoLayout> out;
    for (const fs::path& f : files) readSource(f, &out);
    return out;
  }();
  return layouts;
}

}  // namespace

const DemoLayout& demoLayout(std::string_view name) {
  std::string key = upper(name);
  if (key.find('.') == std::string::npos) key += ".DBF";
  const auto& all = allLayouts();
  auto it = all.find(key);
  if (it == all.end()) throw std::runtime_error("no demo table " + key);
  return it->second;
}

}  // namespace testsupport
