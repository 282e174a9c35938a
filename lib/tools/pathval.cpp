// Module PATHVAL: path syntax and forms, name parts, the file-name case and
// the directory operations of both programs.
#include "tools/pathval.hpp"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "runtime/xpr/state_reset.hpp"
#include "ui/records.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/xsales.hpp"
#include "tools/dirdbf.hpp"
#include "tools/textio.hpp"
#include "tools/tools_int.hpp"
#include "tools/xlinux.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace tools {

using rt::xpr::Args;
using rt::xpr::Value;

namespace {
// The separator style of the whole run, held in one function-local static. It starts as the main
// flavour; setPathFlavour overwrites it for every later call that takes the default flavour
// argument, so the flavour has to be set before paths are handled.
PathFlavour& flavourSlot() {
  static PathFlavour flavour = kMainFlavour;
  return flavour;
}
int& caseSlot() {
  static int fileCaseSetting = kCaseUpper;
  return fileCaseSetting;
}
bool isSep(char c, const PathFlavour& f) { return c == f.separator; }
// A drive prefix exists only in the utility flavour. In the main flavour "C:x" is an ordinary
// name, because ":" is a legal character there.
bool hasDrive(std::string_view p, const PathFlavour& f) {
  return f.utility && p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}
// Both slashes are refused in both flavours, so a path still holding the other system's separator
// is invalid until translateSeparators has run. The wildcards are refused too; pathLevels gets
// them past this test by replacing them first.
bool validNameChars(std::string_view name, const PathFlavour& f) {
  for (char c : name)
    if (c == '\\' || c == '/' || c == '*' || c == '?' || (f.utility && c == ':')) return false;
  return true;
}
}  // namespace

const PathFlavour& pathFlavour() { return flavourSlot(); }
void setPathFlavour(const PathFlavour& flavour) { flavourSlot() = flavour; }

std::string systemEnv(std::string_view name) {
  // A string_view need not end in a zero byte, which getenv requires, hence the temporary string.
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::string(v) : std::string();
}

// ---------------------------------------------------------------- syntax

std::optional<int> pathLevels(std::string_view pathIn, bool wildcardsToUnderscore, const PathFlavour& f) {
  std::string p(pathIn);
  if (wildcardsToUnderscore) {
    std::size_t last = p.rfind(f.separator);
    std::size_t from = last == std::string::npos ? 0 : last + 1;
    for (std::size_t i = from; i < p.size(); ++i)
      if (p[i] == '*' || p[i] == '?') p[i] = '_';
  }
  if (p.empty()) return std::nullopt;
  std::size_t i = 0;
  // The number of leading separators selects the form: none is relative or starts with a drive,
  // one is absolute, two is a network resource (utility only), and three or more are invalid.
  std::size_t leading = 0;
  while (leading < p.size() && isSep(p[leading], f)) ++leading;
  bool absolute = false;
  // Reads one name up to the next separator; false when empty or invalid.
  auto readName = [&](std::string& out) {
    std::size_t end = i;
    while (end < p.size() && !isSep(p[end], f)) ++end;
    out = p.substr(i, end - i);
    i = end;
    return !out.empty() && validNameChars(out, f);
  };
  if (leading >= 3) return std::nullopt;
  if (leading == 2) {
    if (!f.utility) return std::nullopt;
    i = 2;
    std::string server, share;
    // The server must be followed by a separator and a share, so "\\srv" alone is invalid, while
    // "\\srv\data" is valid with depth 0.
    if (!readName(server) || i >= p.size() || !isSep(p[i], f)) return std::nullopt;
    ++i;
    if (!readName(share)) return std::nullopt;
    // Server and share together act as the root: they add nothing to the depth, and ".." cannot
    // climb above the share.
    absolute = true;
    if (i < p.size()) ++i;  // the separator after the share
    if (i < p.size() && isSep(p[i], f)) return std::nullopt;
  } else if (leading == 1) {
    absolute = true;
    i = 1;
  } else if (hasDrive(p, f)) {
    // The drive is stepped over here because its ":" would fail the name check. Without a
    // separator after it the path stays relative, so "C:..\x" is accepted with depth 0, but
    // "C:\..\x" is not.
    i = 2;
    if (i < p.size() && isSep(p[i], f)) {
      absolute = true;
      ++i;
      if (i < p.size() && isSep(p[i], f)) return std::nullopt;
    }
  }
  int level = 0;
  while (i < p.size()) {
    std::string name;
    std::size_t start = i;
    std::size_t end = i;
    while (end < p.size() && !isSep(p[end], f)) ++end;
    name = p.substr(start, end - start);
    i = end;
    if (name.empty()) return std::nullopt;  // two separators together
    // The test for ".." comes before the name check, as its characters would pass as a plain name
    // and count up. A relative path may go below zero: "../../a" gives -1, -2, -1. An absolute one
    // fails at the first step below its root, so "/a/../.." is refused.
    if (name == "..") {
      --level;
      if (absolute && level < 0) return std::nullopt;
    } else {
      if (!validNameChars(name, f)) return std::nullopt;
      ++level;
    }
    if (i < p.size()) ++i;  // the separator; a trailing one is allowed
  }
  return level;
}

