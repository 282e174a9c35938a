/*
 * Manages text windows held as array records: it makes, draws, activates, runs, moves and destroys
 * them and puts back the screen under them. A window goes from made to created to active and back,
 * and the life-cycle functions check that state before acting. One shared state names the current
 * window, whether it is active, and the windows on the screen from oldest to newest. popupWindow,
 * execWindow, begWindow with endWindow, and multiWindow combine the basic steps, while the resize
 * code replays creation at the new size. The Y_ functions expose all this to the runtime.
 */
#include "ui/userintf.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "runtime/term/key_codes.hpp"
#include "runtime/term/printer.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/transform.hpp"
#include "ui/getlib.hpp"
#include "ui/listw.hpp"
#include "ui/menu.hpp"
#include "ui/screen.hpp"
#include "ui/yopt.hpp"
#include "ui/ui_int.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace ui {
namespace {

namespace key = rt::term::key;
using rt::term::CursorShape;
using rt::term::Rect;
using rt::xpr::FunctionEntry;

// The output device as the window keeps it (the SET DEVICE words).
std::string deviceName(rt::term::OutputDevice d) { return d == rt::term::OutputDevice::kPrinter ? "PRINTER" : "SCREEN"; }
rt::term::OutputDevice deviceOf(const std::string& name) {
  return name == "PRINTER" ? rt::term::OutputDevice::kPrinter : rt::term::OutputDevice::kScreen;
}
// Output to the screen for the life of the object.
class ScreenOutput {
 public:
  // Setting the device returns the former one, which the destructor puts back even when an error
  // is thrown in between.
  ScreenOutput() : saved_(rt::term::setOutputDevice(rt::term::OutputDevice::kScreen)) {}
  ~ScreenOutput() { rt::term::setOutputDevice(saved_); }

 private:
  rt::term::OutputDevice saved_;
};

// Frame bytes (code page 437 line drawing).
constexpr std::string_view kBox = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
// The painter reads these by position: index 3 goes on the left edge of the title separator and
// index 1 on the right edge. A replacement must keep that order and have at least four bytes.
constexpr std::string_view kTees = "\xC2\xB4\xC1\xC3";
constexpr std::string_view kTeesBoxSd = "\xD2\xB5\xD0\xC6";
constexpr char kLine = '\xC4';

// One open begWindow call: endWindow must name the same window and backdrop, and previous is the
// window to activate again afterwards.
struct BegEntry {
  Value window, backdrop, previous;
};

// current and active are separate on purpose of use: after a deactivation without pop, current
// still names the window, so windows created next link back to it, while activeWindow already
// answers NIL. An empty mouse or boxSd means the environment has not been asked yet. forms is a
// stack, its last entry being the innermost multiWindow.
struct WmState {
  bool active = false;
  Value current;
  std::vector<BegEntry> begStack;
  std::vector<Value> forms;
  std::optional<bool> mouse;
  std::optional<bool> boxSd;
  // Run blocks of the window types, so a window's type is read from its own
  // blocks (the letter "s" is both a type and an option).
  std::map<const rt::xpr::CodeBlock*, char> typeByRun;
  // The bottom rows saved at deactivation, by window: an image saved on a
  // narrower terminal is shorter than the width after a resize, and must
  // still be put back as an image, never shown as a text.
  std::map<const void*, std::string> bottomImages;
  // The windows created and not yet destroyed, oldest first: what a resized
  // terminal lays out again.
  std::vector<Value> onScreen;
  // The weak pointer keeps the map from holding windows in memory, and shows whether an address
  // used as key still belongs to the same record.
  struct LaidOut {
    std::weak_ptr<rt::xpr::ValueVector> window;
    int rows = 0, cols = 0;
  };
  std::map<const void*, LaidOut> laidOut;
};
WmState& wm() {
  static WmState s;
  return s;
}

// BOX_SD is read once and the answer kept, so a later change of the environment has no effect
// until the window manager is reset.
bool boxSd() {
  auto& s = wm();
  if (!s.boxSd) {
    const char* v = std::getenv("BOX_SD");
    s.boxSd = v && rt::xpr::upperAscii(trimRight(v)) == "ON";
  }
  return *s.boxSd;
}

Rect rectOf(const Value& w) {
  return Rect{intOr(el(w, kWTop), 0), intOr(el(w, kWLeft), 0), intOr(el(w, kWBottom), 0), intOr(el(w, kWRight), 0)};
}

// The saved area: one more row and column for the shadow when there is room.
Rect savedRect(const Value& w) {
  // The area must come out the same when the image is saved and when it is put back. With a last
  // column of 79, a window with flag O ending at 78 gets the extra row and column; one ending at
  // 79 does not.
  Rect r = rectOf(w);
  if (hasFlag(w, 'O') && r.right <= con().maxCol() - 1) {
    ++r.bottom;
    ++r.right;
  }
  return r;
}

Value escKeyBlock() { return constBlock(lgc(false)); }

// The block takes the window, the box bytes, the separator tees and the plain tees, of which it
// uses the first three. It draws in the console's standard colour, so the slot set by paintFrame
// decides how the border looks.
Value standardFramePainter() {
  return Value::block(rt::xpr::makeNativeBlock([](std::span<const Value> a) -> Value {
    if (a.empty() || !a[0].isArray()) return {};
    const Value& w = a[0];
    auto& c = con();
    Rect r = rectOf(w);
    std::uint8_t attr = c.colour(rt::term::ColourRole::kStandard);
    std::string box = a.size() > 1 && a[1].isText() ? a[1].str() : std::string(kBox);
    c.box(r, box.substr(0, 8), attr);
    std::string sep = a.size() > 2 && a[2].isText() ? a[2].str() : std::string(kTees);
    // Rows match createWindow: the title stands on top + 1 and its separator on top + 2, so the
    // tees join the frame there.
    if (!el(w, kWTitle).isNil() && !hasFlag(w, 's') && sep.size() >= 4) {
      c.writeText(r.top + 2, r.left, sep.substr(3, 1), attr);
      c.writeText(r.top + 2, r.right, sep.substr(1, 1), attr);
    }
    // The box covers columns right - 3 to right - 1; the click test in multiWindow uses the same
    // three columns.
    if (showsCloseBox(w)) c.writeText(r.top, r.right - 3, " X ", attr);
    return {};
  }));
}

// The slot is changed only around the call to the frame block and then put back. A window without
// a frame block is left alone.
void paintFrame(const Value& w, int slot, std::string_view sepTees) {
  if (!el(w, kWFrameBlock).isBlock()) return;
  int prev = setColourSlot(slot);
  evalIf(el(w, kWFrameBlock), {w, txt(kBox), txt(sepTees), txt(kTees)});
  setColourSlot(prev);
}

std::string_view separatorTees() { return boxSd() ? kTeesBoxSd : kTees; }


// A bottom zone spans exactly the last two rows, as buildBottomZones makes it. Zones are
// recognised by these rows alone, so changing the layout there means changing this test.
bool isBottomZone(const Value& z) {
  return intOr(el(z, kZTop), -1) == con().maxRow() - 1 && intOr(el(z, kZBottom), -1) == con().maxRow();
}

}  // namespace

// ---- Records
namespace {
void noteLaidOut(const Value& w);
}

