// The calculator: its arithmetic as a table of key sequences, and the window
// driven on the headless screen (display, re-entry, result into a GET).
#include "editors/ycalc.hpp"

#include <gtest/gtest.h>

#include "editors/ymemo.hpp"
#include "entry/getsys.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/settings.hpp"
#include "tests/lib/ui/ui_fixture.hpp"
#include "ui/ykeys.hpp"

namespace {

namespace key = rt::term::key;
using rt::xpr::Value;

// Feeds keys as the window does: digits and "." type, C W M P S the
// memory and clearing keys, operators apply, "=" is Enter.
struct Fed {
  editors::CalcState s;
  int refused = 0;
  void feed(const std::string& keys) {
    for (char c : keys) {
      bool ok = true;
      switch (c) {
        case 'C': s.clear(); break;
        case 'W': s.memoryStore(); break;
        case 'M': s.memoryRecall(); break;
        case 'P': s.memoryAdd(); break;
        case 'S': s.memorySubtract(); break;
        case 'B': s.backspace(); break;
        case '+': case '-': case '*': case '/': case '%': ok = s.apply(c); break;
        case '=': ok = s.apply('\r'); break;
        default: ok = s.type(c); break;
      }
      if (!ok) ++refused;
    }
  }
};

TEST(CalcStateTest, KeySequences) {
  struct Case {
    const char* keys;
    double accumulator;
    const char* entry;
    double memory;
    int refused;
  };
  const Case cases[] = {
      {"12+30=", 42, "", 0, 0},
      {"200%15=", 30, "", 0, 0},
      {"5/0=", 5, "0", 0, 1},              // the division is refused: accumulator and entry stay
      {"12345678901", 0, "1234567890", 0, 1},  // an eleventh integer digit
      {"1.1234567", 0, "1.123456", 0, 1},      // a seventh decimal
      {"1..2", 0, "1.2", 0, 1},
      {"7+3=0P", 10, "0", 10, 0},          // M+ with an entry of 0 adds the accumulator
      {"7+3=0S", 10, "0", 0, 0},           // M- with an entry of 0 subtracts nothing
      {"9W C M", 0, "9", 9, 2},            // blanks are refused keys here
      {"12+30=5+1=", 6, "", 0, 0},         // a number after "=" starts a new calculation
      {"2*3=*4=", 24, "", 0, 0},           // an operator after "=" goes on from the result
      {"1/3=", 0.333333, "", 0, 0},
  };
  for (const Case& c : cases) {
    Fed f;
    f.feed(c.keys);
    EXPECT_NEAR(f.s.accumulator.value_or(0), c.accumulator, 1e-9) << c.keys;
    EXPECT_EQ(f.s.entry, c.entry) << c.keys;
    EXPECT_NEAR(f.s.memory, c.memory, 1e-9) << c.keys;
    EXPECT_EQ(f.refused, c.refused) << c.keys;
  }
}

class CalculatorTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    rt::xpr::registerRuntimeFunctions();  // TRANSFORM shapes the result typed back, as in the program
    UiTest::SetUp();
    editors::RegisterMemo();
    entry::RegisterGetSys();
  }
  void TearDown() override {
    ui::setGlobalKey(ui::newKey(Value::number(key::kF8), {}, {}));
    UiTest::TearDown();
  }
  void keys(const std::string& text) {
    for (char c : text) backend->pushKey(c == '\n' ? key::kEnter : static_cast<unsigned char>(c), 10);
  }
};

TEST_F(CalculatorTest, ShowsTheAccumulatorAndKeepsItForTheNextCall) {
  std::vector<std::string> shots;
  ui::setGlobalKey(ui::newKey(Value::number(key::kF8), {}, Value::block(rt::xpr::makeNativeBlock([&](std::span<const Value>) {
                                std::string s;
                                for (int r = 0; r < 25; ++r) s += row(r) + "\n";
                                shots.push_back(s);
                                // A second call while the calculator is open is refused.
                                EXPECT_TRUE(rt::xpr::evaluateText("Y_CALCULATOR()").isNil());
                                return Value();
                              }))));
  keys("12+30\n");
  backend->pushKey(key::kF8, 10);
  backend->pushKey(key::kEsc, 10);
  Value r = rt::xpr::evaluateText("Y_CALCULATOR()");
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_NE(shots[0].find("42.000000"), std::string::npos) << shots[0];
  EXPECT_EQ(r.num(), 42);
  keys("+8\n");
  backend->pushKey(key::kEsc, 10);
  EXPECT_EQ(rt::xpr::evaluateText("Y_CALCULATOR()").num(), 50);
}

// Called from a script where there is no terminal (the null backend, as in a
// tool): the calculator ends as abandoned instead of waiting for keys that
// never come at full speed.
TEST_F(CalculatorTest, WithoutATerminalTheCalculatorReturns) {
  rt::term::installConsole(std::make_unique<rt::term::Console>(std::make_unique<rt::term::Backend>()));
  backend = nullptr;
  EXPECT_TRUE(rt::xpr::evaluateText("Y_CALCULATOR()").isNil());
  EXPECT_EQ(rt::term::console().inkey(0), key::kEsc);
  EXPECT_EQ(rt::term::console().inkey(0.01), 0);  // a wait with a limit still ends empty
}

