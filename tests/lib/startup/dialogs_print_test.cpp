// The windows of the start-up subsystem (the wait dialog and the end pop-up
// as options windows once the start has finished, plain alerts before), the
// code-page step of the start, the print-error rule of the error handler and
// FWRITELINE.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "runtime/term/key_codes.hpp"
#include "runtime/term/printer.hpp"
#include "runtime/xpr/compiler.hpp"
#include "startup/errorsys.hpp"
#include "startup_fixture.hpp"
#include "ui/userintf.hpp"

namespace starttest {
namespace {

using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace key = rt::term::key;

// What the screen showed at the waits of the last dialog.
rt::term::HeadlessBackend* shown = nullptr;
std::string dialogScreen;
bool dialogWasWindow = false;
void watchingIdle(std::string_view event) {
  if (shown && event == "<") {
    dialogScreen = shown->screenText();
    dialogWasWindow = !ui::activeWindow().isNil();
  }
}

class Dialogs : public World {
 protected:
  void SetUp() override {
    World::SetUp();
    buildDatabase({});
    shown = backend_;
    dialogScreen.clear();
    dialogWasWindow = false;
  }
  void TearDown() override {
    shown = nullptr;
    World::TearDown();
  }
  void started() {
    ASSERT_EQ(begin(), -1) << out_;
    startup::setIdleStandIn(watchingIdle);
  }
};

TEST_F(Dialogs, WaitDialogIsAnOptionsWindowAfterTheStartAndAPlainAlertBefore) {
  started();
  backend_->pushKey(key::kEnter, 1000);
  EXPECT_TRUE(startup::WAIT_FOR_LAN("Incerc sa blochez fisierul X"));
  EXPECT_TRUE(dialogWasWindow);
  EXPECT_NE(dialogScreen.find("Incerc sa blochez fisierul X"), std::string::npos) << dialogScreen;
  EXPECT_NE(dialogScreen.find(" Reluare    Abandon "), std::string::npos) << dialogScreen;
  backend_->pushKey(key::kRight, 1000);
  backend_->pushKey(key::kEnter);
  EXPECT_FALSE(startup::WAIT_FOR_LAN("X"));
  backend_->pushKey(key::kEsc, 1000);
  EXPECT_FALSE(startup::WAIT_FOR_LAN("X")) << "Esc is no retry";

  startup::resetStartupState();  // the start-up has not finished
  backend_->pushKey(key::kEnter, 1000);
  EXPECT_TRUE(startup::WAIT_FOR_LAN("Y"));
  EXPECT_FALSE(dialogWasWindow);
  EXPECT_NE(dialogScreen.find(" Reluare "), std::string::npos) << dialogScreen;
}

TEST_F(Dialogs, EndPopupShowsTitleAndLinesWithContinuare) {
  started();
  scope_->declare("APELBAT", Value::logical(false));
  backend_->pushKey(key::kEnter, 1000);
  Value lines = Value::array(ValueVector{Value::text("Eroare rulare comanda generala"), Value::text("EROARE: x"),
                                         Value::text("Comanda A1, sectiunea 2")});
  try {
    startup::Y_END(3, Value::text("x"), lines);
    FAIL();
  } catch (const startup::ProgramEnd& e) {
    EXPECT_EQ(e.exitCode, 3);
  }
  EXPECT_TRUE(dialogWasWindow);
  for (const char* t : {"Eroare rulare comanda generala", "EROARE: x", "Comanda A1, sectiunea 2", " Continuare "})
    EXPECT_NE(dialogScreen.find(t), std::string::npos) << t << "\n" << dialogScreen;
  EXPECT_EQ(out_.rfind("\r\n\r\nEroare rulare comanda generala\r\nEROARE: x\r\nComanda A1, sectiunea 2\r\n", 0), 0u)
      << out_;
}

TEST_F(Dialogs, CodePagesFromTheEnvironment) {
  struct Case {
    const char* term;
    const char* host;
    const char* wantTerm;
    const char* wantHost;
    bool warns;
  };
  const Case cases[] = {
      {"ro852 ", nullptr, "RO852", "", false},   // terminal alone, trimmed, upper case
      {nullptr, "RO852", "", "", false},         // a host page alone does nothing
      {"RO852", "HU852", "RO852", "HU852", false},
      {"ROWIN", "ROWIN", "ROWIN", "", true},     // the data stay in 852: refused, with a warning
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    if (c.term) setenv("Y_TERMCP", c.term, 1);
    if (c.host) setenv("Y_HOSTCP", c.host, 1);
    startup::setIdleStandIn(watchingIdle);
    int rc = begin();
    unsetenv("Y_TERMCP");
    unsetenv("Y_HOSTCP");
    ASSERT_EQ(rc, -1) << out_;
    EXPECT_EQ(startup::codePages().terminal, c.wantTerm) << c.wantTerm;
    EXPECT_EQ(startup::codePages().host, c.wantHost) << c.wantTerm;
    EXPECT_EQ(dialogScreen.find("Pagina de cod ROWIN (Y_HOSTCP) nu este acceptata") != std::string::npos, c.warns)
        << dialogScreen;
  }
}

// The print subsystem seen through its names: stubs record the calls.
struct PrintStubs {
  static inline bool goOn = true;
  static inline std::vector<std::string> calls;
  static inline std::function<void()> onDevOut;
};
std::string describe(const char* name, rt::xpr::Args& a) {
  std::string s = name;
  for (int i = 1; i <= a.count(); ++i) s += " " + (a[i].isText() ? "'" + a[i].str() + "'" : startup::detail_trim(rt::xpr::displayValue(a[i])));
  return s;
}
Value stubPrintTest(rt::xpr::Args& a) {
  PrintStubs::calls.push_back(describe("Y_PRINTTEST", a));
  return Value::logical(PrintStubs::goOn);
}
Value stubPrnStatus(rt::xpr::Args& a) {
  PrintStubs::calls.push_back(describe("Y_PRNSTATUS", a));
  return Value::number(0);
}
Value stubDevOut(rt::xpr::Args& a) {
  PrintStubs::calls.push_back(describe("Y_PDEVOUT", a));
  if (PrintStubs::onDevOut) PrintStubs::onDevOut();
  return {};
}

rt::xpr::ErrorPtr printError() {
  auto e = rt::xpr::makeError(rt::xpr::kGenPrint, "Eroare la scriere", "PRINT");
  e->canRetry = true;
  return e;
}

// "B": broke out; "T": retry.
std::string answer(const rt::xpr::ErrorPtr& e) {
  try {
    Value v = startup::Y_ERROR(e);
    return v.isLogical() && v.logical() ? "T" : "?";
  } catch (const rt::xpr::Break&) {
    return "B";
  }
}

TEST_F(Dialogs, PrintErrorRecoversTheLineRetriesOrAbandonsTheJob) {
  started();
  rt::xpr::overrideFunction("Y_PRINTTEST", stubPrintTest);
  rt::xpr::overrideFunction("Y_PRNSTATUS", stubPrnStatus);
  rt::xpr::overrideFunction("Y_PDEVOUT", stubDevOut);
  PrintStubs::calls.clear();

  // Outside a print line: retried.
  PrintStubs::goOn = true;
  EXPECT_EQ(answer(printError()), "T");
  EXPECT_EQ(PrintStubs::calls, (std::vector<std::string>{"Y_PRINTTEST .T."}));

  // Inside a line: the head goes back to the line's start and to its column
  // (on the printer: blanks from the start up to it), and the failing output
  // is left. The carriage return failing in turn is a nested print error:
  // retried, not recovered again.
  PrintStubs::calls.clear();
  ASSERT_TRUE(rt::term::openPrinter(db() + "PRN.TXT"));
  rt::term::OutputDevice device = rt::term::setOutputDevice(rt::term::OutputDevice::kPrinter);
  rt::term::setPrinterPos(3, 7);
  rt::xpr::PrivateScope line;
  line.declare("Y_XDEVOUTIND", Value::logical(true));
  std::string nested;
  PrintStubs::onDevOut = [&] { nested = answer(printError()); };
  EXPECT_EQ(answer(printError()), "B");
  PrintStubs::onDevOut = nullptr;
  EXPECT_EQ(nested, "T");
  EXPECT_EQ(PrintStubs::calls,
            (std::vector<std::string>{"Y_PRINTTEST .T.", "Y_PDEVOUT '\r' NIL .T.", "Y_PRINTTEST .T."}));
  EXPECT_EQ(rt::term::printerRow(), 3);
  EXPECT_EQ(rt::term::printerCol(), 7);
  rt::term::setOutputDevice(device);
  EXPECT_TRUE(rt::term::closePrinter());
  std::ifstream printed(db() + "PRN.TXT", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(printed), {}), std::string(7, ' '));

