/*
 * A pocket calculator in a pop-up window, working on one pending operation and a number being
 * typed. CalcState does the arithmetic, calcRun turns keys and clicks into calls on it, and
 * calculator() runs the window in a loop: it moves it with the arrow keys and, on Enter, sends the
 * result as keystrokes to the field, browse column or text window that was active. One CalcModule
 * holds the state for every calculator window, so the numbers survive both a move and a closed
 * window until resetCalculator. calculator() must set returnMode before the window pops up,
 * because the creation and run steps read it.
 */
#include "editors/ycalc.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editors/editors_int.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "runtime/xpr/transform.hpp"
#include "ui/records.hpp"
#include "ui/screen.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace editors {

namespace key = rt::term::key;
using rt::term::Rect;
using rt::xpr::ValueVector;
using ui::el;
using ui::elText;

// ===================================================================== arithmetic
namespace {
constexpr int kMaxIntegerDigits = 10;
constexpr int kMaxDecimals = 6;
// Limit for numbers read from the screen; 10000000000 itself still passes, although typing stops
// at ten digits.
constexpr double kMaxReadValue = 10000000000.0;

// Rounds the magnitude and then puts the sign back, so both signs round alike. A tiny negative
// such as -0.0000001 becomes -0.0, which is why the text forms below turn "-0" into "0".
double round6(double v) {
  double r = std::round(std::fabs(v) * 1e6) / 1e6;
  return v < 0 ? -r : r;
}
}  // namespace

// Adds one character to the entry, or returns false and leaves it unchanged. A comma counts as the
// point, and a second point is refused. The limit depends on where the typing is: without a point
// the whole text may have 10 characters, after it only the decimals are counted. So "1234567890"
// refuses an eleventh digit but still takes a point and six decimals.
bool CalcState::type(char c) {
  if (c == ',') c = '.';
  size_t dot = entry.find('.');
  if (c == '.') {
    if (dot != std::string::npos) return false;
    entry += '.';
    return true;
  }
  if (c < '0' || c > '9') return false;
  if (dot == std::string::npos ? static_cast<int>(entry.size()) >= kMaxIntegerDigits
                               : static_cast<int>(entry.size() - dot - 1) >= kMaxDecimals)
    return false;
  entry += c;
  return true;
}

void CalcState::backspace() {
  if (!entry.empty()) entry.pop_back();
}

void CalcState::clear() {
  accumulator.reset();
  op.clear();
  entry.clear();
}

// A lone "." has no digits for strtod to convert, so it reads as 0, like an empty entry.
double CalcState::entryValue() const { return entry.empty() ? 0 : std::strtod(entry.c_str(), nullptr); }

void CalcState::memoryStore() {
  double v = entryValue();
  // An entry that is empty or worth 0 gives way to the accumulator, and with no accumulator the
  // memory becomes 0.
  memory = v != 0 ? v : accumulator.value_or(0);
}

// Replaces the entry with the memory as text, without trailing zeros: 2.5 prints as "2.500000" and
// becomes "2.5". Digits typed afterwards are appended to that text under the limits of type().
void CalcState::memoryRecall() {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", memory);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  entry = s;
}

void CalcState::memoryAdd() {
  double v = entryValue();
  if (v != 0) memory += v;
  else if (accumulator) memory += *accumulator;
}

void CalcState::memorySubtract() {
  // Tests the text, not the value: a typed 0 subtracts 0 here, while in memoryAdd a typed 0 falls
  // through to the accumulator.
  if (!entry.empty()) memory -= entryValue();
  else if (accumulator) memory -= *accumulator;
}

