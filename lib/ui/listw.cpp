/*
 * Draws a scrolling list from column blocks and runs the keyboard and mouse loop that moves a
 * cursor through it. newListWindow builds the window record and installs the blocks: listCreate1
 * fixes geometry and parameters, listCreate2 paints headings and mouse zones, and runList turns
 * input into the public move functions. The moves share three numbers in the window's parameters
 * (current row, cursor line, row count) plus the visible line count in its work element. The top
 * row on screen is not stored; it is always current - cursor + 1, so those two numbers must be
 * changed together.
 */
#include "ui/listw.hpp"

#include <algorithm>

#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/transform.hpp"
#include "ui/screen.hpp"
#include "ui/ui_int.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"

namespace ui {

namespace key = rt::term::key;
using rt::term::Rect;
using rt::xpr::FunctionEntry;

// Pause after a double click moved the cursor, so the user sees the line
// that is accepted.
constexpr double kAcceptPauseSeconds = 0.3;

namespace {

// Shared by all list windows and read at each call, so hooks installed later also serve windows
// that already exist. With null pointers, create does nothing and accept answers false.
FileChooserHooks gFileChooser;

void fileManCreate(const Value& w) {
  if (gFileChooser.create) gFileChooser.create(w);
}
bool fileManAccept(const Value& w, int keyCode) { return gFileChooser.accept && gFileChooser.accept(w, keyCode); }

using rt::xpr::nativeBlock;
int countOf(const Value& a) { return a.isArray() ? static_cast<int>(a.arr()->size()) : 0; }
bool isPress(int k) { return k == key::kLeftDown || k == key::kLeftDouble; }

int param(const Value& w, int n) { return intOr(el(el(w, kWParams), n), 0); }
void setParam(const Value& w, int n, int v) { el(el(w, kWParams), n) = num(v); }
int visibleLines(const Value& w) { return intOr(el(el(w, kWWork), kFVisible), 0); }
// A text heading makes the column as wide as the text; a number heading gives the width directly
// and draws no title.
int columnWidth(const Value& col) {
  const Value& h = el(col, kLHeading);
  return h.isNumber() ? intOr(h, 0) : static_cast<int>(elText(col, kLHeading).size());
}
// One text heading is enough to reserve the heading rows for the whole list.
bool hasHeadings(const Value& w) {
  const Value& cols = el(w, kWData);
  for (int i = 1; i <= countOf(cols); ++i)
    if (el((*cols.arr())[static_cast<size_t>(i - 1)], kLHeading).isText()) return true;
  return false;
}
// listCreate2 moves this origin down past the headings, so the value is the first data row only
// after that step has run.
int dataTop(const Value& w) { return intOr(el(w, kWOriginRow), 0); }
int dataLeft(const Value& w) { return intOr(el(w, kWOriginCol), 0); }
int dataRight(const Value& w) { return intOr(el(w, kWRight), 0) - (framed(w) ? 1 : 0); }

// Runs `paint` with the list active: a created list that is not active is
// activated for the repaint and the previous activity given back.
template <class F>
void withActive(const Value& w, F&& paint) {
  // An active list, or one not in the created state, is painted directly, with no switch of
  // windows.
  if (isActive(w) || intOr(el(w, kWState), 0) != kStateCreated) {
    paint();
    return;
  }
  // Taken before the deactivation, since afterwards the previously active window could no longer
  // be asked for.
  Value prev = activeWindow();
  deactivateWindow(false, true);
  activateWindow(w);
  paint();
  deactivateWindow(false, true);
  if (prev.isArray()) activateWindow(prev);
}

// Lays columns side by side with one blank between them. Widths 10 and 5 give offsets 0 and 11 and
// a total of 17; with maxCol 79 and no left given, left is (79 - 17) / 2 = 31 and right is 48, or
// 49 when framed.
Value listCreate1(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  if (!el(w, kWTop).isNumber()) el(w, kWTop) = num(5);
  if (!el(w, kWBottom).isNumber()) el(w, kWBottom) = num(c.maxRow() - 5);
  const Value& cols = el(w, kWData);
  int offset = 0;
  for (int i = 1; i <= countOf(cols); ++i) {
    const Value& col = (*cols.arr())[static_cast<size_t>(i - 1)];
    el(col, kLOffset) = num(offset);
    offset += columnWidth(col) + 1;
  }
  int left = el(w, kWLeft).isNumber() ? intOr(el(w, kWLeft), 0) : (c.maxCol() - offset) / 2;
  el(w, kWLeft) = num(left);
  el(w, kWRight) = num(left + offset + (framed(w) ? 1 : 0));
  if (!el(w, kWParams).isArray()) el(w, kWParams) = arr();
  // Brings the three numbers into agreement: no rows gives 0, 0, 0; otherwise current lies in
  // 1..count and the cursor in 1..current, which keeps the top row at 1 or more. Count 5 with
  // current 9 and cursor 0 becomes current 5, cursor 1. The upper bound of the clamp is never
  // below the lower one because current is fixed first.
  int count = std::max(0, param(w, kLCount));
  int current = param(w, kLCurrent) > 0 ? std::min(param(w, kLCurrent), count) : std::min(1, count);
  if (current < 1 && count > 0) current = 1;
  int cursor = std::clamp(param(w, kLCursor), count > 0 ? 1 : 0, std::max(current, 0));
  setParam(w, kLCount, count);
  setParam(w, kLCurrent, current);
  setParam(w, kLCursor, cursor);
  // The key hints replace the buttons that listCreate2 builds when there is a mouse; a text given
  // by the caller is kept.
  if (!mousePresent() && el(w, kWBottomLine).isNil()) {
    std::string t;
    if (findKey(el(w, kWFuncKeys), key::kShiftF1).isArray()) t += "Shift F1-ajutor, ";
    if (findKey(el(w, kWFuncKeys), key::kF10).isArray()) t += "F10-meniu, ";
    if (findKey(el(w, kWExitKeys), key::kEnter).isArray() || !hasFlag(w, 'd')) t += "ENTER-acceptare, ";
    if (findKey(el(w, kWExitKeys), key::kEsc).isArray()) t += "ESC-revenire";
    el(w, kWBottomLine) = txt(t);
  }
  return {};
}

// Works out the data area in order: headings first, because they move the origin row, then the
// visible line count, then the zones, and the rows last, since painting reads the origin and the
// count.
Value listCreate2(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  bool isFramed = framed(w);
  int innerLeft = dataLeft(w), innerRight = dataRight(w);
  if (hasHeadings(w)) {
    int row = dataTop(w);
    const Value& cols = el(w, kWData);
    for (int i = 1; i <= countOf(cols); ++i) {
      const Value& col = (*cols.arr())[static_cast<size_t>(i - 1)];
      int x = innerLeft + intOr(el(col, kLOffset), 0);
      c.writeText(row, x, elText(col, kLHeading), slotAttr(kSlotBright));
      if (isFramed && i > 1) {
        c.writeText(row, x - 1, "\xB3", slotAttr(kSlotNormal));
        c.writeText(row + 1, x - 1, "\xC1", slotAttr(kSlotNormal));
        if (!el(w, kWTitle).isNil()) c.writeText(row - 1, x - 1, "\xC2", slotAttr(kSlotNormal));
      }
    }
    if (isFramed) {
      // Positions in this string count from the inner left edge, so the separator before a column
      // sits at its offset - 1. An offset of 11 puts the tee at index 10, under the vertical bar
      // of the heading row.
      std::string line(static_cast<size_t>(std::max(0, innerRight - innerLeft + 1)), '\xC4');
      for (int i = 2; i <= countOf(cols); ++i) {
        int x = intOr(el((*cols.arr())[static_cast<size_t>(i - 1)], kLOffset), 0) - 1;
        if (x >= 0 && x < static_cast<int>(line.size())) line[static_cast<size_t>(x)] = '\xC1';
      }
      c.writeText(row + 1, innerLeft, line, slotAttr(kSlotNormal));
    }
    // Headings take two rows, the titles and the rule below them; without a frame the second row
    // is reserved too, but no rule is drawn.
    el(w, kWOriginRow) = num(row + 2);
  } else if (!isFramed) {
    el(w, kWOriginRow) = num(std::max(0, dataTop(w) - 1));
  }
  int bottom = intOr(el(w, kWBottom), 0);
  // The bottom border takes one row of a framed list: data from row 6 with bottom 20 gives 20 - 6
  // + 1 - 1 = 14 lines, rows 6 to 19.
  int visible = bottom - dataTop(w) + 1 - (isFramed ? 1 : 0);
  if (!el(w, kWWork).isArray()) el(w, kWWork) = arr();
  el(el(w, kWWork), kFVisible) = num(std::max(visible, 0));
  int top = intOr(el(w, kWTop), 0), right = intOr(el(w, kWRight), 0);
  Value zones = arr({arr({txt("L"), num(dataTop(w)), num(innerLeft), num(dataTop(w) + visible - 1), num(innerRight),
                          {}, lgc(true)})});
  if (showsCloseBox(w))
    zones.arr()->push_back(arr({txt("X"), num(top), num(right - 3), num(top), num(right - 1), {}, lgc(true)}));
  if (mousePresent()) {
    // runList compares these ids with their case: small u and d move by a line, capital U and D by
    // a page, capital S stands for Enter and small s for Alt Enter.
    ValueVector b;
    for (auto [id, label] : {std::pair{"?", "Help"}, {"f", "Fx"}, {"A", "|<"}, {"U", "<<"}, {"u", "<"}, {"d", ">"},
                             {"D", ">>"}, {"Z", ">|"}, {"S", "Enter"}})
      b.push_back(arr({txt(id), txt(label)}));
    if (hasFlag(w, 'd')) b.push_back(arr({txt("s"), txt("Alege")}));
    b.push_back(arr({txt("x"), txt("Esc")}));
    buildBottomZones(zones, arr(std::move(b)));
  }
  el(w, kWZones) = zones;
  // Has to come before the repaint, so that rows supplied by the chooser are there to be drawn,
  // and after the visible line count has been stored.
  if (hasFlag(w, 'd')) fileManCreate(w);
  listRefreshAll(w);
  return {};
}

// Paints screen line `line` (from 1) with data row `rowNo`; a row number below 1 leaves the line
// blank. There is no check against the row count, so callers pass 0 for lines past the end. The
// colour depends on the cursor parameter at the time of the call.
void paintLine(const Value& w, int line, int rowNo) {
  auto& c = con();
  int row = dataTop(w) + line - 1;
  int left = dataLeft(w), right = dataRight(w);
  bool cursor = line == param(w, kLCursor);
  std::uint8_t attr = slotAttr(cursor ? kSlotSelected : kSlotNormal);
  c.fill(Rect{row, left, row, right}, ' ', attr);
  if (rowNo < 1) return;
  const Value& cols = el(w, kWData);
  for (int i = 1; i <= countOf(cols); ++i) {
    const Value& col = (*cols.arr())[static_cast<size_t>(i - 1)];
    Value v = evalIf(el(col, kLBlock), {num(rowNo)});
    std::string s;
    if (el(col, kLPicture).isText()) {
      s = rt::xpr::transform(v, el(col, kLPicture).str());
    } else {
      s = v.isText() ? v.str() : v.isNil() ? "" : rt::xpr::transform(v, "");
    }
    int x = left + intOr(el(col, kLOffset), 0);
    // Text is cut at the right edge of the list, not at the width of its column, so the block or
    // picture has to keep a value within its own column.
    int room = right - x + 1;
    if (room <= 0) continue;
    if (static_cast<int>(s.size()) > room) s.resize(static_cast<size_t>(room));
    c.writeText(row, x, s, attr);
  }
}

void refreshNow(const Value& w) {
  int count = param(w, kLCount), visible = visibleLines(w);
  int first = param(w, kLCurrent) - param(w, kLCursor) + 1;
  if (first < 1) first = 1;
  con().dispBegin();
  for (int line = 1; line <= visible; ++line) {
    int rowNo = count > 0 ? first + line - 1 : 0;
    paintLine(w, line, rowNo <= count ? rowNo : 0);
  }
  con().dispEnd();
}

}  // namespace

// ---- Records
Value newLColumn(const Value& heading, const Value& block, const Value& picture) {
  // The offset starts at 0 and is filled in by listCreate1, so the column record is written to
  // when its window is created.
  return arr({heading, block, picture, num(0)});
}

void listRefreshAll(const Value& w) {
  withActive(w, [&] { refreshNow(w); });
}
// Repaints one line without touching the current row or the cursor.
void listPutLine(const Value& w, int line, int rowNo) {
  withActive(w, [&] { paintLine(w, line, rowNo); });
}

namespace {
void moveCursor(const Value& w, int current, int cursor) {
  int oldCursor = param(w, kLCursor), oldCurrent = param(w, kLCurrent);
  setParam(w, kLCurrent, current);
  setParam(w, kLCursor, cursor);
  if (current - cursor == oldCurrent - oldCursor) {  // same page: two lines change
    paintLine(w, oldCursor, oldCurrent);
    paintLine(w, cursor, current);
  } else {
    refreshNow(w);
  }
}
int firstShown(const Value& w) { return std::max(1, param(w, kLCurrent) - param(w, kLCursor) + 1); }
int lastShown(const Value& w) { return std::min(param(w, kLCount), firstShown(w) + visibleLines(w) - 1); }
}  // namespace

void listUp(const Value& w) {
  withActive(w, [&] {
    int cur = param(w, kLCurrent), line = param(w, kLCursor);
    // Also catches an empty list, whose current row is 0.
    if (cur <= 1) return beepKey();
    moveCursor(w, cur - 1, line > 1 ? line - 1 : 1);
  });
}
void listDown(const Value& w) {
  withActive(w, [&] {
    int cur = param(w, kLCurrent), line = param(w, kLCursor), count = param(w, kLCount);
    if (cur >= count) {
      beepKey();
      // On the last visible line the list still scrolls up one line, leaving
      // an empty line at the bottom.
      if (count > 0 && line == visibleLines(w) && line > 1) {
        setParam(w, kLCursor, line - 1);
        refreshNow(w);
      }
      return;
    }
    // On the last visible line the cursor stays put while the current row grows, which changes the
    // top row and scrolls the page by one.
    moveCursor(w, cur + 1, line < visibleLines(w) ? line + 1 : line);
  });
}
void listHome(const Value& w) {
  withActive(w, [&] {
    if (param(w, kLCount) == 0 || param(w, kLCurrent) == 1) return beepKey();
    moveCursor(w, 1, 1);
  });
}
void listEnd(const Value& w) {
  withActive(w, [&] {
    int count = param(w, kLCount);
    if (count == 0 || param(w, kLCurrent) == count) return beepKey();
    if (lastShown(w) == count) moveCursor(w, count, count - firstShown(w) + 1);
    else moveCursor(w, count, std::max(1, visibleLines(w) - 1));
  });
}
void listPageUp(const Value& w) {
  withActive(w, [&] {
    if (param(w, kLCount) == 0 || param(w, kLCurrent) == 1) return beepKey();
    // Pages overlap by one row. With row 21 on top and 10 lines the new top is 21 - 10 + 1 = 12,
    // so row 21 becomes the bottom line. On the first page the cursor just goes to row 1.
    if (firstShown(w) == 1) moveCursor(w, 1, 1);
    else moveCursor(w, std::max(firstShown(w) - visibleLines(w) + 1, 1), 1);
  });
}
void listPageDown(const Value& w) {
  withActive(w, [&] {
    int count = param(w, kLCount);
    if (count == 0 || param(w, kLCurrent) == count) return beepKey();
    // The bottom row becomes the new top: rows 1 to 10 of 30 are followed by a page starting at
    // row 10. When just one row is left below, that row is shown on the last line but one instead,
    // so the new page is not nearly empty.
    int last = firstShown(w) + visibleLines(w) - 1;
    if (last >= count) moveCursor(w, count, count - firstShown(w) + 1);
    else if (last + 1 == count) moveCursor(w, count, std::max(1, visibleLines(w) - 1));
    else moveCursor(w, last, 1);
  });
}

namespace {

// Loops until the list is left. The close zones answer .F., an accepted row .T., and an exit key
// the value of its block. For a chooser, acceptance also needs the accept hook to agree; otherwise
// the loop goes on.
Value runList(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  bool chooser = hasFlag(w, 'd');
  if (chooser && !mousePresent())
    showMessage(kLevelHelp, "Shift F1-ajutor, Alt Enter sau Enter-acceptare, ESC-revenire", {});
  bool dragging = false;
  for (;;) {
    int k;
    // The mouse event that activated the window is taken as its first key; clearing the mark makes
    // sure it is used once.
    if (elText(w, kWMouseAction) == "A") {
      k = intOr(el(w, kWLastKey), 0);
      el(w, kWMouseAction) = txt("");
    } else {
      // During a drag the read gives up after 0.03 s, so a mouse held still above or below the
      // cursor keeps the list moving.
      k = yInkey(dragging ? 0.03 : 0.0);
    }
    if (dragging && !c.leftButtonDown()) dragging = false;
    bool mouse = key::isMouseEvent(k);
    int zone = mouse ? mouseZone(w, "") : 0;
    std::string id = zone ? elText((*el(w, kWZones).arr())[static_cast<size_t>(zone - 1)], kZId) : "";
    bool press = isPress(k);
    // Counts from 1 at the first data row and can fall outside the list during a drag, which is
    // what makes the list scroll at its edges.
    int mouseLine = c.mouseRow() - dataTop(w) + 1;
    if (press && (id == "X" || id == "x")) return lgc(false);
    if (dragging && (k == 0 || k == key::kMouseMove)) {
      if (mouseLine < param(w, kLCursor)) listUp(w);
      else if (mouseLine > param(w, kLCursor)) listDown(w);
      continue;
    }
    if (k == key::kLeftDown && id == "L") {
      // Limits the click to the last row shown; in an empty list this gives 0 and the click moves
      // nothing.
      int target = std::min(mouseLine, param(w, kLCount) - firstShown(w) + 1);
      if (target >= 1 && target != param(w, kLCursor))
        moveCursor(w, firstShown(w) + target - 1, target);
      dragging = c.leftButtonDown();
      continue;
    }
    if (press && id == "f") {
      functionKeyMenu(w);
      continue;
    }
    if (press && id == "?") {
      listWindowHelp(w);
      continue;
    }
    // Movement keys are tested before the exit keys, so an exit key defined on one of them is not
    // reached here. Exit keys in turn come before the plain Enter handling, except that a mouse
    // event on the lines of a chooser skips them and can be accepted below.
    if (k == key::kUp || k == key::kWheelForward || (press && id == "u")) listUp(w);
    else if (k == key::kDown || k == key::kWheelBackward || (press && id == "d")) listDown(w);
    else if (k == key::kPgUp || (press && id == "U")) listPageUp(w);
    else if (k == key::kPgDn || (press && id == "D")) listPageDown(w);
    else if (k == key::kHome || (press && id == "A")) listHome(w);
    else if (k == key::kEnd || (press && id == "Z")) listEnd(w);
    else if (Value ek = findKey(el(w, kWExitKeys), k); ek.isArray() && !(mouse && id == "L" && chooser)) {
      Value r = evalIf(el(ek, kKBlock), {w});
      // In a chooser, a block that answers .T. on a key other than Esc passes the decision to the
      // accept hook; other answers end the run with the block's own value.
      if (!chooser || !(r.isLogical() && r.logical()) || k == key::kEsc) return r;
      if (fileManAccept(w, k)) return lgc(true);
    } else if (k == key::kEnter || (k == key::kLeftDouble && id == "L") || (press && (id == "S" || id == "s"))) {
      // A double click has not gone through the single-click branch above, so the cursor is first
      // brought to the line under the mouse.
      if (k == key::kLeftDouble) {
        int target = std::min(mouseLine, param(w, kLCount) - firstShown(w) + 1);
        if (target >= 1) moveCursor(w, firstShown(w) + target - 1, target);
        c.waitForInput(static_cast<int>(kAcceptPauseSeconds * 1000));
      }
      if (!chooser) return lgc(true);
      if (fileManAccept(w, id == "s" ? key::kAltEnter : k)) return lgc(true);
    } else if (mouse || k == 0) {
      if (k == key::kMouseMove && mousePresent()) paintBottomZones(el(w, kWZones));
    } else {
      beepKey();
    }
  }
}

}  // namespace

const Value& listRunBlock() {
  static const Value b = nativeBlock(runList);
  return b;
}

// A given parameter array is copied, so scrolling does not write into the caller's array. Without
// one the list starts with no rows.
Value newListWindow(const Value& flags, const Value& top, const Value& left, const Value& bottom, const Value& title,
                    const Value& palette, const Value& columns, const Value& params) {
  Value w = newWindow(flags, top, left, bottom, {}, title, palette, columns.isArray() ? columns : Value::array(),
                      params.isArray() ? arr(*params.arr()) : arr({num(1), num(1), num(0)}), {});
  setWindowType(w, 'l', listRunBlock());
  el(w, kWCreate1) = nativeBlock(listCreate1);
  el(w, kWCreate2) = nativeBlock(listCreate2);
  el(w, kWWork) = arr({num(0)});
  // Asks for the current window when the key is pressed instead of keeping the window built here.
  Value help = Value::block(rt::xpr::makeNativeBlock([](std::span<const Value>) -> Value {
    listWindowHelp(currentWindow());
    return Value();
  }));
  setKeyInTable(el(w, kWFuncKeys), newKey(num(key::kShiftF1), txt("Shift F1   - Ajutor documentatie si taste"), help));
  return w;
}

namespace {

Value fnNewLColumn(Args& a) { return newLColumn(a[1], a[2], a[3]); }
Value fnNewListWindow(Args& a) { return newListWindow(a[1], a[2], a[3], a[4], a[6], a[7], a[8], a[9]); }
// Adapts a move function to the call table; an argument that is not a window array is ignored.
template <void (*F)(const Value&)>
Value fnMove(Args& a) {
  if (a[1].isArray()) F(a[1]);
  return {};
}
Value fnPutLine(Args& a) {
  if (a[1].isArray()) listPutLine(a[1], intOr(a[2], 1), intOr(a[3], 0));
  return {};
}
Value fnLWinHelp(Args& a) {
  listWindowHelp(a[1]);
  return {};
}

}  // namespace

void listWindowHelp(const Value& window) {
  Value w = window.isArray() ? window : currentWindow();
  ValueVector windows;
  Value ex = exitKeyHelpWindow(w);
  if (ex.isArray()) windows.push_back(ex);
  ValueVector lines{txt("\x18 , \x19      - linie  sus, jos"), txt("Home, End  - prima, ultima linie"),
                    txt("PgUp, PgDn - pagina sus, jos")};
  if (w.isArray() && hasFlag(w, 'd')) lines.push_back(txt("Enter      - pe catalog: vizualizare catalog"));
  Value nav = newMessage(txt("O"), {}, {}, txt("Taste de navigare"), txt("HELP"), arr(std::move(lines)));
  if (nav.isArray()) {
    // Gives the page its own Shift F1 entry with no block, so the key has nothing to run while
    // help is showing.
    setKeyInTable(el(nav, kWFuncKeys), newKey(num(key::kShiftF1), {}, {}));
    windows.push_back(nav);
  }
  Value fk = funcKeyHelpWindow(w);
  if (fk.isArray()) windows.push_back(fk);
  // Kept between calls and shared by all lists, so help opens on the page last returned by the
  // menu.
  static int position = 1;
  position = helpMenuOf(arr(std::move(windows)), position);
}

namespace {

constexpr FunctionEntry kFunctions[] = {
    {"Y_NEWLCOLUMN", fnNewLColumn}, {"Y_NEWLISTWINDOW", fnNewListWindow}, {"YL_REFRALL", fnMove<listRefreshAll>},
    {"YL_PUTLINE", fnPutLine},      {"YL_UP", fnMove<listUp>},            {"YL_DOWN", fnMove<listDown>},
    {"YL_HOME", fnMove<listHome>},  {"YL_END", fnMove<listEnd>},          {"YL_PGUP", fnMove<listPageUp>},
    {"YL_PGDN", fnMove<listPageDown>}, {"Y_LWINHELP", fnLWinHelp},
};

}  // namespace

void setFileChooserHooks(FileChooserHooks hooks) { gFileChooser = hooks; }

void registerListFunctions() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace ui
