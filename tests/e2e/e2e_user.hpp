// What the end-to-end tests of the screens share: the demo database built
// for a test, and a user who types with the pauses a person makes (windows
// clear the type-ahead when they open).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <initializer_list>
#include <string>
#include <thread>

#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

namespace e2e {

inline bool waitGone(testsupport::TmuxSession& s, const std::string& text) {
  for (int i = 0; i < 100; ++i) {
    if (s.screen().find(text) == std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Waits until the program in the pane sleeps (waiting for a key) on two
// looks in a row: a window clears the keys typed ahead once it has painted
// itself, so a key is safe only once the program waits. Bounded by timeout.
inline bool waitIdle(testsupport::TmuxSession& s, std::chrono::seconds timeout = std::chrono::seconds(20)) {
  const std::string stat = "/proc/" + s.format("#{pane_pid}") + "/stat";
  auto end = std::chrono::steady_clock::now() + timeout;
  int sleeping = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream in(stat);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    size_t paren = text.rfind(')');
    char state = paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : '?';
    sleeping = state == 'S' ? sleeping + 1 : 0;
    if (sleeping >= 3) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return false;
}

// Waits for text, then until the window that shows it reads keys.
inline bool ready(testsupport::TmuxSession& s, const std::string& text,
                  std::chrono::seconds timeout = std::chrono::seconds(20)) {
  bool shown = s.waitFor(text, timeout);
  return s.waitStable() && waitIdle(s) && shown;
}

// Sends keys one at a time, each once the program waits for it.
inline void press(testsupport::TmuxSession& s, std::initializer_list<std::string> keys) {
  for (const std::string& k : keys) {
    s.sendKeys({k});
    s.waitStable();
    waitIdle(s);
  }
}

// True once the file exists and is not empty; false when timeout passes first.
inline bool waitForFile(const std::string& path, std::chrono::seconds timeout = std::chrono::seconds(30)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// From the main menu: " Operatii curente ", Enter on the first group (the
// demo's B): its situations' screen.
inline void openFirstGroup(testsupport::TmuxSession& s) {
  ASSERT_TRUE(ready(s, " Terminare ")) << s.screen();
  press(s, {"Enter"});
  ASSERT_TRUE(ready(s, "Alegere grupa")) << s.screen();
  press(s, {"Enter"});
  ASSERT_TRUE(ready(s, "Alegere situatie")) << s.screen();
}

// On the situations' screen just opened: "Extragere sel." confirmed, and
// its end awaited; the bar is then on "Extragere sel.".
inline void extractAll(testsupport::TmuxSession& s, const std::string& errorList) {
  std::filesystem::remove(errorList);
  press(s, {"Right", "Right", "Enter"});
  ASSERT_TRUE(ready(s, "EXTRAGERE SI CALCUL SELECTIV")) << s.screen();
  press(s, {"Left", "Enter"});
  ASSERT_TRUE(waitForFile(errorList, std::chrono::seconds(60)));
  ASSERT_TRUE(s.waitGone("EXTRAGERE", std::chrono::seconds(60))) << s.screen();
  waitIdle(s);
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
      s.waitStable();
    }
  }
  // Types a field's value (nothing when empty) and leaves it with Enter.
  void field(const std::string& text) {
    if (!text.empty()) s.sendText(text);
    s.waitStable();
    keys({"Enter"});
  }
};

}  // namespace e2e
