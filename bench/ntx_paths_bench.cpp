// The index paths a station uses all day, each against its yardstick, on a
// table of a million 80-byte records: appending with two indexes (to an
// empty table and to the large one, exclusive and shared, with the index
// page writes per append), five processes appending to one shared table at
// once (with the pages each index lost), random seeks that read the record
// found, a walk of the whole table in key order, a walk over one long run of
// equal keys, a walk of a ledger in date order, and index builds of a
// character and an amount key against std::sort of the same keys plus one
// read of the file.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_tables.hpp"
#include "runtime/dbf/file.hpp"
#include "runtime/dbf/format.hpp"
#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/key_expr.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"

using namespace rt::dbf;
using benchtables::Must;

namespace {

constexpr int kRecords = 100000;
constexpr int kLargeRecords = 1000000;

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

// A ledger-like table: CODS C4 ("A" + 3 digits, 997 values), CODR C10 (10
// random digits), VAL N15.2 (amounts in cents, spread over six orders of
// magnitude, one in ten negative), DATA D8 and EXPL C42: 80-byte records.
const std::vector<FieldSpec> kLedgerFields = {
    {"CODS", 'C', 4, 0}, {"CODR", 'C', 10, 0}, {"VAL", 'N', 15, 2}, {"DATA", 'D', 8, 0}, {"EXPL", 'C', 42, 0}};

// Fills the current (appended) record of a ledger-like table.
void FillLedgerRecord(Table& t, std::mt19937& rng, uint32_t row) {
  char b[24];
  std::snprintf(b, sizeof b, "A%03u", static_cast<unsigned>(rng() % 997));
  Must(t.putString(1, b));
  std::snprintf(b, sizeof b, "%05u%05u", static_cast<unsigned>(rng() % 100000), static_cast<unsigned>(rng() % 100000));
  Must(t.putString(2, b));
  const uint64_t scale = uint64_t(1) << (rng() % 27);  // up to about 1,300,000.00
  double cents = static_cast<double>(rng() % (scale * 100 + 1));
  if (rng() % 10 == 0) cents = -cents;
  Must(t.putNumber(3, cents / 100));
  Must(t.putDate(4, 2460311 + static_cast<int32_t>(rng() % 366)));
  std::snprintf(b, sizeof b, "Document %u", row);
  Must(t.putString(5, b));
}

// The million-record table with its two indexes (CODS + CODR, CODR), made
// once in the temporary directory and kept there for the next runs (only
// ever read, or copied); returns the table's path. The indexes are beside it.
const std::string& LargeTable() {
  static const std::string dbf = [] {
    std::string p = TempPath("ytav_bench_large.DBF");
    if (std::filesystem::exists(TempPath("ytav_bench_large2.NTX"))) {
      std::unique_ptr<Table> t;
      OpenOptions o;
      o.shared = false;
      if (Table::Open(p, o, &t).ok() && t->recCount() == kLargeRecords && t->recordLen() == 80 && t->close().ok())
        return p;
    }
    std::filesystem::remove(TempPath("ytav_bench_large2.NTX"));
    Must(Table::Create(p, kLedgerFields));
    auto t = OpenTable(p, false);
    std::mt19937 rng(1);
    for (uint32_t i = 1; i <= kLargeRecords; ++i) {
      Must(t->appendBlank());
      FillLedgerRecord(*t, rng, i);
    }
    Must(t->flush());
    Attach(*t, TempPath("ytav_bench_large1.NTX"), "CODS + CODR", true);
    Attach(*t, TempPath("ytav_bench_large2.NTX"), "CODR", true);
    Must(t->close());
    return p;
  }();
  return dbf;
}

// A fresh copy of the large table and its indexes under the name `copy`
// (copy.DBF, copy1.NTX, copy2.NTX), or an empty table of the same fields
// with new indexes when empty; opened and attached.
std::unique_ptr<Table> WorkTable(const std::string& copy, bool empty, bool shared) {
  namespace fs = std::filesystem;
  const std::string dbf = TempPath(copy + ".DBF");
  const std::string ntx1 = TempPath(copy + "1.NTX"), ntx2 = TempPath(copy + "2.NTX");
  if (empty) {
    Must(Table::Create(dbf, kLedgerFields));
  } else {
    fs::copy_file(LargeTable(), dbf, fs::copy_options::overwrite_existing);
    fs::copy_file(TempPath("ytav_bench_large1.NTX"), ntx1, fs::copy_options::overwrite_existing);
    fs::copy_file(TempPath("ytav_bench_large2.NTX"), ntx2, fs::copy_options::overwrite_existing);
  }
  auto t = OpenTable(dbf, shared);
  Attach(*t, ntx1, "CODS + CODR", empty);
  Attach(*t, ntx2, "CODR", empty);
  return t;
}

// Appends n ledger records, each unlocked at once when shared.
void AppendLedgerRecords(Table& t, int n, bool shared, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int i = 1; i <= n; ++i) {
    Must(t.appendBlank());
    FillLedgerRecord(t, rng, static_cast<uint32_t>(i));
    if (shared) Must(t.unlock());
  }
}

