/*
 * Shows messages on the last screen row with their sounds, asks one-letter questions there and
 * keeps the batch list. showMessage either paints the text and may wait for a key or, in batch
 * mode, adds warnings and errors to a list that Y_MESBAT returns and Y_ERRBAT grades. query saves
 * the colour slot and cursor, then leaves the asking to buttonQuery or textQuery, which both loop
 * on yInkey and refuse keys through beepKey. Function-local statics keep the batch settings, the
 * last refused key and the wait note between calls, and resetMessages puts them back to their
 * defaults.
 */
#include "ui/ymes.hpp"

#include <cstdlib>

#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "runtime/xpr/text.hpp"
#include "ui/screen.hpp"
#include "ui/ui_int.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace ui {
namespace {

namespace key = rt::term::key;
using rt::term::CursorShape;
using rt::term::Rect;
using rt::xpr::FunctionEntry;

// Event mask of the waits on the bottom line: mouse movement and right
// releases are left out.
constexpr int kMaskNoMove = 238;

// With stopFirst the first warning or error ends in fatal; without it they collect in list. The
// on/off switch is not kept here but in the memvar that batchOn reads.
struct BatchState {
  bool stopFirst = false;
  Value hook;
  Value list = Value::array();
};
BatchState& batch() {
  static BatchState b;
  return b;
}

Rect bottomRow() { return Rect{con().maxRow(), 0, con().maxRow(), con().maxCol()}; }

// The variable is read again for each tone. Case and trailing blanks do not count, so "off "
// silences the sound too, and an unset variable leaves it on.
bool beepEnvOff() {
  const char* b = std::getenv("BEEP");
  return b && rt::xpr::upperAscii(trimRight(b)) == "OFF";
}

// A tone, or with the signals silenced a pause of 0.1 s that leaves any key
// waiting for the reader that follows.
void tone(double hz, double ticks, bool silent) {
  if (silent || beepEnvOff()) {
    con().waitForInput(100);
    return;
  }
  con().tone(hz, ticks);
}

// The warning flash of the bottom row: cells in the colour of the row's first
// cell turn to the WARNING colour (buttons keep theirs), then come back.
template <class F>
void withFlash(F&& sound) {
  auto& c = con();
  Rect r = bottomRow();
  std::string image = c.saveImage(r);
  // The image holds two bytes per cell with the colour second, so byte 1 is the colour of the
  // first cell and the loop below visits odd offsets only.
  std::uint8_t first = image.size() >= 2 ? static_cast<std::uint8_t>(image[1]) : 0;
  std::uint8_t warn = slotAttr(kSlotWarning);
  std::string flashed = image;
  for (size_t i = 1; i < flashed.size(); i += 2)
    if (static_cast<std::uint8_t>(flashed[i]) == first) flashed[i] = static_cast<char>(warn);
  c.restoreImage(r, flashed);
  c.refresh();
  sound();
  // The whole row comes back from the image taken at the start, so anything sound() wrote on this
  // row would be lost.
  c.restoreImage(r, image);
}

// Only the low byte of a key code survives: 27 gives CHR(27), but a code of 300 would give
// CHR(44).
std::string chrOf(int keyCode) { return std::string(1, static_cast<char>(keyCode & 0xFF)); }

// Centres a text on the row. With maxCol 79, 20 characters start at column (80 - 20) / 2 = 30; the
// length is capped at maxCol, so the result cannot become negative.
int messageColumn(size_t length) {
  int maxCol = con().maxCol();
  int len = static_cast<int>(std::min<size_t>(length, static_cast<size_t>(maxCol)));
  return ((maxCol + 1) - len) / 2;
}

}  // namespace

// A memvar that is missing or holds something other than a logical counts as batch mode off.
bool batchOn() {
  auto v = rt::xpr::findVariable(vars::kApelbat);
  return v && v->isLogical() && v->logical();
}

// A refused key costs no more than a keystroke. Keys typed ahead (a paste,
// a key held down) and refused one after another are one run and one tone:
// a refusal of the key read right after a refused key that found further
// keys waiting passes without a sound or a pause.
namespace {
struct RefusalRun {
  bool keysWaited = false;  // at the last refusal, further keys waited
  std::uint64_t key = 0;    // the number of the key refused last
};
RefusalRun& refusalRun() {
  static RefusalRun run;
  return run;
}
}  // namespace

