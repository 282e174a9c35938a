// The declaration program's files: filled from scratch, refilled for the
// same company keeping its identification, never overwritten for another
// company without the user's word, and the row fallback "010" -> "10".
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "app/compute/expdgfpj.hpp"
#include "editors/ymemo.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "tests/app/compute/situation_fixture.hpp"

namespace {

using rt::xpr::Value;
using situationtest::Record;

// Runs OP_EXPDGFPJ against two DBF tables and checks the records and the report it leaves. The
// fixture creates both tables without records, positions grsd on group B and diverts the report
// viewer into shown_. A test may then replace a table with its own layout or old contents before
// calling run(), and read() opens the file again to compare what was stored. The amounts come from
// the rows returned by data(), matched to fields through the digits in the field names. The last
// plain test checks the report text alone, without any tables.
std::string cell(const std::string& value) { return value; }

class DeclarationFiles : public situationtest::SituationWorld {
 protected:
  // Each row leads to a different outcome. Row 010 holds a padded number, row 20 exists only under
  // its short code, row 030 holds text where a number is wanted, and row 040 holds a readable 5.00
  // that the second character of TR flags as having no value.
  std::vector<Record> data() override {
    return {{{"CODS", "B01"}, {"CODR", "010"}, {"C03", cell("   1234.50")}},
            {{"CODS", "B01"}, {"CODR", "20"}, {"C01", cell("77")}},
            {{"CODS", "B01"}, {"CODR", "030"}, {"C01", cell("ABC")}},
            {{"CODS", "B01"}, {"CODR", "040"}, {"C02", cell("   5.00")}, {"TR", " ?"}}};
  }

  // The base set-up has to come first, because the table paths are built from db(). selectGroup
  // comes last, so that a test starts on a group that has its set-up.
  void SetUp() override {
    SituationWorld::SetUp();
    shown_.clear();
    // The report is shown in the viewer; its file is what the user reads.
    editors::setViewerStandIn([this](const std::string& name, const Value& title, int, int, const std::string&) {
      shown_.push_back((title.isText() ? title.str() : "") + "|" + name);
      return Value::logical(true);
    });
    // The values need conversion on the way to the numeric fields: "RO 1234567" has to lose its
    // letters to fit CODI, and the leading zero of the telephone cannot survive in TELF.
    setCompany({{"COD_CAEN", "6920"}, {"COD_FISCAL", "RO 1234567"}, {"SH_NAME", "Firma Demo SRL"},
                {"LOCALITATE", "Cluj"}, {"TELEFON", "0264123456"}, {"NAME1", "Ion Pop"}});
    unit_ = db() + "BFIN/UNITATE.DBF";
    date_ = db() + "BFIN/DATE.DBF";
    starttest::makeTable(unit_, {{"CAEN", 'N', 6, 0}, {"CODI", 'N', 13, 0}, {"DENI", 'C', 40, 0},
                                 {"LOCAF", 'C', 30, 0}, {"TELF", 'N', 12, 0}, {"ADMINF", 'C', 30, 0}},
                         {});
    // An amount field name carries situation, row and column: F01_0103 splits into 01, 010 and 3,
    // and group B makes the situation B01.
    starttest::makeTable(date_, {{"CAEN", 'N', 6, 0}, {"CODI", 'N', 13, 0}, {"F01_0103", 'N', 15, 2},
                                 {"F01_0201", 'N', 15, 2}, {"F02_0011", 'N', 15, 2}, {"F01_0301", 'N', 15, 2}},
                         {});
    selectGroup("B");
  }

  // The assertions here end only this helper, not the test that called it. The group must exist in
  // grsd, even "X", which is there but has no set-up.
  void selectGroup(const char* code) {
    ASSERT_TRUE(startup::Y_USEALIAS({"grsd"}, nullptr));
    rt::dbf::Table* grsd = startup::areas().byAlias("grsd");
    grsd->seek(code, false);
    ASSERT_TRUE(grsd->found());
  }

  // Calls the operation by its registered name, so the registration is exercised too. False means
  // that the operation refused or the user declined.
  bool run() { return rt::xpr::callFunction("OP_EXPDGFPJ").logical(); }

