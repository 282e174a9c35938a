// The editor of the notes file's fields on the real program, started in the
// description mode (the application allows it and the start argument asks
// for it), reached from the file's entry under " Configurare ": the text
// field widened, then the amount's code changed. An outside DBF reader then
// finds the table rebuilt with every value and deleted mark kept, no
// temporary or backup file left, each change in the operation log, and the
// new code in the definitions and in every formula that named the old one.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/e2e_user.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {

// The demo's application record allows the description mode; the notes get
// a known amount and a second note, deleted, whose mark must survive.
void prepare(const std::string& db) {
  e2e::runPython("import dbf\nt = dbf.Table('" + db + "/APLIC.DBF')\nt.open(dbf.READ_WRITE)\n"
                 "for r in t:\n"
                 "  if r.code == 'B':\n"
                 "    with r:\n"
                 "      r.opt = '$'\n"
                 "t.close()\n"
                 "n = dbf.Table('" + db + "/NOTE.DBF')\nn.open(dbf.READ_WRITE)\n"
                 "for r in n:\n"
                 "  with r:\n"
                 "    r.sj_04 = 123.45\n"
                 "n.append({'sj_01': '0002', 'sj_03': 'Nota stearsa', 'sj_04': 7, 'sj_05': 'memo doi'})\n"
                 "dbf.delete(n[-1])\n"
                 "n.close()\n");
}

// Each note: its columns' names and widths, then per record the key, the
// subject, the amount (under whichever code it has), the memo and the mark.
std::string notes(const std::string& db, const char* amount) {
  return e2e::runPython(std::string("import dbf\nt = dbf.Table('") + db + "/NOTE.DBF')\nt.open()\n" +
                        "print(' '.join('%s:%d' % (f, t.field_info(f).length) for f in t.field_names))\n"
                        "for r in t:\n"
                        "  print(r.sj_01.strip(), r.sj_03.strip(), '%.2f' % r." + amount +
                        ", r.sj_05.strip(), dbf.is_deleted(r))\n");
}

// The operation-log records of the definitions: "table key operation state".
std::string logged(const std::string& db) {
  return e2e::runPython("import dbf\nt = dbf.Table('" + db + "/YLOG.DBF')\nt.open()\n"
                        "for r in t:\n"
                        "  if r.sc01.strip() == 'cmps': print(r.sc01.strip(), r.sc02.strip(), r.sd01.strip(), r.sd02.strip())\n");
}

// The definitions naming the amount: fields (code, validation) and formulas.
std::string definitions(const std::string& db) {
  return e2e::runPython("import dbf\ns = dbf.Table('" + db + "/CMPS.DBF')\ns.open()\n"
                        "for r in s:\n"
                        "  if r.comp.startswith('J_0') and not dbf.is_deleted(r): print(r.comp.strip(), r.lge, r.fval.strip())\n"
                        "f = dbf.Table('" + db + "/CMPF.DBF')\nf.open()\n"
                        "for r in f:\n"
                        "  print(r.comp.strip(), r.fcalc.strip())\n");
}

std::string strayFiles(const std::string& db) {
  std::string stray;
  for (const auto& e : std::filesystem::directory_iterator(db)) {
    const std::string n = e.path().filename().string();
    if (n.rfind("SALTMP", 0) == 0 || n.find(".BAK") != std::string::npos) stray += n + " ";
  }
  return stray;
}