void beepKey(bool silent) {
  RefusalRun& run = refusalRun();
  const std::uint64_t key = con().keysRead();
  // Example: key 7 is refused while more keys wait, so it sounds; if key 8 is refused next it
  // stays quiet. Had key 8 been accepted, a refusal of key 9 would sound again, because 9 is not 7
  // + 1.
  const bool inRun = run.keysWaited && key == run.key + 1;
  // The run is updated for quiet refusals too, otherwise the third refused key in a row would no
  // longer follow the stored number.
  run = {con().waitForInput(0), key};
  if (!inRun) withFlash([&] { tone(150, 1, silent); });
}
void beepWarning(bool silent) {
  withFlash([&] { tone(300, 5, silent); });
}
// Two tones without the flash of the bottom row, unlike the other two signals.
void beepError(bool silent) {
  tone(349, 3, silent);
  tone(300, 5, silent);
}

namespace {
struct WaitNote {
  bool shown = false;
  std::string before;  // the bottom line under the note
  std::string note;    // the bottom line with the note, as written
};
WaitNote& waitNote() {
  static WaitNote n;
  return n;
}
}  // namespace

void clearWaitNote() {
  WaitNote& n = waitNote();
  if (!n.shown) return;
  // Cleared before the comparison, so a note is dealt with once even when the row has changed
  // since and is left alone.
  n.shown = false;
  auto& c = con();
  Rect r = bottomRow();
  if (c.saveImage(r) == n.note) c.restoreImage(r, n.before);
}

void showWindowsOnly() {
  showMessage(kLevelError, "Pentru aceasta operatie utilizati versiunea Windows a programului !", num(0));
}

// Works in stages: batch list, painting and sound, then the optional wait. Each way out calls
// restoreState, which resets slot and cursor but not the row; the old row comes back only after a
// wait, so other messages stay visible.
Value showMessage(int level, const std::string& textIn, const Value& wait) {
  auto& c = con();
  // A new message ends the life of an earlier note; without this the key reader could still try to
  // put back the line from before that note.
  waitNote().shown = false;
  // The slot is computed from the level, so the help, warning and error slots must be numbered in
  // the order of MessageLevel.
  int prevSlot = setColourSlot(kSlotHelp + level);
  CursorShape prevShape = c.cursorShape();
  int prevRow = c.cursorRow(), prevCol = c.cursorCol();
  Rect r = bottomRow();
  std::string image = c.saveImage(r);
  auto restoreState = [&] {
    setColourSlot(prevSlot);
    c.setCursorShape(prevShape);
    c.setCursorPos(prevRow, prevCol);
  };
  auto& b = batch();
  if (batchOn() && level > 0 && !b.stopFirst) {
    b.list.arr()->push_back(txt((level == kLevelError ? "*** " : "*   ") + textIn));
    // The hook gets the text without the star prefix and runs after the message has joined the
    // list.
    if (b.hook.isBlock()) evalIf(b.hook, {txt(textIn)});
    restoreState();
    return {};
  }
  bool waits = !wait.isNil();
  // A wait without end is marked for the user: "Gata" with wait 0 is shown as "Gata ...". A wait
  // of 5 seconds leaves the text as it is.
  std::string text = waits && intOr(wait, 0) == 0 ? trimRight(textIn) + " ..." : textIn;
  if (static_cast<int>(text.size()) > c.maxCol() + 1) text.resize(static_cast<size_t>(c.maxCol() + 1));
  std::uint8_t attr = slotAttr(kSlotHelp + level);
  c.fill(r, ' ', attr);
  int col = messageColumn(text.size());
  int endCol = c.writeText(r.top, col, text, attr);
  if (batchOn() && level > 0 && b.stopFirst) {
    // Here the message is already painted, and slot and cursor are put back before fatal takes
    // over.
    if (b.hook.isBlock()) evalIf(b.hook, {txt(textIn)});
    restoreState();
    fatal(1, textIn);
  }
  if (level == kLevelError) beepError();
  else if (level == kLevelWarning) beepWarning();
  // The text must stay equal to the one fnMesWait passes, since this comparison is what makes
  // clearWaitNote work. The second image is taken after painting so that it can later be compared
  // with the row.
  if (!waits && level == kLevelHelp && textIn == "Asteptati !") waitNote() = {true, image, c.saveImage(r)};
  Value result = txt(" ");
  if (waits) {
    // Keys typed before the message appeared must not dismiss it unread.
    c.clearTypeAhead();
    c.setCursorShape(CursorShape::kNormal);
    // A text that fills the row ends one column past the edge, hence the limit on the cursor
    // column.
    c.setCursorPos(r.top, std::min(endCol, c.maxCol()));
    double secs = wait.isNumber() ? wait.num() : 0;
    int k = yInkey(secs <= 0 ? 0.0 : secs, "", kMaskNoMove);
    result = txt(chrOf(k));
    c.restoreImage(r, image);
  }
  restoreState();
  return result;
}

