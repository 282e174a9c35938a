// The screens of the table-module engine: the browse with its menu bar,
// the listing, the screen entry OP_<ALIAS> and the pick list HLP_<ALIAS>.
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

// ===================================================================== screens
namespace {

// Builds a browse column over a field of the table.
Value fieldColumn(const std::string& heading, const std::string& expr, int width, bool code, int seekOrder) {
  std::string h = heading;
  // Short headings are padded with blanks to the column width; a heading longer than the width is
  // left whole.
  if (static_cast<int>(h.size()) < width) h.resize(static_cast<size_t>(width), ' ');
  // A code cell is matched with the xBase `=`, a name cell by finding the text anywhere inside it.
  // Only the cell is upper-cased for names, so the searched text must already be in upper case to
  // match.
  Value pred = code ? rt::xpr::compileBlock("{|v, t| v = t}") : rt::xpr::compileBlock("{|v, t| t $ UPPER(v)}");
  Value f1 = rt::xpr::compileBlock(code ? "{|c| Y_HCODE(c)}" : "{|c| Y_HNAME(c)}");
  // Names are typed in Romanian; codes are plain upper-case text.
  return entry::newFColumn(Value::text(h), rt::xpr::compileBlock("{|| " + expr + "}"), Value::text(code ? "" : "@x"),
                           Value::text(""), pred, Value::text(""), seekOrder > 0 ? Value::number(seekOrder) : Value{},
                           f1, {});
}

// The key of a table as one expression over its key fields, and its width.
std::pair<std::string, int> keyColumn(const TableDef& def) {
  // The table may not be open. The expression is still built then, but every width stays 0.
  dbf::Table* t = tableOf(def);
  std::string codeExpr;
  int codeWidth = 0;
  for (const std::string& f : def.keyFields) {
    // Key fields F1 (3 long) and F2 (5 long) give "F1+F2" and width 8. A field the table does not
    // have still enters the expression but adds nothing to the width.
    codeExpr += (codeExpr.empty() ? "" : "+") + f;
    int pos = t ? t->fieldPos(f) : 0;
    codeWidth += pos > 0 ? t->field(pos).len : 0;
  }
  return {codeExpr, codeWidth};
}

// The code column comes first and seeks on order 1, the key order. The name column exists only for
// tables with a name field, and its seek order 0 reaches the column as nil.
Value browseColumns(const TableDef& def) {
  dbf::Table* t = tableOf(def);
  ValueVector cols;
  auto [codeExpr, codeWidth] = keyColumn(def);
  cols.push_back(fieldColumn(def.codeHeading, codeExpr, codeWidth, true, 1));
  if (!def.nameField.empty()) {
    int pos = t ? t->fieldPos(def.nameField) : 0;
    // Names are shown at most 60 wide, and 30 is used when the field cannot be found. An
    // 80-character field gives width 60 and the expression LEFT(field, 60); a 40-character field
    // is shown by its plain name.
    int width = pos > 0 ? std::min(t->field(pos).len, 60) : 30;
    std::string expr = pos > 0 && t->field(pos).len > width
                           ? "LEFT(" + def.nameField + ", " + std::to_string(width) + ")"
                           : def.nameField;
    cols.push_back(fieldColumn(def.nameHeading, expr, width, false, 0));
  }
  return Value::array(std::move(cols));
}

std::string caption(const TableDef& def, const std::string& text) { return def.captionBlank ? text + " " : text; }

// An item that works on the current record does nothing on an empty browse.
template <class F>
Value recordItem(F fn) {
  return nativeBlock([fn](std::span<const Value>) -> Value {
    Value w = variable(vars::kXWfile);
    // The guard needs a browse to ask: with no array in X_WFILE the action runs. The item answers
    // .T. whether or not it ran, unlike the return item, whose block gives .F.
    if (w.isArray() && browseRow(w) == 0) return Value::logical(true);
    fn();
    return Value::logical(true);
  });
}

}  // namespace

// Opens fieldColumn to callers outside this file, so that custom screens get the same padding,
// matching and picture as the standard columns.
Value tableColumn(const std::string& heading, const std::string& expr, int width, bool code, int seekOrder) {
  return fieldColumn(heading, expr, width, code, seekOrder);
}

