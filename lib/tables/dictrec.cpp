/*
 * Keeps the dictionary table "dict", whose records are terms grouped under a rubric and keyed by
 * the rubric plus the first LUNG characters of TERM. The table engine drives it through hooks: it
 * builds the form, checks and normalizes the DICT_ record variables, takes the log lock, prints,
 * and sets up the browse and the pick lists. dictLookup is the common key search behind the
 * validators, the check under the locks and the term help. Two pieces of static state link steps
 * that do not call each other: including() joins the rubric check to the form's read, and
 * termHelpCall() joins helpDict to the pick list's Enter. Code that moves in an open dict has to
 * mind its record position, since lookups can leave it on another record.
 */
#include "tables/dictrec.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "print/print.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/ylogop.hpp"
#include "tables/xaccesb.hpp"
#include "tools/tools_int.hpp"
#include "tools/xtools.hpp"
#include "ui/listw.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace vars = rt::xpr::vars;

namespace tables {

using namespace kit;

namespace {

namespace dbf = rt::dbf;
using rt::xpr::ValueVector;

// Width of the rubric part of a key. Rubrics are padded to it before a seek or a comparison, so
// "AB" becomes two letters and ten blanks and cannot match "ABC" as a prefix.
constexpr size_t kRubWidth = 12;

using rt::xpr::padRight;

// A missing or non-text variable gives an empty code, which isMine treats as belonging to no
// application.
std::string applCode() {
  rt::xpr::VarCell c = rt::xpr::findVariable(vars::kYApplcode);
  return c && c->isText() ? trimBoth(c->str()) : "";
}

std::string product() { return trimRight(tools::productName()); }

// A dict without a LUNG field counts 30 characters. The clamp keeps a stored 0 at 1 and a stored
// 45 at 30, so the callers can cut with the result directly.
int lungOf(dbf::Table& t) {
  int pos = t.fieldPos("LUNG");
  int n = pos > 0 ? static_cast<int>(t.getNumber(pos)) : 30;
  return std::clamp(n, 1, 30);
}

// The key of the current term: rubric + the counting part of TERM.
std::string termKey(dbf::Table& t) {
  // With RUB "AB", LUNG 4 and TERM "X100-long" the key is "AB", ten blanks and "X100". A term
  // "X100-other" of the same rubric has the same key, because what lies past LUNG does not count.
  std::string term = t.fieldText("TERM");
  return padRight(t.fieldText("RUB"), kRubWidth) +
         term.substr(0, std::min(term.size(), static_cast<size_t>(lungOf(t))));
}

// TIP is a run of application codes written one after another, so membership is a substring test.
// The empty code must be ruled out first: find("") succeeds on any string and would make every
// term ours.
bool isMine(const std::string& tip) {
  std::string code = applCode();
  return !code.empty() && tip.find(code) != std::string::npos;
}

// A variable that is absent or not logical reads as false.
bool logicalVar(const std::string& name) {
  Value v = recordVar(name);
  return v.isLogical() && v.logical();
}

// The same 1 to 30 range as lungOf, but taken from the form's variable, so a key built from the
// variables is cut like one built from the record.
int lungVar() {
  Value v = recordVar("DICT_LUNG");
  return std::clamp(v.isNumber() ? rt::xpr::toInt(v.num()) : 30, 1, 30);
}

// The term cut (and padded) to the rubric's width, blanks to the field's end.
std::string cutTerm(const std::string& term, int lung) {
  // With lung 4, "ABCDEF" becomes "ABCD" and two blanks: the original length of 6 is kept so that
  // old characters past the cut are overwritten. A shorter "AB" is padded up to 4.
  std::string t = term.substr(0, std::min(term.size(), static_cast<size_t>(lung)));
  return padRight(t, std::max(term.size(), static_cast<size_t>(lung)));
}

// The key of the term in the record variables: rubric + TERM cut to LUNG.
std::string keyOfVariables() {
  // The term part is padded to the full width, so the key is 12 + LUNG characters long. A key of
  // full width makes dictLookup's prefix comparison an exact one.
  const size_t lung = static_cast<size_t>(lungVar());
  std::string term = recordText("DICT_TERM");
  return padRight(recordText("DICT_RUB"), kRubWidth) + padRight(term.substr(0, std::min(term.size(), lung)), lung);
}

void errorMessage(const std::string& text) { ui::showMessage(ui::kLevelError, text, Value::number(0)); }

// The refusals of a change to the current term (variables read): reserved
// terms and terms of another application. `onScreen` picks the screen's texts.
bool refused(bool edit) {
  // The reserved mark is tested before the application code, so a reserved term of another
  // application gets the first message. `edit` changes just the wording; both operations are held
  // to the same two conditions.
  if (logicalVar("DICT_REZ")) {
    errorMessage(edit ? "Rezervat de programator. Modificare abandonata !"
                      : "Rezervat de programator. Stergere abandonata !");
    return true;
  }
  if (!isMine(recordText("DICT_TIP"))) {
    errorMessage("Termenul nu este de tip " + product() + "." +
                 (edit ? " MODIFICARE ABANDONATA !" : " STERGERE ABANDONATA !"));
    return true;
  }
  return false;
}

// Asked before Y_USEALIAS opens the table, to learn whether the caller already had dict open and
// therefore cares which record it is left on.
bool dictOpen() { return startup::areas().byAlias("dict") != nullptr; }

int nameWidth(const char* field) {
  // The answer is 0 both when dict is not available and when the field does not exist.
  dbf::Table* t = openTable("dict");
  int pos = t ? t->fieldPos(field) : 0;
  return pos > 0 ? t->field(pos).len : 0;
}

// DEN2 is an optional field. Its presence switches the form, the listing and the browse to two
// names.
bool twoNames() { return nameWidth("DEN2") > 0; }

// fn's answer with dict open (0 when it cannot be opened); its state comes back.
int withDict(const std::function<int()>& fn) {
  // The save list filled by Y_USEALIAS is the one Y_CLOSEALIAS needs to undo it, so the two calls
  // must share it and fn has to run between them.
  AreaKeeper keep;
  Value save = Value::array();
  if (!startup::Y_USEALIAS({"dict"}, save.arr())) return 0;
  int r = fn();
  startup::Y_CLOSEALIAS({}, save.arr());
  return r;
}

// The name column's width: the field's, narrowed by the excess + 2 when the
// other columns (`others`, separators included) and it pass the screen's
// last column - 1.
int fittedNameWidth(int others) {
  int w = nameWidth("DEN");
  // Example with a last column of 79: the limit is 78, and others 35 with a name of 50 make 85, so
  // the name loses 85 - 78 + 2 = 9 and becomes 41. The result does not go below 8, however little
  // room is left.
  const int limit = rt::term::console().maxCol() - 1;
  if (others + w > limit) w -= others + w - limit + 2;
  return std::max(w, 8);
}

// ---- The form
bool validTerm() {
  // TERM is part of the key and is checked when adding; other operations pass at once. In these
  // validators refuse with an empty text is the accepting answer.
  if (currentOperation() != "A") return refuse("");
  std::string term = recordText("DICT_TERM");
  // The cut term goes back into the variable before the key is built, so what the form holds is
  // what will be compared and stored.
  setRecordVar("DICT_TERM", Value::text(cutTerm(term, lungVar())));
  if (trimRight(term).empty()) return refuse("Termen vid !");
  std::string key = keyOfVariables();
  AreaKeeper keep;
  dbf::Table* t = openTable("dict");
  // dictLookup leaves an already open dict on the record it reached. The position is saved here
  // and put back before the verdict, so checking a term does not move the caller's current record.
  std::uint32_t pos = t ? t->recNo() : 0;
  Value den, nb;
  bool exists = dictLookup(key, &den, &nb);
  if (t) t->goTo(pos);
  return refuse(exists ? "Termen existent !" : "");
}

// Set by the rubric's valid when the rubric typed is another application's:
// the form ends at once and the addition turns into its inclusion.
bool& including() {
  // The read hook clears the flag before it reads a form and again once it has seen it set, so one
  // form's inclusion does not carry over to the next.
  static bool flag = false;
  return flag;
}

// There are three outcomes: an unknown rubric is accepted as new, one already ours is refused as a
// duplicate, and one of another application is accepted but ends the form and turns the addition
// into an inclusion.
bool validRubric() {
  std::string rub = recordText("DICT_RUB");
  if (trimRight(rub).empty()) return refuse("Rubrica vida !");
  AreaKeeper keep;
  dbf::Table* t = openTable("dict");
  std::uint32_t pos = t ? t->recNo() : 0;
  Value den, nb;
  // A rubric without a term is a prefix of its terms' keys, so the lookup stops on the first one
  // it meets in the rubric.
  bool exists = dictLookup(padRight(rub, kRubWidth), &den, &nb);
  // TIP is read from the record the lookup stopped on, so this must come before the position is
  // put back.
  bool mine = exists && t && isMine(t->fieldText("TIP"));
  if (exists && t && !mine) {
    // Its first term fills the form, whose fields become editable (none is
    // left to be filled, or the form could not end), and the form ends at
    // once (Ctrl W).
    recordRead(*findTableDef("dict"));
    // DICT_CDTXT is a form variable that stands for the logical UPPER, so it is derived again
    // after the record's values are read in.
    setRecordVar("DICT_CDTXT", Value::text(logicalVar("DICT_UPPER") ? "C" : "T"));
    Value items = ui::el(ui::activeWindow(), entry::kGWItems);
    if (items.isArray())
      for (const Value& item : *items.arr())
        if (entry::asGet(item)) entry::setGetStatus(item, entry::kStatusValid, false, true);
    including() = true;
    rt::term::console().stuffKey(535);
  }
  // The record of the other application's rubric has been copied into the variables by now, so
  // dict can go back to where the form found it.
  if (t) t->goTo(pos);
  if (!exists) return refuse("");
  // A rubric being included gets the accepting answer too; refusing it would hold the cursor in
  // the field while the form is meant to end.
  return refuse(mine ? "Rubrica existenta !" : "");
}

// Adds this application's code to TIP of every term of the rubric in the
// record variables that lacks it, under the table's lock and inside the
// operation log's records.
void includeRubric() {
  // The answer is preset to "D". A query that returns false, or any other answer, leaves the table
  // untouched.
  std::string answer = "D";
  if (!ui::query("Includeti rubrica in " + product() + "? [D/N] : ", "DN", &answer) || answer != "D") return;
  AreaKeeper keep;
  dbf::Table* t = openTable("dict");
  if (!t) return;
  startup::areas().select("dict");
  // The rubric and the code are taken before the walk, so the loop compares with fixed values
  // while it moves and writes.
  const std::string rubric = padRight(recordText("DICT_RUB"), kRubWidth);
  const std::string code = applCode();
  // The two flags tell the failures apart. `written` turns false when a write was given up, which
  // the handler has reported; `included` false with `written` true means a lock, the search or the
  // commit failed, and that gets the message at the end.
  bool included = false;
  bool written = true;
  // The file lock is taken first and the log lock inside it, and they are released in the reverse
  // order. If the second fails, the first is still released below.
  if (startup::Y_FILLOCK()) {
    if (startup::Y_LOGLOCK()) {
      // Order 1 is the one the rubric is sought in. The loop ends at the first record of another
      // rubric, so it depends on the rubric's terms standing together in that order.
      if (t->orderCount() > 0) t->setOrder(1);
      t->seek(rubric, false);
      if (t->found() && !t->eof()) {
        startup::Y_LOG("<");
        const int tipPos = t->fieldPos("TIP");
        for (; written && !t->eof() && padRight(t->fieldText("RUB"), kRubWidth) == rubric; t->skip(1)) {
          // For a TIP of "AB" followed by blanks and the code "CD", the new value is "ABCD". The
          // trailing blanks are trimmed first, or the code would be appended after them. A term
          // that has the code already is skipped, so repeating an inclusion adds nothing.
          std::string tip = t->fieldText("TIP");
          // A write the error handler gives up on ends the inclusion: the
          // rubric is not reported included while a term of it is not.
          if (!isMine(tip))
            written = dbf::retryOrRaise([&] { return t->putString(tipPos, trimRight(tip) + code); }, 0, "DICT_TIP");
        }
        // The commit comes before the closing log mark and before the locks are released, so
        // others do not get the lock while the changes are still uncommitted. It is skipped after
        // a failed write.
        included = written && startup::commitAreas();
        startup::Y_LOG(">");
      }
      startup::Y_LOGUNLOCK();
    }
    startup::Y_UNLOCK();
  }
  // The handler has shown a failed write already.
  if (!included && written) errorMessage("Modificari de alt utilizator. Rubrica nu poate fi inclusa in " + product());
}

bool validKind() {
  // The letter is turned into the logical UPPER by the beforeWrite hook, where "C" means true; any
  // other letter would end up as text there, hence the check here.
  std::string k = trimBoth(recordText("DICT_CDTXT"));
  if (k != "C" && k != "T") return refuse("Tastati: C-cod, T-text !");
  return refuse("");
}

bool validWidth() {
  Value v = recordVar("DICT_LUNG");
  // A value that is not a number counts as 0 and so falls under the range message.
  int n = v.isNumber() ? rt::xpr::toInt(v.num()) : 0;
  if (n < 1 || n > 30) return refuse("Latime in afara domeniului 1 - 30 !");
  // A new width changes which part of the term counts, so the term is cut again: "ABCDEF" with
  // width 3 becomes "ABC" and three blanks.
  setRecordVar("DICT_TERM", Value::text(cutTerm(recordText("DICT_TERM"), n)));
  return refuse("");
}

// Wraps a plain function as a block the form can evaluate. The arguments of the call are ignored,
// since the validators read the record variables.
Value validBlock(bool (*fn)()) {
  return nativeFn([fn](std::span<const Value>) { return Value::logical(fn()); });
}

Value dictForm(const std::string& subIn) {
  const std::string oper = currentOperation();
  // A text in X_SUBOP takes precedence over the argument. The values used here are "R" for a new
  // rubric, "o" for a copy and "r" for a plain new term.
  Value subVar = recordVar("X_SUBOP");
  const std::string sub = subVar.isText() ? subVar.str() : subIn;
  const bool rubric = oper == "A" && sub == "R";
  if (oper == "A" && sub == "o") {
    // A copy is a new term of the same rubric: its own, not reserved.
    setRecordVar("DICT_TERM", Value::text(cutTerm(recordText("DICT_TERM"), lungVar())));
    setRecordVar("DICT_REZ", Value::logical(false));
  }
  const bool adding = oper == "A";
  // RUB and TERM make up the key, so the term can be typed when adding and is display-only
  // otherwise. The remaining fields can also be changed by an edit, where they start as valid
  // because they already hold values.
  const int keyStatus = adding ? entry::kStatusEmpty : entry::kStatusDisplay;
  const int other = adding ? entry::kStatusEmpty : oper == "E" ? entry::kStatusValid : entry::kStatusDisplay;
  // For a new rubric the kind is still the letter in DICT_CDTXT, as DICT_UPPER is set from it just
  // before writing. The kind selects the term's picture, "@!" for codes and "@x" for text.
  const bool code = rubric ? trimBoth(recordText("DICT_CDTXT")) == "C" : logicalVar("DICT_UPPER");
  ValueVector items;
  // A label uses the current row and the field beside it advances it. The optional rubric and
  // second name blocks move what follows down, and the final count gives the window's height.
  int row = 0;
  if (rubric) {
    items.push_back(formSay(row, 1, "Rubrica   :"));
    // F1: the rubrics of other applications, which an addition includes.
    Value others = nativeFn([](std::span<const Value>) {
      helpRubrics(Value::number(5), Value::number(10), Value::number(19), Value::logical(true),
                  rt::xpr::compileBlock("{|| EMPTY(TRIM(Y_APPLCODE)) .OR. !(TRIM(Y_APPLCODE) $ TIP)}"));
      return Value{};
    });
    items.push_back(formGet(row++, 13, "DICT_RUB", 0, "@x", entry::kStatusEmpty, validBlock(validRubric), others));
    items.push_back(formSay(row, 1, "Tip [C,T] :"));
    items.push_back(
        formGet(row++, 13, "DICT_CDTXT", 0, "!", entry::kStatusEmpty, validBlock(validKind), {}, "C-cod, T-text"));
    items.push_back(formSay(row, 1, "Latime    :"));
    items.push_back(formGet(row++, 13, "DICT_LUNG", 0, "99", entry::kStatusEmpty, validBlock(validWidth)));
    items.push_back(formSay(row++, 1, std::string(40, '\xC4')));
  }
  items.push_back(formSay(row, 1, "Termen    :"));
  items.push_back(formGet(row++, 13, "DICT_TERM", 0, code ? "@!" : "@x", keyStatus, validBlock(validTerm)));
  const bool two = twoNames();
  items.push_back(formSay(row, 1, two ? "Denumire 1:" : "Denumire  :"));
  items.push_back(formGet(row++, 13, "DICT_DEN", 0, "@x", other));
  if (two) {
    items.push_back(formSay(row, 1, "         2:"));
    items.push_back(formGet(row++, 13, "DICT_DEN2", 0, "@x", other));
  }
  items.push_back(formSay(row, 1, "Nr.ordine :"));
  items.push_back(formGet(row++, 13, "DICT_ORD", 0, "!!!", other));
  // The reserved mark and the application are shown without an input field, so the form offers no
  // way to change them.
  items.push_back(
      formSayBlock(row++, 1, [] { return std::string("Rezervat  : ") + (logicalVar("DICT_REZ") ? "DA" : "NU"); }));
  items.push_back(formSayBlock(
      row++, 1, [] { return "Tip " + product() + ": " + (isMine(recordText("DICT_TIP")) ? "DA" : "NU"); }));
  std::string title = rubric ? std::string("RUBRICA") : trimRight(recordText("DICT_RUB"));
  return formWindow(1, 1 + 3 + row, operationPrefix() + title, std::move(items));
}

// ---- The pick list of a rubric's terms
}  // namespace

Value dictionaryPickColumns(const std::string& rubric) {
  dbf::Table* t = openTable("dict");
  // 30 stays in force when dict is not available or the rubric has no terms yet.
  int lung = 30;
  if (t) {
    AreaKeeper keep;
    // The lookup may move dict to the rubric's first term to learn its width; the record under the
    // cursor is put back afterwards.
    std::uint32_t pos = t->recNo();
    Value den, nb;
    if (dictLookup(rubric, &den, &nb)) lung = lungOf(*t);
    t->goTo(pos);
  }
  std::string heading = trimRight(rubric);
  if (static_cast<int>(heading.size()) < lung) {
    // Centres the rubric over the terms: a heading of 10 characters over a width of 30 gets 10
    // blanks on the left. A heading as long as the column or longer is left as it is.
    size_t left = (static_cast<size_t>(lung) - heading.size()) / 2;
    heading = std::string(left, ' ') + heading;
  }
  // This column keeps the list inside one rubric: it works on order 1, its filter text is the
  // padded rubric and its condition is equality. Without the padding the text would not match the
  // full 12 characters of the key.
  Value hidden = entry::newFColumn(Value::text(""), rt::xpr::compileBlock("{|| RUB}"), Value::text(""),
                                   Value::text("N"), rt::xpr::compileBlock("{|v, t| v = t}"),
                                   Value::text(padRight(rubric, kRubWidth)), Value::number(1), {}, {});
  Value term = entry::newFColumn(Value::text(padRight(heading, std::max(heading.size(), static_cast<size_t>(lung)))),
                                 rt::xpr::compileBlock("{|| LEFT(TERM, " + std::to_string(lung) + ")}"),
                                 Value::text(""), Value::text(""), rt::xpr::compileBlock("{|v, t| UPPER(v) = t}"),
                                 Value::text(""), {}, rt::xpr::compileBlock("{|c| Y_HCODE(c)}"), {});
  // Beside the name stand the term, three characters of order number and two separators.
  int w = fittedNameWidth(lung + 3 + 2);
  ValueVector cols{
      hidden, term,
      tableColumn("Denumire", "LEFT(DEN, " + std::to_string(std::max(w, 1)) + ")", std::max(w, 8), false, 0),
      tableColumn("Ord", "ORD", 3, true, 0)};
  return Value::array(std::move(cols));
}

// Gives the counting part of the term under the cursor, which is also what dictionaryPickChosen
// types into the caller's field.
std::string dictionaryPickTyped() {
  dbf::Table* t = openTable("dict");
  if (!t) return "";
  std::string term = t->fieldText("TERM");
  return term.substr(0, std::min(term.size(), static_cast<size_t>(lungOf(*t))));
}

namespace {

// The operations of the pick list (Alt keys and the F10 menu) on the term
// under the cursor; a reserved term is copied, viewed and added to, never
// changed or deleted.
void pickOperation(const std::string& op, const std::string& sub) {
  const TableDef* d = findTableDef("dict");
  dbf::Table* t = openTable("dict");
  Value w = recordVar(vars::kXWfile);
  // The list can be empty although dict is not at its end, because the list shows a single rubric;
  // the window's row of 0 covers that case.
  const bool empty = !t || t->eof() || (w.isArray() && ui::elNum(ui::el(w, ui::kWParams), entry::kPRow) == 0);
  // On an empty list a plain addition is the one operation that makes sense. A copy needs a record
  // to copy from, so it is turned away with the others.
  if (empty && !(op == "A" && sub != "o")) {
    ui::beepKey();
    return;
  }
  if (!empty) {
    int rez = t->fieldPos("REZ");
    // Reserved terms are stopped before a form opens. A table without a REZ field has no reserved
    // terms.
    if (rez > 0 && t->getLogical(rez) && (op == "E" || op == "D") && sub != "o") {
      errorMessage(trimRight(t->fieldText("RUB")) + " rezervat. " +
                   (op == "E" ? "Modificare interzisa !" : "Stergere interzisa !"));
      return;
    }
  }
  // The copy is tested first because it arrives as operation "A" with "o" beside it, and the later
  // branch for "A" would start a plain addition instead.
  if (sub == "o") recordAdd(*d, "o");
  else if (op == "V") recordView(*d);
  else if (op == "A") recordAdd(*d, "r");
  else if (op == "E") recordEdit(*d);
  else if (op == "D") recordDelete(*d);
  // An operation may have left dict on another record, for example a new one, so the list is drawn
  // again around the record dict is on now.
  if (w.isArray() && t) entry::yfRefrPos(w, t->recNo(), entry::Mode::kSelect);
}

void pickKeys(const Value& w) {
  // The block takes the operation and its variant as two texts. An argument that is missing or of
  // another type becomes an empty text, which matches none of the operations.
  rt::xpr::assignVariable(vars::kXOpblock, nativeFn([](std::span<const Value> a) {
                            pickOperation(!a.empty() && a[0].isText() ? a[0].str() : "",
                                          a.size() > 1 && a[1].isText() ? a[1].str() : "");
                            return Value::logical(true);
                          }));
  // The pointers are captured as they are, which is valid because the table below holds string
  // literals that live as long as the program.
  auto opKey = [](const char* op, const char* sub) {
    return nativeFn([op, sub](std::span<const Value>) {
      pickOperation(op, sub);
      return Value{};
    });
  };
  // The key's letter follows the Romanian name of the operation, while `op` is the internal code:
  // M runs "E", S runs "D", and C runs "A" with "o".
  struct KeyLine {
    char letter;
    const char* help;
    const char* op;
    const char* sub;
  };
  for (const KeyLine& k :
       {KeyLine{'V', "Alt V      - Vizualizare termen", "V", ""},
        KeyLine{'M', "Alt M      - Modificare  termen", "E", ""}, KeyLine{'A', "Alt A      - Adaugare termen", "A", ""},
        KeyLine{'C', "Alt C      - Copiere termen", "A", "o"},
        KeyLine{'S', "Alt S      - Stergere    termen", "D", ""}})
    ui::setKeyInTable(ui::el(w, ui::kWFuncKeys), ui::newKey(Value::number(rt::term::key::altLetter(k.letter)),
                                                            Value::text(k.help), opKey(k.op, k.sub)));
  ui::setKeyInTable(ui::el(w, ui::kWFuncKeys),
                    ui::newKey(Value::number(rt::term::key::kF10), Value::text("F10        - Meniu de operatii"),
                               nativeFn([](std::span<const Value>) {
                                 // The rows are tested when F10 is pressed, not when the list is
                                 // built, so the menu follows additions and deletions made
                                 // meanwhile. Without rows V, E and D are left out.
                                 dbf::Table* t = openTable("dict");
                                 Value win = recordVar(vars::kXWfile);
                                 bool rows =
                                     t && !t->eof() &&
                                     !(win.isArray() && ui::elNum(ui::el(win, ui::kWParams), entry::kPRow) == 0);
                                 tools::operationsMenu(rows ? "AoVED" : "Ao", {});
                                 return Value{};
                               })));
}

// The call of HELP_DICT under way: what Enter returns (bReturn; without
// it Enter chooses nothing) and whether the field is cleared first.
struct TermHelpCall {
  // False outside helpDict. dictionaryPickChosen then reports that it did not handle the choice,
  // and Enter keeps its ordinary meaning.
  bool active = false;
  Value chosen;
  bool clear = false;
};
// One static record serves the hooks, which get no argument telling who opened the list. helpDict
// saves and restores it, so a help opened from within another gives the outer one its settings
// back.
TermHelpCall& termHelpCall() {
  static TermHelpCall call;
  return call;
}

// Reads its call from one array by position: 1 top, 2 left, 3 bottom, 4 what Enter returns, 5 the
// rubric, 6 the text to start from, 7 whether the field is cleared. Top and bottom default to rows
// 5 and 19. Callers here open dict first, as the lookup has to leave it on the starting record.
void helpDict(const Value& aHelp) {
  // Takes positions counted from 1 and gives Nil for an array that is too short or not an array,
  // so trailing elements may be left out.
  auto el = [&](size_t i) -> Value {
    return aHelp.isArray() && aHelp.arr()->size() >= i ? (*aHelp.arr())[i - 1] : Value{};
  };
  Value top = el(1).isNumber() ? el(1) : Value::number(5);
  Value bottom = el(3).isNumber() ? el(3) : Value::number(19);
  std::string rubric = padRight(el(5).isText() ? el(5).str() : "", kRubWidth);
  const TableDef* d = findTableDef("dict");
  if (!d) return;
  Value den, nb;
  // Soft seek is switched on for this one lookup and then put back, as it is a setting shared by
  // the whole program.
  bool prevSoft = rt::xpr::settings().softSeek;
  rt::xpr::settings().softSeek = true;
  std::string start = el(6).isText() ? trimRight(el(6).str()) : "";
  // Called for the position it leaves: the first term that begins with the start text or, if none
  // does, the rubric's first term. The two values it returns are not used.
  dictLookup(rubric + start, &den, &nb);
  rt::xpr::settings().softSeek = prevSoft;
  // A copy, not a reference, since the next statement overwrites the shared record.
  const TermHelpCall before = termHelpCall();
  termHelpCall() = {true, el(4), el(7).isLogical() && el(7).logical()};
  // The destructor puts the earlier call back on whichever way the function is left, an exception
  // included.
  struct Restore {
    TermHelpCall call;
    ~Restore() { termHelpCall() = call; }
  } restore{before};
  tablePickList(*d, top, el(2), bottom, el(7), rubric);
}

}  // namespace

// ---- The rubric pick list: one line per rubric
void helpRubrics(const Value& top, const Value& left, const Value& bottom, const Value& enter, const Value& filter) {
  dbf::Table* t = openTable("dict");
  if (!t) return;
  AreaKeeper keep;
  // The caller's filter block is evaluated against the current record, so dict must be the
  // selected area during the walk.
  startup::areas().select("dict");
  const std::uint32_t pos = t->recNo();
  struct Rubric {
    std::string name;  // RUB, 12 characters
    int width;
    bool code;
  };
  // Shared ownership, because the column blocks and the key handlers keep reading the rows while
  // the window is open.
  auto rubrics = std::make_shared<std::vector<Rubric>>();
  std::string last;
  // Tells whether the current rubric has its line already. It is set after the filter passes, so a
  // rubric whose first term is rejected can still enter through a later one; its width and kind
  // come from the term that got it in. Terms of a rubric must follow one another, or it would be
  // listed twice.
  bool taken = false;
  for (t->goTop(); !t->eof(); t->skip(1)) {
    std::string rub = padRight(t->fieldText("RUB"), kRubWidth);
    if (rub != last) {
      last = rub;
      taken = false;
    }
    if (taken) continue;
    if (filter.isBlock()) {
      Value r = rt::xpr::evalBlock(filter);
      if (!(r.isLogical() && r.logical())) continue;
    }
    taken = true;
    const int up = t->fieldPos("UPPER");
    rubrics->push_back({rub, lungOf(*t), up > 0 && t->getLogical(up)});
  }
  t->goTo(pos);
  if (rubrics->empty()) {
    ui::beepKey();
    return;
  }
  // Makes the block that gives a column's text for a row number counted from 1. Rows outside the
  // list give blanks of the column's width, and a negative number is raised to 0 before the cast,
  // which is undefined for negative doubles.
  auto cell = [rubrics](std::function<std::string(const Rubric&)> text, size_t width) {
    return nativeFn([rubrics, text, width](std::span<const Value> a) {
      const size_t row = !a.empty() && a[0].isNumber() ? static_cast<size_t>(std::max(0.0, a[0].num())) : 0;
      return Value::text(row >= 1 && row <= rubrics->size() ? text((*rubrics)[row - 1]) : std::string(width, ' '));
    });
  };
  ValueVector cols{
      ui::newLColumn(Value::text("   Rubrica  "), cell([](const Rubric& r) { return r.name; }, kRubWidth), {}),
      ui::newLColumn(Value::text("Latime"),
                     cell([](const Rubric& r) { return rt::xpr::formatNumber(r.width, 6, 0); }, 6), {}),
      ui::newLColumn(Value::text("Cod/Text"),
                     cell([](const Rubric& r) { return padRight(r.code ? "Cod" : "Text", 8); }, 8), {})};
  const int n = static_cast<int>(rubrics->size());
  Value w = ui::newListWindow(Value::text("HO"), top.isNumber() ? top : Value::number(5), left,
                              bottom.isNumber() ? bottom : Value::number(19), {}, Value::text("HELP"),
                              Value::array(std::move(cols)),
                              Value::array({Value::number(1), Value::number(1), Value::number(n)}));
  // The pointer leads into the shared vector, which stays unchanged once the window is built. An
  // empty or out of range row gives null, and the callers test for it.
  auto current = [rubrics](const Value& list) -> const Rubric* {
    const int row = static_cast<int>(ui::elNum(ui::el(list, ui::kWParams), ui::kLCurrent));
    return row >= 1 && row <= static_cast<int>(rubrics->size()) ? &(*rubrics)[static_cast<size_t>(row - 1)] : nullptr;
  };
  // The terms of the rubric under the cursor, 3 rows lower and 14 columns
  // further right, to look at (nothing is chosen there).
  const int termsTop = static_cast<int>(top.isNumber() ? top.num() : 5) + 3;
  const Value termsLeft = left.isNumber() ? Value::number(left.num() + 14) : Value{};
  // The window's key table holds this function, so a strong reference back to the window would
  // form a cycle and keep both alive. The weak one is resolved at each call.
  auto showTerms = [current, termsTop, termsLeft, bottom, weak = ui::WeakRecord(w)] {
    const Rubric* r = current(weak.get());
    if (!r) return;
    // The fourth element is left empty, which is what makes Enter choose nothing in the list of
    // terms.
    helpDict(Value::array({Value::number(termsTop), termsLeft, bottom, {}, Value::text(r->name)}));
  };
  // The operation block is declared in a private scope, so the caller's own variable of that name
  // is visible again once this function returns.
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOpblock, nativeFn([showTerms](std::span<const Value> a) {
                  if (!a.empty() && a[0].isText() && trimBoth(a[0].str()) == "V") showTerms();
                  return Value::logical(true);
                }));
  // Enter and Esc both close the window and differ in the value they give; the popup's result is
  // tested below to tell a choice from a cancellation.
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(Value::number(rt::term::key::kEnter), Value::text("Enter      - Revenire cu selectie"),
                               nativeFn([](std::span<const Value>) { return Value::logical(true); })));
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(Value::number(rt::term::key::kEsc), Value::text("Esc        - Revenire fara selectie"),
                               nativeFn([](std::span<const Value>) { return Value::logical(false); })));
  ui::setKeyInTable(ui::el(w, ui::kWFuncKeys), ui::newKey(Value::number(rt::term::key::altLetter('V')),
                                                          Value::text("Alt V      - Vizualizare termeni"),
                                                          nativeFn([showTerms](std::span<const Value>) {
                                                            showTerms();
                                                            return Value::logical(true);
                                                          })));
  ui::setKeyInTable(ui::el(w, ui::kWFuncKeys),
                    ui::newKey(Value::number(rt::term::key::kF10), Value::text("F10        - Meniu de operatii"),
                               nativeFn([](std::span<const Value>) {
                                 tools::operationsMenu("V", {});
                                 return Value::logical(true);
                               })));
  Value r = ui::popupWindow(w, {});
  // Looking at the terms may have selected another area or moved dict, so both are put back before
  // the choice is typed.
  startup::areas().select("dict");
  t->goTo(pos);
  const Rubric* chosen = current(w);
  if (!(r.isLogical() && r.logical()) || !chosen) return;
  // The choice reaches the field as keystrokes: Ctrl Y clears it, then the 12 characters of the
  // rubric follow with their blanks. Reading them as unsigned keeps codes above 127 from turning
  // negative.
  std::vector<int> keys{rt::term::key::kCtrlY};
  for (unsigned char c : chosen->name) keys.push_back(c);
  // A missing `enter` counts as yes; an explicit false suppresses the key. It is also left out
  // when the confirm setting is off.
  if (!(enter.isLogical() && !enter.logical()) && rt::xpr::settings().confirm) keys.push_back(rt::term::key::kEnter);
  rt::term::console().stuffKeys(keys);
}

