/*
 * Shows two pop-up pick lists, one over tfl and one over cmps, and passes the chosen row back to
 * what was being edited. Each list looks at the window left by F1 for a starting row, positions
 * its table, builds a browse window and runs it until it is answered. The choice mostly travels as
 * keystrokes stuffed into the console, so it takes effect once the edited field reads its keys
 * again. The table record is remembered first: the cmps list returns to it in every case, the tfl
 * list only when nothing was chosen.
 */
#include "definitions/deflists.hpp"

#include <cstdio>

#include "definitions/datafilereg.hpp"
#include "definitions/defrec.hpp"
#include "definitions/fieldexpr.hpp"
#include "definitions/tfledit.hpp"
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
#include "startup/yvrmbeg.hpp"
#include "tables/tablemod.hpp"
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

using rt::xpr::padRight;

Value block(const std::string& text) { return rt::xpr::compileBlock(text); }
Value constAnswer(bool b) {
  return nativeFn([b](std::span<const Value>) { return Value::logical(b); });
}

void setKey(const Value& w, int element, int code, const std::string& help, const Value& action) {
  ui::setKeyInTable(ui::el(w, element), ui::newKey(Value::number(code), Value::text(help), action));
}

// The active GET when the active window is a get window left by F1.
Value getLeftByF1(bool* fromBrowse, Value* browse) {
  *fromBrowse = false;
  Value active = ui::activeWindow();
  if (!active.isArray() || static_cast<int>(ui::elNum(active, ui::kWLastKey)) != key::kF1) return {};
  // A browse has no GET to return, so the window itself goes out through `browse` and the result
  // stays nil. When the last key was not F1 both stay empty and the list opens without a starting
  // row.
  if (entry::isFileWindow(active)) {
    *fromBrowse = true;
    *browse = active;
    return {};
  }
  Value g = entry::activeGet();
  return g.isObject() ? g : Value();
}

int cursorOf(const Value& get) {
  Value pos;
  if (!get.isObject() || !get.obj()->getMember("pos", pos) || !pos.isNumber()) return 0;
  return rt::xpr::toInt(pos.num());
}
std::string textOf(const Value& get) {
  Value v;
  if (get.isObject()) get.obj()->callMethod("varGet", {}, v);
  return v.isText() ? v.str() : "";
}

// The file window of a pick list over an open table (order 1), current
// as X_WFILE, with Enter choosing and Esc leaving.
Value pickWindow(const Value& top, const Value& left, const Value& bottom, const std::string& title,
                 const std::string& alias, ValueVector columns) {
  Value w = entry::newFileWindow(Value::text("O"), top, left, bottom, {}, Value::text(title), Value::text("HELP"),
                                 Value::array(std::move(columns)),
                                 Value::array({Value::text(alias), Value::number(2), Value::number(1), {}}));
  // Both callers declare this variable in their PrivateScope first, so the assignment reaches
  // their private copy and not the window of an outer list.
  rt::xpr::assignVariable(vars::kXWfile, w);
  // The action is stored in the window's own key table; a strong reference back to the window
  // would make a cycle that keeps it alive.
  setKey(w, ui::kWExitKeys, key::kEnter, "Enter      - Revenire cu selectie",
         nativeFn([weak = ui::WeakRecord(w)](std::span<const Value>) {
           const Value w = weak.get();
           // The browse settles before the answer is given, because the caller then reads the row
           // number and the table's current record.
           entry::yfStabilize(w, entry::Mode::kSelect);
           return Value::logical(true);
         }));
  setKey(w, ui::kWExitKeys, key::kEsc, "Esc        - Revenire fara selectie", constAnswer(false));
  return w;
}

// A true answer alone is not a choice: Enter on an empty list leaves no row or a table at its end.
bool chosen(const Value& answer, const Value& w, dbf::Table& t) {
  return answer.isLogical() && answer.logical() && ui::elNum(ui::el(w, ui::kWParams), entry::kPRow) > 0 && !t.eof();
}

// Ctrl+Y goes first so that the text replaces the old content: "05" with clear and without enter
// becomes Ctrl+Y, 0, 5. Reading the characters as unsigned keeps those above 127 from becoming
// negative key codes.
void typeKeys(const std::string& text, bool clear, bool enter) {
  std::vector<int> keys;
  if (clear) keys.push_back(key::kCtrlY);
  for (unsigned char c : text) keys.push_back(c);
  if (enter) keys.push_back(key::kEnter);
  rt::term::console().stuffKeys(keys);
}

}  // namespace

