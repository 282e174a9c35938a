/*
 * Runs the interactive transfer of situation descriptions between a four-file pack and the
 * database, and offers its helpers to scripts by name. openImportExport checks access, lets
 * choosePack fix the directory and name and point the pack aliases, then opens psit and sitb and
 * shows both panes. Keys and menu lines lead to the same operations, which find the running state
 * through screen(), place the pane's table on the browsed record, act, and refresh the panes.
 * Aliases must be pointed before tables are opened, and screen() must be set before an operation
 * runs.
 */
#include "utility/ytuexp.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/tablemod.hpp"
#include "tables/xaccesb.hpp"
#include "tools/yfileman.hpp"
#include "ui/listw.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"
#include "utility/grsdu.hpp"
#include "utility/ytupack.hpp"

namespace vars = rt::xpr::vars;

namespace utility {

namespace {

namespace fs = std::filesystem;
namespace key = rt::term::key;
namespace dbf = rt::dbf;
using rt::xpr::Value;
using rt::xpr::ValueVector;
using namespace tables::kit;

// X_GPATH is padded to this width wherever it is set, so a path chosen from the file manager has
// the same room for editing as the first one.
constexpr int kPathWidth = 100;

struct Pack {
  std::string dir;   // without the trailing separator
  std::string name;  // trimmed
};

// The screen's state while it runs (X_PACK and the two panes).
struct Screen {
  Pack pack;
  Value packPane, basePane;
};
// Holds null until openImportExport sets it. The operations dereference it without a test, so they
// may run only while that function is active.
Screen*& screen() {
  static Screen* s = nullptr;
  return s;
}

using rt::xpr::build::lgc;
using rt::xpr::build::num;
using rt::xpr::build::txt;

// A value that is not text gives an empty string, so callers can pass an unset variable or a
// missing argument straight in.
std::string trimmed(const Value& v) { return v.isText() ? rt::xpr::trimBoth(v.str(), rt::xpr::kLineSpace) : ""; }
// Only lengthens: text already wider than the width comes back whole, which is why callers needing
// an exact width also cut with substr.
std::string padTo(std::string s, size_t width) {
  s.resize(std::max(s.size(), width), ' ');
  return s;
}
// Stops at one character, so the root "/" survives while "TMPB//" becomes "TMPB".
std::string withoutSeparator(std::string dir) {
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir;
}

// Runs a get window's READ with the window shown: accepted or not.
bool readWindow(const Value& w) {
  ui::begWindow(w, {});
  Value r;
  try {
    r = entry::readForm(w);
  } catch (...) {
    // The window must come off the screen on the error path too, before the error travels on to
    // the caller.
    ui::endWindow(w, {});
    throw;
  }
  ui::endWindow(w, {});
  // Anything other than a logical true, including an empty result, counts as abandoned.
  return r.isLogical() && r.logical();
}

// Shows an error on the bottom line and waits for a key; nothing on "".
void tell(const std::string& message) {
  if (!message.empty()) ui::showMessage(ui::kLevelError, message, num(0));
}
void wait() { ui::showMessage(ui::kLevelHelp, "Asteptati !", {}); }

// ---- The choice of the pack

// X_PATHVALID: "" or the field error.
std::string pathError(const std::string& pathIn) {
  std::string path = startup::osPath(rt::xpr::trimBoth(pathIn, rt::xpr::kLineSpace));
  // The explicit length 7 is needed because the list starts with a NUL character; without it the
  // string would end there and nothing would be refused.
  if (path.empty() || path.find_first_of(std::string("\0*?<>|\"", 7)) != std::string::npos)
    return "Cale de acces + nume fisier incorect !";
  std::error_code ec;
  // The overload with an error code reports an unreadable path as "not a directory" instead of
  // throwing out of the field's check.
  if (!fs::is_directory(withoutSeparator(path), ec)) return "Catalog inexistent !";
  return "";
}

// Points the four pack aliases at the pack's files (or at nothing).
void pointPackAliases(const Pack* pack) {
  // The index ties together the alias, the file part and the user name, so the three arrays must
  // keep the same order.
  for (size_t i = 0; i < 4; ++i) {
    std::string alias = kPackAliases[i];
    if (!pack) {
      // When clearing, an alias without a slot is skipped, so abandoning the dialogue does not
      // register new ones.
      if (startup::slotOf(alias) > 0) startup::Y_NEWALIAS(txt(alias), txt(""), txt(""));
      continue;
    }
    // Only the file name is kept from the path found, because the directory is handed over as a
    // separate argument.
    std::string file = fs::path(findPackFile(pack->dir, pack->name, kPackParts[i])).filename().string();
    startup::Y_NEWALIAS(txt(alias), txt(pack->dir), txt(file), txt(kPackUserNames[i]));
  }
}

// PACKHELP: the packs of the directory under the headings " Nume pachet "
// and " Data pachet ", starting on the name typed when it is listed; the
// one chosen with Enter replaces the field.
void packHelp(const std::string& dir, const std::string& typed) {
  // The list is shared because the column blocks built below hold on to it; each copy of a block
  // keeps the entries alive.
  auto packs = std::make_shared<std::vector<PackEntry>>(packsIn(dir));
  if (packs->empty()) {
    tell("Nu exista pachete in " + dir);
    return;
  }
  const std::string nameHeading = " Nume pachet ", dateHeading = " Data pachet ";
  auto column = [packs](bool date, size_t width) {
    return nativeFn([packs, date, width](std::span<const Value> a) {
      // Rows count from 1, so 0 stands for "no row" and gives a blank cell, as does a number past
      // the end of the list.
      size_t row = a.empty() || !a[0].isNumber() ? 0 : static_cast<size_t>(rt::xpr::toInt(a[0].num()));
      std::string text;
      if (row >= 1 && row <= packs->size()) {
        const PackEntry& p = (*packs)[row - 1];
        text = date ? (p.date ? " " + rt::xpr::dateToText(p.date) : "") : " " + rt::xpr::trimRight(p.name);
      }
      // Padding and then cutting makes each cell exactly as wide as its heading: under the 13
      // characters of " Nume pachet ", the name TAV becomes a blank, TAV and 9 blanks.
      return txt(padTo(text, width).substr(0, width));
    });
  };
  // Stays on the first pack when the typed name matches none.
  int start = 1;
  const std::string want = rt::xpr::trimBoth(typed, rt::xpr::kLineSpace);
  for (size_t i = 0; i < packs->size(); ++i)
    if (rt::xpr::trimRight((*packs)[i].name) == want) start = static_cast<int>(i + 1);
  Value columns = Value::array({ui::newLColumn(txt(nameHeading), column(false, nameHeading.size()), {}),
                                ui::newLColumn(txt(dateHeading), column(true, dateHeading.size()), {})});
  Value w = ui::newListWindow(txt("O"), num(5), num(25), num(15), txt("Pachete"), txt("*"), columns,
                              Value::array({num(start), num(1), num(static_cast<double>(packs->size()))}));
  // Enter gets a block that yields true, and that is the result tested below to tell a choice from
  // leaving the list.
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys), ui::newKey(num(key::kEnter), txt("Enter      - Revenire cu selectie"),
                                                          rt::xpr::constBlock(lgc(true))));
  Value r = ui::popupWindow(w, {});
  int row = rt::xpr::toInt(ui::elNum(ui::el(w, ui::kWParams), ui::kLCurrent));
  // The row is checked against the list before it is used as an index, since it comes back from
  // the window's own parameters.
  if (!r.isLogical() || !r.logical() || row < 1 || row > static_cast<int>(packs->size())) return;
  // The choice is returned as keystrokes, not as an assignment: Ctrl-Y goes first to clear what
  // was typed, then the name follows as if entered by hand and passes through the field's picture
  // and check.
  std::vector<int> keys{key::kCtrlY};
  // Reading the characters as unsigned keeps codes above 127 positive when they are widened to key
  // numbers.
  for (unsigned char ch : rt::xpr::trimRight((*packs)[static_cast<size_t>(row - 1)].name)) keys.push_back(ch);
  rt::term::console().stuffKeys(keys);
}

