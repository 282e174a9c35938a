// Supplementary fields (module CSUPL): the fields an installation adds to a
// table of the library after its update counter NB_UPD, turned into
// data-entry items and browse columns without knowing them in advance. A
// logical field named "X_NAME" followed by fields beginning "X_" heads a
// group: it is not listed, and its name labels the group's fields. A
// character field named like a dictionary rubric holds that rubric's terms
// (one, or a comma-separated list when it is wide enough for several).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/xpr/value.hpp"

namespace catalogues {

// ---- The runtime array of a supplementary field, as Y_CSUPL gives it to
// scripts (1-based; VISIBLE TO SCRIPTS, never renumber).
enum SupplementaryEl : int {
  kSfName = 1,
  kSfType,
  kSfWidth,
  kSfFieldNo,
  kSfLabel,
  kSfValue,      // the value Y_CSVREAD / Y_CSVWRITE and the GET work on
  kSfPicture,
  kSfRubric,
  kSfCodes,
  kSfTermWidth,
  kSfOrder,
  kSupplementarySize = 11,
};

// The status argument of Y_CSGETA when an array: {field's GetStatus,
// GetStatus of a field holding one dictionary term}.
enum CsStatusEl : int { kCsFieldStatus = 1, kCsTermStatus };

// One supplementary field; element numbers of the runtime array in brackets.
struct SupplementaryField {
  std::string name;       // [1]
  char type = 'C';        // [2] C N D L
  int width = 0;          // [3]
  int fieldNo = 0;        // [4] in the table's structure
  std::string label;      // [5]
  rt::xpr::Value value;   // [6] empty of the field's type
  std::string picture;    // [7]
  std::string rubric;     // [8] 12 characters, or ""
  bool codes = false;     // [9] the rubric's UPPER flag
  int termWidth = 0;      // [10] the rubric's LUNG, 0 without a rubric
  int order = 0;          // [11] index order on the field, 0 none
};

// Y_CSUPL: the supplementary fields of the table in the current work area;
// formWidth enables pictures. A table without NB_UPD ends the program.
std::vector<SupplementaryField> supplementaryFields(std::optional<int> formWidth);
rt::xpr::Value fieldsValue(const std::vector<SupplementaryField>& fields);

// Registers Y_CSUPL, Y_CSGETA, Y_CSSAYA, Y_CSFCOL, Y_CSHCOL, Y_CSDCOL,
// CS_COMPRESS, Y_CSVREAD, Y_CSVWRITE and Y_CSINDEX.
void RegisterSupplementaryFields();

}  // namespace catalogues
