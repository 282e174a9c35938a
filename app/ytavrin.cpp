#include "app/ytavrin.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "app/compute/corerr.hpp"
#include "app/formula/varnames.hpp"
#include "app/registerall.hpp"
#include "app/shell/cfform.hpp"
#include "tables/dictrec.hpp"
#include "catalogues/cschform.hpp"
#include "commands/devtools.hpp"
#include "commands/startcmds.hpp"
#include "datafiles/datafiles.hpp"
#include "datafiles/xinfo.hpp"
#include "definitions/datafilereg.hpp"
#include "definitions/fieldexpr.hpp"
#include "definitions/rebuild.hpp"
#include "editors/paramedit.hpp"
#include "editors/ycalc.hpp"
#include "editors/yclndr.hpp"
#include "entry/fscroll.hpp"
#include "print/print.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/factory.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memoline.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/errorsys.hpp"
#include "startup/netlib.hpp"
#include "startup/progmain.hpp"
#include "startup/startup.hpp"
#include "startup/xsales.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/grsdlib.hpp"
#include "tables/tablemod.hpp"
#include "tables/xaccesb.hpp"
#include "tools/bugs.hpp"
#include "tools/xtools.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/screen.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"

namespace app {

namespace {

namespace key = rt::term::key;
using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;

constexpr const char* kProduct = "yTAVRIN";
constexpr const char* kVersion = "V 3.50.0";
constexpr char kBackgroundFill = '\xB0';  // light shade of code page 852
constexpr char kHLine = '\xC4';           // horizontal line of code page 852
constexpr const char* kMainTitle = "Situatii si analize economico-financiare";

// The application's own catalogue slots, declared before the catalogue load
// so that it can fill them.
const char* const kPrivateSlots[] = {
    "FIL_SITB", "FIL_RNDB", "FIL_GRSD", "FIL_GRSI", "FIL_CORB", "FIL_DRDB", "FIL_BEXP", "FIL_BFIN",
    "FIL_D101", "FIL_CMPS", "FIL_CMPF", "FIL_TFL",  "FIL_DICT", "FIL_CSCH", "FIL_CF",   "FIL_FUNI",
    "FIL_STAT", "FIL_GCMD", "FIL_BDD",  "FIL_BDP",  "FIL_BDX",  "FIL_BSD",  "FIL_BSP",  "FIL_BSX",
    "FIL_BSA",  "FIL_J_",   "FIL_J_A",  "FIL_J_X"};

// X_FISIERE entries are numbered where the registry of data files is kept.
using definitions::kDfCode;
using definitions::kDfName;

// Module state of the run.
struct MainState {
  bool inMainMenu = false;
  Value options;                 // "$" while the modify-descriptions mode is on, else NIL
  std::optional<int> statusPalette;
  bool definitionsReadOnly = false;
  bool devStartArg = false;      // the start argument began with "$"
  bool notesRunning = false;
};
MainState& ms() {
  static MainState s;
  return s;
}

using rt::xpr::build::lgc;
using rt::xpr::build::num;
using rt::xpr::build::txt;
Value arr(ValueVector v) { return Value::array(std::move(v)); }
using rt::xpr::isTrue;

using rt::xpr::nativeBlock;

using rt::xpr::variable;

// A menu action: every action of the bar answers a logical, .T. to go on.
Value menuAction(std::function<bool()> action) {
  return nativeBlock([action](std::span<const Value>) -> Value { return lgc(action()); });
}

// The operation of a table of the table-module engine as a menu action.
Value tableAction(const char* alias, Value mode = {}) {
  return menuAction([alias, mode] {
    const TableDef* def = findTableDef(alias);
    if (!def) {
      ui::beepKey();
      return true;
    }
    return tableOp(*def, mode, Value());
  });
}

Value dataFiles() { return variable(vars::kXFisiere); }

void setCurrentDataFile(int entryNo) { definitions::selectDataFile(entryNo); }

// ---- End, first screen
Value fnXEnd(Args&) {
  startup::writeStdout(std::string("\r\n") + kProduct + " " + kVersion + " sfirsit : " + startup::clockTime() + "\r\n");
  startup::exitProgram();
}

Value fnFirstScreen(Args&) { return startup::clearedFirstScreen(); }

Value fnInfGen(Args&) {
  drawStatusLine();
  return {};
}
Value fnEsc(Args&) { return askEnd(); }
Value fnNrMaxCol(Args&) { return num(app::groupFormLabelRows()); }
Value today() { return Value::date(rt::xpr::localTimeNow().julianDay); }
Value fnDataCurenta(Args&) { return today(); }
Value fnOptLoc(Args& a) { return lgc(localOption(a[1].isText() ? a[1].str() : "")); }
Value fnCalcWidth(Args& a) { return num(calcWidth(a[1], a[2].isNumber() ? rt::xpr::toInt(a[2].num()) : 0)); }

// PULLDWNFISGEN(aItems, cCodes): one pull-down line per available data file
// whose code stands in cCodes, added to items.
Value pullDownDataFiles(Value items, const std::string& codes) {
  Value files = dataFiles();
  int count = files.isArray() ? static_cast<int>(files.arr()->size()) : 0;
  for (int i = 1; i <= count; ++i) {
    setCurrentDataFile(i);
    const Value& e = ui::el(files, i);
    std::string code = ui::elText(e, kDfCode);
    if (code.empty() || codes.find(code) == std::string::npos) continue;
    char op[32];
    std::snprintf(op, sizeof op, "PullDwnOp (%2d)", i);
    items.arr()->push_back(ui::newPCmd(ui::el(e, kDfName), definitions::compileFormula(op), {}, {}));
  }
  return items;
}

Value fnPullDwnFisGen(Args& a) {
  return pullDownDataFiles(a[1].isArray() ? a[1] : Value::array(), a[2].isText() ? a[2].str() : "");
}

constexpr rt::xpr::FunctionEntry kAppFunctions[] = {
    {"X_END", fnXEnd},           {"X_FIRSTSCREEN", fnFirstScreen}, {"X_INFGEN", fnInfGen},
    {"X_ESC", fnEsc},            {"X_NRMAXCOL", fnNrMaxCol},       {"DATACURENTA", fnDataCurenta},
    {"X_OPTLOC", fnOptLoc},      {"CALC_WIDTH", fnCalcWidth},      {"PULLDWNFISGEN", fnPullDwnFisGen},
};

// ---- Start-up steps
void declareVariables(rt::xpr::PrivateScope& scope) {
  scope.declare(vars::kYApplcode, txt("B"));
  scope.declare(vars::kYApplidnt, arr({txt("YTAVRIN"), txt(kProduct), txt(kVersion)}));
  scope.declare("Y_GRUPEUTIL", txt(""));
  for (const char* s : kPrivateSlots) scope.declare(s);
  for (const char* s : {vars::kXbSit, vars::kXbRind, vars::kXbCol}) scope.declare(s);
  scope.declare(vars::kXbError, num(0));
  rt::xpr::declarePublic(vars::kDatacurenta, Value());
  rt::xpr::declarePublic(vars::kDataappl, today());
  rt::xpr::declarePublic(vars::kPerioada, txt(""));
  rt::xpr::declarePublic(vars::kNumeperioada, txt(""));
  rt::xpr::declarePublic(vars::kBSitstr, lgc(false));
  rt::xpr::declarePublic(vars::kLsterr, num(0));
  rt::xpr::declarePublic(vars::kXActcor, lgc(false));
  for (int i = 1; i <= 9; ++i) rt::xpr::declarePublic("X_" + std::to_string(i));
  scope.declare(vars::kApelbat, lgc(false));
  scope.declare(vars::kXFisiere, arr({arr({txt("J_"), txt(""), txt(""), Value(), num(0)})}));
  scope.declare(vars::kXIndex, num(0));
  scope.declare(vars::kXFil, num(0));
}

Value showBackground() {
  auto& con = rt::term::console();
  Value screen = ui::newScreen(txt(""), num(1), num(con.maxRow() - 1), Value(), txt("BACKGROUND"),
                               arr({txt(std::string(1, kBackgroundFill))}));
  ui::begWindow(Value(), screen);
  return screen;
}

bool slotIsNumber(const char* name) { return variable(name).isNumber(); }

void setAllCodesUnavailable() {
  Value files = dataFiles();
  if (!files.isArray()) return;
  for (auto& e : *files.arr())
    if (e.isArray()) ui::el(e, kDfCode) = txt("");
}

// The configurable data files (only the notes file J_ for now): which are
// available, their names, and whether the definitions may be written.
void resolveDataFiles() {
  Value files = dataFiles();
  int count = files.isArray() ? static_cast<int>(files.arr()->size()) : 0;
  for (int i = 1; i <= count; ++i) {
    Value e = ui::el(files, i);
    if (ui::elText(e, kDfCode) != "J_") continue;
    setCurrentDataFile(i);
    Value fil = variable(vars::kFilJ);
    if (fil.isNil() || (fil.isText() && rt::xpr::trimBoth(fil.str(), rt::xpr::kLineSpace).empty())) ui::el(e, kDfCode) = txt("");
  }
  for (const char* s : {"FIL_TFL", "FIL_CMPS", "FIL_CMPF", "FIL_CF", "FIL_FUNI"})
    if (variable(s).isNil()) {
      setAllCodesUnavailable();
      return;
    }
  Value selector = rt::xpr::compileBlock("{|e| e[1] $ \"J_;\"}");
  if (!datafiles::dataFileNames(selector)) startup::Y_END(1);
  if (startup::Y_SETACCESMODE() == "R") return;
  std::vector<int> slots;
  for (int i = 1; i <= count; ++i) {
    std::string code = ui::elText(ui::el(files, i), kDfCode);
    if (code.empty()) continue;
    Value slot = variable(vars::kFilPrefix + code);
    if (slot.isNumber()) slots.push_back(rt::xpr::toInt(slot.num()));
  }
  for (const char* s : {"FIL_APL", "FIL_TFL", "FIL_CMPS", "FIL_CMPF", "FIL_CF", "FIL_FUNI"})
    if (Value v = variable(s); v.isNumber()) slots.push_back(rt::xpr::toInt(v.num()));
  startup::Y_GETACCESMODE(slots);
  auto setMode = [](std::string_view alias, const char* mode) {
    if (int slot = startup::slotOf(alias); slot > 0) startup::setAccessMode(slot, mode);
  };
  if (startup::slotAccessMode("cmpf") == "R" || startup::slotAccessMode("cmps") == "R" ||
      startup::slotAccessMode("tfl") == "R") {
    for (const char* a : {"cmpf", "cmps", "tfl"}) setMode(a, "R");
    ms().definitionsReadOnly = true;
  }
  if (startup::slotAccessMode("funi") == "R" || startup::slotAccessMode("cf") == "R")
    for (const char* a : {"funi", "cf"}) setMode(a, "R");
}

// The modify-descriptions mode, decided once. It needs the "$" start argument
// AND the application option "$": a start argument alone must not open the
// definitions for writing on a database whose owner did not allow it.
void decideDescriptionMode(const std::string& mode) {
  bool asked = !mode.empty() && mode[0] == '$';
  bool on = asked && startup::Y_SETACCESMODE() != "R" && !ms().definitionsReadOnly &&
            startup::companyOption("$");
  Value options = ms().options;
  commands::setDescriptionMode("<", on, &options);
  ms().options = options;
}

void installGlobalKeys() {
  startup::globalKey(key::kF4, "F4         - Insumare coloana selectata", []() {
    entry::sumColumn();
    return Value();
  });
  startup::globalKey(key::kShiftF4, "Shift F4   - Afisare continut coloana", []() {
    entry::showColumnContents();
    return Value();
  });
  startup::globalKey(key::kCtrlF4, "Ctrl  F4   - Vizualizare campuri", []() {
    tools::viewFields();
    return lgc(true);
  });
  if (startup::companyOption("$"))
    startup::globalKey(key::kCtrlF5, "Ctrl  F5   - Editare Comenzi/Utilitare", []() {
      // The developer password is always asked: a "$" start argument does
      // not stand in for it. The mode comes back when the pull-down
      // switches it.
      Value options = ms().options;
      commands::developerTools(ms().inMainMenu, ms().definitionsReadOnly, localOption("$") ? "$" : "", &options, false);
      ms().options = options;
      return lgc(true);
    });
  startup::globalKey(key::kF7, "F7         - Informatii", []() {
    datafiles::showInformation();
    return lgc(true);
  });
  startup::globalKey(key::kF8, "F8         - Imprimare", []() { return lgc(print::catalogueScreen()); });
  startup::globalKey(key::kF9, "F9         - Calculator", []() { return editors::calculator(Value()); });
  startup::globalKey(key::kShiftF9, "Shift F9   - Calendar  ",
                     []() { return editors::calendar(num(2), num(53), Value()); });
  startup::globalKey(key::kF5, "F5         - Lista de erori", []() {
    Value kind = variable(vars::kLsterr);
    COREXTR_VIZ(kind.isNumber() ? rt::xpr::toInt(kind.num()) : -1);
    return Value();
  });
  startup::globalKey(key::kCtrlF1, "Ctrl F1    - Notite", []() {
    if (ms().notesRunning) {
      ui::beepKey();
      return Value();
    }
    ms().notesRunning = true;
    struct Reset {
      ~Reset() { ms().notesRunning = false; }
    } reset;
    datafiles::showNotes();
    return Value::logical(true);
  });
}

Value pcmd(const char* caption, Value block) { return ui::newPCmd(txt(caption), block, {}, {}); }
Value bcmd(const char* caption, Value action) { return ui::newBCmd(txt(caption), action, {}, {}); }

// One menu action. A fault of the C++ library inside it goes to the run's
// error handler as an error object, like any other run-time error, so the
// terminal is given back and the error log written.
Value runAction(const Value& action) {
  rt::xpr::ErrorPtr fault;
  try {
    return rt::xpr::evalBlock(action);
  } catch (const rt::xpr::Error&) {
    throw;
  } catch (const rt::xpr::Break&) {
    throw;
  } catch (const std::exception& ex) {
    fault = rt::xpr::errorFromException(ex, "MAIN");
    if (!fault) throw;
  }
  fault->canDefault = true;
  rt::xpr::raiseError(fault);
  return Value();
}

void runMainMenu(const Value& bar) {
  auto& con = rt::term::console();
  bool goOn = true;
  while (goOn) {
    rt::dbf::retryOrRaise([] { return startup::areas().unlockAll(); }, 0, "UNLOCK");
    con.clearTypeAhead();
    ms().inMainMenu = true;
    Value r = ui::popupWindow(bar, {});
    ms().inMainMenu = false;
    if (r.isLogical() && !r.logical()) break;
    if (!isTrue(r)) continue;
    Value action = startup::chosenMenuAction(bar);
    if (!action.isBlock()) continue;
    Value v = runAction(action);
    goOn = !(v.isLogical() && !v.logical());
  }
}

}  // namespace

// ---- Status line, Esc question, helpers
void drawStatusLine() {
  Value period = variable(vars::kDatacurenta);
  std::string suffix;
  if (!period.isNil()) suffix = " / " + (period.isText() ? period.str() : rt::xpr::displayValue(period));
  startup::drawStatusLine(kProduct, suffix, &ms().statusPalette);
}

Value askEnd() { return startup::askProgramEnd(); }

int calcWidth(const Value& codes, int defaultWidth) {
  int width = defaultWidth;
  Value files = dataFiles();
  if (!codes.isArray() || !files.isArray()) return width;
  for (const auto& c : *codes.arr()) {
    if (!c.isText()) continue;
    for (const auto& e : *files.arr()) {
      if (!e.isArray() || !ui::elText(e, kDfCode).starts_with(c.str())) continue;
      width = std::max(width, static_cast<int>(ui::elText(e, kDfName).size()));
      break;
    }
  }
  return width;
}

bool localOption(std::string_view letter) {
  if (letter == "R") return !rt::xpr::settings().exclusive;
  bool option = startup::companyOption(letter);
  if (letter == "$") return option && ms().options.isText() && ms().options.str() == "$";
  return option;
}

Value buildMainMenu() {
  ValueVector descr{pcmd("Grupe de situatii", tableAction("grsd")), pcmd("Situatii", tableAction("sitb", txt("DEF"))),
                    pcmd("Rinduri", tableAction("drdb")), pcmd("Corelatii", tableAction("corb"))};
  ValueVector items{bcmd(" Operatii curente ", tableAction("grsd", txt("OP-CRT"))),
                    bcmd(" Descriere situatii ", arr(std::move(descr)))};
  Value rates = menuAction([] {
    exchangeRatesOp(Value());
    return true;
  });
  Value constants = menuAction([] {
    constantsOp(Value());
    return true;
  });
  Value dictionary = menuAction([] { return dictionaryOp(Value()); });
  Value params = menuAction([] {
    editors::paramOp("E", "S_PARAM", "Parametri");
    return true;
  });
  if (slotIsNumber("FIL_CSCH")) items.push_back(bcmd(" Cataloage ", arr({pcmd("Cursusri de schimb", rates)})));
  Value config = Value::array();
  if (slotIsNumber("FIL_CF")) config.arr()->push_back(pcmd("Constante", constants));
  if (slotIsNumber("FIL_DICT")) config.arr()->push_back(pcmd("Dictionar", dictionary));
  config.arr()->push_back(pcmd("Parametri", params));
  Value files = dataFiles();
  bool anyNotes = false;
  if (files.isArray())
    for (const auto& e : *files.arr()) {
      std::string code = ui::elText(e, kDfCode);
      if (!code.empty() && std::string("J_;").find(code) != std::string::npos) anyNotes = true;
    }
  if (anyNotes) {
    Value nothing = nativeBlock([](std::span<const Value>) -> Value { return lgc(true); });
    std::string line(static_cast<size_t>(calcWidth(arr({txt("J_")}), 9)), kHLine);
    config.arr()->push_back(ui::newPCmd(txt(line), nothing, {}, {}));
    config = pullDownDataFiles(config, "J_;");
  }
  items.push_back(bcmd(" Configurare ", config));
  items.push_back(bcmd(" Terminare ", nativeBlock([](std::span<const Value>) -> Value { return lgc(false); })));
  auto& con = rt::term::console();
  Value bar = ui::newMenuBar(txt("O-"), num(1), num(0), num(con.maxCol()), txt(kMainTitle), txt("MENU"),
                             arr(std::move(items)), arr({num(1), num(0)}));
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys), ui::newKey(num(key::kEnter), Value(), nativeBlock([](std::span<const Value>) -> Value { return lgc(true); })));
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys),
                    ui::newKey(num(key::kEsc), txt("Esc        - Terminare program"),
                               nativeBlock([](std::span<const Value>) -> Value { return askEnd(); })));
  return bar;
}

