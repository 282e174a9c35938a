// The rates' screen driven with keys on the headless console: a selective
// delete whose write the disk refuses is told, never taken for done.
#include "catalogues/cschform.hpp"

#include <gtest/gtest.h>

#include "lib/catalogues/bnr_fixture.hpp"
#include "runtime/dbf/file.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/registry.hpp"

namespace {

using namespace bnrtest;
namespace key = rt::term::key;

class RatesScreenTest : public BankWorld {
 protected:
  void SetUp() override {
    World::SetUp();
    build();
  }
  void TearDown() override {
    rt::dbf::SetFaultPlan(nullptr);
    rt::xpr::setErrorHandler(Value());
    BankWorld::TearDown();
  }

  // Runs Stergere / selectiva, answered Da, while every write to csch fails.
  // Each key comes a moment after the one before: a message clears the keys
  // already typed, as a user's type-ahead, and the screen would then wait
  // for a key forever.
  void refusedSelectiveDelete() {
    for (int k : {key::kRight, key::kRight, key::kEnter, key::kDown, key::kEnter, key::kLeft, key::kEnter, key::kEsc,
                  key::kEsc, key::kEsc})
      backend_->pushKey(k, 20);
    static rt::dbf::FaultPlan plan;
    plan = {};
    plan.kind = rt::dbf::FaultPlan::Kind::kFailWrite;
    plan.pathContains = "CSCH.DBF";
    rt::dbf::SetFaultPlan(&plan);
    // The disk comes back when asked for: a retry then writes.
    rt::xpr::registerFunction("DISK_BACK", [](rt::xpr::Args&) {
      rt::dbf::SetFaultPlan(nullptr);
      return Value();
    });
    try {
      catalogues::exchangeRatesOp(Value());
    } catch (const startup::ProgramEnd& e) {
      endCode_ = e.exitCode;
    }
    rt::dbf::SetFaultPlan(nullptr);
    EXPECT_TRUE(plan.hit) << backend_->screenText();
  }

  // The messages shown (the fixture runs in batch mode, which lists them).
  static std::string messages() {
    std::string out;
    for (const Value& line : *rt::xpr::callFunction("Y_MESBAT", std::vector<Value>{}).arr()) out += line.str() + "|";
    return out;
  }

  int endCode_ = -1;
};

// The programs' own error handler ends the run on a storage write error.
TEST_F(RatesScreenTest, ARefusedSelectiveDeleteEndsAsAStorageErrorAndDeletesNothing) {
  const auto eur = rows("EUR", 0, day(2100, 1, 1));
  ASSERT_FALSE(eur.empty());
  refusedSelectiveDelete();
  EXPECT_GT(endCode_, 0) << backend_->screenText();
  EXPECT_NE(out_.find("Eroare la scriere"), std::string::npos) << out_;
  EXPECT_EQ(rows("EUR", 0, day(2100, 1, 1)), eur);
}

// A handler that takes the default leaves the screen running: the user is
// told the delete failed, and the rows stay, also once the file is closed.
TEST_F(RatesScreenTest, ARefusedSelectiveDeleteTakenByDefaultSaysSoAndDeletesNothing) {
  const auto eur = rows("EUR", 0, day(2100, 1, 1));
  const auto usd = rows("USD", 0, day(2100, 1, 1));
  rt::xpr::setErrorHandler(rt::xpr::compileBlock("{|e| e:canDefault := .T., .F.}"));
  refusedSelectiveDelete();
  EXPECT_EQ(endCode_, -1) << out_;
  EXPECT_EQ(messages(), "*** Stergere NEREUSITA !|");
  startup::areas().closeAll();
  EXPECT_EQ(rows("EUR", 0, day(2100, 1, 1)), eur);
  EXPECT_EQ(rows("USD", 0, day(2100, 1, 1)), usd);
}

// The user retries once the disk is back: every row the browse showed is
// deleted, not only the one written last (a row left behind on a move used
// to lose its delete without a word).
TEST_F(RatesScreenTest, ARetriedSelectiveDeleteDeletesEveryRow) {
  ASSERT_FALSE(rows("EUR", 0, day(2100, 1, 1)).empty());
  rt::xpr::setErrorHandler(rt::xpr::compileBlock("{|e| DISK_BACK(), e:canRetry := .T., .T.}"));
  refusedSelectiveDelete();
  EXPECT_EQ(endCode_, -1) << out_;
  EXPECT_EQ(messages(), "");
  startup::areas().closeAll();
  EXPECT_EQ(rows("EUR", 0, day(2100, 1, 1)), std::vector<RateRow>{});
  EXPECT_EQ(rows("USD", 0, day(2100, 1, 1)), std::vector<RateRow>{});
}

}  // namespace
