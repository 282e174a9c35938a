// The editor of the notes file's operations, windows and lists on the real
// program, started in the description mode (the application allows it and
// the start argument asks for it): reached from the file's entry under
// " Configurare ", its browse switched to the lists' grouping fields, the
// browse window "Note pe scurt" added again as window
// 05 by copy; an outside DBF reader then finds the new row and every field
// marked for window 02 marked for window 05 too.
#include <gtest/gtest.h>

#include "e2e/e2e_user.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {

// The demo's application record allows the description mode.
void allowDescriptionMode(const std::string& db) {
  e2e::runPython("import dbf\nt = dbf.Table('" + db +
                 "/APLIC.DBF')\nt.open(dbf.READ_WRITE)\n"
                 "for r in t:\n"
                 "  if r.code == 'B':\n"
                 "    with r:\n"
                 "      r.opt = '$'\n"
                 "t.close()\n");
}

// The notes file's browse windows: "NR DENUM" each.
std::string browseWindows(const std::string& db) {
  return e2e::runPython("import dbf\nt = dbf.Table('" + db +
                        "/TFL.DBF')\nt.open()\n"
                        "for r in t:\n"
                        "  if r.fis == 'J_' and r.ord == '2' and not dbf.is_deleted(r):\n"
                        "    print(r.nr, r.denum.strip())\n");
}

// The notes' fields with their browse-window marks: "COMP FF" each.
std::string browseMarks(const std::string& db) {
  return e2e::runPython("import dbf\nt = dbf.Table('" + db +
                        "/CMPS.DBF')\nt.open()\n"
                        "for r in t:\n"
                        "  if r.comp.startswith('J_'):\n"
                        "    print(r.comp.strip(), repr(r.ff.rstrip()))\n");
}

}  // namespace

TEST(TypeEditorE2E, BrowseWindowCopiedWithItsMarks) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  allowDescriptionMode(db);
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db, "$"},
                 .env = {{"Y_OS", "linux_wp"}, {"Y_MOUSE", "OFF"}, {"STATION", "01"}}});
  ASSERT_TRUE(e2e::ready(s, " Terminare ")) << s.screen();
  e2e::press(s, {"Right", "Right", "Right"});
  ASSERT_TRUE(e2e::ready(s, "Note")) << s.screen();
  e2e::press(s, {"Up", "Enter"});
  // The file's menu: its browse, then the two editors of its definitions.
  ASSERT_TRUE(e2e::ready(s, "operatii/ferestre/liste")) << s.screen();
  EXPECT_NE(s.screen().find("Descriere: cimpuri"), std::string::npos) << s.screen();
  e2e::press(s, {"Up", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Operatii, ferestre si liste / Note")) << s.screen();
  ASSERT_TRUE(e2e::ready(s, "Note pe scurt")) << s.screen();
  EXPECT_NE(s.screen().find("GrUt-Da"), std::string::npos) << s.screen();
  // "Fereastra": the grouping fields of the lists in place of the groups.
  e2e::press(s, {"Enter", "Down", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Grupa1")) << s.screen();
  EXPECT_EQ(s.screen().find("GrUt-Da"), std::string::npos) << s.screen();

  // "Adaugare" / "Copiere" on the third row (after the notes' operation and
  // their first window): the form proposes its contents.
  e2e::press(s, {"Down", "Down", "Right", "Right", "Right", "Right", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "EXPORT")) << s.screen();
  e2e::press(s, {"Up", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "ADAUGARE TIP FEREASTRA FISIER / Note")) << s.screen();
  s.sendText("05");
  e2e::press(s, {"C-w"});
  ASSERT_TRUE(e2e::ready(s, "Salvati ?")) << s.screen();
  e2e::press(s, {"D", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Operatii, ferestre si liste / Note")) << s.screen();
  ASSERT_TRUE(e2e::waitGone(s, "Salvati ?")) << s.screen();

  EXPECT_EQ(browseWindows(db), "01 Note\n02 Note pe scurt\n05 Note pe scurt\n");
  EXPECT_EQ(browseMarks(db), "J_01 'XX  X'\nJ_02B 'X'\nJ_03 'XX  X'\nJ_04A 'X'\nJ_05 ''\nJ_06 'X'\n");

  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, "operatii/ferestre/liste")) << s.screen();
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, " Terminare ")) << s.screen();
}
