// The editor of field formulas (table cmpf): the calculation formulas of a
// field, one per value of its condition field, and its export formulas,
// whose operands are edited in two groups of 15 under the titles the export
// file's own formulas give them. The record operations are the table-module
// engine's, with the two forms, the operand coding on write and the
// operation log around every change; the browse windows list the formulas
// of the field being edited; the listings' texts come from here too.
#pragma once

#include <string>
#include <vector>

#include "runtime/xpr/value.hpp"
#include "tables/tablemod.hpp"

namespace definitions {

// cmpf as its editor works on it (the forms, the log, the operand coding).
const tables::TableDef& cmpfEditDef();

// CMPF_GETS / CMPE_GETS: the forms of a calculation and of an export formula.
rt::xpr::Value calculationForm();
rt::xpr::Value exportForm();
// CMPE_TITLOPLIST: both operand groups of fcalc into CMPF_1AOPER and
// CMPF_2AOPER, their titles (with types) into CMPF_ATITLE and the number of
// rows to show into CMPF_NRFEXP.
void exportTitlesAndOperands(const std::string& fcalc);
// CMPF_WFILE / CMPE_WFILE: the formula browses of the field in CMPS_COMP
// (set into X_WFILE too).
rt::xpr::Value calculationWindow(bool attach);
rt::xpr::Value exportWindow();

// The listings' texts: CMPF_PRINT (lines of 61), CMPF_FPRINT (lines of
// 106) of the field's calculation formulas, and CMPF_EPRINT's operand table
// (lines of 95) of one export formula.
std::string calculationListing(const std::string& comp);
std::string formulaListing(const std::string& comp);
std::string exportOperandTable(const std::vector<std::string>& titles, const std::string& fcalc);

// Registers OP_CMPF, CMPF_INIT, CMPF_VIEW, CMPF_EDIT, CMPF_ADD, CMPF_DELETE,
// CMPF_GETS, CMPE_GETS, CMPE_TITLOPLIST, CMPF_WFILE, CMPE_WFILE, CMPF_PRINT,
// CMPF_FPRINT, CMPF_EPRINT.
void RegisterFormulaEditor();

}  // namespace definitions
