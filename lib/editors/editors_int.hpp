// Helpers shared by the editor windows (memo, viewer, calculator,
// calendar): building values, the bottom-row navigation buttons, the close
// box and the key help pages. Not for callers outside lib/editors.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/term/console.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/value.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/yopt.hpp"

namespace editors::detail {

using rt::xpr::Value;
using rt::xpr::ValueVector;

using rt::xpr::build::num;
using rt::xpr::build::txt;
using rt::xpr::build::arr;
inline int intOr(const Value& v, int fallback) { return v.isNumber() ? rt::xpr::toInt(v.num()) : fallback; }
using rt::xpr::nativeBlock;
using rt::xpr::constBlock;
inline Value evalIf(const Value& block, std::vector<Value> args = {}) {
  return block.isBlock() ? rt::xpr::evalBlock(block, args) : Value();
}

// The id of zone number `zone` (from 1) of w; "" for 0.
inline std::string zoneId(const Value& w, int zone) {
  return zone ? ui::elText((*ui::el(w, ui::kWZones).arr())[static_cast<size_t>(zone - 1)], ui::kZId) : "";
}

// Appends the close box "X" to the zones when the window shows one.
inline void addCloseBox(const Value& w, const Value& zones) {
  if (!ui::showsCloseBox(w)) return;
  int top = intOr(ui::el(w, ui::kWTop), 0), right = intOr(ui::el(w, ui::kWRight), 0);
  zones.arr()->push_back(arr({txt("X"), num(top), num(right - 3), num(top), num(right - 1), {}, Value::logical(true)}));
}

// The bottom-row buttons of a scrolling text window: "?" Help, an optional
// "m" Op, "f" Fx, the vertical and horizontal moves ("L"/"R" only from
// lrMinCols screen columns), an optional "W" Salv, and "x" Esc from
// escMinCols columns. Appended to zones when there is a mouse.
inline void addNavigationButtons(const Value& zones, bool withOp, int lrMinCols, bool withSave, int escMinCols) {
  if (!ui::mousePresent()) return;
  int cols = rt::term::console().maxCol() + 1;
  ValueVector b;
  auto add = [&](const char* id, const char* label, bool active = true) {
    b.push_back(arr({txt(id), txt(label), Value::logical(active)}));
  };
  add("?", "Help");
  if (withOp) add("m", "Op");
  add("f", "Fx");
  add("", "Vert:", false);
  for (auto [id, label] : {std::pair{"A", "|<"}, {"U", "<<"}, {"u", "<-"}, {"d", "->"}, {"D", ">>"}, {"Z", ">|"}})
    add(id, label);
  add("", "Oriz:", false);
  add("H", "|<");
  if (cols >= lrMinCols) {
    add("L", "<-");
    add("R", "->");
  }
  add("E", ">|");
  add("", " ", false);
  if (withSave) add("W", "Salv");
  if (cols >= escMinCols) add("x", "Esc");
  ui::buildBottomZones(zones, arr(std::move(b)));
}

// Places a window of a fixed size: the given top and left, or centred in
// [0, maxTop] x [0, last column - widthCols + 1] when not numbers, kept in
// that range; sets bottom and right.
inline void placeFixedWindow(const Value& w, int heightRows, int widthCols, int maxTop) {
  auto& c = rt::term::console();
  maxTop = std::max(0, maxTop);
  int maxLeft = std::max(0, c.maxCol() - (widthCols - 1));
  int top = ui::el(w, ui::kWTop).isNumber() ? intOr(ui::el(w, ui::kWTop), 0) : maxTop / 2;
  int left = ui::el(w, ui::kWLeft).isNumber() ? intOr(ui::el(w, ui::kWLeft), 0) : maxLeft / 2;
  top = std::clamp(top, 0, maxTop);
  left = std::clamp(left, 0, maxLeft);
  ui::el(w, ui::kWTop) = num(top);
  ui::el(w, ui::kWLeft) = num(left);
  ui::el(w, ui::kWBottom) = num(top + heightRows - 1);
  ui::el(w, ui::kWRight) = num(left + widthCols - 1);
}

// A help-palette message window of lines.
inline Value helpPage(const std::string& title, const std::vector<std::string>& lines) {
  ValueVector l;
  for (const auto& s : lines) l.push_back(txt(s));
  return ui::newMessage(txt("O"), {}, {}, txt(title), txt("HELP"), arr(std::move(l)));
}

// The key help of w through the help menu: its exit keys, `pages`, its
// function keys; `position` is the page chosen last, kept by the caller.
inline void showKeyHelp(const Value& w, const std::vector<Value>& pages, Value& position) {
  ValueVector ws;
  Value ex = ui::exitKeyHelpWindow(w);
  if (ex.isArray()) ws.push_back(ex);
  for (const Value& p : pages)
    if (p.isArray()) ws.push_back(p);
  Value fk = ui::funcKeyHelpWindow(w);
  if (fk.isArray()) ws.push_back(fk);
  position = num(ui::helpMenuOf(arr(std::move(ws)), intOr(position, 1)));
}

// A desk accessory open at most once: the guard refuses a second call with
// a beep (ok() false) and frees the flag when the call ends.
class ReentryGuard {
 public:
  explicit ReentryGuard(bool& open) : open_(open), ok_(!open) {
    if (ok_) open_ = true;
  }
  ~ReentryGuard() {
    if (ok_) open_ = false;
  }
  ReentryGuard(const ReentryGuard&) = delete;
  ReentryGuard& operator=(const ReentryGuard&) = delete;
  bool ok() const { return ok_; }

 private:
  bool& open_;
  bool ok_;
};

}  // namespace editors::detail
