// The notes' menu built from their descriptions, on the real program: under
// " Configurare " the entry "Note" opens a pull-down of the file's browse and
// its operation "Export note", which writes the columns of the notes' list
// to NOTEX.TXT; the operation log holds the run.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "e2e/e2e_user.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

TEST(DataFileMenuE2E, TheNotesMenuRunsTheirExportAndOpensTheirBrowse) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  TmuxSession s(
      {.argv = {YTAV_BIN_DIR "/yTAVRIN", db}, .env = {{"Y_OS", "linux_wp"}, {"Y_MOUSE", "OFF"}, {"STATION", "01"}}});
  ASSERT_TRUE(e2e::ready(s, " Terminare ")) << s.screen();
  e2e::press(s, {"Right", "Right", "Right"});
  ASSERT_TRUE(e2e::ready(s, "Note")) << s.screen();
  e2e::press(s, {"Up", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Operatia : 01 Export note")) << s.screen();

  // The operation is the last line; its question proposes Da.
  e2e::press(s, {"Up", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Executati ?")) << s.screen();
  EXPECT_NE(s.screen().find("Coloanele listei notelor in NOTEX.TXT"), std::string::npos) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::waitGone(s, "Executati ?")) << s.screen();
  ASSERT_TRUE(e2e::ready(s, "Operatia : 01 Export note")) << s.screen();
  ASSERT_TRUE(e2e::waitForFile(db + "/NOTEX.TXT"));
  std::ifstream in(db + "/NOTEX.TXT", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // Number, date, subject: the list's columns at their widths.
  EXPECT_EQ(text.substr(0, 40), "000120251231Inchiderea exercitiului 2025") << text;
  EXPECT_EQ(e2e::runPython("import dbf\nt = dbf.Table('" + db +
                           "/YLOG.DBF')\nt.open()\n"
                           "for r in t:\n"
                           "  if r.sc01.strip() == 'j_': print(r.sd01.strip(), r.sd02.strip(), r.sd03.strip())\n"),
            "O > Export note\n");

  // The menu comes back on the line chosen last; its first line is the browse.
  e2e::press(s, {"Down", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Note / Note pe scurt")) << s.screen();
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::waitGone(s, "Note / Note pe scurt")) << s.screen();
  ASSERT_TRUE(e2e::ready(s, "Operatia : 01 Export note")) << s.screen();
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::waitGone(s, "Operatia : 01 Export note")) << s.screen();
}
