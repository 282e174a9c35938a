/*
 * Finds where C++ source calls registry functions by a literal name, working on the text with
 * regular expressions and a small bracket matcher. callSitesInText takes the direct calls first,
 * then looks in the same text for helpers that pass a name parameter on to the registry, and
 * collects the literal names given to those. callSitesByName applies this to the source files of
 * whole folders, and namesCalledByTheCode reduces the result to one file per name. Helpers are
 * known per file: a call in another file to the same helper is not followed.
 */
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

// Only a literal directly after the parenthesis matches; group 1 is the name without its quotes.
const std::regex& registryCall() {
  static const std::regex call(
      R"re((?:callFunction|callFunctionOr|hasFunction|findFunction)\(\s*"([A-Za-z_][A-Za-z0-9_]*)")re");
  return call;
}

// The index just past the literal or the bracketed text that starts at
// `at` (unbalanced: the end). Literals inside brackets are skipped whole.
std::size_t pastGroup(std::string_view source, std::size_t at) {
  const char open = source[at];
  if (open == '"' || open == '\'') {
    for (std::size_t i = at + 1; i < source.size(); ++i) {
      // An escaped character is stepped over, so \" does not end the literal.
      if (source[i] == '\\') ++i;
      else if (source[i] == open) return i + 1;
    }
    return source.size();
  }
  int depth = 0;
  for (std::size_t i = at; i < source.size(); ++i) {
    const char c = source[i];
    // The recursive call returns the index past the literal and the loop adds one again, hence the
    // minus one. A bracket inside quotes therefore never counts: in (")") the group ends at the
    // last parenthesis.
    if (c == '"' || c == '\'') i = pastGroup(source, i) - 1;
    else if (c == '(' || c == '{' || c == '[') ++depth;
    else if ((c == ')' || c == '}' || c == ']') && --depth == 0) return i + 1;
  }
  return source.size();
}

// The items between the parenthesis at `open` and its closing one, split at
// the commas outside brackets (and, in a parameter list, outside template
// arguments), blanks trimmed.
std::vector<std::string> itemsAt(std::string_view source, std::size_t open, bool parameters) {
  const std::size_t end = pastGroup(source, open);
  std::vector<std::string> items;
  std::size_t from = open + 1;
  // A blank item is kept as an empty string, so the items after it hold their positions.
  auto push = [&](std::size_t to) {
    std::string_view item = source.substr(from, to - from);
    const std::size_t first = item.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) items.emplace_back();
    else items.emplace_back(item.substr(first, item.find_last_not_of(" \t\r\n") + 1 - first));
  };
  int angles = 0;
  for (std::size_t i = open + 1; i + 1 < end;) {
    const char c = source[i];
    if (c == '"' || c == '\'' || c == '(' || c == '{' || c == '[') {
      i = pastGroup(source, i);
      continue;
    }
    // In a parameter list the comma of std::map<int, int> must not split, or every later position
    // would shift by one. In call arguments "<" may be a comparison, so there it is not counted.
    if (parameters && c == '<') {
      ++angles;
    } else if (parameters && c == '>' && angles > 0) {
      --angles;
    } else if (c == ',' && angles == 0) {
      push(i);
      from = i + 1;
    }
    ++i;
  }
  if (end > open + 1) push(end - 1);
  // Empty parentheses yield one blank item, which means no items at all.
  if (items.size() == 1 && items[0].empty()) items.clear();
  return items;
}

bool isRegistryFunction(std::string_view name) {
  return name == "callFunction" || name == "callFunctionOr" || name == "hasFunction" || name == "findFunction";
}

// A function of a file that passes one of its parameters, a name, on to the
// registry: its calls with a literal in that place are calls by name too.
struct Helper {
  std::string name;
  std::size_t nameArgument = 0;  // from 0
};

