// The window life cycle, geometry, begin/end pairs and multi-window forms.
#include <gtest/gtest.h>

#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/registry.hpp"
#include "tests/lib/ui/ui_fixture.hpp"
#include "ui/ui_int.hpp"
#include "ui/ykeys.hpp"

namespace uitest {
namespace {

using namespace ui;
namespace key = rt::term::key;

// A frame moves the client area in by one row and one column. A title takes one row more without a
// frame, and two more inside one, for the title and the separator below it. With both, a window at
// top 5 and left 10 has its client origin at row 8, column 11.
TEST_F(UiTest, ClientOriginWithAndWithoutFrameAndTitle) {
  struct Case {
    bool frame;
    bool title;
    int rowBelowTop;
    int colRightOfLeft;
  } cases[] = {{true, true, 3, 1}, {true, false, 1, 1}, {false, true, 1, 0}, {false, false, 0, 0}};
  for (const auto& c : cases) {
    Value w = win("", 5, 10, 15, 40, c.title ? Value::text("Titlu") : Value{});
    // The frame block is emptied before createWindow, because creation works out the origin from
    // it.
    if (!c.frame) el(w, kWFrameBlock) = {};
    createWindow(w);
    EXPECT_EQ(elNum(w, kWOriginRow), 5 + c.rowBelowTop) << c.frame << c.title;
    EXPECT_EQ(elNum(w, kWOriginCol), 10 + c.colRightOfLeft) << c.frame << c.title;
    activateWindow(w);
    // Y_MAXROW is the last client row counted from zero, and a frame's bottom line takes one row
    // off it: with frame and title, 15 - 8 - 1 = 6. Y_SCREENROW goes the other way, so client row
    // 2 is screen row 10.
    EXPECT_EQ(rt::xpr::callFunction("Y_MAXROW").num(), 15 - (5 + c.rowBelowTop) - (c.frame ? 1 : 0));
    EXPECT_EQ(rt::xpr::callFunction("Y_SCREENROW", std::vector<Value>{Value::number(2)}).num(), 5 + c.rowBelowTop + 2);
    // The next case activates a window of its own, which would end the program if this one were
    // still active.
    deactivateWindow(true, true);
    destroyWindow(w);
  }
}

// Columns 0 to 11 leave ten inside the frame, so a title of two letters gets (10 - 2) / 2 = 4
// blanks on each side. The substr lengths count bytes: a line-drawing character takes three in
// UTF-8, which makes 3 + 10 + 3 = 16 for the title row and 12 * 3 = 36 for the separator.
TEST_F(UiTest, TitleIsCentredWithSeparatorTees) {
  Value w = win("x", 2, 0, 8, 11, Value::text("Ab"));
  createWindow(w);
  EXPECT_EQ(row(2), "┌──────────┐" + std::string(68, ' '));
  EXPECT_EQ(row(3).substr(0, 16), "│    Ab    │");
  EXPECT_EQ(row(4).substr(0, 36), "├──────────┤");
}

TEST_F(UiTest, DestroyRestoresTheExactBytesIncludingTheShadowArea) {
  auto& c = rt::term::console();
  // Each row gets its own attribute, so a row put back in the wrong place or with the wrong colour
  // shows up in the comparison.
  for (int r = 0; r < 25; ++r) c.writeText(r, 0, std::string(80, static_cast<char>('a' + r % 26)), static_cast<std::uint8_t>(r + 1));
  rt::term::Rect all{0, 0, 24, 79};
  std::string before = c.saveImage(all);
  Value w = win("O", 3, 3, 10, 30, Value::text("T"));
  createWindow(w);
  activateWindow(w);
  // The window ends at row 10 and its shadow at row 11, so row 12 lies outside the image that
  // destroyWindow puts back.
  c.writeText(12, 0, "scribble under the shadow? no: outside");
  std::string bottomBefore = c.saveImage({24, 0, 24, 79});
  deactivateWindow(true, true);
  destroyWindow(w);
  // The test undoes its own scribble. A row is 80 cells of two bytes, so row 12 starts at byte 12
  // * 160 = 1920 of the full image.
  c.restoreImage({12, 0, 12, 79}, before.substr(12 * 160, 160));
  EXPECT_EQ(c.saveImage(all), before);
  (void)bottomBefore;
}

// The shadow adds one row and one column to the saved image, so 4 by 18 cells become 5 by 19. The
// second window ends at column 79, where no column is left for a shadow; the extra row is then
// dropped as well, although there is room below.
TEST_F(UiTest, ShadowAreaIsSavedOnlyWhenThereIsRoom) {
  Value inner = win("O", 3, 3, 6, 20);
  Value edge = win("O", 3, 60, 6, 79);
  createWindow(inner);
  createWindow(edge);
  EXPECT_EQ(el(inner, kWImage).str().size(), 5u * 19u * 2u);
  EXPECT_EQ(el(edge, kWImage).str().size(), 4u * 20u * 2u);
}

TEST_F(UiTest, MisuseOfTheLifeCycleEndsTheProgram) {
  Value a = win("", 1, 1, 5, 20);
  Value b = win("", 6, 1, 9, 20);
  EXPECT_EQ(endMessage([&] { activateWindow(a); }), "Fereastra nu poate fi activata !");
  EXPECT_EQ(endMessage([&] { destroyWindow(a); }), "Fereastra nu poate fi distrusa !");
  // runWindow and Y_ROW take no window and work on the active one, so both fail while there is
  // none.
  EXPECT_EQ(endMessage([&] { runWindow(); }), "Nu exista fereastra activa !");
  EXPECT_EQ(endMessage([&] { rt::xpr::callFunction("Y_ROW"); }), "Nu exista fereastra activa !");
  createWindow(a);
  EXPECT_EQ(endMessage([&] { createWindow(a); }), "Fereastra este deja creata !");
  createWindow(b);
  activateWindow(a);
  EXPECT_EQ(endMessage([&] { activateWindow(b); }), "Exista deja o fereastra activa !");
  // Y_SETEXITKEY also works on the active window. The first call has a to work on, the second
  // comes after the deactivation and has none.
  EXPECT_EQ(endMessage([&] {
              rt::xpr::callFunction("Y_SETEXITKEY", std::vector<Value>{Value{}, ui::newKey(Value::number(9), {}, {})});
              deactivateWindow(false, true);
              rt::xpr::callFunction("Y_SETEXITKEY", std::vector<Value>{Value{}, ui::newKey(Value::number(9), {}, {})});
            }),
            "Nu exista fereastra activa !");
}

TEST_F(UiTest, BegEndPairsMustNest) {
  Value a = win("", 1, 1, 5, 20);
  Value b = win("", 6, 1, 9, 20);
  EXPECT_EQ(endMessage([&] { endWindow(a, {}); }), "Secventa y_BegWindow, y_EndWindow eronata !");
  begWindow(a, {});
  begWindow(b, {});
  EXPECT_TRUE(isActive(b));
  // The refused end must leave the nesting untouched: b is still the innermost window and can be
  // ended right after.
  EXPECT_EQ(endMessage([&] { endWindow(a, {}); }), "Secventa y_BegWindow, y_EndWindow eronata !");
  endWindow(b, {});
  EXPECT_TRUE(isActive(a));
  endWindow(a, {});
  EXPECT_TRUE(activeWindow().isNil());
}

TEST_F(UiTest, PopupRunsAndReactivatesTheCaller) {
  Value outer = win("", 1, 1, 5, 20);
  createWindow(outer);
  activateWindow(outer);
  // The run block gets its own window as first argument, and what it returns comes back as the
  // result of popupWindow.
  Value run = Value::block(rt::xpr::makeNativeBlock([](std::span<const Value> a) {
    EXPECT_TRUE(isActive(a[0]));
    return Value::number(42);
  }));
  Value inner = win("", 8, 8, 12, 30, Value::text("P"), run);
  Value r = popupWindow(inner, {});
  EXPECT_EQ(r.num(), 42);
  EXPECT_TRUE(isActive(outer));
  // The state is back to that of a window made but not created, so the same window can be popped
  // up again.
  EXPECT_EQ(elNum(inner, kWState), kStateMade);
}

// Stands in for a window's body: it reads one key and, if the window's exit table has it, returns
// what that key's block gives, otherwise true. Looking the key up in the table is what lets the
// Tab keys added by multiWindow take effect.
Value runReadingOneKey() {
  return Value::block(rt::xpr::makeNativeBlock([](std::span<const Value> a) -> Value {
    int k = yInkey(0.0);
    Value exitKey = findKey(el(a[0], kWExitKeys), k);
    if (exitKey.isArray()) return evalIf(el(exitKey, kKBlock));
    return Value::logical(true);
  }));
}

TEST_F(UiTest, MultiWindowWithAllWindowsInactiveEndsAtOnce) {
  Value a = win("I", 1, 1, 5, 20, {}, runReadingOneKey());
  Value b = win("I", 6, 1, 9, 20, {}, runReadingOneKey());
  // Starts at -1, so the 0 checked below proves that the final block ran although no window did.
  int finalIndex = -1;
  Value fin = Value::block(rt::xpr::makeNativeBlock([&](std::span<const Value> x) {
    finalIndex = static_cast<int>(x[0].num());
    return x[1];
  }));
  Value r = multiWindow(Value::array({a, b}), {}, {}, fin);
  EXPECT_TRUE(r.isNil());
  EXPECT_EQ(finalIndex, 0);
  EXPECT_FALSE(findKey(el(a, kWExitKeys), key::kTab).isArray());
}

// Starting at the first window, Tab goes to b, the second Tab wraps back to a, and Esc ends the
// form there with a false result.
TEST_F(UiTest, MultiWindowTabCyclesAndAddedKeysAreRemoved) {
  Value a = win("", 1, 1, 5, 20, {}, runReadingOneKey());
  Value b = win("", 6, 1, 9, 20, {}, runReadingOneKey());
  Value own = Value::block(rt::xpr::makeNativeBlock([](std::span<const Value>) { return Value::logical(true); }));
  // b has a Shift Tab of its own before the form starts; multiWindow must neither replace it nor
  // take it away with the keys it added.
  setKeyInTable(el(b, kWExitKeys), newKey(Value::number(key::kShiftTab), Value::text("mine"), own));
  backend->pushKeys({key::kTab, key::kTab, key::kEsc});
  int last = 0;
  Value fin = Value::block(rt::xpr::makeNativeBlock([&](std::span<const Value> x) {
    last = static_cast<int>(x[0].num());
    return x[1];
  }));
  Value r = multiWindow(Value::array({a, b}), {}, Value::number(1), fin);
  EXPECT_EQ(last, 1);  // a, b, a: Esc on a
  EXPECT_FALSE(r.logical());
  EXPECT_FALSE(findKey(el(a, kWExitKeys), key::kTab).isArray());
  EXPECT_FALSE(findKey(el(a, kWExitKeys), key::kShiftTab).isArray());
  EXPECT_EQ(elText(findKey(el(b, kWExitKeys), key::kShiftTab), kKHelp), "mine");
  EXPECT_TRUE(findKey(el(a, kWExitKeys), key::kLeftDown).isArray());  // mouse keys stay
}

TEST_F(UiTest, SingleActiveWindowFormGetsNoTabKeys) {
  Value a = win("", 1, 1, 5, 20, {}, runReadingOneKey());
  Value b = win("I", 6, 1, 9, 20, {}, runReadingOneKey());
  // Starts true, so the test also fails if the run block is never called.
  bool hadTab = true;
  Value run = Value::block(rt::xpr::makeNativeBlock([&](std::span<const Value> x) {
    // The table has to be looked at from inside the run, because added Tab keys are gone again
    // once multiWindow returns.
    hadTab = findKey(el(x[0], kWExitKeys), key::kTab).isArray();
    return Value::logical(true);
  }));
  el(a, kWRun) = run;
  backend->pushKeys({key::kEnter});
  // This run block reads no key, so the window's last key is put in by hand.
  el(a, kWLastKey) = Value::number(key::kEnter);
  multiWindow(Value::array({a, b}), {}, {}, {});
  EXPECT_FALSE(hadTab);
}

TEST_F(UiTest, DraggingStopsAtTheScreenEdges) {
  Value w = win("", 2, 10, 10, 30);
  createWindow(w);
  activateWindow(w);
  backend->pushMouse(rt::term::MouseAction::kLeftDown, 3, 15);
  // Takes the press out of the queue first, so the drag starts from row 3 and moveWindow finds
  // only the moves and the release.
  rt::term::console().inkey(0.0);
  backend->pushMouse(rt::term::MouseAction::kMove, 0, 15);   // up 3: only 2 allowed
  backend->pushMouse(rt::term::MouseAction::kMove, 24, 15);  // far down: bottom stops at row 23
  backend->pushMouse(rt::term::MouseAction::kLeftUp, 24, 15);
  EXPECT_TRUE(moveWindow(w, {}));
  // The window keeps its height: with the bottom held at row 23, the top is 23 - (10 - 2) = 15.
  // Row 24 stays free for the bottom line.
  EXPECT_EQ(elNum(w, kWTop), 15);
  EXPECT_EQ(elNum(w, kWBottom), 23);
}

TEST_F(UiTest, BottomRowButtonsAreCentredAndHighlighted) {
  Value zones = Value::array();
  // A button is its text with a blank on each side, so Help takes 6 columns and Esc 5, with one
  // column between them. The second therefore starts at 33 + 6 + 1 = 40.
  buildBottomZones(zones, Value::array({Value::array({Value::text("?"), Value::text("Help")}),
                                        Value::array({Value::text("x"), Value::text("Esc")})}));
  ASSERT_EQ(zones.arr()->size(), 2u);
  // total = 6 + 5 + 1 = 12; first at INT((79 - 12)/2) = 33
  EXPECT_EQ(elNum((*zones.arr())[0], kZLeft), 33);
  EXPECT_EQ(elNum((*zones.arr())[1], kZLeft), 40);
  paintBottomZones(zones);
  EXPECT_EQ(row(24).substr(33, 11), " Help   Esc");
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

// The terminal resized while a screen and a dialog over it are open: the
// screen stretches to the new edges, the centred dialog stays centred and
// active, and closing it gives back the screen as laid out anew. A window
// made before the resize and created after it is placed for the new size.
TEST_F(UiTest, AResizedTerminalLaysTheOpenWindowsOutAgain) {
  // Gives the raw byte of a cell, hence the code page values for the corners below, and does not
  // refresh the console first as row() does.
  auto glyph = [this](int r, int c) { return backend->charAt(r, c); };
  Value screen = win("", 1, 0, 23, 79, Value::text("Ecran"));
  // Five rows by twenty columns at 10, 30 is the exact centre of 25 by 80, which is why the resize
  // keeps this window centred instead of stretching it.
  Value dialog = win("", 10, 30, 14, 49, Value::text("Dialog"));
  Value later = win("", 2, 0, 23, 79);
  createWindow(screen);
  createWindow(dialog);
  activateWindow(dialog);
  backend->resizeTo(30, 100);
  EXPECT_EQ(glyph(1, 99), 0xBF);   // the screen's top right corner on the last column
  EXPECT_EQ(glyph(28, 0), 0xC0);   // its bottom on the row above the bottom line
  EXPECT_EQ(glyph(12, 40), 0xDA);  // the dialog centred: (30 - 5) / 2, (100 - 20) / 2
  EXPECT_EQ(glyph(10, 30), ' ');   // nothing left where it was
  EXPECT_TRUE(isActive(dialog));
  EXPECT_NE(row(13).find("Dialog"), std::string::npos);
  deactivateWindow(true, true);
  destroyWindow(dialog);
  // The row where the dialog's top was shows the screen's two sides and 98 blanks, 100 columns in
  // all, so what comes back is the new layout and not the image saved at 80 columns.
  EXPECT_EQ(row(12), "│" + std::string(98, ' ') + "│");
  destroyWindow(screen);
  createWindow(later);
  // Made with bottom 23 and right 79, the window is created with 28 and 99: it keeps its distance
  // from the lower and right edges, while its top stays at row 2.
  EXPECT_EQ(glyph(2, 99), 0xBF);
  EXPECT_EQ(glyph(28, 99), 0xD9);
  destroyWindow(later);
}

// The bottom row a window saved when it was deactivated on a narrower
// terminal comes back as the row it was, not as its bytes shown as a text.
TEST_F(UiTest, ABottomRowSavedBeforeAWideningComesBackAsItWas) {
  auto& c = rt::term::console();
  Value w = win("", 2, 2, 8, 30);
  createWindow(w);
  activateWindow(w);
  c.writeText(24, 0, "Salvati ?", 0x70);
  deactivateWindow(false, true);
  // Wipes the line, so the text found after the second activation can only come from what the
  // window saved.
  c.writeText(24, 0, std::string(80, ' '), 0x07);
  // 160 bytes of image, fewer than the 200 columns now.
  backend->resizeTo(25, 200);
  activateWindow(w);
  // An image holds two bytes a cell. Shown as a text, it would have the attribute bytes standing
  // between the letters, and the row would not have its own colour.
  EXPECT_EQ(row(24).substr(0, 12), "Salvati ?   ");
  EXPECT_EQ(backend->attrAt(24, 0), 0x70);
  deactivateWindow(true, true);
  destroyWindow(w);
}

}  // namespace
}  // namespace uitest
