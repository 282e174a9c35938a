// MEMOEDIT and the memo window, driven on the headless screen: what the run
// gives back, the user-function protocol, the attribute keys, line drawing
// and the status area.
#include "editors/ymemo.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "editors/memoedit.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "ui/ykeys.hpp"
#include "runtime/xpr/memvar.hpp"
#include "tests/lib/ui/ui_fixture.hpp"
#include "ui/ui_int.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"

namespace {

namespace key = rt::term::key;
using rt::xpr::Value;
using rt::xpr::ValueVector;

class MemoTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    editors::RegisterMemo();
  }
  void keys(std::initializer_list<int> ks) {
    for (int k : ks) backend->pushKey(k, 10);
  }
  Value memo(const std::string& text, const char* mode, Value lineLength = {}, Value pageLength = {}) {
    return editors::newMemo(Value::text("O"), Value::number(1), Value::number(0), Value::number(23),
                            Value::number(79), Value::text("Text"), {}, Value::array({Value::text(text)}),
                            Value::array({Value::text(mode), {}, {}, {}, lineLength, pageLength}));
  }
  static std::string textOf(const Value& w) { return (*ui::el(w, ui::kWData).arr())[0].str(); }
};

// ---- MEMOEDIT and its user function
struct UdfLog {
  std::vector<int> modes;
  int answerAltB = 0;
  int startAnswers = 0;  // how many non-zero answers the start gives first
};
UdfLog& udfLog() {
  static UdfLog l;
  return l;
}
Value testUdf(rt::xpr::Args& a) {
  int m = static_cast<int>(a[1].num());
  udfLog().modes.push_back(m);
  if (m == editors::kUdfStart) return Value::number(udfLog().startAnswers-- > 0 ? editors::kUdfNothing : 0);
  if (rt::term::console().lastKey() == key::altLetter('B')) return Value::number(udfLog().answerAltB);
  return Value::number(0);
}

TEST_F(MemoTest, MemoEditSavesOnlyWithCtrlW) {
  struct Case {
    std::initializer_list<int> keys;
    const char* expected;
  };
  const Case cases[] = {
      {{'x', 'y', key::kEsc}, "abc"},
      {{'x', 'y', key::kCtrlW}, "xyabc"},
  };
  for (const Case& c : cases) {
    for (int k : c.keys) backend->pushKey(k, 10);
    EXPECT_EQ(rt::xpr::evaluateText("MEMOEDIT('abc', 2, 2, 10, 40)").str(), c.expected);
  }
}

TEST_F(MemoTest, UserFunctionProtocol) {
  rt::xpr::overrideFunction("T_UDF", testUdf);
  udfLog() = UdfLog{{}, 15, 3};
  keys({key::altLetter('B'), 'x', key::altLetter('B'), key::kCtrlW});
  std::string out = rt::xpr::evaluateText("MEMOEDIT('', 2, 2, 10, 40, .T., 'T_UDF')").str();
  EXPECT_EQ(out, std::string("\x0Fx\x0F"));
  // The start is called until it answers 0: three answers of 110, then 0.
  ASSERT_GE(udfLog().modes.size(), 4u);
  EXPECT_EQ(std::vector<int>(udfLog().modes.begin(), udfLog().modes.begin() + 4), (std::vector<int>{3, 3, 3, 3}));
  EXPECT_NE(std::find(udfLog().modes.begin(), udfLog().modes.end(), editors::kUdfUnhandled), udfLog().modes.end());

  // An unhandled control code typed as a key never enters the text.
  udfLog() = UdfLog{{}, 0, 0};
  keys({15, 'a', key::kCtrlW});
  EXPECT_EQ(rt::xpr::evaluateText("MEMOEDIT('', 2, 2, 10, 40, .T., 'T_UDF')").str(), "a");
}

TEST_F(MemoTest, AutoScrollCallsTheUserFunctionWithoutKeys) {
  rt::xpr::overrideFunction("T_UDF", testUdf);
  udfLog() = UdfLog{};
  rt::xpr::PrivateScope scope;
  scope.declare("LSCROLL", Value::logical(true));
  backend->pushKey(key::kEsc, 500);  // half a second of no keys first
  rt::xpr::evaluateText("MEMOEDIT('abc', 2, 2, 10, 40, .T., 'T_UDF')");
  long idleScroll = std::count(udfLog().modes.begin(), udfLog().modes.end(), editors::kUdfUnhandled);
  EXPECT_GE(idleScroll, 8);
  EXPECT_LE(idleScroll, 12);
}

TEST_F(MemoTest, ArgumentTypeErrors) {
  struct Case {
    const char* call;
    const char* description;
  };
  const Case cases[] = {
      {"MEMOEDIT(1)", "<cString> Argument type error"},
      {"MEMOEDIT('', 'x')", "<nTop> Argument type error"},
      {"MEMOEDIT('', 5, 0, 2, 10)", "<nTop,nLeft,nRight,nBottom> Argument error"},
  };
  for (const Case& c : cases) {
    try {
      rt::xpr::evaluateText(c.call);
      ADD_FAILURE() << c.call;
    } catch (const rt::xpr::Error& e) {
      EXPECT_EQ(e.object().description, c.description);
      EXPECT_EQ(e.object().subCode, 1127);
    }
  }
}

// ---- The memo window
TEST_F(MemoTest, AttributeKeysAndNulAreStoredAsCodes) {
  Value w = memo(std::string("a\0b", 3), "E");
  keys({key::kEnd, key::altLetter('B'), 'x', key::altLetter('B'), key::altLetter('Z'), key::kCtrlW});
  EXPECT_TRUE(ui::popupWindow(w, {}).logical());
  EXPECT_EQ(textOf(w), std::string("a\0b\x0Fx\x0F\0", 7));
}

