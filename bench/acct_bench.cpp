// Account functions and ledger turnovers over a large period database
// (5,000 accounts, 1,000,000 ledger lines, generated once per run in a
// temporary directory): every one of the eighteen functions over every
// account; RUL over the whole ledger and for single accounts; and, as the
// yardstick for RUL, one sequential scan of the ledger file reading the same
// fields. Report RUL's whole-ledger time as a ratio to the scan.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "app/formula/contop.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workareas.hpp"
#include "support/acctdb.hpp"

namespace {

constexpr int kAccounts = 5000;
constexpr int kLedgerLines = 1000000;

struct LargeDb {
  std::filesystem::path dir;
  rt::dbf::WorkAreas areas;
  LargeDb() {
    dir = std::filesystem::temp_directory_path() / ("ytav_acct_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    testsupport::GenerateAccountingDb(dir.string(), kAccounts, kLedgerLines, 7);
    testsupport::OpenAccountingDb(areas, dir.string());
    app::InstallFormulaAreas(&areas);
    app::X_SETPERIOD(testsupport::JulianDay(2024, 1, 1), testsupport::JulianDay(2024, 6, 30));
  }
  ~LargeDb() {
    app::InstallFormulaAreas(nullptr);
    areas.closeAll();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

LargeDb& Db() {
  static LargeDb db;
  return db;
}

void BM_EveryAccountFunctionOverAllAccounts(benchmark::State& state) {
  Db();
  double sink = 0;
  for (auto _ : state) {
    for (int a = 0; a < kAccounts; ++a) {
      const std::string code = testsupport::GeneratedAccountCode(a);
      for (int f = 0; f < static_cast<int>(app::AccountFunction::kCount); ++f) {
        sink += app::AccountValue(static_cast<app::AccountFunction>(f), code);
      }
    }
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations() * kAccounts * static_cast<int>(app::AccountFunction::kCount));
}
BENCHMARK(BM_EveryAccountFunctionOverAllAccounts)->Unit(benchmark::kMillisecond);

// "rul 1 = 1": every ledger line, walked in debit order through the index.
void BM_RulWholeLedger(benchmark::State& state) {
  Db();
  double sink = 0;
  for (auto _ : state) sink += app::RUL("1", "1");
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations() * kLedgerLines);
}
BENCHMARK(BM_RulWholeLedger)->Unit(benchmark::kMillisecond);

// The same after every change of the ledger file: the kept sums are read
// again (the first RUL of a session pays this once per period database).
void BM_RulWholeLedgerAfterLedgerChange(benchmark::State& state) {
  LargeDb& db = Db();
  const std::string acm = (db.dir / "ACM.DBF").string();
  double sink = 0;
  // Each pass gets a modification time of its own, counted down from one
  // fixed origin: taken from the clock, two passes within one second would
  // share a time and the second would run with the sums kept.
  const time_t origin = ::time(nullptr) - 3600;
  long stamp = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const struct timespec old = {origin - ++stamp, 0};
    const struct timespec times[2] = {old, old};
    ::utimensat(AT_FDCWD, acm.c_str(), times, 0);
    state.ResumeTiming();
    sink += app::RUL("1", "1");
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations() * kLedgerLines);
}
BENCHMARK(BM_RulWholeLedgerAfterLedgerChange)->Unit(benchmark::kMillisecond);

// The typical formula: one debit account against a group of credit accounts.
void BM_RulOneAccount(benchmark::State& state) {
  Db();
  double sink = 0;
  int a = 0;
  for (auto _ : state) {
    sink += app::RUL(testsupport::GeneratedAccountCode(a), "1");
    a = (a + 1) % kAccounts;
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RulOneAccount);

// The yardstick: one sequential pass over ACM.DBF reading the same fields.
void BM_SequentialLedgerScan(benchmark::State& state) {
  rt::dbf::Table* acm = Db().areas.byAlias("acm");
  const int contdb = acm->fieldPos("CONTDB"), contcr = acm->fieldPos("CONTCR");
  const int luna = acm->fieldPos("LUNA"), val = acm->fieldPos("VAL");
  double sink = 0;
  for (auto _ : state) {
    const int order = acm->order();
    acm->setOrder(0);
    for (acm->goTop(); !acm->eof(); acm->skip(1)) {
      if (acm->getString(contdb)[0] == '1' && acm->getString(contcr)[0] == '1' && acm->getString(luna)[1] <= '6') {
        sink += acm->getNumber(val);
      }
    }
    acm->setOrder(order);
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations() * kLedgerLines);
}
BENCHMARK(BM_SequentialLedgerScan)->Unit(benchmark::kMillisecond);

}  // namespace
