#include "app/formula/contop.hpp"
#include "app/formula/contop_int.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/codec.hpp"
#include "runtime/dbf/file.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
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

// The last months of the year count as the first ones do: December's
// turnovers from the balance and from the ledger, over periods ending on
// the last day of the year.
TEST(AccountFunctions, TheLastMonthsOfTheYearCount) {
  apptest::AccountingDbFixture db(R"(
year 2024
cont 4111 A
cbal 4111 1000 200 d1=100 d11=20 d12=30 c12=40
cont 5121 A
cbal 5121 0 0
cont 401 P
cbal 401 0 500
acm 401 5121 11 5
acm 401 5121 12 15
)");
  const Period fourth = {"oct-dec", JulianDay(2024, 10, 1), JulianDay(2024, 12, 31)};
  const Period december = {"dec", JulianDay(2024, 12, 1), JulianDay(2024, 12, 31)};
  const Period year = {"an", JulianDay(2024, 1, 1), JulianDay(2024, 12, 31)};
  struct LateCase {
    const Period* period;
    double rdb, rcr, rfd, rfc, sfd, rul;  // 4111, and 401 = 5121
  };
  const LateCase cases[] = {
      {&fourth, 50, 40, 150, 40, 910, 20},
      {&december, 30, 40, 150, 40, 910, 15},
      {&year, 150, 40, 150, 40, 910, 20},
  };
  db.areas().select(1);
  for (const LateCase& c : cases) {
    SCOPED_TRACE(c.period->name);
    X_SETPERIOD(c.period->start, c.period->end);
    EXPECT_DOUBLE_EQ(AccountValue(AccountFunction::kRdb, "4111"), c.rdb);
    EXPECT_DOUBLE_EQ(AccountValue(AccountFunction::kRcr, "4111"), c.rcr);
    EXPECT_DOUBLE_EQ(AccountValue(AccountFunction::kRfd, "4111"), c.rfd);
    EXPECT_DOUBLE_EQ(AccountValue(AccountFunction::kRfc, "4111"), c.rfc);
    EXPECT_DOUBLE_EQ(AccountValue(AccountFunction::kSfd, "4111"), c.sfd);
    EXPECT_DOUBLE_EQ(RUL("401", "5121"), c.rul);
  }
  EXPECT_TRUE(ErrorPairs().empty());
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
  // The end of the run throws here instead of leaving the process; its
  // message goes to the collected output, not to a screen (batch mode).
  std::string out;
  startup::useTestEndHooks(&out);
  rt::xpr::PrivateScope scope;
  scope.declare("APELBAT", Value::logical(true));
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
  EXPECT_THROW(AccountValue(AccountFunction::kSid, "4111"), startup::ProgramEnd);
  startup::resetStartupState();
  startup::useTestEndHooks();
  EXPECT_NE(out.find("EROARE: Indecsii fisierului cont distrusi !"), std::string::npos) << out;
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
    EXPECT_TRUE(t->putString(2, r.um).ok());
    EXPECT_TRUE(t->putString(3, r.cont).ok());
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


// ---------------------------------------------------------------------------
// The chart and the trial balance in memory
// ---------------------------------------------------------------------------

// Files an hour old (a different second each call): settled, so the account
// functions may answer from their copy in memory.
class FileAger {
 public:
  // Each call gives a time of its own: counted back from one fixed origin,
  // so a second ticking between two calls cannot give a file the time it
  // had before (the change would then look like no change).
  void age(const std::string& path) { set(path, origin_ - seconds_++); }
  // Written a moment ago for as long as the test takes: a time ahead of the
  // clock never settles, however slowly the test runs (the sanitized build).
  void freshen(const std::string& path) { set(path, ::time(nullptr) + 3600); }

 private:
  void set(const std::string& path, std::time_t when) {
    const struct timespec then = {when, 0};
    const struct timespec times[2] = {then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }

  const std::time_t origin_ = ::time(nullptr) - 3600;
  int seconds_ = 0;
};

// The small database with what only the copy could get wrong: a key twice in
// the chart, an account without balance, a balance without account, a
// balance record deleted (below), synthetic accounts and a unit-kept one.
const std::string kEdgeAccountingDb = std::string(apptest::kSmallAccountingDb) + R"(
cont 461 A
cbal 461 40 0 d1=1
cont 461 P
cont 462 A
cbal 999 5 5
cont 473 B
cbal 473 70 80 c2=5
cont 4 -
)";

// Every function over every period and account of the edge database, with
// the error pairs each account leaves, as lines of text.
std::vector<std::string> EveryAnswer(std::vector<bool>* fromMemory) {
  struct Account {
    const char* code;
    const char* unit;
  };
  const Account accounts[] = {{"4111", ""}, {"401", ""}, {"4426", ""}, {"302", ""},  {"302", "BUC"}, {"231", ""},
                              {"232", ""},  {"40", ""},  {"4", ""},    {"41", ""},   {"999", ""},    {"461", ""},
                              {"462", ""},  {"473", ""}, {"5121", ""}, {"4111", "BUC"}};
  const Period* periods[] = {&kQuarter, &kApril, &kFirstApril};
  std::vector<std::string> out;
  for (const Period* period : periods) {
    X_SETPERIOD(period->start, period->end);
    for (const Account& a : accounts) {
      rt::xpr::resetVariables();
      std::ostringstream line;
      line << period->name << " " << a.code << "/" << a.unit << ":";
      for (int i = 0; i < static_cast<int>(AccountFunction::kCount); ++i) {
        line << " " << AccountValue(static_cast<AccountFunction>(i), a.code, a.unit);
        if (i == 0) fromMemory->push_back(LastAccountAnsweredFromMemory());
      }
      for (const auto& [code, text] : ErrorPairs()) line << " [" << code << " " << text << "]";
      line << " flag " << ErrorFlag();
      out.push_back(line.str());
    }
  }
  return out;
}

TEST(AccountsInMemory, AnswerAsTheIndexesDo) {
  apptest::AccountingDbFixture db(kEdgeAccountingDb.c_str());
  rt::xpr::ScopedSettings keep;
  rt::xpr::settings().deleted = true;
  {
    // The balance of 473 deleted: the indexes pass over it.
    std::unique_ptr<rt::dbf::Table> t;
    ASSERT_TRUE(rt::dbf::Table::Open(db.dir().file("CBAL.DBF"), {}, &t).ok());
    for (uint32_t n = 1; n <= t->recCount(); ++n) {
      t->goTo(n);
      if (t->getString(t->fieldPos("CONT")).substr(0, 4) != "473 ") continue;
      ASSERT_TRUE(t->lockRecord());
      ASSERT_TRUE(t->deleteRecord().ok());
    }
    ASSERT_TRUE(t->close().ok());
  }
  // Just written: the indexes answer.
  FileAger ager;
  ager.freshen(db.dir().file("CONT.DBF"));
  ager.freshen(db.dir().file("CBAL.DBF"));
  std::vector<bool> fromIndexes;
  const std::vector<std::string> byIndexes = EveryAnswer(&fromIndexes);
  for (bool b : fromIndexes) EXPECT_FALSE(b);
  ager.age(db.dir().file("CONT.DBF"));
  ager.age(db.dir().file("CBAL.DBF"));
  RecheckAccountFiles();
  std::vector<bool> fromMemory;
  const std::vector<std::string> byMemory = EveryAnswer(&fromMemory);
  ASSERT_EQ(byMemory.size(), byIndexes.size());
  for (std::size_t i = 0; i < byMemory.size(); ++i) EXPECT_EQ(byMemory[i], byIndexes[i]);
  // The doubled key and the deleted record go to the indexes; the rest not.
  for (std::size_t i = 0; i < byMemory.size(); ++i) {
    const bool asksIndexes = byMemory[i].find(" 461/:") != std::string::npos ||
                             byMemory[i].find(" 473/:") != std::string::npos;
    EXPECT_EQ(fromMemory[i], !asksIndexes) << byMemory[i];
  }
}

// Another program writes the accounting files while the copy is kept: every
// change is seen at the next pass (or within the time bound without one).
TEST(AccountsInMemory, AChangedFileIsReadAgain) {
  enum class How { kEditInPlace, kAppend, kRewriteSameSize, kDelete };
  struct Change {
    const char* what;
    How how;
    const char* account;
    const char* field;  // of cbal
    double value;
    bool recheck;  // a new pass starts (else the time bound passes)
    double sid, sic;
    bool fromMemory;
  };
  const Change changes[] = {
      {"opening debit edited in place", How::kEditInPlace, "4111", "S0DB", 2000, true, 2000, 200, true},
      {"account appended to both files", How::kAppend, "4112", "S0DB", 77, true, 77, 0, true},
      {"file rewritten, same size, new time", How::kRewriteSameSize, "401", "S0CR", 600, false, 0, 600, true},
      {"balance record deleted", How::kDelete, "4426", "", 0, true, 0, 0, false},
  };
  apptest::AccountingDbFixture db;
  rt::xpr::ScopedSettings keep;
  rt::xpr::settings().deleted = true;
  const std::string contPath = db.dir().file("CONT.DBF"), cbalPath = db.dir().file("CBAL.DBF");
  FileAger ager;
  ager.age(contPath);
  ager.age(cbalPath);
  X_SETPERIOD(kQuarter.start, kQuarter.end);
  RecheckAccountFiles();
  EXPECT_EQ(AccountValue(AccountFunction::kSid, "4111"), 1000);
  EXPECT_TRUE(LastAccountAnsweredFromMemory());
  auto open = [&](const std::string& path, std::unique_ptr<rt::dbf::Table>* t) {
    ASSERT_TRUE(rt::dbf::Table::Open(path, {}, t).ok()) << path;
    std::unique_ptr<rt::dbf::NtxIndex> index;
    ASSERT_TRUE(rt::dbf::NtxIndex::Open(path.substr(0, path.size() - 3) + "NTX", **t, &index).ok()) << path;
    ASSERT_TRUE((*t)->attachIndex(std::move(index)).ok()) << path;
    ASSERT_TRUE((*t)->setOrder(1));
  };
  for (const Change& c : changes) {
    const std::string key = (c.account + std::string(14, ' ')).substr(0, 14);
    if (c.how == How::kAppend) {
      for (const std::string& path : {contPath, cbalPath}) {
        std::unique_ptr<rt::dbf::Table> t;
        open(path, &t);
        ASSERT_TRUE(t->appendBlank().ok()) << c.what;
        ASSERT_TRUE(t->putString(t->fieldPos("CONT"), c.account).ok()) << c.what;
        if (path == contPath) {
          ASSERT_TRUE(t->putString(t->fieldPos("FUNCTIA"), "A").ok()) << c.what;
          ASSERT_TRUE(t->putLogical(t->fieldPos("DESCH"), true).ok()) << c.what;
        } else {
          ASSERT_TRUE(t->putNumber(t->fieldPos(c.field), c.value).ok()) << c.what;
        }
        ASSERT_TRUE(t->close().ok()) << c.what;
        ager.age(path);
      }
    } else if (c.how == How::kRewriteSameSize) {
      // The whole file written again by another program, one amount changed:
      // same size, same header, only the modification time tells.
      std::string bytes;
      {
        std::unique_ptr<rt::dbf::Table> t;
        open(cbalPath, &t);
        t->seek(key, false);
        ASSERT_TRUE(t->found()) << c.what;
        const rt::dbf::FieldInfo& f = t->field(t->fieldPos(c.field));
        const std::size_t at = static_cast<std::size_t>(t->headerLen()) +
                               (t->recNo() - 1) * static_cast<std::size_t>(t->recordLen()) + f.byteOffset;
        std::ifstream in(cbalPath, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        char text[32];
        ASSERT_TRUE(rt::dbf::FormatDbfNumber(c.value, f.len, f.dec, text)) << c.what;
        bytes.replace(at, static_cast<std::size_t>(f.len), text, static_cast<std::size_t>(f.len));
        ASSERT_TRUE(t->close().ok());
      }
      std::ofstream(cbalPath, std::ios::binary | std::ios::trunc) << bytes;
      ager.age(cbalPath);
    } else {
      std::unique_ptr<rt::dbf::Table> t;
      open(cbalPath, &t);
      t->seek(key, false);
      ASSERT_TRUE(t->found()) << c.what;
      ASSERT_TRUE(t->lockRecord()) << c.what;
      ASSERT_TRUE((c.how == How::kDelete ? t->deleteRecord() : t->putNumber(t->fieldPos(c.field), c.value)).ok())
          << c.what;
      ASSERT_TRUE(t->close().ok()) << c.what;
      ager.age(cbalPath);
    }
    if (c.recheck) {
      RecheckAccountFiles();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    rt::xpr::resetVariables();
    EXPECT_EQ(AccountValue(AccountFunction::kSid, c.account), c.sid) << c.what;
    EXPECT_EQ(LastAccountAnsweredFromMemory(), c.fromMemory) << c.what;
    EXPECT_EQ(AccountValue(AccountFunction::kSic, c.account), c.sic) << c.what;
    EXPECT_TRUE(ErrorPairs().empty()) << c.what;
  }
}

// Lines of the same accounts and month are kept as one in the ledger's sums:
// the totals stay those of the lines, deleted ones apart.
TEST(Rul, RepeatedLinesSumAsTheLedgerWalkDoes) {
  const std::string ledger = std::string(apptest::kSmallAccountingDb) + R"(
acm 401 5121 1 0.01
acm 401 5121 1 0.02
acm 401 5121 1 0.04
acm 401 5121 2 1
acm 4011 5121 1 20
acm 401 51211 1 300
)";
  struct RulCase {
    const char* debit;
    const char* credit;
    bool deletedHidden;
    double expected;
  };
  // Line 9 (401 = 5121, month 1, 0.01) is deleted.
  const RulCase cases[] = {
      {"401", "5121", false, 165.5 + 0.07 + 1 + 20 + 300},
      {"401", "5121", true, 165.5 + 0.06 + 1 + 20 + 300},
      {"401 ", "5121 ", true, 100 + 50.5 + 0.06 + 1},
      {"401", "51211", true, 5 + 300},
      {"4011", "", true, 10 + 20},
  };
  apptest::AccountingDbFixture db(ledger.c_str());
  {
    std::unique_ptr<rt::dbf::Table> t;
    ASSERT_TRUE(rt::dbf::Table::Open(db.dir().file("ACM.DBF"), {}, &t).ok());
    t->goTo(9);
    ASSERT_TRUE(t->lockRecord());
    ASSERT_TRUE(t->deleteRecord().ok());
    ASSERT_TRUE(t->close().ok());
  }
  rt::xpr::ScopedSettings keep;
  X_SETPERIOD(kQuarter.start, kQuarter.end);
  FileAger ager;
  for (const char* how : {"walked", "from the sums"}) {
    for (const RulCase& c : cases) {
      rt::xpr::settings().deleted = c.deletedHidden;
      EXPECT_NEAR(RUL(c.debit, c.credit), c.expected, 1e-9) << c.debit << " = " << c.credit << ", " << how;
    }
    ager.age(db.dir().file("ACM.DBF"));
  }
}


// The account files are read whole through the engine's file layer: every
// record once, in order, across blocks; a file that reads short (a disk
// fault, a file cut by another program) gives no copy.
TEST(AccountsInMemory, RecordsAreReadWholeThroughTheFileLayer) {
  testsupport::TempDir dir;
  const std::string path = dir.file("R.DBF");
  ASSERT_TRUE(rt::dbf::Table::Create(path, {{"NR", 'N', 6, 0}}).ok());
  std::unique_ptr<rt::dbf::Table> t;
  ASSERT_TRUE(rt::dbf::Table::Open(path, {}, &t).ok());
  constexpr uint32_t kRecords = 5000;  // more than two blocks
  for (uint32_t n = 1; n <= kRecords; ++n) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->putNumber(1, n).ok());
  }
  ASSERT_TRUE(t->flush().ok());
  struct Case {
    const char* what;
    uint32_t count;
    bool shortRead;
    bool ok;
    uint32_t seen;
  };
  const Case cases[] = {
      {"every record", kRecords, false, true, kRecords},
      {"part of the file", 10, false, true, 10},
      {"past the end of the file", kRecords + 1, false, false, 4096},
      {"a read that ends short", kRecords, true, false, 2048},
  };
  for (const Case& c : cases) {
    rt::dbf::FaultPlan plan;
    plan.kind = rt::dbf::FaultPlan::Kind::kShortRead;
    plan.after = c.shortRead ? 1 : 1'000'000;
    plan.pathContains = "R.DBF";
    rt::dbf::SetFaultPlan(&plan);
    uint32_t seen = 0;
    bool inOrder = true;
    const bool ok = contop_parts::ReadRecords(*t, c.count, [&](const char* rec) {
      inOrder = inOrder && rt::dbf::ParseDbfNumber(std::string_view(rec + 1, 6)) == ++seen;
      return true;
    });
    rt::dbf::SetFaultPlan(nullptr);
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(seen, c.seen) << c.what;
    EXPECT_TRUE(inOrder) << c.what;
    EXPECT_GT(plan.reads, 0) << c.what << ": not read through the file layer";
  }
}

