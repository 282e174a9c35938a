// The file window's movement: the filtered steps over the table (YF_SKIP,
// YF_GOTOP, ...), the scan that polls the keyboard, and the stabilising moves
// that apply the pending home/end, page and line requests.
#include <algorithm>
#include <cmath>

#include "entry/fscroll_int.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/transform.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace entry {
namespace {

namespace key = rt::term::key;
using rt::dbf::Table;
using rt::term::Rect;
using ui::con;
using ui::lgc;
using ui::num;
using ui::txt;

// Steps are counted where a record fails the filters, so a plain move over matching records shows
// no note however long it is.
constexpr int kWaitNoteAfterSteps = 10;

// "Asteptati !" once a scan has stepped over more than ten records; the
// bottom line is put back when the scan ends.
class WaitNote {
 public:
  void step() {
    // Equality makes this happen once, on the 11th step. Running it again would save the note
    // itself as the bottom line's image.
    if (++steps_ == kWaitNoteAfterSteps + 1) {
      auto& c = con();
      // The image must be taken before the message is shown, as the destructor puts it back over
      // the same line.
      saved_ = c.saveImage(Rect{c.maxRow(), 0, c.maxRow(), c.maxCol()});
      ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
      shown_ = true;
    }
  }
  ~WaitNote() {
    if (shown_) {
      auto& c = con();
      c.restoreImage(Rect{c.maxRow(), 0, c.maxRow(), c.maxCol()}, saved_);
    }
  }

 private:
  int steps_ = 0;
  bool shown_ = false;
  std::string saved_;
};

// The seek column's value against its filter text: < 0 before the keys that
// begin with the text, > 0 past them, 0 inside (or no seek range).
int seekCompare(const Value& w) {
  int s = seekColumn(w);
  // Natural order (0) and the table's own order (-1) have no range, so no record is ever outside
  // it.
  if (s <= 0) return 0;
  Value c = columnAt(w, s);
  std::string text = columnFilter(c);
  if (text.empty()) return 0;
  Value v = columnValue(c);
  // Values that aren't text are compared by their displayed form, since the filter text is what
  // the user typed.
  std::string vs = v.isText() ? v.str() : rt::xpr::displayValue(v);
  return rt::xpr::compareText(vs, text, false);
}

// One raw step in the order in use; false at the logical end that way.
bool stepRaw(Table* t, const Value& w, int dir) {
  ++counters().recordMoves;
  t->skip(dir);
  // Each direction tests just the far side of the range. A walk that starts before the range may
  // therefore go forward into it, and one that starts past it may go back into it.
  if (dir > 0) return !t->eof() && seekCompare(w) <= 0;
  return !t->bof() && seekCompare(w) >= 0;
}

// The key of the scan poll: decides whether it interrupts the scan.
void pollScanKey(const Value& w) {
  // inkey takes the key out of the keyboard, so a key that is neither acted on here nor kept as
  // pending is gone. The result reaches the scan through interrupted(), not through a return
  // value.
  auto& c = con();
  int k = c.inkey(std::nullopt);
  if (k == 0 || k == key::kMouseMove || k == key::kLeftDown || k == key::kLeftUp || k == key::kRightUp) return;
  Value work = workOf(w);
  if (k == key::kCtrlN) {
    setWork(w, kKNoInterrupt, lgc(!ui::elTrue(work, kKNoInterrupt)));
    return;
  }
  // This test stands before the line keys, so with Ctrl N on even Up and Down are refused with a
  // beep.
  if (ui::elTrue(work, kKNoInterrupt)) {
    if (k == key::kEsc) setPendingKey(k);
    else ui::beepKey();
    return;
  }
  // Line keys don't stop the scan. They add to the pending lines, which yfStabilize applies after
  // the page is painted: two Downs and one Up typed during a scan add +1.
  if (k == key::kUp || k == key::kWheelForward) {
    setWork(w, kKLines, num(workInt(w, kKLines) - 1));
    return;
  }
  if (k == key::kDown || k == key::kWheelBackward) {
    setWork(w, kKLines, num(workInt(w, kKLines) + 1));
    return;
  }
  int he = workInt(w, kKHomeEnd);
  bool stop = false;
  if (k == key::kHome) stop = he != 1;
  else if (k == key::kEnd) stop = he != -1;
  else if (k == key::kPgDn || k == key::kPgUp || k == key::kCtrlL) stop = true;
  else if (ui::findKey(el(w, ui::kWExitKeys), k).isArray()) stop = true;
  else if (menuMode(w) && (k == key::kLeft || k == key::kRight)) stop = true;
  else if (filterLine(w)) {
    Value cur = columnAt(w, currentColumn(w));
    std::string text = cur.isArray() ? columnFilter(cur) : "";
    if (k == key::kCtrlLeft || k == key::kCtrlRight || k == key::kCtrlY) stop = true;
    else if (k == key::kBackspace) stop = !text.empty();
    else if (k >= 32 && k <= 255 && cur.isArray()) {
      // A printable key that still fits: its length limit is checked again when handled.
      stop = static_cast<int>(text.size()) < std::max(columnWidth(cur), 1) + 64;
    }
  }
  if (stop) setPendingKey(k);
  else ui::beepKey();
}

}  // namespace

