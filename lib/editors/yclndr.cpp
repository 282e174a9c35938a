#include "editors/yclndr.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "editors/editors_int.hpp"
#include "entry/getsys.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "tools/ytools.hpp"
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

// ===================================================================== selection
CalendarState::CalendarState(std::int32_t selected) : selected_(selected) {
  wantedDay_ = selected ? rt::xpr::civilFromJulian(selected).day : 1;
}

void CalendarState::select(std::int32_t julianDay) {
  if (julianDay <= 0) return;
  selected_ = julianDay;
  wantedDay_ = rt::xpr::civilFromJulian(julianDay).day;
}

void CalendarState::moveMonths(int months) {
  auto d = rt::xpr::civilFromJulian(selected_);
  int index = d.year * 12 + (d.month - 1) + months;
  int year = index / 12, month = index % 12 + 1;
  if (year < 1 || year > 9999) return;
  int day = std::min(wantedDay_, rt::xpr::daysInMonth(year, month));
  selected_ = rt::xpr::julianFromCivil(year, month, day);
}

// ===================================================================== window
namespace {

using namespace detail;

constexpr int kHeightRows = 11;
constexpr int kWidthCols = 24;

struct CalendarModule {
  bool open = false;
  Value row, col;           // last position of the pop-up
  std::int32_t lastChosen = 0;
  Value helpPosition = num(1);
  // The run in progress.
  CalendarState state;
  std::string buttons;      // "E", "a", "l", "z" as the caller asks
  std::string clicked;      // the button that ended the run
};
CalendarModule& mod() {
  static CalendarModule m;
  return m;
}

std::int32_t today() { return rt::xpr::localTimeNow().julianDay; }

std::string monthTitle(std::int32_t day) {
  auto d = rt::xpr::civilFromJulian(day);
  std::string year = std::to_string(d.year);
  return tools::monthName(d.month) + std::string(5 - std::min<size_t>(5, year.size()), ' ') + year;
}

int wTop(const Value& w) { return intOr(el(w, ui::kWTop), 0); }
int wLeft(const Value& w) { return intOr(el(w, ui::kWLeft), 0); }

// Screen row and column of a day of the shown month.
std::pair<int, int> cellOf(const Value& w, std::int32_t day) {
  auto d = rt::xpr::civilFromJulian(day);
  std::int32_t first = rt::xpr::julianFromCivil(d.year, d.month, 1);
  int offset = tools::dayOfWeek(first) - 1;  // Monday 0
  int index = offset + d.day - 1;
  return {wTop(w) + 4 + index / 7, wLeft(w) + 2 + (index % 7) * 3};
}

void paintDay(const Value& w, std::int32_t day) {
  auto [r, c] = cellOf(w, day);
  int slot = day == mod().state.selected() ? ui::kSlotSelected : day == today() ? ui::kSlotLocked : ui::kSlotNormal;
  std::string t = std::to_string(rt::xpr::civilFromJulian(day).day);
  if (t.size() < 2) t.insert(0, " ");
  rt::term::console().writeText(r, c, t, ui::slotAttr(slot));
}

void paintMonth(const Value& w) {
  auto& c = rt::term::console();
  int top = wTop(w), left = wLeft(w);
  std::int32_t sel = mod().state.selected();
  auto d = rt::xpr::civilFromJulian(sel);
  std::string title = monthTitle(sel);
  int inner = kWidthCols - 2;
  int pad = std::max(0, (inner - static_cast<int>(title.size())) / 2);
  std::string line = std::string(static_cast<size_t>(pad), ' ') + title;
  line.resize(static_cast<size_t>(inner), ' ');
  c.writeText(top + 1, left + 1, line, ui::slotAttr(ui::kSlotTitle));
  c.writeText(top + 3, left + 1, "  L  M  M  J  V  S  D", ui::slotAttr(ui::kSlotBright));
  c.fill(Rect{top + 4, left + 1, top + kHeightRows - 2, left + kWidthCols - 2}, ' ', ui::slotAttr(ui::kSlotNormal));
  ValueVector zones;
  for (int day = 1; day <= rt::xpr::daysInMonth(d.year, d.month); ++day) {
    std::int32_t j = rt::xpr::julianFromCivil(d.year, d.month, day);
    paintDay(w, j);
    auto [r, col] = cellOf(w, j);
    zones.push_back(arr({txt("Z"), num(r), num(col), num(r), num(col + 1), Value::date(j), Value::logical(true)}));
  }
  // Day zones first, then the buttons and the close box kept from creation.
  Value& all = el(w, ui::kWZones);
  if (all.isArray())
    for (const Value& z : *all.arr())
      if (elText(z, ui::kZId) != "Z") zones.push_back(z);
  all = arr(std::move(zones));
}

Value calCreate1(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = rt::term::console();
  placeFixedWindow(w, kHeightRows, kWidthCols, c.maxRow() - kHeightRows);
  el(w, ui::kWTitle) = txt(monthTitle(mod().state.selected()));
  bool enterExits = ui::findKey(el(w, ui::kWExitKeys), key::kEnter).isArray();
  el(w, ui::kWBottomLine) = txt(enterExits ? "Shift F1-ajutor, ENTER-acceptare, ESC-revenire" : "Shift F1-ajutor, ESC-revenire");
  return {};
}

Value calCreate2(std::span<const Value> a) {
  const Value& w = a[0];
  Value zones = arr();
  if (ui::mousePresent()) {
    ValueVector b;
    for (auto [id, label] : {std::pair{"?", "Help"}, {"f", "Fx"}, {"D", "<<"}, {"d", "<"}, {"H", "Home"}, {"u", ">"},
                             {"U", ">>"}})
      b.push_back(arr({txt(id), txt(label)}));
    const std::string& bs = mod().buttons;
    if (bs.find('E') != std::string::npos) b.push_back(arr({txt("S"), txt("Enter")}));
    if (bs.find('a') != std::string::npos) b.push_back(arr({txt("a"), txt("An")}));
    if (bs.find('l') != std::string::npos) b.push_back(arr({txt("l"), txt("Lu")}));
    if (bs.find('z') != std::string::npos) b.push_back(arr({txt("z"), txt("Zi")}));
    b.push_back(arr({txt("x"), txt("Esc")}));
    ui::buildBottomZones(zones, arr(std::move(b)));
  }
  addCloseBox(w, zones);
  el(w, ui::kWZones) = zones;
  paintMonth(w);
  return {};
}

void keyHelp(const Value& w) {
  Value nav = helpPage("Taste de navigare in calendar",
                       {"\x1B         - ziua precedenta", "\x1A         - ziua urmatoare", "\x18         - saptamina precedenta",
                        "\x19         - saptamina urmatoare", "PgUp      - luna precedenta", "PgDn      - luna urmatoare",
                        "Ctrl PgUp - anul precedent", "Ctrl PgDn - anul urmator", "Home      - revenire la data de azi"});
  showKeyHelp(w, {nav}, mod().helpPosition);
}

Value calRun(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = rt::term::console();
  CalendarState& s = mod().state;
  mod().clicked.clear();
  for (;;) {
    c.setCursorShape(rt::term::CursorShape::kNone);
    int k = ui::yInkey(0.0);
    std::int32_t before = s.selected();
    bool mouse = key::isMouseEvent(k);
    int zone = mouse ? ui::mouseZone(w, "") : 0;
    Value z = zone ? (*el(w, ui::kWZones).arr())[static_cast<size_t>(zone - 1)] : Value();
    std::string id = zone ? elText(z, ui::kZId) : "";
    bool press = k == key::kLeftDown || k == key::kLeftDouble;
    if (press && (id == "X" || id == "x")) return Value::logical(false);
    if (press && (id == "S" || id == "a" || id == "l" || id == "z")) {
      mod().clicked = id;
      return Value::logical(true);
    }
    if (press && id == "Z") {
      s.select(el(z, ui::kZValue).julian());
      if (k == key::kLeftDouble) {
        if (Value ek = ui::findKey(el(w, ui::kWExitKeys), key::kEnter); ek.isArray())
          return rt::xpr::evalBlock(el(ek, ui::kKBlock), std::vector<Value>{w});
      }
    } else if (Value ek = ui::findKey(el(w, ui::kWExitKeys), k); ek.isArray() && !mouse) {
      return el(ek, ui::kKBlock).isBlock() ? rt::xpr::evalBlock(el(ek, ui::kKBlock), std::vector<Value>{w}) : Value();
    } else if (press && id == "f") {
      ui::functionKeyMenu(w);
    } else if (press && id == "?") {
      keyHelp(w);
    } else if (k == key::kLeft) {
      s.moveDays(-1);
    } else if (k == key::kRight) {
      s.moveDays(1);
    } else if (k == key::kUp) {
      s.moveDays(-7);
    } else if (k == key::kDown) {
      s.moveDays(7);
    } else if (k == key::kPgUp || (press && id == "d")) {
      s.moveMonths(-1);
    } else if (k == key::kPgDn || (press && id == "u")) {
      s.moveMonths(1);
    } else if (k == key::kCtrlPgUp || (press && id == "D")) {
      s.moveMonths(-12);
    } else if (k == key::kCtrlPgDn || (press && id == "U")) {
      s.moveMonths(12);
    } else if (k == key::kHome || (press && id == "H")) {
      s.select(today());
    } else if (press && zone == 0 && ui::mouseInWindow(w)) {
      if (!ui::moveWindow(w, Value())) ui::beepKey();
      paintMonth(w);
      continue;
    } else if (mouse || k == 0) {
      if (k == key::kMouseMove && ui::mousePresent()) ui::paintBottomZones(el(w, ui::kWZones));
      continue;
    } else {
      ui::beepKey();
      continue;
    }
    if (s.selected() == before) continue;
    auto b = rt::xpr::civilFromJulian(before), n = rt::xpr::civilFromJulian(s.selected());
    if (b.year == n.year && b.month == n.month) {
      paintDay(w, before);
      paintDay(w, s.selected());
    } else {
      el(w, ui::kWTitle) = txt(monthTitle(s.selected()));
      paintMonth(w);
    }
  }
}

const Value& calRunBlock() {
  static const Value b = Value::block(rt::xpr::makeNativeBlock(calRun));
  return b;
}

Value newCalendar(const Value& flags, const Value& top, const Value& left, const Value& palette, const Value& params) {
  Value w = ui::newWindow(flags, top, left, {}, {}, {}, palette, {}, params, {});
  ui::setWindowType(w, 'N', calRunBlock());
  el(w, ui::kWCreate1) = Value::block(rt::xpr::makeNativeBlock(calCreate1));
  el(w, ui::kWCreate2) = Value::block(rt::xpr::makeNativeBlock(calCreate2));
  el(w, ui::kWWork) = arr({num(0), num(0), txt(mod().buttons)});
  ui::setKeyInTable(el(w, ui::kWExitKeys), ui::newKey(num(key::kEsc), txt("Esc        - Revenire"), constBlock(Value::logical(false))));
  ui::setKeyInTable(el(w, ui::kWFuncKeys),
                    ui::newKey(num(key::kShiftF1), txt("Shift F1   - Ajutor documentatie si taste"),
                               Value::block(rt::xpr::makeNativeBlock([](std::span<const Value>) -> Value {
                                 Value aw = ui::activeWindow();
                                 if (aw.isArray()) keyHelp(aw);
                                 return {};
                               }))));
  return w;
}

// Runs the pop-up at (row, col) on `date`; true when ended with .T.
bool popUp(const Value& row, const Value& col, std::int32_t date, bool enterExits) {
  auto& m = mod();
  auto& c = rt::term::console();
  m.state = CalendarState(date);
  Value top = row.isNumber() ? row : m.row.isNumber() ? m.row : num(0);
  Value left = col.isNumber() ? col : m.col.isNumber() ? m.col : num(c.maxCol() - (kWidthCols - 1));
  Value w = newCalendar(txt("O"), top, left, txt("CALENDAR"),
                        arr({Value::date(today()), Value::date(date)}));
  if (enterExits) {
    ui::setKeyInTable(el(w, ui::kWExitKeys), ui::newKey(num(key::kEsc), txt("Esc        - Revenire fara selectie"),
                                                        constBlock(Value::logical(false))));
    ui::setKeyInTable(el(w, ui::kWExitKeys), ui::newKey(num(key::kEnter), txt("Enter      - Revenire cu data selectata"),
                                                        constBlock(Value::logical(true))));
  }
  Value r = ui::popupWindow(w, Value());
  m.row = el(w, ui::kWTop);
  m.col = el(w, ui::kWLeft);
  return r.isLogical() && r.logical();
}

void typeIntoField(const std::string& text) {
  std::vector<int> keys{key::kCtrlY};
  for (unsigned char ch : text) keys.push_back(ch);
  rt::term::console().stuffKeys(keys);
}

}  // namespace

