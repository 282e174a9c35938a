// Services of each program's main module reached by name: the information
// screen (X_GETINFO), the hooks the data-file engine calls for field kinds
// that belong to the maker's other applications (HLP_xxx, VF_xxx), and
// YDASKVER. Both programs register them; the utility also answers HLP_CONT.
#pragma once

#include <string>
#include <vector>

namespace datafiles {

// The lines of the information screen, from the product identity in
// Y_APPLIDNT, X_SOCPROG, X_SOCDATA, X_VERDB, Y_BUILD and the environment.
std::vector<std::string> infoLines(bool utility);

// X_GETINFO: the information screen in a help window; a second F7 while it
// is shown beeps.
void showInformation();
// XNOTITE: the notes, the data file J_ when the catalogue has one, else the
// text file beside the applications table.
void showNotes();
// The names of the local hooks; each shows "implementat local <name>!" and
// answers .T.
const std::vector<std::string>& localHookNames(bool utility);
// What each local hook does, for the hook `name`: true.
bool localHook(const std::string& name);

// The functions that user scripts, formulas and definitions call by name
// although no code of ours does: each program must keep every one of them
// registered. The utility's list adds the database upgrade and the console
// functions.
const std::vector<std::string>& externalFunctionNames(bool utility);

void RegisterLocalServices(bool utility);

}  // namespace datafiles
