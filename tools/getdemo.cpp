// getdemo: a one-field parameter dialog (Y_GETPARAM) on the real terminal,
// for trying the reader by hand and from the end-to-end tests. The field
// takes Romanian letters ("@x"); after the read the program prints what was
// accepted, as UTF-8, on its standard output. With the argument "confirm"
// the field is read as yTAVRIN reads its forms: a full field keeps the
// cursor and refuses further characters.
#include <cstdio>
#include <string>

#include "entry/getsys.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/cp852.hpp"
#include "runtime/term/factory.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "confirm") rt::xpr::settings().confirm = true;
  auto& c = rt::term::startTerminal();
  c.setEventMask(rt::term::kEventAll);
  rt::xpr::registerRuntimeFunctions();
  ui::RegisterUi();
  entry::RegisterGetSys();
  ui::setPalettes({palette("", "w/b"), palette("GET", "n/w"), palette("HELP", "n/bg"), palette("WARNING", "w+/r"),
                   palette("ERROR", "w+/r")});
  Value value = Value::text(std::string(20, ' '));
  bool accepted = false;
  int status = 0;
  try {
    accepted = entry::getParam(value, Value::text("Demonstratie citire"), Value::text("Nume"), {}, {},
                               Value::text("@x"), {}, {});
  } catch (...) {
    status = 1;
  }
  rt::term::stopTerminal();
  std::string shown = value.isText() ? rt::term::cp852ToUtf8(value.str()) : "";
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  std::printf("%s: [%s]\n", accepted ? "Acceptat" : "Abandonat", shown.c_str());
  return status;
}
