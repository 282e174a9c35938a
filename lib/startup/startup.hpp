// The start-up subsystem's shared services: the session's work areas and key
// evaluator, the hooks through which a run ends (standard output, giving the
// terminal back, leaving the process) and the explicit registration of every
// function the subsystem offers by name. Single-threaded, like the runtime.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "entry/fbrowse.hpp"
#include "runtime/xpr/value.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/workareas.hpp"

namespace startup {

// Registers Y_BEGIN, Y_END, Y_USEALIAS, Y_NETUSE, Y_ERROR, Y_LOG and the rest
// of the subsystem under their names. Call once at program start (and in
// tests); calling again only re-registers.
void RegisterStartup();

// ---- The version both programs carry: in their first and last lines and
// in Y_APPLIDNT, which the database's version is checked against.
inline constexpr char kProductVersion[] = "V 3.50.0";
// Y_APPLIDNT's value for the program called `name`: {"YTAVRIN", name, version}.
rt::xpr::Value productIdentity(std::string_view name);

// ---- The session's work areas (catalogue slot n is area n). A process-wide
// instance unless another one is installed (the expression bridge's session).
rt::dbf::WorkAreas& areas();
// Installs `areas` (nullptr: the built-in instance); returns the previous one.
rt::dbf::WorkAreas* setAreas(rt::dbf::WorkAreas* areas);
// Writes the changed records of every open area. A refused write goes to
// the error handler (the user sees it and may retry); false when it was not
// written in the end. Every "write all" of the programs goes through here.
[[nodiscard]] bool commitAreas(std::string_view operation = "COMMIT");

// ---- How index key texts are compiled when an index is attached. The
// built-in evaluator until the expression language installs its own.
rt::dbf::KeyEvaluator& keyEvaluator();
rt::dbf::KeyEvaluator* setKeyEvaluator(rt::dbf::KeyEvaluator* evaluator);

// ---- The update counter NB_UPD of shared records (entry/fbrowse.hpp).
using entry::nextUpdateCount;

// ---- The end of a run.
// Thrown by the test exit hook so tests can call Y_END without the process
// ending. Deliberately not a std::exception: generic handlers must not eat it.
struct ProgramEnd {
  int exitCode = 0;
};

struct EndHooks {
  // The program's standard output; default: stdout, flushed at once.
  std::function<void(std::string_view)> writeStdout;
  // Gives the terminal back before the last lines go to standard output;
  // default: rt::term::stopTerminal().
  std::function<void()> releaseTerminal;
  // Leaves the process with the exit code. Must not return. Default (and
  // when empty): closes the work areas, then std::exit.
  std::function<void(int)> exitProcess;
};
EndHooks& endHooks();
// Test set-up: stdout collected into *sink (when given), no terminal release,
// and an exit that throws ProgramEnd.
void useTestEndHooks(std::string* sink = nullptr);

void writeStdout(std::string_view text);
// The exit code Y_END decided (0 before it ran).
int exitCode();
void setExitCode(int code);
// Leaves through the exit hook with the exit code Y_END set.
[[noreturn]] void exitProgram();

}  // namespace startup
