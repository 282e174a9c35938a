// The file window's painting: the data lines, the highlight, the full
// repaint of the page, the frame parts and the filter row.
#include <algorithm>

#include "entry/fscroll_int.hpp"
#include "ui/ymes.hpp"

namespace entry {
namespace {

using rt::dbf::Table;
using rt::term::Rect;
using ui::con;
using ui::num;

// Blanks the inside of the frame and forgets the highlighted line; otherwise yfHilite would later
// recolour a line that no longer shows a record.
void clearDataArea(const Value& w) {
  int n = dataLines(w);
  if (n <= 0) return;
  con().fill(Rect{dataTop(w), left(w) + 1, dataTop(w) + n - 1, right(w) - 1}, ' ', attrOf(ui::kSlotNormal));
  setWork(w, kKHiliteLine, num(0));
}

// Works without the table: the text is read back from the screen and written again in the new
// colour, so the record pointer may stand elsewhere, but the line must have been painted before.
void recolourLine(const Value& w, int line, int slot) {
  if (line < 1 || line > dataLines(w)) return;
  int row = dataTop(w) + line - 1;
  int width = right(w) - left(w) - 1;
  con().writeText(row, left(w) + 1, con().textAt(row, left(w) + 1, width), attrOf(slot));
}

void restoreBottomLine(const Value& w) {
  // The bottom line belongs to the active window. While a screen is being
  // built no window is active, and the browse puts back its own line, so
  // that nothing a scan or a closed window wrote ("Asteptati !") stays there
  // while the user is asked for keys.
  if (!ui::isActive(w) && !ui::activeWindow().isNil()) return;
  auto& c = con();
  if (ui::mousePresent() && ui::hasActiveBottomButton(w)) {
    ui::paintBottomZones(el(w, ui::kWZones));
    return;
  }
  const Value& bl = el(w, ui::kWBottomLine);
  if (!bl.isText()) return;
  // A text longer than the row is a saved screen image; a shorter one is a message. With 80
  // columns maxCol() is 79, so 81 bytes or more go to restoreImage.
  if (static_cast<int>(bl.str().size()) > c.maxCol() + 1)
    c.restoreImage(Rect{c.maxRow(), 0, c.maxRow(), c.maxCol()}, bl.str());
  else ui::showMessage(ui::kLevelHelp, bl.str(), {});
}

}  // namespace

void paintFrameParts(const Value& w) {
  auto& c = con();
  int headRow = intOr(el(w, ui::kWOriginRow), 0);
  int oc = intOr(el(w, ui::kWOriginCol), 0);
  std::uint8_t border = attrOf(ui::kSlotBorder);
  int l = left(w), r = right(w);
  c.writeText(headRow + 1, l, "\xC3" + std::string(static_cast<size_t>(std::max(r - l - 1, 0)), '\xC4') + "\xB4",
              border);
  bool fl = filterLine(w);
  // The filter row is bottom - 1, so its separator is bottom - 2, and sepRow + 2 below falls on
  // the bottom border.
  int sepRow = bottom(w) - 2;
  if (fl)
    c.writeText(sepRow, l, "\xC3" + std::string(static_cast<size_t>(std::max(r - l - 1, 0)), '\xC4') + "\xB4", border);
  bool first = true;
  for (int k = 1; k <= columnCount(w); ++k) {
    Value col = columnAt(w, k);
    if (columnHidden(col)) continue;
    int cc = oc + intOr(el(col, kCOffset), 0);
    c.writeText(headRow, cc, ui::elText(col, kCHeading), attrOf(ui::kSlotBright));
    // The divider stands one cell left of a column; the first visible column has none, and one
    // that would fall on or past the right border is left out.
    if (!first && cc - 1 < r) {
      c.writeText(headRow - 1, cc - 1, "\xC2", border);
      c.writeText(headRow, cc - 1, "\xB3", border);
      c.writeText(headRow + 1, cc - 1, "\xC1", border);
      if (fl) {
        c.writeText(sepRow, cc - 1, "\xC2", border);
        c.writeText(sepRow + 1, cc - 1, "\xB3", border);
        c.writeText(sepRow + 2, cc - 1, "\xC1", border);
      }
    }
    first = false;
  }
}

// ---- Painting
bool yfPutLine(const Value& w, int line) {
  if (line < 1) return false;
  if (line > dataLines(w)) return true;
  Table* t = tableOf(w);
  auto& c = con();
  int row = dataTop(w) + line - 1;
  // The caller chooses the colour through the current slot; yfHilite sets it around its call.
  std::uint8_t attr = attrOf(ui::currentSlot());
  c.fill(Rect{row, left(w) + 1, row, right(w) - 1}, ' ', attr);
  bool deleted = t && !t->eof() && t->deleted();
  int oc = intOr(el(w, ui::kWOriginCol), 0);
  bool first = true;
  int maxCol = right(w) - 1;
  for (int k = 1; k <= columnCount(w); ++k) {
    Value col = columnAt(w, k);
    if (columnHidden(col)) continue;
    int cc = oc + intOr(el(col, kCOffset), 0);
    if (cc > maxCol) break;
    std::string s = columnText(col, columnValue(col));
    // With maxCol 78, a text of 12 characters at column 70 would end at 81, so it is cut to 9.
    if (cc + static_cast<int>(s.size()) - 1 > maxCol) s.resize(static_cast<size_t>(maxCol - cc + 1));
    c.writeText(row, cc, s, attr);
    if (!first) c.writeText(row, cc - 1, deleted ? "*" : " ", attr);
    first = false;
  }
  ++counters().linesPainted;
  return true;
}

void yfHilite(const Value& w, Mode mode, int line) {
  AreaScope as(w, mode);
  PaletteScope ps(w);
  int prev = workInt(w, kKHiliteLine);
  if (prev != 0 && prev != line) recolourLine(w, prev, ui::kSlotNormal);
  // setColourSlot hands back the former slot, which has to be put back or later lines would be
  // painted highlighted too.
  int slot = ui::setColourSlot(ui::kSlotSelected);
  yfPutLine(w, line);
  ui::setColourSlot(slot);
  setWork(w, kKHiliteLine, num(line));
  if (as.table() && !as.table()->eof()) setHiRec(w, as.table()->recNo());
}

void yfDehilite(const Value& w, Mode mode, int line) {
  PaletteScope ps(w);
  recolourLine(w, line, ui::kSlotNormal);
  if (workInt(w, kKHiliteLine) == line) setWork(w, kKHiliteLine, num(0));
}

void yfRefrCurrent(const Value& w, Mode mode) {
  AreaScope as(w, mode);
  Table* t = as.table();
  PaletteScope ps(w);
  if (!t || !settleCurrent(w, t, mode)) {
    // An interrupted settling does not tell whether there are records, so the row and the record
    // are kept.
    if (interrupted()) return;
    setRow(w, 0);
    setHiRec(w, 0);
    clearDataArea(w);
    return;
  }
  setHiRec(w, t->recNo());
  if (rowOf(w) == 0) setRow(w, 1);
}

void yfRefrAll(const Value& w, Mode mode) {
  AreaScope as(w, mode);
  Table* t = as.table();
  PaletteScope ps(w);
  Mode m = mode == Mode::kSelect ? Mode::kSelected : mode;
  ++counters().fullRepaints;
  if (t) {
    if (hiRec(w) > 0) goRecord(t, hiRec(w));
    else {
      ++counters().recordMoves;
      t->goTop();
    }
  }
  if (t && workInt(w, kKHomeEnd) == 0) {
    yfRefrCurrent(w, m);
    if (interrupted()) return;
  }
  if (hiRec(w) == 0 && t && (t->eof() || rowOf(w) == 0)) setRow(w, 0);
  int n = dataLines(w);
  if (t && rowOf(w) > 0 && n > 0) {
    auto& c = con();
    std::string saved = c.saveImage(Rect{c.maxRow(), 0, c.maxRow(), c.maxCol()});
    ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
    std::uint32_t hi = t->recNo();
    int row = std::min(rowOf(w), n);
    // With the highlight on row 4 this goes back 3 records. If fewer lie above it, painting starts
    // from the first one reached and the highlight ends on a smaller row.
    yfSkip(-(row - 1), w, m);
    if (interrupted()) {
      goRecord(t, hi);
      c.restoreImage(Rect{c.maxRow(), 0, c.maxRow(), c.maxCol()}, saved);
      return;
    }
    setWork(w, kKHiliteLine, num(0));
    int line = 1, hiLine = 0;
    std::uint32_t lastRec = 0;
    for (;;) {
      if (t->recNo() == hi) {
        yfHilite(w, Mode::kSelected, line);
        hiLine = line;
      } else {
        yfPutLine(w, line);
      }
      lastRec = t->recNo();
      if (line >= n) break;
      if (yfSkip(1, w, Mode::kSelected) != 1) break;
      ++line;
    }
    if (line < n)
      c.fill(Rect{dataTop(w) + line, left(w) + 1, dataTop(w) + n - 1, right(w) - 1}, ' ', attrOf(ui::kSlotNormal));
    // The remembered record did not come up on the page, so the last painted line and its record
    // take the highlight.
    if (hiLine == 0) {
      recolourLine(w, line, ui::kSlotSelected);
      setWork(w, kKHiliteLine, num(line));
      setHiRec(w, lastRec);
      hiLine = line;
    } else {
      setHiRec(w, hi);
    }
    setRow(w, hiLine);
    // The loop leaves the pointer at the last line or beyond it; it has to return to the
    // highlighted record.
    goRecord(t, hiRec(w));
    c.restoreImage(Rect{c.maxRow(), 0, c.maxRow(), c.maxCol()}, saved);
  } else {
    setRow(w, 0);
    clearDataArea(w);
  }
  restoreBottomLine(w);
  paintFilterRow(w);
}

void yfRefrFilt(const Value& w) { paintFilterRow(w); }

// ---- Filter row
void paintFilterRow(const Value& w) {
  if (!filterLine(w)) return;
  PaletteScope ps(w);
  auto& c = con();
  int row = bottom(w) - 1;
  int oc = intOr(el(w, ui::kWOriginCol), 0);
  int cur = currentColumn(w);
  int cursorCol = -1;
  for (int k = 1; k <= columnCount(w); ++k) {
    Value col = columnAt(w, k);
    if (columnHidden(col)) continue;
    int cc = oc + intOr(el(col, kCOffset), 0);
    std::string text = columnFilter(col);
    std::string shown = text;
    // resize pads and cuts: in a width of 5, "AB" gets three blanks, which wipe out a longer old
    // text, and "ABCDEFG" shows as "ABCDE".
    shown.resize(static_cast<size_t>(columnWidth(col)), ' ');
    c.writeText(row, cc, shown, attrOf(columnLocked(col) ? ui::kSlotLocked : ui::kSlotUnselect));
    // The cursor stands after the text but inside the column: at width 5, 2 characters put it at
    // cc + 2 and 7 characters at cc + 4.
    if (k == cur) cursorCol = cc + std::min(static_cast<int>(text.size()), std::max(columnWidth(col) - 1, 0));
  }
  if (cursorCol >= 0 && ui::isActive(w)) c.setCursorPos(row, cursorCol);
}

}  // namespace entry