// From the main menu: the notes' menu, then its field editor.
void openFieldEditor(TmuxSession& s) {
  ASSERT_TRUE(e2e::ready(s, " Terminare ")) << s.screen();
  e2e::press(s, {"Right", "Right", "Right"});
  ASSERT_TRUE(e2e::ready(s, "Note")) << s.screen();
  e2e::press(s, {"Up", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Descriere: cimpuri")) << s.screen();
  e2e::press(s, {"Up", "Up", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Cimpuri / Note")) << s.screen();
  ASSERT_TRUE(e2e::ready(s, "Suma cu TVA")) << s.screen();
}

}  // namespace

TEST(FieldEditorE2E, WideningAndRenamingRebuildTheNotesKeepingEveryValue) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  prepare(db);
  const std::string before = notes(db, "sj_04");
  ASSERT_EQ(before,
            "sj_01:4 sj_02b:8 sj_03:60 sj_04:12 sj_05:10 sj_06:12 nb_upd:3\n"
            "0001 Inchiderea exercitiului 2025 123.45 De verificat corelatiile bilantului. False\n"
            "0002 Nota stearsa 7.00 memo doi True\n");
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db, "$"},
                 .env = {{"Y_OS", "linux_wp"}, {"Y_MOUSE", "OFF"}, {"STATION", "01"}}});
  ASSERT_NO_FATAL_FAILURE(openFieldEditor(s));

  // The subject (J_03, text of 60) widened to 80: "Modificare" / "Cimp",
  // the name kept, the width typed, the form ended with Ctrl W.
  e2e::press(s, {"Down", "Down", "Right", "Right", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Atasare cimp la ferestre/liste")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "MODIFICARE CIMP / Note")) << s.screen();
  ASSERT_NE(s.screen().find("Subiect"), std::string::npos) << s.screen();
  e2e::press(s, {"Enter"});
  s.sendText("80");
  e2e::press(s, {"Enter", "C-w"});
  ASSERT_TRUE(e2e::ready(s, "Cimpuri / Note")) << s.screen();
  ASSERT_TRUE(e2e::waitGone(s, "MODIFICARE CIMP")) << s.screen();
  EXPECT_EQ(notes(db, "sj_04"),
            "sj_01:4 sj_02b:8 sj_03:80 sj_04:12 sj_05:10 sj_06:12 nb_upd:3\n"
            "0001 Inchiderea exercitiului 2025 123.45 De verificat corelatiile bilantului. False\n"
            "0002 Nota stearsa 7.00 memo doi True\n");
  EXPECT_EQ(strayFiles(db), "");
  EXPECT_EQ(logged(db), "cmps J_03 E >\n");

  // The amount (J_04) gets the code J_07: "Modificare" / "Cod cimp" on the
  // fourth field (the screen opened again starts on the first).
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, "Descriere: cimpuri")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "Cimpuri / Note")) << s.screen();
  ASSERT_TRUE(e2e::ready(s, "Suma cu TVA")) << s.screen();
  e2e::press(s, {"Down", "Down", "Down", "Right", "Right", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Atasare cimp la ferestre/liste")) << s.screen();
  e2e::press(s, {"Down", "Down", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "MODIFICARE COD CIMP")) << s.screen();
  ASSERT_NE(s.screen().find("J_04 --> Suma"), std::string::npos) << s.screen();
  s.sendText("07");
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "Modificati ?")) << s.screen();
  e2e::press(s, {"D", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Cimpuri / Note")) << s.screen();
  ASSERT_TRUE(e2e::waitGone(s, "MODIFICARE COD CIMP")) << s.screen();
  EXPECT_EQ(notes(db, "sj_07"),
            "sj_01:4 sj_02b:8 sj_03:80 sj_05:10 sj_06:12 sj_07:12 nb_upd:3\n"
            "0001 Inchiderea exercitiului 2025 123.45 De verificat corelatiile bilantului. False\n"
            "0002 Nota stearsa 7.00 memo doi True\n");
  EXPECT_EQ(definitions(db),
            "J_01 4 \nJ_02B 10 \nJ_03 80 \nJ_07 12 .AND. J_07 >= 0\nJ_05 78 \nJ_06 12 \n"
            "J_06 J_07 * 1.19\n");
  EXPECT_EQ(strayFiles(db), "");

  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, "Descriere: cimpuri")) << s.screen();
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, " Terminare ")) << s.screen();
}
