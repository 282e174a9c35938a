// The terminal layer on a real terminal: termdemo under tmux shows CP852
// text as Unicode and reads the keys tmux types as the xBase codes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

TEST(TermKeysE2E, BoxLettersAndKeyCodes) {
  TmuxSession s({.argv = {YTAV_BIN_DIR "/termdemo"}});
  ASSERT_TRUE(s.waitFor("Esc termina")) << s.screen();
  std::string screen = s.screen();
  EXPECT_NE(screen.find("╔═══"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Test terminal"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Litere: ăâîşţ ĂÂÎŞŢ"), std::string::npos) << screen;
  EXPECT_NE(screen.find("╚═══"), std::string::npos) << screen;

  s.sendKeys({"F1", "S-F1", "C-F5", "M-t", "BTab", "C-w"});
  EXPECT_TRUE(s.waitFor("Coduri: 28 -10 -24 276 271 535")) << s.screen();

  // Plain keys and a Romanian letter typed as UTF-8 come back as CP852 codes.
  s.sendKeys({"Enter", "Up", "F10", "C-l"});
  s.sendText("ţ");
  EXPECT_TRUE(s.waitFor("535 13 5 -9 524 238")) << s.screen();

  // Navigation and the other modified keys, in batches the code line holds.
  s.sendKeys({"End", "Home", "BSpace", "Tab", "C-v", "C-Up"});
  EXPECT_TRUE(s.waitFor("6 1 8 9 534 397")) << s.screen();
  s.sendKeys({"C-PageDown", "IC", "DC", "F11", "M-F3", "M-T"});
  EXPECT_TRUE(s.waitFor("30 22 7 -40 -32 276")) << s.screen();

  s.sendKeys({"Escape"});
  auto status = s.waitExit();
  ASSERT_TRUE(status.has_value()) << s.screen();
  EXPECT_EQ(*status, 0);
}

TEST(TermKeysE2E, KeyMapFileBindsSequencesTheTerminalLacks) {
  TempDir dir;
  std::string map = dir.write("taste.map", "# Ctrl F1 and Ctrl F5 on a console without them\n\\e[25~ -20\nkf5 -24\n");
  TmuxSession s({.argv = {YTAV_BIN_DIR "/termdemo"}, .env = {{"Y_KEYMAP", map}}});
  ASSERT_TRUE(s.waitFor("Esc termina")) << s.screen();
  s.sendText("\x1b[25~");
  s.sendKeys({"F5", "F1"});
  EXPECT_TRUE(s.waitFor("Coduri: -20 -24 28")) << s.screen();
  s.sendKeys({"Escape"});
  EXPECT_TRUE(s.waitExit().has_value());
}

TEST(TermKeysE2E, XtermMouseReportsBecomeMouseKeys) {
  TmuxSession s({.argv = {YTAV_BIN_DIR "/termdemo"}});
  ASSERT_TRUE(s.waitFor("Esc termina")) << s.screen();
  // SGR reports as an xterm sends them: press, drag, release, a double
  // click, the wheel. The double click goes in one write, so that a loaded
  // machine cannot stretch it past the double-click time.
  for (const char* report : {"\x1b[<0;10;5M", "\x1b[<32;12;6M", "\x1b[<0;12;6m",
                             "\x1b[<0;12;6M\x1b[<0;12;6m\x1b[<0;12;6M", "\x1b[<65;12;6M"}) {
    s.sendText(report);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_TRUE(s.waitFor("Coduri: 1002 1001 1003 1002 1003 1006 1015")) << s.screen();
  EXPECT_NE(s.screen().find("Mouse: 5,11 apasat"), std::string::npos) << s.screen();
  s.sendKeys({"Escape"});
  EXPECT_TRUE(s.waitExit().has_value());
}

// The same reports in one write, as a quick drag or a slow link delivers
// them: ncurses queues them behind a single KEY_MOUSE, and none may be lost.
TEST(TermKeysE2E, MouseReportsArrivingTogetherAreAllDelivered) {
  TmuxSession s({.argv = {YTAV_BIN_DIR "/termdemo"}});
  ASSERT_TRUE(s.waitFor("Esc termina")) << s.screen();
  s.sendText("\x1b[<0;10;5M\x1b[<32;12;6M\x1b[<0;12;6m\x1b[<0;12;6M\x1b[<0;12;6m\x1b[<0;12;6M\x1b[<65;12;6M");
  EXPECT_TRUE(s.waitFor("Coduri: 1002 1001 1003 1002 1003 1006 1015")) << s.screen();
  s.sendKeys({"Escape"});
  EXPECT_TRUE(s.waitExit().has_value());
}

TEST(TermKeysE2E, MouseOffLeavesTheTerminalsMouseAlone) {
  for (const char* setting : {"ON", "OFF"}) {
    TmuxSession s({.argv = {YTAV_BIN_DIR "/termdemo"}, .env = {{"Y_MOUSE", setting}}});
    ASSERT_TRUE(s.waitFor("Esc termina")) << s.screen();
    // Whether the program asked the terminal for button and drag reports.
    std::string flag = s.format("#{mouse_button_flag}");
    EXPECT_EQ(flag, std::string(setting) == "ON" ? "1" : "0") << setting;
    s.sendKeys({"Escape"});
    EXPECT_TRUE(s.waitExit().has_value());
  }
}

TEST(TermKeysE2E, UnknownTerminalIsReportedOnceAndTheRunGoesOn) {
  TmuxSession s({.argv = {YTAV_BIN_DIR "/termdemo"}, .env = {{"TERM", "nu-exista"}}});
  auto status = s.waitExit();
  ASSERT_TRUE(status.has_value()) << s.screen();
  EXPECT_EQ(*status, 0);  // with no terminal there is no key to wait for
  std::string text = s.transcript();
  const std::string message = "nu poate fi pornit: tipul de terminal TERM=nu-exista";
  auto first = text.find(message);
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(message, first + 1), std::string::npos) << text;
}
