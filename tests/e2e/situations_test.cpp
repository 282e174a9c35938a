// The situations' screen on a real terminal: F1 on the code of a new
// situation, typed whole, offers the groups' pick list (the code is no group
// key, which is no damaged index).
#include <gtest/gtest.h>

#include "e2e/e2e_user.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

TEST(SituationsE2E, HelpOnANewCodeOffersTheGroups) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  ASSERT_TRUE(e2e::ready(s, " Descriere situatii ")) << s.screen();
  e2e::press(s, {"Right"});
  ASSERT_TRUE(e2e::ready(s, "Grupe de situatii")) << s.screen();
  e2e::press(s, {"Down", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Listare selectiva")) << s.screen();
  // "Adaugare " > "Creare ".
  e2e::press(s, {"Right", "Right", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Creare")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "ADAUGARE SITUATIE")) << s.screen();
  s.sendText("B004");
  e2e::press(s, {"F1"});
  ASSERT_TRUE(e2e::ready(s, "Bilant si cont de profit si pierdere")) << s.screen();
  EXPECT_EQ(s.screen().find("distrusi"), std::string::npos) << s.screen();
  EXPECT_EQ(s.waitExit(std::chrono::milliseconds(300)), std::nullopt) << s.transcript();
}
