// The catalogue of stored listings (table lst): one row per list code,
// written when a disk listing starts (no pages yet) and again when it ends
// (the file's date and time, its page count). Rows are written under the
// record lock with the update counter, like every maintained table.
#include <algorithm>
#include <string>

#include <filesystem>
#include <functional>

#include "entry/fbrowse.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "print/print.hpp"
#include "print/print_int.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/apllib.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/ylogop.hpp"
#include "runtime/term/console.hpp"
#include "runtime/xpr/compiler.hpp"
#include "ui/menu.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace print {

using namespace detail;
using rt::xpr::ValueVector;

namespace {


// The row of a list code: the current one when it matches exactly, else
// the first that does, in natural order. False when none.
bool findCode(rt::dbf::Table* t, const std::string& code) {
  // The field is trimmed here but code is compared as given, so callers must pass a code already
  // trimmed. Deleted rows do not match.
  auto matches = [&] { return !t->deleted() && trimBoth(t->fieldText("LISTCODE")) == code; };
  // Trying the current row first spares the scan and leaves the record pointer alone. When two
  // rows carry the same code, the one already under the pointer wins.
  if (!t->eof() && matches()) return true;
  int order = t->order();
  t->setOrder(0);
  bool found = false;
  for (t->goTop(); !t->eof(); t->skip(1)) {
    if (matches()) {
      found = true;
      break;
    }
  }
  // The record number is taken before the order goes back, because the pointer has to be set on
  // that row again under the caller's order. Without a match the scan has run to the end of the
  // table, so the old position is lost.
  uint32_t rec = t->recNo();
  t->setOrder(order);
  t->goTo(rec);
  return found;
}

// A refused write goes to the error handler, which shows it to the user.
void put(rt::dbf::Table* t, const char* name, const Value& v) {
  int pos = t->fieldPos(name);
  // A field the table does not have is skipped, and so is a NIL or logical value: the field then
  // keeps what it held before, it is not blanked.
  if (pos <= 0 || !(v.isText() || v.isNumber() || v.isDate())) return;
  rt::dbf::writeFieldValue(*t, pos, v);
}

// Fills the current row but neither locks nor commits. recordListing calls it with the record lock
// held and calls commitAreas right after.
void writeRow(rt::dbf::Table* t, const Value& obj, int nbUpd) {
  // The widest page counts: the larger sum of left offset and right margin among odd and even
  // pages, plus the text width. With 10 + 0 on odd pages, 8 + 4 on even ones and a width of 120,
  // PG_WIDTH is 12 + 120 = 132.
  int width = std::max(intOf(el(obj, kPOffsetOdd)) + intOf(el(obj, kPRightOdd)),
                       intOf(el(obj, kPOffsetEven)) + intOf(el(obj, kPRightEven))) +
              intOf(el(obj, kPWidth));
  rt::xpr::VarCell appl = rt::xpr::findVariable(vars::kYApplcode);
  put(t, "APPL_CODE", appl && appl->isText() ? *appl : Value::text(""));
  put(t, "LISTCODE", Value::text(trimBoth(textOr(el(obj, kPCode)))));
  put(t, "LISTNAME", el(obj, kPName));
  put(t, "LDATE", el(obj, kPDate));
  put(t, "LTIME", el(obj, kPTime));
  put(t, "PG_WIDTH", num(width));
  put(t, "PG_LEN", el(obj, kPPageLen));
  put(t, "PG_NB", el(obj, kPPageNo));
  put(t, "LPRT", el(obj, kPPrinterType));
  put(t, "LPAP", el(obj, kPPaperType));
  // Only the length of the start sequence is kept. viewListing later tests it for zero to choose
  // the mode it passes on.
  put(t, "LSEQ", num(static_cast<double>(initSequence(obj).size())));
  put(t, "NB_UPD", num(nbUpd));
}

}  // namespace

