// Menu bars and pull-downs driven headless: the main-menu shape, wrapping,
// separators, shortcuts, the right edge and the on-demand mode.
#include <gtest/gtest.h>

#include "runtime/term/key_codes.hpp"
#include "tests/lib/ui/ui_fixture.hpp"
#include "ui/menu.hpp"
#include "ui/ui_int.hpp"
#include "ui/ykeys.hpp"

namespace uitest {
namespace {

using namespace ui;
namespace key = rt::term::key;
using rt::term::MouseAction;

// A block that counts its runs in *counter and answers `answer`.
Value counting(int* counter, Value answer = {}) {
  return Value::block(rt::xpr::makeNativeBlock([counter, answer](std::span<const Value>) -> Value {
    ++*counter;
    return answer;
  }));
}

Value lines(std::initializer_list<const char*> captions, int* runs = nullptr) {
  rt::xpr::ValueVector v;
  for (const char* c : captions) v.push_back(newPCmd(Value::text(c), runs ? counting(runs) : Value{}, {}, {}));
  return Value::array(std::move(v));
}

class MenuTest : public UiTest {
 protected:
  // The main program's bar: Enter ends it with .T. and the caller dispatches.
  Value mainBar() {
    Value items = Value::array({newBCmd(Value::text(" Fisier "), lines({" Deschide", " Salveaza", " Iesire"}), {}, {}),
                                newBCmd(Value::text(" Editare "), lines({" Copiaza", " Muta"}), {}, {}),
                                newBCmd(Value::text(" Ajutor "), lines({" Despre"}), {}, {})});
    Value bar = newMenuBar(Value::text(""), {}, {}, {}, {}, {}, items, {});
    setKeyInTable(el(bar, kWExitKeys), newKey(Value::number(key::kEnter), Value::text("Enter"), constBlock(Value::logical(true))));
    setKeyInTable(el(bar, kWExitKeys), newKey(Value::number(key::kEsc), Value::text("Esc"), counting(&escRuns, Value::logical(false))));
    return bar;
  }
  int escRuns = 0;
};

TEST_F(MenuTest, MainMenuRightOpensNextPullDownAndEnterEndsWithItemAndLine) {
  Value bar = mainBar();
  backend->pushKey(key::kRight, 10);  // to "Editare": its pull-down opens at once
  backend->pushKey(key::kDown, 10);
  backend->pushKey(key::kEnter, 10);
  Value r = popupWindow(bar, {});
  EXPECT_TRUE(r.isLogical() && r.logical());
  EXPECT_EQ(elNum(el(bar, kWParams), 1), 2);
  EXPECT_EQ(elNum(el(bar, kWParams), 2), 2);
  EXPECT_EQ(escRuns, 0);
}

TEST_F(MenuTest, EscOnTheBarRunsTheCallersBlockOnce) {
  Value bar = mainBar();
  backend->pushKey(key::kEsc, 10);
  Value r = popupWindow(bar, {});
  EXPECT_TRUE(r.isLogical() && !r.logical());
  EXPECT_EQ(escRuns, 1);
}

TEST_F(MenuTest, LeftOnFirstItemWrapsToLastAndUpWrapsToLastSelectableLine) {
  Value bar = mainBar();
  el(el(bar, kWData).arr()->at(2), kBAction) = lines({" Despre", " Versiune", "-------"});
  backend->pushKey(key::kLeft, 10);
  backend->pushKey(key::kUp, 10);  // line 1 -> wraps past the separator to line 2
  backend->pushKey(key::kEnter, 10);
  popupWindow(bar, {});
  EXPECT_EQ(elNum(el(bar, kWParams), 1), 3);
  EXPECT_EQ(elNum(el(bar, kWParams), 2), 2);
}

TEST_F(MenuTest, SeparatorsAreNeverCurrentByKeysOrMouse) {
  int runs = 0;
  Value items = lines({" Unu", "\xC4\xC4\xC4\xC4\xC4", " Doi", " ---- ", " Trei"}, &runs);
  Value pd = newPullDown(Value::text(""), Value::number(5), Value::number(10), {}, {}, {}, items, {});
  setKeyInTable(el(pd, kWExitKeys), newKey(Value::number(key::kEnter), {}, constBlock(Value::logical(true))));
  createWindow(pd);
  activateWindow(pd);
  int firstRow = intOr(el(el(pd, kWWork), kPdFirstRow), 0);
  // A move over the separator leaves line 1 current; a move over line 3 takes it.
  backend->pushMouse(MouseAction::kMove, firstRow + 1, 12, 10);
  backend->pushKey(key::kDown, 10);  // 1 -> 3 (skips the box-drawn line)
  backend->pushKey(key::kDown, 10);  // 3 -> 5 (skips "----" with blanks round it)
  backend->pushKey(key::kDown, 10);  // 5 -> 1 (wraps)
  backend->pushKey(key::kEnter, 10);
  Value r = runWindow();
  EXPECT_TRUE(r.logical());
  EXPECT_EQ(elNum(el(pd, kWParams), 1), 1);
  EXPECT_TRUE(isSeparator(el(pd, kWData).arr()->at(3)));
  EXPECT_FALSE(isSeparator(newPCmd(Value::text(" - Minus"), {}, {}, {})));
  deactivateWindow(true, true);
  destroyWindow(pd);
}

TEST_F(MenuTest, ShortcutConfirmsOnlyOnTheFirstKey) {
  int runs = 0;
  Value items = Value::array({newPCmd(Value::text("Adauga"), counting(&runs), {}, Value::number('a')),
                              newPCmd(Value::text("Sterge"), counting(&runs), {}, Value::number('s'))});
  Value pd = newPullDown(Value::text(""), {}, {}, {}, {}, {}, items, {});
  backend->pushKey('s', 10);  // first key: line 2 and an automatic Enter runs it
  backend->pushKey('a', 10);  // no longer a shortcut: refused
  backend->pushKey(key::kEsc, 10);
  size_t tonesBefore = backend->tones().size();
  popupWindow(pd, {});
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(elNum(el(pd, kWParams), 1), 2);
  EXPECT_GT(backend->tones().size(), tonesBefore);
}

TEST_F(MenuTest, PullDownAtTheRightEdgeMovesLeftToEndThere) {
  Value items = Value::array({newBCmd(Value::text(" Fisier "), lines({" A"}), {}, {}),
                              newBCmd(Value::text(" Rapoarte "), lines({" Balanta de verificare lunara"}), {}, {})});
  Value bar = newMenuBar(Value::text(""), {}, Value::number(60), {}, {}, {}, items, Value::array({Value::number(2), Value::number(1)}));
  Value seen;
  setKeyInTable(el(bar, kWExitKeys), newKey(Value::number(key::kEnter), {}, Value::block(rt::xpr::makeNativeBlock([&seen](std::span<const Value>) -> Value {
    seen = activeWindow();
    return Value::logical(true);
  }))));
  backend->pushKey(key::kEnter, 10);
  popupWindow(bar, {});
  ASSERT_TRUE(seen.isArray());
  EXPECT_EQ(windowType(seen), 'p');
  EXPECT_EQ(elNum(seen, kWRight), 79);
  EXPECT_EQ(elNum(seen, kWRight) - elNum(seen, kWLeft) + 1, 4 + 29);
}

TEST_F(MenuTest, OnDemandBarOpensOnEnterRunsArrivalAndActionBlocks) {
  int arrivals = 0, actionRuns = 0, lineRuns = 0;
  Value items = Value::array({newBCmd(Value::text(" Lista "), counting(&actionRuns), {}, counting(&arrivals)),
                              newBCmd(Value::text(" Operatii "), lines({" Unu", " Doi"}, &lineRuns), {}, counting(&arrivals))});
  Value bar = newMenuBar(Value::text(""), {}, {}, {}, {}, {}, items, {});
  backend->pushKey(key::kEnter, 10);     // the item arrives first, then its action runs
  backend->pushKey(key::kRight, 10);     // no pull-down opens by itself
  backend->pushKey(0, 500);              // a rest: the poll runs the arrival block
  backend->pushKey(key::kEnter, 10);     // opens the pull-down
  backend->pushKey(key::kDown, 10);
  backend->pushKey(key::kEnter, 10);     // runs line 2, the pull-down stays
  backend->pushKey(key::kEsc, 10);       // back to the bar
  backend->pushKey(key::kEsc, 10);       // ends the bar
  Value r = popupWindow(bar, {});
  EXPECT_FALSE(r.logical());
  EXPECT_EQ(actionRuns, 1);
  EXPECT_EQ(arrivals, 2);
  EXPECT_EQ(lineRuns, 1);
  EXPECT_EQ(elNum(el(bar, kWParams), 1), 2);
}

TEST_F(MenuTest, ClickOnABarItemOpensItsPullDownAndAClickOnALineRunsIt) {
  int lineRuns = 0;
  Value items = Value::array({newBCmd(Value::text(" Unu "), lines({" A"}, &lineRuns), {}, {}),
                              newBCmd(Value::text(" Doi "), lines({" B", " C"}, &lineRuns), {}, {})});
  Value bar = newMenuBar(Value::text(""), {}, Value::number(0), {}, {}, {}, items, {});
  createWindow(bar);
  activateWindow(bar);
  int row = intOr(el(el(bar, kWWork), 2), 0);
  int col2 = intOr(el(el(el(bar, kWWork), 1), 2), 0);
  backend->pushMouse(MouseAction::kLeftDown, row, col2 + 1, 10);  // item 2 becomes current: its pull-down opens
  backend->pushMouse(MouseAction::kLeftUp, row, col2 + 1, 10);
  // Pull-down 2 begins below the bar: top = bar bottom + 2, first line one row lower.
  int firstLine = intOr(el(bar, kWBottom), 0) + 3;
  backend->pushMouse(MouseAction::kLeftDown, firstLine + 1, col2 + 1, 300);
  backend->pushMouse(MouseAction::kLeftUp, firstLine + 1, col2 + 1, 10);
  backend->pushKey(key::kEsc, 300);
  runWindow();
  EXPECT_EQ(lineRuns, 1);
  EXPECT_EQ(elNum(el(bar, kWParams), 1), 2);
  deactivateWindow(true, true);
  destroyWindow(bar);
}

TEST_F(MenuTest, BarPaintsItemsWithSeparatorsAndTees) {
  Value bar = mainBar();
  createWindow(bar);
  auto& c = rt::term::console();
  int top = intOr(el(bar, kWTop), 0), row = intOr(el(el(bar, kWWork), 2), 0);
  int col2 = intOr(el(el(el(bar, kWWork), 1), 2), 0);
  EXPECT_EQ(top, 1);
  EXPECT_EQ(c.textAt(row, col2 - 1, 10), "\xB3 Editare ");
  EXPECT_EQ(c.textAt(top, col2 - 1, 1), "\xC2");
  EXPECT_EQ(c.textAt(top + 2, col2 - 1, 1), "\xC1");
  // Centred: as much room on the left as on the right, within one column.
  int left = intOr(el(bar, kWLeft), 0), right = intOr(el(bar, kWRight), 0);
  EXPECT_LE(std::abs(left - (79 - right)), 1);
  destroyWindow(bar);
}

TEST_F(MenuTest, ShiftF1AndFxReachTheMenusByName) {
  // Y_FX builds its pick list through Y_NEWPULLDOWN: a function key runs from it.
  int f5Runs = 0;
  Value w = win("", 5, 5, 10, 40);
  setKeyInTable(el(w, kWFuncKeys), newKey(Value::number(key::kF5), Value::text("F5         - Calcul"), counting(&f5Runs)));
  createWindow(w);
  activateWindow(w);
  backend->pushKey(key::kDown, 10);  // Shift F1 line first (sorted), F5 second
  backend->pushKey(key::kEnter, 10);
  Value r = rt::xpr::callFunction("Y_FX", std::vector<Value>{w});
  EXPECT_TRUE(r.logical());
  EXPECT_EQ(f5Runs, 1);
  // Shift F1: the help menu "Ajutor" lists the key windows; Enter shows the first, Esc leaves.
  backend->pushKey(key::kShiftF1, 10);
  backend->pushKey(key::kEnter, 10);
  backend->pushKey(key::kEsc, 10);
  backend->pushKey('z', 10);
  EXPECT_EQ(yInkey(0.0), 'z');
  deactivateWindow(true, true);
  destroyWindow(w);
}

}  // namespace
}  // namespace uitest