// The field positions kept for cbal, cont and acm belong to one opened
// table: another table opened later, even at the address of one closed,
// has its own.
TEST(AccountsInMemory, FieldPositionsBelongToTheTableTheyWereReadFrom) {
  testsupport::TempDir dir;
  auto open = [&](const char* name, const std::vector<rt::dbf::FieldSpec>& fields) {
    std::unique_ptr<rt::dbf::Table> t;
    EXPECT_TRUE(rt::dbf::Table::Create(dir.file(name), fields).ok());
    EXPECT_TRUE(rt::dbf::Table::Open(dir.file(name), {}, &t).ok());
    return t;
  };
  auto first = open("A.DBF", {{"S0DB", 'N', 10, 2}, {"S0CR", 'N', 10, 2}, {"DESCH", 'L', 1, 0}});
  EXPECT_EQ(contop_parts::CbalOf(*first).s0db, 1);
  EXPECT_EQ(contop_parts::ContOf(*first).desch, 3);
  first.reset();
  auto second = open("B.DBF", {{"CONT", 'C', 11, 0}, {"DESCH", 'L', 1, 0}, {"S0CR", 'N', 10, 2}, {"S0DB", 'N', 10, 2}});
  EXPECT_EQ(contop_parts::CbalOf(*second).s0db, 4);
  EXPECT_EQ(contop_parts::CbalOf(*second).s0cr, 3);
  EXPECT_EQ(contop_parts::ContOf(*second).desch, 2);
}

}  // namespace
}  // namespace app