// The action is skipped on an empty browse, through recordItem, so `fn` need not test for a row
// itself.
Value currentRecordItem(const std::string& caption, std::function<void()> fn) {
  return ui::newBCmd(Value::text(caption), recordItem([fn] { fn(); }), {}, {});
}

void tableAll(const TableDef& def, const Value& mode) {
  rt::xpr::PrivateScope scope;
  // The browse variable is private to this call. runTableScreen assigns its window to it, and an
  // outer screen's own browse is visible again when the scope ends.
  scope.declare(vars::kXWfile);
  ScreenSpec screen;
  std::string modeText = mode.isText() ? upperAscii(trimRight(mode.str())) : "";
  // The hook gets the mode trimmed and in upper case, or empty when it is not text. Answering true
  // means it has filled the screen; on false the title, items and columns are set below.
  if (def.hooks.screen && def.hooks.screen(modeText, &screen)) {
    runTableScreen(def, screen);
    return;
  }
  screen.title = def.screenTitle;
  screen.items = definitionItems(def);
  screen.columns = browseColumns(def);
  runTableScreen(def, screen);
}

ValueVector definitionItems(const TableDef& def) {
  // The item blocks keep this pointer, not a copy, so the definition must outlive the menu built
  // from it.
  const TableDef* d = &def;
  ValueVector items;
  items.push_back(ui::newBCmd(Value::text(caption(def, "Vizualizare")), recordItem([d] { recordView(*d); }), {}, {}));
  items.push_back(ui::newBCmd(Value::text(caption(def, "Modificare")), recordItem([d] { recordEdit(*d); }), {}, {}));
  if (def.hasAdd) {
    // Creating a record is the one choice here that must work on an empty browse, so it is a plain
    // block. Copying needs a source record and goes through recordItem. The codes "r" and "o" tell
    // recordAdd which of the two is meant.
    Value pull = Value::array({ui::newPCmd(Value::text("Creare "), nativeBlock([d](std::span<const Value>) {
                                             recordAdd(*d, "r");
                                             return Value::logical(true);
                                           }),
                                           {}, {}),
                               ui::newPCmd(Value::text("Copiere"), recordItem([d] { recordAdd(*d, "o"); }), {}, {})});
    items.push_back(ui::newBCmd(Value::text(caption(def, "Adaugare")), pull, {}, {}));
  }
  items.push_back(ui::newBCmd(Value::text(caption(def, "Stergere")), recordItem([d] { recordDelete(*d); }), {}, {}));
  items.push_back(ui::newBCmd(Value::text(caption(def, "Listare selectiva")), nativeBlock([d](std::span<const Value>) {
                                tablePrint(*d);
                                return Value::logical(true);
                              }),
                              {}, {}));
  // The constant .F. sets this item apart: the blocks of the other items return .T. after their
  // work. The Esc keys set in runTableScreen answer .F. too.
  items.push_back(ui::newBCmd(Value::text(caption(def, "Esc-revenire")), constBlock(Value::logical(false)), {}, {}));
  return items;
}

// The caller must have declared X_WFILE in a scope of its own, as tableAll does, because the
// window is assigned to that variable here.
void runTableScreen(const TableDef& def, const ScreenSpec& screen) {
  const ValueVector& items = screen.items;
  auto& con = rt::term::console();
  Value bar = ui::newMenuBar(Value::text("O-"), Value::number(1), Value::number(0), Value::number(con.maxCol()),
                             Value::text(screen.title), Value::text("MENU"), Value::array(items),
                             Value::array({Value::number(screen.firstItem), Value::number(0)}));
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEnter), {}, constBlock(Value::logical(true))));
  ui::setKeyInTable(
      ui::el(bar, ui::kWExitKeys),
      ui::newKey(Value::number(key::kEsc), Value::text("Esc        - Revenire"), constBlock(Value::logical(false))));
  Value w = entry::newFileWindow(Value::text("-"), Value::number(6), Value::number(0), Value::number(con.maxRow() - 1),
                                 Value::number(con.maxCol()), {}, Value::text("FILE"), screen.columns,
                                 Value::array({Value::text(def.alias), Value::number(1), Value::number(1), {}}));
  ui::setKeyInTable(
      ui::el(w, ui::kWExitKeys),
      ui::newKey(Value::number(key::kEsc), Value::text("Esc        - Revenire"), constBlock(Value::logical(false))));
  // This must come before the two hooks and the menu loop: recordItem and the record operations
  // find the browse through this variable, and so can the hooks.
  rt::xpr::assignVariable(vars::kXWfile, w);
  if (screen.onOpen) screen.onOpen();
  if (screen.withBar) screen.withBar(bar);
  entry::runFileMenu(w, bar, Value::array(items));
}

