// The declaration program's files: filled from scratch, refilled for the
// same company keeping its identification, never overwritten for another
// company without the user's word, and the row fallback "010" -> "10".
#include <gtest/gtest.h>

#include <map>

#include "runtime/term/key_codes.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "tests/app/compute/situation_fixture.hpp"

namespace {

using rt::xpr::Value;
using situationtest::Record;

std::string cell(const std::string& value) { return value; }

class DeclarationFiles : public situationtest::SituationWorld {
 protected:
  std::vector<Record> data() override {
    return {{{"CODS", "B01"}, {"CODR", "010"}, {"C03", cell("   1234.50")}},
            {{"CODS", "B01"}, {"CODR", "20"}, {"C01", cell("77")}},
            {{"CODS", "B01"}, {"CODR", "030"}, {"C01", cell("ABC")}}};
  }

  void SetUp() override {
    SituationWorld::SetUp();
    setCompany({{"COD_CAEN", "6920"}, {"COD_FISCAL", "RO 1234567"}, {"SH_NAME", "Firma Demo SRL"},
                {"LOCALITATE", "Cluj"}, {"TELEFON", "0264123456"}, {"NAME1", "Ion Pop"}});
    unit_ = db() + "BFIN/UNITATE.DBF";
    date_ = db() + "BFIN/DATE.DBF";
    starttest::makeTable(unit_, {{"CAEN", 'N', 6, 0}, {"CODI", 'N', 13, 0}, {"DENI", 'C', 40, 0},
                                 {"LOCAF", 'C', 30, 0}, {"TELF", 'N', 12, 0}, {"ADMINF", 'C', 30, 0}},
                         {});
    starttest::makeTable(date_, {{"CAEN", 'N', 6, 0}, {"CODI", 'N', 13, 0}, {"F01_0103", 'N', 15, 2},
                                 {"F01_0201", 'N', 15, 2}, {"F02_0011", 'N', 15, 2}, {"F01_0301", 'N', 15, 2}},
                         {});
    selectGroup("B");
  }

  void selectGroup(const char* code) {
    ASSERT_TRUE(startup::Y_USEALIAS({"grsd"}, nullptr));
    rt::dbf::Table* grsd = startup::areas().byAlias("grsd");
    grsd->seek(code, false);
    ASSERT_TRUE(grsd->found());
  }

  bool run() { return rt::xpr::callFunction("OP_EXPDGFPJ").logical(); }

  struct Read {
    std::vector<std::map<std::string, std::string>> records;
  };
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
        rec[t->field(i).name] = b == std::string::npos ? "" : v.substr(b, v.find_last_not_of(' ') - b + 1);
      }
      r.records.push_back(rec);
    }
    (void)t->close();
    return r;
  }

  std::string unit_, date_;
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

TEST_F(DeclarationFiles, RefusalsChangeNothing) {
  selectGroup("X");  // no set-up
  EXPECT_FALSE(run());
  std::filesystem::remove(date_);
  selectGroup("B");
  EXPECT_FALSE(run());
  EXPECT_TRUE(read(unit_).records.empty());
}

}  // namespace
