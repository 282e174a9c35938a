// The small accounting database the account-function and formula tests share:
// an asset, a liability and a bifunctional account with amounts over the
// first four months, a unit-kept account, closed accounts with and without
// amounts, a group account without function and a few ledger lines.
#pragma once

#include <memory>

#include "app/formula/contop.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/xpr/memvar.hpp"
#include "support/acctdb.hpp"
#include "support/tempdir.hpp"

namespace apptest {

inline constexpr const char* kSmallAccountingDb = R"(
year 2024
cont 4111 A
cbal 4111 1000 200 d1=100 d2=50 d3=25 c1=10 c2=20 c3=30 d4=7 c4=3
cont 401 P
cbal 401 0 500 d1=100 c1=300 c2=50 d4=40 c4=60
cont 4426 B
cbal 4426 300 100 d1=10 c1=400 c3=5
cont 302 A um=BUC
cbal 302 5 0 um=BUC
cont 231 A inchis
cbal 231 10 0
cont 232 A inchis
cbal 232 0 0
cont 40 -
cbal 40 1 1
cont 5121 A
cbal 5121 0 0
acm 401 5121 1 100
acm 401 5121 2 50.5
acm 4011 5121 3 10
acm 401.01 51211 2 5
acm 401 5121 4 1000
acm 401 4111 1 7
acm 4111 5121 1 3
acm 40 5121 1 999
)";

// A period database in a temporary directory, opened into private work
// areas installed for the formula modules; uninstalled on destruction.
class AccountingDbFixture {
 public:
  explicit AccountingDbFixture(const char* description = kSmallAccountingDb) {
    testsupport::BuildAccountingDb(dir_.path().string(), description);
    testsupport::OpenAccountingDb(areas_, dir_.path().string());
    previous_ = app::InstallFormulaAreas(&areas_);
  }
  ~AccountingDbFixture() {
    app::InstallFormulaAreas(previous_);
    app::X_SETPERIOD(0, 0);
  }
  rt::dbf::WorkAreas& areas() { return areas_; }
  const testsupport::TempDir& dir() const { return dir_; }

 private:
  testsupport::TempDir dir_;
  rt::dbf::WorkAreas areas_;
  rt::dbf::WorkAreas* previous_ = nullptr;
};

}  // namespace apptest