// Looks for the row of the job's code, rewrites it under a lock, or adds one when there is none.
// The result is what commitAreas answered. A Break or a runtime error is swallowed, so a catalogue
// that cannot be written gives false and does not stop the listing itself.
bool recordListing(const Value& obj) {
  auto& areas = startup::areas();
  int area = areas.selected();
  auto save = std::make_shared<ValueVector>();
  bool done = false;
  try {
    // save collects what Y_USEALIAS has to undo and goes to Y_CLOSEALIAS at the end, which is
    // called whether or not the opening succeeded.
    if (startup::Y_USEALIAS({"lst"}, save, "S")) {
      areas.select("lst");
      rt::dbf::Table* t = areas.table();
      std::string code = trimBoth(textOr(el(obj, kPCode)));
      bool found = findCode(t, code);
      if (found) {
        if (startup::Y_RECLOCK()) {
          // The row was found without a lock, so another station may have deleted it before the
          // lock was granted. It then counts as not found and the code below adds a new row.
          if (!t->deleted()) {
            int pos = t->fieldPos("NB_UPD");
            int counter = pos > 0 ? static_cast<int>(t->getNumber(pos)) : 0;
            // The counter runs from 0 to 999 and starts over: 998 becomes 999, and 999 becomes 0.
            // A new row starts at 0.
            writeRow(t, obj, counter >= 999 ? 0 : counter + 1);
            done = startup::commitAreas();
          } else {
            found = false;
          }
          startup::Y_UNLOCK();
        }
      }
      // When the lock on an existing row is refused, found stays true and no row is added, since
      // that would put the same code in the table twice.
      if (!found && !done && startup::Y_ADDREC()) {
        // The scan below moves the record pointer, so the number of the new row is needed both to
        // leave it out of the comparison and to come back to it.
        uint32_t added = t->recNo();
        // Another station may have added the code meanwhile: the new row stays empty.
        bool other = false;
        for (t->goTop(); !t->eof(); t->skip(1))
          if (t->recNo() != added && !t->deleted() && trimBoth(t->fieldText("LISTCODE")) == code) other = true;
        // The pointer must be on the added row again before writeRow, which writes to whatever row
        // is current.
        t->goTo(added);
        if (!other) {
          writeRow(t, obj, 0);
          done = startup::commitAreas();
        }
        startup::Y_UNLOCK();
      }
    }
  } catch (const rt::xpr::Break&) {
  } catch (const rt::xpr::Error&) {
  }
  startup::Y_CLOSEALIAS({}, save);
  areas.select(area);
  return done;
}

// ---- The screen "Utilitar de imprimare"

namespace {

constexpr const char* kBuiltinCommand = "PRINT1";

// Gives NIL for a variable that does not exist, so callers can test the type without checking the
// cell first.
Value variable(const char* name) {
  rt::xpr::VarCell c = rt::xpr::findVariable(name);
  return c ? *c : Value();
}

using rt::xpr::nativeBlock;
// Wraps an action whose own result must not reach the menu: the block runs fn and then gives the
// fixed answer. The commands of the screen below answer true and "Esc-revenire" answers false.
Value always(bool answer, std::function<void()> fn) {
  return nativeBlock([answer, fn](std::span<const Value>) {
    fn();
    return Value::logical(answer);
  });
}

rt::dbf::Table* lst() { return startup::areas().byAlias("lst"); }

// The current row, or nullptr on an empty browse.
rt::dbf::Table* currentRow() {
  rt::dbf::Table* t = lst();
  Value w = variable(vars::kXWfile);
  if (!t || t->eof() || t->deleted()) return nullptr;
  // Row 0 in the window's parameters means that the browse shows no row, even if the table itself
  // stands on a record, for instance one its filter hides. Without a browse window the table's
  // position alone decides.
  if (w.isArray() && intOf(item(el(w, ui::kWParams), entry::kPRow)) == 0) return nullptr;
  return t;
}

// The file name follows from the code, so the row and its file are tied by LISTCODE alone: the
// code "STOC" gives STOC.LST in the listing directory.
std::string listingFile(rt::dbf::Table* t) { return listingDir() + trimBoth(t->fieldText("LISTCODE")) + ".LST"; }

}  // namespace