// ---- The query
namespace {

// The bracketed answer list at the end of a question ("[D/N] :", "[D,N]"),
// or npos when the question has none.
size_t bracketStart(const std::string& q, const std::string& letters) {
  // Also keeps buttonQuery from running with no letters, where its wrap-around would divide by
  // zero.
  if (letters.empty()) return std::string::npos;
  for (char sep : {'/', ','}) {
    std::string list = "[";
    for (size_t i = 0; i < letters.size(); ++i) {
      if (i) list += sep;
      list += letters[i];
    }
    list += "]";
    // The longer ending is tried first. For "Ok? [D/N] :" and letters "DN" the tail "[D/N] :" has
    // 7 of the 11 characters, so the result is 4 and the caller keeps "Ok? ".
    for (const std::string& tail : {list + " :", list}) {
      if (q.size() >= tail.size() && rt::xpr::upperAscii(q.substr(q.size() - tail.size())) == rt::xpr::upperAscii(tail))
        return q.size() - tail.size();
    }
  }
  return std::string::npos;
}

// Needs a non-empty *answer, which query provides. paint copies the marked letter into *answer
// each time, so after Esc it holds the last marked button.
bool buttonQuery(const std::string& q, const std::string& letters, std::string* answer) {
  auto& c = con();
  int row = c.maxRow();
  int col = std::max(0, (c.maxCol() + 1 - static_cast<int>(q.size()) - 1) / 2);
  c.writeText(row, col, q, slotAttr(kSlotNormal));
  // Buttons are three columns wide with one between them. With maxCol 79, "Ok?" starts at 38 and
  // the buttons at 42 and 46.
  int firstButton = col + static_cast<int>(q.size()) + 1;
  size_t current = letters.find((*answer)[0]);
  if (current == std::string::npos) current = 0;
  auto paint = [&] {
    for (size_t i = 0; i < letters.size(); ++i) {
      int bc = firstButton + 4 * static_cast<int>(i);
      if (i == current) c.writeText(row, bc, std::string("<") + letters[i] + ">", slotAttr(kSlotSelected));
      else c.writeText(row, bc, std::string(" ") + letters[i] + " ", slotAttr(kSlotUnselect));
    }
    *answer = std::string(1, letters[current]);
  };
  auto buttonAt = [&](int mrow, int mcol, bool lastRowOnly) -> int {
    // A press may also land on the row above the buttons, while mere movement must be on the
    // button row itself.
    if (mrow != row && (lastRowOnly || mrow != row - 1)) return -1;
    for (size_t i = 0; i < letters.size(); ++i) {
      int bc = firstButton + 4 * static_cast<int>(i);
      if (mcol >= bc && mcol <= bc + 2) return static_cast<int>(i);
    }
    return -1;
  };
  paint();
  for (;;) {
    int k = yInkey(0.0);
    if (k == key::kLeft) current = current == 0 ? letters.size() - 1 : current - 1;
    else if (k == key::kRight) current = (current + 1) % letters.size();
    else if (k == key::kHome) current = 0;
    else if (k == key::kEnd) current = letters.size() - 1;
    else if (k == key::kEnter) return true;
    else if (k == key::kEsc) return false;
    else if (k == key::kMouseMove) {
      int b = buttonAt(c.mouseRow(), c.mouseCol(), true);
      if (b < 0) continue;
      current = static_cast<size_t>(b);
    } else if (k == key::kLeftDown || k == key::kLeftDouble) {
      int b = buttonAt(c.mouseRow(), c.mouseCol(), false);
      if (b < 0) {
        beepKey();
        continue;
      }
      current = static_cast<size_t>(b);
      paint();
      c.refresh();
      // The pause lets the user see the chosen button marked before the question ends.
      c.clock().sleepMs(300);
      return true;
    } else if (k >= 32 && k <= 255 && letters.find(rt::xpr::upperAscii(chrOf(k))[0]) != std::string::npos) {
      current = letters.find(rt::xpr::upperAscii(chrOf(k))[0]);
      paint();
      c.refresh();
      c.clock().sleepMs(300);
      return true;
    } else {
      beepKey();
      continue;
    }
    paint();
  }
}

// Enter is accepted only while the shown letter is in the list; other characters are displayed but
// refused with a signal. With an empty list only Esc ends the loop.
bool textQuery(const std::string& question, const std::string& letters, std::string* answer) {
  auto& c = con();
  int row = c.maxRow();
  std::string q = trim(question) + " ";
  int col = std::max(0, (c.maxCol() + 1 - static_cast<int>(q.size()) - 1) / 2);
  c.writeText(row, col, q, slotAttr(kSlotNormal));
  int cell = col + static_cast<int>(q.size());
  bool valid = letters.find((*answer)[0]) != std::string::npos;
  auto show = [&] { c.writeText(row, cell, *answer, slotAttr(kSlotSelected)); };
  show();
  if (!valid) beepKey();
  c.setCursorShape(CursorShape::kNormal);
  for (;;) {
    c.setCursorPos(row, cell);
    int k = yInkey(0.0);
    if (k == key::kEsc) return false;
    if (k == key::kEnter) {
      if (valid) return true;
      beepKey();
    } else if (k >= 32 && k <= 127) {
      *answer = rt::xpr::upperAscii(chrOf(k));
      valid = letters.find((*answer)[0]) != std::string::npos;
      show();
      if (!valid) beepKey();
    } else if ((k == key::kLeftDown || k == key::kLeftDouble) && c.mouseRow() == row && c.mouseCol() == cell) {
      // A click on the answer cell becomes an Enter keystroke, which the next round of the loop
      // reads.
      if (valid) c.stuffKey(key::kEnter);
      else beepKey();
    } else if (k == key::kMouseMove || k == key::kLeftUp || k == key::kRightUp) {
      // mouse movement is ignored
    } else {
      beepKey();
    }
  }
}

}  // namespace

