// The table-module engine: one implementation of the record operations,
// screens, lookups and pick lists that every table maintained on screen
// shares. A table is described once (TableDef) and the engine gives it its
// record variables <ALIAS>_<FIELD> (a run FLD01..FLD15 is one array
// variable <ALIAS>_<FLD>), the consistent read, INIT/WRITE, view, edit, add
// and delete with the update counter NB_UPD, the parent-record lock and
// check, the screen entry OP_<ALIAS>, the browse with its menu bar, the
// lookup VF_<ALIAS> and the pick list HLP_<ALIAS>. Per-table names are
// registered from the definitions (tablenames.hpp); nothing here knows a
// particular table.
//
// Concurrency: nothing is locked while a user views or edits; a write takes
// the record lock (and the parent's), compares the counter it read with the
// one in the file and commits every work area. Single-threaded.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/value.hpp"
#include "runtime/xpr/text.hpp"

namespace rt::dbf {
class Table;
}

namespace tables {

using rt::xpr::Value;

// A table whose records refer to this one: a delete is refused while one exists.
struct ReferenceTest {
  std::string alias;         // the referring table (its FIL_ slot variable must be defined)
  std::string keyField;      // the referring field whose prefix equals our key
  std::string statusText;    // shown with Y_MESHLP while looking
  std::string refusal;       // bottom-line error when a referring record exists
  bool exact = false;        // the referring field equals the key (not only begins with it)
};

// What a table's own screen shows in place of the generic one (per mode).
struct ScreenSpec {
  std::string title;                       // menu bar title
  rt::xpr::ValueVector items;              // BCmd records; a block answers the continue flag
  Value columns;                           // FColumn array
  int firstItem = 1;                       // the bar item current when the screen opens
  std::function<void()> onOpen;            // before the loop (the status line, ...)
  std::function<void(const Value& bar)> withBar;  // the menu bar, for items that retitle it
};

// Where a table differs from the pattern. Every hook is optional; an empty
// one leaves the engine's own behaviour.
struct TableHooks {
  std::vector<std::string> extraVars;                  // PRIVATE besides the record variables
  std::function<Value(const std::string& sub)> gets;   // the record form (xxx_GETS)
  std::function<void(const std::string& sub)> afterInit;
  std::function<void()> afterRead;                     // derived variables from the record variables
  std::function<void()> beforeWrite;                   // record variables from the derived ones
  std::function<void()> afterWrite;                    // after every write or deletion of a record
  std::function<bool(const Value& form)> read;        // the READ of the form (default Y_READ)
  std::string saveQuestion;                            // asked after an accepted form before writing
  std::function<bool()> lockMore;                      // with the record lock; false: nothing written
  std::function<void()> unlockMore;
  std::function<void()> beforeStore;                   // locks held and checks passed, before the write
  std::function<bool()> refuseDelete;                  // before the delete question; true: refused
  std::function<bool()> refuseEdit;                    // before the edit form; true: refused
  std::function<bool()> deleteChildren;                // counter checked, before the record goes; false: kept
  // Form flavour: the record form runs above a browse of the record's
  // child rows as one multi-window screen; the exit keys write (xxx_RECOP).
  std::function<Value()> childBrowse;
  std::string childAlias;                              // file-locked while a copy copies its rows
  std::function<void(const std::string& from, const std::string& to)> copyChildren;
  std::function<void()> afterChildCopy;                // the child browse follows the new key
  // Whether this record (sub: the addition's kind; "" the current record)
  // takes the form flavour; empty: every record does.
  std::function<bool(const std::string& sub)> formFlavourFor;
  std::string childTabHelp;                            // Tab's help after "Tab        - "
  std::function<void()> afterFormAdd;                  // an addition was written, the form goes on as an edit
  std::function<bool(const std::string& mode, ScreenSpec* screen)> screen;
  // The pick list: its columns (for a key prefix), the step after its start
  // lookup and the text Enter types (default: the key).
  std::function<Value(const std::string& prefix)> pickColumns;
  std::function<void()> pickStart;
  std::function<std::string()> pickTyped;
  std::function<void(const Value& w)> pickKeys;        // the pick list's own keys, set over the engine's
  std::function<bool()> pickChosen;                    // true: the module typed the choice itself
  // The listing's columns in place of the key and the name (listingColumn).
  std::function<Value()> printColumns;
  // The listing's groups in place of the one group over the table (whose
  // total line is printTotal and the count).
  std::function<Value()> printGroups;
  // A key of index order 1 that is not the key fields joined (a date in
  // descending form, ...): from the current record and from the record variables.
  std::function<std::string(rt::dbf::Table& t)> recordKey;
  std::function<std::string()> variableKey;
};

struct TableDef {
  std::string alias;                    // lower case, as in the catalogue ("grsd")
  std::vector<std::string> keyFields;   // the key of index order 1, in order
  std::string nameField;                // "" when the table has no name field
  std::string formTitle;                // "GRUPA DE SITUATII"
  std::string singular;                 // "Grupa de situatii" (pick-list key help)
  std::string duplicateText;            // the key valid's refusal on an addition
  std::string addRefusal;               // an addition whose key exists by the write ("" the common text)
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
  // The pick list called without its enter flag types the trimmed key alone.
  bool pickBareWithoutEnter = false;
  // Total line of the listing, followed by the count of records ("" none).
  std::string printTotal;
  // Tables the listing reads besides this one (open while it prints).
  std::vector<std::string> printAlsoOpen;
  // Copy kind of an addition: the non-key fields stay editable (3) or must be filled (1).
  int copyOtherStatus = 3;
  TableHooks hooks;
};

// ---- The record variables of one operation
// Declares the table's record variables (and the parent's counter variable)
// PRIVATE for as long as the object lives. REQUIRES: the table is open.
class RecordScope {
 public:
  explicit RecordScope(const TableDef& def);
  void declare(const std::string& name, Value v = {}) { scope_.declare(name, std::move(v)); }

