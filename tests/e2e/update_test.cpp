// The database upgrade in the utility yTAVRINU on a copy of the demo
// database: a general command of the " Utilitare " menu runs X_UPDATE, the
// package comes from the directory named by Y_UPD_LINK, the user chooses
// that source and confirms, the script writes into the upgrade log, the log
// is shown, and the application record holds the new version (read back
// with an outside DBF reader).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "e2e/e2e_user.hpp"
#include "lib/commands/update_package.hpp"

using testsupport::TempDir;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The V of the applications record of code.
std::string versionOf(const std::string& db, const std::string& code) {
  return e2e::runPython(
      "import dbf\n"
      "t = dbf.Table('" +
      db +
      "/APLIC.DBF')\n"
      "t.open()\n"
      "for r in t:\n"
      "    if not dbf.is_deleted(r) and r.code.strip() == '" +
      code + "': print(r.v.strip())\n");
}

// From the menu bar: " Utilitare " (one step right of the first item, or
// where the bar stands already) and its command "Actualizare baza de date",
// up to the menu's question whether to run it.
void runCommand(testsupport::TmuxSession& s, bool fromFirstItem) {
  if (fromFirstItem) e2e::press(s, {"Right"});
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "Actualizare baza de date")) << s.screen();
  // The pull-down may take a first Enter for itself before it chooses.
  for (int i = 0; i < 3 && s.screen().find("Executati ?") == std::string::npos; ++i) {
    e2e::press(s, {"Enter"});
    e2e::ready(s, "Executati ?", std::chrono::seconds(3));
  }
  ASSERT_TRUE(e2e::ready(s, "Executati ?")) << s.screen();
}

}  // namespace

