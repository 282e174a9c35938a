// Full sequential scan of a 1,000,000-record table reading every field of
// every record (character bytes, numbers, dates, logicals), in an exclusive
// open (page-buffered) and a shared one (every record re-read from the file),
// against a raw sequential read of the same file in 64 KB blocks. Compare the
// records/s counters: scan / raw read is the engine's overhead, and the
// shared scan should stay within 3x of the exclusive one (it reads blocks
// ahead too). The random benchmarks go to 100,000 records picked at random and
// read one field each, exclusive and shared: an open must not read a block
// ahead for each of them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_tables.hpp"
#include "runtime/dbf/codec.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/dates.hpp"

using namespace rt::dbf;

namespace {

constexpr int kRecords = 1000000;

const std::string& TablePath() {
  static std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / "ytav_bench_scan.DBF").string();
    if (std::filesystem::exists(p)) std::filesystem::remove(p);
    benchtables::Must(Table::Create(p, {{"CODS", 'C', 4, 0}, {"CODR", 'C', 4, 0}, {"TIP", 'C', 1, 0}, {"VAL", 'N', 15, 2},
                      {"DATA", 'D', 8, 0}, {"DESCH", 'L', 1, 0}, {"NB_UPD", 'N', 3, 0}}));
    std::unique_ptr<Table> t;
    OpenOptions o;
    o.shared = false;
    benchtables::Must(Table::Open(p, o, &t));
    // Records are written as raw bytes through one buffer: building the file
    // is not what is measured.
    int recLen = t->recordLen();
    t.reset();
    std::vector<char> rec(static_cast<size_t>(recLen));
    std::string data;
    data.reserve(size_t(kRecords) * recLen + 1);
    char num[32], date[8];
    for (int i = 1; i <= kRecords; ++i) {
      std::string r = " ";
      char b[16];
      std::snprintf(b, sizeof b, "A%03d", i % 37);
      r += b;
      std::snprintf(b, sizeof b, "%04d", i % 10000);
      r += b;
      r += i % 7 ? "D" : " ";
      FormatDbfNumber(i * 12.34 - 20000, 15, 2, num);
      r.append(num, 15);
      FormatDbfDate(rt::xpr::julianFromCivil(2024, 1, 1) + i % 400, date);
      r.append(date, 8);
      r += i % 2 ? "F" : "T";
      FormatDbfNumber(i % 1000, 3, 0, num);
      r.append(num, 3);
      data += r;
    }
    data += '\x1A';
    int fd = ::open(p.c_str(), O_RDWR);
    char head[32];
    ::pread(fd, head, 32, 0);
    uint32_t n = kRecords;
    std::memcpy(head + 4, &n, 4);
    ::pwrite(fd, head, 32, 0);
    uint16_t headerLen;
    std::memcpy(&headerLen, head + 8, 2);
    ::pwrite(fd, data.data(), data.size(), headerLen);
    ::close(fd);
    return p;
  }();
  return path;
}

// The benchmark table opened read-only; null (the benchmark skipped) when
// the open fails.
std::unique_ptr<Table> OpenForReading(benchmark::State& state, bool shared) {
  std::unique_ptr<Table> t;
  OpenOptions o;
  o.shared = shared;
  o.readOnly = true;
  if (!Table::Open(TablePath(), o, &t).ok()) state.SkipWithError("open failed");
  return t;
}

void Scan(benchmark::State& state, bool shared) {
  std::unique_ptr<Table> t = OpenForReading(state, shared);
  if (!t) return;
  int64_t records = 0;
  for (auto _ : state) {
    double sum = 0;
    size_t bytes = 0;
    for (t->goTop(); !t->eof(); t->skip()) {
      bytes += t->getString(1).size() + t->getString(2).size() + t->getString(3).size();
      sum += t->getNumber(4) + t->getDate(5) + (t->getLogical(6) ? 1 : 0) + t->getNumber(7);
      ++records;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

void BM_ScanExclusive(benchmark::State& state) { Scan(state, false); }
void BM_ScanShared(benchmark::State& state) { Scan(state, true); }

void RandomGoTo(benchmark::State& state, bool shared) {
  std::unique_ptr<Table> t = OpenForReading(state, shared);
  if (!t) return;
  std::mt19937 rng(7);
  std::vector<uint32_t> recs(100000);
  for (uint32_t& r : recs) r = static_cast<uint32_t>(rng() % kRecords) + 1;
  int64_t records = 0;
  for (auto _ : state) {
    double sum = 0;
    for (uint32_t r : recs) {
      t->goTo(r);
      sum += t->getNumber(4);
    }
    benchmark::DoNotOptimize(sum);
    records += static_cast<int64_t>(recs.size());
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

void BM_RandomGoToExclusive(benchmark::State& state) { RandomGoTo(state, false); }
void BM_RandomGoToShared(benchmark::State& state) { RandomGoTo(state, true); }

void BM_RawSequentialRead(benchmark::State& state) {
  const std::string& p = TablePath();
  int64_t records = 0;
  std::vector<char> buf(64 * 1024);
  for (auto _ : state) {
    int fd = ::open(p.c_str(), O_RDONLY);
    uint64_t x = 0;
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) x += static_cast<unsigned char>(buf[static_cast<size_t>(n - 1)]);
    ::close(fd);
    benchmark::DoNotOptimize(x);
    records += kRecords;
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_RawSequentialRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanExclusive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanShared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomGoToExclusive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomGoToShared)->Unit(benchmark::kMillisecond);
