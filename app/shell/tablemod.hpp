// The table-module engine: one implementation of the record operations,
// screens, lookups and pick lists that every table maintained on screen
// shares. A table is described once (TableDef) and the engine gives it its
// record variables <ALIAS>_<FIELD> (a run FLD01..FLD15 is one array
// variable <ALIAS>_<FLD>), the consistent read, INIT/WRITE, view, edit, add
// and delete with the update counter NB_UPD, the parent-record lock and
// check, the screen entry OP_<ALIAS>, the browse with its menu bar, the
// lookup VF_<ALIAS> and the pick list HLP_<ALIAS>. Per-table names are
// registered from the definitions (tablemod_names.hpp); nothing here knows a
// particular table.
//
// Concurrency: nothing is locked while a user views or edits; a write takes
// the record lock (and the parent's), compares the counter it read with the
// one in the file and commits every work area. Single-threaded.
#pragma once

#include <string>
#include <vector>

#include "runtime/xpr/value.hpp"

namespace app {

using rt::xpr::Value;

// A table whose records refer to this one: a delete is refused while one exists.
struct ReferenceTest {
  std::string alias;         // the referring table (its FIL_ slot variable must be defined)
  std::string keyField;      // the referring field whose prefix equals our key
  std::string statusText;    // shown with Y_MESHLP while looking
  std::string refusal;       // bottom-line error when a referring record exists
};

struct TableDef {
  std::string alias;                    // lower case, as in the catalogue ("grsd")
  std::vector<std::string> keyFields;   // the key of index order 1, in order
  std::string nameField;                // "" when the table has no name field
  std::string formTitle;                // "GRUPA DE SITUATII"
  std::string singular;                 // "Grupa de situatii" (pick-list key help)
  std::string duplicateText;            // the key valid's refusal on an addition
  std::string screenTitle;              // title of the browse screen's menu bar
  std::string codeHeading = "Cod";
  std::string nameHeading = "Denumire";
  bool captionBlank = false;            // bar captions end in one blank
  // Parent record: the parent alias and the fields of this table holding its key.
  std::string parentAlias;
  std::vector<std::string> parentKeyFields;
  // Tables the screen entry opens besides this one.
  std::vector<std::string> alsoOpen;
  std::vector<ReferenceTest> referenceTests;
  bool hasAdd = true;
  bool hasDelete = true;
  bool hasScreen = true;                // a browse screen (xxx_ALL, xxx_PRINT) of its own
  bool hasPickList = true;
  bool pickAltKeys = true;
  // Total line of the listing, followed by the count of records ("" none).
  std::string printTotal;
  // Copy kind of an addition: the non-key fields stay editable (3) or must be filled (1).
  int copyOtherStatus = 3;
};

// ---- The record variables of one operation
// Declares the table's record variables (and the parent's counter variable)
// PRIVATE for as long as the object lives. REQUIRES: the table is open.
class RecordScope;

// The variable names of a table as the engine derives them from the open
// table's structure ("GRSD_COD", "GRSD_CP", "GRSD_NB_UPD"...).
std::vector<std::string> recordVariableNames(const TableDef& def);

// ---- Record operations (the table must be open; its area is selected by them)
void recordInit(const TableDef& def);   // blank values of the field widths, counter 0
void recordRead(const TableDef& def);   // current record -> variables, consistent without a lock
void recordWrite(const TableDef& def);  // variables -> current record; REQUIRES: the record is locked
Value recordGets(const TableDef& def, const std::string& sub);  // the form; NIL without get windows
bool recordView(const TableDef& def);
bool recordEdit(const TableDef& def);
bool recordAdd(const TableDef& def, const std::string& sub);
bool recordDelete(const TableDef& def);
bool parentLock(const TableDef& def);
bool parentCheck(const TableDef& def);
void parentUnlock(const TableDef& def);

// The counter after a successful edit: read + 1, wrapping from 999 to 0.
int nextUpdateCount(int counter);

// ---- Screens, lookups, pick lists
bool tableOp(const TableDef& def, const Value& mode, const Value& sub);
void tableAll(const TableDef& def, const Value& mode);
bool tablePrint(const TableDef& def);
// VF_<ALIAS>: prefix lookup of key. On success (or with soft seek on) the
// record reached stays current, *name gets the name field and *nbUpd the
// counter; otherwise the previous record is current again, *name blanks and
// *nbUpd 0. A seek that lands on a record not matching the key, or a deleted
// one, ends the program: "Indecsii fisierului <user name> distrusi !".
bool tableLookup(const TableDef& def, const Value& key, Value* name, Value* nbUpd);
void tablePickList(const TableDef& def, const Value& top, const Value& left, const Value& bottom,
                   const Value& enter);

// ---- The tables that follow the pattern
const std::vector<TableDef>& tableDefs();
const TableDef* findTableDef(const std::string& alias);

// Registers the per-table names (OP_GRSD, GRSD_VIEW, VF_SITB, ...) of every
// table in tableDefs(). Called from RegisterAll.
void RegisterTableModules();

}  // namespace app