// Carries out the pending operation on the accumulator and the entry, then makes opKey the pending
// one; '\r' leaves none pending. For 2 + 3 Enter, "+" stores 2 and waits, and Enter adds 3, giving
// 5 with no operation. The first call has no accumulator yet and just moves the entry into it.
bool CalcState::apply(char opKey) {
  std::string next = opKey == '\r' ? "" : std::string(1, opKey);
  double v = entryValue();
  if (!accumulator) {
    accumulator = v;
  } else if (op == "+") {
    accumulator = *accumulator + v;
  } else if (op == "-") {
    accumulator = *accumulator - v;
  } else if (op == "*") {
    accumulator = *accumulator * v;
  } else if (op == "/") {
    // Leaves before any member changes, so the accumulator, the "/" and the entry are all still
    // there and the divisor can be corrected.
    if (v == 0) return false;
    accumulator = *accumulator / v;
  } else if (op == "%") {
    // Percent of the accumulator: 200 % 15 gives 200 * 15 / 100 = 30.
    accumulator = *accumulator * v / 100;
  } else if (!entry.empty()) {
    // No operation pending: the accumulator holds a finished result, and a
    // number typed now begins a new calculation instead of being lost.
    accumulator = v;
  }
  // Rounding each result keeps binary residue from building up: 0.1 + 0.2 is stored as 0.3 to six
  // decimals.
  accumulator = round6(*accumulator);
  op = next;
  entry.clear();
  return true;
}

