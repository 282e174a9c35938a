// The three definition tables of configurable data files and their record
// modules: tfl (type definitions: hooks, operations, browse and record
// windows, lists, exports; key FIS+ORD+NR), cmps (field definitions; key
// COMP) and cmpf (field formulas; key COMP+FEXP+TIPF). Each follows the
// table-record pattern: PRIVATE record variables <ALIAS>_<FIELD>, a read
// repeated until the update counter is stable, a write of the variables.
#pragma once

#include <string>
#include <vector>

#include "runtime/xpr/value.hpp"
#include "runtime/dbf/table.hpp"
#include "tables/tablemod.hpp"

namespace definitions {

const tables::TableDef& tflDef();
const tables::TableDef& cmpsDef();
const tables::TableDef& cmpfDef();

// VF_TFL / VF_CMPS / VF_CMPF on an open table.
bool lookupTfl(const std::string& key, rt::xpr::Value* name, rt::xpr::Value* nbUpd);
bool lookupCmps(const std::string& key, rt::xpr::Value* name, rt::xpr::Value* nbUpd);
bool lookupCmpf(const std::string& key, rt::xpr::Value* nbUpd);

// Positions an open table on the first visible record whose key (order 1)
// begins with prefix, for a walk over a file's rows; false when none. A
// scan is no lookup: a miss or a deleted row is simply not there.
bool seekPrefix(rt::dbf::Table& t, const std::string& prefix, const char* keyField);

// The record variables of tfl: blank for an addition (TFL_INIT), from the
// current record (TFL_READ) and back to it (TFL_WRITE; the key fields only
// when isNew). REQUIRES: the variables declared by the caller.
void tflInit();
void tflRead();
void tflWrite(bool isNew);
// VAL_NR: the row number in TFL_NR is free and allowed for the row's kind;
// otherwise the form is told why and the answer is false.
bool tflNumberValid();
// CMPS_INIT: the cmps record variables of a new field of the current file.
void cmpsInit();
// CMPE_GETTITLE: per operand of the export `exportCode`, the title of the
// field its formula takes it from ("" when none); withType adds the field's
// type and widths.
std::vector<std::string> exportTitles(const std::string& exportCode, bool withType);

// The record variables of cmps from the current record (CMPS_READ; copy: a
// copy is never reserved) and back (CMPS_WRITE). REQUIRES: cmps open, the
// variables declared by the caller.
void cmpsRead(bool copy);
void cmpsWrite();
// The record CMPS_WRITE would write, field by field (only fields cmps has):
// what a change that rebuilds the table writes as one step with it.
std::vector<std::pair<std::string, rt::xpr::Value>> cmpsImage();
// MOD_LGE_LGZ: remember: take CMPS_LGE/CMPS_LGZ as the last read; answers
// whether they differ from what was remembered before.
bool widthChanged(bool remember);

// The formula being edited in the CMPF_ record variables: its condition
// field (CMPS_COND, or CMPS_E3COND for export file E3; "" when none), that
// field's width (0 none) with its type and rubric, the condition value fitted
// to that width (CMPF_READ), and the stored text of the export operands in
// CMPF_1AOPER/CMPF_2AOPER (false, with the message, when it does not fit FCALC).
std::string cmpfConditionField();
int cmpfConditionWidth(std::string* type, std::string* rubric);
void cmpfFitCondition();
bool cmpfEncodedOperands(std::string* text);

// TFL_REFR: the field counts and widths of every row of the current file.
// false when tfl could not be locked (nothing recomputed).
bool refreshCounts();

// The user-group rule on Y_GRUPEUTIL.
bool userMayUse(const std::string& da, const std::string& nu);

// Registers TFL_INIT, TFL_READ, TFL_WRITE, TFL_REL*, VF_TFL, TFL_ISGRUPEUTIL,
// TFL_AFNCOL, TFL_AFLAT, TFL_VERO, VAL_NR, TFL_REFR, CMPS_INIT, CMPS_READ,
// CMPS_WRITE, VF_CMPS, MOD_LGE_LGZ, CMPF_READ, CMPF_WRITE, VF_CMPF,
// CMPE_PUTOPER, CMPE_GETOPER, CMPE_GETTITLE.
void RegisterDefinitionRecords();

}  // namespace definitions
