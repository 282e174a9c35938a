// Get windows and the reader on the headless screen: ending rules, required
// and invalid fields, Esc, the decimal jump, dependents, nested reads, the
// mouse, the validators through GETACTIVE and the one-field dialog.
#include <gtest/gtest.h>

#include "entry/getsys.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/settings.hpp"
#include "tests/lib/ui/ui_fixture.hpp"
#include "ui/ui_int.hpp"
#include "ui/ykeys.hpp"

namespace uitest {
namespace {

using namespace entry;
namespace key = rt::term::key;
using rt::term::MouseAction;

// Keys after a 1-second message must come later than it.
constexpr int kAfterMessageMs = 1500;

class GetSysTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    rt::xpr::registerRuntimeFunctions();
    ui::RegisterUi();
    entry::RegisterGetSys();
    rt::xpr::overrideFunction("Y_END", yEndStub);
    scope = std::make_unique<rt::xpr::PrivateScope>();
    bottomLines().clear();
    // Every key read records the bottom line, so passing messages are seen.
    rt::xpr::overrideFunction("Y_IDLE", [](rt::xpr::Args&) -> Value {
      auto& c = rt::term::console();
      bottomLines().push_back(c.textAt(c.maxRow(), 0, c.maxCol() + 1));
      return {};
    });
  }
  static std::vector<std::string>& bottomLines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static bool sawBottom(const std::string& text) {
    for (const auto& l : bottomLines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  void TearDown() override {
    rt::xpr::overrideFunction("Y_IDLE", [](rt::xpr::Args&) -> Value { return {}; });
    scope.reset();
    UiTest::TearDown();
  }
  Value var(const std::string& name) {
    auto cell = rt::xpr::findVariable(name);
    return cell ? *cell : Value{};
  }
  // A form at rows 5..15, columns 10..60 (client origin row 6, column 11).
  static Value form(rt::xpr::ValueVector items, Value flags = Value::text("")) {
    return newGetWindow(flags, Value::number(5), Value::number(10), Value::number(15), Value::number(60), {}, {},
                        Value::array(std::move(items)), {});
  }
  static int status(const Value& get) { return static_cast<int>(ui::elNum(asGet(get)->cargo, kCargoStatus)); }
  void keys(std::initializer_list<int> codes, int afterMs = 10) {
    for (int k : codes) backend->pushKey(k, afterMs);
  }
  void type(const std::string& text) {
    for (unsigned char ch : text) backend->pushKey(ch, 10);
  }
  std::unique_ptr<rt::xpr::PrivateScope> scope;
};

TEST_F(GetSysTest, OnlyADisplayOnlyGetEndsAtOnceWithoutAnEscButton) {
  scope->declare("A", Value::text("fix"));
  Value w = form({newGet(1, 1, "A", "", kStatusDisplay)});
  Value r = ui::popupWindow(w, {});
  ASSERT_TRUE(r.isLogical());
  EXPECT_TRUE(r.logical());
  EXPECT_TRUE(ui::hasFlag(w, 'x'));
  EXPECT_EQ(backend->pendingEvents(), 0u);
}

TEST_F(GetSysTest, EnterMovesToTheNextFieldAndEndsOnTheLast) {
  scope->declare("A", Value::text("   "));
  scope->declare("B", Value::text("   "));
  Value w = form({newGet(1, 1, "A", "", kStatusValid), newGet(2, 1, "B", "", kStatusValid)});
  type("ab");
  keys({key::kEnter});
  type("cd");
  keys({key::kEnter});
  Value r = ui::popupWindow(w, {});
  EXPECT_TRUE(r.isLogical() && r.logical());
  EXPECT_EQ(var("A").str(), "ab ");
  EXPECT_EQ(var("B").str(), "cd ");
  EXPECT_EQ(rt::xpr::callFunction("UPDATED").logical(), true);
}

// With CONFIRM on, a key typed past the end of the field keeps the text
// and sounds the refused-key signal; a stored key sounds nothing.
TEST_F(GetSysTest, AKeyPastTheEndOfTheFieldBeepsAndKeepsTheText) {
  rt::xpr::ScopedSettings settings;
  rt::xpr::settings().confirm = true;
  scope->declare("A", Value::text("   "));
  Value w = form({newGet(1, 1, "A", "", kStatusValid)});
  type("pl");
  keys({key::kF8});
  type("ati");
  keys({key::kCtrlW});
  static std::size_t tonesBeforeLast = 0;
  tonesBeforeLast = 0;
  ui::setGlobalKey(ui::newKey(Value::number(key::kF8), {}, Value::block(rt::xpr::makeNativeBlock([this](std::span<const Value>) {
                                tonesBeforeLast = backend->tones().size();
                                return Value();
                              }))));
  Value r = ui::popupWindow(w, {});
  ui::setGlobalKey(ui::newKey(Value::number(key::kF8), {}, {}));
  EXPECT_TRUE(r.isLogical() && r.logical());
  EXPECT_EQ(var("A").str(), "pla");
  EXPECT_EQ(tonesBeforeLast, 0u);
  EXPECT_EQ(backend->tones().size(), 2u);  // "t" and "i" had no place
}

// A letter of the code page ("ş", 0xAD in code page 852, which the
// terminal gives for "ș" too) in a field whose picture does not take such
// letters is refused aloud, not dropped without a word; with "@x" (the
// formula fields' picture) it is taken.
TEST_F(GetSysTest, ALetterTheFieldDoesNotTakeIsRefusedWithTheSignal) {
  struct Case {
    const char* picture;
    const char* value;
    std::size_t tones;
  } cases[] = {{"@S10", "ab   ", 1}, {"@xS10", "a\xAD" "b  ", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    scope->declare("A", Value::text("     "));
    Value w = form({newGet(1, 1, "A", c.picture, kStatusValid)});
    type("a\xAD" "b");
    keys({key::kCtrlW});
    const std::size_t tones = backend->tones().size();
    Value r = ui::popupWindow(w, {});
    EXPECT_TRUE(r.isLogical() && r.logical());
    EXPECT_EQ(var("A").str(), c.value);
    EXPECT_EQ(backend->tones().size() - tones, c.tones);
  }
}

// A long paste into a short field: the refused characters cost no pause
// each (the program's clock barely moves) and sound one tone; Esc after
// them abandons the form as usual. A second paste a second later is a run
// of its own, with its own tone.
TEST_F(GetSysTest, ALongPasteIsAbsorbedWithOneToneAndEscStillWorks) {
  rt::xpr::ScopedSettings settings;
  rt::xpr::settings().confirm = true;
  for (std::size_t pastes : {1u, 2u}) {
    SCOPED_TRACE(pastes);
    scope->declare("A", Value::text(std::string(60, ' ')));
    Value w = form({newGet(1, 1, "A", "", kStatusValid)});
    for (std::size_t p = 0; p < pastes; ++p)
      for (int i = 0; i < 5000; ++i) backend->pushKey('a' + i % 26, i == 0 ? 1000 : 0);
    keys({key::kEsc});
    const std::size_t tones = backend->tones().size();
    const std::int64_t start = backend->virtualClock().nowMs();
    Value r = ui::popupWindow(w, {});
    EXPECT_TRUE(r.isLogical() && !r.logical());  // Esc abandoned it
    EXPECT_EQ(backend->pendingEvents(), 0u);
    std::size_t refusalTones = 0;
    for (std::size_t t = tones; t < backend->tones().size(); ++t)
      refusalTones += backend->tones()[t].frequencyHz == 150;
    EXPECT_EQ(refusalTones, pastes);
    // The pause before each paste, a tone per paste, and Esc's warning with
    // its message; 4,940 refusals a paste at a tone each would take minutes.
    EXPECT_LT(backend->virtualClock().nowMs() - start, static_cast<std::int64_t>(pastes) * 1100 + 1500);
  }
}

TEST_F(GetSysTest, CtrlWEndsFromAnyFieldAndReadsTheTypedBuffer) {
  scope->declare("A", Value::text("   "));
  scope->declare("B", Value::text("   "));
  Value w = form({newGet(1, 1, "A", "", kStatusValid), newGet(2, 1, "B", "", kStatusValid)});
  type("x");
  keys({key::kCtrlW});
  Value r = ui::popupWindow(w, {});
  EXPECT_TRUE(r.isLogical() && r.logical());
  EXPECT_EQ(var("A").str(), "x  ");
}

TEST_F(GetSysTest, AnUnvisitedRequiredFieldStopsTheEndAndTheCursorJumpsToIt) {
  scope->declare("A", Value::text("   "));
  scope->declare("B", Value::text("   "));
  scope->declare("C", Value::text("   "));
  Value b = newGet(2, 1, "B", "", kStatusEmpty);
  Value w = form({newGet(1, 1, "A", "", kStatusValid), b, newGet(3, 1, "C", "", kStatusValid)});
  keys({key::kCtrlW});
  // The message stays a second; then the user is on B.
  backend->pushKey('q', kAfterMessageMs);
  keys({key::kCtrlW});
  Value r = ui::popupWindow(w, {});
  EXPECT_TRUE(r.isLogical() && r.logical());
  EXPECT_TRUE(sawBottom("Cimpuri necompletate sau eronate !  ESC - abandon"));
  EXPECT_EQ(var("B").str(), "q  ");
  EXPECT_EQ(var("A").str(), "   ");
  EXPECT_EQ(status(b), kStatusValid);
}

TEST_F(GetSysTest, EscRestoresTheCurrentFieldAndAbandons) {
  scope->declare("A", Value::text("old"));
  scope->declare("B", Value::text("was"));
  Value w = form({newGet(1, 1, "A", "", kStatusValid), newGet(2, 1, "B", "", kStatusValid)});
  type("new");
  keys({key::kDown});
  type("zz");
  keys({key::kEsc});
  Value r = ui::popupWindow(w, {});
  EXPECT_TRUE(r.isLogical() && !r.logical());
  EXPECT_EQ(var("A").str(), "new");  // left before Esc: assigned
  EXPECT_EQ(var("B").str(), "was");  // the field Esc was pressed in
  EXPECT_TRUE(sawBottom("ESC apasat => Abandon"));
}

TEST_F(GetSysTest, CommaInANumericFieldJumpsToTheDecimals) {
  rt::xpr::ScopedSettings keep;
  scope->declare("N", Value::number(12.34, 6, 2));
  Value w = form({newGet(1, 1, "N", "999.99", kStatusValid)});
  type("5,25");
  keys({key::kEnter});
  Value r = ui::popupWindow(w, {});
  EXPECT_TRUE(r.logical());
  EXPECT_DOUBLE_EQ(var("N").num(), 5.25);
}

TEST_F(GetSysTest, ADependentWhoseCheckFailsMarksTheEditedField) {
  scope->declare("A", Value::text("   "));
  scope->declare("B", Value::text("   "));
  Value b = newGet(2, 1, "B", "", kStatusValid, Value::text(""),
                   rt::xpr::compileBlock("{|v| Y_VALID(.F., 'B nu se potriveste')}"));
  Value a = newGet(1, 1, "A", "", kStatusValid);
  ui::el(asGet(a)->cargo, kCargoDependents) =
      Value::array({Value::block(rt::xpr::makeNativeBlock([b](std::span<const Value>) { return b; }))});
  // The dependent's init block copies A into B on every refresh.
  ui::el(asGet(b)->cargo, kCargoInit) = rt::xpr::compileBlock("{|| A}");
  Value w = form({a, b});
  type("ab");
  keys({key::kEnter});          // stays: the edited field is invalid
  keys({key::kEsc});
  Value r = ui::popupWindow(w, {});
  EXPECT_TRUE(r.isLogical() && !r.logical());
  EXPECT_EQ(status(a), kStatusInvalid);
  EXPECT_EQ(ui::elText(asGet(a)->cargo, kCargoError), "B nu se potriveste");
  EXPECT_EQ(var("B").str(), "ab ");
}

TEST_F(GetSysTest, MovingAwayFromAnInvalidFieldIsAllowedButEndingIsNot) {
  scope->declare("A", Value::number(0, 3, 0));
  scope->declare("B", Value::text("   "));
  Value a = newGet(1, 1, "A", "999", kStatusValid, Value::text(""), rt::xpr::compileBlock("{|v| Y_VALRANGE(1, 10)}"));
  Value w = form({a, newGet(2, 1, "B", "", kStatusValid)});
  type("20");
  keys({key::kDown});                      // allowed after a 1-second error
  backend->pushKey(key::kCtrlW, kAfterMessageMs);  // refused: back to A
  backend->pushKey(key::kCtrlY, kAfterMessageMs);
  type("7");
  keys({key::kCtrlW});
  Value r = ui::popupWindow(w, {});
  EXPECT_TRUE(r.isLogical() && r.logical());
  EXPECT_DOUBLE_EQ(var("A").num(), 7);
  EXPECT_EQ(status(a), kStatusValid);
}

TEST_F(GetSysTest, ValidatorsReachTheActiveGetAndItsCargo) {
  scope->declare("N", Value::number(0, 3, 0));
  Value n = newGet(1, 1, "N", "999", kStatusValid, Value::text(""), rt::xpr::compileBlock("{|v| Y_VALRANGE(1, 10)}"));
  Value w = form({n});
  type("20");
  keys({key::kEnter});  // refused: the error text comes from the validator
  keys({key::kCtrlY});
  type("5");
  keys({key::kEnter});
  Value r = ui::popupWindow(w, {});
  EXPECT_TRUE(r.logical());
  EXPECT_EQ(ui::elText(asGet(n)->cargo, kCargoError), "Eroare interval: 1 - 10,  ESC - abandon");
  EXPECT_DOUBLE_EQ(var("N").num(), 5);
}

TEST_F(GetSysTest, NestedReadsRestoreTheOuterState) {
  scope->declare("A", Value::text("   "));
  scope->declare("INNER", Value::text("  "));
  scope->declare("SEEN", Value::text(""));
  Value a = newGet(1, 1, "A", "", kStatusValid);
  // F1 on A opens a second form; after it, the outer READ must see A again.
  ui::el(asGet(a)->cargo, kCargoF1Block) = Value::block(rt::xpr::makeNativeBlock([](std::span<const Value>) -> Value {
    Value inner = newGetWindow(Value::text(""), Value::number(8), Value::number(20), Value::number(12),
                               Value::number(50), {}, {}, Value::array({newGet(1, 1, "INNER", "", kStatusValid)}), {});
    ui::popupWindow(inner, {});
    Value g = rt::xpr::callFunction("GETACTIVE");
    rt::xpr::assignVariable("SEEN", Value::text(asGet(g)->name + "/" + rt::xpr::callFunction("READVAR").str()));
    return {};
  }));
  Value w = form({a});
  type("x");
  keys({key::kF1});
  type("in");
  keys({key::kCtrlW});  // ends the inner READ
  type("y");
  keys({key::kEnter});
  Value r = ui::popupWindow(w, {});
  EXPECT_TRUE(r.logical());
  EXPECT_EQ(var("SEEN").str(), "A/A");
  EXPECT_EQ(var("INNER").str(), "in");
  EXPECT_EQ(var("A").str(), "xy ");
}

TEST_F(GetSysTest, ADoubleClickOnAGetMovesFocusAndElsewhereAccepts) {
  scope->declare("A", Value::text("   "));
  scope->declare("B", Value::text("   "));
  Value w = form({newGet(1, 1, "A", "", kStatusValid), newGet(3, 1, "B", "", kStatusValid)});
  // B sits at screen row 6 + 3, column 11 + 1.
  backend->pushMouse(MouseAction::kLeftDown, 9, 12, 10);
  backend->pushMouse(MouseAction::kLeftUp, 9, 12, 10);
  backend->pushMouse(MouseAction::kLeftDown, 9, 12, 10);
  backend->pushMouse(MouseAction::kLeftUp, 9, 12, 10);
  type("m");
  backend->pushMouse(MouseAction::kLeftDown, 13, 40, 300);
  backend->pushMouse(MouseAction::kLeftUp, 13, 40, 10);
  backend->pushMouse(MouseAction::kLeftDown, 13, 40, 10);
  backend->pushMouse(MouseAction::kLeftUp, 13, 40, 10);
  Value r = ui::popupWindow(w, {});
  EXPECT_TRUE(r.isLogical() && r.logical());
  EXPECT_EQ(var("A").str(), "   ");
  EXPECT_EQ(var("B").str(), "m  ");
}

TEST_F(GetSysTest, SetGetStatusColoursAndRecountsTheEditableFields) {
  scope->declare("A", Value::text("a"));
  Value a = newGet(1, 1, "A", "", kStatusEmpty);
  EXPECT_EQ(asGet(a)->colourSlot, ui::kSlotSelected);
  EXPECT_EQ(setGetStatus(a, kStatusDisplay, true, false), kStatusEmpty);
  EXPECT_EQ(asGet(a)->colourSlot, ui::kSlotLocked);
  EXPECT_EQ(setGetStatus(a, kStatusValid, true, false), kStatusDisplay);
  EXPECT_EQ(asGet(a)->colourSlot, ui::kSlotUnselect);
  ui::el(asGet(a)->cargo, kCargoSpecial) = Value::logical(true);
  setGetStatus(a, kStatusValid, true, true);
  EXPECT_EQ(asGet(a)->colourSlot, ui::kSlotBlind);
}

TEST_F(GetSysTest, GetParamAcceptsATypedValueAndChecksItsExpression) {
  Value v = Value::text(std::string(10, ' '));
  keys({key::kEnter});  // empty: refused by the valid expression
  type("Ion");
  keys({key::kEnter});
  bool ok = getParam(v, Value::text("Parametru"), Value::text("Nume"), {}, Value::text("!EMPTY(Y_GPVALUE)"), {}, {},
                     {});
  EXPECT_TRUE(ok);
  EXPECT_EQ(v.str(), "Ion       ");
}

TEST_F(GetSysTest, GetParamThroughTheRegistryWritesBackByReference) {
  scope->declare("P", Value::number(3, 2, 0));
  type("42");
  keys({key::kEnter});
  Value r = rt::xpr::evaluateText("Y_GETPARAM(@P, 'Numar', 'Valoare', , , '99')");
  EXPECT_TRUE(r.logical());
  EXPECT_DOUBLE_EQ(var("P").num(), 42);
}

TEST_F(GetSysTest, GetParamRefusesWrongArguments) {
  struct Case {
    Value title, label, help, valid;
    std::string message;
  } cases[] = {
      {Value::number(1), {}, {}, {}, "parametru titlu, functia: y_GParam()"},
      {{}, Value::number(1), {}, {}, "parametru titlu cimp, functia: y_GParam()"},
      {{}, {}, Value::text("1 +"), {}, "parametru formula ajutor, functia: y_GParam()"},
      {{}, {}, {}, Value::text("(("), "parametru formula validare, functia: y_GParam()"},
  };
  for (const auto& c : cases) {
    Value v = Value::text("x");
    EXPECT_EQ(endMessage([&] { getParam(v, c.title, c.label, c.help, c.valid, {}, {}, {}); }), c.message);
  }
}

TEST_F(GetSysTest, ReadInsertIsTheOneInsertSwitch) {
  rt::xpr::ScopedSettings keep;
  rt::xpr::evaluateText("READINSERT(.T.)");
  EXPECT_TRUE(ui::insertMode());
  EXPECT_TRUE(rt::xpr::settings().insert);
  ui::setInsertMode(false);
  EXPECT_FALSE(rt::xpr::evaluateText("READINSERT()").logical());
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

using namespace entry;
namespace key = rt::term::key;

class GetMoveTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    rt::xpr::registerRuntimeFunctions();
    ui::RegisterUi();
    entry::RegisterGetSys();
    rt::xpr::overrideFunction("Y_END", yEndStub);
    scope = std::make_unique<rt::xpr::PrivateScope>();
    for (const char* n : {"A", "B", "C"}) scope->declare(n, Value::text("  "));
  }
  void TearDown() override {
    scope.reset();
    UiTest::TearDown();
  }
  std::string var(const char* n) { return rt::xpr::findVariable(n)->str(); }
  std::unique_ptr<rt::xpr::PrivateScope> scope;
};

// Moves between fields: a post-block redirecting with Y_SETNEXTGET, a
// pre-block that refuses its field, Home and End, Up on the first field.
TEST_F(GetMoveTest, PostBlocksRedirectAndPreBlocksSkip) {
  Value c = newGet(3, 1, "C", "", kStatusValid);
  auto redirects = std::make_shared<int>(1);  // only the first time A is left
  Value a = newGet(1, 1, "A", "", kStatusValid, Value::text(""),
                   Value::block(rt::xpr::makeNativeBlock([c, redirects](std::span<const Value>) -> Value {
                     if ((*redirects)-- > 0) rt::xpr::callFunction("Y_SETNEXTGET", std::vector<Value>{c});
                     return Value::logical(true);
                   })));
  Value b = newGet(2, 1, "B", "", kStatusValid);
  Value w = newGetWindow(Value::text(""), Value::number(5), Value::number(10), Value::number(15), Value::number(60),
                         {}, {}, Value::array({a, b, c}), {});
  backend->pushKey(key::kEnter, 10);  // A -> C (redirected past B)
  backend->pushKey('c', 10);
  backend->pushKey(key::kHome, 10);   // back to A
  backend->pushKey(key::kUp, 10);     // before the first field: stays on A
  backend->pushKey('a', 10);
  backend->pushKey(key::kEnd, 10);    // to C
  backend->pushKey(key::kUp, 10);     // to B
  backend->pushKey('b', 10);
  backend->pushKey(key::kCtrlW, 10);
  Value r = ui::popupWindow(w, {});
  EXPECT_TRUE(r.isLogical() && r.logical());
  EXPECT_EQ(var("A"), "a ");
  EXPECT_EQ(var("B"), "b ");
  EXPECT_EQ(var("C"), "c ");
}

TEST_F(GetMoveTest, AFieldWhosePreBlockRefusesIsSkippedInTheDirectionOfTheMove) {
  Value b = newGet(2, 1, "B", "", kStatusValid, Value::text(""), {}, rt::xpr::compileBlock("{|| .F.}"));
  Value w = newGetWindow(Value::text(""), Value::number(5), Value::number(10), Value::number(15), Value::number(60),
                         {}, {}, Value::array({newGet(1, 1, "A", "", kStatusValid), b,
                                               newGet(3, 1, "C", "", kStatusValid)}), {});
  backend->pushKey(key::kDown, 10);  // A -> (B skipped) -> C
  backend->pushKey('c', 10);
  backend->pushKey(key::kUp, 10);    // C -> (B skipped) -> A
  backend->pushKey('a', 10);
  backend->pushKey(key::kCtrlW, 10);
  Value r = ui::popupWindow(w, {});
  EXPECT_TRUE(r.logical());
  EXPECT_EQ(var("A"), "a ");
  EXPECT_EQ(var("B"), "  ");
  EXPECT_EQ(var("C"), "c ");
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

TEST_F(GetMoveTest, KillReadFromAFunctionKeyEndsAsAbandoned) {
  Value w = entry::newGetWindow(Value::text(""), Value::number(5), Value::number(10), Value::number(15),
                                Value::number(60), {}, {}, Value::array({entry::newGet(1, 1, "A", "", entry::kStatusValid)}),
                                {});
  ui::setKeyInTable(ui::el(w, ui::kWFuncKeys),
                    ui::newKey(Value::number(rt::term::key::kF2), Value::text("F2"), rt::xpr::compileBlock("{|| __KILLREAD()}")));
  backend->pushKey('k', 10);
  backend->pushKey(rt::term::key::kF2, 10);
  Value r = ui::popupWindow(w, {});
  EXPECT_TRUE(r.isLogical() && !r.logical());
  EXPECT_EQ(var("A"), "k ");  // the buffer was assigned before the key's block ran
}

}  // namespace
}  // namespace uitest
