// Option dialogs and the background screen.
#include <gtest/gtest.h>

#include "runtime/term/key_codes.hpp"
#include "tests/lib/ui/ui_fixture.hpp"
#include "ui/menu.hpp"
#include "ui/ui_int.hpp"
#include "ui/yopt.hpp"

namespace uitest {
namespace {

using namespace ui;
namespace key = rt::term::key;

// The first array holds the lines of the question, the second the buttons. The blanks belong to
// the button texts, so " Nu " takes four columns on the screen.
Value optionsData() {
  return Value::array({Value::array({Value::text("Salvati modificarile ?")}),
                       Value::array({Value::text(" Da "), Value::text(" Nu "), Value::text(" Renunt ")})});
}

TEST_F(UiTest, OptionButtonsMoveWithWrapAndEnterAccepts) {
  Value w = newOptions(Value::text(""), {}, {}, Value::text("Intrebare"), {}, optionsData(), {});
  // Typed after the dialog opened: it drops keys typed ahead.
  backend->pushKey(key::kLeft, 10);
  backend->pushKey(key::kEnter);
  Value r = popupWindow(w, {});
  EXPECT_TRUE(r.logical());
  EXPECT_EQ(elNum(el(w, kWParams), 1), 3);  // Left from the first wraps to the last
  // The same window is opened a second time; Esc closes it with false, where Enter gave true.
  backend->pushKey(key::kEsc, 10);
  EXPECT_FALSE(popupWindow(w, {}).logical());
}

TEST_F(UiTest, ClickOnAnOptionButtonChoosesIt) {
  Value w = newOptions(Value::text(""), {}, {}, {}, {}, optionsData(), {});
  createWindow(w);
  // createWindow fills in the work area, so the positions can be read only after it: element 1 is
  // the buttons' row, element 2 the list of their start columns.
  const Value& work = el(w, kWWork);
  int row = intOr(el(work, 1), 0);
  int col = intOr(el(el(work, 2), 2), 0);
  EXPECT_EQ(rt::term::console().textAt(row, col, 4), " Nu ");
  activateWindow(w);
  // One click is enough: it selects button 2 and accepts it, with no Enter in the queue.
  backend->pushMouse(rt::term::MouseAction::kLeftDown, row, col + 1, 10);
  Value r = runWindow();
  EXPECT_TRUE(r.logical());
  EXPECT_EQ(elNum(el(w, kWParams), 1), 2);
  EXPECT_EQ(elText(w, kWMouseAction), "E");
}

TEST_F(UiTest, BackgroundScreenDrawsAndRestoresAndCannotBeActivated) {
  auto& c = rt::term::console();
  std::string before = c.saveImage({0, 0, 24, 79});
  Value s = newScreen(Value::text(""), {}, {}, Value::text("yTAVRIN"), Value::text("BACKGROUND"),
                      Value::array({Value::text("\xB0")}));
  EXPECT_EQ(windowType(s), 's');
  createWindow(s);
  // The title of 7 starts at column (80 - 7) / 2 = 36, which is 16 blanks after column 20 and
  // leaves 17 up to column 59.
  EXPECT_EQ(c.textAt(0, 20, 40), std::string(16, ' ') + "yTAVRIN" + std::string(17, ' '));
  EXPECT_EQ(c.textAt(5, 0, 3), "\xB0\xB0\xB0");
  EXPECT_EQ(c.textAt(23, 0, 2), "\xC4\xC4");
  EXPECT_EQ(endMessage([&] { activateWindow(s); }), "Fereastra de tip ECRAN nu poate fi activata !");
  // The stub throws out of activateWindow, where a real Y_END would have ended the program. The
  // state and the window manager are therefore set back by hand, so that destroyWindow accepts the
  // screen.
  el(s, kWState) = Value::number(kStateCreated);
  ui::resetWindowManager();
  destroyWindow(s);
  EXPECT_EQ(c.saveImage({0, 0, 24, 79}), before);
}

TEST_F(UiTest, BackgroundScreenIsTheBackdropOfABeginEndPair) {
  Value s = newScreen(Value::text(""), {}, {}, Value::text("T"), {}, {});
  Value w = win("", 5, 5, 10, 30, Value::text("Progres"));
  // The screen only lies behind the window: w becomes the active one, and ending the pair with the
  // same screen leaves no window active.
  begWindow(w, s);
  EXPECT_TRUE(isActive(w));
  endWindow(w, s);
  EXPECT_TRUE(activeWindow().isNil());
}

}  // namespace
}  // namespace uitest