// Gives an empty text when the range is accepted. The limits are tested first, then the page
// count, then the order: with 10 pages, 3 to 12 gives the "Ultima pagina" text and 5 to 2 gives
// the "Prima pagina" one. The post-block in reprintPages recognises the page-count refusal by its
// first letter, so a message starting with another or the same "U" changes the validation there.
std::string checkReprintPages(int first, int last, int pages) {
  if (first < 1 || first > 999 || last < 1 || last > 999) return "Valoare in afara limitelor: 1 - 999";
  if (first <= last && last <= pages) return "";
  if (first <= last) return "Ultima pagina > nr.pagini din lista";
  return "Prima pagina > Ultima pagina";
}

// Asks for a page range and replays it with listPrint. The range lives in the private variables
// X_PGNB and X_ENDPG, edited through their cells, and the scope is still open when listPrint is
// called. False means no row, no pages, a window left without accepting, or a failed print.
bool reprintPages() {
  rt::dbf::Table* t = currentRow();
  if (!t) return false;
  int pages = static_cast<int>(t->getNumber(t->fieldPos("PG_NB")));
  // A listing that has started but not ended is catalogued without pages, so there is nothing to
  // replay yet.
  if (pages <= 0) return false;
  rt::xpr::PrivateScope scope;
  rt::xpr::VarCell first = scope.declare("X_PGNB", num(1));
  rt::xpr::VarCell last = scope.declare("X_ENDPG", num(pages));
  scope.declare("X_DEST", Value::text("IMPRIMANTA"));
  auto& con = rt::term::console();
  // The window takes 10 rows and 36 columns, so half of each is subtracted from the middle. On a
  // screen with maxRow 24 and maxCol 79 it starts at row 7, column 21 and ends at row 16, column
  // 56.
  int top = con.maxRow() / 2 - 5, left = con.maxCol() / 2 - 18;
  auto say = [](int row, int col, Value v, Value picture = {}) {
    return entry::newSayItem(row, col, nativeBlock([v](std::span<const Value>) { return v; }), picture);
  };
  auto pageGet = [&](int col, rt::xpr::VarCell cell, bool isLast) {
    // One block both reads and writes the cell: a numeric argument is stored first, anything else
    // is ignored, and the cell's value is returned in both cases.
    Value b = nativeBlock([cell](std::span<const Value> a) -> Value {
      if (!a.empty() && a[0].isNumber()) *cell = a[0];
      return *cell;
    });
    Value g = entry::newGetObject(5, col, b, "x_pgnb", "@Z 9999");
    Value cargo = Value::array({Value::text(std::string(entry::kMesEsc)), {}, {}, num(entry::kStatusValid),
                                Value::logical(false), Value::array(), {}, {}});
    g.obj()->setMember("cargo", cargo);
    g.obj()->setMember("postBlock", nativeBlock([first, last, pages, cargo, isLast](std::span<const Value>) -> Value {
      std::string refusal = checkReprintPages(intOf(*first), intOf(*last), pages);
      // Both fields check the whole range, but a last page beyond the page count is left to the
      // second field. With 10 pages and 2 to 12 typed, the first field lets the user move on and
      // the second one refuses, though the message goes into the cargo each time.
      bool mine = refusal.empty() || refusal[0] != 'U' || isLast;
      el(cargo, entry::kCargoError) = refusal.empty() ? Value() : Value::text(refusal);
      return Value::logical(refusal.empty() || !mine);
    }));
    return g;
  };
  ValueVector items{say(0, 1, Value::text("Cod lista:")), say(0, 17, Value::text(t->fieldText("LISTCODE"))),
                    say(1, 1, Value::text("Tip imprimanta:")), say(1, 17, Value::text(t->fieldText("LPRT"))),
                    say(2, 1, Value::text("Tip hartie:")), say(2, 17, Value::text(t->fieldText("LPAP"))),
                    say(3, 1, Value::text("Format pag:")),
                    say(3, 17, num(t->getNumber(t->fieldPos("PG_LEN"))), Value::text("@Z 9999")),
                    say(3, 22, Value::text("x")),
                    say(3, 24, num(t->getNumber(t->fieldPos("PG_WIDTH"))), Value::text("@Z 9999")),
                    say(5, 1, Value::text("Nr.pagina:")), pageGet(17, first, false), say(5, 22, Value::text("-")),
                    pageGet(24, last, true), say(7, 1, Value::text("Destinatia:")),
                    say(7, 17, Value::text("IMPRIMANTA"))};
  Value w = entry::newGetWindow(Value::text("OK"), num(top), num(left), num(top + 9), num(left + 35),
                                Value::text("Listare " + firstLower(trimBoth(t->fieldText("LISTNAME")))), Value::text("*"),
                                Value::array(std::move(items)), {});
  ui::begWindow(w, {});
  bool accepted = false;
  for (;;) {
    if (!isTrue(entry::read(w))) break;
    // The range is checked again after the window is accepted, because the first field lets the
    // page-count refusal pass. A refused range shows the message and reads the same window again
    // with the values as typed.
    std::string refusal = checkReprintPages(intOf(*first), intOf(*last), pages);
    if (refusal.empty()) {
      accepted = true;
      break;
    }
    ui::showMessage(ui::kLevelError, refusal, {});
  }
  ui::endWindow(w, {});
  // The window is closed before printing starts, so it does not stay on the screen during the job.
  return accepted && listPrint();
}

