// The browse paired with a menu bar (a stand-in bar and the real one) and the
// generic table browser: structure errors, view-only and edited lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "entry/fbrowse.hpp"
#include "ui/menu.hpp"
#include "runtime/term/key_codes.hpp"
#include "tests/lib/entry/browse_fixture.hpp"

namespace browsetest {
namespace {

namespace key = rt::term::key;
using namespace entry;

// A menu bar stand-in: Left/Right move between two items, Enter "runs" the
// current item for the browse's highlighted record, Esc is its exit key;
// every other key ends its run so the browse gets it.
std::vector<std::string> g_log;
Value fakeBar() {
  Value run = Value::block(rt::xpr::makeNativeBlock([](std::span<const Value> a) -> Value {
    const Value& bar = a[0];
    const Value& fw = a[1];
    for (;;) {
      int k = ui::yInkey(0.0);
      int item = ui::intOr(el(el(bar, ui::kWParams), 1), 1);
      if (k == key::kLeft || k == key::kRight) {
        el(el(bar, ui::kWParams), 1) = Value::number(item == 1 ? 2 : 1);
      } else if (k == key::kEnter) {
        g_log.push_back(std::to_string(item) + ":" + std::to_string(workInt(fw, kKRecNo)));
      } else if (k == key::kEsc) {
        g_log.push_back("bar esc");
        return Value::logical(false);
      } else {
        return {};
      }
    }
  }));
  Value bar = ui::newWindow(Value::text("-"), Value::number(0), Value::number(0), Value::number(0), Value::number(79), {},
                            {}, {}, Value::array({Value::number(1)}), run);
  return bar;
}

TEST_F(BrowseTest, BarAndBrowseHandTheKeysOver) {
  openTable(numbered(10, [](int i) { return Row{std::to_string(i), "", 0}; }), false);
  table().goTop();
  Value w = browse(20, false, false);
  g_log.clear();
  // Down goes to the browse, Right back to the bar, Down again, Enter in the
  // browse runs the bar's current item for its record, Esc in the browse ends.
  for (int k : {key::kDown, key::kRight, key::kDown, key::kEnter, key::kDown, key::kEsc}) backend->pushKey(k, 100);
  fileMenu(w, fakeBar(), {});
  EXPECT_EQ(g_log, (std::vector<std::string>{"2:3"}));
  EXPECT_EQ(hiRec(w), 4);
  EXPECT_TRUE(ui::activeWindow().isNil());
  // Esc on the bar runs the bar's Esc and ends the screen.
  g_log.clear();
  backend->pushKey(key::kEsc, 100);
  fileMenu(w, fakeBar(), {});
  EXPECT_EQ(g_log, (std::vector<std::string>{"bar esc"}));
}

// The real menu bar of the table screens: two operations whose blocks note
// the browse's highlighted record; Esc is the bar's own exit key.
Value realBar(const Value& fw) {
  auto op = [fw](const char* name) {
    return ui::newBCmd(Value::text(name), Value::block(rt::xpr::makeNativeBlock([fw, name](std::span<const Value>) -> Value {
                         g_log.push_back(std::string(name) + ":" + std::to_string(workInt(fw, kKRecNo)));
                         return {};
                       })),
                       {}, {});
  };
  return ui::newMenuBar(Value::text(""), Value::number(0), Value::number(0), Value::number(79), {}, {},
                        Value::array({op("Modif"), op("Sterg")}), {});
}

TEST_F(BrowseTest, RealMenuBarAndBrowseHandTheKeysOver) {
  openTable(numbered(40, [](int i) { return Row{std::to_string(i), "", 0}; }), false);
  table().goTop();
  Value w = browse(12, false, false);
  g_log.clear();
  // Down moves the browse, Right goes back to the bar (next operation) while
  // the browse keeps its record, Down again, Enter in the browse runs the
  // bar's current operation for the highlighted record, Esc on the bar ends.
  for (int k : {key::kDown, key::kRight, key::kDown, key::kEnter, key::kLeft, key::kEnter}) backend->pushKey(k, 100);
  backend->pushKey(key::kEsc, 100);
  Value r = fileMenu(w, realBar(w), {});
  EXPECT_EQ(g_log, (std::vector<std::string>{"Sterg:3", "Modif:3"}));
  EXPECT_TRUE(r.isLogical() && !r.logical());
  EXPECT_TRUE(ui::activeWindow().isNil());
}

// Shift F1 of a browse lists its navigation keys; in a screen of a bar and
// a browse both windows show the help of the whole screen.
TEST_F(BrowseTest, ShiftF1ShowsTheNavigationHelpOfTheScreen) {
  // The help menu lists the help windows by their titles; the idle hook
  // looks at the screen while the menu waits for its key.
  static std::string menu;
  rt::xpr::overrideFunction("Y_IDLE", [](rt::xpr::Args&) -> Value {
    auto& c = rt::term::console();
    c.refresh();
    std::string screen;
    for (int r = 0; r <= c.maxRow(); ++r) screen += c.textAt(r, 0, c.maxCol() + 1) + "\n";
    if (screen.find("Taste de iesire") != std::string::npos) menu = screen;
    return {};
  });
  openTable(numbered(5, [](int i) { return Row{std::to_string(i), "", 0}; }), false);
  const std::vector<std::string> browseAlone = {"Taste de iesire", "Taste de navigare si selectare in fisier",
                                                "Taste functionale"};
  const std::vector<std::string> wholeScreen = {"Taste de iesire", "Taste de navigare si selectare in meniu",
                                                "Taste de navigare si selectare in fisier", "Taste functionale"};
  struct Case {
    const char* where;
    bool withBar;
    std::vector<int> keys;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"browse alone", false, {key::kShiftF1, key::kEsc, key::kEsc}, browseAlone},
      {"bar of the screen", true, {key::kShiftF1, key::kEsc, key::kEsc}, wholeScreen},
      {"browse of the screen", true, {key::kDown, key::kShiftF1, key::kEsc, key::kRight, key::kEsc}, wholeScreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    menu.clear();
    table().goTop();
    Value w = browse(12, false, false);
    for (int k : c.keys) backend->pushKey(k, 100);
    if (c.withBar) {
      fileMenu(w, realBar(w), {});
    } else {
      run(w);
      ui::destroyWindow(w);
    }
    // Every title of the screen's help, in order, and no other help window.
    std::vector<std::string> titles;
    const std::string all[] = {"Taste de iesire", "Taste de navigare si selectare in meniu",
                               "Taste de navigare si selectare in fisier", "Taste functionale"};
    std::vector<std::pair<std::size_t, std::string>> found;
    for (const std::string& t : all)
      if (std::size_t at = menu.find(t); at != std::string::npos) found.emplace_back(at, t);
    std::sort(found.begin(), found.end());
    for (const auto& f : found) titles.push_back(f.second);
    EXPECT_EQ(titles, c.titles) << menu;
  }
  rt::xpr::overrideFunction("Y_IDLE", [](rt::xpr::Args&) -> Value { return {}; });
}

TEST_F(BrowseTest, RealMenuBarLetsTheBrowseFinishPaintingWhileItWaits) {
  openTable(numbered(40, [](int i) { return Row{std::to_string(i), "", 0}; }), false);
  table().goTop();
  Value w = browse(12, false, false);
  g_log.clear();
  // PgDn and Right typed together: the browse only records the page move
  // before Right sends the keyboard to the bar. The bar, idle, lets the
  // browse apply it, so Enter later acts on the record the screen shows.
  backend->pushKey(key::kPgDn, 100);
  backend->pushKey(key::kLeft, 0);
  backend->pushKey(key::kEnter, 2000);
  backend->pushKey(key::kEsc, 100);
  fileMenu(w, realBar(w), {});
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_NE(g_log[0], "Sterg:1") << "the page move was never applied";
  EXPECT_EQ(g_log[0], "Sterg:" + std::to_string(hiRec(w)));
  EXPECT_GT(hiRec(w), 1);
}

// A bar whose Enter ends its run with .T., so the chosen item's action runs
// outside the bar, as the table screens do.
Value choosingBar(const Value& items) {
  Value bar = ui::newMenuBar(Value::text(""), Value::number(0), Value::number(0), Value::number(79), {}, {}, items, {});
  ui::setKeyInTable(el(bar, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEnter), {}, ui::constBlock(Value::logical(true))));
  return bar;
}

// The operations of a table screen run over the live screen: a dialog they
// open shows the browse under it, closing it gives the browse back, and
// leaving the screen gives back exactly what lay under it.
TEST_F(BrowseTest, OperationsRunOverTheLiveScreenAndLeavingGivesBackWhatWasUnder) {
  openTable(numbered(5, [](int i) { return Row{"C" + std::to_string(i), "", 0}; }), false);
  table().goTop();
  auto& c = rt::term::console();
  // The bottom line is the message line, which the window the screen was
  // opened from puts back: the rows above it are compared.
  auto above = [&c] {
    std::string all;
    for (int r = 0; r < c.maxRow(); ++r) all += c.textAt(r, 0, 80) + "\n";
    return all;
  };
  for (int r = 0; r <= c.maxRow(); ++r) c.writeText(r, 0, std::string(80, 'z'));
  std::string before = above();
  Value w = browse(12, false, false);
  static std::string beforeDialog, underDialog, afterDialog;
  beforeDialog = underDialog = afterDialog = "";
  Value op = Value::block(rt::xpr::makeNativeBlock([](std::span<const Value>) -> Value {
    Value dialog = ui::newWindow(Value::text(""), Value::number(4), Value::number(20), Value::number(6),
                                 Value::number(30), {}, {}, {}, {}, {});
    beforeDialog = rt::term::console().textAt(5, 0, 80);
    ui::createWindow(dialog);
    underDialog = rt::term::console().textAt(5, 0, 80);
    ui::destroyWindow(dialog);
    afterDialog = rt::term::console().textAt(5, 0, 80);
    return Value::logical(false);
  }));
  Value items = Value::array({ui::newBCmd(Value::text("Op"), op, {}, {})});
  backend->pushKey(key::kEnter, 100);
  runFileMenu(w, choosingBar(items), items);
  EXPECT_NE(underDialog.find("C1"), std::string::npos) << underDialog;
  EXPECT_EQ(afterDialog, beforeDialog);
  EXPECT_EQ(above(), before);
  EXPECT_TRUE(ui::activeWindow().isNil());
}

// The wait note a closed window leaves on the bottom line is gone while the
// screen waits for the user, with the mouse's buttons or without a mouse.
TEST_F(BrowseTest, WaitNoteOfTheWindowBeforeIsGoneWhileTheScreenWaits) {
  openTable(numbered(30, [](int i) { return Row{std::to_string(i), "", 0}; }), false);
  // The caller's help colour differs from the browse's, as between the
  // program's menu and table palettes.
  Value callerPalette = uitest::palette("CALLER", "w/b");
  el(callerPalette, ui::kSlotHelp) = Value::text("gr+/r");
  ui::setPalettes({uitest::palette("BACKGROUND", "w/b"), uitest::palette("", "n/w"), callerPalette});
  for (bool mouse : {true, false}) {
    SCOPED_TRACE(mouse ? "mouse" : "no mouse");
    backend->setMousePresent(mouse);
    rt::xpr::callFunction("Y_MPRESENT", std::vector<Value>{Value::logical(mouse)});
    table().goTop();
    // The window the screen is opened from, in a palette of its own: leaving
    // it writes "Asteptati !".
    Value caller = ui::newWindow(Value::text(""), Value::number(0), Value::number(0), Value::number(2), Value::number(79),
                                 {}, Value::number(3), {}, {}, {});
    ui::createWindow(caller);
    ui::activateWindow(caller);
    static std::string bottom;
    bottom.clear();
    Value op = Value::block(rt::xpr::makeNativeBlock([](std::span<const Value>) -> Value {
      bottom = rt::term::console().textAt(24, 0, 80);
      return Value::logical(false);
    }));
    Value items = Value::array({ui::newBCmd(Value::text("Op"), op, {}, {})});
    Value w = browse(20, false, false);
    // PgDn makes the browse repaint with its scan before the choice.
    backend->pushKey(key::kPgDn, 100);
    backend->pushKey(key::kEnter, 100);
    runFileMenu(w, choosingBar(items), items);
    EXPECT_EQ(bottom.find("Asteptati"), std::string::npos) << bottom;
    ui::deactivateWindow(true, true);
    ui::destroyWindow(caller);
  }
}

TEST_F(BrowseTest, GenericBrowserRefusesBadColumnsAndAMissingTable) {
  // The error waits for a key; it drops keys typed before it, so this one comes later.
  backend->pushKey(key::kEsc, 1000);
  EXPECT_FALSE(fBrowse(Value::text(""), Value::number(2), Value::number(2), Value::number(20), {}, {}, {}).logical());
  openTable({{"1", "A", 1}}, false);
  const Value kBad[] = {Value::array({Value::number(3)}),
                        Value::array({Value::array({Value::text("CONT"), Value::number(1)})}),
                        Value::array({Value::array({Value::text("CONT"), Value::text(""), Value::text("Q")})}),
                        Value::array({Value::text("NOSUCH")}),
                        Value::array({Value::text("CONT;QUIT")})};
  for (const auto& bad : kBad) {
    backend->pushKey(key::kEsc, 1000);
    EXPECT_FALSE(fBrowse(Value::text(""), Value::number(2), Value::number(2), Value::number(20), {}, {}, bad).logical());
  }
  EXPECT_EQ(backend->pendingEvents(), 0u);  // each error waited for its key
}

// The screen at every key read, and whether the line editor (a get
// window) was the active window then.
struct Snapshot {
  std::vector<std::string> rows;
  bool inEditor = false;
};
std::vector<Snapshot> g_screens;
void recordScreens() {
  g_screens.clear();
  rt::xpr::overrideFunction("Y_IDLE", [](rt::xpr::Args&) -> Value {
    auto& c = rt::term::console();
    Snapshot s;
    for (int r = 0; r <= c.maxRow(); ++r) s.rows.push_back(c.textAt(r, 0, c.maxCol() + 1));
    s.inEditor = ui::windowType(ui::activeWindow()) == 'g';
    g_screens.push_back(std::move(s));
    return {};
  });
}
void stopRecording() {
  rt::xpr::overrideFunction("Y_IDLE", [](rt::xpr::Args&) -> Value { return {}; });
}
// Row and column of `text` on the first recorded screen; {-1, -1} when absent.
std::pair<int, int> findOnFirstScreen(const std::string& text) {
  if (g_screens.empty()) return {-1, -1};
  const auto& rows = g_screens.front().rows;
  for (size_t r = 0; r < rows.size(); ++r)
    if (auto c = rows[r].find(text); c != std::string::npos) return {static_cast<int>(r), static_cast<int>(c)};
  return {-1, -1};
}
bool editorShowed(const std::string& text, std::pair<int, int> at) {
  for (const auto& s : g_screens)
    if (s.inEditor && s.rows[static_cast<size_t>(at.first)].compare(static_cast<size_t>(at.second), text.size(), text) == 0)
      return true;
  return false;
}

class GenericBrowserTest : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    openTable({{"1", "A", 1}, {"2", "B", 2}}, false);
    // Record 1 holds the last value of the update counter.
    table().lockFile();
    table().goTo(1);
    EXPECT_TRUE(table().putNumber(4, 999).ok());
    EXPECT_TRUE(table().commit().ok());
    EXPECT_TRUE(table().unlock().ok());
    table().goTop();
    recordScreens();
  }
  void TearDown() override {
    stopRecording();
    BrowseTest::TearDown();
  }
  bool browseWith(const Value& cols) {
    return fBrowse(Value::text(""), Value::number(2), Value::number(2), Value::number(20), {}, {}, cols).logical();
  }
  std::string den(int rec) {
    table().goTo(static_cast<std::uint32_t>(rec));
    return ui::trim(table().getString(2));
  }
  double counter(int rec) {
    table().goTo(static_cast<std::uint32_t>(rec));
    return table().getNumber(4);
  }
  void type(const std::string& text) {
    for (unsigned char ch : text) backend->pushKey(ch, 10);
  }
  static Value editableDen() {
    return Value::array({Value::text("CONT"), Value::array({Value::text("DEN"), Value::text("Nume"), Value::text("E")})});
  }
};

