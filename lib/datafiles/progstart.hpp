// One start-up for both programs, the main application and the utility: the
// frame of MAIN, the names both answer (X_END, X_FIRSTSCREEN, X_INFGEN,
// X_ESC), the configurable data files at start and the global keys both
// install. Each program brings only what differs: its variables, the steps
// only it takes, its own keys and its menu. It sits over the data files
// because the start reaches them, the tools, printing and the editors.
#pragma once

#include <functional>
#include <string>

#include "runtime/xpr/value.hpp"

namespace datafiles {

// What a program's MAIN adds to the shared frame.
struct StartSteps {
  std::string dbDir;
  // Runs on a terminal. Without one (the utility's installation, a wrong
  // option) nothing is shown and nobody is waited for.
  bool terminal = true;
  // Right after the library started, before the background.
  std::function<void()> afterBegin;
  // The definitions are read-only too without the application option "$".
  bool definitionsNeedOption = false;
  // After the data files are settled, told whether the definitions are
  // read-only for the run.
  std::function<void(bool definitionsReadOnly)> afterDataFiles;
  // The program's global keys (installCommonGlobalKeys among them).
  std::function<void()> globalKeys;
  // The menu, until the user leaves it.
  std::function<void()> menu;
};

// MAIN's frame, after the variables were declared (startup::
// declareStartVariables): insert off, confirm on, exclusive use on, the
// start line, the terminal, then in the recover sequence Y_BEGIN, the
// background, the company records, the mouse, the status line, the
// operator's password, the start-up general commands, the data files, what
// a killed change of a data file's fields left, the keys, the menu, the
// shutdown commands. Ends the run; 1 when there is no terminal to run on.
int runProgram(const StartSteps& steps);

// The configurable data files at start: the notes file J_ is not available
// without its catalogue slot; without any of the definition tables (tfl,
// cmps, cmpf, cf, funi) none is; the names are read (the run ends when they
// cannot be); unless the run is read-only, the write rights of the
// available files and the definitions are probed and settled
// (startup::settleDefinitionAccess, forced when definitionsNeedOption and
// the application option "$" is not set). True when the definitions are
// read-only for the run.
bool resolveDataFiles(bool definitionsNeedOption);

// The global keys both programs have, in this order: Ctrl F5 (only with the
// application option "$"; its action the program's), F7 the information
// screen, F8 the stored listings, F9 the calculator, Shift F9 the calendar.
void installCommonGlobalKeys(const std::function<rt::xpr::Value()>& developerTools);
// Ctrl F1: the notes, not opened again from inside themselves.
void installNotesKey();

// Registers X_END, X_FIRSTSCREEN, X_INFGEN and X_ESC, which name the
// program from Y_APPLIDNT.
void RegisterProgramStart();

}  // namespace datafiles
