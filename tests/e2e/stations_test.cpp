// Two stations on the demo database at once. A station that only opens a
// situation for change, moves to its rows and opens a row (typing nothing)
// writes nothing: the other station's save of that row still succeeds.
#include <gtest/gtest.h>

#include "e2e/e2e_user.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {

// " Descriere situatii " > "Situatii" > "Modificare " on B001, Tab to its
// rows, Alt M on the first row: the row's form.
void openFirstRowForChange(TmuxSession& s) {
  ASSERT_TRUE(e2e::ready(s, " Descriere situatii ")) << s.screen();
  e2e::press(s, {"Right"});
  ASSERT_TRUE(e2e::ready(s, "Grupe de situatii")) << s.screen();
  e2e::press(s, {"Down", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Listare selectiva")) << s.screen();
  e2e::press(s, {"Right", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "MODIFICARE SITUATIE")) << s.screen();
  e2e::press(s, {"Tab"});
  e2e::press(s, {"M-m"});
  ASSERT_TRUE(e2e::ready(s, "MODIFICARE RIND")) << s.screen();
}

std::string counters(const std::string& db) {
  return e2e::runPython("import dbf\n"
                        "for f, k in (('SITDEF', 'cod'), ('RINDEF', 'codr')):\n"
                        "  t = dbf.Table('" + db + "/' + f + '.DBF'); t.open()\n"
                        "  r = [r for r in t if r.cods.strip() == 'B001' and r[k].strip() in ('B001', '0000')] "
                        "if f == 'RINDEF' else [r for r in t if r.cod.strip() == 'B001']\n"
                        "  print(f, r[0].nb_upd or 0)\n");
}

}  // namespace

TEST(StationsE2E, OpeningARowForChangeWritesNothingTheOtherStationSavesItsRow) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  TmuxSession one({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}, .env = {{"STATION", "01"}}});
  TmuxSession two({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}, .env = {{"STATION", "02"}}});
  openFirstRowForChange(one);
  openFirstRowForChange(two);
  // Station 2 leaves the row and the situation without a change.
  e2e::press(two, {"Escape"});
  ASSERT_TRUE(two.waitGone("MODIFICARE RIND")) << two.screen();
  EXPECT_EQ(counters(db), "SITDEF 0\nRINDEF 0\n");

  // Station 1 saves its row: accepted, and only the row's counter moves.
  e2e::press(one, {"C-w"});
  ASSERT_TRUE(one.waitGone("MODIFICARE RIND")) << one.screen();
  EXPECT_EQ(one.screen().find("MODIFICARE ABANDONATA"), std::string::npos) << one.screen();
  EXPECT_EQ(counters(db), "SITDEF 0\nRINDEF 1\n");
}
