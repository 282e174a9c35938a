#include "app/formula/contop.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "tests/app/formula/acct_fixture.hpp"

namespace app {
namespace {

using rt::xpr::Value;
using testsupport::JulianDay;

struct Period {
  const char* name;
  std::int32_t start, end;
};
const Period kQuarter = {"ian-mar", JulianDay(2024, 1, 1), JulianDay(2024, 3, 31)};
const Period kApril = {"apr", JulianDay(2024, 4, 1), JulianDay(2024, 4, 30)};
const Period kFirstApril = {"1 apr", JulianDay(2024, 4, 1), JulianDay(2024, 4, 1)};

// Values in the order sid sic sia sip rpd rpc spd spa spc spp rdb rcr rfd rfc sfd sfa sfc sfp.
using Values = std::array<double, 18>;
struct Case {
  const Period* period;
  const char* account;
  Values expected;
};

const Case kCases[] = {
    // Asset: S0 1000/200; months 1-3 debit 175, credit 60; April 7/3.
    {&kQuarter, "4111", {1000, 200, 800, 0, 0, 0, 800, 800, 0, 0, 175, 60, 175, 60, 915, 915, 0, 0}},
    {&kApril, "4111", {1000, 200, 800, 0, 175, 60, 915, 915, 0, 0, 7, 3, 182, 63, 919, 919, 0, 0}},
    {&kFirstApril, "4111", {1000, 200, 800, 0, 175, 60, 915, 915, 0, 0, 0, 0, 175, 60, 915, 915, 0, 0}},
    // Liability: S0 0/500; months 1-3 debit 100, credit 350; April 40/60.
    {&kQuarter, "401", {0, 500, 0, 500, 0, 0, 0, 0, 500, 500, 100, 350, 100, 350, 0, 0, 750, 750}},
    {&kApril, "401", {0, 500, 0, 500, 100, 350, 0, 0, 750, 750, 40, 60, 140, 410, 0, 0, 770, 770}},
    {&kFirstApril, "401", {0, 500, 0, 500, 100, 350, 0, 0, 750, 750, 0, 0, 100, 350, 0, 0, 750, 750}},
    // Bifunctional: S0 300/100; months 1-3 debit 10, credit 405; nothing in April.
    {&kQuarter, "4426", {300, 100, 200, 0, 0, 0, 200, 200, 0, 0, 10, 405, 10, 405, 0, 0, 195, 195}},
    {&kApril, "4426", {300, 100, 200, 0, 10, 405, 0, 0, 195, 195, 0, 0, 10, 405, 0, 0, 195, 195}},
    {&kFirstApril, "4426", {300, 100, 200, 0, 10, 405, 0, 0, 195, 195, 0, 0, 10, 405, 0, 0, 195, 195}},
};

int ErrorFlag() {
  rt::xpr::VarCell c = rt::xpr::findVariable("XB_ERROR");
  return c && c->isNumber() ? static_cast<int>(c->num()) : 0;
}

std::vector<std::pair<int, std::string>> ErrorPairs() {
  std::vector<std::pair<int, std::string>> out;
  rt::xpr::VarCell c = rt::xpr::findVariable("ERR");
  if (!c || !c->isArray()) return out;
  for (const Value& p : *c->arr()) out.emplace_back(static_cast<int>((*p.arr())[0].num()), (*p.arr())[1].str());
  return out;
}

TEST(AccountFunctions, EveryFunctionOverAQuarterTheMonthAfterAndASingleDate) {
  apptest::AccountingDbFixture db;
  for (const Case& c : kCases) {
    X_SETPERIOD(c.period->start, c.period->end);
    for (int i = 0; i < static_cast<int>(AccountFunction::kCount); ++i) {
      const auto f = static_cast<AccountFunction>(i);
      EXPECT_DOUBLE_EQ(AccountValue(f, c.account), c.expected[static_cast<std::size_t>(i)])
          << AccountFunctionName(f) << " " << c.account << " " << c.period->name;
    }
  }
  EXPECT_EQ(ErrorFlag(), 0);
  EXPECT_TRUE(ErrorPairs().empty());
}

TEST(AccountFunctions, SingleDateHasNoTurnoverAndEndEqualsStart) {
  apptest::AccountingDbFixture db;
  X_SETPERIOD(kFirstApril.start, kFirstApril.end);
  for (const char* account : {"4111", "401", "4426"}) {
    EXPECT_EQ(AccountValue(AccountFunction::kRdb, account), 0) << account;
    EXPECT_EQ(AccountValue(AccountFunction::kRcr, account), 0) << account;
    EXPECT_EQ(AccountValue(AccountFunction::kSfd, account), AccountValue(AccountFunction::kSpd, account));
    EXPECT_EQ(AccountValue(AccountFunction::kSfc, account), AccountValue(AccountFunction::kSpc, account));
  }
}

TEST(AccountFunctions, UnusableAccountsGiveZeroWithTheirErrorPair) {
  struct ErrorCase {
    const char* account;
    int code;  // 0: no error
  };
  const ErrorCase cases[] = {
      {"999", kErrNoAccount},       // not in the chart
      {"40", kErrNoFunction},       // group account without function
      {"231", kErrClosedAccount},   // closed, with amounts
      {"232", 0},                   // closed, without amounts: simply 0
      {"302", kErrNoAccount},       // kept in units: a formula passes none
  };
  apptest::AccountingDbFixture db;
  X_SETPERIOD(kQuarter.start, kQuarter.end);
  for (const ErrorCase& c : cases) {
    rt::xpr::resetVariables();
    for (int i = 0; i < static_cast<int>(AccountFunction::kCount); ++i) {
      EXPECT_EQ(AccountValue(static_cast<AccountFunction>(i), c.account), 0) << c.account;
    }
    auto pairs = ErrorPairs();
    if (c.code == 0) {
      EXPECT_TRUE(pairs.empty()) << c.account;
      EXPECT_EQ(ErrorFlag(), 0) << c.account;
      continue;
    }
    ASSERT_EQ(pairs.size(), 18u) << c.account;
    EXPECT_EQ(pairs[0], std::make_pair(c.code, std::string(c.account)));
    EXPECT_EQ(ErrorFlag(), 3) << c.account;
  }
  // With its unit the unit-kept account is found.
  rt::xpr::resetVariables();
  EXPECT_EQ(AccountValue(AccountFunction::kSid, "302", "BUC"), 5);
  EXPECT_TRUE(ErrorPairs().empty());
}

TEST(AccountFunctions, SingleDateTurnoversDoNotLookTheAccountUp) {
  apptest::AccountingDbFixture db;
  X_SETPERIOD(kFirstApril.start, kFirstApril.end);
  EXPECT_EQ(AccountValue(AccountFunction::kRdb, "40"), 0);
  EXPECT_EQ(AccountValue(AccountFunction::kRcr, "999"), 0);
  EXPECT_TRUE(ErrorPairs().empty());
  EXPECT_EQ(AccountValue(AccountFunction::kRfd, "40"), 0);
  EXPECT_EQ(ErrorPairs().size(), 1u);
}

TEST(AccountFunctions, EmptyDatesGiveZeroEverywhereWithoutErrors) {
  apptest::AccountingDbFixture db;
  X_SETPERIOD(0, 0);
  for (const char* account : {"4111", "401", "999", "40", "231"}) {
    for (int i = 0; i < static_cast<int>(AccountFunction::kCount); ++i) {
      EXPECT_EQ(AccountValue(static_cast<AccountFunction>(i), account), 0) << account;
    }
  }
  EXPECT_EQ(RUL("401", "5121"), 0);
  EXPECT_TRUE(ErrorPairs().empty());
  EXPECT_EQ(ErrorFlag(), 0);
}

TEST(Rul, PrefixMatchingOverTheMonthsOfThePeriod) {
  struct RulCase {
    const Period* period;
    const char* debit;
    const char* credit;
    double expected;
  };
  const RulCase cases[] = {
      {&kQuarter, "401", "5121", 165.5},    // 401, 4011, 401.01 against 5121 and 51211
      {&kQuarter, "4011", "5121", 10},
      {&kQuarter, "401", "51211", 5},
      {&kQuarter, "40", "5121", 1164.5},     // 40 itself and every 401...
      {&kQuarter, "401", "4111", 7},
      {&kQuarter, "5121", "401", 0},         // no such direction
      {&kQuarter, "999", "5121", 0},
      {&kApril, "401", "5121", 1000},
      {&kFirstApril, "401", "5121", 0},      // a single date has no turnover
  };
  apptest::AccountingDbFixture db;
  rt::xpr::ScopedSettings keep;
  rt::xpr::settings().exact = true;  // formula evaluation runs with exact on
  db.areas().select(1);
  for (const RulCase& c : cases) {
    X_SETPERIOD(c.period->start, c.period->end);
    EXPECT_DOUBLE_EQ(RUL(c.debit, c.credit), c.expected) << c.debit << " = " << c.credit << " " << c.period->name;
    EXPECT_TRUE(rt::xpr::settings().exact) << "exact switched back on";
    EXPECT_EQ(db.areas().selected(), 1) << "previous area selected again";
  }
}

// The ledger's sums are kept between calls; a ledger changed on disk since
// (another station's write, even one that keeps its size and record count)
// must be summed again, and SET DELETED still decides over deleted lines.
TEST(Rul, AChangedLedgerIsSummedAgain) {
  struct Change {
    const char* what;
    uint32_t recNo;  // 1: 401 = 5121, month 1, 100
    const char* field;
    const char* text;  // empty: delete the line
    bool deletedHidden;
    bool aged;  // the write looks an hour old (else just written)
    double expected;
  };
  const Change changes[] = {
      {"amount rewritten in place", 1, "VAL", "200", false, true, 265.5},
      {"month moved out of the period", 2, "LUNA", "5", false, true, 215},
      {"line deleted, deleted lines shown", 1, "", "", false, true, 215},
      {"line deleted, deleted lines hidden", 1, "", "", true, true, 15},
      {"amount rewritten just now", 3, "VAL", "11", true, false, 16},
  };
  apptest::AccountingDbFixture db;
  rt::xpr::ScopedSettings keep;
  const std::string acmPath = (db.dir().path() / "ACM.DBF").string();
  int64_t age = 7200;
  auto ageFile = [&] {
    const struct timespec now = {::time(nullptr) - age--, 0};
    const struct timespec times[2] = {now, now};
    ASSERT_EQ(::utimensat(AT_FDCWD, acmPath.c_str(), times, 0), 0);
  };
  ageFile();
  X_SETPERIOD(kQuarter.start, kQuarter.end);
  EXPECT_DOUBLE_EQ(RUL("401", "5121"), 165.5);
  EXPECT_DOUBLE_EQ(RUL("401", "5121"), 165.5);
  for (const Change& c : changes) {
    std::unique_ptr<rt::dbf::Table> writer;
    ASSERT_TRUE(rt::dbf::Table::Open(acmPath, {}, &writer).ok()) << c.what;
    writer->goTo(c.recNo);
    ASSERT_TRUE(writer->lockRecord()) << c.what;
    if (*c.field) {
      const int pos = writer->fieldPos(c.field);
      ASSERT_TRUE((writer->field(pos).type == 'N' ? writer->putNumber(pos, std::stod(c.text))
                                                 : writer->putString(pos, c.text))
                      .ok())
          << c.what;
    } else {
      ASSERT_TRUE(writer->deleteRecord().ok()) << c.what;
    }
    ASSERT_TRUE(writer->close().ok()) << c.what;
    if (c.aged) ageFile();
    rt::xpr::settings().deleted = c.deletedHidden;
    EXPECT_DOUBLE_EQ(RUL("401", "5121"), c.expected) << c.what;
    EXPECT_DOUBLE_EQ(RUL("401", "5121"), c.expected) << c.what << ", asked again";
  }
}

TEST(Rul, ByNameRefusesAnAccountThatIsNotText) {
  apptest::AccountingDbFixture db;
  RegisterAccountFunctions();
  X_SETPERIOD(kQuarter.start, kQuarter.end);
  const Value good[] = {Value::text("401"), Value::text("5121")};
  EXPECT_DOUBLE_EQ(rt::xpr::callFunction("RUL", good).num(), 165.5);
  const Value bad[] = {Value::text("401"), Value::number(5121)};
  EXPECT_EQ(rt::xpr::callFunction("RUL", bad).num(), 0);
  EXPECT_EQ(ErrorFlag(), kErrRulArgument);
  ASSERT_EQ(ErrorPairs().size(), 1u);
  EXPECT_EQ(ErrorPairs()[0], std::make_pair(kErrRulArgument, std::string()));
}

TEST(AccountFunctions, ByNameWithAndWithoutUnit) {
  apptest::AccountingDbFixture db;
  RegisterAccountFunctions();
  const Value period[] = {Value::date(kQuarter.start), Value::date(kQuarter.end)};
  rt::xpr::callFunction("X_SETPERIOD", period);
  const Value sfd[] = {Value::text("4111")};
  EXPECT_EQ(rt::xpr::callFunction("sfd", sfd).num(), 915);
  const Value sidUnit[] = {Value::text("302"), Value::text("BUC")};
  EXPECT_EQ(rt::xpr::callFunction("SID", sidUnit).num(), 5);
  const Value pos[] = {Value::text("999")};
  EXPECT_FALSE(rt::xpr::callFunction("POS_CONT", pos).logical());
}

TEST(Lookup, ADeletedRecordFoundByTheIndexEndsTheRun) {
  apptest::AccountingDbFixture db;
  X_SETPERIOD(kQuarter.start, kQuarter.end);
  // Mark the cont record of 4111 deleted behind the index's back.
  {
    std::unique_ptr<rt::dbf::Table> t;
    rt::dbf::OpenOptions o;
    ASSERT_TRUE(rt::dbf::Table::Open(db.dir().file("CONT.DBF"), o, &t).ok());
    t->goTo(1);
    ASSERT_TRUE(t->lockRecord());
    ASSERT_TRUE(t->deleteRecord().ok());
    ASSERT_TRUE(t->close().ok());
  }
  try {
    AccountValue(AccountFunction::kSid, "4111");
    FAIL() << "expected the run to end";
  } catch (const rt::xpr::Error& e) {
    EXPECT_EQ(e.object().description, "Indecsii fisierului cont distrusi !");
  }
  // A key that is not there leaves the table where it was.
  rt::dbf::Table* cont = db.areas().byAlias("cont");
  cont->goTo(2);
  EXPECT_FALSE(X_VFCODE(std::string("nimic").append(9, ' '), LookupCheck::kWholeKey, 1, "cont"));
  EXPECT_EQ(cont->recNo(), 2u);
}

// The whole-key check reads the account and its unit by name, wherever the
// chart of accounts keeps them.
TEST(Lookup, TheWholeKeyIsReadByFieldName) {
  apptest::AccountingDbFixture db;
  std::string path = db.dir().file("CONTALT.DBF");
  ASSERT_TRUE(rt::dbf::Table::Create(path, {{"TITLU", 'C', 20, 0}, {"UM", 'C', 3, 0}, {"CONT", 'C', 11, 0}}).ok());
  int area = db.areas().areaOf("cont");
  db.areas().closeArea(area);
  ASSERT_TRUE(db.areas().use(area, path, "cont", 1, false).ok());
  rt::dbf::Table* t = db.areas().byAlias("cont");
  ASSERT_NE(t, nullptr);
  struct Row {
    const char* cont;
    const char* um;
  };
  for (Row r : {Row{"401", ""}, Row{"4111", "LEI"}}) {
    ASSERT_TRUE(t->appendBlank().ok());
    t->putString(2, r.um);
    t->putString(3, r.cont);
  }
  ASSERT_TRUE(rt::dbf::createIndex(*t, db.dir().file("CONTALT.NTX"), "CONT+UM").ok());
  ASSERT_TRUE(t->setOrder(1));
  struct Case {
    std::string key;
    bool found;
  };
  for (const Case& c : {Case{"401" + std::string(11, ' '), true}, Case{"4111       LEI", true},
                        Case{"4111       EUR", false}}) {
    EXPECT_EQ(X_VFCODE(c.key, LookupCheck::kWholeKey, 1, "cont"), c.found) << c.key;
  }
}

}  // namespace
}  // namespace app
