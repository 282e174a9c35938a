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
