/*
 * Builds browse windows over tables and their columns, lays them out, and decides which column's
 * order the table is sought and stepped in. A window is an array with a parameter record and a
 * work record inside it, and the functions here pass state to each other by writing elements of
 * those. newFileWindow attaches fwCreate1, which settles offsets, size, filter line and order, and
 * fwCreate2, which needs these results to set up the mouse zones and paint. Afterwards a change of
 * seek column is stored first and then turned into a table order by applySeekOrder. The pending
 * key and the counters are shared by all browses.
 */
#include "entry/fscroll.hpp"

#include <algorithm>
#include <cmath>

#include "entry/fscroll_int.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/state_reset.hpp"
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

// One instance serves all browses, nested ones included, so a pending key belongs to whichever
// walk looks at it next. 0 means that no key is pending.
struct EntryState {
  int pendingKey = 0;
  BrowseCounters counters;
};
EntryState& st() {
  // Created on first use, so it does not depend on the order in which static objects of the
  // program are initialised.
  static EntryState s;
  return s;
}

using rt::xpr::nativeBlock;

rt::dbf::WorkAreas* areas() { return rt::dbf::boundWorkAreas(); }

// The area can be given as an alias or a number. With neither, the answer is the area selected at
// the moment and changes with it. 0 means that no work areas are bound.
int areaNoOf(const Value& w) {
  auto* wa = areas();
  if (!wa) return 0;
  const Value& a = el(paramsOf(w), kPArea);
  if (a.isText()) return wa->areaOf(ui::trim(a.str()));
  if (a.isNumber()) return intOr(a, 0);
  return wa->selected();
}

// ---- Column layout
int totalWidth(const Value& w) {
  int total = 0;
  for (int k = 1; k <= columnCount(w); ++k) {
    Value c = columnAt(w, k);
    // Each visible column brings one separator and the last one is taken off again: widths 10, 5
    // and 8 give 11 + 6 + 9 - 1 = 25. With no visible column the result is held at 0.
    if (!columnHidden(c)) total += columnWidth(c) + 1;
  }
  return std::max(total - 1, 0);
}

int firstVisibleColumn(const Value& w) {
  for (int k = 1; k <= columnCount(w); ++k)
    if (!columnHidden(columnAt(w, k))) return k;
  return 0;
}

// Reads the filter line flag from the work record, so it may be called only after fwCreate1 has
// stored that flag.
std::string bottomText(const Value& w) {
  std::string s = "Shift F1-ajutor, ";
  if (filterLine(w)) s += "F1-ajutor filtru, ";
  if (ui::findKey(el(w, ui::kWFuncKeys), key::kF10).isArray()) s += "F10-meniu, ";
  if (ui::findKey(el(w, ui::kWExitKeys), key::kEnter).isArray()) s += "ENTER-acceptare, ";
  return s + "ESC-revenire";
}

