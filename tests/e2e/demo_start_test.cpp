// yTAVRIN on the demo database: starts, shows its background, ends on Esc.
#include <gtest/gtest.h>

#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

TEST(DemoE2E, StartsShowsBackgroundAndEndsCleanlyOnEsc) {
  TempDir dir;
  std::string db = dir.file("demo-db");
  int status = -1;
  std::string out = testsupport::runCommand({YTAV_BIN_DIR "/demobuild", YTAV_SOURCE_DIR "/demo", db}, &status);
  ASSERT_EQ(status, 0) << out;
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  ASSERT_TRUE(s.waitFor("\u2591\u2591\u2591")) << s.screen();
  s.sendKeys({"Escape"});
  auto code = s.waitExit();
  ASSERT_TRUE(code.has_value()) << s.screen();
  EXPECT_EQ(*code, 0);
  std::string t = s.transcript();
  EXPECT_NE(t.find("yTAVRIN V 3.50.0 inceput : "), std::string::npos) << t;
  EXPECT_NE(t.find("yTAVRIN V 3.50.0 sfirsit : "), std::string::npos) << t;
  EXPECT_EQ(t.find("EROARE"), std::string::npos) << t;
}
