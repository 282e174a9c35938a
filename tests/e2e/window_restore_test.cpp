// What lies under a dialog, on the real program: the screen is captured just
// before a dialog opens, while it shows and after it closes. Outside the
// dialog's frame the live screen it was opened from must stay as it was (no
// remains of windows closed before, no menu of another screen), and once it
// is closed the screen is exactly the one captured before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_user.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {

using Lines = std::vector<std::u32string>;

std::u32string decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<size_t>(n);
  }
  return out;
}

Lines lines(const std::string& screen, size_t rows) {
  Lines out;
  size_t at = 0;
  while (at <= screen.size() && out.size() < rows) {
    size_t nl = screen.find('\n', at);
    out.push_back(decode(screen.substr(at, nl == std::string::npos ? std::string::npos : nl - at)));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  out.resize(rows);
  return out;
}

char32_t cell(const Lines& l, size_t row, size_t col) {
  return row < l.size() && col < l[row].size() ? l[row][col] : U' ';
}

bool vertical(char32_t c) { return c == U'│' || c == U'║'; }

struct Frame {
  size_t top = 0, left = 0, bottom = 0, right = 0;
};

// The frame of the window whose title (or any text inside it) is `text`:
// left and right to the nearest vertical lines, then up to the top corner
// and down to the bottom one.
bool frameAround(const Lines& l, const std::u32string& text, Frame* f) {
  for (size_t r = 0; r < l.size(); ++r) {
    size_t c = l[r].find(text);
    if (c == std::u32string::npos) continue;
    size_t left = c, right = c + text.size();
    while (left > 0 && !vertical(cell(l, r, left))) --left;
    while (right < l[r].size() && !vertical(cell(l, r, right))) ++right;
    size_t top = r, bottom = r;
    while (top > 0 && cell(l, top, left) != U'┌' && cell(l, top, left) != U'╔') --top;
    while (bottom + 1 < l.size() && cell(l, bottom, left) != U'└' && cell(l, bottom, left) != U'╚') ++bottom;
    *f = {top, left, bottom, right};
    return vertical(cell(l, r, left)) && vertical(cell(l, r, right));
  }
  return false;
}

// Every cell outside the frame, the bottom line aside (it is the dialog's
// own), as it was before the dialog opened.
std::string differencesOutside(const Lines& before, const Lines& during, const Frame& f) {
  std::string out;
  for (size_t r = 0; r + 1 < during.size(); ++r) {
    for (size_t c = 0; c < std::max(before[r].size(), during[r].size()); ++c) {
      bool inside = r >= f.top && r <= f.bottom && c >= f.left && c <= f.right;
      if (!inside && cell(before, r, c) != cell(during, r, c)) {
        out += "row " + std::to_string(r) + " col " + std::to_string(c) + "\n";
        break;
      }
    }
  }
  return out;
}

// The first row (the bottom line aside) where two screens differ, both
// versions of it; "" when they are the same.
std::string firstDifference(const std::string& a, const std::string& b, size_t rows) {
  Lines la = lines(a, rows), lb = lines(b, rows);
  for (size_t r = 0; r + 1 < rows; ++r) {
    if (la[r] == lb[r]) continue;
    std::string out = "row " + std::to_string(r) + "\n";
    for (int k = 0; k < 2; ++k) {
      const std::string& text = k ? b : a;
      size_t from = 0;
      for (size_t i = 0; i < r && from != std::string::npos; ++i) from = text.find('\n', from) + 1;
      out += text.substr(from, text.find('\n', from) - from) + "\n";
    }
    return out;
  }
  return "";
}

struct Scenario {
  const char* name;
  std::vector<std::string> toScreen;  // from the main menu to the screen the dialog opens over
  const char* screenText;             // shown once there
  std::vector<std::string> open;      // the keys that open the dialog
  const char* dialogText;             // the dialog's title
  std::vector<std::string> close;
};

constexpr int kColumns = 100;
constexpr int kRows = 30;

}  // namespace

