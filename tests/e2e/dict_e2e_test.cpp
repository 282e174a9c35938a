// The term dictionary on the real program: " Configurare " > "Dictionar"
// opens on this application's terms of the demo (the currencies), a term
// opens in its form, and Esc comes back to the main menu.
#include <gtest/gtest.h>

#include "support/demodb.hpp"
#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

TEST(DictE2E, ConfigurationMenuOpensTheDictionaryOnThisApplicationsTerms) {
  TempDir dir;
  std::string db = testsupport::buildDemoDatabase(dir);
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}, .env = {{"Y_OS", "linux_wp"}, {"Y_MOUSE", "OFF"}}});
  ASSERT_TRUE(s.waitFor(" Terminare ")) << s.screen();
  s.sendKeys({"Right", "Right", "Right"});
  ASSERT_TRUE(s.waitFor("Dictionar")) << s.screen();
  // The demo's catalogue has the constants: their screen is offered first.
  EXPECT_NE(s.screen().find("Constante"), std::string::npos) << s.screen();
  s.sendKeys({"Down", "Enter"});  // below "Constante"
  ASSERT_TRUE(s.waitFor("Dolar american")) << s.screen();
  for (const char* t : {"Leu romanesc", "Euro", "Adaugare", "Listare selectiva"})
    EXPECT_NE(s.screen().find(t), std::string::npos) << t << "\n" << s.screen();
  // Judet belongs to another application: not shown while "T" filters "D".
  EXPECT_EQ(s.screen().find("Bucuresti"), std::string::npos) << s.screen();
  s.sendKeys({"Enter"});  // "Vizualizare" of the first term
  ASSERT_TRUE(s.waitFor("VIZUALIZARE Moneda")) << s.screen();
  for (const char* t : {"Termen    : EUR", "Rezervat  : NU", "Tip yTAVRIN: DA"})
    EXPECT_NE(s.screen().find(t), std::string::npos) << t << "\n" << s.screen();
  s.sendKeys({"Escape"});
  s.sendKeys({"Escape"});
  ASSERT_TRUE(s.waitFor(" Terminare ")) << s.screen();
}
