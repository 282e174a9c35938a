// The index paths a station uses all day, each against its yardstick:
// appending with two indexes (exclusive and shared, with the index page
// writes per append), random seeks that read the record found, a walk of
// the whole table in key order, a walk over one long run of equal keys, and
// an index build against std::sort of the same keys plus one read of the file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_tables.hpp"
#include "runtime/dbf/file.hpp"
#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"

using namespace rt::dbf;
using benchtables::Must;

namespace {

constexpr int kRecords = 100000;

std::string TempPath(const std::string& name) { return (std::filesystem::temp_directory_path() / name).string(); }

std::unique_ptr<Table> OpenTable(const std::string& path, bool shared) {
  std::unique_ptr<Table> t;
  OpenOptions o;
  o.shared = shared;
  Must(Table::Open(path, o, &t));
  return t;
}

void Attach(Table& t, const std::string& ntx, const char* key, bool create) {
  BuiltinKeyEvaluator ev;
  std::unique_ptr<NtxIndex> idx;
  Status st = create ? NtxIndex::Create(ntx, t, key, ev, false, &idx) : NtxIndex::Open(ntx, t, ev, &idx);
  Must(st);
  Must(t.attachIndex(std::move(idx)));
}

// range(0) appends to an empty table with indexes on CODS + CODR and on
// CODR; range(1) = 1 for a shared open (each append unlocked at once).
void BM_AppendWithTwoIndexes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool shared = state.range(1) != 0;
  std::string dbf = TempPath("ytav_bench_app.DBF");
  double writes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Must(Table::Create(dbf, {{"CODS", 'C', 4, 0}, {"CODR", 'C', 8, 0}, {"VAL", 'N', 12, 2}}));
    auto t = OpenTable(dbf, shared);
    Attach(*t, TempPath("ytav_bench_app1.NTX"), "CODS + CODR", true);
    Attach(*t, TempPath("ytav_bench_app2.NTX"), "CODR", true);
    std::mt19937 rng(1);
    char b[16];
    FaultPlan count;
    count.pathContains = ".NTX";  // the index writes only
    SetFaultPlan(&count);
    state.ResumeTiming();
    for (int i = 1; i <= n; ++i) {
      Must(t->appendBlank());
      std::snprintf(b, sizeof b, "A%03u", static_cast<unsigned>(rng() % 997));
      Must(t->putString(1, b));
      std::snprintf(b, sizeof b, "%08u", static_cast<unsigned>(rng() % 100000000));
      Must(t->putString(2, b));
      Must(t->putNumber(3, i * 0.5));
      if (shared) Must(t->unlock());
    }
    Must(t->flush());
    state.PauseTiming();
    SetFaultPlan(nullptr);
    writes = static_cast<double>(count.writes);
    Must(t->close());
    state.ResumeTiming();
  }
  // Page and header writes of both indexes together, per append.
  state.counters["ntx_writes/append"] = writes / n;
  state.counters["appends/s"] = benchmark::Counter(double(n) * state.iterations(), benchmark::Counter::kIsRate);
}

Table& SeekTable(bool shared) {
  static std::string dbf = [] {
    auto t = benchtables::MakeCodeTable("ytav_bench_paths.DBF", kRecords);
    BuiltinKeyEvaluator ev;
    std::unique_ptr<NtxIndex> idx;
    Must(NtxIndex::Create(TempPath("ytav_bench_paths.NTX"), *t, "CODS + CODR", ev, false, &idx));
    std::string p = t->path();
    Must(t->close());
    return p;
  }();
  // One open at a time: an exclusive open shuts out a shared one.
  static std::unique_ptr<Table> t;
  static bool openShared = false;
  if (!t || openShared != shared) {
    if (t) Must(t->close());
    t = OpenTable(dbf, shared);
    openShared = shared;
    Attach(*t, TempPath("ytav_bench_paths.NTX"), "CODS + CODR", false);
  }
  return *t;
}

