// Module XTOOLS, first half: the browse operations menu and the pickers and
// helpers of data-entry windows (see xtools.hpp).
#include "tools/xtools.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <span>

#include "entry/fscroll.hpp"
#include "entry/gcmdgate.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/transform.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/xparam.hpp"
#include "startup/ylogop.hpp"
#include "startup/yvrmbeg.hpp"
#include "tools/textio.hpp"
#include "tools/tools_int.hpp"
#include "tools/ytools.hpp"
#include "ui/listw.hpp"
#include "tools/yfileman.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/screen.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace tools {

using rt::xpr::Args;
using rt::xpr::ValueVector;
namespace key = rt::term::key;

namespace {

// Fills the empty captions that prepareItems turns into rules.
constexpr char kBoxH = '\xC4';
// markPullDownItem writes this over the first character of the chosen caption.
constexpr char kPointer = '\x10';

using rt::xpr::build::lgc;
using rt::xpr::build::num;
using rt::xpr::build::txt;
using rt::xpr::nativeBlock;
using rt::xpr::constBlock;
using rt::xpr::isTrue;
using rt::term::con;
using rt::xpr::variable;

// Can be null, so callers test the pointer before they use it.
rt::dbf::WorkAreas* workAreas() { return rt::dbf::boundWorkAreas(); }

// The display name of the table in the selected work area: its catalogue
// entry's, else its alias.
std::string currentTableName() {
  // Answers "" when no work areas are bound or none is selected, so the titles and messages built
  // from it need no test of their own.
  rt::dbf::WorkAreas* a = workAreas();
  if (!a || a->selected() <= 0) return "";
  int area = a->selected();
  // Area numbers above the catalogue's last slot go straight to the alias.
  if (area <= startup::kMaxCatalogueSlots) {
    startup::SlotInfo s = startup::slotInfo(area);
    // A defined slot whose name is blank also falls through to the alias.
    if (s.defined && !trimRight(s.user).empty()) return trimRight(s.user);
  }
  return a->used(area) ? a->alias(area) : "";
}

// Gives "" when nothing is bound, no area is selected or the selected one holds no table, so
// callers can compare or pad the answer directly.
std::string currentAlias() {
  rt::dbf::WorkAreas* a = workAreas();
  return a && a->selected() > 0 && a->used() ? a->alias() : "";
}

// A row position of 0 means the browse stands on no record. operationsMenu leaves out the record
// operations then, and deleteSelected ends its loop.
bool browseHasRow(const Value& w) { return ui::elNum(ui::el(w, ui::kWParams), entry::kPRow) > 0; }

// Every caption right-trimmed; an empty one becomes a rule as wide as the
// widest caption.
void prepareItems(ValueVector& items) {
  // Two passes, because the rule's width is known only after every caption has been trimmed and
  // measured. With "Adaugare" and "" as captions, the second becomes a rule of 8 characters.
  size_t widest = 0;
  for (Value& it : items) {
    Value& cap = ui::el(it, ui::kPCaption);
    // A caption that is not text counts as empty and so becomes a rule as well.
    cap = txt(cap.isText() ? trimRight(cap.str()) : "");
    widest = std::max(widest, cap.str().size());
  }
  for (Value& it : items) {
    Value& cap = ui::el(it, ui::kPCaption);
    if (cap.str().empty()) cap = txt(std::string(widest, kBoxH));
  }
}

// Takes over just the elements that are arrays. A NIL or a plain value from a script is dropped
// here, since prepareItems looks for a caption inside every item.
void appendItems(ValueVector& items, const Value& extra) {
  if (!extra.isArray()) return;
  for (const Value& it : *extra.arr())
    if (it.isArray()) items.push_back(it);
}

// The operations pull-down: the chosen item's block runs after it closes.
void runOperations(ValueVector items, int top, int right) {
  // Comes before the window is built, because the pull-down is given these captions.
  prepareItems(items);
  if (items.empty()) {
    ui::beepKey();  // nothing the browse allows here
    return;
  }
  std::string title = "Operatii/" + lowerAscii(trimRight(currentTableName()));
  // The window gets its own copy of the item list, and `items` stays here for finding the chosen
  // block after the window has closed.
  Value pd = ui::newPullDown(txt("O"), num(top), {}, num(right), txt(title), txt("POPUP"), Value::array(items),
                             Value::array({num(1)}));
  // Enter becomes an exit key whose block yields .T., and the test of `r` below lets an item run
  // only on a true answer.
  ui::setKeyInTable(ui::el(pd, ui::kWExitKeys), ui::newKey(num(key::kEnter), txt("Enter      - Revenire cu selectie"),
                                                          constBlock(lgc(true))));
  Value r = ui::popupWindow(pd, {});
  if (!isTrue(r)) return;
  int line = rt::xpr::toInt(ui::elNum(ui::el(pd, ui::kWParams), ui::kPdLine));
  if (line < 1 || line > static_cast<int>(items.size())) return;
  Value b = ui::el(items[static_cast<size_t>(line - 1)], ui::kPBlock);
  // An item without a block just closes the menu.
  if (b.isBlock()) rt::xpr::evalBlock(b);
}

// Both functions must answer true. The fallback is .F., so where one of them is not there to call,
// the bank account items stay out of the menu.
bool firmBanks() {
  for (const char* fn : {"PART_CSUPL", "FIRM_B123"})
    if (!isTrue(rt::xpr::callFunctionOr(fn, {}, lgc(false)))) return false;
  return true;
}

}  // namespace

