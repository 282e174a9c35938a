// The calendar: month moves keep the day, and the pop-up types the chosen
// date (or its year) into the asking field.
#include "editors/yclndr.hpp"

#include <gtest/gtest.h>

#include "editors/ymemo.hpp"
#include "entry/getsys.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/memvar.hpp"
#include "tests/lib/ui/ui_fixture.hpp"
#include "ui/ykeys.hpp"

namespace {

namespace key = rt::term::key;
using rt::xpr::Value;

std::int32_t day(int y, int m, int d) { return rt::xpr::julianFromCivil(y, m, d); }

TEST(CalendarStateTest, MovesKeepTheDayOfTheMonth) {
  struct Case {
    const char* name;
    std::int32_t start;
    std::vector<std::pair<char, int>> moves;  // 'm' months, 'd' days
    std::int32_t expected;
  };
  const Case cases[] = {
      {"31 January, next month: last of February", day(2025, 1, 31), {{'m', 1}}, day(2025, 2, 28)},
      {"and next again: 31 March", day(2025, 1, 31), {{'m', 1}, {'m', 1}}, day(2025, 3, 31)},
      {"leap year February", day(2024, 1, 31), {{'m', 1}}, day(2024, 2, 29)},
      {"a year back", day(2024, 2, 29), {{'m', -12}}, day(2023, 2, 28)},
      {"a day move sets the day kept", day(2025, 1, 31), {{'d', -1}, {'m', 1}, {'m', 1}}, day(2025, 3, 30)},
      {"right from a Sunday is the next Monday", day(2025, 1, 5), {{'d', 1}}, day(2025, 1, 6)},
      {"down from the last week goes to the next month", day(2025, 1, 29), {{'d', 7}}, day(2025, 2, 5)},
  };
  for (const Case& c : cases) {
    editors::CalendarState s(c.start);
    for (auto [kind, n] : c.moves) kind == 'm' ? s.moveMonths(n) : s.moveDays(n);
    EXPECT_EQ(s.selected(), c.expected) << c.name;
  }
}

class CalendarTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    editors::RegisterMemo();
    entry::RegisterGetSys();
  }
  std::string typedKeys() {
    std::string s;
    auto& c = rt::term::console();
    for (int k; (k = c.inkey(std::nullopt)) != 0;) s += k == key::kCtrlY ? '^' : static_cast<char>(k);
    return s;
  }
};

TEST_F(CalendarTest, WithoutADateFieldEnterIsNoExitAndEscGivesNil) {
  size_t tones = backend->tones().size();
  backend->pushKey(key::kEnter, 10);
  backend->pushKey(key::kEsc, 10);
  EXPECT_TRUE(rt::xpr::evaluateText("Y_CALENDAR(2, 53)").isNil());
  EXPECT_GT(backend->tones().size(), tones);
}

TEST_F(CalendarTest, FilterHelpTypesTheDateOrTheYear) {
  for (int k : {key::kPgDn, key::kEnter}) backend->pushKey(k, 10);
  EXPECT_TRUE(rt::xpr::evaluateText("Y_HCALENDAR(2, 10, '2025.01.31', 'aaaa.ll.zz')").isNil());
  EXPECT_EQ(typedKeys(), "^2025.02.28");
  // The buttons of the bottom row: "An" is the ninth, from column 52.
  backend->pushMouse(rt::term::MouseAction::kLeftDown, 24, 53, 10);
  backend->pushMouse(rt::term::MouseAction::kLeftUp, 24, 53, 10);
  rt::xpr::evaluateText("Y_HCALENDAR(2, 10, '2025.01.31', 'aaaa.ll.zz')");
  EXPECT_EQ(typedKeys(), "^2025");
}

TEST_F(CalendarTest, FromADateFieldEnterTypesTheChosenDate) {
  rt::xpr::PrivateScope scope;
  scope.declare("DDATA", Value::date(day(2025, 1, 31)));
  ui::setGlobalKey(ui::newKey(Value::number(key::kShiftF9), {}, Value::block(rt::xpr::makeNativeBlock([](std::span<const Value>) {
                                return editors::calendar(Value::number(2), Value::number(53), Value());
                              }))));
  Value get = entry::newGet(1, 1, "DDATA", "");
  Value w = entry::newGetWindow(Value::text("O"), Value::number(5), Value::number(5), Value::number(9), Value::number(40),
                                Value::text("Data"), {}, Value::array({get}), {});
  for (int k : {key::kShiftF9, key::kPgDn, key::kPgDn, key::kEnter, key::kCtrlW}) backend->pushKey(k, 10);
  ui::popupWindow(w, {});
  ui::setGlobalKey(ui::newKey(Value::number(key::kShiftF9), {}, {}));
  EXPECT_EQ(rt::xpr::evaluateText("DDATA").julian(), day(2025, 3, 31));
}

}  // namespace
