// `bash ytav.sh start` on a terminal shows the build's progress on one line
// while the build runs, and keeps the compiler's output in the log. The
// build tools are stand-ins on PATH (a cmake that reports two steps and
// waits for the test between them, a package query that finds everything
// installed), so the command's own lines are what is tried, not a build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {

void writeScript(const std::string& path, const std::string& text) {
  std::ofstream(path) << "#!/bin/sh\n" << text;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace

TEST(StartCommandE2E, BuildProgressShowsOnTheTerminal) {
  TempDir dir;
  const std::string bin = dir.file("bin"), build = dir.file("build"), go = dir.file("go");
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(build);
  // The second step waits (bounded) until the test has seen the first.
  writeScript(bin + "/cmake",
              "case \" $* \" in *\" --build \"*) ;; *) exit 0 ;; esac\n"
              "echo '[1/2] Building CXX object ytavrin.cpp.o'\n"
              "echo 'compiler chatter'\n"
              "n=0; while [ ! -e '" +
                  go +
                  "' ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done\n"
                  "echo '[2/2] Linking CXX executable yTAVRIN'\n");
  writeScript(bin + "/dpkg-query", "echo 'install ok installed'\n");
  writeScript(build + "/yTAVRIN", "echo \"program started on $1\"; sleep 30\n");
  const std::string path = bin + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  TmuxSession s({.argv = {"/bin/bash", YTAV_SOURCE_DIR "/ytav.sh", "start", dir.file("db")},
                 .env = {{"PATH", path}, {"YTAV_BUILD_DIR", build}}});
  ASSERT_TRUE(s.waitFor("[1/2]", std::chrono::seconds(30))) << s.screen();
  EXPECT_EQ(s.screen().find("compiler chatter"), std::string::npos) << s.screen();  // in the log only
  std::ofstream(go) << "";
  ASSERT_TRUE(s.waitFor("program started on " + dir.file("db"), std::chrono::seconds(30))) << s.screen();
  std::ifstream log(build + "/start-build.log");
  std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(text.find("compiler chatter"), std::string::npos) << text;
  EXPECT_NE(text.find("[2/2] Linking"), std::string::npos) << text;
}