// ======================================================== X_F10 and friends
void operationsMenu(const std::string& ops, const Value& extraItems) {
  // `ops` is a set of case-sensitive letters: 'A', 'r' and 'R' are different additions, 'D' and
  // 'd' different deletions. Their order in `ops` does not matter, as kOrder fixes the menu's
  // order: "DV" shows Vizualizare first and Stergere second. A letter missing from kOrder is
  // ignored.
  Value w = ui::activeWindow();
  bool browse = w.isArray() && ui::windowType(w) == 'f';
  // False for any window other than a browse, so the record operations are offered there without a
  // row test.
  bool noRow = browse && !browseHasRow(w);
  bool firm = lowerAscii(trimRight(currentAlias())) == "firm";
  ValueVector items;
  // Adds an item whose block passes `args` to the block held in the X_OPBLOCK variable. Window and
  // arguments are captured by value, so the item does not depend on the locals of this function.
  auto add = [&](const char* caption, int shortcut, std::vector<const char*> args) {
    // A shortcut of 0 stands for none and is handed on as NIL.
    Value cut = shortcut ? num(shortcut) : Value();
    items.push_back(ui::newPCmd(txt(caption), nativeBlock([args, w, browse](std::span<const Value>) {
                                  ValueVector a;
                                  for (const char* s : args) a.push_back(txt(s));
                                  // Looked up when the item runs, not when the menu is built. If
                                  // the variable holds no block, the operation does nothing and
                                  // answers NIL.
                                  Value ob = variable(vars::kXOpblock);
                                  Value r = ob.isBlock() ? rt::xpr::evalBlock(ob, a) : Value();
                                  // The operation may have moved the record pointer or changed the
                                  // table, so the browse is positioned again on the table's
                                  // current record before the answer is returned.
                                  if (browse)
                                    if (rt::dbf::Table* t = entry::tableOf(w))
                                      entry::yfRefrPos(w, t->recNo(), entry::Mode::kSelect);
                                  return r;
                                }),
                                {}, cut));
  };
  const int altV = key::altLetter('V'), altM = key::altLetter('M'), altT = key::altLetter('T'),
            altA = key::altLetter('A'), altR = key::altLetter('R'), altC = key::altLetter('C'),
            altS = key::altLetter('S'), altN = key::altLetter('N');
  static const std::string kOrder = "VEtArRoDd";
  for (char letter : kOrder) {
    if (ops.find(letter) == std::string::npos) continue;
    // These letters work on an existing record and are left out when the browse has no row. The
    // additions 'A', 'r' and 'R' remain, so an empty browse can still be filled.
    bool needsRecord = std::string("VEtoDd").find(letter) != std::string::npos;
    if (needsRecord && noRow) continue;
    switch (letter) {
      case 'V':
        // The table with alias "firm" gets several items for one letter; the second argument tells
        // X_OPBLOCK which part is meant.
        if (firm) {
          add("Vizualizare            Alt V", altV, {"V", "F"});
          add("Vizualizare Observatii      ", 0, {"V", "O"});
          if (firmBanks()) add("Conturi la banci            ", 0, {"V", "B"});
          add("Pagina Web                  ", 0, {"V", "W"});
        } else {
          add("Vizualizare            Alt V", altV, {"V"});
        }
        break;
      case 'E':
        if (firm) {
          add("Modificare             Alt M", altM, {"E", "F"});
          add("Modificare Observatii  Alt N", altN, {"E", "O"});
          if (firmBanks()) add("Conturi la banci            ", 0, {"E", "B"});
        } else {
          add("Modificare             Alt M", altM, {"E"});
        }
        break;
      case 't': add("Modificare TVA         Alt T", altT, {"t"}); break;
      case 'A': add("Adaugare               Alt A", altA, {"A"}); break;
      case 'r': add("Adaugare               Alt A", altA, {"A", "r"}); break;
      case 'R': add("Adaugare retur         Alt R", altR, {"A", "R"}); break;
      case 'o': add("Copiere                Alt C", altC, {"A", "o"}); break;
      case 'D': add("Stergere               Alt S", altS, {"D"}); break;
      case 'd': add("Stergere toate              ", 0, {"d"}); break;
    }
  }
  // The caller's items come after the built-in ones and go through the same caption preparation.
  appendItems(items, extraItems);
  // maxRow() and maxCol() are last indexes, not counts. On a screen of 25 by 80 they are 24 and
  // 79, which gives top 4 and right edge 72; fewer than 17 rows move the menu up to row 1.
  int top = con().maxRow() + 1 < 17 ? 1 : 4;
  int right = con().maxCol() < 50 ? con().maxCol() - 2 : con().maxCol() - 7;
  runOperations(std::move(items), top, right);
}

