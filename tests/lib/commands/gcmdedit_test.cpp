// The general command editor on a started database: the .PRGH text and its
// structure errors, export then import giving back the same bytes (memo
// lines in CR LF, code page 852 letters), an import refused without a
// change, the uniqueness of open codes on addition, and the form's edits
// and deletions with the update counter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string_view>

#include "app/registerall.hpp"
#include "commands/devtools.hpp"
#include "commands/gcmdedit.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "tests/lib/startup/startup_fixture.hpp"
#include "ui/userintf.hpp"
#include "support/demo_layouts.hpp"

namespace {

using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace key = rt::term::key;

// Letters of code page 852 (s and t with comma, a with breve) and lines in CR LF.
const std::string kScript = "// \xE7" "colire \xFB" "i \xC7" "\r\nOUT := 'x'\r\n\r\nRETURN\r\n";

TEST(PrghText, ExportWritesNineKeysAndImportPadsThemAgain) {
  commands::GcmdText c;
  c.cod = "EXP1  ";
  c.nume = "Export test                   ";
  c.aplic = "BU        ";
  auto pad = [](std::string s) {
    s.resize(50, ' ');
    return s;
  };
  c.expl = {pad("Prima \xE7"), pad(""), pad(""), pad("Ultima")};
  c.desch = "N";
  c.cmd = kScript;
  std::string text = commands::gcmdExportText(c);
  EXPECT_EQ(text.substr(0, text.find("CMD")),
            "COD  =EXP1\r\nNUME =Export test\r\nAPLIC=BU\r\nEXPL1=Prima \xE7\r\nEXPL2=\r\nEXPL3=\r\nEXPL4=Ultima\r\n"
            "DESCH=N\r\n");
  commands::GcmdText back;
  ASSERT_EQ(commands::gcmdImportText(text, &back), 0);
  EXPECT_EQ(back.cod, c.cod);
  EXPECT_EQ(back.nume, c.nume);
  EXPECT_EQ(back.aplic, c.aplic);
  EXPECT_EQ(back.expl, c.expl);
  EXPECT_EQ(back.desch, "N");
  EXPECT_EQ(back.cmd, kScript);
}

TEST(PrghText, ImportTakesWhatItFindsAndRefusesABrokenStructure) {
  struct Case {
    std::string_view text;
    int errorLine;
    const char* code;  // of the buffer afterwards ("OLD   " unchanged)
    const char* cmd;
  };
  const std::vector<Case> cases = {
      // A plain script: the code stays, the whole file is the text.
      {"OUT := 1\r\nRETURN", 0, "OLD   ", "OUT := 1\r\nRETURN"},
      // Keys in order, some left out; the rest of the CMD line is ignored.
      {"COD  =new\r\nDESCH=Da\r\nCMD  =ignorat\r\nA\r\n", 0, "new   ", "A\r\n"},
      {"COD  =TOOLONGCODE\r\nB", 0, "TOOLON", "B"},
      // A key line without its CR LF, and the CMD line without one.
      {"COD  =X", 1, "OLD   ", "vechi"},
      {"COD  =X\r\nNUME =Nume\n", 2, "OLD   ", "vechi"},
      {"COD  =X\r\nCMD  =", 2, "OLD   ", "vechi"},
      // Nothing, or a binary file: no command.
      {"", 1, "OLD   ", "vechi"},
      {"\x1A", 1, "OLD   ", "vechi"},
      {std::string_view("MZ\x90\0\x03\0", 6), 1, "OLD   ", "vechi"},
      {std::string_view("OUT := 1\r\nX\0Y\r\n", 15), 2, "OLD   ", "vechi"},
      // Tabs, form feeds and the end byte are text.
      {"A\t:= 1\f\r\nB\x1A", 0, "OLD   ", "A\t:= 1\f\r\nB\x1A"},
  };
  for (const Case& k : cases) {
    commands::GcmdText c;
    c.cod = "OLD   ";
    c.cmd = "vechi";
    EXPECT_EQ(commands::gcmdImportText(k.text, &c), k.errorLine) << k.text;
    EXPECT_EQ(c.cod, k.code) << k.text;
    EXPECT_EQ(c.cmd, k.cmd) << k.text;
  }
  EXPECT_TRUE(commands::gcmdCodeValid("AB_9 "));
  EXPECT_TRUE(commands::gcmdCodeValid("ab"));
  EXPECT_FALSE(commands::gcmdCodeValid("A-B"));
}

// The file the stand-in file chooser hands over; another station's change
// made while a form is up.
std::string& importFile() {
  static std::string f;
  return f;
}
// The operations the access test was asked about.
std::string& accessLog() {
  static std::string f;
  return f;
}
std::string& gcmdFile() {
  static std::string f;
  return f;
}

class GcmdEditTest : public starttest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    app::RegisterAll();
    startup::useTestEndHooks(&out_);
    accessLog().clear();
    rt::xpr::overrideFunction("X_ACCESTEST", [](rt::xpr::Args& a) {
      accessLog() += a[1].isText() ? a[1].str() + "," : "nil,";
      return Value::logical(true);
    });
    // The file chooser hands over the text of IMPORT_FILE.
    importFile().clear();
    rt::xpr::overrideFunction("X_READIMPFILE", [](rt::xpr::Args& a) {
      if (importFile().empty()) return Value::logical(false);
      std::ifstream in(importFile(), std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      a.assign(1, Value::text(text));
      return Value::logical(true);
    });
    buildDatabase({{{"ALIAS", "gcmd"}, {"NAME", "GCMD"}, {"USER", "Comenzi generale"}},
                   {{"ALIAS", "stat"}, {"NAME", "STARE"}, {"USER", "Stare"}}});
    starttest::makeTable(db() + "STARE.DBF", {{"STARE", 'C', 10, 0}, {"NB_UPD", 'N', 3, 0}}, {{{"STARE", "DESCHIS"}}});
    starttest::makeTable(db() + "APLIC.DBF", {{"CODE", 'C', 1, 0}, {"NAME", 'C', 30, 0}, {"COLOR", 'C', 8, 0}},
                         {{{"CODE", "B"}, {"NAME", "Situatii"}}, {{"CODE", "U"}, {"NAME", "Utilitar"}}});
    starttest::makeTable(db() + "GCMD.DBF", fields(), {});
    addCommand("RUND", "Deschidere", "B", true, kScript);
    ASSERT_EQ(begin(), -1) << out_;
    scope_->declare("APELBAT", Value::logical(false));
  }
  static std::vector<rt::dbf::FieldSpec> fields() { return testsupport::demoFields("GCMD"); }
  // Appends a row with a second handle, as another station would.
  void addCommand(const std::string& code, const std::string& name, const std::string& apps, bool open,
                  const std::string& text) {
    withTable([&](rt::dbf::Table& t) {
      ASSERT_TRUE(t.appendBlank().ok());
      ASSERT_TRUE(t.putString(t.fieldPos("COD"), code).ok());
      ASSERT_TRUE(t.putString(t.fieldPos("NUME"), name).ok());
      ASSERT_TRUE(t.putString(t.fieldPos("APLIC"), apps).ok());
      ASSERT_TRUE(t.putString(t.fieldPos("EXPL1"), "Explicatie \xE7").ok());
      ASSERT_TRUE(t.putLogical(t.fieldPos("DESCH"), open).ok());
      ASSERT_TRUE(t.putMemo(t.fieldPos("CMD"), text).ok());
      ASSERT_TRUE(t.putNumber(t.fieldPos("NB_UPD"), 5).ok());
    });
  }
  template <class F>
  void withTable(F&& f) {
    std::unique_ptr<rt::dbf::Table> t;
    rt::dbf::OpenOptions o;
    ASSERT_TRUE(rt::dbf::Table::Open(db() + "GCMD.DBF", o, &t).ok());
    f(*t);
    ASSERT_TRUE(t->close().ok());
  }
  // Every row: code, name, applications, expl1..4, D/N, text, counter, deleted.
  std::vector<std::vector<std::string>> rows() {
    std::vector<std::vector<std::string>> out;
    withTable([&](rt::dbf::Table& t) {
      for (uint32_t n = 1; n <= t.recCount(); ++n) {
        t.goTo(n);
        std::vector<std::string> r;
        for (const char* f : {"COD", "NUME", "APLIC", "EXPL1", "EXPL2", "EXPL3", "EXPL4"})
          r.emplace_back(t.getString(t.fieldPos(f)));
        r.push_back(t.getLogical(t.fieldPos("DESCH")) ? "D" : "N");
        std::string memo;
        EXPECT_TRUE(t.getMemo(t.fieldPos("CMD"), &memo).ok());
        r.push_back(memo);
        r.push_back(std::to_string(static_cast<int>(t.getNumber(t.fieldPos("NB_UPD")))));
        r.push_back(t.deleted() ? "*" : "");
        out.push_back(r);
      }
    });
    return out;
  }
  // Runs fn with gcmd and apl open and record `rec` of gcmd current.
  void onRecord(uint32_t rec, const std::function<void()>& fn) {
    auto save = std::make_shared<ValueVector>();
    ASSERT_TRUE(startup::Y_USEALIAS({"gcmd", "apl"}, save));
    startup::areas().select("gcmd");
    startup::areas().table()->goTo(rec);
    fn();
    startup::Y_CLOSEALIAS({}, save);
  }
  void keys(const std::vector<int>& ks) {
    for (int k : ks) backend_->pushKey(k, 1000);
  }
  // Enter through the eight fields of a new record's form, then Ctrl W in the memo.
  void passAllFields() {
    for (int i = 0; i < 8; ++i) keys({key::kEnter});
    keys({key::kCtrlW});
  }
};

