// Every module state the program keeps is reset between tests: each reset
// function the sources define is registered under its module, and the
// reset of all state runs the higher layers before the ones they call into.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/compute/extrag.hpp"
#include "catalogues/bnrcurs.hpp"
#include "commands/devtools.hpp"
#include "commands/gcmd.hpp"
#include "commands/gcmdedit.hpp"
#include "commands/prgexec.hpp"
#include "editors/ycalc.hpp"
#include "editors/yclndr.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "print/print.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "startup/journal.hpp"
#include "startup/netlib.hpp"
#include "startup/ylogop.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/xaccesb.hpp"
#include "tools/pathval.hpp"
#include "tools/xlinux.hpp"
#include "tools/xtools.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace {

struct KnownReset {
  const char* function;
  const char* module;
  rt::xpr::StateReset reset;
};

// Taking each reset's address here also links every module into this
// program, so all their registrations are present.
const KnownReset kResets[] = {
    {"resetVariables", "runtime/xpr/memvar", rt::xpr::resetVariables},
    {"resetWindowManager", "ui/userintf", ui::resetWindowManager},
    {"resetKeys", "ui/ykeys", ui::resetKeys},
    {"resetMessages", "ui/ymes", ui::resetMessages},
    {"resetReader", "entry/getsys", entry::resetReader},
    {"resetBrowseCounters", "entry/fscroll", entry::resetBrowseCounters},
    {"resetStartupState", "startup/yvrmbeg", startup::resetStartupState},
    {"resetNetState", "startup/netlib", startup::resetNetState},
    {"resetLogState", "startup/ylogop", startup::resetLogState},
    {"resetJournalState", "startup/journal", startup::resetJournalState},
    {"resetDriveMappings", "tools/pathval", tools::resetDriveMappings},
    {"resetPrinterList", "tools/xlinux", tools::resetPrinterList},
    {"resetXtoolsState", "tools/xapptools", tools::resetXtoolsState},
    {"resetCalculator", "editors/ycalc", editors::resetCalculator},
    {"resetCalendar", "editors/yclndr", editors::resetCalendar},
    {"resetPrintState", "print/ypage", print::resetPrintState},
    {"resetDialog", "print/prtpap", print::resetDialog},
    {"resetScriptState", "commands/prgexec", commands::resetScriptState},
    {"resetGcmdState", "commands/gcmd", commands::resetGcmdState},
    {"resetSettings", "commands/gcmdedit", commands::resetSettings},
    {"resetDeveloperTools", "commands/devtools", commands::resetDeveloperTools},
    {"resetAccess", "tables/xaccesb", tables::resetAccess},
    {"resetBankRates", "catalogues/bnrcurs", catalogues::resetBankRates},
    {"resetUnitFactor", "app/compute/extrag", app::resetUnitFactor},
};

// Reset functions that are not a module's own: the one that runs them all,
// and switching the bold parts of a print job on again, an operation on the
// job, which the print state's reset renews whole.
const std::set<std::string> kNotModuleState = {"resetModuleState", "resetBold"};

// The names of the reset functions the sources of lib/, app/ and utility/
// define ("void resetX() {" at the start of a line).
std::set<std::string> resetFunctionsInSources() {
  const std::regex definition(R"(^void (reset[A-Z]\w*)\(\) \{)");
  std::set<std::string> names;
  for (const char* top : {"lib", "app", "utility"}) {
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::filesystem::path(YTAV_SOURCE_DIR) / top)) {
      if (entry.path().extension() != ".cpp") continue;
      std::ifstream in(entry.path());
      std::string line;
      std::smatch m;
      while (std::getline(in, line))
        if (std::regex_search(line, m, definition)) names.insert(m[1]);
    }
  }
  return names;
}

TEST(ModuleState, EveryResetTheSourcesDefineIsRegistered) {
  const std::vector<rt::xpr::ModuleStateReset> registered = rt::xpr::stateResets();
  for (const KnownReset& k : kResets) {
    auto it = std::find_if(registered.begin(), registered.end(),
                           [&](const rt::xpr::ModuleStateReset& e) { return e.module == k.module; });
    ASSERT_NE(it, registered.end()) << k.function << " is not registered as " << k.module;
    EXPECT_EQ(it->reset, k.reset) << k.module << " registers another function than " << k.function;
  }
  EXPECT_EQ(registered.size(), std::size(kResets)) << "a registration this test does not know";

  std::set<std::string> known = kNotModuleState;
  for (const KnownReset& k : kResets) known.insert(k.function);
  const std::set<std::string> defined = resetFunctionsInSources();
  EXPECT_GE(defined.size(), std::size(kResets));  // the scan itself found the sources
  for (const std::string& name : defined)
    EXPECT_TRUE(known.count(name)) << name << " resets state no registration covers";
}

TEST(ModuleState, HigherLayersAreResetBeforeTheOnesTheyCallInto) {
  std::vector<std::string> order;
  for (const rt::xpr::ModuleStateReset& e : rt::xpr::stateResets()) order.push_back(e.module);
  auto at = [&](const char* module) { return std::find(order.begin(), order.end(), module) - order.begin(); };
  EXPECT_EQ(order.front(), "app/compute/extrag");
  EXPECT_EQ(order.back(), "runtime/xpr/memvar");
  // The print job's reset gives the terminal its screen back; the window
  // manager's forgets the keys and messages.
  EXPECT_LT(at("print/ypage"), at("ui/userintf"));
  EXPECT_LT(at("ui/userintf"), at("runtime/xpr/memvar"));
}

// A test leaves state behind; the next one does not see it. Run in their
// written order they show the reset between tests; shuffled, the second may
// come first and then proves nothing, but passes.
TEST(ModuleStateBetweenTests, ATestLeavesStateBehind) {
  rt::xpr::declarePublic("LEFT_BY_A_TEST", rt::xpr::Value::number(1));
  EXPECT_TRUE(rt::xpr::findVariable("LEFT_BY_A_TEST"));
}

TEST(ModuleStateBetweenTests, TheNextTestDoesNotSeeIt) { EXPECT_FALSE(rt::xpr::findVariable("LEFT_BY_A_TEST")); }

}  // namespace