bool viewListing() {
  rt::dbf::Table* t = currentRow();
  if (!t) return false;
  std::string path = listingFile(t);
  std::error_code ec;
  // The form with an error code does not throw: a path that cannot be examined is treated like a
  // missing file and gets the same message.
  if (!std::filesystem::exists(path, ec)) {
    ui::showMessage(ui::kLevelError, "Lista nu mai EXISTA pe disc !", {});
    return false;
  }
  // LSEQ is the length of the start sequence at the time the row was written, so "P" is passed for
  // listings that had none.
  showListingFile(path, trimBoth(t->fieldText("LISTNAME")), static_cast<int>(t->getNumber(t->fieldPos("PG_WIDTH"))) + 2,
                  static_cast<int>(t->getNumber(t->fieldPos("PG_LEN"))),
                  t->getNumber(t->fieldPos("LSEQ")) == 0 ? "P" : "");
  return true;
}

// Deletes the row first and its file second, and reports whether the row is gone. Anything but the
// answer "D" leaves both.
bool deleteListing() {
  rt::dbf::Table* t = currentRow();
  if (!t) return false;
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOper, Value::text("D"));
  std::string answer;
  if (!ui::query("Stergeti ? [D/N] : ", "DN", &answer) || answer != "D") return false;
  std::string path = listingFile(t);
  bool deleted = false;
  if (startup::Y_RECLOCK()) {
    // The record lock is taken before the log lock and released after it. The deleted test is
    // repeated under the lock, since another station may have removed the row while the question
    // was on the screen.
    if (!t->deleted() && startup::Y_LOGLOCK()) {
      if (startup::Y_LOG("<")) {
        deleted = t->deleteRecord().ok();
        startup::Y_LOG(">");
        // commitAreas stands first so that it runs even when deleteRecord failed: the closing log
        // entry has been written by then and must be committed too.
        deleted = startup::commitAreas() && deleted;
      }
      startup::Y_LOGUNLOCK();
    }
    startup::Y_UNLOCK();
  }
  // The file goes only after the row's deletion is committed. In the other order a refused lock
  // would leave a catalogue row that points to no file.
  if (deleted) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  Value w = variable(vars::kXWfile);
  // The browse is refreshed even when nothing was deleted, since the refusal may come from a row
  // that changed on another station.
  if (w.isArray()) entry::yfRefrAll(w, entry::modeOf(Value()));
  return deleted;
}