Value newWindow(const Value& flags, const Value& top, const Value& left, const Value& bottom, const Value& right,
                const Value& title, const Value& palette, const Value& data, const Value& params,
                const Value& runBlock) {
  Value w = newRecord(kWindowSize);
  std::string f = flags.isText() ? flags.str() : "";
  el(w, kWFlags) = txt(f);
  el(w, kWTop) = top;
  el(w, kWLeft) = left;
  el(w, kWBottom) = bottom;
  el(w, kWRight) = right;
  el(w, kWTitle) = title;
  Value pal = palette;
  // An explicit palette wins over the flags. Without one, H is tested before W and W before E, and
  // a window with none of them keeps NIL, which later makes paletteNumber cycle to an unnamed
  // palette.
  if (pal.isNil()) {
    if (f.find('H') != std::string::npos) pal = txt("HELP");
    else if (f.find('W') != std::string::npos) pal = txt("WARNING");
    else if (f.find('E') != std::string::npos) pal = txt("ERROR");
  }
  el(w, kWPalette) = pal;
  el(w, kWSlot) = num(kSlotNormal);
  el(w, kWCursor) = num(0);
  el(w, kWExitKeys) = Value::array();
  el(w, kWFuncKeys) = Value::array();
  el(w, kWData) = data;
  el(w, kWParams) = params;
  el(w, kWState) = num(kStateMade);
  el(w, kWFrameBlock) = standardFramePainter();
  el(w, kWRun) = runBlock;
  el(w, kWMouseAction) = txt("");
  // Records the screen size these coordinates were reckoned for, so a resize between making and
  // creating the window can still be corrected.
  noteLaidOut(w);
  setKeyInTable(el(w, kWExitKeys), newKey(num(key::kEsc), txt("Esc        - Abandonare"), escKeyBlock()));
  // The block looks up the active window when the key is pressed and captures nothing. Capturing
  // the record would make it own itself through its own key table, and it would never be freed.
  Value shiftF1 = Value::block(rt::xpr::makeNativeBlock([](std::span<const Value>) -> Value {
    Value a = activeWindow();
    if (!a.isArray()) return {};
    Value ex = exitKeyHelpWindow(a);
    Value fk = funcKeyHelpWindow(a);
    ValueVector ws;
    if (ex.isArray()) ws.push_back(ex);
    if (fk.isArray()) ws.push_back(fk);
    helpMenuOf(arr(std::move(ws)), 1);
    return {};
  }));
  setKeyInTable(el(w, kWFuncKeys),
                newKey(num(key::kShiftF1), txt("Shift F1   - Ajutor documentatie si taste"), shiftF1));
  return w;
}

// The old run block must be consulted before it is replaced, because windowType reads the type
// from it. Setting the same type twice therefore adds the letter once. The new block is then
// registered as the mark of this type.
void setWindowType(const Value& w, char letter, const Value& runBlock) {
  std::string f = windowFlags(w);
  // The type letter is added unless the window's own blocks already say the type.
  if (windowType(w) != letter) f += letter;
  el(w, kWFlags) = txt(f);
  el(w, kWRun) = runBlock;
  if (runBlock.isBlock()) wm().typeByRun[runBlock.blk().get()] = letter;
}

// Answers 0 for a value that is no window, a window without a run block, and a run block never
// registered by setWindowType.
char windowType(const Value& w) {
  if (!w.isArray()) return 0;
  const Value& run = el(w, kWRun);
  if (!run.isBlock()) return 0;
  auto& m = wm().typeByRun;
  auto it = m.find(run.blk().get());
  return it == m.end() ? 0 : it->second;
}

Value activeWindow() { return wm().active ? wm().current : Value{}; }

// On a 25-row screen a height of 10 gives top (25 - 10) / 2 = 7 and bottom 16. An odd remainder
// leaves the spare row below.
int centredTop(int rows) { return (con().maxRow() + 1 - rows) / 2; }
int centredBottom(int rows) { return centredTop(rows) + rows - 1; }
int centredLeft(int cols) { return (con().maxCol() + 1 - cols) / 2; }
Value currentWindow() { return wm().current; }
// Compares the identity of the record, not its contents, so an equal copy of the active window is
// not active.
bool isActive(const Value& w) {
  return wm().active && w.isArray() && wm().current.isArray() && w.arr() == wm().current.arr();
}
bool framed(const Value& w) { return el(w, kWFrameBlock).isBlock(); }
// The one insert switch is the runtime's READINSERT setting, which the edit
// field reads; the window cursor shapes only follow it.
bool insertMode() { return rt::xpr::settings().insert; }
void setInsertMode(bool on) { rt::xpr::settings().insert = on; }

