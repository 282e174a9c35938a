// Module PATHVAL: file and directory names. The string logic (syntax check,
// absolute and canonical forms, separators, environment prefixes, drive
// mapping, parts of a name) is pure and takes the path flavour, the current
// directory and the environment explicitly, so both programs' flavours are
// testable on one machine. The file-name case setting and the directory
// operations (exists, create with the standard rights, change, push/pop)
// touch the system. Single-threaded (module state: flavour, case, pushd
// stack, drive mapping list).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tools {

// The main application: "/" and no drives. The utility: "\", drives "X:" and
// network resources "\\server\share"; ":" is not allowed in its names.
struct PathFlavour {
  char separator = '/';
  bool utility = false;
};
inline constexpr PathFlavour kMainFlavour{'/', false};
inline constexpr PathFlavour kUtilityFlavour{'\\', true};
const PathFlavour& pathFlavour();
void setPathFlavour(const PathFlavour& flavour);

using EnvLookup = std::function<std::string(std::string_view name)>;
// getenv; "" when unset.
std::string systemEnv(std::string_view name);

// ---------------------------------------------------------------- syntax
// The depth of a well-formed path (names count up, ".." down; an absolute
// path never goes above its root), or nullopt. `wildcardsToUnderscore` first
// turns "*" and "?" of the last component into "_" (option "G").
std::optional<int> pathLevels(std::string_view path, bool wildcardsToUnderscore,
                              const PathFlavour& flavour = pathFlavour());
bool isDriveOnly(std::string_view path, const PathFlavour& flavour = pathFlavour());

// ---------------------------------------------------------------- forms
// Y_TRPATH: "\" to "/" for target 'L', "/" to "\" for 'W'.
std::string translateSeparators(std::string_view path, char target);
// Y_OSPATH: a stored path as this host names it (its leading %NAME% from the
// environment, this host's separators). A name the environment lacks ends
// the run unless noFatal; *errorOut (when given) gets why ("" when none).
std::string osPath(const std::string& path, bool noFatal, std::string* errorOut = nullptr);
// Y_ABSPATH: `currentDir` as CURDIR() gives it (no leading separator, "" at
// the root); `currentDrive` "X:" for the utility.
std::string absolutePath(std::string_view path, const PathFlavour& flavour, std::string_view currentDir,
                         std::string_view currentDrive);
// Y_TRUEPATH without the fatal end: nullopt when the absolute form is not a
// valid path; else ".." removed with the component before each.
std::optional<std::string> canonicalPath(std::string_view path, const PathFlavour& flavour,
                                         std::string_view currentDir, std::string_view currentDrive);
// Y_TRUEPATH: the canonical absolute form of a path of ours (its %NAME%
// prefix mapped); one that cannot be made canonical ends the program.
std::string truePath(const std::string& path);
// Y_MAPPATH: "%NAME%..." gets the trimmed value of NAME for the prefix.
// `error` gets the message (capitalised as the non-fatal form) and the path
// comes back unchanged when NAME is not a valid name or has no value.
std::string mapEnvironmentPrefix(std::string_view path, const EnvLookup& env, std::string& error,
                                 bool& badName);
// The drive mapping list: {"X:", value} for every variable "A".."Z" that is
// set, longest value first.
std::vector<std::pair<std::string, std::string>> driveMappings(const EnvLookup& env);
// Y_STPATH on a canonical server path: the first mapping whose value begins
// the path at a directory boundary becomes its drive; separators become "/"
// for a Linux workstation, else "\".
std::string stationPath(std::string_view canonical, const std::vector<std::pair<std::string, std::string>>& mappings,
                        bool linuxStation, const PathFlavour& flavour = pathFlavour());
// Y_STPATH: a path of ours as the workstation reaches it (through the
// station's drive mappings); a path that cannot be made canonical ends the
// program as Y_TRUEPATH does.
std::string stationPathOf(const std::string& path);
// The drive mappings are read from the environment once, at their first
// use; this forgets them, so that the next use reads the environment again.
void resetDriveMappings();
std::string addPath(std::string_view name, std::string_view dir, bool addSeparator,
                    const PathFlavour& flavour = pathFlavour());

// ---------------------------------------------------------- name parts
std::string addSlash(std::string_view path, const PathFlavour& flavour = pathFlavour());
std::string cutSlash(std::string_view path, const PathFlavour& flavour = pathFlavour());
std::string directoryPart(std::string_view path, const PathFlavour& flavour = pathFlavour());
std::string fileNamePart(std::string_view path, const PathFlavour& flavour = pathFlavour());
std::string fileBaseName(std::string_view path, const PathFlavour& flavour = pathFlavour());
std::string fileExtension(std::string_view path, const PathFlavour& flavour = pathFlavour());
std::string drivePart(std::string_view path, const PathFlavour& flavour = pathFlavour());
bool validFileName(std::string_view name, const PathFlavour& flavour = pathFlavour());
bool validEnvName(std::string_view name);
std::string fromFirstDigit(std::string_view text);
// Y_ALIGNEXT: base padded to 9 + the first 3 characters of the extension.
std::string alignExtension(std::string_view name);
// Y_TRSFFNAME with explicit pairs (each replaces every occurrence, in order);
// a script gives them as {placeholder, replacement} arrays.
enum NamePairEl : int { kNpPlaceholder = 1, kNpReplacement, kNamePairSize = 2 };
std::string fillNameTemplate(std::string_view tmpl, const std::vector<std::pair<std::string, std::string>>& pairs);

// ------------------------------------------------------- file-name case
// 0 unchanged, 1 lower, 2 upper (the whole run's setting).
enum FileCase : int { kCaseUnchanged = 0, kCaseLower = 1, kCaseUpper = 2 };
int fileCase();
// Y_SETFILECASE: the previous setting. The utility changes it only with
// `force`.
int setFileCase(int newCase, bool force);
// The name the system gets for a file: the case setting applied to the last
// component only (directories keep their case on Linux).
std::string systemFileName(std::string_view path);

// ------------------------------------------------------------ system
bool isDirectory(const std::string& path);
// Creates every missing directory of the path with the standard rights;
// true when the whole path is a directory at the end.
bool makeDirectories(const std::string& path);
// Y_COPYFILE: copies over any file at `to`; true when copied and the copy
// has the standard rights.
bool copyFile(const std::string& from, const std::string& to);
// CURDIR(): the current directory without its leading separator.
std::string currentDirectory();

}  // namespace tools
