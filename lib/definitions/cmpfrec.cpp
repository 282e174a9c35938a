/*
 * Edits, lists and browses the formulas of a field, held in the table cmpf under COMP, FEXP and
 * TIPF. A blank FEXP marks a calculation formula, kept as plain text in FCALC; another code marks
 * an export formula, whose FCALC packs two groups of operands. Forms and hooks work on shared
 * record variables: after a read the packed text is split into operand arrays, and before a write
 * it is packed again. The browse windows run the record operations through cmpfEditDef, and the
 * functions at the end make all this callable by name.
 */
#include "definitions/cmpfrec.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "definitions/defcodes.hpp"
#include "definitions/defrec.hpp"
#include "definitions/tflform.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/startup.hpp"
#include "startup/ylogop.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/dictrec.hpp"
#include "tools/xtools.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace vars = rt::xpr::vars;

namespace definitions {

using namespace tables::kit;
using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace dbf = rt::dbf;
namespace key = rt::term::key;

namespace {

// A variable that is missing or holds something other than text reads as empty, so callers need no
// type test of their own.
std::string varText(const std::string& name) {
  Value v = recordVar(name);
  return v.isText() ? v.str() : "";
}
using rt::xpr::padRight;

// X_FISEXP of the field editor: "  " for calculation formulas, else the
// export file's code. Two blanks when no editor declared it.
std::string exportCode() { return padRight(varText(vars::kXFisexp), 2); }
// The one switch between the two kinds of formula: it picks the form, and decides whether the
// operand arrays are filled and packed.
bool editingExport() { return !trimRight(exportCode()).empty(); }

ValueVector operandVector(const std::vector<std::string>& ops) {
  ValueVector v;
  for (const std::string& s : ops) v.push_back(Value::text(s));
  return v;
}

// Being noreturn, it lets decodeOrEnd use the decoded value right after its check.
[[noreturn]] void malformedExport() { startup::Y_END(1, Value::text("de structura in formula de export !")); }

std::vector<std::string> decodeOrEnd(const std::string& fcalc, int group) {
  auto ops = decodeOperandGroup(fcalc, group);
  if (!ops) malformedExport();
  return *ops;
}

// An element that is not text becomes an empty string instead of being dropped, so position i
// still belongs to operand i + 1. A value that is no array gives an empty list.
std::vector<std::string> textsOf(const Value& v) {
  std::vector<std::string> out;
  if (v.isArray())
    for (const Value& e : *v.arr()) out.push_back(e.isText() ? e.str() : std::string());
  return out;
}

// Element 0 checks a plain variable, and 1 or more an element of an array variable. The check runs
// later, while the form is being read, so the lambda keeps copies and fetches the value afresh
// each time.
Value validFormula(const std::string& var, int element, const std::string& message) {
  return nativeFn([var, element, message](std::span<const Value>) {
    Value v = element > 0 ? recordElement(var, element) : recordVar(var);
    return Value::logical(refuse(formulaValid(v.isText() ? v.str() : "") ? "" : message));
  });
}

// The condition value: its picture over the condition field's width, its
// F1 (the terms of the field's rubric) and its valid.
struct Condition {
  std::string field;  // "" when the formula has no condition field
  std::string type;
  std::string rubric;
  int width = 0;
};
// Without a condition field the width stays 0 and the type and rubric stay empty; the code below
// tests for these values.
Condition condition() {
  Condition c;
  c.field = cmpfConditionField();
  if (!c.field.empty()) c.width = cmpfConditionWidth(&c.type, &c.rubric);
  return c;
}

// One picture symbol per place: width 4 gives "!!!!" for type C and "XXXX" for other types. With
// no width the picture is just "@X".
std::string conditionPicture(const Condition& c) {
  if (c.width <= 0) return "@X";
  return std::string(static_cast<size_t>(c.width), c.type == "C" ? '!' : 'X');
}

// The checks run in a fixed order: an existing key first, then the all-tilde condition, then the
// dictionary. An all-tilde condition is thus still tested for duplicates, but is never looked up
// as a term.
bool conditionValid(const Condition& c) {
  const std::string tipf = varText(vars::kCmpfTipf);
  // Only an addition can choose a condition; in an edit the field is display only, so the record
  // would merely find itself.
  if (currentOperation() == "A") {
    dbf::Table* t = openTable("cmpf");
    if (t) {
      AreaKeeper keep;
      const std::uint32_t at = t->recNo();
      Value nb;
      const std::string key = varText(vars::kCmpfComp) + exportCode() + tipf;
      // The found row is compared over the full 38 characters, 6 of COMP, 2 of FEXP and 30 of
      // TIPF, so a hit on part of the key does not count. A condition of width 4 makes a key of
      // 12, which is padded to 38 first.
      const bool exists = lookupCmpf(key, &nb) &&
                          t->fieldText("COMP") + t->fieldText("FEXP") + t->fieldText("TIPF") == padRight(key, 38);
      // The lookup may have moved the record pointer; it is put back before the result is acted
      // on.
      t->goTo(at);
      if (exists) return refuse("Formula EXISTENTA !");
    }
  }
  // Only the places in use are compared: with width 4, "~~~~" passes. Without a width the whole
  // text must be tildes, and an empty text passes too.
  const size_t len = c.width > 0 ? static_cast<size_t>(c.width) : tipf.size();
  if (tipf.substr(0, len) == std::string(len, '~')) return refuse("");
  if (!c.rubric.empty()) {
    // The dictionary key is the rubric padded to 12 characters followed by the term without its
    // trailing blanks.
    if (!tables::dictLookup(padRight(c.rubric, 12) + trimRight(tipf), nullptr, nullptr))
      return refuse("Termen inexistent !");
  }
  return refuse("");
}

Value conditionGet(int row, int col, int status, const Condition& c) {
  Value f1 = c.rubric.empty() ? Value() : rubricTermsHelp(c.rubric, true);
  // The condition is captured by value, because the check runs after this function has returned.
  Value valid = nativeFn([c](std::span<const Value>) { return Value::logical(conditionValid(c)); });
  const Value help = recordVar(c.rubric.empty() ? "Y_MESESC" : "Y_MESF1ESC");
  return formGet(row, col, vars::kCmpfTipf, 0, conditionPicture(c), status, valid, f1, help.isText() ? help.str() : "");
}

// An operation other than "E" and "A" is treated as viewing.
int statusFor(int view, int edit, int add) {
  const std::string op = currentOperation();
  return op == "E" ? edit : op == "A" ? add : view;
}

Value getWindow(const std::string& title, int top, int left, int bottom, int right, ValueVector items) {
  return entry::newGetWindow(Value::text("O"), Value::number(top), Value::number(left), Value::number(bottom),
                             Value::number(right), Value::text(operationPrefix() + title), Value::text("GET"),
                             Value::array(std::move(items)), {});
}

}  // namespace

// ------------------------------------------------------------------ forms
Value calculationForm() {
  const int maxCol = rt::term::console().maxCol();
  const Condition c = condition();
  const int left = 5, right = maxCol - 5;
  // The buffer is padded to the condition's width before its get is built, to agree with a picture
  // that has one symbol per place.
  if (c.width > 0)
    setRecordVar(vars::kCmpfTipf, Value::text(padRight(varText(vars::kCmpfTipf), static_cast<size_t>(c.width))));
  using entry::kStatusDisplay;
  // TIPF is part of the record's key, so it opens for input only in an addition, and only when
  // there is a condition field to fill.
  const int tipfStatus =
      statusFor(kStatusDisplay, kStatusDisplay, c.field.empty() ? kStatusDisplay : entry::kStatusEmpty);
  const int fcalcStatus = statusFor(kStatusDisplay, entry::kStatusValid, entry::kStatusEmpty);
  // The room left of the right border for a get starting at column 21. With maxCol 79 the window
  // runs from 5 to 74, giving 74 - 5 - 1 - 21 - 1 = 46 and the picture "@XS46"; longer formulas
  // scroll. A narrow screen still gets 1.
  const int visible = std::max(1, right - left - 1 - 21 - 1);
  ValueVector items;
  items.push_back(formSay(1, 3, "Conditia:"));
  items.push_back(formSay(1, 21, c.field + " = "));
  items.push_back(conditionGet(1, 30, tipfStatus, c));
  items.push_back(formSay(3, 3, "Formula calcul:"));
  items.push_back(formGet(3, 21, vars::kCmpfFcalc, 0, "@XS" + std::to_string(visible), fcalcStatus,
                          validFormula(vars::kCmpfFcalc, 0, "Formula eronata !"), formulaHelp("ctfap")));
  return getWindow("FORMULA", 7, left, 15, right, std::move(items));
}

Value exportForm() {
  auto& con = rt::term::console();
  const int maxCol = con.maxCol(), maxRow = con.maxRow();
  const Condition c = condition();
  if (c.width > 0)
    setRecordVar(vars::kCmpfTipf, Value::text(padRight(varText(vars::kCmpfTipf), static_cast<size_t>(c.width))));
  // The row count comes from exportTitlesAndOperands, which must have run before the form is
  // built; a value that is no number gives a form without operand rows.
  const int rows = rt::xpr::toInt(recordVar(vars::kCmpfNrfexp).isNumber() ? recordVar(vars::kCmpfNrfexp).num() : 0);
  // Centres a window of rows + 8 lines. With maxRow 24 and 6 rows the top is (24 - 6 - 8) / 2 = 5
  // and the bottom 5 + 6 + 7 = 18.
  const int top = static_cast<int>(std::lround((maxRow - rows - 8) / 2.0));
  int w1 = 0, w2 = 0;
  // A narrow screen fixes the first operand at 25 places and gives the second what remains: maxCol
  // 79 leaves 16, from column 61 to 76. A wider one shares the room equally, up to 100 each:
  // maxCol 131 gives 46 and 46.
  if (maxCol <= 88) {
    w1 = 25;
    w2 = maxCol - 63;
  } else {
    w1 = w2 = std::min(100, (maxCol - 38) / 2);
  }
  // Below maxCol 64 the remainder would be zero or negative, which the scroll picture cannot use.
  w2 = std::max(w2, 1);
  using entry::kStatusDisplay;
  const int tipfStatus =
      statusFor(kStatusDisplay, kStatusDisplay, c.field.empty() ? kStatusDisplay : entry::kStatusEmpty);
  const int g1Status = statusFor(kStatusDisplay, entry::kStatusValid, entry::kStatusEmpty);
  const int g2Status = statusFor(kStatusDisplay, entry::kStatusValid, entry::kStatusValid);
  const std::vector<std::string> titles = textsOf(recordVar(vars::kCmpfAtitle));
  ValueVector items;
  items.push_back(formSay(1, 1, "Conditia:"));
  items.push_back(formSay(1, 26, c.field + " = "));
  items.push_back(conditionGet(1, 35, tipfStatus, c));
  for (int i = 1; i <= rows; ++i) {
    // The number takes 4 places, the title 28 and the colon 1, so the label ends at column 33,
    // clear of the get at 35. A row beyond the titles gets a blank one.
    char num[16];
    std::snprintf(num, sizeof num, "%2d. ", i);
    const std::string title = static_cast<size_t>(i) <= titles.size() ? titles[static_cast<size_t>(i - 1)] : "";
    items.push_back(formSay(1 + i, 1, num + padRight(title, 28) + ":"));
    items.push_back(formGet(1 + i, 35, vars::kCmpf1aoper, i, "@S" + std::to_string(w1), g1Status,
                            validFormula(vars::kCmpf1aoper, i, "Eroare de sintaxa !"), formulaHelp("ctfap")));
    items.push_back(formGet(1 + i, 35 + w1 + 1, vars::kCmpf2aoper, i, "@S" + std::to_string(w2), g2Status,
                            validFormula(vars::kCmpf2aoper, i, "Eroare de sintaxa !"), formulaHelp("ctfap")));
  }
  return getWindow("FORMULA EXPORT", top, 0, top + rows + 7, maxCol, std::move(items));
}

// ------------------------------------------------------------------ record buffers
void exportTitlesAndOperands(const std::string& fcalc) {
  // Both groups are decoded before a variable is set, so a malformed text ends the program with
  // the old buffers untouched.
  const std::vector<std::string> g1 = decodeOrEnd(fcalc, 1), g2 = decodeOrEnd(fcalc, 2);
  setRecordVar(vars::kCmpf1aoper, Value::array(operandVector(g1)));
  setRecordVar(vars::kCmpf2aoper, Value::array(operandVector(g2)));
  const std::vector<std::string> t = exportTitles(exportCode(), true);
  ValueVector titles;
  for (const std::string& title : t) titles.push_back(Value::text(title));
  setRecordVar(vars::kCmpfAtitle, Value::array(std::move(titles)));
  // Searches backwards for the last position with a title or an operand. Titles at 1 to 3 and an
  // operand at 5 give 5 rows, the fourth staying as an empty line. Only the title list is checked
  // for length; both decoded groups must hold kOperandCount elements.
  int rows = 0;
  for (int i = kOperandCount; i >= 1 && rows == 0; --i) {
    const size_t k = static_cast<size_t>(i - 1);
    if ((k < t.size() && !trimRight(t[k]).empty()) || !trimRight(g1[k]).empty() || !trimRight(g2[k]).empty()) rows = i;
  }
  setRecordVar(vars::kCmpfNrfexp, Value::number(rows));
}

namespace {

void cmpfInit() {
  setRecordVar(vars::kCmpfComp, Value::text(padRight(varText(vars::kCmpsComp), 6)));
  setRecordVar(vars::kCmpfFexp, Value::text(exportCode()));
  const Condition c = condition();
  // Without a condition field TIPF is filled with 30 tildes, the value conditionValid lets
  // through; with one it starts as blanks of the condition's width.
  setRecordVar(vars::kCmpfTipf,
               Value::text(c.field.empty() ? std::string(30, '~') : std::string(static_cast<size_t>(c.width), ' ')));
  dbf::Table* t = openTable("cmpf");
  // The blank formula takes the column's own length, so the get offers as much as the table can
  // store; 100 is used when the table or column cannot be reached.
  const int pos = t ? t->fieldPos("FCALC") : 0;
  setRecordVar(vars::kCmpfFcalc, Value::text(std::string(pos > 0 ? static_cast<size_t>(t->field(pos).len) : 100, ' ')));
  setRecordVar(vars::kCmpfNbUpd, Value::number(0));
  // Empty text still fills the titles and the row count, which the export form needs before
  // anything is typed.
  if (editingExport()) exportTitlesAndOperands("");
}

// The form is accepted only when its operands fit the stored text, so an
// edit keeps its record and an addition appends nothing.
bool readForm(const Value& form) {
  Value r = entry::readForm(form);
  if (!(r.isLogical() && r.logical())) return false;
  if (!editingExport()) return true;
  // The packed text is thrown away here, since only its success matters; beforeWrite packs the
  // operands again for storing.
  std::string text;
  return cmpfEncodedOperands(&text);
}

tables::TableDef makeEditDef() {
  tables::TableDef d;
  d.alias = "cmpf";
  d.keyFields = {"COMP", "FEXP", "TIPF"};
  d.formTitle = "FORMULA";
  d.hasScreen = false;
  d.hasPickList = false;
  d.addRefusal = "Formula existenta. ADAUGARE ABANDONATA !";
  tables::TableHooks& h = d.hooks;
  // These four are working variables of the export form and not columns of cmpf; what they hold is
  // stored through FCALC.
  h.extraVars = {vars::kCmpf1aoper, vars::kCmpf2aoper, vars::kCmpfAtitle, vars::kCmpfNrfexp};
  h.gets = [](const std::string&) { return editingExport() ? exportForm() : calculationForm(); };
  h.afterInit = [](const std::string&) { cmpfInit(); };
  // The condition is fitted first, then an export formula is split into its operands. beforeWrite
  // is the reverse step, so a change in one needs the matching change in the other.
  h.afterRead = [] {
    cmpfFitCondition();
    if (editingExport()) exportTitlesAndOperands(varText(vars::kCmpfFcalc));
  };
  h.beforeWrite = [] {
    std::string text;
    // If packing fails FCALC keeps its earlier value; readForm has by then turned down a form that
    // does not fit.
    if (editingExport() && cmpfEncodedOperands(&text)) setRecordVar(vars::kCmpfFcalc, Value::text(text));
  };
  h.read = readForm;
  // The log has a lock of its own, joined to the table's locking through these two hooks. A stored
  // change is framed in the log by "<" before it and ">" after it.
  h.lockMore = [] { return startup::Y_LOGLOCK(); };
  h.unlockMore = [] { startup::Y_LOGUNLOCK(); };
  h.beforeStore = [] { startup::Y_LOG("<"); };
  h.afterWrite = [] { startup::Y_LOG(">"); };
  return d;
}

}  // namespace

const tables::TableDef& cmpfEditDef() {
  // Built on first use and shared by reference, so the keys, menus and named functions all work
  // from one definition.
  static const tables::TableDef d = makeEditDef();
  return d;
}

// ------------------------------------------------------------------ listings
namespace {

// The calculation formulas of a field: each row's TIPF and FCALC.
template <typename Row>
void eachCalculation(const std::string& comp, Row row) {
  dbf::Table* t = openTable("cmpf");
  if (!t) return;
  AreaKeeper keep;
  const std::uint32_t at = t->recNo();
  // Six places of COMP and two blanks for FEXP: the start of a calculation row's key.
  const std::string prefix = padRight(comp, 6) + "  ";
  // The seek uses COMP alone, and the walk stops at the first row whose COMP and FEXP differ from
  // the prefix. This relies on the index placing blank export codes before the others; otherwise
  // an export row in front would end the walk at once.
  if (seekPrefix(*t, prefix.substr(0, 6), "COMP")) {
    for (; !t->eof(); t->skip(1)) {
      if (t->fieldText("COMP") + t->fieldText("FEXP") != prefix) break;
      row(t->fieldText("TIPF"), t->fieldText("FCALC"));
    }
  }
  // The listing leaves the record pointer where the caller had it.
  t->goTo(at);
}

// substr throws when the start lies past the end, so a start at or beyond the end gives empty text
// instead.
std::string slice(const std::string& s, size_t from, size_t n) { return from < s.size() ? s.substr(from, n) : ""; }

}  // namespace

std::string calculationListing(const std::string& comp) {
  // The text has no line breaks; it is made of pieces 61 characters wide: 60 and a blank for the
  // condition, 10 + 50 + 1 for each half of the formula. A formula of 70 characters gives two
  // halves, the second padded from 20 to 50; a blank half is left out.
  std::string out;
  eachCalculation(comp, [&](const std::string& tipf, const std::string& fcalc) {
    out += padRight("     CAL: " + trimRight(tipf) + " =", 60) + " ";
    for (size_t from : {size_t{0}, size_t{50}}) {
      const std::string part = padRight(slice(fcalc, from, 50), 50);
      if (!trimRight(part).empty()) out += std::string(10, ' ') + part + " ";
    }
  });
  return out;
}

std::string formulaListing(const std::string& comp) {
  // Lines here are 106 wide: 30 of TIPF, 3 for " = ", 72 of formula and a blank. The rest of a
  // longer formula is indented by 33 to stand under its beginning. Blank formulas are skipped,
  // whereas calculationListing still prints their condition.
  std::string out;
  eachCalculation(comp, [&](const std::string& tipf, const std::string& fcalc) {
    if (trimBoth(fcalc).empty()) return;
    out += tipf + " = " + padRight(slice(fcalc, 0, 72), 72) + " ";
    const std::string rest = slice(fcalc, 72, std::string::npos);
    if (!trimRight(rest).empty()) out += padRight(std::string(33, ' ') + rest, 106);
  });
  return out;
}

std::string exportOperandTable(const std::vector<std::string>& titles, const std::string& fcalc) {
  const std::vector<std::string> g1 = decodeOrEnd(fcalc, 1), g2 = decodeOrEnd(fcalc, 2);
  // Only operands decide the last row; unlike the form's row count, a title with no operand after
  // it adds nothing.
  int n = 0;
  for (int i = kOperandCount; i >= 1 && n == 0; --i)
    if (!trimRight(g1[static_cast<size_t>(i - 1)]).empty() || !trimRight(g2[static_cast<size_t>(i - 1)]).empty()) n = i;
  std::string out;
  for (int i = 1; i <= n; ++i) {
    const size_t k = static_cast<size_t>(i - 1);
    const std::string a = trimRight(g1[k]), b = trimRight(g2[k]);
    const std::string title = k < titles.size() ? titles[k] : "";
    size_t at = 0;
    // Each line is 95 wide: 21 for the title and 37 for each operand. Operands of 80 and 10
    // characters take three lines, with 36, 36 and 8 of the first. The test comes last so that a
    // row with both operands blank still prints its title.
    do {
      out += (at == 0 ? padRight(title, 20) + " " : std::string(21, ' '));
      out += padRight(slice(a, at, 36), 36) + " " + padRight(slice(b, at, 36), 36) + " ";
      at += 36;
    } while (at < a.size() || at < b.size());
  }
  return out;
}

// ------------------------------------------------------------------ browse windows
namespace {

// The field editor's own operation (its X_OPER, read before an operation
// of ours declares another): formulas are changed only while the field is.
bool fieldBeingChanged() {
  const std::string op = varText(vars::kXOper);
  return op == "E" || op == "A";
}

// A current row of 0 or less means the browse has no record to act on. Viewing, editing, copying
// and deleting pass through here; adding does not, since it needs no row.
void beepOnEmpty(const Value& w, const std::function<void()>& fn) {
  if (ui::elNum(ui::el(w, ui::kWParams), entry::kPRow) <= 0) {
    ui::beepKey();
    return;
  }
  fn();
}

// The function is stored in the key and runs long after this call, so it must not hold references
// to the caller's locals.
void setKey(const Value& w, int element, int code, const std::string& help, std::function<Value()> fn) {
  ui::setKeyInTable(ui::el(w, element), ui::newKey(Value::number(code), Value::text(help),
                                                   nativeFn([fn](std::span<const Value>) { return fn(); })));
}

// A key acting on its own window: the window is seen weakly, since the key
// lives inside it and holding it would keep both alive for the rest of the run.
void setWindowKey(const Value& w, int element, int code, const std::string& help,
                  std::function<void(const Value&)> fn) {
  setKey(w, element, code, help, [weak = ui::WeakRecord(w), fn] {
    // If the window is already gone the weak record no longer gives an array, and the key does
    // nothing.
    if (const Value self = weak.get(); self.isArray()) fn(self);
    return Value{};
  });
}

// Runs an operation of the formula table from the browse, then repaints it.
void operate(const Value& w, const char* op, const char* sub) {
  tables::tableOp(cmpfEditDef(), Value::text(op), Value::text(sub));
  // The record number is taken after the operation, so the browse moves to the record the
  // operation left current, such as one just added.
  if (dbf::Table* t = openTable("cmpf")) entry::yfRefrPos(w, t->recNo(), entry::Mode::kSelect);
  entry::yfRefrAll(w, entry::Mode::kSelect);
}

Value formulaWindow(int top, const std::string& prefix, ValueVector columns, bool changeable) {
  auto& con = rt::term::console();
  dbf::Table* t = openTable("cmpf");
  if (t) {
    // Soft seek is on for this one search, so a prefix with no rows leaves the pointer on the next
    // higher key instead of at the end of the table. The user's setting is put back right after.
    const bool soft = rt::xpr::settings().softSeek;
    rt::xpr::settings().softSeek = true;
    if (t->orderCount() > 0) t->setOrder(1);
    t->seek(prefix, true);
    rt::xpr::settings().softSeek = soft;
  }
  // The first column carries COMP+FEXP, the wanted prefix and a block that compares two values for
  // equality. It must stay first, which is why it is inserted ahead of the caller's columns.
  Value keyCol =
      entry::newFColumn(Value::text(""), rt::xpr::compileBlock("{|| COMP+FEXP}"), Value::text(""), Value::text("NL"),
                        rt::xpr::compileBlock("{|v, t| v = t}"), Value::text(prefix), Value::number(1), {}, {});
  columns.insert(columns.begin(), keyCol);
  Value w = entry::newFileWindow(Value::text(""), Value::number(top), Value::number(0), Value::number(con.maxRow() - 1),
                                 Value::number(con.maxCol()), {}, Value::text("FILE"), Value::array(std::move(columns)),
                                 Value::array({Value::text("cmpf"), Value::number(2), Value::number(1), {}}));
  // Enter and both Tab keys answer true, Esc answers false, which lets the caller tell them apart.
  auto back = [] { return Value::logical(true); };
  setKey(w, ui::kWExitKeys, key::kEnter, "Enter      - Revenire", back);
  setKey(w, ui::kWExitKeys, key::kEsc, "Esc        - Revenire", [] { return Value::logical(false); });
  setKey(w, ui::kWExitKeys, key::kTab, "Tab        - Salt la fereastra de sus", back);
  setKey(w, ui::kWExitKeys, key::kShiftTab, "Shift Tab  - Salt la fereastra de sus", back);
  setWindowKey(w, ui::kWFuncKeys, key::altLetter('V'), "Alt V      - Vizualizare formula",
               [](const Value& self) { beepOnEmpty(self, [&self] { operate(self, "V", "r"); }); });
  if (changeable) {
    setWindowKey(w, ui::kWFuncKeys, key::altLetter('M'), "Alt M      - Modificare formula",
                 [](const Value& self) { beepOnEmpty(self, [&self] { operate(self, "E", "r"); }); });
    setWindowKey(w, ui::kWFuncKeys, key::altLetter('A'), "Alt A      - Adaugare formula",
                 [](const Value& self) { operate(self, "A", "r"); });
    // Copying is an addition with the sub-option "o" in place of "r".
    setWindowKey(w, ui::kWFuncKeys, key::altLetter('C'), "Alt C      - Copiere formula",
                 [](const Value& self) { beepOnEmpty(self, [&self] { operate(self, "A", "o"); }); });
    setWindowKey(w, ui::kWFuncKeys, key::altLetter('S'), "Alt S      - Stergere formula",
                 [](const Value& self) { beepOnEmpty(self, [&self] { operate(self, "D", "r"); }); });
  }
  // The menu letters follow the keys set above: a window that may not change formulas offers
  // viewing alone.
  const std::string f10 = changeable ? "VEAOD" : "V";
  setKey(w, ui::kWFuncKeys, key::kF10, "F10        - Meniu de operatii", [f10] {
    tools::operationsMenu(f10, {});
    return Value{};
  });
  return w;
}

}  // namespace

Value calculationWindow(bool attach) {
  const int maxCol = rt::term::console().maxCol();
  // While a field is being added the prefix is eight blanks instead of the field's code, so
  // formulas already stored under that code are not shown.
  const std::string prefix =
      varText(vars::kXOper) == "A" ? std::string(8, ' ') : padRight(varText(vars::kCmpsComp), 6) + "  ";
  // With maxCol 79 the formula column is 61 wide. The heading has 14 characters, so (61 - 14) / 2
  // = 23 blanks go before it and the rest is padded.
  const int width = std::max(1, maxCol - 18);
  std::string heading = "Formula calcul";
  const int pad = std::max(0, (width - static_cast<int>(heading.size())) / 2);
  heading = padRight(std::string(static_cast<size_t>(pad), ' ') + heading, static_cast<size_t>(width));
  ValueVector cols;
  cols.push_back(entry::newFColumn(Value::text("   Conditia    "), rt::xpr::compileBlock("{|| TIPF}"),
                                   Value::text("@!"), Value::text(""), {}, Value::text(""), {}, {}, {}));
  cols.push_back(entry::newFColumn(Value::text(heading),
                                   rt::xpr::compileBlock("{|| LEFT(FCALC, " + std::to_string(width) + ")}"),
                                   Value::text(""), Value::text(""), {}, Value::text(""), {}, {}, {}));
  // An attached window offers no changing keys, even while the field itself is being edited.
  Value w = formulaWindow(17, prefix, std::move(cols), fieldBeingChanged() && !attach);
  rt::xpr::assignVariable(vars::kXWfile, w);
  return w;
}

Value exportWindow() {
  const int maxCol = rt::term::console().maxCol();
  const std::string prefix = padRight(varText(vars::kCmpsComp), 6) + exportCode();
  // Holds the operand numbers, from 1, of the positions with a title; untitled positions get no
  // column.
  std::vector<int> titled;
  const std::vector<std::string> t = exportTitles(exportCode(), false);
  for (size_t i = 0; i < t.size(); ++i)
    if (!trimRight(t[i]).empty()) titled.push_back(static_cast<int>(i + 1));
  // A column needs at least 20 places, separator included. With maxCol 79 the room is 60, enough
  // for three; further titled operands are not shown.
  const int room = maxCol - 20 + 1;
  const int count = std::min(static_cast<int>(titled.size()), room / 20);
  ValueVector cols;
  cols.push_back(entry::newFColumn(Value::text("     Conditia     "), rt::xpr::compileBlock("{|| LEFT(TIPF, 18)}"),
                                   Value::text(""), Value::text(""), {}, Value::text(""), {}, {}, {}));
  if (count > 0) {
    // The room is shared equally, less one place per separator, and the first column takes the
    // remainder. For maxCol 131 and five columns: room 112, width 112 / 5 - 1 = 21, first 21 + 112
    // % 22 = 23.
    const int width = room / count - 1;
    const int first = width + room % (width + 1);
    // The row's operands are decoded once, for the first column, and reused.
    auto decoded = std::make_shared<std::vector<std::string>>();
    for (int c = 0; c < count; ++c) {
      const int n = titled[static_cast<size_t>(c)];
      const int w = c == 0 ? first : width;
      const std::string title = t[static_cast<size_t>(n - 1)];
      cols.push_back(entry::newFColumn(
          Value::text(padRight(title.substr(0, static_cast<size_t>(w)), static_cast<size_t>(w))),
          nativeFn([decoded, c, n, w](std::span<const Value>) {
            // Columns after the first read what it decoded, so a row's columns must be evaluated
            // from left to right. If the table cannot be opened, the row shows blank operands.
            if (c == 0) {
              dbf::Table* tt = openTable("cmpf");
              *decoded = tt ? decodeOrEnd(tt->fieldText("FCALC"), 1) : std::vector<std::string>(kOperandCount);
            }
            const std::string op =
                static_cast<size_t>(n) <= decoded->size() ? (*decoded)[static_cast<size_t>(n - 1)] : "";
            return Value::text(padRight(op.substr(0, static_cast<size_t>(w)), static_cast<size_t>(w)));
          }),
          Value::text(""), Value::text(""), {}, Value::text(""), {}, {}, {}));
    }
  }
  Value w = formulaWindow(8, prefix, std::move(cols), fieldBeingChanged());
  rt::xpr::assignVariable(vars::kXWfile, w);
  return w;
}

// ------------------------------------------------------------------ names
namespace {

std::string argText(Args& a, int n) { return a[n].isText() ? a[n].str() : std::string(); }

Value fnOpCmpf(Args& a) {
  // Arguments count from 1: the operation, then its sub-option, which defaults to "r".
  tables::tableOp(cmpfEditDef(), a[1], a[2].isText() ? a[2] : Value::text("r"));
  return Value::logical(true);
}

// The record operations, each with the record variables of its own.
template <bool (*Op)(const tables::TableDef&)>
Value recordOp(Args&) {
  // The operation's own result is dropped; the caller gets true even if the user gave up.
  Op(cmpfEditDef());
  return Value::logical(true);
}
// These wrappers have exactly the signature the template parameter asks for.
bool viewOp(const tables::TableDef& d) { return tables::recordView(d); }
bool editOp(const tables::TableDef& d) { return tables::recordEdit(d); }
bool deleteOp(const tables::TableDef& d) { return tables::recordDelete(d); }

Value fnCmpfAdd(Args& a) {
  tables::recordAdd(cmpfEditDef(), a[1].isText() ? a[1].str() : "r");
  return Value::logical(true);
}

Value fnCmpfInit(Args&) {
  cmpfInit();
  return {};
}
Value fnCmpfGets(Args&) { return calculationForm(); }
Value fnCmpeGets(Args&) { return exportForm(); }
Value fnTitlOpList(Args& a) {
  exportTitlesAndOperands(argText(a, 1));
  return {};
}
// A missing argument, or one that is not logical, counts as not attached.
Value fnCmpfWfile(Args& a) { return calculationWindow(a[1].isLogical() && a[1].logical()); }
Value fnCmpeWfile(Args&) { return exportWindow(); }
Value fnCmpfPrint(Args& a) { return Value::text(calculationListing(argText(a, 1))); }
Value fnCmpfFprint(Args& a) { return Value::text(formulaListing(argText(a, 1))); }
// Two results come from the current record: the operand table goes into the second argument, the
// condition is the return value. With no table or at its end both are empty, so no stale text
// stays in the caller's variable.
Value fnCmpfEprint(Args& a) {
  dbf::Table* t = openTable("cmpf");
  if (!t || t->eof()) {
    a.assign(2, Value::text(""));
    return Value::text("");
  }
  a.assign(2, Value::text(exportOperandTable(textsOf(a[1]), t->fieldText("FCALC"))));
  return Value::text(t->fieldText("TIPF"));
}

// Scripts reach these functions by the names given here, so renaming an entry breaks its callers
// without a compile error.
constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"OP_CMPF", fnOpCmpf},         {"CMPF_VIEW", recordOp<viewOp>},     {"CMPF_EDIT", recordOp<editOp>},
    {"CMPF_ADD", fnCmpfAdd},       {"CMPF_DELETE", recordOp<deleteOp>}, {"CMPF_INIT", fnCmpfInit},
    {"CMPF_GETS", fnCmpfGets},     {"CMPE_GETS", fnCmpeGets},           {"CMPE_TITLOPLIST", fnTitlOpList},
    {"CMPF_WFILE", fnCmpfWfile},   {"CMPE_WFILE", fnCmpeWfile},         {"CMPF_PRINT", fnCmpfPrint},
    {"CMPF_FPRINT", fnCmpfFprint}, {"CMPF_EPRINT", fnCmpfEprint},
};

}  // namespace

void RegisterFormulaEditor() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace definitions