// Answers NIL when `command` is not an array, .F. when the command cannot be begun, otherwise what
// commandRun reports. NIL also comes back when the opening log entry could not be made, and the
// command has not run then.
Value runMenuCommand(const Value& command, const std::string& mode) {
  if (!command.isArray()) return Value();
  // X_OPER is "O" while the command runs; the scope ends with this function.
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOper, txt("O"));
  std::string code = ui::elText(command, entry::kCmdCode);
  // One explanation line with visible text is enough to set it; blank lines and values that are
  // not text do not count.
  bool confirm = false;
  Value expl = ui::el(command, entry::kCmdExpl);
  if (expl.isArray())
    for (const Value& line : *expl.arr())
      if (line.isText() && !trimRight(line.str()).empty()) confirm = true;
  // A failed begin returns without commandEnd(). After a successful one, the paths below all lead
  // to commandEnd().
  if (!entry::commandBegin(code, lgc(confirm))) {
    ui::showMessage(ui::kLevelError, code + " - comanda generala inexistenta sau inchisa !", {});
    return lgc(false);
  }
  Value result;
  // The log is locked just for writing the entry and released before the command starts, so a long
  // command does not hold it. No command runs without its opening "<" entry.
  if (startup::Y_LOGLOCK()) {
    bool logged = startup::Y_LOG("<", std::nullopt, "Executare comanda generala: " + code);
    startup::Y_LOGUNLOCK();
    if (logged) {
      result = lgc(entry::commandRun(mode == "w" ? "EXECUTE" : ""));
      // The lock is taken anew for the closing ">" entry. If it is not obtained, the entry is left
      // out and the command's result still stands.
      if (startup::Y_LOGLOCK("R")) {
        startup::Y_LOG(">");
        startup::Y_LOGUNLOCK();
      }
    }
  }
  entry::commandEnd();
  return result;
}

namespace {

// Wraps a command for later: the block keeps the command and its mode, and nothing starts until it
// is evaluated. A mode that is not text becomes "".
Value commandBlock(const Value& command, const Value& mode) {
  return nativeBlock([command, mode](std::span<const Value>) {
    return runMenuCommand(command, mode.isText() ? mode.str() : "");
  });
}

}  // namespace

// Builds one item for each command listed under the prefix followed by the alias in capitals. The
// result can be passed to operationsMenu as its extra items.
Value userOperationItems(const std::string& prefix, const std::string& alias, bool blankFirst) {
  ValueVector items;
  // The empty caption turns into a rule in prepareItems, which sets these items apart from those
  // above. Choosing the rule just beeps.
  if (blankFirst) items.push_back(ui::newPCmd(txt(""), nativeBlock([](std::span<const Value>) {
                                                ui::beepKey();
                                                return Value();
                                              }),
                                              {}, {}));
  // An answer that is not an array adds nothing, so the result can be an empty array or hold the
  // rule alone.
  Value list = entry::commandList(prefix + upperAscii(alias));
  if (list.isArray())
    for (const Value& cmd : *list.arr())
      items.push_back(ui::newPCmd(ui::el(cmd, entry::kCmdName), commandBlock(cmd, ui::el(cmd, entry::kCmdFlag)), {}, {}));
  return Value::array(std::move(items));
}