namespace {

// Builds a browse column from expression texts. Order 0 and an empty F1 text are passed on as Nil,
// meaning the column has neither.
Value column(const std::string& heading, const std::string& expr, const std::string& picture, const std::string& pred,
             const std::string& filter, const std::string& f1, int order = 0, const std::string& flags = "") {
  return entry::newFColumn(Value::text(heading), rt::xpr::compileBlock("{|| " + expr + "}"), Value::text(picture),
                           Value::text(flags), rt::xpr::compileBlock(pred), Value::text(filter),
                           order > 0 ? Value::number(order) : Value{}, f1.empty() ? Value{} : rt::xpr::compileBlock(f1),
                           {});
}

// The save list of Y_USEALIAS puts dict back on the record it is on now.
void keepRecord(const Value& save, dbf::Table& t) {
  // This must run before Y_CLOSEALIAS, which works from the list. Entries too short to hold a
  // record number or without a text alias are passed over.
  for (const Value& e : *save.arr())
    if (e.isArray() && e.arr()->size() >= startup::kSaveEntrySize && ui::el(e, startup::kSaveAlias).isText() &&
        trimBoth(ui::elText(e, startup::kSaveAlias)) == "dict")
      ui::el(e, startup::kSaveRecNo) = Value::number(t.recNo());
}

// Runs the action and answers true, unlike the Esc item of the bar, which answers false.
Value menuBlock(std::function<void()> fn) {
  return nativeFn([fn](std::span<const Value>) {
    fn();
    return Value::logical(true);
  });
}

}  // namespace

