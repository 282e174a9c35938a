// The export screen of the demo's group on a real terminal: one situation to
// spreadsheet XML is opened by the general command RUND (the viewer) without
// a second confirmation; "Export selectiv" writes every situation of the
// browse, as DBF and as XML, and its journal (in the viewer titled
// "Export in Excel:") says so under the operation's own title; leaving the screen takes the group's period off the status line.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/e2e_user.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

TEST(ExportE2E, OneSituationIsShownAndASelectionExportsEverySituation) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}, .env = {{"STATION", "07"}, {"OS", "LINUX_WP"}}});
  e2e::openFirstGroup(s);
  e2e::extractAll(s, db + "/TMP/CORERR07.TXT");

  // Back to the groups; "Operatii" > the export command, confirmed once.
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, "Vizualizare grupa")) << s.screen();
  e2e::press(s, {"Right", "Right", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Export situatii (XML, DBF)")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "Executati ?")) << s.screen();
  e2e::press(s, {"Left"});
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "Export o situatie")) << s.screen();
  EXPECT_NE(s.screen().find("Decembrie 2025"), std::string::npos) << s.screen();

  // One situation as XML: the file is written and RUND shows it.
  e2e::press(s, {"Right", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Excel/Open Office (.XML)")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "se exporta in fisierul:")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::waitForFile(db + "/EXPORT/B001.XML")) << s.screen();
  ASSERT_TRUE(e2e::ready(s, "<?xml")) << s.screen();
  EXPECT_EQ(s.screen().find("Executati ?"), std::string::npos) << s.screen();
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(s.waitGone("<?xml")) << s.screen();

  // " Export selectiv " as DBF, then as XML: one file per situation.
  struct {
    const char* keys;
    const char* ext;
    const char* title;
  } selections[] = {{"Down", "DBF", "Export selectiv in DBF"},
                    {"Up", "XML", "Export selectiv in Excel/Open Office (.XML)"}};
  bool first = true;
  for (const auto& sel : selections) {
    SCOPED_TRACE(sel.ext);
    if (first) e2e::press(s, {"Right"});
    first = false;
    e2e::press(s, {"Enter"});
    ASSERT_TRUE(e2e::ready(s, " DBF")) << s.screen();
    e2e::press(s, {sel.keys, sel.keys});  // the pull-down keeps its last line
    e2e::press(s, {"Enter"});
    ASSERT_TRUE(e2e::ready(s, "se exporta in catalogul:")) << s.screen();
    e2e::press(s, {"Enter"});
    ASSERT_TRUE(e2e::ready(s, "B003 -situatia a fost exportata")) << s.screen();
    std::string journal = s.screen();
    EXPECT_NE(journal.find(sel.title), std::string::npos) << journal;
    EXPECT_NE(journal.find("Export in Excel:"), std::string::npos) << "the viewer's title\n" << journal;
    for (const char* code : {"B001", "B002", "B003"}) {
      EXPECT_NE(journal.find(std::string(code) + " -situatia a fost exportata"), std::string::npos) << journal;
      EXPECT_TRUE(std::filesystem::exists(db + "/EXPORT/" + code + "." + sel.ext)) << code;
    }
    EXPECT_EQ(journal.find("Fereastra de mesaje"), std::string::npos) << journal;
    e2e::press(s, {"Escape"});
    ASSERT_TRUE(s.waitGone("-situatia a fost exportata")) << s.screen();
    ASSERT_TRUE(e2e::ready(s, "Export selectiv")) << s.screen();
  }

  // Out to the main menu: the group's period is no longer on the status line.
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, "Vizualizare grupa")) << s.screen();
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, " Terminare ")) << s.screen();
  EXPECT_EQ(s.screen().find("Decembrie 2025"), std::string::npos) << s.screen();
}
