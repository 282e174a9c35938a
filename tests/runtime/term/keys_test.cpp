// The key reader on the headless backend's virtual clock: waits, masks,
// stuffed keys, type-ahead, mouse state, double clicks and tones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "runtime/term/console.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/term/key_codes.hpp"

namespace rt::term {
namespace {

struct Term {
  Term() {
    auto b = std::make_unique<HeadlessBackend>(25, 80);
    backend = b.get();
    console = std::make_unique<Console>(std::move(b));
    console->setBeepOff(false);
  }
  std::int64_t now() { return backend->virtualClock().nowMs(); }
  HeadlessBackend* backend;
  std::unique_ptr<Console> console;
};

TEST(KeyCodes, TheFixedTable) {
  using namespace key;
  EXPECT_EQ(functionKey(1), 28);
  EXPECT_EQ(functionKey(2), -1);
  EXPECT_EQ(functionKey(10), -9);
  EXPECT_EQ(shiftFunctionKey(1), -10);
  EXPECT_EQ(shiftFunctionKey(9), -18);
  EXPECT_EQ(ctrlFunctionKey(1), -20);
  EXPECT_EQ(ctrlFunctionKey(5), -24);
  EXPECT_EQ(altFunctionKey(1), -30);
  EXPECT_EQ(functionKey(12), -41);
  EXPECT_EQ(ctrlFunctionKey(12), -45);
  const struct {
    char letter;
    int ctrl, alt;
  } letters[] = {{'A', 1, 286}, {'B', 2, 304}, {'C', 3, 302}, {'E', 5, 274}, {'F', 6, 289},
                 {'I', 9, 279}, {'L', 524, 294}, {'M', 13, 306}, {'N', 526, 305}, {'R', 18, 275},
                 {'S', 19, 287}, {'T', 532, 276}, {'U', 533, 278}, {'V', 534, 303}, {'W', 535, 273},
                 {'Y', 537, 277}, {'Z', 26, 300}, {'q', 529, 272}};
  for (const auto& l : letters) {
    EXPECT_EQ(ctrlLetter(l.letter), l.ctrl) << l.letter;
    EXPECT_EQ(altLetter(l.letter), l.alt) << l.letter;
  }
  EXPECT_EQ(ctrlLetter('1'), 0);
  EXPECT_EQ(altLetter('@'), 0);
}

TEST(KeyReader, NilZeroAndSecondsOnTheVirtualClock) {
  Term t;
  Console& c = *t.console;
  // NIL: no wait at all.
  EXPECT_EQ(c.inkey(std::nullopt), 0);
  EXPECT_EQ(t.now(), 0);
  // n seconds with nothing typed: 0 after exactly n seconds.
  EXPECT_EQ(c.inkey(1.5), 0);
  EXPECT_EQ(t.now(), 1500);
  // A key that comes 700 ms later ends a 2-second wait then.
  t.backend->pushKey('a', 700);
  EXPECT_EQ(c.inkey(2.0), 'a');
  EXPECT_EQ(t.now(), 2200);
  // A key due later than the wait: the wait ends empty, the key stays.
  t.backend->pushKey('b', 3000);
  EXPECT_EQ(c.inkey(1.0), 0);
  EXPECT_EQ(t.now(), 3200);
  EXPECT_EQ(c.inkey(std::nullopt), 0);
  // 0: without limit, however long it takes.
  EXPECT_EQ(c.inkey(0), 'b');
  EXPECT_EQ(t.now(), 5200);
  EXPECT_EQ(c.lastKey(), 'b');
  // Waiting without limit for input the script lacks fails the test loudly.
  EXPECT_THROW(c.inkey(0), HeadlessInputExhausted);
}

TEST(KeyReader, MaskedEventsAreDroppedButTheWaitGoesOn) {
  Term t;
  Console& c = *t.console;
  c.setEventMask(kEventKeyboard | kEventLeftDown);
  t.backend->pushMouse(MouseAction::kMove, 3, 4, 100);
  t.backend->pushMouse(MouseAction::kRightDown, 3, 4, 100);
  t.backend->pushKey(key::kEnter, 100);
  EXPECT_EQ(c.inkey(1.0), key::kEnter);
  EXPECT_EQ(t.now(), 300);
  EXPECT_EQ(c.mouseRow(), 3);  // position follows masked events too
  EXPECT_EQ(c.mouseCol(), 4);
  // A mask given to one read wins over the setting, for that read only.
  t.backend->pushMouse(MouseAction::kMove, 5, 6);
  EXPECT_EQ(c.inkey(std::nullopt, kEventAll), key::kMouseMove);
  t.backend->pushKey('x');
  EXPECT_EQ(c.inkey(std::nullopt, kEventMove), 0);  // the key is consumed and dropped
  EXPECT_EQ(c.inkey(std::nullopt), 0);
  // Mask 238 (no movement, no right release) as the bottom line uses it.
  t.backend->pushMouse(MouseAction::kMove, 1, 1);
  t.backend->pushMouse(MouseAction::kRightUp, 1, 1);
  t.backend->pushMouse(MouseAction::kWheelBackward, 1, 1);
  EXPECT_EQ(c.inkey(0, 238), key::kWheelBackward);
}

TEST(KeyReader, StuffedKeysComeFirstInOrder) {
  Term t;
  Console& c = *t.console;
  t.backend->pushKeys({'t', 'y'});
  c.nextKey();  // the typed keys are now read from the terminal but not taken
  c.stuffKeys({'s', 't'});
  c.stuffKey('u');
  std::string got;
  for (int i = 0; i < 5; ++i) got.push_back(static_cast<char>(c.inkey(std::nullopt)));
  EXPECT_EQ(got, "stuty");
  EXPECT_EQ(c.lastKey(), 'y');
}

TEST(KeyReader, NextKeyPeeksAndClearTypeAheadDrops) {
  Term t;
  Console& c = *t.console;
  EXPECT_EQ(c.nextKey(), 0);
  t.backend->pushKeys({'a', 'b'});
  t.backend->pushKey('c', 1000);  // not typed yet
  EXPECT_EQ(c.nextKey(), 'a');
  EXPECT_EQ(c.nextKey(), 'a');
  c.stuffKey('z');
  EXPECT_EQ(c.nextKey(), 'z');
  c.clearTypeAhead();
  EXPECT_EQ(c.inkey(std::nullopt), 0);
  EXPECT_EQ(c.inkey(2.0), 'c');  // what came later is still read
}

TEST(KeyReader, LeftButtonStateAndDoubleClicks) {
  Term t;
  Console& c = *t.console;
  c.setEventMask(kEventAll);
  t.backend->pushMouse(MouseAction::kLeftDown, 2, 3);
  t.backend->pushMouse(MouseAction::kLeftUp, 2, 3, 50);
  t.backend->pushMouse(MouseAction::kLeftDown, 2, 3, 50);  // double
  t.backend->pushMouse(MouseAction::kLeftUp, 2, 3, 50);
  t.backend->pushMouse(MouseAction::kLeftDown, 2, 3, 50);  // third press: single again
  t.backend->pushMouse(MouseAction::kLeftDown, 2, 4, 50);  // other cell: single
  t.backend->pushMouse(MouseAction::kLeftDown, 2, 4, 900);  // too late: single
  t.backend->pushMouse(MouseAction::kRightDown, 7, 7, 50);
  t.backend->pushMouse(MouseAction::kRightDown, 7, 7, 100);
  const struct {
    int code;
    bool held;
  } expected[] = {{key::kLeftDown, true},  {key::kLeftUp, false},   {key::kLeftDouble, true},
                  {key::kLeftUp, false},   {key::kLeftDown, true},  {key::kLeftDown, true},
                  {key::kLeftDown, true},  {key::kRightDown, true}, {key::kRightDouble, true}};
  for (const auto& e : expected) {
    EXPECT_EQ(c.inkey(0), e.code) << t.now();
    EXPECT_EQ(c.leftButtonDown(), e.held) << t.now();
  }
  EXPECT_EQ(c.mouseRow(), 7);
}

TEST(KeyReader, DoubleClickSurvivesAMaskedRelease) {
  // The read after a press masks movement and releases; the second press still
  // arrives as the double click.
  Term t;
  Console& c = *t.console;
  t.backend->pushMouse(MouseAction::kLeftDown, 1, 1);
  t.backend->pushMouse(MouseAction::kLeftUp, 1, 1, 60);
  t.backend->pushMouse(MouseAction::kMove, 1, 1, 10);
  t.backend->pushMouse(MouseAction::kLeftDown, 1, 1, 60);
  EXPECT_EQ(c.inkey(0, kEventLeftDown), key::kLeftDown);
  EXPECT_EQ(c.inkey(0.2, kEventLeftDown), key::kLeftDouble);
}

TEST(Mouse, PresenceFollowsTerminalAndEnvironment) {
  {
    Term t;
    EXPECT_TRUE(t.console->mousePresent());
  }
  {
    auto b = std::make_unique<HeadlessBackend>();
    b->setMousePresent(false);
    Console c(std::move(b));
    EXPECT_FALSE(c.mousePresent());
  }
  setenv("Y_MOUSE", "off  ", 1);
  Term off;
  unsetenv("Y_MOUSE");
  EXPECT_FALSE(off.console->mousePresent());
}

TEST(Tones, FrequencyAndTicksAreLoggedAndTakeTheirTime) {
  Term t;
  Console& c = *t.console;
  c.tone(349, 3);
  c.tone(300, 5);
  ASSERT_EQ(t.backend->tones().size(), 2u);
  EXPECT_EQ(t.backend->tones()[0].frequencyHz, 349);
  EXPECT_EQ(t.backend->tones()[0].durationMs, 165);  // 3 ticks of 1/18.2 s
  EXPECT_EQ(t.backend->tones()[1].atMs, 165);
  EXPECT_EQ(t.backend->tones()[1].durationMs, 275);
  EXPECT_EQ(t.now(), 440);
}

TEST(Tones, BeepOffIsAShortPauseThatKeepsTheKey) {
  setenv("BEEP", "Off ", 1);
  Term t;
  unsetenv("BEEP");
  Console& c = *t.console;
  // Term's constructor resets the switch; read it as the console did.
  auto b = std::make_unique<HeadlessBackend>();
  setenv("BEEP", "Off ", 1);
  Console fromEnv(std::move(b));
  unsetenv("BEEP");
  EXPECT_TRUE(fromEnv.beepOff());

  c.setBeepOff(true);
  c.tone(300, 5);
  EXPECT_TRUE(t.backend->tones().empty());
  EXPECT_EQ(t.now(), 100);
  // A key typed during the pause ends it and is still there to read.
  t.backend->pushKey('k', 30);
  c.tone(150, 1);
  EXPECT_EQ(t.now(), 130);
  EXPECT_TRUE(t.backend->tones().empty());
  EXPECT_EQ(c.inkey(std::nullopt), 'k');
}

}  // namespace
}  // namespace rt::term