// ================================================================ X_XLS
namespace {

void spreadsheetExports() {
  // The list's name is "X" and exactly four characters of the alias, cut or filled with
  // underscores: "FACTURI" gives "XFACT" and "AB" gives "XAB__". Cutting and filling come before
  // the replacement, so the added blanks become underscores too.
  std::string alias = upperAscii(currentAlias());
  alias.resize(4, ' ');
  std::replace(alias.begin(), alias.end(), ' ', '_');
  Value list = entry::commandList("X" + alias);
  // Shared with the cell block below, which reads the names while the window is open; this
  // function needs the same rows afterwards for the chosen code.
  auto rows = std::make_shared<ValueVector>(list.isArray() ? *list.arr() : ValueVector{});
  if (rows->empty()) {
    ui::showMessage(ui::kLevelWarning, "Nu exista oper.de export in Excel definite pt. " + currentTableName(), {});
    return;
  }
  int n = static_cast<int>(rows->size());
  int screenRows = con().maxRow() + 1;
  // Five lines more than the list, but at most the screen less three. On 25 rows, 5 exports give
  // height 10 and top 7, while 20 exports (20 + 8 > 25) give height 22 and top 1.
  int height = n + 8 > screenRows ? screenRows - 3 : std::min(n + 5, screenRows - 3);
  int top = std::max(0, (screenRows - height) / 2);
  // Rows are numbered from 1. A missing, non-numeric or outside row yields 30 blanks, and names
  // are cut or padded to 30, so the text always fills the column.
  Value cell = nativeBlock([rows](std::span<const Value> a) -> Value {
    size_t row = a.empty() || !a[0].isNumber() ? 0 : static_cast<size_t>(rt::xpr::toInt(a[0].num()));
    if (row < 1 || row > rows->size()) return txt(std::string(30, ' '));
    std::string name = ui::elText((*rows)[row - 1], entry::kCmdName);
    name.resize(30, ' ');
    return txt(name);
  });
  Value columns = Value::array({ui::newLColumn(num(30), cell, {})});
  Value w = ui::newListWindow(txt("O"), num(top), {}, num(top + height - 1), txt("Export in Excel"), txt("*"), columns,
                              Value::array({num(1), num(1), num(n)}));
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys), ui::newKey(num(key::kEnter), txt("Enter      - Revenire cu selectie"),
                                                         constBlock(lgc(true))));
  Value r = ui::popupWindow(w, {});
  // The current row is read from the window after it has closed; `r` tells whether it was really
  // chosen.
  int row = rt::xpr::toInt(ui::elNum(ui::el(w, ui::kWParams), ui::kLCurrent));
  if (!isTrue(r) || row < 1 || row > n) return;
  std::string code = ui::elText((*rows)[static_cast<size_t>(row - 1)], entry::kCmdCode);
  // commandEnd() belongs to a successful commandBegin(), so both calls stay inside this test.
  if (entry::commandBegin(code, txt("E"))) {
    entry::commandRun();
    entry::commandEnd();
  }
}

}  // namespace

// =========================================================== X_SELDELETE
void deleteSelected() {
  // X_OPER is declared before the access test, so X_ACCESTEST and everything called later see "D".
  // Where X_ACCESTEST cannot be called, the fallback .F. refuses the deletion.
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOper, txt("D"));
  if (!isTrue(rt::xpr::callFunctionOr("X_ACCESTEST", std::vector<Value>{txt("D")}, lgc(false)))) return;
  // The browse comes from the X_WFILE variable, not from the active window.
  Value w = variable(vars::kXWfile);
  rt::dbf::Table* t = w.isArray() ? entry::tableOf(w) : nullptr;
  rt::dbf::WorkAreas* areas = workAreas();
  if (!t || !areas) return;
  // The question covers the bottom row, so its image is kept and put back whatever the answer.
  rt::term::Rect bottom{con().maxRow(), 0, con().maxRow(), con().maxCol()};
  std::string saved = con().saveImage(bottom);
  std::string answer = "N";
  // "N" is the preset answer, and deletion needs both a completed query and a "D".
  bool yes = ui::query("Stergeti toate inregistrarile selectate ? [D/N] : ", "DN", &answer) && answer == "D";
  con().restoreImage(bottom, saved);
  if (!yes) return;
  // Every exit from here on selects this area again.
  int prevArea = areas->selected();
  // The browse may name its area by alias or by number. With neither, the selected area stays as
  // it is.
  Value area = ui::el(ui::el(w, ui::kWParams), entry::kPArea);
  if (area.isText()) areas->select(trimBoth(area.str()));
  else if (area.isNumber() && area.num() > 0) areas->select(rt::xpr::toInt(area.num()));
  // The file lock must be held before the first record is deleted. Without it only the area
  // selection is undone.
  if (!startup::Y_FILLOCK()) {
      areas->select(prevArea);
    return;
  }
  // Each pass deletes the record the browse stands on, then lets the browse settle on what is
  // left. The loop has no skip of its own: it relies on yfStabilize to bring the table to the next
  // record.
  while (browseHasRow(w) && !t->eof()) {
    // Esc is looked at between records and then taken out of the keyboard queue, so it does not
    // reach the browse as well. Records deleted so far stay deleted.
    if (con().nextKey() == key::kEsc) {
      con().inkey(0.0);
      break;
    }
    std::uint32_t rec = t->recNo();
    // A refused delete or write is shown by the error handler, never
    // taken for the end of the selection.
    if (!rt::dbf::retryOrRaise([t] { return t->deleteRecord(); }, 0, "DELETE")) break;
    // Written out record by record, so stopping midway leaves the earlier deletions committed.
    if (!startup::commitAreas()) break;
    // Marks the window as unsettled, so that the next call works out its rows again after the
    // deletion.
    ui::el(w, ui::kWStable) = lgc(false);
    entry::yfStabilize(w, entry::Mode::kSelect);
    // A browse that still shows the record just deleted (deleted records
    // shown) would never run out of rows.
    if (t->recNo() == rec && t->deleted()) break;
  }
  // Reached from every way out of the loop, so the lock does not outlast this function.
  startup::Y_UNLOCK();
  areas->select(prevArea);
}