namespace {

// The print columns of a table's listing: the browse's columns under three
// caption lines drawn with the box characters (a top rule, the heading
// between bars, a bottom rule), each column as wide as its field.
constexpr char kBoxH = '\xC4', kBoxV = '\xB3', kBoxTL = '\xDA', kBoxTR = '\xBF', kBoxBL = '\xC0', kBoxBR = '\xD9',
               kBoxTT = '\xC2', kBoxBT = '\xC1';

}  // namespace

// Width 5 and heading "Cod" in a first but not last column give a middle line of bar, "Cod" with
// two blanks, bar. Each column draws only its right border and the first adds the left one, so
// neighbours share a single bar.
Value kit::listingColumn(const std::string& heading, const std::string& expr, int width, bool first, bool last) {
  std::string rule(static_cast<size_t>(width), kBoxH);
  // The heading is cut or padded to exactly `width`, which keeps the middle line as long as the
  // two rules. Callers that want the whole heading must pass a width that holds it.
  std::string title = heading.substr(0, static_cast<size_t>(width));
  title.resize(static_cast<size_t>(width), ' ');
  std::string top = rule + (last ? kBoxTR : kBoxTT), mid = title + kBoxV, bottom = rule + (last ? kBoxBR : kBoxBT);
  if (first) {
    top = kBoxTL + top;
    mid = kBoxV + mid;
    bottom = kBoxBL + bottom;
  }
  // The left border makes the first caption one character longer, so its value gets a leading
  // blank to stay under the heading. The first column's expression must therefore give text.
  Value value = rt::xpr::compileAsBlock(first ? "\" \"+" + expr : expr);
  return print::newColumn(Value::array({Value::text(top), Value::text(mid), Value::text(bottom)}), value);
}

namespace {

Value listingColumns(const TableDef& def) {
  if (def.hooks.printColumns) return def.hooks.printColumns();
  dbf::Table* t = tableOf(def);
  auto [codeExpr, codeWidth] = keyColumn(def);
  // The column is widened to its heading, since listingColumn would otherwise cut the heading off:
  // a 3-character code under a 7-character heading prints 7 wide.
  codeWidth = std::max<int>(codeWidth, static_cast<int>(def.codeHeading.size()));
  // Position 0 stands for no name column. The code column is then both first and last and closes
  // the box on the right itself.
  int namePos = !def.nameField.empty() && t ? t->fieldPos(def.nameField) : 0;
  ValueVector cols;
  cols.push_back(listingColumn(def.codeHeading, codeExpr, codeWidth, true, namePos == 0));
  if (namePos > 0) {
    int width = std::max<int>(t->field(namePos).len, static_cast<int>(def.nameHeading.size()));
    cols.push_back(listingColumn(def.nameHeading, def.nameField, width, false, true));
  }
  return Value::array(std::move(cols));
}

}  // namespace