// CREATEPACK: a pack that lacks some of its files gets them after a
// question; a file that exists is never replaced.
bool ensurePack(const Pack& pack) {
  // A complete pack is accepted without a question.
  if (packExists(pack.dir, pack.name)) return true;
  std::string answer;
  // An abandoned query and any answer but D both refuse the pack, and no file is created.
  if (!ui::query("Pachetul " + pack.name + " nu are toate fisierele. Creati fisierele lipsa ? [D/N]: ", "DN",
                 &answer) ||
      answer != "D")
    return false;
  std::string why;
  if (!createPackFiles(pack.dir, pack.name, &why)) {
    tell(why);
    return false;
  }
  return true;
}

// YTU_GETPACK.
std::optional<Pack> choosePack() {
  // The two fields are private variables of this call. The checks and help blocks below reach them
  // by name, so they must be declared before the form is read.
  rt::xpr::PrivateScope scope;
  std::string tmp = startup::slotInfo(startup::slotOf("tmp")).dir;
  // Proposes the TMPB directory under the temporary one as the starting path.
  scope.declare("X_GPATH", txt(padTo(withoutSeparator(startup::addPath(tmp, "TMPB")), kPathWidth)));
  scope.declare("X_GPACK", txt(std::string(4, ' ')));
  ValueVector items = {
      formSay(1, 1, "Operatiile de transfer se efectueaza printr-un"),
      formSay(2, 1, "pachet de patru fisiere: B_numepachet_G.dbf"),
      formSay(3, 1, std::string(25, ' ') + "B_numepachet_S.dbf"),
      formSay(4, 1, std::string(25, ' ') + "B_numepachet_R.dbf"),
      formSay(5, 1, std::string(25, ' ') + "B_numepachet_C.dbf"),
      formSay(6, 1, "Pachet:"),
      formSay(7, 1, "  - Catalog: "),
      formSay(8, 1, "  - Nume:    "),
  };
  // An empty message from pathError lets the field be left; any other text is shown and holds the
  // cursor there.
  Value pathValid = nativeFn([](std::span<const Value>) { return lgc(refuse(pathError(recordText("X_GPATH")))); });
  Value pathHelp = nativeFn([](std::span<const Value>) {
    std::string path = trimmed(txt(tools::fileMan(num(5), num(10), num(20), txt(trimmed(recordVar("X_GPATH"))))));
    // An empty result from the file manager leaves the field as it was.
    if (!path.empty()) {
      std::error_code ec;
      // A file may be chosen as well as a directory; picking TMPB/B_TAV_S.dbf puts TMPB in the
      // field.
      if (!fs::is_directory(path, ec)) path = fs::path(path).parent_path().string();
      setRecordVar("X_GPATH", txt(padTo(path, kPathWidth)));
    }
    return Value();
  });
  items.push_back(formGet(7, 14, "X_GPATH", 0, "@S40", entry::kStatusValid, pathValid, pathHelp));
  Value nameValid = nativeFn([](std::span<const Value>) {
    std::string name = recordText("X_GPACK");
    return lgc(refuse(packNameValid(name) ? "" : "Nume pachet nepermis!"));
  });
  Value nameHelp = nativeFn([](std::span<const Value>) {
    // The list is taken from the path as it stands in the other field at this moment, so changing
    // the directory changes the packs offered.
    packHelp(withoutSeparator(startup::osPath(trimmed(recordVar("X_GPATH")))), recordText("X_GPACK"));
    return Value();
  });
  // The four picture positions match the four blanks X_GPACK was declared with.
  items.push_back(formGet(8, 14, "X_GPACK", 0, "!!!!", entry::kStatusEmpty, nameValid, nameHelp));
  Value w = entry::newGetWindow(txt("O"), num(4), num(12), num(17), num(68), txt("IMPORT/EXPORT DESCRIERE SITUATII"),
                                txt("GET"), Value::array(std::move(items)), {});
  if (!readWindow(w)) {
    // Clears the aliases so that they do not keep pointing at a pack chosen earlier.
    pointPackAliases(nullptr);
    return std::nullopt;
  }
  Pack pack{withoutSeparator(startup::osPath(trimmed(recordVar("X_GPATH")))), trimmed(recordVar("X_GPACK"))};
  // Path and name are tested again on the final values, whatever the form let through. ensurePack
  // comes last because it may ask a question and create files, which must not happen for a bad
  // path or name.
  if (!pathError(pack.dir).empty() || !packNameValid(pack.name) || !ensurePack(pack)) {
    pointPackAliases(nullptr);
    return std::nullopt;
  }
  // Done after ensurePack, so the file names looked up are those of files that exist.
  pointPackAliases(&pack);
  return pack;
}

