// General commands in the real program: the demo database with a gcmd table
// added to its catalogue. A documentation command run from Shift F1 writes
// to the script message window; a start-up command with a pairing error
// ends the run with its text.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"
#include "support/demo_layouts.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {

using Fields = std::map<std::string, std::string>;

void append(const std::string& path, const std::vector<Fields>& rows) {
  std::unique_ptr<rt::dbf::Table> t;
  ASSERT_TRUE(rt::dbf::Table::Open(path, rt::dbf::OpenOptions{false, false}, &t).ok()) << path;
  for (const auto& row : rows) {
    ASSERT_TRUE(t->appendBlank().ok());
    for (const auto& [name, value] : row) {
      int pos = t->fieldPos(name);
      ASSERT_GT(pos, 0) << name;
      if (t->field(pos).type == 'M') ASSERT_TRUE(t->putMemo(pos, value).ok());
      else if (t->field(pos).type == 'L') EXPECT_TRUE(t->putLogical(pos, value == "T").ok());
      else EXPECT_TRUE(t->putString(pos, value).ok());
    }
  }
  ASSERT_TRUE(t->close().ok());
}

// The demo database with its commands replaced by the ones given (the demo
// catalogues gcmd with an index on COD, rebuilt here).
std::string demoWithCommands(const TempDir& dir, const std::vector<Fields>& commands) {
  std::string db = dir.file("demo-db");
  int status = -1;
  std::string out = testsupport::runCommand({YTAV_BIN_DIR "/demobuild", YTAV_SOURCE_DIR "/demo", db}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(rt::dbf::Table::Create(db + "/GCMD.DBF", testsupport::demoFields("GCMD")).ok());
  append(db + "/GCMD.DBF", commands);
  std::unique_ptr<rt::dbf::Table> t;
  rt::dbf::OpenOptions o;
  o.shared = false;
  EXPECT_TRUE(rt::dbf::Table::Open(db + "/GCMD.DBF", o, &t).ok());
  EXPECT_TRUE(rt::dbf::createIndex(*t, db + "/GCMD.NTX", "COD").ok());
  (void)t->close();
  return db;
}

}  // namespace

TEST(CommandsE2E, DocumentationCommandFromShiftF1WritesItsMessageWindow) {
  TempDir dir;
  std::string endFile = dir.file("SFARSIT.TXT");
  std::string db = demoWithCommands(
      dir, {{{"COD", "DOCUM1"}, {"NUME", "Ghid rapid"}, {"DESCH", "T"},
             {"CMD", "// documentatie\r\nNEWMSG()\r\nPUTMSG('Prima linie a ghidului')\r\n"
                     "V1 := 2\r\n#WHILE V1 <= 3\r\nPUTMSG('Linia ' + LTRIM(STR(V1)) ;\r\n"
                     "  + ' din ghid')\r\nV1++\r\n#ENDDO\r\nY_INKEY(0)\r\nENDMSG()\r\n"}},
            {{"COD", "9_SF"}, {"NUME", "La sfarsit"}, {"DESCH", "T"}, {"CMD", "Y_MEMOWRIT('" + endFile + "', 'comanda de sfarsit')"}}});
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  ASSERT_TRUE(s.waitFor(" Terminare ")) << s.screen();
  s.sendKeys({"S-F1"});
  ASSERT_TRUE(s.waitFor("Ghid rapid")) << s.screen();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Linia 3 din ghid")) << s.screen();
  ASSERT_TRUE(s.waitStable()) << s.screen();
  std::string w = s.screen();
  for (const char* text : {"Ghid rapid", "Prima linie a ghidului", "Linia 2 din ghid"})
    EXPECT_NE(w.find(text), std::string::npos) << text << "\n" << w;
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitGone("Prima linie a ghidului")) << s.screen();
  // The help menu ended with the command it ran: the main menu reads keys
  // again, and one Esc asks at once. (A second Esc would answer the
  // question, or be dropped with the type-ahead when it opens: which of the
  // two depends on the machine's speed.)
  ASSERT_TRUE(s.waitStable()) << s.screen();
  EXPECT_EQ(s.screen().find("Ajutor"), std::string::npos) << s.screen();
  s.sendKeys({"Escape"});
  ASSERT_TRUE(s.waitFor("Sfirsit program ?")) << s.screen();
  s.waitStable();
  s.sendKeys({"Enter"});
  auto code = s.waitExit();
  ASSERT_TRUE(code.has_value()) << s.screen();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(dir.read("SFARSIT.TXT"), "comanda de sfarsit");
}

