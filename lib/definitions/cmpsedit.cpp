/*
 * Runs the field screen of a data file: a browse of cmps under a menu bar, whose choices act on
 * the record the browse stands on. OP_CMPS secures the tables, tests access, calls recoverAndSay
 * and only then enters fieldScreen, which loops until a choice or Esc answers false. The browse
 * window is shared through the variable vars::kXWfile, so the menu blocks can tell whether there
 * is a record to work on. The search for references to a field and the small helpers for reading
 * form variables also live here, and the functions registered at the end reach the same operations
 * by name.
 */
#include "definitions/cmpsedit.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "definitions/cmpsedit_int.hpp"
#include "definitions/datafilereg.hpp"
#include "definitions/deflists.hpp"
#include "definitions/defrec.hpp"
#include "definitions/rebuild.hpp"
#include "entry/fbrowse.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/xsales.hpp"
#include "startup/ylogop.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/dictrec.hpp"
#include "tables/tablemod.hpp"
#include "tables/xaccesb.hpp"
#include "tools/xtools.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace vars = rt::xpr::vars;

namespace definitions {

using namespace tables::kit;
using namespace cmpsedit_parts;
using rt::xpr::Args;
using rt::xpr::padRight;
using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace dbf = rt::dbf;
namespace key = rt::term::key;

namespace cmpsedit_parts {

// A variable that does not hold text reads as "", so callers can trim and compare without a type
// test but cannot tell a missing variable from an empty one.
std::string varText(const std::string& name) {
  Value v = recordVar(name);
  return v.isText() ? v.str() : "";
}
// Anything but a number reads as 0, which the width checks of the form then refuse like a typed 0.
int varInt(const std::string& name) {
  Value v = recordVar(name);
  return v.isNumber() ? rt::xpr::toInt(v.num()) : 0;
}
// Trims before padding to the six characters that COMP values are compared with, so a padded and
// an unpadded code give the same key.
std::string padCode(const std::string& code) { return padRight(trimRight(code), 6); }
// The block answers an empty Value, so it suits keys and menu lines whose result decides nothing.
Value action(std::function<void()> fn) {
  return nativeFn([fn](std::span<const Value>) {
    fn();
    return Value{};
  });
}
// The check answers a refusal text, or "" to accept; refuse turns that text into the logical the
// GET receives.
Value valid(std::function<std::string()> check) {
  return nativeFn([check](std::span<const Value>) { return Value::logical(refuse(check())); });
}
void errorMessage(const std::string& text) {
  if (!text.empty()) ui::showMessage(ui::kLevelError, text, {});
}

std::string fileName() {
  Value e = dataFileEntry(currentDataFile());
  return e.isArray() ? ui::elText(e, kDfName) : "";
}

// The formulas of a field for one export code ("  " its calculation
// formulas): cmpf on the first of them, false when it has none.
bool seekFormulas(dbf::Table& cmpf, const std::string& compFexp) {
  // The search switches the table to order 1 and leaves it where it ended, so a caller that needs
  // its old place must save order and record first, as firstFormula does.
  if (cmpf.orderCount() > 0) {
    cmpf.setOrder(1);
    cmpf.seek(compFexp, true);
  } else {
    // Without an index the same first record is looked for by a scan from the top, which runs to
    // the end of the table when nothing matches.
    cmpf.goTop();
    while (!cmpf.eof() && cmpf.fieldText("COMP") + cmpf.fieldText("FEXP") != compFexp) cmpf.skip(1);
  }
  cmpf.clearStatus();
  // The fields are compared again on the record reached, so the answer does not depend on how the
  // search ended.
  return !cmpf.eof() && cmpf.fieldText("COMP") + cmpf.fieldText("FEXP") == compFexp;
}

}  // namespace cmpsedit_parts

namespace {

bool appOption(const char* letter) { return startup::companyOption(letter); }

// Every visible record of a table in natural order until fn answers a
// text; the table's order and record are put back.
std::string firstHit(dbf::Table& t, const std::function<std::string(dbf::Table&)>& fn) {
  const int order = t.order();
  const std::uint32_t at = t.recNo();
  t.setOrder(0);
  std::string hit;
  // Goes by record number, so no index can hide a record; the first non-empty answer stops the
  // scan.
  for (std::uint32_t r = 1; r <= t.recCount() && hit.empty(); ++r) {
    t.goTo(r);
    if (!t.deleted()) hit = fn(t);
  }
  // The order goes back before the record, so the goTo is made under the caller's own order.
  t.setOrder(order);
  t.goTo(at);
  return hit;
}

}  // namespace

// ------------------------------------------------------------------ menus' export entries
std::vector<ExportEntry> exportEntries() {
  std::vector<ExportEntry> out;
  dbf::Table* tfl = openTable("tfl");
  const std::string code = currentFileCode();
  if (!tfl || code.empty()) return out;
  AreaKeeper keep;
  const std::uint32_t at = tfl->recNo();
  const int order = tfl->order();
  // Without option "I" only the list numbered "01" gives an entry; with it the others do too.
  const bool all = appOption("I");
  if (seekPrefix(*tfl, code, "FIS")) {
    // Relies on the order picked by seekPrefix keeping the rows of one FIS together: the first row
    // of another file ends the walk.
    for (; !tfl->eof() && tfl->fieldText("FIS") == code; tfl->skip(1)) {
      const std::string nr = tfl->fieldText("NR");
      // Rows of another ORD, without a name or with an NR too short for nr[1] below are passed
      // over.
      if (tfl->fieldText("ORD") != "7" || trimRight(tfl->fieldText("DENUM")).empty() || nr.size() < 2) continue;
      if (tfl->fieldText("TIPL") != "C" || (nr != "01" && !all)) continue;
      // The export code takes the second character of NR: "01" gives "E1", "02" gives "E2".
      const std::string exp = std::string("E") + nr[1];
      const int n = findDataFile(exp);
      // An export code with no registered data file gets no menu line, as there would be no name
      // to show for it.
      if (n <= 0) continue;
      out.push_back({exp, ui::elText(dataFileEntry(n), kDfName)});
    }
  }
  tfl->setOrder(order);
  tfl->goTo(at);
  return out;
}

// ------------------------------------------------------------------ reference check
std::string fieldReference(const std::string& codeIn) {
  // The padded code is compared with fields that hold one whole code, the trimmed one is looked
  // for as an identifier inside formulas. An empty code leaves at once, since padded it would
  // equal a blank COND.
  const std::string code = trimRight(codeIn), padded = padCode(code);
  if (code.empty()) return "";
  auto status = [](const char* text) { ui::showMessage(ui::kLevelHelp, text, {}); };
  if (dbf::Table* cmps = openTable("cmps")) {
    status("Se verifica daca este referit in descrierile de cimpuri.");
    std::string hit = firstHit(*cmps, [&](dbf::Table& t) -> std::string {
      const std::string comp = t.fieldText("COMP");
      // The field's own record is passed over, so a field that names itself in its formulas is not
      // held back by that.
      if (comp == padded) return "";
      bool named = t.fieldText("COND") == padded;
      // The export condition columns are tested only where the table has them.
      for (const char* c : kExportConds)
        if (!named && t.fieldPos(c) > 0) named = t.fieldText(c) == padded;
      named = named || containsIdentifier(t.fieldText("FINI"), code) || containsIdentifier(t.fieldText("FVAL"), code);
      return named ? code + " referit din descrierea cimpului " + trimRight(comp) : "";
    });
    if (!hit.empty()) return hit;
  }
  if (dbf::Table* cmpf = openTable("cmpf")) {
    status("Se verifica daca este referit in formule.");
    std::string hit = firstHit(*cmpf, [&](dbf::Table& t) -> std::string {
      const std::string comp = t.fieldText("COMP");
      // A formula that belongs to the field counts as a reference as well, even if its text does
      // not name the code; the message then names the field itself.
      if (comp != padded && !containsIdentifier(t.fieldText("FCALC"), code)) return "";
      return code + " referit din formulele asociate de cimpul " + trimRight(comp);
    });
    if (!hit.empty()) return hit;
  }
  if (dbf::Table* tfl = openTable("tfl")) {
    status("Se verifica daca este referit in operatii/ferestre/liste");
    std::string hit = firstHit(*tfl, [&](dbf::Table& t) -> std::string {
      bool named = false;
      // These columns hold expressions and are searched for the identifier; FILC and the GR
      // columns below hold a single code and are compared whole.
      for (const char* f : {"OPER1", "OPER2", "OPER3", "OPER4", "OPER5", "OPER6", "FILV", "FILT"})
        named = named || containsIdentifier(t.fieldText(f), code);
      for (const char* f : {"FILC", "GR1", "GR2", "GR3"}) named = named || t.fieldText(f) == padded;
      return named ? code + " referit din " + trimRight(t.fieldText("TIP")) + " " + t.fieldText("NR") : "";
    });
    if (!hit.empty()) return hit;
  }
  return "";
}

// ------------------------------------------------------------------ the screen
namespace {

// A row position of 0 or less means the browse shows no record. With no window in the variable the
// answer is false, so actions are not blocked.
bool browseEmpty() {
  Value w = recordVar(vars::kXWfile);
  return w.isArray() && rt::xpr::toInt(ui::elNum(ui::el(w, ui::kWParams), entry::kPRow)) <= 0;
}
// Answers true even when the browse is empty and fn was skipped; any result of fn is dropped, so a
// refused or failed operation does not close the screen.
template <class F>
Value onField(F fn) {
  return nativeFn([fn](std::span<const Value>) {
    if (!browseEmpty()) fn();
    return Value::logical(true);
  });
}
// For choices that make sense without a current record, such as creating a field or printing a
// listing.
template <class F>
Value always(F fn) {
  return nativeFn([fn](std::span<const Value>) {
    fn();
    return Value::logical(true);
  });
}

// The number is the view chosen in the first menu; fieldScreen tells it from the logical results
// of the other choices by its type.
Value constBlockNumber(int n) {
  return nativeFn([n](std::span<const Value>) { return Value::number(n); });
}

// Cuts the text to the width first, so the subtraction cannot go below zero. An odd spare blank
// goes to the right: "Liste" in 8 gets 1 blank before and 2 after.
std::string centred(const std::string& text, size_t width) {
  std::string t = trimBoth(text).substr(0, width);
  const size_t left = (width - t.size()) / 2;
  return std::string(left, ' ') + t + std::string(width - t.size() - left, ' ');
}

// The browse's columns in one of the four views.
Value viewColumns(int view, const std::string& code, Value* dsFilter) {
  auto& con = rt::term::console();
  ValueVector cols;
  // The first two columns both read COMP; this one carries the file's code as its filter text,
  // which keeps the browse to the fields of the current file.
  cols.push_back(entry::newFColumn(Value::text("Fisier"), rt::xpr::compileBlock("{|| COMP}"), Value::text(""),
                                   Value::text("NL"), rt::xpr::compileBlock("{|v, t| v = t}"), Value::text(code),
                                   Value::number(1), {}, {}));
  const int bottom = con.maxRow() - 4;
  // The pick list block copies code and bottom, because it runs long after this function has
  // returned.
  cols.push_back(entry::newFColumn(Value::text(" Cimp "), rt::xpr::compileBlock("{|| COMP}"), Value::text(""),
                                   Value::text(""), rt::xpr::compileBlock("{|v, t| v = t}"), Value::text(""),
                                   Value::number(1), nativeFn([code, bottom](std::span<const Value>) {
                                     return Value::logical(fieldPickList(Value::number(6), Value::number(10),
                                                                         Value::number(bottom), Value::logical(false),
                                                                         code));
                                   }),
                                   {}));
  cols.push_back(entry::newFColumn(Value::text("           Denumire           "), rt::xpr::compileBlock("{|| DENUM}"),
                                   Value::text("@x"), Value::text(""), rt::xpr::compileBlock("{|v, t| t $ UPPER(v)}"),
                                   Value::text(""), {}, rt::xpr::compileBlock("{|c| Y_HNAME(c)}"), {}));
  struct Marker {
    const char* heading;
    const char* field;
    const char* ord;
  };
  // The position in this table ties a column to widths[m] and to view m + 2: view 2 shows FF, view
  // 3 FG, view 4 LL, and view 1 all three.
  const Marker markers[] = {{" F.fisier ", "FF", "2"}, {"F.articol ", "FG", "3"}, {"     Liste     ", "LL", "5"}};
  int widths[3] = {20, 20, 20};
  if (view == 1) {
    // The three mark columns narrow in turn until the row fits the screen.
    auto total = [&] { return 7 + 31 + 3 + (widths[0] + 1) + (widths[1] + 1) + (widths[2] + 1) + 1; };
    // On an 80-column screen (maxCol 79) the row starts at 105 wide; 25 steps taken in turn leave
    // widths of 11, 12 and 12, which makes exactly 80. The loop also stops once the column next in
    // turn is down to 1.
    for (int i = 0; total() > con.maxCol() + 1 && widths[i % 3] > 1; ++i) --widths[i % 3];
  }
  for (int m = 0; m < 3; ++m) {
    if (view != 1 && view != m + 2) continue;
    const int w = widths[m];
    const std::string fld = markers[m].field, ord = markers[m].ord;
    // The text typed as filter is a mark position, not a mark: "3" keeps the fields whose third
    // character in the column is not blank, and a text with a value below 1 matches nothing.
    cols.push_back(entry::newFColumn(
        Value::text(centred(markers[m].heading, static_cast<size_t>(w))),
        rt::xpr::compileBlock("{|| LEFT(" + fld + ", " + std::to_string(w) + ")}"), Value::text(""), Value::text(""),
        rt::xpr::compileBlock("{|v, t| VAL(t) >= 1 .AND. SUBSTR(" + fld + ", VAL(t), 1) <> ' '}"), Value::text(""), {},
        nativeFn([ord](std::span<const Value>) {
          auto& c = rt::term::console();
          typeDefinitionPickList(Value::number(7), Value::number(30), Value::number(c.maxRow() - 2), false, ord);
          return Value();
        }),
        {}));
  }
  // A first view starts on the open fields ("D"); a change of view passes the filter in use
  // through dsFilter instead.
  Value ds =
      entry::newFColumn(Value::text("Ds"), rt::xpr::compileBlock("{|| IF(DESCH, \"D\", \"N\")}"), Value::text("!"),
                        Value::text(""), rt::xpr::compileBlock("{|v, t| v = UPPER(t)}"),
                        dsFilter ? *dsFilter : Value::text("D"), {}, rt::xpr::compileBlock("{|c| Y_HLOGIC(c)}"), {});
  // Must stay the last column, since dsFilterOf takes the filter from the back of the list.
  cols.push_back(ds);
  return Value::array(std::move(cols));
}

// The filter the user typed on the Ds column, kept across views.
Value dsFilterOf(const Value& w) {
  Value cols = ui::el(w, ui::kWData);
  // With no columns to read, the filter falls back to the one a new browse starts with.
  if (!cols.isArray() || cols.arr()->empty()) return Value::text("D");
  return ui::el(cols.arr()->back(), entry::kCFilterText);
}

// A separator as wide as the longest caption, then one line per export file.
void appendExportLines(ValueVector& lines, const std::vector<ExportEntry>& entries,
                       const std::function<void(const std::string&)>& fn) {
  // Without export files the menu gets no separator either.
  if (entries.empty()) return;
  size_t width = 0;
  for (const Value& l : lines) width = std::max(width, ui::elText(l, ui::kPCaption).size());
  for (const ExportEntry& e : entries) width = std::max(width, e.name.size());
  lines.push_back(ui::newPCmd(Value::text(std::string(width, kBoxH)), {}, {}, {}));
  for (const ExportEntry& e : entries) {
    // The code is copied for the block, which outlives both the loop and the entries.
    const std::string code = e.code;
    lines.push_back(ui::newPCmd(Value::text(e.name), always([fn, code] { fn(code); }), {}, {}));
  }
}

}  // namespace

// One pass of the loop runs the screen, reads which menu item was chosen, runs the choice and
// repaints. OP_CMPS secures the aliases before it calls this.
static void fieldScreen() {
  rt::xpr::PrivateScope scope;
  auto& con = rt::term::console();
  const std::string code = currentFileCode();
  const std::vector<ExportEntry> entries = exportEntries();
  // Captions shorten in two steps: with maxCol 85 only the Esc item is short, with maxCol 79 the
  // two long menu titles are as well.
  const bool narrow = con.maxCol() <= 82, narrower = con.maxCol() <= 87;
  Value windowPull = Value::array({ui::newPCmd(Value::text("  Denumire"), constBlockNumber(1), {}, {}),
                                   ui::newPCmd(Value::text("  Denumire+f.fisier"), constBlockNumber(2), {}, {}),
                                   ui::newPCmd(Value::text("  Denumire+f.articol "), constBlockNumber(3), {}, {}),
                                   ui::newPCmd(Value::text("  Denumire+liste"), constBlockNumber(4), {}, {})});
  ValueVector viewLines{ui::newPCmd(Value::text("Cimp"), onField([] { fieldView(""); }), {}, {})};
  // appendExportLines wraps its callbacks in always, so these have to test for an empty browse
  // themselves; the listings further down need no record and skip the test.
  appendExportLines(viewLines, entries, [](const std::string& e) {
    if (!browseEmpty()) fieldView(e);
  });
  ValueVector editLines{
      ui::newPCmd(Value::text("Cimp"), onField([] { fieldEdit(false, ""); }), {}, {}),
      ui::newPCmd(Value::text("Atasare cimp la ferestre/liste"), onField([] { fieldEdit(true, ""); }), {}, {}),
      ui::newPCmd(Value::text("Cod cimp"), onField([] { changeFieldCodeDialog(); }), {}, {})};
  appendExportLines(editLines, entries, [](const std::string& e) {
    if (!browseEmpty()) fieldEdit(false, e);
  });
  // Copying starts from the current field and so needs one; creating also works in an empty file.
  ValueVector addLines{ui::newPCmd(Value::text("Creare "), always([] { fieldAdd("r"); }), {}, {}),
                       ui::newPCmd(Value::text("Copiere"), onField([] { fieldAdd("o"); }), {}, {})};
  ValueVector listLines{ui::newPCmd(Value::text("Descriere completa"), always([] { completeListing(); }), {}, {}),
                        ui::newPCmd(Value::text("Formule de calcul"), always([] { formulasListing(); }), {}, {})};
  appendExportLines(listLines, entries, [](const std::string& e) { exportListing(e); });
  ValueVector items{
      ui::newBCmd(Value::text("Fereastra"), windowPull, {}, {}),
      ui::newBCmd(Value::text(narrow ? "Vizualiz." : "Vizualizare"), Value::array(std::move(viewLines)), {}, {}),
      ui::newBCmd(Value::text(narrow ? "Modific." : "Modificare"), Value::array(std::move(editLines)), {}, {}),
      ui::newBCmd(Value::text("Adaugare"), Value::array(std::move(addLines)), {}, {}),
      ui::newBCmd(Value::text("Stergere"), onField([] { fieldDelete(); }), {}, {}),
      ui::newBCmd(Value::text("Desch/inch"), onField([] {
                    std::string why;
                    if (!toggleFieldOpen(&why)) errorMessage(why);
                  }),
                  {}, {}),
      ui::newBCmd(Value::text("Listare sel."), Value::array(std::move(listLines)), {}, {}),
      ui::newBCmd(Value::text(narrower ? "Esc" : "Esc-revenire"),
                  nativeFn([](std::span<const Value>) { return Value::logical(false); }), {}, {}),
  };
  Value bar = ui::newMenuBar(Value::text("-"), Value::number(1), Value::number(0), Value::number(con.maxCol()),
                             Value::text("Cimpuri / " + fileName()), Value::text("MENU"), Value::array(items),
                             Value::array({Value::number(1), Value::number(0)}));
  // The answer of an exit key decides the loop below: false leaves the screen, true (Enter) goes
  // on to run the chosen menu item.
  auto constFalse = nativeFn([](std::span<const Value>) { return Value::logical(false); });
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEnter), {},
                               nativeFn([](std::span<const Value>) { return Value::logical(true); })));
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEsc), Value::text("Esc        - Revenire"), constFalse));
  int view = 1;
  Value w = entry::newFileWindow(Value::text("-"), Value::number(6), Value::number(0), Value::number(con.maxRow() - 1),
                                 Value::number(con.maxCol()), {}, Value::text("FILE"), viewColumns(view, code, nullptr),
                                 Value::array({Value::text("cmps"), Value::number(2), Value::number(1), {}}));
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEsc), Value::text("Esc        - Revenire"), constFalse));
  // From here on browseEmpty and the operations find the browse through this variable; the
  // declaration belongs to this function's scope.
  scope.declare(vars::kXWfile, w);
  tools::markPullDownItem(windowPull, view);
  // Puts cmps on the file's first field before the screen is built on the window.
  if (dbf::Table* t = cmpsTable()) seekPrefix(*t, code, "COMP");
  con.clearTypeAhead();
  entry::FileMenuScreen screen(w, bar, {});
  bool go = screen.opened();
  while (go) {
    // A Break thrown by an operation ends only that operation: go is still true, so the screen is
    // repainted and the loop continues.
    try {
      Value r = screen.run();
      if (!(r.isLogical() && r.logical())) break;
      // Read before the choice runs, while the bar still holds the item just picked.
      const int item = rt::xpr::toInt(ui::elNum(ui::el(bar, ui::kWParams), ui::kBItem));
      Value result = entry::runMenuChoice(bar, Value::array(items));
      if (item == 1 && result.isNumber()) {
        view = rt::xpr::toInt(result.num());
        tools::markPullDownItem(windowPull, view);
        // The filter has to be taken from the old columns before the next line replaces them.
        Value ds = dsFilterOf(w);
        ui::el(w, ui::kWData) = viewColumns(view, code, &ds);
        // The number has served its purpose; the logical keeps the loop test below to one rule.
        result = Value::logical(true);
      }
      // An operation may leave another work area selected, while the browse works on cmps.
      startup::areas().select("cmps");
      // Only a logical false leaves the screen; a choice that answers nothing keeps it open.
      go = !result.isLogical() || result.logical();
    } catch (const rt::xpr::Break&) {
    }
    if (go) {
      screen.repaint();
      con.clearTypeAhead();
    }
  }
}