// ---- The panes

Value paneColumns(bool packPane) {
  auto& con = rt::term::console();
  // Splits what remains of the line after 17 columns between the two panes: on an 80-column screen
  // (80 - 17) / 2 gives 31.
  int width = (con.maxCol() + 1 - 17) / 2;
  // Centres the 8 letters of "Denumire": with a width of 31 it gets 11 blanks in front, and the
  // next statement fills it up to 31.
  std::string heading = std::string(static_cast<size_t>(std::max(0, (width - 8) / 2)), ' ') + "Denumire";
  heading = padTo(heading, static_cast<size_t>(width)).substr(0, static_cast<size_t>(width));
  Value code = tables::tableColumn("Sit.", "COD", 4, true, 0);
  // The database pane alone gets a help block on its code column, which opens the group pick list.
  if (!packPane)
    ui::el(code, entry::kCF1Block) = nativeFn([](std::span<const Value>) {
      groupPickList(num(5), num(10), num(19), lgc(false));
      return Value();
    });
  // The column's width is written into the expression itself, so the text it yields fits the
  // column on any screen size.
  Value name = tables::tableColumn(heading, "LEFT(DENUM, " + std::to_string(width) + ")", width, false, 0);
  return Value::array({code, name});
}

// Reads the record number kept by the pane's browse, which may differ from where the table itself
// now stands.
std::uint32_t browsedRecord(const Value& pane) {
  return static_cast<std::uint32_t>(ui::elNum(ui::el(pane, ui::kWWork), entry::kKRecNo));
}