// ---- A resized terminal
namespace {

// Searches from the newest end and removes one entry, since the window being destroyed is normally
// the last one created.
void forgetOnScreen(const Value& w) {
  auto& list = wm().onScreen;
  for (auto it = list.end(); it != list.begin();) {
    --it;
    if (it->isArray() && it->arr() == w.arr()) {
      list.erase(it);
      return;
    }
  }
}

// Sets the window's rectangle; what would lie past the screen's edges
// moves in, then is cut.
void placeWithin(const Value& w, Rect r, int rows, int cols) {
  // The shift is limited by the room on the left. On 80 columns, 70..89 is 10 too far and becomes
  // 60..79, whereas 5..99 can move only 5, to 0..94, and is then cut to 0..79.
  if (r.right > cols - 1) {
    const int in = std::min(r.right - (cols - 1), std::max(r.left, 0));
    r.left -= in;
    r.right = std::min(r.right - in, cols - 1);
  }
  if (r.bottom > rows - 1) {
    const int in = std::min(r.bottom - (rows - 1), std::max(r.top, 0));
    r.top -= in;
    r.bottom = std::min(r.bottom - in, rows - 1);
  }
  el(w, kWTop) = num(r.top);
  el(w, kWLeft) = num(r.left);
  // Keeps at least one row and one column, so a window is never stored with its edges crossed.
  el(w, kWBottom) = num(std::max(r.bottom, r.top));
  el(w, kWRight) = num(std::max(r.right, r.left));
}

// The window's place on a screen of the new size: an edge that was on the
// screen's edge (the last column, the last row, the rows just above it)
// follows it, a window centred stays centred, and what would lie past the
// new edges moves in, then is cut.
void fitToScreen(const Value& w, int oldRows, int oldCols, int rows, int cols) {
  // A window with an edge that is not a number is left untouched, because there is nothing to
  // reckon from.
  for (int e : {kWTop, kWLeft, kWBottom, kWRight})
    if (!el(w, e).isNumber()) return;
  int top = intOr(el(w, kWTop), 0), left = intOr(el(w, kWLeft), 0);
  int bottom = intOr(el(w, kWBottom), 0), right = intOr(el(w, kWRight), 0);
  const int width = right - left + 1, height = bottom - top + 1;
  // Centred as the dialogs centre themselves (a column or two either way).
  auto centred = [](int from, int to, int size) { return from > 0 && std::abs(from + to - (size - 1)) <= 4; };
  if (right == oldCols - 1) {
    right = cols - 1;
  } else if (centred(left, right, oldCols)) {
    left = std::max(0, (cols - width) / 2);
    right = left + width - 1;
  }
  // From 25 to 50 rows the shift is 25. A window on rows 20..23 moves to 45..48 because 20 lies
  // below the middle, while one on rows 2..23 keeps its top and becomes 2..48.
  if (bottom >= oldRows - 3 && bottom <= oldRows - 1) {
    const int shift = rows - oldRows;
    bottom += shift;
    // A window low on the screen moves down whole; a tall one stretches.
    if (top > oldRows / 2) top += shift;
  } else if (centred(top, bottom, oldRows)) {
    top = std::max(0, (rows - height) / 2);
    bottom = top + height - 1;
  }
  placeWithin(w, Rect{top, left, bottom, right}, rows, cols);
}

// The screen size a window's coordinates were made for (when it was made,
// or last placed), so that a window made before a resize and created after
// it (a menu bar kept while the screens it opened ran) is placed anew.
void noteLaidOut(const Value& w) {
  auto& m = wm().laidOut;
  // Entries of freed windows are swept only once the map has grown past this size, so the usual
  // call stays cheap.
  if (m.size() > 512) std::erase_if(m, [](const auto& e) { return e.second.window.expired(); });
  m[w.arr().get()] = {w.arr(), con().maxRow() + 1, con().maxCol() + 1};
}

// The size noted for the window takes precedence over the one passed in, which serves only when no
// valid note exists. Comparing the locked pointer rejects a note left by a freed record whose
// address was used again.
void fitIfResized(const Value& w, int oldRows, int oldCols) {
  auto& c = con();
  auto& m = wm().laidOut;
  auto it = m.find(w.arr().get());
  if (it != m.end() && it->second.window.lock() == w.arr()) {
    oldRows = it->second.rows;
    oldCols = it->second.cols;
  }
  if (oldRows != c.maxRow() + 1 || oldCols != c.maxCol() + 1)
    fitToScreen(w, oldRows, oldCols, c.maxRow() + 1, c.maxCol() + 1);
  noteLaidOut(w);
}

// A window opened over the window it came from (the list a dialog's field
// drops down) belongs to that spot of it: when that window moved whole, it
// moves by as much, instead of being placed on its own and parting from
// the field it serves (or landing on another window's frame). True when
// it was placed so.
bool followOwner(const std::vector<Value>& windows, const std::vector<Rect>& before, size_t i, int rows, int cols) {
  // The owner must come earlier in the list, so it already has its new place when its dependants
  // are reached. This also has to run before createWindow, which overwrites the link to the owner.
  const Value& w = windows[i];
  const Value& owner = el(w, kWPrevious);
  if (!owner.isArray()) return false;
  for (size_t j = 0; j < i; ++j) {
    if (windows[j].arr() != owner.arr()) continue;
    const Rect was = before[j], now = rectOf(windows[j]), mine = before[i];
    // An owner that changed size has no single shift to follow, so the window is placed on its own
    // instead.
    if (now.widthCols() != was.widthCols() || now.heightRows() != was.heightRows()) return false;
    const bool overlaps = mine.left <= was.right && mine.right >= was.left && mine.top <= was.bottom &&
                          mine.bottom >= was.top;
    if (!overlaps) return false;
    // If the owner's top went from 5 to 18, a list that opened at row 8 goes to row 21.
    // placeWithin may still push it back inside the screen.
    const int down = now.top - was.top, across = now.left - was.left;
    placeWithin(w, Rect{mine.top + down, mine.left + across, mine.bottom + down, mine.right + across}, rows, cols);
    noteLaidOut(w);
    return true;
  }
  return false;
}

}  // namespace

// Every window on the screen is taken off (newest first, each giving back
// what lay under it), placed for the new size and created again (oldest
// first), so that the screen in use is drawn whole at the new size. Each
// keeps its run state: active or not, the window it came from, its saved
// cursor and bottom line. Contents a window paints while it runs (the rows
// of a browse) come back with its next repaint.
void relayoutWindows(int oldRows, int oldCols) {
  auto& s = wm();
  auto& c = con();
  if (s.onScreen.empty()) return;
  // Works on a copy, because the shared list is emptied below and createWindow fills it again.
  const std::vector<Value> windows = s.onScreen;
  // The old rectangles are taken before anything is placed, since followOwner needs them to
  // measure how far an owner moved.
  std::vector<Rect> before;
  for (const Value& w : windows) before.push_back(rectOf(w));
  std::vector<int> states;
  c.dispBegin();
  const std::string bottomLine = c.saveImage(Rect{c.maxRow(), 0, c.maxRow(), c.maxCol()});
  const CursorShape shape = c.cursorShape();
  const int cursorRow = c.cursorRow(), cursorCol = c.cursorCol();
  const int palette = currentPalette(), slot = currentSlot();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    const Value& w = *it;
    // The walk is newest first, so inserting at the front leaves states in the same order as
    // windows.
    states.insert(states.begin(), intOr(el(w, kWState), kStateCreated));
    // The state is set by hand and only the destroy block is run. destroyWindow would refuse the
    // active window and wipe the fields that have to survive. Being merely made also lets
    // createWindow accept the record again.
    el(w, kWState) = num(kStateMade);
    evalIf(el(w, kWDestroy), {w});
    // The image was saved on the former screen: its rectangle is reckoned there.
    Rect r = rectOf(w);
    // Same rule as savedRect, but against the old width: the old last column but one is oldCols -
    // 2. savedRect itself would consult the new screen and could pick a rectangle that does not
    // fit the image.
    if (hasFlag(w, 'O') && r.right <= oldCols - 2) {
      ++r.bottom;
      ++r.right;
    }
    if (el(w, kWImage).isText()) c.restoreImage(r, el(w, kWImage).str());
  }
  s.onScreen.clear();
  // Runs after the last image is back and before the first window is drawn, so anything it paints
  // lies under the windows and enters their saved images.
  rt::xpr::callFunctionOr("X_INFGEN", {}, {});
  // createWindow resets the link, last key, device and saved cursor. Without the copy, the current
  // window would end up linked to itself as its own previous window.
  const int kept[] = {kWPrevious, kWSavedRow, kWSavedCol, kWDevice, kWLastKey, kWBottomLine, kWSlot, kWCursor};
  for (size_t i = 0; i < windows.size(); ++i) {
    const Value& w = windows[i];
    if (!followOwner(windows, before, i, c.maxRow() + 1, c.maxCol() + 1)) fitIfResized(w, oldRows, oldCols);
    std::vector<Value> keep;
    for (int e : kept) keep.push_back(el(w, e));
    createWindow(w);
    for (size_t k = 0; k < keep.size(); ++k) el(w, kept[k]) = keep[k];
    // Only the drawing and palette of an active window are renewed here. Calling activateWindow
    // would run its activate block a second time and stop on the window already active.
    if (states[i] == kStateActive) {
      el(w, kWState) = num(kStateActive);
      setPalette(intOr(el(w, kWPaletteNo), 1));
      if (framed(w) && !hasFlag(w, '-')) paintFrame(w, kSlotActBorder, kTees);
    }
  }
  setPalette(palette);
  setColourSlot(slot);
  c.restoreImage(Rect{c.maxRow(), 0, c.maxRow(), c.maxCol()}, bottomLine);
  c.setCursorShape(shape);
  c.setCursorPos(cursorRow, cursorCol);
  c.dispEnd();
}