  // The user abandons: the job is marked abandoned and the output left.
  PrintStubs::calls.clear();
  PrintStubs::goOn = false;
  EXPECT_EQ(answer(printError()), "B");
  EXPECT_EQ(PrintStubs::calls, (std::vector<std::string>{"Y_PRINTTEST .T.", "Y_PRNSTATUS 10"}));

  // Without retry allowed a print error is a technical stop.
  auto noRetry = printError();
  noRetry->canRetry = false;
  try {
    startup::Y_ERROR(noRetry);
    FAIL();
  } catch (const startup::ProgramEnd& e) {
    EXPECT_EQ(e.exitCode, 3);
  }
}

TEST_F(Dialogs, FWriteLineEndsLinesWithTheHostNewline) {
  std::string path = db() + "OUT.TXT";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(startup::FWRITELINE(fd, "prima"), 6);
  rt::xpr::ValueVector args{Value::number(fd), Value::text("a doua")};
  EXPECT_EQ(rt::xpr::callFunction("FWRITELINE", args).num(), 7);
  ::close(fd);
  EXPECT_EQ(dir_.read("OUT.TXT"), "prima\na doua\n");
  rt::xpr::ValueVector bad{Value::number(-1), Value::text("x")};
  EXPECT_EQ(rt::xpr::callFunction("FWRITELINE", bad).num(), 0);
}

}  // namespace
}  // namespace starttest