// The pane's table on the record it shows; false when it shows none.
bool onPaneRecord(const Value& pane, const char* alias) {
  dbf::Table& t = tableOf(alias);
  std::uint32_t rec = browsedRecord(pane);
  // A zero record or a zero screen row both mean that the pane has no line to act on.
  if (rec == 0 || ui::elNum(ui::el(pane, ui::kWParams), entry::kPRow) == 0) return false;
  // Moves the table to the browsed line. The operations read fields from the current record, so
  // they must call this first and stop when it is false.
  t.goTo(rec);
  return !t.eof();
}

// The pane on its table's current record, shown on row `row` at most (so
// the records before it stay in sight).
void refreshPane(const Value& pane, const char* alias, int row = 5) {
  dbf::Table& t = tableOf(alias);
  // The row is never greater than the record number: record 3 with row 5 goes on row 3, because
  // only two records can stand above it, while record 12 goes on row 5.
  if (!t.eof())
    ui::el(ui::el(pane, ui::kWParams), entry::kPRow) =
        num(std::min<double>(row, std::max<std::uint32_t>(1, t.recNo())));
  // At end of file 0 is passed, as there is no record to stand on.
  entry::yfRefrPos(pane, t.eof() ? 0 : t.recNo(), entry::Mode::kSelect);
  entry::yfRefrAll(pane, entry::Mode::kSelect);
}

// ---- The operations

// The view of a situation: its code, name, export letters (when the table
// has them), unit and factor.
Value situationWindow(const char* alias, const std::string& title) {
  // The field values are copied into the form's texts here, so the table must already be on the
  // wanted record, and a new window is needed after each move.
  dbf::Table& t = tableOf(alias);
  ValueVector items = {formSay(1, 1, "Cod situatie: " + fieldOf(t, "COD")),
                       formSay(2, 1, "Denumire:     " + fieldOf(t, "DENUM"))};
  if (t.fieldPos("VEXP") > 0) items.push_back(formSay(3, 1, "Variante de export:  " + fieldOf(t, "VEXP")));
  items.push_back(formSay(4, 1, "Unitate de masura:   " + fieldOf(t, "UM_DEN")));
  items.push_back(formSay(5, 1, "Factor de conversie: " + fieldOf(t, "UM_FCT")));
  return entry::newGetWindow(txt("O"), num(7), num(1), num(17), num(78), txt(title), txt("GET"),
                             Value::array(std::move(items)), {});
}

const char* paneAlias(bool packPane) { return packPane ? "psit" : "sitb"; }
// Needs a running screen, since it reads the panes through screen().
Value paneOf(bool packPane) { return packPane ? screen()->packPane : screen()->basePane; }

// VIZUALIZARE.
void viewSituation(bool packPane) {
  const char* alias = paneAlias(packPane);
  Value pane = paneOf(packPane);
  if (!onPaneRecord(pane, alias)) return;
  // PgDn and PgUp step the table itself: the next view shows the record it
  // is on now, and the pane follows it at the end.
  while (showUntilKey(situationWindow(alias, "Vizualizare situatie"), pane, true))
    if (tableOf(alias).eof()) break;
  // Passes the pane's present row instead of the default, so the line stays at about the same
  // height after viewing; the lower bound of 1 covers an unset row.
  refreshPane(pane, alias, std::max(1, static_cast<int>(ui::elNum(ui::el(pane, ui::kWParams), entry::kPRow))));
}