// ---- Life cycle
void createWindow(const Value& w) {
  auto& c = con();
  if (intOr(el(w, kWState), kStateMade) != kStateMade) fatal(2, "Fereastra este deja creata !");
  // Catches a window made or last placed before a resize, for instance one kept aside while others
  // ran.
  fitIfResized(w, c.maxRow() + 1, c.maxCol() + 1);
  ScreenOutput screenOnly;
  // The caller's cursor position is put back only if the cursor was visible; its shape is restored
  // in either case.
  bool cursorVisible = c.cursorShape() != CursorShape::kNone;
  int curRow = c.cursorRow(), curCol = c.cursorCol();
  CursorShape prevShape = c.setCursorShape(CursorShape::kNone);
  // This link is what deactivateWindow with pop returns to, so it must be taken from the window
  // current at creation.
  el(w, kWPrevious) = wm().current;
  el(w, kWLastKey) = {};
  el(w, kWStable) = {};
  el(w, kWDevice) = {};
  int pn;
  const Value& pal = el(w, kWPalette);
  // The upper bound is raised to 1 when no palette is loaded, because clamp requires bounds in
  // order.
  if (pal.isNumber()) pn = std::clamp(intOr(pal, 1), 1, std::max(1, paletteCount()));
  else pn = paletteNumber(pal);
  el(w, kWPaletteNo) = num(pn);
  int prevPal = setPalette(pn);
  int prevSlot = setColourSlot(kSlotNormal);
  // This block runs before the rectangle is read and the image saved, so edges it changes still
  // count. The second create block runs once the window is drawn and its origin known.
  evalIf(el(w, kWCreate1), {w});
  el(w, kWImage) = txt(c.saveImage(savedRect(w)));
  Rect r = rectOf(w);
  // With flag s the area is not cleared and what was on the screen stays visible.
  if (!hasFlag(w, 's')) {
    c.fill(r, ' ', slotAttr(kSlotNormal));
    c.setCursorPos(r.top, r.left);
  }
  bool isFramed = framed(w);
  if (isFramed) paintFrame(w, kSlotBorder, separatorTees());
  // The shadow painter draws nothing: the reserved area is only saved.
  int innerTop = isFramed ? r.top + 1 : r.top;
  int innerLeft = isFramed ? r.left + 1 : r.left;
  int innerRight = isFramed ? r.right - 1 : r.right;
  // For a framed window with top 5 the title goes on row 6, the separator on row 7 and the origin
  // on row 8. Without a title the origin is row 6; without a frame the title takes row 5 and the
  // origin is row 6.
  int originRow = innerTop;
  const Value& title = el(w, kWTitle);
  // Only NIL means no title. An empty text, or a value that is no text, still takes up the title
  // rows.
  if (!title.isNil()) {
    std::string t = title.isText() ? title.str() : "";
    int width = innerRight - innerLeft + 1;
    // A title too long is cut to the inner width before centring, so the column never falls left
    // of the window.
    if (static_cast<int>(t.size()) > width) t.resize(static_cast<size_t>(std::max(width, 0)));
    int col = innerLeft + (width - static_cast<int>(t.size())) / 2;
    c.writeText(innerTop, col, t, slotAttr(kSlotTitle));
    originRow = innerTop + 1;
    if (isFramed) {
      c.writeText(innerTop + 1, innerLeft, std::string(static_cast<size_t>(std::max(width, 0)), kLine),
                  slotAttr(kSlotBorder));
      originRow = innerTop + 2;
    }
  }
  el(w, kWOriginRow) = num(originRow);
  el(w, kWOriginCol) = num(innerLeft);
  el(w, kWSavedRow) = num(originRow);
  el(w, kWSavedCol) = num(innerLeft);
  evalIf(el(w, kWCreate2), {w});
  setPalette(prevPal);
  setColourSlot(prevSlot);
  c.setCursorShape(prevShape);
  if (cursorVisible) c.setCursorPos(curRow, curCol);
  el(w, kWState) = num(kStateCreated);
  // Appending keeps the list in drawing order, which relayoutWindows relies on to take windows off
  // and draw them again.
  wm().onScreen.push_back(w);
  c.setResizeHook([](int rows, int cols) { relayoutWindows(rows, cols); });
}

// Accepts only a created window and only while none is active; a caller switching windows must
// deactivate the other one first.
void activateWindow(const Value& w) {
  auto& c = con();
  auto& s = wm();
  if (!w.isArray() || intOr(el(w, kWState), 0) != kStateCreated) fatal(2, "Fereastra nu poate fi activata !");
  if (s.active) fatal(2, "Exista deja o fereastra activa !");
  s.current = w;
  s.active = true;
  el(w, kWState) = num(kStateActive);
  // Output goes to the screen while a window is active; the first
  // activation keeps the caller's device for the pop.
  rt::term::OutputDevice callerDevice = rt::term::setOutputDevice(rt::term::OutputDevice::kScreen);
  // A window activated again after a deactivation without pop still holds the first caller's
  // device. Overwriting it would make the final pop return to the wrong device.
  if (el(w, kWDevice).isNil()) el(w, kWDevice) = txt(deviceName(callerDevice));
  setPalette(intOr(el(w, kWPaletteNo), 1));
  // The slot, cursor shape and cursor position come from the last deactivation, so the window
  // resumes where it stopped.
  setColourSlot(intOr(el(w, kWSlot), kSlotNormal));
  if (framed(w) && !hasFlag(w, '-')) paintFrame(w, kSlotActBorder, kTees);
  // Active buttons take the bottom row when there is a mouse; otherwise the kept bottom line is
  // shown again.
  if (mousePresent() && hasActiveBottomButton(w)) {
    paintBottomZones(el(w, kWZones));
  } else {
    const Value& bl = el(w, kWBottomLine);
    if (bl.isText()) {
      auto saved = s.bottomImages.find(w.arr().get());
      // The line counts as an image when it equals the one saved at deactivation, or when it is
      // longer than the screen is wide. Any other text goes through showMessage.
      bool image = saved != s.bottomImages.end() && saved->second == bl.str();
      if (image || static_cast<int>(bl.str().size()) > c.maxCol() + 1)
        c.restoreImage(Rect{c.maxRow(), 0, c.maxRow(), c.maxCol()}, bl.str());
      else
        showMessage(kLevelHelp, bl.str(), {});
    }
  }
  evalIf(el(w, kWActivate), {w});
  int shape = intOr(el(w, kWCursor), 0);
  c.setCursorShape(static_cast<CursorShape>(std::clamp(shape, 0, 4)));
  // The shape carries the insert mode: 2 turns it on, 1 turns it off, and other shapes leave the
  // setting as it is.
  if (shape == 2) setInsertMode(true);
  else if (shape == 1) setInsertMode(false);
  if (shape != 0) c.setCursorPos(intOr(el(w, kWSavedRow), 0), intOr(el(w, kWSavedCol), 0));
  if (hasFlag(w, 'W')) beepWarning();
  if (hasFlag(w, 'E')) beepError();
}

Value runWindow() {
  Value w = activeWindow();
  if (w.isNil()) fatal(2, "Nu exista fereastra activa !");
  return evalIf(el(w, kWRun), {w});
}