void goRecord(Table* t, std::uint32_t recNo) {
  ++counters().recordMoves;
  t->goTo(recNo);
}

// Replaces a current record that cannot be shown; false when none can.
bool settleCurrent(const Value& w, Table* t, Mode mode) {
  bool atEnd = t->eof();
  // yfFilter comes last because it may poll the keyboard and run the column predicates; the
  // cheaper tests rule out a record first.
  bool ok =
      !atEnd && t->visible() && seekCompare(w) == 0 && yfFilter(w, mode == Mode::kSelect ? Mode::kSelected : mode);
  // The poll may have left a pending key whether or not the record passed. Starting another scan
  // now would delay that key.
  if (ok || interrupted()) return ok;
  if (atEnd) return yfGoBottom(w, mode == Mode::kSelect ? Mode::kSelected : mode);
  std::uint32_t from = t->recNo();
  bool before = seekCompare(w) < 0;
  if (before) return yfGoTop(w, mode == Mode::kSelect ? Mode::kSelected : mode);
  // No key is pending here and kSelected doesn't poll, so a result other than 1 means no record
  // was found that way, not that the search was cut short.
  if (yfSkip(1, w, Mode::kSelected) == 1) return true;
  goRecord(t, from);
  if (yfSkip(-1, w, Mode::kSelected) == 1) return true;
  return false;
}

// ---- Filtered movement
bool yfFilter(const Value& w, Mode mode) {
  AreaScope as(w, mode);
  ++counters().filterTests;
  // The poll comes before the early return below, so movement can be interrupted in a browse
  // without filters too. It is skipped once a key is pending, so that a second key isn't read over
  // the first.
  if (mode == Mode::kInterruptible && !interrupted()) pollScanKey(w);
  if (!filterLine(w) && !ui::elTrue(workOf(w), kKHiddenFilters)) return true;
  for (int k = 1; k <= columnCount(w); ++k) {
    Value c = columnAt(w, k);
    std::string text = columnFilter(c);
    // A column filters when it has both a text and a predicate block; hidden columns are tested
    // like the others.
    if (text.empty() || !el(c, kCPredicate).isBlock()) continue;
    Value r = rt::xpr::evalBlock(el(c, kCPredicate), std::vector<Value>{columnValue(c), txt(text)});
    // Anything but a logical true rejects the record, including a block that returns NIL.
    if (!(r.isLogical() && r.logical())) return false;
  }
  return true;
}

// A record before the seek column's range counts as the beginning although the table has earlier
// records. Without a table both yfBof and yfEof are true.
bool yfBof(const Value& w, Mode mode) {
  AreaScope as(w, mode);
  Table* t = as.table();
  return !t || t->bof() || seekCompare(w) < 0;
}
bool yfEof(const Value& w, Mode mode) {
  AreaScope as(w, mode);
  Table* t = as.table();
  return !t || t->eof() || seekCompare(w) > 0;
}