// Settles everything that depends on the columns before painting. The area and the table's order
// are changed only for the time of this call.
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
    // A hidden column takes no room and does not move the offset, but its predicate is noted, as
    // it can filter without being seen.
    if (columnHidden(col)) {
      el(col, kCOffset) = num(0);
      hiddenPred = hiddenPred || pred;
      continue;
    }
    // Offsets count from the first data column: widths 10, 5 and 8 give 0, 11 and 17.
    el(col, kCOffset) = num(offset);
    offset += columnWidth(col) + 1;
    visiblePred = visiblePred || pred;
    // A filter text without a predicate would have no effect on the records, yet a non-empty text
    // steers the choice of the seek column, so it is removed.
    if (!pred) el(col, kCFilterText) = txt("");
  }
  el(work, kKFilterLine) = lgc(visiblePred);
  // Set only when the filters are all in hidden columns; one visible predicate is enough to have
  // the filter line instead.
  el(work, kKHiddenFilters) = lgc(!visiblePred && hiddenPred);
  // With top 2 and bottom 22 there are 17 data lines; a filter line leaves 15, and a title as well
  // leaves 13.
  int lines = bottom(w) - top(w) - 3 - (visiblePred ? 2 : 0) - (el(w, ui::kWTitle).isNil() ? 0 : 2);
  el(work, kKDataLines) = num(std::max(lines, 0));
  // The key hints are for screens without a mouse; with one, fwCreate2 builds buttons there.
  if (!ui::mousePresent()) el(w, ui::kWBottomLine) = txt(bottomText(w));
  // The area: its filter and current record are remembered.
  auto* wa = areas();
  int prevArea = wa ? wa->selected() : 0;
  int areaNo = areaNoOf(w);
  Table* t = wa ? wa->table(areaNo) : nullptr;
  // The number is stored because an area left NIL would mean whichever area is selected at a later
  // call.
  if (wa && el(paramsOf(w), kPArea).isNil() && areaNo > 0) el(paramsOf(w), kPArea) = num(areaNo);
  int prevOrder = t ? t->order() : 0;
  if (wa && areaNo > 0) wa->select(areaNo);
  if (t) {
    // The table's own filter is noted for the browse. The record is noted only when none was set
    // beforehand, and 0 stands for a table at its end.
    el(work, kKTableFilter) = txt(t->filterText());
    if (el(work, kKRecNo).isNil()) el(work, kKRecNo) = num(t->eof() ? 0 : t->recNo());
  }
  Value params = paramsOf(w);
  el(params, kPRow) = num(std::max(1, intOr(el(params, kPRow), 1)));
  // A column number outside the list is brought to the nearest valid one; with no columns it
  // becomes 1.
  el(params, kPColumn) = num(std::clamp(intOr(el(params, kPColumn), 1), 1, std::max(1, columnCount(w))));
  // Centring and width.
  int total = totalWidth(w) + 1;
  // With a last column of 79 and a total of 26 this gives 26.5, rounded to 27. The right edge then
  // becomes 53, which leaves 25 columns between the borders.
  if (el(w, ui::kWLeft).isNil()) el(w, ui::kWLeft) = num(std::round((c.maxCol() - total) / 2.0));
  // A right edge given wider than the columns need is kept, a narrower one is widened, and neither
  // may pass the edge of the screen.
  el(w, ui::kWRight) = num(std::min(std::max(right(w), left(w) + total), c.maxCol()));
  if (visiblePred || hiddenPred) {
    // Anything but a number is turned into NIL, so that the choice below takes the order as not
    // given.
    if (t && !el(params, kPOrder).isNumber()) el(params, kPOrder) = {};
    chooseSeekColumnAtCreation(w);
    if (visiblePred) el(w, ui::kWCursor) = num(1);
  } else {
    // Without predicates there is nothing to seek by: -1 leaves the order to the parameters, or to
    // the table when they hold none.
    el(work, kKSeekColumn) = num(-1);
    el(params, kPColumn) = num(std::max(1, firstVisibleColumn(w)));
    if (!el(params, kPOrder).isNumber()) el(params, kPOrder) = num(t ? t->order() : 0);
    el(w, ui::kWCursor) = num(0);
  }
  // The browse's order now stands in its parameters, so table and area go back to the state the
  // caller had; AreaScope sets them again when needed.
  if (t) t->setOrder(prevOrder);
  if (wa && prevArea > 0) wa->select(prevArea);
  return {};
}

// Runs after fwCreate1, whose data lines, offsets and filter line flag it uses for the mouse zones
// and the first painting.
Value fwCreate2(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  paintFrameParts(w);
  // Data starts two rows lower than the plain window's origin. The raised row is saved as well, so
  // both elements agree.
  el(w, ui::kWOriginRow) = num(intOr(el(w, ui::kWOriginRow), 0) + 2);
  el(w, ui::kWSavedRow) = el(w, ui::kWOriginRow);
  int n = dataLines(w);
  Value zones = Value::array();
  zones.arr()->push_back(arr({txt("L"), num(dataTop(w)), num(left(w) + 1), num(dataTop(w) + n - 1),
                              num(right(w) - 1), {}, lgc(true)}));
  if (filterLine(w)) {
    for (int k = 1; k <= columnCount(w); ++k) {
      Value col = columnAt(w, k);
      // Hidden and locked columns get no zone, so a click cannot pick them. The others carry their
      // column number k in the zone.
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
    // In menu mode the bar has no Enter button.
    if (!menuMode(w)) b.push_back(arr({txt("S"), txt("Enter")}));
    b.push_back(arr({txt("x"), txt("Esc")}));
    ui::buildBottomZones(zones, arr(std::move(b)));
  }
  el(w, ui::kWZones) = zones;
  Value enter = ui::findKey(el(w, ui::kWExitKeys), key::kEnter);
  // A double click does what Enter does by sharing its block, unless the window came with its own
  // double click key.
  if (enter.isArray() && !ui::findKey(el(w, ui::kWExitKeys), key::kLeftDouble).isArray())
    ui::setKeyInTable(el(w, ui::kWExitKeys), ui::newKey(num(key::kLeftDouble), txt(""), el(enter, ui::kKBlock)));
  // The data rows have not been painted yet, so the window is marked unstable before yfStabilize
  // is asked to fill it. kSelect is used because fwCreate1 has given the caller's area back.
  setStable(w, false);
  paintFilterRow(w);
  yfStabilize(w, Mode::kSelect);
  (void)c;
  return {};
}

Value fwRun(std::span<const Value> a) { return runFileWindow(a[0], {}); }
const Value& fileWindowRunBlock() {
  static const Value b = nativeBlock(fwRun);
  return b;
}

// Shift F1 of a browse: its own help, navigation included.
const Value& browseHelpBlock() {
  static const Value b = nativeBlock([](std::span<const Value>) -> Value {
    // The window is looked up when the key is pressed, which lets one block serve all browses.
    Value w = ui::activeWindow();
    if (isFileWindow(w)) showBrowseHelp(w);
    return {};
  });
  return b;
}

}  // namespace

