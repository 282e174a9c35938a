/*
 * Builds and runs option windows (text lines over a row of buttons) and message windows, and pages
 * through several messages or offers them in a help menu. The constructors attach two create
 * blocks and a run block: the first create block computes the frame, the second draws the content
 * and lists the mouse zones, and the run block loops on yInkey until a key or click ends the
 * window. State travels in the window array itself: current button, zones, last key and exit keys.
 * pageMessages relies on this, reading the last key and the zone under the mouse to choose the
 * next page.
 */
#include "ui/yopt.hpp"

#include <algorithm>

#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/memvar.hpp"
#include "ui/menu.hpp"
#include "ui/screen.hpp"
#include "ui/ui_int.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace ui {
namespace {

namespace key = rt::term::key;
using rt::xpr::FunctionEntry;

using rt::xpr::nativeBlock;

// An element that is not text becomes "" instead of being dropped, so a caption's position still
// equals its button number. Anything but an array gives an empty list.
std::vector<std::string> texts(const Value& a) {
  std::vector<std::string> out;
  if (a.isArray())
    for (const auto& v : *a.arr()) out.push_back(v.isText() ? v.str() : "");
  return out;
}
std::vector<std::string> linesOf(const Value& w) { return texts(el(el(w, kWData), kOLines)); }
std::vector<std::string> captionsOf(const Value& w) { return texts(el(el(w, kWData), kOCaptions)); }

// Two blanks separate the captions and none follow the last: "Da" and "Nu" take 4 + 4 - 2 = 6
// columns. The lower limit of 0 covers a window without buttons.
int buttonRowWidth(const std::vector<std::string>& caps) {
  int width = 0;
  for (const auto& c : caps) width += static_cast<int>(c.size()) + 2;
  return std::max(0, width - 2);
}

int currentButton(const Value& w) { return intOr(el(el(w, kWParams), kOButton), 1); }

// Computes the frame from the content; a numeric top or left given by the caller is kept. With
// maxRow 24, two lines and a title, the height is 1 + 2 + 2 + 3 + 1 = 9, so the window spans rows
// 7 to 15.
Value optCreate1(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  auto lines = linesOf(w);
  auto caps = captionsOf(w);
  int count = static_cast<int>(caps.size());
  if (!el(w, kWParams).isArray()) el(w, kWParams) = arr({num(1)});
  // The upper bound is at least 1, because std::clamp must not get a range whose end lies below
  // its start, as would happen with no buttons.
  el(el(w, kWParams), kOButton) = num(std::clamp(currentButton(w), 1, std::max(count, 1)));
  bool titled = !el(w, kWTitle).isNil();
  int height = 1 + (titled ? 2 : 0) + static_cast<int>(lines.size()) + 3 + 1;
  int top = el(w, kWTop).isNumber() ? intOr(el(w, kWTop), 0) : (c.maxRow() - height) / 2;
  int width = static_cast<int>(elText(w, kWTitle).size());
  for (const auto& l : lines) width = std::max(width, static_cast<int>(l.size()));
  // The 4 extra columns are the two borders and a blank beside each; optCreate2 takes the same 4
  // off again when it pads the lines.
  width = std::min(std::max(width, buttonRowWidth(caps)) + 4, c.maxCol() + 1);
  int left = el(w, kWLeft).isNumber() ? intOr(el(w, kWLeft), 0) : (c.maxCol() - width) / 2;
  el(w, kWTop) = num(top);
  el(w, kWBottom) = num(top + height - 1);
  el(w, kWLeft) = num(left);
  el(w, kWRight) = num(left + width - 1);
  return {};
}

// Button numbers start at 1. Nothing is drawn for a number out of range or before optCreate2 has
// stored the row and start columns in the work element.
void paintButton(const Value& w, int i, bool current) {
  const Value& work = el(w, kWWork);
  auto caps = captionsOf(w);
  if (!work.isArray() || i < 1 || i > static_cast<int>(caps.size())) return;
  int row = intOr(el(work, kORow), 0);
  int col = intOr(el(el(work, kOStarts), i), 0);
  con().writeText(row, col, caps[static_cast<size_t>(i - 1)], slotAttr(current ? kSlotSelected : kSlotNormal));
}

Value optCreate2(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  auto lines = linesOf(w);
  auto caps = captionsOf(w);
  int left = intOr(el(w, kWLeft), 0), right = intOr(el(w, kWRight), 0);
  int width = right - left + 1;
  int originRow = intOr(el(w, kWOriginRow), 0);
  int inner = std::max(0, width - 2 - 2);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string l = lines[i];
    // Padding overwrites the rest of the row inside the frame, and a line that is too long is cut
    // at the same width.
    l.resize(static_cast<size_t>(inner), ' ');
    c.writeText(originRow + static_cast<int>(i), left + 2, l, slotAttr(kSlotNormal));
  }
  int row = originRow + static_cast<int>(lines.size()) + 1;
  // Centred inside the frame (two columns in from the left border, as the lines).
  int col = left + 2 + std::max(0, (width - 4 - buttonRowWidth(caps)) / 2);
  ValueVector starts;
  Value zones = Value::array();
  for (size_t i = 0; i < caps.size(); ++i) {
    starts.push_back(num(col));
    // The zone reaches one row above and below the caption, and its value is the button number
    // that runOptions passes to moveTo. With captions "Da" and "Nu" from column 30, the zones
    // cover columns 30-31 and 34-35.
    zones.arr()->push_back(arr({txt("M"), num(row - 1), num(col), num(row + 1),
                                num(col + static_cast<int>(caps[i].size()) - 1), num(static_cast<double>(i + 1)),
                                lgc(true)}));
    col += static_cast<int>(caps[i].size()) + 2;
  }
  // Must be stored before the paintButton calls at the end, which take their positions from it.
  el(w, kWWork) = arr({num(row), arr(std::move(starts))});
  if (showsCloseBox(w))
    zones.arr()->push_back(arr({txt("X"), num(intOr(el(w, kWTop), 0)), num(right - 3), num(intOr(el(w, kWTop), 0)),
                                num(right - 1), {}, lgc(true)}));
  if (mousePresent())
    buildBottomZones(zones, arr({arr({txt("?"), txt("Help")}), arr({txt("f"), txt("Fx")}), arr({txt("x"), txt("Esc")})}));
  el(w, kWZones) = zones;
  // A bottom line set by the caller is kept.
  if (el(w, kWBottomLine).isNil()) el(w, kWBottomLine) = txt("Shift F1-ajutor, ENTER-acceptare, ESC-abandon");
  int cur = currentButton(w);
  for (int i = 1; i <= static_cast<int>(caps.size()); ++i) paintButton(w, i, i == cur);
  return {};
}

