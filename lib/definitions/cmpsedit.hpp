// The editor of the field definitions of a configurable data file (the
// screen "Cimpuri"): a browse of the file's fields under a menu bar, the
// field form run together with the field's formula window, the field
// operations (each change of a field's shape rebuilds the file's table
// through the safe rebuild), the refusals that keep a field that is still
// used, and the three listings of the fields.
#pragma once

#include <string>
#include <vector>

namespace definitions {

// An export file the current file's fields feed through field exports:
// its code ("E1".."EJ") and its name.
struct ExportEntry {
  std::string code;
  std::string name;
};
// The export formula entries of the menus, in tfl order.
std::vector<ExportEntry> exportEntries();

// CMPS_REFERIT's search for the code of a field: the first place that
// names it, as the refusal text ("" when nothing does). REQUIRES: cmps,
// cmpf and tfl open.
std::string fieldReference(const std::string& code);

// The check of a field's condition field (or export condition): "" when
// it may select the field's formulas (empty, or a code field of the current
// file at most 30 wide), else the refusal. REQUIRES: cmps open.
std::string conditionFieldRefusal(const std::string& code);

// OP_CMPS: the field editor of the current data file's type.
bool OP_CMPS();

// Registers OP_CMPS, CMPS_ALL, CMPS_VIEW, CMPS_EDIT, CMPS_ADD, CMPS_DELETE,
// CMPS_GETS, CMPS_RECOP, CMPS_REFERIT, CMPS_CPRINT, CMPS_FPRINT, CMPS_EPRINT.
void RegisterFieldEditor();

}  // namespace definitions
