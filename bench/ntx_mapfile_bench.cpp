// What the SIGBUS guard costs a page read through an index file's mapping:
// MappedFile::readPage (the copy out of the mapping under the guard) against
// a plain memcpy of the same page from a mapping of the same file, over a
// 16 MB file whose pages are all in memory. Report the ratio of the two
// times per page.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/dbf/ntx_mapfile.hpp"

using namespace rt::dbf;

namespace {

constexpr uint32_t kPages = 16384;
constexpr uint32_t kPage = 1024;

const std::string& PageFile() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / "ytav_bench_mapfile.NTX").string();
    std::vector<uint8_t> bytes(size_t(kPages) * kPage, 0x5A);
    int fd = ::open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
    return p;
  }();
  return path;
}

size_t NoLimit() { return ~size_t(0); }

void BM_GuardedPageCopy(benchmark::State& state) {
  MappedFile file;
  if (!file.open(PageFile(), false).ok()) std::abort();
  file.mapForReads(true, NoLimit);
  uint8_t scratch[kPage];
  const uint8_t* raw = nullptr;
  size_t got = 0;
  // The mapping is made after a few thousand reads: these go first.
  for (uint32_t i = 1; i < kPages; ++i) (void)file.readPage(i * kPage, scratch, &raw, &got);
  uint32_t page = 1;
  for (auto _ : state) {
    if (!file.readPage(page * kPage, scratch, &raw, &got).ok() || got != kPage) std::abort();
    benchmark::DoNotOptimize(scratch[page % kPage]);
    page = page + 1 < kPages ? page + 1 : 1;
  }
}
BENCHMARK(BM_GuardedPageCopy);

void BM_PlainPageCopy(benchmark::State& state) {
  int fd = ::open(PageFile().c_str(), O_RDONLY);
  const size_t bytes = size_t(kPages) * kPage;
  void* m = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
  if (m == MAP_FAILED) std::abort();
  const auto* map = static_cast<const uint8_t*>(m);
  uint8_t scratch[kPage];
  for (uint32_t i = 0; i < kPages; ++i) std::memcpy(scratch, map + size_t(i) * kPage, kPage);
  uint32_t page = 1;
  for (auto _ : state) {
    std::memcpy(scratch, map + size_t(page) * kPage, kPage);
    benchmark::DoNotOptimize(scratch[page % kPage]);
    benchmark::ClobberMemory();
    page = page + 1 < kPages ? page + 1 : 1;
  }
  ::munmap(m, bytes);
  ::close(fd);
}
BENCHMARK(BM_PlainPageCopy);

}  // namespace
