// The entry form of a type definition (a tfl row): one layout per kind of
// row (hooks, initial operations, operations, browse windows, record
// windows, lists, exports) with the checks of its fields, the pickers of
// its option letters and the computed field counts shown read-only.
#pragma once

#include <string>

#include "runtime/xpr/value.hpp"

namespace definitions {

// TFL_GETS: the form for the TFL_ record variables in the mode of X_OPER.
rt::xpr::Value typeDefinitionForm();
// SPICT: the picture of a long tfl field whose input stands at col - 2:
// picture (or "@X"), scrolling in the room left on the screen.
std::string longFieldPicture(int col, const std::string& field, const std::string& picture = "");
// VALLOPER1's rule: every ";"-separated piece of a list heading compiles.
std::string headingRefusal(const std::string& heading);
// The operation letters of an operation ("RFADN- ", with F/A and D/N
// exclusive) or a record window ("VMmNAa#S "): "" when accepted.
std::string operationLettersRefusal(const std::string& value, const std::string& allowed);

// The formula check of the definition forms: empty, or a text the compiler
// takes; and the F1 of a formula, the formula help with its kinds ("cfa").
bool formulaValid(const std::string& text);
rt::xpr::Value formulaHelp(const std::string& kinds);

// The GETs a form keeps in PRIVATE holders (GETN_...), so that the check
// of one field can change another: its status (the field repainted), the
// status it has (0 when the holder holds no GET), and a repaint.
void setHolderStatus(const char* holder, int status);
int holderStatus(const char* holder);
void redisplayHolder(const char* holder);

// Registers TFL_GETS, SPICT, VALLOPER1.
void RegisterTypeDefinitionForm();

}  // namespace definitions