void BM_RandomSeekReadingTheRecord(benchmark::State& state) {
  Table& t = SeekTable(state.range(0) != 0);
  std::mt19937 rng(2);
  char b[16];
  int64_t found = 0;
  for (auto _ : state) {
    std::snprintf(b, sizeof b, "A%03u", static_cast<unsigned>(rng() % 997));
    t.seek(b, false);
    if (t.found()) found += static_cast<int64_t>(t.getNumber(3));
  }
  benchmark::DoNotOptimize(found);
  state.counters["seeks/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WalkInKeyOrder(benchmark::State& state) {
  Table& t = SeekTable(false);
  int64_t n = 0;
  for (auto _ : state) {
    for (t.goTop(); !t.eof(); t.skip(1)) ++n;
  }
  state.counters["records/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}

// 40,000 records of one key, walked in index order.
void BM_WalkEqualKeys(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::string dbf = TempPath("ytav_bench_eq.DBF");
  Must(Table::Create(dbf, {{"K", 'C', 6, 0}, {"V", 'N', 6, 0}}));
  {
    auto t = OpenTable(dbf, false);
    for (int i = 1; i <= n; ++i) {
      Must(t->appendBlank());
      Must(t->putString(1, "SAME"));
      Must(t->putNumber(2, i));
    }
    Attach(*t, TempPath("ytav_bench_eq.NTX"), "K", true);
    Must(t->close());
  }
  auto t = OpenTable(dbf, false);
  Attach(*t, TempPath("ytav_bench_eq.NTX"), "K", false);
  int64_t seen = 0;
  for (auto _ : state) {
    for (t->goTop(); !t->eof(); t->skip(1)) ++seen;
  }
  state.counters["records/s"] = benchmark::Counter(double(seen), benchmark::Counter::kIsRate);
}

Table& BuildTable() {
  static std::unique_ptr<Table> t = benchtables::MakeCodeTable("ytav_bench_build.DBF", 1000000);
  return *t;
}

// Index build of a C12 key (arg 0) or of the N12.2 field (arg 1).
void BM_BuildIndex(benchmark::State& state) {
  Table& t = BuildTable();
  BuiltinKeyEvaluator ev;
  const char* key = state.range(0) ? "VAL" : "CODS + CODR";
  for (auto _ : state) {
    std::unique_ptr<NtxIndex> idx;
    Status st = NtxIndex::Create(TempPath("ytav_bench_build.NTX"), t, key, ev, false, &idx);
    if (!st.ok()) state.SkipWithError(st.message.c_str());
  }
}

// The yardstick of the build: the same keys (collected outside the timing)
// sorted with std::sort, plus one read of the whole file.
void BM_SortKeysPlusOneRead(benchmark::State& state) {
  Table& t = BuildTable();
  std::vector<std::pair<std::string, uint32_t>> keys;
  for (uint32_t r = 1; r <= t.recCount(); ++r) {
    t.goTo(r);
    std::string k = state.range(0) ? NumericKey(t.getNumber(3), 12, 2)
                                   : std::string(t.getString(1)) + std::string(t.getString(2));
    keys.emplace_back(std::move(k), r);
  }
  std::vector<char> file;
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = keys;
    state.ResumeTiming();
    std::FILE* fp = std::fopen(t.path().c_str(), "rb");
    file.resize(std::filesystem::file_size(t.path()));
    size_t got = fp ? std::fread(file.data(), 1, file.size(), fp) : 0;
    if (fp) std::fclose(fp);
    benchmark::DoNotOptimize(got);
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
  }
}

}  // namespace

BENCHMARK(BM_AppendWithTwoIndexes)->Args({kRecords, 0})->Args({kRecords, 1})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RandomSeekReadingTheRecord)->Arg(0)->Arg(1);
BENCHMARK(BM_WalkInKeyOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkEqualKeys)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortKeysPlusOneRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