// Finds the first term whose key begins with keyIn. An already open dict is left on the term
// found, on the rubric's first term when just the rubric exists, or where it was when the rubric
// is unknown. Either result pointer may be null, and when dict cannot be opened the results are
// not touched.
bool dictLookup(const std::string& keyIn, Value* den, Value* nbUpd) {
  AreaKeeper keep;
  const bool wasOpen = dictOpen();
  Value save = Value::array();
  if (!startup::Y_USEALIAS({"dict"}, save.arr())) return false;
  dbf::Table* t = openTable("dict");
  bool found = false;
  if (t) {
    startup::areas().select("dict");
    const std::string key = keyIn;
    // Shortcut for a dict already on the wanted term. The lengths must be equal too: a shorter key
    // goes through the search, which gives the first match and not whichever one dict happens to
    // be on.
    if (!t->eof() && termKey(*t).rfind(key, 0) == 0 && termKey(*t).size() == key.size()) {
      found = true;
    } else {
      std::uint32_t before = t->recNo();
      // The seek uses the rubric alone, because how much of TERM counts depends on the LUNG of the
      // records; the term part is compared record by record below.
      std::string rubric = padRight(key.substr(0, std::min(key.size(), kRubWidth)), kRubWidth);
      if (t->orderCount() > 0) t->setOrder(1);
      t->seek(rubric, false);
      if (!t->found() || t->eof()) {
        t->goTo(before);
      } else {
        std::uint32_t first = t->recNo();
        // The comparison is by prefix: the padded rubric followed by "X1" stops on a term whose
        // counting part is "X100". A key longer than the record's own does not match.
        for (; !t->eof() && padRight(t->fieldText("RUB"), kRubWidth) == rubric; t->skip(1))
          if (termKey(*t).rfind(key, 0) == 0) {
            found = true;
            break;
          }
        if (!found) t->goTo(first);
      }
    }
    int denPos = t->fieldPos("DEN");
    // Under soft seek the values of the record reached are returned although the result is still
    // false.
    if (found || rt::xpr::settings().softSeek) {
      if (den) *den = denPos > 0 ? Value::text(std::string(t->getString(denPos))) : Value::text("");
      int nbPos = t->fieldPos("NB_UPD");
      if (nbUpd) *nbUpd = Value::number(nbPos > 0 ? t->getNumber(nbPos) : 0, 3, 0);
    } else {
      // A failed search gives blanks as wide as DEN, so a caller showing the name overwrites the
      // earlier one completely.
      if (den) *den = Value::text(std::string(denPos > 0 ? static_cast<size_t>(t->field(denPos).len) : 0, ' '));
      if (nbUpd) *nbUpd = Value::number(0, 3, 0);
    }
    // An already open dict stays on the record reached.
    if (wasOpen) keepRecord(save, *t);
  }
  startup::Y_CLOSEALIAS({}, save.arr());
  return found;
}

