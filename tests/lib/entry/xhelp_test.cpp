// The filter pickers Y_HLOGIC and Y_HLIST on the real pull-down: the choice
// (keys, shortcut, Esc) and what they push into the keyboard.
#include <gtest/gtest.h>

#include "entry/fscroll.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "ui/ykeys.hpp"
#include "tests/lib/ui/ui_fixture.hpp"

namespace {

namespace key = rt::term::key;
using rt::xpr::Value;

class PickerTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    entry::RegisterEntry();
  }
  // Every key waiting in the keyboard, read without waiting.
  std::vector<int> pushed() {
    std::vector<int> out;
    while (rt::term::console().nextKey() != 0) out.push_back(rt::term::console().inkey(std::nullopt));
    return out;
  }
};

TEST_F(PickerTest, YesNoPickerPushesTheLetterAfterClearingTheFilter) {
  struct Case {
    std::vector<int> keys;
    bool chosen;
    std::vector<int> expected;
  } kCases[] = {
      {{key::kEnter}, true, {key::kCtrlY, 'D'}},
      {{key::kDown, key::kEnter}, true, {key::kCtrlY, 'N'}},
      {{'n'}, true, {key::kCtrlY, 'N'}},  // the shortcut chooses at once
      {{key::kUp, key::kEnter}, true, {key::kCtrlY, 'N'}},  // Up from the first line wraps
      {{key::kEsc}, false, {}},
  };
  for (const auto& c : kCases) {
    for (int k : c.keys) backend->pushKey(k, 10);
    Value r = rt::xpr::evaluateText("Y_HLOGIC(5, 10, NIL, \"Deschis ?\")");
    EXPECT_EQ(r.isLogical() && r.logical(), c.chosen) << c.keys.front();
    EXPECT_EQ(pushed(), c.expected) << c.keys.front();
    EXPECT_TRUE(ui::activeWindow().isNil());
  }
}

TEST_F(PickerTest, YesNoPickerShowsItsLinesInAPullDown) {
  // Read the screen while the picker is open: the key after the look ends it.
  static std::string seen;
  ui::setGlobalKey(ui::newKey(Value::number(key::kF9), {}, Value::block(rt::xpr::makeNativeBlock([this](std::span<const Value>) {
                                seen = row(6) + "\n" + row(7) + "\n" + row(8) + "\n" + row(9);
                                return Value();
                              }))));
  backend->pushKey(key::kF9, 10);
  backend->pushKey(key::kEsc, 10);
  rt::xpr::evaluateText("Y_HLOGIC(5, 10)");
  ui::setGlobalKey(ui::newKey(Value::number(key::kF9), {}, {}));
  EXPECT_NE(seen.find("Selectare DA sau NU"), std::string::npos) << seen;
  EXPECT_NE(seen.find("D - da"), std::string::npos) << seen;
  EXPECT_NE(seen.find("N - nu"), std::string::npos) << seen;
}

TEST_F(PickerTest, ListPickerStoresTheChoiceByReference) {
  rt::xpr::PrivateScope scope;
  scope.declare("N_ALES", Value::number(-1));
  const char* call = "Y_HLIST(3, 3, NIL, \"Tip\", {{\"Activ\", \"A\", NIL, \"a\"}, {\"Pasiv\", \"P\", NIL, \"p\"}}, @N_ALES)";
  backend->pushKey(key::kDown, 10);
  backend->pushKey(key::kEnter, 10);
  EXPECT_TRUE(rt::xpr::evaluateText(call).logical());
  EXPECT_EQ(rt::xpr::findVariable("N_ALES")->num(), 2);
  EXPECT_TRUE(pushed().empty());  // no browse or get window active: nothing typed
  backend->pushKey('a', 10);
  EXPECT_TRUE(rt::xpr::evaluateText(call).logical());
  EXPECT_EQ(rt::xpr::findVariable("N_ALES")->num(), 1);
  backend->pushKey(key::kEsc, 10);
  EXPECT_FALSE(rt::xpr::evaluateText(call).logical());
  EXPECT_EQ(rt::xpr::findVariable("N_ALES")->num(), 0);
}

}  // namespace
