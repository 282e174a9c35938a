// The test harness itself: outside programs run from an argument vector, never
// through a shell, and temporary directories clean up after themselves.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

using testsupport::runCommand;
using testsupport::TempDir;

TEST(RunCommand, PassesArgumentsVerbatimWithoutAShell) {
  int status = -1;
  std::string out = runCommand({"printf", "%s|", "a b", "$HOME", ";echo x"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "a b|$HOME|;echo x|");
}

TEST(RunCommand, ReportsExitCodeAndMissingProgram) {
  int status = 0;
  runCommand({"sh", "-c", "exit 3"}, &status);
  EXPECT_EQ(status, 3);
  runCommand({"/nonexistent/program"}, &status);
  EXPECT_EQ(status, -1);
}

TEST(TempDir, WritesReadsAndRemovesItself) {
  std::filesystem::path kept;
  {
    TempDir dir;
    kept = dir.path();
    dir.write("A/B.TXT", std::string("x\0y", 3));
    EXPECT_EQ(dir.read("A/B.TXT"), std::string("x\0y", 3));
    EXPECT_EQ(dir.read("MISSING"), "");
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}