TEST_F(GcmdEditTest, ExportThenImportGivesBackTheSameBytes) {
  onRecord(1, [&] {
    keys({key::kEnter});  // the options window " Continuare"
    EXPECT_TRUE(rt::xpr::callFunction("GCMD_EXP").logical());
  });
  std::string path = db() + "TMP/RUND.PRGH";
  std::ifstream in(path, std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file, "COD  =RUND\r\nNUME =Deschidere\r\nAPLIC=B\r\nEXPL1=Explicatie \xE7\r\nEXPL2=\r\nEXPL3=\r\nEXPL4=\r\n"
                  "DESCH=D\r\nCMD  =\r\n" + kScript + "\x1A");
  // Imported as a new command: open and for the same application it is a
  // duplicate; closed on the form (Deschis ? N) it is stored as it was.
  importFile() = path;
  onRecord(1, [&] {
    keys({key::kEnter, ' '});  // the code is an existing command's: told, waiting for a key
    for (int i = 0; i < 6; ++i) keys({key::kEnter});
    keys({key::kCtrlY, 'N', key::kEnter, key::kCtrlW});
    EXPECT_TRUE(rt::xpr::callFunction("GCMD_ADD", ValueVector{Value::number(3)}).logical());
  });
  auto r = rows();
  ASSERT_EQ(r.size(), 2u);
  std::vector<std::string> expected = r[0];
  expected[7] = "N";
  expected[9] = "0";
  EXPECT_EQ(r[1], expected);
  EXPECT_EQ(r[1][8], kScript);
}

