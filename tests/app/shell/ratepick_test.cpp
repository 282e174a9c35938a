// The pick list of the exchange rates on the demo database: given a
// currency it shows only that currency's rates, and a row chosen types back
// what the caller asked for.
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "startup/netlib.hpp"
#include "tests/app/shell/demo_world.hpp"

namespace {

using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace key = rt::term::key;

class RatePickTest : public apptest::DemoWorld {
 protected:
  void SetUp() override {
    DemoWorld::SetUp();
    ASSERT_TRUE(startup::Y_USEALIAS({"csch", "dict"}, save_));
    startup::areas().select("csch");
  }
  void TearDown() override {
    startup::Y_CLOSEALIAS({}, save_);
    DemoWorld::TearDown();
  }
  // The keys the pick list typed back, as text (Ctrl Y as "^Y", Enter as "\n").
  std::string typedBack() {
    std::string out;
    for (int k; (k = rt::term::console().inkey(std::nullopt)) != 0;)
      out += k == key::kCtrlY   ? std::string("^Y")
             : k == key::kEnter ? std::string("\n")
                                : std::string(1, static_cast<char>(k));
    return out;
  }
  std::shared_ptr<ValueVector> save_ = std::make_shared<ValueVector>();
};

// Given USD the list holds only the dollar's rows, newest first (order 1
// would start on EUR otherwise); what is typed back follows the caller's
// xReturn and SET CONFIRM.
TEST_F(RatePickTest, ACurrencyShowsOnlyItsRowsAndTheChoiceIsTypedBack) {
  struct Case {
    Value xReturn;
    bool confirm;
    std::vector<int> keys;
    const char* typed;
  };
  const Case cases[] = {
      {Value::logical(true), true, {key::kEnter}, "^YUSD\n"},
      {Value::logical(true), false, {key::kEnter}, "^YUSD"},
      {Value::logical(false), true, {key::kEnter}, "^YUSD"},
      {rt::xpr::compileBlock("{|| DTOS(DATAC)}"), true, {key::kEnter}, "^Y20251231"},
      {rt::xpr::compileBlock("{|| DTOS(DATAC)}"), true, {key::kDown, key::kEnter}, "^Y20251230"},
      // Nothing to type back: Enter chooses nothing, Esc leaves.
      {Value{}, true, {key::kEnter, key::kEsc}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    rt::xpr::settings().confirm = c.confirm;
    for (int k : c.keys) backend_->pushKey(k);
    rt::xpr::callFunction(
        "HLP_CSCH", ValueVector{Value::number(2), Value::number(6), Value::number(20), c.xReturn, Value::text("USD")});
    EXPECT_EQ(typedBack(), c.typed);
  }
  rt::xpr::settings().confirm = true;
}

}  // namespace