bool isDriveOnly(std::string_view path, const PathFlavour& f) { return hasDrive(path, f) && path.size() == 2; }

// ---------------------------------------------------------------- forms

std::string translateSeparators(std::string_view path, char target) {
  std::string out(path);
  // Any target other than 'L' is treated as 'W'; targetOf checks the letter for script callers.
  char from = target == 'L' ? '\\' : '/';
  char to = target == 'L' ? '/' : '\\';
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

std::string absolutePath(std::string_view pathIn, const PathFlavour& f, std::string_view currentDir,
                         std::string_view currentDrive) {
  std::string p(pathIn);
  std::string sep(1, f.separator);
  // The current directory comes without a leading separator, so one is put in front. At the root
  // it is empty and the separator after it is left out too; otherwise "x" would become "//x"
  // instead of "/x".
  auto underCurrent = [&](const std::string& rest) {
    return currentDir.empty() ? sep + rest : sep + std::string(currentDir) + sep + rest;
  };
  if (!f.utility) {
    if (!p.empty() && isSep(p[0], f)) return p;
    return underCurrent(p);
  }
  // This must precede the drive logic, which would see a leading separator and prefix the current
  // drive; pathLevels then refuses the result for its doubled separator.
  if (p.size() >= 2 && isSep(p[0], f) && isSep(p[1], f)) return p;  // a network resource
  std::string drive = hasDrive(p, f) ? p.substr(0, 2) : std::string(currentDrive);
  std::string rest = hasDrive(p, f) ? p.substr(2) : p;
  // With drive "C:" and directory "work", "\x" becomes "C:\x", while "x" and "C:x" both become
  // "C:\work\x". Nothing is validated or folded here; canonicalPath does that.
  if (!rest.empty() && isSep(rest[0], f)) return drive + rest;
  return drive + underCurrent(rest);
}

std::optional<std::string> canonicalPath(std::string_view path, const PathFlavour& f, std::string_view currentDir,
                                         std::string_view currentDrive) {
  std::string abs = absolutePath(path, f, currentDir, currentDrive);
  // The check comes first because the code below relies on it: a network path has both server and
  // share, no two separators meet inside the path, and no ".." climbs above the root. Wildcards
  // are tolerated in the last component, so a search mask can be made canonical.
  if (!pathLevels(abs, true, f)) return std::nullopt;
  std::string sep(1, f.separator);
  std::string prefix;
  std::size_t i = 0;
  if (f.utility && abs.size() >= 2 && isSep(abs[0], f) && isSep(abs[1], f)) {
    std::size_t serverEnd = abs.find(f.separator, 2);
    std::size_t shareEnd = abs.find(f.separator, serverEnd + 1);
    // Nothing follows the share, so there is no ".." to fold.
    if (shareEnd == std::string::npos) return abs;
    // The prefix always ends in a separator and is never split into parts, so folding cannot
    // remove the share, the drive or the root.
    prefix = abs.substr(0, shareEnd + 1);
    i = shareEnd + 1;
  } else if (hasDrive(abs, f)) {
    prefix = abs.substr(0, 2) + sep;
    i = abs.size() > 2 && isSep(abs[2], f) ? 3 : 2;
  } else {
    prefix = sep;
    i = 1;
  }
  std::vector<std::string> parts;
  // A trailing separator is remembered because splitting loses it. "/srv/app/../data/" collects
  // srv and app, drops app, adds data and gives "/srv/data/".
  bool trailing = abs.size() > i && isSep(abs.back(), f);
  while (i < abs.size()) {
    std::size_t end = abs.find(f.separator, i);
    if (end == std::string::npos) end = abs.size();
    std::string name = abs.substr(i, end - i);
    if (name == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!name.empty()) {
      parts.push_back(name);
    }
    i = end + 1;
  }
  std::string out = prefix;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += sep;
    out += parts[k];
  }
  // With no parts left the prefix already ends in a separator: "/a/../" gives "/", not "//".
  if (trailing && !parts.empty()) out += sep;
  return out;
}

