// Measures the shared number formatting against the plain C library forms a
// caller might be tempted to use instead: ROUND (decimal-correct, half away
// from zero) against std::round(x * 100) / 100, STR against snprintf, a
// TRANSFORM picture, and splitting a memo into lines.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/xpr/memoline.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/transform.hpp"

namespace {

std::vector<double> amounts() {
  std::vector<double> out;
  for (int i = 0; i < 1024; ++i) out.push_back((i * 7919 % 100000) / 1000.0 - 20.0);
  return out;
}

void BM_NaiveRound(benchmark::State& state) {
  auto xs = amounts();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(std::round(xs[i++ & 1023] * 100) / 100);
}
BENCHMARK(BM_NaiveRound);

void BM_RoundHalfAway(benchmark::State& state) {
  auto xs = amounts();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rt::xpr::roundHalfAway(xs[i++ & 1023], 2));
}
BENCHMARK(BM_RoundHalfAway);

// Values that sit on a half: every call takes the decimal path.
void BM_RoundHalfAwayOnHalves(benchmark::State& state) {
  std::vector<double> xs;
  for (int i = 0; i < 1024; ++i) xs.push_back(i + 0.005);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rt::xpr::roundHalfAway(xs[i++ & 1023], 2));
}
BENCHMARK(BM_RoundHalfAwayOnHalves);

void BM_Snprintf(benchmark::State& state) {
  auto xs = amounts();
  std::size_t i = 0;
  char buf[32];
  for (auto _ : state) {
    std::snprintf(buf, sizeof buf, "%12.2f", xs[i++ & 1023]);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_Snprintf);

void BM_Str(benchmark::State& state) {
  auto xs = amounts();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rt::xpr::formatNumber(xs[i++ & 1023], 12, 2));
}
BENCHMARK(BM_Str);

void BM_TransformPicture(benchmark::State& state) {
  auto xs = amounts();
  rt::xpr::Picture picture = rt::xpr::parsePicture("999,999,999.99");
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rt::xpr::transformNumber(xs[i++ & 1023], picture));
}
BENCHMARK(BM_TransformPicture);

// One pass over a 64 KB memo in lines of 60 columns.
void BM_MemoSplit(benchmark::State& state) {
  std::string text;
  while (text.size() < 65536) text += "Situatia financiara a societatii\tla data de 31.12.2024 ";
  rt::xpr::MemoLayout layout{60, 4, true};
  for (auto _ : state) {
    rt::xpr::MemoLineSplitter splitter(text, layout);
    rt::xpr::MemoLine line;
    std::size_t n = 0;
    while (splitter.next(line)) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MemoSplit);

}  // namespace