// The built-in command: the listing's pages replayed on the printer device.
// It is a call, not an operating-system command line built from a path.
std::string builtinCommandText() { return "Y_GCMDPARAM[2] := LIST_PRINT()"; }

// Runs one print command for the current row, either directly or through the general commands.
// Success needs both that the command ran and that element 2 of Y_GCMDPARAM is still true. An
// empty browse counts as success.
bool runPrintCommand(const std::string& codeIn) {
  rt::dbf::Table* t = currentRow();
  if (!t) return true;
  std::string code = trimBoth(codeIn);
  rt::xpr::PrivateScope scope;
  std::string path = listingFile(t);
  // Element 2 is the outcome and starts as true, so a command that does not touch it counts as
  // successful. The built-in one overwrites it with the answer of LIST_PRINT. The other elements
  // describe the listing: its code, path, name, printer, paper, date and time.
  rt::xpr::VarCell param = scope.declare(
      "Y_GCMDPARAM",
      Value::array(ValueVector{Value::text(code), Value::logical(true), Value::text(trimBoth(t->fieldText("LISTCODE"))),
                               Value::text(path), Value::text(trimBoth(t->fieldText("LISTNAME"))),
                               Value::text(t->fieldText("LPRT")), Value::text(t->fieldText("LPAP")),
                               Value::date(t->getDate(t->fieldPos("LDATE"))), Value::text(t->fieldText("LTIME"))}));
  scope.declare("X_PGNB", num(1));
  scope.declare("X_ENDPG", num(0));
  auto& con = rt::term::console();
  std::string bottom = con.saveImage(rt::term::Rect{con.maxRow(), 0, con.maxRow(), con.maxCol()});
  // Only the beginning is compared, so a code such as "PRINT1A" is the built-in command as well.
  bool builtin = code.rfind(kBuiltinCommand, 0) == 0;
  bool ran;
  if (builtin && !variable(vars::kFilGcmd).isNumber()) {
    // Without the general commands table the built-in runs here.
    el(*param, 2) = Value::logical(listPrint());
    ran = true;
  } else {
    Value opened = rt::xpr::callFunctionOr(
        "GCMD_BEGIN",
        ValueVector{Value::text(code), Value::text("Lansare imprimare"), Value::array(),
                    builtin ? Value::text(builtinCommandText()) : Value(), Value::logical(false), Value::logical(false)},
        Value::logical(false));
    ran = isTrue(opened) && isTrue(rt::xpr::callFunctionOr("GCMD_RUN", ValueVector{Value::text("")}, Value::logical(false)));
    // GCMD_END pairs with a GCMD_BEGIN that succeeded, and is called even when GCMD_RUN answered
    // false.
    if (isTrue(opened)) rt::xpr::callFunctionOr("GCMD_END", {}, Value());
  }
  con.restoreImage(rt::term::Rect{con.maxRow(), 0, con.maxRow(), con.maxCol()}, bottom);
  return ran && isTrue(el(*param, 2));
}

namespace {

bool screenRunning = false;

// Builds one browse column from source text. A null predicate or f1 becomes NIL, which leaves the
// column without that block.
Value column(const char* heading, const char* expr, const char* picture, const char* predicate, Value order,
             const char* flags, const char* f1) {
  return entry::newFColumn(Value::text(heading), rt::xpr::compileBlock(std::string("{|| ") + expr + "}"),
                           Value::text(picture), Value::text(flags),
                           predicate ? rt::xpr::compileBlock(predicate) : Value(), Value::text(""), order,
                           f1 ? rt::xpr::compileBlock(f1) : Value(), {});
}

}  // namespace

