// The maintenance utility yTAVRINU on a copy of the demo database: the
// shipped description pack installed without a dialogue ("/u", started in
// the database directory, whose TMP/TMPB holds the pack TAV), read back with
// an outside DBF reader, and refused the second time; a wrong option.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "e2e/e2e_user.hpp"

using testsupport::TempDir;

namespace {

// The records of a table as "FIELD=value|..." lines (blanks trimmed, empty
// fields and NB_UPD left out), only those whose first field begins with one
// of the prefixes, fields limited to `fields` when given.
std::string readBack(const std::string& file, const std::string& prefixes, const std::string& fields = "") {
  std::string script =
      "import dbf\n"
      "t = dbf.Table('" +
      file +
      "')\n"
      "t.open()\n"
      "want = '" +
      fields +
      "'.split()\n"
      "for r in t:\n"
      "    if dbf.is_deleted(r) or not r[0].strip() or r[0][0] not in '" +
      prefixes +
      "': continue\n"
      "    out = []\n"
      "    for n in t.field_names:\n"
      "        if n.upper() == 'NB_UPD' or (want and n.upper() not in want): continue\n"
      "        s = str(r[n]).strip()\n"
      "        if s not in ('', 'None'): out.append(n.upper() + '=' + s)\n"
      "    print('|'.join(out))\n";
  return e2e::runPython(script);
}

// yTAVRINU db arg, started in the database directory; its output and code.
std::string runUtility(const std::string& db, const std::string& arg, int* status) {
  return testsupport::runCommand({"/usr/bin/env", "-C", db, YTAV_BIN_DIR "/yTAVRINU", db, arg}, status);
}

// Every file of the database's description tables (table, memo, indexes)
// by name, with its bytes.
std::map<std::string, std::string> descriptionFiles(const std::string& db) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(db)) {
    std::string name = e.path().filename().string();
    for (const char* table : {"GRUPDEF.", "SITDEF.", "RINDEF.", "CORDEF."})
      if (name.starts_with(table)) {
        std::ifstream in(e.path(), std::ios::binary);
        files[name] = std::string((std::istreambuf_iterator<char>(in)), {});
      }
  }
  return files;
}

// The names of the files whose bytes differ between two looks.
std::string changedFiles(const std::map<std::string, std::string>& before,
                         const std::map<std::string, std::string>& after) {
  std::string changed;
  for (const auto& [name, bytes] : after)
    if (!before.count(name) || before.at(name) != bytes) changed += name + " ";
  for (const auto& [name, bytes] : before)
    if (!after.count(name)) changed += name + "(gone) ";
  return changed;
}

// A python3-dbf script with t(part): the shipped pack's file of that part
// (G, S, R or C) of the database db, open for writing.
std::string packEdit(const std::string& db, const std::string& body) {
  return "import dbf, os\n"
         "P = '" +
         db +
         "/TMP/TMPB/B_TAV_'\n"
         "def t(part):\n"
         "    x = dbf.Table(P + part + '.DBF')\n"
         "    x.open(mode=dbf.READ_WRITE)\n"
         "    return x\n" +
         body;
}

}  // namespace

