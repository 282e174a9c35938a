// The maintenance utility's entry (module YTAVRINU): starts the library on
// the database directory like the main program, with "/u" installs the
// shipped description pack without a dialogue and ends; otherwise runs the
// menu "Utilitar yTAVRIN" (the import and export of situation descriptions,
// the general commands of the utility's hook "UU") until the user leaves.
// Also XBLDMENU, CB_UTIL and the helpers the library calls by name with the
// utility's product name (X_END, X_FIRSTSCREEN, X_INFGEN, X_ESC, X_OPTLOC).
#pragma once

#include <string>

#include "runtime/xpr/value.hpp"

namespace utility {

// Runs yTAVRINU on argv[1] (the database directory); argv[2] "/u" or "/U"
// installs the shipped description pack; any other argv[2] ends at level 1
// with "Optiune invalida: ". Never returns normally: the run ends through
// Y_END, whose level is the exit code.
int MAIN(int argc, char** argv);

// XBLDMENU(aEntries): the bar items of a flat list of {"M", title, lDirect,
// block}, {"M", title} (a pull-down follows) and {"C", title, lEnabled,
// block} (its lines). A list that does not start with "M", or holds another
// kind inside a pull-down, ends the run with "in structura de meniu !". A
// pull-down left without lines is dropped with its bar item.
enum MenuEntryEl : int { kMeKind = 1, kMeCaption, kMeOn, kMeAction, kMenuEntrySize = 4 };
rt::xpr::Value buildMenu(const rt::xpr::Value& entries);

// CB_UTIL(cCode): a block that runs the general command with confirmation
// and the wait message.
rt::xpr::Value commandBlock(const std::string& code);

// The utility's menu bar over the database directory (exposed for tests).
rt::xpr::Value mainMenu(const std::string& dbDir);

// Registers every function the utility offers by name: the library's
// families (not the exchange rates, which only the main program keeps),
// the utility's tables, access test, console functions, packs and the
// names above. Tests call it in place of the main program's registration.
void RegisterUtility();

}  // namespace utility