TEST_F(GcmdEditTest, DamagedImportChangesNothing) {
  const std::string bad = db() + "TMP/BAD.PRGH";
  auto before = rows();
  for (const char* text : {"COD  =RUND\r\nNUME =fara sfirsit de linie", "COD  =RUND\r\nCMD  =", "COD  =ALTUL\r\nX"}) {
    std::ofstream(bad, std::ios::binary) << text;
    importFile() = bad;
    onRecord(1, [&] {
      keys({key::kEnter});  // the message waits for a key
      EXPECT_TRUE(rt::xpr::callFunction("GCMD_EDIT", ValueVector{Value::number(3)}).logical());
    });
    EXPECT_EQ(rows(), before) << text;
  }
  // On addition a damaged file adds nothing either.
  std::ofstream(bad, std::ios::binary) << "COD  =NOU";
  onRecord(1, [&] {
    keys({key::kEnter});
    EXPECT_TRUE(rt::xpr::callFunction("GCMD_ADD", ValueVector{Value::number(3)}).logical());
  });
  EXPECT_EQ(rows(), before);
}

TEST_F(GcmdEditTest, OpenCodesAreUniquePerApplication) {
  struct Case {
    const char* apps;
    char open;
    bool stored;
  };
  // RUND is open for B.
  const std::vector<Case> cases = {
      {"B", 'D', false}, {"", 'D', false}, {"UB", 'D', false}, {"B", 'N', true}, {"U", 'D', true},
  };
  size_t count = rows().size();
  for (const Case& c : cases) {
    // The code of an existing command is told (and waits for a key) as it is left.
    std::vector<int> ks{'R', 'U', 'N', 'D', key::kEnter, ' ', 'X', key::kEnter};
    for (const char* p = c.apps; *p; ++p) ks.push_back(*p);
    ks.push_back(key::kEnter);
    for (int i = 0; i < 4; ++i) ks.push_back(key::kEnter);
    ks.insert(ks.end(), {key::kCtrlY, c.open, key::kEnter, key::kCtrlW});
    keys(ks);
    onRecord(1, [&] { EXPECT_TRUE(rt::xpr::callFunction("GCMD_ADD", ValueVector{Value::number(1)}).logical()); });
    auto r = rows();
    size_t live = 0;
    for (const auto& row : r) live += row[10].empty();
    EXPECT_EQ(live, count + (c.stored ? 1 : 0)) << c.apps << c.open;
    count += c.stored ? 1 : 0;
  }
}

