// The export of situations: field names, title splitting, the DBF and XML
// layouts of a computed situation (equal column titles made distinct, hidden
// columns left out), and the refusals written to the journal.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/compute/export.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "tests/app/compute/situation_fixture.hpp"
#include "tests/support/tmux_runner.hpp"

namespace {

using rt::xpr::Value;
using situationtest::Record;
using situationtest::titleCell;

// Checks the naming and title helpers directly, then exports small situations and inspects the
// files. SituationExport supplies the situations, their row descriptions and their data through
// three overrides, and its SetUp opens the work tables on them. A test first calls onSituation,
// because exportSituation receives only a format and a file name and works on the current sitb
// record. B001 is exportable, while B002 to B005 each break a different condition and are sent
// through EXPORTDATE, whose journal must name the reason. The DBF result is read both by Python
// and by the program's own table class.
TEST(ExportNames, FieldNamesAndTitles) {
  struct Case {
    const char* format;
    const char* title;
    const char* name;
  };
  // DBF names turn a run of other characters into one underscore and stop at ten characters, so "A
  // -- b" gives A_b and "Sold;initial" gives Sold_initi. Trailing blanks go first, otherwise
  // "Total  " would end in an underscore. The XLSXML format only trims.
  const Case cases[] = {
      {"DBF", "Sold;initial", "Sold_initi"}, {"DBF", "Total  ", "Total"},     {"DBF", "A  -- b", "A_b"},
      {"DBF", "%x%", "_x_"},                 {"XLSXML", "Sold;initial  ", "Sold;initial"},
  };
  for (const Case& c : cases) EXPECT_EQ(app::exportFieldName(c.format, c.title), c.name) << c.title;

  // The title is cut into pieces of 50. The third piece is blank, and the "d" after it, at the
  // start of the fourth, does not appear in the result.
  EXPECT_EQ(app::splitRowTitle(std::string(50, 'a') + std::string(50, 'b') + std::string(50, ' ') + "d"),
            std::string(50, 'a') + "\r\n" + std::string(50, 'b'));
  EXPECT_EQ(app::splitRowTitle("Casa  "), "Casa");
  using Lines = std::vector<std::string>;
  // A semicolon only breaks the line, while a double slash also puts a line of underscores between
  // the two parts.
  EXPECT_EQ(app::wrapColumnTitle("Sold;initial"), (Lines{"Sold", "initial"}));
  EXPECT_EQ(app::wrapColumnTitle("Sold final//Total"), (Lines{"Sold final", "__________", "Total"}));
  EXPECT_EQ(app::wrapColumnTitle("Total"), (Lines{"Total"}));
}

class SituationExport : public situationtest::SituationWorld {
 protected:
  // The codes tie these records to the rows in descriptions() and data(), so a change to one
  // situation has to be made in all three places.
  std::vector<Record> situations() override {
    return {{{"COD", "B001"}, {"DENUM", "Bilant"}, {"VEXP", "X"}},
            {{"COD", "B002"}, {"DENUM", "Doua titluri"}},
            {{"COD", "B003"}, {"DENUM", "Neextrasa"}},
            {{"COD", "B004"}, {"DENUM", "Incoerenta"}},
            {{"COD", "B005"}, {"DENUM", "Extragere nereusita"}}};
  }
  // Row 0000 carries the column titles and rows of type D carry data. The "<" before a title hides
  // that column. B002 has a second title row with a different title, and B004 describes row 0020,
  // for which data() has 0030 instead.
  std::vector<Record> descriptions() override {
    // The first part has 24 characters and the 26 blanks bring it to 50, so "in lei" starts
    // exactly at the second title piece.
    std::string longTitle = "Casa si conturi la banci" + std::string(26, ' ') + "in lei";
    return {{{"CODS", "B001"}, {"CODR", "0000"}, {"TIP", " "}, {"C01", titleCell("Sold;initial", 'N', 15, 2)},
             {"C02", titleCell("<Ascunsa", 'N', 10, 0)}, {"C03", titleCell("Total", 'N', 12, 2)},
             {"C04", titleCell("Data", 'D', 10, 0)}, {"C05", titleCell("Total", 'C', 10, 0)}},
            {{"CODS", "B001"}, {"CODR", "0010"}, {"TIP", "D"}, {"CODA", "A10"}, {"TITLU", "Imobilizari & co"}},
            {{"CODS", "B001"}, {"CODR", "0020"}, {"TIP", "D"}, {"CODA", "A20"}, {"TITLU", longTitle}},
            {{"CODS", "B002"}, {"CODR", "0000"}, {"TIP", " "}, {"C01", titleCell("Sold", 'N', 15, 2)}},
            {{"CODS", "B002"}, {"CODR", "0010"}, {"TIP", "D"}},
            {{"CODS", "B002"}, {"CODR", "0020"}, {"TIP", " "}, {"C01", titleCell("Rulaj", 'N', 15, 2)}},
            {{"CODS", "B003"}, {"CODR", "0000"}, {"TIP", " "}, {"C01", titleCell("Sold", 'N', 15, 2)}},
            {{"CODS", "B003"}, {"CODR", "0010"}, {"TIP", "D"}},
            {{"CODS", "B004"}, {"CODR", "0000"}, {"TIP", " "}, {"C01", titleCell("Sold", 'N', 15, 2)}},
            {{"CODS", "B004"}, {"CODR", "0010"}, {"TIP", "D"}},
            {{"CODS", "B004"}, {"CODR", "0020"}, {"TIP", "D"}},
            {{"CODS", "B005"}, {"CODR", "0000"}, {"TIP", " "}, {"C01", titleCell("Sold", 'N', 15, 2)},
             {"C02", titleCell("Rulaj", 'N', 15, 2)}},
            {{"CODS", "B005"}, {"CODR", "0010"}, {"TIP", "D"}},
            {{"CODS", "B005"}, {"CODR", "0020"}, {"TIP", "D"}}};
  }
  // B003 has no rows here on purpose. In B005 the flags in TR, one character per column, mark one
  // cell in row 0010 and two in row 0020, which makes the three cells its refusal reports.
  std::vector<Record> data() override {
    // The hidden column of B001 is flagged "?": it is not exported, so it
    // does not stop the export.
    return {{{"CODS", "B001"}, {"CODR", "0010"}, {"C01", "    1500.25"}, {"C02", "99"}, {"C03", "   10.00"},
             {"C04", "05/03/2024"}, {"C05", "DA"}, {"TR", " ?"}},
            {{"CODS", "B001"}, {"CODR", "0020"}, {"C01", "  -20.00"}, {"C03", "    0.50"}},
            {{"CODS", "B002"}, {"CODR", "0010"}, {"C01", "1"}},
            {{"CODS", "B004"}, {"CODR", "0010"}, {"C01", "1"}},
            {{"CODS", "B004"}, {"CODR", "0030"}, {"C01", "1"}},
            // An extraction that failed in column 2: placeholders, not figures.
            {{"CODS", "B005"}, {"CODR", "0010"}, {"C01", "1.00"}, {"C02", "0.00"}, {"TR", " ?"}},
            {{"CODS", "B005"}, {"CODR", "0020"}, {"C01", "0.00"}, {"C02", "0.00"}, {"TR", "??"}}};
  }