// 100,000 appends with indexes on CODS + CODR and on CODR: range(0) = 1 to
// the million-record table, 0 to an empty one; range(1) = 1 for a shared
// open (each append unlocked at once).
void BM_AppendWithTwoIndexes(benchmark::State& state) {
  const int n = kRecords;
  const bool large = state.range(0) != 0;
  const bool shared = state.range(1) != 0;
  double writes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto t = WorkTable("ytav_bench_app", !large, shared);
    FaultPlan count;
    count.pathContains = ".NTX";  // the index writes only
    SetFaultPlan(&count);
    state.ResumeTiming();
    AppendLedgerRecords(*t, n, shared, 5);
    // The close is part of the work: an exclusive open writes the pages it
    // kept changed then.
    Must(t->close());
    state.PauseTiming();
    SetFaultPlan(nullptr);
    writes = static_cast<double>(count.writes);
    t.reset();
    state.ResumeTiming();
  }
  // Page and header writes of both indexes together, per append, those at
  // the close included.
  state.counters["ntx_writes/append"] = writes / n;
  state.counters["appends/s"] = benchmark::Counter(double(n) * state.iterations(), benchmark::Counter::kIsRate);
}

// The large table with its CODS + CODR index, for seeks and walks.
Table& SeekTable(bool shared) {
  const std::string& dbf = LargeTable();
  // One open at a time: an exclusive open shuts out a shared one.
  static std::unique_ptr<Table> t;
  static bool openShared = false;
  if (!t || openShared != shared) {
    if (t) Must(t->close());
    t = OpenTable(dbf, shared);
    openShared = shared;
    Attach(*t, TempPath("ytav_bench_large1.NTX"), "CODS + CODR", false);
  }
  return *t;
}

