// The data window of a computed situation while the terminal changes size:
// its columns are laid out again for the new width, so every value column
// that fits stays on the screen.
#include <gtest/gtest.h>

#include "e2e/e2e_user.hpp"
#include "support/demodb.hpp"
#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

TEST(ResizeLayoutE2E, DataWindowKeepsEveryValueColumnAtEachSize) {
  TempDir dir;
  std::string db = testsupport::buildDemoDatabase(dir);
  TmuxSession s(
      {.argv = {YTAV_BIN_DIR "/rndbdemo", db, "B", "B001"}, .env = {{"STATION", "07"}}, .columns = 200, .rows = 50});
  ASSERT_TRUE(e2e::ready(s, "Esc-revenire")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "EXTRAGERE SI CALCUL")) << s.screen();
  e2e::press(s, {"Left", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "509685.95", std::chrono::seconds(60))) << s.screen();
  // The total assets at the start and at the end of the year, at each size.
  struct Size {
    int columns, rows;
  } sizes[] = {{200, 50}, {80, 25}, {200, 60}, {80, 25}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.columns);
    s.resize(size.columns, size.rows);
    ASSERT_TRUE(s.waitStable()) << s.screen();
    e2e::waitIdle(s);
    const std::string screen = s.screen();
    EXPECT_NE(screen.find("509685.95"), std::string::npos) << screen;
    EXPECT_NE(screen.find("720490.67"), std::string::npos) << screen;
  }
  s.sendKeys({"Escape"});
}