bool query(const std::string& question, const std::string& lettersIn, std::string* answer) {
  auto& c = con();
  std::string letters = rt::xpr::upperAscii(lettersIn);
  std::string first = answer && !answer->empty() ? rt::xpr::upperAscii(answer->substr(0, 1)) : " ";
  std::string ans = first;
  int prevSlot = setColourSlot(kSlotNormal);
  CursorShape prevShape = c.cursorShape();
  int prevRow = c.cursorRow(), prevCol = c.cursorCol();
  Rect r = bottomRow();
  c.fill(r, ' ', slotAttr(kSlotNormal));
  std::string q = trimRight(question);
  // Buttons need both a mouse and a recognised answer list at the end of the question; otherwise
  // the text form asks.
  size_t cut = mousePresent() ? bracketStart(q, letters) : std::string::npos;
  bool ok = cut != std::string::npos ? buttonQuery(trimRight(q.substr(0, cut)), letters, &ans)
                                      : textQuery(question, letters, &ans);
  setColourSlot(prevSlot);
  c.setCursorShape(prevShape);
  c.setCursorPos(prevRow, prevCol);
  // Written after a refusal as well, so callers must look at the return value before using the
  // letter.
  if (answer) *answer = ans;
  return ok;
}

// ---- Registered functions
namespace {

Value fnMesErr(Args& a) { return showMessage(kLevelError, a[1].isText() ? a[1].str() : "", a[2]); }
Value fnMesWar(Args& a) { return showMessage(kLevelWarning, a[1].isText() ? a[1].str() : "", a[2]); }
Value fnMesHlp(Args& a) { return showMessage(kLevelHelp, a[1].isText() ? a[1].str() : "", a[2]); }
Value fnMesWait(Args&) { return showMessage(kLevelHelp, "Asteptati !", {}); }

Value fnBeepKey(Args& a) {
  bool silent = a[1].isLogical() && a[1].logical();
  beepKey(silent);
  return a[1];
}
Value fnBeepWar(Args& a) {
  beepWarning(a[1].isLogical() && a[1].logical());
  return a[1];
}
Value fnBeepErr(Args& a) {
  beepError(a[1].isLogical() && a[1].logical());
  return a[1];
}

Value fnMesQry(Args& a) {
  std::string ans = a[3].isText() ? a[3].str() : "";
  bool ok = query(a[1].isText() ? a[1].str() : "", a[2].isText() ? a[2].str() : "", &ans);
  a.assign(3, txt(ans));
  return lgc(ok);
}

Value fnSetBat(Args& a) {
  auto cell = rt::xpr::findVariable(vars::kApelbat);
  if (!cell) return lgc(false);
  auto& b = batch();
  // Copied before the memvar is assigned, because the function returns the old state.
  Value prev = *cell;
  bool prevBatch = prev.isLogical() && prev.logical();
  bool changed = false;
  if (a[1].isLogical()) {
    *cell = a[1];
    if (a[1].logical() != prevBatch) changed = true;
    if (!a[1].logical()) {
      b.stopFirst = false;
      b.list = Value::array();
      b.hook = {};
    }
  }
  if (a[2].isLogical()) {
    if (a[2].logical() != b.stopFirst) changed = true;
    b.stopFirst = a[2].logical();
  }
  // Messages and hook belong to one mode setting. The hook from the third parameter is stored
  // after this step, or it would be wiped here.
  if (changed) {
    b.list = Value::array();
    b.hook = {};
  }
  if (a[3].isBlock()) b.hook = a[3];
  return prev.isLogical() ? prev : lgc(false);
}

Value fnGetBat(Args& a) {
  a.assign(2, lgc(batch().stopFirst));
  a.assign(3, batch().hook);
  return lgc(batchOn());
}

Value fnMesBat(Args& a) {
  auto& b = batch();
  if (batchOn() && a[1].isText()) {
    const std::string& t = a[1].str();
    // fnErrBat tells errors from warnings by these prefixes, so a text without one is not let into
    // the list.
    if (t.rfind("*** ", 0) != 0 && t.rfind("*   ", 0) != 0) fatal(1, "y_MesBat() -mesaj fara \"*\" in fata !");
    b.list.arr()->push_back(a[1]);
  }
  return b.list;
}

// Returns 0 for an empty list, 2 when some entry starts with "***" and 1 otherwise: {"*   a", "***
// b"} gives 2.
Value fnErrBat(Args&) {
  const auto& list = *batch().list.arr();
  if (list.empty()) return num(0);
  for (const auto& v : list)
    if (v.isText() && v.str().rfind("***", 0) == 0) return num(2);
  return num(1);
}

Value fnScrIsUnicode(Args&) { return lgc(false); }

Value fnUtVerWin(Args&) {
  showWindowsOnly();
  return lgc(false);
}

constexpr FunctionEntry kFunctions[] = {
    {"Y_MESERR", fnMesErr},   {"Y_MESWAR", fnMesWar},   {"Y_MESHLP", fnMesHlp},
    {"Y_MESWAIT", fnMesWait}, {"Y_BEEPKEY", fnBeepKey}, {"Y_BEEPWAR", fnBeepWar},
    {"Y_BEEPERR", fnBeepErr}, {"Y_MESQRY", fnMesQry},   {"Y_SETBAT", fnSetBat},
    {"Y_GETBAT", fnGetBat},   {"Y_MESBAT", fnMesBat},   {"Y_ERRBAT", fnErrBat},
    {"Y_SCRISUNICODE", fnScrIsUnicode}, {"Y_UTVERWIN", fnUtVerWin},
};

}  // namespace

void registerMessageFunctions() { rt::xpr::registerFunctions(kFunctions); }

namespace {
// Initialising this constant is what registers resetMessages; its value is not needed.
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kUi, "ui/ymes", resetMessages);
}  // namespace

void resetMessages() {
  batch() = BatchState{};
  waitNote() = {};
  refusalRun() = {};
}

}  // namespace ui
