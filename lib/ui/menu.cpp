/*
 * Builds and runs pull-down menus and menu bars, shows their help and paints the background
 * screen. Constructors make window records whose create blocks compute geometry, then paint and
 * register mouse zones; the run loops find their target through those zones. A bar works in one of
 * two ways: it opens the current item's pull-down at once and takes back the key that ended it,
 * or, with arrival blocks or an attached browse, it waits for Enter or a click. The current item
 * and line live in the window parameters, so they outlast a run.
 */
#include "ui/menu.hpp"

#include <algorithm>
#include <optional>

#include "runtime/term/key_codes.hpp"
#include "ui/screen.hpp"
#include "ui/ui_int.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"

namespace ui {
namespace {

// Empty until setAttachedBrowseHooks is called. A missing step hook answers 0, which the bar reads
// as no key, and a missing filter hook answers false.
AttachedBrowseHooks gBrowse;

int stepAttachedBrowse(const Value& browse) { return gBrowse.step ? gBrowse.step(browse) : 0; }
bool browseHasFilterLine(const Value& browse) { return gBrowse.hasFilterLine && gBrowse.hasFilterLine(browse); }

namespace key = rt::term::key;
using rt::term::Rect;
using rt::xpr::FunctionEntry;

constexpr int kTitleLeftCol = 20;
constexpr int kTitleWidthCols = 40;
// The bar polls the keyboard this often so that arrival blocks run once the
// user rests on an item and an attached browse keeps painting.
constexpr double kBarPollSeconds = 0.333;
constexpr char kVBar = '\xB3';
constexpr char kTeeDown = '\xC2';
constexpr char kTeeUp = '\xC1';

using rt::xpr::nativeBlock;

int countOf(const Value& a) { return a.isArray() ? static_cast<int>(a.arr()->size()) : 0; }
const Value& itemAt(const Value& a, int i) { return (*a.arr())[static_cast<size_t>(i - 1)]; }

// Zone numbers start at 1 and 0 means no zone, so 0 must not be passed here. The result is a
// reference, which lets openPullDown switch a zone off and on in place.
Value& zoneAt(const Value& w, int zoneNo) { return (*el(w, kWZones).arr())[static_cast<size_t>(zoneNo - 1)]; }
std::string zoneIdOf(const Value& w, int zoneNo) { return zoneNo ? elText(zoneAt(w, zoneNo), kZId) : ""; }
int zoneValueOf(const Value& w, int zoneNo) { return zoneNo ? intOr(el(zoneAt(w, zoneNo), kZValue), 0) : 0; }
bool isPress(int k) { return k == key::kLeftDown || k == key::kLeftDouble; }

Value shiftF1Help() {
  return nativeBlock([](std::span<const Value>) -> Value {
    Value w = currentWindow();
    helpMenu(w);
    return {};
  });
}

}  // namespace

// ---- Records
Value newBCmd(const Value& caption, const Value& action, const Value& third, const Value& arrival) {
  // `action` decides what the item does: an array holds the lines of its pull-down, a block is run
  // when the item is accepted. `arrival`, when it is a block, runs once the user rests on the
  // item.
  return arr({caption, action, third, arrival});
}
// `shortcut` is a key number; runPullDown compares it with the first key read after the menu
// opens.
Value newPCmd(const Value& caption, const Value& block, const Value& third, const Value& shortcut) {
  return arr({caption, block, third, shortcut});
}
// A caption that begins and ends with the same line character counts, so "-- Files --" is a
// separator just as "-----" is. An empty caption is not one and stays selectable.
bool isSeparator(const Value& pcmd) {
  if (!pcmd.isArray()) return false;
  std::string t = trim(elText(pcmd, kPCaption));
  if (t.empty()) return false;
  auto both = [&](char c) { return t.front() == c && t.back() == c; };
  return both('\xC4') || both('-');
}

// ===================================================================== Pull-down
namespace {

int pdLine(const Value& w) { return intOr(el(el(w, kWParams), kPdLine), 0); }
void setPdLine(const Value& w, int line) { el(el(w, kWParams), kPdLine) = num(line); }

int longestCaption(const Value& items) {
  int width = 0;
  for (int i = 1; i <= countOf(items); ++i)
    width = std::max(width, static_cast<int>(elText(itemAt(items, i), kPCaption).size()));
  return width;
}

// Width of a pull-down as its creation computes it.
int pdWidth(const Value& items, const Value& title) {
  // Adds two border columns and a blank on either side of the text: a longest caption of 10 gives
  // width 14, of which 12 columns lie inside the frame.
  int width = longestCaption(items);
  if (title.isText()) width = std::max(width, static_cast<int>(title.str().size()));
  return width + 4;
}

// Turns whatever position was given into a full rectangle. Five lines with a title need 5 + 2 + 2
// = 9 rows: with top 3 the bottom is 11 and the first line is on row 6.
Value pdCreate1(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  const Value& items = el(w, kWData);
  int count = countOf(items);
  bool titled = !el(w, kWTitle).isNil();
  int height = count + 2 + (titled ? 2 : 0);
  int top = el(w, kWTop).isNumber() ? intOr(el(w, kWTop), 0) : (c.maxRow() - height) / 2;
  int width = pdWidth(items, el(w, kWTitle));
  int left, right;
  // With neither side given the menu is centred; with just the right side it grows to the left
  // from there. A given left side wins, and right is then recomputed from the width.
  if (!el(w, kWLeft).isNumber() && !el(w, kWRight).isNumber()) {
    left = (c.maxCol() - width) / 2;
    right = left + width - 1;
  } else if (!el(w, kWLeft).isNumber()) {
    right = intOr(el(w, kWRight), 0);
    left = right - width + 1;
  } else {
    left = intOr(el(w, kWLeft), 0);
    right = left + width - 1;
  }
  el(w, kWTop) = num(top);
  el(w, kWBottom) = num(top + height - 1);
  el(w, kWLeft) = num(left);
  el(w, kWRight) = num(right);
  // The work element is rebuilt here, so the parent bar that openPullDown stored in it beforehand
  // has to be read first and carried over.
  Value parent = el(w, kWWork).isArray() ? el(el(w, kWWork), kPdParent) : Value{};
  el(w, kWWork) = arr({num(left + 1), num(top + 1 + (titled ? 2 : 0)), parent});
  if (!el(w, kWParams).isArray()) el(w, kWParams) = arr({num(1)});
  // Keeps the line at 1 or more even for an empty menu. It may still be a separator, which
  // runPullDown checks before running a line.
  setPdLine(w, std::clamp(pdLine(w), 1, std::max(count, 1)));
  if (!findKey(el(w, kWExitKeys), key::kEsc).isArray())
    el(w, kWExitKeys).arr()->push_back(newKey(num(key::kEsc), txt("Esc        - Revenire"), {}));
  return {};
}

// Pads the caption to the inner width, so the highlight covers the full line. A line number out of
// range, such as the 0 left by a mouse exit outside the lines, paints nothing.
void paintPdLine(const Value& w, int line, bool current) {
  const Value& items = el(w, kWData);
  if (line < 1 || line > countOf(items)) return;
  int left = intOr(el(w, kWLeft), 0), right = intOr(el(w, kWRight), 0);
  std::string s = " " + elText(itemAt(items, line), kPCaption);
  s.resize(static_cast<size_t>(std::max(0, right - left - 1)), ' ');
  const Value& work = el(w, kWWork);
  con().writeText(intOr(el(work, kPdFirstRow), 0) + line - 1, intOr(el(work, kPdTextCol), 0), s,
                  slotAttr(current ? kSlotSelected : kSlotNormal));
}

Value pdCreate2(std::span<const Value> a) {
  const Value& w = a[0];
  const Value& items = el(w, kWData);
  int count = countOf(items);
  int left = intOr(el(w, kWLeft), 0), right = intOr(el(w, kWRight), 0), top = intOr(el(w, kWTop), 0);
  int firstRow = intOr(el(el(w, kWWork), kPdFirstRow), 0);
  Value zones = Value::array();
  for (int i = 1; i <= count; ++i) {
    paintPdLine(w, i, i == pdLine(w));
    // The zone carries the line number as its value, which is how a mouse event is traced back to
    // a line. Separators get a zone too and are filtered out in the run loop.
    zones.arr()->push_back(arr({txt("M"), num(firstRow + i - 1), num(left + 1), num(firstRow + i - 1),
                                num(right - 1), num(i), lgc(true)}));
  }
  if (showsCloseBox(w))
    zones.arr()->push_back(arr({txt("X"), num(top), num(right - 3), num(top), num(right - 1), {}, lgc(true)}));
  Value enter = findKey(el(w, kWExitKeys), key::kEnter);
  // When Enter ends the menu, clicks get the same block and so end it with the same result. A
  // click the caller has already defined is left alone.
  if (enter.isArray())
    for (int mk : {key::kLeftDouble, key::kLeftDown})
      if (!findKey(el(w, kWExitKeys), mk).isArray())
        setKeyInTable(el(w, kWExitKeys), newKey(num(mk), {}, el(enter, kKBlock)));
  if (mousePresent()) {
    Value buttons = hasFlag(w, 'F') ? arr({arr({txt("x"), txt("Esc")})})
                                    : arr({arr({txt("?"), txt("Help")}), arr({txt("f"), txt("Fx")}),
                                           arr({txt("x"), txt("Esc")})});
    buildBottomZones(zones, buttons);
  }
  el(w, kWZones) = zones;
  if (el(w, kWBottomLine).isNil()) el(w, kWBottomLine) = txt("Shift F1-ajutor, ENTER-acceptare, ESC-revenire");
  return {};
}

// Next selectable line from `from` in direction step (wrapping); 0 when none
// other than `from` can be current.
int nextSelectable(const Value& items, int from, int step) {
  int count = countOf(items);
  for (int n = 1; n < count; ++n) {
    int i = ((from - 1 + step * n) % count + count) % count + 1;
    if (!isSeparator(itemAt(items, i))) return i;
  }
  return 0;
}

// Searches from either end past separators. The 0 for a menu made up of separators is ignored by
// moveTo.
int firstSelectable(const Value& items, bool fromEnd) {
  int count = countOf(items);
  for (int n = 0; n < count; ++n) {
    int i = fromEnd ? count - n : n + 1;
    if (!isSeparator(itemAt(items, i))) return i;
  }
  return 0;
}

// Runs until an exit key or a close zone ends it. If Enter is not an exit key, accepting a line
// runs the line's block and the menu stays open; if it is, the exit key's block gives the result.
// An empty menu beeps and answers .F. at once.
Value runPullDown(std::span<const Value> a) {
  const Value& w = a[0];
  const Value& items = el(w, kWData);
  int count = countOf(items);
  if (count == 0) {
    beepKey();
    return lgc(false);
  }
  // Paints the old line plain, stores the new one and paints it highlighted; 0 and the current
  // line are ignored, so callers may pass a failed search straight in.
  auto moveTo = [&](int line) {
    int cur = pdLine(w);
    if (line < 1 || line == cur) return;
    paintPdLine(w, cur, false);
    setPdLine(w, line);
    paintPdLine(w, line, true);
  };
  paintPdLine(w, pdLine(w), true);
  Value parent = el(el(w, kWWork), kPdParent);
  // Shortcuts count for the first event alone. A mouse event arriving first uses up that chance,
  // so later letters are ordinary keys.
  bool firstKey = true;
  for (;;) {
    int k = yInkey(0.0);
    bool wasFirst = firstKey;
    firstKey = false;
    bool mouse = key::isMouseEvent(k);
    int zone = mouse ? mouseZone(w, "") : 0;
    std::string id = zoneIdOf(w, zone);
    int lineUnder = id == "M" ? zoneValueOf(w, zone) : 0;
    Value ek = findKey(el(w, kWExitKeys), k);
    // Handled before the exit keys, so a mouse-move exit set by openPullDown does not fire while
    // the mouse is over the menu's own lines.
    if (k == key::kMouseMove && lineUnder) {
      if (!isSeparator(itemAt(items, lineUnder))) moveTo(lineUnder);
      continue;
    }
    if (wasFirst && !mouse) {
      int hit = 0;
      for (int i = 1; i <= count && !hit; ++i) {
        const Value& sc = el(itemAt(items, i), kPShortcut);
        if (sc.isNumber() && intOr(sc, 0) == k && !isSeparator(itemAt(items, i))) hit = i;
      }
      if (hit) {
        moveTo(hit);
        // The shortcut moves to the line and queues Enter, so the next pass treats it exactly as a
        // chosen line, whether Enter is an exit key or runs the line's block.
        con().stuffKey(key::kEnter);
        continue;
      }
    }
    if (k == key::kDown || k == key::kUp) {
      int next = nextSelectable(items, pdLine(w), k == key::kDown ? 1 : -1);
      if (next == 0) beepKey();
      else moveTo(next);
    } else if (k == key::kHome || k == key::kEnd) {
      moveTo(firstSelectable(items, k == key::kEnd));
    } else if (!ek.isArray() && (k == key::kEnter || (isPress(k) && lineUnder))) {
      if (lineUnder) {
        if (isSeparator(itemAt(items, lineUnder))) continue;
        moveTo(lineUnder);
      }
      // The starting line is not checked for separators on creation, so Enter can meet one here.
      if (isSeparator(itemAt(items, pdLine(w)))) {
        beepKey();
        continue;
      }
      evalIf(el(itemAt(items, pdLine(w)), kPBlock));
    } else if (isPress(k) && id == "X") {
      return lgc(false);
    } else if (isPress(k) && id == "x") {
      // The Esc button also records Esc as the last key, so a caller that looks at the key sees
      // the same as after the keyboard; the X box above leaves the last key as it is.
      el(w, kWLastKey) = num(key::kEsc);
      return lgc(false);
    } else if (isPress(k) && id == "f") {
      functionKeyMenu(w);
    } else if (isPress(k) && id == "?") {
      helpMenu(w);
    } else if (ek.isArray() &&
               (!mouse || (zone && k != key::kMouseMove) || multiWindowUnderMouse({}, w) > 0 ||
                (parent.isArray() && mouseZone(parent, "") > 0))) {
      // A mouse exit is marked "E" and leaves the line under the mouse as the menu's line, 0 when
      // it was elsewhere. openPullDown hands this number back, and the bar runs a line only when
      // it is above 0.
      if (mouse) {
        el(w, kWMouseAction) = txt("E");
        setPdLine(w, lineUnder);
      }
      return evalIf(el(ek, kKBlock), {w});
    } else if (mouse) {
      if (k == key::kMouseMove && mousePresent()) paintBottomZones(el(w, kWZones));
    } else {
      beepKey();
    }
  }
}

const Value& pullDownRunBlock() {
  static const Value b = nativeBlock(runPullDown);
  return b;
}

}  // namespace

Value newPullDown(const Value& flags, const Value& top, const Value& left, const Value& right, const Value& title,
                  const Value& palette, const Value& items, const Value& params) {
  Value w = newWindow(flags, top, left, {}, right, title, palette, items.isArray() ? items : Value::array(),
                      params.isArray() ? params : arr({num(1)}), {});
  setWindowType(w, 'p', pullDownRunBlock());
  el(w, kWCreate1) = nativeBlock(pdCreate1);
  el(w, kWCreate2) = nativeBlock(pdCreate2);
  // Three empty places, so that the parent can be stored before the window is created.
  el(w, kWWork) = arr({{}, {}, {}});
  setKeyInTable(el(w, kWExitKeys), newKey(num(key::kEsc), txt("Esc        - Revenire fara selectie"), constBlock(lgc(false))));
  setKeyInTable(el(w, kWFuncKeys), newKey(num(key::kShiftF1), txt("Shift F1   - Ajutor documentatie si taste"), shiftF1Help()));
  return w;
}

// ===================================================================== Menu bar
namespace {

int barItem(const Value& bar) { return intOr(el(el(bar, kWParams), kBItem), 1); }
int barLine(const Value& bar) { return intOr(el(el(bar, kWParams), kBLine), 0); }
// Puts a new array in place of the old one, so the array a caller passed as parameters is not
// written to. References into the old array do not see the change.
void setBarParams(const Value& bar, int item, int line) { el(bar, kWParams) = arr({num(item), num(line)}); }

bool hasPullDown(const Value& bar, int item) {
  const Value& items = el(bar, kWData);
  return item >= 1 && item <= countOf(items) && el(itemAt(items, item), kBAction).isArray();
}

// Places the captions in a row with one column for the separator between them. Captions of 5 and 7
// without a given left side first get columns 1 and 7 and a total of 14; with maxCol 79, left
// becomes (79 - 14 - 1) / 2 = 32, right 46, and the columns 33 and 39.
Value barCreate1(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  const Value& items = el(w, kWData);
  int top = intOr(el(w, kWTop), 1);
  int itemRow = top + 1, bottom = top + 2;
  // A title pushes the items and the bottom border down by two rows.
  if (!el(w, kWTitle).isNil()) {
    itemRow += 2;
    bottom += 2;
  }
  bool centred = !el(w, kWLeft).isNumber();
  int left = centred ? 0 : intOr(el(w, kWLeft), 0);
  std::vector<int> cols;
  int col = left + 1;
  for (int i = 1; i <= countOf(items); ++i) {
    cols.push_back(col);
    col += static_cast<int>(elText(itemAt(items, i), kBCaption).size()) + 1;
  }
  int total = cols.empty() ? left + 1 : cols.back() + static_cast<int>(elText(itemAt(items, countOf(items)), kBCaption).size());
  int right;
  if (centred) {
    left = (c.maxCol() - total - 1) / 2;
    right = left + total;
    for (auto& x : cols) x += left;
  } else {
    // With a fixed left side the total is already a screen column. A given right side may widen
    // the bar but not cut off its last caption.
    right = std::max(intOr(el(w, kWRight), 0), total);
  }
  ValueVector colValues;
  for (int x : cols) colValues.push_back(num(x));
  el(w, kWTop) = num(top);
  el(w, kWLeft) = num(left);
  el(w, kWBottom) = num(bottom);
  el(w, kWRight) = num(right);
  // The last element, whether an item has an arrival block, stays .F. until barCreate2 has looked
  // through the items.
  el(w, kWWork) = arr({arr(std::move(colValues)), num(itemRow), lgc(false)});
  if (!el(w, kWParams).isArray()) el(w, kWParams) = arr({num(1), num(0)});
  setBarParams(w, std::clamp(barItem(w), 1, std::max(countOf(items), 1)), barLine(w));
  return {};
}

int itemCol(const Value& bar, int item) { return intOr(el(el(el(bar, kWWork), kBarItemCols), item), 0); }
int itemRow(const Value& bar) { return intOr(el(el(bar, kWWork), kBarItemRow), 0); }

void paintItem(const Value& bar, int item, bool current) {
  const Value& items = el(bar, kWData);
  if (item < 1 || item > countOf(items)) return;
  std::string s = elText(itemAt(items, item), kBCaption);
  // Stretches the last item of a framed bar up to the border, so that its highlight leaves no gap
  // when the bar is wider than its captions.
  if (item == countOf(items) && framed(bar)) {
    int width = intOr(el(bar, kWRight), 0) - itemCol(bar, item);
    if (width > static_cast<int>(s.size())) s.resize(static_cast<size_t>(width), ' ');
  }
  con().writeText(itemRow(bar), itemCol(bar, item), s, slotAttr(current ? kSlotSelected : kSlotNormal));
}

Value barCreate2(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  const Value& items = el(w, kWData);
  Value enter = findKey(el(w, kWExitKeys), key::kEnter);
  // When Enter leaves the bar, clicks become exit keys as well, with a block answering .T.; a
  // click the caller defined is kept.
  if (enter.isArray())
    for (int mk : {key::kLeftDown, key::kLeftDouble})
      if (!findKey(el(w, kWExitKeys), mk).isArray())
        setKeyInTable(el(w, kWExitKeys), newKey(num(mk), {}, constBlock(lgc(true))));
  Value zones = Value::array();
  int row = itemRow(w);
  bool anyArrival = false;
  for (int i = 1; i <= countOf(items); ++i) {
    int col = itemCol(w, i);
    if (i > 1) {
      c.writeText(row, col - 1, std::string(1, kVBar), slotAttr(kSlotBorder));
      if (!el(w, kWTitle).isNil()) c.writeText(row - 1, col - 1, std::string(1, kTeeDown), slotAttr(kSlotBorder));
    }
    paintItem(w, i, i == barItem(w));
    int len = static_cast<int>(elText(itemAt(items, i), kBCaption).size());
    // The zone is three rows high, so the rows directly above and below the caption also count as
    // the item.
    zones.arr()->push_back(arr({txt("M"), num(row - 1), num(col), num(row + 1), num(col + len - 1), num(i), lgc(true)}));
    if (el(itemAt(items, i), kBArrival).isBlock()) anyArrival = true;
  }
  // A single arrival block switches the whole bar to opening pull-downs on demand. BarRun reads
  // this once, when a run starts.
  el(el(w, kWWork), kBarAnyArrival) = lgc(anyArrival);
  if (mousePresent())
    buildBottomZones(zones, arr({arr({txt("?"), txt("Help")}), arr({txt("f"), txt("Fx")}), arr({txt("x"), txt("Esc")})}));
  el(w, kWZones) = zones;
  if (el(w, kWBottomLine).isNil()) el(w, kWBottomLine) = txt("Shift F1-ajutor, ENTER-acceptare, ESC-revenire");
  return {};
}

Value barDestroy(std::span<const Value> a) {
  // Without the work array the frame painter draws just the standard frame, and the help no longer
  // takes the bar for an on-demand one.
  el(a[0], kWWork) = {};
  return {};
}

// The standard frame with tees where the item separators meet the border.
Value barFramePainter(const Value& standard) {
  // Runs the standard painter first, since the tees are written over its border. The item columns
  // come from the work element, so without it the frame stays plain.
  return Value::block(rt::xpr::makeNativeBlock([standard](std::span<const Value> a) -> Value {
    rt::xpr::evalBlock(standard, a);
    const Value& w = a[0];
    const Value& work = el(w, kWWork);
    if (!work.isArray() || !el(work, kBarItemCols).isArray()) return {};
    auto& c = con();
    std::uint8_t attr = c.colour(rt::term::ColourRole::kStandard);
    bool titled = !el(w, kWTitle).isNil();
    for (int i = 2; i <= countOf(el(work, kBarItemCols)); ++i) {
      int col = itemCol(w, i) - 1;
      // In a titled bar the upper tees belong to the rule under the title, where barCreate2 draws
      // them, not to the top border.
      if (!titled) c.writeText(intOr(el(w, kWTop), 0), col, std::string(1, kTeeDown), attr);
      c.writeText(intOr(el(w, kWBottom), 0), col, std::string(1, kTeeUp), attr);
    }
    return {};
  }));
}

struct PullResult {
  Value value;
  int lastKey = 0;
  // The pull-down's line when it ended; 0 when a mouse event ended it away from its lines.
  int line = 0;
  bool mouseOutside = false;  // ended on a mouse event outside its own rectangle
  bool ownZone = false;       // that event was over one of its own zones
};

// Builds the pull-down of the current item and runs it as a pop-up.
PullResult openPullDown(const Value& bar, bool onDemand, int ledByKey) {
  auto& c = con();
  int item = barItem(bar);
  const Value& lines = el(itemAt(el(bar, kWData), item), kBAction);
  std::string flags;
  // Passes on the bar's flags without its type letter, as newPullDown gives the new window its own
  // type.
  for (char ch : windowFlags(bar))
    if (ch != 'b') flags += ch;
  flags += onDemand ? "XK" : "K";
  int top = intOr(el(bar, kWBottom), 0) + 2;
  if (hasFlag(bar, 'O') && intOr(el(bar, kWRight), 0) <= c.maxCol() - 1) ++top;
  // The pull-down's own width, so the move at the right edge is exact
  // whether or not the bar is framed.
  int width = pdWidth(lines, {});
  int left = itemCol(bar, item) - 1;
  // Shifts the menu left until it ends on the last column: maxCol 79 and width 20 turn a left side
  // of 70 into 60, with the right side on 79.
  if (left + width - 1 > c.maxCol()) left = c.maxCol() + 1 - width;
  // A stored line of 0 means the item was newly entered and opens the menu on its first line.
  Value pd = newPullDown(txt(flags), num(top), num(left), {}, {}, el(bar, kWPaletteNo), lines,
                         arr({num(std::max(barLine(bar), 1))}));
  // Must be set before the pop-up runs: pdCreate1 carries it over, and runPullDown uses it to
  // accept mouse events that fall on the bar.
  el(el(pd, kWWork), kPdParent) = bar;
  // Copies of the bar's keys: the pull-down answers as the bar would.
  if (el(bar, kWFuncKeys).isArray())
    for (const auto& k : *el(bar, kWFuncKeys).arr()) setKeyInTable(el(pd, kWFuncKeys), k);
  // Shift F1 shows the bar's help: where the user is in the menu, not the
  // pull-down alone.
  setKeyInTable(el(pd, kWFuncKeys),
                newKey(num(key::kShiftF1), txt("Shift F1   - Ajutor documentatie si taste"),
                       Value::block(rt::xpr::makeNativeBlock([bar](std::span<const Value>) -> Value {
                         helpMenu(bar);
                         return {};
                       }))));
  bool enterExit = findKey(el(bar, kWExitKeys), key::kEnter).isArray();
  if (el(bar, kWExitKeys).isArray())
    for (const auto& k : *el(bar, kWExitKeys).arr()) setKeyInTable(el(pd, kWExitKeys), k);
  if (!onDemand) {
    // These keys end the pull-down so that the bar can act on them: Left and Right move to the
    // next item, whose menu then opens at once. They are set after the bar's own exit keys have
    // been copied.
    for (int k : {key::kLeft, key::kRight, key::kMouseMove, key::kLeftDown, key::kLeftDouble})
      setKeyInTable(el(pd, kWExitKeys), newKey(num(k), {}, constBlock(lgc(true))));
  } else {
    // On demand, Esc answers .F., which the bar takes as a return to itself rather than an end of
    // the run. Mouse events end the menu just when Enter does.
    setKeyInTable(el(pd, kWExitKeys), newKey(num(key::kEsc), txt("Esc        - Revenire in bara de meniu"), constBlock(lgc(false))));
    if (enterExit)
      for (int k : {key::kLeftDown, key::kLeftDouble, key::kMouseMove})
        setKeyInTable(el(pd, kWExitKeys), newKey(num(k), {}, constBlock(lgc(true))));
  }
  // A click that opened the pull-down must not count as a click on the bar.
  int offZone = key::isMouseEvent(ledByKey) ? mouseZone(bar, "M") : 0;
  // Switched off while the menu runs and restored on both ways out, including an exception;
  // otherwise the item would stay dead to the mouse.
  if (offZone) el(zoneAt(bar, offZone), kZActive) = lgc(false);
  PullResult r;
  try {
    r.value = popupWindow(pd, {}, true);
  } catch (...) {
    if (offZone) el(zoneAt(bar, offZone), kZActive) = lgc(true);
    throw;
  }
  if (offZone) el(zoneAt(bar, offZone), kZActive) = lgc(true);
  r.lastKey = intOr(el(pd, kWLastKey), 0);
  r.line = pdLine(pd);
  // Outside the menu a hit on one of its zones, such as a bottom button, counts as its own; inside
  // the rectangle its line zones alone count, not the border or the X box.
  if (key::isMouseEvent(r.lastKey) && !mouseInWindow(pd)) {
    r.mouseOutside = true;
    r.ownZone = mouseZone(pd, "") > 0;
  } else if (key::isMouseEvent(r.lastKey)) {
    r.ownZone = mouseZone(pd, "M") > 0;
  }
  return r;
}

void barBottomText(const Value& bar, bool onDemand, const Value& browse) {
  bool withBrowse = !browse.isNil();
  // A bar that opens its menus at once writes nothing here, nor does one with a browse when a
  // mouse is present.
  if (!onDemand || (withBrowse && mousePresent())) return;
  bool pd = hasPullDown(bar, barItem(bar));
  std::string t = "Shift F1-ajutor, ";
  if (withBrowse && browseHasFilterLine(browse)) t += "F1-ajutor filtru, ";
  t += pd ? "ENTER-meniu, " : "ENTER-acceptare, ";
  t += "ESC-revenire";
  showMessage(kLevelHelp, t, {});
}

}  // namespace

namespace {

// One run of a menu bar: the item under the cursor, the key in hand and
// what the last pull-down answered. nextKey() reads (or takes back from a
// pull-down) the next key; handle() acts on it and says when the run ends.
class BarRun {
 public:
  // Members are initialised in the order they are declared, so items_ has to stay before count_
  // and withBrowse_ before onDemand_. The run starts by highlighting the stored item, and an item
  // without an arrival block counts as arrived from the beginning.
  BarRun(const Value& bar, const Value& browse)
      : bar_(bar),
        browse_(browse),
        items_(el(bar, kWData)),
        count_(countOf(items_)),
        withBrowse_(!browse.isNil()),
        onDemand_(elTrue(el(bar, kWWork), kBarAnyArrival) || withBrowse_) {
    arrived_ = count_ == 0 || !arrivalOf(barItem(bar_)).isBlock();
    if (count_ > 0) {
      paintItem(bar_, barItem(bar_), true);
      barBottomText(bar_, onDemand_, browse_);
    }
  }

