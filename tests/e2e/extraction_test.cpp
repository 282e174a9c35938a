// Extraction on a real terminal: the data window of the demo's balance
// sheet (reached through its own entry, rndbdemo), "Extragere" confirmed,
// the computed values in the browse, F5 showing the error list, the
// correlation verification, Esc out.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/demodb.hpp"
#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {

// Dialogs drop keys typed before they show, so a test waits as a user would.

}  // namespace

TEST(ExtractionE2E, DemoBalanceSheetIsComputedAndItsErrorListShown) {
  TempDir dir;
  std::string db = testsupport::buildDemoDatabase(dir);
  TmuxSession s({.argv = {YTAV_BIN_DIR "/rndbdemo", db, "B", "B001"}, .env = {{"STATION", "07"}}});
  ASSERT_TRUE(s.waitFor("Esc-revenire")) << s.screen();
  std::string window = s.screen();
  EXPECT_NE(window.find("B001-Bilant prescurtat"), std::string::npos) << window;
  EXPECT_NE(window.find("Sold la"), std::string::npos) << window;

  // The bar starts on "Extragere ": Enter asks, " Da " computes.
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("EXTRAGERE SI CALCUL")) << s.screen();
  s.waitStable();
  s.sendKeys({"Left"});
  s.waitStable();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("509685.95")) << s.screen();
  std::string values = s.screen();
  // Intangibles, the fixed-asset total and total assets at the start and end of 2025.
  for (const char* v : {"0010", "0030", "0080", "3560.00", "2120.00", "111800.00", "92600.00", "720490.67"})
    EXPECT_NE(values.find(v), std::string::npos) << v << "\n" << values;

  // F5: the list of the last extraction, with no errors.
  s.sendKeys({"F5"});
  ASSERT_TRUE(s.waitFor("Erori de extragere")) << s.screen();
  std::string list = s.screen();
  EXPECT_NE(list.find("Lista erorilor de extragere"), std::string::npos) << list;
  EXPECT_NE(list.find("Selectie: B001 --> Bilant prescurtat"), std::string::npos) << list;
  EXPECT_NE(list.find("Numar erori de extragere: 0"), std::string::npos) << list;
  s.sendKeys({"Escape"});
  s.waitStable();

  // "Verificare ": the balance holds; the profit compared with the profit and
  // loss account cannot be checked while that situation is not extracted,
  // so the list is shown; F5 then shows that list again.
  s.sendKeys({"Right", "Right", "Enter"});
  ASSERT_TRUE(s.waitFor("Total corelatii neverificate: 1")) << s.screen();
  EXPECT_NE(s.screen().find("B001 C002 INEXISTENT: st B002 rd 0160"), std::string::npos) << s.screen();
  s.sendKeys({"Escape"});
  s.waitStable();
  s.sendKeys({"F5"});
  ASSERT_TRUE(s.waitFor("Lista corelatiilor neverificate")) << s.screen();
  EXPECT_NE(s.screen().find("Total corelatii neverificate: 1"), std::string::npos) << s.screen();
  s.sendKeys({"Escape"});
  s.waitStable();
  s.sendKeys({"Escape"});
  EXPECT_EQ(s.waitExit(), std::optional<int>(0)) << s.transcript();
  EXPECT_TRUE(std::filesystem::exists(db + "/TMP/CORERR07.TXT"));
}
