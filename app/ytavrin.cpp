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
#include "datafiles/progstart.hpp"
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
  bool definitionsReadOnly = false;
  bool devStartArg = false;      // the start argument began with "$"
};
MainState& ms() {
  static MainState s;
  return s;
}

using rt::xpr::build::lgc;
using rt::xpr::build::num;
using rt::xpr::build::txt;
using rt::xpr::build::arr;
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
    const tables::TableDef* def = tables::findTableDef(alias);
    if (!def) {
      ui::beepKey();
      return true;
    }
    return tables::tableOp(*def, mode, Value());
  });
}

Value dataFiles() { return variable(vars::kXFisiere); }

void setCurrentDataFile(int entryNo) { definitions::selectDataFile(entryNo); }

// ---- The helpers the library calls by name
Value fnNrMaxCol(Args&) { return num(tables::groupFormLabelRows()); }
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
    {"X_NRMAXCOL", fnNrMaxCol}, {"DATACURENTA", fnDataCurenta},   {"X_OPTLOC", fnOptLoc},
    {"CALC_WIDTH", fnCalcWidth}, {"PULLDWNFISGEN", fnPullDwnFisGen},
};

// ---- Start-up steps
// The main program's own variables, beside those both programs declare: the
// groups of the operator, the cell being computed, the loaded situation's
// structure, the kind of the last error list and the scripts' X_1..X_9.
void declareVariables(rt::xpr::PrivateScope& scope) {
  startup::declareStartVariables(scope, kProduct, kPrivateSlots, false);
  scope.declare("Y_GRUPEUTIL", txt(""));
  for (const char* s : {vars::kXbSit, vars::kXbRind, vars::kXbCol}) scope.declare(s);
  scope.declare(vars::kXbError, num(0));
  rt::xpr::declarePublic(vars::kBSitstr, lgc(false));
  rt::xpr::declarePublic(vars::kLsterr, num(0));
  for (int i = 1; i <= 9; ++i) rt::xpr::declarePublic("X_" + std::to_string(i));
}

bool slotIsNumber(const char* name) { return variable(name).isNumber(); }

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
  datafiles::installCommonGlobalKeys([]() {
    // The developer password is always asked: a "$" start argument does
    // not stand in for it. The mode comes back when the pull-down
    // switches it.
    Value options = ms().options;
    commands::developerTools(ms().inMainMenu, ms().definitionsReadOnly, localOption("$") ? "$" : "", &options, false);
    ms().options = options;
    return lgc(true);
  });
  startup::globalKey(key::kF5, "F5         - Lista de erori", []() {
    Value kind = variable(vars::kLsterr);
    COREXTR_VIZ(kind.isNumber() ? rt::xpr::toInt(kind.num()) : -1);
    return Value();
  });
  datafiles::installNotesKey();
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
    catalogues::exchangeRatesOp(Value());
    return true;
  });
  Value constants = menuAction([] {
    constantsOp(Value());
    return true;
  });
  Value dictionary = menuAction([] { return tables::dictionaryOp(Value()); });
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
  const std::string mode = argc > 2 ? argv[2] : "";
  RegisterAll();
  RegisterMainProgram();

  rt::xpr::PrivateScope scope;
  declareVariables(scope);
  datafiles::StartSteps steps;
  steps.dbDir = argc > 1 ? argv[1] : "";
  steps.afterDataFiles = [&mode](bool definitionsReadOnly) {
    ms().definitionsReadOnly = definitionsReadOnly;
    decideDescriptionMode(mode);
  };
  steps.globalKeys = installGlobalKeys;
  steps.menu = [] { runMainMenu(buildMainMenu()); };
  return datafiles::runProgram(steps);
}

}  // namespace app
