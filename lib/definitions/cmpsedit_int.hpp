// Shared by the parts of the field editor (cmpsedit.cpp: the export
// entries, the reference check, the screen and the names;
// cmpsedit_form.cpp: the field form and its checks; cmpsedit_ops.cpp: the
// field operations; cmpsedit_listings.cpp: the three listings). Not for
// callers outside lib/definitions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/dbf/table.hpp"
#include "runtime/xpr/value.hpp"

namespace definitions::cmpsedit_parts {

using rt::xpr::Value;

inline constexpr char kBoxH = '\xC4';

// The condition fields of the export files, one a file ("E1".."EJ").
inline constexpr const char* kExportConds[] = {"E1COND", "E2COND", "E3COND", "E4COND", "E5COND", "E6COND", "E7COND",
                                               "E8COND", "E9COND", "EACOND", "EBCOND", "ECCOND", "EDCOND", "EECOND",
                                               "EFCOND", "EGCOND", "EHCOND", "EICOND", "EJCOND"};

// ---- Small helpers
std::string varText(const std::string& name);     // "" when not a text
int varInt(const std::string& name);              // 0 when not a number
std::string padCode(const std::string& code);     // a field code as cmps keys it
Value action(std::function<void()> fn);           // a block running fn
Value valid(std::function<std::string()> check);  // a valid block: "" passes
void errorMessage(const std::string& text);       // nothing for ""
std::string fileName();                           // the current data file's name
// The formulas of a field for one export code ("  " its calculation
// formulas): cmpf on the first of them, false when it has none.
bool seekFormulas(rt::dbf::Table& cmpf, const std::string& compFexp);

// ---- The field form
std::string exportCode();  // X_FISEXP padded to 2
bool forExport();
std::string fieldType();
// The formula rows of the field being edited (its calculation formulas, or
// its export formulas for X_FISEXP): the first one's record and TIPF.
struct FirstFormula {
  std::uint32_t rec = 0;
  std::string tipf;
};
FirstFormula firstFormula();
// CMPS_GETS (lAttach): the field's form in the mode of X_OPER.
Value fieldForm(bool attach);

// ---- The field operations
rt::dbf::Table* cmpsTable();
bool saveEdit();
bool saveAdd(const Value& form, const Value& browse);
bool fieldView(const std::string& exp);
bool fieldEdit(bool attach, const std::string& exp);
bool fieldAdd(const std::string& mode);
bool fieldDelete();

// ---- The listings
bool completeListing();
bool formulasListing();
bool exportListing(const std::string& exp);

}  // namespace definitions::cmpsedit_parts
