#include "utility/ytavrinu.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>

#include "catalogues/csupl.hpp"
#include "commands/devtools.hpp"
#include "commands/gcmd.hpp"
#include "definitions/datafilereg.hpp"
#include "commands/startcmds.hpp"
#include "datafiles/datafiles.hpp"
#include "datafiles/libraryreg.hpp"
#include "datafiles/progstart.hpp"
#include "datafiles/xinfo.hpp"
#include "definitions/definitions.hpp"
#include "definitions/rebuild.hpp"
#include "editors/ycalc.hpp"
#include "editors/yclndr.hpp"
#include "editors/ymemo.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "print/print.hpp"
#include "print/xlsxml.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/factory.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/term/printer.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/stdlib.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/apllib.hpp"
#include "startup/errorsys.hpp"
#include "startup/netlib.hpp"
#include "startup/progmain.hpp"
#include "startup/startup.hpp"
#include "startup/xparam.hpp"
#include "startup/xsales.hpp"
#include "startup/ysubmemo.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/xaccesb.hpp"
#include "tools/bugs.hpp"
#include "tools/textio.hpp"
#include "tools/ytools.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/screen.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"
#include "utility/grsdu.hpp"
#include "utility/winapi.hpp"
#include "utility/ytuexp.hpp"
#include "utility/ytuinst.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace utility {

namespace {

namespace key = rt::term::key;
using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;

constexpr const char* kProduct = "yTAVRINU";
constexpr const char* kMenuTitle = "Utilitar yTAVRIN";
constexpr const char* kMenuError = "in structura de meniu !";

// The catalogue slots of the utility, declared before the catalogue load
// so that it fills them; the last four are the open pack's.
const char* const kPrivateSlots[] = {"FIL_STAT", "FIL_SITB", "FIL_RNDB", "FIL_GRSD", "FIL_GRSI", "FIL_CORB",
                                     "FIL_DRDB", "FIL_BEXP", "FIL_BFIN", "FIL_FILX", "FIL_GCMD", "FIL_CMPS",
                                     "FIL_CMPF", "FIL_TFL",  "FIL_DICT", "FIL_J_",   "FIL_J_A",  "FIL_J_X",
                                     "FIL_CF",   "FIL_FUNI", "FIL_PGRS", "FIL_PSIT", "FIL_PDRD", "FIL_PCOR"};

using rt::xpr::build::lgc;
using rt::xpr::build::num;
using rt::xpr::build::txt;
using rt::xpr::isTrue;
using rt::xpr::nativeBlock;

using rt::xpr::variable;

// ---- The helpers the library calls by name
// The utility has no modify-descriptions mode of its own: its options are
// the application's.
Value fnOptLoc(Args& a) {
  std::string letter = a[1].isText() ? a[1].str() : "";
  return lgc(startup::companyOption(letter));
}

Value fnBldMenu(Args& a) { return buildMenu(a[1]); }
Value fnCbUtil(Args& a) { return commandBlock(a[1].isText() ? a[1].str() : ""); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"X_OPTLOC", fnOptLoc},
    {"XBLDMENU", fnBldMenu},
    {"CB_UTIL", fnCbUtil},
};

// The utility's global keys: the shared ones, the developer tools without
// the main program's modes.
void installGlobalKeys() {
  datafiles::installCommonGlobalKeys([] {
    Value mode;
    commands::developerTools(false, false, "", &mode, false);
    return lgc(true);
  });
}

// Until an action answers .F. or Esc is confirmed. Unlike the main program
// the keys typed ahead are kept.
void runMenu(const Value& bar) {
  while (true) {
    rt::dbf::retryOrRaise([] { return startup::areas().unlockAll(); }, 0, "UNLOCK");
    Value r = ui::popupWindow(bar, {});
    if (r.isLogical() && !r.logical()) break;
    if (!isTrue(r)) continue;
    Value action = startup::chosenMenuAction(bar);
    if (!action.isBlock()) continue;
    Value v = rt::xpr::evalBlock(action);
    if (v.isLogical() && !v.logical()) break;
  }
}

}  // namespace

Value buildMenu(const Value& entries) {
  ValueVector items;
  const ValueVector empty;
  const ValueVector& list = entries.isArray() ? *entries.arr() : empty;
  auto kind = [](const Value& e) { return e.isArray() ? ui::elText(e, kMeKind) : std::string(); };
  if (list.empty() || kind(list[0]) != "M") startup::fatal(1, kMenuError);
  for (size_t i = 0; i < list.size();) {
    const Value& e = list[i++];
    if (kind(e) != "M") startup::fatal(1, kMenuError);
    if (e.arr()->size() >= kMenuEntrySize && isTrue(ui::el(e, kMeOn))) {
      items.push_back(ui::newBCmd(ui::el(e, kMeCaption), ui::el(e, kMeAction), {}, {}));
      continue;
    }
    ValueVector lines;
    for (; i < list.size() && kind(list[i]) != "M"; ++i) {
      const Value& c = list[i];
      if (kind(c) != "C") startup::fatal(1, kMenuError);
      if (c.arr()->size() >= kMeOn && ui::el(c, kMeOn).isLogical() && !ui::el(c, kMeOn).logical()) continue;
      lines.push_back(ui::newPCmd(ui::el(c, kMeCaption), ui::el(c, kMeAction), {}, {}));
    }
    if (!lines.empty()) items.push_back(ui::newBCmd(ui::el(e, kMeCaption), Value::array(std::move(lines)), {}, {}));
  }
  return Value::array(std::move(items));
}