// Without pop the window stays current and keeps its device, ready to be resumed. With pop the
// caller's device comes back and the window current at creation becomes current again, though not
// active. Returns the window, or NIL when none was active.
Value deactivateWindow(bool pop, bool noWaitText) {
  auto& c = con();
  auto& s = wm();
  if (!s.active) return {};
  Value w = s.current;
  // Runs while the window is still active, and before the slot and cursor are saved, so changes it
  // makes to them are remembered.
  evalIf(el(w, kWDeactivate), {w});
  el(w, kWSlot) = num(currentSlot());
  el(w, kWCursor) = num(static_cast<int>(c.cursorShape()));
  el(w, kWSavedRow) = num(c.cursorRow());
  el(w, kWSavedCol) = num(c.cursorCol());
  if (framed(w) && !hasFlag(w, '-')) paintFrame(w, kSlotBorder, separatorTees());
  // Must precede the wait message, which would otherwise be saved as the window's own bottom line.
  el(w, kWBottomLine) = txt(c.saveImage(Rect{c.maxRow(), 0, c.maxRow(), c.maxCol()}));
  s.bottomImages[w.arr().get()] = el(w, kWBottomLine).str();
  if (!noWaitText) showMessage(kLevelHelp, "Asteptati !", {});
  el(w, kWState) = num(kStateCreated);
  s.active = false;
  if (pop) {
    if (el(w, kWDevice).isText()) rt::term::setOutputDevice(deviceOf(el(w, kWDevice).str()));
    el(w, kWDevice) = {};
    s.current = el(w, kWPrevious);
  }
  c.setCursorShape(CursorShape::kNone);
  return w;
}

// Without a window the current one is destroyed. An active window is refused and must be
// deactivated first. Overlapping windows have to go newest first, because each image holds what
// lay beneath at creation.
void destroyWindow(const Value& wIn) {
  Value w = wIn.isArray() ? wIn : wm().current;
  if (!w.isArray() || intOr(el(w, kWState), 0) != kStateCreated) fatal(2, "Fereastra nu poate fi distrusa !");
  // Back to made, so the same record can be created again later.
  el(w, kWState) = num(kStateMade);
  evalIf(el(w, kWDestroy), {w});
  if (el(w, kWImage).isText()) con().restoreImage(savedRect(w), el(w, kWImage).str());
  // The window current at its creation is forgotten too: two windows made
  // again in turn (a bar and its browse) would otherwise each hold the other
  // and stay in memory for the rest of the run.
  for (int e : {kWSavedRow, kWSavedCol, kWDevice, kWImage, kWBottomLine, kWPrevious}) el(w, e) = {};
  wm().bottomImages.erase(w.arr().get());
  forgetOnScreen(w);
}

namespace {
// The state test lets a window destroyed in the meantime pass without ending the program.
Value reactivate(const Value& prev) {
  if (prev.isArray() && intOr(el(prev, kWState), 0) == kStateCreated) {
    activateWindow(prev);
  }
  return {};
}
}  // namespace

// Pop has to come before destroyWindow, which clears the link that pop follows. The backdrop is
// created first and destroyed last, so the images go back in reverse order.
Value popupWindow(const Value& w, const Value& backdrop, bool noWaitText) {
  Value prev = activeWindow();
  deactivateWindow(false, false);
  if (backdrop.isArray()) createWindow(backdrop);
  createWindow(w);
  activateWindow(w);
  Value result = runWindow();
  deactivateWindow(true, noWaitText);
  destroyWindow(w);
  if (backdrop.isArray()) destroyWindow(backdrop);
  if (prev.isArray()) {
    wm().current = prev;
    reactivate(prev);
  }
  return result;
}

// Expects a window already created and leaves it on the screen afterwards; only activation, run
// and deactivation happen here.
Value execWindow(const Value& w) {
  Value prev = activeWindow();
  deactivateWindow(false, false);
  activateWindow(w);
  Value result = runWindow();
  deactivateWindow(true, false);
  if (prev.isArray()) {
    wm().current = prev;
    reactivate(prev);
  }
  return result;
}

// The window may be NIL, for a backdrop alone. The previously active window is kept on the stack,
// because endWindow runs in a separate call and has to bring it back.
void begWindow(const Value& w, const Value& backdrop) {
  Value prev = activeWindow();
  deactivateWindow(false, false);
  wm().begStack.push_back({w, backdrop, prev});
  if (backdrop.isArray()) createWindow(backdrop);
  if (w.isArray()) {
    createWindow(w);
    activateWindow(w);
  }
}

void endWindow(const Value& w, const Value& backdrop) {
  auto& st = wm().begStack;
  // Two NIL values match, and records match by identity, so calls must close in strict reverse
  // order with the very same records.
  auto same = [](const Value& a, const Value& b) {
    if (a.isNil() && b.isNil()) return true;
    return a.isArray() && b.isArray() && a.arr() == b.arr();
  };
  if (st.empty() || !same(st.back().window, w) || !same(st.back().backdrop, backdrop))
    fatal(2, "Secventa y_BegWindow, y_EndWindow eronata !");
  BegEntry e = st.back();
  st.pop_back();
  if (w.isArray()) {
    // The window may have been deactivated by its user already; destroying needs it inactive
    // either way.
    if (isActive(w)) deactivateWindow(true, false);
    destroyWindow(w);
  }
  if (backdrop.isArray()) destroyWindow(backdrop);
  if (e.previous.isArray()) {
    wm().current = e.previous;
    reactivate(e.previous);
  }
}

// ---- Multi-window form
Value multiWindow(const Value& windows, const Value& backdrop, const Value& start, const Value& finalBlock) {
  auto& s = wm();
  if (!windows.isArray()) return {};
  const auto& ws = *windows.arr();
  int count = static_cast<int>(ws.size());
  // Published before the windows are created, so inMultiWindow and multiWindowUnderMouse already
  // see the form from their blocks.
  s.forms.push_back(windows);
  int idx = std::clamp(intOr(start, 1), 1, std::max(count, 1));
  Value prev = activeWindow();
  deactivateWindow(false, false);
  if (backdrop.isArray()) createWindow(backdrop);
  int activeCount = 0;
  for (const auto& w : ws)
    if (!hasFlag(w, 'I')) ++activeCount;
  // Remembers which Tab keys were added here, so that the keys the caller defined are not touched
  // at the end.
  std::vector<bool> addedTab(static_cast<size_t>(count)), addedShiftTab(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const Value& w = ws[static_cast<size_t>(i)];
    Value ex = exitKeys(w);
    if (activeCount > 1) {
      if (!findKey(ex, key::kTab).isArray() && !hasFlag(w, 'e')) {
        setKeyInTable(ex, newKey(num(key::kTab), txt("Tab        - Salt la fereastra urmatoare"), constBlock(lgc(true))));
        addedTab[static_cast<size_t>(i)] = true;
      }
      if (!findKey(ex, key::kShiftTab).isArray()) {
        setKeyInTable(ex, newKey(num(key::kShiftTab), txt("Shift Tab  - Salt la fereastra precedenta"),
                                 constBlock(lgc(true))));
        addedShiftTab[static_cast<size_t>(i)] = true;
      }
    }
    for (int mk : {key::kLeftDown, key::kLeftDouble})
      if (!findKey(ex, mk).isArray()) setKeyInTable(ex, newKey(num(mk), {}, constBlock(lgc(true))));
    createWindow(w);
  }
  auto selectable = [&](int i) { return !hasFlag(ws[static_cast<size_t>(i - 1)], 'I'); };
  int cur = 0;
  // Starts at the requested window and wraps until one can be selected: with 3 windows and start 3
  // the order is 3, 1, 2.
  for (int n = 0; n < count; ++n) {
    int i = (idx - 1 + n) % count + 1;
    if (selectable(i)) {
      cur = i;
      break;
    }
  }
  Value result;
  int lastRun = 0;
  while (cur != 0) {
    const Value& w = ws[static_cast<size_t>(cur - 1)];
    activateWindow(w);
    result = runWindow();
    deactivateWindow(true, false);
    lastRun = cur;
    // A logical false ends the form whatever key was pressed last.
    if (result.isLogical() && !result.logical()) break;
    int k = intOr(el(w, kWLastKey), 0);
    if (k == key::kEnter) {
      // Enter goes forward only. After the last selectable window next stays 0, which ends the
      // form.
      int next = 0;
      for (int i = cur + 1; i <= count; ++i)
        if (selectable(i)) {
          next = i;
          break;
        }
      cur = next;
    } else if (k == key::kTab || k == key::kShiftTab) {
      int step = k == key::kTab ? 1 : -1;
      int next = cur;
      for (int n = 0; n < count; ++n) {
        // Adding count before the second remainder keeps a backward step positive: from window 1
        // of 3, (-1 + 3) % 3 + 1 = 3.
        next = ((next - 1 + step) % count + count) % count + 1;
        if (selectable(next)) break;
      }
      // Coming round to the same window means there is no other to select, so the form ends.
      cur = next == cur ? 0 : next;
    } else if (k == key::kLeftDown || k == key::kLeftDouble) {
      int other = multiWindowUnderMouse(windows, w);
      if (other > 0) {
        const Value& ow = ws[static_cast<size_t>(other - 1)];
        Rect r = rectOf(ow);
        if (showsCloseBox(ow) && con().mouseRow() == r.top && con().mouseCol() >= r.right - 3 &&
            con().mouseCol() <= r.right - 1) {
          cur = 0;
        } else if (!hasFlag(ow, 'I')) {
          // The chosen window is told that a click brought it up, and with which event.
          // activateWindow leaves both fields alone, so the run block can read them.
          el(ow, kWMouseAction) = txt("A");
          el(ow, kWLastKey) = num(k);
          cur = other;
        } else if (!hasFlag(w, 'E')) {
          beepKey();
        }
      } else if (mouseInWindow(w) && mouseZone(w, "M") == 0) {
        beepKey();
      } else {
        cur = 0;
      }
    } else {
      cur = 0;
    }
  }
  // Called while the windows are still on the screen. Its answer replaces the result; the first
  // argument is the number of the window run last, or 0 if none ran.
  if (finalBlock.isBlock()) result = evalIf(finalBlock, {num(lastRun), result});
  for (int i = 0; i < count; ++i) {
    const Value& w = ws[static_cast<size_t>(i)];
    destroyWindow(w);
    if (addedTab[static_cast<size_t>(i)]) setKeyInTable(exitKeys(w), newKey(num(key::kTab), {}, {}));
    if (addedShiftTab[static_cast<size_t>(i)]) setKeyInTable(exitKeys(w), newKey(num(key::kShiftTab), {}, {}));
  }
  if (backdrop.isArray()) destroyWindow(backdrop);
  s.forms.pop_back();
  if (prev.isArray()) {
    s.current = prev;
    reactivate(prev);
  }
  return result;
}