  // False when the key met is already dealt with (the loop reads again).
  bool nextKey();
  // The run's result once it ends; nothing while it goes on.
  std::optional<Value> handle();

 private:
  Value arrivalOf(int i) const { return el(itemAt(items_, i), kBArrival); }
  void setCurrent(int item, int line);
  Value finish(Value v) {
    setBarParams(bar_, barItem(bar_), barLine(bar_));
    return v;
  }

  // The window and the browse are held by reference and must outlive the run, as they do in
  // runMenuBar. The item count is taken once, so the item list must keep its length during a run.
  const Value& bar_;
  const Value& browse_;
  const Value& items_;
  const int count_;
  const bool withBrowse_;
  const bool onDemand_;
  // True when the current item's arrival block has run or there is none. Enter and exit keys take
  // effect after that, so an action can rely on what the block set up.
  bool arrived_ = false;
  // back_ says the key in hand ended a pull-down, which keeps an Enter from opening the same menu
  // again; byMouse_ says it was a mouse event on one of that menu's zones.
  bool back_ = false, byMouse_ = false;
  PullResult fromPd_;
  // rehandle_ makes nextKey keep the key in hand instead of reading another. skipPressRule_ lets a
  // click that has just selected an item pass on to the rule that opens its menu.
  bool rehandle_ = false, skipPressRule_ = false;
  int pdOf_ = 0;  // the item whose pull-down the key came back from
  int k_ = 0;
};

// Entering another item repaints both and starts a new arrival; for the same item the line alone
// is stored. A number outside 1..count is ignored.
void BarRun::setCurrent(int item, int line) {
  int cur = barItem(bar_);
  if (item < 1 || item > count_) return;
  if (item != cur) {
    paintItem(bar_, cur, false);
    paintItem(bar_, item, true);
    arrived_ = !arrivalOf(item).isBlock();
    setBarParams(bar_, item, line);
    barBottomText(bar_, onDemand_, browse_);
  } else {
    setBarParams(bar_, item, line);
  }
}

// The key comes from one of three sources, tried in this order: a pull-down that opens at once,
// the click that activated the bar, or the keyboard with a time limit. A pending rehandle skips
// them.
bool BarRun::nextKey() {
  if (!rehandle_) {
    back_ = false;
    byMouse_ = false;
    if (!onDemand_ && hasPullDown(bar_, barItem(bar_))) {
      // Remembered before the menu runs, because a click on another item may change the current
      // one. handle compares the two and returns the menu's value just when they still agree.
      pdOf_ = barItem(bar_);
      fromPd_ = openPullDown(bar_, false, k_);
      // A mouse event that hit neither the menu nor a bar item is refused; with the key cleared,
      // the next pass opens the same menu again. A press on the bar's Esc button is let through to
      // handle.
      if (fromPd_.mouseOutside && !fromPd_.ownZone && mouseZone(bar_, "M") == 0 &&
          !(isPress(fromPd_.lastKey) && mouseZone(bar_, "x"))) {
        beepKey();
        k_ = 0;
        return false;
      }
      k_ = fromPd_.lastKey;
      setBarParams(bar_, barItem(bar_), fromPd_.line);
      back_ = true;
      byMouse_ = fromPd_.ownZone;
      if (fromPd_.mouseOutside && mouseZone(bar_, "M")) setCurrent(zoneValueOf(bar_, mouseZone(bar_, "M")), 0);
    } else if (elText(bar_, kWMouseAction) == "A" && mouseZone(bar_, "") != 0) {
      k_ = intOr(el(bar_, kWLastKey), 0);
      el(bar_, kWMouseAction) = txt("");
    } else {
      if (withBrowse_) {
        // The browse's stable mark is copied onto the bar before waiting, so the bar goes into the
        // read with the browse's current state.
        const Value& st = el(browse_, kWStable);
        el(bar_, kWStable) = st;
      }
      k_ = yInkey(kBarPollSeconds);
    }
  }
  // The skip lasts for the one pass that handles the click again; a newly read key starts without
  // it.
  if (!rehandle_) skipPressRule_ = false;
  rehandle_ = false;
  return true;
}

// The order of the tests decides which rule gets a key: buttons and mouse selection, then
// movement, opening menus, actions, exit keys, arrival blocks, and last the attached browse. An
// empty result means the run goes on.
std::optional<Value> BarRun::handle() {
  const int k = k_;
  int pdItem = back_ ? pdOf_ : 0;
  bool mouse = key::isMouseEvent(k);
  int zone = mouse ? mouseZone(bar_, "") : 0;
  std::string id = zoneIdOf(bar_, zone);
  int itemUnder = id == "M" ? zoneValueOf(bar_, zone) : 0;
  Value ek = findKey(el(bar_, kWExitKeys), k);
  if (isPress(k) && id == "x") return finish(lgc(false));
  if (isPress(k) && id == "f") {
    functionKeyMenu(bar_);
    return std::nullopt;
  }
  if (isPress(k) && id == "?") {
    helpMenu(bar_);
    return std::nullopt;
  }
  if (k == key::kMouseMove && itemUnder) {
    setCurrent(itemUnder, 0);
    return std::nullopt;
  }
  if (isPress(k) && itemUnder && hasPullDown(bar_, itemUnder) && !skipPressRule_) {
    // Clicking the current item keeps its remembered line; another item starts at 0. A bar that
    // opens at once needs nothing more, as the next nextKey shows the menu.
    setCurrent(itemUnder, itemUnder != barItem(bar_) ? 0 : barLine(bar_));
    if (onDemand_) {
      // The same click is handled once more: it opens the pull-down.
      skipPressRule_ = true;
      rehandle_ = true;
    }
    return std::nullopt;
  }
  // Wraps at both ends: with 4 items, Right on 4 gives 4 % 4 + 1 = 1 and Left on 1 gives (1 + 4 -
  // 2) % 4 + 1 = 4.
  if (k == key::kRight || k == key::kLeft) {
    if (count_ > 0)
      setCurrent(k == key::kRight ? barItem(bar_) % count_ + 1 : (barItem(bar_) + count_ - 2) % count_ + 1, 0);
    return std::nullopt;
  }
  if (onDemand_ && arrived_ && !back_ && hasPullDown(bar_, barItem(bar_)) &&
      (k == key::kEnter || (isPress(k) && itemUnder == barItem(bar_)))) {
    pdOf_ = barItem(bar_);
    fromPd_ = openPullDown(bar_, true, k);
    // After .F. the user is back on the bar with the stored line unchanged, and the key that
    // closed the menu is not used again.
    bool abandoned = fromPd_.value.isLogical() && !fromPd_.value.logical();
    if (!abandoned) {
      setBarParams(bar_, barItem(bar_), fromPd_.line);
      if (fromPd_.mouseOutside && mouseZone(bar_, "M")) {
        setCurrent(zoneValueOf(bar_, mouseZone(bar_, "M")), 0);
      } else {
        // The key that ended the menu is handled once more as the bar's own, now marked as coming
        // back, so an exit key ends the run with the menu's value.
        k_ = fromPd_.lastKey;
        back_ = true;
        byMouse_ = fromPd_.ownZone;
        skipPressRule_ = false;
        rehandle_ = true;
      }
    }
    return std::nullopt;
  }
  if (arrived_ && count_ > 0 &&
      ((k == key::kEnter && !ek.isArray()) || (isPress(k) && itemUnder && (!ek.isArray() || inMultiWindow(bar_))))) {
    if (itemUnder) setCurrent(itemUnder, barLine(bar_));
    setBarParams(bar_, barItem(bar_), barLine(bar_));
    const Value& action = el(itemAt(items_, barItem(bar_)), kBAction);
    if (action.isBlock()) {
      // A block that answers .F. ends the run with .F.; with another answer the bar stays open for
      // the next choice.
      Value r = evalIf(action, {bar_});
      if (r.isLogical() && !r.logical()) return lgc(false);
    }
    return std::nullopt;
  }
  if (ek.isArray() && arrived_ && (!mouse || byMouse_)) {
    // If the item is still the one whose menu was open, the user chose there and that value is the
    // result; otherwise the exit key's own block decides.
    if (back_ && pdItem == barItem(bar_)) return finish(fromPd_.value);
    return finish(evalIf(el(ek, kKBlock), {bar_}));
  }
  if (ek.isArray() && mouse && (itemUnder || multiWindowUnderMouse({}, bar_) > 0)) {
    // The exit is marked "E" as a mouse action, and an item under the mouse becomes current before
    // the result is worked out.
    el(bar_, kWMouseAction) = txt("E");
    if (itemUnder) setCurrent(itemUnder, 0);
    if (back_ && pdItem == barItem(bar_)) return finish(fromPd_.value);
    return finish(evalIf(el(ek, kKBlock), {bar_}));
  }
  if (back_ && byMouse_ && isPress(k) && fromPd_.line > 0 && hasPullDown(bar_, pdItem)) {
    // A click on a line of a pull-down whose lines run their own blocks
    // (Enter is not an exit key of the bar) runs that line, as Enter would.
    const Value& lines = el(itemAt(items_, pdItem), kBAction);
    // The line may be 0 or a separator, and neither has anything to run.
    if (fromPd_.line <= countOf(lines) && !isSeparator(itemAt(lines, fromPd_.line)))
      evalIf(el(itemAt(lines, fromPd_.line), kPBlock));
    return std::nullopt;
  }
  // With a browse attached these keys are not taken here; they fall through to the rule that ends
  // the run and leaves the key to the caller.
  if ((k == key::kHome || k == key::kEnd) && !withBrowse_) {
    if (count_ > 0) setCurrent(k == key::kHome ? 1 : count_, 0);
    return std::nullopt;
  }
  if (!arrived_ && count_ > 0) {
    // Reached when the poll times out on a new item, or when a key such as Enter had to wait for
    // arrival. Moving on with Left or Right is handled earlier, so items passed quickly do not run
    // their blocks.
    evalIf(arrivalOf(barItem(bar_)), {bar_});
    arrived_ = true;
    // The key that found the item not yet arrived is not lost: it is
    // handled now that the arrival block has run.
    if (k != 0) rehandle_ = true;
    return std::nullopt;
  }
  if (k == 0) {
    // While the user rests, the browse goes on painting; a key that stops
    // it is handled here as if it had been read by the bar.
    if (withBrowse_) {
      k_ = stepAttachedBrowse(browse_);
      el(bar_, kWStable) = el(browse_, kWStable);
      if (k_ != 0) rehandle_ = true;
    }
    return std::nullopt;
  }
  if (withBrowse_) {
    if (mouse) el(bar_, kWMouseAction) = txt("E");
    // A key the bar has no use for ends the run with NIL; the caller finds it in the window's last
    // key and can pass it to the browse.
    el(bar_, kWLastKey) = num(k);
    return finish({});
  }
  if (mouse) {
    if (k == key::kMouseMove && mousePresent()) paintBottomZones(el(bar_, kWZones));
  } else {
    beepKey();
  }
  return std::nullopt;
}

}  // namespace

Value runMenuBar(const Value& bar, const Value& browse) {
  BarRun run(bar, browse);
  for (;;) {
    if (!run.nextKey()) continue;
    if (std::optional<Value> result = run.handle()) return *result;
  }
}

namespace {
// The browse is an optional second argument; without it the bar runs on its own.
Value runBarBlock(std::span<const Value> a) { return runMenuBar(a[0], a.size() > 1 ? a[1] : Value{}); }
const Value& barRunBlock() {
  static const Value b = nativeBlock(runBarBlock);
  return b;
}
}  // namespace

Value newMenuBar(const Value& flags, const Value& top, const Value& left, const Value& right, const Value& title,
                 const Value& palette, const Value& items, const Value& params) {
  Value w = newWindow(flags, top.isNumber() ? top : num(1), left, {}, right, title, palette,
                      items.isArray() ? items : Value::array(), params.isArray() ? params : arr({num(1), num(0)}), {});
  setWindowType(w, 'b', barRunBlock());
  el(w, kWCreate1) = nativeBlock(barCreate1);
  el(w, kWCreate2) = nativeBlock(barCreate2);
  el(w, kWDestroy) = nativeBlock(barDestroy);
  // Wraps the frame block the window was given, so the tees follow its repaints; a bar without a
  // frame block keeps none.
  if (el(w, kWFrameBlock).isBlock()) el(w, kWFrameBlock) = barFramePainter(el(w, kWFrameBlock));
  setKeyInTable(el(w, kWExitKeys), newKey(num(key::kEsc), txt("Esc        - Revenire fara selectie"), constBlock(lgc(false))));
  setKeyInTable(el(w, kWFuncKeys), newKey(num(key::kShiftF1), txt("Shift F1   - Ajutor documentatie si taste"), shiftF1Help()));
  return w;
}

// ===================================================================== Help
Value menuNavigationWindow(const Value& w, bool browse) {
  const std::string arrowsLR = "\x1a , \x1b      - comanda dreapta, stinga";
  const std::string arrowsUD = "\x18 , \x19      - optiune sus, jos";
  std::vector<std::string> lines;
  // The lines must match how the bar really behaves: up and down arrows are listed just for a bar
  // whose menu opens at once, where they move inside it.
  char type = windowType(w);
  if (type == 'b') {
    bool onDemand = el(w, kWWork).isArray() && elTrue(el(w, kWWork), kBarAnyArrival);
    bool pd = hasPullDown(w, barItem(w));
    if (browse) {
      lines = {arrowsLR, pd ? "Enter      - meniu" : "Enter      - acceptare comanda"};
    } else if (pd && onDemand) {
      lines = {arrowsLR, "Home, End  - prima, ultima comanda", "Enter      - meniu"};
    } else if (pd) {
      lines = {arrowsLR, arrowsUD, "Home, End  - prima, ultima optiune", "Enter      - acceptare comanda+optiune"};
    } else {
      lines = {arrowsLR, "Home, End  - prima, ultima comanda", "Enter      - acceptare comanda"};
    }
  } else {
    lines = {arrowsUD, "Home, End  - prima, ultima optiune", "Enter      - acceptare optiune"};
  }
  ValueVector ls;
  for (const auto& l : lines) ls.push_back(txt(l));
  Value nav = newMessage(txt("O"), {}, {}, txt(std::string("Taste de navigare si selectare") + (browse ? " in meniu" : "")),
                         txt("HELP"), arr(std::move(ls)));
  // Gives the page a Shift F1 entry with no block, so the key has nothing to run while the help is
  // on screen.
  if (nav.isArray()) setKeyInTable(el(nav, kWFuncKeys), newKey(num(key::kShiftF1), {}, {}));
  return nav;
}

// Leaves out pages that were not built, for instance when a window has no keys to list. The
// remembered position is shared by all menus and bars.
void showHelpWindows(const ValueVector& windows) {
  ValueVector shown;
  for (const Value& w : windows)
    if (w.isArray()) shown.push_back(w);
  // The page last chosen is offered first next time.
  static int position = 1;
  position = helpMenuOf(arr(std::move(shown)), position);
}

// Without a window the current one is used, and with none at all no help is shown.
void helpMenu(const Value& wIn) {
  Value w = wIn.isArray() ? wIn : currentWindow();
  if (!w.isArray()) return;
  showHelpWindows({exitKeyHelpWindow(w), menuNavigationWindow(w, false), funcKeyHelpWindow(w)});
}

// ===================================================================== Background screen
namespace {

// Saves what lies under the bottom row and the title before painting, because screenDestroy puts
// both back. The bottom-line element holds a screen image here, not a text.
Value screenCreate2(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  el(w, kWBottomLine) = txt(c.saveImage(Rect{c.maxRow(), 0, c.maxRow(), c.maxCol()}));
  const Value& data = el(w, kWData);
  std::string fill = elText(data, kScrFill);
  Value title = el(data, kScrTitle);
  ValueVector work;
  if (!title.isNil()) {
    Rect tr{0, kTitleLeftCol, 0, kTitleLeftCol + kTitleWidthCols - 1};
    work.push_back(txt(c.saveImage(tr)));
    std::string t = title.isText() ? trim(title.str()) : "";
    // The title is cut to 40 characters and centred in a field of that width: a text of 10 starts
    // at (40 - 10) / 2 = 15, which is screen column 35.
    if (t.size() > kTitleWidthCols) t.resize(kTitleWidthCols);
    std::string centred(static_cast<size_t>(kTitleWidthCols), ' ');
    centred.replace((kTitleWidthCols - t.size()) / 2, t.size(), t);
    c.writeText(0, kTitleLeftCol, centred, slotAttr(kSlotTitle));
  }
  // Holds the image under the title, or stays an empty array when there was no title, which is
  // what screenDestroy tests.
  el(w, kWWork) = arr(std::move(work));
  Rect r{intOr(el(w, kWTop), 1), 0, intOr(el(w, kWBottom), c.maxRow() - 1), c.maxCol()};
  c.fill(r, fill.empty() ? ' ' : static_cast<std::uint8_t>(fill[0]), slotAttr(kSlotNormal));
  // A background that reaches the row above the bottom line ends in a horizontal rule there,
  // painted over the fill.
  if (r.bottom == c.maxRow() - 1) c.fill(Rect{r.bottom, 0, r.bottom, c.maxCol()}, 0xC4, slotAttr(kSlotNormal));
  return {};
}

Value screenDestroy(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  const Value& work = el(w, kWWork);
  if (work.isArray() && !work.arr()->empty() && el(work, kScrUnderTitle).isText())
    c.restoreImage(Rect{0, kTitleLeftCol, 0, kTitleLeftCol + kTitleWidthCols - 1}, el(work, kScrUnderTitle).str());
  if (el(w, kWBottomLine).isText()) c.restoreImage(Rect{c.maxRow(), 0, c.maxRow(), c.maxCol()}, el(w, kWBottomLine).str());
  return {};
}

// Installed for both activation and deactivation: a background screen is meant to be created and
// destroyed, and an attempt to activate it ends in a fatal error.
Value screenRefuse(std::span<const Value>) { fatal(2, "Fereastra de tip ECRAN nu poate fi activata !"); }

const Value& screenRunBlock() {
  static const Value b = nativeBlock([](std::span<const Value>) -> Value { return {}; });
  return b;
}

Value fnNewScreen(Args& a) { return newScreen(a[1], a[2], a[4], a[6], a[7], a[8]); }
Value fnNewBCmd(Args& a) { return newBCmd(a[1], a[2], a[3], a[4]); }
Value fnNewPCmd(Args& a) { return newPCmd(a[1], a[2], a[3], a[4]); }
Value fnNewMenuBar(Args& a) { return newMenuBar(a[1], a[2], a[3], a[5], a[6], a[7], a[8], a[9]); }
Value fnNewPullDown(Args& a) { return newPullDown(a[1], a[2], a[3], a[5], a[6], a[7], a[8], a[9]); }
Value fnRunMenuBar(Args& a) { return runMenuBar(a[1], a[2]); }
// Runs the menu's loop directly on the given window, without creating it, so the window must
// already have its zones and work element. Anything but a window array answers .F.
Value fnRunPullDown(Args& a) {
  if (!a[1].isArray()) return lgc(false);
  Value w = a[1];
  return runPullDown(std::span<const Value>(&w, 1));
}
Value fnHlpMenu(Args& a) {
  helpMenu(a[1]);
  return {};
}

constexpr FunctionEntry kFunctions[] = {
    {"Y_NEWSCREEN", fnNewScreen},     {"Y_NEWBCMD", fnNewBCmd},         {"Y_NEWPCMD", fnNewPCmd},
    {"Y_NEWMENUBAR", fnNewMenuBar},   {"Y_NEWPULLDOWN", fnNewPullDown}, {"RUNMENUBAR", fnRunMenuBar},
    {"RUNPULLDOWN", fnRunPullDown},   {"Y_HLPMENU", fnHlpMenu},
};

}  // namespace

Value newScreen(const Value& flags, const Value& top, const Value& bottom, const Value& title, const Value& palette,
                const Value& data) {
  auto& c = con();
  // Takes just the fill text from the caller's data, a blank when it has none, and puts the title
  // beside it, where screenCreate2 looks for both.
  Value fillData = arr({data.isArray() && !data.arr()->empty() && el(data, kScrFill).isText() ? el(data, kScrFill) : txt(" "), title});
  Value w = newWindow(flags, top.isNumber() ? top : num(1), num(0), bottom.isNumber() ? bottom : num(c.maxRow() - 1),
                      num(c.maxCol()), {}, palette, fillData, {}, {});
  // Removed because the background spans the full width and draws its own closing rule instead of
  // a border.
  el(w, kWFrameBlock) = {};
  el(w, kWCreate2) = nativeBlock(screenCreate2);
  el(w, kWDestroy) = nativeBlock(screenDestroy);
  el(w, kWActivate) = nativeBlock(screenRefuse);
  el(w, kWDeactivate) = nativeBlock(screenRefuse);
  setWindowType(w, 's', screenRunBlock());
  return w;
}

// Replaces both hooks at once for all bars; a run already in progress uses the new ones from its
// next call.
void setAttachedBrowseHooks(AttachedBrowseHooks hooks) { gBrowse = hooks; }

void registerMenuFunctions() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace ui
