// Printing in yTAVRIN on the demo database, as a user does it: the groups
// of situations listed through the print dialog to DISC, the listing found
// on the F8 screen "Utilitar de imprimare", and deleted there; the wide
// listing of the situations, for which the dialog proposes the wide paper.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "e2e/e2e_user.hpp"
#include "support/listing_text.hpp"
#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {

// Windows clear the type-ahead when they open: wait as a user would.

bool waitFor(const std::function<bool()>& cond) {
  for (int i = 0; i < 100; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

TEST(PrintE2E, GroupsListingToDiscThenCatalogueScreen) {
  TempDir dir;
  std::string db = dir.file("demo-db");
  int status = -1;
  std::string out = testsupport::runCommand({YTAV_BIN_DIR "/demobuild", YTAV_SOURCE_DIR "/demo", db}, &status);
  ASSERT_EQ(status, 0) << out;
  std::string listing = db + "/LST/GRSD.LST";

  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  ASSERT_TRUE(s.waitFor(" Descriere situatii ")) << s.screen();
  s.waitStable();
  s.sendKeys({"Right"});
  ASSERT_TRUE(s.waitFor("Grupe de situatii")) << s.screen();
  s.waitStable();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Listare selectiva")) << s.screen();
  s.waitStable();
  for (int i = 0; i < 4; ++i) s.sendKeys({"Right"});
  s.waitStable();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Listare grupe de situatii")) << s.screen();
  ASSERT_TRUE(s.waitFor("Destinatia:")) << s.screen();
  // The empty destination opens its list: DISC is its fourth line.
  ASSERT_TRUE(s.waitFor("ECRAN")) << s.screen();
  s.waitStable();
  s.sendKeys({"Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(listing) && s.screen().find("Destinatia:") == std::string::npos; }))
      << s.screen();
  std::ifstream in(listing, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Lista de grupe de situatii"), std::string::npos) << text;
  EXPECT_NE(text.find("Bilant si cont de profit si pierdere"), std::string::npos) << text;

  // F8: the listing is in the catalogue; Stergere removes it (the fourth
  // item when "PRINT" general commands give a "Utilitare" item, else the third).
  s.waitStable();
  s.sendKeys({"Escape"});
  s.waitStable();
  s.sendKeys({"F8"});
  ASSERT_TRUE(s.waitFor("Utilitar de imprimare")) << s.screen();
  ASSERT_TRUE(s.waitFor("GRSD")) << s.screen();
  s.waitStable();
  int rights = s.screen().find("Utilitare") != std::string::npos ? 3 : 2;
  for (int i = 0; i < rights; ++i) s.sendKeys({"Right"});
  s.waitStable();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Stergeti ?")) << s.screen();
  s.waitStable();
  s.sendKeys({"D"});
  s.waitStable();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(listing); })) << s.screen();
  s.waitStable();
  ASSERT_TRUE(waitFor([&] { return s.screen().find("GRSD") == std::string::npos; })) << s.screen();
}

// The TEXT destination hands the listing to the general command RUND, which
// the demo database carries: the listing appears in the viewer.
TEST(PrintE2E, TextDestinationShowsTheListingThroughRund) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}, .env = {{"STATION", "07"}}});
  ASSERT_TRUE(e2e::ready(s, " Descriere situatii ")) << s.screen();
  e2e::press(s, {"Right"});
  ASSERT_TRUE(e2e::ready(s, "Grupe de situatii")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "Listare selectiva")) << s.screen();
  e2e::press(s, {"Right", "Right", "Right", "Right", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "ECRAN")) << s.screen();
  // The destination list: TEXT is its second line.
  e2e::press(s, {"Down", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Lista de grupe de situatii")) << s.screen();
  EXPECT_NE(s.screen().find("TEXT107 "), std::string::npos) << s.screen();
  EXPECT_EQ(s.screen().find("comanda generala inexistenta"), std::string::npos) << s.screen();
}

// The situations' listing is wider than A4 portrait: the dialog proposes
// the wide carriage and the landscape sheet, and the listing is the one the
// listings' golden file shows.
TEST(PrintE2E, SituationsListingGoesToTheWidePaper) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  std::string listing = db + "/LST/SITB.LST";
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  ASSERT_TRUE(e2e::ready(s, " Descriere situatii ")) << s.screen();
  e2e::press(s, {"Right"});
  ASSERT_TRUE(e2e::ready(s, "Grupe de situatii")) << s.screen();
  e2e::press(s, {"Down", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Listare selectiva")) << s.screen();
  e2e::press(s, {"Right", "Right", "Right", "Right", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Listare situatii")) << s.screen();
  ASSERT_TRUE(e2e::ready(s, "ECRAN")) << s.screen();
  EXPECT_NE(s.screen().find("EPSONL"), std::string::npos) << s.screen();
  EXPECT_NE(s.screen().find("A4L"), std::string::npos) << s.screen();
  // The destination list: DISC is its fourth line.
  e2e::press(s, {"Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(listing) && s.screen().find("Destinatia:") == std::string::npos; }))
      << s.screen();
  ASSERT_TRUE(e2e::ready(s, "Listare selectiva")) << s.screen();
  std::ifstream in(listing, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = text.find("SITB ");
  ASSERT_NE(at, std::string::npos) << text;
  std::string shown = testsupport::readableListing(text, text.substr(at + 5, 10), true);
  std::ifstream golden(YTAV_SOURCE_DIR "/tests/app/shell/listings/SITB.txt", std::ios::binary);
  EXPECT_EQ(shown, std::string((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>()));
}
