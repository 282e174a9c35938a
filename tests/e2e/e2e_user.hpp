// What the end-to-end tests of the screens share: the demo database built
// for a test, and a user who types with the pauses a person makes (windows
// clear the type-ahead when they open).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>

#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

namespace e2e {

inline void settle(int ms = 300) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline bool waitGone(testsupport::TmuxSession& s, const std::string& text) {
  for (int i = 0; i < 100; ++i) {
    if (s.screen().find(text) == std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The demo database built in dir; "" (and a test failure) when the builder fails.
inline std::string demoDatabase(testsupport::TempDir& dir) {
  std::string db = dir.file("demo-db");
  int status = -1;
  std::string out = testsupport::runCommand({YTAV_BIN_DIR "/demobuild", YTAV_SOURCE_DIR "/demo", db}, &status);
  EXPECT_EQ(status, 0) << out;
  return status == 0 ? db : "";
}

// What a Python script using the outside DBF reader (python3-dbf) prints.
inline std::string runPython(const std::string& script) {
  int status = -1;
  std::string out = testsupport::runCommand({"/usr/bin/python3", "-c", script}, &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

struct User {
  testsupport::TmuxSession& s;
  void keys(std::initializer_list<std::string> k) {
    for (const std::string& one : k) {
      s.sendKeys({one});
      settle();
    }
  }
  // Types a field's value (nothing when empty) and leaves it with Enter.
  void field(const std::string& text) {
    if (!text.empty()) s.sendText(text);
    settle();
    keys({"Enter"});
  }
};

}  // namespace e2e