// The access test belongs to the application above; only a .T. answer lets
// the command change (no key is typed: a change that went ahead would wait).
TEST_F(GcmdEditTest, AnAccessAnswerOtherThanTrueChangesNothing) {
  for (rt::xpr::NativeFn answer : {+[](rt::xpr::Args&) { return Value(); },
                                   +[](rt::xpr::Args&) { return Value::text("T"); },
                                   +[](rt::xpr::Args&) { return Value::logical(false); }}) {
    rt::xpr::overrideFunction("X_ACCESTEST", answer);
    onRecord(1, [&] { EXPECT_TRUE(rt::xpr::callFunction("GCMD_EDIT", ValueVector{Value::number(4)}).logical()); });
    EXPECT_EQ(rows()[0][7], "D");
  }
}

TEST_F(GcmdEditTest, EditRaisesTheCounterAndDeleteRespectsAnotherStation) {
  // The form without a mode: the name changed, then Ctrl W.
  keys({key::kCtrlY, 'N', 'o', 'u', key::kCtrlW});
  onRecord(1, [&] { EXPECT_TRUE(rt::xpr::callFunction("GCMD_EDIT", ValueVector{Value::number(1)}).logical()); });
  auto r = rows();
  EXPECT_EQ(r[0][1].substr(0, 4), "Nou ");
  EXPECT_EQ(r[0][9], "6");
  EXPECT_EQ(commands::getSetting("CodGcmd"), "RUND");
  EXPECT_EQ(commands::getSetting("codaplicatie"), "B");
  // The settings file is rewritten whole, in CR LF lines.
  std::ifstream in(commands::settingsPath(), std::ios::binary);
  std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(ini.substr(0, 45), "// Setari + stare editare Comenzi/utilitare\r\n");
  EXPECT_NE(ini.find("CodGcmd=RUND\r\n"), std::string::npos);

  // Open/close flips DESCH and writes it.
  keys({key::kCtrlW});
  onRecord(1, [&] { EXPECT_TRUE(rt::xpr::callFunction("GCMD_EDIT", ValueVector{Value::number(4)}).logical()); });
  EXPECT_EQ(rows()[0][7], "N");

  // Another station changes the record while the deletion is confirmed
  // (F1's documentation viewer stands in for that moment).
  gcmdFile() = db() + "GCMD.DBF";
  editors::setViewerStandIn([](const std::string&, const Value&, int, int, const std::string&) {
    std::unique_ptr<rt::dbf::Table> t;
    if (rt::dbf::Table::Open(gcmdFile(), rt::dbf::OpenOptions{}, &t).ok()) {
      t->goTo(1);
      EXPECT_TRUE(t->putNumber(t->fieldPos("NB_UPD"), 99).ok());
      EXPECT_TRUE(t->close().ok());
    }
    return Value();
  });
  keys({key::kF1, key::kEnter, 'D', key::kEnter});  // the refusal waits for a key
  onRecord(1, [&] { EXPECT_TRUE(rt::xpr::callFunction("GCMD_DELETE").logical()); });
  EXPECT_EQ(rows()[0][10], "");
  // Confirmed without interference, it goes.
  keys({key::kEnter, 'D'});
  onRecord(1, [&] { EXPECT_TRUE(rt::xpr::callFunction("GCMD_DELETE").logical()); });
  EXPECT_EQ(rows()[0][10], "*");
}

}  // namespace

namespace {

TEST_F(GcmdEditTest, ScreenStartsOnTheCommandLastEditedAndDeletesFromTheBar) {
  addCommand("ALTA", "A doua", "", false, "RETURN");
  addCommand("TREIA", "A treia", "", false, "RETURN");
  commands::writeSettings({}, Value::text(db()), Value::text("B"), Value::text("ALTA"));
  // "Stergere" is the fourth item of the bar; confirmed with D.
  keys({key::kRight, key::kRight, key::kRight, key::kEnter, key::kEnter, 'D'});
  // The screen clears what was typed ahead before each round: Esc comes later.
  backend_->pushKey(key::kEsc, 5000);
  EXPECT_TRUE(rt::xpr::callFunction("OP_GCMD").logical());
  auto r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0][10] + r[1][10] + r[2][10], "*");
  EXPECT_EQ(r[1][10], "*");
}

}  // namespace

