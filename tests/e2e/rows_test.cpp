// Row descriptions typed into the demo situation under its header form: a
// title row refused for a gap between its columns and then written, data rows
// with formulas checked as they are typed (a syntax error names the word).
// The stored cells are read back with an outside DBF reader.
#include <gtest/gtest.h>

#include "e2e/e2e_user.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {


// "CODR|TIP|C01|C02|C03|TR|PRIM" per row of situation B001, cells with their blanks.
std::string rowsOf(const std::string& file) {
  std::string script =
      "import dbf\n"
      "t = dbf.Table('" +
      file +
      "')\n"
      "t.open()\n"
      "for r in t:\n"
      "    if r['codr'] >= '9000':\n"
      "        print('|'.join([r['codr'], r['tip'], r['c01'], r['c02'].rstrip(), r['c03'].rstrip(), r['tr'],"
      " r['prim'], r['titlu'].rstrip()]))\n";
  return e2e::runPython(script);
}

std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

}  // namespace

TEST(RowsE2E, TitleAndDataRowsUnderASituation) {
  TempDir dir;
  std::string db = e2e::demoDatabase(dir);
  ASSERT_FALSE(db.empty());

  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}});
  e2e::User u{s};
  ASSERT_TRUE(s.waitFor(" Descriere situatii ")) << s.screen();
  s.waitStable();
  // " Descriere situatii " / "Situatii" / "Modificare " on B001, then into its rows.
  u.keys({"Right", "Down", "Enter"});
  ASSERT_TRUE(s.waitFor("Bilant prescurtat")) << s.screen();
  u.keys({"Right", "Enter"});
  ASSERT_TRUE(s.waitFor("MODIFICARE SITUATIE")) << s.screen();
  ASSERT_TRUE(s.waitFor("Imobilizari corporale")) << s.screen();
  u.keys({"Tab"});

  // A title row with columns 1 and 3 is refused on acceptance.
  u.keys({"M-t"});
  ASSERT_TRUE(s.waitFor("ADAUGARE RIND TITLU")) << s.screen();
  u.field("9040");
  u.field("ACTIVE CIRCULANTE");
  for (int i = 0; i < 4; ++i) u.field("");  // title lines 2-4, FID
  for (const char* v : {"Sold", "N", "15", "2", "An curent"}) u.field(v);
  for (int i = 0; i < 4; ++i) u.field("");  // column 2 left empty
  for (const char* v : {"Capital", "C", "10", "An curent"}) u.field(v);
  u.keys({"C-w"});
  ASSERT_TRUE(s.waitFor("Coloana vida urmata de coloana completata !")) << s.screen();
  s.waitStable();
  u.keys({"Escape", "Escape"});
  ASSERT_TRUE(s.waitFor("Imobilizari corporale")) << s.screen();
  s.waitStable();

  // The same row with column 1 only.
  u.keys({"M-t"});
  ASSERT_TRUE(s.waitFor("ADAUGARE RIND TITLU")) << s.screen();
  u.field("9040");
  u.field("ACTIVE CIRCULANTE");
  for (int i = 0; i < 4; ++i) u.field("");
  for (const char* v : {"Sold", "N", "15", "2", "An curent"}) u.field(v);
  u.keys({"C-w"});
  ASSERT_TRUE(s.waitFor("ACTIVE CIRCULANTE")) << s.screen();
  ASSERT_TRUE(s.waitFor("Titlu")) << s.screen();
  s.waitStable();

  // Data rows under it, their formulas checked as they are typed.
  u.keys({"M-a"});
  ASSERT_TRUE(s.waitFor("ADAUGARE RIND DATE")) << s.screen();
  u.field("9045");
  u.field("");  // Atr.XML
  u.field("Marfuri in tranzit");
  for (int i = 0; i < 7; ++i) u.field("");  // title lines and attribute pairs
  u.field("sid 4111 + 4118 - sic 419");
  u.field("");  // result type; the last field writes
  ASSERT_TRUE(s.waitFor("Marfuri in tranzit")) << s.screen();
  s.waitStable();

  u.keys({"M-a"});
  ASSERT_TRUE(s.waitFor("ADAUGARE RIND DATE")) << s.screen();
  u.field("9046");
  u.field("");
  u.field("Total nou");
  for (int i = 0; i < 7; ++i) u.field("");
  u.field("rd 0020 + nr +");
  ASSERT_TRUE(s.waitFor("Eroare de sintaxa la cuvintul 5 !")) << s.screen();
  u.keys({"C-y"});
  u.field("rd 0020 + nr 5");
  u.field("M");
  ASSERT_TRUE(s.waitFor("Total nou")) << s.screen();
  s.waitStable();
  u.keys({"Escape"});
  ASSERT_TRUE(s.waitFor("Listare selectiva")) << s.screen();

  std::string title = pad("Sold", 160) + pad("N 152", 20) + pad("An curent", 20);
  // A column not in use keeps a width and decimals of 0.
  std::string unused = std::string(163, ' ') + "00";
  std::string expected = "9040| |" + title + "|" + unused + "|" + unused + "|" + std::string(15, ' ') + "|" +
                         std::string(15, '0') + "|ACTIVE CIRCULANTE\n";
  expected += "9045|D|" + pad("sid 4111 + 4118 - sic 419", 200) + "|||" + std::string(15, ' ') + "|" +
              std::string(15, '0') + "|Marfuri in tranzit\n" + "9046|D|" + pad("rd 0020 + nr 5", 200) + "|||M" +
              std::string(14, ' ') + "|1" + std::string(14, '0') + "|Total nou\n";
  EXPECT_EQ(rowsOf(db + "/RINDEF.DBF"), expected);
}
