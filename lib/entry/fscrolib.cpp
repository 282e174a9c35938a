// Column filters library (module FSCROLIB): the filter predicates, the sum
// and count windows of Ctrl T / Alt T, the global-key helpers Y_SUMCOL and
// Y_CONTCOL, and the code-to-name cache Y_CODENAME.
#include <algorithm>
#include <cstdlib>

#include "entry/gcmdgate.hpp"
#include "entry/entry_int.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/transform.hpp"
#include "ui/screen.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace entry {
namespace {

namespace key = rt::term::key;
using rt::xpr::Args;
using rt::xpr::FunctionEntry;
using ui::arr;
using ui::con;
using ui::lgc;
using ui::num;
using ui::txt;

// NIL reads as the empty text and a value that is not text is taken in its display form, so the
// predicates below can compare characters whatever type the column has.
std::string textOf(const Value& v) {
  if (v.isText()) return v.str();
  if (v.isNil()) return "";
  return rt::xpr::displayValue(v);
}

bool startsWith(const std::string& s, const std::string& p) { return s.size() >= p.size() && s.compare(0, p.size(), p) == 0; }

// "." in the pattern matches any character; the value must begin with the pattern.
bool dotMatch(const std::string& value, const std::string& pattern) {
  // A shorter value cannot match, and refusing it here keeps value[i] in range below. The pattern
  // "A.C" accepts "ABCD" and refuses "AB".
  if (value.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != '.' && pattern[i] != value[i]) return false;
  return true;
}

// Whether the current record is a key of the last level: the next record in
// `order`, with the table's filter off for the moment, has a key that does
// not begin with this record's trimmed key.
bool lastLevelKey(const Value& keyBlock, const Value& order) {
  rt::dbf::Table* t = rt::dbf::tableOfArea(0);
  // Without a table in the current area the answer is false, so a pattern that asks for the last
  // level selects nothing.
  if (!t) return false;
  std::string filter = t->filterText();
  int prevOrder = t->order();
  std::uint32_t rec = t->recNo();
  // The neighbour is looked for among all records. With the filter on, a longer key hidden by it
  // would be skipped and this record would pass as last level.
  if (!filter.empty()) t->clearFilter();
  if (order.isNumber()) t->setOrder(intOr(order, prevOrder));
  std::string mine = ui::trim(textOf(rt::xpr::evalBlock(keyBlock)));
  // With the keys "12", "121", "13" in order, "12" is followed by a key that begins with "12" and
  // is not last level; "121" is followed by "13" and is. The last record of the order counts as
  // last level through eof().
  t->skip(1);
  bool leaf = t->eof() || !startsWith(textOf(rt::xpr::evalBlock(keyBlock)), mine);
  // Order and filter are put back before the record, because skip(1) has moved the table and the
  // caller is still working on the record it started from.
  t->setOrder(prevOrder);
  if (!filter.empty()) rt::dbf::setFilterText(*t, filter);
  t->goTo(rec);
  return leaf;
}

Value fnFDot(Args& a) { return lgc(dotMatch(textOf(a[1]), textOf(a[2]))); }

// Compares the text with the first characters of the value, one for one: "*" takes any character,
// "#" any but a blank, others stand for themselves. "4#*" accepts "41 7" and refuses "4 17". The
// value may be longer than the text, and an empty text accepts everything.
Value fnFCar(Args& a) {
  std::string value = textOf(a[1]), text = textOf(a[2]);
  bool leafAsked = false;
  size_t pos = 0;
  for (char ch : text) {
    // With a key block given, "~" only asks for the last-level test and uses up no character of
    // the value; without the block it is compared like an ordinary character.
    if (ch == '~' && a[3].isBlock()) {
      leafAsked = true;
      continue;
    }
    if (pos >= value.size()) return lgc(false);
    char v = value[pos++];
    if (ch == '*') continue;
    if (ch == '#') {
      if (v == ' ') return lgc(false);
      continue;
    }
    if (ch != v) return lgc(false);
  }
  // Left until the characters have matched, since this test moves the table to the next record and
  // back.
  if (leafAsked && !lastLevelKey(a[3], a[4])) return lgc(false);
  return lgc(true);
}

Value fnFDate(Args& a) {
  // dd/mm/yyyy whatever the SET DATE form of the run.
  std::string shown = a[1].isDate() ? rt::xpr::dateToText(a[1].julian(), "dd/mm/yyyy") : textOf(a[1]);
  // The text "...03" accepts every day of March: the three dots pass over "15/" in "15/03/2020"
  // and "03" is compared.
  return lgc(dotMatch(shown, textOf(a[2])));
}

bool numberText(const std::string& s, double* out) {
  // Only the first character decides, a digit or a minus, so ".5" and "+5" are refused. The number
  // is then read as far as it goes and *out is left untouched on false.
  if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '-')) return false;
  *out = std::strtod(s.c_str(), nullptr);
  return true;
}