// ------------------------------------------------------------------ HLP_TFL
void typeDefinitionPickList(const Value& top, const Value& left, const Value& bottom, bool enter,
                            const std::string& ordIn) {
  dbf::Table* t = openTable("tfl");
  if (!t) return;
  const std::string ord = padRight(ordIn, 1);
  // The key of one kind within one file: code "AB" and kind "2" give "AB2". The start lookup and
  // the first column's test both use it.
  const std::string prefix = padRight(currentFileCode(), 2) + ord;
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOpblock, nativeFn([](std::span<const Value> a) {
                  typeDefinitionEditor(!a.empty() && a[0].isText() ? a[0].str() : "");
                  return Value::logical(true);
                }));
  scope.declare(vars::kXWfile);
  AreaKeeper keep;
  startup::areas().select("tfl");
  const std::uint32_t before = t->recNo();
  bool fromBrowse = false;
  Value browse;
  const Value get = getLeftByF1(&fromBrowse, &browse);
  // In a marker field position p stands for row p of the kind.
  const int p = cursorOf(get);
  Value name, nb;
  if (p > 0) {
    char nr[8];
    // Cursor position 7 looks for the prefix followed by "07"; the remainder by 100 keeps the
    // number at two digits.
    std::snprintf(nr, sizeof nr, "%02d", p % 100);
    const bool soft = rt::xpr::settings().softSeek;
    // With soft seek a missing row leaves the table on the next higher key instead of at its end.
    // The setting is global, so the old value is put back straight after the lookup.
    rt::xpr::settings().softSeek = true;
    lookupTfl(prefix + nr, &name, &nb);
    rt::xpr::settings().softSeek = soft;
  } else {
    lookupTfl(prefix, &name, &nb);
  }
  const std::string title = std::string("Tipuri de ") + (ord == "2"   ? "ferestre fisier"
                                                         : ord == "3" ? "ferestre articol"
                                                                      : "liste");
  ValueVector cols;
  cols.push_back(entry::newFColumn(Value::text("Fisier"), block("{|| FIS+ORD}"), Value::text(""), Value::text("NL"),
                                   block("{|v, t| v = t}"), Value::text(prefix), Value::number(1), {}, {}));
  cols.push_back(entry::newFColumn(Value::text("Nr"), block("{|| NR}"), Value::text("99"), Value::text(""), {},
                                   Value::text(""), {}, {}, {}));
  // The test finds the typed text anywhere in the name. Just the name is put in upper case here,
  // so the typed text has to arrive in upper case.
  cols.push_back(entry::newFColumn(Value::text("           Denumire           "), block("{|| DENUM}"), Value::text(""),
                                   Value::text(""), block("{|v, t| t $ UPPER(v)}"), Value::text(""), {}, {}, {}));
  Value w = pickWindow(top, left, bottom, title, "tfl", std::move(cols));
  setKey(w, ui::kWFuncKeys, key::altLetter('V'), "Alt V      - Vizualizare tip ferestra/lista",
         nativeFn([weak = ui::WeakRecord(w), t](std::span<const Value>) {
           const Value w = weak.get();
           if (ui::elNum(ui::el(w, ui::kWParams), entry::kPRow) <= 0) {
             ui::beepKey();
             return Value();
           }
           typeDefinitionEditor("V");
           // The browse is moved to the record on which the editor left the table.
           entry::yfRefrPos(w, t->recNo(), entry::Mode::kSelect);
           return Value();
         }));
  setKey(w, ui::kWFuncKeys, key::kF10, "F10        - Meniu de operatii", nativeFn([](std::span<const Value>) {
           tools::operationsMenu("V", {});
           return Value();
         }));
  const Value answer = ui::popupWindow(w, {});
  startup::areas().select("tfl");
  if (chosen(answer, w, *t)) {
    const std::string nr = t->fieldText("NR");
    // Marking needs both the caller's request and the confirm setting; otherwise the row number
    // replaces the field's text and no Enter is sent.
    if (!enter || !rt::xpr::settings().confirm) {
      typeKeys(nr, true, false);
    } else {
      const int n = std::atoi(nr.c_str());
      // A number such as "0A" converts to 0 and is refused here too, since it names no marker
      // position.
      if (n < 1 || n > 20) {
        ui::beepKey();
      } else if (get.isObject()) {
        std::string marks = textOf(get);
        // Row 5 is marked at index 4, so a shorter text is first filled with blanks up to five
        // characters. A position already marked is left as it is, and the cursor does not move.
        if (marks.size() < static_cast<size_t>(n)) marks.resize(static_cast<size_t>(n), ' ');
        if (marks[static_cast<size_t>(n - 1)] == ' ') {
          marks[static_cast<size_t>(n - 1)] = 'X';
          Value ignored;
          // varPut changes the edited variable, updateBuffer then brings the GET's edit buffer in
          // line with it; without the second call the mark would not show.
          get.obj()->callMethod("varPut", ValueVector{Value::text(marks)}, ignored);
          get.obj()->callMethod("updateBuffer", {}, ignored);
          // The cursor goes to the position marked.
          std::vector<int> keys{key::kHome};
          // Home already stands on position 1, so row 5 takes four steps to the right.
          for (int i = 1; i < n; ++i) keys.push_back(key::kRight);
          rt::term::console().stuffKeys(keys);
        }
      }
    }
  } else {
    t->goTo(before);
  }
}