// Looks through every open form, not just the innermost, and compares by identity.
bool inMultiWindow(const Value& w) {
  if (!w.isArray()) return false;
  for (const auto& f : wm().forms)
    for (const auto& x : *f.arr())
      if (x.isArray() && x.arr() == w.arr()) return true;
  return false;
}

// Without an array the innermost open form is searched. The answer counts from 1 and 0 means none.
// A skip window that is not part of the set also gives 0, so a foreign window cannot lead into the
// form.
int multiWindowUnderMouse(const Value& windowsIn, const Value& skip) {
  Value set = windowsIn.isArray() ? windowsIn : (wm().forms.empty() ? Value{} : wm().forms.back());
  if (!set.isArray()) return 0;
  const auto& ws = *set.arr();
  int skipIdx = 0;
  if (skip.isArray()) {
    for (size_t i = 0; i < ws.size(); ++i)
      if (ws[i].isArray() && ws[i].arr() == skip.arr()) skipIdx = static_cast<int>(i) + 1;
    if (skipIdx == 0) return 0;
  }
  for (size_t i = 0; i < ws.size(); ++i) {
    if (static_cast<int>(i) + 1 == skipIdx || !ws[i].isArray() || hasFlag(ws[i], 'I')) continue;
    if (mouseInWindow(ws[i])) return static_cast<int>(i) + 1;
  }
  return 0;
}

// ---- Coordinates
int originRow() {
  Value w = activeWindow();
  if (w.isNil()) fatal(2, "Nu exista fereastra activa !");
  return intOr(el(w, kWOriginRow), 0);
}
int originCol() {
  Value w = activeWindow();
  if (w.isNil()) fatal(2, "Nu exista fereastra activa !");
  return intOr(el(w, kWOriginCol), 0);
}

// ---- Mouse
void startMouseState() { wm().mouse.reset(); }

bool mousePresent() {
  auto& s = wm();
  if (!s.mouse) {
    const char* v = std::getenv("Y_MOUSE");
    // The mouse is on unless Y_MOUSE says OFF; the console must still report one.
    s.mouse = !(v && rt::xpr::upperAscii(trimRight(v)) == "OFF");
  }
  return *s.mouse && con().mousePresent();
}

bool showsCloseBox(const Value& w) {
  if (!framed(w) || hasFlag(w, 'I') || !mousePresent()) return false;
  // X is tested before x and -, so it wins when the flags contradict each other.
  if (hasFlag(w, 'X')) return true;
  if (hasFlag(w, 'x') || hasFlag(w, '-')) return false;
  return true;
}

bool mouseInWindow(const Value& w) {
  Rect r = rectOf(w);
  int mr = con().mouseRow(), mc = con().mouseCol();
  return mr >= r.top && mr <= r.bottom && mc >= r.left && mc <= r.right;
}

// Finds the first active zone under the mouse whose id begins with the prefix; an empty prefix
// accepts any id. The answer counts from 1, with 0 for none. A zone without a bottom or right edge
// is never hit.
int mouseZone(const Value& w, const std::string& prefix) {
  const Value& zones = el(w, kWZones);
  if (!zones.isArray()) return 0;
  int mr = con().mouseRow(), mc = con().mouseCol();
  const auto& zs = *zones.arr();
  for (size_t i = 0; i < zs.size(); ++i) {
    const Value& z = zs[i];
    if (!z.isArray() || !elTrue(z, kZActive)) continue;
    if (elText(z, kZId).rfind(prefix, 0) != 0) continue;
    if (mr >= intOr(el(z, kZTop), 0) && mr <= intOr(el(z, kZBottom), -1) && mc >= intOr(el(z, kZLeft), 0) &&
        mc <= intOr(el(z, kZRight), -1))
      return static_cast<int>(i) + 1;
  }
  return 0;
}

void buildBottomZones(const Value& zones, const Value& buttons) {
  if (!zones.isArray() || !buttons.isArray()) return;
  const auto& bs = *buttons.arr();
  // A label takes its length plus two blanks, with one column between buttons. For OK and Cancel
  // on 80 columns the total is 4 + 8 + 1 = 13, the start (79 - 13) / 2 = 33, and the buttons cover
  // 33..36 and 38..45.
  int total = 0;
  for (const auto& b : bs) total += static_cast<int>(elText(b, kBtnLabel).size()) + 2;
  total += static_cast<int>(bs.size()) - 1;
  int col = (con().maxCol() - total) / 2;
  for (const auto& b : bs) {
    std::string shown = " " + elText(b, kBtnLabel) + " ";
    // A button record may be too short to hold the active flag, so the size is tested first. A
    // missing or non-logical flag means active.
    const Value& act = b.arr()->size() >= kBtnActive ? el(b, kBtnActive) : Value{};
    zones.arr()->push_back(arr({el(b, kBtnId), num(con().maxRow() - 1), num(col), num(con().maxRow()),
                                num(col + static_cast<int>(shown.size()) - 1), txt(shown),
                                act.isLogical() ? act : lgc(true)}));
    col += static_cast<int>(shown.size()) + 1;
  }
}