TableDef dictionaryTableDef() {
  TableDef dict;
  dict.alias = "dict";
  dict.keyFields = {"RUB", "TERM"};
  dict.nameField = "DEN";
  dict.formTitle = "TERMEN";
  dict.singular = "Termen";
  dict.duplicateText = "Termen existent !";
  dict.screenTitle = "Dictionar";
  dict.codeHeading = "Rubrica/termen";
  // The pick lists are the dictionary's own (by rubric).
  dict.hasPickList = false;
  // The form and record hooks are filled in first, then the browse and pick list ones are set on
  // the same structure.
  dictionaryHooks(&dict.hooks);
  dict.hooks.screen = dictionaryScreen;
  dict.hooks.pickColumns = [](const std::string& prefix) { return dictionaryPickColumns(prefix); };
  dict.hooks.pickTyped = dictionaryPickTyped;
  dict.hooks.pickKeys = dictionaryPickKeys;
  dict.hooks.pickChosen = dictionaryPickChosen;
  return dict;
}

void dictionaryHooks(TableHooks* h) {
  // A letter for the form that has no part in the stored record: afterInit and afterRead set it
  // from the kind, and beforeWrite turns it back into UPPER.
  h->extraVars = {"DICT_CDTXT"};
  h->gets = dictForm;
  h->afterInit = [](const std::string& sub) {
    if (sub == "R") {
      // A new rubric: free text 30 wide, of this application.
      setRecordVar("DICT_LUNG", Value::number(30, 2, 0));
      setRecordVar("DICT_TIP", Value::text(padRight(applCode(), 10)));
      setRecordVar("DICT_UPPER", Value::logical(false));
      setRecordVar("DICT_CDTXT", Value::text("T"));
      return;
    }
    // A new term takes its rubric's width, kind and applications.
    dbf::Table* t = openTable("dict");
    // With no current term to copy from, the variables stay as the engine initialized them.
    if (!t || t->eof()) return;
    setRecordVar("DICT_RUB", Value::text(t->fieldText("RUB")));
    setRecordVar("DICT_LUNG", Value::number(lungOf(*t), 2, 0));
    setRecordVar("DICT_TIP", Value::text(t->fieldText("TIP")));
    int up = t->fieldPos("UPPER");
    bool code = up > 0 && t->getLogical(up);
    setRecordVar("DICT_UPPER", Value::logical(code));
    setRecordVar("DICT_CDTXT", Value::text(code ? "C" : "T"));
  };
  h->afterRead = [] { setRecordVar("DICT_CDTXT", Value::text(logicalVar("DICT_UPPER") ? "C" : "T")); };
  h->beforeWrite = [] {
    // The form of an edit has no field for the kind, so UPPER is taken from the letter for
    // additions alone.
    if (currentOperation() == "A" && recordVar("DICT_CDTXT").isText())
      setRecordVar("DICT_UPPER", Value::logical(trimBoth(recordText("DICT_CDTXT")) == "C"));
    // Repeats the cut done by the validators, so the stored term has nothing past LUNG whichever
    // way the form ended.
    setRecordVar("DICT_TERM", Value::text(cutTerm(recordText("DICT_TERM"), lungVar())));
  };
  h->read = [](const Value& form) {
    // Cleared first, since validRubric also runs through VALRUBR and may have set the flag outside
    // a form read here.
    including() = false;
    Value r = entry::readForm(form);
    bool accepted = r.isLogical() && r.logical();
    if (!including()) return accepted;
    including() = false;
    // The inclusion needs the form to have been accepted as well; leaving it by Esc after the flag
    // was set changes nothing.
    if (accepted) includeRubric();
    return false;  // nothing to add
  };
  h->saveQuestion = "Salvati ? [D/N] : ";
  // Takes the log lock on top of the engine's own locks. An addition that turns out to be a
  // duplicate gives the lock back here before it returns false.
  h->lockMore = [] {
    if (!startup::Y_LOGLOCK()) return false;
    if (currentOperation() != "A") return true;
    // Under the locks the key must still be free: the key counts only the
    // rubric's width of TERM, which the engine's own check cannot see.
    Value den, nb;
    if (!dictLookup(keyOfVariables(), &den, &nb)) return true;
    startup::Y_LOGUNLOCK();
    errorMessage("Modificari de alt utilizator. ADAUGARE ABANDONATA !");
    return false;
  };
  h->unlockMore = [] { startup::Y_LOGUNLOCK(); };
  // Opens the log's group of records; afterWrite closes it with ">", the same pair that
  // includeRubric writes around its changes.
  h->beforeStore = [] { startup::Y_LOG("<"); };
  h->afterWrite = [] { startup::Y_LOG(">"); };
  h->printColumns = [] {
    // The same test as isMine, written for the listing's expressions, where $ is the substring
    // operator. It also rules out an empty code first.
    const std::string mine = "IIF(!EMPTY(TRIM(Y_APPLCODE)) .AND. TRIM(Y_APPLCODE) $ TIP, \"Da\", \"Nu\")";
    // The heading is the product name cut to 8 characters and centred: a name of 4 gets 2 blanks
    // in front.
    std::string name = product().substr(0, 8);
    name = std::string((8 - name.size()) / 2, ' ') + name;
    // The listing uses the field's own width, not the one fitted to the screen.
    const int w = nameWidth("DEN");
    Value denColumn = listingColumn("Denumire", "DEN", std::max(w, 8), false, false);
    // In two-name mode both names, one above the other in the cell.
    if (twoNames())
      ui::el(denColumn, print::kCValue) =
          Value::array({rt::xpr::compileAsBlock("DEN"), rt::xpr::compileAsBlock("DEN2")});
    return Value::array({listingColumn("   Rubrica  ", "RUB", 12, true, false),
                         listingColumn("Ord", "ORD", 3, false, false),
                         listingColumn("         Termen               ", "TERM", 30, false, false), denColumn,
                         listingColumn("Latime", "STR(LUNG, 6)", 6, false, false),
                         listingColumn(" Tip", "IIF(UPPER, \"Cod \", \"Text\")", 4, false, false),
                         listingColumn(name, "PADC(" + mine + ", 8)", 8, false, false),
                         listingColumn("Rezervat", "PADC(IIF(REZ, \"Da\", \"Nu\"), 8)", 8, false, true)});
  };
  h->refuseEdit = [] { return refused(true); };
  h->refuseDelete = [] { return refused(false); };
}