// The shipped pack edited into a pack that does not fit together: each
// refused at level 1 with the file and the code named, and the database's
// description tables left byte for byte as they were, groups included.
TEST(UtilityE2E, AnIncoherentPackIsRefusedWholeAndTheDatabaseKeepsEveryByte) {
  TempDir dir;
  std::string demo = e2e::demoDatabase(dir);
  ASSERT_FALSE(demo.empty());
  struct Case {
    const char* what;
    std::string edit;     // python, t(part) giving a pack table
    std::string message;  // in the output
  };
  const Case kCases[] = {
      {"rows and correlations of situations the pack lacks",
       "t('R').append({'cods': 'B001', 'codr': '0010', 'tip': 'D'})\n"
       "t('C').append({'cods': 'B002', 'codc': 'C009'})\n",
       "B_TAV_R.DBF are rinduri ale situatiei B001, care nu este in B_TAV_S.DBF !"},
      {"a correlation of a situation the pack lacks", "t('C').append({'cods': 'B002', 'codc': 'C009'})\n",
       "B_TAV_C.DBF are corelatii ale situatiei B002, care nu este in B_TAV_S.DBF !"},
      {"no situations, one row",
       "for p in 'SRC': t(p).zap()\n"
       "t('R').append({'cods': 'B001', 'codr': '0010', 'tip': 'D'})\n",
       "B_TAV_R.DBF are rinduri ale situatiei B001, care nu este in B_TAV_S.DBF !"},
      {"a situation twice", "t('S').append({'cod': 'A001', 'denum': 'Din nou'})\n",
       "situatia A001 apare de doua ori in B_TAV_S.DBF !"},
      {"a group twice", "t('G').append({'cod': 'A', 'denumire': 'Alta'})\n",
       "grupa A apare de doua ori in B_TAV_G.DBF !"},
      {"a situation whose group is on neither side", "t('S').append({'cod': 'Z001', 'denum': 'Fara grupa'})\n",
       "grupa Z a situatiei Z001 nu este nici in B_TAV_G.DBF, nici in BD !"},
      {"a blank situation code", "t('S').append({'cod': '', 'denum': 'Fara cod'})\n",
       "B_TAV_S.DBF are o situatie fara cod !"},
      {"a key field of another type",
       "os.remove(P + 'R.DBF')\n"
       "x = dbf.Table(P + 'R.DBF', 'CODS N(4,0); CODR C(4)', dbf_type='db3')\n"
       "x.open(mode=dbf.READ_WRITE)\n"
       "x.append({'cods': 1, 'codr': '0010'})\n",
       "campul CODS din B_TAV_R.DBF este N(4), nu C(4) !"},
      {"a situation the database has, after a new group", "t('S').append({'cod': 'B001', 'denum': 'Dublura'})\n",
       "Situatia B001 exista in BD !"},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string db = dir.file("case" + std::to_string(++n));
    std::filesystem::copy(demo, db, std::filesystem::copy_options::recursive);
    e2e::runPython(packEdit(db, c.edit));
    std::map<std::string, std::string> before = descriptionFiles(db);
    ASSERT_EQ(before.size(), 8u);  // four tables, each with its index
    int status = -1;
    std::string out = runUtility(db, "/u", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(changedFiles(before, descriptionFiles(db)), "");
  }
}

// A file size limit that the rows of the pack cross: the installation
// stops with the fault at level 3 and the database is put back byte for
// byte, so the next run without the limit installs the whole pack.
TEST(UtilityE2E, AWriteThatFailsMidwayPutsTheDatabaseBack) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  std::map<std::string, std::string> before = descriptionFiles(db);
  size_t largest = 0;
  for (const auto& [name, bytes] : before) largest = std::max(largest, bytes.size());
  // In KiB: room for each file as it is (and its copy), not for the rows.
  std::string limit = std::to_string(largest / 1024 + 2);
  int status = -1;
  std::string out = testsupport::runCommand(
      {"/bin/bash", "-c", "trap '' XFSZ; ulimit -f " + limit + " && cd \"$1\" && exec \"$2\" \"$1\" /u", "sh", db,
       YTAV_BIN_DIR "/yTAVRINU"},
      &status);
  EXPECT_EQ(status, 3) << out;
  EXPECT_NE(out.find("baza de date a ramas cum era"), std::string::npos) << out;
  EXPECT_EQ(changedFiles(before, descriptionFiles(db)), "");
  for (const auto& e : std::filesystem::directory_iterator(db)) EXPECT_NE(e.path().extension(), ".INS") << e.path();

  out = runUtility(db, "/u", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(readBack(db + "/SITDEF.DBF", "A", "COD"), "COD=A001\n");
}

TEST(UtilityE2E, InstallsTheShippedPackOnceAndRefusesItTheSecondTime) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());

  int status = -1;
  std::string out = runUtility(db, "/u", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(" sfirsit : "), std::string::npos) << out;

  // Group A is new; group B already had every label of the pack's group B.
  EXPECT_EQ(readBack(db + "/GRUPDEF.DBF", "AB"),
            "COD=B|DENUMIRE=Bilant si cont de profit si pierdere|CP01=An precedent|CP02=An curent|"
            "CP03=Trimestrul I|CP04=Inceput an\n"
            "COD=A|DENUMIRE=Analize de echilibru|CP01=An curent|CP02=Inceput an\n");
  EXPECT_EQ(readBack(db + "/SITDEF.DBF", "AB", "COD DENUM"),
            "COD=B001|DENUM=Bilant prescurtat\n"
            "COD=B002|DENUM=Contul de profit si pierdere\n"
            "COD=B003|DENUM=Bilant prescurtat in mii lei\n"
            "COD=A001|DENUM=Active circulante\n"
            "COD=B004|DENUM=Bilant prescurtat in mii lei (pachet)\n");
  EXPECT_EQ(readBack(db + "/RINDEF.DBF", "A", "CODS CODR CODA PRIM"),
            "CODS=A001|CODR=0000\n"
            "CODS=A001|CODR=0040|CODA=R0040|PRIM=00\n"
            "CODS=A001|CODR=0050|CODA=R0050|PRIM=00\n"
            "CODS=A001|CODR=0060|CODA=R0060|PRIM=00\n"
            "CODS=A001|CODR=0070|CODA=R0070|PRIM=11\n");
  EXPECT_EQ(readBack(db + "/CORDEF.DBF", "A", "CODS CODC ST REL DR"),
            "CODS=A001|CODC=C001|ST=rd 0070|REL==|DR=rd 0040 + rd 0050 + rd 0060\n");
  int b004Rows = 0;
  for (size_t at = 0; (at = readBack(db + "/RINDEF.DBF", "B", "CODS").find("B004", at)) != std::string::npos; ++at)
    ++b004Rows;
  EXPECT_EQ(b004Rows, 17);

  // The indexes followed the appends.
  for (const char* t : {"GRUPDEF", "SITDEF", "RINDEF", "CORDEF"}) {
    std::string check = testsupport::runCommand(
        {YTAV_BIN_DIR "/dbftool", "check", db + "/" + t + ".DBF", db + "/" + t + ".NTX"}, &status);
    EXPECT_EQ(status, 0) << check;
  }

  // The second run finds A001 in the database and installs nothing.
  std::string before = readBack(db + "/SITDEF.DBF", "AB", "COD");
  out = runUtility(db, "/U", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("EROARE: Situatia A001 exista in BD !"), std::string::npos) << out;
  EXPECT_EQ(readBack(db + "/SITDEF.DBF", "AB", "COD"), before);
}