Value fnFNum(Args& a) {
  double value = a[1].isNumber() ? a[1].num() : 0;
  std::string text = ui::trim(textOf(a[2]));
  // An operator alone passes every record, so a filter of which only "<" has been typed does not
  // empty the browse.
  if (text.size() == 1 && std::string("<#=>").find(text[0]) != std::string::npos) return lgc(true);
  double n;
  if (numberText(text, &n)) return lgc(value == n);
  if (text.empty()) return lgc(true);
  char op = text[0];
  // The number must follow its operator directly: "<10" accepts 7, while in "< 10" numberText
  // meets a blank first and the record is refused. Any other first character selects nothing.
  if (std::string("<#=>").find(op) == std::string::npos || !numberText(text.substr(1), &n)) return lgc(false);
  switch (op) {
    case '<': return lgc(value < n);
    case '>': return lgc(value > n);
    case '=': return lgc(value == n);
    default: return lgc(value != n);
  }
}

Value fnFEqNe(Args& a) {
  std::string value = textOf(a[1]), text = textOf(a[2]);
  if (text.size() == 1) return lgc(text == "=" || text == "#" || startsWith(value, text));
  // With an operator in front the whole value is compared, trailing blanks ignored: "=AB" accepts
  // "AB   " but not "ABC", and "#AB" does the reverse. "=" followed by a blank selects the blank
  // values.
  if (text.size() > 1 && (text[0] == '#' || text[0] == '=')) {
    std::string rest = text.substr(1);
    std::string v = ui::trimRight(value);
    if (rest.size() > v.size()) v.resize(rest.size(), ' ');
    bool equal = ui::trimRight(v) == ui::trimRight(rest) && v.size() == std::max(rest.size(), v.size());
    return lgc(text[0] == '=' ? equal : !equal);
  }
  return lgc(startsWith(value, text));
}

// Looks for the text anywhere in the value, with ASCII letters of both sides in upper case: "oak"
// and "=oak" accept "Red Oak", "#oak" refuses it.
Value fnFName(Args& a) {
  std::string value = rt::xpr::upperAscii(textOf(a[1])), text = textOf(a[2]);
  std::string trimmed = ui::trim(value);
  if (text == "=" || text == "#") return lgc(true);
  if (!text.empty() && (text[0] == '#' || text[0] == '=')) {
    std::string rest = rt::xpr::upperAscii(text.substr(1));
    bool contains = rest.empty() ? trimmed.empty() : value.find(rest) != std::string::npos;
    if (text[0] == '#') return lgc(rest.empty() ? !trimmed.empty() : !contains);
    return lgc(contains);
  }
  // An empty text selects the blank values here, whereas the other predicates let every record
  // through.
  if (text.empty()) return lgc(trimmed.empty());
  return lgc(value.find(rt::xpr::upperAscii(text)) != std::string::npos);
}

