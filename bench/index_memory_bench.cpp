// Peak memory of a station working with a year's ledger: a generated period
// database of 5,000 accounts and 1,000,000 ledger lines (CONT, CBAL and ACM
// with their four indexes), opened shared (argument 0) or exclusive (1), and
// 100,000 seeks spread over every index plus one walk of each ledger index.
// The work runs in a child process started for each measure, so that its
// peak resident size (the counter peak_rss_MB, the system's high-water
// mark of its memory) is the station's alone; index_cache_MB is what the decoded pages took at the end.
// Compare peak_rss_MB between builds; the time is the child's whole run.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "support/acctdb.hpp"

extern char** environ;

namespace {

namespace dbf = rt::dbf;

constexpr int kAccounts = 5000;
constexpr int kLedgerLines = 1000000;
constexpr int kSeeks = 100000;
constexpr const char* kChildVar = "YTAV_INDEX_MEMORY_CHILD";

void Must(const dbf::Status& st, const std::string& what) {
  if (!st.ok()) throw std::runtime_error(what + ": " + st.message);
}

// The station's work, in the child: returns the cache's bytes at the end.
size_t StationWork(const std::string& dir, bool exclusive) {
  dbf::BuiltinKeyEvaluator ev;
  struct Open {
    const char* table;
    std::vector<const char*> indexes;
  } opens[] = {{"CONT", {"CONT"}}, {"CBAL", {"CBAL"}}, {"ACM", {"ACM1", "ACM2"}}};
  std::vector<std::unique_ptr<dbf::Table>> tables;
  for (const Open& o : opens) {
    std::unique_ptr<dbf::Table> t;
    dbf::OpenOptions options;
    options.shared = !exclusive;
    Must(dbf::Table::Open(dir + "/" + o.table + ".DBF", options, &t), o.table);
    for (const char* name : o.indexes) {
      std::unique_ptr<dbf::NtxIndex> idx;
      Must(dbf::NtxIndex::Open(dir + "/" + name + ".NTX", *t, ev, &idx), name);
      Must(t->attachIndex(std::move(idx)), name);
    }
    tables.push_back(std::move(t));
  }
  std::mt19937 rng(11);
  long found = 0;
  for (int i = 0; i < kSeeks; ++i) {
    dbf::Table& t = *tables[static_cast<size_t>(i % 3)];
    t.setOrder(i % 3 == 2 ? 1 + (i / 3) % 2 : 1);
    t.seek(testsupport::GeneratedAccountCode(static_cast<int>(rng() % kAccounts)), true);
    found += t.found() ? 1 : 0;
  }
  dbf::Table& acm = *tables[2];
  for (int order = 1; order <= 2; ++order) {
    acm.setOrder(order);
    for (acm.goTop(); !acm.eof(); acm.skip(1)) ++found;
  }
  if (found == 0) throw std::runtime_error("nothing found");
  return dbf::NtxIndex::CachedBytes();
}

// A child started with the variable set ("0:dir" or "1:dir") does the work
// in the benchmark's place, tells the cache's bytes and ends.
void ChildWork(const char* v) {
  const std::string arg(v);
  try {
    const size_t cached = StationWork(arg.substr(2), arg[0] == '1');
    // The peak of this process's own memory (the system's figure for the
    // child as its parent sees it counts the parent's, shared until exec).
    long peakKb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld", &peakKb) == 1) break;
      std::fclose(f);
    }
    std::printf("\nCACHED %zu PEAK %ld\n", cached, peakKb);
    std::fflush(stdout);
    std::_Exit(0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::_Exit(1);
  }
}

const std::string& Database() {
  static const std::string dir = [] {
    std::string d =
        (std::filesystem::temp_directory_path() / ("ytav_index_memory_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(d);
    testsupport::GenerateAccountingDb(d, kAccounts, kLedgerLines, 7);
    return d;
  }();
  return dir;
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    std::filesystem::remove_all(
        std::filesystem::temp_directory_path() / ("ytav_index_memory_" + std::to_string(::getpid())), ec);
  }
} cleanup;

void BM_StationPeakMemory(benchmark::State& state) {
  if (const char* v = std::getenv(kChildVar)) ChildWork(v);
  const std::string& dir = Database();
  double rssMb = 0, cacheMb = 0;
  for (auto _ : state) {
    const std::string var = std::string(kChildVar) + "=" + (state.range(0) == 1 ? "1" : "0") + ":" + dir;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(const_cast<char*>(var.c_str()));
    env.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char self[] = "/proc/self/exe";
    char filter[] = "--benchmark_filter=BM_StationPeakMemory/0";
    char* argv[] = {self, filter, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, env.data()) != 0)
      throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t got; (got = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(got));
    ::close(fds[0]);
    const size_t at = out.rfind("CACHED ");
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos) {
      state.SkipWithError("the station's run failed");
      return;
    }
    cacheMb = std::strtod(out.c_str() + at + 7, nullptr) / (1024.0 * 1024.0);
    const size_t peak = out.find("PEAK ", at);
    if (peak != std::string::npos) rssMb = std::strtod(out.c_str() + peak + 5, nullptr) / 1024.0;
  }
  state.counters["peak_rss_MB"] = rssMb;
  state.counters["index_cache_MB"] = cacheMb;
}
BENCHMARK(BM_StationPeakMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
