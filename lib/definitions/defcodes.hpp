// The rules of the definition tables that need no table: the coding of
// export operands into one stored text, the user-group rule of a type
// definition, the checks of a row number and of option letters, the display
// of the computed counts, the connector of a validation formula, the field
// an index key begins with, and the table layout a set of fields implies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "definitions/fieldexpr.hpp"

namespace definitions {

inline constexpr int kOperandCount = 15;
inline constexpr int kOperandWidth = 100;

// CMPE_PUTOPER: {A}{}{C} for A, empty, C; trailing empty operands are
// dropped from `operands` itself, as callers expect.
std::string encodeOperandGroup(std::vector<std::string>& operands);
// CMPE_GETOPER: 15 operands of group 1 or 2, each padded to 100; nullopt
// when the text is malformed (a group not enclosed in braces).
std::optional<std::vector<std::string>> decodeOperandGroup(std::string_view fcalc, int group);
// The whole stored text of two groups: group 1, then ";" + group 2 when it
// is not empty.
std::string encodeOperands(std::vector<std::string> group1, std::vector<std::string> group2);
// The operand numbers a formula of an export file reads through CIMP(n), in
// the order met; the scan stops at the first occurrence that is not a
// reference of its own (XCIMP(1)) or names no operand 1..15.
std::vector<int> operandReferences(std::string_view fcalc);

// TFL_ISGRUPEUTIL on the user's group letters.
bool userGroupAllows(std::string_view userGroups, std::string_view da, std::string_view nu);
// VAL_NR without the existence test: "" when nr is in the range of its kind
// (ord), else the refusal. Two digits are required except for exports,
// which also take 0A..0J.
std::string rowNumberRefusal(std::string_view ord, std::string_view nr);
// TFL_VERO: every character allowed, no letter twice (case-blind).
bool optionLettersValid(std::string_view value, std::string_view allowed);
// TFL_AFNCOL / TFL_AFLAT: STR(n,4) or "   -", then " ?" past the limit.
std::string countDisplay(std::string_view ord, int n, bool width);

// BLDFVAL's split of a validation text into the formula and its connector
// (".AND.~", ".OR.~", "~.AND.", "~.OR."); both empty without a connector.
struct SplitValidation {
  std::string formula;
  std::string connector;
};
SplitValidation splitValidation(std::string_view fval);

// BLDINDORD for one key: the field code (padded to 6) the key of an index of
// file `fileCode` begins with, or nullopt.
std::optional<std::string> keyLeadingField(std::string_view keyExpr, std::string_view fileCode,
                                           const FileCodeTest& isFile);

// One field definition as the table layout needs it.
struct FieldShape {
  std::string code;  // 6 characters as stored
  std::string type;  // N D C T F M
  int width = 0;
  int decimals = 0;
};
struct ColumnShape {
  std::string name;
  char type = 'C';
  int width = 0;
  int decimals = 0;
};
// CMPS_BLDSTR: one column "S" + code per field (T and F stored as C, a memo
// without width), then NB_UPD N3.
std::vector<ColumnShape> tableLayout(const std::vector<FieldShape>& fields);
ColumnShape columnOf(const FieldShape& field);

}  // namespace definitions
