// Correlations on a real terminal: " Descriere situatii " / "Corelatii",
// an addition whose left term does not parse is refused with its message at
// the field, and nothing reaches CORDEF.DBF when the form is abandoned; a
// correctly typed one is stored with its condition split.
#include <gtest/gtest.h>

#include "e2e/e2e_user.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

TEST(CorrelationsE2E, ABadTermIsRefusedAndNotStored) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  e2e::User u{s};
  ASSERT_TRUE(s.waitFor(" Descriere situatii ")) << s.screen();
  s.waitStable();
  u.keys({"Right", "Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(s.waitFor("Termen stinga")) << s.screen();
  EXPECT_NE(s.screen().find("rd 0080"), std::string::npos) << s.screen();

  // "Adaugare " / "Creare ".
  u.keys({"Right", "Right", "Enter"});
  ASSERT_TRUE(s.waitFor("Creare")) << s.screen();
  u.keys({"Enter"});
  ASSERT_TRUE(s.waitFor("ADAUGARE CORELATIE")) << s.screen();
  u.field("B001");
  u.field("C009");
  u.field("rd 0010 rd");
  ASSERT_TRUE(s.waitFor("Eroare de sintaxa la cuvintul 3 !")) << s.screen();
  u.keys({"Escape"});
  ASSERT_TRUE(e2e::waitGone(s, "ADAUGARE CORELATIE")) << s.screen();

  // A good one: terms, relation and a condition typed as one line.
  u.keys({"Enter"});
  ASSERT_TRUE(s.waitFor("Creare")) << s.screen();
  u.keys({"Enter"});
  ASSERT_TRUE(s.waitFor("ADAUGARE CORELATIE")) << s.screen();
  u.field("B001");
  u.field("C008");
  u.field("rd 0030");
  u.field("<=");
  u.field("rd 0080");
  u.field("rd 0080 > nr 0");
  u.keys({"C-w"});
  ASSERT_TRUE(e2e::waitGone(s, "ADAUGARE CORELATIE")) << s.screen();
  u.keys({"Escape"});
  s.waitStable();

  std::string out = e2e::runPython(
      "import dbf\nt=dbf.Table('" + db + "/CORDEF.DBF'); t.open()\n"
      "for r in t:\n"
      "  if not dbf.is_deleted(r): print(r.codc.strip() + '|' + r.st.strip() + '|' + r.rel + '|' + r.dr.strip() + "
      "'|' + r.cst[:8] + '|' + r.crel + '|' + r.cdr.strip())\n");
  EXPECT_EQ(out.find("C009"), std::string::npos) << out;
  EXPECT_NE(out.find("C008|rd 0030|<=|rd 0080|rd 0080 |> |nr 0"), std::string::npos) << out;
}