// Answers true also when a table, the access test or the recovery refused, so the result does not
// say whether the screen was shown.
bool OP_CMPS() {
  AreaKeeper keep;
  Value save = Value::array();
  // Break serves as the jump to the closing step: whichever test fails, Y_CLOSEALIAS still gets
  // the list gathered in save.
  try {
    if (!startup::Y_USEALIAS({"cmps", "cmpf", "tfl"}, save.arr())) throw rt::xpr::Break();
    // dict and cf are asked for only when they have a slot; without one the editor goes on without
    // them.
    if (startup::slotOf("dict") > 0 && !startup::Y_USEALIAS({"dict"}, save.arr())) throw rt::xpr::Break();
    if (startup::slotOf("cf") > 0 && !startup::Y_USEALIAS({"cf"}, save.arr(), "R")) throw rt::xpr::Break();
    startup::areas().select("cmps");
    if (!tables::accessTest("", "")) throw rt::xpr::Break();
    // The definitions shown are those of a finished change.
    if (!recoverAndSay(currentFileCode())) throw rt::xpr::Break();
    // Selected again because the recovery may have moved to another area.
    startup::areas().select("cmps");
    fieldScreen();
  } catch (const rt::xpr::Break&) {
  }
  startup::Y_CLOSEALIAS({}, save.arr());
  return true;
}

