// The editors on the real program: the parameter text edited in the memo
// window from " Configurare " and saved into the state record, with its
// operation-log record. Without a mouse, so that the bottom line and the
// question show their text forms.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/demodb.hpp"
#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {


}  // namespace

TEST(EditorsE2E, ParameterTextEditedAndSavedWithItsLogRecord) {
  TempDir dir;
  std::string db = testsupport::buildDemoDatabase(dir);
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}, .env = {{"Y_OS", "linux_wp"}, {"Y_MOUSE", "OFF"}}});
  ASSERT_TRUE(s.waitFor(" Terminare ")) << s.screen();
  s.sendKeys({"Right", "Right", "Right"});
  ASSERT_TRUE(s.waitFor("Parametri")) << s.screen();
  s.sendKeys({"Down", "Down", "Enter"});  // below "Constante" and "Dictionar"
  ASSERT_TRUE(s.waitFor("Ctrl W-terminare cu salvare, ESC-abandon")) << s.screen();
  s.waitStable();
  s.sendText("E2E_PARAM = 7");
  ASSERT_TRUE(s.waitFor("E2E_PARAM = 7")) << s.screen();
  s.sendKeys({"C-w"});
  ASSERT_TRUE(s.waitFor("Salvati ? [D/N] :")) << s.screen();
  s.sendText("D");
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor(" Terminare ")) << s.screen();
  s.waitStable();
  EXPECT_NE(dir.read("demo-db/STARE.DBT").find("E2E_PARAM = 7"), std::string::npos);
  int status = -1;
  std::string log = testsupport::runCommand({YTAV_BIN_DIR "/dbftool", "dump", db + "/YLOG.DBF"}, &status);
  EXPECT_NE(log.find("Parametri"), std::string::npos) << log;

  // Opened again, the window shows the stored text.
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("E2E_PARAM = 7")) << s.screen();
  s.sendKeys({"Escape"});
  ASSERT_TRUE(s.waitFor(" Terminare ")) << s.screen();
}

TEST(EditorsE2E, F9ShowsTheCalculatorOverTheMainMenu) {
  TempDir dir;
  std::string db = testsupport::buildDemoDatabase(dir);
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  ASSERT_TRUE(s.waitFor(" Terminare ")) << s.screen();
  s.sendKeys({"F9"});
  ASSERT_TRUE(s.waitFor("R-Citire de pe ecran")) << s.screen();
  // The calculator drops keys typed ahead of it, so they go one at a time.
  for (const char* k : {"1", "2", "+", "3", "0"}) {
    s.waitStable();
    s.sendText(k);
  }
  s.waitStable();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("42.000000")) << s.screen();
  EXPECT_NE(s.screen().find(" Operatii curente "), std::string::npos) << s.screen();
  s.waitStable();
  s.sendKeys({"Escape"});
  for (int i = 0; i < 100 && s.screen().find("R-Citire de pe ecran") != std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(s.screen().find("R-Citire de pe ecran"), std::string::npos) << s.screen();
}

TEST(EditorsE2E, ShiftF9ShowsTheCalendar) {
  TempDir dir;
  std::string db = testsupport::buildDemoDatabase(dir);
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  ASSERT_TRUE(s.waitFor(" Terminare ")) << s.screen();
  s.sendKeys({"S-F9"});
  ASSERT_TRUE(s.waitFor("L  M  M  J  V  S  D")) << s.screen();
  s.waitStable();
  s.sendKeys({"Escape"});
  for (int i = 0; i < 100 && s.screen().find("L  M  M  J  V  S  D") != std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(s.screen().find("L  M  M  J  V  S  D"), std::string::npos) << s.screen();
  EXPECT_NE(s.screen().find(" Terminare "), std::string::npos) << s.screen();
}