// STERGERE.
void deleteSituation() {
  if (!onPaneRecord(screen()->packPane, "psit")) return;
  AreaKeeper keep;
  Value w = situationWindow("psit", "Stergere situatie");
  // The situation is shown behind the question, so the user sees what is about to be deleted.
  ui::begWindow(w, {});
  std::string answer;
  bool yes = ui::query("Stergeti ? [D/N]: ", "DN", &answer) && answer == "D";
  if (yes) {
    wait();
    // psit is already held by the screen; these are the other three pack tables. They are opened
    // only after the answer and their holder goes out of scope before the pane is refreshed.
    ExclusiveTables open({"pgrs", "pdrd", "pcor"});
    // Both sources of text use "" for success, and tell shows nothing then.
    tell(open.ok() ? deletePackSituation(screen()->pack.name) : open.why());
  }
  ui::endWindow(w, {});
  // Runs after a refusal as well, which puts the table and the pane back in step.
  refreshPane(screen()->packPane, "psit");
}

// GETSITCODE with its valid VALCODE: the new code, or nothing when abandoned.
std::optional<std::string> askCode(const std::string& oldCode, bool import) {
  dbf::Table& src = tableOf(import ? "psit" : "sitb");
  rt::xpr::PrivateScope scope;
  // Starts on the old code, so confirming the field unchanged copies under the same code.
  scope.declare("X_GCOD", txt(oldCode));
  const char* target = import ? "sitb" : "psit";
  Value valid = nativeFn([target, import](std::span<const Value>) {
    std::string code = recordText("X_GCOD");
    // An empty code passes the check so that the form can be left; the caller then gets nothing,
    // as if the window had been abandoned.
    if (rt::xpr::trimRight(code).empty()) return lgc(refuse(""));
    // A code the target does not have needs no question. An existing one passes only with D, and
    // this is where overwriting is agreed to.
    if (!situationExists(target, code)) return lgc(refuse(""));
    std::string answer;
    std::string q = import ? "Situatie existenta in BD. Suprascrieti ? [D/N]: "
                           : "Situatie existenta in pachet. Suprascrieti ? [D/N]: ";
    bool yes = ui::query(q, "DN", &answer) && answer == "D";
    return lgc(refuse(yes ? "" : "Schimbati codul nou !"));
  });
  std::string name = fieldOf(src, "DENUM");
  // Long names are cut to 44 characters for the window.
  ValueVector items = {formSay(1, 1, "Denumire:  " + name.substr(0, std::min<size_t>(44, name.size()))),
                       formSay(3, 1, "Cod vechi: " + oldCode), formSay(4, 1, "Cod nou:   "),
                       formGet(4, 12, "X_GCOD", 0, "!!!!", entry::kStatusValid, valid)};
  Value w = entry::newGetWindow(txt("O"), num(7), num(10), num(16), num(69),
                                txt(import ? "Import din pachet in BD" : "Export din BD in pachet"), txt("GET"),
                                Value::array(std::move(items)), {});
  bool accepted = readWindow(w);
  // Must be read before the private scope ends. Only trailing blanks are removed, so a leading
  // blank remains part of the code.
  std::string code = rt::xpr::trimRight(recordText("X_GCOD"));
  if (!accepted || code.empty()) return std::nullopt;
  return code;
}

// COPIERE of one pane: the situation to the other side.
void copySituation(bool packPane) {
  const char* alias = paneAlias(packPane);
  if (!onPaneRecord(paneOf(packPane), alias)) return;
  AreaKeeper keep;
  wait();
  // Together with psit and sitb, which the screen holds, these make up the four tables of each
  // side. They stay open through the checks, the code question and the copy.
  ExclusiveTables open({"grsd", "drdb", "corb", "pgrs", "pdrd", "pcor"});
  if (!open.ok()) {
    tell(open.why());
    return;
  }
  // A pack that does not fit together takes and gives nothing: either way
  // the copy would spread its faults.
  std::string why = packIncoherence(screen()->pack.name);
  // The structure test applies to export alone and is skipped when the pack has already been
  // refused, so one message is shown.
  if (why.empty() && !packPane) why = exportStructureError();
  if (!why.empty()) {
    tell(why);
    return;
  }
  std::string oldCode = fieldOf(tableOf(alias), "COD");
  std::optional<std::string> code = askCode(oldCode, packPane);
  if (!code) return;
  wait();
  // The pane's side is the source: true copies from the pack into the database. The code may
  // differ from the one read above.
  std::string refusal = copySituationWhole(packPane, screen()->pack.name, *code);
  tell(refusal);
  // Both panes are redrawn whether or not the copy was refused, because either table may have been
  // moved on the way.
  refreshPane(screen()->basePane, "sitb", 5);
  refreshPane(screen()->packPane, "psit", 8);
  // Drops keys pressed during the copy, which would otherwise start another operation.
  rt::term::console().clearTypeAhead();
}