bool hasActiveBottomButton(const Value& w) {
  const Value& zones = el(w, kWZones);
  if (!zones.isArray()) return false;
  for (const auto& z : *zones.arr())
    if (z.isArray() && isBottomZone(z) && elTrue(z, kZActive)) return true;
  return false;
}

// Repaints the whole bottom row, with the button under the mouse highlighted, so it has to be
// called again when the mouse moves or a zone changes.
void paintBottomZones(const Value& zones) {
  if (!zones.isArray()) return;
  auto& c = con();
  c.dispBegin();
  int row = c.maxRow();
  c.fill(Rect{row, 0, row, c.maxCol()}, ' ', slotAttr(kSlotHelp));
  int mr = c.mouseRow(), mc = c.mouseCol();
  for (const auto& z : *zones.arr()) {
    if (!z.isArray() || !isBottomZone(z)) continue;
    int left = intOr(el(z, kZLeft), 0), right = intOr(el(z, kZRight), 0);
    int slot = !elTrue(z, kZActive) ? kSlotHelp
               : (mr >= row - 1 && mc >= left && mc <= right) ? kSlotSelected
                                                               : kSlotUnselect;
    c.writeText(row, left, elText(z, kZValue), slotAttr(slot));
  }
  for (const auto& z : *zones.arr()) {
    if (!z.isArray() || elText(z, kZId) != "X" || !elTrue(z, kZActive)) continue;
    int top = intOr(el(z, kZTop), 0), left = intOr(el(z, kZLeft), 0), right = intOr(el(z, kZRight), 0);
    bool on = mr == top && mc >= left && mc <= right;
    // The zone's value remembers whether the box was highlighted, so it is written again only when
    // the mouse enters or leaves it.
    bool was = elText(z, kZValue) == "X";
    el(z, kZValue) = on ? txt("X") : Value{};
    if (on != was) c.writeText(top, left, " X ", slotAttr(on ? kSlotSelected : kSlotBorder));
  }
  c.dispEnd();
}

// Follows the mouse while the left button is held, redrawing from saved images rather than calling
// the window's create blocks.
bool moveWindow(const Value& w, const Value& moveBlock) {
  auto& c = con();
  int lastRow = c.mouseRow(), lastCol = c.mouseCol();
  while (c.leftButtonDown()) {
    // A short wait instead of one without limit: the release is swallowed by
    // the key reader, so the loop must come back to see the button is up.
    int k = yInkey(0.1);
    if (k == key::kMouseMove) {
      if (!c.leftButtonDown()) continue;
      Rect r = rectOf(w);
      int dr = c.mouseRow() - lastRow, dc = c.mouseCol() - lastCol;
      // The last row stays free for the bottom line: with a last row of 24 and a bottom of 20, the
      // window can go down by 3 at most.
      dr = std::clamp(dr, -r.top, c.maxRow() - 1 - r.bottom);
      dc = std::clamp(dc, -r.left, c.maxCol() - r.right);
      // Advances by the distance really moved. A pointer that went past the limit must first come
      // back by the excess before the window follows it again.
      lastRow += dr;
      lastCol += dc;
      if (dr == 0 && dc == 0) continue;
      Rect sr = savedRect(w);
      // The order matters: take the window's picture, put back what lay under it, change the
      // coordinates, save what lies under the new place, then draw the picture there. Saving the
      // new background earlier would catch part of the window itself.
      std::string image = c.saveImage(sr);
      if (el(w, kWImage).isText()) c.restoreImage(sr, el(w, kWImage).str());
      el(w, kWTop) = num(r.top + dr);
      el(w, kWBottom) = num(r.bottom + dr);
      el(w, kWLeft) = num(r.left + dc);
      el(w, kWRight) = num(r.right + dc);
      el(w, kWOriginRow) = num(intOr(el(w, kWOriginRow), 0) + dr);
      el(w, kWOriginCol) = num(intOr(el(w, kWOriginCol), 0) + dc);
      if (el(w, kWZones).isArray())
        for (const auto& z : *el(w, kWZones).arr()) {
          // Bottom zones belong to the screen's last rows and stay in place when the window moves.
          if (!z.isArray() || isBottomZone(z)) continue;
          el(z, kZTop) = num(intOr(el(z, kZTop), 0) + dr);
          el(z, kZBottom) = num(intOr(el(z, kZBottom), 0) + dr);
          el(z, kZLeft) = num(intOr(el(z, kZLeft), 0) + dc);
          el(z, kZRight) = num(intOr(el(z, kZRight), 0) + dc);
        }
      // Gives the caller the shift, so coordinates it keeps outside the record can be moved by the
      // same amount.
      evalIf(moveBlock, {w, num(dr), num(dc)});
      Rect nr = savedRect(w);
      el(w, kWImage) = txt(c.saveImage(nr));
      c.restoreImage(nr, image);
      c.setCursorPos(c.cursorRow() + dr, c.cursorCol() + dc);
    } else if (k != 0 && k != key::kLeftUp) {
      beepKey();
    }
  }
  return true;
}

// ---- Registered functions
namespace {

Value fnNewWindow(Args& a) { return newWindow(a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]); }
Value fnCreateWindow(Args& a) {
  createWindow(a[1]);
  return {};
}
Value fnActWindow(Args& a) {
  if (a.count() == 0 || a[1].isNil()) return activeWindow();
  activateWindow(a[1]);
  return {};
}
Value fnRunWindow(Args&) { return runWindow(); }
Value fnDeactWindow(Args& a) { return deactivateWindow(a.logicalOr(1, false), a.logicalOr(2, false)); }
Value fnDestroyWindow(Args& a) {
  destroyWindow(a[1]);
  return {};
}
Value fnPopupWindow(Args& a) { return popupWindow(a[1], a[2]); }
Value fnExecWindow(Args& a) { return execWindow(a[1]); }
Value fnBegWindow(Args& a) {
  begWindow(a[1], a[2]);
  return {};
}
Value fnEndWindow(Args& a) {
  endWindow(a[1], a[2]);
  return {};
}
Value fnMultiWindow(Args& a) { return multiWindow(a[1], a[2], a[3], a[4]); }
Value fnInMultiWindowL(Args& a) { return lgc(inMultiWindow(a[1])); }
Value fnMmWin(Args& a) { return num(multiWindowUnderMouse(a[1], a[2])); }

