// The main road on the demo company, as a user walks it: the group, a
// selective extraction of its situations, the correlations verified, the
// balance sheet's data window with its values and the list of the last
// operation, the statement printed to disk, the export to spreadsheet XML and
// to DBF, and the end of the program. The files are then checked from
// outside: the computed cells against sums python3-dbf takes straight from
// the accounting tables, the statement, the XML through xmllint and the DBF
// through python3-dbf.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {

// Dialogs drop keys typed before they show, so the test waits as a user would.

bool waitForFile(const std::string& path, std::chrono::seconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Figures taken by python3-dbf from the accounting tables and from RINDAT,
// one "name value" a line. Nothing of ours reads the files here.
const char* kCheckScript = R"PY(
import dbf, sys
db = sys.argv[1]

def balance_rows(year):
    t = dbf.Table(db + '/CONTAB/%d/CBAL.DBF' % year); t.open()
    rows = {}
    for r in t:
        if r.um.strip():
            continue
        rows[r.cont.strip()] = r
    return rows

def turnover(rec, side, months):
    if rec is None:
        return 0.0
    return sum(getattr(rec, '%s%02d' % (side, m)) or 0 for m in months)

def final_debit(rows, acc):
    r = rows.get(acc)
    if r is None:
        return 0.0
    months = range(1, 13)
    return (r.s0db or 0) - (r.s0cr or 0) + turnover(r, 'rdb', months) - turnover(r, 'rcr', months)

c25 = balance_rows(2025)
year = range(1, 13)
q1 = range(1, 4)
print('cash_end', '%.2f' % sum(final_debit(c25, a) for a in ('5121', '5124', '5311')))
sales = lambda months: (sum(turnover(c25.get(a), 'rcr', months) for a in ('701', '704', '707'))
                        - turnover(c25.get('709'), 'rdb', months))
print('sales_year', '%.2f' % sales(year))
print('sales_q1', '%.2f' % sales(q1))

t = dbf.Table(db + '/RINDAT.DBF'); t.open()
for r in t:
    if dbf.is_deleted(r):
        continue
    key = r.cods.strip() + '_' + r.codr.strip()
    for n in (1, 2, 3):
        print(key + '_c%d' % n, getattr(r, 'c%02d' % n).strip() or '-')
)PY";

std::map<std::string, std::string> figures(const std::string& db) {
  int status = -1;
  std::string out = testsupport::runCommand({"/usr/bin/python3", "-c", kCheckScript, db}, &status);
  EXPECT_EQ(status, 0) << out;
  std::map<std::string, std::string> f;
  std::istringstream in(out);
  std::string name, value;
  while (in >> name >> value) f[name] = value;
  return f;
}

}  // namespace