// REORGANIZARE: each pack file without its deleted records and in key
// order, through a copy in the temporary directory.
void reorganise() {
  auto& con = rt::term::console();
  const std::string& name = screen()->pack.name;
  Value w = entry::newGetWindow(
      txt("O"), num(6), num(20), num(16), num(59), txt("Reorganizare pachet"), txt("*"),
      Value::array({formSay(1, 1, "Nume pachet:  " + name), formSay(3, 1, "Reorganizare: " + packFileName(name, 'G'))}),
      {});
  // An empty pack is left alone before the window is shown or the table closed.
  if (tableOf("psit").recCount() == 0) return;
  ui::begWindow(w, {});
  // The screen's own psit is closed while its file is rewritten.
  int area = startup::areas().areaOf("psit");
  AreaKeeper keep;
  // The area number is remembered above so that psit can be reopened in the same area, where the
  // pane expects it.
  startup::areas().closeArea(area);
  std::string tmp = startup::slotInfo(startup::slotOf("tmp")).dir;
  for (int i = 0; i < 4; ++i) {
    // Names after the first are written directly under it. Window row 6 plus form row 3 puts the
    // first on screen row 9, so i = 1 lands on row 10; column 35 is 20 + 1 plus the 14 characters
    // of "Reorganizare: ".
    if (i > 0) con.writeText(6 + 4 + i - 1, 20 + 1 + 14, packFileName(name, kPackParts[i]));
    con.refresh();
    std::string why = reorganisePackFile(screen()->pack.dir, name, kPackParts[i], tmp);
    // A file that fails is reported and the loop goes on with the next one.
    tell(why);
  }
  std::string psit = startup::slotInfo(area).name;
  // The pane cannot work without psit, so failing to reopen it ends the program instead of
  // returning to the screen.
  if (!dbf::retryOrRaise([&] { return startup::areas().use(area, psit, "psit", 1, false); }, rt::xpr::kGenOpen, "USE"))
    startup::fatal(1, "Fisierul " + findPackFile(screen()->pack.dir, name, 'S') + " nu poate fi deschis !");
  ui::endWindow(w, {});
  // The rewrite drops and reorders records, so the earlier record number no longer names the same
  // situation; the pane starts again from the top.
  tableOf("psit").goTop();
  refreshPane(screen()->packPane, "psit");
  con.clearTypeAhead();
}

// ONKEY_F10: the pull-down of the pane's operations.
void operationsMenu(bool packPane) {
  dbf::Table& t = tableOf(paneAlias(packPane));
  ValueVector lines;
  auto line = [&](const char* caption, int shortcut, std::function<void()> fn) {
    // The action is copied into the block, so it outlives this function's local lambda. The block
    // returns true once the action is done.
    lines.push_back(ui::newPCmd(txt(caption), nativeFn([fn](std::span<const Value>) {
                                  fn();
                                  return lgc(true);
                                }),
                                {}, num(shortcut)));
  };
  // The lines are built at each call from the present record count, so a pane that has just become
  // empty offers no operations.
  if (t.recCount() > 0) {
    line("Copiere       Alt-C", key::altLetter('C'), [packPane] { copySituation(packPane); });
    line("Vizualizare   Alt-V", key::altLetter('V'), [packPane] { viewSituation(packPane); });
    if (packPane) {
      line("Stergere      Alt-S", key::altLetter('S'), [] { deleteSituation(); });
      line("Reorganizare  Alt-R", key::altLetter('R'), [] { reorganise(); });
    }
  }
  // The column places the menu over the pane it belongs to: 12 for the left one, 44 for the right.
  runPullDown(9, num(packPane ? 12 : 44), {}, "     Operatii      ", "*", lines, "Enter     - Executare operatie");
}

