// The editor of the type definitions of the current data file: the screen
// "Operatii, ferestre si liste" over tfl with its record operations, the
// copy, move and clear of a row's contents onto another row of its kind
// (with the marks the field definitions hold for that row), and the
// listing of the rows with their characteristics and expressions.
#pragma once

#include <string>

namespace definitions {

// OP_TFL: "V" views the current row; anything else runs the screen.
void typeDefinitionEditor(const std::string& op);

// CMPS_OPER: carries the browse-window ("2"), record-window ("3") or list
// ("5") marks of every field of the current file: op "M..." moves position
// from to position to, "C..." copies it, "G..." blanks position from.
// REQUIRES: cmps open and locked whole by the caller, the log's lock held.
void carryMarks(const std::string& op, const std::string& ord, const std::string& from, const std::string& to);

// CARACTERISTICI and FRM_FLT of the current tfl row.
std::string rowCharacteristics();
std::string rowExpressions();

// Registers OP_TFL, TFL_ALL, TFL_VIEW, TFL_EDIT, TFL_ADD, TFL_DELETE,
// TFL_OPER, TFL_PRINT, CMPS_OPER, CARACTERISTICI, FRM_FLT.
void RegisterTypeDefinitionEditor();

}  // namespace definitions
