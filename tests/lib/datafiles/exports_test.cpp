// Exports and whole-file operations of data files on a small source file J_
// (code, amount, date, kind) and its export file E1 (code, amount, date),
// whose field formulas read the source's current record: the external
// files as other programs read them, the totals of a file run twice, and
// the refusals that must write nothing.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/shell/sitdb_fixture.hpp"
#include "datafiles/datafiles_int.hpp"
#include "datafiles/salsop.hpp"
#include "definitions/datafilereg.hpp"
#include "runtime/dbf/file.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/xpr/dates.hpp"
#include "startup/startup.hpp"
#include "startup/xsales.hpp"
#include "tests/support/tmux_runner.hpp"

namespace {

using namespace sitdb;
namespace dbf = rt::dbf;
namespace fs = std::filesystem;

// A field definition: code, type, width, decimals, list letters, name.
Record field(const std::string& comp, const std::string& tip, int lge, int lgz, const std::string& ll,
             const std::string& name) {
  // One name fills all the caption columns, so a test need not care which of them an operation
  // reads. Width and decimals go in as text, as every value of a Record here does.
  return Record{{"COMP", comp},
                {"TIP", tip},
                {"LGE", std::to_string(lge)},
                {"LGZ", std::to_string(lgz)},
                {"LL", ll},
                {"TL1", name},
                {"DENUM", name},
                {"FF", "X"},
                {"TF", name},
                {"FG", "X"},
                {"TG", name}};
}

// Each test starts from a freshly built database with E1 as the current file. The tests then call
// the operations by name through callFunction and check the files on disk, read separately from
// the table areas that the operations use.
class ExportsTest : public SituationDbTest {
 protected:
  void SetUp() override {
    // The first argument names the tables with their indexes, the second builds their files.
    // NOTEEXT has the PATH EXT, which is why exports without a file name of their own land in
    // EXT/NOTEEXT with the extension of the format.
    startWith(
        {{{"ALIAS", "tfl"}, {"NAME", "TFL"}, {"USER", "Tipuri"}, {"INDF1", "TFL.NTX"}, {"INDK1", "FIS+ORD+NR"}},
         {{"ALIAS", "cmps"}, {"NAME", "CMPS"}, {"USER", "Cimpuri"}, {"INDF1", "CMPS.NTX"}, {"INDK1", "COMP"}},
         {{"ALIAS", "cmpf"}, {"NAME", "CMPF"}, {"USER", "Formule"}, {"INDF1", "CMPF.NTX"}, {"INDK1", "COMP+FEXP+TIPF"}},
         {{"ALIAS", "j_"}, {"NAME", "NOTE"}, {"USER", "Note"}, {"INDF1", "NOTE.NTX"}, {"INDK1", "SJ_01"}},
         {{"ALIAS", "e1"}, {"NAME", "EXP1"}, {"USER", "Export note"}},
         {{"ALIAS", "e2"}, {"NAME", "EXP2"}, {"USER", "Export coloane"}},
         {{"ALIAS", "k_"}, {"NAME", "ALTE"}, {"USER", "Alte"}, {"INDF1", "ALTE.NTX"}, {"INDK1", "SK_01"}},
         {{"ALIAS", "e1x"}, {"NAME", "NOTEEXT"}, {"PATH", "EXT"}, {"USER", "Note exportate"}},
         {{"ALIAS", "t_"},
          {"NAME", "TRANSE"},
          {"USER", "Transe"},
          {"INDF1", "TRANSE.NTX"},
          {"INDK1", "ST_NR"},
          {"INDF2", "TRANSE2.NTX"},
          {"INDK2", "ST_G60+ST_NR"}},
         {{"ALIAS", "stat"}, {"NAME", "STARE"}, {"USER", "Stare"}}},
        [this] {
          // The directory must exist beforehand: an export into a missing one is refused, as the
          // NU/EXISTA case below shows.
          fs::create_directories(db() + "EXT");
          // Instalments: per group G60 the parts G35 of the whole G33
          // (in the order of their NR), G34 the part that closes it.
          makeIndexed(
              "TRANSE",
              {{"ST_", 'C', 1, 0},
               {"ST_NR", 'C', 2, 0},
               {"ST_G60", 'C', 4, 0},
               {"ST_G33", 'N', 8, 2},
               {"ST_G34", 'N', 3, 0},
               {"ST_G35", 'N', 8, 2},
               {"ST_G36", 'N', 8, 2},
               {"NB_UPD", 'N', 3, 0}},
              "ST_NR",
              {{{"ST_NR", "04"}, {"ST_G60", "A"}, {"ST_G33", "50"}, {"ST_G34", "1"}, {"ST_G35", "5"}, {"ST_G36", "99"}},
               {{"ST_NR", "01"}, {"ST_G60", "A"}, {"ST_G34", "9"}, {"ST_G35", "10"}, {"ST_G36", "99"}},
               {{"ST_NR", "02"}, {"ST_G60", "A"}, {"ST_G34", "9"}, {"ST_G35", "20"}, {"ST_G36", "99"}},
               {{"ST_NR", "03"}, {"ST_G60", "A"}, {"ST_G33", "100"}, {"ST_G34", "3"}, {"ST_G35", "30"}},
               {{"ST_", "T"}, {"ST_NR", "00"}, {"ST_G60", "A"}, {"ST_G36", "1"}},
               {{"ST_NR", "05"}, {"ST_G60", "B"}, {"ST_G34", "7"}, {"ST_G35", "1"}, {"ST_G36", "99"}},
               {{"ST_NR", "06"}, {"ST_G60", "B"}, {"ST_G34", "7"}, {"ST_G35", "2"}, {"ST_G36", "99"}}});
          {
            // makeIndexed builds one index only, on ST_NR, so the second, on group and number, is
            // made here. The block closes the table before the rest of the set-up goes on.
            std::unique_ptr<dbf::Table> t;
            ASSERT_TRUE(dbf::Table::Open(db() + "TRANSE.DBF", {false, false}, &t).ok());
            ASSERT_TRUE(dbf::createIndex(*t, db() + "TRANSE2.NTX", "ST_G60+ST_NR", false).ok());
            ASSERT_TRUE(t->close().ok());
          }
          starttest::makeTable(db() + "STARE.DBF", testsupport::demoFields("STARE"), {{{"STARE", "DESCHIS"}}});
          // Lists are found by file, ORD and number together: "J_" + "1" + "01" gives the key
          // J_101 that the deletion test seeks. The exports take their lists from ORD 5 of E1,
          // such as 02 with its filter on E100.
          makeDemoTable(
              "TFL",
              {{{"FIS", "J_"}, {"ORD", "7"}, {"NR", "01"}, {"DENUM", "Note"}, {"TIPL", "A"}},
               {{"FIS", "J_"}, {"ORD", "7"}, {"NR", "02"}, {"DENUM", "Coloane"}, {"TIPL", "C"}},
               {{"FIS", "J_"},
                {"ORD", "1"},
                {"NR", "01"},
                {"DENUM", "Sterge fel A"},
                {"FILC", "J_04"},
                {"FILV", "'A'"}},
               {{"FIS", "E1"}, {"ORD", "5"}, {"NR", "01"}, {"DENUM", "<Note exportate>"}, {"OPER1", "' / export'"}},
               {{"FIS", "E1"}, {"ORD", "5"}, {"NR", "03"}, {"DENUM", "Pe coduri"}},
               {{"FIS", "E1"}, {"ORD", "5"}, {"NR", "02"}, {"DENUM", "Doar AB"}, {"FILT", "E100 = 'AB'"}},
               {{"FIS", "J_"}, {"ORD", "5"}, {"NR", "01"}, {"DENUM", "Totaluri"}, {"GR1", "J_01"}}});
          // E100 and E103 share the name "Cod nota" on purpose, and the name of E102 has blanks
          // and brackets and is longer than 10 characters: the DBF export has to turn these into
          // valid and distinct column names.
          makeDemoTable("CMPS", {field("J_", "C", 1, 0, "", "Tip rind"), field("J_01", "C", 4, 0, "U", "Cod"),
                                 field("J_02", "N", 8, 2, "T", "Suma"), field("J_03", "D", 8, 0, "X", "Data"),
                                 field("J_04", "C", 1, 0, "X", "Fel"), field("E100", "C", 2, 0, "XX=", "Cod nota"),
                                 field("E102", "N", 8, 2, "TXT", "Suma nota (lei)"),
                                 field("E103", "D", 8, 0, "XX", "Cod nota"), field("E200", "C", 6, 0, "", "Cimp"),
                                 field("E202", "N", 8, 2, "", "Valoare"), field("E203", "C", 1, 0, "", "Are"),
                                 field("K_01", "C", 4, 0, "", "Cod"), field("K_02", "N", 8, 2, "", "Suma")});
          openEveryField();
          // The formulas of the E fields leave FEXP empty, while J_02 and J_03 have formulas meant
          // for E2 alone. With J_02 = 12.50 the two groups give 25.00 and 37.50; the {1} of J_03
          // gives 1.00 for any date that is filled in.
          makeDemoTable("CMPF", {{{"COMP", "E100"}, {"TIPF", "~"}, {"FCALC", "J_01"}},
                                 {{"COMP", "E102"}, {"TIPF", "~"}, {"FCALC", "J_02"}},
                                 {{"COMP", "E103"}, {"TIPF", "~"}, {"FCALC", "J_03"}},
                                 {{"COMP", "E200"}, {"TIPF", "~"}, {"FCALC", "CODCIMP"}},
                                 {{"COMP", "E202"}, {"TIPF", "~"}, {"FCALC", "CIMP(1)"}},
                                 {{"COMP", "E203"}, {"TIPF", "~"}, {"FCALC", "IF(EMPTY(CIMP(0)),'','x')"}},
                                 // Amounts go out twice (two operand groups), dates once.
                                 {{"COMP", "J_02"}, {"FEXP", "E2"}, {"TIPF", "~"}, {"FCALC", "{J_02*2};{J_02*3}"}},
                                 {{"COMP", "J_03"}, {"FEXP", "E2"}, {"TIPF", "~"}, {"FCALC", "{1}"}}});
          // The code AB comes twice with CD between, so the natural order (AB, CD, AB) differs
          // from the key order (AB, AB, CD). Expected results below depend on which of the two
          // orders an operation or a reader follows.
          makeIndexed("NOTE",
                      {{"SJ_", 'C', 1, 0},
                       {"SJ_01", 'C', 4, 0},
                       {"SJ_02", 'N', 8, 2},
                       {"SJ_03", 'D', 8, 0},
                       {"SJ_04", 'C', 1, 0},
                       {"NB_UPD", 'N', 3, 0}},
                      "SJ_01",
                      {{{"SJ_01", "AB"}, {"SJ_02", "12.5"}, {"SJ_04", "A"}},
                       {{"SJ_01", "CD"}, {"SJ_02", "-3"}, {"SJ_04", "A"}},
                       {{"SJ_01", "AB"}, {"SJ_02", "7.25"}, {"SJ_04", "B"}}});
          {
            // Dates are put in by field number, SJ_03 being the fourth. Record 2 is left without
            // one on purpose: several tests check what an empty date gives.
            std::unique_ptr<dbf::Table> n;
            ASSERT_TRUE(dbf::Table::Open(db() + "NOTE.DBF", {false, false}, &n).ok());
            n->goTo(1);
            ASSERT_TRUE(n->putDate(4, rt::xpr::julianFromCivil(2024, 1, 15)).ok());
            n->goTo(3);
            ASSERT_TRUE(n->putDate(4, rt::xpr::julianFromCivil(2024, 2, 1)).ok());
            ASSERT_TRUE(n->close().ok());
          }
          // AB is also a code in NOTE, the others are not. The amounts 1, 2 and 3 fall inside the
          // condition used later for reusing old records, while 99 and 4 fall outside it.
          makeIndexed("ALTE", {{"SK_01", 'C', 4, 0}, {"SK_02", 'N', 8, 2}, {"NB_UPD", 'N', 3, 0}}, "SK_01",
                      {{{"SK_01", "AB"}, {"SK_02", "99"}},
                       {{"SK_01", "X1"}, {"SK_02", "1"}},
                       {{"SK_01", "X2"}, {"SK_02", "2"}},
                       {{"SK_01", "X3"}, {"SK_02", "3"}},
                       {{"SK_01", "KEEP"}, {"SK_02", "4"}}});
          starttest::makeTable(
              db() + "EXP2.DBF",
              {{"SE200", 'C', 6, 0}, {"SE202", 'N', 8, 2}, {"SE203", 'C', 1, 0}, {"NB_UPD", 'N', 3, 0}}, {});
          starttest::makeTable(
              db() + "EXP1.DBF",
              {{"SE100", 'C', 2, 0}, {"SE102", 'N', 8, 2}, {"SE103", 'D', 8, 0}, {"NB_UPD", 'N', 3, 0}},
              {{{"SE100", "ZZ"}}});  // an old record the export replaces
        });
    // Each row gives a file code with its plural and singular names. Q_ is left out here and has
    // no alias either, so the copying test can use it as an incorrect reference.
    scope_->declare(
        "X_FISIERE",
        Value::array(
            {Value::array({Value::text("J_"), Value::text("Note"), Value::text("Nota"), Value(), Value::number(0)}),
             Value::array({Value::text("E1"), Value::text("Export note"), Value::text("Export nota"), Value(),
                           Value::number(0)}),
             Value::array({Value::text("E2"), Value::text("Export coloane"), Value::text("Export coloana"), Value(),
                           Value::number(0)}),
             Value::array({Value::text("K_"), Value::text("Alte"), Value::text("Alta"), Value(), Value::number(0)}),
             Value::array(
                 {Value::text("T_"), Value::text("Transe"), Value::text("Transa"), Value(), Value::number(0)})}));
    scope_->declare("X_INDEX", Value::number(0));
    scope_->declare("X_FIL", Value::number(0));
    // The spreadsheet export prints this period name, and its test looks for it in a cell.
    scope_->declare("NUMEPERIOADA", Value::text("Ianuarie 2024"));
    // The definition tables are opened first, then E1 is made current; calls that pass no file
    // code export E1 for that reason.
    ASSERT_TRUE(startup::Y_USEALIAS({"tfl", "cmps", "cmpf"}, nullptr));
    onFile("E1");
  }

