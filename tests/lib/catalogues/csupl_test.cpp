// Supplementary fields: the fields after NB_UPD with their group labels,
// pictures (a rubric's terms as a comma-separated list when the width holds
// several), empty values and rubrics; the accessors by name; a table
// without the update counter stopping the program.
#include <gtest/gtest.h>

#include "catalogues/csupl.hpp"
#include "lib/catalogues/bnr_fixture.hpp"
#include "startup/netlib.hpp"

namespace {

using namespace bnrtest;

class SupplementaryTest : public BankWorld {
 protected:
  void SetUp() override {
    World::SetUp();
    build();
    // Two text rubrics of three-letter terms.
    rt::dbf::Table* dict = startup::areas().byAlias("dict");
    ASSERT_TRUE(dict);
    for (const char* rub : {"TARI", "ZONE"}) {
      ASSERT_TRUE(dict->appendBlank().ok());
      ASSERT_TRUE(dict->putString(dict->fieldPos("RUB"), rub).ok());
      ASSERT_TRUE(dict->putString(dict->fieldPos("TERM"), "ROU").ok());
      ASSERT_TRUE(dict->putNumber(dict->fieldPos("LUNG"), 3).ok());
      ASSERT_TRUE(dict->putLogical(dict->fieldPos("UPPER"), false).ok());
    }
    ASSERT_TRUE(startup::areas().commitAll().ok());
    ASSERT_TRUE(dict->unlock().ok());
  }
  void open(const std::vector<rt::dbf::FieldSpec>& fields) {
    starttest::makeTable(db() + "EXTRA.DBF", fields, {});
    startup::areas().select(startup::Y_NEWSELECT());
    ASSERT_TRUE(startup::Y_NETUSE(db() + "EXTRA.DBF", "", std::nullopt, "Extra", "extra"));
  }
};

TEST_F(SupplementaryTest, FieldsAfterTheCounterWithTheirGroupsPicturesAndRubrics) {
  open({{"COD", 'C', 5, 0},     {"NB_UPD", 'N', 3, 0}, {"A_ADRESA", 'L', 1, 0}, {"A_STRADA", 'C', 20, 0},
        {"A_NR", 'C', 5, 0},    {"TARI", 'C', 11, 0},  {"ZONE", 'C', 12, 0},    {"MONEDA", 'C', 3, 0},
        {"NOTE", 'M', 10, 0},   {"DATA", 'D', 8, 0},   {"SUMA", 'N', 10, 2},    {"ACTIV", 'L', 1, 0}});
  struct Expected {
    const char* name;
    const char* label;
    const char* picture;
    const char* rubric;
    int termWidth;
  };
  const Expected expected[] = {
      {"A_STRADA", "Adresa  :Strada", "@x XXXXXXXXXXXXXXXXXXXX", "", 0},
      {"A_NR", "         Nr", "@x XXXXX", "", 0},
      {"TARI", "Tari", "@x XXX,XXX,XXX", "TARI        ", 3},
      {"ZONE", "Zone", "@x XXX,XXX,XXX,", "ZONE        ", 3},
      {"MONEDA", "Moneda", "!!!", "Moneda      ", 3},
      {"DATA", "Data", "@D", "", 0},
      {"SUMA", "Suma", "9999999.99", "", 0},
      {"ACTIV", "Activ", "@L", "", 0},
  };
  auto fields = catalogues::supplementaryFields(60);
  ASSERT_EQ(fields.size(), std::size(expected));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].name, expected[i].name);
    EXPECT_EQ(fields[i].label, expected[i].label) << expected[i].name;
    EXPECT_EQ(fields[i].picture, expected[i].picture) << expected[i].name;
    EXPECT_EQ(fields[i].rubric, expected[i].rubric) << expected[i].name;
    EXPECT_EQ(fields[i].termWidth, expected[i].termWidth) << expected[i].name;
  }
  EXPECT_TRUE(fields[4].codes);
  // A picture wider than the form scrolls; without a width there is none.
  EXPECT_EQ(catalogues::supplementaryFields(30)[0].picture, "@xS14 XXXXXXXXXXXXXXXXXXXX");
  EXPECT_EQ(catalogues::supplementaryFields(std::nullopt)[0].picture, "");

  // The values by name through the registered functions.
  rt::xpr::declarePublic("CS", Value());
  eval("CS := Y_CSUPL(60)");
  EXPECT_EQ(eval("Y_CSINDEX(CS, 'moneda')").num(), 5);
  EXPECT_EQ(eval("Y_CSINDEX(CS, 'LIPSA')").num(), 0);
  EXPECT_EQ(eval("LEN(Y_CSVREAD(CS, 'A_STRADA'))").num(), 20);
  EXPECT_TRUE(eval("Y_CSVREAD(CS, 'SUMA') == 0").logical());
  EXPECT_TRUE(eval("Y_CSVWRITE(CS, 'SUMA', 12.5)").logical());
  EXPECT_FALSE(eval("Y_CSVWRITE(CS, 'LIPSA', 1)").logical());
  EXPECT_EQ(eval("Y_CSVREAD(CS, 'SUMA')").num(), 12.5);
}

TEST_F(SupplementaryTest, ATableWithoutTheUpdateCounterStopsTheProgram) {
  open({{"COD", 'C', 5, 0}, {"DEN", 'C', 20, 0}});
  EXPECT_THROW(catalogues::supplementaryFields(60), startup::ProgramEnd);
  // Opened outside the catalogue: named by its alias.
  EXPECT_NE(out_.find("structura eronata: EXTRA"), std::string::npos) << out_;
}

}  // namespace
