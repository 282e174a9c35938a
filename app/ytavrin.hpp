// The main application's entry (module YTAVRIN): declares the run's shared
// variables, starts the library, reads the company records, asks the
// operator's password, runs the start-up general commands, decides the
// modify-descriptions mode, installs the global keys and runs the main menu
// "Situatii si analize economico-financiare" until the user leaves; then the
// shutdown commands and the library's end. Also the status line, the
// end-of-run hook and the small helpers other modules call by name (X_END,
// X_FIRSTSCREEN, X_INFGEN, X_ESC, X_NRMAXCOL, DATACURENTA, X_OPTLOC,
// CALC_WIDTH, PULLDWNFISGEN). Actions of modules not built yet are reached by
// name and beep while they are absent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/xpr/value.hpp"

namespace app {

// Runs yTAVRIN on argv[1] (the database directory) with the optional mode
// text argv[2]; never returns normally: the run ends through Y_END, whose
// exit code is 0 for a normal end and non-zero for a failed start-up.
int MAIN(int argc, char** argv);

// ---- Start-up declarations of the general commands
// Splits a DECLARATII section into statements: lines wrapped at 254
// characters, trimmed; "//" lines skipped; a line ending in ";" loses it and
// continues on the next line; any other line (an empty one included) ends
// the statement. Empty statements are dropped.
std::vector<std::string> joinDeclarations(std::string_view sectionText);
// Evaluates each statement of the section in the caller's variable scope
// (an assignment to a new name creates a PRIVATE of the innermost open scope,
// which is MAIN's while it starts). A statement that does not compile is
// skipped; run-time errors go to the installed error handler.
void runDeclarations(std::string_view sectionText);
// Runs the general commands whose codes begin with "1_": DECLARATII, then
// INITIALIZARI, through GCMD_LIST/GCMD_BEGIN/GCMD_GETSECTION/GCMD_RUN/
// GCMD_END by name; nothing happens while those are absent.
void runStartCommands();

// ---- Functions offered by name
// X_INFGEN: redraws the status line on row 0.
void drawStatusLine();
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