bool tablePrint(const TableDef& def) {
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOper, Value::text("P"));
  if (!accessTest("P", "")) return true;
  if (!tableOf(def)) {
    ui::beepKey();
    return true;
  }
  // One group over the whole table, whose total line counts the records
  // where the table has one.
  auto counted = std::make_shared<int>(0);
  // Stays nil for a table without a total text, so the default group gets no label.
  Value label;
  if (!def.printTotal.empty()) {
    std::string text = def.printTotal;
    // The number is read when the label is evaluated, not now, when it is still 0. With the text
    // "Total: " and 12 rows counted it gives "Total: 12". The shared pointer keeps the counter
    // alive for both blocks after this function's variables go.
    label =
        nativeBlock([counted, text](std::span<const Value>) { return Value::text(text + std::to_string(*counted)); });
  }
  Value columns = listingColumns(def);
  // Counting hangs on the first column: its value block is replaced by one that adds 1 and then
  // gives the original value. The total is right only if that column is evaluated once per listed
  // record, and a printColumns hook must return at least one column.
  Value firstValue = ui::el(ui::el(columns, 1), print::kCValue);
  ui::el(ui::el(columns, 1), print::kCValue) = nativeBlock([counted, firstValue](std::span<const Value>) {
    ++*counted;
    return rt::xpr::evalBlock(firstValue);
  });
  // Groups from the hook replace the default one together with its label, so the record total
  // appears only if the hook provides it.
  Value groups =
      def.hooks.printGroups
          ? def.hooks.printGroups()
          : Value::array({print::newGroup({}, label, rt::xpr::compileAsBlock("!EOF()"), Value::logical(false))});
  print::PrintDesign design;
  design.columns = columns;
  design.groups = groups;
  Value obj = print::newPrint(design);
  scope.declare(vars::kXOprint, obj);
  // The listing goes through the print dialog over what the browse shows.
  AreaKeeper keep;
  Value save = Value::array();
  // The extra tables must be open before the print dialog runs. Opening them may change the work
  // area, so the listed table is selected again afterwards.
  if (!def.printAlsoOpen.empty() && !startup::Y_USEALIAS(def.printAlsoOpen, save.arr())) return true;
  startup::areas().select(def.alias);
  print::printList(obj, {}, {}, variable(vars::kXWfile));
  if (!def.printAlsoOpen.empty()) startup::Y_CLOSEALIAS({}, save.arr());
  return true;
}

// Opens the tables, runs one operation or the whole screen, and closes again. It answers true even
// when a table could not be opened or access was refused, so callers learn nothing of the outcome
// from it.
bool tableOp(const TableDef& def, const Value& modeIn, const Value& subIn) {
  std::string mode = modeIn.isText() ? upperAscii(trimRight(modeIn.str())) : "";
  std::string sub = subIn.isText() ? subIn.str() : "r";
  AreaKeeper keep;
  // Has to be read before Y_USEALIAS, after which the table is open in either case.
  bool wasOpen = startup::areas().areaOf(def.alias) > 0;
  Value save = Value::array();
  try {
    // Tables of modules the catalogue does not define yet are left out
    // rather than ending the program on an undefined alias.
    std::vector<std::string> aliases{def.alias};
    for (const std::string& a : def.alsoOpen)
      if (startup::slotOf(a) > 0) aliases.push_back(a);
    // Break leads past the operation to the common Y_CLOSEALIAS below, so tables opened before the
    // failure are still released.
    if (!startup::Y_USEALIAS(aliases, save.arr())) throw rt::xpr::Break();
    selectTable(def);
    if (!accessTest("", "")) throw rt::xpr::Break();
    // A mode that matches no single operation ends in the full screen. That includes "A" for a
    // table without addition, and an empty mode.
    if (mode == "V") recordView(def);
    else if (mode == "A" && def.hasAdd) recordAdd(def, sub);
    else if (mode == "E") recordEdit(def);
    else if (mode == "D") recordDelete(def);
    else tableAll(def, modeIn);
    if ((mode == "V" || mode == "A") && wasOpen) {
      // A caller's browse or pick list stays on the record reached.
      dbf::Table* t = tableOf(def);
      // The saved entry for this table is given the current record number before the list goes to
      // Y_CLOSEALIAS. Entries that are too short or have no text alias are passed over, since the
      // slots used here would not be there.
      for (const Value& e : *save.arr())
        if (t && e.isArray() && e.arr()->size() >= startup::kSaveEntrySize && ui::el(e, startup::kSaveAlias).isText() &&
            lowerAscii(trimRight(ui::elText(e, startup::kSaveAlias))) == def.alias)
          ui::el(e, startup::kSaveRecNo) = Value::number(t->recNo());
    }
  } catch (const rt::xpr::Break&) {
  }
  startup::Y_CLOSEALIAS({}, save.arr());
  return true;
}