// Rewrites the captions inside the caller's items. The first character is a marker column and is
// overwritten: for " Unu" and " Doi" with n = 2, the pointer goes before "Doi" and "Doi" is
// returned. An `n` outside the list clears all marks and returns "".
std::string markPullDownItem(const Value& items, int n) {
  std::string chosen;
  if (!items.isArray()) return chosen;
  for (size_t i = 0; i < items.arr()->size(); ++i) {
    const Value& it = (*items.arr())[i];
    Value* cap = it.isArray() ? &ui::el(it, ui::kPCaption) : nullptr;
    // Skipped items still count towards the position, so `n` is the item's place in the whole
    // list.
    if (!cap || !cap->isText() || cap->str().empty()) continue;
    std::string c = cap->str();
    c[0] = static_cast<int>(i + 1) == n ? kPointer : ' ';
    *cap = txt(c);
    if (static_cast<int>(i + 1) == n) chosen = c.substr(1);
  }
  return chosen;
}

// ============================================================== X_HLUNA
namespace {

// Hands the choice over as keystrokes for the field that is waiting, not as a value. The result
// only tells whether a month was chosen.
bool monthPicker(const Value& top, const Value& left, const Value& current, const Value& enter) {
  ValueVector items;
  for (int m = 1; m <= 12; ++m) {
    std::string mm = (m < 10 ? "0" : "") + std::to_string(m);
    items.push_back(ui::newPCmd(txt(" " + mm + " - " + monthName(m) + " "), Value(), {}, {}));
  }
  int start = 1;
  if (current.isText()) {
    // Text that is no number reads as 0, outside the range, so the list opens on the first month;
    // " 7" opens on the seventh.
    int v = std::atoi(trimLeft(current.str()).c_str());
    if (v >= 1 && v <= 12) start = v;
  }
  Value pd = ui::newPullDown(txt("O"), top, left, {}, txt("Alegere luna"), txt("HELP"), Value::array(items),
                             Value::array({num(start)}));
  ui::setKeyInTable(ui::el(pd, ui::kWExitKeys),
                    ui::newKey(num(key::kEnter), txt("Enter      - Selectare luna"), constBlock(lgc(true))));
  Value r = ui::popupWindow(pd, {});
  int line = rt::xpr::toInt(ui::elNum(ui::el(pd, ui::kWParams), ui::kPdLine));
  if (!isTrue(r) || line < 1 || line > 12) return false;
  std::vector<int> keys{key::kCtrlY, '0' + line / 10, '0' + line % 10};
  if (isTrue(enter)) keys.push_back(key::kEnter);
  con().stuffKeys(keys);
  return true;
}

// ================================================== path dialog and chooser
std::string& lastExternalName() {
  // The last name used is kept for as long as the program runs, padded to the 80 characters of the
  // field.
  static std::string name(80, ' ');
  return name;
}

// The error-code form answers false for a path that cannot be examined where the other form would
// throw. A directory is not a regular file and gives false too.
bool isExistingFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Going through unsigned char keeps characters above 127 as key codes 128 to 255; a signed char
// would make them negative.
void typeText(const std::string& s) {
  std::vector<int> keys{key::kCtrlY};
  for (unsigned char c : s) keys.push_back(c);
  con().stuffKeys(keys);
}

// A pattern with * or ? goes to the file manager as typed, while an existing file is reduced to
// its directory: "data/in.txt" starts in "data/". When nothing is chosen no keys are sent and the
// field keeps its text; the answer is true either way.
bool pathChooser(const std::string& typed) {
  ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
  std::string path = trimRight(typed);
  bool wildcard = path.find_first_of("*?") != std::string::npos;
  std::string start = path;
  if (!wildcard && isExistingFile(path)) start = std::filesystem::path(path).parent_path().string() + "/";
  std::string chosen = fileMan({}, {}, {}, txt(start));
  if (!chosen.empty()) typeText(chosen);
  return true;
}

// Returns true only after Enter on an existing file, and *result is written in that case alone:
// the path with `nameOnly`, else the file's contents.
bool externalFileDialog(std::string* result, const std::string& title, const Value& defaultFile, bool nameOnly) {
  std::string& last = lastExternalName();
  // A given default replaces the remembered name at once, even if the dialog is then cancelled.
  // Without one, the previous name is offered.
  if (defaultFile.isText()) {
    last = defaultFile.str();
    last.resize(80, ' ');
  }
  int mid = con().maxRow() / 2, right = con().maxCol() - 3;
  rt::xpr::PrivateScope scope;
  // The GET edits this private variable by name, so the scope must last until the value has been
  // read back after the window closes.
  scope.declare("X_EXTFILE", txt(last));
  ValueVector items;
  items.push_back(entry::newSayItem(1, 2, constBlock(txt("Cale si nume fisier:"))));
  Value valid = nativeBlock([](std::span<const Value>) {
    return lgc(isExistingFile(trimRight(variable("X_EXTFILE").str())));
  });
  // The @S picture scrolls the 80-character name inside a narrower field: with maxCol() at 79 it
  // shows 47 columns, and the width does not fall below 1.
  Value get = entry::newGet(1, 23, "X_EXTFILE", "@S" + std::to_string(std::max(1, con().maxCol() - 32)),
                            entry::kStatusValid, txt(std::string(entry::kMesF1Esc)), valid);
  if (entry::GetObject* g = entry::asGet(get)) {
    ui::el(g->cargo, entry::kCargoError) = txt("Fisier INEXISTENT !");
    // F1 starts from the edit buffer of the active GET, which holds what is being typed, and turns
    // to the variable only if there is no such GET.
    ui::el(g->cargo, entry::kCargoF1Block) = nativeBlock([](std::span<const Value>) {
      Value a = entry::activeGet();
      entry::GetObject* g2 = entry::asGet(a);
      return lgc(pathChooser(g2 ? g2->field.buffer() : variable("X_EXTFILE").str()));
    });
  }
  items.push_back(get);
  Value w = entry::newGetWindow(txt("O"), num(mid - 3), num(3), num(mid + 3), num(right),
                                txt(title.empty() ? "IMPORT DIN FISIER EXTERN" : title), txt("*"),
                                Value::array(std::move(items)), {});
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(num(key::kEnter), txt("Enter      - Terminare"), constBlock(lgc(true))));
  Value r = ui::popupWindow(w, {});
  if (!isTrue(r)) return false;
  std::string name = variable("X_EXTFILE").str();
  // Remembered before the test below, so a name that fails it is still offered the next time.
  last = name;
  last.resize(80, ' ');
  name = trimBoth(name);
  if (!isExistingFile(name)) return false;
  *result = nameOnly ? name : readWholeFile(name);
  return true;
}