bool dictionaryScreen(const std::string& mode, ScreenSpec* screen) {
  (void)mode;
  const TableDef* d = findTableDef("dict");
  if (!d) return false;
  const bool two = twoNames();
  // Rubric, term, order and "T" with the separators of five columns.
  int w = fittedNameWidth(12 + 30 + 3 + 1 + 4);
  std::string nameHeading = two ? "Denumire 1" : "Denumire";
  ValueVector cols;
  // The first column stands for order 1 and compares RUB by equality. The visible rubric column
  // follows it and compares in upper case.
  cols.push_back(column("", "RUB", "", "{|v, t| v = t}", "", "", 1, "N"));
  Value rubricCol = column("   Rubrica  ", "RUB", "", "{|v, t| UPPER(v) = t}", "", "");
  // F1: the rubrics, only this application's while the "T" column shows "D".
  ui::el(rubricCol, entry::kCF1Block) = nativeFn([](std::span<const Value>) {
    Value w = recordVar(vars::kXWfile);
    Value cols = w.isArray() ? ui::el(w, ui::kWData) : Value{};
    // The "T" column is found as the last one, so a column added after it would break this test.
    bool ours =
        cols.isArray() && !cols.arr()->empty() && trimBoth(ui::elText(cols.arr()->back(), entry::kCFilterText)) == "D";
    // When the browse shows terms of other applications too, no filter is passed and the list
    // takes in their rubrics as well.
    Value filter = ours ? rt::xpr::compileBlock("{|| !EMPTY(TRIM(Y_APPLCODE)) .AND. TRIM(Y_APPLCODE) $ TIP}") : Value{};
    helpRubrics(Value::number(5), Value::number(10), Value::number(19), Value::logical(true), filter);
    return Value{};
  });
  cols.push_back(rubricCol);
  cols.push_back(column("           Termen             ", "TERM", "", "{|v, t| UPPER(v) = t}", "", "{|c| Y_HCODE(c)}"));
  // Captures the width by value, because the menu items below keep a copy and use it long after
  // this function has returned.
  auto nameColumn = [w](const std::string& heading, const std::string& field) {
    return tableColumn(heading, "LEFT(" + field + ", " + std::to_string(w) + ")", w, false, 0);
  };
  cols.push_back(nameColumn(nameHeading, "DEN"));
  cols.push_back(column("Ord", "ORD", "", "{|v, t| UPPER(v) = t}", "", "{|c| Y_HCODE(c)}"));
  // The filter starts as "D", so the screen opens on this application's terms.
  cols.push_back(column("T", "IIF(!EMPTY(TRIM(Y_APPLCODE)) .AND. TRIM(Y_APPLCODE) $ TIP, \"D\", \"N\")", "",
                        "{|v, t| v = t}", "D", "{|c| Y_HLOGIC(c)}"));
  screen->title = two ? "Dictionar / Denumire 1" : "Dictionar";
  screen->columns = Value::array(std::move(cols));
  screen->firstItem = 1;
  ValueVector& items = screen->items;
  if (two) {
    // "Fereastra": which of the two names the browse shows (and filters on).
    // The bar holds these blocks among its items: they see it weakly.
    auto bar = std::make_shared<ui::WeakRecord>(Value());
    // The bar does not exist yet while its items are built. The shared holder starts empty and is
    // filled through this callback, and the items look into it when they run.
    screen->withBar = [bar](const Value& b) { *bar = ui::WeakRecord(b); };
    auto choose = [bar, nameColumn](int n) {
      return menuBlock([bar, nameColumn, n] {
        const Value shownBar = bar->get();
        Value w = recordVar(vars::kXWfile);
        if (!w.isArray()) return;
        Value cols = ui::el(w, ui::kWData);
        // Index 3 is the name column, after the two rubric columns and the term. Inserting a
        // column before it means changing this index.
        if (cols.isArray() && cols.arr()->size() > 3)
          (*cols.arr())[3] = n == 1 ? nameColumn("Denumire 1", "DEN") : nameColumn("Denumire 2", "DEN2");
        if (shownBar.isArray())
          ui::el(shownBar, ui::kWTitle) = Value::text(n == 1 ? "Dictionar / Denumire 1" : "Dictionar / Denumire 2");
        entry::yfRefrAll(w, entry::Mode::kSelect);
      });
    };
    items.push_back(ui::newBCmd(Value::text("Fereastra"),
                                Value::array({ui::newPCmd(Value::text("01 Denumire 1"), choose(1), {}, {}),
                                              ui::newPCmd(Value::text("02 Denumire 2"), choose(2), {}, {})}),
                                {}, {}));
  }
  items.push_back(currentRecordItem("Vizualizare", [d] { recordView(*d); }));
  items.push_back(currentRecordItem("Modificare", [d] { recordEdit(*d); }));
  // The additions do not need a current record and so are plain menu blocks; the copy tests for
  // one itself and does nothing on an empty table.
  Value addPull = Value::array({
      ui::newPCmd(Value::text("Termen"), menuBlock([d] { recordAdd(*d, "r"); }), {}, {}),
      ui::newPCmd(Value::text("Rubrica"), menuBlock([d] { recordAdd(*d, "R"); }), {}, {}),
      ui::newPCmd(Value::text(std::string(21, '\xC4')), menuBlock([] {}), {}, {}),
      ui::newPCmd(Value::text("Adaugare prin copiere"), menuBlock([d] {
                    dbf::Table* t = openTable("dict");
                    if (t && !t->eof()) recordAdd(*d, "o");
                  }),
                  {}, {}),
  });
  items.push_back(ui::newBCmd(Value::text("Adaugare"), addPull, {}, {}));
  items.push_back(currentRecordItem("Stergere", [d] { recordDelete(*d); }));
  items.push_back(
      ui::newBCmd(Value::text(two ? "Listare sel." : "Listare selectiva"), menuBlock([d] { tablePrint(*d); }), {}, {}));
  // False is the answer that sets this item apart from the working ones, which answer true.
  items.push_back(ui::newBCmd(Value::text("Esc-revenire"),
                              nativeFn([](std::span<const Value>) { return Value::logical(false); }), {}, {}));
  return true;
}

