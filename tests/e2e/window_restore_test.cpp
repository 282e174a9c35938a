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

