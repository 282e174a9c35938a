// yTAVRIN on the demo database: the start and end lines, the main menu of
// the demo catalogue (no exchange-rate table, so no " Cataloage "), the Esc
// question and " Terminare ".
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/demodb.hpp"
#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {

// The option window drops keys typed before it runs (it clears the
// type-ahead once it is on the screen), so a test waits as a user would.

// True once the pane no longer shows `text`.
bool waitGone(TmuxSession& s, const std::string& text) {
  for (int i = 0; i < 100; ++i) {
    if (s.screen().find(text) == std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void expectStartAndEndLines(TmuxSession& s) {
  std::string t = s.transcript();
  EXPECT_NE(t.find("yTAVRIN V 3.50.0 inceput : "), std::string::npos) << t;
  EXPECT_NE(t.find("yTAVRIN V 3.50.0 sfirsit : "), std::string::npos) << t;
  EXPECT_EQ(t.find("EROARE"), std::string::npos) << t;
}

}  // namespace

TEST(DemoE2E, MainMenuAsksBeforeEndingOnEsc) {
  TempDir dir;
  std::string db = testsupport::buildDemoDatabase(dir);
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  ASSERT_TRUE(s.waitFor(" Terminare ")) << s.screen();
  std::string menu = s.screen();
  // The demo catalogues the exchange rates, so " Cataloage " is offered.
  for (const char* item : {"Situatii si analize economico-financiare", " Operatii curente ", " Descriere situatii ",
                           " Cataloage ", " Configurare ", " Terminare ", "DEMO SRL", "\u2591\u2591\u2591"})
    EXPECT_NE(menu.find(item), std::string::npos) << item << "\n" << menu;

  // Esc asks; " Nu " goes back to the menu.
  s.sendKeys({"Escape"});
  ASSERT_TRUE(s.waitFor("Sfirsit program ?")) << s.screen();
  std::string question = s.screen();
  EXPECT_NE(question.find(" Da "), std::string::npos) << question;
  EXPECT_NE(question.find(" Nu "), std::string::npos) << question;
  s.waitStable();
  s.sendKeys({"Right", "Enter"});
  ASSERT_TRUE(waitGone(s, "Sfirsit program ?")) << s.screen();
  EXPECT_NE(s.screen().find(" Operatii curente "), std::string::npos) << s.screen();

  // The menu still works: the configuration pull-down opens with Parametri.
  s.sendKeys({"Right", "Right", "Right"});
  ASSERT_TRUE(s.waitFor("Parametri")) << s.screen();
  s.sendKeys({"Left", "Left", "Left"});
  ASSERT_TRUE(waitGone(s, "Parametri")) << s.screen();

  // Esc again and " Da " (the proposed answer) ends the run.
  s.sendKeys({"Escape"});
  ASSERT_TRUE(s.waitFor("Sfirsit program ?")) << s.screen();
  s.waitStable();
  s.sendKeys({"Enter"});
  auto code = s.waitExit();
  ASSERT_TRUE(code.has_value()) << s.screen();
  EXPECT_EQ(*code, 0);
  expectStartAndEndLines(s);
}

// A terminal made smaller and then larger again shows the whole screen once
// more, the title line and the status line included.
TEST(DemoE2E, TheScreenIsDrawnAgainAfterAResize) {
  TempDir dir;
  std::string db = testsupport::buildDemoDatabase(dir);
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  ASSERT_TRUE(s.waitFor(" Terminare ")) << s.screen();
  s.waitStable();
  s.resize(40, 10);
  s.resize(80, 25);
  for (const char* text : {"Situatii si analize economico-financiare", " Terminare ", "DEMO SRL"})
    EXPECT_TRUE(s.waitFor(text, std::chrono::seconds(3))) << text << "\n" << s.screen();
}

TEST(DemoE2E, TerminareEndsAtOnce) {
  TempDir dir;
  std::string db = testsupport::buildDemoDatabase(dir);
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  ASSERT_TRUE(s.waitFor(" Terminare ")) << s.screen();
  // Left from the first item wraps to the last one.
  s.sendKeys({"Left", "Enter"});
  auto code = s.waitExit();
  ASSERT_TRUE(code.has_value()) << s.screen();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(s.transcript().find("Sfirsit program ?"), std::string::npos);
  expectStartAndEndLines(s);
}

TEST(DemoE2E, AMissingDatabaseEndsWithAFailureCode) {
  TempDir dir;
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", dir.file("no-such-db")}});
  auto code = s.waitExit();
  ASSERT_TRUE(code.has_value()) << s.screen();
  EXPECT_NE(*code, 0) << s.transcript();
}
