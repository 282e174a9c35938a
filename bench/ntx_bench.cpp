// NTX index over a 1,000,000-record table: building the index of
// CODS + CODR (sort, then pages written bottom-up) against std::sort of the
// same keys in memory (the keys collected once outside the timing), and
// random seeks per second on the built index.
#include <benchmark/benchmark.h>

#include "bench_tables.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"

using namespace rt::dbf;

namespace {

// All three benchmarks work on one table, made on the first call of BenchTable() and kept for the
// whole process. Each calls it before its timing loop, so making the table is never timed.
// Collecting keys moves the table's current record, and each index benchmark writes its own NTX
// file in the temporary directory.
constexpr int kRecords = 1000000;

std::string Dir() { return std::filesystem::temp_directory_path().string(); }

Table& BenchTable() {
  static std::unique_ptr<Table> table = [] {
    return benchtables::MakeCodeTable("ytav_bench_ntx.DBF", kRecords);
  }();
  return *table;
}

void BM_BuildIndex(benchmark::State& state) {
  Table& t = BenchTable();
  BuiltinKeyEvaluator ev;
  for (auto _ : state) {
    std::unique_ptr<NtxIndex> idx;
    // The index object dies at the end of each pass, so its destruction is timed along with the
    // build.
    Status st = NtxIndex::Create(Dir() + "/ytav_bench_ntx.NTX", t, "CODS + CODR", ev, false, &idx);
    if (!st.ok()) state.SkipWithError(st.message.c_str());
  }
  state.counters["records/s"] = benchmark::Counter(double(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_StdSortSameKeys(benchmark::State& state) {
  Table& t = BenchTable();
  std::vector<std::pair<std::string, uint32_t>> keys;
  // Record numbers start at 1, so the loop includes recCount() itself.
  for (uint32_t r = 1; r <= t.recCount(); ++r) {
    t.goTo(r);
    keys.emplace_back(std::string(t.getString(1)) + std::string(t.getString(2)), r);
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Each pass needs a fresh unsorted copy; sorting the last result again would time already
    // ordered input.
    auto copy = keys;
    state.ResumeTiming();
    // Only the key is compared; the stable sort leaves equal keys in record order.
    std::stable_sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["records/s"] = benchmark::Counter(double(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_RandomSeek(benchmark::State& state) {
  Table& t = BenchTable();
  BuiltinKeyEvaluator ev;
  std::unique_ptr<NtxIndex> idx;
  std::string path = Dir() + "/ytav_bench_seek.NTX";
  if (!NtxIndex::Create(path, t, "CODS + CODR", ev, false, &idx).ok()) return;
  // The fixed seed repeats the same series of keys in each run.
  std::mt19937 rng(2);
  char b[16];
  int64_t seeks = 0, found = 0;
  for (auto _ : state) {
    // The remainder is 0 to 996, so keys run from "A000" to "A996"; 5 gives "A005".
    std::snprintf(b, sizeof b, "A%03u", static_cast<unsigned>(rng() % 997));
    NtxIndex::Entry e;
    bool hit = false, ok = false;
    benchtables::Must(idx->seek(b, false, &e, &hit, &ok));
    found += hit;
    ++seeks;
  }
  benchmark::DoNotOptimize(found);
  state.counters["seeks/s"] = benchmark::Counter(double(seeks), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_StdSortSameKeys)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RandomSeek);
