// Screens while the terminal changes size: the data window of a computed
// situation lays its columns out again for the new width, so every value
// column that fits stays on the screen; a list opened from a dialog's field
// stays under that field, whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "e2e/e2e_user.hpp"
#include "support/demodb.hpp"
#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {

// The screen's lines, each as the characters shown (one per column).
std::vector<std::u32string> columnsOf(const std::string& screen) {
  std::vector<std::u32string> lines;
  std::istringstream in(screen);
  for (std::string l; std::getline(in, l);) {
    std::u32string out;
    for (size_t i = 0; i < l.size();) {
      unsigned char b = static_cast<unsigned char>(l[i]);
      int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      char32_t c = n == 1 ? b : b & (0x7F >> n);
      for (int k = 1; k < n && i + k < l.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(l[i + k]) & 0x3F);
      out.push_back(c);
      i += static_cast<size_t>(n);
    }
    lines.push_back(out);
  }
  return lines;
}

struct Place {
  int row = -1, col = -1;
};

Place find(const std::vector<std::u32string>& lines, const std::u32string& text) {
  for (size_t r = 0; r < lines.size(); ++r)
    if (size_t c = lines[r].find(text); c != std::u32string::npos) return {static_cast<int>(r), static_cast<int>(c)};
  return {};
}

}  // namespace

TEST(ResizeLayoutE2E, DataWindowKeepsEveryValueColumnAtEachSize) {
  TempDir dir;
  std::string db = testsupport::buildDemoDatabase(dir);
  TmuxSession s(
      {.argv = {YTAV_BIN_DIR "/rndbdemo", db, "B", "B001"}, .env = {{"STATION", "07"}}, .columns = 200, .rows = 50});
  ASSERT_TRUE(e2e::ready(s, "Esc-revenire")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "EXTRAGERE SI CALCUL")) << s.screen();
  e2e::press(s, {"Left", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "509685.95", std::chrono::seconds(60))) << s.screen();
  // The total assets at the start and at the end of the year, at each size,
  // and the status line (drawn once the screen is laid out again) with the
  // company's name last on its line: a narrower screen
  // keeps no letter of the wider one's line past it (from 83 columns to 80
  // the "S" of "SRL" stood in the last column).
  struct Size {
    int columns, rows;
  } sizes[] = {{200, 50}, {80, 25}, {200, 60}, {83, 25}, {80, 25}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.columns);
    s.resize(size.columns, size.rows);
    ASSERT_TRUE(s.waitStable()) << s.screen();
    e2e::waitIdle(s);
    const std::string screen = s.screen();
    EXPECT_NE(screen.find("509685.95"), std::string::npos) << screen;
    EXPECT_NE(screen.find("720490.67"), std::string::npos) << screen;
    const std::u32string status = columnsOf(screen).front();
    EXPECT_TRUE(status.empty() || status.ends_with(U"DEMO SRL")) << screen;
  }
  s.sendKeys({"Escape"});
}

// The print dialog's destination list, opened at 80x25 as its empty field
// opens it, while the terminal grows and shrinks: after each size (and the
// Ctrl L a user presses to have the screen written again) the list lies
// right under the "Destinatia:" field, every destination whole on its line,
// and the dialog's title is not covered.
TEST(ResizeLayoutE2E, DestinationListStaysWholeUnderItsField) {
  TempDir dir;
  std::string db = testsupport::buildDemoDatabase(dir);
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}, .env = {{"STATION", "07"}}, .columns = 80, .rows = 25});
  ASSERT_TRUE(e2e::ready(s, " Descriere situatii ")) << s.screen();
  e2e::press(s, {"Right"});
  ASSERT_TRUE(e2e::ready(s, "Grupe de situatii")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "Listare selectiva")) << s.screen();
  e2e::press(s, {"Right", "Right", "Right", "Right", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "ECRAN")) << s.screen();
  struct Size {
    int columns, rows;
  } sizes[] = {{80, 25}, {200, 60}, {80, 25}, {100, 30}, {200, 60}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    s.resize(size.columns, size.rows);
    ASSERT_TRUE(s.waitStable()) << s.screen();
    e2e::press(s, {"C-l"});
    const std::string screen = s.screen();
    const std::vector<std::u32string> lines = columnsOf(screen);
    const Place field = find(lines, U"│ Destinatia:");
    ASSERT_GE(field.row, 0) << screen;
    EXPECT_GE(find(lines, U"Listare grupe de situatii").row, 0) << screen;
    const Place frame = find(lines, U"┌───────── X ┐");
    EXPECT_EQ(frame.row, field.row + 1) << screen;
    int line = 1;
    for (const char32_t* destination : {U"IMPRIMANTA", U"TEXT      ", U"ECRAN     ", U"DISC      "}) {
      const Place at = find(lines, std::u32string(U"│ ") + destination + U" │");
      EXPECT_EQ(at.row, frame.row + line) << "destination " << line << "\n" << screen;
      EXPECT_EQ(at.col, frame.col) << screen;
      ++line;
    }
  }
  s.sendKeys({"Escape"});
}

// The export screen of a group, opened on a terminal wider than 80 columns
// and then at other sizes: its menu bar and its list span the width, with
// nothing of the groups' screen under it left beside them.
TEST(ResizeLayoutE2E, ExportScreenSpansTheWidth) {
  TempDir dir;
  std::string db = testsupport::buildDemoDatabase(dir);
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}, .env = {{"STATION", "07"}}, .columns = 100, .rows = 30});
  e2e::openFirstGroup(s);
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, "Vizualizare grupa")) << s.screen();
  e2e::press(s, {"Right", "Right", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Export situatii (XML, DBF)")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "Executati ?")) << s.screen();
  e2e::press(s, {"Left", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Export o situatie")) << s.screen();
  struct Size {
    int columns, rows;
  } sizes[] = {{100, 30}, {200, 60}, {80, 25}, {100, 30}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    s.resize(size.columns, size.rows);
    ASSERT_TRUE(s.waitStable()) << s.screen();
    e2e::waitIdle(s);
    const std::string screen = s.screen();
    const std::vector<std::u32string> lines = columnsOf(screen);
    ASSERT_EQ(static_cast<int>(lines.size()), size.rows) << screen;
    EXPECT_NE(screen.find("B001 Bilant prescurtat"), std::string::npos) << screen;
    // Rows 1 to 5 the menu bar, 6 to the one above the bottom line the list:
    // each ends with its frame in the last column, and each top edge has
    // one corner on the right.
    for (int row = 1; row <= size.rows - 2; ++row) {
      EXPECT_EQ(static_cast<int>(lines[row].size()), size.columns) << "row " << row << "\n" << screen;
    }
    for (int row : {1, 6}) {
      EXPECT_EQ(std::count(lines[row].begin(), lines[row].end(), U'\u2510'), 1) << "row " << row << "\n" << screen;
    }
  }
  s.sendKeys({"Escape"});
}