// Zone numbers start at 1, and 0 means no zone, so callers must test for 0 before using this or
// zoneId.
Value zoneValue(const Value& w, int zoneNo) { return el((*el(w, kWZones).arr())[static_cast<size_t>(zoneNo - 1)], kZValue); }
std::string zoneId(const Value& w, int zoneNo) { return elText((*el(w, kWZones).arr())[static_cast<size_t>(zoneNo - 1)], kZId); }

// Loops until the window is answered: true for a click on a button, false for the close zones, or
// the value of an exit key's block. The chosen button stays in the window's parameters for the
// caller to read.
Value runOptions(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  if (!hasFlag(w, 'K')) rt::xpr::assignVariable(vars::kYDocopel, txt("wopt"));
  // Keys typed before the question appeared must not answer it. This is done once, so keys typed
  // during the loop are kept.
  c.clearTypeAhead();
  int count = static_cast<int>(captionsOf(w).size());
  auto moveTo = [&](int next) {
    int cur = currentButton(w);
    // Mouse movement within one button arrives here again and again; leaving early avoids
    // repainting it each time.
    if (next == cur || count == 0) return;
    paintButton(w, cur, false);
    el(el(w, kWParams), kOButton) = num(next);
    paintButton(w, next, true);
  };
  for (;;) {
    int k;
    // An event already stored in the window is handled first instead of reading a new one. The
    // mark is cleared so that it is used only once.
    if (elText(w, kWMouseAction) == "A" && mouseZone(w, "") != 0) {
      k = intOr(el(w, kWLastKey), 0);
      el(w, kWMouseAction) = txt("");
    } else {
      k = yInkey(0.0);
    }
    bool mouse = key::isMouseEvent(k);
    int zone = mouse ? mouseZone(w, "") : 0;
    std::string id = zone ? zoneId(w, zone) : "";
    bool press = k == key::kLeftDown || k == key::kLeftDouble;
    if (k == key::kMouseMove && id == "M") {
      moveTo(intOr(zoneValue(w, zone), 1));
    } else if (k == key::kLeftUp || k == key::kRightUp) {
    } else if (k == key::kLeft && count > 0) {
      // Left from the first button goes to the last.
      moveTo(currentButton(w) == 1 ? count : currentButton(w) - 1);
    } else if (k == key::kRight && count > 0) {
      // Wraps without a special case: with 3 buttons, 1 gives 1 % 3 + 1 = 2 and 3 gives 3 % 3 + 1
      // = 1.
      moveTo(currentButton(w) % count + 1);
    } else if (k == key::kHome && count > 0) {
      moveTo(1);
    } else if (k == key::kEnd && count > 0) {
      moveTo(count);
    } else if (press && id == "M") {
      moveTo(intOr(zoneValue(w, zone), 1));
      // A click on a button ends the window directly and does not run the block of the Enter key.
      el(w, kWMouseAction) = txt("E");
      return lgc(true);
    } else if (press && (id == "X" || id == "x")) {
      return lgc(false);
    } else if (press && id == "f") {
      functionKeyMenu(w);
    } else if (press && id == "?") {
      // The help button does what Shift F1 does in this window, and nothing when that key is not
      // defined.
      Value sf1 = findKey(el(w, kWFuncKeys), key::kShiftF1);
      if (sf1.isArray()) evalIf(el(sf1, kKBlock));
    } else if (Value ek = findKey(el(w, kWExitKeys), k); ek.isArray() && (!mouse || multiWindowUnderMouse({}, w) > 0)) {
      // The exit table comes after the tests above, so an entry for Left, Right, Home or End takes
      // effect only in a window without buttons. The block receives the window, and its value
      // becomes the answer.
      return evalIf(el(ek, kKBlock), {w});
    } else if (k == key::kMouseMove) {
      if (mousePresent()) paintBottomZones(el(w, kWZones));
    } else {
      beepKey();
    }
  }
}