// ------------------------------------------------------------------ names
namespace {

// A missing or non-text argument becomes "", which the operations take as the field itself and not
// one of its exports.
std::string argText(Args& a, int n) { return a[n].isText() ? trimRight(a[n].str()) : std::string(); }
Value yes() { return Value::logical(true); }

Value fnOpCmps(Args&) { return Value::logical(OP_CMPS()); }
Value fnAll(Args&) {
  fieldScreen();
  return yes();
}
Value fnView(Args& a) { return Value::logical(fieldView(argText(a, 2))); }
Value fnEdit(Args& a) { return Value::logical(fieldEdit(a[1].isLogical() && a[1].logical(), argText(a, 2))); }
// Any mode but "o" (copy) is taken as "r" (create).
Value fnAdd(Args& a) { return Value::logical(fieldAdd(a[1].isText() && a[1].str() == "o" ? "o" : "r")); }
Value fnDelete(Args&) { return Value::logical(fieldDelete()); }
Value fnGets(Args& a) {
  // Stored before the form is built, because fieldForm reads the export code from this variable;
  // without the argument the value already there is kept.
  if (a[2].isText()) rt::xpr::assignVariable(vars::kXFisexp, Value::text(padRight(a[2].str(), 2)));
  return fieldForm(a[1].isLogical() && a[1].logical());
}
// Only operation "A" saves a new record; any other operation is saved as a change.
Value fnRecop(Args&) { return Value::logical(currentOperation() == "A" ? saveAdd({}, {}) : saveEdit()); }
Value fnReferit(Args&) {
  dbf::Table* t = cmpsTable();
  if (!t || t->eof()) return Value::logical(false);
  AreaKeeper keep;
  // The answer is true when the field is still used, and the place found is shown to the user.
  // With no table or no current record it is false and silent.
  const std::string why = fieldReference(t->fieldText("COMP"));
  startup::areas().select("cmps");
  errorMessage(why);
  return Value::logical(!why.empty());
}
Value fnCprint(Args&) { return Value::logical(completeListing()); }
Value fnFprint(Args&) { return Value::logical(formulasListing()); }
Value fnEprint(Args& a) { return Value::logical(exportListing(argText(a, 1))); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"OP_CMPS", fnOpCmps},       {"CMPS_ALL", fnAll},       {"CMPS_VIEW", fnView},     {"CMPS_EDIT", fnEdit},
    {"CMPS_ADD", fnAdd},         {"CMPS_DELETE", fnDelete}, {"CMPS_GETS", fnGets},     {"CMPS_RECOP", fnRecop},
    {"CMPS_REFERIT", fnReferit}, {"CMPS_CPRINT", fnCprint}, {"CMPS_FPRINT", fnFprint}, {"CMPS_EPRINT", fnEprint},
};

}  // namespace

void RegisterFieldEditor() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace definitions