void dictionaryPickKeys(const Value& w) {
  // The operations come first, then Enter is replaced by an entry without a block for a help call
  // that gave nothing to return.
  pickKeys(w);
  // Enter chooses only when the caller says what it returns.
  if (termHelpCall().active && termHelpCall().chosen.isNil())
    ui::setKeyInTable(ui::el(w, ui::kWExitKeys), ui::newKey(Value::number(rt::term::key::kEnter), Value::text(""), {}));
}

bool dictionaryPickChosen() {
  // False means the list was not opened by helpDict, and the choice is left to the caller.
  const TermHelpCall& call = termHelpCall();
  if (!call.active) return false;
  std::vector<int> keys;
  if (call.clear) keys.push_back(rt::term::key::kCtrlY);
  const std::string term = dictionaryPickTyped();
  // A block receives the term and decides what is typed, for example the term with something
  // around it; any other value types the term itself. If the block's answer is not text, at most
  // the clearing key is sent.
  Value typed = call.chosen.isBlock() ? rt::xpr::evalBlock(call.chosen, std::vector<Value>{Value::text(term)})
                                      : Value::text(term);
  if (typed.isText())
    for (unsigned char c : typed.str()) keys.push_back(c);
  if (!keys.empty()) rt::term::console().stuffKeys(keys);
  return true;
}