// ------------------------------------------------------------------ HLP_CMPS
bool fieldPickList(const Value& top, const Value& left, const Value& bottom, const Value& enter,
                   const std::string& fileCodeIn) {
  dbf::Table* t = openTable("cmps");
  if (!t) return false;
  const std::string fileCode = trimRight(fileCodeIn);
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXWfile);
  AreaKeeper keep;
  startup::areas().select("cmps");
  const std::uint32_t before = t->recNo();
  bool fromBrowse = false;
  Value browse;
  const Value get = getLeftByF1(&fromBrowse, &browse);
  // The starting code comes from the current column of a browse, from the whole text of a GET, or,
  // when `enter` is NIL, from the formula at the cursor.
  std::string start;
  if (fromBrowse) {
    const int col = static_cast<int>(ui::elNum(ui::el(browse, ui::kWParams), entry::kPColumn));
    Value cols = ui::el(browse, ui::kWData);
    // Column numbers count from 1 and the array from 0; the range test also covers a browse with
    // no current column.
    if (cols.isArray() && col >= 1 && col <= static_cast<int>(cols.arr()->size())) {
      Value v = rt::xpr::evalBlock(ui::el((*cols.arr())[static_cast<size_t>(col - 1)], entry::kCValue));
      if (v.isText()) start = v.str();
    }
  } else if (get.isObject()) {
    start = textOf(get);
    const int p = cursorOf(get);
    // Inside a formula the field named from the cursor on.
    if (enter.isNil() && p > 0) {
      // Cursor position 5 passes the text from its fifth character on, and a cursor past the end
      // passes an empty text. With no reference found the start is emptied, so the formula itself
      // is not looked up as a code.
      const std::string ref = firstFieldRef(
          p <= static_cast<int>(start.size()) ? start.substr(static_cast<size_t>(p - 1)) : "", currentFileCodes());
      start = ref.empty() ? "" : padRight(ref, 6);
    }
  }
  if (!trimRight(start).empty()) {
    const bool soft = rt::xpr::settings().softSeek;
    rt::xpr::settings().softSeek = true;
    Value name, nb;
    lookupCmps(start, &name, &nb);
    rt::xpr::settings().softSeek = soft;
  }
  std::string title = startup::slotInfo(startup::slotOf("cmps")).user;
  ValueVector cols;
  if (!fileCode.empty()) {
    const Value entryValue = dataFileEntry(currentDataFile());
    if (entryValue.isArray() && entryValue.arr()->size() >= kDfName && (*entryValue.arr())[kDfName - 1].isText())
      title += " / " + trimRight((*entryValue.arr())[kDfName - 1].str());
    // This column ties the list to one file: for code "AB" its block is LEFT(COMP, 2), compared
    // with "AB". Without a file code the column is left out.
    cols.push_back(entry::newFColumn(
        Value::text("Fisier"), block("{|| LEFT(COMP, " + std::to_string(fileCode.size()) + ")}"), Value::text(""),
        Value::text("NL"), block("{|v, t| v = t}"), Value::text(fileCode), Value::number(1), {}, {}));
  }
  cols.push_back(tables::tableColumn(" Cimp ", "COMP", 6, true, 1));
  cols.push_back(tables::tableColumn("           Denumire           ", "DENUM", 30, false, 0));
  cols.push_back(entry::newFColumn(Value::text("T"), block("{|| TIP}"), Value::text(""), Value::text(""), {},
                                   Value::text(""), {}, {}, {}));
  cols.push_back(entry::newFColumn(Value::text("Ds"), block("{|| IIF(DESCH, 'D ', 'N ')}"), Value::text(""),
                                   Value::text(""), {}, Value::text(""), {}, {}, {}));
  Value w = pickWindow(top, left, bottom, title, "cmps", std::move(cols));
  const Value answer = ui::popupWindow(w, {});
  startup::areas().select("cmps");
  const bool picked = chosen(answer, w, *t);
  if (picked) {
    const std::string comp = t->fieldText("COMP");
    // In a formula the padding would end up inside the text, so the code is trimmed; as a field's
    // whole content it keeps its stored width.
    if (enter.isNil()) typeKeys(trimRight(comp), false, false);
    else typeKeys(comp, true, enter.isLogical() && enter.logical());
  }
  // The record is restored even after a choice, which is why the code has to be copied out of the
  // table before this point.
  t->goTo(before);
  return picked;
}

namespace {

Value fnHlpTfl(Args& a) {
  typeDefinitionPickList(a[1], a[2], a[3], a[4].isLogical() && a[4].logical(), a[5].isText() ? a[5].str() : " ");
  return {};
}
Value fnHlpCmps(Args& a) {
  // The fourth argument is passed on unconverted, because NIL and .F. ask for different ways of
  // typing the code.
  return Value::logical(fieldPickList(a[1], a[2], a[3], a[4], a[5].isText() ? a[5].str() : ""));
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {{"HLP_TFL", fnHlpTfl}, {"HLP_CMPS", fnHlpCmps}};

}  // namespace

void RegisterDefinitionPickLists() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace definitions