TEST(UtilityE2E, WithoutAPackOrWithAWrongOptionNothingChanges) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  std::filesystem::remove_all(db + "/TMP/TMPB");
  int status = -1;
  std::string out = runUtility(db, "/u", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Pachetul TAV nu exista"), std::string::npos) << out;
  out = runUtility(db, "/x", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("EROARE: Optiune invalida: /x"), std::string::npos) << out;
  EXPECT_EQ(readBack(db + "/SITDEF.DBF", "A", "COD"), "");
}

// The menu under a terminal: a new pack EXP made in TMP/TMPB, B001 and
// B002 exported into it, B002 viewed and deleted from it, the pack
// reorganised, B001 imported back as B005; then yTAVRIN extracts group B
// and B005 holds the same values as B001.
TEST(UtilityE2E, ExportViewDeleteReorganiseAndImportBack) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  {
    testsupport::TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRINU", db}, .cwd = db, .env = {{"STATION", "07"}}});
    ASSERT_TRUE(e2e::ready(s, "Utilitar yTAVRIN")) << s.screen();
    e2e::press(s, {"Enter"});
    ASSERT_TRUE(e2e::ready(s, "IMPORT/EXPORT DESCRIERE SITUATII")) << s.screen();
    e2e::press(s, {"Enter"});
    s.sendText("EXP");
    e2e::press(s, {"Enter"});
    ASSERT_TRUE(e2e::ready(s, "Creati fisierele lipsa ?")) << s.screen();
    s.sendText("D");
    e2e::press(s, {"Enter"});
    ASSERT_TRUE(e2e::ready(s, "Situatii in pachetul: EXP")) << s.screen();

    // The pack is empty: the database pane is current, on B001.
    for (const char* down : {"", "Down"}) {
      if (*down) e2e::press(s, {down});
      e2e::press(s, {"M-c"});
      ASSERT_TRUE(e2e::ready(s, "Export din BD in pachet")) << s.screen();
      e2e::press(s, {"Enter"});
      ASSERT_TRUE(e2e::waitGone(s, "Export din BD in pachet")) << s.screen();
    }
    // To the pack pane, on B002 (the last exported).
    e2e::press(s, {"Tab", "M-v"});
    ASSERT_TRUE(e2e::ready(s, "Vizualizare situatie")) << s.screen();
    EXPECT_NE(s.screen().find("Cod situatie: B002"), std::string::npos) << s.screen();
    e2e::press(s, {"Escape"});
    e2e::press(s, {"M-s"});
    ASSERT_TRUE(e2e::ready(s, "Stergeti ?")) << s.screen();
    s.sendText("D");
    e2e::press(s, {"Enter"});
    ASSERT_TRUE(e2e::waitGone(s, "Stergere situatie")) << s.screen();
    e2e::press(s, {"M-r"});
    e2e::press(s, {"Home"});

    // B001 of the pack into the database as B005.
    e2e::press(s, {"M-c"});
    ASSERT_TRUE(e2e::ready(s, "Import din pachet in BD")) << s.screen();
    EXPECT_NE(s.screen().find("Cod vechi: B001"), std::string::npos) << s.screen();
    s.sendText("B005");
    e2e::press(s, {"Enter"});
    ASSERT_TRUE(e2e::waitGone(s, "Import din pachet in BD")) << s.screen();
    ASSERT_TRUE(s.waitFor("B005 Bilant prescurtat")) << s.screen();

    e2e::press(s, {"Escape"});
    ASSERT_TRUE(e2e::ready(s, "Utilitar yTAVRIN")) << s.screen();
    e2e::press(s, {"Escape"});
    ASSERT_TRUE(e2e::ready(s, "Sfirsit program ?")) << s.screen();
    s.sendKeys({"Enter"});
    EXPECT_EQ(s.waitExit(), std::optional<int>(0)) << s.transcript();
  }

  // The pack: B001 alone, group B, no deleted record left by the reorganisation.
  std::string pack = db + "/TMP/TMPB/B_EXP_";
  EXPECT_EQ(readBack(pack + "S.DBF", "AB", "COD"), "COD=B001\n");
  EXPECT_EQ(readBack(pack + "G.DBF", "AB", "COD"), "COD=B\n");
  std::string counts = e2e::runPython(
      "import dbf\n"
      "for p in 'GSRC':\n"
      "    t = dbf.Table('" +
      pack +
      "' + p + '.DBF')\n"
      "    t.open()\n"
      "    print(p, len(t), sum(1 for r in t if dbf.is_deleted(r)))\n");
  EXPECT_EQ(counts, "G 1 0\nS 1 0\nR 17 0\nC 2 0\n");

  // yTAVRIN computes group B; B005 extracts to B001's values.
  {
    testsupport::TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}, .env = {{"STATION", "07"}}});
    e2e::openFirstGroup(s);
    e2e::extractAll(s, db + "/TMP/CORERR07.TXT");
    e2e::press(s, {"Escape"});
    ASSERT_TRUE(e2e::ready(s, "Vizualizare grupa")) << s.screen();
    e2e::press(s, {"Escape"});
    ASSERT_TRUE(e2e::ready(s, " Terminare ")) << s.screen();
    e2e::press(s, {"Escape"});
    ASSERT_TRUE(e2e::ready(s, "Sfirsit program ?")) << s.screen();
    s.sendKeys({"Enter"});
    EXPECT_EQ(s.waitExit(), std::optional<int>(0)) << s.transcript();
  }
  std::string values = e2e::runPython(
      "import dbf\n"
      "t = dbf.Table('" +
      db +
      "/RINDAT.DBF')\n"
      "t.open()\n"
      "rows = {}\n"
      "for r in t:\n"
      "    if dbf.is_deleted(r): continue\n"
      "    rows.setdefault(r.cods.strip(), []).append((r.codr, r.c01.strip(), r.c02.strip()))\n"
      "print(len(rows.get('B001', [])), rows.get('B001') == rows.get('B005'))\n");
  EXPECT_EQ(values, "16 True\n");
}

