// Groups of situations (modules GRSDFIL, GRSDREC, GRSDLIB on the table-module
// engine): the group form with its label checks, the current-operations
// screen of the groups (set-up, choice of a group, view of its set-up and the
// "Operatii" pull-down of general commands) and the choice of a group, which
// opens its situations with the group's period in the status line.
// The record operations themselves are the engine's (tablemod.hpp).
#pragma once

#include <string>

#include "tables/grsdlib.hpp"
#include "tables/tablemod.hpp"

namespace app {

using rt::xpr::Value;

// The definition and current-operations screens of the groups.
bool groupScreen(const std::string& mode, tables::ScreenSpec* screen);

// ALEGERE(cMode).
bool chooseGroup(const Value& mode);
// BLD_PULLDWN(aItems, aBarItems).
bool buildOperationsPulldown(const Value& items, const Value& barItems);

void RegisterGroups();

}  // namespace app
