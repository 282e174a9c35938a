// Groups of situations, their period set-up and a new situation on the demo
// database, typed as a user would: a group with two period labels (a
// duplicate refused), the choice of a group without set-up, its set-up with a
// refused start date, the choice of the group (bar title and status line), a
// situation refused for an unknown group letter and then added. The tables
// are read back with an outside DBF reader.
#include <gtest/gtest.h>

#include "e2e/e2e_user.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {

using e2e::waitGone;

// The records of a table whose code begins with "A" (those typed here, not
// the demo's) as "FIELD=value|..." lines, blanks trimmed, empty fields left out.
std::string readBack(const std::string& file) {
  std::string script =
      "import dbf\n"
      "t = dbf.Table('" + file + "')\n"
      "t.open()\n"
      "for r in t:\n"
      "    if not r[0].startswith('A'): continue\n"
      "    out = []\n"
      "    for n in t.field_names:\n"
      "        v = r[n]\n"
      "        s = v.strftime('%Y%m%d') if hasattr(v, 'strftime') else str(v).strip()\n"
      "        if s not in ('', 'None'): out.append(n.upper() + '=' + s)\n"
      "    print('|'.join(out))\n";
  return e2e::runPython(script);
}

}  // namespace

TEST(GroupsE2E, GroupSetUpChoiceAndSituation) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());

  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  e2e::User u{s};
  ASSERT_TRUE(s.waitFor(" Descriere situatii ")) << s.screen();
  s.waitStable();

  // " Descriere situatii " / "Grupe de situatii" / "Adaugare" / "Creare ".
  u.keys({"Right", "Enter"});
  ASSERT_TRUE(s.waitFor("Bilant si cont de profit si pierdere")) << s.screen();
  u.keys({"Right", "Right", "Enter", "Enter"});
  ASSERT_TRUE(s.waitFor("ADAUGARE GRUPA DE SITUATII")) << s.screen();
  u.field("A");
  u.field("Grupa A test");
  u.field("Luna curenta");
  u.field("Luna curenta");
  ASSERT_TRUE(s.waitFor("Perioada existenta !")) << s.screen();
  u.keys({"C-y"});
  u.field("Inceput an");
  for (int i = 3; i <= 12; ++i) u.keys({"Enter"});  // the other labels of a 25-row terminal
  ASSERT_TRUE(s.waitFor("Grupa A test")) << s.screen();
  ASSERT_TRUE(s.waitFor("Vizualizare")) << s.screen();

  // " Operatii curente ": the group has no set-up yet.
  u.keys({"Escape", "Left", "Enter"});
  ASSERT_TRUE(s.waitFor("Operatii curente")) << s.screen();
  ASSERT_TRUE(s.waitFor("Perioada situatiilor")) << s.screen();
  u.keys({"Enter"});
  ASSERT_TRUE(s.waitFor("Grupa nu este initializata !")) << s.screen();
  s.waitStable();  // the error tone plays before the message waits for its key
  u.keys({"Escape"});
  ASSERT_TRUE(waitGone(s, "Grupa nu este initializata !")) << s.screen();
  ASSERT_TRUE(s.waitFor("Perioada situatiilor")) << s.screen();
  s.waitStable();

  // "Init.grupa": the question proposes " Nu "; " Da " opens the set-up.
  u.keys({"Left", "Enter"});
  ASSERT_TRUE(s.waitFor("INITIALIZARE GRUPA DE SITUATII")) << s.screen();
  ASSERT_TRUE(s.waitFor("ATENTIE ! Datele situatiilor din aceasta grupa vor fi sterse.")) << s.screen();
  u.keys({"Enter"});  // " Nu ": nothing happens
  ASSERT_TRUE(waitGone(s, "Executati ?")) << s.screen();
  ASSERT_TRUE(s.waitFor("Perioada situatiilor")) << s.screen();
  s.waitStable();
  u.keys({"Enter"});
  ASSERT_TRUE(s.waitFor("Executati ?")) << s.screen();
  u.keys({"Left", "Enter"});
  ASSERT_TRUE(s.waitFor("Perioada coloanelor")) << s.screen();
  ASSERT_TRUE(s.waitFor("Luna curenta")) << s.screen();
  u.field("Martie 2021");
  u.field("15032021");
  ASSERT_TRUE(s.waitFor("Data de inceput nu este pima zi din luna !")) << s.screen();
  u.field("01032021");
  u.field("31032021");
  u.field("CONTAB/2024");
  u.field("01012021");
  u.field("31032021");
  u.field("CONTAB/2024");
  ASSERT_TRUE(s.waitFor("Salvati ?")) << s.screen();
  u.keys({"Enter"});
  ASSERT_TRUE(s.waitFor("Martie 2021")) << s.screen();
  s.waitStable();

  // "Alegere grupa": the bar names the group, the status line shows its period.
  u.keys({"Right", "Enter"});
  ASSERT_TRUE(s.waitFor("A-Grupa A test")) << s.screen();
  ASSERT_TRUE(s.waitFor("DEMO SRL / Martie 2021")) << s.screen();
  ASSERT_TRUE(s.waitFor("Alegere situatie")) << s.screen();
  u.keys({"Escape"});
  ASSERT_TRUE(s.waitFor("Vizualizare grupa")) << s.screen();
  u.keys({"Escape"});

  // " Descriere situatii " / "Situatii" / "Adaugare" / "Creare ".
  u.keys({"Right", "Down", "Enter"});
  ASSERT_TRUE(s.waitFor("Bilant prescurtat")) << s.screen();
  u.keys({"Right", "Right", "Enter", "Enter"});
  ASSERT_TRUE(s.waitFor("ADAUGARE SITUATIE")) << s.screen();
  u.field("Z001");
  ASSERT_TRUE(s.waitFor("Z - grupa de situatii inexistenta !")) << s.screen();
  u.keys({"C-y"});
  u.field("A001");
  u.field("Situatia A");
  u.keys({"Enter"});
  u.field("lei");
  u.keys({"Enter"});  // the last field writes the header and goes to the rows
  u.keys({"Escape"});
  ASSERT_TRUE(s.waitFor("A001 Situatia A")) << s.screen();

  EXPECT_EQ(readBack(db + "/GRUPDEF.DBF"),
            "COD=A|DENUMIRE=Grupa A test|CP01=Luna curenta|CP02=Inceput an|NB_UPD=0\n");
  EXPECT_EQ(readBack(db + "/GRUPINT.DBF"),
            "COD=A|CP_S=Martie 2021|DI01=20210301|DI02=20210101|DS01=20210331|DS02=20210331|"
            "P01=CONTAB/2024|P02=CONTAB/2024|NB_UPD=0\n");
  EXPECT_EQ(readBack(db + "/SITDEF.DBF"),
            "COD=A001|DENUM=Situatia A|UM_DEN=lei|NB_UPD=0\n");
}
