// yTAVRIN started for real under tmux, as a user would start it.
#include <gtest/gtest.h>

#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

TEST(StartupE2E, EmptyDirectoryEndsWithCatalogueErrorAndExitCode1) {
  TempDir dir;
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", dir.path().string()}});
  auto status = s.waitExit();
  ASSERT_TRUE(status.has_value()) << s.screen();
  EXPECT_EQ(*status, 1);
  std::string screen = s.transcript();
  auto start = screen.find("yTAVRIN V 3.50.0 inceput : ");
  auto error = screen.find("EROARE: Acces nereusit la FILES.DBF");
  auto end = screen.find("yTAVRIN V 3.50.0 sfirsit : ");
  ASSERT_NE(start, std::string::npos) << screen;
  ASSERT_NE(error, std::string::npos) << screen;
  ASSERT_NE(end, std::string::npos) << screen;
  EXPECT_LT(start, error);
  EXPECT_LT(error, end);
}