// Opens both tables, builds the browse and the menu, runs them and puts the caller's work area
// back. The answer is true in all cases, also when the screen is already running or a table cannot
// be opened.
bool catalogueScreen() {
  if (screenRunning) return true;
  // The flag is cleared by the destructor, so it does not stay set when the screen is left through
  // an exception.
  struct Guard {
    Guard() { screenRunning = true; }
    ~Guard() { screenRunning = false; }
  } guard;
  auto& areas = startup::areas();
  int area = areas.selected();
  rt::xpr::PrivateScope scope;
  // The cell is declared early and filled once the window exists. currentRow and deleteListing
  // find the browse through this variable.
  rt::xpr::VarCell browse = scope.declare(vars::kXWfile);
  scope.declare(vars::kYDocutil, Value::text("uimprim"));
  scope.declare(vars::kYDocopel, Value::text("uimprim"));
  auto save = std::make_shared<ValueVector>();
  if (!startup::Y_USEALIAS({"apl"}, save, "SR") || !startup::Y_USEALIAS({"lst"}, save, "S")) {
    startup::Y_CLOSEALIAS({}, save);
    areas.select(area);
    return true;
  }
  areas.select("lst");
  rt::dbf::Table* t = areas.table();
  if (t->orderCount() >= 2) t->setOrder(2);
  t->goTop();
  std::string appl = trimBoth(textOr(variable(vars::kYApplcode)));
  // For application "u" the first column can be ordered and starts unfiltered. For others it has
  // no order and its filter is preset below to the application's own code. Its predicate also lets
  // through rows with an empty code.
  bool allApps = appl == "u";
  ValueVector columns{
      column("Ap", "APPL_CODE", "", "{|v, t| v = t .OR. EMPTY(v)}", allApps ? num(1) : Value(), allApps ? "C" : "CL",
             "{|c| HLP_PRAPL(7, 10, MAXROW() - 3, .F.)}"),
      column("Id.lista", "LISTCODE", "", "{|v, t| v = t}", num(3), "", "{|c| Y_HCODE(c)}"),
      column("       Nume lista        ", "LISTNAME", "", "{|v, t| t $ UPPER(v)}", {}, "", "{|c| Y_HNAME(c)}"),
      column("  Data - Ora  ", "DTOS(LDATE) + ' ' + LTIME", "", nullptr, num(2), "", nullptr),
      column("Imprimanta", "LPRT", "", "{|v, t| v = t}", {}, "", "{|c| Y_HCODE(c)}"),
      column("Tip hartie", "LPAP", "", "{|v, t| v = t}", {}, "", "{|c| Y_HCODE(c)}"),
      column("Npg", "PG_NB", "999", "{|v, t| v = VAL(t)}", {}, "", "{|c| Y_HNUM(c)}")};
  // The date shows as aa.ll.zz.
  el(columns[3], entry::kCValue) = rt::xpr::compileBlock(
      "{|| SUBSTR(DTOS(LDATE), 3, 2) + '.' + SUBSTR(DTOS(LDATE), 5, 2) + '.' + SUBSTR(DTOS(LDATE), 7, 2) + ' ' + LTIME}");
  if (!allApps) el(columns[0], entry::kCFilterText) = Value::text(appl);
  auto& con = rt::term::console();
  Value w = entry::newFileWindow(Value::text("-"), num(6), num(0), num(con.maxRow() - 1), num(con.maxCol()), {},
                                 Value::text("FILE"), Value::array(std::move(columns)),
                                 Value::array({Value::text("lst"), num(4), num(1), num(2)}));
  *browse = w;
  ValueVector items;
  items.push_back(ui::newBCmd(Value::text("Imprimare directa "), always(true, [] { reprintPages(); }), {}, {}));
  // The value given last is a list with the built-in command alone, in the same form as the
  // expected answer: one {code, title} pair for each line.
  Value commands = rt::xpr::callFunctionOr(
      "GCMD_LIST", ValueVector{Value::text("PRINT"), Value::text(kBuiltinCommand), Value::text("Lansare imprimare")},
      Value::array(ValueVector{Value::array(ValueVector{Value::text(kBuiltinCommand), Value::text("Lansare imprimare")})}));
  if (count(commands) > 0) {
    ValueVector lines;
    for (int i = 1; i <= count(commands); ++i) {
      // The code is copied into the block, so each menu line keeps its own command after the loop
      // has moved on.
      std::string code = textOr(item(item(commands, i), 1));
      lines.push_back(ui::newPCmd(item(item(commands, i), 2), nativeBlock([code](std::span<const Value>) {
                                    return Value::logical(runPrintCommand(code));
                                  }),
                                  {}, {}));
    }
    items.push_back(ui::newBCmd(Value::text("Utilitare "), Value::array(std::move(lines)), {}, {}));
  }
  items.push_back(ui::newBCmd(Value::text("Vizualizare "), always(true, [] { viewListing(); }), {}, {}));
  items.push_back(ui::newBCmd(Value::text("Stergere "), always(true, [] { deleteListing(); }), {}, {}));
  items.push_back(ui::newBCmd(Value::text("Esc-revenire "), always(false, [] {}), {}, {}));
  Value bar = ui::newMenuBar(Value::text("O-"), num(1), num(0), num(con.maxCol()), Value::text("Utilitar de imprimare"),
                             Value::text("MENU"), Value::array(items), Value::array({num(1), num(0)}));
  // Key 13 (Enter) leaves the bar with true and key 27 (Esc) with false.
  ui::setKeyInTable(el(bar, ui::kWExitKeys), ui::newKey(num(13), {}, nativeBlock([](std::span<const Value>) {
                                                          return Value::logical(true);
                                                        })));
  ui::setKeyInTable(el(bar, ui::kWExitKeys), ui::newKey(num(27), Value::text("Esc        - Revenire"),
                                                        nativeBlock([](std::span<const Value>) { return Value::logical(false); })));
  entry::runFileMenu(w, bar, Value::array(items));
  startup::Y_CLOSEALIAS({}, save);
  areas.select(area);
  return true;
}

