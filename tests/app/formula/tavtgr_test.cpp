/*
 * Evaluates formulas with the real semantic actions over a small indexed situation table and the
 * accounting fixture's data. The fixture builds and opens the table, sets the period and declares
 * the public variables that supply the current situation, row and column. Calc then resets what an
 * earlier formula may have changed, runs CALCEXPR and checks that the table is back on its record.
 * Results are read from the returned value, and errors from the list and flag kept by sem_.
 */
#include "app/formula/tavtgr.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "app/formula/contop.hpp"
#include "app/formula/tavcmp.hpp"
#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "tests/app/formula/acct_fixture.hpp"

namespace app {
namespace {

using rt::xpr::Value;
using testsupport::JulianDay;

// Cells fill the columns from C01 on; columns past the end of the list stay blank, just like those
// given as "".
struct Row {
  const char* sit;
  const char* row;
  std::vector<const char*> cells;  // C01, C02, ...
};

// A hand-made situation data table: situation 01 with rows 10-40 (no row
// 13) and situation 02 with two rows.
const Row kRows[] = {
    {"01", "10", {"1", "10", "3", ""}},
    {"01", "11", {"", "11", "x"}},
    {"01", "12", {"", "12"}},
    {"01", "14", {"", "14"}},
    {"01", "15", {"", "1e3", "  -12.50", "2+3", "(7)"}},
    {"01", "20", {"", "20", "5"}},
    {"01", "30", {"", "3"}},
    {"01", "40", {"", "0"}},
    {"01", "50", {}},
    {"02", "10", {"", "100"}},
    {"02", "20", {"", "200"}},
};
// Row 50 is the ninth entry of kRows, and records are numbered from 1 in the order they are
// appended. Inserting a row above it means changing this number.
constexpr uint32_t kRow50RecNo = 9;

class FormulaTest : public ::testing::Test {
 protected:
  FormulaTest() {
    MakeRndb();
    X_SETPERIOD(JulianDay(2024, 1, 1), JulianDay(2024, 3, 31));
    rt::xpr::declarePublic("XB_SIT", Value::text("01"));
    rt::xpr::declarePublic("XB_RIND", Value::text("50"));
    rt::xpr::declarePublic("XB_COL", Value::text("2"));
    rt::xpr::declarePublic("XB_ERROR", Value::number(0));
    rt::xpr::declarePublic("ERR", Value::array());
  }

  // A void function and not part of the constructor, because the ASSERT macros return from the
  // function they stand in, which a constructor does not allow.
  void MakeRndb() {
    std::vector<rt::dbf::FieldSpec> f = {{"CODS", 'C', 4, 0}, {"CODR", 'C', 4, 0}};
    char name[8];
    for (int c = 1; c <= 15; ++c) {
      std::snprintf(name, sizeof name, "C%02d", c);
      f.push_back({name, 'C', 15, 0});
    }
    f.push_back({"TR", 'C', 15, 0});
    f.push_back({"ROT", 'C', 30, 0});
    f.push_back({"NB_UPD", 'N', 3, 0});
    const std::string path = db_.dir().file("RINDAT.DBF");
    ASSERT_TRUE(rt::dbf::Table::Create(path, f).ok());
    const int area = db_.areas().freeArea();
    ASSERT_TRUE(db_.areas().use(area, path, "rndb", 1, false).ok());
    rt::dbf::Table* t = db_.areas().table(area);
    for (const Row& r : kRows) {
      ASSERT_TRUE(t->appendBlank().ok());
      EXPECT_TRUE(t->putString(1, r.sit).ok());
      EXPECT_TRUE(t->putString(2, r.row).ok());
      // Fields 1 and 2 hold the situation and row codes, so cells[0], column C01, goes to field 3.
      for (std::size_t i = 0; i < r.cells.size(); ++i) EXPECT_TRUE(t->putString(3 + static_cast<int>(i), r.cells[i]).ok());
    }
    ASSERT_TRUE(t->flush().ok());
    rt::dbf::BuiltinKeyEvaluator evaluator;
    std::unique_ptr<rt::dbf::NtxIndex> index;
    // Built after the rows are appended, so it covers them. The key sorts by situation, then by
    // row code, which is the order in which row ranges are expected below.
    ASSERT_TRUE(rt::dbf::NtxIndex::Create(db_.dir().file("RINDAT.NTX"), *t, "CODS+CODR", evaluator, false, &index).ok());
    ASSERT_TRUE(t->attachIndex(std::move(index)).ok());
    t->setOrder(1);
    rndb_ = t;
  }

