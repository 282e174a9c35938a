// The notes file of the demo, a data file described by definitions, on the
// real program: opened from " Configurare ", a note changed (its formula
// field follows), a second station's change of the same note refused, a note
// added and deleted; each write read back by an outside DBF reader with its
// update counter and its operation-log record.
#include <gtest/gtest.h>

#include "e2e/e2e_user.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {

TmuxSession station(const std::string& db, const char* number) {
  return TmuxSession(
      {.argv = {YTAV_BIN_DIR "/yTAVRIN", db}, .env = {{"Y_OS", "linux_wp"}, {"Y_MOUSE", "OFF"}, {"STATION", number}}});
}

// From the main menu: " Configurare ", the entry "Note" (the last one), the
// first line of its menu.
void openNotes(TmuxSession& s) {
  ASSERT_TRUE(e2e::ready(s, " Terminare ")) << s.screen();
  e2e::press(s, {"Right", "Right", "Right"});
  ASSERT_TRUE(e2e::ready(s, "Note")) << s.screen();
  e2e::press(s, {"Up", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Operatia : 01 Export note")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "Note / Note pe scurt")) << s.screen();
}

// On the bar item `steps` to the right of the current one: its first window.
void openWindow(TmuxSession& s, int steps, const std::string& title) {
  for (int i = 0; i < steps; ++i) e2e::press(s, {"Right"});
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "01 Nota")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, title)) << s.screen();
}

// On a form of the note: Suma typed, the memo kept, the save confirmed.
void changeAmount(TmuxSession& s, const std::string& amount) {
  e2e::press(s, {"Down", "Down"});
  s.sendText(amount);
  e2e::press(s, {"Enter"});
  // The amount is no section of another application: no alert on the way.
  ASSERT_TRUE(e2e::ready(s, "Ctrl W")) << s.screen();  // the memo window
  EXPECT_EQ(s.screen().find("implementat local"), std::string::npos) << s.screen();
  e2e::press(s, {"C-w"});
  ASSERT_TRUE(e2e::ready(s, "Salvati ?")) << s.screen();
  e2e::press(s, {"D", "Enter"});
}

// Each note as "key amount computed counter deleted".
std::string notes(const std::string& db) {
  return e2e::runPython("import dbf\nt = dbf.Table('" + db +
                        "/NOTE.DBF')\nt.open()\n"
                        "for r in t:\n"
                        "  print(r.sj_01.strip(), '%.2f' % r.sj_04a, '%.2f' % r.sj_06, r.nb_upd, dbf.is_deleted(r))\n");
}

// The operation-log records of the notes: "key operation state".
std::string logged(const std::string& db) {
  return e2e::runPython("import dbf\nt = dbf.Table('" + db +
                        "/YLOG.DBF')\nt.open()\n"
                        "for r in t:\n"
                        "  if r.sc01.strip() == 'j_': print(r.sc02.strip(), r.sd01.strip(), r.sd02.strip())\n");
}

}  // namespace

TEST(DataFilesE2E, NotesAreChangedAddedAndDeletedWithTheirCounterAndLog) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  TmuxSession one = station(db, "01");
  openNotes(one);
  openWindow(one, 2, "MODIFICARE NOTA / Nota");

  // The second station changes the same note while the first has it on its form.
  {
    TmuxSession two = station(db, "02");
    openNotes(two);
    openWindow(two, 2, "MODIFICARE NOTA / Nota");
    changeAmount(two, "300");
    ASSERT_TRUE(e2e::ready(two, "Note / Note pe scurt")) << two.screen();
    EXPECT_EQ(notes(db), "0001 300.00 357.00 1 False\n");
  }
  changeAmount(one, "100");
  ASSERT_TRUE(e2e::ready(one, "Modificari de alt utilizator. MODIFICARE ABANDONATA !")) << one.screen();
  e2e::press(one, {"Enter"});
  EXPECT_EQ(notes(db), "0001 300.00 357.00 1 False\n");

  // Changed again on a fresh read: the computed field follows.
  openWindow(one, 0, "MODIFICARE NOTA / Nota");
  changeAmount(one, "100");
  ASSERT_TRUE(e2e::ready(one, "Note / Note pe scurt")) << one.screen();
  EXPECT_EQ(notes(db), "0001 100.00 119.00 2 False\n");

  // Added: the number comes from its formula.
  openWindow(one, 1, "ADAUGARE NOTA / Nota");
  e2e::press(one, {"Enter"});  // the date proposed
  one.sendText("Nota noua");
  e2e::press(one, {"Enter"});
  one.sendText("50");
  e2e::press(one, {"Enter"});
  ASSERT_TRUE(e2e::ready(one, "Ctrl W")) << one.screen();
  EXPECT_EQ(one.screen().find("implementat local"), std::string::npos) << one.screen();
  e2e::press(one, {"C-w"});
  ASSERT_TRUE(e2e::ready(one, "Salvati ?")) << one.screen();
  e2e::press(one, {"D", "Enter"});
  ASSERT_TRUE(e2e::ready(one, "Nota noua")) << one.screen();
  EXPECT_EQ(notes(db), "0001 100.00 119.00 2 False\n0002 50.00 59.50 1 False\n");

  // Deleted: the note under the browse's cursor, the one just added, its form shown first.
  e2e::press(one, {"Right", "Enter"});
  ASSERT_TRUE(e2e::ready(one, "STERGERE NOTA / Nota")) << one.screen();
  EXPECT_NE(one.screen().find("Numar               : 0002"), std::string::npos) << one.screen();
  e2e::press(one, {"Escape"});  // the memo seen
  ASSERT_TRUE(e2e::ready(one, "Stergeti ?")) << one.screen();
  e2e::press(one, {"D", "Enter"});
  ASSERT_TRUE(e2e::ready(one, "Note / Note pe scurt")) << one.screen();
  EXPECT_EQ(notes(db), "0001 100.00 119.00 2 False\n0002 50.00 59.50 1 True\n");
  // The log codes a deletion "S" (stergere).
  EXPECT_EQ(logged(db), "0001 E >\n0001 E >\n0002 A >\n0002 S >\n");
  // Back to the notes' menu, then to the main menu.
  e2e::press(one, {"Escape"});
  ASSERT_TRUE(e2e::waitGone(one, "Note / Note pe scurt")) << one.screen();
  ASSERT_TRUE(e2e::ready(one, "Operatia : 01 Export note")) << one.screen();
  e2e::press(one, {"Escape"});
  ASSERT_TRUE(e2e::ready(one, " Terminare ")) << one.screen();
}