  struct Read {
    std::vector<std::map<std::string, std::string>> records;
  };
  // Returns every record as a map from field name to text without its surrounding blanks, so
  // numbers compare without their column padding. EXPECT is used because the ASSERT macros cannot
  // appear in a function that returns a value.
  static Read read(const std::string& path) {
    Read r;
    std::unique_ptr<rt::dbf::Table> t;
    rt::dbf::OpenOptions o;
    EXPECT_TRUE(rt::dbf::Table::Open(path, o, &t).ok());
    for (t->goTop(); !t->eof(); t->skip(1)) {
      std::map<std::string, std::string> rec;
      for (int i = 1; i <= t->fieldCount(); ++i) {
        std::string v(t->getString(i));
        std::size_t b = v.find_first_not_of(' ');
        // For "   5.00" b is 3 and the last non-blank is at 6, so 4 characters are kept. An
        // all-blank field gives npos and becomes "", which is how the tests tell an unfilled
        // amount from 0.00.
        rec[t->field(i).name] = b == std::string::npos ? "" : v.substr(b, v.find_last_not_of(' ') - b + 1);
      }
      r.records.push_back(rec);
    }
    (void)t->close();
    return r;
  }

  void TearDown() override {
    editors::setViewerStandIn({});
    SituationWorld::TearDown();
  }
  std::string reportFile() const { return db() + "TMP/EXPDGFPJ" + startup::Y_STATID() + ".TXT"; }

  std::string unit_, date_;
  std::vector<std::string> shown_;
};

TEST_F(DeclarationFiles, EmptyFilesGetTheCompanyAndTheAmounts) {
  ASSERT_TRUE(run());
  Read unit = read(unit_);
  ASSERT_EQ(unit.records.size(), 1u);
  EXPECT_EQ(unit.records[0]["CAEN"], "6920");
  EXPECT_EQ(unit.records[0]["CODI"], "1234567");
  EXPECT_EQ(unit.records[0]["DENI"], "Firma Demo SRL");
  EXPECT_EQ(unit.records[0]["LOCAF"], "Cluj");
  EXPECT_EQ(unit.records[0]["TELF"], "264123456");
  EXPECT_EQ(unit.records[0]["ADMINF"], "Ion Pop");
  Read date = read(date_);
  ASSERT_EQ(date.records.size(), 1u);
  EXPECT_EQ(date.records[0]["CODI"], "1234567");
  EXPECT_EQ(date.records[0]["F01_0103"], "1234.50");  // row 010, column 3 of B01
  EXPECT_EQ(date.records[0]["F01_0201"], "77.00");    // no row 020: row 20
  EXPECT_EQ(date.records[0]["F02_0011"], "0.00");     // no situation B02
  EXPECT_EQ(date.records[0]["F01_0301"], "");         // a text cell leaves the field as it was
}

// The tables already carry fiscal code 1234567, the company's own, while CAEN and the name differ
// from the current ones. Those old values must survive. F01_0103 goes from 5 to 1234.50, and
// F01_0301 keeps its 9 because its source cell is text.
TEST_F(DeclarationFiles, TheSameCompanyKeepsItsIdentificationAndOnlyAmountsChange) {
  starttest::makeTable(unit_, {{"CAEN", 'N', 6, 0}, {"CODI", 'N', 13, 0}, {"DENI", 'C', 40, 0}},
                       {{{"CAEN", "1"}, {"CODI", "1234567"}, {"DENI", "Nume vechi"}}});
  starttest::makeTable(date_, {{"CAEN", 'N', 6, 0}, {"CODI", 'N', 13, 0}, {"F01_0103", 'N', 15, 2},
                               {"F01_0301", 'N', 15, 2}},
                       {{{"CAEN", "1"}, {"CODI", "1234567"}, {"F01_0103", "5"}, {"F01_0301", "9"}}});
  ASSERT_TRUE(run());
  Read unit = read(unit_);
  ASSERT_EQ(unit.records.size(), 1u);
  EXPECT_EQ(unit.records[0]["DENI"], "Nume vechi");
  Read date = read(date_);
  ASSERT_EQ(date.records.size(), 1u);
  EXPECT_EQ(date.records[0]["CAEN"], "1");
  EXPECT_EQ(date.records[0]["F01_0103"], "1234.50");
  EXPECT_EQ(date.records[0]["F01_0301"], "9.00");
}

TEST_F(DeclarationFiles, AnotherCompanyIsOverwrittenOnlyWhenTheUserAgrees) {
  auto another = [&] {
    starttest::makeTable(unit_, {{"CAEN", 'N', 6, 0}, {"CODI", 'N', 13, 0}, {"DENI", 'C', 40, 0}},
                         {{{"CODI", "999"}, {"DENI", "Alta firma"}}});
    starttest::makeTable(date_, {{"CAEN", 'N', 6, 0}, {"CODI", 'N', 13, 0}, {"F01_0103", 'N', 15, 2}},
                         {{{"CODI", "999"}, {"F01_0103", "5"}}});
  };
  // Builds both files again before each answer, so the second run starts from the foreign company
  // whatever the first one did.
  another();
  backend_->pushKey(rt::term::key::kEsc, 500);
  EXPECT_FALSE(run());
  EXPECT_EQ(backend_->pendingEvents(), 0u);  // the question was asked
  EXPECT_EQ(read(unit_).records[0]["DENI"], "Alta firma");
  EXPECT_EQ(read(date_).records[0]["F01_0103"], "5.00");

  another();
  backend_->pushKey(rt::term::key::kLeft, 500);  // from " Abandon " to " Da "
  backend_->pushKey(rt::term::key::kEnter);
  ASSERT_TRUE(run());
  EXPECT_EQ(read(unit_).records[0]["DENI"], "Firma Demo SRL");
  EXPECT_EQ(read(date_).records[0]["F01_0103"], "1234.50");
}

// The user learns what the file holds before taking it: how many amount
// fields were filled, and which were not and why.
TEST_F(DeclarationFiles, TheReportCountsTheFilledFieldsAndNamesTheOthers) {
  // Adds F01_0402, which points at the flagged cell of row 040. Of the five amount fields only
  // F01_0103 and F01_0201 are filled, and the other three each fall under a different heading.
  starttest::makeTable(date_, {{"CAEN", 'N', 6, 0}, {"CODI", 'N', 13, 0}, {"F01_0103", 'N', 15, 2},
                               {"F01_0201", 'N', 15, 2}, {"F02_0011", 'N', 15, 2}, {"F01_0301", 'N', 15, 2},
                               {"F01_0402", 'N', 15, 2}},
                       {});
  ASSERT_TRUE(run());
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0], "Completare DATE.DBF:|" + reportFile());
  // Binary mode keeps the "\r\n" pairs as they are in the file, since the expected text spells
  // them out.
  std::ifstream in(reportFile(), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text,
            "DATE.DBF: 2 din 5 campuri de sume completate din situatii.\r\n"
            "\r\n"
            "Campuri fara rind in situatii (primesc 0): 1\r\n"
            "   F02_0011\r\n"
            "\r\n"
            "Campuri cu celula fara valoare (marcata \"?\"), necompletate: 1\r\n"
            "   F01_0402\r\n"
            "\r\n"
            "Campuri cu celula nenumerica, necompletate: 1\r\n"
            "   F01_0301\r\n");
  EXPECT_EQ(read(date_).records[0]["F01_0402"], "");  // a cell without value never reaches the declaration
}