const Value& optionsRunBlock() {
  static const Value b = nativeBlock(runOptions);
  return b;
}

// ===================================================================== Message windows
std::vector<std::string> messageLines(const Value& w) { return texts(el(w, kWData)); }

// Sizes the frame like optCreate1 but without a button area: three lines and a title need 3 + 2 +
// 2 = 7 rows. A window taller than the screen starts at row 0 instead of a negative one.
Value mesCreate1(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  auto lines = messageLines(w);
  bool titled = !el(w, kWTitle).isNil();
  int height = static_cast<int>(lines.size()) + 2 + (titled ? 2 : 0);
  int top = el(w, kWTop).isNumber() ? intOr(el(w, kWTop), 0) : std::max(0, (c.maxRow() - height) / 2);
  int width = static_cast<int>(elText(w, kWTitle).size());
  for (const auto& l : lines) width = std::max(width, static_cast<int>(l.size()));
  width = std::min(width + 4, c.maxCol() + 1);
  int left = el(w, kWLeft).isNumber() ? intOr(el(w, kWLeft), 0) : ((c.maxCol() + 1) - width) / 2;
  el(w, kWTop) = num(top);
  el(w, kWBottom) = num(top + height - 1);
  el(w, kWLeft) = num(left);
  el(w, kWRight) = num(left + width - 1);
  return {};
}