Value commandBlock(const std::string& code) {
  return nativeBlock([code](std::span<const Value>) {
    if (commands::gcmdBegin(code, {}, {}, {}, lgc(true), true)) commands::gcmdRun();
    commands::gcmdEnd();
    return lgc(true);
  });
}

Value mainMenu(const std::string& dbDir) {
  ValueVector entries;
  entries.push_back(Value::array({txt("M"), txt(" Import/export descriere "), lgc(true),
                                  nativeBlock([dbDir](std::span<const Value>) {
                                    openImportExport(dbDir);
                                    return lgc(true);
                                  })}));
  // The utility's own general commands (hook "UU"); the database upgrade
  // X_UPDATE is run by name from such a command, never from a menu item.
  Value list = commands::gcmdList("UU");
  std::vector<std::pair<std::string, std::string>> commands;
  if (list.isArray())
    for (const Value& e : *list.arr())
      if (e.isArray() && e.arr()->size() >= entry::kCmdName)
        commands.emplace_back(ui::elText(e, entry::kCmdCode),
                              rt::xpr::trimBoth(ui::elText(e, entry::kCmdName), rt::xpr::kLineSpace));
  std::sort(commands.begin(), commands.end());
  if (!commands.empty()) {
    entries.push_back(Value::array({txt("M"), txt(" Utilitare ")}));
    for (const auto& [code, name] : commands)
      entries.push_back(Value::array({txt("C"), txt(name), lgc(true), commandBlock(code)}));
  }
  entries.push_back(Value::array(
      {txt("M"), txt(" Terminare"), lgc(true), nativeBlock([](std::span<const Value>) { return lgc(false); })}));
  auto& con = rt::term::console();
  Value bar = ui::newMenuBar(txt("O-"), num(1), num(0), num(con.maxCol()), txt(kMenuTitle), txt("MENU"),
                             buildMenu(Value::array(std::move(entries))), Value::array({num(1), num(0)}));
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys),
                    ui::newKey(num(key::kEnter), Value(), nativeBlock([](std::span<const Value>) { return lgc(true); })));
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys),
                    ui::newKey(num(key::kEsc), txt("Esc        - Terminare program"),
                               nativeBlock([](std::span<const Value>) { return startup::askProgramEnd(); })));
  return bar;
}

void RegisterUtility() {
  datafiles::RegisterLibraryFamilies(false);
  datafiles::RegisterDataFileFamilies(true);
  tables::RegisterAccess();
  RegisterUtilityTables();
  RegisterConsoleFunctions();
  RegisterInstall();
  RegisterImportExport();
  // The database upgrade X_UPDATE comes with the general commands (RegisterCommands).
  rt::xpr::registerFunctions(kFunctions);
}

int MAIN(int argc, char** argv) {
  const std::string dbDir = argc > 1 ? argv[1] : "";
  const std::string arg = argc > 2 ? argv[2] : "";
  const bool install = arg == "/u" || arg == "/U";
  // A file that reaches the size limit fails its write like a full disk
  // (and an installation then puts the database back) instead of killing
  // the run halfway through its writes.
  std::signal(SIGXFSZ, SIG_IGN);
  // The console's palette choice of CULORI.DBF is the main program's alone.
  ui::setMainApplication(false);
  RegisterUtility();

  rt::xpr::PrivateScope scope;
  startup::declareStartVariables(scope, kProduct, kPrivateSlots, install);
  datafiles::StartSteps steps;
  steps.dbDir = dbDir;
  // The installation shows nothing and waits for nobody: it runs on no
  // terminal at all, so it can be started from a script; a wrong option
  // ends before a screen too.
  steps.terminal = arg.empty();
  steps.afterBegin = [&] {
    if (install) {
      installShippedPack();
      startup::Y_END(0);
    }
    if (!arg.empty()) startup::Y_END(1, txt("Optiune invalida: " + arg));
    setUpConsole(kProduct, startup::dataDir());
    datafiles::installNotesKey();
  };
  steps.definitionsNeedOption = true;
  steps.globalKeys = installGlobalKeys;
  steps.menu = [&] { runMenu(mainMenu(dbDir)); };
  return datafiles::runProgram(steps);
}

}  // namespace utility