// ===================================================================== window
namespace {

using namespace detail;

constexpr int kHeightRows = 22;
constexpr int kWidthCols = 27;

// One key on the window. The label's length also sets the width of the click area, and value is
// the character that a click feeds into calcRun, the same one the keyboard would give.
struct Button {
  int row, col, bottom;  // relative to the window; bottom row of a tall key
  const char* label;
  char value;
};
// The tall keys "+", "=" and "." cover several rows; paintAll chooses the row that carries their
// sign, so a change to their rows here needs the same change there.
constexpr Button kButtons[] = {
    {6, 3, 6, "    C    ", 'C'}, {8, 3, 8, "MS ", 'W'},  {8, 9, 8, "MR ", 'M'},   {8, 15, 8, "M+ ", 'P'},
    {8, 21, 8, "M- ", 'S'},      {10, 3, 10, " % ", '%'}, {10, 9, 10, " / ", '/'}, {10, 15, 10, " * ", '*'},
    {10, 21, 10, " - ", '-'},    {12, 3, 12, " 7 ", '7'}, {12, 9, 12, " 8 ", '8'}, {12, 15, 12, " 9 ", '9'},
    {12, 21, 14, "   ", '+'},    {14, 3, 14, " 4 ", '4'}, {14, 9, 14, " 5 ", '5'}, {14, 15, 14, " 6 ", '6'},
    {16, 3, 16, " 1 ", '1'},     {16, 9, 16, " 2 ", '2'}, {16, 15, 16, " 3 ", '3'}, {16, 21, 18, "   ", '='},
    {18, 3, 18, "    0    ", '0'}, {17, 15, 18, " . ", '.'}, {20, 3, 20, "R-Citire de pe ecran ", 'R'},
};

// State shared by all calculator windows. lastKey is how calcRun tells calculator() which key
// ended it, and open guards against a second call while one is running.
struct CalcModule {
  Value window;
  CalcState state;
  bool open = false;
  bool returnMode = false;
  int lastKey = 0;
  Value helpPosition = num(1);
};
CalcModule& mod() {
  static CalcModule m;
  return m;
}

int wTop(const Value& w) { return intOr(el(w, ui::kWTop), 0); }
int wLeft(const Value& w) { return intOr(el(w, ui::kWLeft), 0); }

// Always 20 characters, so a repaint covers the previous number. Six decimals and the point take
// 7, leaving 13 for sign and integer digits; anything longer shows as asterisks.
std::string accumulatorText(const CalcState& s) {
  if (!s.accumulator) return std::string(20, ' ');
  char buf[64];
  std::snprintf(buf, sizeof buf, "%20.6f", *s.accumulator);
  std::string t = buf;
  return t.size() > 20 ? std::string(20, '*') : t;
}

void paintDisplay(const Value& w) {
  auto& c = rt::term::console();
  const CalcState& s = mod().state;
  int top = wTop(w), left = wLeft(w);
  std::uint8_t attr = ui::slotAttr(ui::kSlotSelected);
  c.writeText(top + 2, left + 3, accumulatorText(s), attr);
  // A blank is written when nothing is pending, to wipe the previous sign; the same goes for the
  // "M" mark below.
  std::string op = s.op.empty() ? " " : s.op;
  c.writeText(top + 2, left + 23, op, attr);
  c.writeText(top + 3, left + 3, s.memory != 0 ? "M" : " ", attr);
  std::string e = s.entry;
  // Only the last 18 characters fit, so a longer entry shows its end, where typing goes on.
  if (e.size() > 18) e = e.substr(e.size() - 18);
  // The entry ends at column 21; the two columns after it are blanked too,
  // since the division message covers the row up to column 23.
  c.writeText(top + 3, left + 4, std::string(18 - e.size(), ' ') + e + "  ", attr);
}

void paintAll(const Value& w) {
  auto& c = rt::term::console();
  int top = wTop(w), left = wLeft(w);
  c.box(Rect{top + 1, left + 2, top + 4, left + 24}, rt::term::kBoxSingle, ui::slotAttr(ui::kSlotUnselect));
  c.fill(Rect{top + 2, left + 3, top + 3, left + 23}, ' ', ui::slotAttr(ui::kSlotSelected));
  std::uint8_t key = ui::slotAttr(ui::kSlotUnselect);
  for (const Button& b : kButtons)
    for (int r = b.row; r <= b.bottom; ++r) {
      std::string label = b.label;
      // The tall keys have blank labels in the table: "+" shows on the middle one of rows 12 to 14
      // and "=" on the middle one of 16 to 18. The point is blanked on row 17 and so shows on row
      // 18 only.
      if (b.value == '+' && r == 13) label = " + ";
      if (b.value == '=' && r == 17) label = " = ";
      if (b.value == '.' && r == 17) label = "   ";
      c.writeText(top + r, left + b.col, label, key);
    }
  paintDisplay(w);
}

Value calcCreate1(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = rt::term::console();
  // The window fits the screen: its limits follow its real height.
  placeFixedWindow(w, kHeightRows, kWidthCols, c.maxRow() - (kHeightRows - 1));
  el(w, ui::kWCursor) = num(1);
  el(w, ui::kWBottomLine) = txt("Shift F1-ajutor, Esc-revenire");
  return {};
}

// Builds the click zones, one for each key, and paints the window. The coordinates are absolute,
// so they are right only for the place the window has now. Key ids get a "b" in front, which keeps
// the memory key "bS" apart from the bottom line's Enter zone "S".
Value calcCreate2(std::span<const Value> a) {
  const Value& w = a[0];
  int top = wTop(w), left = wLeft(w);
  ValueVector zones;
  for (const Button& b : kButtons)
    zones.push_back(arr({txt(std::string("b") + b.value), num(top + b.row), num(left + b.col), num(top + b.bottom),
                         num(left + b.col + static_cast<int>(std::string(b.label).size()) - 1), txt(std::string(1, b.value)),
                         Value::logical(true)}));
  Value z = arr(std::move(zones));
  if (ui::mousePresent()) {
    ValueVector bs{arr({txt("?"), txt("Help")}), arr({txt("f"), txt("Fx")})};
    // The Enter zone is offered only when there is somewhere to send the result.
    if (mod().returnMode) bs.push_back(arr({txt("S"), txt("Enter")}));
    bs.push_back(arr({txt("x"), txt("Esc")}));
    ui::buildBottomZones(z, arr(std::move(bs)));
  }
  addCloseBox(w, z);
  el(w, ui::kWZones) = z;
  paintAll(w);
  return {};
}

// The page on moving is added only for the window of calculator(), since that is where the arrow
// keys are exit keys that shift it.
void keyHelp(const Value& w, bool withMoves) {
  std::vector<Value> pages{helpPage(
      "Taste de operare ale calculatorului",
      {"INTRODUCERE NUMAR:", "  0..9       - cifre", "  .          - punctul zecimal", "OPERATII:",
       "  +          - adunare", "  -          - scadere", "  *          - inmultire", "  /          - impartire",
       "  %          - procent", "EFECTUARE OPERATIE:", "  Enter      - efectueaza operatia dintre acumulator si",
       "               numarul introdus; rezultatul in acumulator", "STERGERE:",
       "  BackSpace  - ultimul caracter introdus", "  C          - acumulatorul, operatia si numarul introdus"})};
  if (withMoves)
    pages.push_back(helpPage("Taste pentru mutarea calculatorului",
                             {"\x18          - cu un rind mai sus", "\x19          - cu un rind mai jos",
                              "\x1B          - cu o coloana la stinga", "\x1A          - cu o coloana la dreapta",
                              "Home       - in coltul stinga-sus", "End        - in coltul dreapta-jos",
                              "PgUp       - la marginea de sus", "PgDn       - la marginea de jos"}));
  showKeyHelp(w, pages, mod().helpPosition);
}

// Reads the number under a click anywhere on the screen.
void readFromScreen(const Value& w) {
  auto& c = rt::term::console();
  Value shown = ui::showMessage(ui::kLevelHelp, "Click pe numarul care se citeste, Esc abandon ...", {});
  (void)shown;
  for (;;) {
    int k = ui::xInkey(0.0, "", rt::term::kEventAll);
    if (k == key::kEsc) return;
    if (k != key::kLeftDown) continue;
    int row = c.mouseRow(), col = c.mouseCol();
    std::string line = c.textAt(row, 0, c.maxCol() + 1);
    auto isNumChar = [](char ch) { return (ch >= '0' && ch <= '9') || ch == '.' || ch == ','; };
    // A click beside a number ends the reading with a beep; it does not wait for another click.
    if (col >= static_cast<int>(line.size()) || !isNumChar(line[static_cast<size_t>(col)])) return ui::beepKey();
    // Goes back to the start of the run of digits, points and commas, so a click on any character
    // of a number reads it from its beginning.
    int from = col;
    while (from > 0 && isNumChar(line[static_cast<size_t>(from - 1)])) --from;
    std::string digits;
    bool dot = false;
    for (int i = from; i < static_cast<int>(line.size()) && isNumChar(line[static_cast<size_t>(i)]); ++i) {
      char ch = line[static_cast<size_t>(i)];
      // Commas are dropped and a second point ends the number: "1,234.50" gives 1234.50 and
      // "12.03.95" gives 12.03. A minus sign is not part of the run, so the number is read without
      // it.
      if (ch == ',') continue;
      if (ch == '.') {
        if (dot) break;
        dot = true;
      }
      digits += ch;
    }
    double v = std::strtod(digits.c_str(), nullptr);
    if (v > kMaxReadValue) return ui::beepKey();
    // The text goes in directly, past the digit limits of type(); apply() rounds the result later.
    mod().state.entry = digits;
    paintDisplay(w);
    return;
  }
}

// Reads keys until one ends the window, and returns that key's result. Order matters: the close
// and bottom zones come first, then the exit keys, then window moves, and only what is left is
// treated as calculator input.
Value calcRun(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = rt::term::console();
  CalcState& s = mod().state;
  paintAll(w);
  for (;;) {
    c.clearTypeAhead();
    int k = ui::yInkey(0.0);
    // Stored before the key is handled, so it is correct on each way out of the loop.
    mod().lastKey = k;
    bool mouse = key::isMouseEvent(k);
    int zone = mouse ? ui::mouseZone(w, "") : 0;
    // Zone numbers start at 1, with 0 for no zone, hence the - 1 for the array.
    std::string id = zone ? elText((*el(w, ui::kWZones).arr())[static_cast<size_t>(zone - 1)], ui::kZId) : "";
    bool press = k == key::kLeftDown || k == key::kLeftDouble;
    char ch = 0;
    if (press && id.size() == 2 && id[0] == 'b') ch = id[1];
    // lastKey stays a mouse event here, neither Enter nor a move key, so calculator() closes
    // without sending anything.
    if (press && (id == "X" || id == "x")) return Value::logical(false);
    if (press && id == "f") {
      ui::functionKeyMenu(w);
      continue;
    }
    if (press && id == "?") {
      keyHelp(w, false);
      continue;
    }
    if (mod().returnMode && press && (id == "S" || (ch == '=' && s.op.empty()))) {
      // A click that means Enter is recorded as the Enter key, the only one on which calculator()
      // sends the result.
      mod().lastKey = key::kEnter;
      return Value::logical(true);
    }
    // Enter with an operation pending finishes it; only then is it the key
    // that returns the result.
    bool pendingEnter = k == key::kEnter && !s.op.empty();
    // Clicks inside the window are kept out of the exit keys so that they can reach the buttons.
    // An exit key without a block ends the window with an empty value.
    if (Value ek = ui::findKey(el(w, ui::kWExitKeys), k); ek.isArray() && !pendingEnter && !(mouse && ui::mouseInWindow(w)))
      return el(ek, ui::kKBlock).isBlock() ? rt::xpr::evalBlock(el(ek, ui::kKBlock), std::vector<Value>{w}) : Value();
    if (!press && k >= 32 && k <= 255) ch = static_cast<char>(k);
    if (k == key::kEnter) ch = '=';
    // A press inside the window but on no zone takes hold of the window to move it.
    if (press && zone == 0 && ui::mouseInWindow(w)) {
      if (!ui::moveWindow(w, Value())) ui::beepKey();
      continue;
    }
    // No character to process: Backspace edits the entry, mouse movement repaints the bottom
    // zones, and another key that is not a mouse event beeps.
    if (ch == 0) {
      if (k == key::kBackspace) s.backspace();
      else if (k == key::kMouseMove && ui::mousePresent()) ui::paintBottomZones(el(w, ui::kWZones));
      else if (!mouse && k != 0) ui::beepKey();
      paintDisplay(w);
      continue;
    }
    // Upper-casing lets the letter keys work in both cases, with the same values as the buttons.
    switch (std::toupper(static_cast<unsigned char>(ch))) {
      case 'C': s.clear(); break;
      case 'W': s.memoryStore(); break;
      case 'M': s.memoryRecall(); break;
      case 'P': s.memoryAdd(); break;
      case 'S': s.memorySubtract(); break;
      case 'R': readFromScreen(w); break;
      case '+': case '-': case '*': case '/': case '%': case '=':
        // "=" with a finished result and nothing pending: after 5, typing 7 and Enter makes 7 the
        // accumulator, while Enter alone leaves the 5.
        if (ch == '=' && s.op.empty() && s.accumulator) {
          if (!s.entry.empty()) s.apply('\r');
          break;
        }
        // False means a division by 0. The message covers the entry row until paintDisplay after
        // the switch writes the entry over it.
        if (!s.apply(ch == '=' ? '\r' : ch)) {
          ui::beepError();
          c.writeText(wTop(w) + 3, wLeft(w) + 3, "  Impartire cu 0 !!! ", ui::slotAttr(ui::kSlotError));
          c.refresh();
          c.waitForInput(2000);
        }
        break;
      default:
        // Digits, the point and the comma end up here; type() refuses everything else.
        if (!s.type(ch)) ui::beepKey();
        break;
    }
    paintDisplay(w);
  }
}

const Value& calcRunBlock() {
  static const Value b = Value::block(rt::xpr::makeNativeBlock(calcRun));
  return b;
}

// Makes the window without showing it. Bottom and right stay empty because calcCreate1 sets the
// size, and the default params have the same four places that storeParams fills. Enter is not an
// exit key here; calculator() adds it when there is a target.
Value newCalculator(const Value& flags, const Value& top, const Value& left, const Value& title, const Value& palette,
                    const Value& params) {
  Value w = ui::newWindow(flags, top, left, {}, {}, title, palette, {},
                          params.isArray() ? params : arr({{}, txt(""), txt(""), num(0)}), {});
  ui::setWindowType(w, 'c', calcRunBlock());
  el(w, ui::kWCreate1) = Value::block(rt::xpr::makeNativeBlock(calcCreate1));
  el(w, ui::kWCreate2) = Value::block(rt::xpr::makeNativeBlock(calcCreate2));
  el(w, ui::kWWork) = arr({Value::logical(false)});
  ui::setKeyInTable(el(w, ui::kWExitKeys), ui::newKey(num(key::kEsc), txt("Esc        - Revenire"), constBlock(Value::logical(false))));
  ui::setKeyInTable(el(w, ui::kWFuncKeys),
                    ui::newKey(num(key::kShiftF1), txt("Shift F1   - Ajutor documentatie si taste"),
                               Value::block(rt::xpr::makeNativeBlock([](std::span<const Value>) -> Value {
                                 // The window is looked up when the key is pressed, so the block
                                 // does not have to hold on to w.
                                 Value aw = ui::activeWindow();
                                 if (aw.isArray()) keyHelp(aw, false);
                                 return {};
                               }))));
  return w;
}

// Copies the shared state into the window's params: accumulator, operation, entry, memory. calcRun
// works from the shared state and not from this copy.
void storeParams(const Value& w) {
  const CalcState& s = mod().state;
  el(w, ui::kWParams) = arr({s.accumulator ? num(*s.accumulator) : Value(), txt(s.op), txt(s.entry), num(s.memory)});
}

// The shortest decimal text of a number ("0" for none).
std::string shortest(std::optional<double> v) {
  if (!v) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", *v);
  std::string t = buf;
  while (!t.empty() && t.back() == '0') t.pop_back();
  if (!t.empty() && t.back() == '.') t.pop_back();
  return t == "-0" ? "0" : t;
}

// The keys that type a number shown under a GET's picture into that GET:
// its digits, its sign and its decimal separator as ".", which jumps to the
// decimals. Blanks and thousands separators are left out: a numeric field
// refuses a blank, and a "," would jump to the decimals too early. No
// closing point follows: when the decimals fill the field the reader
// re-enters it, and a point typed first in a re-entered field starts a new
// number, which would lose the result.
std::vector<int> numberKeys(const std::string& shown, const std::string& picture) {
  // The picture counts as European when the part from "@" to the first blank contains E or e.
  // Under "@E 999,999.99" the text "1.234,50" then yields the keys 1234.50: the comma becomes the
  // point and the thousands point is dropped.
  bool european = !picture.empty() && picture[0] == '@' &&
                  picture.substr(0, picture.find(' ')).find_first_of("Ee") != std::string::npos;
  char decimal = european ? ',' : '.';
  std::vector<int> keys;
  for (unsigned char ch : shown) {
    if ((ch >= '0' && ch <= '9') || ch == '-')
      keys.push_back(ch);
    else if (ch == static_cast<unsigned char>(decimal))
      keys.push_back('.');
  }
  return keys;
}

}  // namespace

