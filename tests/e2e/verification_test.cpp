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

// "Verificare sel." (the bar's current item) run; the list it leaves.
std::string verifyAll(TmuxSession& s, TempDir& dir) {
  std::filesystem::remove(dir.file("demo-db/TMP/CORERR07.TXT"));
  s.sendKeys({"Enter"});
  EXPECT_TRUE(e2e::waitForFile(dir.file("demo-db/TMP/CORERR07.TXT"), std::chrono::seconds(30))) << s.screen();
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
    e2e::openFirstGroup(s);
    e2e::extractAll(s, db + "/TMP/CORERR07.TXT");
    // The cursor is on "Extragere sel.": "Verificare sel." is its left neighbour.
    e2e::press(s, {"Left"});
    std::string list = verifyAll(s, dir);
    EXPECT_EQ(list.find("B001 C003"), std::string::npos) << list;
    EXPECT_NE(list.find("B002 C002"), std::string::npos) << list;
    EXPECT_NE(list.find("Total corelatii neverificate: 1"), std::string::npos) << list;
    // The selection is the screen's group, named by its situations' column.
    EXPECT_NE(list.find("Selectie: Sit.=B\r\n"), std::string::npos) << list;
  }

  // The year-end total of assets moved by 80,000 by hand: the balance no
  // longer holds in that column, and the list says so.
  e2e::runPython("import dbf\nt=dbf.Table('" + db + "/RINDAT.DBF'); t.open(dbf.READ_WRITE)\n"
                 "for r in t:\n"
                 "  if r.cods.strip()=='B001' and r.codr.strip()=='0080':\n"
                 "    with r: r.c02 = '%15.2f' % (float(r.c02) + 80000)\n");
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}, .env = {{"STATION", "07"}, {"OS", "LINUX_WP"}}});
  e2e::openFirstGroup(s);
  e2e::press(s, {"Right"});
  std::string list = verifyAll(s, dir);
  EXPECT_NE(list.find("B001 C001"), std::string::npos) << list;
  EXPECT_NE(list.find("80000"), std::string::npos) << list;
  EXPECT_EQ(list.find("B001 C003"), std::string::npos) << list;
  EXPECT_NE(list.find("Total corelatii neverificate: 2"), std::string::npos) << list;
}
