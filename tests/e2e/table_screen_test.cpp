// A table screen of yTAVRIN on the demo database, driven as a user would:
// the groups of situations from " Descriere situatii ", a filter typed into
// the code column, the F4 count, a record viewed through its form.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {

// Windows clear the type-ahead when they open: wait as a user would.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }

bool waitGone(TmuxSession& s, const std::string& text) {
  for (int i = 0; i < 100; ++i) {
    if (s.screen().find(text) == std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

TEST(TableScreenE2E, GroupsFilterCountAndView) {
  TempDir dir;
  std::string db = dir.file("demo-db");
  int status = -1;
  std::string out = testsupport::runCommand({YTAV_BIN_DIR "/demobuild", YTAV_SOURCE_DIR "/demo", db}, &status);
  ASSERT_EQ(status, 0) << out;

  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  ASSERT_TRUE(s.waitFor(" Descriere situatii ")) << s.screen();
  settle();
  s.sendKeys({"Right"});
  ASSERT_TRUE(s.waitFor("Grupe de situatii")) << s.screen();
  settle();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Bilant si cont de profit si pierdere")) << s.screen();
  ASSERT_TRUE(s.waitFor("Vizualizare")) << s.screen();
  settle();

  // Into the browse, then the count of the selected records.
  s.sendKeys({"Down"});
  settle();
  s.sendKeys({"F4"});
  ASSERT_TRUE(s.waitFor("Numar articole selectate:")) << s.screen();
  settle();
  s.sendKeys({"Escape"});
  ASSERT_TRUE(waitGone(s, "Numar articole selectate:")) << s.screen();
  settle();

  // A code typed into the heading filters the rows; BackSpace brings them back.
  s.sendKeys({"X"});
  ASSERT_TRUE(waitGone(s, "Bilant si cont de profit")) << s.screen();
  settle();
  s.sendKeys({"BSpace"});
  ASSERT_TRUE(s.waitFor("Bilant si cont de profit si pierdere")) << s.screen();
  settle();

  // Back on the bar, Enter on "Vizualizare" shows the record's form.
  s.sendKeys({"Up"});
  settle();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("VIZUALIZARE GRUPA DE SITUATII")) << s.screen();
  ASSERT_TRUE(s.waitFor("Inceput an")) << s.screen();
  settle();
  s.sendKeys({"Escape"});
  ASSERT_TRUE(waitGone(s, "VIZUALIZARE GRUPA DE SITUATII")) << s.screen();
}