// ---- Sums and counts
std::string sumPicture(int decimals) {
  // Figures stay 15 characters wide for up to 13 decimals: 2 decimals give 12 nines, a point and 2
  // nines. A negative count means that none could be read from the column's picture, and two are
  // used.
  if (decimals < 0) return "999999999999.99";
  if (decimals == 0) return "999999999999999";
  return std::string(static_cast<size_t>(std::max(15 - decimals - 1, 1)), '9') + "." +
         std::string(static_cast<size_t>(decimals), '9');
}

int pictureDecimals(const std::string& pic) {
  // "9999.99" gives 2 and "9999" gives 0. An empty picture, or one with other characters such as
  // "9,999.99", gives -1.
  if (pic.empty() || pic.find_first_not_of("9.") != std::string::npos) return -1;
  size_t dot = pic.rfind('.');
  return dot == std::string::npos ? 0 : static_cast<int>(pic.size() - dot - 1);
}

// Zeros are only counted, as they add nothing to a sum. The total is not kept but worked out in
// drawSums from both sums and the three counts.
struct Sums {
  double plus = 0, minus = 0;
  long nPlus = 0, nMinus = 0, nZero = 0;
};

void putVar(const char* name, double v) { rt::xpr::assignVariable(name, num(v)); }

void drawSums(const Sums& s, int up, int leftCol, int decimals) {
  auto& c = con();
  std::string sp = sumPicture(decimals);
  std::uint8_t attr = ui::slotAttr(ui::kSlotNormal);
  auto fig = [&](double v, const std::string& pic) { return rt::xpr::transform(num(v), pic); };
  auto row = [&](int r, const char* label, double sum, long count, bool withSum) {
    c.writeText(r, leftCol + 2, label, attr);
    if (withSum) c.writeText(r, leftCol + 19, fig(sum, sp), attr);
    c.writeText(r, leftCol + 38, fig(static_cast<double>(count), "9999999"), attr);
    // The mean of a group without records is shown as 0 instead of dividing by its zero count.
    if (withSum) c.writeText(r, leftCol + 46, fig(count ? sum / static_cast<double>(count) : 0, sp), attr);
  };
  long all = s.nPlus + s.nMinus + s.nZero;
  row(up + 3, "TOTAL:", s.plus + s.minus, all, true);
  c.writeText(up + 4, leftCol + 1, std::string(61, '-'), attr);
  row(up + 5, "d.c. pozitive", s.plus, s.nPlus, true);
  row(up + 6, "     negative", s.minus, s.nMinus, true);
  row(up + 7, "     zero", 0, s.nZero, false);
  // Each redraw also stores the figures in the private variables declared by runSums, so they
  // agree with what is on the screen.
  putVar("XSUMPLUS", s.plus);
  putVar("XNRPLUS", static_cast<double>(s.nPlus));
  putVar("XSUMMINUS", s.minus);
  putVar("XNRMINUS", static_cast<double>(s.nMinus));
  putVar("XNRZERO", static_cast<double>(s.nZero));
}

// Walks the browse's records from its first to its logical end; `each` per
// record. Returns the key that interrupted the walk (0 when it ran through).
template <class F>
int walkBrowse(const Value& w, F&& each) {
  rt::dbf::Table* t = tableOf(w);
  if (!t) return 0;
  // The walk moves the table's record pointer, so the place is kept here and put back at the end,
  // after an interruption too.
  std::uint32_t back = t->recNo();
  // A key left over from earlier would make interrupted() true and end the walk before its first
  // record.
  clearPendingKey();
  bool ok = yfGoTop(w, Mode::kInterruptible);
  while (ok && !interrupted()) {
    each();
    if (yfSkip(1, w, Mode::kInterruptible) != 1) break;
  }
  // Taking the key also clears it, so it does not count as an interruption of later work.
  int k = takePendingKey();
  if (k) ui::beepKey();
  t->goTo(back);
  return k;
}