TEST(CommandsE2E, StartUpCommandWithAPairingErrorEndsTheRun) {
  TempDir dir;
  std::string db = demoWithCommands(
      dir, {{{"COD", "1_INIT"}, {"NUME", "Initializare"}, {"DESCH", "T"},
             {"CMD", "#DECLARATII\r\nX_DECL := 1\r\n#SFIRSIT_\r\n#INITIALIZARI\r\n#IF X_DECL == 1\r\n"
                     "#WHILE .F.\r\n#ENDIF\r\n#SFIRSIT_\r\n"}}});
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  // The message stays on the bottom line until a key is pressed.
  ASSERT_TRUE(s.waitFor("EROARE: model, trebuia sa urmeze #ENDDO linia 7: #ENDIF")) << s.screen();
  s.sendKeys({"Enter"});
  auto code = s.waitExit();
  ASSERT_TRUE(code.has_value()) << s.screen();
  EXPECT_NE(*code, 0);
  std::string t = s.transcript();
  EXPECT_NE(t.find("EROARE: model, trebuia sa urmeze #ENDDO linia 7: #ENDIF"), std::string::npos) << t;
}

// A statement that does not compile, in a command run from each of the
// program's places, ends the run in order: the error window titled with
// the general command's error and its place, a key, and exit code 3 (not a
// signal, not a C++ exception escaping main).
TEST(CommandsE2E, SyntaxErrorInACommandEndsTheRunWithItsPlace) {
  struct Case {
    const char* name;
    std::vector<Fields> commands;
    std::vector<std::string> keysToReach;  // after the main menu shows
    const char* place;
  };
  const std::vector<Case> cases = {
      {"Shift F1", {{{"COD", "DOCUM1"}, {"NUME", "Ghid stricat"}, {"DESCH", "T"}, {"CMD", "V1 := 1\r\nV1 := (V1 +\r\n"}}},
       {"S-F1", "Enter"}, "Comanda generala: DOCUM1"},
      {"start-up", {{{"COD", "1_INIT"}, {"NUME", "Initializare"}, {"DESCH", "T"},
                     {"CMD", "#INITIALIZARI\r\nV1 := (1 +\r\n#SFIRSIT_\r\n"}}},
       {}, "Comanda generala: 1_INIT Sectiunea: INITIALIZARI"},
      {"shutdown", {{{"COD", "9_SF"}, {"NUME", "La sfarsit"}, {"DESCH", "T"}, {"CMD", "V1 := 1\r\nV1 := (V1 +\r\n"}}},
       {"Escape", "Enter"}, "Comanda generala: 9_SF"},
      // Called by name from another command: the place is the inner one's.
      {"by name", {{{"COD", "9_SF"}, {"NUME", "La sfarsit"}, {"DESCH", "T"}, {"CMD", "GCMD_EXEC('RAU')\r\n"}},
                   {{"COD", "RAU"}, {"NUME", "Stricata"}, {"DESCH", "T"}, {"CMD", "V1 := (1 +\r\n"}}},
       {"Escape", "Enter"}, "Comanda generala: RAU"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string db = demoWithCommands(dir, c.commands);
    TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}, .cwd = dir.path().string()});
    if (!c.keysToReach.empty()) {
      ASSERT_TRUE(s.waitFor(" Terminare ")) << s.screen();
      for (const std::string& key : c.keysToReach) {
        ASSERT_TRUE(s.waitStable()) << s.screen();
        s.sendKeys({key});
      }
    }
    ASSERT_TRUE(s.waitFor("Eroare rulare comanda generala")) << s.screen();
    ASSERT_TRUE(s.waitStable()) << s.screen();
    s.sendKeys({"Enter"});
    auto code = s.waitExit();
    ASSERT_TRUE(code.has_value()) << s.screen();
    EXPECT_EQ(*code, 3);
    std::string t = s.transcript();
    EXPECT_NE(t.find(c.place), std::string::npos) << t;
    EXPECT_NE(dir.read("error.log").find("Eroare rulare comanda generala"), std::string::npos);
  }
}
