#include "support/demodb.hpp"

#include <gtest/gtest.h>

#include "support/tmux_runner.hpp"

namespace testsupport {

std::string buildDemoDatabase(const TempDir& dir) {
  std::string db = dir.file("demo-db");
  int status = -1;
  std::string out = runCommand({YTAV_BIN_DIR "/demobuild", YTAV_SOURCE_DIR "/demo", db}, &status);
  EXPECT_EQ(status, 0) << out;
  return db;
}

}  // namespace testsupport
