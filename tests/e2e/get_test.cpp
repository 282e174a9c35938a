// The reader on a real terminal: getdemo under tmux runs a one-field
// Y_GETPARAM whose picture "@x" lets Romanian letters in; the value typed
// as UTF-8 comes back, after the read, as the program prints it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/tmux_runner.hpp"

using testsupport::TmuxSession;

TEST(GetE2E, AOneFieldParameterDialogTakesRomanianLetters) {
  TmuxSession s({.argv = {YTAV_BIN_DIR "/getdemo"}});
  ASSERT_TRUE(s.waitFor("Demonstratie citire")) << s.screen();
  EXPECT_NE(s.screen().find("Nume:"), std::string::npos) << s.screen();
  s.sendText("ăîşţâ Ion");
  ASSERT_TRUE(s.waitFor("ăîşţâ Ion")) << s.screen();
  s.sendKeys({"Enter"});
  auto status = s.waitExit();
  ASSERT_TRUE(status.has_value()) << s.screen();
  EXPECT_EQ(*status, 0);
  EXPECT_NE(s.transcript().find("Acceptat: [ăîşţâ Ion]"), std::string::npos) << s.transcript();
}

TEST(GetE2E, EscAbandonsTheDialog) {
  TmuxSession s({.argv = {YTAV_BIN_DIR "/getdemo"}});
  ASSERT_TRUE(s.waitFor("Demonstratie citire")) << s.screen();
  s.sendText("abc");
  ASSERT_TRUE(s.waitFor("abc")) << s.screen();
  s.sendKeys({"Escape"});
  ASSERT_TRUE(s.waitExit().has_value()) << s.screen();
  EXPECT_NE(s.transcript().find("Abandonat: []"), std::string::npos) << s.transcript();
}

// A long paste into a full field, as yTAVRIN reads its forms: the refused
// characters are absorbed (each refusal costs no pause), and Esc typed after
// the paste abandons the dialog. The limit is generous: a tone and a pause
// for each of the refused characters would take minutes.
TEST(GetE2E, ALongPasteIsAbsorbedAndEscStillWorksAfterIt) {
  TmuxSession s({.argv = {YTAV_BIN_DIR "/getdemo", "confirm"}});
  ASSERT_TRUE(s.waitFor("Demonstratie citire")) << s.screen();
  std::string paste;
  for (int i = 0; i < 5000; ++i) paste += static_cast<char>('a' + i % 26);
  s.sendText(paste);
  ASSERT_TRUE(s.waitFor("abcdefghijklmnopqrst")) << s.screen();
  s.sendKeys({"Escape"});
  auto status = s.waitExit(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << s.screen();
  EXPECT_EQ(*status, 0);
  EXPECT_NE(s.transcript().find("Abandonat: []"), std::string::npos) << s.transcript();
}
