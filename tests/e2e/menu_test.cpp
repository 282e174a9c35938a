// Menus on a real terminal: menudemo under tmux shows the background screen
// with its title and a menu bar; choosing a line of a pull-down runs it.
#include <gtest/gtest.h>

#include "support/tmux_runner.hpp"

using testsupport::TmuxSession;

TEST(MenuE2E, BackgroundScreenBarAndAChosenLineRunsItsBlock) {
  TmuxSession s({.argv = {YTAV_BIN_DIR "/menudemo"}});
  ASSERT_TRUE(s.waitFor("Situatii")) << s.screen();
  std::string screen = s.screen();
  EXPECT_NE(screen.find("yTAVRIN - demonstratie meniu"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Fisier │ Situatii"), std::string::npos) << screen;
  EXPECT_NE(screen.find("░░░"), std::string::npos) << screen;
  // The first pull-down is open at once; Enter runs its first line.
  ASSERT_TRUE(s.waitFor("Scrie linie")) << s.screen();
  s.sendKeys({"Enter"});
  EXPECT_TRUE(s.waitFor("Comanda executata 1")) << s.screen();
  // Down skips the separator to the third line.
  s.sendKeys({"Down", "Enter"});
  EXPECT_TRUE(s.waitFor("Comanda executata 2")) << s.screen();
  s.sendKeys({"Escape"});
  auto status = s.waitExit();
  ASSERT_TRUE(status.has_value()) << s.screen();
  EXPECT_EQ(*status, 0);
}