TEST(MainRoadE2E, DemoCompanyFromGroupToExports) {
  TempDir dir;
  std::string db = dir.file("demo-db");
  int status = -1;
  std::string out = testsupport::runCommand({YTAV_BIN_DIR "/demobuild", YTAV_SOURCE_DIR "/demo", db}, &status);
  ASSERT_EQ(status, 0) << out;
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}, .env = {{"STATION", "07"}, {"OS", "LINUX_WP"}}});
  ASSERT_TRUE(s.waitFor(" Terminare ")) << s.screen();

  // " Operatii curente ": the groups, "Alegere grupa" current; Enter chooses B.
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Alegere grupa")) << s.screen();
  s.waitStable();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Alegere situatie")) << s.screen();
  EXPECT_NE(s.screen().find("DEMO SRL / Decembrie 2025"), std::string::npos) << s.screen();

  // "Extragere sel." computes the three situations after " Da ".
  s.sendKeys({"Right", "Right", "Enter"});
  ASSERT_TRUE(s.waitFor("EXTRAGERE SI CALCUL SELECTIV")) << s.screen();
  s.waitStable();
  s.sendKeys({"Left"});
  s.waitStable();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(waitForFile(db + "/TMP/CORERR07.TXT", std::chrono::seconds(60)));
  ASSERT_TRUE(s.waitGone("EXTRAGERE", std::chrono::seconds(30))) << s.screen();
  s.waitStable();

  // "Verificare sel.": only the correlation that fails on purpose is listed.
  s.sendKeys({"Left", "Enter"});
  ASSERT_TRUE(s.waitFor("Total corelatii neverificate: 1", std::chrono::seconds(20))) << s.screen();
  EXPECT_NE(s.screen().find("B002 C002"), std::string::npos) << s.screen();
  s.sendKeys({"Escape"});
  s.waitStable();

  // "Alegere situatie" on the balance sheet: its data window with the values.
  s.sendKeys({"Left", "Enter"});
  ASSERT_TRUE(s.waitFor("B001-Bilant prescurtat")) << s.screen();
  ASSERT_TRUE(s.waitFor("720490.67")) << s.screen();
  std::string window = s.screen();
  for (const char* v : {"TOTAL ACTIVE", "509685.95", "111800.00", "92600.00"})
    EXPECT_NE(window.find(v), std::string::npos) << v << "\n" << window;

  // F5: the list of the last operation (the verification).
  s.sendKeys({"F5"});
  ASSERT_TRUE(s.waitFor("Lista corelatiilor neverificate")) << s.screen();
  s.sendKeys({"Escape"});
  s.waitStable();

  // "Listare" > "Situatie" > DISC: the statement in the listings directory.
  s.sendKeys({"Right", "Right", "Right", "Enter"});
  ASSERT_TRUE(s.waitFor("Situatie detaliata")) << s.screen();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("DISC")) << s.screen();
  s.waitStable();
  s.sendKeys({"Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(waitForFile(db + "/LST/B001.LST", std::chrono::seconds(20))) << s.screen();
  s.waitStable();

  // Back to the groups; "Operatii" > the export command, confirmed.
  s.sendKeys({"Escape"});
  ASSERT_TRUE(s.waitFor("Alegere situatie")) << s.screen();
  s.waitStable();
  s.sendKeys({"Escape"});
  ASSERT_TRUE(s.waitFor("Vizualizare grupa")) << s.screen();
  s.waitStable();
  s.sendKeys({"Right", "Right", "Enter"});
  ASSERT_TRUE(s.waitFor("Export situatii (XML, DBF)")) << s.screen();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Executati ?")) << s.screen();
  s.waitStable();
  s.sendKeys({"Left"});
  s.waitStable();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Export o situatie")) << s.screen();
  s.waitStable();

  // " Export o situatie " > XML, the proposed file accepted.
  s.sendKeys({"Right", "Enter"});
  ASSERT_TRUE(s.waitFor("Excel/Open Office (.XML)")) << s.screen();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("se exporta in fisierul:")) << s.screen();
  s.waitStable();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(waitForFile(db + "/EXPORT/B001.XML", std::chrono::seconds(20))) << s.screen();
  // The demo's general command RUND shows the file written; Esc leaves it.
  ASSERT_TRUE(s.waitFor("<?xml")) << s.screen();
  s.waitStable();
  s.sendKeys({"Escape"});
  ASSERT_TRUE(s.waitGone("<?xml")) << s.screen();
  s.waitStable();

  // The same situation as DBF; the journal is shown, Esc leaves it.
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor(" DBF")) << s.screen();
  s.sendKeys({"Down", "Down", "Enter"});
  ASSERT_TRUE(s.waitFor("se exporta in fisierul:")) << s.screen();
  s.waitStable();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("situatia a fost exportata")) << s.screen();
  s.sendKeys({"Escape"});
  s.waitStable();

  // Out of every screen, and the program ends.
  s.sendKeys({"Escape"});
  ASSERT_TRUE(s.waitFor("Vizualizare grupa")) << s.screen();
  s.waitStable();
  s.sendKeys({"Escape"});
  ASSERT_TRUE(s.waitFor(" Terminare ")) << s.screen();
  s.waitStable();
  s.sendKeys({"Escape"});
  ASSERT_TRUE(s.waitFor("Sfirsit program ?")) << s.screen();
  s.waitStable();
  s.sendKeys({"Enter"});
  EXPECT_EQ(s.waitExit(), std::optional<int>(0)) << s.transcript();

  // The computed cells against the accounting tables.
  std::map<std::string, std::string> f = figures(db);
  EXPECT_EQ(f["B001_0060_c2"], f["cash_end"]);
  EXPECT_EQ(f["B002_0010_c2"], f["sales_year"]);
  EXPECT_EQ(f["B002_0010_c3"], f["sales_q1"]);
  EXPECT_EQ(f["B001_0080_c2"], f["B001_0160_c2"]);  // the balance sheet balances
  EXPECT_EQ(f["B001_0140_c2"], f["B002_0160_c2"]);  // its profit is the net result
  EXPECT_EQ(f["B002_0190_c3"], "3.00");             // the expression cell of the quarter

  // The statement as printed.
  std::string statement = dir.read("demo-db/LST/B001.LST");
  for (const char* text : {"Formular [B001]", "Bilant prescurtat - Decembrie 2025", "TOTAL PASIVE", "720490.67"})
    EXPECT_NE(statement.find(text), std::string::npos) << text;

  // The XML is well formed; the DBF holds one record per data row.
  std::string xml = db + "/EXPORT/B001.XML";
  if (std::filesystem::exists("/usr/bin/xmllint")) {
    int xs = -1;
    std::string xo = testsupport::runCommand({"/usr/bin/xmllint", "--noout", xml}, &xs);
    EXPECT_EQ(xs, 0) << xo;
  }
  EXPECT_NE(dir.read("demo-db/EXPORT/B001.XML").find("<Data ss:Type=\"Number\">720490.67</Data>"), std::string::npos);
  int ds = -1;
  std::string rows = testsupport::runCommand(
      {"/usr/bin/python3", "-c",
       "import dbf,sys\nt=dbf.Table(sys.argv[1]); t.open()\n"
       "print(len(t), ','.join(t.field_names))\n"
       "print([r for r in t if r.rnd_cod.strip()=='0080'][0][7])\n",
       db + "/EXPORT/B001.DBF"},
      &ds);
  EXPECT_EQ(ds, 0) << rows;
  EXPECT_NE(rows.find("16 per,sit_cod,rnd_cod,rnd_tit1,rnd_tit2,rnd_tit3,rnd_tit4,sold_la_01,sold_la_31"),
            std::string::npos)
      << rows;
  EXPECT_NE(rows.find("509685.95"), std::string::npos) << rows;
}

