#include "entry/fscroll.hpp"

#include <algorithm>
#include <cmath>

#include "entry/entry_int.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/transform.hpp"
#include "ui/menu.hpp"
#include "ui/screen.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"

namespace entry {
namespace {

namespace key = rt::term::key;
using rt::dbf::Table;
using rt::term::Rect;
using rt::xpr::FunctionEntry;
using ui::arr;
using ui::con;
using ui::lgc;
using ui::num;
using ui::txt;

constexpr double kPollSeconds = 0.03;
constexpr int kWaitNoteAfterSteps = 10;

struct EntryState {
  int pendingKey = 0;
  BrowseCounters counters;
};
EntryState& st() {
  static EntryState s;
  return s;
}

Value block(Value (*fn)(std::span<const Value>)) { return Value::block(rt::xpr::makeNativeBlock(fn)); }

rt::dbf::WorkAreas* areas() { return rt::dbf::boundWorkAreas(); }

int areaNoOf(const Value& w) {
  auto* wa = areas();
  if (!wa) return 0;
  const Value& a = el(paramsOf(w), kPArea);
  if (a.isText()) return wa->areaOf(ui::trim(a.str()));
  if (a.isNumber()) return intOr(a, 0);
  return wa->selected();
}

int top(const Value& w) { return intOr(el(w, ui::kWTop), 0); }
int left(const Value& w) { return intOr(el(w, ui::kWLeft), 0); }
int bottom(const Value& w) { return intOr(el(w, ui::kWBottom), 0); }
int right(const Value& w) { return intOr(el(w, ui::kWRight), 0); }
int dataTop(const Value& w) { return intOr(el(w, ui::kWOriginRow), 0); }
int rowOf(const Value& w) { return intOr(el(paramsOf(w), kPRow), 0); }
void setRow(const Value& w, int row) { el(paramsOf(w), kPRow) = num(row); }
std::uint32_t hiRec(const Value& w) { return static_cast<std::uint32_t>(std::max(0, workInt(w, kKRecNo))); }
void setHiRec(const Value& w, std::uint32_t r) { setWork(w, kKRecNo, num(r)); }
bool stable(const Value& w) { return ui::elTrue(w, ui::kWStable); }
void setStable(const Value& w, bool on) { el(w, ui::kWStable) = lgc(on); }
bool filterLine(const Value& w) { return ui::elTrue(workOf(w), kKFilterLine); }
bool menuMode(const Value& w) { return ui::elTrue(workOf(w), kKMenuMode); }
int seekColumn(const Value& w) { return workInt(w, kKSeekColumn); }

std::uint8_t attrOf(int slot) { return ui::slotAttr(slot); }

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

// "Asteptati !" once a scan has stepped over more than ten records; the
// bottom line is put back when the scan ends.
class WaitNote {
 public:
  void step() {
    if (++steps_ == kWaitNoteAfterSteps + 1) {
      auto& c = con();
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
  if (s <= 0) return 0;
  Value c = columnAt(w, s);
  std::string text = columnFilter(c);
  if (text.empty()) return 0;
  Value v = columnValue(c);
  std::string vs = v.isText() ? v.str() : rt::xpr::displayValue(v);
  return rt::xpr::compareText(vs, text, false);
}

// One raw step in the order in use; false at the logical end that way.
bool stepRaw(Table* t, const Value& w, int dir) {
  ++st().counters.recordMoves;
  t->skip(dir);
  if (dir > 0) return !t->eof() && seekCompare(w) <= 0;
  return !t->bof() && seekCompare(w) >= 0;
}

void goRecord(Table* t, std::uint32_t recNo) {
  ++st().counters.recordMoves;
  t->goTo(recNo);
}

// The key of the scan poll: decides whether it interrupts the scan.
void pollScanKey(const Value& w) {
  auto& c = con();
  int k = c.inkey(std::nullopt);
  if (k == 0 || k == key::kMouseMove || k == key::kLeftDown || k == key::kLeftUp || k == key::kRightUp) return;
  Value work = workOf(w);
  if (k == key::kCtrlN) {
    setWork(w, kKNoInterrupt, lgc(!ui::elTrue(work, kKNoInterrupt)));
    return;
  }
  if (ui::elTrue(work, kKNoInterrupt)) {
    if (k == key::kEsc) setPendingKey(k);
    else ui::beepKey();
    return;
  }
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

void clearDataArea(const Value& w) {
  int n = dataLines(w);
  if (n <= 0) return;
  con().fill(Rect{dataTop(w), left(w) + 1, dataTop(w) + n - 1, right(w) - 1}, ' ', attrOf(ui::kSlotNormal));
  setWork(w, kKHiliteLine, num(0));
}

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
  if (static_cast<int>(bl.str().size()) > c.maxCol() + 1)
    c.restoreImage(Rect{c.maxRow(), 0, c.maxRow(), c.maxCol()}, bl.str());
  else
    ui::showMessage(ui::kLevelHelp, bl.str(), {});
}

// Replaces a current record that cannot be shown; false when none can.
bool settleCurrent(const Value& w, Table* t, Mode mode) {
  bool atEnd = t->eof();
  bool ok = !atEnd && t->visible() && seekCompare(w) == 0 && yfFilter(w, mode == Mode::kSelect ? Mode::kSelected : mode);
  if (ok || interrupted()) return ok;
  if (atEnd) return yfGoBottom(w, mode == Mode::kSelect ? Mode::kSelected : mode);
  std::uint32_t from = t->recNo();
  bool before = seekCompare(w) < 0;
  if (before) return yfGoTop(w, mode == Mode::kSelect ? Mode::kSelected : mode);
  if (yfSkip(1, w, Mode::kSelected) == 1) return true;
  goRecord(t, from);
  if (yfSkip(-1, w, Mode::kSelected) == 1) return true;
  return false;
}

// ---- Column layout
int totalWidth(const Value& w) {
  int total = 0;
  for (int k = 1; k <= columnCount(w); ++k) {
    Value c = columnAt(w, k);
    if (!columnHidden(c)) total += columnWidth(c) + 1;
  }
  return std::max(total - 1, 0);
}

int firstVisibleColumn(const Value& w) {
  for (int k = 1; k <= columnCount(w); ++k)
    if (!columnHidden(columnAt(w, k))) return k;
  return 0;
}

std::string bottomText(const Value& w) {
  std::string s = "Shift F1-ajutor, ";
  if (filterLine(w)) s += "F1-ajutor filtru, ";
  if (ui::findKey(el(w, ui::kWFuncKeys), key::kF10).isArray()) s += "F10-meniu, ";
  if (ui::findKey(el(w, ui::kWExitKeys), key::kEnter).isArray()) s += "ENTER-acceptare, ";
  return s + "ESC-revenire";
}

Value fwCreate1(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  if (el(w, ui::kWBottom).isNil()) el(w, ui::kWBottom) = num(c.maxRow() - 2);
  if (el(w, ui::kWRight).isNil()) el(w, ui::kWRight) = num(0);
  Value work = workOf(w);
  // Offsets and the filter line.
  int offset = 0;
  bool visiblePred = false, hiddenPred = false;
  for (int k = 1; k <= columnCount(w); ++k) {
    Value col = columnAt(w, k);
    bool pred = el(col, kCPredicate).isBlock();
    if (columnHidden(col)) {
      el(col, kCOffset) = num(0);
      hiddenPred = hiddenPred || pred;
      continue;
    }
    el(col, kCOffset) = num(offset);
    offset += columnWidth(col) + 1;
    visiblePred = visiblePred || pred;
    if (!pred) el(col, kCFilterText) = txt("");
  }
  el(work, kKFilterLine) = lgc(visiblePred);
  el(work, kKHiddenFilters) = lgc(!visiblePred && hiddenPred);
  int lines = bottom(w) - top(w) - 3 - (visiblePred ? 2 : 0) - (el(w, ui::kWTitle).isNil() ? 0 : 2);
  el(work, kKDataLines) = num(std::max(lines, 0));
  if (!ui::mousePresent()) el(w, ui::kWBottomLine) = txt(bottomText(w));
  // The area: its filter and current record are remembered.
  auto* wa = areas();
  int prevArea = wa ? wa->selected() : 0;
  int areaNo = areaNoOf(w);
  Table* t = wa ? wa->table(areaNo) : nullptr;
  if (wa && el(paramsOf(w), kPArea).isNil() && areaNo > 0) el(paramsOf(w), kPArea) = num(areaNo);
  int prevOrder = t ? t->order() : 0;
  if (wa && areaNo > 0) wa->select(areaNo);
  if (t) {
    el(work, kKTableFilter) = txt(t->filterText());
    if (el(work, kKRecNo).isNil()) el(work, kKRecNo) = num(t->eof() ? 0 : t->recNo());
  }
  Value params = paramsOf(w);
  el(params, kPRow) = num(std::max(1, intOr(el(params, kPRow), 1)));
  el(params, kPColumn) = num(std::clamp(intOr(el(params, kPColumn), 1), 1, std::max(1, columnCount(w))));
  // Centring and width.
  int total = totalWidth(w) + 1;
  if (el(w, ui::kWLeft).isNil()) el(w, ui::kWLeft) = num(std::round((c.maxCol() - total) / 2.0));
  el(w, ui::kWRight) = num(std::min(std::max(right(w), left(w) + total), c.maxCol()));
  if (visiblePred || hiddenPred) {
    if (t && !el(params, kPOrder).isNumber()) el(params, kPOrder) = {};
    chooseSeekColumnAtCreation(w);
    if (visiblePred) el(w, ui::kWCursor) = num(1);
  } else {
    el(work, kKSeekColumn) = num(-1);
    el(params, kPColumn) = num(std::max(1, firstVisibleColumn(w)));
    if (!el(params, kPOrder).isNumber()) el(params, kPOrder) = num(t ? t->order() : 0);
    el(w, ui::kWCursor) = num(0);
  }
  if (t) t->setOrder(prevOrder);
  if (wa && prevArea > 0) wa->select(prevArea);
  return {};
}

void paintFrameParts(const Value& w) {
  auto& c = con();
  int headRow = intOr(el(w, ui::kWOriginRow), 0);
  int oc = intOr(el(w, ui::kWOriginCol), 0);
  std::uint8_t border = attrOf(ui::kSlotBorder);
  int l = left(w), r = right(w);
  c.writeText(headRow + 1, l, "\xC3" + std::string(static_cast<size_t>(std::max(r - l - 1, 0)), '\xC4') + "\xB4", border);
  bool fl = filterLine(w);
  int sepRow = bottom(w) - 2;
  if (fl) c.writeText(sepRow, l, "\xC3" + std::string(static_cast<size_t>(std::max(r - l - 1, 0)), '\xC4') + "\xB4", border);
  bool first = true;
  for (int k = 1; k <= columnCount(w); ++k) {
    Value col = columnAt(w, k);
    if (columnHidden(col)) continue;
    int cc = oc + intOr(el(col, kCOffset), 0);
    c.writeText(headRow, cc, ui::elText(col, kCHeading), attrOf(ui::kSlotBright));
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

Value fwCreate2(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  paintFrameParts(w);
  el(w, ui::kWOriginRow) = num(intOr(el(w, ui::kWOriginRow), 0) + 2);
  el(w, ui::kWSavedRow) = el(w, ui::kWOriginRow);
  int n = dataLines(w);
  Value zones = Value::array();
  zones.arr()->push_back(arr({txt("L"), num(dataTop(w)), num(left(w) + 1), num(dataTop(w) + n - 1),
                              num(right(w) - 1), {}, lgc(true)}));
  if (filterLine(w)) {
    for (int k = 1; k <= columnCount(w); ++k) {
      Value col = columnAt(w, k);
      if (columnHidden(col) || columnLocked(col)) continue;
      int cc = intOr(el(w, ui::kWOriginCol), 0) + intOr(el(col, kCOffset), 0);
      zones.arr()->push_back(arr({txt("F"), num(bottom(w) - 2), num(cc), num(bottom(w)),
                                  num(cc + columnWidth(col) - 1), num(k), lgc(true)}));
    }
  }
  if (ui::showsCloseBox(w))
    zones.arr()->push_back(arr({txt("X"), num(top(w)), num(right(w) - 3), num(top(w)), num(right(w) - 1), {}, lgc(true)}));
  if (ui::mousePresent()) {
    ValueVector b{arr({txt("?"), txt("Help")})};
    if (filterLine(w)) b.push_back(arr({txt("h"), txt("F1")}));
    for (auto [id, label] : {std::pair{"f", "Fx"}, {"A", "|<"}, {"U", "<<"}, {"u", "<"}, {"d", ">"}, {"D", ">>"}, {"Z", ">|"}})
      b.push_back(arr({txt(id), txt(label)}));
    if (!menuMode(w)) b.push_back(arr({txt("S"), txt("Enter")}));
    b.push_back(arr({txt("x"), txt("Esc")}));
    ui::buildBottomZones(zones, arr(std::move(b)));
  }
  el(w, ui::kWZones) = zones;
  Value enter = ui::findKey(el(w, ui::kWExitKeys), key::kEnter);
  if (enter.isArray() && !ui::findKey(el(w, ui::kWExitKeys), key::kLeftDouble).isArray())
    ui::setKeyInTable(el(w, ui::kWExitKeys), ui::newKey(num(key::kLeftDouble), txt(""), el(enter, ui::kKBlock)));
  setStable(w, false);
  paintFilterRow(w);
  yfStabilize(w, Mode::kSelect);
  (void)c;
  return {};
}

Value fwRun(std::span<const Value> a) { return runFileWindow(a[0], {}); }
const Value& fileWindowRunBlock() {
  static const Value b = block(fwRun);
  return b;
}

// Pushes a stabilising move: a home/end request or pending moves.
void requestHomeEnd(const Value& w, int dir) {
  if (workInt(w, kKHomeEnd) == dir) {
    ui::beepKey();
    return;
  }
  setWork(w, kKHomeEnd, num(dir));
}

void showBrowseHelp(const Value& w) {
  ui::showHelpWindows({ui::exitKeyHelpWindow(w), browseNavigationWindow(w), ui::funcKeyHelpWindow(w)});
}

// Shift F1 of a browse: its own help, navigation included.
const Value& browseHelpBlock() {
  static const Value b = block([](std::span<const Value>) -> Value {
    Value w = ui::activeWindow();
    if (isFileWindow(w)) showBrowseHelp(w);
    return {};
  });
  return b;
}

void runF1(const Value& w) {
  Value c = columnAt(w, currentColumn(w));
  if (c.isArray() && el(c, kCF1Block).isBlock()) rt::xpr::evalBlock(el(c, kCF1Block), std::vector<Value>{c});
  else ui::beepKey();
}

}  // namespace

// ---- Shared internals
BrowseCounters& counters() { return st().counters; }
const BrowseCounters& browseCounters() { return st().counters; }
void resetBrowseCounters() { st().counters = {}; }
bool interrupted() { return st().pendingKey != 0; }
int takePendingKey() {
  int k = st().pendingKey;
  st().pendingKey = 0;
  return k;
}
void setPendingKey(int code) { st().pendingKey = code; }
void clearPendingKey() { st().pendingKey = 0; }

Mode modeOf(const Value& v) {
  if (v.isLogical()) return v.logical() ? Mode::kInterruptible : Mode::kSelected;
  return Mode::kSelect;
}

Value columnsOf(const Value& w) { return el(w, ui::kWData); }
int columnCount(const Value& w) {
  const Value& cs = columnsOf(w);
  return cs.isArray() ? static_cast<int>(cs.arr()->size()) : 0;
}
Value columnAt(const Value& w, int colNo) {
  if (colNo < 1 || colNo > columnCount(w)) return {};
  return (*columnsOf(w).arr())[static_cast<size_t>(colNo - 1)];
}
Value paramsOf(const Value& w) {
  Value& p = el(w, ui::kWParams);
  if (!p.isArray()) p = ui::newRecord(kFParamsSize);
  return p;
}
Value workOf(const Value& w) {
  Value& k = el(w, ui::kWWork);
  if (!k.isArray()) k = ui::newRecord(kFWorkSize);
  return k;
}
int workInt(const Value& w, int elNo) { return intOr(el(workOf(w), elNo), 0); }
void setWork(const Value& w, int elNo, Value v) { el(workOf(w), elNo) = std::move(v); }
bool columnHidden(const Value& c) { return elText(c, kCFlags).find('N') != std::string::npos; }
bool columnLocked(const Value& c) { return elText(c, kCFlags).find('L') != std::string::npos; }
int columnWidth(const Value& c) { return static_cast<int>(elText(c, kCHeading).size()); }
std::string columnFilter(const Value& c) { return elText(c, kCFilterText); }
int columnOrder(const Value& c) {
  const Value& o = el(c, kCOrder);
  return o.isNumber() ? intOr(o, -1) : -1;
}
int currentColumn(const Value& w) { return intOr(el(paramsOf(w), kPColumn), 0); }
int dataLines(const Value& w) { return workInt(w, kKDataLines); }
Value columnValue(const Value& c) {
  const Value& b = el(c, kCValue);
  return b.isBlock() ? rt::xpr::evalBlock(b) : Value{};
}
bool isNumericColumn(const Value& w, int colNo) {
  Value c = columnAt(w, colNo);
  return c.isArray() && columnValue(c).isNumber();
}
std::string columnText(const Value& c, const Value& v) {
  std::string pic = elText(c, kCPicture);
  std::string s;
  if (v.isText() && pic.empty()) s = v.str();
  else if (v.isNil()) s = "";
  else if (v.isLogical() && pic.empty()) s = v.logical() ? "T" : "F";
  else s = rt::xpr::transform(v, pic);
  s.resize(static_cast<size_t>(columnWidth(c)), ' ');
  return s;
}

AreaScope::AreaScope(const Value& w, Mode mode) {
  auto* wa = areas();
  if (!wa) return;
  if (mode != Mode::kSelect) {
    table_ = wa->table();
    return;
  }
  int areaNo = areaNoOf(w);
  prevArea_ = wa->selected();
  if (areaNo > 0) wa->select(areaNo);
  area_ = wa->selected();
  table_ = wa->table();
  if (table_) {
    prevOrder_ = table_->order();
    const Value& o = el(paramsOf(w), kPOrder);
    if (o.isNumber() && intOr(o, -1) >= 0) table_->setOrder(intOr(o, 0));
  }
  restore_ = true;
}
AreaScope::~AreaScope() {
  if (!restore_) return;
  auto* wa = areas();
  // The run may have closed the table (a reorganisation replaces its files
  // and opens them again): only the table still open in that area gets its
  // order back.
  if (wa && table_ && prevOrder_ >= 0 && wa->table(area_) == table_) table_->setOrder(prevOrder_);
  if (wa && prevArea_ > 0) wa->select(prevArea_);
}

// ---- Records
Value newFColumn(const Value& heading, const Value& valueBlock, const Value& picture, const Value& flags,
                 const Value& predicate, const Value& filterText, const Value& order, const Value& f1Block,
                 const Value& extraBlock) {
  auto orNil = [](const Value& v, bool ok) { return v.isNil() || ok; };
  bool ok = heading.isText() && valueBlock.isBlock() && orNil(picture, picture.isText()) &&
            orNil(flags, flags.isText()) && orNil(predicate, predicate.isBlock()) &&
            orNil(filterText, filterText.isText()) && orNil(order, order.isNumber()) &&
            orNil(f1Block, f1Block.isBlock()) && orNil(extraBlock, extraBlock.isBlock());
  if (!ok) ui::fatal(2, "Parametrii obiectului FColumn incorecti");
  return arr({heading, valueBlock, picture.isNil() ? txt("") : picture, flags.isNil() ? txt("") : flags, predicate,
              filterText.isNil() ? txt("") : filterText, order, f1Block, num(0), extraBlock});
}

Value newFileWindow(const Value& flags, const Value& top, const Value& left, const Value& bottom,
                    const Value& right, const Value& title, const Value& palette, const Value& columns,
                    const Value& params) {
  Value p = ui::newRecord(kFParamsSize);
  if (params.isArray())
    for (int i = 1; i <= kFParamsSize && i <= static_cast<int>(params.arr()->size()); ++i) el(p, i) = el(params, i);
  Value w = ui::newWindow(flags, top, left, bottom, right, title, palette, columns.isArray() ? columns : Value::array(),
                          p, {});
  ui::setWindowType(w, 'f', fileWindowRunBlock());
  Value work = ui::newRecord(kFWorkSize);
  for (int e : {kKHomeEnd, kKPages, kKLines, kKHiliteLine}) el(work, e) = num(0);
  el(work, kKNoInterrupt) = lgc(false);
  el(work, kKMenuMode) = lgc(false);
  el(w, ui::kWWork) = work;
  el(w, ui::kWCreate1) = block(fwCreate1);
  el(w, ui::kWCreate2) = block(fwCreate2);
  ui::setKeyInTable(el(w, ui::kWExitKeys),
                    ui::newKey(num(key::kEsc), txt("Esc        - Revenire fara selectie"), ui::constBlock(lgc(false))));
  Value f1 = block([](std::span<const Value>) -> Value {
    Value a = ui::activeWindow();
    if (isFileWindow(a)) runF1(a);
    else ui::beepKey();
    return {};
  });
  ui::setKeyInTable(el(w, ui::kWFuncKeys), ui::newKey(num(key::kF1), txt("F1         - Ajutor filtre"), f1));
  ui::setKeyInTable(el(w, ui::kWFuncKeys),
                    ui::newKey(num(key::kShiftF1), txt("Shift F1   - Ajutor documentatie si taste"), browseHelpBlock()));
  return w;
}

bool isFileWindow(const Value& w) {
  if (!w.isArray()) return false;
  if (ui::windowType(w) == 'f') return true;
  return ui::windowFlags(w).find('f') != std::string::npos && el(w, ui::kWWork).isArray();
}

rt::dbf::Table* tableOf(const Value& w) {
  auto* wa = areas();
  return wa ? wa->table(areaNoOf(w)) : nullptr;
}

std::string nextStr(const std::string& text) {
  if (text.empty()) return text;
  std::string s = text;
  s.back() = static_cast<char>(static_cast<unsigned char>(s.back()) + 1);
  return s;
}

// ---- Filtered movement
bool yfFilter(const Value& w, Mode mode) {
  AreaScope as(w, mode);
  ++st().counters.filterTests;
  if (mode == Mode::kInterruptible && !interrupted()) pollScanKey(w);
  if (!filterLine(w) && !ui::elTrue(workOf(w), kKHiddenFilters)) return true;
  for (int k = 1; k <= columnCount(w); ++k) {
    Value c = columnAt(w, k);
    std::string text = columnFilter(c);
    if (text.empty() || !el(c, kCPredicate).isBlock()) continue;
    Value r = rt::xpr::evalBlock(el(c, kCPredicate), std::vector<Value>{columnValue(c), txt(text)});
    if (!(r.isLogical() && r.logical())) return false;
  }
  return true;
}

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

int yfSkip(int count, const Value& w, Mode mode) {
  AreaScope as(w, mode);
  Table* t = as.table();
  if (!t || count == 0) return 0;
  Mode m = mode == Mode::kSelect ? Mode::kSelected : mode;
  int dir = count > 0 ? 1 : -1;
  int moved = 0;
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
    if (interrupted()) break;
  }
  return moved;
}

bool yfGoTop(const Value& w, Mode mode) {
  AreaScope as(w, mode);
  Table* t = as.table();
  if (!t) return false;
  Mode m = mode == Mode::kSelect ? Mode::kSelected : mode;
  int s = seekColumn(w);
  std::string text = s > 0 ? columnFilter(columnAt(w, s)) : "";
  ++st().counters.recordMoves;
  if (!text.empty()) t->seek(text, true);
  else t->goTop();
  if (t->eof() || seekCompare(w) > 0) return false;
  WaitNote note;
  while (!yfFilter(w, m)) {
    if (interrupted()) return false;
    note.step();
    if (!stepRaw(t, w, 1)) return false;
  }
  return true;
}

bool yfGoBottom(const Value& w, Mode mode) {
  AreaScope as(w, mode);
  Table* t = as.table();
  if (!t) return false;
  Mode m = mode == Mode::kSelect ? Mode::kSelected : mode;
  int s = seekColumn(w);
  std::string text = s > 0 ? columnFilter(columnAt(w, s)) : "";
  ++st().counters.recordMoves;
  if (!text.empty()) {
    t->seek(nextStr(text), true);
    if (t->eof()) t->goBottom();
    else t->skip(-1);
  } else {
    t->goBottom();
  }
  if (t->eof()) return false;
  std::uint32_t landed = t->recNo();
  if (seekCompare(w) != 0) return false;
  WaitNote note;
  while (!yfFilter(w, m)) {
    if (interrupted()) return false;
    note.step();
    if (!stepRaw(t, w, -1)) {
      goRecord(t, landed);
      return false;
    }
  }
  return true;
}

// ---- Painting
bool yfPutLine(const Value& w, int line) {
  if (line < 1) return false;
  if (line > dataLines(w)) return true;
  Table* t = tableOf(w);
  auto& c = con();
  int row = dataTop(w) + line - 1;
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
    if (cc + static_cast<int>(s.size()) - 1 > maxCol) s.resize(static_cast<size_t>(maxCol - cc + 1));
    c.writeText(row, cc, s, attr);
    if (!first) c.writeText(row, cc - 1, deleted ? "*" : " ", attr);
    first = false;
  }
  ++st().counters.linesPainted;
  return true;
}

void yfHilite(const Value& w, Mode mode, int line) {
  AreaScope as(w, mode);
  PaletteScope ps(w);
  int prev = workInt(w, kKHiliteLine);
  if (prev != 0 && prev != line) recolourLine(w, prev, ui::kSlotNormal);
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
  ++st().counters.fullRepaints;
  if (t) {
    if (hiRec(w) > 0) goRecord(t, hiRec(w));
    else {
      ++st().counters.recordMoves;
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
    if (line < n) c.fill(Rect{dataTop(w) + line, left(w) + 1, dataTop(w) + n - 1, right(w) - 1}, ' ', attrOf(ui::kSlotNormal));
    if (hiLine == 0) {
      recolourLine(w, line, ui::kSlotSelected);
      setWork(w, kKHiliteLine, num(line));
      setHiRec(w, lastRec);
      hiLine = line;
    } else {
      setHiRec(w, hi);
    }
    setRow(w, hiLine);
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

// ---- Moves
void yfHome(const Value& w, Mode mode, bool noStabilize) {
  {
    AreaScope as(w, mode);
    Table* t = as.table();
    setWork(w, kKPages, num(0));
    setWork(w, kKLines, num(0));
    bool found = yfGoTop(w, mode == Mode::kSelect ? Mode::kSelected : mode);
    if (interrupted()) {
      // The scan goes on from where it stopped when the browse next settles.
      setHiRec(w, t && !t->eof() ? t->recNo() : 0);
      setRow(w, 1);
      setWork(w, kKHomeEnd, num(0));
    } else {
      setHiRec(w, found ? t->recNo() : 0);
      setRow(w, found ? 1 : 0);
    }
    setStable(w, false);
  }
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
  int moved = yfSkip(-(n - 1), w, m);
  if (interrupted()) return;
  if (moved == 0) {
    if (rowOf(w) == 1) {
      ui::beepKey();
      setWork(w, kKPages, num(0));
      return;
    }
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
  goRecord(t, hiRec(w));
  if (yfSkip(-1, w, mode == Mode::kSelect ? Mode::kSelected : mode) != 1) {
    if (interrupted()) return;
    ui::beepKey();
    setWork(w, kKLines, num(0));
    return;
  }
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
  auto stop = [&]() {
    if (!canStop) return false;
    if (!interrupted() && con().nextKey() == 0) return false;
    setStable(w, false);
    paintFilterRow(w);
    return true;
  };
  int he = workInt(w, kKHomeEnd);
  if (he == -1) yfHome(w, m, true);
  else if (he == 1) yfEnd(w, m, true);
  if (stop()) return false;
  while (workInt(w, kKPages) != 0) {
    int p = workInt(w, kKPages);
    if (p > 0) yfPageDown(w, m);
    else yfPageUp(w, m);
    if (interrupted()) return stop();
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
    l = workInt(w, kKLines);
    if (l != 0) setWork(w, kKLines, num(l > 0 ? l - 1 : l + 1));
    if (stop()) return false;
  }
  setStable(w, true);
  if (filterLine(w)) paintFilterRow(w);
  return true;
}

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
    shown.resize(static_cast<size_t>(columnWidth(col)), ' ');
    c.writeText(row, cc, shown, attrOf(columnLocked(col) ? ui::kSlotLocked : ui::kSlotUnselect));
    if (k == cur) cursorCol = cc + std::min(static_cast<int>(text.size()), std::max(columnWidth(col) - 1, 0));
  }
  if (cursorCol >= 0 && ui::isActive(w)) c.setCursorPos(row, cursorCol);
}

void moveToColumn(const Value& w, int colNo) {
  if (colNo == currentColumn(w)) return;
  el(paramsOf(w), kPColumn) = num(colNo);
  seekColumnAfterMove(w);
  paintFilterRow(w);
}

namespace {
bool movable(const Value& c) { return c.isArray() && !columnHidden(c) && !columnLocked(c); }

int nextMovable(const Value& w, int dir) {
  int n = columnCount(w), cur = currentColumn(w);
  for (int i = 1; i <= n; ++i) {
    int k = ((cur - 1 + dir * i) % n + n) % n + 1;
    if (movable(columnAt(w, k))) return k;
  }
  return cur;
}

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
  if (!keepCase && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  text += ch;
  std::string pic = elText(c, kCPicture);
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
      if (!printableFor(c, next)) break;
      con_.inkey(std::nullopt);
      any = appendFilterChar(w, c, next) || any;
    }
    if (any) {
      if (seekColumn(w) <= 0 || columnFilter(columnAt(w, seekColumn(w))).empty()) seekColumnAfterMove(w);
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
    if (z == 0) return false;
    int colNo = intOr(el((*el(w, ui::kWZones).arr())[static_cast<size_t>(z - 1)], ui::kZValue), 0);
    bool same = colNo == currentColumn(w);
    moveToColumn(w, colNo);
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

// ---- Seek column choice
void applySeekOrder(const Value& w) {
  int s = seekColumn(w);
  int order;
  if (s > 0) order = std::max(columnOrder(columnAt(w, s)), 0);
  else if (s == 0) order = 0;
  else {
    Table* t = tableOf(w);
    const Value& o = el(paramsOf(w), kPOrder);
    order = o.isNumber() ? intOr(o, 0) : (t ? t->order() : 0);
  }
  el(paramsOf(w), kPOrder) = num(order);
  // A running browse set its table's order when it began: a seek column
  // chosen since then must seek and step in its own order at once.
  if (Table* t = tableOf(w); t && ui::isActive(w) && t->order() != order) t->setOrder(order);
}

void chooseSeekColumnAtCreation(const Value& w) {
  Value params = paramsOf(w);
  int given = std::max(1, currentColumn(w));
  int cur = 0;
  for (int k = given; k <= columnCount(w); ++k)
    if (movable(columnAt(w, k))) {
      cur = k;
      break;
    }
  el(params, kPColumn) = num(cur);
  const Value& givenOrder = el(params, kPOrder);
  int cand = 0;
  for (int k = 1; k <= columnCount(w); ++k) {
    Value c = columnAt(w, k);
    int o = columnOrder(c);
    if (o <= 0) continue;
    if (cand == 0) cand = k;
    if (!columnFilter(c).empty() && (!givenOrder.isNumber() || intOr(givenOrder, -1) == o)) {
      cand = k;
      break;
    }
  }
  int seek;
  int curOrder = cur > 0 ? columnOrder(columnAt(w, cur)) : -1;
  if (cand == 0) seek = curOrder == 0 ? 0 : -1;
  else if (columnFilter(columnAt(w, cand)).empty()) seek = curOrder == 0 ? 0 : curOrder > 0 ? cur : cand;
  else seek = cand;
  setWork(w, kKSeekColumn, num(seek));
  applySeekOrder(w);
}

void seekColumnAfterMove(const Value& w) {
  int s = seekColumn(w);
  if (s > 0 && !columnFilter(columnAt(w, s)).empty()) return;
  int next = s;
  int withText = 0;
  for (int k = 1; k <= columnCount(w); ++k) {
    Value c = columnAt(w, k);
    if (columnOrder(c) > 0 && !columnFilter(c).empty()) {
      withText = k;
      break;
    }
  }
  int cur = currentColumn(w);
  int curOrder = columnOrder(columnAt(w, cur));
  if (withText) next = withText;
  else if (curOrder > 0) next = cur;
  else if (curOrder == 0) next = 0;
  if (next != s) {
    setWork(w, kKSeekColumn, num(next));
    applySeekOrder(w);
    setStable(w, false);
  }
}

void seekColumnAfterEmptied(const Value& w) {
  if (columnOrder(columnAt(w, currentColumn(w))) <= 0) return;
  for (int k = 1; k <= columnCount(w); ++k) {
    Value c = columnAt(w, k);
    if (columnOrder(c) > 0 && !columnFilter(c).empty()) {
      if (k != seekColumn(w)) {
        setWork(w, kKSeekColumn, num(k));
        applySeekOrder(w);
        setStable(w, false);
      }
      return;
    }
  }
}

Value browseNavigationWindow(const Value& w) {
  ValueVector lines;
  for (const auto& l : navigationHelp(w)) lines.push_back(txt(l));
  return ui::newMessage(txt("H"), {}, {}, txt("Taste de navigare si selectare in fisier"), {}, arr(std::move(lines)));
}

std::vector<std::string> navigationHelp(const Value& w) {
  std::vector<std::string> lines = {"\x18 , \x19      - linie  sus, jos", "Home, End  - prima, ultima linie",
                                    "PgUp, PgDn - pagina sus, jos", "Ctrl L     - rescriere ecran"};
  if (filterLine(w)) {
    for (const char* l : {" ", "F1         - ajutor completare filtru", "Ctrl \x1a     - coloana dreapta",
                          "Ctrl \x1b     - coloana stinga", "caracter   - adaugare caracter la filtru",
                          "BackSpace  - stergere ult. caracter din filtru", "Ctrl Y     - stergere filtru",
                          "Ctrl T     - insumare coloana selectata", "Alt T      - continut coloana selectata"})
      lines.push_back(l);
  }
  return lines;
}

// ---- Run
Value runFileWindow(const Value& w, const Value& menuBar) {
  auto& c = con();
  Table* t = tableOf(w);
  if (!menuMode(w) && !ui::hasFlag(w, 'K')) rt::xpr::assignVariable("Y_DOCOPEL", txt("wfscroll"));
  AreaScope as(w, Mode::kSelect);
  t = as.table();
  if (t) {
    if (hiRec(w) > 0) goRecord(t, hiRec(w));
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
      if (k == key::kLeftDouble && id == "L" && rowOf(w) > 0) {
        setWork(w, kKLines, num(clickedLine() - rowOf(w)));
        yfStabilize(w, Mode::kSelected);
        c.waitForInput(100);
      }
      return ui::evalIf(el(ek, ui::kKBlock), {w});
    }
    if (menuMode(w)) {
      if (k == key::kLeft || k == key::kRight) return {};
      if (mouse && press && !ui::mouseInWindow(w) && menuBar.isArray() && ui::mouseInWindow(menuBar)) {
        el(w, ui::kWMouseAction) = txt("E");
        return {};
      }
      if (k == key::kEnter) {
        yfStabilize(w, Mode::kSelected);
        return lgc(true);
      }
    }
    if (k == key::kHome || (press && id == "A")) requestHomeEnd(w, -1);
    else if (k == key::kEnd || (press && id == "Z")) requestHomeEnd(w, 1);
    else if (k == key::kPgDn || (press && id == "D")) setWork(w, kKPages, num(workInt(w, kKPages) + 1));
    else if (k == key::kPgUp || (press && id == "U")) setWork(w, kKPages, num(workInt(w, kKPages) - 1));
    else if (k == key::kUp || k == key::kWheelForward || (press && id == "u")) setWork(w, kKLines, num(workInt(w, kKLines) - 1));
    else if (k == key::kDown || k == key::kWheelBackward || (press && id == "d")) setWork(w, kKLines, num(workInt(w, kKLines) + 1));
    else if (k == key::kCtrlL) setStable(w, false);
    else if (k == key::kCtrlN) setWork(w, kKNoInterrupt, lgc(!ui::elTrue(workOf(w), kKNoInterrupt)));
    else if (k == key::kMouseMove && ui::mousePresent() && ui::hasActiveBottomButton(w)) ui::paintBottomZones(el(w, ui::kWZones));
    else if (handleFilterKey(w, k)) {
    } else if (k == key::kCtrlT || k == kAltT) sumOrCount(w, k == kAltT);
    else if (k == key::kMouseMove || k == key::kLeftUp || k == key::kRightUp || k == 0) {
    } else if (press && ui::mouseInWindow(w) && !ui::hasFlag(w, '*')) ui::moveWindow(w, {});
    else ui::beepKey();
  }
}

int stepAttachedBrowse(const Value& w) {
  if (!isFileWindow(w)) return 0;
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

// ---- Registered functions
namespace {
Value fnNewFColumn(rt::xpr::Args& a) { return newFColumn(a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]); }
Value fnNewFileWindow(rt::xpr::Args& a) { return newFileWindow(a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]); }
Value fnRunFileWindow(rt::xpr::Args& a) { return runFileWindow(a[1], a[2]); }
Value fnStabilize(rt::xpr::Args& a) { return lgc(yfStabilize(a[1], modeOf(a[2]))); }
Value fnRefrPos(rt::xpr::Args& a) {
  yfRefrPos(a[1], static_cast<std::uint32_t>(std::max(0, intOr(a[2], 0))), modeOf(a[3]));
  return {};
}
Value fnHome(rt::xpr::Args& a) {
  yfHome(a[1], modeOf(a[2]), a.logicalOr(3, false));
  return {};
}
Value fnEnd(rt::xpr::Args& a) {
  yfEnd(a[1], modeOf(a[2]), a.logicalOr(3, false));
  return {};
}
Value fnPageUp(rt::xpr::Args& a) {
  yfPageUp(a[1], modeOf(a[2]));
  return {};
}
Value fnPageDown(rt::xpr::Args& a) {
  yfPageDown(a[1], modeOf(a[2]));
  return {};
}
Value fnUp(rt::xpr::Args& a) {
  yfUp(a[1], modeOf(a[2]));
  return {};
}
Value fnDown(rt::xpr::Args& a) {
  yfDown(a[1], modeOf(a[2]));
  return {};
}
Value fnGoTop(rt::xpr::Args& a) { return lgc(yfGoTop(a[1], modeOf(a[2]))); }
Value fnGoBottom(rt::xpr::Args& a) { return lgc(yfGoBottom(a[1], modeOf(a[2]))); }
Value fnSkip(rt::xpr::Args& a) { return num(yfSkip(intOr(a[1], 1), a[2], modeOf(a[3]))); }
Value fnBof(rt::xpr::Args& a) { return lgc(yfBof(a[1], modeOf(a[2]))); }
Value fnEof(rt::xpr::Args& a) { return lgc(yfEof(a[1], modeOf(a[2]))); }
Value fnFilter(rt::xpr::Args& a) { return lgc(yfFilter(a[1], modeOf(a[2]))); }
Value fnHilite(rt::xpr::Args& a) {
  yfHilite(a[1], modeOf(a[2]), intOr(a[3], rowOf(a[1])));
  return {};
}
Value fnDehilite(rt::xpr::Args& a) {
  yfDehilite(a[1], modeOf(a[2]), intOr(a[3], rowOf(a[1])));
  return {};
}
Value fnPutLine(rt::xpr::Args& a) { return lgc(yfPutLine(a[1], intOr(a[2], 0))); }
Value fnRefrAll(rt::xpr::Args& a) {
  yfRefrAll(a[1], modeOf(a[2]));
  return {};
}
Value fnRefrCurrent(rt::xpr::Args& a) {
  yfRefrCurrent(a[1], modeOf(a[2]));
  return {};
}
Value fnRefrFilt(rt::xpr::Args& a) {
  yfRefrFilt(a[1]);
  return {};
}
Value fnNextStr(rt::xpr::Args& a) { return txt(nextStr(a[1].isText() ? a[1].str() : "")); }

constexpr FunctionEntry kFunctions[] = {
    {"Y_NEWFCOLUMN", fnNewFColumn},     {"Y_NEWFILEWINDOW", fnNewFileWindow},
    {"RUNFILEWINDOW", fnRunFileWindow}, {"YF_STABILIZE", fnStabilize},
    {"YF_REFRPOS", fnRefrPos},          {"YF_HOME", fnHome},
    {"YF_END", fnEnd},                  {"YF_PAGEUP", fnPageUp},
    {"YF_PAGEDOWN", fnPageDown},        {"YF_UP", fnUp},
    {"YF_DOWN", fnDown},                {"YF_GOTOP", fnGoTop},
    {"YF_GOBOTTOM", fnGoBottom},        {"YF_SKIP", fnSkip},
    {"YF_BOF", fnBof},                  {"YF_EOF", fnEof},
    {"YF_FILTER", fnFilter},            {"YF_HILITE", fnHilite},
    {"YF_DEHILITE", fnDehilite},        {"YF_PUTLINE", fnPutLine},
    {"YF_REFRALL", fnRefrAll},          {"YF_REFRCURRENT", fnRefrCurrent},
    {"YF_REFRFILT", fnRefrFilt},        {"Y_NEXTSTR", fnNextStr},
};
}  // namespace

void registerFileWindowFunctions() { rt::xpr::registerFunctions(kFunctions); }

void RegisterEntry() {
  registerFileWindowFunctions();
  registerFilterLibFunctions();
  registerHelpFunctions();
  registerBrowseFunctions();
}

}  // namespace entry
