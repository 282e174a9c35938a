// The editor of the notes file's fields on the real program, started in the
// description mode (the application allows it and the start argument asks
// for it), reached from the file's entry under " Configurare ": the text
// field widened, then the amount's code changed. An outside DBF reader then
// finds the table rebuilt with every value and deleted mark kept, no
// temporary or backup file left, each change in the operation log, and the
// new code in the definitions and in every formula that named the old one.
// A refused narrowing, under umask 022, changes nothing and keeps rights;
// either program's start removes what a killed rebuild left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e/e2e_user.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {

// The demo's application record allows the description mode; the notes get
// a known amount and a second note, deleted, whose mark must survive.
void prepare(const std::string& db) {
  e2e::runPython("import dbf\nt = dbf.Table('" + db +
                 "/APLIC.DBF')\nt.open(dbf.READ_WRITE)\n"
                 "for r in t:\n"
                 "  if r.code == 'B':\n"
                 "    with r:\n"
                 "      r.opt = '$'\n"
                 "t.close()\n"
                 "n = dbf.Table('" +
                 db +
                 "/NOTE.DBF')\nn.open(dbf.READ_WRITE)\n"
                 "for r in n:\n"
                 "  with r:\n"
                 "    r.sj_04a = 123.45\n"
                 "n.append({'sj_01': '0002', 'sj_03': 'Nota stearsa', 'sj_04a': 7, 'sj_05': 'memo doi'})\n"
                 "dbf.delete(n[-1])\n"
                 "n.close()\n");
}

// Each note: its columns' names and widths, then per record the key, the
// subject, the amount (under whichever code it has), the memo and the mark.
std::string notes(const std::string& db, const char* amount) {
  return e2e::runPython(std::string("import dbf\nt = dbf.Table('") + db + "/NOTE.DBF')\nt.open()\n" +
                        "print(' '.join('%s:%d' % (f, t.field_info(f).length) for f in t.field_names))\n"
                        "for r in t:\n"
                        "  print(r.sj_01.strip(), r.sj_03.strip(), '%.2f' % r." +
                        amount + ", r.sj_05.strip(), dbf.is_deleted(r))\n");
}

// The operation-log records of the definitions: "table key operation state".
std::string logged(const std::string& db) {
  return e2e::runPython(
      "import dbf\nt = dbf.Table('" + db +
      "/YLOG.DBF')\nt.open()\n"
      "for r in t:\n"
      "  if r.sc01.strip() == 'cmps': print(r.sc01.strip(), r.sc02.strip(), r.sd01.strip(), r.sd02.strip())\n");
}