Value mesCreate2(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  auto lines = messageLines(w);
  int left = intOr(el(w, kWLeft), 0), right = intOr(el(w, kWRight), 0), top = intOr(el(w, kWTop), 0);
  int originRow = intOr(el(w, kWOriginRow), 0), originCol = intOr(el(w, kWOriginCol), 0);
  // The inverse of the width in mesCreate1: a longest line of 20 gives a frame 24 wide, say
  // columns 28 to 51, and 51 - 28 - 3 is 20 again.
  int inner = std::max(0, right - left - 1 - 2);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string l = lines[i];
    l.resize(static_cast<size_t>(inner), ' ');  // a line longer than the window is cut
    c.writeText(originRow + static_cast<int>(i), originCol + 1, l, slotAttr(kSlotNormal));
  }
  if (el(w, kWBottomLine).isNil()) el(w, kWBottomLine) = txt("Enter,ESC-revenire ...");
  // A double click ends the window as Enter does, using whatever block Enter has at this moment.
  // An entry the caller made for the double click is left in place.
  Value enter = findKey(el(w, kWExitKeys), key::kEnter);
  if (enter.isArray() && !findKey(el(w, kWExitKeys), key::kLeftDouble).isArray())
    setKeyInTable(el(w, kWExitKeys), newKey(num(key::kLeftDouble), {}, el(enter, kKBlock)));
  Value zones = Value::array();
  if (showsCloseBox(w))
    zones.arr()->push_back(arr({txt("X"), num(top), num(right - 3), num(top), num(right - 1), {}, lgc(true)}));
  if (mousePresent())
    buildBottomZones(zones, arr({arr({txt("?"), txt("Help")}), arr({txt("f"), txt("Fx")}), arr({txt("x"), txt("Esc")})}));
  el(w, kWZones) = zones;
  return {};
}

// Its result is true for the page buttons "d" and "u", false for the close zones, otherwise the
// value of the exit key's block. Which page comes next is decided in pageMessages, not here.
Value runMessage(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  if (!hasFlag(w, 'K')) rt::xpr::assignVariable(vars::kYDocopel, txt("wmes"));
  for (;;) {
    // Keys typed ahead are not carried into a help screen.
    c.clearTypeAhead();
    int k = yInkey(0.0);
    bool mouse = key::isMouseEvent(k);
    int zone = mouse ? mouseZone(w, "") : 0;
    std::string id = zone ? zoneId(w, zone) : "";
    bool press = k == key::kLeftDown || k == key::kLeftDouble;
    Value ek = findKey(el(w, kWExitKeys), k);
    if (press && (id == "X" || id == "x")) {
      // pageMessages reads the last key from the window after the run, to find the zone that was
      // clicked.
      el(w, kWLastKey) = num(k);
      return lgc(false);
    } else if (press && id == "f") {
      functionKeyMenu(w);
    } else if (press && id == "?") {
      Value sf1 = findKey(el(w, kWFuncKeys), key::kShiftF1);
      if (sf1.isArray()) evalIf(el(sf1, kKBlock));
    } else if (press && (id == "d" || id == "u")) {
      return lgc(true);
    } else if (k == key::kLeftDown && mouseInWindow(w) && c.leftButtonDown()) {
      // Tested after the buttons, so a press on one of them does not start a move. The button must
      // still be down, which leaves out a quick click.
      moveWindow(w, {});
    } else if (ek.isArray()) {
      return evalIf(el(ek, kKBlock), {w});
    } else if (mouse) {
      // Remaining mouse events pass without a signal; only refused keys reach beepKey.
      if (k == key::kMouseMove && mousePresent()) paintBottomZones(el(w, kWZones));
    } else {
      beepKey();
    }
  }
}