  // Makes file code current with its table open (shared, as a browse).
  void onFile(const char* code) {
    const int n = definitions::findDataFile(code);
    definitions::selectDataFile(n);
    ASSERT_TRUE(startup::Y_USEALIAS({datafiles::lowerCode(code)}, nullptr));
    startup::areas().select(datafiles::lowerCode(code));
    // Going to the top gives every caller the same starting record, whatever an earlier operation
    // left behind.
    startup::areas().table()->goTop();
  }

  // The arguments are file code, centralisation list, format, output name and list number; an
  // empty Value takes the default. True does not mean that something was written: a refused export
  // also returns true and only leaves a message, so tests of refusals must look at lastMessage.
  bool opExport(std::vector<Value> args) {
    Value r = rt::xpr::callFunction("OPEXPORT", args);
    return r.isLogical() && r.logical();
  }

  // Binary mode keeps the line ends and the final \x1A as they are on disk. A file that cannot be
  // opened reads as an empty string, the same as an empty file.
  std::string read(const std::string& file) {
    std::ifstream in(db() + file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Gives an empty string when there is no message, so a comparison fails with a readable result
  // instead of reading past the end.
  std::string lastMessage() {
    std::vector<std::string> m = messages();
    return m.empty() ? "" : m.back();
  }
};

Value T(const char* s) { return Value::text(s); }

TEST_F(ExportsTest, DelimitedExportWritesOneLinePerRecordAndOneEndMark) {
  // Expected are records 1, 3 and 2 of the source. Texts are quoted, amounts carry their two
  // decimals, dates are written as year, month and day, and the missing date of CD leaves nothing
  // after the last comma.
  ASSERT_TRUE(opExport({T("E1"), Value(), T("DEL"), Value(), Value()}));
  // The old record went; the source's three notes came, in its key order.
  EXPECT_EQ(read("EXT/NOTEEXT.TXT"), "\"AB\",12.50,20240115\r\n\"AB\",7.25,20240201\r\n\"CD\",-3.00,\r\n\x1A");
  // List 02 keeps the records whose code is AB; a numeric field left out by
  // the parameter text leaves no empty place in the line.
  starttest::writeParamText(db(), "[EXPORT_DELX]\nTIP_N = \"NIL\"\nSEP_CIMP = \"';'\"\n");
  // The file name is given without an extension and gets .TXT. Of the three notes the filter drops
  // CD, and without the amount each line is just code and date, parted by the semicolon from the
  // parameter text.
  ASSERT_TRUE(opExport({Value(), Value(), T("DELX"), T("ab"), T("02")}));
  EXPECT_EQ(read("EXT/ab.TXT"), "\"AB\";20240115\r\n\"AB\";20240201\r\n\x1A");
  // Without this check the loop below would also pass on an empty directory.
  EXPECT_TRUE(fs::directory_iterator(db() + "EXT") != fs::directory_iterator());
  for (const auto& e : fs::directory_iterator(db() + "EXT"))
    EXPECT_EQ(e.path().string().find(".~"), std::string::npos) << "a work file stayed: " << e.path();
}

TEST_F(ExportsTest, FixedWidthTextAndDbfAsOtherProgramsReadThem) {
  // The widths are those of the fields, 2 + 8 + 8, with no separators: "AB", then "   12.50", then
  // "20240115". An empty date must still fill its 8 places with blanks, or the columns of the line
  // would shift.
  ASSERT_TRUE(opExport({T("E1"), Value(), T("TXT"), Value(), Value()}));
  EXPECT_EQ(read("EXT/NOTEEXT.TXT"), "AB   12.5020240115\r\nAB    7.2520240201\r\nCD   -3.00        \r\n\x1A");
  // The format name is accepted in small letters too, and the file still gets the extension DBF.
  ASSERT_TRUE(opExport({Value(), Value(), T("dbf"), Value(), Value()}));
  ASSERT_TRUE(fs::exists("/usr/bin/python3"));
  int status = -1;
  const std::string script =
      "import dbf,sys\n"
      "t=dbf.Table(sys.argv[1]); t.open()\n"
      "print(','.join(t.field_names))\n"
      "for r in t: print('|'.join(str(v).strip() if v is not None else '' for v in r))\n";
  // The file is read by Python's dbf module and not by the program's own table code, so an error
  // shared by writer and reader cannot hide. The script prints the column names first, then one
  // line per record, with an empty date as nothing.
  const std::string got =
      testsupport::runCommand({"/usr/bin/python3", "-c", script, db() + "EXT/NOTEEXT.DBF"}, &status);
  ASSERT_EQ(status, 0) << got;
  // Column names made valid, at most 10 characters and distinct.
  EXPECT_EQ(got, "cod_nota,suma_nota_,cod_nota2\nAB|12.5|2024-01-15\nAB|7.25|2024-02-01\nCD|-3.0|\n");
}

TEST_F(ExportsTest, SpreadsheetXmlIsWellFormedAndReadBySpreadsheetPrograms) {
  // The company in use, as the start-up caches it from the company table.
  struct CompanyInUse {
    // The cache is shared by the whole process. The copy is taken before the constructor body
    // changes it, and the destructor puts it back even when a failed ASSERT or the skip below
    // leaves the test early.
    startup::CompanyCache saved = startup::companyCache();
    CompanyInUse() { startup::companyCache().companyData = {Value::array({T("SH_NAME"), T("DEMO SRL")})}; }
    ~CompanyInUse() { startup::companyCache() = saved; }
  } company;
  // List 01 supplies both headings checked below: its OPER1 formula adds " / export" to the
  // company name, and its own name <Note exportate> appears without the angle brackets.
  ASSERT_TRUE(opExport({T("E1"), Value(), T("XLSXML"), Value(), T("01")}));
  const std::string xml = read("EXT/NOTEEXT.XML");
  EXPECT_NE(xml.find("DEMO SRL / export"), std::string::npos) << xml;
  EXPECT_NE(xml.find(">Note exportate<"), std::string::npos);
  EXPECT_NE(xml.find(">Ianuarie 2024<"), std::string::npos);
  EXPECT_NE(xml.find("<Data ss:Type=\"Number\">12.5</Data>"), std::string::npos);
  int status = -1;
  // With --noout xmllint only checks that the XML is well formed; whether a spreadsheet program
  // understands it is left to the conversion below.
  std::string out = testsupport::runCommand({"/usr/bin/xmllint", "--noout", db() + "EXT/NOTEEXT.XML"}, &status);
  EXPECT_EQ(status, 0) << out;
  std::string soffice;
  for (const char* p : {"/usr/bin/soffice", "/usr/bin/libreoffice"}) {
    // There is no break, so when both programs exist the later path is used.
    if (fs::exists(p)) soffice = p;
  }
  // The skip leaves the test at this point, after the checks on the XML itself have already run.
  if (soffice.empty()) GTEST_SKIP() << "LibreOffice is not installed: the conversion check is skipped";
  // A profile inside the test's own directory keeps the conversion apart from the user's settings
  // and from a LibreOffice that is already running.
  out = testsupport::runCommand(
      {soffice, "--headless", "-env:UserInstallation=file://" + db() + "LOPROFILE", "--infilter=MS Excel 2003 XML",
       "--convert-to", "csv", "--outdir", db() + "EXT", db() + "EXT/NOTEEXT.XML"},
      &status);
  ASSERT_EQ(status, 0) << out;
  const std::string csv = read("EXT/NOTEEXT.csv");
  EXPECT_NE(csv.find("AB,12.5"), std::string::npos) << csv;
  // 12.50 + 7.25 - 3.00 = 16.75.
  EXPECT_NE(csv.find("16.75"), std::string::npos) << csv;  // the total of the amounts
}

TEST_F(ExportsTest, RefusedExportsWriteNothing) {
  // A good export comes first, so that there is a file to lose: the case with list 07 uses the
  // same format and default name and would write over NOTEEXT.TXT if it were not refused in time.
  ASSERT_TRUE(opExport({T("E1"), Value(), T("DEL"), Value(), Value()}));
  const std::string before = read("EXT/NOTEEXT.TXT");
  struct Case {
    std::vector<Value> args;
    std::string message;
    // Null where there is no separate output file to look for; those cases rely on the comparison
    // with the earlier export at the end.
    const char* file;
  };
  const Case cases[] = {
      {{Value(), Value(), T("XLS"), Value(), Value()}, "Utilizati program", "EXT/NOTEEXT.XLS"},
      {{Value(), Value(), T("DEL"), T("NU/EXISTA/F.TXT"), Value()}, "Nu exista catalogul: NU/EXISTA/", nullptr},
      {{Value(), Value(), T("DEL"), Value(), T("07")},
       "Lista 07 referita din OpExport() nu este definita pentru E1 !",
       nullptr},
      {{Value(), Value(), T("CSV"), Value(), Value()},
       "CSV - optiune incorecta/absenta in OpExport()",
       "EXT/NOTEEXT.CSV"},
  };
  for (const Case& c : cases) {
    // Messages are cleared for each case, or the text of the previous refusal could be taken for
    // this one.
    ui::resetMessages();
    ASSERT_TRUE(opExport(c.args));
    EXPECT_NE(lastMessage().find(c.message), std::string::npos) << lastMessage();
    if (c.file) {
      EXPECT_FALSE(fs::exists(db() + c.file)) << c.file;
    }
  }
  EXPECT_EQ(read("EXT/NOTEEXT.TXT"), before);
}

TEST_F(ExportsTest, TotalRowsRunTwiceAreTheSame) {
  onFile("J_");
  ASSERT_TRUE(startup::Y_FILLOCK());
  // Collects the live total rows, those with "T" in the first column, through a second handle on
  // the file while the area keeps its own open. The test of t in the loop is needed because a
  // failed EXPECT does not stop the function.
  auto totals = [this] {
    std::vector<std::string> rows;
    std::unique_ptr<dbf::Table> t;
    EXPECT_TRUE(dbf::Table::Open(db() + "NOTE.DBF", {true, true}, &t).ok());
    for (std::uint32_t r = 1; t && r <= t->recCount(); ++r) {
      t->goTo(r);
      if (t->deleted() || std::string(t->getString(1)) != "T") continue;
      char line[64];
      std::snprintf(line, sizeof line, "%s|%.2f", std::string(t->getString(2)).c_str(), t->getNumber(3));
      rows.push_back(line);
    }
    return rows;
  };
  const std::vector<std::string> expected = {"AB  |19.75", "CD  |-3.00"};
  // AB gives 12.50 + 7.25 = 19.75. The second run must neither count the total rows of the first
  // as notes nor leave them beside the new ones, so the rows have to come out the same.
  for (int run = 1; run <= 2; ++run) {
    Value r = rt::xpr::callFunction("FIS_TOTAL", std::vector<Value>{T("01")});
    ASSERT_TRUE(r.isLogical() && r.logical()) << run << " " << lastMessage();
    EXPECT_EQ(totals(), expected) << "run " << run;
  }
  // A list that does not exist is refused with its number.
  EXPECT_FALSE(rt::xpr::callFunction("FIS_TOTAL", std::vector<Value>{Value::number(9)}).logical());
  EXPECT_EQ(lastMessage(), "*** Tip lista 09 absent sau nedefinit");
}

// The live records of a table as "column|column" lines, in natural order.
std::vector<std::string> liveRecords(const std::string& path, int columns) {
  // No index is opened, so the records come in the order they stand in the file, whatever order an
  // operation worked in. Blanks are cut from both ends of a value, so numbers compare without
  // their padding and an empty field gives nothing between the bars.
  std::vector<std::string> out;
  std::unique_ptr<dbf::Table> t;
  EXPECT_TRUE(dbf::Table::Open(path, {true, true}, &t).ok()) << path;
  for (std::uint32_t r = 1; t && r <= t->recCount(); ++r) {
    t->goTo(r);
    if (t->deleted()) continue;
    std::string line;
    for (int c = 1; c <= columns; ++c) {
      std::string v(t->getString(c));
      while (!v.empty() && v.back() == ' ') v.pop_back();
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      line += (c > 1 ? "|" : "") + v;
    }
    out.push_back(line);
  }
  return out;
}

TEST_F(ExportsTest, CentralisationKeepsOneRecordPerKeyAndItsWorkCopy) {
  // With no format the export goes into EXP1.DBF itself, and list 03 as second argument has it
  // centralised: the two AB records become one with 19.75. The date is left empty in the result.
  ASSERT_TRUE(opExport({T("E1"), T("03"), Value(), Value(), Value()}));
  EXPECT_EQ(liveRecords(db() + "EXP1.DBF", 3), (std::vector<std::string>{"AB|19.75|", "CD|-3.00|"}));
  // The work copy carries the station's identifier in its name and keeps the three records as they
  // were before being joined.
  EXPECT_EQ(liveRecords(db() + "MEXP_" + startup::Y_STATID() + ".DBF", 2),
            (std::vector<std::string>{"AB|12.50", "AB|7.25", "CD|-3.00"}));
}

TEST_F(ExportsTest, ColumnExportWritesOneRecordPerFieldAndOperandGroup) {
  onFile("E2");
  ASSERT_TRUE(opExport({T("E2"), Value(), Value(), Value(), Value()}));
  // No message at all is expected here, so each one found is reported as a failure with its text.
  for (auto& m : messages()) ADD_FAILURE() << m;
  // CD has no date: CIMP(0) of its date is empty and writes nothing.
  EXPECT_EQ(liveRecords(db() + "EXP2.DBF", 3),
            (std::vector<std::string>{"J_02|25.00|x", "J_02|37.50|x", "J_03|1.00|x", "J_02|14.50|x", "J_02|21.75|x",
                                      "J_03|1.00|x", "J_02|-6.00|x", "J_02|-9.00|x"}));
  // Outside a column export CIMP ends the program.
  EXPECT_THROW(rt::xpr::callFunction("CIMP", std::vector<Value>{Value::number(1)}), startup::ProgramEnd);
  // This message is looked for in the program's output, since the call ends the program instead of
  // refusing with an ordinary message.
  EXPECT_NE(out_.find("Cimp() nu este apelat in cadrul operatiei de export de tip coloana !"), std::string::npos);
}

TEST_F(ExportsTest, RecordsCopiedFromAnotherFileByKeyOrOverOldOnes) {
  onFile("K_");
  ASSERT_TRUE(startup::Y_FILLOCK());
  const std::string alte = db() + "ALTE.DBF";
  // "T" only adds the codes that are missing: AB keeps its 99.
  ASSERT_TRUE(rt::xpr::callFunction("FIS_ADAUGARE", std::vector<Value>{T("J_"), T("J_04 = 'A'"), T("T")}).logical());
  // The condition selects AB 12.50 and CD -3.00 from the notes. AB is found by key and left alone,
  // CD is missing and is added at the end; J_01 and J_02 fill K_01 and K_02.
  EXPECT_EQ(liveRecords(alte, 2),
            (std::vector<std::string>{"AB|99.00", "X1|1.00", "X2|2.00", "X3|3.00", "KEEP|4.00", "CD|-3.00"}));
  // An empty mode updates the found ones too.
  ASSERT_TRUE(
      rt::xpr::callFunction("FIS_ADAUGARE", std::vector<Value>{T("J_"), T("J_01 = 'AB' .AND. J_02 > 10"), T("")})
          .logical());
  // The limit of 10 leaves out the second AB note with 7.25, so only 12.50 can replace the 99.
  EXPECT_EQ(liveRecords(alte, 2)[0], "AB|12.50");
  // A condition as mode reuses the old records it selects: two are
  // overwritten, the third goes, the others stay.
  ASSERT_TRUE(
      rt::xpr::callFunction("FIS_ADAUGARE", std::vector<Value>{T("J_"), T("J_04 = 'A'"), T("K_02 > 0 .AND. K_02 < 4")})
          .logical());
  // The old records X1, X2 and X3 are selected. X1 becomes AB 12.50, X2 becomes CD -3.00 and X3 is
  // deleted. This mode does not look for equal keys, so AB and CD now stand twice; KEEP stays
  // because 4 is not below 4.
  EXPECT_EQ(liveRecords(alte, 2),
            (std::vector<std::string>{"AB|12.50", "AB|12.50", "CD|-3.00", "KEEP|4.00", "CD|-3.00"}));
  // Neither itself nor a file that is not a data file is a source.
  EXPECT_FALSE(rt::xpr::callFunction("FIS_ADAUGARE", std::vector<Value>{T("K_"), T(""), T("")}).logical());
  EXPECT_FALSE(rt::xpr::callFunction("FIS_ADAUGARE", std::vector<Value>{T("Q_"), T(""), T("")}).logical());
  EXPECT_EQ(lastMessage(), "*** Referinta incorecta: \"Q_\"");
}

TEST_F(ExportsTest, DeletingWorksOnTheOperationFilterAndItsEndRunsTheHooks) {
  onFile("J_");
  ASSERT_TRUE(startup::Y_FILLOCK());
  // Hooks stay for the run: the count outlives the test.
  static int ended;
  // A static variable starts at zero only once per process, so the count is set again in case the
  // test is repeated.
  ended = 0;
  datafiles::addOperationEndHook([] { ++ended; });
  rt::dbf::Table* tfl = startup::areas().byAlias("tfl");
  // The key is file J_, ORD 1 and number 01: the list that deletes kind A. It has to be the
  // current record of tfl before the operation starts, as the filter value comes from its FILV.
  tfl->seek("J_101", false);
  ASSERT_TRUE(tfl->found());
  rt::xpr::callFunction("XOP_BLD_OBJ", std::vector<Value>{T("CR")});
  {
    // An export started inside the operation has its own filter and puts
    // the operation's back when it ends.
    datafiles::OperationFilterScope inner;
    EXPECT_EQ(ended, 0);
  }
  // The filter value 'A' of the list is back after the inner scope, so the deletion that follows
  // takes only the two notes of kind A.
  EXPECT_EQ(datafiles::operationFilterValue(), "A");
  ASSERT_TRUE(rt::xpr::callFunction("FIS_STERGERE").logical());
  rt::xpr::callFunction("XOP_BLD_OBJ", std::vector<Value>{T("DEL")});
  // The end hook has run once, at the DEL call; neither the inner scope nor the deletion itself
  // triggered it.
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(liveRecords(db() + "NOTE.DBF", 5), (std::vector<std::string>{"|AB|7.25|20240201|B"}));
  // Without a filter every record goes.
  ASSERT_TRUE(rt::xpr::callFunction("FIS_STERGERE").logical());
  EXPECT_TRUE(liveRecords(db() + "NOTE.DBF", 5).empty());
}

TEST_F(ExportsTest, SequenceBreaksAreMarkedOnlyInsideOneKey) {
  onFile("J_");
  ASSERT_TRUE(startup::Y_FILLOCK());
  // The kinds were A, A, B: clearing them shows.
  Value checks = Value::array({Value::array({T("<"), T("J_02"), T("J_02")})});
  try {
    ASSERT_TRUE(
        rt::xpr::callFunction("FIS_VALSUC", std::vector<Value>{T("J_01"), checks, T("J_04"), T("X")}).logical());
  } catch (const startup::ProgramEnd&) {
    // Both kinds of exception are caught to show their text, which would otherwise be missing from
    // the failure.
    FAIL() << out_;
  } catch (const rt::xpr::Error& e) {
    FAIL() << e.what();
  }
  // Key order: AB 12.50, AB 7.25 (does not grow: marked), CD (new key: cleared).
  EXPECT_EQ(liveRecords(db() + "NOTE.DBF", 5),
            (std::vector<std::string>{"|AB|12.50|20240115|", "|CD|-3.00||", "|AB|7.25|20240201|X"}));
}

// A centralisation interrupted by a failed write at any point of the new
// file's making leaves the export file as it was; the run that meets no
// fault centralises it.
TEST_F(ExportsTest, AnInterruptedCentralisationPutsTheExportFileBack) {
  ASSERT_TRUE(opExport({T("E1"), Value(), Value(), Value(), Value()}));
  const std::vector<std::string> before = liveRecords(db() + "EXP1.DBF", 2);
  ASSERT_EQ(before, (std::vector<std::string>{"AB|12.50", "AB|7.25", "CD|-3.00"}));
  int interrupted = 0;
  // Each round lets one more write through before the failure, so every write to the file is hit
  // in turn. The loop ends at the first round that needs no more writes than were allowed; 200 is
  // only an upper bound.
  for (int n = 0; n < 200; ++n) {
    // The file is selected and its table opened again each round, since the interrupted operation
    // before it may have left them otherwise.
    onFile("E1");
    dbf::FaultPlan plan;
    plan.kind = dbf::FaultPlan::Kind::kFailWrite;
    plan.after = n;
    plan.pathContains = "EXP1.DBF";
    dbf::SetFaultPlan(&plan);
    bool failed = false;
    try {
      rt::xpr::callFunction("X_CENTRALIZARE", std::vector<Value>{T("E1"), T("03")});
    } catch (const startup::ProgramEnd&) {
      failed = true;
    } catch (const rt::xpr::Error&) {
      failed = true;
    }
    // The plan is taken away before anything is checked: it is a local of this round, and the file
    // must be read without faults.
    dbf::SetFaultPlan(nullptr);
    // No hit means that the operation finished before the planned failure, so it must have
    // succeeded.
    if (!plan.hit) {
      EXPECT_FALSE(failed) << "at write " << n << ": " << out_;
      break;
    }
    ++interrupted;
    EXPECT_TRUE(failed) << "a failed write at " << n << " went unnoticed";
    EXPECT_EQ(liveRecords(db() + "EXP1.DBF", 2), before) << "interrupted at write " << n;
  }
  // Guards against a path or plan that never matches, in which case the test would pass without
  // one interruption.
  EXPECT_GT(interrupted, 0);
  // This also fails if all 200 rounds were interrupted, as the file would then still hold the
  // three separate records.
  EXPECT_EQ(liveRecords(db() + "EXP1.DBF", 2), (std::vector<std::string>{"AB|19.75", "CD|-3.00"}));
}

// The remainders of the instalment groups, in index order 2: inside a run
// the parts before the closing one get 0 and the closing one what is left
// of the whole; a run that never closes is reported; the old total row goes.
TEST_F(ExportsTest, RemainderCorrectionClosesEachRunOfAGroup) {
  onFile("T_");
  ASSERT_TRUE(startup::Y_FILLOCK());
  ASSERT_TRUE(rt::xpr::callFunction("FIS_CORECTIE").logical());
  std::vector<std::string> rows = liveRecords(db() + "TRANSE.DBF", 7);
  // Only live rows are listed, and the first column is empty in those that remain, so it is cut
  // off; the old total row shows by its absence.
  for (std::string& r : rows) r = r.substr(r.find('|') + 1);  // the row type
  // Rows 01 to 03 form a run that closes at its third part: 100 - (10 + 20 + 30) = 40, with 0 in
  // the two before it. Row 04 closes alone with 50 - 5 = 45. Group B asks for a seventh part but
  // has two, so both get 0 instead of the old 99.
  EXPECT_EQ(rows, (std::vector<std::string>{"04|A|50.00|1|5.00|45.00", "01|A||9|10.00|0.00", "02|A||9|20.00|0.00",
                                            "03|A|100.00|3|30.00|40.00", "05|B||7|1.00|0.00", "06|B||7|2.00|0.00"}));
  EXPECT_EQ(lastMessage(), "*** Eroare formatie: B   ");
  // The correction works in index order 2 and must leave the area in order 1, as it found it.
  EXPECT_EQ(startup::areas().table()->order(), 1);
  // Only the "T" files have instalments.
  onFile("K_");
  // The call returns true for an unsuitable file as well; only the message tells that nothing was
  // corrected.
  EXPECT_TRUE(rt::xpr::callFunction("FIS_CORECTIE").logical());
  EXPECT_EQ(lastMessage(), "*** Tip fisier eronat");
}

}  // namespace