 private:
  rt::xpr::PrivateScope scope_;
};

// The variable names of a table as the engine derives them from the open
// table's structure ("GRSD_COD", "GRSD_CP", "GRSD_NB_UPD"...).
std::vector<std::string> recordVariableNames(const TableDef& def);

// ---- Record operations (the table must be open; its area is selected by them)
void recordInit(const TableDef& def, const std::string& sub = "");  // blank values of the field widths, counter 0
void recordRead(const TableDef& def);   // current record -> variables, consistent without a lock
void recordWrite(const TableDef& def);  // variables -> current record; REQUIRES: the record is locked
Value recordGets(const TableDef& def, const std::string& sub);  // the form; NIL without get windows
bool recordView(const TableDef& def);
bool recordEdit(const TableDef& def);
bool recordAdd(const TableDef& def, const std::string& sub);
bool recordDelete(const TableDef& def);
// The write bound to the exit keys of a form-flavour form (xxx_RECOP):
// .T. when written. REQUIRES: inside a form-flavour operation.
bool recordFormWrite(const TableDef& def);
bool parentLock(const TableDef& def);
bool parentCheck(const TableDef& def);
void parentUnlock(const TableDef& def);

// The counter after a successful edit: read + 1, wrapping from 999 to 0.
int nextUpdateCount(int counter);
// The picture of a generic record form's field: key fields are codes,
// upper-cased as they are typed (lookups and the browse filter compare them
// in upper case); other texts take the Romanian letters; a text wider than
// `width` scrolls in that many columns.
std::string editPicture(char type, int len, bool keyField, int width);

// ---- Screens, lookups, pick lists
bool tableOp(const TableDef& def, const Value& mode, const Value& sub);
void tableAll(const TableDef& def, const Value& mode);
// Runs a browse of the table under a menu bar until "Esc-revenire" or Esc.
// REQUIRES: X_WFILE is declared by the caller (it is set to the browse).
void runTableScreen(const TableDef& def, const ScreenSpec& screen);
// The bar items of a definition screen: "Vizualizare", "Modificare",
// "Adaugare" ("Creare ", "Copiere"), "Stergere", "Listare selectiva",
// "Esc-revenire" (with a trailing blank where the table's captions have one).
rt::xpr::ValueVector definitionItems(const TableDef& def);
// A browse column: the code kind has the prefix filter and Y_HCODE, the
// other the contains filter and Y_HNAME; the heading is padded to width.
Value tableColumn(const std::string& heading, const std::string& expr, int width, bool code, int seekOrder);
// The bar item an item of a screen that works on the current record answers
// with: nothing on an empty browse.
Value currentRecordItem(const std::string& caption, std::function<void()> fn);
bool tablePrint(const TableDef& def);
// VF_<ALIAS>: prefix lookup of key. On success (or with soft seek on) the
// record reached stays current, *name gets the name field and *nbUpd the
// counter; otherwise the previous record is current again, *name blanks and
// *nbUpd 0. A seek that lands on a record not matching the key, or a deleted
// one, ends the program: "Indecsii fisierului <user name> distrusi !".
bool tableLookup(const TableDef& def, const Value& key, Value* name, Value* nbUpd);
// prefix: the pick list shows only the records whose key begins with it.
void tablePickList(const TableDef& def, const Value& top, const Value& left, const Value& bottom,
                   const Value& enter, const std::string& prefix = "");

// The helpers of the table modules live in their own namespace, so that a
// module's private helpers of the same name never meet them.
namespace kit {

// ---- Building record forms (the tables' own forms use these)
// A GET on the record variable `var` (element > 0: that element of the
// array variable) with the cargo {help, F1 block, NIL, status, .F., {}, NIL}.
Value formGet(int row, int col, const std::string& var, int element, const std::string& picture, int status,
              const Value& valid = {}, const Value& f1 = {}, const std::string& help = "");
// A fixed text {row, col, block, NIL}.
Value formSay(int row, int col, const std::string& text);
Value formSayBlock(int row, int col, std::function<std::string()> text);
// The operation's prefix of a form title: "VIZUALIZARE ", "MODIFICARE ",
// "ADAUGARE ", "STERGERE " by X_OPER.
std::string operationPrefix();
// The running operation X_OPER ("" when none).
std::string currentOperation();
// Inside a GET's valid: whether the READ is moving to `get` next.
bool readMovingTo(const Value& get);
// Sets the GET error text (cargo 3) and answers whether the value is valid.
bool getRefuse(const Value& get, const std::string& message);
// The same for the GET being validated: "" passes.
bool refuse(const std::string& message);
// The get window of a form: flags "O", the rows given, full width, palette "GET".
Value formWindow(int top, int bottom, const std::string& title, rt::xpr::ValueVector items);
// A pull-down of PCmd lines at (top, left .. right); Enter (help text
// enterHelp) or a click runs the chosen line's block. Nothing when abandoned.
void runPullDown(int top, const Value& left, const Value& right, const std::string& title, const std::string& palette,
                 const rt::xpr::ValueVector& lines, const std::string& enterHelp);
// F1 blocks of a form's field: the calendar, the chosen date typed into the
// field; the terms of a dictionary rubric, the chosen one typed (followed
// by Enter when `enter`).
Value calendarHelp();
Value rubricTermsHelp(const std::string& rubric, bool enter);
// The pick list of the program's table `alias` (HLP_<ALIAS>) from row `top`
// and column `left` (NIL: the list's own) down to row `bottom`, counted
// back from the screen's last row when negative; the chosen key is typed
// (followed by Enter when `enter`).
Value pickListHelp(const std::string& alias, int top, const Value& left, int bottom, bool enter);
// A pick list of {caption, code} lines: the chosen code replaces the active
// field's text (key 537, then the code). shortcuts: each line's key is its
// code's first character in lower case.
void pickAndType(const std::string& title, const std::vector<std::pair<std::string, std::string>>& lines,
                 bool shortcuts = false);
// The wait of a view: the form (NIL: none) stays up until a key. From a
// browse w, PgUp/PgDn step it to the neighbouring record (followRow: its
// current row follows) and the answer is true, so the view shows that record.
bool showUntilKey(const Value& form, const Value& w, bool followRow);
// A column of a table's listing: the heading between box rules, `expr` as
// wide as `width`; the first column opens the box, the last one closes it.
Value listingColumn(const std::string& heading, const std::string& expr, int width, bool first, bool last);
// A block from a C++ function.
Value nativeFn(std::function<Value(std::span<const Value>)> fn);
// Record variables by name.
Value recordVar(const std::string& name);
void setRecordVar(const std::string& name, Value v);
std::string recordText(const std::string& name);        // "" when not a text
Value recordElement(const std::string& name, int element);
void setRecordElement(const std::string& name, int element, Value v);

// ---- Small helpers of the table modules
// Keeps the selected work area across a stretch that selects others.
class AreaKeeper {
 public:
  AreaKeeper();
  ~AreaKeeper();
  AreaKeeper(const AreaKeeper&) = delete;
  AreaKeeper& operator=(const AreaKeeper&) = delete;