// The definitions naming the amount: fields (code, validation) and formulas.
std::string definitions(const std::string& db) {
  return e2e::runPython(
      "import dbf\ns = dbf.Table('" + db +
      "/CMPS.DBF')\ns.open()\n"
      "for r in s:\n"
      "  if r.comp.startswith('J_0') and not dbf.is_deleted(r): print(r.comp.strip(), r.lge, r.fval.strip())\n"
      "f = dbf.Table('" +
      db +
      "/CMPF.DBF')\nf.open()\n"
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

// The subject's width in the definitions and in the table, and the subject.
std::string subject(const std::string& db) {
  return e2e::runPython("import dbf\ns = dbf.Table('" + db +
                        "/CMPS.DBF')\ns.open()\n"
                        "for r in s:\n"
                        "  if r.comp.strip() == 'J_03' and not dbf.is_deleted(r): print(r.lge, r.desch)\n"
                        "t = dbf.Table('" +
                        db +
                        "/NOTE.DBF')\nt.open()\n"
                        "print(t.field_info('sj_03').length)\n"
                        "for r in t:\n"
                        "  print(r.sj_03.strip())\n");
}

std::string rights(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "absent";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%o:%u", static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(st.st_gid));
  return buf;
}

// "Modificare" / "Cimp" on the subject (J_03), the width typed, Ctrl W.
void typeSubjectWidth(TmuxSession& s, const char* width) {
  e2e::press(s, {"Down", "Down", "Right", "Right", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Atasare cimp la ferestre/liste")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "MODIFICARE CIMP / Note")) << s.screen();
  e2e::press(s, {"Enter"});
  s.sendText(width);
  e2e::press(s, {"Enter", "C-w"});
}

}  // namespace

TEST(FieldEditorE2E, WideningAndRenamingRebuildTheNotesKeepingEveryValue) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  prepare(db);
  const std::string before = notes(db, "sj_04a");
  ASSERT_EQ(before,
            "sj_01:4 sj_02b:8 sj_03:60 sj_04a:12 sj_05:10 sj_06:12 nb_upd:3\n"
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
  EXPECT_EQ(notes(db, "sj_04a"),
            "sj_01:4 sj_02b:8 sj_03:80 sj_04a:12 sj_05:10 sj_06:12 nb_upd:3\n"
            "0001 Inchiderea exercitiului 2025 123.45 De verificat corelatiile bilantului. False\n"
            "0002 Nota stearsa 7.00 memo doi True\n");
  EXPECT_EQ(strayFiles(db), "");
  EXPECT_EQ(logged(db), "cmps J_03 E >\n");

  // The amount (J_04A) gets the code J_07: "Modificare" / "Cod cimp" on the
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
  ASSERT_NE(s.screen().find("J_04A --> Suma"), std::string::npos) << s.screen();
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

// Under the umask 022 of most sessions: a narrowing that would cut
// subjects, answered N (the answer proposed), leaves the definitions and the
// table as they were and says so until a key; a widening then keeps the
// files' rights and group; a field is closed only after the user says so.
TEST(FieldEditorE2E, ARefusedNarrowingChangesNothingAndRightsStay) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  prepare(db);
  // The notes as a group shares them: rw-rw-r--, group daemon.
  for (const char* f : {"NOTE.DBF", "NOTE.DBT", "NOTE.NTX"}) {
    ASSERT_EQ(::chmod((db + "/" + f).c_str(), 0664), 0);
    ASSERT_EQ(::chown((db + "/" + f).c_str(), static_cast<uid_t>(-1), 1), 0);
  }
  const std::string before = subject(db);
  ASSERT_EQ(before, "60 True\n60\nInchiderea exercitiului 2025\nNota stearsa\n");
  TmuxSession s({.argv = {"/bin/sh", "-c", "umask 022; exec " YTAV_BIN_DIR "/yTAVRIN \"$0\" '$'", db},
                 .env = {{"Y_OS", "linux_wp"}, {"Y_MOUSE", "OFF"}, {"STATION", "01"}}});
  ASSERT_NO_FATAL_FAILURE(openFieldEditor(s));

  // 60 -> 20 cuts the subject: the question proposes N, and Enter takes it.
  ASSERT_NO_FATAL_FAILURE(typeSubjectWidth(s, "20"));
  ASSERT_TRUE(e2e::ready(s, "articole cu valori trunchiate")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "RECONSTRUIRE ABANDONATA")) << s.screen();
  EXPECT_EQ(subject(db), before);
  // The refusal stays until a key.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_NE(s.screen().find("RECONSTRUIRE ABANDONATA"), std::string::npos) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::waitGone(s, "RECONSTRUIRE ABANDONATA")) << s.screen();
  ASSERT_TRUE(e2e::ready(s, "Cimpuri / Note")) << s.screen();
  ASSERT_TRUE(e2e::waitGone(s, "MODIFICARE CIMP")) << s.screen();
  EXPECT_EQ(subject(db), before);

  // 60 -> 80 (the screen opened again starts on the first field): rebuilt,
  // and each file keeps rw-rw-r-- and its group.
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, "Descriere: cimpuri")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "Suma cu TVA")) << s.screen();
  ASSERT_NO_FATAL_FAILURE(typeSubjectWidth(s, "80"));
  ASSERT_TRUE(e2e::ready(s, "Cimpuri / Note")) << s.screen();
  ASSERT_TRUE(e2e::waitGone(s, "MODIFICARE CIMP")) << s.screen();
  EXPECT_EQ(subject(db), "80 True\n80\nInchiderea exercitiului 2025\nNota stearsa\n");
  for (const char* f : {"NOTE.DBF", "NOTE.DBT", "NOTE.NTX"}) EXPECT_EQ(rights(db + "/" + f), "664:1") << f;

  // "Desch/inch" on the subject asks first; N (proposed) closes nothing.
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, "Descriere: cimpuri")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "Suma cu TVA")) << s.screen();
  e2e::press(s, {"Down", "Down", "Right", "Right", "Right", "Right", "Right", "Enter"});
  ASSERT_TRUE(e2e::ready(s, "Inchideti ?")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::waitGone(s, "Inchideti ?")) << s.screen();
  EXPECT_EQ(subject(db), "80 True\n80\nInchiderea exercitiului 2025\nNota stearsa\n");

  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, "Descriere: cimpuri")) << s.screen();
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, " Terminare ")) << s.screen();
}

// What a rebuild killed before its journal leaves (this station's copy of
// the table and of its index, a backup of the table) is found by the next
// start of either program, removed and told; the notes stay as they were.
TEST(FieldEditorE2E, AStartRemovesWhatAKilledRebuildLeft) {
  struct Case {
    const char* program;
    const char* menu;
  };
  for (const Case& c :
       {Case{YTAV_BIN_DIR "/yTAVRIN", " Terminare "}, Case{YTAV_BIN_DIR "/yTAVRINU", "Import/export descriere"}}) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    std::string db = e2e::demoDatabase(dir);
    ASSERT_FALSE(db.empty());
    prepare(db);
    const std::string before = notes(db, "sj_04a");
    namespace fs = std::filesystem;
    fs::copy_file(db + "/NOTE.DBF", db + "/SALTMP01.DBF");
    fs::copy_file(db + "/NOTE.NTX", db + "/SALTMP011.NTX");
    fs::copy_file(db + "/NOTE.DBF", db + "/NOTE.DBF.BAK");
    TmuxSession s({.argv = {c.program, db}, .env = {{"Y_OS", "linux_wp"}, {"Y_MOUSE", "OFF"}, {"STATION", "01"}}});
    ASSERT_TRUE(e2e::ready(s, "reconstruire intrerupta")) << s.screen();
    EXPECT_EQ(strayFiles(db), "");
    e2e::press(s, {"Enter"});
    ASSERT_TRUE(e2e::ready(s, c.menu)) << s.screen();
    EXPECT_EQ(notes(db, "sj_04a"), before);
    e2e::press(s, {"Escape"});
  }
}
