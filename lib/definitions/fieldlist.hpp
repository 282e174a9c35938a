// The field list of a configurable data file: the FieldDef rows (43 slots
// each, element 4 of the file's X_FISIERE entry) built once from cmps and
// cmpf, with the validation and calculation formulas compiled and the index
// order each field leads; the data-file engine never reads cmps while it
// works. Also the cross-file reference of formulas (CVIMPI) and the list of
// the help windows of every data file.
#pragma once

#include <string>

#include "runtime/xpr/value.hpp"

namespace definitions {

// Slots of a FieldDef row (1-based, as scripts see them).
enum FieldDefSlot : int {
  kFdCode = 1, kFdType = 2, kFdWidth = 3, kFdDecimals = 4, kFdCond = 5, kFdCheckKind = 6, kFdCheckName = 7,
  kFdValidBlock = 8, kFdValidConnector = 9, kFdInitBlock = 10, kFdBrowseMarks = 11, kFdBrowseTitle = 12,
  kFdFormMarks = 13, kFdFormTitle = 14, kFdListMarks = 15, kFdListTitle1 = 16, kFdFormulas = 20,
  kFdColumn = 21, kFdIndexOrder = 22, kFdOpen = 23, kFdName = 24, kFdExportCond1 = 25, kFdSlotCount = 43
};

// CMPS_BLDCMPLIST: builds the current file's list when element 4 is NIL.
void buildFieldList();
// The current file's list (built when needed); an empty array when none.
rt::xpr::Value fieldList();
// CVIMPI: a field of another data file becomes its ImpI lookup.
std::string crossFileReference(const std::string& ident);
// CMPS_EXPR with CVIMPI, then BLDCB: how every formula of a data file compiles.
rt::xpr::Value compileFieldFormula(const std::string& text);

// READ_HLP_DEFINITIONS: {alias in lower case, row number} of each help
// window definition (tfl kind 2, type H*) of a registered file the user may
// use; read once and kept until forgotten (READ_HLP_DEFINITIONS("-")).
rt::xpr::Value definitionHelpList();
void forgetDefinitionHelpList();

// Registers BLDFVAL, BLDINDORD, BLDFRMLIST, CMPS_BLDCMPLIST, Y_MODCIMP,
// READ_HLP_DEFINITIONS, CVIMPI.
void RegisterFieldList();

}  // namespace definitions
