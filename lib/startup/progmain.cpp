/*
 * Carries the steps a program shares with its twin at start, while drawing the status line and at
 * the end. The start variables come first, because the status line later reads DATACURENTA from
 * them and takes its version and company name from the company cache. Access modes live in the
 * catalogue slots, which settleDefinitionAccess reads and rewrites by alias. runRecovered wraps
 * the program's body and sends each outcome it handles to Y_END.
 */
#include "startup/progmain.hpp"

#include <algorithm>
#include <ctime>

#include "runtime/term/console.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/errorsys.hpp"
#include "startup/startup.hpp"
#include "startup/xsales.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/screen.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/yopt.hpp"

namespace startup {

namespace {

using rt::xpr::Value;

constexpr int kMouseEventMask = 239;  // keyboard and every mouse event but the right release

using rt::xpr::isTrue;
using rt::xpr::build::arr;
using rt::xpr::build::lgc;
using rt::xpr::build::num;
using rt::xpr::build::txt;

}  // namespace

std::string slotAccessMode(std::string_view alias) {
  int slot = slotOf(alias);
  return slot > 0 ? slotInfo(slot).accessMode : "";
}

// The block keeps its own copy of action and ignores any arguments passed to it. Whatever action
// captured by reference must live as long as the key stays set.
void globalKey(int code, const char* help, std::function<rt::xpr::Value()> action) {
  rt::xpr::Value block =
      rt::xpr::nativeBlock([action](std::span<const rt::xpr::Value>) -> rt::xpr::Value { return action(); });
  ui::setGlobalKey(ui::newKey(rt::xpr::Value::number(code), rt::xpr::Value::text(help), block));
}

// The caller owns scope and must keep it alive for as long as the PRIVATE variables are used.
void declareStartVariables(rt::xpr::PrivateScope& scope, const char* product, std::span<const char* const> slots,
                           bool batch) {
  namespace vars = rt::xpr::vars;
  using rt::xpr::Value;
  scope.declare(vars::kYApplcode, Value::text("B"));
  scope.declare(vars::kYApplidnt, productIdentity(product));
  for (const char* s : slots) scope.declare(s);
  rt::xpr::declarePublic(vars::kDatacurenta, Value());
  rt::xpr::declarePublic(vars::kDataappl, Value::date(rt::xpr::localTimeNow().julianDay));
  rt::xpr::declarePublic(vars::kPerioada, Value::text(""));
  rt::xpr::declarePublic(vars::kNumeperioada, Value::text(""));
  rt::xpr::declarePublic(vars::kXActcor, Value::logical(false));
  scope.declare(vars::kApelbat, Value::logical(batch));
  scope.declare(
      vars::kXFisiere,
      Value::array({Value::array({Value::text("J_"), Value::text(""), Value::text(""), Value(), Value::number(0)})}));
  scope.declare(vars::kXIndex, Value::number(0));
  scope.declare(vars::kXFil, Value::number(0));
}

void drawProgramStatusLine() {
  // Shared by all calls: the first draw fills it and later draws reuse it.
  static std::optional<int> palette;
  rt::xpr::Value period = rt::xpr::variable(rt::xpr::vars::kDatacurenta);
  std::string suffix;
  if (!period.isNil()) suffix = " / " + (period.isText() ? period.str() : rt::xpr::displayValue(period));
  drawStatusLine(applIdentText(kIdntProduct), suffix, &palette);
}

// Each group is tested before it is rewritten. With cmps at R and the other two at W, all three
// end at R and the result is true; with only funi at R, cf follows but the result stays false.
// Mode A does not trigger a group, though R replaces it when another member does. Aliases without
// a slot are skipped.
bool settleDefinitionAccess(bool forced) {
  auto any = [](std::initializer_list<const char*> aliases) {
    for (const char* a : aliases)
      if (slotAccessMode(a) == "R") return true;
    return false;
  };
  auto readOnly = [](std::initializer_list<const char*> aliases) {
    for (const char* a : aliases)
      if (int slot = slotOf(a); slot > 0) setAccessMode(slot, "R");
  };
  const bool definitions = forced || any({"cmpf", "cmps", "tfl"});
  if (definitions) readOnly({"cmpf", "cmps", "tfl"});
  if (any({"funi", "cf"})) readOnly({"funi", "cf"});
  return definitions;
}

void drawStatusLine(std::string_view product, std::string_view rightSuffix, std::optional<int>* palette) {
  auto& con = rt::term::console();
  if (!palette->has_value()) *palette = ui::currentPalette();
  int prevPalette = ui::setPalette(**palette);
  int prevSlot = ui::setColourSlot(3);
  std::string left = std::string(product) + " " + companyCache().dbVersion;
  rt::xpr::Value company = companyField("SH_NAME");
  std::string right = company.isText() ? rt::xpr::trimBoth(company.str(), rt::xpr::kLineSpace) : "";
  right += rightSuffix;
  // Left and right apart on the row between its first and last columns;
  // cut at the end when they do not both fit.
  const size_t width = static_cast<size_t>(std::max(0, con.maxCol() - 1));
  // Testing the sum first keeps the unsigned subtraction from wrapping. With maxCol 79 the width
  // is 78: texts of 20 and 30 characters get 28 blanks between them, while 50 and 40 make 90 and
  // lose the last 12 characters of the right text.
  std::string line = left.size() + right.size() > width
                         ? left + right
                         : left + std::string(width - left.size() - right.size(), ' ') + right;
  line.resize(width, ' ');
  con.writeText(0, 1, line, ui::slotAttr(3));
  // The last column is the screen's own: after the terminal narrows it still
  // holds what the wider line had there (a letter of the company's name).
  if (con.maxCol() > 0) con.fill(rt::term::Rect{0, con.maxCol(), 0, con.maxCol()}, ' ', con.cellAt(0, 0).attr);
  ui::setPalette(prevPalette);
  ui::setColourSlot(prevSlot);
}

std::string clockTime() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

// The image is taken after the clearing, so it holds the blank screen and not what stood there
// before.
Value clearedFirstScreen() {
  auto& con = rt::term::console();
  std::string prev = con.colourString();
  con.setColour("w/n");
  rt::term::Rect all{0, 0, con.maxRow(), con.maxCol()};
  con.clear(all);
  con.setCursorPos(0, 0);
  Value saved = txt(con.saveImage(all));
  con.setColour(prev);
  return saved;
}

// Y_END does not return, so shared opening is switched on only after a successful read. An empty
// reason is passed on as NIL.
void readCompanyRecords() {
  if (!X_CITESTE(true)) {
    std::string why = companyCache().lastError;
    Y_END(1, why.empty() ? Value() : txt(why));
  }
  rt::xpr::settings().exclusive = false;
}

void startMouse() {
  ui::startMouseState();
  if (ui::mousePresent()) {
    // The terminal draws the mouse cursor itself once mouse events are asked for.
    rt::term::console().setEventMask(kMouseEventMask);
  }
}

Value chosenMenuAction(const Value& bar) {
  const Value& params = ui::el(bar, ui::kWParams);
  int item = rt::xpr::toInt(ui::elNum(params, ui::kBItem, 1));
  int line = rt::xpr::toInt(ui::elNum(params, ui::kBLine, 0));
  const Value& items = ui::el(bar, ui::kWData);
  if (!items.isArray() || item < 1 || item > static_cast<int>(items.arr()->size())) return {};
  const Value& action = ui::el(ui::el(items, item), ui::kBAction);
  if (action.isBlock()) return action;
  if (action.isArray() && line >= 1 && line <= static_cast<int>(action.arr()->size()))
    return ui::el(ui::el(action, line), ui::kPBlock);
  return {};
}

Value askProgramEnd() {
  Value w = ui::newOptions(txt("OW"), Value(), Value(), Value(), txt("WARNING"),
                           arr({arr({txt(" "), txt(" Sfirsit program ? ")}), arr({txt(" Da "), txt(" Nu ")})}),
                           arr({num(1)}));
  Value r = ui::popupWindow(w, {});
  // The answer must be true and the button the first one, " Da "; a missing button number reads as
  // 0 and counts as no.
  if (isTrue(r) && ui::elNum(ui::el(w, ui::kWParams), ui::kOButton, 0) == 1) return lgc(false);
  return Value();
}

namespace {
[[noreturn]] void endOnFault(const rt::xpr::ErrorPtr& fault) {
  Y_ERROR(fault);
  Y_END(1);
}
}  // namespace

void runRecovered(const std::function<void()>& body) {
  try {
    body();
  } catch (const rt::xpr::Break&) {
    Y_END(1);
  } catch (const rt::xpr::Error& err) {
    endOnFault(err.ptr());
  } catch (const std::exception& ex) {
    rt::xpr::ErrorPtr fault = rt::xpr::errorFromException(ex, "MAIN");
    // An exception that cannot be translated gets a general error, with its own text kept in
    // cargo.
    if (!fault) {
      fault = rt::xpr::makeError(rt::xpr::kGenNone, "Eroare interna", "MAIN");
      fault->cargo = rt::xpr::Value::text(ex.what());
    }
    endOnFault(fault);
  }
  // Reached only when body returned, since none of the handlers comes back here.
  Y_END(0);
}

}  // namespace startup