  // Evaluates like the extraction does for one cell: fresh error state, rndb
  // on the record being computed.
  Value Calc(const std::string& text, const char* mode = "st") {
    // An st term leaves its situation in force after the formula, and listed errors pile up in
    // sem_; without these resets one case would leak into the next.
    rt::xpr::assignVariable("XB_SIT", Value::text("01"));
    rt::xpr::assignVariable("XB_ERROR", Value::number(0));
    rt::xpr::assignVariable("ERR", Value::array());
    sem_.clearListedErrors();
    rndb_->goTo(kRow50RecNo);
    Value v = CALCEXPR(text, mode, sem_);
    EXPECT_EQ(rndb_->recNo(), kRow50RecNo) << text << ": rndb left on another record";
    return v;
  }

  int Flag() { return sem_.errorFlag(); }

  apptest::AccountingDbFixture db_;
  // Borrowed from the work areas in db_, not owned.
  rt::dbf::Table* rndb_ = nullptr;
  FormulaSemantics sem_;
};

// Rows in brackets, columns parted by a blank: {{10, 3}, {20, 5}} gives "[10 3][20 5]".
std::string MatrixText(const Value& m) {
  if (!m.isArray()) return "?";
  std::string out;
  for (const Value& row : *m.arr()) {
    out += "[";
    for (std::size_t j = 0; j < row.arr()->size(); ++j) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%s%g", j ? " " : "", (*row.arr())[j].num());
      out += buf;
    }
    out += "]";
  }
  return out;
}

TEST_F(FormulaTest, CellComputations) {
  // With no col, column 2 is taken from XB_COL. Rows 10 la 14 sum to 10 + 11 + 12 + 14 = 47; the
  // gap at 13 inside a range is no error. daca keeps the result when its condition holds and gives
  // 0 otherwise, so 5 survives "< 6" but not "> 5". Cells that are not numeric and division by
  // zero give 0 without raising the error flag.
  struct Case {
    const char* formula;
    double expected;
  };
  const Case cases[] = {
      {"rd 10", 10},                          // the column being computed
      {"rd 10 + 20 col 2", 30},               // further row parts of one term
      {"rd 10 col 2 + 3", 13},                // further column parts
      {"rd 10 col 2 + rd 11", 21},            // a new term takes the current column
      {"nr 2 + rd 10 * rd 20", 202},          // "*" before "+"
      {"rd 10 + 20 * rd 30", 90},             // (10 + 20) * 3: no precedence inside a term
      {"nr 2 + nr 3 * nr 4 - nr 1", 13},
      {"nr 20 / nr 4 / nr 5", 1},             // left to right
      {"rd 10 la 14", 47},                    // rows 10, 11, 12, 14 in row order
      {"rd 14 la 10", 47},                    // whichever code comes first
      {"rd 10 col 1 la 3", 14},
      {"rd 10 col 3 la 1", 14},
      {"rd 10 - 20 col 2 la 3", 10 + 3 - 20 - 5},
      {"st 02 rd 10 + rd 20", 300},           // both from situation 02
      {"rd 10 / rd 40", 0},                   // division by zero gives 0
      {"nr 1 / nr 0 + nr 4", 4},
      {"rd 11 col 3", 0},                     // not numeric: 0, no error
      {"rd 15", 0},                           // "1e3" is no plain number
      {"rd 15 col 3", -12.5},
      {"rd 15 col 4 + 5", 0},                 // "2+3" and "(7)" are data, never evaluated
      {"nr 5 daca > 5", 0},
      {"nr 5 daca # 0", 5},
      {"nr 5 daca < 6", 5},
      {"rd 10 - rd 20 daca < 0", -10},
      {"rd 20 - rd 10 daca < 0", 0},
      {"rd 10 rep 14", 10},                   // a vector's first element
  };
  for (const Case& c : cases) {
    Value v = Calc(c.formula);
    ASSERT_TRUE(v.isNumber()) << c.formula;
    EXPECT_DOUBLE_EQ(v.num(), c.expected) << c.formula;
    EXPECT_TRUE(sem_.listedErrors().empty()) << c.formula;
    EXPECT_EQ(Flag(), 0) << c.formula;
  }
}

TEST_F(FormulaTest, AnStTermChangesTheSituationForTheRestOfTheFormulaAndAfter) {
  // 100 + 200 from situation 02, then 10 from situation 01. The last st decides what stays in
  // force, hence "01" here and "02" after the next formula.
  EXPECT_EQ(Calc("st 02 rd 10 + rd 20 + st 01 rd 10").num(), 310);
  EXPECT_EQ(sem_.currentSituation(), "01");
  Calc("st 02 rd 10");
  EXPECT_EQ(sem_.currentSituation(), "02");
}

TEST_F(FormulaTest, VectorsInBothOrders) {
  // In the last case rows 10 to 12 are summed per column: column 1 gives 1, as rows 11 and 12 are
  // blank there, and column 2 gives 10 + 11 + 12 = 33.
  struct Case {
    const char* formula;
    const char* expected;
  };
  const Case cases[] = {
      {"rd 10 rep 14", "[10][11][12][14]"},
      {"rd 14 rep 10", "[10][11][12][14]"},   // rows always in row-code order
      {"rd 10 col 1 rep 3", "[1 10 3]"},
      {"rd 10 col 3 rep 1", "[3 10 1]"},      // columns from the first written
      {"rd 10 si 20 col 2", "[10][20]"},
      {"rd 10 si 20 col 2 si 3", "[10 3][20 5]"},
      {"rd 10 rep 12 col 2 + nr 1", "[11][12][13]"},
      {"rd 10 la 12 col 1 rep 2", "[1 33]"},  // a summed row range against a column vector
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatrixText(Calc(c.formula, "cor")), c.expected) << c.formula;
  }
}