// F1 on the pack's directory opens the file chooser on that directory over
// the form; the directory chosen with Alt Enter replaces the field, and the
// pack named next is made there.
TEST(UtilityE2E, F1OnThePackDirectoryChoosesADirectory) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  std::filesystem::create_directories(db + "/TMP/TMPB/ARHIVA");
  testsupport::TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRINU", db}, .cwd = db, .env = {{"STATION", "07"}}});
  ASSERT_TRUE(e2e::ready(s, "Utilitar yTAVRIN")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "IMPORT/EXPORT DESCRIERE SITUATII")) << s.screen();
  e2e::press(s, {"F1"});
  ASSERT_TRUE(e2e::ready(s, "B_TAV_G.DBF")) << s.screen();  // the directory's entries are listed
  e2e::press(s, {"Down", "M-Enter"});                       // "..", then ARHIVA chosen
  ASSERT_TRUE(e2e::waitGone(s, "B_TAV_G.DBF")) << s.screen();
  // The field scrolls (its end is not in sight): the pack made next shows
  // where it points.
  EXPECT_NE(s.screen().find("IMPORT/EXPORT DESCRIERE SITUATII"), std::string::npos) << s.screen();
  e2e::press(s, {"Enter"});
  s.sendText("NOU");
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "Creati fisierele lipsa ?")) << s.screen();
  s.sendText("D");
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "Situatii in pachetul: NOU")) << s.screen();
  for (const char* part : {"G", "S", "R", "C"})
    EXPECT_TRUE(std::filesystem::exists(db + "/TMP/TMPB/ARHIVA/B_NOU_" + part + ".DBF")) << part;
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, "Utilitar yTAVRIN")) << s.screen();
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, "Sfirsit program ?")) << s.screen();
  s.sendKeys({"Enter"});
  EXPECT_EQ(s.waitExit(), std::optional<int>(0)) << s.transcript();
}