TEST_F(GenericBrowserTest, AcceptedEditTypedInPlaceWritesTheFieldAndRaisesTheCounter) {
  // Enter opens the editor on the highlighted line, "NOU" overwrites the
  // name, Enter on the last editable field accepts, Esc leaves the browse.
  backend->pushKey(key::kEnter, 10);
  type("NOU");
  backend->pushKey(key::kEnter, 10);
  backend->pushKey(key::kEsc, 10);
  ASSERT_TRUE(browseWith(editableDen()));
  EXPECT_EQ(den(1), "NOU");
  EXPECT_EQ(counter(1), 0);  // 999 wraps to 0
  EXPECT_EQ(ui::trim(table().getString(1)), "1");
  EXPECT_EQ(den(2), "B");
  EXPECT_EQ(counter(2), 0);  // the other record untouched (never set)
  EXPECT_FALSE(table().fileLocked());
  // The typing showed exactly over the name's cell of the highlighted line.
  auto at = findOnFirstScreen("A           ");
  ASSERT_GE(at.first, 0);
  EXPECT_TRUE(editorShowed("NOU         ", at));

  // A second accepted edit raises the counter again.
  table().goTop();
  backend->pushKey(key::kEnter, 10);
  backend->pushKey(key::kCtrlW, 10);
  backend->pushKey(key::kEsc, 10);
  ASSERT_TRUE(browseWith(editableDen()));
  EXPECT_EQ(counter(1), 1);
}