const Value& messageRunBlock() {
  static const Value b = nativeBlock(runMessage);
  return b;
}

// Parameters 4 and 5 are not passed on. newMessage gives newWindow NIL in those places, and
// mesCreate1 fills in bottom and right.
Value fnNewMessage(Args& a) { return newMessage(a[1], a[2], a[3], a[6], a[7], a[8]); }
Value fnMessages(Args& a) { return num(pageMessages(a[1], intOr(a[2], 1))); }
// The position is returned and also written back to the second parameter, so the next call can
// open the menu on the same line.
Value fnPMessages(Args& a) {
  int pos = helpMenuOf(a[1], intOr(a[2], 1));
  a.assign(2, num(pos));
  return num(pos);
}
Value fnHelp(Args& a) {
  showHelp(a[1], a[2], a[3], a[4]);
  return {};
}

Value fnNewOptions(Args& a) { return newOptions(a[1], a[2], a[3], a[6], a[7], a[8], a[9]); }

constexpr FunctionEntry kFunctions[] = {{"Y_NEWOPTIONS", fnNewOptions}, {"Y_NEWMESSAGE", fnNewMessage},
                                        {"Y_MESSAGES", fnMessages},     {"Y_PMESSAGES", fnPMessages},
                                        {"Y_HELP", fnHelp}};

}  // namespace

Value newOptions(const Value& flags, const Value& top, const Value& left, const Value& title, const Value& palette,
                 const Value& data, const Value& params) {
  Value w = newWindow(flags, top, left, {}, {}, title, palette, data, params.isArray() ? params : arr({num(1)}), {});
  setWindowType(w, 'o', optionsRunBlock());
  el(w, kWCreate1) = nativeBlock(optCreate1);
  el(w, kWCreate2) = nativeBlock(optCreate2);
  // Enter answers true, the same as a click on a button. Because it is an ordinary table entry, a
  // caller can replace its block.
  setKeyInTable(el(w, kWExitKeys), newKey(num(key::kEnter), txt("Enter      - Terminare cu acceptare optiune"),
                                          constBlock(lgc(true))));
  return w;
}

// ---- Message windows, the pager and the help menu
Value newMessage(const Value& flags, const Value& top, const Value& left, const Value& title, const Value& palette,
                 const Value& lines) {
  Value w = newWindow(flags, top, left, {}, {}, title, palette, lines.isArray() ? lines : Value::array(),
                      Value::array(), {});
  setWindowType(w, 'm', messageRunBlock());
  el(w, kWCreate1) = nativeBlock(mesCreate1);
  el(w, kWCreate2) = nativeBlock(mesCreate2);
  // Enter and Esc both answer false: a message offers no choice, and leaving it is the only
  // outcome.
  setKeyInTable(el(w, kWExitKeys), newKey(num(key::kEnter), txt("Enter      - Revenire"), constBlock(lgc(false))));
  setKeyInTable(el(w, kWExitKeys), newKey(num(key::kEsc), txt("Esc        - Revenire"), constBlock(lgc(false))));
  return w;
}

namespace {
// Recognises a button of the bottom line by its two rows, the last of the screen and the one
// above. The default of -1 keeps a zone without numbers from matching.
bool isBottomButton(const Value& z) {
  return intOr(el(z, kZTop), -1) == con().maxRow() - 1 && intOr(el(z, kZBottom), -1) == con().maxRow();
}
}  // namespace

