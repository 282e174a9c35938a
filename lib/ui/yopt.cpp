#include "ui/yopt.hpp"

#include <algorithm>

#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/memvar.hpp"
#include "ui/screen.hpp"
#include "ui/ui_int.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace ui {
namespace {

namespace key = rt::term::key;
using rt::xpr::FunctionEntry;

Value block(Value (*fn)(std::span<const Value>)) { return Value::block(rt::xpr::makeNativeBlock(fn)); }

std::vector<std::string> texts(const Value& a) {
  std::vector<std::string> out;
  if (a.isArray())
    for (const auto& v : *a.arr()) out.push_back(v.isText() ? v.str() : "");
  return out;
}
std::vector<std::string> linesOf(const Value& w) { return texts(el(el(w, kWData), 1)); }
std::vector<std::string> captionsOf(const Value& w) { return texts(el(el(w, kWData), 2)); }

int buttonRowWidth(const std::vector<std::string>& caps) {
  int width = 0;
  for (const auto& c : caps) width += static_cast<int>(c.size()) + 2;
  return std::max(0, width - 2);
}

int currentButton(const Value& w) { return intOr(el(el(w, kWParams), 1), 1); }

Value optCreate1(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  auto lines = linesOf(w);
  auto caps = captionsOf(w);
  int count = static_cast<int>(caps.size());
  if (!el(w, kWParams).isArray()) el(w, kWParams) = arr({num(1)});
  el(el(w, kWParams), 1) = num(std::clamp(currentButton(w), 1, std::max(count, 1)));
  bool titled = !el(w, kWTitle).isNil();
  int height = 1 + (titled ? 2 : 0) + static_cast<int>(lines.size()) + 3 + 1;
  int top = el(w, kWTop).isNumber() ? intOr(el(w, kWTop), 0) : (c.maxRow() - height) / 2;
  int width = static_cast<int>(elText(w, kWTitle).size());
  for (const auto& l : lines) width = std::max(width, static_cast<int>(l.size()));
  width = std::min(std::max(width, buttonRowWidth(caps)) + 4, c.maxCol() + 1);
  int left = el(w, kWLeft).isNumber() ? intOr(el(w, kWLeft), 0) : (c.maxCol() - width) / 2;
  el(w, kWTop) = num(top);
  el(w, kWBottom) = num(top + height - 1);
  el(w, kWLeft) = num(left);
  el(w, kWRight) = num(left + width - 1);
  return {};
}

void paintButton(const Value& w, int i, bool current) {
  const Value& work = el(w, kWWork);
  auto caps = captionsOf(w);
  if (!work.isArray() || i < 1 || i > static_cast<int>(caps.size())) return;
  int row = intOr(el(work, 1), 0);
  int col = intOr(el(el(work, 2), i), 0);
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
    zones.arr()->push_back(arr({txt("M"), num(row - 1), num(col), num(row + 1),
                                num(col + static_cast<int>(caps[i].size()) - 1), num(static_cast<double>(i + 1)),
                                lgc(true)}));
    col += static_cast<int>(caps[i].size()) + 2;
  }
  el(w, kWWork) = arr({num(row), arr(std::move(starts))});
  if (showsCloseBox(w))
    zones.arr()->push_back(arr({txt("X"), num(intOr(el(w, kWTop), 0)), num(right - 3), num(intOr(el(w, kWTop), 0)),
                                num(right - 1), {}, lgc(true)}));
  if (mousePresent())
    buildBottomZones(zones, arr({arr({txt("?"), txt("Help")}), arr({txt("f"), txt("Fx")}), arr({txt("x"), txt("Esc")})}));
  el(w, kWZones) = zones;
  if (el(w, kWBottomLine).isNil()) el(w, kWBottomLine) = txt("Shift F1-ajutor, ENTER-acceptare, ESC-abandon");
  int cur = currentButton(w);
  for (int i = 1; i <= static_cast<int>(caps.size()); ++i) paintButton(w, i, i == cur);
  return {};
}

Value zoneValue(const Value& w, int zoneNo) { return el((*el(w, kWZones).arr())[static_cast<size_t>(zoneNo - 1)], kZValue); }
std::string zoneId(const Value& w, int zoneNo) { return elText((*el(w, kWZones).arr())[static_cast<size_t>(zoneNo - 1)], kZId); }

Value runOptions(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  if (!hasFlag(w, 'K')) rt::xpr::assignVariable("Y_DOCOPEL", txt("wopt"));
  c.clearTypeAhead();
  int count = static_cast<int>(captionsOf(w).size());
  auto moveTo = [&](int next) {
    int cur = currentButton(w);
    if (next == cur || count == 0) return;
    paintButton(w, cur, false);
    el(el(w, kWParams), 1) = num(next);
    paintButton(w, next, true);
  };
  for (;;) {
    int k;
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
      moveTo(currentButton(w) == 1 ? count : currentButton(w) - 1);
    } else if (k == key::kRight && count > 0) {
      moveTo(currentButton(w) % count + 1);
    } else if (k == key::kHome && count > 0) {
      moveTo(1);
    } else if (k == key::kEnd && count > 0) {
      moveTo(count);
    } else if (press && id == "M") {
      moveTo(intOr(zoneValue(w, zone), 1));
      el(w, kWMouseAction) = txt("E");
      return lgc(true);
    } else if (press && (id == "X" || id == "x")) {
      return lgc(false);
    } else if (press && id == "f") {
      rt::xpr::callFunctionOr("Y_FX", std::vector<Value>{w}, {});
    } else if (press && id == "?") {
      Value sf1 = findKey(el(w, kWFuncKeys), key::kShiftF1);
      if (sf1.isArray()) evalIf(el(sf1, kKBlock));
    } else if (Value ek = findKey(el(w, kWExitKeys), k); ek.isArray() && (!mouse || multiWindowUnderMouse({}, w) > 0)) {
      return evalIf(el(ek, kKBlock), {w});
    } else if (k == key::kMouseMove) {
      if (mousePresent()) paintBottomZones(el(w, kWZones));
    } else {
      beepKey();
    }
  }
}

const Value& optionsRunBlock() {
  static const Value b = block(runOptions);
  return b;
}

Value fnNewOptions(Args& a) { return newOptions(a[1], a[2], a[3], a[6], a[7], a[8], a[9]); }

constexpr FunctionEntry kFunctions[] = {{"Y_NEWOPTIONS", fnNewOptions}};

}  // namespace

Value newOptions(const Value& flags, const Value& top, const Value& left, const Value& title, const Value& palette,
                 const Value& data, const Value& params) {
  Value w = newWindow(flags, top, left, {}, {}, title, palette, data, params.isArray() ? params : arr({num(1)}), {});
  setWindowType(w, 'o', optionsRunBlock());
  el(w, kWCreate1) = block(optCreate1);
  el(w, kWCreate2) = block(optCreate2);
  setKeyInTable(el(w, kWExitKeys), newKey(num(key::kEnter), txt("Enter      - Terminare cu acceptare optiune"),
                                          constBlock(lgc(true))));
  return w;
}

void registerOptionFunctions() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace ui