// Binds to one pane the same functions the menu runs, so a change to an operation serves both ways
// in. Deleting and reorganising are bound for the pack pane alone.
void paneKeys(const Value& pane, bool packPane) {
  auto fkey = [&](int code, const char* help, std::function<void()> fn) {
    ui::setKeyInTable(ui::el(pane, ui::kWFuncKeys),
                      ui::newKey(num(code), help ? txt(help) : Value(), nativeFn([fn](std::span<const Value>) {
                                   fn();
                                   return Value();
                                 })));
  };
  // Esc goes into the exit keys, not the function keys: its block yields false as the result of
  // leaving.
  ui::setKeyInTable(ui::el(pane, ui::kWExitKeys),
                    ui::newKey(num(key::kEsc), txt("Esc        - Revenire"),
                               nativeFn([](std::span<const Value>) { return lgc(false); })));
  fkey(key::kF10, "F10        - Meniu", [packPane] { operationsMenu(packPane); });
  // Enter does the same as F10 and has no help text, so the key list does not show the menu twice.
  fkey(key::kEnter, nullptr, [packPane] { operationsMenu(packPane); });
  fkey(key::altLetter('C'), "ALT-C      - Copiere", [packPane] { copySituation(packPane); });
  fkey(key::altLetter('V'), "ALT-V      - Vizualizare", [packPane] { viewSituation(packPane); });
  if (packPane) {
    fkey(key::altLetter('S'), "ALT-S      - Stergere", [] { deleteSituation(); });
    fkey(key::altLetter('R'), "ALT-R      - Reorganizare", [] { reorganise(); });
  }
}

// "Situatii in BD: " + the directory, a long one shortened from the left.
std::string baseTitle(const std::string& dbDir) {
  // A directory over 21 characters becomes three dots and its last 18, again 21. With the 16
  // characters of the prefix the title then takes the full 37.
  std::string dir = dbDir.size() > 21 ? "..." + dbDir.substr(dbDir.size() - 18) : dbDir;
  std::string title = "Situatii in BD: " + dir;
  // Centres shorter titles: a directory of 9 characters makes a title of 25 and gets 6 blanks in
  // front.
  int pad = std::max(0, (37 - static_cast<int>(title.size())) / 2);
  return std::string(static_cast<size_t>(pad), ' ') + title;
}

using rt::xpr::Args;
// Script arguments count from 1. Without a text argument the data directory is used.
Value fnOpImpExp(Args& a) { return lgc(openImportExport(a[1].isText() ? a[1].str() : startup::dataDir())); }
// Returns one {name, date} pair for each pack, from the current directory when no path is given.
Value fnGetPack(Args& a) {
  ValueVector out;
  for (const PackEntry& p : packsIn(a[1].isText() ? withoutSeparator(startup::osPath(trimmed(a[1]))) : "."))
    out.push_back(Value::array({txt(p.name), p.date ? Value::date(p.date) : Value::date(0)}));
  return Value::array(std::move(out));
}
// Gives {directory, name}, or an empty value when the choice was abandoned.
Value fnGetPackChoice(Args&) {
  std::optional<Pack> pack = choosePack();
  return pack ? Value::array({txt(pack->dir), txt(pack->name)}) : Value();
}
// Hands the typed name back unchanged, since the chosen one arrives through the keyboard buffer.
Value fnPackHelp(Args& a) {
  packHelp(a[1].isText() ? withoutSeparator(startup::osPath(trimmed(a[1]))) : ".", trimmed(a[2]));
  return a[2];
}
// The result says whether the path is good; the message is written to the second argument only
// when that was passed by reference.
Value fnPathValid(Args& a) {
  std::string why = pathError(a[1].isText() ? a[1].str() : "");
  if (a.isByRef(2)) a.assign(2, txt(why));
  return lgc(why.empty());
}
Value fnNameValid(Args& a) { return lgc(packNameValid(a[1].isText() ? a[1].str() : "")); }
// The third argument counts as true only when it is a logical true.
Value fnIsCompGrup(Args& a) {
  return lgc(groupsCompatible(trimmed(a[1]), trimmed(a[2]), a[3].isLogical() && a[3].logical()));
}
// An argument that is not a number is passed on as 0.
Value fnFldName(Args& a) { return txt(labelField(a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 0)); }
Value fnAppend(Args& a) {
  return lgc(
      appendMatching(trimmed(a[1]), trimmed(a[2]), a[3].isNumber() ? static_cast<std::uint32_t>(a[3].num()) : 0));
}
// Checks the currently selected area; when no table is open there, it passes without a message.
Value fnTstFld(Args& a) {
  rt::dbf::WorkAreas& areas = startup::areas();
  std::string why =
      areas.used() ? numberedFieldsError(areas.alias(), trimmed(a[1]), a[2].isNumber() ? rt::xpr::toInt(a[2].num()) : 0)
                   : "";
  tell(why);
  return lgc(why.empty());
}
// Creates the files without the question that ensurePack asks, and shows the reason on failure.
Value fnCreatePack(Args& a) {
  std::string why;
  bool ok = createPackFiles(withoutSeparator(startup::osPath(trimmed(a[1]))), trimmed(a[2]), &why);
  tell(why);
  return lgc(ok);
}