void waitAnyKey() {
  ui::showMessage(ui::kLevelHelp, "Apasati orice pentru continuare", {});
  ui::yInkey(0.0);
}

void runSums(const Value& w, const Value& col) {
  auto& c = con();
  int bottomRow = intOr(el(w, ui::kWBottom), 0), leftCol = intOr(el(w, ui::kWLeft), 0);
  int width = intOr(el(w, ui::kWRight), 0) - leftCol + 1;
  // The window sits near the foot of the browse but never above row 4: bottom row 22 gives 11,
  // bottom row 12 gives 4.
  int up = std::max(bottomRow - 11, 4);
  int xl = std::max(leftCol + width / 2 - 31, 2);
  // Centring on a browse at the right side can push the window off the screen. With left 40, width
  // 40 and a last column of 79, xl starts as 29 and is brought back to 17, so the window ends at
  // 79.
  if (xl + 62 > c.maxCol()) xl = std::max(c.maxCol() - 62, 0);
  // The variables belong to this scope, which must stay open during the whole walk because
  // drawSums assigns them.
  rt::xpr::PrivateScope scope;
  for (const char* v : {"XSUMPLUS", "XNRPLUS", "XSUMMINUS", "XNRMINUS", "XNRZERO"}) scope.declare(v, num(0));
  scope.declare("XUP", num(up));
  scope.declare("XLEFT", num(xl));
  std::string heading = ui::trim(elText(col, kCHeading));
  if (heading.size() < 32) heading = std::string(32 - heading.size(), ' ') + heading;
  Value win = ui::newWindow(txt("mO"), num(up), num(xl), num(up + 8), num(xl + 62),
                            txt("Suma " + heading + "   Nr.articole      Media "), {}, {}, {}, {});
  ui::begWindow(win, {});
  ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
  int decimals = pictureDecimals(elText(col, kCPicture));
  Sums s;
  long seen = 0;
  int k = walkBrowse(w, [&] {
    Value v = columnValue(col);
    // A value that is not a number is taken as zero, so its record still enters the total count
    // and the mean.
    double x = v.isNumber() ? v.num() : 0;
    if (x < 0) {
      s.minus += x;
      ++s.nMinus;
    } else if (x > 0) {
      s.plus += x;
      ++s.nPlus;
    } else {
      ++s.nZero;
    }
    if (++seen % 100 == 0) drawSums(s, up, xl, decimals);
  });
  // Esc closes the window at once. Another key that stopped the walk still gets the figures
  // reached so far, which stay until a key is pressed.
  if (k != key::kEsc) {
    drawSums(s, up, xl, decimals);
    waitAnyKey();
  }
  ui::endWindow(win, {});
}

void runCount(const Value& w) {
  auto& c = con();
  int bottomRow = intOr(el(w, ui::kWBottom), 0);
  int up = std::max(bottomRow - 6, 4);
  int lc = (c.maxCol() - 40) / 2;
  Value win = ui::newWindow(txt("mO"), num(up), num(lc), num(up + 4), num(lc + 40), {}, {}, {}, {}, {});
  ui::begWindow(win, {});
  ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
  std::uint8_t attr = ui::slotAttr(ui::kSlotNormal);
  auto draw = [&](long n) {
    c.writeText(up + 2, lc + 3, "Numar articole selectate: " + rt::xpr::transform(num(static_cast<double>(n)), "999,999,999"), attr);
  };
  long n = 0;
  int k = walkBrowse(w, [&] {
    if (++n % 100 == 0) draw(n);
  });
  if (k != key::kEsc) {
    draw(n);
    waitAnyKey();
  }
  ui::endWindow(win, {});
}

Value fnSumCol(Args&) {
  sumColumn();
  return {};
}
Value fnContCol(Args&) {
  showColumnContents();
  return {};
}