// ============================================== GET lists: revalid, refresh
bool& revalidRunning() {
  // Set while revalidate() runs. A validation block that calls X_REVALID itself then returns at
  // once instead of recursing.
  static bool on = false;
  return on;
}
// Kept apart from the flag above, so a refresh can still run inside a revalidation and the other
// way round.
bool& refreshRunning() {
  static bool on = false;
  return on;
}

// Lowers the flag on every way out, exceptions included. It sets false and not the earlier value,
// so callers must test the flag before creating one, as both do.
struct Guard {
  explicit Guard(bool& f) : flag(f) { flag = true; }
  ~Guard() { flag = false; }
  bool& flag;
};

// Runs the validation block of each GET again and records the outcome as its status, without the
// user entering the fields. Fields with the empty or display status keep it.
void revalidate(const Value& gets) {
  if (revalidRunning() || !gets.isArray()) return;
  Guard g(revalidRunning());
  Value previous = entry::activeGet();
  for (const Value& item : *gets.arr()) {
    entry::GetObject* get = entry::asGet(item);
    if (!get || !get->postBlock.isBlock()) continue;
    int status = rt::xpr::toInt(ui::elNum(get->cargo, entry::kCargoStatus));
    if (status == entry::kStatusEmpty || status == entry::kStatusDisplay) continue;
    // The GET is made the active one first, because a validation block may ask for the active GET;
    // the earlier one is put back after the loop.
    entry::setActiveGet(item);
    bool ok = isTrue(rt::xpr::evalBlock(get->postBlock, std::vector<Value>{item}));
    entry::setGetStatus(item, ok ? entry::kStatusValid : entry::kStatusInvalid, false, true);
  }
  entry::setActiveGet(previous);
}

// SAY items are evaluated and written again. A GET changes only if it has an initial-value block;
// the others keep what the user typed.
void refreshItems(const Value& items) {
  if (refreshRunning() || !items.isArray()) return;
  Guard g(refreshRunning());
  Value w = ui::activeWindow();
  // Item positions are relative to the window, so its origin is added to each of them.
  int originRow = ui::originRow(), originCol = ui::originCol();
  for (const Value& item : *items.arr()) {
    if (entry::isSayItem(item)) {
      Value b = ui::el(item, entry::kSBlock);
      Value v = b.isBlock() ? rt::xpr::evalBlock(b) : Value();
      Value pic = ui::el(item, entry::kSPicture);
      std::string shown = pic.isText() ? rt::xpr::transform(v, pic.str()) : rt::xpr::displayValue(v);
      // The slot in use before is put back after the text, so the refresh leaves the colour
      // setting as it found it.
      int prev = ui::setColourSlot(2);
      con().writeText(originRow + rt::xpr::toInt(ui::elNum(item, entry::kSRow)),
                      originCol + rt::xpr::toInt(ui::elNum(item, entry::kSCol)), shown, ui::slotAttr(2));
      ui::setColourSlot(prev);
    } else if (entry::GetObject* get = entry::asGet(item)) {
      Value init = ui::el(get->cargo, entry::kCargoInit);
      if (init.isBlock()) {
        // The value is stored first, so that display() shows the new one.
        get->varPut(rt::xpr::evalBlock(init));
        get->display();
      }
    }
  }
  (void)w;
}