// Shows the calculator and returns the accumulator, or an empty value when there is none or a
// calculator is already open. It first finds the target in the active window, then repeats popping
// up the window, moving it after each move key, until another key ends it.
Value calculator(const Value& initial) {
  auto& m = mod();
  auto& c = rt::term::console();
  ReentryGuard guard(m.open);
  if (!guard.ok()) {
    ui::beepKey();
    return {};
  }
  // The window is built once and used again by later calls. The move keys are made exit keys so
  // that calcRun returns and the loop below can shift the window.
  if (!m.window.isArray()) {
    m.window = newCalculator(txt("O"), num(0), num(std::max(0, c.maxCol() - (kWidthCols - 1))), {}, txt("CALCULATOR"), {});
    for (int k : {key::kUp, key::kDown, key::kLeft, key::kRight, key::kHome, key::kEnd, key::kPgUp, key::kPgDn})
      ui::setKeyInTable(el(m.window, ui::kWExitKeys), ui::newKey(num(k), {}, constBlock(Value())));
  }
  Value w = m.window;
  // Without a number the accumulator of the previous call stays, as does the memory; the pending
  // operation and the entry are always dropped.
  if (initial.isNumber()) m.state.accumulator = initial.num();
  m.state.op.clear();
  m.state.entry.clear();
  // Where the result goes: a numeric GET of the active get window.
  entry::GetObject* get = nullptr;
  Value active = ui::activeWindow();
  if (active.isArray() && ui::windowType(active) == 'g') {
    get = entry::asGet(entry::activeGet());
    // A GET that does not hold a number is no target.
    if (get && !get->varGet().isNumber()) get = nullptr;
  }
  // Or the current column of a browse, when it shows a number under a picture.
  std::string columnPicture;
  if (!get && active.isArray() && ui::windowType(active) == 'f') {
    const Value& cols = el(active, ui::kWData);
    // Columns count from 1; a missing number gives 0, which the range check turns away.
    int colNo = intOr(el(el(active, ui::kWParams), entry::kPColumn), 0);
    if (cols.isArray() && colNo >= 1 && colNo <= static_cast<int>(cols.arr()->size())) {
      const Value& col = (*cols.arr())[static_cast<size_t>(colNo - 1)];
      std::string picture = elText(col, entry::kCPicture);
      Value v;
      try {
        v = evalIf(el(col, entry::kCValue));
      } catch (const rt::xpr::Error&) {
        v = Value();  // a column that cannot be read takes no result
      }
      if (v.isNumber() && !picture.empty()) columnPicture = picture;
    }
  }
  // Or a window that takes typed text while an edit is in progress (its
  // option "T"): the number goes in as its shortest decimal text.
  bool textTarget = !get && columnPicture.empty() && active.isArray() &&
                    elText(active, ui::kWFlags).find('T') != std::string::npos;
  // Has to be settled before popupWindow, since calcCreate2 and calcRun use it for the Enter zone
  // and for a clicked "=".
  m.returnMode = get != nullptr || !columnPicture.empty() || textTarget;
  if (m.returnMode)
    ui::setKeyInTable(el(w, ui::kWExitKeys), ui::newKey(num(key::kEnter), txt("Enter      - Revenire cu numarul din acumulator"),
                                                        constBlock(Value::logical(true))));
  ui::setKeyInTable(el(w, ui::kWFuncKeys),
                    ui::newKey(num(key::kShiftF1), txt("Shift F1   - Ajutor documentatie si taste"),
                               Value::block(rt::xpr::makeNativeBlock([](std::span<const Value>) -> Value {
                                 Value aw = ui::activeWindow();
                                 if (aw.isArray()) keyHelp(aw, true);
                                 return {};
                               }))));
  for (;;) {
    ui::popupWindow(w, Value());
    storeParams(w);
    int k = m.lastKey;
    // The last position at which the whole window fits: with maxRow 24 and maxCol 79 that is row 3
    // and column 53. A smaller screen gives 0.
    int maxTop = std::max(0, c.maxRow() - (kHeightRows - 1)), maxLeft = std::max(0, c.maxCol() - (kWidthCols - 1));
    int top = wTop(w), left = wLeft(w);
    if (k == key::kEnter) {
      if (m.returnMode) {
        // A GET takes the number under its picture; a browse filter the
        // number under the column's picture, without leading blanks.
        if (textTarget) {
          std::vector<int> keys{key::kCtrlY};
          for (unsigned char ch : shortest(m.state.accumulator)) keys.push_back(ch);
          c.stuffKeys(keys);
          break;
        }
        std::string picture = get ? get->picture : columnPicture;
        std::string text = rt::xpr::transform(num(m.state.accumulator.value_or(0)), picture);
        std::vector<int> keys{key::kCtrlY};
        if (get) {
          // Typed over, not inserted: in insert mode the decimals the point
          // fills in would refuse the typed ones.
          bool insert = ui::insertMode();
          // Ins goes in front of everything and again at the end, so the sequence is Ins, Ctrl-Y,
          // the number, Ins, and insert mode is on again afterwards.
          if (insert) keys.insert(keys.begin(), key::kIns);
          for (int k : numberKeys(text, picture)) keys.push_back(k);
          if (insert) keys.push_back(key::kIns);
        } else {
          // For a text of blanks only, find_first_not_of gives npos; the min turns that into the
          // text's length, so all of it is erased.
          text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
          for (unsigned char ch : text) keys.push_back(ch);
        }
        c.stuffKeys(keys);
      }
      break;
    }
    bool moveKey = k == key::kUp || k == key::kDown || k == key::kLeft || k == key::kRight || k == key::kHome ||
                   k == key::kEnd || k == key::kPgUp || k == key::kPgDn;
    if (!moveKey) break;  // Esc, the close box
    bool moved = true;
    switch (k) {
      // The comma expression moves one step and yields true; at the edge the test fails first, the
      // position stays and the key beeps. Home, End, PgUp and PgDn count as moved even when
      // already there.
      case key::kUp: moved = top > 0 && (--top, true); break;
      case key::kDown: moved = top < maxTop && (++top, true); break;
      case key::kLeft: moved = left > 0 && (--left, true); break;
      case key::kRight: moved = left < maxLeft && (++left, true); break;
      case key::kHome: top = 0, left = 0; break;
      case key::kEnd: top = maxTop, left = maxLeft; break;
      case key::kPgUp: top = 0; break;
      case key::kPgDn: top = maxTop; break;
      default: moved = false; break;
    }
    if (!moved) ui::beepKey();
    // The next turn of the loop pops the window up from these fields; the calculation itself is in
    // the shared state and goes on unchanged.
    el(w, ui::kWTop) = num(top);
    el(w, ui::kWLeft) = num(left);
  }
  // The window outlives this call and the next one may have no target, so Enter is set again
  // without text and block.
  ui::setKeyInTable(el(w, ui::kWExitKeys), ui::newKey(num(key::kEnter), {}, {}));
  // The same value is returned after Esc as after Enter; a number typed but not yet applied is not
  // in it.
  return m.state.accumulator ? num(*m.state.accumulator) : Value();
}

namespace {
// Only the initializer matters: it registers the reset when the program starts.
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kEditors, "editors/ycalc", resetCalculator);
}  // namespace

// Replaces the whole module with a fresh one: memory and accumulator are gone, and the next
// calculator() builds a new window.
void resetCalculator() { mod() = CalcModule{}; }

namespace {

Value fnCalculator(rt::xpr::Args& a) { return calculator(a[1]); }
// The arguments are in the order of Y_NEWTEXTWINDOW; bottom, right and data (4, 5 and 8) are not
// passed on, because the calculator has a fixed size and no data.
Value fnNewCalculator(rt::xpr::Args& a) { return newCalculator(a[1], a[2], a[3], a[6], a[7], a[9]); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {{"Y_CALCULATOR", fnCalculator}, {"Y_NEWCALCULATOR", fnNewCalculator}};

}  // namespace

void RegisterCalculator() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace editors
