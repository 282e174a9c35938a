// The catalogues on the real program over a copy of the demo: the operation
// rates imported from the national bank's feed (a GETWEB general command
// copies the fixture feeds), read back with python3-dbf; and a progressive
// function added on the constants' screen with two intervals, whose test
// window computes its value.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "e2e/e2e_user.hpp"
#include "lib/startup/startup_fixture.hpp"
#include "support/listing_text.hpp"
#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

namespace {

using testsupport::TempDir;
using testsupport::TmuxSession;

// The demo built from its sources with a GETWEB command that "downloads" the
// bank's files from the fixture folder.
std::string demoWithFeeds(const TempDir& dir) {
  namespace fs = std::filesystem;
  const fs::path src = dir.path() / "src";
  fs::copy(fs::path(YTAV_SOURCE_DIR) / "demo", src, fs::copy_options::recursive);
  const std::string feeds = std::string(YTAV_SOURCE_DIR) + "/tests/lib/catalogues/bnr/";
  std::ofstream(src / "commands.txt", std::ios::app)
      << "rec COD=GETWEB|NUME=Preluare de pe web|DESCH=T|CMD=Y_COPYFILE('" << feeds
      << "' + SUBSTR(PGETWEB[1], RAT('/', PGETWEB[1]) + 1), PGETWEB[2])\n";
  const std::string db = (dir.path() / "db").string();
  int status = -1;
  std::string out = testsupport::runCommand({YTAV_BIN_DIR "/demobuild", src.string(), db}, &status);
  EXPECT_EQ(status, 0) << out;
  return db;
}

TEST(CataloguesE2E, OperationRatesImportedFromTheBankFeedAddTheRowsWhereTheRateChanges) {
  TempDir dir;
  const std::string db = demoWithFeeds(dir);
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  ASSERT_TRUE(s.waitFor(" Terminare ")) << s.screen();
  s.sendKeys({"Right", "Right"});
  ASSERT_TRUE(s.waitFor("Cursusri de schimb")) << s.screen();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Curs reevaluare")) << s.screen();
  s.waitStable();
  s.sendKeys({"Right", "Enter"});
  ASSERT_TRUE(s.waitFor("Preluare curs operatie de la BNR")) << s.screen();
  s.sendKeys({"Down", "Enter"});
  ASSERT_TRUE(s.waitFor("ultima zi bancara anterioara operatiei.")) << s.screen();
  // The period 10-15 March 2025; the currencies proposed are the demo's.
  s.waitStable();
  s.sendText("10032025");
  s.sendKeys({"Enter"});
  s.sendText("15032025");
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("USD,EUR,")) << s.screen();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Preluati ?")) << s.screen();
  s.sendKeys({"D"});
  ASSERT_TRUE(s.waitFor("Ultima zi admisa:15.03.2025 ultima zi bancara (14.03.2025)")) << s.screen();
  EXPECT_NE(s.screen().find("USD/10.03.2025:Adaugare curs de operatie  4.600000"), std::string::npos) << s.screen();
  s.sendKeys({"Escape"});
  ASSERT_TRUE(s.waitFor("Curs reevaluare")) << s.screen();

  // The rows as another program reads them.
  const std::string script =
      "import dbf, sys\n"
      "t = dbf.Table(sys.argv[1]); t.open()\n"
      "rows = sorted((r.moneda.strip(), r.datac.strftime('%Y%m%d'), '%.6f' % r.curs) for r in t\n"
      "              if r.datac and r.datac.year == 2025 and r.datac.month == 3)\n"
      "print(';'.join(' '.join(r) for r in rows))\n";
  int status = -1;
  std::string out = testsupport::runCommand({"/usr/bin/python3", "-c", script, db + "/CSCH.DBF"}, &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out,
            "EUR 20250310 4.972000;EUR 20250311 4.973000;EUR 20250313 4.975000;EUR 20250314 4.976000;"
            "EUR 20250315 4.977000;USD 20250310 4.600000;USD 20250311 4.590000;USD 20250314 4.585000;"
            "USD 20250315 4.580000\n");
}

// The rows of CSCH.DBF that are not deleted, counted per currency by the
// outside reader: "EUR n;USD m".
std::string liveRatesPerCurrency(const std::string& db) {
  return e2e::runPython(
      "import dbf, collections\n"
      "t = dbf.Table('" + db + "/CSCH.DBF'); t.open()\n"
      "c = collections.Counter(r.moneda.strip() for r in t if not dbf.is_deleted(r))\n"
      "print(';'.join('%s %d' % (k, c[k]) for k in ('EUR', 'USD')))\n");
}

// From the main menu to the rates' screen, once it waits for keys.
void openRatesScreen(TmuxSession& s) {
  ASSERT_TRUE(e2e::ready(s, " Terminare ")) << s.screen();
  e2e::press(s, {"Right", "Right"});
  ASSERT_TRUE(e2e::ready(s, "Cursusri de schimb")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "Curs reevaluare")) << s.screen();
}

