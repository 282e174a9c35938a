// Operation access control on the headless terminal: refusals, the blind
// password prompt and its three tries, the special password.
#include "tables/xaccesb.hpp"

#include "lib/startup/rec_fixture.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "startup/netlib.hpp"
#include "tests/lib/ui/ui_fixture.hpp"
#include "tools/ytools.hpp"
#include "ui/userintf.hpp"

namespace {

using rectest::Value;
using rt::xpr::ValueVector;
namespace key = rt::term::key;

std::string stored(const std::string& password) {
  std::string p = password;
  p.resize(10, ' ');
  return tools::scramble(p);
}

class AccessTest : public rectest::RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    setUpScreen();
    // Every key read records the screen, so what the prompt showed is seen.
    screens().clear();
    rt::xpr::overrideFunction("Y_IDLE", [](rt::xpr::Args&) -> Value {
      auto& c = rt::term::console();
      std::string all;
      for (int r = 0; r <= c.maxRow(); ++r) all += c.textAt(r, 0, c.maxCol() + 1) + "\n";
      screens().push_back(all);
      return {};
    });
    tables::RegisterAccess();
    tables::setPasswordPrompt({});
    startup::Y_SETACCESMODE("W");
    rt::xpr::declarePublic("Y_APPLCODE", Value::text("TAV"));
    rt::xpr::declarePublic("FIL_STAT", Value::number(1));
    rt::xpr::declarePublic("FIL_APL", Value::number(2));
    rt::xpr::declarePublic("Y_ACCESMODE", Value::array(ValueVector{Value::text("W"), Value::text("W")}));
    rt::xpr::declarePublic("Y_USERNAMES", Value::array(ValueVector{Value::text("Stare"), Value::text("Aplicatii")}));
  }
  void TearDown() override {
    rt::xpr::overrideFunction("Y_IDLE", [](rt::xpr::Args&) -> Value { return {}; });
    startup::Y_SETACCESMODE("W");
    rt::term::installConsole(nullptr);
    RecTest::TearDown();
  }
  // The window manager and the palettes the prompt and the box use.
  void setUpScreen() {
    auto b = std::make_unique<rt::term::HeadlessBackend>(25, 80);
    backend = b.get();
    rt::term::installConsole(std::make_unique<rt::term::Console>(std::move(b)));
    ui::resetWindowManager();
    ui::RegisterUi();
    ui::setPalettes({uitest::palette("BACKGROUND", "w/b"), uitest::palette("", "n/w"),
                     uitest::palette("HELP", "n/bg"), uitest::palette("WARNING", "w+/r"),
                     uitest::palette("ERROR", "w+/r")});
  }
  static std::vector<std::string>& screens() {
    static std::vector<std::string> s;
    return s;
  }
  static bool everShown(const std::string& text) {
    for (const auto& s : screens())
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
  void makeDb(const std::string& pw1Raw, const std::string& pw2Raw) {
    makeApl({{{"CODE", Value::text("TAV")}, {"PW1", Value::text(pw1Raw)}, {"PW2", Value::text(pw2Raw)}}});
    makeState("");
  }
  void typeAnswer(const std::string& text) {
    backend->pushText(text);
    backend->pushKey(key::kEnter);
  }
  // Runs a test that must stop in a box or prompt waiting for a key, and
  // returns the screen at that moment.
  std::string screenWhenWaiting(std::string_view oper, std::string_view param = "") {
    try {
      tables::accessTest(oper, param);
    } catch (...) {
      rt::term::console().refresh();
      std::string screen = backend->screenText();
      // The window left open by the interrupted wait is dropped.
      setUpScreen();
      return screen;
    }
    return "(no wait)";
  }
  void selectStat() { ASSERT_TRUE(rt::xpr::evaluateText("Y_USEALIAS('stat', {}, '')").logical()); }
  rt::term::HeadlessBackend* backend = nullptr;
};

TEST_F(AccessTest, WithoutPasswordsOnlyReadOnlyRulesRefuse) {
  makeDb("", "");
  for (const char* oper : {"", "V", "E", "A", "D", "P", "EXTRAG"}) EXPECT_TRUE(tables::accessTest(oper, "")) << oper;
  EXPECT_EQ(backend->pendingEvents(), 0u);
  // Read-only application: a view passes, an edit is refused with its name.
  startup::Y_SETACCESMODE("R");
  EXPECT_TRUE(tables::accessTest("V", ""));
  EXPECT_TRUE(tables::accessTest("P", ""));
  std::string screen = screenWhenWaiting("E");
  EXPECT_NE(screen.find("ACCES INTERZIS"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" Fisierul: Toate "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" Operatia: Modificare "), std::string::npos) << screen;
  for (const char* oper : {"A", "D", "EXTRAG", "CALCUL", "GOLIRE", "INIT"}) {
    backend->pushKey(key::kEsc, 1000);  // the box drops keys typed before it
    EXPECT_FALSE(tables::accessTest(oper, "")) << oper;
  }
  EXPECT_EQ(tables::operationName("INIT"), "Initializare");
}

TEST_F(AccessTest, ReadOnlyTableRefusesChangesOnIt) {
  makeDb("", "");
  rt::xpr::declarePublic("Y_ACCESMODE", Value::array(ValueVector{Value::text("R"), Value::text("W")}));
  selectStat();
  EXPECT_TRUE(tables::accessTest("V", ""));
  std::string screen = screenWhenWaiting("O");
  EXPECT_NE(screen.find(" Fisierul: Stare "), std::string::npos) << screen;
  backend->pushKey(key::kEnter, 1000);
  EXPECT_FALSE(tables::accessTest("D", ""));
}

