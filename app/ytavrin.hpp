// The main application's entry (module YTAVRIN): declares its own variables
// beside the shared ones, decides the modify-descriptions mode, installs its
// global keys and runs the main menu "Situatii si analize
// economico-financiare" until the user leaves, inside the start-up frame it
// shares with the utility (datafiles/progstart.hpp, which also answers
// X_END, X_FIRSTSCREEN, X_INFGEN and X_ESC). Also the small helpers other
// modules call by name (X_NRMAXCOL, DATACURENTA, X_OPTLOC, CALC_WIDTH,
// PULLDWNFISGEN). Actions of modules not built yet are reached by name and
// beep while they are absent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/startcmds.hpp"
#include "runtime/xpr/value.hpp"

namespace app {

// Runs yTAVRIN on argv[1] (the database directory) with the optional mode
// text argv[2]; never returns normally: the run ends through Y_END, whose
// exit code is 0 for a normal end and non-zero for a failed start-up.
int MAIN(int argc, char** argv);

// The start-up declarations and commands, shared with the utility.
using commands::joinDeclarations;
using commands::runDeclarations;
using commands::runStartCommands;

// ---- Functions offered by name
// X_ESC: the question " Sfirsit program ? "; .F. when " Da " was accepted,
// NIL otherwise.
rt::xpr::Value askEnd();
// CALC_WIDTH(aCodes, nDefault).
int calcWidth(const rt::xpr::Value& codes, int defaultWidth);
// X_OPTLOC(cLetter).
bool localOption(std::string_view letter);
// The main menu bar as MAIN builds it from the current catalogue slots and
// X_FISIERE (exposed so tests can look at its items).
rt::xpr::Value buildMainMenu();
// Registers the names above and the by-name defaults of later modules.
void RegisterMainProgram();

}  // namespace app