// ---- Shared internals
BrowseCounters& counters() { return st().counters; }
const BrowseCounters& browseCounters() { return st().counters; }
namespace {
// The value is unused; initialising it registers the reset at program start.
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kEntry, "entry/fscroll", resetBrowseCounters);
}  // namespace

// Clears the counters only; a pending key survives a reset.
void resetBrowseCounters() { st().counters = {}; }
bool interrupted() { return st().pendingKey != 0; }
// Reads and clears in one step, while interrupted() only looks. A walk that stops on a key must
// take it, or the next walk stops at once.
int takePendingKey() {
  int k = st().pendingKey;
  st().pendingKey = 0;
  return k;
}
void setPendingKey(int code) { st().pendingKey = code; }
void clearPendingKey() { st().pendingKey = 0; }

// .T. gives kInterruptible and .F. kSelected; NIL and everything else give kSelect, so a caller
// that leaves the mode out gets the area selected for it.
Mode modeOf(const Value& v) {
  if (v.isLogical()) return v.logical() ? Mode::kInterruptible : Mode::kSelected;
  return Mode::kSelect;
}

Value columnsOf(const Value& w) { return el(w, ui::kWData); }
int columnCount(const Value& w) {
  const Value& cs = columnsOf(w);
  return cs.isArray() ? static_cast<int>(cs.arr()->size()) : 0;
}
// Columns are numbered from 1. A number outside the list gives NIL, which callers can test with
// isArray().
Value columnAt(const Value& w, int colNo) {
  if (colNo < 1 || colNo > columnCount(w)) return {};
  return (*columnsOf(w).arr())[static_cast<size_t>(colNo - 1)];
}
Value paramsOf(const Value& w) {
  Value& p = el(w, ui::kWParams);
  // A missing record is created inside the window itself, so what callers write through the result
  // stays with the window.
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
// The heading's length is the column's width, blanks included, so padding or cutting a heading
// changes offsets, centring and the text cut in columnText.
int columnWidth(const Value& c) { return static_cast<int>(elText(c, kCHeading).size()); }
std::string columnFilter(const Value& c) { return elText(c, kCFilterText); }
// A positive number is an order of the table, 0 the order without an index, and -1 means that the
// column has no order to offer.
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
// Evaluates the value block, so the answer depends on the current record and the area selected
// now.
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
  // Pads or cuts to the exact width so that columns stay aligned: in a width of 5, "ABCDEFG"
  // becomes "ABCDE" and "AB" gets three blanks.
  s.resize(static_cast<size_t>(columnWidth(c)), ' ');
  return s;
}

AreaScope::AreaScope(const Value& w, Mode mode) {
  auto* wa = areas();
  if (!wa) return;
  // In the other modes the caller must already have selected the browse's area; its table is used
  // as it stands and the destructor restores nothing.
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
    // The old order is noted before the browse's own is set. An order that is missing or negative
    // leaves the table as it is.
    prevOrder_ = table_->order();
    const Value& o = el(paramsOf(w), kPOrder);
    if (o.isNumber() && intOr(o, -1) >= 0) table_->setOrder(intOr(o, 0));
  }
  // Set only at the end of the full path, so the early returns above leave the destructor with
  // nothing to undo.
  restore_ = true;
}
AreaScope::~AreaScope() {
  if (!restore_) return;
  auto* wa = areas();
  // The run may have closed the table (a reorganisation replaces its files
  // and opens them again): only the table still open in that area gets its
  // order back.
  if (wa && table_ && prevOrder_ >= 0 && wa->table(area_) == table_) table_->setOrder(prevOrder_);
  // Comes last and does not depend on the table, so the caller's area is selected again even when
  // the browse's table was closed.
  if (wa && prevArea_ > 0) wa->select(prevArea_);
}

