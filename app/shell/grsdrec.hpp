// Groups of situations (modules GRSDFIL, GRSDREC, GRSDLIB on the table-module
// engine): the group form with its label checks, the current-operations
// screen of the groups (set-up, choice of a group, view of its set-up and the
// "Operatii" pull-down of general commands) and the choice of a group, which
// opens its situations with the group's period in the status line.
// The record operations themselves are the engine's (tablemod.hpp).
#pragma once

#include <string>

#include "tables/tablemod.hpp"

namespace app {

// GRSD_GETS: the form "GRUPA DE SITUATII" for X_OPER.
Value groupForm(const std::string& sub);
// The definition and current-operations screens of the groups.
bool groupScreen(const std::string& mode, ScreenSpec* screen);

// VALCP(i, old) as the label GET's valid: "Perioada existenta !" for a
// duplicate label; a changed or cleared label that a title row of one of the
// group's situations is bound to is refused.
bool validLabel(const Value& get, int i, const std::string& old);
// REFERIT(label): a title row of the current drdb record binds a column to label.
bool referencesLabel(const std::string& label);
// ALEGERE(cMode).
bool chooseGroup(const Value& mode);
// BLD_PULLDWN(aItems, aBarItems).
bool buildOperationsPulldown(const Value& items, const Value& barItems);
// PER_COL(): the non-empty labels of the current group, each followed by two blanks.
std::string groupLabels();
// The label texts CP01..CP15 of the current grsd record (15 texts).
std::vector<std::string> currentGroupLabels();

// Calls VF_<name> by name (the lookup may come from another module): found.
bool lookupByName(const std::string& function, const std::string& key);

void RegisterGroups();

}  // namespace app
