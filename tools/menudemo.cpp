// menudemo: the background screen with a title and a menu bar, for trying
// menus by hand and from the end-to-end tests. The line "Scrie linie" of the
// first pull-down writes a line on the screen; Esc on the bar ends the demo.
#include <string>

#include "runtime/term/console.hpp"
#include "runtime/term/factory.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/registry.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/screen.hpp"
#include "ui/userintf.hpp"

using rt::xpr::Value;

namespace {

Value palette(const std::string& name, const std::string& normal) {
  rt::xpr::ValueVector p{Value::text(name), Value::text(normal)};
  for (const char* c : {"w+/r", "n/bg", "gr+/b", "w/n", "b/w", "gr+/b", "w/b", "w+/b", "n/w", "gr+/n", "w+/r"})
    p.push_back(Value::text(c));
  return Value::array(std::move(p));
}

int written = 0;

Value writeLine() {
  return Value::block(rt::xpr::makeNativeBlock([](std::span<const Value>) -> Value {
    ++written;
    rt::term::console().writeText(20, 2, "Comanda executata " + std::to_string(written));
    return {};
  }));
}

}  // namespace

int main() {
  auto& c = rt::term::startTerminal();
  c.setEventMask(rt::term::kEventAll);
  rt::xpr::registerRuntimeFunctions();
  ui::RegisterUi();
  ui::setPalettes({palette("BACKGROUND", "w/b"), palette("", "n/w"), palette("HELP", "n/bg")});
  Value screen = ui::newScreen(Value::text(""), {}, {}, Value::text("yTAVRIN - demonstratie meniu"),
                               Value::text("BACKGROUND"), Value::array({Value::text("\xB0")}));
  ui::createWindow(screen);
  Value fisier = Value::array({ui::newPCmd(Value::text(" Scrie linie"), writeLine(), {}, {}),
                               ui::newPCmd(Value::text("------------"), {}, {}, {}),
                               ui::newPCmd(Value::text(" Alta linie"), writeLine(), {}, {})});
  Value items = Value::array({ui::newBCmd(Value::text(" Fisier "), fisier, {}, {}),
                              ui::newBCmd(Value::text(" Situatii "), Value::array({ui::newPCmd(Value::text(" Bilant"), writeLine(), {}, {})}), {}, {})});
  Value bar = ui::newMenuBar(Value::text(""), {}, {}, {}, {}, {}, items, {});
  int status = 0;
  try {
    ui::popupWindow(bar, {});
  } catch (...) {
    status = 1;
  }
  ui::destroyWindow(screen);
  rt::term::stopTerminal();
  return status;
}
