// Measures the memo editor on a large text: opening it (every line longer
// than the line length, so each one is wrapped) and paging through it with
// PgDn, painting each page on a headless screen, against the yardstick of
// reading the same file into memory once, which opening it needs anyway.
// Sizes 1, 10 and 50 MB show how the time grows with the text. Report the
// ratio editor/read at each size.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "runtime/term/console.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/term/texteditor.hpp"

namespace {

// A file of `megabytes` MB: lines of about 100 characters of words, CR LF.
const std::string& sampleFile(int megabytes) {
  static std::string paths[64];
  std::string& path = paths[megabytes];
  if (path.empty()) {
    char pattern[] = "/tmp/ytav-bench-memo-XXXXXX";
    int fd = mkstemp(pattern);
    close(fd);
    std::ofstream out(pattern, std::ios::binary);
    std::size_t target = static_cast<std::size_t>(megabytes) << 20, written = 0;
    for (int i = 0; written < target; ++i) {
      std::string line = "Rulaj cont 4111." + std::to_string(i % 97) + " clienti interni, factura " +
                         std::to_string(i) + " din luna curenta, suma de plata " + std::to_string(i * 7 % 100003) +
                         " lei\r\n";
      out << line;
      written += line.size();
    }
    path = pattern;
  }
  return path;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void BM_ReadFile(benchmark::State& state) {
  const std::string& path = sampleFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string text = readWhole(path);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (state.range(0) << 20));
}
BENCHMARK(BM_ReadFile)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// Read, open at line length 78 in a 24 x 80 window, then 20 PgDn with a
// paint after each, as the memo window does.
void BM_OpenAndPage(benchmark::State& state) {
  const std::string& path = sampleFile(static_cast<int>(state.range(0)));
  rt::term::installConsole(
      std::make_unique<rt::term::Console>(std::make_unique<rt::term::HeadlessBackend>(25, 80)));
  int lines = 0;
  for (auto _ : state) {
    std::string text = readWhole(path);
    rt::term::TextEditor ed(text, rt::term::Rect{0, 0, 23, 79}, 78, 4, true);
    for (int i = 0; i < 20; ++i) {
      ed.processKey(rt::term::key::kPgDn);
      ed.paint(0x07);
    }
    lines = ed.lineCount();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = lines;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (state.range(0) << 20));
  rt::term::installConsole(nullptr);
}
BENCHMARK(BM_OpenAndPage)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
