// The helpers the tables' own record forms are built with: GETs and SAYs
// on the record variables, refusals, pull-downs and the help pick lists.
#include "tables/tablemod_int.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include "editors/yclndr.hpp"
#include "entry/fbrowse.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "print/print.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/dictrec.hpp"
#include "tables/xaccesb.hpp"
#include "tools/xtools.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace vars = rt::xpr::vars;

namespace tables {

using namespace kit;
using namespace tablemod_parts;

namespace key = rt::term::key;
namespace dbf = rt::dbf;
using rt::xpr::lowerAscii;
using rt::xpr::upperAscii;
using rt::xpr::ValueVector;

namespace kit {

// ===================================================================== form building
Value nativeFn(std::function<Value(std::span<const Value>)> fn) { return nativeBlock(std::move(fn)); }
Value recordVar(const std::string& name) { return variable(name); }
void setRecordVar(const std::string& name, Value v) { setVariable(name, std::move(v)); }
std::string recordText(const std::string& name) {
  Value v = variable(name);
  return v.isText() ? v.str() : "";
}
// Elements count from 1, as in xBase arrays. A variable that is not an array, or an element
// outside it, gives NIL instead of an error, so a form can show a run that has not been filled
// yet.
Value recordElement(const std::string& name, int element) {
  Value v = variable(name);
  if (!v.isArray() || element < 1 || element > static_cast<int>(v.arr()->size())) return {};
  return (*v.arr())[static_cast<size_t>(element - 1)];
}
// REQUIRES: element >= 1. Unlike the reading side there is no lower bound test here; formGet takes
// this path only for element > 0.
void setRecordElement(const std::string& name, int element, Value value) {
  Value v = variable(name);
  if (!v.isArray()) {
    // The variable becomes an array of kRunLength NILs, replacing whatever it held. It has to be
    // stored back at this point; afterwards `v` and the variable share one array, so the
    // assignment at the end reaches the variable without another setVariable.
    v = Value::array(ValueVector(kRunLength));
    setVariable(name, v);
  }
  // Grows the array but never shrinks it: storing element 12 in an array of 10 makes it 12 long,
  // with element 11 NIL.
  if (static_cast<int>(v.arr()->size()) < element) v.arr()->resize(static_cast<size_t>(element));
  (*v.arr())[static_cast<size_t>(element - 1)] = std::move(value);
}

std::string currentOperation() {
  Value v = variable(vars::kXOper);
  return v.isText() ? v.str() : "";
}

std::string operationPrefix() {
  std::string oper = currentOperation();
  // Any other operation, and none at all, reads as a view.
  return oper == "E" ? "MODIFICARE " : oper == "A" ? "ADAUGARE " : oper == "D" ? "STERGERE " : "VIZUALIZARE ";
}

// Builds the GET around a block that finds the variable by name at each call, so the form shows
// what the engine's read or init last stored and edits go straight back to the record variables.
// Nothing is copied into the form.
Value formGet(int row, int col, const std::string& var, int element, const std::string& picture, int status,
              const Value& valid, const Value& f1, const std::string& help) {
  // The GET's name carries the element: GRSD_CP with element 3 is named "grsd_cp[3]" once
  // lower-cased below.
  std::string name = element > 0 ? var + "[" + std::to_string(element) + "]" : var;
  Value block = nativeBlock([var, element](std::span<const Value> a) -> Value {
    // The usual get/set block: called with an argument it stores the value and answers it, called
    // without one it reads.
    if (!a.empty()) {
      if (element > 0) setRecordElement(var, element, a[0]);
      else setVariable(var, a[0]);
      return a[0];
    }
    return element > 0 ? recordElement(var, element) : variable(var);
  });
  auto g = std::make_shared<entry::GetObject>(row, col, block, lowerAscii(name), picture);
  g->postBlock = valid;
  // Without a help text of its own the field gets the standard line, which mentions F1 only when
  // there is a block for F1 to run.
  std::string helpText = help.empty() ? std::string(f1.isBlock() ? entry::kMesF1Esc : entry::kMesEsc) : help;
  g->cargo = entry::newCargo(Value::text(helpText), f1, status);
  Value v = Value::object(g);
  entry::setGetStatus(v, status, true, true);
  return v;
}

Value formSay(int row, int col, const std::string& text) {
  return entry::newSayItem(row, col, constBlock(Value::text(text)));
}
// The text is computed whenever the block is evaluated, so it can follow variables that change
// while the form is up; formSay fixes its text when the form is built.
Value formSayBlock(int row, int col, std::function<std::string()> text) {
  return entry::newSayItem(row, col, nativeBlock([text](std::span<const Value>) { return Value::text(text()); }));
}

// The window keeps its next stop as an item number, counted from 1. It is turned back into the GET
// at that position and compared by identity, so two GETs on the same variable stay distinct.
// Without an active window or a valid next item the answer is false.
bool readMovingTo(const Value& get) {
  Value w = ui::activeWindow();
  if (!w.isArray() || !get.isObject()) return false;
  Value next = ui::el(w, entry::kGWNext);
  Value items = ui::el(w, entry::kGWItems);
  if (!next.isArray() || !items.isArray()) return false;
  int i = rt::xpr::toInt(ui::elNum(next, entry::kGwItemNo));
  if (i < 1 || i > static_cast<int>(items.arr()->size())) return false;
  return entry::asGet((*items.arr())[static_cast<size_t>(i - 1)]) == entry::asGet(get);
}

bool getRefuse(const Value& get, const std::string& message) {
  // An empty message is stored too, which clears the error left by an earlier refusal.
  if (entry::GetObject* g = entry::asGet(get)) ui::el(g->cargo, entry::kCargoError) = Value::text(message);
  return message.empty();
}
bool refuse(const std::string& message) { return getRefuse(entry::activeGet(), message); }

bool showUntilKey(const Value& form, const Value& w, bool followRow) {
  if (form.isArray()) ui::begWindow(form, {});
  Value anyKey = variable(vars::kYMesanykey);
  ui::showMessage(ui::kLevelHelp,
                  w.isArray() ? "PgDn,PgUp - pagina urmatoare/precedenta, ESC - revenire"
                              : (anyKey.isText() ? anyKey.str() : "Tastati orice pentru continuare"),
                  Value::number(0));
  // The key that ended the message is read before the window closes, and decides below whether the
  // view goes on.
  const int k = rt::term::console().lastKey();
  if (form.isArray()) ui::endWindow(form, {});
  if (!w.isArray() || (k != key::kPgUp && k != key::kPgDn)) return false;
  const int step = k == key::kPgUp ? -1 : 1;
  // Nothing skipped means there is no neighbour in that direction: the answer is false and the
  // view ends rather than showing the same record again.
  if (entry::yfSkip(step, w, entry::Mode::kSelect) == 0) return false;
  // The row moves with the record but stays within 1 and the data rows less one. With 10 data rows
  // PgDn takes row 8 to 9 and leaves 9 at 9; PgUp leaves row 1 at 1.
  if (followRow)
    setBrowseRow(
        w, step < 0 ? std::max(1, browseRow(w) - 1) : std::min(browseRow(w) + 1, std::max(1, browseDataRows(w) - 1)));
  return true;
}

void runPullDown(int top, const Value& left, const Value& right, const std::string& title, const std::string& palette,
                 const ValueVector& lines, const std::string& enterHelp) {
  if (lines.empty()) return;
  Value pd = ui::newPullDown(Value::text("O"), Value::number(top), left, right, Value::text(title),
                             Value::text(palette), Value::array(lines), Value::array({Value::number(1)}));
  // Enter is added as an exit key whose block answers .T.; that answer is how the code below tells
  // a choice from an abandoned menu.
  ui::setKeyInTable(ui::el(pd, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEnter), Value::text(enterHelp), constBlock(Value::logical(true))));
  Value r = ui::popupWindow(pd, {});
  if (!(r.isLogical() && r.logical())) return;
  // The current line is read back from the window's parameters, where it started as 1. Its block
  // runs after popupWindow has returned.
  int line = rt::xpr::toInt(ui::elNum(ui::el(pd, ui::kWParams), ui::kPdLine));
  if (line >= 1 && line <= static_cast<int>(lines.size()))
    rt::xpr::evalBlock(ui::el(lines[static_cast<size_t>(line - 1)], ui::kPBlock));
}

Value calendarHelp() {
  return nativeBlock([](std::span<const Value>) {
    Value at;
    // The calendar opens on the field's present value, or on NIL when no GET is active.
    if (entry::GetObject* g = entry::asGet(entry::activeGet())) at = g->varGet();
    Value chosen = editors::calendar({}, {}, at);
    // An abandoned calendar or an empty date types nothing, so the field keeps its text.
    if (chosen.isDate() && chosen.julian() != 0) {
      // Ctrl-Y goes first so that the date replaces the old text. Only the digits follow, without
      // separators: 31.12.24 is typed as 311224.
      std::vector<int> keys{key::kCtrlY};
      for (char c : rt::xpr::dateToText(chosen.julian()))
        if (std::isdigit(static_cast<unsigned char>(c))) keys.push_back(c);
      rt::term::console().stuffKeys(keys);
    }
    return Value();
  });
}

Value rubricTermsHelp(const std::string& rubric, bool enter) {
  return nativeBlock([rubric, enter](std::span<const Value>) {
    // The term replaces the field's text; followed by Enter (when SET
    // CONFIRM asks for one) for a field the choice completes, trimmed for
    // one that may take more.
    const bool withEnter = enter && rt::xpr::settings().confirm;
    // With `enter` the term keeps its trailing blanks, and CHR(13) is added only under SET
    // CONFIRM: without it a GET is left once its last position is filled, and an extra Enter would
    // fall on the next field.
    Value chosen = rt::xpr::compileBlock(enter ? (withEnter ? "{|t| t + CHR(13)}" : "{|t| t}") : "{|t| TRIM(t)}");
    Value help = Value::array({Value::number(5),
                               Value::number(10),
                               Value::number(19),
                               chosen,
                               Value::text(trimRight(rubric)),
                               {},
                               Value::logical(true)});
    dictionaryOp(Value::text("H"), help);
    return Value{};
  });
}

Value pickListHelp(const std::string& alias, int top, const Value& left, int bottom, bool enter) {
  return nativeBlock([alias, top, left, bottom, enter](std::span<const Value>) {
    // The table is looked up when F1 is pressed, not when the form is built, so the finder may be
    // installed later. An alias it does not know only beeps.
    const TableDef* def = findTableDef(alias);
    if (!def) {
      ui::beepKey();
      return Value{};
    }
    // A negative bottom counts from the last row: -2 on a screen whose last row is 24 gives 22.
    int last = bottom < 0 ? rt::term::console().maxRow() + bottom : bottom;
    tablePickList(*def, Value::number(top), left, Value::number(last), Value::logical(enter));
    return Value{};
  });
}

void pickAndType(const std::string& title, const std::vector<std::pair<std::string, std::string>>& lines,
                 bool shortcuts) {
  ValueVector items;
  for (const auto& [caption, code] : lines) {
    // The block outlives this loop step, so it captures its own copy of the code.
    std::string c = code;
    Value shortcut;
    // The shortcut is the key code of the lower-case letter: code "A" answers to "a", 97. A line
    // with an empty code has none.
    if (shortcuts && !c.empty()) shortcut = Value::number(std::tolower(static_cast<unsigned char>(c[0])));
    items.push_back(ui::newPCmd(Value::text(caption), nativeBlock([c](std::span<const Value>) {
                                  std::vector<int> keys{key::kCtrlY};
                                  // Going through unsigned char keeps characters above 127 as
                                  // positive key codes.
                                  for (unsigned char ch : c) keys.push_back(ch);
                                  if (!c.empty()) rt::term::console().stuffKeys(keys);
                                  // A line with an empty code can be chosen, but it types nothing,
                                  // not even the Ctrl-Y, so the field stays as it was.
                                  return Value::logical(!c.empty());
                                }),
                                {}, shortcut));
  }
  runPullDown(5, Value::number(20), {}, title, "HELP", items, "Enter      - Selectare optiune");
}

Value formWindow(int top, int bottom, const std::string& title, ValueVector items) {
  return entry::newGetWindow(Value::text("O"), Value::number(top), Value::number(0), Value::number(bottom),
                             Value::number(rt::term::console().maxCol()), Value::text(title), Value::text("GET"),
                             Value::array(std::move(items)), {});
}

}  // namespace kit

}  // namespace tables