// The names on the left are those by which scripts call these functions, so renaming one breaks
// its callers.
constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"OP_IMPEXP", fnOpImpExp},        {"GETPACK", fnGetPack},       {"X_PATHVALID", fnPathValid},
    {"X_NAMEVALID", fnNameValid},     {"ISCOMPGRUP", fnIsCompGrup}, {"X_FLDNAME", fnFldName},
    {"X_APPEND", fnAppend},           {"TST_FLD", fnTstFld},        {"CREATEPACK", fnCreatePack},
    {"YTU_GETPACK", fnGetPackChoice}, {"PACKHELP", fnPackHelp},
};

}  // namespace

bool openImportExport(const std::string& dbDir) {
  rt::xpr::PrivateScope scope;
  // Declared in this call's scope, so the operation name disappears when the screen ends.
  scope.declare(vars::kXOper, txt("IEDESCR"));
  // The screen's state, seen by name from the general commands and scripts
  // that its operations run.
  for (const char* name : {"X_PACK", "X_OPEN", "X_WSITPACK", "X_WSITBD"}) scope.declare(name);
  // A refused access ends here with true, like each later early exit; the result does not tell
  // whether anything was transferred.
  if (!tables::accessTest("IEDESCR", "")) return true;
  std::optional<Pack> pack = choosePack();
  if (!pack) return true;
  rt::xpr::assignVariable("X_PACK", Value::array({txt(pack->dir), txt(pack->name)}));
  AreaKeeper keep;
  // Opened after choosePack, because that call decides which file psit stands for. The object
  // lives until the function returns, which keeps both tables held while the panes run.
  auto tables = std::make_unique<ExclusiveTables>(std::vector<std::string>{"psit", "sitb"});
  // Published before the success test, so X_OPEN is filled in either case.
  rt::xpr::assignVariable("X_OPEN", tables->saveList());
  if (!tables->ok()) {
    tell(tables->why());
    return true;
  }
  auto& con = rt::term::console();
  Screen s;
  s.pack = *pack;
  Screen* previous = screen();
  screen() = &s;
  // Declared after s and so destroyed before it: screen() stops pointing at the local state before
  // that state goes, also when an error unwinds the function. A nested call gives the outer screen
  // back.
  struct Restore {
    Screen* previous;
    ~Restore() { screen() = previous; }
  } restore{previous};

  std::string head = "Import/export descriere situatii";
  // With a last column of 79 the header is 74 wide, so the 32-character heading gets 21 blanks in
  // front.
  int width = std::max(static_cast<int>(head.size()), con.maxCol() - 5);
  int left = (width - static_cast<int>(head.size())) / 2;
  Value header = ui::newMessage(
      txt("I"), num(1), num(1), Value(), txt("FILE"),
      Value::array({txt(padTo(std::string(static_cast<size_t>(left), ' ') + head, static_cast<size_t>(width)))}));
  // The panes share the rows and split the columns around the middle: with a last column of 79
  // this one takes 1 to 38 and the other 40 to 78.
  s.packPane = entry::newFileWindow(txt("f"), num(5), num(1), num(con.maxRow() - 3), num(con.maxCol() / 2 - 1),
                                    txt("Situatii in pachetul: " + pack->name), txt("FILE"), paneColumns(true),
                                    Value::array({txt("psit"), Value(), num(5), Value()}));
  s.basePane = entry::newFileWindow(txt("f"), num(5), num(con.maxCol() / 2 + 1), num(con.maxRow() - 3),
                                    num(con.maxCol() - 1), txt(baseTitle(dbDir)), txt("FILE"), paneColumns(false),
                                    Value::array({txt("sitb"), Value(), num(5), Value()}));
  // The keys are attached before the windows are published and run, each pane with its own set.
  paneKeys(s.packPane, true);
  paneKeys(s.basePane, false);
  rt::xpr::assignVariable("X_WSITPACK", s.packPane);
  rt::xpr::assignVariable("X_WSITBD", s.basePane);
  bool packEmpty = tableOf("psit").recCount() == 0;
  // Windows count from 1 with the header first, so 2 is the pack pane and 3 the database pane.
  // Work starts in the database only when the pack is empty and the database is not.
  int start = packEmpty && tableOf("sitb").recCount() > 0 ? 3 : 2;
  ui::multiWindow(Value::array({header, s.packPane, s.basePane}), {}, num(start), {});
  return true;
}

void RegisterImportExport() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace utility