// Started from the data directory with no directory named (as xBase
// programs are often run), the selective extraction computes and its lists
// carry the directory's name; the error list's heading once ended the run
// with an operating-system error.
TEST(MainRoadE2E, ExtractionFromTheDataDirectoryWithNoArgument) {
  TempDir dir;
  std::string db = dir.file("demo-db");
  int status = -1;
  std::string out = testsupport::runCommand({YTAV_BIN_DIR "/demobuild", YTAV_SOURCE_DIR "/demo", db}, &status);
  ASSERT_EQ(status, 0) << out;
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN"}, .cwd = db, .env = {{"STATION", "07"}, {"OS", "LINUX_WP"}}});
  ASSERT_TRUE(s.waitFor(" Terminare ")) << s.screen();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Alegere grupa")) << s.screen();
  s.waitStable();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Alegere situatie")) << s.screen();
  s.sendKeys({"Right", "Right", "Enter"});
  ASSERT_TRUE(s.waitFor("EXTRAGERE SI CALCUL SELECTIV")) << s.screen();
  s.waitStable();
  s.sendKeys({"Left"});
  s.waitStable();
  s.sendKeys({"Enter"});
  ASSERT_TRUE(waitForFile(db + "/TMP/CORERR07.TXT", std::chrono::seconds(60))) << s.screen();
  ASSERT_TRUE(s.waitGone("EXTRAGERE", std::chrono::seconds(30))) << s.screen();
  s.waitStable();
  EXPECT_EQ(s.screen().find("EROARE"), std::string::npos) << s.screen();
  std::ifstream in(db + "/TMP/CORERR07.TXT", std::ios::binary);
  std::string list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(list.find("Baza de date: demo-db"), std::string::npos) << list;
}