namespace {

using rt::xpr::Args;

Value fnInList(Args& a) { return Value::logical(a[1].isArray() && recordListing(a[1])); }
Value fnPrint(Args&) { return Value::logical(catalogueScreen()); }
// Answers true whatever became of the print. LIST_DELETE does the same with the deletion.
Value fnListDPrint(Args&) {
  reprintPages();
  return Value::logical(true);
}
Value fnExecPPrint(Args& a) { return Value::logical(runPrintCommand(textOr(a[1]))); }
// Gives a block to be run later. The row is looked up when the block runs, not when it is made.
Value fnListPPrint(Args& a) {
  std::string code = textOr(a[1]);
  return nativeBlock([code](std::span<const Value>) { return Value::logical(runPrintCommand(code)); });
}
Value fnListImpl(Args&) { return Value::text(builtinCommandText()); }
Value fnViewList(Args&) { return Value::logical(viewListing()); }
Value fnListDelete(Args&) {
  deleteListing();
  return Value::logical(true);
}
// HLP_PRAPL (top, left, bottom, add Enter): the applications whose listings
// the catalogue holds, to pick one for the "Ap" column.
Value fnHlpPrApl(Args& a) {
  return Value::logical(startup::pickApplication(a[1], a[2], a[3], a[4], false, "Cod "));
}
// Has a side effect: a match leaves the table on the row found, and a failed search leaves it at
// the end.
Value fnVfLst3(Args& a) {
  rt::dbf::Table* t = lst();
  return Value::logical(t && findCode(t, trimBoth(textOr(a[1]))));
}

constexpr rt::xpr::FunctionEntry kCatalogueFunctions[] = {
    {"INLIST", fnInList},         {"Y_PRINT", fnPrint},       {"LIST_DPRINT", fnListDPrint},
    {"EXEC_PPRINT", fnExecPPrint}, {"LIST_PPRINT", fnListPPrint}, {"LIST_IMPL", fnListImpl},
    {"X_VIEWLIST", fnViewList},   {"LIST_DELETE", fnListDelete}, {"VF_LST3", fnVfLst3},
    {"HLP_PRAPL", fnHlpPrApl},
};

}  // namespace

void registerCatalogueFunctions() { rt::xpr::registerFunctions(kCatalogueFunctions); }

}  // namespace print