TEST(DeclarationReport, NothingFilledIsSaidPlainlyAndLongListsWrap) {
  std::vector<std::string> names;
  // The modulo keeps each name at eight characters: i = 1 gives F01_0011 and i = 10 gives
  // F01_0001. Ten names then wrap as eight on the first line and two on the second.
  for (int i = 1; i <= 10; ++i) names.push_back("F01_00" + std::to_string(i % 10) + "1");
  std::vector<std::string> lines = app::declarationReport(10, 0, names, {}, {});
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "DATE.DBF: 0 din 10 campuri de sume completate din situatii.", "",
                       "Campuri fara rind in situatii (primesc 0): 10",
                       "   F01_0011 F01_0021 F01_0031 F01_0041 F01_0051 F01_0061 F01_0071 F01_0081",
                       "   F01_0091 F01_0001", "",
                       "ATENTIE ! Nicio suma nu a fost preluata: declaratia nu este completa."}));
  // With no amount fields at all, the closing line says so and replaces the warning that nothing
  // was taken over.
  EXPECT_EQ(app::declarationReport(0, 0, {}, {}, {}),
            (std::vector<std::string>{"DATE.DBF: 0 din 0 campuri de sume completate din situatii.",
                                      "DATE.DBF nu are campuri de sume (F<ss>_<rrr><c>)."}));
}

TEST_F(DeclarationFiles, RefusalsChangeNothing) {
  selectGroup("X");  // no set-up
  EXPECT_FALSE(run());
  // Only DATE.DBF is missing now, and the group is valid again, so the refusal can come only from
  // the file.
  std::filesystem::remove(date_);
  selectGroup("B");
  EXPECT_FALSE(run());
  // UNITATE.DBF is still empty after both refusals, so the missing second file has to be noticed
  // before the first one receives its record.
  EXPECT_TRUE(read(unit_).records.empty());
}

}  // namespace
