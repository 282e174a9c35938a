// The checks and the record form of a group of situations that both
// programs keep (module GRSDLIB): the label texts of the current group, the
// label valid that refuses a duplicate or a label a title row is bound to,
// and the form "GRUPA DE SITUATII". The screens around them are each
// program's own.
#pragma once

#include <string>
#include <vector>

#include "tables/tablemod.hpp"

namespace tables {

// The groups table as both programs describe it: key, names, texts, the
// form and the reference test that keeps a group whose situations exist.
// Each program adds what it opens with it and its screens.
TableDef groupTableDef();
// The situations table as both programs describe it: key, name and texts.
// Each program adds its operations, what it opens with it and its screens.
TableDef situationTableDef();
// The definition screen of the groups: code and name, the items of `def`.
void groupDefinitionScreen(const TableDef& def, ScreenSpec* screen);

// X_NRMAXCOL: how many of the 15 labels the group form shows on this
// screen (the rest of the rows hold the form's other lines).
int groupFormLabelRows();

// GRSD_GETS: the form "GRUPA DE SITUATII" for X_OPER.
Value groupForm(const std::string& sub);

// VALCP(i, old) as the label GET's valid: "Perioada existenta !" for a
// duplicate label; a changed or cleared label that a title row of one of the
// group's situations is bound to is refused.
bool validLabel(const Value& get, int i, const std::string& old);
// REFERIT(label): a title row of the current drdb record binds a column to label.
bool referencesLabel(const std::string& label);
// PER_COL(): the non-empty labels of the current group, each followed by two blanks.
std::string groupLabels();
// The label texts CP01..CP15 of the current grsd record (15 texts).
std::vector<std::string> currentGroupLabels();

// The engine's lookup (VF_<alias>) of key in the program's table of that
// alias: found, the table left on the record; false where the program
// describes no such table.
bool lookupKey(const std::string& alias, const std::string& key);

}  // namespace tables
