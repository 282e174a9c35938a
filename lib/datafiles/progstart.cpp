/*
 * Drives a program's run from the start line on stdout to the shutdown commands, with the
 * program's own steps called through the hooks of StartSteps. runProgram does the common work in a
 * fixed order. The data files are settled only after the operator has been let in and the start-up
 * commands have run, and the global keys are installed after that, before the menu opens.
 * resolveDataFiles works on the list of configurable files and takes a file out by blanking its
 * code, which its later steps skip. The four registered functions let expressions reach the same
 * start and end services by name.
 */
#include "datafiles/progstart.hpp"

#include <cstdio>
#include <vector>

#include "commands/startcmds.hpp"
#include "datafiles/datafiles.hpp"
#include "datafiles/xinfo.hpp"
#include "definitions/datafilereg.hpp"
#include "definitions/rebuild.hpp"
#include "editors/ycalc.hpp"
#include "editors/yclndr.hpp"
#include "print/print.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/factory.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/progmain.hpp"
#include "startup/startup.hpp"
#include "startup/xsales.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/xaccesb.hpp"
#include "tools/textio.hpp"
#include "ui/menu.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace datafiles {

namespace {

namespace key = rt::term::key;
namespace vars = rt::xpr::vars;
using rt::xpr::Args;
using rt::xpr::Value;

constexpr char kBackgroundFill = '\xB0';  // light shade of code page 852

std::string product() { return startup::applIdentText(startup::kIdntProduct); }
std::string version() { return startup::applIdentText(startup::kIdntVersion); }

Value fnXEnd(Args&) {
  // An output file still open (the log of an upgrade whose script ended the
  // run) is written out and closed, so what it holds can be read.
  if (tools::currentOut().isOpen()) tools::currentOut().close();
  startup::writeStdout("\r\n" + product() + " " + version() + " sfirsit : " + startup::clockTime() + "\r\n");
  startup::exitProgram();
}
Value fnFirstScreen(Args&) { return startup::clearedFirstScreen(); }
Value fnInfGen(Args&) {
  startup::drawProgramStatusLine();
  return {};
}
Value fnEsc(Args&) { return startup::askProgramEnd(); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"X_END", fnXEnd}, {"X_FIRSTSCREEN", fnFirstScreen}, {"X_INFGEN", fnInfGen}, {"X_ESC", fnEsc}};

// A catalogue slot variable that names a slot.
bool slotGiven(const Value& v) { return v.isNumber() && v.num() > 0; }

// One flag for the whole run, shared by the calls of the notes key; it is set while the notes are
// on screen.
bool& notesRunning() {
  static bool running = false;
  return running;
}

}  // namespace

bool resolveDataFiles(bool definitionsNeedOption) {
  Value files = rt::xpr::variable(vars::kXFisiere);
  const int count = files.isArray() ? static_cast<int>(files.arr()->size()) : 0;
  // An empty code is the mark of an unavailable file: the slot loop further down passes over it.
  auto code = [&](int i) { return ui::elText(ui::el(files, i), definitions::kDfCode); };
  auto blank = [&](int i) { ui::el(ui::el(files, i), definitions::kDfCode) = Value::text(""); };
  for (int i = 1; i <= count; ++i) {
    if (code(i) != "J_") continue;
    definitions::selectDataFile(i);
    if (!slotGiven(rt::xpr::variable(vars::kFilJ))) blank(i);
  }
  for (const char* s : {"FIL_TFL", "FIL_CMPS", "FIL_CMPF", "FIL_CF", "FIL_FUNI"})
    if (rt::xpr::variable(s).isNil()) {
      // One missing definition table blanks the whole list, and the return comes before any names
      // are read or rights probed.
      for (int i = 1; i <= count; ++i) blank(i);
      return false;
    }
  if (!dataFileNames(rt::xpr::compileBlock("{|e| e[1] $ \"J_;\"}"))) startup::Y_END(1);
  if (startup::Y_SETACCESMODE() == "R") return false;
  std::vector<int> slots;
  // The slot variable's name is the prefix followed by the file code. Files with a blanked code or
  // without a positive slot number are not probed.
  for (int i = 1; i <= count; ++i)
    if (!code(i).empty())
      if (Value slot = rt::xpr::variable(vars::kFilPrefix + code(i)); slotGiven(slot))
        slots.push_back(rt::xpr::toInt(slot.num()));
  // The definition tables are probed along with the data files. FIL_APL joins them here although
  // its absence does not stop the loop above.
  for (const char* s : {"FIL_APL", "FIL_TFL", "FIL_CMPS", "FIL_CMPF", "FIL_CF", "FIL_FUNI"})
    if (Value v = rt::xpr::variable(s); slotGiven(v)) slots.push_back(rt::xpr::toInt(v.num()));
  startup::Y_GETACCESMODE(slots);
  // With definitionsNeedOption set and no option "$" the argument is true and forces read-only;
  // with the option present, or the flag unset, it is false.
  return startup::settleDefinitionAccess(definitionsNeedOption && !startup::companyOption("$"));
}