namespace {

// yTAVRINU on db under tmux: its import/export screen on the shipped pack
// TAV of TMP/TMPB, typed or chosen from the list of packs.
void openShippedPack(testsupport::TmuxSession& s, bool fromList = false) {
  ASSERT_TRUE(e2e::ready(s, "Utilitar yTAVRIN")) << s.screen();
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "IMPORT/EXPORT DESCRIERE SITUATII")) << s.screen();
  e2e::press(s, {"Enter"});
  if (fromList) {
    e2e::press(s, {"F1"});
    ASSERT_TRUE(e2e::ready(s, " Data pachet ")) << s.screen();
    EXPECT_NE(s.screen().find(" Nume pachet "), std::string::npos) << s.screen();
    EXPECT_NE(s.screen().find(" TAV "), std::string::npos) << s.screen();
    e2e::press(s, {"Enter"});
    ASSERT_TRUE(e2e::waitGone(s, " Data pachet ")) << s.screen();
    EXPECT_NE(s.screen().find("- Nume:    TAV"), std::string::npos) << s.screen();
  } else {
    s.sendText("TAV");
  }
  e2e::press(s, {"Enter"});
}

// From the menu: Esc, and the end confirmed.
void leaveUtility(testsupport::TmuxSession& s) {
  ASSERT_TRUE(e2e::ready(s, "Utilitar yTAVRIN")) << s.screen();
  e2e::press(s, {"Escape"});
  ASSERT_TRUE(e2e::ready(s, "Sfirsit program ?")) << s.screen();
  s.sendKeys({"Enter"});
  EXPECT_EQ(s.waitExit(), std::optional<int>(0)) << s.transcript();
}

}  // namespace

// The pack chosen from the list of packs; the view of a situation pages
// with PgDn and PgUp through the pane it was opened from, and the pane
// stays on the last situation shown.
TEST(UtilityE2E, TheViewPagesThroughTheSituationsOfItsPane) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  testsupport::TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRINU", db}, .cwd = db, .env = {{"STATION", "07"}}});
  openShippedPack(s, true);
  ASSERT_TRUE(e2e::ready(s, "Situatii in pachetul: TAV")) << s.screen();
  struct Step {
    const char* key;
    const char* shows;  // the code the view shows after the key
  };
  // The pack pane (A001, B004), then the database's (B001, B002, B003).
  const Step kSteps[] = {{"M-v", "A001"},   {"NPage", "B004"},   {"PPage", "A001"}, {"Escape", nullptr},
                         {"Tab", nullptr},  {"M-v", "B001"},     {"NPage", "B002"}, {"NPage", "B003"},
                         {"PPage", "B002"}, {"Escape", nullptr}, {"M-v", "B002"},   {"Escape", nullptr}};
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.key);
    e2e::press(s, {step.key});
    if (!step.shows) {
      ASSERT_TRUE(e2e::waitGone(s, "Vizualizare situatie")) << s.screen();
      continue;
    }
    ASSERT_TRUE(e2e::ready(s, "Vizualizare situatie")) << s.screen();
    EXPECT_NE(s.screen().find(std::string("Cod situatie: ") + step.shows), std::string::npos) << s.screen();
  }
  e2e::press(s, {"Escape"});
  leaveUtility(s);
}