// The demo holds 84 EUR and 86 USD rows; the first nine days of September
// 2025 have seven banking days, a row of each currency on each.
TEST(CataloguesE2E, ASelectiveDeleteTakesOnlyTheRowsTheBrowseShows) {
  struct Case {
    const char* what;
    std::string dateFilter, currencyFilter;
    const char* left;
  };
  const Case cases[] = {
      {"one currency", "", "EUR", "EUR 0;USD 86"},
      {"a few days", "2025.09.0", "", "EUR 77;USD 79"},
      {"a few days of one currency", "2025.09.0", "USD", "EUR 84;USD 79"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string db = e2e::demoDatabase(dir);
    ASSERT_FALSE(db.empty());
    ASSERT_EQ(liveRatesPerCurrency(db), "EUR 84;USD 86\n");
    TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
    openRatesScreen(s);
    // The browse starts in the date column; Ctrl Right is the currency's.
    if (!c.dateFilter.empty()) {
      s.sendText(c.dateFilter);
      ASSERT_TRUE(e2e::waitGone(s, "2025.12.31")) << s.screen();
      e2e::waitIdle(s);
    }
    e2e::press(s, {"C-Right"});
    if (!c.currencyFilter.empty()) {
      s.sendText(c.currencyFilter);
      ASSERT_TRUE(e2e::waitGone(s, c.currencyFilter == "EUR" ? "USD" : "EUR")) << s.screen();
      e2e::waitIdle(s);
    }
    e2e::press(s, {"Right", "Right", "Enter"});
    ASSERT_TRUE(e2e::ready(s, "selectiva")) << s.screen();
    e2e::press(s, {"Down", "Enter"});
    ASSERT_TRUE(e2e::ready(s, "Stergeti cursurile selectate ?")) << s.screen();
    e2e::press(s, {"D"});
    ASSERT_TRUE(e2e::waitGone(s, "Stergeti cursurile selectate")) << s.screen();
    ASSERT_TRUE(e2e::waitGone(s, "Asteptati")) << s.screen();
    e2e::waitIdle(s);
    EXPECT_EQ(liveRatesPerCurrency(db), std::string(c.left) + "\n");
  }
}

// "Listare selectiva" / "Cursuri de operatie" from the rates' screen to
// DISC (the bar on its first item): the listing in readable form.
std::string listOperationRates(TmuxSession& s, const std::string& listing) {
  std::filesystem::remove(listing);
  e2e::press(s, {"Right", "Right", "Right", "Enter"});
  EXPECT_TRUE(e2e::ready(s, "Cursuri de operatie")) << s.screen();
  e2e::press(s, {"Enter"});
  EXPECT_TRUE(e2e::ready(s, "ECRAN")) << s.screen();
  // The destination list: DISC is its fourth line.
  e2e::press(s, {"Down", "Down", "Down", "Enter"});
  EXPECT_TRUE(e2e::waitForFile(listing)) << s.screen();
  EXPECT_TRUE(e2e::waitGone(s, "Destinatia:")) << s.screen();
  e2e::waitIdle(s);
  e2e::press(s, {"Left", "Left", "Left"});
  std::ifstream in(listing, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = text.find("CSCH_S ");
  EXPECT_NE(at, std::string::npos) << text;
  return testsupport::readableListing(text, at == std::string::npos ? "" : text.substr(at + 7, 10), true);
}

// The listing follows the order the browse shows. In the date column (the
// browse opens there) with the first days of September: a line per date and
// a column per currency, against its golden. In the currency column with
// EUR: a line per row.
TEST(CataloguesE2E, TheRatesListingFollowsTheBrowsesOrder) {
  TempDir dir;
  const std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  const std::string listing = db + "/LST/CSCH_S.LST";
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  openRatesScreen(s);
  s.sendText("2025.09.0");
  ASSERT_TRUE(e2e::waitGone(s, "2025.12.31")) << s.screen();
  e2e::waitIdle(s);
  const std::string byDate = listOperationRates(s, listing);
  const std::string golden = std::string(YTAV_SOURCE_DIR) + "/tests/e2e/listings/rates_by_date.txt";
  if (const char* u = std::getenv("YTAV_UPDATE_GOLDEN"); u && std::string(u) == "1")
    std::ofstream(golden, std::ios::binary) << byDate;
  std::ifstream g(golden, std::ios::binary);
  EXPECT_EQ(byDate, std::string((std::istreambuf_iterator<char>(g)), std::istreambuf_iterator<char>()));

  // The date filter emptied, the currency column filtered.
  for (int i = 0; i < 9; ++i) e2e::press(s, {"BSpace"});
  e2e::press(s, {"C-Right"});
  s.sendText("EUR");
  ASSERT_TRUE(e2e::waitGone(s, "USD")) << s.screen();
  e2e::waitIdle(s);
  const std::string byCurrency = listOperationRates(s, listing);
  size_t rows = 0;
  for (size_t at = byCurrency.find("1 EUR = "); at != std::string::npos; at = byCurrency.find("1 EUR = ", at + 1)) ++rows;
  EXPECT_EQ(rows, 84u) << byCurrency;
  EXPECT_EQ(byCurrency.find("USD"), std::string::npos) << byCurrency;
  EXPECT_NE(byCurrency.find("Curs de schimb operatii"), std::string::npos) << byCurrency;
}

// With a bank page in the parameters the bar has "Vizualizare " first and
// still opens on "Modificare "; the browse opens on the newest date at the
// bottom of a full window.
TEST(CataloguesE2E, TheRatesScreenOpensOnItsSecondItemAndTheNewestDateAtTheBottom) {
  TempDir dir;
  const std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  starttest::writeParamText(db + "/", "[CURS_SCHIMB]\r\nBANCA1 = {'Banca Demo', 'https:/' + '/example.org/curs'}\r\n");
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  openRatesScreen(s);
  ASSERT_NE(s.screen().find("Vizualizare"), std::string::npos) << s.screen();
  // The rows of the browse, top to bottom: the last one is the newest.
  std::vector<std::string> dates;
  const std::string screen = s.screen();
  for (size_t at = screen.find("2025."); at != std::string::npos; at = screen.find("2025.", at + 10))
    dates.push_back(screen.substr(at, 10));
  ASSERT_GE(dates.size(), 10u) << screen;
  EXPECT_EQ(dates.back(), "2025.12.31") << screen;
  EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end())) << screen;
  e2e::press(s, {"Enter"});
  EXPECT_TRUE(e2e::ready(s, "Modificare curs reevaluare")) << s.screen();
  EXPECT_EQ(s.screen().find("Banca Demo"), std::string::npos) << s.screen();
}