  void SetUp() override {
    SituationWorld::SetUp();
    // The date cell is stored as text, "05/03/2024". Day first makes it 5 March, the 2024-03-05
    // that both layouts expect; month first would make it 3 May.
    rt::xpr::settings().dateFormat = "dd/mm/yyyy";
    ASSERT_TRUE(startup::Y_USEALIAS({"sitb", "grsi", "drdb", "rndb"}, nullptr));
  }

  // Moves sitb to the situation to export. Since exportSituation reads that position, this must
  // come before the export, and nothing in between may move the record.
  void onSituation(const char* code) {
    rt::dbf::Table* sitb = startup::areas().byAlias("sitb");
    sitb->seek(code, false);
    ASSERT_TRUE(sitb->found());
  }

  // Reads a DBF back with python3-dbf: "NAME:value|..." a record a line.
  static std::string readWithPython(const std::string& path) {
    int status = -1;
    // Prints the field names on the first line and then one line per record, with a missing value
    // as an empty string. With -c, the path that follows the script arrives as sys.argv[1].
    std::string script =
        "import dbf,sys\n"
        "t=dbf.Table(sys.argv[1]); t.open()\n"
        "print(','.join(t.field_names))\n"
        "for r in t: print('|'.join(str(v).strip() if v is not None else '' for v in r))\n";
    return testsupport::runCommand({"/usr/bin/python3", "-c", script, path}, &status);
  }
};

TEST_F(SituationExport, DbfLayoutWithDistinctNamesAndHiddenColumnsLeftOut) {
  onSituation("B001");
  std::string file = dir_.file("EXP/B001.DBF");
  ASSERT_TRUE(app::exportSituation("DBF", file));
  std::string got = readWithPython(file);
  // Columns 3 and 5 are both titled Total. Their names are padded to eight characters and end in
  // the column number, giving total___03 and total___05. The hidden column 2 has no field, yet the
  // numbering still counts it.
  EXPECT_NE(got.find("per,sit_cod,rnd_cod,rnd_tit1,rnd_tit2,rnd_tit3,rnd_tit4,sold_initi,total___03,data,total___05"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find("Decembrie 2024|B001|0010|Imobilizari & co||||1500.25|10.0|2024-03-05|DA"), std::string::npos)
      << got;
  // Row 0020 has no date and no text cell, so its line ends in two empty values.
  EXPECT_NE(got.find("B001|0020|Casa si conturi la banci|in lei|||-20.0|0.5||"), std::string::npos) << got;
}

// A row title fills the four title fields 50 characters each, whole: a
// narrower field would cut every part without a word in the journal.
TEST_F(SituationExport, DbfTitleFieldsHoldTheRowTitleFiftyCharactersEach) {
  // Each piece starts with a capital (the lower-case code minus 32) followed by 49 small letters,
  // so a cut that is one character off shows in the comparison.
  std::string title;
  for (char part : {'a', 'b', 'c', 'd'}) title += std::string(1, static_cast<char>(part - 32)) + std::string(49, part);
  rt::dbf::Table* drdb = startup::areas().byAlias("drdb");
  // The key is the situation code followed by the row code, so an index order has to be active
  // before the seek.
  drdb->setOrder(1);
  drdb->seek("B0010010", false);
  ASSERT_TRUE(drdb->found());
  // The record is locked before the write, and committed and unlocked before the export reads it.
  ASSERT_TRUE(drdb->lockRecord());
  ASSERT_TRUE(drdb->putString(drdb->fieldPos("TITLU"), title).ok());
  ASSERT_TRUE(drdb->commit().ok());
  ASSERT_TRUE(drdb->unlock().ok());
  onSituation("B001");
  std::string file = dir_.file("EXP/B001.DBF");
  ASSERT_TRUE(app::exportSituation("DBF", file));

  std::unique_ptr<rt::dbf::Table> out;
  ASSERT_TRUE(rt::dbf::Table::Open(file, rt::dbf::OpenOptions{}, &out).ok());
  struct Field {
    const char* name;
    int len;
  };
  // Opened with the table class because the Python listing shows names and values but not types or
  // lengths.
  for (Field f : {Field{"PER", 20}, Field{"SIT_COD", 4}, Field{"RND_COD", 4}, Field{"RND_TIT1", 50},
                  Field{"RND_TIT2", 50}, Field{"RND_TIT3", 50}, Field{"RND_TIT4", 50}}) {
    int pos = out->fieldPos(f.name);
    ASSERT_GT(pos, 0) << f.name;
    EXPECT_EQ(out->field(pos).type, 'C') << f.name;
    EXPECT_EQ(out->field(pos).len, f.len) << f.name;
  }
  out->goTo(1);
  // Each piece fills its field completely, so the raw contents can be compared without trimming.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(std::string(out->getRaw(out->fieldPos("RND_TIT" + std::to_string(i + 1)))),
              title.substr(static_cast<std::size_t>(i) * 50, 50));
}

TEST_F(SituationExport, XmlLayoutWellFormed) {
  onSituation("B001");
  setCompany({{"SH_NAME", "DEMO SRL"}, {"COD_FISCAL", "RO123"}});
  std::string file = dir_.file("EXP/B001.XML");
  ASSERT_TRUE(app::exportSituation("XLSXML", file));
  std::string xml = dir_.read("EXP/B001.XML");
  EXPECT_NE(xml.find("DEMO SRL, CIF:RO123"), std::string::npos);
  EXPECT_NE(xml.find("B001 --&#62; Bilant / Decembrie 2024"), std::string::npos);
  // The repeated title is told apart by its column number here too, but with a hyphen and no
  // padding, since the ten-character limit of DBF names does not apply.
  EXPECT_NE(xml.find(">Total-03<"), std::string::npos);
  EXPECT_NE(xml.find(">Total-05<"), std::string::npos);
  // The semicolon of the title becomes a line feed, written as a character reference so that it
  // survives inside the XML.
  EXPECT_NE(xml.find(">Sold&#10;initial<"), std::string::npos);
  EXPECT_EQ(xml.find("Ascunsa"), std::string::npos);
  EXPECT_NE(xml.find("Casa si conturi la banci&#10;in lei"), std::string::npos);
  EXPECT_NE(xml.find("<Data ss:Type=\"Number\">1500.25</Data>"), std::string::npos);
  EXPECT_NE(xml.find("<Data ss:Type=\"DateTime\">2024-03-05T00:00:00.000</Data>"), std::string::npos);
  // 3 header rows, the caption row and 2 data rows.
  EXPECT_NE(xml.find("ss:ExpandedRowCount=\"6\""), std::string::npos);
  // The well-formedness check runs only where xmllint is installed. With --noout it prints nothing
  // but its complaints, which are shown if the status is not 0.
  if (std::filesystem::exists("/usr/bin/xmllint")) {
    int status = -1;
    std::string out = testsupport::runCommand({"/usr/bin/xmllint", "--noout", file}, &status);
    EXPECT_EQ(status, 0) << out;
  }
}

// Each refused situation goes through the whole dialog. EXPORTDATE still returns true, so the
// refusal has to be read from the journal line and from the absence of the file.
TEST_F(SituationExport, RefusalsAreJournalLinesAndLeaveNoFile) {
  struct Case {
    const char* code;
    const char* line;
  };
  const Case cases[] = {
      {"B002", "*** B002 -situatie cu rinduri de titlu diferite. Export nepermis!"},
      {"B003", "*** B003 -situatia nu contine date. Executati Extragere!"},
      {"B004", "*** B004 -baza de date este incoerenta!"},
      {"B005", "*** B005 -situatia are 3 celule fara valoare (marcate \"?\"), prima la rindul 0010 coloana 2. "
               "Executati Extragere!"},
  };
  for (const Case& c : cases) {
    onSituation(c.code);
    // The journal belongs to the export dialog: Enter takes the proposed file.
    backend_->pushKey(rt::term::key::kEnter, 100);
    backend_->pushKey(rt::term::key::kEsc, 100);  // leaves the journal shown in the viewer
    ASSERT_TRUE(rt::xpr::callFunction("EXPORTDATE", std::vector<Value>{Value::text("1"), Value::text("DBF")})
                    .logical());
    std::string journal = dir_.read("TMP/EXPSIT" + startup::Y_STATID() + ".TXT");
    // The proposed destination is the situation code with .DBF under EXP/. The journal names it
    // even when the export is refused.
    EXPECT_NE(journal.find("Export situatie in DBF\r\nFisier destinatie: " + dir_.file("EXP/") + c.code + ".DBF"),
              std::string::npos)
        << journal;
    EXPECT_NE(journal.find(c.line), std::string::npos) << journal;
    EXPECT_FALSE(std::filesystem::exists(dir_.file("EXP/") + c.code + ".DBF")) << c.code;
  }
}

}  // namespace