// A damaged pack file is named with the engine's reason and the screen
// goes on; one that another program holds asks to try again, and the copy
// goes on once it is free.
TEST(UtilityE2E, ADamagedOrBusyPackFileIsToldOnTheScreen) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  const std::string pack = db + "/TMP/TMPB/B_TAV_";
  // The record count of the _C file past its end.
  e2e::runPython(
      "import struct\n"
      "with open('" +
      pack +
      "C.DBF', 'r+b') as f:\n"
      "    f.seek(4)\n"
      "    f.write(struct.pack('<I', 999999))\n");
  // Another program holds the _R file until the file "gata" appears.
  const std::string release = dir.file("gata");
  testsupport::TmuxSession holder({.argv = {"/usr/bin/python3", "-c",
                                            "import fcntl, os, time\n"
                                            "f = open('" +
                                                pack +
                                                "R.DBF', 'rb')\n"
                                                "fcntl.lockf(f, fcntl.LOCK_SH, 1, 0x7FFFFFFF, 0)\n"
                                                "print('tinut', flush=True)\n"
                                                "while not os.path.exists('" +
                                                release + "'): time.sleep(0.05)\n"}});
  ASSERT_TRUE(holder.waitFor("tinut")) << holder.screen();

  testsupport::TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRINU", db}, .cwd = db, .env = {{"STATION", "07"}}});
  openShippedPack(s);
  ASSERT_TRUE(e2e::ready(s, "Situatii in pachetul: TAV")) << s.screen();
  // Deleting opens _G, _R and _C: the busy _R asks first; abandoned.
  e2e::press(s, {"M-s"});
  ASSERT_TRUE(e2e::ready(s, "Stergeti ?")) << s.screen();
  s.sendText("D");
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, " Reluare ")) << s.screen();
  EXPECT_NE(s.screen().find("Incerc sa deschid EXCLUSIV fisierul rinduri_export"), std::string::npos) << s.screen();
  e2e::press(s, {"Right", "Enter"});
  ASSERT_TRUE(e2e::waitGone(s, " Reluare ")) << s.screen();
  // Freed, and tried again: now the damaged _C is named.
  e2e::press(s, {"M-s"});
  ASSERT_TRUE(e2e::ready(s, "Stergeti ?")) << s.screen();
  s.sendText("D");
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, " Reluare ")) << s.screen();
  std::ofstream(release).put('\n');
  ASSERT_TRUE(holder.waitExit().has_value());
  e2e::press(s, {"Enter"});
  ASSERT_TRUE(e2e::ready(s, "Fisier DBF deteriorat")) << s.screen();
  EXPECT_NE(s.screen().find("B_TAV_C.DBF"), std::string::npos) << s.screen();
  e2e::press(s, {"Enter"});
  // Nothing was deleted and the screen goes on.
  ASSERT_TRUE(e2e::ready(s, "Situatii in pachetul: TAV")) << s.screen();
  EXPECT_NE(s.screen().find("A001"), std::string::npos) << s.screen();
  e2e::press(s, {"Escape"});
  leaveUtility(s);
  EXPECT_EQ(readBack(pack + "S.DBF", "AB", "COD"), "COD=A001\nCOD=B004\n");
}

// "/u" on a damaged pack names the file and the engine's reason.
TEST(UtilityE2E, InstallingADamagedPackNamesTheFileAndTheReason) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());
  e2e::runPython(
      "import struct\n"
      "with open('" +
      db +
      "/TMP/TMPB/B_TAV_R.DBF', 'r+b') as f:\n"
      "    f.seek(4)\n"
      "    f.write(struct.pack('<I', 999999))\n");
  std::map<std::string, std::string> before = descriptionFiles(db);
  int status = -1;
  std::string out = runUtility(db, "/u", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("Fisier DBF deteriorat"), std::string::npos) << out;
  EXPECT_NE(out.find("B_TAV_R.DBF"), std::string::npos) << out;
  EXPECT_EQ(changedFiles(before, descriptionFiles(db)), "");
}
