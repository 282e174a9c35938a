// Declarations shared by the parts of the file window (fscroll.cpp: records,
// creation and registration; fscroll_nav.cpp: filtered movement and the
// stabilising moves; fscroll_paint.cpp: painting; fscroll_run.cpp: the run
// loop and filter typing). Not for the other modules of lib/entry.
#pragma once

#include <algorithm>
#include <cstdint>

#include "entry/entry_int.hpp"
#include "ui/screen.hpp"
#include "ui/userintf.hpp"

namespace entry {

// ---- The window's geometry and browse state
inline int top(const Value& w) { return intOr(el(w, ui::kWTop), 0); }
inline int left(const Value& w) { return intOr(el(w, ui::kWLeft), 0); }
inline int bottom(const Value& w) { return intOr(el(w, ui::kWBottom), 0); }
inline int right(const Value& w) { return intOr(el(w, ui::kWRight), 0); }
inline int dataTop(const Value& w) { return intOr(el(w, ui::kWOriginRow), 0); }
inline int rowOf(const Value& w) { return intOr(el(paramsOf(w), kPRow), 0); }
inline void setRow(const Value& w, int row) { el(paramsOf(w), kPRow) = ui::num(row); }
inline std::uint32_t hiRec(const Value& w) { return static_cast<std::uint32_t>(std::max(0, workInt(w, kKRecNo))); }
inline void setHiRec(const Value& w, std::uint32_t r) { setWork(w, kKRecNo, ui::num(r)); }
inline bool stable(const Value& w) { return ui::elTrue(w, ui::kWStable); }
inline void setStable(const Value& w, bool on) { el(w, ui::kWStable) = ui::lgc(on); }
inline bool filterLine(const Value& w) { return ui::elTrue(workOf(w), kKFilterLine); }
inline bool menuMode(const Value& w) { return ui::elTrue(workOf(w), kKMenuMode); }
inline int seekColumn(const Value& w) { return workInt(w, kKSeekColumn); }

inline std::uint8_t attrOf(int slot) { return ui::slotAttr(slot); }

// A column the cursor of the filter row may stand on.
inline bool movable(const Value& c) { return c.isArray() && !columnHidden(c) && !columnLocked(c); }

// While the window is not the active one, its palette is put in place for drawing.
class PaletteScope {
 public:
  explicit PaletteScope(const Value& w) {
    if (!ui::isActive(w) && intOr(el(w, ui::kWPaletteNo), 0) > 0) {
      prev_ = ui::setPalette(intOr(el(w, ui::kWPaletteNo), 1));
      active_ = true;
    }
  }
  ~PaletteScope() {
    if (active_) ui::setPalette(prev_);
  }

 private:
  int prev_ = 0;
  bool active_ = false;
};

// ---- Navigation (fscroll_nav.cpp)
// Goes to a record, counted as a record positioning.
void goRecord(rt::dbf::Table* t, std::uint32_t recNo);
// Replaces a current record that cannot be shown; false when none can.
bool settleCurrent(const Value& w, rt::dbf::Table* t, Mode mode);

// ---- Painting (fscroll_paint.cpp)
// The heading row, its separators and the frame of the filter row.
void paintFrameParts(const Value& w);

// ---- Run (fscroll_run.cpp)
void showBrowseHelp(const Value& w);
// F1 on the current column: its own help block, else the signal.
void runF1(const Value& w);

}  // namespace entry