TEST(CataloguesE2E, AProgressiveFunctionWithTwoIntervalsAndItsTestWindow) {
  TempDir dir;
  const std::string db = demoWithFeeds(dir);
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  ASSERT_TRUE(s.waitFor(" Terminare ")) << s.screen();
  s.sendKeys({"Right", "Right", "Right"});
  ASSERT_TRUE(s.waitFor("Constante")) << s.screen();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Constante si functii")) << s.screen();
  ASSERT_TRUE(s.waitFor("COTA_TVA")) << s.screen();
  s.waitStable();
  s.sendKeys({"Right", "Right", "Enter"});
  ASSERT_TRUE(s.waitFor("Functie cu cota progresiva")) << s.screen();
  s.sendKeys({"Down", "Down", "Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(s.waitFor("ADAUGARE FUNCTIE CU COTA PROGRESIVA")) << s.screen();
  s.waitStable();
  s.sendText("TRANSE");
  s.sendKeys({"Enter"});
  s.sendText("Impozit pe transe");
  for (int i = 0; i < 4; ++i) {
    s.sendKeys({"Enter"});
    s.waitStable();
  }
  // Saved, the function asks its first interval at once.
  ASSERT_TRUE(s.waitFor("ADAUGARE FUNCTIE PE INTERVAL")) << s.screen();
  EXPECT_NE(s.screen().find("Daca LI < X <= LS, atunci COFCT(cod,X) = CF+(X-LI)*CP/100"), std::string::npos)
      << s.screen();
  s.waitStable();
  s.sendKeys({"Enter"});
  s.sendText("3000");
  s.sendKeys({"Enter", "Enter"});
  s.sendText("10");
  s.sendKeys({"Enter"});
  // The next one starts where the first ended, its fixed amount carried on.
  ASSERT_TRUE(s.waitFor("3000.00                      ")) << s.screen();
  ASSERT_TRUE(s.waitFor("300.00")) << s.screen();
  s.waitStable();
  s.sendKeys({"Enter"});
  s.sendText("10000");
  s.sendKeys({"Enter", "Enter"});
  s.sendText("20");
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("1700.00")) << s.screen();
  s.waitStable();
  // Esc ends the additions (the last form is abandoned), then the browse and the form.
  for (int i = 0; i < 4 && s.screen().find("TRANSE       Impozit pe transe") == std::string::npos; ++i) {
    s.sendKeys({"Escape"});
    s.waitStable();
  }
  ASSERT_TRUE(s.waitFor("TRANSE       Impozit pe transe")) << s.screen();
  s.waitStable();

  // The view of the function (the browse filtered to its code): F10 in
  // its interval browse is the test window.
  s.sendKeys({"Down"});
  s.waitStable();
  s.sendText("TRANSE");
  ASSERT_TRUE(e2e::waitGone(s, "COTA_TVA")) << s.screen();
  s.waitStable();
  s.sendKeys({"Up"});
  s.waitStable();
  s.sendKeys({"Left", "Left", "Enter"});
  ASSERT_TRUE(s.waitFor("VIZUALIZARE FUNCTIE CU COTA PROGRESIVA")) << s.screen();
  ASSERT_TRUE(s.waitFor("10000.00")) << s.screen();
  s.waitStable();
  s.sendKeys({"F10"});
  ASSERT_TRUE(s.waitFor("CALCULE")) << s.screen();
  s.waitStable();
  s.sendText("5000");
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Continuati ?")) << s.screen();
  // 300 + (5000 - 3000) * 20 / 100
  EXPECT_NE(s.screen().find("Valoare:                700.00"), std::string::npos) << s.screen();
  s.sendKeys({"N"});
  s.waitStable();
}

}  // namespace