TEST_F(AccessTest, ApplicationPasswordAskedOnceBlindAndUpperCase) {
  makeDb(stored("TAINA"), "");
  typeAnswer("taina");
  EXPECT_TRUE(tables::accessTest("V", ""));
  // While typing, the field showed one star per character and never the text.
  EXPECT_TRUE(everShown("Introduceti parola: *****     "));
  EXPECT_FALSE(everShown("TAINA"));
  EXPECT_FALSE(everShown("taina"));
  EXPECT_EQ(backend->screenText().find("TAINA"), std::string::npos);
  // No further prompt: nothing is queued and nothing waits.
  EXPECT_TRUE(tables::accessTest("E", ""));
  EXPECT_TRUE(tables::accessTest("", ""));
}

TEST_F(AccessTest, ThreeTries) {
  makeDb(stored("TAINA"), "");
  // The prompt shows its text while it waits.
  std::string screen = screenWhenWaiting("V");
  EXPECT_NE(screen.find("Introduceti parola:"), std::string::npos) << screen;
  // Esc before any answer: asked again at the next test.
  tables::resetAccess();
  backend->pushKey(key::kEsc);
  EXPECT_FALSE(tables::accessTest("V", ""));
  // Two wrong answers, then the right one, pass.
  typeAnswer("UNU");
  typeAnswer("DOI");
  typeAnswer("TAINA");
  EXPECT_TRUE(tables::accessTest("V", ""));
  EXPECT_EQ(backend->pendingEvents(), 0u);

  tables::resetAccess();
  typeAnswer("UNU");
  typeAnswer("DOI");
  typeAnswer("TREI");
  screens().clear();
  EXPECT_FALSE(tables::accessTest("V", ""));
  EXPECT_TRUE(everShown("Parola eronata !"));
  EXPECT_FALSE(everShown("TREI"));
  // From now on every test answers .F. silently (no prompt, no box).
  EXPECT_FALSE(tables::accessTest("V", ""));
  EXPECT_FALSE(tables::accessTest("E", ""));
}

TEST_F(AccessTest, SpecialPasswordForTheParameterText) {
  makeDb("", stored("SPECIAL"));
  selectStat();
  EXPECT_TRUE(tables::accessTest("V", "S_PARAM"));  // a view needs no special password
  typeAnswer("X");
  typeAnswer("Y");
  typeAnswer("Z");
  EXPECT_FALSE(tables::accessTest("E", "S_PARAM"));
  // Afterwards a refusal box, not a prompt.
  std::string screen = screenWhenWaiting("E", "S_PARAM");
  EXPECT_NE(screen.find("ACCES INTERZIS"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Parola speciala"), std::string::npos) << screen;
}

TEST_F(AccessTest, MissingApplicationsTableRefusesSilently) {
  makeState("");
  catalogue("APL");  // its file missing: the one open is abandoned
  rectest::abandonOpens(*backend, 1);
  EXPECT_FALSE(tables::accessTest("V", ""));
  EXPECT_FALSE(tables::accessTest("", ""));
  EXPECT_EQ(backend->pendingEvents(), 0u);
}

TEST_F(AccessTest, ValParolaAsAValidEmptiesTheFieldAndAbandonsAtTheThird) {
  rt::xpr::declarePublic("N", Value::number(1));
  EXPECT_FALSE(rt::xpr::evaluateText("X_VALPAROLA('A', 'B', @N)").logical());
  EXPECT_EQ(rt::xpr::findVariable("N")->num(), 2);
  EXPECT_EQ(rt::term::console().inkey(0), key::kCtrlY);
  EXPECT_FALSE(rt::xpr::evaluateText("X_VALPAROLA('A', 'B', @N)").logical());
  EXPECT_EQ(rt::term::console().inkey(0), key::kCtrlY);
  EXPECT_EQ(rt::term::console().inkey(0), key::kEsc);
  EXPECT_TRUE(rt::xpr::evaluateText("X_VALPAROLA('B', 'B', @N)").logical());
  EXPECT_EQ(rt::xpr::findVariable("N")->num(), 4);
  EXPECT_EQ(backend->pendingEvents(), 0u);
}

TEST_F(AccessTest, ValParolaCounts) {
  int attempts = 0;
  EXPECT_FALSE(tables::checkPassword("A", "B", &attempts));
  EXPECT_TRUE(tables::checkPassword("B", "B         ", &attempts));
  EXPECT_EQ(attempts, 2);
}

}  // namespace

// The utility's import/export of descriptions asks the special password
// once per run, whatever table is selected; after a third wrong answer the
// refusal box names the operation. A read-only run may not start it.
TEST_F(AccessTest, ImportExportOfDescriptionsAsksTheSpecialPassword) {
  makeDb("", stored("SPECIAL"));
  typeAnswer("special");
  EXPECT_TRUE(tables::accessTest("IEDESCR", ""));
  EXPECT_TRUE(tables::accessTest("IEDESCR", ""));
  EXPECT_EQ(backend->pendingEvents(), 0u);

  tables::resetAccess();
  typeAnswer("X");
  typeAnswer("Y");
  typeAnswer("Z");
  EXPECT_FALSE(tables::accessTest("IEDESCR", ""));
  std::string screen = screenWhenWaiting("IEDESCR");
  EXPECT_NE(screen.find(" Operatia: Import/export descriere "), std::string::npos) << screen;

  tables::resetAccess();
  startup::Y_SETACCESMODE("R");
  screen = screenWhenWaiting("IEDESCR");
  EXPECT_NE(screen.find("ACCES INTERZIS"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Parola speciala"), std::string::npos) << screen;
}