bool dictionaryOp(const Value& op, const Value& help, const Value& sub) {
  // The variable names dict for as long as this function runs; the scope's end brings back the
  // caller's value.
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kYDocutil, Value::text("dict"));
  const TableDef* d = findTableDef("dict");
  if (!d) return true;
  const std::string code = op.isText() ? trimBoth(op.str()) : "";
  // These five letters are requests from other code and work on a filtered dict. Anything else
  // goes straight to the table engine, with no filter set here.
  const bool letter = code == "H" || code == "V" || code == "A" || code == "E" || code == "D";
  if (!letter) return tableOp(*d, op, sub.isText() ? sub : Value::text("r"));
  // An operation asked by a caller sees only this application's live terms.
  AreaKeeper keep;
  const bool wasOpen = dictOpen();
  Value save = Value::array();
  if (!startup::Y_USEALIAS({"dict"}, save.arr())) return true;
  dbf::Table* t = openTable("dict");
  const std::string filter = "!EMPTY(TRIM(Y_APPLCODE)) .AND. TRIM(Y_APPLCODE) $ TIP .AND. !DELETED()";
  // Compiled once and shared with the filter function, which evaluates it for the records dict
  // visits and so must keep it alive.
  auto expr = std::make_shared<rt::xpr::Expression>(rt::xpr::Expression::compile(filter));
  t->setFilter(
      [expr]() {
        Value v = expr->eval();
        return v.isLogical() && v.logical();
      },
      filter);
  if (code == "H") {
    if (accessTest("", "")) helpDict(help);
  } else {
    tableOp(*d, op, sub.isText() ? sub : Value::text("r"));
    // After a view or an addition a caller that had dict open continues on the record reached.
    // After the other operations its saved position is left as it was.
    if (wasOpen && (code == "V" || code == "A")) keepRecord(save, *t);
  }
  startup::Y_CLOSEALIAS({}, save.arr());
  return true;
}

