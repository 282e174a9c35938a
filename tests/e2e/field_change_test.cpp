// A change of the notes' fields on the real program, started under the
// umask 022 of most sessions: a narrowing that would cut subjects, answered
// N (the answer proposed), leaves the definitions and the table as they
// were, and says so until a key; a widening then rebuilds the notes, whose
// files keep their rights and group; a field closed only after the user
// says so.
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

void allowDescriptions(const std::string& db) {
  e2e::runPython("import dbf\nt = dbf.Table('" + db + "/APLIC.DBF')\nt.open(dbf.READ_WRITE)\n"
                 "for r in t:\n"
                 "  if r.code == 'B':\n"
                 "    with r:\n"
                 "      r.opt = '$'\n"
                 "t.close()\n");
}

// The subject's width in the definitions and in the table, and the subject.
std::string subject(const std::string& db) {
  return e2e::runPython("import dbf\ns = dbf.Table('" + db + "/CMPS.DBF')\ns.open()\n"
                        "for r in s:\n"
                        "  if r.comp.strip() == 'J_03' and not dbf.is_deleted(r): print(r.lge, r.desch)\n"
                        "t = dbf.Table('" + db + "/NOTE.DBF')\nt.open()\n"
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

TEST(FieldChangeE2E, ARefusedNarrowingChangesNothingAndRightsStay) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  allowDescriptions(db);
  // The notes as a group shares them: rw-rw-r--, group daemon.
  for (const char* f : {"NOTE.DBF", "NOTE.DBT", "NOTE.NTX"}) {
    ASSERT_EQ(::chmod((db + "/" + f).c_str(), 0664), 0);
    ASSERT_EQ(::chown((db + "/" + f).c_str(), static_cast<uid_t>(-1), 1), 0);
  }
  const std::string before = subject(db);
  ASSERT_EQ(before, "60 True\n60\nInchiderea exercitiului 2025\n");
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
  EXPECT_EQ(subject(db), "80 True\n80\nInchiderea exercitiului 2025\n");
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
  EXPECT_EQ(subject(db), "80 True\n80\nInchiderea exercitiului 2025\n");

  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, "Descriere: cimpuri")) << s.screen();
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, " Terminare ")) << s.screen();
}