TEST_F(FormulaTest, ErrorsGiveZeroAndTheirLine) {
  // A row, column or size error ends the whole formula with 0, but an account that cannot be used
  // drops out alone: "sid 4111 + 40" still gives 1000. The "rep 999999999" range is refused at
  // column 16, the first past the fifteen that exist. Row counts clash at 3 (10, 11, 12) against
  // 2, column counts at 2 against 3.
  struct Case {
    const char* formula;
    int code;
    const char* text;
    double value = 0;  // what the rest of the formula still gives
  };
  const Case cases[] = {
      {"rd 99", kErrNoRow, "st 01 rd 99"},
      {"rd 10 + rd 13", kErrNoRow, "st 01 rd 13"},
      {"rd 10 la 99", kErrNoRow, "st 01 rd 99"},
      {"rd 13 la 99", kErrNoRow, "st 01 rd 99"},    // the higher code is looked up first
      {"rd 10 col 16", kErrNoColumn, "st 01 rd 10 col 16"},
      {"rd 10 col 1 rep 999999999", kErrNoColumn, "st 01 rd 10 col 16"},  // no huge matrix
      {"st 07 rd 10", kErrNoRow, "st 07 rd 10"},
      {"rd 10 rep 12 + rd 10 si 20", kErrRowCount, ""},
      {"rd 10 col 1 rep 2 + rd 10 col 1 si 2 si 3", kErrColumnCount, ""},
      {"sfd 999", kErrNoAccount, "999"},
      {"sid 4111 + 40", kErrNoFunction, "40", 1000},
      {"rd 10 +", kErrSyntax, ""},
  };
  for (const Case& c : cases) {
    Value v = Calc(c.formula);
    EXPECT_EQ(v.num(), c.value) << c.formula;
    ASSERT_EQ(sem_.listedErrors().size(), 1u) << c.formula;
    EXPECT_EQ(sem_.listedErrors()[0].pair, (ErrorPair{c.code, c.text})) << c.formula;
    EXPECT_EQ(sem_.listedErrors()[0].formula, c.formula);
    EXPECT_NE(Flag(), 0) << c.formula;
  }
}

TEST_F(FormulaTest, AnEmptyCellGivesZeroNoLineAndMarksTheResultUncertain) {
  EXPECT_EQ(Calc("rd 10 col 4 + nr 2").num(), 2);
  EXPECT_TRUE(sem_.listedErrors().empty());
  // Flag 1 with an empty list tells this case from a real error, which also adds a line.
  EXPECT_EQ(Flag(), 1);
}

TEST_F(FormulaTest, AccountSumsAndTurnovers) {
  struct Case {
    const char* formula;
    double expected;
  };
  // With "rul 401 = 5121" at 165.5, "> 200" fails and gives 0 while "> 100" keeps the amount. A
  // turnover on the unknown account 999 is simply 0, whereas "sfd 999" is an error.
  const Case cases[] = {
      {"sid 4111 + 4426 - sic 401", 800},     // an account after +/- keeps the last keyword
      {"sfd 4111 - rdb 4111", 740},
      {"sfc 401 + sfp 4426", 945},
      {"rul 401 = 5121", 165.5},
      {"rul 401 = 5121 - 4011 = 5121", 155.5},
      {"- rul 401 = 5121", -165.5},
      {"rul 401 = 5121 daca > 200", 0},
      {"rul 401 = 5121 daca > 100", 165.5},
      {"rul 401 = 5121 + 4426 = 5121 daca # 0", 165.5},
      {"rul 999 = 5121 daca # 0", 0},
  };
  for (const Case& c : cases) {
    Value v = Calc(c.formula);
    ASSERT_TRUE(v.isNumber()) << c.formula;
    EXPECT_DOUBLE_EQ(v.num(), c.expected) << c.formula;
    EXPECT_TRUE(sem_.listedErrors().empty()) << c.formula;
  }
  // An empty period: every account formula gives 0 and no error.
  X_SETPERIOD(0, 0);
  for (const char* f : {"sid 4111", "sfd 999", "rul 401 = 5121"}) {
    EXPECT_EQ(Calc(f).num(), 0) << f;
    EXPECT_TRUE(sem_.listedErrors().empty()) << f;
  }
}