// Each dialog is opened on a screen reached after other windows were opened
// and closed over the same place (the data window with its figures, the
// situations list, the main menu's pull-downs).
TEST(WindowRestoreE2E, ADialogShowsTheLiveScreenAndItsCloseGivesItBack) {
  const Scenario scenarios[] = {
      {"export dialog over the groups after the data window",
       {"Enter", "Enter", "Enter", "Escape", "Escape", "Right", "Right"},
       "Vizualizare grupa",
       {"Enter", "Enter"},
       "Export situatii (XML, DBF)",
       {"Escape"}},
      {"extraction question over the situations after the data window",
       {"Enter", "Enter", "Enter", "Escape", "Right", "Right"},
       "Extragere sel.",
       {"Enter"},
       "EXTRAGERE SI CALCUL SELECTIV",
       {"Escape"}},
      {"dictionary's add form after the situations list",
       {"Enter", "Enter", "Escape", "Escape", "Right", "Right", "Right", "Down", "Enter", "Right", "Right"},
       "Listare selectiva",
       {"Enter", "Enter"},
       "ADAUGARE Moneda",
       {"Escape"}},
      {"export choice over the export screen",
       {"Enter", "Enter", "Escape", "Right", "Right", "Enter", "Enter", "Left", "Enter", "Right"},
       "Export selectiv",
       {"Enter"},
       "Excel/Open Office (.XML)",
       {"Escape"}},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    TempDir dir;
    std::string db = e2e::demoDatabase(dir);
    ASSERT_FALSE(db.empty());
    TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db},
                   .env = {{"STATION", "07"}, {"OS", "LINUX_WP"}, {"Y_MOUSE", "OFF"}},
                   .columns = kColumns,
                   .rows = kRows});
    ASSERT_TRUE(e2e::ready(s, " Terminare ")) << s.screen();
    for (const std::string& k : sc.toScreen) e2e::press(s, {k});
    ASSERT_TRUE(e2e::ready(s, sc.screenText)) << s.screen();
    const std::string beforeText = s.screen();
    const Lines before = lines(beforeText, kRows);

    for (const std::string& k : sc.open) e2e::press(s, {k});
    ASSERT_TRUE(e2e::ready(s, sc.dialogText)) << s.screen();
    const std::string duringText = s.screen();
    Frame f;
    ASSERT_TRUE(frameAround(lines(duringText, kRows), decode(sc.dialogText), &f)) << duringText;
    EXPECT_EQ(differencesOutside(before, lines(duringText, kRows), f), "") << duringText;

    for (const std::string& k : sc.close) e2e::press(s, {k});
    ASSERT_TRUE(s.waitGone(sc.dialogText, std::chrono::seconds(5))) << s.screen();
    ASSERT_TRUE(s.waitStable()) << s.screen();
    e2e::waitIdle(s);
    EXPECT_EQ(firstDifference(beforeText, s.screen(), kRows), "");
  }
}

namespace {

// The last row of the screen, trailing blanks cut.
std::string lastRow(TmuxSession& s) {
  std::string screen = s.screen();
  while (!screen.empty() && screen.back() == '\n') screen.pop_back();
  size_t nl = screen.rfind('\n');
  return nl == std::string::npos ? screen : screen.substr(nl + 1);
}

// Columns of the first line of the screen holding `text`, counted in characters.
size_t widthOfLineWith(TmuxSession& s, const std::string& text) {
  for (const std::u32string& l : lines(s.screen(), 400))
    if (l.find(decode(text)) != std::u32string::npos) return l.size();
  return 0;
}

}  // namespace

// The terminal made smaller, then larger, with a screen open: the screen is
// drawn again at each size (its frame on the last column), the bottom line
// stays on the last row, Ctrl L draws the same picture again, and the main
// menu met after it has the new size too.
TEST(WindowRestoreE2E, TheScreenFollowsTheTerminalsSize) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db},
                 .env = {{"STATION", "07"}, {"OS", "LINUX_WP"}, {"Y_MOUSE", "OFF"}},
                 .columns = kColumns,
                 .rows = kRows});
  ASSERT_TRUE(e2e::ready(s, " Terminare ")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "Alegere grupa")) << s.screen();
  const std::string help = lastRow(s);
  ASSERT_NE(help.find("ESC"), std::string::npos) << s.screen();
  const std::string helpText = help.substr(help.find_first_not_of(' '));

  struct Size {
    int columns, rows;
  } sizes[] = {{80, 24}, {200, 60}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.columns);
    s.resize(size.columns, size.rows);
    ASSERT_TRUE(s.waitStable()) << s.screen();
    // The bottom line is the last row, its help read whole.
    EXPECT_NE(lastRow(s).find(helpText), std::string::npos) << lastRow(s);
    EXPECT_EQ(s.screen().find(helpText), s.screen().rfind(helpText));
    // The screen's frame reaches the last column, and the status line too.
    EXPECT_EQ(widthOfLineWith(s, "Init.grupa"), static_cast<size_t>(size.columns));
    EXPECT_EQ(widthOfLineWith(s, "DEMO SRL"), static_cast<size_t>(size.columns - 1));
    const std::string before = s.screen();
    e2e::press(s, {"C-l"});
    EXPECT_EQ(firstDifference(before, s.screen(), static_cast<size_t>(size.rows)), "");
  }

  // Back to the main menu: drawn at the new size too.
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, "Situatii si analize economico-financiare")) << s.screen();
  EXPECT_EQ(widthOfLineWith(s, " Terminare "), static_cast<size_t>(200));
}
