// The file window's run loop (RUNFILEWINDOW): reading keys while the
// browse stabilises, the mouse zones, the moves they request, and the
// typing of the column filters.
#include <algorithm>

#include "entry/fscroll_int.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/transform.hpp"
#include "runtime/xpr/varnames.hpp"
#include "ui/menu.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace vars = rt::xpr::vars;

namespace entry {
namespace {

namespace key = rt::term::key;
using rt::dbf::Table;
using ui::con;
using ui::lgc;
using ui::num;
using ui::txt;

// The longest wait for a key, in seconds, while the browse still has lines to settle.
constexpr double kPollSeconds = 0.03;

// Pushes a stabilising move: a home/end request or pending moves.
void requestHomeEnd(const Value& w, int dir) {
  // kKHomeEnd already holds this direction, -1 for Home and 1 for End, so asking again just beeps.
  if (workInt(w, kKHomeEnd) == dir) {
    ui::beepKey();
    return;
  }
  setWork(w, kKHomeEnd, num(dir));
}

// Goes round the ends of the column list. The second modulo keeps the index positive: with 4
// columns, cur 1 and dir -1, (0 - 1) % 4 is -1, adding 4 gives 3, and k is 4. The last try is cur
// itself, and without a movable column cur is returned.
int nextMovable(const Value& w, int dir) {
  int n = columnCount(w), cur = currentColumn(w);
  for (int i = 1; i <= n; ++i) {
    int k = ((cur - 1 + dir * i) % n + n) % n + 1;
    if (movable(columnAt(w, k))) return k;
  }
  return cur;
}

// A column with an order takes as many characters as its present value has, which may be more than
// it shows; other columns stop at their width.
int maxFilterLength(const Value& c) {
  if (columnOrder(c) > 0) {
    Value v = columnValue(c);
    std::string s = v.isText() ? v.str() : rt::xpr::displayValue(v);
    return static_cast<int>(s.size());
  }
  return columnWidth(c);
}

// Appends one typed character; false (signal sounded) when it does not fit.
bool appendFilterChar(const Value& w, const Value& c, int k) {
  std::string text = columnFilter(c);
  if (static_cast<int>(text.size()) >= maxFilterLength(c)) {
    ui::beepKey();
    return false;
  }
  bool keepCase = elText(c, kCFlags).find('C') != std::string::npos;
  char ch = static_cast<char>(k);
  // Just the ASCII letters are turned into capitals; code page letters above 127 stay as typed.
  if (!keepCase && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  text += ch;
  std::string pic = elText(c, kCPicture);
  // The picture works on the whole text; trailing blanks are cut, or the next character would be
  // added after them.
  if (keepCase && !pic.empty()) text = ui::trimRight(rt::xpr::transform(txt(text), pic));
  el(c, kCFilterText) = txt(text);
  return true;
}

bool printableFor(const Value& c, int k) {
  // Forms write the letters switch both ways; either lets the Romanian
  // letters of code page 852 be typed.
  std::string pic = elText(c, kCPicture);
  bool letters = pic.find("@x") != std::string::npos || pic.find("@X") != std::string::npos;
  int top = letters ? 255 : 127;
  return k >= 32 && k <= top;
}
}  // namespace

void showBrowseHelp(const Value& w) {
  ui::showHelpWindows({ui::exitKeyHelpWindow(w), browseNavigationWindow(w), ui::funcKeyHelpWindow(w)});
}

void runF1(const Value& w) {
  Value c = columnAt(w, currentColumn(w));
  if (c.isArray() && el(c, kCF1Block).isBlock()) rt::xpr::evalBlock(el(c, kCF1Block), std::vector<Value>{c});
  else ui::beepKey();
}

void moveToColumn(const Value& w, int colNo) {
  if (colNo == currentColumn(w)) return;
  el(paramsOf(w), kPColumn) = num(colNo);
  seekColumnAfterMove(w);
  paintFilterRow(w);
}

// True means the key is used up, even if it just beeped; false lets runFileWindow try its later
// cases.
bool handleFilterKey(const Value& w, int k) {
  if (!filterLine(w)) return false;
  Value c = columnAt(w, currentColumn(w));
  if (!c.isArray()) return false;
  auto& con_ = con();
  if (printableFor(c, k)) {
    if (!el(c, kCPredicate).isBlock()) {
      ui::beepKey();
      return true;
    }
    bool any = appendFilterChar(w, c, k);
    // A burst of typing makes one search.
    while (int next = con_.nextKey()) {
      // nextKey leaves the key in the queue and inkey takes it out, so a key that ends the burst
      // is still there for the main loop.
      if (!printableFor(c, next)) break;
      con_.inkey(std::nullopt);
      // The call stands left of || so that it runs even when any is already true; the other way
      // round, typed characters would be lost.
      any = appendFilterChar(w, c, next) || any;
    }
    if (any) {
      if (seekColumn(w) <= 0 || columnFilter(columnAt(w, seekColumn(w))).empty()) seekColumnAfterMove(w);
      // The changed filter gives another set of records, so the page starts again from the top.
      setWork(w, kKHomeEnd, num(-1));
    }
    paintFilterRow(w);
    return true;
  }
  if (k == key::kBackspace) {
    std::string text = columnFilter(c);
    if (text.empty()) {
      ui::beepKey();
      return true;
    }
    text.pop_back();
    el(c, kCFilterText) = txt(text);
    if (text.empty()) seekColumnAfterEmptied(w);
    setWork(w, kKHomeEnd, num(-1));
    paintFilterRow(w);
    return true;
  }
  if (k == key::kCtrlY) {
    if (!columnFilter(c).empty()) {
      el(c, kCFilterText) = txt("");
      seekColumnAfterEmptied(w);
      setWork(w, kKHomeEnd, num(-1));
      paintFilterRow(w);
    }
    return true;
  }
  if (k == key::kCtrlLeft || k == key::kCtrlRight) {
    moveToColumn(w, nextMovable(w, k == key::kCtrlRight ? 1 : -1));
    return true;
  }
  if (k == key::kF1) {
    runF1(w);
    return true;
  }
  if (k == key::kLeftDown || k == key::kLeftDouble || k == key::kRightDown) {
    int z = ui::mouseZone(w, "F");
    // Zone numbers count from 1; 0 means the mouse is outside the filter zones.
    if (z == 0) return false;
    int colNo = intOr(el((*el(w, ui::kWZones).arr())[static_cast<size_t>(z - 1)], ui::kZValue), 0);
    bool same = colNo == currentColumn(w);
    moveToColumn(w, colNo);
    // The move comes first, so that the F1 block is that of the clicked column.
    if (k == key::kRightDown) runF1(w);
    (void)same;
    return true;
  }
  if (k == key::kCtrlT || k == kAltT) {
    sumOrCount(w, k == kAltT);
    return true;
  }
  return false;
}

// ---- Run
Value runFileWindow(const Value& w, const Value& menuBar) {
  auto& c = con();
  Table* t = tableOf(w);
  if (!menuMode(w) && !ui::hasFlag(w, 'K')) rt::xpr::assignVariable(vars::kYDocopel, txt("wfscroll"));
  AreaScope as(w, Mode::kSelect);
  t = as.table();
  if (t) {
    if (hiRec(w) > 0) goRecord(t, hiRec(w));
    // The table's filter has changed since the window last noted it, so the old page may not
    // match: asks for the top again.
    if (ui::elText(workOf(w), kKTableFilter) != t->filterText()) {
      setWork(w, kKTableFilter, txt(t->filterText()));
      setWork(w, kKHomeEnd, num(-1));
    }
  }
  paintFilterRow(w);
  if (Value cc = columnAt(w, currentColumn(w)); cc.isArray() && columnLocked(cc)) {
    for (int k = currentColumn(w) - 1; k >= 1; --k)
      if (movable(columnAt(w, k))) {
        moveToColumn(w, k);
        break;
      }
  }
  clearPendingKey();
  (void)menuBar;
  // Each turn deals with one key, 0 for none. Moves are noted in kKLines, kKPages or kKHomeEnd,
  // and the stabilising at the start of the next turn carries them out; a key that arrives
  // meanwhile breaks it off and becomes the key of that turn.
  for (;;) {
    int k = 0;
    if (interrupted()) {
      k = takePendingKey();
    } else {
      yfStabilize(w, Mode::kInterruptible);
      if (interrupted()) {
        k = takePendingKey();
      } else if (ui::elText(w, ui::kWMouseAction) == "A") {
        k = intOr(el(w, ui::kWLastKey), 0);
        el(w, ui::kWMouseAction) = txt("");
      } else {
        for (;;) {
          bool dragging = c.leftButtonDown();
          k = ui::yInkey(stable(w) ? std::optional<double>(0.0) : std::optional<double>(kPollSeconds));
          if (k != 0) break;
          // Settling pauses while the left button is held down.
          if (!stable(w) && !dragging) {
            yfStabilize(w, Mode::kInterruptible);
            if (interrupted()) {
              k = takePendingKey();
              break;
            }
          }
        }
      }
    }
    el(w, ui::kWLastKey) = num(k);
    bool mouse = key::isMouseEvent(k);
    bool press = k == key::kLeftDown || k == key::kLeftDouble;
    int zoneNo = mouse ? ui::mouseZone(w, "") : 0;
    std::string id = zoneNo ? ui::elText((*el(w, ui::kWZones).arr())[static_cast<size_t>(zoneNo - 1)], ui::kZId) : "";
    int n = dataLines(w);
    auto clickedLine = [&]() { return c.mouseRow() - dataTop(w) + 1; };
    if (press && (id == "X" || id == "x")) return lgc(false);
    if (press && id == "S") return lgc(true);
    if (press && id == "f") {
      ui::functionKeyMenu(w);
      continue;
    }
    if (press && id == "h") {
      runF1(w);
      continue;
    }
    if (press && id == "?") {
      showBrowseHelp(w);
      continue;
    }
    if ((k == key::kLeftDown || (k == key::kMouseMove && c.leftButtonDown())) && id == "L") {
      if (rowOf(w) > 0) setWork(w, kKLines, num(clickedLine() - rowOf(w) - 0 * n));
      continue;
    }
    if (k == key::kRightDown && id == "L" && ui::findKey(el(w, ui::kWFuncKeys), key::kF10).isArray()) {
      Value f10 = ui::findKey(el(w, ui::kWFuncKeys), key::kF10);
      ui::evalIf(el(f10, ui::kKBlock));
      continue;
    }
    Value ek = ui::findKey(el(w, ui::kWExitKeys), k);
    if (ek.isArray() && (!mouse || id == "L" || ui::multiWindowUnderMouse({}, w) > 0)) {
      // A double click moves to the clicked line and settles first, so the exit block runs on that
      // record.
      if (k == key::kLeftDouble && id == "L" && rowOf(w) > 0) {
        setWork(w, kKLines, num(clickedLine() - rowOf(w)));
        yfStabilize(w, Mode::kSelected);
        c.waitForInput(100);
      }
      return ui::evalIf(el(ek, ui::kKBlock), {w});
    }
    if (menuMode(w)) {
      // Leaves with no result; kWLastKey tells the caller which key it was.
      if (k == key::kLeft || k == key::kRight) return {};
      if (mouse && press && !ui::mouseInWindow(w) && menuBar.isArray() && ui::mouseInWindow(menuBar)) {
        el(w, ui::kWMouseAction) = txt("E");
        return {};
      }
      if (k == key::kEnter) {
        // Moves still waiting are carried out before the record is accepted.
        yfStabilize(w, Mode::kSelected);
        return lgc(true);
      }
    }
    // Line and page requests below add up: two PgDn before the next stabilising make kKPages 2.
    if (k == key::kHome || (press && id == "A")) requestHomeEnd(w, -1);
    else if (k == key::kEnd || (press && id == "Z")) requestHomeEnd(w, 1);
    else if (k == key::kPgDn || (press && id == "D")) setWork(w, kKPages, num(workInt(w, kKPages) + 1));
    else if (k == key::kPgUp || (press && id == "U")) setWork(w, kKPages, num(workInt(w, kKPages) - 1));
    else if (k == key::kUp || k == key::kWheelForward || (press && id == "u"))
      setWork(w, kKLines, num(workInt(w, kKLines) - 1));
    else if (k == key::kDown || k == key::kWheelBackward || (press && id == "d"))
      setWork(w, kKLines, num(workInt(w, kKLines) + 1));
    else if (k == key::kCtrlL) setStable(w, false);
    else if (k == key::kCtrlN) setWork(w, kKNoInterrupt, lgc(!ui::elTrue(workOf(w), kKNoInterrupt)));
    else if (k == key::kMouseMove && ui::mousePresent() && ui::hasActiveBottomButton(w))
      ui::paintBottomZones(el(w, ui::kWZones));
    else if (handleFilterKey(w, k)) {
    } else if (k == key::kCtrlT || k == kAltT) sumOrCount(w, k == kAltT);
    else if (k == key::kMouseMove || k == key::kLeftUp || k == key::kRightUp || k == 0) {
    } else if (press && ui::mouseInWindow(w) && !ui::hasFlag(w, '*')) ui::moveWindow(w, {});
    else ui::beepKey();
  }
}

int stepAttachedBrowse(const Value& w) {
  if (!isFileWindow(w)) return 0;
  // One stretch of stabilising for a loop run elsewhere; an old pending key is dropped first, so
  // that the one returned comes from this call.
  clearPendingKey();
  if (!stable(w)) yfStabilize(w, Mode::kInterruptible);
  return takePendingKey();
}

bool browseHasFilterLine(const Value& w) { return isFileWindow(w) && filterLine(w); }

namespace {
// A menu bar runs its browse through these from the moment file windows are
// linked into the program.
[[maybe_unused]] const bool kBarBrowseInstalled =
    (ui::setAttachedBrowseHooks({&stepAttachedBrowse, &browseHasFilterLine}), true);
}  // namespace

}  // namespace entry