// After "Impartire cu 0 !!! " has shown for its 2 seconds, the entry row
// holds the memory mark and the entry again, nothing of the message.
TEST_F(CalculatorTest, DivisionByZeroMessageLeavesNothingOnTheEntryRow) {
  std::string entryRow;
  ui::setGlobalKey(ui::newKey(Value::number(key::kF8), {}, Value::block(rt::xpr::makeNativeBlock([&](std::span<const Value>) {
                                entryRow = row(3);  // window at row 0: the entry is on row 3
                                return Value();
                              }))));
  keys("5/0/");
  backend->pushKey(key::kF8, 3000);
  backend->pushKey(key::kEsc, 10);
  rt::xpr::evaluateText("Y_CALCULATOR()");
  EXPECT_NE(entryRow.find("0"), std::string::npos) << entryRow;
  EXPECT_EQ(entryRow.find("!"), std::string::npos) << entryRow;
  EXPECT_EQ(entryRow.find("Impartire"), std::string::npos) << entryRow;
}

// The result typed back into a numeric GET arrives whole under every kind of
// picture: decimals that fill the field (the reader re-enters it), thousands
// separators, a sign, an integer part that fills the field; in insert mode
// as well.
TEST_F(CalculatorTest, EnterTypesTheResultIntoANumericGet) {
  struct Case {
    const char* picture;
    const char* keys;
    double expected;
  };
  const Case cases[] = {
      {"9999999.99", "12+30", 42},
      {"999,999.99", "1000+234.5", 1234.5},
      {"@E 999,999.99", "1000+234.5", 1234.5},
      {"9999999.99", "5-47", -42},
      {"9999", "1000+234", 1234},
      {"9999999", "12+30", 42},
  };
  for (bool insert : {false, true}) {
    for (const Case& t : cases) {
      rt::xpr::ScopedSettings keep;
      rt::xpr::settings().insert = insert;
      editors::resetCalculator();
      rt::xpr::PrivateScope scope;
      scope.declare("NSUMA", Value::number(7, 10, 2));
      Value get = entry::newGet(1, 1, "NSUMA", t.picture);
      Value w = entry::newGetWindow(Value::text("O"), Value::number(5), Value::number(5), Value::number(9),
                                    Value::number(40), Value::text("Suma"), {}, Value::array({get}), {});
      backend->pushKey(key::kF1, 10);  // F1 on a number calls the calculator
      keys(std::string(t.keys) + "\n\n");
      backend->pushKey(key::kCtrlW, 10);
      ui::popupWindow(w, {});
      EXPECT_EQ(rt::xpr::evaluateText("NSUMA").num(), t.expected) << t.picture << " " << t.keys << (insert ? " insert" : "");
      EXPECT_EQ(rt::xpr::settings().insert, insert) << "the insert mode comes back as it was";
    }
  }
}

// A window that takes typed text (option "T") gets the number as its
// shortest decimal text after Ctrl Y.
TEST_F(CalculatorTest, EnterTypesTheShortestTextIntoATextWindow) {
  Value w = ui::newWindow(Value::text("T"), Value::number(5), Value::number(5), Value::number(12), Value::number(40),
                          Value::text("Text"), {}, {}, {}, {});
  ui::begWindow(w, {});
  keys("12.5+30\n\n");
  rt::xpr::evaluateText("Y_CALCULATOR()");
  ui::endWindow(w, {});
  auto& con = rt::term::console();
  std::vector<int> typed;
  for (int k = con.inkey(std::nullopt); k != 0; k = con.inkey(std::nullopt)) typed.push_back(k);
  EXPECT_EQ(typed, (std::vector<int>{key::kCtrlY, '4', '2', '.', '5'}));
}

TEST_F(CalculatorTest, ArrowsMoveTheWindowWithinTheScreen) {
  auto rowOf = [&](const std::string& text) {
    for (int r = 0; r < 25; ++r)
      if (row(r).find(text) != std::string::npos) return r;
    return -1;
  };
  std::vector<int> rows;
  ui::setGlobalKey(ui::newKey(Value::number(key::kF8), {}, Value::block(rt::xpr::makeNativeBlock([&](std::span<const Value>) {
                                rows.push_back(rowOf("R-Citire de pe ecran"));
                                return Value();
                              }))));
  size_t tones = backend->tones().size();
  // At the top, Up beeps; Down moves one row; PgDn goes to the lowest row
  // where the whole window still fits (25 rows, 22 tall: top 3).
  // Keys typed ahead of the calculator are dropped (a beep lasts a while),
  // so they come apart.
  for (int k : {key::kF8, key::kUp, key::kF8, key::kDown, key::kF8, key::kPgDn, key::kF8, key::kDown, key::kF8, key::kEsc})
    backend->pushKey(k, 1000);
  rt::xpr::evaluateText("Y_CALCULATOR()");
  EXPECT_EQ(rows, (std::vector<int>{20, 20, 21, 23, 23}));
  EXPECT_GE(backend->tones().size(), tones + 2);
}

}  // namespace
