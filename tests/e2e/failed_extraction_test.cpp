// An extraction that cannot do its work, on a real terminal: the demo's
// current-year database moved away (the group's path names a directory that
// does not exist), and a situation whose cells name rows, accounts, columns
// and a situation that do not exist. The user sees the list with the reason
// at once, each faulty cell once under the situation computed, and a
// statement printed afterwards carries the marks of the cells left without
// their value.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "e2e/e2e_user.hpp"
#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The demo's sources copied into dir/src with `change` applied to the
// situations' text, built into dir/demo-db.
std::string changedDemo(TempDir& dir, const std::function<void(std::string&)>& change) {
  const std::filesystem::path src = dir.file("src");
  std::filesystem::copy(YTAV_SOURCE_DIR "/demo", src, std::filesystem::copy_options::recursive);
  std::string text = readFile((src / "situations.txt").string());
  change(text);
  std::ofstream((src / "situations.txt").string(), std::ios::binary) << text;
  std::string db = dir.file("demo-db");
  int status = -1;
  std::string out = testsupport::runCommand({YTAV_BIN_DIR "/demobuild", src.string(), db}, &status);
  EXPECT_EQ(status, 0) << out;
  return db;
}

void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// Lines of the list file that begin with `start`.
int linesStarting(const std::string& list, const std::string& start) {
  int n = 0;
  std::istringstream in(list);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(start, 0) == 0) ++n;
  return n;
}

}  // namespace

TEST(FailedExtractionE2E, ListWithTheReasonFirstAndThePrintCarriesTheMarks) {
  TempDir dir;
  std::string db = changedDemo(dir, [](std::string& t) { replaceOnce(t, "P02=CONTAB/2025", "P02=CONTAB/LIPSA"); });
  const std::string list = db + "/TMP/CORERR07.TXT";
  TmuxSession s({.argv = {YTAV_BIN_DIR "/rndbdemo", db, "B", "B001"}, .env = {{"STATION", "07"}}});
  ASSERT_TRUE(e2e::ready(s, "Esc-revenire")) << s.screen();

  // "Extragere ", " Da ": the list is what the user sees first, with the
  // reason, the whole path and the count of its lines.
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "EXTRAGERE SI CALCUL")) << s.screen();
  e2e::press(s, {"Left", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Erori de extragere", std::chrono::seconds(60))) << s.screen();
  std::string shown = s.screen();
  EXPECT_NE(shown.find("Fisierul FILES.DBF negasit in: "), std::string::npos) << shown;
  EXPECT_NE(readFile(list).find("Fisierul FILES.DBF negasit in: " + db + "/CONTAB/LIPSA/"), std::string::npos)
      << readFile(list);
  EXPECT_NE(shown.find("Numar erori de extragere: 1"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Nr. erori de extragere: 0"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Reluati"), std::string::npos) << shown;
  EXPECT_EQ(linesStarting(readFile(list), " B001 "), 1) << readFile(list);

  // Esc: then the failure is said, without offering a retry that cannot help.
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, "Extragere nereusita !")) << s.screen();
  EXPECT_EQ(s.screen().find("Reluati"), std::string::npos) << s.screen();
  e2e::press(s, {"Enter"});

  // "Listare " / "Situatie" to DISC: the cells the extraction left without
  // their value print with the "?" the data window shows, never as figures.
  const std::string listing = db + "/LST/B001.LST";
  e2e::press(s, {"Right", "Right", "Right", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Situatie detaliata")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "ECRAN")) << s.screen();
  e2e::press(s, {"Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(e2e::waitForFile(listing)) << s.screen();
  ASSERT_TRUE(e2e::ready(s, "Esc-revenire")) << s.screen();
  std::string text = readFile(listing);
  // Row 0010 has its start-of-year figure (that database is there) and
  // misses the year-end one; the totals (0030, 0080) were never computed.
  const std::string vert = "\xB3";
  struct {
    const char* row;
    int marks;
  } rows[] = {{"0010", 1}, {"0030", 2}, {"0080", 2}};
  for (const auto& r : rows) {
    size_t at = text.find(vert + r.row + vert);
    ASSERT_NE(at, std::string::npos) << r.row << "\n" << text;
    std::string line = text.substr(at, text.find('\n', at) - at);
    int marks = 0;
    for (size_t m = line.find(vert + "?"); m != std::string::npos; m = line.find(vert + "?", m + 1)) ++marks;
    EXPECT_EQ(marks, r.marks) << r.row << ": " << line;
  }
  s.sendKeys({"Escape"});
}

TEST(FailedExtractionE2E, EachFaultyCellIsListedOnceUnderTheSituationComputed) {
  TempDir dir;
  std::string db = changedDemo(dir, [](std::string& t) {
    replaceOnce(t, "rec COD=B001|", "rec COD=B004|DENUM=Celule gresite|UM_DEN=lei\nrec COD=B001|");
    size_t title = t.find("rec CODS=B001|CODR=0000|");
    ASSERT_NE(title, std::string::npos);
    std::string titleRow = t.substr(title, t.find('\n', title) - title);
    replaceOnce(titleRow, "CODS=B001", "CODS=B004");
    replaceOnce(t, "rec CODS=B001|CODR=0000|",
                titleRow + "\n" +
                    "rec CODS=B004|CODR=0070|TIP=D|TITLU=Rinduri si conturi absente|FID=N|C01=rd 9999|C02=sfd 9999|"
                    "PRIM=10\n"
                    "rec CODS=B004|CODR=0080|TIP=D|TITLU=Situatie si coloana absente|FID=N|C01=st B999 rd 0010|"
                    "C02=rd 0010 col 16|PRIM=11\n"
                    "rec CODS=B001|CODR=0000|");
  });
  const std::string list = db + "/TMP/CORERR07.TXT";
  TmuxSession s({.argv = {YTAV_BIN_DIR "/rndbdemo", db, "B", "B004"}, .env = {{"STATION", "07"}}});
  ASSERT_TRUE(e2e::ready(s, "Esc-revenire")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "EXTRAGERE SI CALCUL")) << s.screen();
  e2e::press(s, {"Left", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Erori de extragere", std::chrono::seconds(60))) << s.screen();
  EXPECT_NE(s.screen().find("Numar erori de extragere: 4"), std::string::npos) << s.screen();
  std::string text = readFile(list);
  for (const char* cell : {" B004 0070 1 ", " B004 0070 2 ", " B004 0080 1 ", " B004 0080 2 "})
    EXPECT_EQ(linesStarting(text, cell), 1) << cell << "\n" << text;
  EXPECT_EQ(linesStarting(text, " B999"), 0) << text;
  EXPECT_TRUE(text.ends_with("\r\nNumar erori de extragere: 4")) << text;
  e2e::press(s, {"Escape"});
  s.sendKeys({"Escape"});
}