Value fnRow(Args&) {
  int o = originRow();
  return num(con().cursorRow() - o);
}
Value fnCol(Args&) {
  int o = originCol();
  return num(con().cursorCol() - o);
}
// An argument that is no number keeps that coordinate of the cursor; numbers are relative to the
// window's origin.
Value fnSetPos(Args& a) {
  int orow = originRow(), ocol = originCol();
  int r = a[1].isNumber() ? orow + intOr(a[1], 0) : con().cursorRow();
  int c = a[2].isNumber() ? ocol + intOr(a[2], 0) : con().cursorCol();
  con().setCursorPos(r, c);
  return {};
}
// The answer is the last usable row counted from the origin: bottom 20, origin 8 and a frame give
// 20 - 8 - 1 = 11.
Value fnMaxRow(Args&) {
  int o = originRow();
  Value w = activeWindow();
  return num(intOr(el(w, kWBottom), 0) - o - (framed(w) ? 1 : 0));
}
Value fnMaxCol(Args&) {
  int o = originCol();
  Value w = activeWindow();
  return num(intOr(el(w, kWRight), 0) - o - (framed(w) ? 1 : 0));
}
Value fnScreenRow(Args& a) { return num(originRow() + intOr(a[1], 0)); }
Value fnScreenCol(Args& a) { return num(originCol() + intOr(a[1], 0)); }
Value fnSetCursor(Args& a) {
  int prev = static_cast<int>(con().cursorShape());
  if (a[1].isNumber()) con().setCursorShape(static_cast<CursorShape>(std::clamp(intOr(a[1], 0), 0, 4)));
  return num(prev);
}
Value fnScreenOut(Args& a) {
  std::string s = a[1].isText() ? a[1].str() : rt::xpr::displayValue(a[1]);
  if (a[2].isText()) s = rt::xpr::transform(a[1], a[2].str());
  con().print(s);
  return {};
}
Value fnWTop(Args& a) { return num(centredTop(intOr(a[1], 0))); }
Value fnWBottom(Args& a) { return num(centredBottom(intOr(a[1], 0))); }
Value fnWLeft(Args& a) { return num(centredLeft(intOr(a[1], 0))); }
// On 80 columns a width of 40 gives 20 + 40 - 1 = 59, the right edge that goes with centredLeft's
// 20.
Value fnWRight(Args& a) { return num((con().maxCol() + 1 - intOr(a[1], 0)) / 2 + intOr(a[1], 0) - 1); }
Value fnBoxSd(Args&) { return lgc(boxSd()); }

Value fnMStart(Args&) {
  startMouseState();
  return lgc(true);
}
// A logical argument overrides the environment's choice, but true is still answered only if the
// console has a mouse.
Value fnMPresent(Args& a) {
  if (a[1].isLogical()) wm().mouse = a[1].logical();
  return lgc(mousePresent());
}
Value fnMEvent(Args& a) { return lgc(key::isMouseEvent(intOr(a[1], 0))); }
Value fnMOverW(Args& a) { return lgc(a[1].isArray() && mouseInWindow(a[1])); }
Value fnMExit(Args& a) { return lgc(a[1].isArray() && showsCloseBox(a[1])); }
// Arguments 3 to 8 are assigned only when a zone is found; otherwise the caller's variables keep
// their values.
Value fnMZone(Args& a) {
  if (!a[1].isArray()) return lgc(false);
  int i = mouseZone(a[1], a[2].isText() ? a[2].str() : "");
  if (i == 0) return lgc(false);
  const Value& z = (*el(a[1], kWZones).arr())[static_cast<size_t>(i - 1)];
  a.assign(3, el(z, kZValue));
  a.assign(4, el(z, kZTop));
  a.assign(5, el(z, kZLeft));
  a.assign(6, el(z, kZBottom));
  a.assign(7, el(z, kZRight));
  a.assign(8, num(i));
  return lgc(true);
}
Value fnMSetActive(Args& a) {
  if (!a[1].isArray() || !el(a[1], kWZones).isArray()) return {};
  // Without a number the zone under the mouse is taken. mouseZone skips inactive zones, so
  // enabling one again requires its number.
  int i = a[3].isNumber() ? intOr(a[3], 0) : mouseZone(a[1], "");
  auto& zs = *el(a[1], kWZones).arr();
  if (i < 1 || i > static_cast<int>(zs.size())) return {};
  Value prev = el(zs[static_cast<size_t>(i - 1)], kZActive);
  if (a[2].isLogical()) el(zs[static_cast<size_t>(i - 1)], kZActive) = a[2];
  a.assign(3, num(i));
  return prev;
}
Value fnBld24MZones(Args& a) {
  buildBottomZones(a[1], a[2]);
  return a[1];
}
Value fnRow24MZones(Args&) { return num(con().maxRow() - 1); }
// Puts the slot, cursor shape and position back after painting, so a call in the middle of a
// window's work leaves them as they were.
Value fnPMessMZone(Args& a) {
  int prevSlot = currentSlot();
  CursorShape shape = con().cursorShape();
  int r = con().cursorRow(), c = con().cursorCol();
  paintBottomZones(a[1]);
  setColourSlot(prevSlot);
  con().setCursorShape(shape);
  con().setCursorPos(r, c);
  return {};
}
Value fnMoveWindow(Args& a) { return lgc(a[1].isArray() && moveWindow(a[1], a[2])); }

constexpr FunctionEntry kFunctions[] = {
    {"Y_NEWWINDOW", fnNewWindow},       {"Y_CREATEWINDOW", fnCreateWindow},
    {"Y_ACTWINDOW", fnActWindow},       {"Y_RUNWINDOW", fnRunWindow},
    {"Y_DEACTWINDOW", fnDeactWindow},   {"Y_DESTROYWINDOW", fnDestroyWindow},
    {"Y_POPUPWINDOW", fnPopupWindow},   {"Y_EXECWINDOW", fnExecWindow},
    {"Y_BEGWINDOW", fnBegWindow},       {"Y_ENDWINDOW", fnEndWindow},
    {"Y_MULTIWINDOW", fnMultiWindow},   {"Y_INMULTIWINDOWL", fnInMultiWindowL},
    {"Y_MMWIN", fnMmWin},               {"Y_ROW", fnRow},
    {"Y_COL", fnCol},                   {"Y_SETPOS", fnSetPos},
    {"Y_MAXROW", fnMaxRow},             {"Y_MAXCOL", fnMaxCol},
    {"Y_SCREENROW", fnScreenRow},       {"Y_SCREENCOL", fnScreenCol},
    {"Y_SETCURSOR", fnSetCursor},       {"Y_SCREENOUT", fnScreenOut},
    {"Y_WTOP", fnWTop},                 {"Y_WBOTTOM", fnWBottom},
    {"Y_WLEFT", fnWLeft},               {"Y_WRIGHT", fnWRight},
    {"Y_BOXSD", fnBoxSd},               {"Y_MSTART", fnMStart},
    {"Y_MPRESENT", fnMPresent},         {"Y_MEVENT", fnMEvent},
    {"Y_MOVERW", fnMOverW},             {"Y_MEXIT", fnMExit},
    {"Y_MZONE", fnMZone},               {"Y_MSETACTIVE", fnMSetActive},
    {"Y_BLD24MZONES", fnBld24MZones},   {"Y_ROW24MZONES", fnRow24MZones},
    {"Y_PMESSMZONE", fnPMessMZone},     {"Y_MOVEWINDOW", fnMoveWindow},
};

}  // namespace

void registerWindowFunctions() { rt::xpr::registerFunctions(kFunctions); }

void RegisterUi() {
  registerWindowFunctions();
  registerKeyFunctions();
  registerScreenFunctions();
  registerMessageFunctions();
  registerMenuFunctions();
  registerOptionFunctions();
  registerGetFunctions();
  registerListFunctions();
}

namespace {
// The initialiser registers the reset during static initialisation, before any function here is
// called; the constant itself is not read.
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kUi, "ui/userintf", resetWindowManager);
}  // namespace

// Drops the state without running destroy blocks or restoring images, so windows still on the
// screen are simply forgotten.
void resetWindowManager() {
  wm() = WmState{};
  resetKeys();
  resetMessages();
}

}  // namespace ui
