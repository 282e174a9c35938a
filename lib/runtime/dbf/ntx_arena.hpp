// Memory of an index's decoded pages. A seek over a large index decodes tens
// of thousands of them, and giving each its own four allocations (the page,
// its keys, records and children) cost more than reading it. Pieces come
// from large chunks (on huge pages where the system allows: fewer faults,
// and the pages of a deep tree stay within few TLB entries) and go back to a
// list of their size for the next page; the chunks go when the arena does.
// Every arena of the process adds its chunks to one count (AllBytes), which
// the indexes hold to their common budget. Under the address sanitizer every
// piece is its own allocation, so that a page used after it was let go of is
// still caught. One arena serves one index: it is not thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rt::dbf {

class PageArena {
 public:
  PageArena() = default;
  PageArena(const PageArena&) = delete;
  PageArena& operator=(const PageArena&) = delete;
  ~PageArena();
  // What the chunks of every arena of the process take now.
  static size_t AllBytes();
  // The memory it holds (given back only when the arena goes).
  size_t bytes() const { return bytes_; }
  // The memory its index may take (NtxIndex::cacheAllowance): a chunk does
  // not reach far past it.
  void limit(size_t bytes) { limit_ = bytes; }
  void* take(size_t bytes) {
    const size_t size = Round(bytes);
    if (kOwnAllocations || size > kLargest) {
      count(size, true);
      return ::operator new(bytes);
    }
    void*& head = lists_[size / kAlign];
    if (void* p = head) {
      head = *static_cast<void**>(p);
      return p;
    }
    if (static_cast<size_t>(end_ - at_) < size) grow();
    void* p = at_;
    at_ += size;
    return p;
  }
  void give(void* p, size_t bytes) noexcept {
    const size_t size = Round(bytes);
    if (kOwnAllocations || size > kLargest) {
      count(size, false);
      ::operator delete(p);
      return;
    }
    void*& head = lists_[size / kAlign];
    *static_cast<void**>(p) = head;
    head = p;
  }

 private:
#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool kOwnAllocations = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  static constexpr bool kOwnAllocations = true;
#else
  static constexpr bool kOwnAllocations = false;
#endif
#else
  static constexpr bool kOwnAllocations = false;
#endif
  static constexpr size_t kAlign = 16;
  static constexpr size_t kLargest = 4096;  // a page's pieces are smaller
  static size_t Round(size_t bytes) { return (std::max(bytes, sizeof(void*)) + kAlign - 1) / kAlign * kAlign; }
  // Chunks double from 64 KB: an index read a few pages at a time takes
  // little memory, a large one soon takes whole huge pages.
  void grow();
  void count(size_t bytes, bool more);
  std::vector<void*> chunks_;
  size_t limit_ = ~size_t(0);
  size_t bytes_ = 0;
  size_t lastChunk_ = 0;
  uint8_t* at_ = nullptr;
  uint8_t* end_ = nullptr;
  void* lists_[kLargest / kAlign + 1] = {};
};

// A standard allocator over an arena, for the vectors and strings of a page.
template <class T>
struct ArenaAlloc {
  using value_type = T;
  PageArena* arena;
  explicit ArenaAlloc(PageArena* a) noexcept : arena(a) {}
  template <class U>
  ArenaAlloc(const ArenaAlloc<U>& other) noexcept : arena(other.arena) {}
  T* allocate(size_t n) { return static_cast<T*>(arena->take(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { arena->give(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const ArenaAlloc<U>& other) const noexcept {
    return arena == other.arena;
  }
};

}  // namespace rt::dbf