std::string mapEnvironmentPrefix(std::string_view path, const EnvLookup& env, std::string& error, bool& badName) {
  error.clear();
  badName = false;
  // Only a "%" in the first position starts a variable, and without a closing one the text passes
  // as it is, with no error.
  if (path.empty() || path[0] != '%') return std::string(path);
  std::size_t close = path.find('%', 1);
  if (close == std::string_view::npos) return std::string(path);
  std::string name(path.substr(1, close - 1));
  if (!validEnvName(name)) {
    // Both failures fill error, but only a malformed name sets badName. The path "%%" ends up here
    // too, since its name is empty.
    badName = true;
    error = "Variabila de mediu incorecta la mapare: %" + name + "%";
    return std::string(path);
  }
  std::string value = trimBoth(env(name));
  // The value was trimmed first, so a variable holding only spaces counts as undefined.
  if (value.empty()) {
    error = "Variabila de mediu: " + name + " nu este definita !";
    return std::string(path);
  }
  return value + std::string(path.substr(close + 1));
}

std::vector<std::pair<std::string, std::string>> driveMappings(const EnvLookup& env) {
  std::vector<std::pair<std::string, std::string>> out;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string value = env(std::string(1, letter));
    if (!value.empty()) out.emplace_back(std::string(1, letter) + ":", value);
  }
  // Longest first lets a mapping of /srv/app win over one of /srv, since stationPath stops at its
  // first match. The stable sort keeps letter order among values of equal length.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
  return out;
}

std::string stationPath(std::string_view canonical, const std::vector<std::pair<std::string, std::string>>& mappings,
                        bool linuxStation, const PathFlavour& f) {
  std::string out(canonical);
  for (const auto& [drive, rawValue] : mappings) {
    std::string value = trimBoth(rawValue);
    // A share given with a trailing separator matches the same paths.
    while (value.size() > 1 && (value.back() == '/' || value.back() == '\\')) value.pop_back();
    if (value.empty() || !out.starts_with(value)) continue;
    // Only at a directory boundary: /srv must not claim /srvx.
    bool boundary = out.size() == value.size() || out[value.size()] == '/' || out[value.size()] == '\\' ||
                    value.back() == '/' || value.back() == '\\';
    if (!boundary) continue;
    // With S: mapped to /srv/app, "/srv/app/x" becomes "S:/x" here, and the loop below turns it
    // into "S:\x" for a Windows station.
    out = drive + out.substr(value.size());
    break;
  }
  (void)f;
  // Separators are converted even when no mapping matched, so an unmapped path also comes back in
  // the station's style.
  char target = linuxStation ? '/' : '\\';
  for (char& c : out)
    if (c == '/' || c == '\\') c = target;
  return out;
}

