// The correlation verification of the demo's group on a real terminal: every
// correlation is checked against its own situation, even right after one
// whose term names another situation ("st"), and the demo's balance checks
// every column of the balance sheet, so a year-end column out of balance is
// listed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "e2e/e2e_user.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {

bool waitForFile(const std::string& path, std::chrono::seconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Waits for text, then lets the window that shows it start reading keys.
bool ready(TmuxSession& s, const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(20)) {
  bool shown = s.waitFor(text, timeout);
  e2e::settle(200);
  return shown;
}

// The main menu's " Operatii curente ", group B: its situations' screen.
void openGroupB(TmuxSession& s) {
  ASSERT_TRUE(ready(s, " Terminare ")) << s.screen();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(ready(s, "Alegere grupa")) << s.screen();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(ready(s, "Alegere situatie")) << s.screen();
}

// "Verificare sel." (the bar's current item) run; the list it leaves.
std::string verifyAll(TmuxSession& s, TempDir& dir) {
  std::filesystem::remove(dir.file("demo-db/TMP/CORERR07.TXT"));
  s.sendKeys({"Enter"});
  EXPECT_TRUE(waitForFile(dir.file("demo-db/TMP/CORERR07.TXT"), std::chrono::seconds(30))) << s.screen();
  EXPECT_TRUE(s.waitFor("Total corelatii neverificate", std::chrono::seconds(20))) << s.screen();
  return dir.read("demo-db/TMP/CORERR07.TXT");
}

}  // namespace

TEST(VerificationE2E, EachCorrelationHoldsInItsOwnSituationOverEveryColumn) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  // After B001's correlation that reads B002 ("st B002 ..."), one of B001's own.
  e2e::runPython("import dbf\nt=dbf.Table('" + db + "/CORDEF.DBF'); t.open(dbf.READ_WRITE)\n"
                 "t.append({'cods':'B001','codc':'C003','st':'rd 0080','rel':'=','dr':'rd 0160'})\n");
  int status = -1;
  std::string out =
      testsupport::runCommand({YTAV_BIN_DIR "/dbftool", "index", db + "/CORDEF.DBF", db + "/CORDEF.NTX", "CODS+CODC"},
                              &status);
  ASSERT_EQ(status, 0) << out;

  {
    TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}, .env = {{"STATION", "07"}, {"OS", "LINUX_WP"}}});
    openGroupB(s);
    s.sendKeys({"Right", "Right", "Enter"});
    ASSERT_TRUE(ready(s, "EXTRAGERE SI CALCUL SELECTIV")) << s.screen();
    s.sendKeys({"Left"});
    e2e::settle(200);
    s.sendKeys({"Enter"});
    ASSERT_TRUE(waitForFile(db + "/TMP/CORERR07.TXT", std::chrono::seconds(60)));
    ASSERT_TRUE(s.waitGone("EXTRAGERE", std::chrono::seconds(60))) << s.screen();
    e2e::settle(200);
    // The cursor is on "Extragere sel.": "Verificare sel." is its left neighbour.
    s.sendKeys({"Left"});
    e2e::settle(200);
    std::string list = verifyAll(s, dir);
    EXPECT_EQ(list.find("B001 C003"), std::string::npos) << list;
    EXPECT_NE(list.find("B002 C002"), std::string::npos) << list;
    EXPECT_NE(list.find("Total corelatii neverificate: 1"), std::string::npos) << list;
  }

  // The year-end total of assets moved by 80,000 by hand: the balance no
  // longer holds in that column, and the list says so.
  e2e::runPython("import dbf\nt=dbf.Table('" + db + "/RINDAT.DBF'); t.open(dbf.READ_WRITE)\n"
                 "for r in t:\n"
                 "  if r.cods.strip()=='B001' and r.codr.strip()=='0080':\n"
                 "    with r: r.c02 = '%15.2f' % (float(r.c02) + 80000)\n");
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}, .env = {{"STATION", "07"}, {"OS", "LINUX_WP"}}});
  openGroupB(s);
  s.sendKeys({"Right"});
  e2e::settle(200);
  std::string list = verifyAll(s, dir);
  EXPECT_NE(list.find("B001 C001"), std::string::npos) << list;
  EXPECT_NE(list.find("80000"), std::string::npos) << list;
  EXPECT_EQ(list.find("B001 C003"), std::string::npos) << list;
  EXPECT_NE(list.find("Total corelatii neverificate: 2"), std::string::npos) << list;
}