Value calendar(const Value& row, const Value& col, const Value& date) {
  auto& m = mod();
  ReentryGuard guard(m.open);
  if (!guard.ok()) {
    ui::beepKey();
    return {};
  }
  std::int32_t start = date.isDate() && date.julian() ? date.julian() : m.lastChosen ? m.lastChosen : today();
  entry::GetObject* get = nullptr;
  Value active = ui::activeWindow();
  if (active.isArray() && ui::windowType(active) == 'g') {
    get = entry::asGet(entry::activeGet());
    if (get && !get->varGet().isDate()) get = nullptr;
  }
  if (get) {
    std::int32_t v = get->varGet().julian();
    start = v ? v : m.lastChosen ? m.lastChosen : today();
  }
  m.buttons = get ? "E" : "";
  bool chosen = popUp(row, col, start, get != nullptr);
  m.lastChosen = m.state.selected();
  if (!chosen) return {};
  Value d = Value::date(m.state.selected());
  if (get) typeIntoField(rt::xpr::dateToText(m.state.selected()));
  return d;
}

namespace {
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kEditors, "editors/yclndr", resetCalendar);
}  // namespace

void resetCalendar() { mod() = CalendarModule{}; }

namespace {

Value fnCalendar(rt::xpr::Args& a) { return calendar(a[1], a[2], a[3]); }

Value fnHCalendar(rt::xpr::Args& a) {
  auto& m = mod();
  ReentryGuard guard(m.open);
  if (!guard.ok()) {
    ui::beepKey();
    return {};
  }
  std::string format = a[4].isText() ? a[4].str() : "aaaa.ll.zz";
  std::int32_t start = 0;
  if (a[3].isDate()) start = a[3].julian();
  else if (a[3].isText()) start = tools::textToDate(a[3].str(), format);
  if (!start) start = today();
  m.buttons = "E";
  if (format.find("aa.") != std::string::npos) m.buttons += "a";
  if (format.find("ll") != std::string::npos) m.buttons += "l";
  if (format.find(".zz") != std::string::npos) m.buttons += "z";
  bool chosen = popUp(a[1], a[2], start, true);
  if (!chosen) return {};
  std::string used = format;
  if (m.clicked == "a") {
    if (format.rfind("aaaa.", 0) == 0) used = "aaaa";
    else if (format.rfind("aa.", 0) == 0) used = "aa";
  } else if (m.clicked == "l") {
    if (format.rfind("aaaa.ll", 0) == 0) used = "aaaa.ll";
    else if (format.rfind("aa.ll", 0) == 0) used = "aa.ll";
    else if (format.rfind("ll", 0) == 0) used = "ll";
  }
  typeIntoField(tools::dateToText(m.state.selected(), used));
  return {};
}

Value fnNewCalendar(rt::xpr::Args& a) { return newCalendar(a[1], a[2], a[3], a[7], a[8]); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"Y_CALENDAR", fnCalendar}, {"Y_HCALENDAR", fnHCalendar}, {"Y_NEWCALENDAR", fnNewCalendar}};

}  // namespace

void RegisterCalendar() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace editors
