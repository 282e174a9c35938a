// Index keys compiled through the expression language against the fixed
// built-in key forms: building the index of CODS + CODR over a 200,000-record
// table both ways (the ratio is the cost of evaluating the compiled block
// per record), and a filter from text scanned over the whole table.
#include <benchmark/benchmark.h>

#include "bench_tables.hpp"

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/key_expr.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/registry.hpp"

using namespace rt::dbf;

namespace {

constexpr int kRecords = 200000;

std::string Dir() { return std::filesystem::temp_directory_path().string(); }

Table& BenchTable() {
  static std::unique_ptr<Table> table = [] {
    rt::xpr::registerRuntimeFunctions();
    registerTableFunctions();
    return benchtables::MakeCodeTable("ytav_bench_keyexpr.DBF", kRecords);
  }();
  return *table;
}

template <class Evaluator>
void BuildWith(benchmark::State& state) {
  Table& t = BenchTable();
  Evaluator ev;
  for (auto _ : state) {
    std::unique_ptr<NtxIndex> idx;
    Status st = NtxIndex::Create(Dir() + "/ytav_bench_keyexpr.NTX", t, "CODS + CODR", ev, false, &idx);
    if (!st.ok()) state.SkipWithError(st.message.c_str());
  }
  state.counters["records/s"] = benchmark::Counter(double(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
}
void BM_BuildBuiltinKey(benchmark::State& state) { BuildWith<BuiltinKeyEvaluator>(state); }
void BM_BuildCompiledKey(benchmark::State& state) { BuildWith<ExpressionKeyEvaluator>(state); }

void BM_ScanWithTextFilter(benchmark::State& state) {
  Table& t = BenchTable();
  t.closeIndexes();
  setFilterText(t, "VAL > 50000 .AND. CODS == 'A1'");
  for (auto _ : state) {
    int n = 0;
    for (t.goTop(); !t.eof(); t.skip()) ++n;
    benchmark::DoNotOptimize(n);
  }
  t.clearFilter();
  state.counters["records/s"] = benchmark::Counter(double(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_BuildBuiltinKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildCompiledKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanWithTextFilter)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
