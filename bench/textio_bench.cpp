// Measures the text-file reader: lines per second of InpFile::getLine (512-byte
// blocks, every line end of Windows, Linux and old printers) against
// std::getline on an ifstream (LF only) over the same 4 MB file, and the
// writer against an ofstream. Report the ratio reader/ifstream.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tools/textio.hpp"

namespace {

const std::string& sampleFile() {
  static const std::string path = [] {
    char pattern[] = "/tmp/ytav-bench-XXXXXX";
    int fd = mkstemp(pattern);
    close(fd);
    std::ofstream out(pattern, std::ios::binary);
    for (int i = 0; i < 80000; ++i)
      out << "4111.01;Clienti interni " << i << ";" << i * 3 << ".50;" << (i % 7) << "\r\n";
    return std::string(pattern);
  }();
  return path;
}

void BM_InpFileGetLine(benchmark::State& state) {
  std::size_t lines = 0;
  for (auto _ : state) {
    tools::InpFile in(sampleFile());
    in.open();
    std::string line, eol;
    while (in.getLine(line, eol)) ++lines;
    in.close();
  }
  state.SetItemsProcessed(static_cast<int64_t>(lines));
}
BENCHMARK(BM_InpFileGetLine)->Unit(benchmark::kMillisecond);

void BM_IfstreamGetline(benchmark::State& state) {
  std::size_t lines = 0;
  for (auto _ : state) {
    std::ifstream in(sampleFile(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) ++lines;
  }
  state.SetItemsProcessed(static_cast<int64_t>(lines));
}
BENCHMARK(BM_IfstreamGetline)->Unit(benchmark::kMillisecond);

void BM_OutFilePutLine(benchmark::State& state) {
  std::string path = sampleFile() + ".out";
  for (auto _ : state) {
    tools::OutFile out(path);
    out.open();
    for (int i = 0; i < 80000; ++i) out.putLine("4111.01;Clienti interni;123.50;4");
    out.close();
  }
  unlink(path.c_str());
}
BENCHMARK(BM_OutFilePutLine)->Unit(benchmark::kMillisecond);

void BM_OfstreamWrite(benchmark::State& state) {
  std::string path = sampleFile() + ".ofs";
  for (auto _ : state) {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 80000; ++i) out << "4111.01;Clienti interni;123.50;4" << "\r\n";
  }
  unlink(path.c_str());
}
BENCHMARK(BM_OfstreamWrite)->Unit(benchmark::kMillisecond);

}  // namespace