// ===================================================================== pick list
void tablePickList(const TableDef& def, const Value& top, const Value& left, const Value& bottom, const Value& enter,
                   const std::string& prefix) {
  dbf::Table* t = tableOf(def);
  if (!t) return;
  auto& con = rt::term::console();
  rt::xpr::PrivateScope scope;
  const TableDef* d = &def;
  // With soft seek on, a key that is not found leaves the table on the next higher one: among
  // "A10" and "A30", a seek of "A20" stops at "A30". The setting is put back before the window
  // opens, so the list itself runs under the caller's value.
  bool prevSoft = rt::xpr::settings().softSeek;
  rt::xpr::settings().softSeek = true;
  // Lets a caller of the block run an operation on this table by its code. Without an argument the
  // mode is nil, and tableOp then opens the full screen.
  scope.declare(vars::kXOpblock, nativeBlock([d](std::span<const Value> a) {
                  return Value::logical(tableOp(*d, a.empty() ? Value{} : a[0], Value::text("r")));
                }));
  scope.declare(vars::kXWfile);
  AreaKeeper keep;
  selectTable(def);
  // Taken before the starting lookup moves the table, so that leaving without a choice can return
  // to this record.
  std::uint32_t prevRec = t->recNo();
  // A pick list opened by F1 starts on the nearest record to the value at hand.
  Value active = ui::activeWindow();
  // Set only when the list was called from a GET. It later decides whether editing and adding are
  // offered beside viewing.
  bool fromGet = false;
  if (active.isArray() && rt::xpr::toInt(ui::elNum(active, ui::kWLastKey)) == key::kF1) {
    Value start;
    if (entry::isFileWindow(active)) {
      int col = rt::xpr::toInt(ui::elNum(ui::el(active, ui::kWParams), entry::kPColumn));
      Value cols = ui::el(active, ui::kWData);
      // Columns count from 1. One outside the array leaves the start value nil, and the lookup
      // then uses the prefix alone.
      if (cols.isArray() && col >= 1 && col <= static_cast<int>(cols.arr()->size()))
        start = rt::xpr::evalBlock(ui::el((*cols.arr())[static_cast<size_t>(col - 1)], entry::kCValue));
    } else if (Value g = entry::activeGet(); g.isObject()) {
      fromGet = true;
      Value r;
      if (g.obj()->callMethod("varGet", {}, r)) start = r;
    }
    // Prefix "12" and a value of "3" with trailing blanks look up "123". A value that is not text
    // adds nothing, and if the whole is blank the table stays where it was.
    std::string from = prefix + (start.isText() ? trimRight(start.str()) : "");
    if (!trimRight(from).empty()) {
      Value name, nb;
      // The name and the second result are not used; the call is made for the record it moves to.
      tableLookup(def, Value::text(from), &name, &nb);
      if (def.hooks.pickStart) def.hooks.pickStart();
    }
  }
  rt::xpr::settings().softSeek = prevSoft;
  Value w = entry::newFileWindow(Value::text("O"), top, left, bottom, {},
                                 Value::text(startup::slotInfo(startup::slotOf(def.alias)).user), Value::text("HELP"),
                                 def.hooks.pickColumns ? def.hooks.pickColumns(prefix) : browseColumns(def),
                                 Value::array({Value::text(def.alias), Value::number(1), Value::number(4), {}}));
  rt::xpr::assignVariable(vars::kXWfile, w);
  // The browse is settled before the window closes, because the code after popupWindow reads the
  // table's current record. The block holds the window weakly: it is stored in the window's own
  // key table, and a strong reference would make a cycle.
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEnter), Value::text("Enter      - Revenire cu selectie"),
                               nativeBlock([weak = ui::WeakRecord(w)](std::span<const Value>) {
                                 entry::yfStabilize(weak.get(), entry::Mode::kSelect);
                                 return Value::logical(true);
                               })));
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEsc), Value::text("Esc        - Revenire fara selectie"),
                               constBlock(Value::logical(false))));
  std::string lowerName = lowerAscii(def.singular);
  // `op` is kept as a bare pointer, so it must be a string literal, as in the calls below. The
  // window is held weakly for the same reason as in the Enter key.
  auto opKey = [d, weak = ui::WeakRecord(w)](const char* op) {
    return nativeBlock([d, weak, op](std::span<const Value>) {
      tableOp(*d, Value::text(op), Value::text("r"));
      // The operation may have moved to another record or added one, so the list is repositioned
      // on the record the table now stands on. This is skipped if the table is no longer open.
      if (dbf::Table* tt = tableOf(*d)) entry::yfRefrPos(weak.get(), tt->recNo(), entry::Mode::kSelect);
      return Value{};
    });
  };
  if (def.pickAltKeys) {
    ui::setKeyInTable(ui::el(w, ui::kWFuncKeys),
                      ui::newKey(Value::number(key::altLetter('V')),
                                 Value::text("Alt V      - Vizualizare " + lowerName), opKey("V")));
    if (fromGet) {
      ui::setKeyInTable(ui::el(w, ui::kWFuncKeys),
                        ui::newKey(Value::number(key::altLetter('M')),
                                   Value::text("Alt M      - Modificare " + lowerName), opKey("E")));
      ui::setKeyInTable(ui::el(w, ui::kWFuncKeys),
                        ui::newKey(Value::number(key::altLetter('A')),
                                   Value::text("Alt A      - Adaugare " + lowerName), opKey("A")));
    }
  }
  // The operations menu follows the same rule as the Alt keys: view, edit and add from a GET, view
  // alone otherwise.
  std::string f10 = fromGet ? "VEA" : "V";
  ui::setKeyInTable(ui::el(w, ui::kWFuncKeys),
                    ui::newKey(Value::number(key::kF10), Value::text("F10        - Meniu de operatii"),
                               nativeBlock([f10](std::span<const Value>) {
                                 tools::operationsMenu(f10, {});
                                 return Value{};
                               })));
  // Runs after the standard keys are set and before the window opens, so the hook receives a
  // window that is already complete.
  if (def.hooks.pickKeys) def.hooks.pickKeys(w);
  Value r = ui::popupWindow(w, {});
  selectTable(def);
  // The order of the tests matters: pickChosen is asked only for an accepted choice on a real row.
  // If it answers false, the next branch types the choice in the usual way.
  if (r.isLogical() && r.logical() && browseRow(w) > 0 && !t->eof() && def.hooks.pickChosen && def.hooks.pickChosen()) {
    // The module typed the choice.
  } else if (r.isLogical() && r.logical() && browseRow(w) > 0 && !t->eof()) {
    std::string typed = def.hooks.pickTyped ? def.hooks.pickTyped() : keyOfRecord(def, *t);
    // Without an enter flag such a list types only the trimmed key, as a user would.
    const bool bare = def.pickBareWithoutEnter && enter.isNil();
    // The choice goes back as keystrokes, not as a return value. For "AB" plus one blank with
    // CONFIRM on, the normal form sends Ctrl-Y, A, B, blank, Enter; the bare form sends just A, B.
    std::vector<int> keys;
    if (!bare) keys.push_back(key::kCtrlY);
    // Read as unsigned so that characters above 127 give positive key codes; a signed char would
    // turn them negative.
    for (unsigned char c : bare ? trimRight(typed) : typed) keys.push_back(c);
    // Enter is sent unless the caller passed .F., and only under CONFIRM, where a filled field
    // waits for it. Without CONFIRM a full field ends by itself, and an extra Enter would reach
    // the next one.
    if (!bare && !(enter.isLogical() && !enter.logical()) && rt::xpr::settings().confirm) keys.push_back(key::kEnter);
    con.stuffKeys(keys);
  } else {
    // Also reached when Enter was pressed on an empty list. After a real choice the table is left
    // on the chosen record instead.
    t->goTo(prevRec);
  }
}

}  // namespace tables
