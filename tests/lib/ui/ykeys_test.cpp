// Key tables, the key reader and the key help order; palettes.
#include <gtest/gtest.h>

#include "runtime/term/key_codes.hpp"
#include "tests/lib/ui/ui_fixture.hpp"
#include "ui/ui_int.hpp"
#include "ui/ykeys.hpp"

namespace uitest {
namespace {

using namespace ui;
namespace key = rt::term::key;

// The block keeps the pointer and not a copy of the number, so the counter must live as long as
// the block can still be run.
Value counting(int* n) {
  return Value::block(rt::xpr::makeNativeBlock([n](std::span<const Value>) {
    ++*n;
    return Value::logical(true);
  }));
}

// setKeyInTable finds the entry by key code and hands back the one it replaced or removed.
TEST_F(UiTest, KeyTableSetterReplacesInPlaceAndNilBlockDeletes) {
  Value table = Value::array();
  int n = 0;
  setKeyInTable(table, newKey(Value::number(-1), Value::text("F2 a"), counting(&n)));
  setKeyInTable(table, newKey(Value::number(-2), Value::text("F3"), counting(&n)));
  Value old = setKeyInTable(table, newKey(Value::number(-1), Value::text("F2 b"), counting(&n)));
  EXPECT_EQ(elText(old, kKHelp), "F2 a");
  ASSERT_EQ(table.arr()->size(), 2u);
  EXPECT_EQ(elText((*table.arr())[0], kKHelp), "F2 b");  // same place
  Value removed = setKeyInTable(table, newKey(Value::number(-1), {}, {}));
  EXPECT_EQ(elText(removed, kKHelp), "F2 b");
  EXPECT_EQ(table.arr()->size(), 1u);
  // Removing a key that is not in the table still returns a key record, with a NIL code and an
  // empty help text, so the caller can read its fields without a check.
  Value none = setKeyInTable(table, newKey(Value::number(-7), {}, {}));
  EXPECT_TRUE(el(none, kKCode).isNil());
  EXPECT_EQ(elText(none, kKHelp), "");
  setKeyInTable(table, newKey({}, Value::text("x"), counting(&n)));  // NIL key: nothing
  EXPECT_EQ(table.arr()->size(), 1u);
}

// yInkey looks each key up in the active window's function keys. A match runs its block and the
// reader goes on waiting, so the caller gets only the 'a' that follows.
TEST_F(UiTest, FunctionKeysRunInsideTheReaderButNotWhileABrowsePaints) {
  Value w = win("", 1, 1, 5, 20);
  createWindow(w);
  activateWindow(w);
  int runs = 0;
  setKeyInTable(el(w, kWFuncKeys), newKey(Value::number(key::kF2), Value::text("F2"), counting(&runs)));
  backend->pushKeys({key::kF2, 'a'});
  EXPECT_EQ(yInkey(0.0), 'a');
  EXPECT_EQ(runs, 1);
  // With kWStable false the function key is swallowed: its block does not run, a tone sounds, and
  // the reader goes on to the next key.
  el(w, kWStable) = Value::logical(false);
  size_t tones = backend->tones().size();
  backend->pushKeys({key::kF2, 'b'});
  EXPECT_EQ(yInkey(0.0), 'b');
  EXPECT_EQ(runs, 1);
  EXPECT_GT(backend->tones().size(), tones);  // the refused-key signal
  EXPECT_EQ(elNum(w, kWLastKey), 'b');
}

// Press, release and press again at one spot within a short time come out of xInkey as a single
// double click, without the first press being returned before it.
TEST_F(UiTest, DoubleClickReplacesThePressUnlessStarFlag) {
  backend->pushMouse(rt::term::MouseAction::kLeftDown, 3, 3);
  backend->pushMouse(rt::term::MouseAction::kLeftUp, 3, 3, 50);
  backend->pushMouse(rt::term::MouseAction::kLeftDown, 3, 3, 50);
  EXPECT_EQ(xInkey(0.0), key::kLeftDouble);
  backend->pushMouse(rt::term::MouseAction::kLeftUp, 3, 3, 1000);
  // The long delay and the new position keep this press from pairing with the earlier clicks. With
  // "*" the first press is returned at once, although a second one follows just as quickly as
  // before.
  backend->pushMouse(rt::term::MouseAction::kLeftDown, 5, 5, 1000);
  backend->pushMouse(rt::term::MouseAction::kLeftUp, 5, 5, 50);
  backend->pushMouse(rt::term::MouseAction::kLeftDown, 5, 5, 50);
  EXPECT_EQ(xInkey(0.0, "*"), key::kLeftDown);
}

// Switching off leaves two of the three keys, F9 and Ctrl F1, and sets F4 aside until the switch
// back on.
TEST_F(UiTest, SwitchingGlobalKeysOffKeepsF9AndCtrlF1AndTakesAFreshSnapshot) {
  int n = 0;
  for (int k : {key::kF4, key::kF9, key::kCtrlF1}) setGlobalKey(newKey(Value::number(k), Value::text("g"), counting(&n)));
  EXPECT_TRUE(switchGlobalKeys(false));
  EXPECT_EQ(globalKeys().arr()->size(), 2u);
  switchGlobalKeys(true);
  // F5 is added after the first off and on. If the second switch off reused the first snapshot,
  // switching on again would bring back F4 but lose F5.
  setGlobalKey(newKey(Value::number(key::kF5), Value::text("new"), counting(&n)));
  switchGlobalKeys(false);
  switchGlobalKeys(true);
  EXPECT_TRUE(findKey(globalKeys(), key::kF5).isArray());  // not lost by the second switch
  EXPECT_TRUE(findKey(globalKeys(), key::kF4).isArray());
}

// Enter comes before the function keys. These go by number, so F10 follows F2, and within one
// number by modifier: plain, Shift, Ctrl, Alt. The Alt letters come last, and Alt X stays before
// Alt A as in the input, not by alphabet.
TEST_F(UiTest, KeyHelpIsSortedByKeyName) {
  std::vector<std::string> in = {"Alt X      - iesire", "F10        - meniu", "Ctrl F1    - c", "Shift F1   - s",
                                 "F2         - doi",    "F1         - unu",   "Enter      - ok", "Alt F1     - a",
                                 "Alt A      - aa"};
  std::vector<std::string> want = {"Enter      - ok", "F1         - unu", "Shift F1   - s", "Ctrl F1    - c",
                                   "Alt F1     - a",  "F2         - doi", "F10        - meniu",
                                   "Alt X      - iesire", "Alt A      - aa"};
  EXPECT_EQ(sortKeyHelp(in), want);
}

// F4 is both a global and a window key, and only the window's line is listed, since that is the
// one that applies there. The Shift F1 line is not set by this test.
TEST_F(UiTest, FuncKeyHelpSkipsGlobalKeysTheWindowRedefines) {
  int n = 0;
  setGlobalKey(newKey(Value::number(key::kF4), Value::text("F4         - global"), counting(&n)));
  setGlobalKey(newKey(Value::number(key::kF5), Value::text("F5         - global"), counting(&n)));
  Value w = win("", 1, 1, 5, 20);
  setKeyInTable(el(w, kWFuncKeys), newKey(Value::number(key::kF4), Value::text("F4         - local"), counting(&n)));
  auto lines = funcKeyHelp(w);
  std::vector<std::string> want = {"Shift F1   - Ajutor documentatie si taste", "F4         - local",
                                   "F5         - global"};
  EXPECT_EQ(lines, want);
}

TEST_F(UiTest, PalettesCycleOverTheUnnamedOnes) {
  // Palettes 2 and 3 are unnamed.
  Value a = win("", 1, 1, 5, 20);
  el(a, kWPalette) = Value::text("*");
  // Starting from palette 1, the next unnamed one is 2. With a active the window after it gets 3,
  // and with b active the search passes the named palettes 4 to 6 and 1 and wraps to 2.
  setPalette(1);
  createWindow(a);
  EXPECT_EQ(elNum(a, kWPaletteNo), 2);
  activateWindow(a);
  Value b = win("", 6, 1, 9, 20);
  el(b, kWPalette) = Value::text("NO SUCH NAME");  // behaves like "*"
  createWindow(b);
  EXPECT_EQ(elNum(b, kWPaletteNo), 3);
  deactivateWindow(false, true);
  activateWindow(b);
  Value c = win("", 10, 1, 12, 20);
  createWindow(c);
  EXPECT_EQ(elNum(c, kWPaletteNo), 2);
  // A palette name is matched without regard to case or trailing blanks; HELP is the fourth in the
  // fixture's list.
  EXPECT_EQ(paletteNumber(Value::text("help ")), 4);
  // The H flag sets the palette name when the window is made, before any creation.
  Value h = win("H", 1, 1, 3, 3);
  EXPECT_EQ(elText(h, kWPalette), "HELP");
}

// The active marks pick B and C, as the last two calls show. With true and no terminal name, the
// VGA-COLOR row A takes the place of the VGA-COLOR1 row B, although A is not marked. D has no mark
// and is in none of the results.
TEST_F(UiTest, ColourTableChoiceForTheConsole) {
  std::vector<ColourRow> rows(4);
  rows[0].group = "VGA-COLOR";
  rows[0].palette = "A";
  rows[1].group = "VGA-COLOR1";
  rows[1].palette = "B";
  rows[1].active = true;
  rows[2].group = "OTHER";
  rows[2].palette = "C";
  rows[2].active = true;
  rows[3].group = "OTHER";
  rows[3].palette = "D";
  auto names = [](const std::vector<Value>& ps) {
    std::string s;
    for (const auto& p : ps) s += elText(p, 1);
    return s;
  };
  EXPECT_EQ(names(choosePalettes(rows, true, "")), "AC");
  EXPECT_EQ(names(choosePalettes(rows, true, "linux_wp")), "BC");
  EXPECT_EQ(names(choosePalettes(rows, false, "")), "BC");
}

TEST_F(UiTest, MissingColourTableEndsTheProgram) {
  // A table that cannot be read does not come back as a failed result: the load goes to Y_END,
  // which the fixture turns into a throw carrying the message.
  EXPECT_EQ(endMessage([] {
              rt::xpr::callFunction("Y_LOADCOLORS", std::vector<Value>{Value::text("/nonexistent/"), Value::text("NOCOL")});
            }),
            "Fisierul Palete de culori absent/eronat !");
}

}  // namespace
}  // namespace uitest
