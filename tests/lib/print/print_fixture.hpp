// A print test world: a started database (the listings directory is the
// database directory), every function registered, and helpers that run a
// job on a disk listing and give back the bytes it wrote.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "app/registerall.hpp"
#include "print/print.hpp"
#include "runtime/term/printer.hpp"
#include "runtime/xpr/compiler.hpp"
#include "startup/startup_fixture.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"

namespace printtest {

using rt::xpr::Value;
using rt::xpr::ValueVector;
using namespace print;

inline Value txt(const std::string& s) { return Value::text(s); }
inline Value num(double n) { return Value::number(n); }
inline Value arr(ValueVector v) { return Value::array(std::move(v)); }
inline Value block(const std::string& text) { return rt::xpr::compileBlock(text); }

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PrintWorld : public starttest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    app::RegisterAll();
    startup::useTestEndHooks(&out_);
    ui::resetMessages();
    rt::xpr::registerFunction("Y_LOADCOLORS", [](rt::xpr::Args&) { return Value(); });
    print::resetPrintState();
  }
  void TearDown() override {
    print::resetPrintState();
    ui::resetWindowManager();
    World::TearDown();
  }
  void start(const std::vector<starttest::Record>& extra = {}) {
    buildDatabase(extra);
    ASSERT_EQ(begin(), -1) << out_;
  }

  // A print object for a disk listing with the given code and no columns.
  Value diskJob(const std::string& code, int pageLen = 66) {
    ValueVector a(18);
    a[0] = txt("D");
    a[1] = txt(code);
    a[8] = num(pageLen);
    a[11] = num(0);
    a[12] = num(0);
    return newPrint(a);
  }
  // Prints n pages, each "p<k>" on row 0 and "x" on row 1.
  void pages(const Value& obj, int n) {
    for (int k = 1; k <= n; ++k) {
      newPage(obj, {}, {}, Value::logical(false));
      devOut(txt("p" + std::to_string(k)));
      rt::term::devPos(1, 0);
      devOut(txt("x"));
    }
  }
  std::string listing(const std::string& code) { return readFile(db() + code + ".LST"); }
  // Runs body inside a disk job and gives the listing's bytes.
  template <class F>
  std::string run(const Value& obj, F&& body) {
    EXPECT_TRUE(beginPrint(obj));
    body();
    endPrint(obj);
    return listing(trimmed(el(obj, kPCode).str()));
  }
  static std::string trimmed(const std::string& s) {
    size_t e = s.find_last_not_of(' ');
    return e == std::string::npos ? "" : s.substr(0, e + 1);
  }
};

}  // namespace printtest