std::string addPath(std::string_view nameIn, std::string_view dirIn, bool addSeparator, const PathFlavour& f) {
  std::string name = trimBoth(nameIn);
  std::string out;
  // A name that already starts at a root or carries a drive stands on its own, and the directory
  // is ignored.
  if ((!name.empty() && isSep(name[0], f)) || hasDrive(name, f)) {
    out = name;
  } else {
    std::string dir = trimBoth(dirIn);
    // A bare drive gets no separator: "C:" with "x" gives "C:x", relative to that drive, where
    // "C:\x" would mean its root. An empty directory stays empty for the same reason, so the name
    // does not move to the root.
    if (!dir.empty() && !isDriveOnly(dir, f) && !isSep(dir.back(), f)) dir += f.separator;
    out = dir + name;
  }
  return addSeparator ? addSlash(out, f) : out;
}

// ---------------------------------------------------------- name parts

std::string addSlash(std::string_view path, const PathFlavour& f) {
  std::string p = trimBoth(path);
  // An empty path stays empty; a separator added to it would turn "no directory" into the root.
  if (p.empty() || isDriveOnly(p, f) || isSep(p.back(), f)) return p;
  return p + f.separator;
}

std::string cutSlash(std::string_view path, const PathFlavour& f) {
  std::string p = trimBoth(path);
  // At most one separator goes, and a lone "/" becomes empty. Callers that can meet the root
  // handle this themselves, as makeDirectories and Y_FDEXIST do.
  if (!p.empty() && isSep(p.back(), f)) p.pop_back();
  return p;
}

std::string directoryPart(std::string_view path, const PathFlavour& f) {
  if (!pathLevels(path, true, f)) return "";
  std::size_t last = path.rfind(f.separator);
  if (last != std::string_view::npos) return std::string(path.substr(0, last + 1));
  return hasDrive(path, f) ? std::string(path.substr(0, 2)) : std::string();
}

std::string fileNamePart(std::string_view path, const PathFlavour& f) {
  std::size_t last = path.rfind(f.separator);
  if (last != std::string_view::npos) return std::string(path.substr(last + 1));
  if (hasDrive(path, f)) return std::string(path.substr(2));
  return std::string(path);
}

