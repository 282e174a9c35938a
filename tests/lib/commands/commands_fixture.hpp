// General commands and scripts under test: the small library database of the
// record modules (tables in a temporary folder, Y_USEALIAS / Y_END stand-ins)
// with a headless screen, the window manager and this subsystem registered.
// OUT is a PUBLIC text the scripts append to, so a case shows what ran.
#pragma once

#include <memory>
#include <string>

#include "commands/gcmd.hpp"
#include "commands/prgexec.hpp"
#include "lib/startup/rec_fixture.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/headless.hpp"
#include "support/demo_layouts.hpp"
#include "tools/ytools.hpp"
#include "ui/screen.hpp"
#include "ui/userintf.hpp"

namespace cmdtest {

using rt::xpr::Value;

// Script texts are written with "\n"; stored texts end lines in CR LF.
inline std::string crlf(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The gcmd table of the general commands and one of its records.
inline std::vector<rt::dbf::FieldSpec> gcmdFields() { return testsupport::demoFields("GCMD"); }
inline rectest::Row command(const char* code, const char* name, const char* aplic, bool open, const std::string& text,
                            const char* expl1 = "") {
  return {{"COD", Value::text(code)},      {"NUME", Value::text(name)}, {"APLIC", Value::text(aplic)},
          {"DESCH", Value::logical(open)}, {"CMD", Value::text(text)},  {"EXPL1", Value::text(expl1)},
          {"NB_UPD", Value::number(3)}};
}

inline Value palette(const std::string& name, const std::string& normal) {
  rt::xpr::ValueVector p{Value::text(name), Value::text(normal)};
  for (const char* r : {"w+/r", "n/bg", "gr+/b", "w/n", "b/w", "gr+/b", "w/b", "w+/b", "n/w", "gr+/n", "w+/r"})
    p.push_back(Value::text(r));
  return Value::array(std::move(p));
}

class CommandsTest : public rectest::RecTest {
 protected:
  void SetUp() override {
    auto b = std::make_unique<rt::term::HeadlessBackend>(25, 80);
    backend = b.get();
    rt::term::installConsole(std::make_unique<rt::term::Console>(std::move(b)));
    ui::RegisterUi();
    tools::RegisterTools();
    RecTest::SetUp();  // its Y_END stand-in wins over the real one
    ui::setPalettes({palette("BACKGROUND", "w/b"), palette("", "n/w"), palette("HELP", "n/bg"),
                     palette("WARNING", "w+/r"), palette("ERROR", "w+/r")});
    commands::RegisterCommands();
    rt::xpr::declarePublic("OUT", Value::text(""));
    rt::xpr::declarePublic("Y_APPLCODE", Value::text("B"));
  }
  void TearDown() override {
    RecTest::TearDown();
    rt::term::installConsole(nullptr);
  }
  std::string out() { return rt::xpr::findVariable("OUT")->str(); }
  std::string screen() {
    rt::term::console().refresh();
    return backend->screenText();
  }
  rt::term::HeadlessBackend* backend = nullptr;
};

}  // namespace cmdtest