// Returns how many accepted records were passed, as a positive number in either direction. With
// count -3 and two matching records above, it returns 2 and the table stays on the second.
int yfSkip(int count, const Value& w, Mode mode) {
  AreaScope as(w, mode);
  Table* t = as.table();
  if (!t || count == 0) return 0;
  // AreaScope has selected the area by now, so nested calls get kSelected instead of selecting it
  // again.
  Mode m = mode == Mode::kSelect ? Mode::kSelected : mode;
  int dir = count > 0 ? 1 : -1;
  int moved = 0;
  // The last accepted record, to return to when a step finds none. The starting record is taken as
  // it is, without testing it.
  std::uint32_t good = t->recNo();
  WaitNote note;
  while (moved < std::abs(count)) {
    bool found = false;
    for (;;) {
      if (!stepRaw(t, w, dir)) break;
      if (yfFilter(w, m)) {
        found = true;
        break;
      }
      if (interrupted()) break;
      note.step();
    }
    if (!found) {
      goRecord(t, good);
      break;
    }
    ++moved;
    good = t->recNo();
    // yfFilter polls before it tests, so a record may be accepted with a key pending. That move is
    // kept and counted, and the rest is given up.
    if (interrupted()) break;
  }
  return moved;
}

namespace {

// The browse's first (dir 1) or last (dir -1) record: the end of the seek
// column's range (of the whole order without one), then inward to the
// first record the filters pass. Past the last record of its range the
// walk stays where it stopped; short of the first it goes back to where
// it landed.
bool goEnd(const Value& w, Mode mode, int dir) {
  AreaScope as(w, mode);
  Table* t = as.table();
  if (!t) return false;
  Mode m = mode == Mode::kSelect ? Mode::kSelected : mode;
  int s = seekColumn(w);
  std::string text = s > 0 ? columnFilter(columnAt(w, s)) : "";
  ++counters().recordMoves;
  if (text.empty()) {
    if (dir > 0) t->goTop();
    else t->goBottom();
  } else if (dir > 0) {
    t->seek(text, true);
  } else {
    // The last key of the range lies just before the first key from the next text on: for "AB" the
    // seek goes to "AC" and one step back gives the last "AB" key. If no key is that high, the
    // order's last record is taken.
    t->seek(nextStr(text), true);
    if (t->eof()) t->goBottom();
    else t->skip(-1);
  }
  if (t->eof()) return false;
  const std::uint32_t landed = t->recNo();
  const int outside = seekCompare(w);
  // An empty range leaves the landing outside it. With keys "AA" and "AC" and the text "AB", the
  // top search lands on "AC" and the bottom one on "AA"; both return false.
  if (dir > 0 ? outside > 0 : outside != 0) return false;
  WaitNote note;
  while (!yfFilter(w, m)) {
    // False also means that nothing was found, so callers must ask interrupted() to tell the two
    // apart.
    if (interrupted()) return false;
    note.step();
    if (!stepRaw(t, w, dir)) {
      if (dir < 0) goRecord(t, landed);
      return false;
    }
  }
  return true;
}

}  // namespace

bool yfGoTop(const Value& w, Mode mode) { return goEnd(w, mode, 1); }

bool yfGoBottom(const Value& w, Mode mode) { return goEnd(w, mode, -1); }

// ---- Moves
void yfHome(const Value& w, Mode mode, bool noStabilize) {
  {
    AreaScope as(w, mode);
    Table* t = as.table();
    // The jump replaces earlier page and line requests. They are cleared before the scan, so that
    // Up and Down typed during it still count afterwards.
    setWork(w, kKPages, num(0));
    setWork(w, kKLines, num(0));
    bool found = yfGoTop(w, mode == Mode::kSelect ? Mode::kSelected : mode);
    if (interrupted()) {
      // The scan goes on from where it stopped when the browse next settles.
      setHiRec(w, t && !t->eof() ? t->recNo() : 0);
      setRow(w, 1);
      // Without this the next yfStabilize would start again from the first record instead of going
      // on from the saved one.
      setWork(w, kKHomeEnd, num(0));
    } else {
      setHiRec(w, found ? t->recNo() : 0);
      // Row 0 with record 0 marks an empty browse; the page and line moves test for it and beep.
      setRow(w, found ? 1 : 0);
    }
    setStable(w, false);
  }
  // The area scope is closed by now, and yfStabilize opens its own with the caller's mode.
  // yfStabilize itself passes noStabilize as true, which keeps the two from calling each other
  // without end.
  if (!noStabilize && mode != Mode::kInterruptible) yfStabilize(w, mode);
}