std::string fileBaseName(std::string_view path, const PathFlavour& f) {
  std::string name = fileNamePart(path, f);
  std::size_t dot = name.rfind('.');
  // The last dot divides the name: "a.tar.gz" has base "a.tar" and extension "gz", and ".profile"
  // has an empty base.
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string fileExtension(std::string_view path, const PathFlavour& f) {
  std::string name = fileNamePart(path, f);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string drivePart(std::string_view path, const PathFlavour& f) {
  return hasDrive(path, f) ? std::string(path.substr(0, 2)) : std::string();
}

bool validFileName(std::string_view name, const PathFlavour& f) { return !name.empty() && validNameChars(name, f); }

bool validEnvName(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::string fromFirstDigit(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && !std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  return std::string(text.substr(i));
}

std::string alignExtension(std::string_view name) {
  if (name.empty() || name[0] == '.') return std::string(name);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string(name);
  std::string base(name.substr(0, dot));
  // The resize cuts as well as pads, so the extension always starts at the tenth character:
  // "report.txt" becomes "report", three spaces, "txt". Names without a dot or starting with one
  // were returned unpadded above.
  base.resize(9, ' ');
  return base + std::string(name.substr(dot + 1, 3));
}

std::string fillNameTemplate(std::string_view tmpl, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out(tmpl);
  // Each pair works on the output of the one before, so a longer placeholder has to precede any
  // shorter one it contains.
  for (const auto& [from, to] : pairs) out = replaceAll(out, from, to);
  return out;
}

// ------------------------------------------------------- file-name case

int fileCase() { return caseSlot(); }

int setFileCase(int newCase, bool force) {
  int previous = caseSlot();
  if (pathFlavour().utility && !force) return previous;
  // A value outside 0 to 2 is ignored without an error, and the previous setting is still
  // returned.
  if (newCase >= kCaseUnchanged && newCase <= kCaseUpper) caseSlot() = newCase;
  return previous;
}

std::string systemFileName(std::string_view path) {
  // Either slash ends the directory part here, whatever the flavour. In upper case mode
  // "/Data/abc.dbf" becomes "/Data/ABC.DBF".
  std::size_t last = path.find_last_of("/\\");
  std::size_t from = last == std::string_view::npos ? 0 : last + 1;
  std::string out(path);
  std::string name = out.substr(from);
  if (caseSlot() == kCaseUpper) name = upperAscii(name);
  else if (caseSlot() == kCaseLower) name = lowerAscii(name);
  return out.substr(0, from) + name;
}

// ------------------------------------------------------------ system

bool isDirectory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string currentDirectory() {
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  if (ec) return "";
  while (!cwd.empty() && cwd[0] == '/') cwd.erase(0, 1);
  return cwd;
}

bool copyFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  // The rights are set only after a successful copy, and a failure there makes the whole call
  // false although the file has been written.
  return !ec && ensureStandardRights(to);
}

bool makeDirectories(const std::string& path) {
  // The host's own flavour is used even when the run has the utility flavour, because the loop
  // below splits at "/" and passes the pieces to mkdir.
  std::string abs = cutSlash(absolutePath(path, kMainFlavour, currentDirectory(), ""), kMainFlavour);
  if (abs.empty()) abs = "/";
  if (isDirectory(abs)) return true;
  // Starting at 1 skips the root. For "/a/b" the loop tries "/a", then "/a/b", and ends with pos 5
  // past the length 4.
  std::size_t pos = 1;
  while (pos <= abs.size()) {
    std::size_t end = abs.find('/', pos);
    if (end == std::string::npos) end = abs.size();
    std::string partial = abs.substr(0, end);
    if (!isDirectory(partial)) {
      // EEXIST is tolerated because another process may create the directory between the test and
      // the call. If a plain file holds the name instead, the final isDirectory gives the true
      // answer.
      if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) break;
      // The process umask reduces the mode given to mkdir, so the rights are set again explicitly,
      // but only on directories that were missing before.
      ensureStandardRights(partial);
    }
    pos = end + 1;
  }
  return isDirectory(abs);
}

// --------------------------------------------------------------- bindings

namespace {

using rt::xpr::textOr;

// The flag is separate from the list because an empty list is a valid result; without it, a
// machine with no mappings would read the environment at every call.
struct DriveMappingCache {
  bool built = false;
  std::vector<std::pair<std::string, std::string>> list;
};
DriveMappingCache& driveMappingCache() {
  static DriveMappingCache cache;
  return cache;
}

std::vector<std::pair<std::string, std::string>>& cachedDriveMappings() {
  DriveMappingCache& cache = driveMappingCache();
  if (!cache.built) {
    cache.list = driveMappings(systemEnv);
    cache.built = true;
  }
  return cache.list;
}

// Absolute directories saved by Y_PUSHD for Y_POPD, the latest at the back, shared by the whole
// run.
std::vector<std::string>& directoryStack() {
  static std::vector<std::string> stack;
  return stack;
}

std::string currentDrive() { return pathFlavour().utility ? "C:" : ""; }

char targetOf(Args& args, int argNo) {
  // Without an argument the target follows the running program's own flavour.
  if (args[argNo].isNil()) return pathFlavour().utility ? 'W' : 'L';
  std::string t = upperAscii(trimBoth(textOr(args[argNo])));
  if (t == "L" || t == "W") return t[0];
  fatalEnd(1, "y_TrPath() -targetOS -parametru eronat !");
}

// Y_MAPPATH with its fatal or quiet failure.
std::string mapPath(const std::string& path, bool noFatal, std::string* errorOut) {
  std::string error;
  bool badName = false;
  std::string out = mapEnvironmentPrefix(path, systemEnv, error, badName);
  if (errorOut) *errorOut = error;
  if (!error.empty() && !noFatal) {
    std::string message = error;
    // The quiet form of the message starts with a capital and the fatal form with a small letter.
    // Index 0 exists because the error was just found non-empty.
    message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    fatalEnd(1, message);
  }
  return out;
}

Value fnPathvalid(Args& args) {
  std::optional<int> levels;
  if (args[1].isText()) {
    bool g = upperAscii(textOr(args[3])).find('G') != std::string::npos;
    levels = pathLevels(args[1].str(), g, pathFlavour());
  }
  // The depth goes back through argument 2 and is 0 for an invalid path too, so only the return
  // value tells that from a valid path of depth 0.
  args.assign(2, Value::number(levels.value_or(0)));
  return Value::logical(levels.has_value());
}

Value fnFdexist(Args& args) {
  if (!args[1].isText()) return Value::text("");
  std::string p = trimBoth(args[1].str());
  // The length test keeps a lone separator, which cutSlash would turn into an empty and therefore
  // invalid path.
  if (p.size() > 1) p = cutSlash(p);
  if (pathFlavour().utility && isDriveOnly(p, pathFlavour())) return Value::text("V");
  if (!pathLevels(p, false, pathFlavour())) return Value::text("");
  struct stat st{};
  // Files carry the run's case; a directory keeps its own.
  if (::stat(systemFileName(p).c_str(), &st) == 0) return Value::text(S_ISDIR(st.st_mode) ? "D" : "F");
  // The second attempt uses the name as written and accepts only a directory, so a file whose name
  // differs from the run's case setting is reported as absent.
  if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Value::text("D");
  return Value::text("");
}

Value fnAbspath(Args& args) {
  // An undefined variable ends the run here. Unlike Y_TRUEPATH, the result is not checked and
  // keeps its ".." components.
  std::string p = osPath(trimBoth(args.text(1)), false, nullptr);
  return Value::text(absolutePath(p, pathFlavour(), currentDirectory(), currentDrive()));
}

Value fnTruepath(Args& args) { return Value::text(truePath(args.text(1))); }

Value fnOspath(Args& args) {
  std::string error;
  std::string out = osPath(args.text(1), args.logicalOr(2, false), &error);
  args.assign(3, Value::text(error));
  return Value::text(out);
}

Value fnMappath(Args& args) {
  std::string error;
  std::string out = mapPath(args.text(1), args.logicalOr(2, false), &error);
  args.assign(3, Value::text(error));
  return Value::text(out);
}

Value fnTrpath(Args& args) { return Value::text(translateSeparators(args.text(1), targetOf(args, 2))); }

Value fnStpath(Args& args) { return Value::text(stationPathOf(args.text(1))); }

Value fnAddpath(Args& args) {
  return Value::text(addPath(textOr(args[1]), textOr(args[2]), args.logicalOr(3, false), pathFlavour()));
}

Value fnAddsl(Args& args) { return Value::text(addSlash(args.text(1))); }
Value fnCutsl(Args& args) { return Value::text(cutSlash(args.text(1))); }
Value fnPath(Args& args) { return Value::text(directoryPart(args.text(1))); }
Value fnFilename(Args& args) { return Value::text(fileNamePart(args.text(1))); }
Value fnFilefname(Args& args) { return Value::text(fileBaseName(args.text(1))); }
Value fnFileext(Args& args) { return Value::text(fileExtension(args.text(1))); }
Value fnDrive(Args& args) { return Value::text(drivePart(textOr(args[1]))); }
Value fnCurdrive(Args&) { return Value::text(currentDrive()); }

Value fnResource(Args& args) {
  if (!pathFlavour().utility || !args[1].isText()) return Value::logical(false);
  const std::string& p = args[1].str();
  // The syntax check demands a share as well, so "\\srv\data" is a resource and "\\srv" is not.
  // The machine itself is not contacted.
  return Value::logical(p.size() >= 2 && p[0] == '\\' && p[1] == '\\' && pathLevels(p, false, pathFlavour()));
}

Value fnAllf(Args&) { return Value::text(pathFlavour().utility ? "*.*" : "*"); }
Value fnValfname(Args& args) { return Value::logical(args[1].isText() && validFileName(args[1].str())); }
Value fnValenvname(Args& args) { return Value::logical(args[1].isText() && validEnvName(args[1].str())); }
Value fnDeltodigit(Args& args) { return Value::text(fromFirstDigit(args.text(1))); }

Value fnIsdir(Args& args) { return Value::logical(args[1].isText() && isDirectory(args[1].str())); }

Value fnFileex(Args& args) {
  if (!args[1].isText()) return Value::logical(false);
  const std::string& p = args[1].str();
  // A mask is true when at least one entry matches. A plain name must be something other than a
  // directory, and it is tested as given, without the case setting that Y_FDEXIST applies.
  if (p.find_first_of("*?") != std::string::npos) return Value::logical(!listDirectory(p, "HS").empty());
  struct stat st{};
  return Value::logical(::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode));
}

Value fnDiskchange(Args& args) {
  if (!args[1].isText() || drivePart(args[1].str()).empty()) return Value::number(-1);
  return Value::number(0);  // one file system: every drive is already current
}

Value fnDirchange(Args& args) {
  if (!args[1].isText()) return Value::number(-1);
  if (::chdir(args[1].str().c_str()) == 0) return Value::number(0);
  return Value::number(dosErrorCode(errno));
}

Value fnDirremove(Args& args) { return Value::logical(args[1].isText() && ::rmdir(args[1].str().c_str()) == 0); }

Value fnPushd(Args& args) {
  // The directory is read before the change and gets back the leading "/" that currentDirectory
  // strips. It is stacked only after chdir succeeds, so a failed push leaves the stack as it was.
  std::string here = "/" + currentDirectory();
  if (!args[1].isText() || ::chdir(args[1].str().c_str()) != 0) return Value::logical(false);
  directoryStack().push_back(here);
  return Value::logical(true);
}

Value fnPopd(Args&) {
  auto& stack = directoryStack();
  if (stack.empty()) return Value::logical(false);
  std::string back = stack.back();
  // The entry is removed before the change is tried, so a failed return still uses it up.
  stack.pop_back();
  return Value::logical(::chdir(back.c_str()) == 0);
}

Value fnSetfilecase(Args& args) {
  // A missing argument means upper case, so a call without arguments sets the case rather than
  // just reading it.
  int newCase = rt::xpr::toInt(args.numberOr(1, kCaseUpper));
  return Value::number(setFileCase(newCase, args.logicalOr(2, false)));
}

Value fnCopyfile(Args& args) {
  return Value::logical(args[1].isText() && args[2].isText() && copyFile(args[1].str(), args[2].str()));
}

Value fnMd(Args& args) { return Value::logical(args[1].isText() && makeDirectories(args[1].str())); }

Value fnTrsffname(Args& args) {
  const std::string& tmpl = args.text(1);
  std::vector<std::pair<std::string, std::string>> pairs;
  const Value& given = args[2];
  if (given.isNil() || (given.isArray() && given.arr()->empty())) {
    Value fiscal = startup::companyField("COD_FISCAL");
    std::string cif = fiscal.isText() ? trimBoth(fromFirstDigit(fiscal.str())) : std::string();
    rt::xpr::VarCell working = rt::xpr::findVariable(vars::kDataappl);
    Ymd d = working && working->isDate() ? ymdFromJulian(working->julian()) : Ymd{};
    char year[16] = "", month[16] = "";
    // Without a working date the year and month stay empty, and their placeholders vanish from the
    // name.
    if (d.year > 0) {
      std::snprintf(year, sizeof year, "%04d", d.year);
      std::snprintf(month, sizeof month, "%02d", d.month);
    }
    std::string y(year);
    // "aaaa" must come before "aa": for 2024 the template "aaaa" gives "2024", while the other
    // order would give "2424".
    pairs = {{"cif", cif}, {"aaaa", y}, {"aa", y.size() == 4 ? y.substr(2) : y}, {"ll", month}, {"ss", stationId()}};
  } else if (given.isArray()) {
    for (const Value& e : *given.arr()) {
      // A pair that is too short or holds anything but text ends the run, rather than producing a
      // wrong file name.
      if (!e.isArray() || e.arr()->size() < kNamePairSize || !ui::el(e, kNpPlaceholder).isText() ||
          !ui::el(e, kNpReplacement).isText())
        fatalEnd(1, "parametru eronat in y_TrsfFname()");
      pairs.emplace_back(trimBoth(ui::elText(e, kNpPlaceholder)), trimBoth(ui::elText(e, kNpReplacement)));
    }
  } else {
    fatalEnd(1, "tip parametru eronat in y_TrsfFname()");
  }
  return Value::text(fillNameTemplate(tmpl, pairs));
}

Value fnAlignext(Args& args) { return Value::text(alignExtension(args.text(1))); }

constexpr rt::xpr::FunctionEntry kPathFunctions[] = {
    {"Y_PATHVALID", fnPathvalid}, {"Y_FDEXIST", fnFdexist},     {"Y_ABSPATH", fnAbspath},
    {"Y_TRUEPATH", fnTruepath},   {"Y_OSPATH", fnOspath},       {"Y_MAPPATH", fnMappath},
    {"Y_TRPATH", fnTrpath},       {"Y_STPATH", fnStpath},       {"Y_ADDPATH", fnAddpath},
    {"Y_ADDSL", fnAddsl},         {"Y_CUTSL", fnCutsl},         {"Y_PATH", fnPath},
    {"Y_FILENAME", fnFilename},   {"Y_FILE", fnFilename},       {"Y_FILEFNAME", fnFilefname},
    {"Y_FILEEXT", fnFileext},     {"Y_DRIVE", fnDrive},         {"Y_CURDRIVE", fnCurdrive},
    {"Y_RESOURCE", fnResource},   {"Y_ALLF", fnAllf},           {"Y_VALFNAME", fnValfname},
    {"Y_VALENVNAME", fnValenvname}, {"Y_DELTODIGIT", fnDeltodigit}, {"Y_ISDIR", fnIsdir},
    {"Y_FILEEX", fnFileex},       {"Y_DISKCHANGE", fnDiskchange}, {"Y_DIRCHANGE", fnDirchange},
    {"Y_DIRREMOVE", fnDirremove}, {"Y_PUSHD", fnPushd},         {"Y_POPD", fnPopd},
    {"Y_SETFILECASE", fnSetfilecase}, {"Y_COPYFILE", fnCopyfile}, {"Y_MD", fnMd},
    {"Y_TRSFFNAME", fnTrsffname}, {"Y_ALIGNEXT", fnAlignext},
};

}  // namespace