TEST(UpdateE2E, AnUpgradeFromADirectoryRunsTheScriptAndRecordsTheVersion) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  // The utility's menu offers the general commands whose codes begin "UU".
  e2e::runPython(
      "import dbf\n"
      "t = dbf.Table('" +
      db +
      "/GCMD.DBF')\n"
      "t.open(dbf.READ_WRITE)\n"
      "t.append({'cod': 'UUPD', 'nume': 'Actualizare baza de date', 'desch': True, 'cmd': 'X_UPDATE()'})\n"
      "t.close()\n");
  int status = -1;
  std::string out = testsupport::runCommand({YTAV_BIN_DIR "/dbftool", "reindex", db}, &status);
  ASSERT_EQ(status, 0) << out;
  const std::string countNotes = "import dbf\nt = dbf.Table('" + db + "/NOTE.DBF')\nt.open()\nprint(len(t))\n";
  std::string notesBefore = e2e::runPython(countNotes);

  std::string src = dir.file("sursa");
  std::filesystem::create_directories(src);
  {
    std::ofstream pkg(src + "/YTAVR35.UPD", std::ios::binary);
    pkg << updtest::packageOf(updtest::updateText("V 3.51.0", "//V 3.50", "//Se adauga rapoartele anuale\r\n//#DO\r\n",
                                                  "Y_PUTLINE('Rapoartele anuale au fost adaugate')\r\n"));
  }

  testsupport::TmuxSession::Options o;
  o.argv = {YTAV_BIN_DIR "/yTAVRINU", db};
  o.cwd = db;
  o.env = {{"Y_UPD_LINK", src}, {"STATION", "ST07"}};
  testsupport::TmuxSession s(o);
  ASSERT_TRUE(e2e::ready(s, " Utilitare ")) << s.screen();
  ASSERT_NO_FATAL_FAILURE(runCommand(s, true));  // the menu's question, on " Nu "
  e2e::press(s, {"Left", "Enter"});

  ASSERT_TRUE(e2e::ready(s, "Alegeti sursa de unde se descarca update-ul:")) << s.screen();
  EXPECT_NE(s.screen().find(src), std::string::npos) << s.screen();
  e2e::press(s, {"Right", "Enter"});  // " Sursa alternativa "

  ASSERT_TRUE(e2e::ready(s, "Update yTAVRINU V 3.51.0")) << s.screen();
  EXPECT_NE(s.screen().find(" Executati ?"), std::string::npos) << s.screen();
  EXPECT_NE(s.screen().find("Se adauga rapoartele anuale"), std::string::npos) << s.screen();
  e2e::press(s, {"Enter"});  // " DA "

  // The note goes to the notes file J_ when it has the note's fields; the
  // demo's has another layout, so the note is left out and the user told.
  bool noteLeftOut = e2e::ready(s, "nota de update nu s-a salvat", std::chrono::seconds(5));
  if (noteLeftOut) e2e::press(s, {"Enter"});

  // The log in the viewer.
  ASSERT_TRUE(e2e::ready(s, "Rapoartele anuale au fost adaugate")) << s.screen();
  EXPECT_NE(s.screen().find("Fisier jurnal upgrade:"), std::string::npos) << s.screen();
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, " Utilitare ")) << s.screen();

  EXPECT_EQ(versionOf(db, "B"), "V 3.51.0\n");
  EXPECT_EQ(versionOf(db, "U"), "V 3.50.0\n");  // the upgrade is the database's application's
  std::string log = readFile(db + "/TMP/UB_V3510_07.TXT");
  EXPECT_NE(log.find("Update yTAVRINU V 3.51.0\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Rapoartele anuale au fost adaugate\r\n"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(db + "/TMP/YTAVR35.UPD"));  // erased once read
  if (noteLeftOut) {
    EXPECT_EQ(e2e::runPython(countNotes), notesBefore);  // no blank note
  }

  // A second run finds the database at that version and runs nothing.
  ASSERT_NO_FATAL_FAILURE(runCommand(s, false));
  e2e::press(s, {"Left", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Alegeti sursa")) << s.screen();
  e2e::press(s, {"Right", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Baza de date este deja la versiunea: V 3.51.0")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, " Utilitare ")) << s.screen();
}

// A script that fails at run time ends the utility (level 3); the upgrade
// log holds what the script wrote before the fault and can be read.
TEST(UpdateE2E, AScriptThatFailsLeavesItsLogReadable) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  e2e::runPython(
      "import dbf\n"
      "t = dbf.Table('" +
      db +
      "/GCMD.DBF')\n"
      "t.open(dbf.READ_WRITE)\n"
      "t.append({'cod': 'UUPD', 'nume': 'Actualizare baza de date', 'desch': True, 'cmd': 'X_UPDATE()'})\n"
      "t.close()\n");
  int status = -1;
  std::string out = testsupport::runCommand({YTAV_BIN_DIR "/dbftool", "reindex", db}, &status);
  ASSERT_EQ(status, 0) << out;
  const std::string versionBefore = versionOf(db, "B");
  std::string src = dir.file("sursa");
  std::filesystem::create_directories(src);
  {
    std::ofstream pkg(src + "/YTAVR35.UPD", std::ios::binary);
    pkg << updtest::packageOf(updtest::updateText("V 3.51.0", "//V 3.50", "//Rapoarte noi\r\n//#DO\r\n",
                                                  "Y_PUTLINE('Inainte de eroare')\r\nNU_EXISTA_FUNCTIA()\r\n"));
  }
  testsupport::TmuxSession::Options o;
  o.argv = {YTAV_BIN_DIR "/yTAVRINU", db};
  o.cwd = db;
  o.env = {{"Y_UPD_LINK", src}, {"STATION", "ST07"}};
  testsupport::TmuxSession s(o);
  ASSERT_TRUE(e2e::ready(s, " Utilitare ")) << s.screen();
  ASSERT_NO_FATAL_FAILURE(runCommand(s, true));
  e2e::press(s, {"Left", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Alegeti sursa de unde se descarca update-ul:")) << s.screen();
  e2e::press(s, {"Right", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Update yTAVRINU V 3.51.0")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "Functie nedefinita: NU_EXISTA_FUNCTIA")) << s.screen();
  s.sendKeys({"Enter"});
  EXPECT_EQ(s.waitExit(std::chrono::seconds(30)), std::optional<int>(3)) << s.transcript();
  std::string log = readFile(db + "/TMP/UB_V3510_07.TXT");
  EXPECT_NE(log.find("Update yTAVRINU V 3.51.0\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Inainte de eroare\r\n"), std::string::npos) << log;
  EXPECT_EQ(versionOf(db, "B"), versionBefore);
}