void installCommonGlobalKeys(const std::function<Value()>& developerTools) {
  if (startup::companyOption("$"))
    startup::globalKey(key::kCtrlF5, "Ctrl  F5   - Editare Comenzi/Utilitare", developerTools);
  startup::globalKey(key::kF7, "F7         - Informatii", [] {
    showInformation();
    return Value::logical(true);
  });
  startup::globalKey(key::kF8, "F8         - Imprimare", [] { return Value::logical(print::catalogueScreen()); });
  startup::globalKey(key::kF9, "F9         - Calculator", [] { return editors::calculator(Value()); });
  startup::globalKey(key::kShiftF9, "Shift F9   - Calendar  ",
                     [] { return editors::calendar(Value::number(2), Value::number(53), Value()); });
}

void installNotesKey() {
  startup::globalKey(key::kCtrlF1, "Ctrl F1    - Notite", [] {
    // Pressed again inside the notes, the key only beeps and returns nil instead of true.
    if (notesRunning()) {
      ui::beepKey();
      return Value();
    }
    notesRunning() = true;
    // The flag is cleared by a destructor, so an error thrown out of showNotes() cannot leave the
    // key blocked for the rest of the run.
    struct Reset {
      ~Reset() { notesRunning() = false; }
    } reset;
    showNotes();
    return Value::logical(true);
  });
}

int runProgram(const StartSteps& steps) {
  auto& settings = rt::xpr::settings();
  settings.insert = false;
  settings.confirm = true;
  settings.exclusive = true;
  startup::writeStdout(product() + " " + version() + " inceput : " + startup::clockTime());
  if (steps.terminal) {
    std::string why;
    // This comes before the recover sequence and Y_BEGIN, so a failed start simply returns. The
    // reason goes to stderr because there is no screen to show it on.
    if (!rt::term::startInteractiveTerminal(&why)) {
      std::fprintf(stderr, "\r\n%s are nevoie de un terminal: %s.\r\n", product().c_str(), why.c_str());
      return 1;
    }
  }
  // A BREAK out of the start-up ends the run without the shutdown commands.
  startup::runRecovered([&] {
    startup::Y_BEGIN(steps.dbDir,
                     rt::xpr::nativeBlock([](std::span<const Value>) { return startup::clearedFirstScreen(); }),
                     steps.terminal);
    if (steps.afterBegin) steps.afterBegin();
    // The last row follows the terminal: a maxRow() of 24 passes 23. The same value is handed to
    // endWindow after the menu, so it has to live that long.
    Value background =
        ui::newScreen(Value::text(""), Value::number(1), Value::number(rt::term::console().maxRow() - 1), Value(),
                      Value::text("BACKGROUND"), Value::array({Value::text(std::string(1, kBackgroundFill))}));
    ui::begWindow(Value(), background);
    startup::readCompanyRecords();
    startup::startMouse();
    startup::drawProgramStatusLine();
    // The operator's password, when one is set: a refusal ends the run.
    if (!tables::accessTest("", "")) startup::Y_END(1);
    commands::runStartCommands();
    const bool definitionsReadOnly = resolveDataFiles(steps.definitionsNeedOption);
    // What a killed change of a data file's fields left is finished before
    // anything packs or reindexes it.
    definitions::recoverAndSay("");
    // The optional hooks are tested before the call, since calling an empty std::function throws.
    if (steps.afterDataFiles) steps.afterDataFiles(definitionsReadOnly);
    if (steps.globalKeys) steps.globalKeys();
    if (steps.menu) steps.menu();
    ui::endWindow(Value(), background);
    commands::runEndCommands();
  });
}

void RegisterProgramStart() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace datafiles