// =========================================================== view key wait
int viewKeyWait(const Value& w, const Value& zones) {
  // `zones` is either a ready list of buttons, or .T. for the set with "<" and ">", or anything
  // else for just Fx and Esc.
  Value buttons;
  if (zones.isArray()) buttons = zones;
  else if (isTrue(zones))
    buttons = Value::array({Value::array({txt("f"), txt("Fx")}), Value::array({txt("u"), txt("<")}),
                            Value::array({txt("d"), txt(">")}), Value::array({txt("x"), txt("Esc")})});
  else buttons = Value::array({Value::array({txt("f"), txt("Fx")}), Value::array({txt("x"), txt("Esc")})});
  Value z = Value::array(ValueVector{});
  ui::buildBottomZones(z, buttons);
  // Stored in the window before the wait starts, because mouseZone() below is asked about the
  // window.
  ui::el(w, ui::kWZones) = z;
  if (ui::mousePresent()) ui::paintBottomZones(z);
  for (;;) {
    // Mouse movement, a click on Fx and a drag of the window are dealt with here and the wait goes
    // on. Anything else ends it; a click on another button is returned as the plain kLeftDown
    // code.
    int k = ui::yInkey(0.0);
    if (k == key::kMouseMove) {
      if (ui::mousePresent()) ui::paintBottomZones(z);
      continue;
    }
    if (k == key::kLeftDown) {
      // Zones are numbered from 1 and 0 means none, hence the zone - 1 and the empty id.
      int zone = ui::mouseZone(w, "");
      std::string id = zone ? ui::elText((*z.arr())[static_cast<size_t>(zone - 1)], ui::kZId) : "";
      if (id == "f") {
        ui::functionKeyMenu(w);
        continue;
      }
      if (zone == 0 && ui::mouseInWindow(w)) {
        ui::moveWindow(w, Value());
        continue;
      }
    }
    return k;
  }
}

// ================================================================ bindings
Value fnF10(Args& a) {
  // Without text in the first argument no built-in operation is offered, only the items of the
  // second.
  operationsMenu(a[1].isText() ? a[1].str() : "", a[2]);
  return Value();
}

Value fnExecIeF10(Args& a) {
  std::string alias = a[2].isText() ? a[2].str() : currentAlias();
  Value list = userOperationItems(a[1].isText() ? a[1].str() : "", alias, false);
  // A copy, so the extra items are not added to the list just built.
  ValueVector items = *list.arr();
  appendItems(items, a[3]);
  if (items.empty()) {
    ui::showMessage(ui::kLevelError, "Nu exista operatii definite pentru " + currentTableName(), {});
    return lgc(true);
  }
  // The same place that operationsMenu works out for a screen of 25 by 80.
  runOperations(std::move(items), 4, 72);
  return lgc(true);
}

Value fnReadIeF10(Args& a) {
  return userOperationItems(a[1].isText() ? a[1].str() : "", a[2].isText() ? a[2].str() : currentAlias(),
                            isTrue(a[3]));
}

Value fnF10Exec(Args& a) { return runMenuCommand(a[1], a[2].isText() ? a[2].str() : ""); }
Value fnBldOpBlock(Args& a) { return commandBlock(a[1], a[2]); }

Value fnXls(Args&) {
  spreadsheetExports();
  return lgc(true);
}

Value fnSelDelete(Args&) {
  deleteSelected();
  return lgc(true);
}

Value fnViewCol(Args&) {
  viewFields();
  return lgc(true);
}

Value fnHLuna(Args& a) { return lgc(monthPicker(a[1], a[2], a[3], a[4])); }

// Shared by X_READEXTFILE and X_READIMPFILE: argument 3 is the default file and a true argument 4
// asks for the name alone. The outcome is assigned to argument 1, which stays untouched when the
// dialog fails.
Value extFile(Args& a, const std::string& title) {
  std::string out;
  if (!externalFileDialog(&out, title, a[3], isTrue(a[4]))) return lgc(false);
  a.assign(1, txt(out));
  return lgc(true);
}
Value fnReadExtFile(Args& a) { return extFile(a, a[2].isText() ? a[2].str() : ""); }
Value fnReadImpFile(Args& a) {
  // No blank is added after the caller's text, so it must bring its own: "FACTURI " gives "IMPORT
  // FACTURI DIN FISIER EXTERN".
  return extFile(a, "IMPORT " + (a[2].isText() ? a[2].str() : std::string()) + "DIN FISIER EXTERN");
}

Value fnGPathHelp(Args& a) {
  // A network resource named by its server alone has nothing to choose from.
  std::string typed = a[1].isText() ? trimBoth(a[1].str()) : "";
  // "//srv" has no separator after position 2, so it beeps and stops; "//srv/date" has one and
  // goes on to the chooser.
  bool unc = typed.size() > 2 && (typed.rfind("\\\\", 0) == 0 || typed.rfind("//", 0) == 0);
  if (unc && typed.find_first_of("\\/", 2) == std::string::npos) {
    ui::beepKey();
    return lgc(true);
  }
  return lgc(pathChooser(a[1].isText() ? a[1].str() : ""));
}

Value fnFileMan(Args&) { return Value(); }

