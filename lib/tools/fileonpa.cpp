// Module FILEONPA: Y_FILEONPATH.
#include "tools/fileonpa.hpp"

#include <sys/stat.h>

#include "runtime/xpr/registry.hpp"
#include "tools/pathval.hpp"
#include "tools/tools_int.hpp"
#include "tools/ytools.hpp"

namespace tools {

using rt::xpr::Args;
using rt::xpr::Value;

namespace {
// Any kind of entry counts, a directory too; a link whose target is gone does not, since stat
// follows links.
bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}
}  // namespace

std::string findOnPath(const std::string& file, std::string_view pathList, char listSeparator) {
  if (file.empty()) return "";
  if (exists(file)) return file;
  for (const std::string& dir : splitList(pathList, listSeparator)) {
    // An empty entry, as in "/bin::/usr/bin", is passed over and not taken for the current
    // directory.
    if (dir.empty()) continue;
    std::string candidate = addPath(file, dir, false, kMainFlavour);
    if (exists(candidate)) return candidate;
  }
  return "";
}

namespace {
Value fnFileonpath(Args& args) {
  if (!args[1].isText()) return Value::text("");
  // The list separator follows the path flavour: the utility flavour uses the semicolon of
  // Windows, the other the colon.
  char listSep = pathFlavour().utility ? ';' : ':';
  return Value::text(findOnPath(trimBoth(args[1].str()), systemEnv("PATH"), listSep));
}

constexpr rt::xpr::FunctionEntry kFileonpaFunctions[] = {{"Y_FILEONPATH", fnFileonpath}};
}  // namespace

void registerFileonpaFunctions() { rt::xpr::registerFunctions(kFileonpaFunctions); }

}  // namespace tools