 private:
  int area_;
};
// Opens the catalogue's tables among aliases that are not open yet, for the
// life of the object; what was open stays as it was. An alias without a
// catalogue slot is left out.
class OpenedAliases {
 public:
  explicit OpenedAliases(const std::vector<std::string>& aliases);
  ~OpenedAliases();
  OpenedAliases(const OpenedAliases&) = delete;
  OpenedAliases& operator=(const OpenedAliases&) = delete;
  // Every alias given with a slot is open now.
  bool ok() const { return ok_; }

 private:
  Value save_ = Value::array();
  bool opened_ = false;
  bool ok_ = true;
};
using rt::xpr::trimBoth;
using rt::xpr::trimRight;
// A character field of the current record of the table open under alias,
// trailing blanks kept; "" when the table or field is missing.
std::string aliasField(const std::string& alias, const char* field);
// The table open under alias, nullptr when it is not open.
rt::dbf::Table* openTable(const std::string& alias);

}  // namespace kit

// ---- The program's tables
// The description of a table by its alias, as the program lists its tables;
// the engine finds a table's parent through it. Without one installed no
// table has a parent: the parent lock is not taken and nothing is written.
using TableFinder = const TableDef* (*)(const std::string& alias);
void setTableFinder(TableFinder find);
// The program's table of that alias through the installed finder; nullptr
// when there is none.
const TableDef* findTableDef(const std::string& alias);

}  // namespace tables