// ---- Records
Value newFColumn(const Value& heading, const Value& valueBlock, const Value& picture, const Value& flags,
                 const Value& predicate, const Value& filterText, const Value& order, const Value& f1Block,
                 const Value& extraBlock) {
  // Heading and value block are required; the others may be NIL, but a given one must have the
  // right type.
  auto orNil = [](const Value& v, bool ok) { return v.isNil() || ok; };
  bool ok = heading.isText() && valueBlock.isBlock() && orNil(picture, picture.isText()) &&
            orNil(flags, flags.isText()) && orNil(predicate, predicate.isBlock()) &&
            orNil(filterText, filterText.isText()) && orNil(order, order.isNumber()) &&
            orNil(f1Block, f1Block.isBlock()) && orNil(extraBlock, extraBlock.isBlock());
  if (!ok) ui::fatal(2, "Parametrii obiectului FColumn incorecti");
  // The position in this list is the element number read everywhere else, so the order must not
  // change. The 0 is the offset that fwCreate1 fills in.
  return arr({heading, valueBlock, picture.isNil() ? txt("") : picture, flags.isNil() ? txt("") : flags, predicate,
              filterText.isNil() ? txt("") : filterText, order, f1Block, num(0), extraBlock});
}

Value newFileWindow(const Value& flags, const Value& top, const Value& left, const Value& bottom,
                    const Value& right, const Value& title, const Value& palette, const Value& columns,
                    const Value& params) {
  // The parameters are copied into a record of full size, so a short array is accepted and the
  // caller's own array is not changed by the browse.
  Value p = ui::newRecord(kFParamsSize);
  if (params.isArray())
    for (int i = 1; i <= kFParamsSize && i <= static_cast<int>(params.arr()->size()); ++i) el(p, i) = el(params, i);
  Value w = ui::newWindow(flags, top, left, bottom, right, title, palette, columns.isArray() ? columns : Value::array(),
                          p, {});
  ui::setWindowType(w, 'f', fileWindowRunBlock());
  Value work = ui::newRecord(kFWorkSize);
  // These elements are used as numbers from the start and must not stay NIL.
  for (int e : {kKHomeEnd, kKPages, kKLines, kKHiliteLine}) el(work, e) = num(0);
  el(work, kKNoInterrupt) = lgc(false);
  el(work, kKMenuMode) = lgc(false);
  el(w, ui::kWWork) = work;
  el(w, ui::kWCreate1) = nativeBlock(fwCreate1);
  el(w, ui::kWCreate2) = nativeBlock(fwCreate2);
  // Esc always ends the run with .F., which sets it apart from a choice.
  ui::setKeyInTable(el(w, ui::kWExitKeys),
                    ui::newKey(num(key::kEsc), txt("Esc        - Revenire fara selectie"), ui::constBlock(lgc(false))));
  Value f1 = nativeBlock([](std::span<const Value>) -> Value {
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
  // A window whose type is no longer "f" still counts when it has the "f" flag and a work record,
  // since the functions here need that record.
  if (!w.isArray()) return false;
  if (ui::windowType(w) == 'f') return true;
  return ui::windowFlags(w).find('f') != std::string::npos && el(w, ui::kWWork).isArray();
}

rt::dbf::Table* tableOf(const Value& w) {
  auto* wa = areas();
  return wa ? wa->table(areaNoOf(w)) : nullptr;
}

// Gives a bound above all texts that begin with the given one: "AB" becomes "AC", which sorts
// after "AB" and "ABZZ". An empty text has no such bound and stays empty.
std::string nextStr(const std::string& text) {
  if (text.empty()) return text;
  std::string s = text;
  s.back() = static_cast<char>(static_cast<unsigned char>(s.back()) + 1);
  return s;
}

// ---- Seek column choice
void applySeekOrder(const Value& w) {
  // A positive seek column brings its own order, 0 means no index, and -1 keeps the order in the
  // parameters or, without one, the table's. The seek column must be stored before this call.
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
  // Takes the first column at or after the given one that the cursor may stand on; when there is
  // none, the current column becomes 0.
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
    // The first column with an order is only a fallback. One that has a filter text as well wins,
    // provided an order given by the caller is the same as its own.
    if (!columnFilter(c).empty() && (!givenOrder.isNumber() || intOr(givenOrder, -1) == o)) {
      cand = k;
      break;
    }
  }
  int seek;
  int curOrder = cur > 0 ? columnOrder(columnAt(w, cur)) : -1;
  // Take columns with orders 0, 1 and 2. A text in column 3 makes it the seek column. Without
  // text, standing on column 1 gives 0 and standing on column 3 gives 3. If the current column has
  // no order, the first one that has an order is used.
  if (cand == 0) seek = curOrder == 0 ? 0 : -1;
  else if (columnFilter(columnAt(w, cand)).empty()) seek = curOrder == 0 ? 0 : curOrder > 0 ? cur : cand;
  else seek = cand;
  setWork(w, kKSeekColumn, num(seek));
  applySeekOrder(w);
}

void seekColumnAfterMove(const Value& w) {
  int s = seekColumn(w);
  // A seek column with a filter text keeps its role wherever the cursor goes, as the seek relies
  // on that text.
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
  // A filter text in an indexed column comes before the cursor's place. If neither it nor the
  // current column offers an order, the seek column stays as it was.
  if (withText) next = withText;
  else if (curOrder > 0) next = cur;
  else if (curOrder == 0) next = 0;
  // Changing the order changes the sequence of the rows, so the window must be built again;
  // without a change the painted rows remain valid.
  if (next != s) {
    setWork(w, kKSeekColumn, num(next));
    applySeekOrder(w);
    setStable(w, false);
  }
}

void seekColumnAfterEmptied(const Value& w) {
  // Meant for a column whose filter text has just been emptied: only one with an index can hand
  // its role to another indexed column that still has a text. If there is none, the seek column
  // stays.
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
  // Filter keys are listed only when the browse has a filter line, so the flag must be set before
  // help is asked for.
  if (filterLine(w)) {
    for (const char* l : {" ", "F1         - ajutor completare filtru", "Ctrl \x1a     - coloana dreapta",
                          "Ctrl \x1b     - coloana stinga", "caracter   - adaugare caracter la filtru",
                          "BackSpace  - stergere ult. caracter din filtru", "Ctrl Y     - stergere filtru",
                          "Ctrl T     - insumare coloana selectata", "Alt T      - continut coloana selectata"})
      lines.push_back(l);
  }
  return lines;
}

// ---- Registered functions
namespace {
Value fnNewFColumn(rt::xpr::Args& a) { return newFColumn(a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]); }
Value fnNewFileWindow(rt::xpr::Args& a) { return newFileWindow(a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]); }
Value fnRunFileWindow(rt::xpr::Args& a) { return runFileWindow(a[1], a[2]); }
Value fnStabilize(rt::xpr::Args& a) { return lgc(yfStabilize(a[1], modeOf(a[2]))); }
Value fnRefrPos(rt::xpr::Args& a) {
  // A missing or negative record number becomes 0 before the conversion to unsigned, where -1
  // would turn into a huge number.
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
// The step comes first and the window second, unlike the neighbouring functions; without a step it
// moves one record forward.
Value fnSkip(rt::xpr::Args& a) { return num(yfSkip(intOr(a[1], 1), a[2], modeOf(a[3]))); }
Value fnBof(rt::xpr::Args& a) { return lgc(yfBof(a[1], modeOf(a[2]))); }
Value fnEof(rt::xpr::Args& a) { return lgc(yfEof(a[1], modeOf(a[2]))); }
Value fnFilter(rt::xpr::Args& a) { return lgc(yfFilter(a[1], modeOf(a[2]))); }
Value fnHilite(rt::xpr::Args& a) {
  // Without a row number the browse's current row is used.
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

// The names expressions use to call these functions. Arguments are counted from 1.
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

// Must run before an expression calls any of these names, as the functions are known to
// expressions only once registered.
void RegisterEntry() {
  registerFileWindowFunctions();
  registerFilterLibFunctions();
  registerHelpFunctions();
  registerBrowseFunctions();
}

}  // namespace entry