TEST_F(GenericBrowserTest, EscInTheEditorLeavesTheRecordUnchanged) {
  backend->pushKey(key::kEnter, 10);
  type("XYZ");
  backend->pushKey(key::kEsc, 10);
  // After the editor's one-second "ESC apasat" message, Esc ends the browse.
  backend->pushKey(key::kEsc, 1500);
  ASSERT_TRUE(browseWith(editableDen()));
  EXPECT_EQ(den(1), "A");
  EXPECT_EQ(counter(1), 999);
  EXPECT_FALSE(table().fileLocked());
  bool sawEditor = false;
  for (const auto& s : g_screens) sawEditor = sawEditor || s.inEditor;
  EXPECT_TRUE(sawEditor);
}

TEST_F(GenericBrowserTest, ViewOnlyColumnsCannotBeEdited) {
  // The editor starts on the only editable column; Up, Home and Ctrl Left
  // cannot reach the view-only account, so every letter lands in the name.
  Value cols = Value::array({Value::array({Value::text("CONT"), {}, Value::text("V")}),
                             Value::array({Value::text("DEN"), {}, Value::text("M")})});
  backend->pushKey(key::kEnter, 10);
  backend->pushKey(key::kUp, 10);
  type("Q");
  backend->pushKey(key::kHome, 10);
  type("R");
  backend->pushKey(key::kCtrlLeft, 10);
  type("S");
  backend->pushKey(key::kCtrlW, 10);
  backend->pushKey(key::kEsc, 10);
  ASSERT_TRUE(browseWith(cols));
  table().goTo(1);
  EXPECT_EQ(ui::trim(table().getString(1)), "1");
  EXPECT_EQ(den(1), "S");  // each move re-entered the name at its first position
  EXPECT_EQ(counter(1), 0);
}

TEST_F(GenericBrowserTest, OnlyViewColumnsNeitherLockNorEdit) {
  static bool lockedWhileRunning;
  lockedWhileRunning = true;
  rt::xpr::overrideFunction("Y_IDLE", [](rt::xpr::Args&) -> Value {
    auto* t = rt::dbf::tableOfArea(1);
    lockedWhileRunning = t && t->fileLocked();
    if (ui::windowType(ui::activeWindow()) == 'g') ADD_FAILURE() << "no editor expected";
    return {};
  });
  size_t tones = backend->tones().size();
  backend->pushKey(key::kEnter, 10);
  backend->pushKey(key::kEsc, 200);
  EXPECT_TRUE(rt::xpr::callFunction("Y_DBFBROWSE", std::vector<Value>{Value::number(2), Value::number(2), Value::number(20),
                                                                     Value::array({Value::text("CONT")})})
                  .logical());
  EXPECT_FALSE(lockedWhileRunning);
  EXPECT_EQ(backend->tones().size(), tones + 1);  // Enter refused
  EXPECT_EQ(den(1), "A");
}

}  // namespace
}  // namespace browsetest