TEST_F(MemoTest, EscGivesBackTheOriginalAndCtrlWTheNewText) {
  struct Case {
    int lastKey;
    bool saved;
    const char* expected;
  };
  const Case cases[] = {{key::kEsc, false, "l1\nl2"}, {key::kCtrlW, true, "Xl1\r\nl2"}};
  for (const Case& c : cases) {
    Value w = memo("l1\nl2", "E");
    keys({'X', c.lastKey});
    EXPECT_EQ(ui::popupWindow(w, {}).logical(), c.saved);
    // Saved, a bare LF becomes CR LF.
    EXPECT_EQ(textOf(w), c.expected);
  }
}

TEST_F(MemoTest, DrawingWithF2JoinsTheBoxCharacters) {
  Value w = memo("     \r\n     \r\n     ", "E");
  keys({key::kF2, key::kDown, key::kDown, key::kRight, key::kCtrlW});
  EXPECT_TRUE(ui::popupWindow(w, {}).logical());
  EXPECT_EQ(textOf(w), "\xB3    \r\n\xB3    \r\n\xC0    ");
}

// An arrow that cannot move the cursor (Up on the first line, Left in the
// first column, Down on the last line) draws nothing: the text stays.
TEST_F(MemoTest, DrawingArrowThatDoesNotMoveLeavesTheTextAlone) {
  const std::string text = "[CALENDAR]\r\nZILE_NELUC = {6,7}\r\nX";
  struct Case {
    const char* what;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"Up on the first line", {key::kF2, key::kCtrlPgUp, key::kUp}},
      {"Left in the first column", {key::kF2, key::kCtrlPgUp, key::kLeft}},
      {"Down on the last line", {key::kF2, key::kCtrlPgDn, key::kDown}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Value w = memo(text, "E");
    std::vector<int> k = c.keys;
    k.push_back(key::kCtrlW);
    for (int one : k) backend->pushKey(one, 10);
    ui::popupWindow(w, {});
    EXPECT_EQ(textOf(w), text);
  }
}

// A run ended by an exit key of the caller (the parameter editor's F6) and
// run again shows the text where it was, not scrolled to the cursor.
TEST_F(MemoTest, RunAgainAfterAnExitKeyShowsTheSameView) {
  Value w = memo("ABC\r\nDEF", "E");
  ui::setKeyInTable(el(w, ui::kWExitKeys), ui::newKey(Value::number(key::kF6), {}, ui::constBlock(Value::logical(true))));
  static std::string screen;
  screen.clear();
  ui::setGlobalKey(ui::newKey(Value::number(key::kF8), {}, Value::block(rt::xpr::makeNativeBlock([this](std::span<const Value>) {
                                screen = backend->screenText();
                                return Value();
                              }))));
  ui::begWindow(w, {});
  keys({key::kDown, key::kEnd, key::kF6});
  ui::runWindow();
  keys({key::kF8, key::kEsc});
  ui::runWindow();
  ui::endWindow(w, {});
  ui::setGlobalKey(ui::newKey(Value::number(key::kF8), {}, {}));
  EXPECT_NE(screen.find("ABC"), std::string::npos) << screen;
  EXPECT_NE(screen.find("DEF"), std::string::npos) << screen;
}

TEST_F(MemoTest, DrawingTableLookups) {
  struct Case {
    const char* pattern;
    unsigned char code;
  };
  const Case cases[] = {{"  SS", 218}, {"SSSS", 197}, {"DSDS", 215}, {"S S ", 179}, {"  S ", 179}, {"SDDS", ' '}};
  for (const Case& c : cases) EXPECT_EQ(static_cast<unsigned char>(editors::boxCharFor(c.pattern)), c.code) << c.pattern;
  EXPECT_EQ(editors::boxConnections('\xB3'), "S S ");  // the first pattern of 179
  EXPECT_EQ(editors::boxConnections('x'), "    ");
}

TEST_F(MemoTest, StatusShowsPageLineColumnAndDrawing) {
  std::string text;
  for (int i = 1; i <= 70; ++i) text += "r\r\n";
  Value w = memo(text, "E", {}, Value::number(66));
  std::vector<std::string> seen;
  Value probe = Value::block(rt::xpr::makeNativeBlock([&](std::span<const Value>) -> Value {
    seen.push_back(row(2));
    return {};
  }));
  ui::setKeyInTable(ui::el(w, ui::kWFuncKeys), ui::newKey(Value::number(key::kF9), {}, probe));
  backend->pushKey(key::kF9, 10);
  for (int i = 0; i < 66; ++i) backend->pushKey(key::kDown, 1);
  keys({key::kF9, key::kF2, key::kF9, key::kEsc});
  ui::popupWindow(w, {});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen[0].find("Pag:1   Lin:1   Col:1   Glis"), std::string::npos) << seen[0];
  EXPECT_NE(seen[1].find("Pag:2   Lin:1   Col:1   Glis"), std::string::npos) << seen[1];
  EXPECT_NE(seen[2].find("Col:1   \u2500\u2500\u2500\u2500"), std::string::npos) << seen[2];
}

TEST_F(MemoTest, ViewModeRefusesTyping) {
  Value w = memo("abc", "V");
  size_t tones = backend->tones().size();
  keys({'x', key::kCtrlW});
  EXPECT_FALSE(ui::popupWindow(w, {}).logical());
  EXPECT_EQ(textOf(w), "abc");
  EXPECT_GT(backend->tones().size(), tones);
}

}  // namespace