// Returns the number, from 1, of the window shown last, or 0 when there is none to show. NIL
// entries keep their place in the numbering but are stepped over.
int pageMessages(const Value& windows, int start) {
  if (!windows.isArray()) return 0;
  const auto& ws = *windows.arr();
  int n = static_cast<int>(ws.size());
  std::vector<int> present;
  for (int i = 1; i <= n; ++i)
    if (!ws[static_cast<size_t>(i - 1)].isNil()) present.push_back(i);
  if (present.empty()) return 0;
  bool several = present.size() > 1;
  std::vector<int> added;
  if (several)
    for (int i : present) {
      const Value& w = ws[static_cast<size_t>(i - 1)];
      if (!w.isArray()) continue;
      setKeyInTable(exitKeys(w), newKey(num(key::kPgDn), txt("PgDn       - Pagina urmatoare"), constBlock(lgc(true))));
      setKeyInTable(exitKeys(w), newKey(num(key::kPgUp), txt("PgUp       - Pagina precedenta"), constBlock(lgc(true))));
      added.push_back(i);
    }
  Value prev = activeWindow();
  // The active window gives way to the pages and is activated again at the end, provided it is
  // still in the created state.
  deactivateWindow(false, false);
  auto step = [&](int from, int dir) {
    for (int m = 1; m <= n; ++m) {
      // Adding n before the second remainder is needed because % keeps the sign in C++. With n =
      // 4, going back from 1 gives -1, then 3, then window 4; going on from 4 gives window 1.
      int i = ((from - 1 + dir * m) % n + n) % n + 1;
      if (!ws[static_cast<size_t>(i - 1)].isNil()) return i;
    }
    return from;
  };
  // A start outside 1..n falls back to 1, and a start on a NIL entry moves on to the next window
  // present.
  int idx = start >= 1 && start <= n ? start : 1;
  if (ws[static_cast<size_t>(idx - 1)].isNil()) idx = step(idx, 1);
  int shown = idx;
  for (;;) {
    const Value& w = ws[static_cast<size_t>(idx - 1)];
    if (windowType(w) != 'm') fatal(2, "Nu este fereastra de tip: MESSAGE !");
    if (!mousePresent() && several)
      el(w, kWBottomLine) = txt("PgDn,PgUp-pagina urmatoare,precedenta, Enter,ESC-revenire ...");
    createWindow(w);
    if (mousePresent()) {
      Value zones = Value::array();
      if (el(w, kWZones).isArray())
        for (const auto& z : *el(w, kWZones).arr())
          if (!isBottomButton(z)) zones.arr()->push_back(z);
      ValueVector buttons;
      if (findKey(el(w, kWFuncKeys), key::kShiftF1).isArray()) buttons.push_back(arr({txt("?"), txt("Help")}));
      for (auto [id, label] : {std::pair{"f", "Fx"}, {"u", "<<"}, {"d", ">>"}, {"x", "Esc"}})
        buttons.push_back(arr({txt(id), txt(label)}));
      buildBottomZones(zones, arr(std::move(buttons)));
      el(w, kWZones) = zones;
    }
    activateWindow(w);
    runWindow();
    shown = idx;
    // Key and zone must be read before the window is deactivated and destroyed, since the lookup
    // works on its zones.
    int k = intOr(el(w, kWLastKey), 0);
    int zone = key::isMouseEvent(k) ? mouseZone(w, "") : 0;
    std::string id = zone ? zoneId(w, zone) : "";
    deactivateWindow(true, true);
    destroyWindow(w);
    if (!several) break;
    if (id == "X" || id == "x") break;
    if (k == key::kPgDn || id == "d") idx = step(idx, 1);
    else if (k == key::kPgUp || id == "u") idx = step(idx, -1);
    else if (k == key::kMouseMove) continue;
    else break;
  }
  for (int i : added) {
    const Value& w = ws[static_cast<size_t>(i - 1)];
    // A NIL block deletes the entry, so the page keys added above do not stay in the callers'
    // windows.
    setKeyInTable(exitKeys(w), newKey(num(key::kPgDn), {}, {}));
    setKeyInTable(exitKeys(w), newKey(num(key::kPgUp), {}, {}));
  }
  if (prev.isArray() && intOr(el(prev, kWState), 0) == kStateCreated) activateWindow(prev);
  return shown;
}

