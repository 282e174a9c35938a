// Typing a filter in a browse of a 100,000-record table, up to the first
// screen of matches: "3", "0", "1" under an indexed account column (a seek
// of the typed prefix) against the same filter under a column without an
// index (a scan). Counters: record positionings and filter tests per typed
// filter; the ratio of the two times shows what the seek saves.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "bench_tables.hpp"
#include "entry/entry_int.hpp"
#include "entry/fscroll.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/xpr/compiler.hpp"
#include "ui/userintf.hpp"

namespace {

using rt::xpr::Value;
constexpr int kRecords = 100000;

struct Fixture {
  rt::dbf::WorkAreas areas;
  std::string dir;
  Fixture() {
    dir = (std::filesystem::temp_directory_path() / "ytav_bench_browse").string();
    std::filesystem::create_directories(dir);
    std::string path = dir + "/ACC.DBF";
    std::filesystem::remove(path);
    std::filesystem::remove(dir + "/ACC.NTX");
    rt::term::installConsole(std::make_unique<rt::term::Console>(std::make_unique<rt::term::HeadlessBackend>(25, 80)));
    rt::xpr::registerRuntimeFunctions();
    rt::dbf::registerTableFunctions();
    ui::RegisterUi();
    entry::RegisterEntry();
    rt::xpr::settings().exclusive = true;
    benchtables::Must(rt::dbf::Table::Create(path, {{"CONT", 'C', 8, 0}, {"DEN", 'C', 20, 0}}));
    benchtables::Must(areas.use(1, path, "ACC", 1, false));
    rt::dbf::installExpressionBinding(&areas);
    auto& t = *areas.table(1);
    // Accounts spread so that about one in a thousand begins with 301.
    for (int i = 0; i < kRecords; ++i) {
      benchtables::Must(t.appendBlank());
      char c[16];
      std::snprintf(c, sizeof c, "%06d", (i * 7919) % 1000000);
      benchtables::Must(t.putString(1, c + 0));
      benchtables::Must(t.putString(2, c));
    }
    benchtables::Must(t.commit());
    benchtables::Must(rt::dbf::createIndex(t, dir + "/ACC.NTX", "CONT"));
  }
};
Fixture& fixture() {
  static Fixture f;
  return f;
}

Value makeBrowse(bool indexed) {
  auto col = [](const char* h, const char* field, Value order) {
    return entry::newFColumn(Value::text(h), rt::xpr::compileBlock(std::string("{|| ") + field + "}"), {}, {},
                             rt::xpr::compileBlock("{|v, t| v = t}"), {}, order, {}, {});
  };
  Value cols = Value::array({col("Cont    ", "CONT", indexed ? Value::number(1) : Value{}),
                             col("Denumire            ", "DEN", {})});
  return entry::newFileWindow(Value::text(""), Value::number(1), Value::number(2), Value::number(22), {}, {}, {}, cols,
                              Value::array({Value::number(1), Value::number(indexed ? 1 : 2), {}, {}}));
}

void typeFilter(benchmark::State& state, bool indexed) {
  auto& f = fixture();
  f.areas.table(1)->goTop();
  Value w = makeBrowse(indexed);
  ui::createWindow(w);
  long moves = 0, tests = 0;
  for (auto _ : state) {
    entry::el(entry::columnAt(w, indexed ? 1 : 2), entry::kCFilterText) = Value::text("0301");
    entry::chooseSeekColumnAtCreation(w);
    entry::resetBrowseCounters();
    entry::setWork(w, entry::kKHomeEnd, Value::number(-1));
    entry::yfStabilize(w, entry::Mode::kSelect);
    moves += entry::browseCounters().recordMoves;
    tests += entry::browseCounters().filterTests;
  }
  state.counters["record_moves_per_filter"] = benchmark::Counter(static_cast<double>(moves) / state.iterations());
  state.counters["filter_tests_per_filter"] = benchmark::Counter(static_cast<double>(tests) / state.iterations());
  ui::destroyWindow(w);
}

void BM_FilterIndexedColumn(benchmark::State& state) { typeFilter(state, true); }
void BM_FilterScannedColumn(benchmark::State& state) { typeFilter(state, false); }
BENCHMARK(BM_FilterIndexedColumn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilterScannedColumn)->Unit(benchmark::kMillisecond);

}  // namespace
