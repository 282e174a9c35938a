// Measures nothing of the system yet: it proves the benchmark frame builds.
// Real benchmarks (table scans, index builds, formula evaluation) sit beside it.
#include <benchmark/benchmark.h>

#include <string>

static void BM_StringConcat(benchmark::State& state) {
  for (auto _ : state) {
    std::string s = "yTAVRIN";
    s += " V 3.50.0";
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_StringConcat);