// Looks at each name followed by a parenthesis, keeps those that read as a definition, and tests
// each parameter that is a string or character pointer against the body. The position recorded is
// the one whose argument addHelperSites reads.
std::vector<Helper> forwardingHelpers(const std::string& source) {
  static const std::regex head(R"re(\b([A-Za-z_][A-Za-z0-9_]*)\s*\()re");
  static const std::regex nameParameter(
      R"re((?:const\s+)?(?:char\s*\*|std::string_view|std::string\s*&?)\s*([A-Za-z_][A-Za-z0-9_]*)(?:\s*=[\s\S]*)?)re");
  std::vector<Helper> helpers;
  if (source.find("Function") == std::string::npos) return helpers;  // no registry call at all
  for (std::sregex_iterator it(source.begin(), source.end(), head), end; it != end; ++it) {
    const std::string name = (*it)[1].str();
    if (isRegistryFunction(name)) continue;
    // A definition: the parameter list closes (default arguments may hold
    // parentheses and braces) and the body opens, perhaps after "const".
    const std::size_t open = static_cast<std::size_t>(it->position(0) + it->length(0) - 1);
    std::size_t at = source.find_first_not_of(" \t\r\n", pastGroup(source, open));
    if (at != std::string::npos && source.compare(at, 5, "const") == 0)
      at = source.find_first_not_of(" \t\r\n", at + 5);
    // A call or a declaration, followed by something other than a brace, drops out here. An "if"
    // with a braced body gets through, and it is left to the parameter pattern below to reject its
    // condition.
    if (at == std::string::npos || source[at] != '{') continue;
    const std::vector<std::string> parameters = itemsAt(source, open, true);
    const std::string body = source.substr(at, pastGroup(source, at) - at);
    for (std::size_t k = 0; k < parameters.size(); ++k) {
      std::smatch parameter;
      if (!std::regex_match(parameters[k], parameter, nameParameter)) continue;
      // The parameter must stand alone as the first argument: a comma or the closing parenthesis
      // has to follow, so name + "X" does not count as passing the name on.
      const std::regex forwards("(?:callFunction|callFunctionOr|hasFunction|findFunction)\\(\\s*" + parameter[1].str() +
                                "\\s*[,)]");
      // Overloads can give the same name and position twice; a second entry would list each of
      // their calls twice.
      const bool known = std::any_of(helpers.begin(), helpers.end(),
                                     [&](const Helper& h) { return h.name == name && h.nameArgument == k; });
      if (!known && std::regex_search(body, forwards)) helpers.push_back({name, k});
    }
  }
  return helpers;
}

void addSite(const std::string& source, std::size_t at, std::string name, const std::string& file,
             std::vector<CallSite>* sites) {
  CallSite site;
  site.name = std::move(name);
  // Names are gathered in upper case, so spellings that differ only in case become one. The cast
  // is needed because toupper is undefined for negative char values.
  for (char& c : site.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  site.file = file;
  site.line = 1 + static_cast<int>(std::count(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  sites->push_back(std::move(site));
}

// The calls of `helper` with a literal name in its place.
void addHelperSites(const std::string& source, const std::string& file, const Helper& helper,
                    std::vector<CallSite>* sites) {
  static const std::regex literal(R"re("([A-Za-z_][A-Za-z0-9_]*)")re");
  const std::regex call("\\b" + helper.name + "\\s*\\(");
  for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) {
    const std::size_t open = static_cast<std::size_t>(it->position(0) + it->length(0) - 1);
    const std::vector<std::string> args = itemsAt(source, open, false);
    std::smatch name;
    // The size is checked first, since a call may leave out arguments that have defaults. The
    // helper's own definition also matches the call pattern, but its item is a parameter and not a
    // bare literal, so it adds no site.
    if (args.size() > helper.nameArgument && std::regex_match(args[helper.nameArgument], name, literal))
      addSite(source, static_cast<std::size_t>(it->position(0)), name[1].str(), file, sites);
  }
}

}  // namespace

const std::vector<OneProgramOnly>& namesOfOneProgramOnly() {
  static const std::vector<OneProgramOnly> list = {
      {"HLP_CF", "main",
       "the user's constants and functions are a module of the main program, which the utility may not reach: "
       "the formula help offers no item for them there"},
  };
  return list;
}

std::vector<CallSite> callSitesInText(const std::string& source, const std::string& file) {
  std::vector<CallSite> sites;
  for (std::sregex_iterator it(source.begin(), source.end(), registryCall()), end; it != end; ++it)
    addSite(source, static_cast<std::size_t>(it->position(0)), (*it)[1].str(), file, &sites);
  for (const Helper& helper : forwardingHelpers(source)) addHelperSites(source, file, helper, &sites);
  // Helper calls were appended after the direct ones, so sorting restores source order; being
  // stable, it keeps direct calls first on a shared line.
  std::stable_sort(sites.begin(), sites.end(), [](const CallSite& a, const CallSite& b) { return a.line < b.line; });
  return sites;
}

std::vector<CallSite> callSitesByName(const std::vector<std::string>& folders) {
  std::vector<CallSite> sites;
  for (const std::string& folder : folders) {
    std::filesystem::path root = std::filesystem::path(YTAV_SOURCE_DIR) / folder;
    // A folder that does not exist is skipped without an error, so a misspelt one simply adds no
    // sites.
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
      // Paths are relative to the source root with forward slashes, so they read the same on each
      // platform.
      std::string file = std::filesystem::relative(path, YTAV_SOURCE_DIR).generic_string();
      for (CallSite& site : callSitesInText(source, file)) sites.push_back(std::move(site));
    }
  }
  return sites;
}

std::map<std::string, std::string> namesCalledByTheCode(const std::vector<std::string>& folders) {
  std::map<std::string, std::string> names;
  // emplace leaves an existing entry alone, so a name keeps the first file that calls it, in the
  // order of the folders and then of the sorted paths.
  for (const CallSite& site : callSitesByName(folders)) names.emplace(site.name, site.file);
  return names;
}

}  // namespace testsupport
