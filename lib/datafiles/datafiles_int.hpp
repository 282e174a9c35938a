// What the modules of the data-file engine share: the field list of the
// current file read slot by slot, the record variables named by the field
// codes, the current file's table and the small services every operation
// needs. Internal to lib/datafiles.
#pragma once

#include <string>
#include <vector>

#include "definitions/datafilereg.hpp"
#include "definitions/fieldlist.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/value.hpp"

namespace datafiles {

// ---- Arrays the scripts hand to the engine's functions (1-based; never
// renumber). CALCVALTOT's running total {field number, value, kind, state
// "A" or "B"}; a check of SAL_ADD's duplicate test {operator, expression
// before, expression now}; a GATRIB attribute {key, value}; the message
// holder of VF_SAL {existence text}.
enum TotalEl : int { kTotField = 1, kTotValue, kTotKind, kTotState, kTotalSize = 4 };
enum CheckEl : int { kCheckOp = 1, kCheckBefore, kCheckNow, kCheckSize = 3 };
enum AttributePairEl : int { kAttrKey = 1, kAttrValue, kAttributePairSize = 2 };
enum LookupMessageEl : int { kLookupText = 1 };

using rt::xpr::Value;
using rt::xpr::ValueVector;

// ---- One FieldDef row
std::string fdText(const Value& row, int slot);   // as stored; "" when not a text
int fdNum(const Value& row, int slot);            // 0 when not a number
bool fdOpen(const Value& row);                    // the open flag (slot 23)
std::string fdCode(const Value& row);             // the field code, trimmed ("J_01")
char fdType(const Value& row);                    // ' ' when missing
const Value& fdSlot(const Value& row, int slot);  // NIL when missing
// The letter of a mark text (browse, form or list letters) at 1-based position.
char markAt(const std::string& marks, int position);

// The current file's field list. A list built before another station rebuilt
// the table no longer matches its columns: it is then built again.
Value currentFields();
// The current file's table (work area X_FIL), nullptr when not open.
rt::dbf::Table* currentTable();
int currentArea();
bool selectCurrentArea();
// The entry's singular and plural names (elements 3 and 2), trimmed.
std::string singularName();
std::string fileName();

// ---- Record variables (PRIVATE, named by the field code)
// The type's empty value for a field (C, T, F blanks of the width, M "", N 0,
// D the empty date); NIL for other types.
Value emptyValue(const Value& row);
Value fieldVar(const std::string& code);
void setFieldVar(const std::string& code, Value v);
// Declares every field's variable (NIL) and SAL_NB_UPD in scope.
void declareFieldVars(rt::xpr::PrivateScope& scope);
// A value converted for a field: numbers rounded to the decimals, texts of
// C and T padded or cut to the width. false when its type is not the
// field's storage type.
bool fitValue(const Value& row, Value* v);

// ---- Record operations (the current file's table must be open)
void salInit();
void salRead();
void salWrite();
void salCopy(int window);
int updateCounter();  // SAL_NB_UPD

// ---- Per-record formulas
void artInit();
void salCalc1(const std::string& mode, const std::string& fromField);
std::string markedMissing();  // SAL_FLD_NO_FRM("GET")
void clearMissingMarks();
std::string recordMessages(bool all);       // MESAJEROARE
int messageLevel(const std::string& text);  // 3, 2, 1; 0 for an empty text

// ---- Lookups
bool lookupData(const std::string& code, const Value& key, Value* name, Value* nbUpd, Value* msg);
// The record filter of a tfl row holds for the current record of the file.
bool rowFilterHolds(const std::string& filc, const std::string& filv);

// The code length of a dictionary rubric, 0 when the rubric is not there.
int rubricCodeLength(const std::string& rubric);
// The picture of a field (SAL_PICTURE) for a mode and value width.
std::string fieldPicture(const Value& row, const std::string& mode, int width);
// IMPI: the column of the record of another data file found by the key.
Value crossFileRead(const std::string& code, const std::string& keyExpr, const std::string& column);
bool salCalcN(const Value& progress);
bool salCalcA(const std::string& nr, bool recordForm);

// ---- Record windows (tfl ORD "3")
struct RecordWindow {
  std::string nr, title, tipf, tipl, filc, filv, filt, trigger;
  int number = 0;       // VAL(NR)
  int memoField = 0;    // the first memo field shown (1-based in the field list), 0 none
  int plainFields = 0;  // non-memo fields shown
  int formulaFields = 0;
};
// Reads the window row NR of the current file; the program ends when it is
// not defined.
RecordWindow readRecordWindow(const std::string& nr);
// SAL_GETS: the record form of window NR for the running operation X_OPER.
Value salGets(const RecordWindow& rw, const std::string& title);
// SAL_MEMO: the memo window of the window's memo field ("V" or "E").
Value salMemo(const RecordWindow& rw, const std::string& mode);
std::string memoStatus(const RecordWindow& rw);  // SAL_MEMO_STATUS
// X_READ: the form run again while it shows errors; true accepted.
bool xRead(const Value& form);
bool salView(const std::string& nr, const std::string& title);
bool salEdit(int mode, const std::string& nr, const std::string& title);
bool salAdd(int mode, const std::string& nr, const std::string& title);
bool salDelete(const std::string& nr, const std::string& title);
// OP_SAL: the operation `mode` (NIL: the browse) on window NR of the
// current file.
Value opSal(const Value& mode, const Value& nr, bool noConfirm, const Value& opCode);
// SAL_PRINT: list NR of the current file.
Value salPrint(const std::string& nr, const Value& tflRecord, const Value& body);
// SAL_BLDCOLO: the columns of browse window NR (its record filter as a
// hidden column); the filter field and value given back.
bool buildColumns(const std::string& nr, ValueVector* columns, bool position, std::string* filterField,
                  std::string* filterValue);
// SAL_BLDPULLDWN: the pull-down lines of one kind for the current record.
ValueVector pullDownLines(char kind);
// HLP_SAL: the pick list of data file code; true when a row was chosen.
bool pickList(const std::string& code, const Value& top, const Value& left, const Value& bottom, const Value& enter,
              const Value& definition, bool noSeed);

// ---- The lookup kinds of a field: F1 (SAL_HLPF in the browse, SAL_HLPGN
// in the record form), the record form's check (SAL_VALN), and F2, the menu
// of the looked-up file's help windows (SAL_HLPFM, SAL_HLPFME). NIL when the
// field has none.
Value fieldF1(const Value& row, bool form);
Value fieldF2(const Value& row, bool form);
Value lookupCheck(const Value& row, const std::string& var);
// VF_SAL_N8: whether table n8 holds an article whose SN8B1 begins with the
// value (an empty value passes); a miss refuses the active GET with the
// article's message.
bool n8Exists(const Value& v);
Value helpMenuOf(const std::string& code, bool form);
int helpWindowsCount(const std::string& code);
// F1 the pick list of registered file code (HLP_SAL_P_, HLP_SAL_N_, ...).
Value fileListHelp(const std::string& code, bool form);
// SAL_X_F10: the record windows for viewing the row under the cursor of
// browse w.
void pickF10(const Value& w);
// HLP_FORMULE: the help menu of formula editing at row, col, one item per
// kind letter of `kinds`.
void formulaHelp(int row, int col, const std::string& kinds);

// ---- Texts
std::string centred(const std::string& s, int width);  // PADC when shorter
std::string lowerCode(std::string s);                  // a file code as its catalogue alias
// ISFLD: name occurs in text with no letter, digit or "_" directly around it.
bool mentionsName(const std::string& name, const std::string& text);

// ---- Messages
void errorMessage(const std::string& text);
void warningMessage(const std::string& text);
bool commitAll();

// Registration of the modules.
void RegisterSalsLib();
void RegisterSalsCalc();
void RegisterSalsRec();
void RegisterSalsForm();
void RegisterSalsFil();
void RegisterSalsHelp();
void RegisterSalsMenu();

}  // namespace datafiles
