// A table screen of yTAVRIN on the demo database, driven as a user would:
// the groups of situations from " Descriere situatii ", a filter typed into
// the code column, the F4 count, a record viewed through its form.
#include <gtest/gtest.h>

#include "e2e/e2e_user.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {

using e2e::waitGone;

}  // namespace

TEST(TableScreenE2E, GroupsFilterCountAndView) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());

  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  ASSERT_TRUE(s.waitFor(" Descriere situatii ")) << s.screen();
  s.waitStable();
  s.sendKeys({"Right"});
  ASSERT_TRUE(s.waitFor("Grupe de situatii")) << s.screen();
  s.waitStable();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Bilant si cont de profit si pierdere")) << s.screen();
  ASSERT_TRUE(s.waitFor("Vizualizare")) << s.screen();
  s.waitStable();

  // Into the browse, then the count of the selected records.
  s.sendKeys({"Down"});
  s.waitStable();
  s.sendKeys({"F4"});
  ASSERT_TRUE(s.waitFor("Numar articole selectate:")) << s.screen();
  s.waitStable();
  s.sendKeys({"Escape"});
  ASSERT_TRUE(waitGone(s, "Numar articole selectate:")) << s.screen();
  s.waitStable();

  // A code typed into the heading filters the rows; BackSpace brings them back.
  s.sendKeys({"X"});
  ASSERT_TRUE(waitGone(s, "Bilant si cont de profit")) << s.screen();
  s.waitStable();
  s.sendKeys({"BSpace"});
  ASSERT_TRUE(s.waitFor("Bilant si cont de profit si pierdere")) << s.screen();
  s.waitStable();

  // Back on the bar, Enter on "Vizualizare" shows the record's form.
  s.sendKeys({"Up"});
  s.waitStable();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("VIZUALIZARE GRUPA DE SITUATII")) << s.screen();
  ASSERT_TRUE(s.waitFor("Inceput an")) << s.screen();
  s.waitStable();
  s.sendKeys({"Escape"});
  ASSERT_TRUE(waitGone(s, "VIZUALIZARE GRUPA DE SITUATII")) << s.screen();
}