// Offers documentation commands first, then a separator, then the help windows, and returns the
// menu line to start on next time. A cancelled menu returns the position it was given.
int helpMenuOf(const Value& windows, int position) {
  auto& c = con();
  struct Line {
    std::string text;
    std::string command;  // general command to run; "" for a window or the separator
    int window = 0;       // index into windows
  };
  std::vector<Line> lines;
  auto gcmd = rt::xpr::findVariable(vars::kFilGcmd);
  if (gcmd && gcmd->isNumber()) {
    auto list = [](const char* prefix) {
      Value v = rt::xpr::callFunctionOr("GCMD_LIST", std::vector<Value>{txt(prefix)}, Value::array());
      return v.isArray() ? *v.arr() : ValueVector{};
    };
    auto nameOf = [](const Value& e) { return trimRight(elText(e, 2)); };
    auto codeOf = [](const Value& e) { return trim(elText(e, 1)); };
    for (auto [prefix, generic] : {std::pair{"DOCUTI", "Documentatie utilizare"}, {"DOCOPE", "Documentatie operare"}}) {
      auto l = list(prefix);
      // A single entry is shown under its own name, several under one common label; in both cases
      // the prefix itself is the command to run.
      if (l.size() == 1) lines.push_back({nameOf(l[0]), prefix});
      else if (!l.empty()) lines.push_back({generic, prefix});
    }
    for (const auto& e : list("DOCUM")) lines.push_back({nameOf(e), codeOf(e)});
    if (!lines.empty()) {
      size_t widest = 0;
      for (const auto& l : lines) widest = std::max(widest, l.text.size());
      lines.push_back({std::string(widest, '-'), ""});
    }
  }
  // Counts the separator too, so window lines begin right after this index.
  int docLines = static_cast<int>(lines.size());
  if (windows.isArray())
    for (size_t i = 0; i < windows.arr()->size(); ++i) {
      const Value& w = (*windows.arr())[i];
      if (w.isArray()) lines.push_back({elText(w, kWTitle), "", static_cast<int>(i) + 1});
    }
  int widest = 0;
  ValueVector items;
  for (const auto& l : lines) {
    widest = std::max(widest, static_cast<int>(l.text.size()));
    items.push_back(arr({txt(l.text), {}, {}, {}}));
  }
  int count = static_cast<int>(lines.size());
  int top = (c.maxRow() - (count + 4)) / 2;
  int left = (c.maxCol() - (widest + 2)) / 2;
  Value pd = newPullDown(txt("OHF"), num(top), num(left), {}, txt("Ajutor"), txt("HELP"), arr(std::move(items)),
                         arr({num(std::max(position, 1))}));
  if (!pd.isArray()) return position;
  setKeyInTable(el(pd, kWExitKeys), newKey(num(key::kEnter), txt("Enter      - Afisare ferestra ajutor"), constBlock(lgc(true))));
  setKeyInTable(el(pd, kWFuncKeys), newKey(num(key::kShiftF1), {}, {}));
  Value r = popupWindow(pd, {});
  int chosen = intOr(el(el(pd, kWParams), kPdLine), 0);
  if (!(r.isLogical() && r.logical()) || chosen < 1 || chosen > count) return position;
  const Line& l = lines[static_cast<size_t>(chosen - 1)];
  if (!l.command.empty()) {
    rt::xpr::callFunctionOr("GCMD_EXEC", std::vector<Value>{txt(l.command)}, {});
    return chosen;
  }
  // Neither a command nor a window, so this is the separator.
  if (l.window == 0) {
    beepKey();
    return chosen;
  }
  int shown = pageMessages(windows, l.window);
  for (int i = docLines; i < count; ++i)
    if (lines[static_cast<size_t>(i)].window == shown) return i + 1;
  return chosen;
}

// With NIL for row and col, mesCreate1 centres the window. The result of the popup is not used, as
// each way out of a plain message means the same.
void showHelp(const Value& row, const Value& col, const Value& title, const Value& lines) {
  Value w = newMessage(txt(""), row, col, title, txt("HELP"), lines);
  popupWindow(w, {});
}

void registerOptionFunctions() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace ui
