// Start and end of a run (module YVRMBEG): Y_BEGIN declares the library's
// PUBLIC variables, saves the screen the program started on, installs the
// error handler, applies the standard settings and loads the file catalogue
// (FILES.DBF and the local catalogue) into the parallel catalogue arrays whose
// position is the catalogue slot = the work area of the table. Y_END is the
// one way a run ends: message, operation-log record, screen restored, the
// message and call trace on standard output, exit code.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/xpr/value.hpp"

namespace startup {

// At most this many catalogue slots: work areas from 201 up belong to tables
// opened outside the catalogue.
inline constexpr int kMaxCatalogueSlots = 200;

// ---- Start and end
// cDataDir: the database directory ("" = current). firstScreen: a block run
// once before the screen is cleared (NIL: none). showInfo: the information
// box. reinit: reload the catalogue only. Fatal faults end through Y_END.
void Y_BEGIN(const std::string& dataDir, const rt::xpr::Value& firstScreen = {}, bool showInfo = true,
             bool reinit = false);
// Never returns: ends through X_END of the application (by name) and then the
// exit hook (see startup.hpp). message: C or NIL; lines: {title, line...} or NIL.
[[noreturn]] void Y_END(int level, const rt::xpr::Value& message = {}, const rt::xpr::Value& lines = {});
// Y_END with a text message.
[[noreturn]] void fatal(int level, const std::string& message);
// A unit test that has no screen, log or process to end puts a stand-in in
// Y_END's place (by name and typed alike) to see the end its code asks for;
// the stand-in throws. Should it return, Y_END throws rt::xpr::Error with
// the message, so the fault that asked for the end still stops what met it.
// An empty stand-in (the default) is the real end.
using EndStandIn = std::function<void(int level, const rt::xpr::Value& message, const rt::xpr::Value& lines)>;
void setEndStandIn(EndStandIn standIn);

// Y_IDLE: the idle hook, called with "<" before and ">" after every keyboard
// wait of the system. It does nothing and answers false; a test sets a
// stand-in to look at the screen while the program waits (by name and typed
// alike). An empty stand-in (the default) is none.
bool Y_IDLE(std::string_view event);
using IdleStandIn = std::function<void(std::string_view event)>;
void setIdleStandIn(IdleStandIn standIn);

// Y_BUILD: the platform and the runtime's name and version, as the
// information screens show them.
std::string Y_BUILD();

// .T. once the start-up has finished (set by Y_BEGIN, never cleared).
bool startedFlag();
void setStartedFlag();
// The database directory given to Y_BEGIN, with its trailing separator.
const std::string& dataDir();
// Forgets the module state of a run (tests only).
void resetStartupState();

// ---- The catalogue arrays, by slot (1-based)
int catalogueSize();
struct SlotInfo {
  bool defined = false;  // false: past the end, or an alias removed by the local catalogue
  std::string dir;       // with trailing separator
  std::string name;      // directory + file name without extension
  std::string user;      // display name
  std::vector<std::string> indexFiles;  // the non-empty ones, with directory
  std::string key;                      // primary key (INDK1)
  std::string accessMode;               // "W", "R" or "A"
  rt::xpr::Value logKey;                // block/text or NIL
};
SlotInfo slotInfo(int slot);
// The slot held by fil_<alias>; 0 when the variable is missing or not a number.
int slotOf(std::string_view alias);
void setAccessMode(int slot, const std::string& mode);

// The catalogue load of Y_BEGIN (main catalogue, local catalogue, required
// entries) for the directory dir (with trailing separator).
void loadCatalogue(const std::string& dir);

// Adds a slot for alias at run time, or re-points the slot fil_<alias> holds
// (see the module's source for which arguments a re-pointing keeps). NIL
// arguments are "not given". Fatal through Y_END on inconsistent arrays,
// missing alias/dir/name, an index list without its key, or a slot whose
// table is open.
void Y_NEWALIAS(const rt::xpr::Value& alias, const rt::xpr::Value& dir, const rt::xpr::Value& name,
                const rt::xpr::Value& userName = {}, const rt::xpr::Value& indexFiles = {},
                const rt::xpr::Value& primaryKey = {}, const rt::xpr::Value& mode = {},
                const rt::xpr::Value& logKey = {});

// The code pages chosen at start from Y_TERMCP / Y_HOSTCP (empty: not set).
// Text inside the program stays in code page 852; the terminal page is what
// the screen layer is asked to show.
struct CodePages {
  std::string terminal;
  std::string host;
};
const CodePages& codePages();

// Terminal and host code pages from Y_TERMCP / Y_HOSTCP. Text inside the
// program is code page 852, so a host code page other than 852 is refused:
// the host stays 852 and `warning` says why.
struct CodePageChoice {
  std::string terminal;  // empty: not set
  std::string host;      // empty: not set
  std::string warning;   // empty when nothing was refused
};
CodePageChoice chooseCodePages(std::string_view termCp, std::string_view hostCp);

// Joins a catalogue PATH to a base directory: absolute paths stay, empty
// gives base; the result ends with a separator.
std::string addPath(const std::string& base, const std::string& path);
// Maps a stored path to this host: backslashes become "/", a leading
// %NAME% is replaced by the environment variable's value.
std::string osPath(std::string_view path);

}  // namespace startup