namespace {

TEST(DeveloperPassword, ShapeAndMonthDecide) {
  const std::int32_t june = rt::xpr::julianFromCivil(2026, 6, 1), july = rt::xpr::julianFromCivil(2026, 7, 1);
  std::string token = commands::developerToken("T12a", june);
  ASSERT_EQ(token.size(), 4u);
  EXPECT_EQ(token.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(commands::developerToken("T12a", june), token);  // built again, the same
  ASSERT_NE(commands::developerToken("T12a", july), token);
  std::string otherDigits = token;
  otherDigits[3] = token[3] == '9' ? '0' : static_cast<char>(token[3] + 1);
  struct Case {
    std::string answer;
    const char* fault;
  };
  const std::vector<Case> cases = {
      {"T12a" + token, ""},
      {"T12a" + otherDigits, "cifre"},
      {"X12a" + token, "forma"},   // the fixed letter
      {"T1Aa" + token, "forma"},   // digits in positions 2 and 3
      {"T12A" + token, "forma"},   // the fourth is the sign or a lower-case letter
      {"T12a" + token.substr(0, 3), "forma"},  // 7 characters
      {"T12#" + commands::developerToken("T12#", june), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(commands::developerAnswerFault(c.answer, june), c.fault) << c.answer;
  // Accepted in its month, refused in the next.
  EXPECT_EQ(commands::developerAnswerFault("T12a" + token, july), "cifre");
}

std::string thisMonthsPassword() {
  std::int32_t today = rt::xpr::callFunction("DATE").julian();
  std::int32_t start = today - rt::xpr::civilFromJulian(today).day + 1;
  return "T07b" + commands::developerToken("T07b", start);
}

TEST_F(GcmdEditTest, DeveloperToolsAfterThePassword) {
  // The right password; in the main menu the first line switches the mode on.
  std::string pass = thisMonthsPassword();
  for (char c : pass) keys({static_cast<unsigned char>(c)});
  keys({key::kEnter, key::kEnter});
  scope_->declare("X__MODE", Value());
  EXPECT_TRUE(rt::xpr::evaluateText("X_DEZVOPT(.T., .F., '', @X__MODE, .F.)").logical());
  EXPECT_EQ(rt::xpr::findVariable("X__MODE")->str(), "$");
  EXPECT_TRUE(rt::xpr::settings().exclusive);
  // Unlocked: no question now; outside the main menu the only line opens the
  // command editor, left with Esc.
  accessLog().clear();
  keys({key::kEnter});
  backend_->pushKey(key::kEsc, 5000);
  EXPECT_TRUE(rt::xpr::evaluateText("X_DEZVOPT(.F., .F., '$', @X__MODE, .F.)").logical());
  EXPECT_EQ(accessLog(), ",");  // the editor opened (its access test, no operation)
  // In the main menu with "$" on, the first line switches it off.
  keys({key::kEnter});
  EXPECT_TRUE(rt::xpr::evaluateText("X_DEZVOPT(.T., .F., '$', @X__MODE, .F.)").logical());
  EXPECT_TRUE(rt::xpr::findVariable("X__MODE")->isNil());
  EXPECT_FALSE(rt::xpr::settings().exclusive);
}

TEST_F(GcmdEditTest, DeveloperToolsCloseAfterThreeWrongAnswers) {
  scope_->declare("X__MODE", Value());
  // Esc on the first question: it comes back at the next Ctrl F5.
  keys({key::kEsc});
  EXPECT_TRUE(rt::xpr::evaluateText("X_DEZVOPT(.T., .F., '', @X__MODE, .F.)").logical());
  // Three wrong answers; the field validates as soon as it is full, and a
  // well-shaped wrong answer is emptied for the next. The third closes the
  // question by itself.
  for (const char* wrong : {"T00#0000", "T00#0001", "T00#0002"})
    for (const char* c = wrong; *c; ++c) keys({static_cast<unsigned char>(*c)});
  EXPECT_TRUE(rt::xpr::evaluateText("X_DEZVOPT(.T., .F., '', @X__MODE, .F.)").logical());
  // Now Ctrl F5 only signals a refused key: nothing asked, nothing waits.
  size_t before = backend_->tones().size();
  EXPECT_TRUE(rt::xpr::evaluateText("X_DEZVOPT(.T., .F., '', @X__MODE, .F.)").logical());
  EXPECT_GT(backend_->tones().size(), before);
  EXPECT_EQ(backend_->pendingEvents(), 0u);
  EXPECT_TRUE(rt::xpr::findVariable("X__MODE")->isNil());
}

}  // namespace