std::string truePath(const std::string& pathIn) {
  std::string path = trimBoth(pathIn);
  // The environment prefix is mapped before the path is made absolute, since a leading "%" would
  // otherwise be placed under the current directory.
  auto out = canonicalPath(osPath(path, false, nullptr), pathFlavour(), currentDirectory(), currentDrive());
  if (!out) fatalEnd(2, "Catalog eronat " + path + " ! ");
  return *out;
}

std::string stationPathOf(const std::string& path) {
  std::string canonical = truePath(path);
  bool linux = stationOsLower().find("linux") != std::string::npos;
  return stationPath(canonical, cachedDriveMappings(), linux, pathFlavour());
}

namespace {
// The variable exists only for its initialiser, which registers the reset during static
// initialisation.
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kTools, "tools/pathval", resetDriveMappings);
}  // namespace

// Clearing the built flag makes the next cachedDriveMappings call read the environment. References
// it handed out earlier then see an empty list.
void resetDriveMappings() { driveMappingCache() = {}; }

void registerPathvalFunctions() { rt::xpr::registerFunctions(kPathFunctions); }

std::string osPath(const std::string& path, bool noFatal, std::string* errorOut) {
  // Mapping comes first so that separators inside the variable's value are converted too. In the
  // main flavour, with DATA set to "\srv", "%DATA%\x" gives "/srv/x".
  return translateSeparators(mapPath(path, noFatal, errorOut), pathFlavour().utility ? 'W' : 'L');
}

}  // namespace tools
