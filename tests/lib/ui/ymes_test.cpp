// The bottom line: messages, waits, batch collection and the query.
#include <gtest/gtest.h>

#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/memvar.hpp"
#include "tests/lib/ui/ui_fixture.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace uitest {
namespace {

using namespace ui;
namespace key = rt::term::key;

TEST_F(UiTest, MessageWithAndWithoutWait) {
  Value r = rt::xpr::callFunction("Y_MESERR", std::vector<Value>{Value::text("Gresit")});
  EXPECT_EQ(r.str(), " ");
  EXPECT_NE(row(24).find("Gresit"), std::string::npos);
  // Typed after the signal: keys typed before the wait are dropped.
  backend->pushKey('k', 2000);
  r = rt::xpr::callFunction("Y_MESERR", std::vector<Value>{Value::text("Eroare  "), Value::number(0)});
  EXPECT_EQ(r.str(), "k");
  // After the wait the line holds what it held before.
  EXPECT_NE(row(24).find("Gresit"), std::string::npos);
  r = rt::xpr::callFunction("Y_MESHLP", std::vector<Value>{Value::text("Timp"), Value::number(2)});
  EXPECT_EQ(r.str(), std::string(1, '\0'));
}

// "Asteptati !" goes away when the program waits for a key, unless something
// else has been written over it meanwhile.
TEST_F(UiTest, TheWaitNoteLeavesTheBottomLineWhenTheProgramWaitsForAKey) {
  struct Case {
    const char* overwrite;  // written on the line after the note, or nullptr
    const char* shown;      // what the line holds during the key wait
  };
  for (Case c : {Case{nullptr, "Inainte"}, Case{"Altceva", "Altceva"}}) {
    SCOPED_TRACE(c.shown);
    rt::term::console().writeText(24, 0, std::string("Inainte") + std::string(73, ' '));
    showMessage(kLevelHelp, "Asteptati !", {});
    EXPECT_NE(row(24).find("Asteptati !"), std::string::npos);
    if (c.overwrite) rt::term::console().writeText(24, 0, std::string(c.overwrite) + std::string(73, ' '));
    backend->pushKey('x', 100);
    EXPECT_EQ(yInkey(0.0), 'x');
    EXPECT_EQ(row(24).find("Asteptati !"), std::string::npos);
    EXPECT_NE(row(24).find(c.shown), std::string::npos) << row(24);
  }
}

TEST_F(UiTest, WaitingMessageShowsEllipsis) {
  backend->pushKey('x', 2000);
  bool seen = false;
  rt::xpr::overrideFunction("Y_IDLE", [](rt::xpr::Args&) -> Value { return {}; });
  // Look at the line while the reader waits: the idle hook sees it.
  static std::string* captured;
  std::string line;
  captured = &line;
  rt::xpr::overrideFunction("Y_IDLE", [](rt::xpr::Args&) -> Value {
    rt::term::console().refresh();
    *captured = rt::term::console().textAt(24, 0, 80);
    return {};
  });
  showMessage(kLevelWarning, "Atentie  ", Value::number(0));
  seen = line.find("Atentie ...") != std::string::npos;
  EXPECT_TRUE(seen) << line;
  rt::xpr::overrideFunction("Y_IDLE", [](rt::xpr::Args&) -> Value { return {}; });
}

TEST_F(UiTest, MessageLongerThanTheScreenIsCut) {
  showMessage(kLevelHelp, std::string(100, 'z'), {});
  EXPECT_EQ(rt::term::console().textAt(24, 0, 80), std::string(80, 'z'));
}

TEST_F(UiTest, BatchModeCollectsWarningsAndErrors) {
  rt::xpr::PrivateScope scope;
  EXPECT_FALSE(rt::xpr::callFunction("Y_SETBAT", std::vector<Value>{Value::logical(true)}).logical());  // undeclared
  scope.declare("APELBAT", Value::logical(false));
  rt::xpr::callFunction("Y_SETBAT", std::vector<Value>{Value::logical(true)});
  EXPECT_EQ(rt::xpr::callFunction("Y_ERRBAT").num(), 0);
  EXPECT_TRUE(showMessage(kLevelWarning, "w1", {}).isNil());
  EXPECT_EQ(rt::xpr::callFunction("Y_ERRBAT").num(), 1);
  showMessage(kLevelHelp, "h", {});
  EXPECT_TRUE(showMessage(kLevelError, "e1", Value::number(0)).isNil());  // no wait in batch
  Value list = rt::xpr::callFunction("Y_MESBAT");
  ASSERT_EQ(list.arr()->size(), 2u);
  EXPECT_EQ((*list.arr())[0].str(), "*   w1");
  EXPECT_EQ((*list.arr())[1].str(), "*** e1");
  EXPECT_EQ(rt::xpr::callFunction("Y_ERRBAT").num(), 2);
  EXPECT_EQ(endMessage([] { rt::xpr::callFunction("Y_MESBAT", std::vector<Value>{Value::text("fara")}); }),
            "y_MesBat() -mesaj fara \"*\" in fata !");
  rt::xpr::callFunction("Y_SETBAT", std::vector<Value>{Value::logical(true), Value::logical(true)});
  EXPECT_EQ(endMessage([] { showMessage(kLevelError, "opreste", {}); }), "opreste");
}

TEST_F(UiTest, ButtonQueryShowsButtonsAndTakesALetter) {
  backend->pushText("n");
  std::string answer = "D";
  EXPECT_TRUE(query("Stergeti ? [D/N] : ", "DN", &answer));
  EXPECT_EQ(answer, "N");
  // The question without its list, then the buttons, the default first.
  backend->pushKeys({key::kEnter});
  answer = "D";
  static std::string line;
  rt::xpr::overrideFunction("Y_IDLE", [](rt::xpr::Args&) -> Value {
    line = rt::term::console().textAt(24, 0, 80);
    return {};
  });
  EXPECT_TRUE(query("Stergeti ? [D/N] : ", "DN", &answer));
  rt::xpr::overrideFunction("Y_IDLE", [](rt::xpr::Args&) -> Value { return {}; });
  EXPECT_EQ(answer, "D");
  EXPECT_NE(line.find("Stergeti ? <D>  N "), std::string::npos) << line;
  EXPECT_EQ(line.find("[D/N]"), std::string::npos);
}

TEST_F(UiTest, TextQueryCannotConfirmALetterOutsideTheList) {
  backend->setMousePresent(false);
  rt::term::installConsole(nullptr);
  auto b = std::make_unique<rt::term::HeadlessBackend>(25, 80);
  b->setMousePresent(false);
  backend = b.get();
  rt::term::installConsole(std::make_unique<rt::term::Console>(std::move(b)));
  backend->pushKeys({'x', key::kEnter, 'd', key::kEnter});
  std::string answer = "N";
  EXPECT_TRUE(query("Stergeti ? [D/N] : ", "DN", &answer));
  EXPECT_EQ(answer, "D");
  backend->pushKeys({key::kEsc});
  EXPECT_FALSE(query("Continuati ?", "DN", &answer));
}

}  // namespace
}  // namespace uitest