// Y_CODENAME (keys, names, key, block): {capacity, next slot, key 1, ...}
// with the names in parallel; the slot pointer cycles over 3..capacity.
Value fnCodeName(Args& a) {
  // Without both arrays there is no cache and the block is asked each time.
  if (!a[1].isArray() || !a[2].isArray()) return rt::xpr::evalBlock(a[4], std::vector<Value>{a[3]});
  auto& keys = *a[1].arr();
  auto& names = *a[2].arr();
  if (keys.size() < 2) {
    keys.resize(2);
    keys[1] = num(3);
    names.resize(2);
    names[1] = txt("");
  }
  while (names.size() < keys.size()) names.push_back(txt(""));
  // Besides comparing equal, NIL matches only NIL and texts must agree character for character,
  // otherwise the name of another key could be returned.
  for (size_t i = 2; i < keys.size(); ++i)
    if (rt::xpr::compareValues(keys[i], a[3]) == 0 && keys[i].isNil() == a[3].isNil() &&
        (keys[i].isText() ? keys[i].str() == textOf(a[3]) : true))
      return names[i];
  Value name = rt::xpr::evalBlock(a[4], std::vector<Value>{a[3]});
  // The capacity counts the two leading elements: 5 leaves room for three keys, in elements 3 to
  // 5. Once full, the next slot goes 3, 4, 5, 3 and the key stored there is replaced. With a
  // capacity of 2 or less, or none, the arrays just grow.
  int capacity = intOr(keys[0], 0);
  if (capacity > 2 && static_cast<int>(keys.size()) >= capacity) {
    int slot = std::clamp(intOr(keys[1], 3), 3, capacity);
    keys[static_cast<size_t>(slot - 1)] = a[3];
    names[static_cast<size_t>(slot - 1)] = name;
    keys[1] = num(slot >= capacity ? 3 : slot + 1);
  } else {
    keys.push_back(a[3]);
    names.push_back(name);
  }
  return name;
}

constexpr FunctionEntry kFunctions[] = {
    {"Y_FDOT", fnFDot},     {"Y_FCAR", fnFCar},         {"Y_FDATE", fnFDate},
    {"Y_FNUM", fnFNum},     {"Y_FEQNE", fnFEqNe},       {"Y_FNAME", fnFName},
    {"Y_SUMCOL", fnSumCol}, {"Y_CONTCOL", fnContCol},   {"Y_CODENAME", fnCodeName},
};

}  // namespace

// Works nothing out itself: it puts Ctrl T in the keyboard, so the active browse handles it like a
// typed key. Any other active window only gets a beep.
void sumColumn() {
  Value a = ui::activeWindow();
  char type = ui::windowType(a);
  if (type == 'f' || type == 'b' || isFileWindow(a)) con().stuffKey(key::kCtrlT);
  else ui::beepKey();
}

void showColumnContents() {
  Value a = ui::activeWindow();
  char type = ui::windowType(a);
  if (type == 'f' || type == 'b' || isFileWindow(a)) con().stuffKey(kAltT);
  else ui::beepKey();
}

void sumOrCount(const Value& w, bool altT) {
  Value col = columnAt(w, currentColumn(w));
  if (!col.isArray()) {
    ui::beepKey();
    return;
  }
  // The type is found by evaluating the column on the current record. A numeric column is summed
  // for either key; for others Ctrl T counts the records and Alt T shows the content.
  bool numeric = isNumericColumn(w, currentColumn(w));
  if (numeric) {
    runSums(w, col);
    return;
  }
  if (!altT) {
    runCount(w);
    return;
  }
  // The content of the column is shown by general command X_CONT when the
  // general-command table holds one.
  Value listed = commandTableExists() ? commandList("X_CONT") : Value::array();
  if (listed.isArray() && !listed.arr()->empty()) commandExec("X_CONT");
  else ui::beepKey();
}

void registerFilterLibFunctions() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace entry