// A second argument that is not a number counts as 0, which clears the marks.
Value fnMarcPdOpt(Args& a) { return txt(markPullDownItem(a[1], a[2].isNumber() ? rt::xpr::toInt(a[2].num()) : 0)); }

// Elements that are not text are dropped, so the answer can be shorter than the stored list, and
// it is an empty array when the parameter is no list.
Value fnReadHlpCol(Args& a) {
  Value v = startup::paramValue(a[1].isText() ? a[1].str() : "", a[2].isText() ? a[2].str() : "", Value());
  ValueVector out;
  if (v.isArray())
    for (const Value& e : *v.arr())
      if (e.isText()) out.push_back(txt(lowerWithoutBlanks(e.str())));
  return Value::array(std::move(out));
}

Value fnMesQry(Args& a) {
  rt::term::Rect bottom{con().maxRow(), 0, con().maxRow(), con().maxCol()};
  std::string saved = con().saveImage(bottom);
  std::string answer = a[3].isText() ? a[3].str() : "";
  bool ok = ui::query(a[1].isText() ? a[1].str() : "", a[2].isText() ? a[2].str() : "", &answer);
  con().restoreImage(bottom, saved);
  // The answer goes back through argument 3 even when the query fails; the logical result tells
  // the two apart.
  a.assign(3, txt(answer));
  return lgc(ok);
}

Value fnRevalid(Args& a) {
  revalidate(a[1]);
  return lgc(true);
}

Value fnRefresh(Args& a) {
  refreshItems(a[1]);
  return lgc(true);
}

Value fnRunMemoInGet(Args& a) {
  // The field is marked valid whatever its answer, since it only decides whether the memo window
  // opens.
  entry::setGetStatus(a[3], entry::kStatusValid, false, true);
  if (a[2].isText() && a[2].str() == "D") {
    ui::popupWindow(a[1], {});
    // Set back to "N", so the memo does not open again at the next pass unless "D" is entered
    // anew.
    a.assign(2, txt("N"));
    // The reader moves on to the field after this one.
    Value gw = ui::activeWindow();
    if (gw.isArray() && ui::windowType(gw) == 'g' && ui::el(gw, entry::kGWItems).isArray()) {
      const ValueVector& items = *ui::el(gw, entry::kGWItems).arr();
      // Positions in the window count from 1 while `i` counts from 0: a GET at index 3 is the
      // fourth item, and 3 + 2 = 5 names the one after it.
      for (size_t i = 0; i < items.size(); ++i)
        if (entry::asGet(items[i]) && entry::asGet(items[i]) == entry::asGet(a[3]))
          ui::el(gw, entry::kGWNext) = Value::array({num(static_cast<double>(i + 2))});
    }
  }
  return lgc(true);
}

Value fnReadVwk(Args& a) {
  // Without a window there is nothing to wait on, and 0 is returned at once.
  if (!a[1].isArray()) return num(0);
  return num(viewKeyWait(a[1], a[2]));
}

}  // namespace

// Beeps and leaves unless a table is open in the selected area and the command table lists
// something under X_CAMP.
void viewFields() {
  rt::dbf::WorkAreas* areas = workAreas();
  bool selected = areas && areas->selected() > 0 && areas->used();
  Value listed = selected && entry::commandTableExists() ? entry::commandList("X_CAMP") : Value();
  if (!listed.isArray() || listed.arr()->empty()) {
    ui::beepKey();
    return;
  }
  // The whole screen is saved, because the command may draw anywhere on it.
  rt::term::Rect all{0, 0, con().maxRow(), con().maxCol()};
  std::string image = con().saveImage(all);
  entry::commandExec("X_CAMP");
  con().restoreImage(all, image);
}

void registerXtoolsFunctions() {
  // Static, so the table exists for as long as the program runs, whatever the registry keeps of
  // it.
  static const rt::xpr::FunctionEntry kFunctions[] = {
      {"X_F10", fnF10},
      {"X_EXECIEF10", fnExecIeF10},
      {"X_READIEF10", fnReadIeF10},
      {"F10_EXEC", fnF10Exec},
      {"BLD_OPBLOCK", fnBldOpBlock},
      {"X_XLS", fnXls},
      {"X_SELDELETE", fnSelDelete},
      {"X_VIEWCOL", fnViewCol},
      {"X_HLUNA", fnHLuna},
      {"X_READEXTFILE", fnReadExtFile},
      {"X_READIMPFILE", fnReadImpFile},
      {"X_GPATHHELP", fnGPathHelp},
      {"X_FILEMAN", fnFileMan},
      {"X_MARCPDOPT", fnMarcPdOpt},
      {"X_READ_HLPCOL", fnReadHlpCol},
      {"X_MESQRY", fnMesQry},
      {"X_REVALID", fnRevalid},
      {"X_REFRESH", fnRefresh},
      {"X_RUNMEMOINGET", fnRunMemoInGet},
      {"X_READVWK", fnReadVwk},
  };
  rt::xpr::registerFunctions(kFunctions);
}

}  // namespace tools
