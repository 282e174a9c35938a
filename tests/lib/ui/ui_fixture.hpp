// A headless screen with the window manager registered, two unnamed
// palettes and the named ones, and a Y_END that throws so misuse is seen.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/term/console.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "ui/records.hpp"
#include "ui/screen.hpp"
#include "ui/userintf.hpp"

namespace uitest {

using rt::xpr::Value;

struct EndCalled {
  int level;
  std::string message;
};

inline Value yEndStub(rt::xpr::Args& a) {
  throw EndCalled{a[1].isNumber() ? static_cast<int>(a[1].num()) : 0, a[2].isText() ? a[2].str() : ""};
}

inline Value palette(const std::string& name, const std::string& normal) {
  rt::xpr::ValueVector p{Value::text(name)};
  const char* rest[] = {"w+/r", "n/bg", "gr+/b", "w/n", "b/w", "gr+/b", "w/b", "w+/b", "n/w", "gr+/n", "w+/r"};
  p.push_back(Value::text(normal));
  for (const char* r : rest) p.push_back(Value::text(r));
  return Value::array(std::move(p));
}

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto b = std::make_unique<rt::term::HeadlessBackend>(25, 80);
    backend = b.get();
    rt::term::installConsole(std::make_unique<rt::term::Console>(std::move(b)));
    rt::term::console().setEventMask(rt::term::kEventAll);
    ui::RegisterUi();
    rt::xpr::overrideFunction("Y_END", yEndStub);
    ui::setPalettes({palette("BACKGROUND", "w/b"), palette("", "n/w"), palette("", "w/g"), palette("HELP", "n/bg"),
                     palette("WARNING", "w+/r"), palette("ERROR", "w+/r")});
  }
  void TearDown() override { rt::term::installConsole(nullptr); }
  std::string row(int r) {
    rt::term::console().refresh();
    return backend->rowText(r);
  }
  static Value win(const std::string& flags, int top, int left, int bottom, int right, Value title = {},
                   Value run = {}) {
    return ui::newWindow(Value::text(flags), Value::number(top), Value::number(left), Value::number(bottom),
                         Value::number(right), title, {}, {}, {}, run);
  }
  template <class F>
  std::string endMessage(F&& f) {
    try {
      f();
    } catch (const EndCalled& e) {
      return e.message;
    }
    return "(no end)";
  }
  rt::term::HeadlessBackend* backend = nullptr;

 private:
  // The SET switches (insert mode, confirm ...) a test changes by its keys
  // go back as they were when it began.
  rt::xpr::ScopedSettings settings_;
};

}  // namespace uitest