// Seeks of the whole key of records picked at random over the table (the
// keys read outside the timing), each reading the record found; range(0) = 1
// for a shared open.
void BM_RandomSeekReadingTheRecord(benchmark::State& state) {
  Table& t = SeekTable(state.range(0) != 0);
  std::mt19937 rng(2);
  std::vector<std::string> keys(100000);
  for (std::string& k : keys) {
    t.goTo(1 + static_cast<uint32_t>(rng() % t.recCount()));
    k = std::string(t.getString(1)) + std::string(t.getString(2));
  }
  size_t next = 0;
  int64_t found = 0;
  for (auto _ : state) {
    t.seek(keys[next++ % keys.size()], false);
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

// Pages of an index file as another program sees them: in the tree from the
// header's root, on the free list from the header's head (the link in the
// first four bytes of a page otherwise zero, or in the child pointer of the
// first item of a page without keys), or neither: lost to reuse.
int64_t UnreferencedPages(const std::string& path) {
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) return -1;
  std::string b(std::filesystem::file_size(path), '\0');
  size_t got = std::fread(b.data(), 1, b.size(), fp);
  std::fclose(fp);
  if (got != b.size() || b.size() < 1024) return -1;
  auto u16 = [&](size_t at) { return rt::dbf::format::GetU16(reinterpret_cast<const uint8_t*>(&b[at])); };
  auto u32 = [&](size_t at) { return rt::dbf::format::GetU32(reinterpret_cast<const uint8_t*>(&b[at])); };
  std::set<uint32_t> seen;
  std::vector<uint32_t> todo = {u32(4)};
  while (!todo.empty()) {
    uint32_t page = todo.back();
    todo.pop_back();
    if (page == 0 || page % 1024 || page + 1024 > b.size() || !seen.insert(page).second) return -1;
    for (int i = 0; i <= u16(page); ++i)
      if (uint32_t child = u32(page + u16(page + 2 + 2 * size_t(i)))) todo.push_back(child);
  }
  for (uint32_t page = u32(8); page != 0;) {
    if (page % 1024 || page + 1024 > b.size() || !seen.insert(page).second) return -1;
    bool rest = std::all_of(b.begin() + page + 4, b.begin() + page + 1024, [](char c) { return c == 0; });
    page = rest ? u32(page) : u32(page + u16(page + 2));
  }
  return static_cast<int64_t>(b.size() / 1024 - 1 - seen.size());
}

// A ledger of 200,000 records entered day by day (548 a day, accounts in
// any order), walked in the order of DTOS(DATA) + CODS: the records of a day
// lie near each other in the file but are met out of file order. range(0) =
// 1 for a shared open.
void BM_WalkNearRecords(benchmark::State& state) {
  constexpr int kN = 200000, kPerDay = 548;
  const std::string dbf = TempPath("ytav_bench_days.DBF"), ntx = TempPath("ytav_bench_days.NTX");
  {
    Must(Table::Create(dbf, kLedgerFields));
    auto t = OpenTable(dbf, false);
    std::mt19937 rng(3);
    for (int i = 0; i < kN; ++i) {
      Must(t->appendBlank());
      FillLedgerRecord(*t, rng, static_cast<uint32_t>(i + 1));
      Must(t->putDate(4, 2460311 + i / kPerDay));
    }
    Attach(*t, ntx, "DTOS(DATA)+CODS", true);
    Must(t->close());
  }
  auto t = OpenTable(dbf, state.range(0) != 0);
  Attach(*t, ntx, "DTOS(DATA)+CODS", false);
  int64_t seen = 0;
  for (auto _ : state) {
    for (t->goTop(); !t->eof(); t->skip(1)) ++seen;
  }
  if (seen != int64_t(kN) * state.iterations()) state.SkipWithError("the walk missed records");
  state.counters["records/s"] = benchmark::Counter(double(seen), benchmark::Counter::kIsRate);
}

// range(0) processes (five, or one alone) append 20,000 records each to one
// shared copy of the large table with its two indexes. Counted after: the
// pages each index lost (neither in the tree nor on the free list), whether
// both indexes hold every record, and, per append, what the writers did
// under the index update locks (NtxLockProbe): the time each lock was held
// (both indexes together), waited for, and held two at once, the time in
// page reads under them, and those reads by why the cache lacked the page.
void BM_WritersSharedAppends(benchmark::State& state) {
  const int writers = static_cast<int>(state.range(0));
  constexpr int kEach = 20000;
  int64_t lost1 = 0, lost2 = 0, keysOk = 0;
  NtxLockProbe sum;
  for (auto _ : state) {
    state.PauseTiming();
    WorkTable("ytav_bench_five", false, true).reset();
    sum = {};
    state.ResumeTiming();
    std::vector<pid_t> pids;
    std::vector<int> pipes;
    for (int w = 0; w < writers; ++w) {
      int fds[2];
      if (pipe(fds) != 0) std::abort();
      pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        NtxLockProbe probe;
        NtxIndex::SetLockProbe(&probe);
        auto t = OpenTable(TempPath("ytav_bench_five.DBF"), true);
        Attach(*t, TempPath("ytav_bench_five1.NTX"), "CODS + CODR", false);
        Attach(*t, TempPath("ytav_bench_five2.NTX"), "CODR", false);
        AppendLedgerRecords(*t, kEach, true, 100 + static_cast<uint32_t>(w));
        Must(t->close());
        NtxIndex::SetLockProbe(nullptr);
        if (write(fds[1], &probe, sizeof probe) != static_cast<ssize_t>(sizeof probe)) _exit(1);
        _exit(0);
      }
      if (pid < 0) std::abort();
      close(fds[1]);
      pids.push_back(pid);
      pipes.push_back(fds[0]);
    }
    bool allOk = true;
    for (size_t i = 0; i < pids.size(); ++i) {
      NtxLockProbe p;
      allOk = allOk && read(pipes[i], &p, sizeof p) == static_cast<ssize_t>(sizeof p);
      close(pipes[i]);
      int status = 0;
      waitpid(pids[i], &status, 0);
      allOk = allOk && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      sum.updates += p.updates;
      sum.heldNs += p.heldNs;
      sum.waitNs += p.waitNs;
      sum.bothNs += p.bothNs;
      sum.readNs += p.readNs;
      sum.readsLogged += p.readsLogged;
      sum.readsDropped += p.readsDropped;
      sum.readsEvicted += p.readsEvicted;
      sum.readsNew += p.readsNew;
      sum.readsFree += p.readsFree;
      sum.readsBefore += p.readsBefore;
    }
    state.PauseTiming();
    if (!allOk) state.SkipWithError("a writer failed");
    lost1 = UnreferencedPages(TempPath("ytav_bench_five1.NTX"));
    lost2 = UnreferencedPages(TempPath("ytav_bench_five2.NTX"));
    auto t = OpenTable(TempPath("ytav_bench_five.DBF"), false);
    Attach(*t, TempPath("ytav_bench_five1.NTX"), "CODS + CODR", false);
    Attach(*t, TempPath("ytav_bench_five2.NTX"), "CODR", false);
    keysOk = 1;
    for (int o = 1; o <= 2; ++o) {
      std::vector<NtxIndex::Entry> all;
      Must(t->index(o)->all(&all));
      if (all.size() != t->recCount() || !std::is_sorted(all.begin(), all.end(), [](const auto& x, const auto& y) {
            return x.key < y.key;
          }))
        keysOk = 0;
    }
    Must(t->close());
    state.ResumeTiming();
  }
  const double appends = double(writers) * kEach;
  state.counters["lost_pages_1"] = static_cast<double>(lost1);
  state.counters["lost_pages_2"] = static_cast<double>(lost2);
  state.counters["keys_ok"] = static_cast<double>(keysOk);
  state.counters["held_us/append"] = double(sum.heldNs) / 1000 / appends;
  state.counters["both_us/append"] = double(sum.bothNs) / 1000 / appends;
  state.counters["wait_us/append"] = double(sum.waitNs) / 1000 / appends;
  state.counters["read_us/append"] = double(sum.readNs) / 1000 / appends;
  state.counters["rd_logged"] = double(sum.readsLogged) / appends;
  state.counters["rd_dropped"] = double(sum.readsDropped) / appends;
  state.counters["rd_evicted"] = double(sum.readsEvicted) / appends;
  state.counters["rd_new"] = double(sum.readsNew) / appends;
  state.counters["rd_free"] = double(sum.readsFree) / appends;
  state.counters["rd_before"] = double(sum.readsBefore) / appends;
  state.counters["locks/append"] = double(sum.updates) / appends;
}

// The large table opened exclusively for the builds (the seeks' handle: a
// second exclusive open would be refused).
Table& BuildTable() { return SeekTable(false); }

// Index build of the C14 key CODS + CODR (range(0) = 0) or of the N15.2
// amount VAL (1), compiled by the fixed-form evaluator (range(1) = 0) or by
// the expression language (1), as INDEX ON does.
void BM_BuildIndex(benchmark::State& state) {
  Table& t = BuildTable();
  BuiltinKeyEvaluator builtin;
  KeyEvaluator& ev = state.range(1) ? DefaultKeyEvaluator() : builtin;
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
    std::string k = state.range(0) ? NumericKey(t.getNumber(3), 15, 2)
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

BENCHMARK(BM_AppendWithTwoIndexes)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_WritersSharedAppends)->Arg(5)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RandomSeekReadingTheRecord)->Arg(0)->Arg(1)->Iterations(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkInKeyOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkEqualKeys)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkNearRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortKeysPlusOneRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildIndex)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(3);