void RegisterDictionary() {
  using rt::xpr::Args;
  // Arguments are counted from 1 here, as in the expression language.
  rt::xpr::overrideFunction("OP_DICT", [](Args& a) { return Value::logical(dictionaryOp(a[1], a[2], a[3])); });
  rt::xpr::overrideFunction("VF_DICT", [](Args& a) {
    Value den, nb;
    bool found = dictLookup(a[1].isText() ? a[1].str() : "", &den, &nb);
    // The name and the update number are written back just to arguments passed by reference, so a
    // caller may ask for the result alone.
    if (a.isByRef(2)) a.assign(2, den);
    if (a.isByRef(3)) a.assign(3, nb);
    return Value::logical(found);
  });
  rt::xpr::registerFunction("HELP_DICT", [](Args& a) {
    AreaKeeper keep;
    Value save = Value::array();
    // The help relies on an open dict to hold its starting record, so it is opened here and the
    // earlier state restored afterwards.
    if (startup::Y_USEALIAS({"dict"}, save.arr())) {
      helpDict(a[1]);
      startup::Y_CLOSEALIAS({}, save.arr());
    }
    return Value{};
  });
  rt::xpr::registerFunction("HLP_DICTR", [](Args& a) {
    helpRubrics(a[1], a[2], a[3], a[4], a[5]);
    return Value{};
  });
  rt::xpr::registerFunction("X_F10OP", [](Args& a) {
    pickOperation(a[1].isText() ? a[1].str() : "", a[2].isText() ? a[2].str() : "");
    return Value::logical(true);
  });
  rt::xpr::registerFunction("VALRUBR", [](Args&) { return Value::logical(validRubric()); });
  rt::xpr::registerFunction("DICT_NDEN",
                            [](Args&) { return Value::logical(withDict([] { return twoNames() ? 1 : 0; }) > 0); });
  // Gives the wider of the two names. A missing DEN2 counts as 0, so with one name the result is
  // the width of DEN.
  rt::xpr::registerFunction("DICT_LDEN", [](Args&) {
    return Value::number(withDict([] { return std::max(nameWidth("DEN"), nameWidth("DEN2")); }));
  });
}

}  // namespace tables