void RegisterMainProgram() { rt::xpr::registerFunctions(kAppFunctions); }

int MAIN(int argc, char** argv) {
  std::string dbDir = argc > 1 ? argv[1] : "";
  std::string mode = argc > 2 ? argv[2] : "";
  RegisterAll();
  RegisterMainProgram();

  rt::xpr::PrivateScope scope;
  declareVariables(scope);
  auto& settings = rt::xpr::settings();
  settings.insert = false;
  settings.confirm = true;
  settings.exclusive = true;

  startup::writeStdout(std::string(kProduct) + " " + kVersion + " inceput : " + startup::clockTime());
  std::string why;
  if (!rt::term::startInteractiveTerminal(&why)) {
    std::fprintf(stderr, "\r\n%s are nevoie de un terminal: %s.\r\n", kProduct, why.c_str());
    return 1;
  }
  // A BREAK out of the start-up ends the run without the shutdown commands.
  startup::runRecovered([&] {
    startup::Y_BEGIN(dbDir, nativeBlock([](std::span<const Value>) -> Value { return startup::clearedFirstScreen(); }));
    Value background = showBackground();
    startup::readCompanyRecords();
    startup::startMouse();
    drawStatusLine();
    // The operator's password, when one is set: a refusal ends the run.
    if (!accessTest("", "")) startup::Y_END(1);
    runStartCommands();
    resolveDataFiles();
    // What a killed change of a data file's fields left is finished now.
    definitions::recoverAndSay("");
    decideDescriptionMode(mode);
    installGlobalKeys();
    Value bar = buildMainMenu();
    runMainMenu(bar);
    ui::endWindow(Value(), background);
    commands::runEndCommands();
  });
}

}  // namespace app
