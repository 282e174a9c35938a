#include "ui/menu.hpp"

#include "ui/screen.hpp"
#include "ui/ui_int.hpp"
#include "ui/userintf.hpp"

namespace ui {
namespace {

using rt::term::Rect;
using rt::xpr::FunctionEntry;

constexpr int kTitleLeftCol = 20;
constexpr int kTitleWidthCols = 40;

Value block(Value (*fn)(std::span<const Value>)) { return Value::block(rt::xpr::makeNativeBlock(fn)); }

Value screenCreate2(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  el(w, kWBottomLine) = txt(c.saveImage(Rect{c.maxRow(), 0, c.maxRow(), c.maxCol()}));
  const Value& data = el(w, kWData);
  std::string fill = elText(data, 1);
  Value title = el(data, 2);
  ValueVector work;
  if (!title.isNil()) {
    Rect tr{0, kTitleLeftCol, 0, kTitleLeftCol + kTitleWidthCols - 1};
    work.push_back(txt(c.saveImage(tr)));
    std::string t = title.isText() ? trim(title.str()) : "";
    if (t.size() > kTitleWidthCols) t.resize(kTitleWidthCols);
    std::string centred(static_cast<size_t>(kTitleWidthCols), ' ');
    centred.replace((kTitleWidthCols - t.size()) / 2, t.size(), t);
    c.writeText(0, kTitleLeftCol, centred, slotAttr(kSlotTitle));
  }
  el(w, kWWork) = arr(std::move(work));
  Rect r{intOr(el(w, kWTop), 1), 0, intOr(el(w, kWBottom), c.maxRow() - 1), c.maxCol()};
  c.fill(r, fill.empty() ? ' ' : static_cast<std::uint8_t>(fill[0]), slotAttr(kSlotNormal));
  if (r.bottom == c.maxRow() - 1) c.fill(Rect{r.bottom, 0, r.bottom, c.maxCol()}, 0xC4, slotAttr(kSlotNormal));
  return {};
}

Value screenDestroy(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = con();
  const Value& work = el(w, kWWork);
  if (work.isArray() && !work.arr()->empty() && el(work, 1).isText())
    c.restoreImage(Rect{0, kTitleLeftCol, 0, kTitleLeftCol + kTitleWidthCols - 1}, el(work, 1).str());
  if (el(w, kWBottomLine).isText()) c.restoreImage(Rect{c.maxRow(), 0, c.maxRow(), c.maxCol()}, el(w, kWBottomLine).str());
  return {};
}

Value screenRefuse(std::span<const Value>) { fatal(2, "Fereastra de tip ECRAN nu poate fi activata !"); }

const Value& screenRunBlock() {
  static const Value b = block([](std::span<const Value>) -> Value { return {}; });
  return b;
}

Value fnNewScreen(Args& a) { return newScreen(a[1], a[2], a[4], a[6], a[7], a[8]); }

constexpr FunctionEntry kFunctions[] = {{"Y_NEWSCREEN", fnNewScreen}};

}  // namespace

Value newScreen(const Value& flags, const Value& top, const Value& bottom, const Value& title, const Value& palette,
                const Value& data) {
  auto& c = con();
  Value fillData = arr({data.isArray() && !data.arr()->empty() && el(data, 1).isText() ? el(data, 1) : txt(" "), title});
  Value w = newWindow(flags, top.isNumber() ? top : num(1), num(0), bottom.isNumber() ? bottom : num(c.maxRow() - 1),
                      num(c.maxCol()), {}, palette, fillData, {}, {});
  el(w, kWFrameBlock) = {};
  el(w, kWCreate2) = block(screenCreate2);
  el(w, kWDestroy) = block(screenDestroy);
  el(w, kWActivate) = block(screenRefuse);
  el(w, kWDeactivate) = block(screenRefuse);
  setWindowType(w, 's', screenRunBlock());
  return w;
}

void registerMenuFunctions() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace ui
