// The information screen on the demo database in both programs: F7 shows
// it over the main menu, F7 again leaves the one window as it is, Esc
// closes it and the menu answers again.
#include <gtest/gtest.h>

#include "e2e_user.hpp"
#include "support/demodb.hpp"
#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

namespace {

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

TEST(InfoE2E, F7ShowsTheInformationScreenInBothPrograms) {
  struct Case {
    const char* program;
    const char* menu;
    const char* heading;
  };
  const Case cases[] = {{YTAV_BIN_DIR "/yTAVRIN", " Terminare ", "Situatii si analize economico-financiare"},
                        {YTAV_BIN_DIR "/yTAVRINU", "Import/export descriere", "Utilitar yTAVRIN"}};
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    std::string db = testsupport::buildDemoDatabase(dir);
    testsupport::TmuxSession::Options o;
    o.argv = {c.program, db};
    o.cwd = db;
    o.env = {{"STATION", "ST07"}};
    testsupport::TmuxSession s(o);
    ASSERT_TRUE(e2e::ready(s, c.menu)) << s.screen();
    s.sendKeys({"F7"});
    ASSERT_TRUE(e2e::ready(s, "INFORMATII")) << s.screen();
    std::string shown = s.screen();
    for (const char* line : {c.heading, "Proprietar baza de date:", "Versiune baza de date  :",
                             "Regim:   \u25A0 Consultare si actualizare", "Numarul statiei   : ST07"})
      EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
    s.sendKeys({"F7"});
    s.waitStable();
    EXPECT_EQ(count(s.screen(), "INFORMATII"), 1u) << s.screen();
    s.sendKeys({"Escape"});
    s.waitStable();
    EXPECT_EQ(s.screen().find("INFORMATII"), std::string::npos) << s.screen();
  }
}

namespace {

// From the notes browse that Ctrl F1 opened (the bar on "Fereastra"): a
// note added through the bar's "Adaugare" window, with its subject and amount.
void addNote(testsupport::TmuxSession& s, const std::string& subject) {
  e2e::press(s, {"Right", "Right", "Right", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "01 Nota")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "ADAUGARE NOTA / Nota")) << s.screen();
  e2e::press(s, {"Enter"});  // the date proposed
  s.sendText(subject);
  e2e::press(s, {"Enter"});
  s.sendText("10");
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "Ctrl W")) << s.screen();
  e2e::press(s, {"C-w"});
  ASSERT_TRUE(e2e::ready(s, "Salvati ?")) << s.screen();
  e2e::press(s, {"D", "Enter"});
  ASSERT_TRUE(e2e::ready(s, subject)) << s.screen();
}

// Out of the notes and out of the program, answering its question.
void leave(testsupport::TmuxSession& s, const std::string& menu) {
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, menu)) << s.screen();
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, "Sfirsit program ?")) << s.screen();
  s.sendKeys({"Enter"});
  EXPECT_EQ(s.waitExit(), std::optional<int>(0)) << s.transcript();
}

}  // namespace

// The demo database has the notes data file: Ctrl F1 opens its browse over
// the main menu, and Esc leaves it.
TEST(InfoE2E, CtrlF1OpensTheNotesDataFile) {
  testsupport::TempDir dir;
  std::string db = testsupport::buildDemoDatabase(dir);
  testsupport::TmuxSession::Options o;
  o.argv = {YTAV_BIN_DIR "/yTAVRIN", db};
  o.cwd = db;
  testsupport::TmuxSession s(o);
  ASSERT_TRUE(e2e::ready(s, " Terminare ")) << s.screen();
  s.sendKeys({"C-F1"});
  ASSERT_TRUE(e2e::ready(s, "Inchiderea exercitiului 2025")) << s.screen();
  s.sendKeys({"Escape"});
  s.waitStable();
  EXPECT_EQ(s.screen().find("Inchiderea exercitiului 2025"), std::string::npos) << s.screen();
}

// A note added with Ctrl F1 stays in the database: the utility shows it
// after the main program ended, adds one of its own with the same keys,
// and the main program started again shows both.
TEST(InfoE2E, NotesAddedWithCtrlF1OutliveTheRunInBothPrograms) {
  testsupport::TempDir dir;
  std::string db = testsupport::buildDemoDatabase(dir);
  struct Run {
    const char* program;
    const char* menu;
    const char* add;
  };
  const Run runs[] = {{YTAV_BIN_DIR "/yTAVRIN", " Terminare ", "Nota din program"},
                      {YTAV_BIN_DIR "/yTAVRINU", "Import/export descriere", "Nota din utilitar"},
                      {YTAV_BIN_DIR "/yTAVRIN", " Terminare ", nullptr}};
  std::vector<std::string> added;
  for (const Run& r : runs) {
    testsupport::TmuxSession::Options o;
    o.argv = {r.program, db};
    o.cwd = db;
    o.env = {{"Y_MOUSE", "OFF"}};
    testsupport::TmuxSession s(o);
    ASSERT_TRUE(e2e::ready(s, r.menu)) << s.screen();
    s.sendKeys({"C-F1"});
    ASSERT_TRUE(e2e::ready(s, "Inchiderea exercitiului 2025")) << s.screen();
    for (const std::string& note : added)
      EXPECT_NE(s.screen().find(note), std::string::npos) << note << "\n" << s.screen();
    if (r.add) {
      ASSERT_NO_FATAL_FAILURE(addNote(s, r.add));
      added.push_back(r.add);
    }
    ASSERT_NO_FATAL_FAILURE(leave(s, r.menu));
  }
}