void yfEnd(const Value& w, Mode mode, bool noStabilize) {
  {
    AreaScope as(w, mode);
    Table* t = as.table();
    setWork(w, kKPages, num(0));
    setWork(w, kKLines, num(0));
    bool found = yfGoBottom(w, mode == Mode::kSelect ? Mode::kSelected : mode);
    if (interrupted()) {
      setHiRec(w, t && !t->eof() ? t->recNo() : 0);
      setRow(w, std::max(dataLines(w) - 1, 1));
      setWork(w, kKHomeEnd, num(0));
    } else {
      setHiRec(w, found ? t->recNo() : 0);
      // The last record goes on the line before the last: row 9 of 10. A window of one data line
      // uses row 1.
      setRow(w, found ? std::max(dataLines(w) - 1, 1) : 0);
    }
    setStable(w, false);
  }
  if (!noStabilize && mode != Mode::kInterruptible) yfStabilize(w, mode);
}

void yfPageUp(const Value& w, Mode mode) {
  AreaScope as(w, mode);
  Table* t = as.table();
  Mode m = mode == Mode::kSelect ? Mode::kSelected : mode;
  if (!t || rowOf(w) == 0) {
    ui::beepKey();
    setWork(w, kKPages, num(0));
    return;
  }
  int n = dataLines(w);
  goRecord(t, hiRec(w));
  yfSkip(-(rowOf(w) - 1), w, m);
  std::uint32_t first = t->recNo();
  // Moving n - 1 lines keeps one record in view. With 10 lines and record 25 of an unfiltered
  // table on row 4, the page's first record is 22 and the new one 13, so 22 becomes the bottom
  // line.
  int moved = yfSkip(-(n - 1), w, m);
  // Record, row and pending count are still unchanged here, so the page move can be done again
  // after the key is handled.
  if (interrupted()) return;
  if (moved == 0) {
    if (rowOf(w) == 1) {
      ui::beepKey();
      setWork(w, kKPages, num(0));
      return;
    }
    // Nothing lies above the page, so the highlight just goes to its first line.
    setHiRec(w, first);
  } else {
    setHiRec(w, t->recNo());
  }
  setRow(w, 1);
  setStable(w, false);
}

void yfPageDown(const Value& w, Mode mode) {
  AreaScope as(w, mode);
  Table* t = as.table();
  Mode m = mode == Mode::kSelect ? Mode::kSelected : mode;
  if (!t || rowOf(w) == 0) {
    ui::beepKey();
    setWork(w, kKPages, num(0));
    return;
  }
  int n = dataLines(w);
  int row = rowOf(w);
  goRecord(t, hiRec(w));
  int want = n - row;
  int moved = want > 0 ? yfSkip(want, w, m) : 0;
  if (interrupted()) {
    goRecord(t, hiRec(w));
    return;
  }
  // The record on the bottom line becomes the top of the next page: with 10 lines and row 4, six
  // steps down. If just three succeed, the highlight stops at row 7.
  if (want > 0 && moved == want) {
    setHiRec(w, t->recNo());
    setRow(w, 1);
    setStable(w, false);
    return;
  }
  if (moved > 0) {
    setHiRec(w, t->recNo());
    setRow(w, row + moved);
    setStable(w, false);
    return;
  }
  // At the end itself: as a line down at the end.
  if (want == 0 && yfSkip(1, w, m) == 1) {
    setHiRec(w, t->recNo());
    setRow(w, 1);
    setStable(w, false);
    return;
  }
  if (row == n && n > 1) {
    setRow(w, n - 1);
    setStable(w, false);
    return;
  }
  ui::beepKey();
  // Dropping the remaining pages also ends the loop in yfStabilize, so a run of PgDn at the end
  // beeps once.
  setWork(w, kKPages, num(0));
}

void yfUp(const Value& w, Mode mode) {
  AreaScope as(w, mode);
  Table* t = as.table();
  PaletteScope ps(w);
  int row = rowOf(w);
  if (!t || row == 0) {
    ui::beepKey();
    setWork(w, kKLines, num(0));
    return;
  }
  // The table may have been left on another record by painting or by a caller, so each move starts
  // from the highlighted one.
  goRecord(t, hiRec(w));
  if (yfSkip(-1, w, mode == Mode::kSelect ? Mode::kSelected : mode) != 1) {
    if (interrupted()) return;
    ui::beepKey();
    setWork(w, kKLines, num(0));
    return;
  }
  // The old line is repainted before any scrolling, while `row` still names its place on the
  // screen.
  yfDehilite(w, Mode::kSelected, row);
  if (row > 1) {
    setRow(w, row - 1);
  } else {
    int n = dataLines(w);
    con().scroll(Rect{dataTop(w), left(w) + 1, dataTop(w) + n - 1, right(w) - 1}, -1, 0, attrOf(ui::kSlotNormal));
  }
  yfHilite(w, Mode::kSelected, rowOf(w));
}

