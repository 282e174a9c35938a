/*
 * Keeps per-window and global tables of key definitions (code, help text, block) and reads
 * keyboard and mouse input against them. A raw read goes through xInkey, which filters mouse
 * releases and merges double clicks. yInkey builds on it: it looks a key up among the active
 * window's function keys, then the global ones, runs the block it finds and reads on, so callers
 * receive only keys without a running block. The same tables feed the help lists and a menu whose
 * chosen line runs its key's block. The global table and the on/off switches are module state
 * shared by all of these.
 */
#include "ui/ykeys.hpp"

#include <algorithm>

#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "runtime/xpr/text.hpp"
#include "ui/menu.hpp"
#include "ui/ui_int.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"

namespace ui {
namespace {

namespace key = rt::term::key;
using rt::xpr::FunctionEntry;

// The wait after a left press during which a double click replaces it.
constexpr double kDoubleClickWaitSeconds = 0.2;

// State shared by the reader, the tables and the menu. `global` is the table yInkey consults at
// the moment; `snapshot` is NIL except while globalOn is false.
struct KeyState {
  bool funcKeysOn = true;
  Value global = Value::array();
  Value snapshot;  // the full table while the global keys are switched off
  bool globalOn = true;
  WatchKeyStandIn watchStandIn;
};
KeyState& keys() {
  static KeyState s;
  return s;
}

// The "no such key" answer of setKeyInTable. Its code is NIL, so findKey can never match it.
Value emptyKeyDef() { return arr({Value{}, txt(""), Value{}}); }

// Copies the elements into a new array, so a caller that later changes its own definition does not
// change the table.
Value copyKeyDef(const Value& k) { return k.isArray() ? arr(*k.arr()) : emptyKeyDef(); }

// The table of the given window, or of the active one when `w` is NIL; ends
// the program when neither exists.
Value windowOrActive(const Value& w) {
  if (w.isArray()) return w;
  Value a = activeWindow();
  if (a.isNil()) fatal(2, "Nu exista fereastra activa !");
  return a;
}

// Returns the window's own table, not a copy: `t` refers to the window element, so a missing table
// is created in place and keys set through the result stay in the window.
Value keyTable(const Value& w, int elNo) {
  Value& t = el(w, elNo);
  if (!t.isArray()) t = Value::array();
  return t;
}

std::string readVarName() {
  Value v = rt::xpr::callFunctionOr("READVAR", {}, txt(""));
  return v.isText() ? v.str() : "";
}

void runKeyBlock(const Value& keyDef) {
  evalIf(el(keyDef, kKBlock), {txt(rt::xpr::procName(2)), num(rt::xpr::procLine(2)), txt(readVarName())});
}

}  // namespace

// A NIL block is meaningful: setKeyInTable takes such a definition as an order to remove the code.
Value newKey(const Value& code, const Value& help, const Value& block) {
  return arr({code, help.isNil() ? txt("") : help, block});
}

// Linear search; the first entry with the code wins, and entries without a numeric code are
// skipped. Gives NIL when nothing matches or `table` is no array.
Value findKey(const Value& table, int code) {
  if (!table.isArray()) return {};
  for (const auto& k : *table.arr())
    if (k.isArray() && el(k, kKCode).isNumber() && rt::xpr::toInt(el(k, kKCode).num()) == code) return k;
  return {};
}

// Adds, replaces or removes one key, keeping at most one entry per code it handles, and returns a
// copy of the former definition. Passing that copy back restores a replaced key. It does not undo
// an addition: the former definition then has a NIL code and is refused, so removal needs
// newKey(code, NIL, NIL).
Value setKeyInTable(const Value& table, const Value& keyDef) {
  if (!table.isArray() || !keyDef.isArray() || !el(keyDef, kKCode).isNumber()) return emptyKeyDef();
  int code = rt::xpr::toInt(el(keyDef, kKCode).num());
  auto& v = *table.arr();
  auto it = std::find_if(v.begin(), v.end(), [&](const Value& k) {
    return k.isArray() && el(k, kKCode).isNumber() && rt::xpr::toInt(el(k, kKCode).num()) == code;
  });
  // Must be copied before the erase or overwrite below, which destroys the old entry.
  Value previous = it != v.end() ? copyKeyDef(*it) : emptyKeyDef();
  bool remove = el(keyDef, kKBlock).isNil();
  if (remove) {
    if (it != v.end()) v.erase(it);
  } else if (it != v.end()) {
    *it = copyKeyDef(keyDef);
  } else {
    v.push_back(copyKeyDef(keyDef));
  }
  return previous;
}

Value exitKeys(const Value& w) { return keyTable(w, kWExitKeys); }
Value funcKeys(const Value& w) { return keyTable(w, kWFuncKeys); }
// The live table. switchGlobalKeys puts another array in its place, so a result kept across a
// switch no longer reaches the table in use.
Value globalKeys() { return keys().global; }

Value setGlobalKey(const Value& keyDef) {
  auto& s = keys();
  // While switched off the key also goes into the full table, so switching
  // back on does not lose it.
  if (!s.globalOn && s.snapshot.isArray()) setKeyInTable(s.snapshot, keyDef);
  // While the keys are off, just F9 and Ctrl F1 may enter the live table; other codes wait in the
  // snapshot and the caller gets the empty definition.
  if (!s.globalOn && keyDef.isArray()) {
    int code = intOr(el(keyDef, kKCode), 0);
    if (code != key::kF9 && code != key::kCtrlF1) return emptyKeyDef();
  }
  return setKeyInTable(s.global, keyDef);
}

// Swaps the live table for a reduced one and back, and returns the earlier state so the caller can
// restore it.
bool switchGlobalKeys(bool on) {
  auto& s = keys();
  bool prev = s.globalOn;
  // The test of globalOn matters: a second "off" in a row would otherwise snapshot the reduced
  // table and lose the full one.
  if (!on && s.globalOn) {
    // A fresh snapshot each time the keys go off: keys installed after an
    // earlier switch are kept.
    s.snapshot = arr(*s.global.arr());
    Value reduced = Value::array();
    for (int code : {key::kF9, key::kCtrlF1}) {
      Value k = findKey(s.global, code);
      if (k.isArray()) reduced.arr()->push_back(k);
    }
    s.global = reduced;
    s.globalOn = false;
  } else if (on && !s.globalOn) {
    if (s.snapshot.isArray()) s.global = s.snapshot;
    s.snapshot = {};
    s.globalOn = true;
  }
  return prev;
}

bool watchKey(std::string_view event) {
  if (keys().watchStandIn) keys().watchStandIn(event);
  return !event.starts_with("?");
}

void setWatchKeyStandIn(WatchKeyStandIn standIn) { keys().watchStandIn = std::move(standIn); }

bool functionKeysEnabled() { return keys().funcKeysOn; }
void enableFunctionKeys(bool on) { keys().funcKeysOn = on; }

// Reads one key between the Y_IDLE calls "<" and ">". Without `seconds` a mouse release ends the
// read with 0; with a positive value it does not extend the wait; with 0 the loop sets no deadline
// of its own.
int xInkey(std::optional<double> seconds, const std::string& flags, std::optional<int> eventMask) {
  auto& c = con();
  rt::xpr::callFunctionOr("Y_IDLE", std::vector<Value>{txt("<")}, {});
  if (seconds) clearWaitNote();  // waiting for the user: nothing is being done
  std::int64_t start = c.clock().nowMs();
  int k = 0;
  for (;;) {
    std::optional<double> wait = seconds;
    if (seconds && *seconds > 0) {
      // Recomputed on each pass so the total stays within the limit: with 2 seconds asked and a
      // release after 0.5, the next read waits 1.5.
      double left = *seconds - static_cast<double>(c.clock().nowMs() - start) / 1000.0;
      if (left <= 0) break;
      wait = left;
    }
    k = c.inkey(wait, eventMask);
    if (k == key::kLeftUp) {
      k = 0;
      if (!seconds) break;
      continue;  // a release is never returned; the read goes on
    }
    break;
  }
  // A left press is held back for up to 200 ms to see whether it becomes a double click; "*" in
  // the flags skips this. For a release at 60 ms and a double click at 150 ms, the release is
  // passed over and the double click returned. Move events are masked out so that they do not take
  // part.
  if (k == key::kLeftDown && flags.find('*') == std::string::npos) {
    int mask = eventMask.value_or(c.eventMask()) & ~rt::term::kEventMove;
    std::int64_t until = c.clock().nowMs() + static_cast<std::int64_t>(kDoubleClickWaitSeconds * 1000);
    for (;;) {
      std::int64_t left = until - c.clock().nowMs();
      if (left <= 0) break;
      int k2 = c.inkey(static_cast<double>(left) / 1000.0, mask);
      if (k2 == 0) break;
      if (k2 == key::kLeftDouble) {
        k = k2;
        break;
      }
    }
    // The extra reads above may have left another code as the console's last key, so the returned
    // one is set again.
    c.setLastKey(k);
  }
  rt::xpr::callFunctionOr("Y_IDLE", std::vector<Value>{txt(">")}, {});
  return k;
}

// Each handled key starts a new read with the full `seconds`: with 5 asked and a function key at
// 4, the wait begins again at 5. A result of 0 means no key came.
int yInkey(std::optional<double> seconds, const std::string& flags, std::optional<int> eventMask) {
  for (;;) {
    int k = xInkey(seconds, flags, eventMask);
    if (k == 0) return 0;
    // Asked anew on every pass, because a key block may have changed the active window.
    Value w = activeWindow();
    // Stored before the lookup, so a block that runs below already finds its own key here.
    if (w.isArray()) el(w, kWLastKey) = num(k);
    // With function keys off, as during functionKeyMenu, the key goes straight back to the caller.
    if (keys().funcKeysOn) {
      Value fk = w.isArray() ? findKey(el(w, kWFuncKeys), k) : Value{};
      if (fk.isArray() && el(fk, kKBlock).isBlock()) {
        // A logical false here means the window is not ready: its function key is used up with a
        // beep instead of running. Global keys are not held back by this.
        const Value& stable = el(w, kWStable);
        if (stable.isLogical() && !stable.logical()) beepKey();  // a browse still painting
        else runKeyBlock(fk);
        continue;
      }
      Value gk = findKey(keys().global, k);
      if (gk.isArray() && el(gk, kKBlock).isBlock()) {
        runKeyBlock(gk);
        continue;
      }
    }
    return k;
  }
}

// ---- Key help lists
std::vector<std::string> sortKeyHelp(const std::vector<std::string>& lines) {
  // Sorts by a derived key but returns the lines unchanged. Alt-plus-one-character lines skip the
  // sort and follow at the end in their given order.
  std::vector<std::pair<std::string, std::string>> sorted;
  std::vector<std::string> altLetters;
  for (const auto& line : lines) {
    // Matches "Alt X ..." with a blank after the single character; "Alt F5 ..." has '5' there and
    // is sorted with the F keys.
    if (line.size() >= 6 && rt::xpr::upperAscii(line.substr(0, 4)) == "ALT " && line[5] == ' ') {
      altLetters.push_back(line);
      continue;
    }
    // Words of the line.
    std::vector<std::pair<size_t, size_t>> words;  // start, end
    for (size_t i = 0; i < line.size();) {
      while (i < line.size() && line[i] == ' ') ++i;
      if (i >= line.size()) break;
      size_t j = i;
      while (j < line.size() && line[j] != ' ') ++j;
      words.push_back({i, j});
      i = j;
    }
    std::string sortKey = line;
    // Moves the modifier behind the key name, so "Shift F5 - Help" sorts as "F5 11111 - Help".
    // Variants of one key thus stand together: plain, Shift, Ctrl, Alt. Lines of one or two words
    // keep their text as the key.
    if (words.size() > 2) {
      std::string first = rt::xpr::upperAscii(line.substr(words[0].first, words[0].second - words[0].first));
      const char* mark = first == "SHIFT" ? "11111" : first == "CTRL" ? "2222" : first == "ALT" ? "333" : nullptr;
      if (mark)
        sortKey = line.substr(words[1].first, words[1].second - words[1].first) + " " + mark +
                  line.substr(words[1].second);
    }
    // Pads one-digit F keys: "F5 ..." becomes "F 5 ..." and sorts before "F10 ...", since a blank
    // precedes '1'.
    if (sortKey.size() >= 3 && sortKey[0] == 'F' && sortKey[1] >= '0' && sortKey[1] <= '9' && sortKey[2] == ' ')
      sortKey.insert(1, " ");
    sorted.push_back({sortKey, line});
  }
  // Compares the derived key alone; being stable, it leaves lines with equal keys in table order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (auto& p : sorted) out.push_back(p.second);
  out.insert(out.end(), altLetters.begin(), altLetters.end());
  return out;
}

namespace {
// A key with blank help works but is not listed.
void collectHelp(const Value& table, std::vector<std::string>& out) {
  if (!table.isArray()) return;
  for (const auto& k : *table.arr()) {
    std::string h = elText(k, kKHelp);
    if (!trim(h).empty()) out.push_back(h);
  }
}
}  // namespace

std::vector<std::string> exitKeyHelp(const Value& w) {
  std::vector<std::string> lines;
  if (w.isArray()) collectHelp(el(w, kWExitKeys), lines);
  return sortKeyHelp(lines);
}

// A global key whose code the window defines itself is left out, matching yInkey, where the
// window's block takes precedence.
std::vector<std::string> funcKeyHelp(const Value& w) {
  std::vector<std::string> lines;
  Value own = w.isArray() ? el(w, kWFuncKeys) : Value{};
  for (const auto& k : *keys().global.arr()) {
    if (findKey(own, intOr(el(k, kKCode), 0)).isArray()) continue;
    std::string h = elText(k, kKHelp);
    if (!trim(h).empty()) lines.push_back(h);
  }
  collectHelp(own, lines);
  return sortKeyHelp(lines);
}

namespace {

Value helpWindow(const std::string& title, const std::vector<std::string>& lines) {
  if (lines.empty()) return {};
  ValueVector ls;
  for (const auto& l : lines) ls.push_back(txt(l));
  Value w = newMessage(txt("O"), {}, {}, txt(title), txt("HELP"), arr(std::move(ls)));
  // The NIL block removes Shift F1 from the help window's own function keys.
  if (w.isArray()) setKeyInTable(el(w, kWFuncKeys), newKey(num(key::kShiftF1), {}, {}));
  return w;
}

Value fnNewKey(Args& a) { return newKey(a[1], a[2], a[3]); }
Value fnSetExitKey(Args& a) { return setKeyInTable(exitKeys(windowOrActive(a[1])), a[2]); }
Value fnSetFuncKey(Args& a) { return setKeyInTable(funcKeys(windowOrActive(a[1])), a[2]); }
Value fnSetGlobalKey(Args& a) { return setGlobalKey(a[1]); }

// Argument `refArg` receives the definition on a match and stays untouched otherwise.
Value isKeyIn(Args& a, const Value& table, const Value& code, int refArg) {
  if (!code.isNumber()) return lgc(false);
  Value k = findKey(table, rt::xpr::toInt(code.num()));
  if (k.isArray()) a.assign(refArg, k);
  return lgc(k.isArray());
}
// Without a window this answers false, whereas fnSetExitKey ends the program through
// windowOrActive.
Value fnIsExitKey(Args& a) {
  Value w = a[1].isArray() ? a[1] : activeWindow();
  if (!w.isArray()) return lgc(false);
  return isKeyIn(a, el(w, kWExitKeys), a[2], 3);
}
Value fnIsFuncKey(Args& a) {
  Value w = a[1].isArray() ? a[1] : activeWindow();
  if (!w.isArray()) return lgc(false);
  return isKeyIn(a, el(w, kWFuncKeys), a[2], 3);
}
Value fnIsGlobalKey(Args& a) { return isKeyIn(a, keys().global, a[1], 2); }

std::string flagsArg(const Value& v) { return v.isText() ? v.str() : ""; }

Value fnYInkey(Args& a) { return num(yInkey(secondsArg(a[1]), flagsArg(a[2]))); }
Value fnXInkey(Args& a) { return num(xInkey(secondsArg(a[1]), flagsArg(a[2]))); }
Value fnInkeyNm(Args& a) { return num(yInkey(secondsArg(a[1]), "", 238)); }
Value fnMLeftDown(Args&) { return lgc(con().leftButtonDown()); }
Value fnWatchKey(Args& a) { return lgc(watchKey(a[1].isText() ? a[1].str() : std::string())); }
Value fnSwichGlobalKeys(Args& a) {
  bool prev = keys().globalOn;
  // An argument that is not logical changes nothing, so the call just reports the state.
  if (a[1].isLogical()) switchGlobalKeys(a[1].logical());
  return lgc(prev);
}

Value fnHlpExitKeys(Args& a) { return exitKeyHelpWindow(a[1]); }
Value fnHlpFuncKeys(Args& a) { return funcKeyHelpWindow(a[1]); }
Value fnFx(Args& a) { return lgc(functionKeyMenu(a[1])); }

}  // namespace

Value exitKeyHelpWindow(const Value& window) {
  Value w = window.isArray() ? window : currentWindow();
  if (!w.isArray()) return {};
  return helpWindow("Taste de iesire", exitKeyHelp(w));
}

// Without a window the global keys are still listed; exitKeyHelpWindow returns NIL in that case.
Value funcKeyHelpWindow(const Value& window) {
  Value w = window.isArray() ? window : currentWindow();
  return helpWindow("Taste functionale", funcKeyHelp(w));
}

// Shows global keys not overridden by the window, then the window's own, in table order. Returns
// true when a line was picked, after evaluating its block.
bool functionKeyMenu(const Value& window) {
  Value w = window.isArray() ? window : currentWindow();
  Value own = w.isArray() ? el(w, kWFuncKeys) : Value{};
  ValueVector lines;
  auto add = [&](const Value& k) {
    std::string h = elText(k, kKHelp);
    if (trim(h).empty()) return;
    // The block sits in element 2 of the item, where it is fetched again after the menu closes.
    lines.push_back(arr({txt(h), el(k, kKBlock), Value{}, el(k, kKCode)}));
  };
  for (const auto& k : *keys().global.arr())
    if (!findKey(own, intOr(el(k, kKCode), 0)).isArray()) add(k);
  if (own.isArray())
    for (const auto& k : *own.arr()) add(k);
  // Taken before `lines` is moved into the menu.
  size_t count = lines.size();
  Value pd = newPullDown(txt("OF"), {}, {}, {}, txt("Taste functionale"), txt("HELP"), arr(std::move(lines)), arr({num(1)}));
  // Enter, press and double click each carry a block yielding true, the result tested after the
  // pop-up. The two mouse keys have no help and so stay out of the key list.
  setKeyInTable(el(pd, kWExitKeys), newKey(num(key::kEnter), txt("Enter      - Selectare optiune"), constBlock(lgc(true))));
  setKeyInTable(el(pd, kWExitKeys), newKey(num(key::kLeftDown), {}, constBlock(lgc(true))));
  setKeyInTable(el(pd, kWExitKeys), newKey(num(key::kLeftDouble), {}, constBlock(lgc(true))));
  // Keys pressed in the menu must reach it as plain keys, not run blocks. The switch is turned on
  // again on both ways out, and before the chosen block runs, so that block has function keys
  // available.
  enableFunctionKeys(false);
  Value r;
  try {
    r = popupWindow(pd, {});
  } catch (...) {
    enableFunctionKeys(true);
    throw;
  }
  enableFunctionKeys(true);
  int line = intOr(el(el(pd, kWParams), 1), 0);
  if (r.isLogical() && r.logical() && line >= 1 && static_cast<size_t>(line) <= count) {
    Value item = (*el(pd, kWData).arr())[static_cast<size_t>(line - 1)];
    evalIf(el(item, 2), {txt(rt::xpr::procName(1)), num(rt::xpr::procLine(1)), txt(readVarName())});
    return true;
  }
  return false;
}

namespace {

// Names under which the functions can be called at run time; a new one needs an entry here to be
// registered.
constexpr FunctionEntry kFunctions[] = {
    {"Y_NEWKEY", fnNewKey},
    {"Y_SETEXITKEY", fnSetExitKey},
    {"Y_SETFUNCKEY", fnSetFuncKey},
    {"Y_SETGLOBALKEY", fnSetGlobalKey},
    {"Y_ISEXITKEY", fnIsExitKey},
    {"Y_ISFUNCKEY", fnIsFuncKey},
    {"Y_ISGLOBALKEY", fnIsGlobalKey},
    {"Y_INKEY", fnYInkey},
    {"X_INKEY", fnXInkey},
    {"INKEYNM", fnInkeyNm},
    {"Y_MLEFTDOWN", fnMLeftDown},
    {"Y_WATCHKEY", fnWatchKey},
    {"Y_SWICHGLOBALKEYS", fnSwichGlobalKeys},
    {"Y_HLPEXITKEYS", fnHlpExitKeys},
    {"Y_HLPFUNCKEYS", fnHlpFuncKeys},
    {"Y_FX", fnFx},
};

}  // namespace

void registerKeyFunctions() { rt::xpr::registerFunctions(kFunctions); }

namespace {
// The value is unused; initialising it at program start is what registers resetKeys.
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kUi, "ui/ykeys", resetKeys);
}  // namespace

void resetKeys() { keys() = KeyState{}; }

}  // namespace ui
