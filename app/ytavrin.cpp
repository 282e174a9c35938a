#include "app/ytavrin.hpp"

#include "app/registerall.hpp"
#include "app/xaccesb.hpp"

#include <ctime>
#include <string>

#include "runtime/term/console.hpp"
#include "runtime/term/factory.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/xsales.hpp"
#include "startup/ylogop.hpp"
#include "startup/yvrmbeg.hpp"

namespace app {

namespace {

using rt::xpr::Value;
using rt::xpr::ValueVector;

constexpr const char* kProduct = "yTAVRIN";
constexpr const char* kVersion = "V 3.50.0";
constexpr unsigned char kBackgroundFill = 0xB0;  // light shade of code page 852

// The application's own catalogue slots, declared before the catalogue load
// so that it can fill them.
const char* const kPrivateSlots[] = {
    "FIL_SITB", "FIL_RNDB", "FIL_GRSD", "FIL_GRSI", "FIL_CORB", "FIL_DRDB", "FIL_BEXP", "FIL_BFIN",
    "FIL_D101", "FIL_CMPS", "FIL_CMPF", "FIL_TFL",  "FIL_DICT", "FIL_CSCH", "FIL_CF",   "FIL_FUNI",
    "FIL_STAT", "FIL_GCMD", "FIL_BDD",  "FIL_BDP",  "FIL_BDX",  "FIL_BSD",  "FIL_BSP",  "FIL_BSX",
    "FIL_BSA",  "FIL_J_",   "FIL_J_A",  "FIL_J_X"};

std::string nowHms() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

// X_END: the last step of every end of the run.
Value fnXEnd(rt::xpr::Args&) {
  startup::writeStdout(std::string("\r\n") + kProduct + " " + kVersion + " sfirsit : " + nowHms() + "\r\n");
  startup::exitProgram();
}

constexpr rt::xpr::FunctionEntry kAppFunctions[] = {{"X_END", fnXEnd}};

// The background screen: the window manager's when it is there, else a
// plain one drawn the same way.
void showBackground() {
  auto& con = rt::term::console();
  if (rt::xpr::hasFunction("Y_NEWSCREEN") && rt::xpr::hasFunction("Y_BEGWINDOW")) {
    Value args[] = {Value::text(""), Value::number(1), Value::number(0), Value::number(con.maxRow() - 1),
                    Value::number(con.maxCol()), Value(), Value::text("BACKGROUND"),
                    Value::array(ValueVector{Value::text(std::string(1, static_cast<char>(kBackgroundFill)))})};
    Value screen = rt::xpr::callFunction("Y_NEWSCREEN", args);
    Value begin[] = {Value(), screen};
    rt::xpr::callFunction("Y_BEGWINDOW", begin);
    return;
  }
  con.setColour("w/b");
  con.fill({1, 0, con.maxRow() - 1, con.maxCol()}, kBackgroundFill, con.colour(rt::term::ColourRole::kStandard));
  con.setColour("n/w");
  std::string title = std::string(" ") + kProduct + " " + kVersion;
  std::string line(static_cast<size_t>(con.maxCol() + 1), ' ');
  line.replace(1, title.size(), title);
  con.writeText(0, 0, line);
  std::string help = " Esc-Sfirsit program";
  std::string bottom(static_cast<size_t>(con.maxCol() + 1), ' ');
  bottom.replace(0, help.size(), help);
  con.writeText(con.maxRow(), 0, bottom);
  con.setColour("w/n");
  con.refresh();
}

// The company, application and state records (X_CITESTE also makes the state
// table's access mode the run's); then tables are shared for the rest of the
// run. A start that cannot read them ends with the reason and a non-zero code.
void readRecords() {
  Value args[] = {Value(), Value(), Value(), Value(), Value(), Value::logical(true)};
  Value ok = rt::xpr::callFunction("X_CITESTE", args);
  if (!ok.isLogical() || !ok.logical()) {
    std::string why = startup::companyCache().lastError;
    startup::Y_END(1, why.empty() ? Value() : Value::text(why));
  }
  rt::xpr::settings().exclusive = false;
}

}  // namespace

int MAIN(int argc, char** argv) {
  std::string dbDir = argc > 1 ? argv[1] : "";
  RegisterAll();
  rt::xpr::registerFunctions(kAppFunctions);

  rt::xpr::PrivateScope scope;
  scope.declare("Y_APPLCODE", Value::text("B"));
  scope.declare("Y_APPLIDNT",
                Value::array(ValueVector{Value::text("YTAVRIN"), Value::text(kProduct), Value::text(kVersion)}));
  scope.declare("Y_GRUPEUTIL", Value::text(""));
  for (const char* s : kPrivateSlots) scope.declare(s);
  scope.declare("APELBAT", Value::logical(false));
  rt::xpr::settings().exclusive = true;

  startup::writeStdout(std::string(kProduct) + " " + kVersion + " inceput : " + nowHms());
  rt::term::startTerminal();
  startup::Y_BEGIN(dbDir);
  showBackground();
  readRecords();
  // The operator's password, when one is set: a refusal ends the run.
  if (!accessTest("", "")) startup::Y_END(1);
  auto& con = rt::term::console();
  for (;;) {
    int key = con.inkey(0);
    if (key == rt::term::key::kEsc || (key == 0 && con.backend().name() == "null")) break;
  }
  startup::Y_END(0);
}

}  // namespace app