TEST_F(FormulaTest, CellReader) {
  struct Case {
    const char *sit, *row, *col;
    double value;
    int status;
  };
  const Case cases[] = {
      {"01", "10", "2", 10, kCellOk},     {"01", "10", "02", 10, kCellOk},
      {"01", "10", "4", 0, kCellEmpty},   {"01", "11", "3", 0, kCellNotNumeric},
      {"01", "15", "2", 0, kCellNotNumeric},  // "1e3"
      {"01", "15", "3", -12.5, kCellOk},  {"01", "15", "5", 0, kCellNotNumeric},  // "(7)"
      {"02", "20", "2", 200, kCellOk},
  };
  for (const Case& c : cases) {
    // A new vector per case, since CIT appends a status for its read. Record 3 is none of the rows
    // read here, so finding the table on it again proves that the position was restored.
    std::vector<int> statuses;
    rndb_->goTo(3);
    EXPECT_EQ(CIT(c.sit, c.row, c.col, &statuses), c.value) << c.row << "/" << c.col;
    EXPECT_EQ(statuses, std::vector<int>{c.status}) << c.row << "/" << c.col;
    EXPECT_EQ(rndb_->recNo(), 3u);
  }
  std::vector<int> statuses;
  rndb_->goTo(3);
  // Caught by hand because the break value has to be inspected; the status is recorded and the
  // record restored even though CIT does not return.
  try {
    CIT("01", "13", "2", &statuses);
    FAIL();
  } catch (const rt::xpr::Break& b) {
    ErrorPair p;
    ASSERT_TRUE(PairFromBreakValue(b.value(), p));
    EXPECT_EQ(p, (ErrorPair{kErrNoRow, "st 01 rd 13"}));
  }
  EXPECT_EQ(statuses, std::vector<int>{kErrNoRow});
  EXPECT_EQ(rndb_->recNo(), 3u) << "back on its record after the break";
}

TEST_F(FormulaTest, CellReaderByNameTakesTheComputationDefaults) {
  RegisterFormulaSemantics();
  // With no arguments the cell is situation 01, row 20, column 2, hence 20. In the second call the
  // empty first argument falls back to XB_SIT, and the column may be a number instead of a text.
  rt::xpr::assignVariable("XB_RIND", Value::text("20"));
  EXPECT_EQ(rt::xpr::callFunction("CIT").num(), 20);
  const Value args[] = {Value(), Value::text("10"), Value::number(3)};
  EXPECT_EQ(rt::xpr::callFunction("CIT", args).num(), 3);
}

TEST_F(FormulaTest, CorrelationOverRealCellsListsEachFailingElement) {
  rndb_->goTo(kRow50RecNo);
  // Row 10 equals itself; row 20 holds 20 and row 30 holds 3, so one element fails. A missing row
  // instead ends the check with its own code and text.
  CorrelationResult r = VERIFCOREL("01", "rd 10 si 20 col 2", "rd 10 si 30 col 2", "=", sem_);
  EXPECT_FALSE(r.holds);
  EXPECT_EQ(r.code, kErrCorrelation);
  ASSERT_EQ(r.elements.size(), 1u);  // row 10 holds, row 20 against row 30 fails
  EXPECT_EQ(r.elements[0].leftText, "rd 20 col 2");
  EXPECT_EQ(r.elements[0].rightText, "rd 30 col 2");
  EXPECT_EQ(rndb_->recNo(), kRow50RecNo);
  CorrelationResult missing = VERIFCOREL("01", "rd 10", "rd 13", "=", sem_);
  EXPECT_EQ(missing.code, kErrNoRow);
  EXPECT_EQ(missing.text, "st 01 rd 13");
}

TEST(CellNumber, StrictParse) {
  // Outer blanks and one sign are accepted, and a decimal point needs digits after it but not
  // before: ".5" parses, "5." does not. The value is compared just for texts that parse.
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"12", true, 12},     {"  -12.50 ", true, -12.5}, {"+3", true, 3},   {".5", true, 0.5},
      {"5.", false, 0},     {"-", false, 0},            {"1e3", false, 0}, {"1,5", false, 0},
      {"2+3", false, 0},    {"", false, 0},             {"0x10", false, 0}, {"1.2.3", false, 0},
  };
  for (const Case& c : cases) {
    double v = 0;
    EXPECT_EQ(ParseCellNumber(c.text, &v), c.ok) << c.text;
    if (c.ok) { EXPECT_DOUBLE_EQ(v, c.value) << c.text; }
  }
}

}  // namespace
}  // namespace app
