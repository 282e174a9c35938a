#include "runtime/dbf/ntx_arena.hpp"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace rt::dbf {

namespace {

constexpr size_t kHugeBytes = 2u << 20;

// What the page memory of every index takes now (their arenas' chunks).
std::atomic<size_t> g_pageBytes{0};

// Memory for many pieces at once, given back with std::free. A chunk of a
// huge page's size goes on one where the system allows: one fault instead of
// 512, and pieces spread over it cost one TLB entry.
void* AllocChunk(size_t bytes) {
  void* c = std::aligned_alloc(bytes >= kHugeBytes ? kHugeBytes : 4096, bytes);
  if (!c) throw std::bad_alloc();
  if (bytes >= kHugeBytes) (void)::madvise(c, bytes, MADV_HUGEPAGE);
  return c;
}

}  // namespace

PageArena::~PageArena() {
  for (void* c : chunks_) std::free(c);
  g_pageBytes.fetch_sub(bytes_, std::memory_order_relaxed);
}

size_t PageArena::AllBytes() { return g_pageBytes.load(std::memory_order_relaxed); }

void PageArena::grow() {
  size_t bytes = chunks_.empty() ? (64u << 10) : std::min(kHugeBytes, lastChunk_ * 2);
  if (bytes_ + bytes > limit_)
    bytes = std::max<size_t>(64u << 10, ((limit_ > bytes_ ? limit_ - bytes_ : 0) + 0xFFFF) & ~size_t(0xFFFF));
  void* c = AllocChunk(bytes);
  chunks_.push_back(c);
  count(bytes, true);
  lastChunk_ = bytes;
  at_ = static_cast<uint8_t*>(c);
  end_ = at_ + bytes;
}

void PageArena::count(size_t bytes, bool more) {
  bytes_ = more ? bytes_ + bytes : bytes_ - bytes;
  if (more) g_pageBytes.fetch_add(bytes, std::memory_order_relaxed);
  else g_pageBytes.fetch_sub(bytes, std::memory_order_relaxed);
}

}  // namespace rt::dbf