void yfDown(const Value& w, Mode mode) {
  AreaScope as(w, mode);
  Table* t = as.table();
  PaletteScope ps(w);
  int row = rowOf(w), n = dataLines(w);
  if (!t || row == 0) {
    ui::beepKey();
    setWork(w, kKLines, num(0));
    return;
  }
  goRecord(t, hiRec(w));
  Rect area{dataTop(w), left(w) + 1, dataTop(w) + n - 1, right(w) - 1};
  if (yfSkip(1, w, mode == Mode::kSelect ? Mode::kSelected : mode) != 1) {
    if (interrupted()) return;
    if (row == n && n > 1) {
      // The last record moves up to the line before the last.
      con().scroll(area, 1, 0, attrOf(ui::kSlotNormal));
      setRow(w, n - 1);
      // The scroll carried the painted highlight up with its record, so the recorded line must
      // follow. The next Down finds row n - 1 and beeps.
      setWork(w, kKHiliteLine, num(n - 1));
      return;
    }
    ui::beepKey();
    setWork(w, kKLines, num(0));
    return;
  }
  yfDehilite(w, Mode::kSelected, row);
  if (row < n) setRow(w, row + 1);
  else con().scroll(area, 1, 0, attrOf(ui::kSlotNormal));
  yfHilite(w, Mode::kSelected, rowOf(w));
}

// The row is kept, so the record is asked for on the line where the highlight stood. In
// interruptible mode the painting is left to a later stabilising step.
void yfRefrPos(const Value& w, std::uint32_t recNo, Mode mode) {
  setHiRec(w, recNo);
  setStable(w, false);
  setWork(w, kKHomeEnd, num(0));
  setWork(w, kKPages, num(0));
  setWork(w, kKLines, num(0));
  if (mode != Mode::kInterruptible) yfStabilize(w, mode);
}

bool yfStabilize(const Value& w, Mode mode) {
  AreaScope as(w, mode);
  PaletteScope ps(w);
  Mode m = mode == Mode::kSelect ? Mode::kSelected : mode;
  bool canStop = mode == Mode::kInterruptible;
  // True when the caller must give up: a scan kept a key, or one is waiting. The window is marked
  // unstable so that the next call repaints the page, and the filter row is painted at once to
  // show typed text.
  auto stop = [&]() {
    if (!canStop) return false;
    if (!interrupted() && con().nextKey() == 0) return false;
    setStable(w, false);
    paintFilterRow(w);
    return true;
  };
  // The order matters. Home, End and page moves set just the record and row, so several of them
  // cost one repaint; line moves scroll and repaint single lines and need a finished page on the
  // screen.
  int he = workInt(w, kKHomeEnd);
  if (he == -1) yfHome(w, m, true);
  else if (he == 1) yfEnd(w, m, true);
  if (stop()) return false;
  while (workInt(w, kKPages) != 0) {
    int p = workInt(w, kKPages);
    if (p > 0) yfPageDown(w, m);
    else yfPageUp(w, m);
    if (interrupted()) return stop();
    // Read again because the move may have set it to 0 at the end of the table; counting on from
    // the old value would bring the request back.
    p = workInt(w, kKPages);
    if (p != 0) setWork(w, kKPages, num(p > 0 ? p - 1 : p + 1));
    if (stop()) return false;
  }
  if (!stable(w)) {
    yfRefrAll(w, m);
    if (stop()) return false;
  }
  setWork(w, kKHomeEnd, num(0));
  while (workInt(w, kKLines) != 0) {
    int l = workInt(w, kKLines);
    if (l > 0) yfDown(w, m);
    else yfUp(w, m);
    if (interrupted()) return stop();
    // Read again because keys polled during the move change it: with 2 pending and a Down typed
    // meanwhile it is 3, and 2 remain.
    l = workInt(w, kKLines);
    if (l != 0) setWork(w, kKLines, num(l > 0 ? l - 1 : l + 1));
    if (stop()) return false;
  }
  setStable(w, true);
  if (filterLine(w)) paintFilterRow(w);
  return true;
}

}  // namespace entry
