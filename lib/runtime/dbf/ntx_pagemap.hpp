// An index's decoded pages and the map that holds them by file offset.
// A page: n keys, n record numbers, n + 1 child page offsets (all 0 in a
// leaf), its memory from the index's arena (ntx_arena.hpp), given back to it
// when deleted. The map owns its pages; it is open addressing, at most half
// full: a lookup costs one probe where a node-based map costs several cache
// misses, on every level of every seek. Removal shifts the probe run back,
// so no lookup ever stops short. One map serves one index: not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "runtime/dbf/ntx_arena.hpp"

namespace rt::dbf {

// A fresh page was placed by the change under way and is not reachable from
// the tree on disk yet. Made by NtxIndex::newPage.
struct NtxPage {
  explicit NtxPage(PageArena* a)
      : child(ArenaAlloc<uint32_t>(a)), rec(ArenaAlloc<uint32_t>(a)), keys(ArenaAlloc<char>(a)) {}
  static void operator delete(NtxPage* page, std::destroying_delete_t) {
    PageArena* arena = page->child.get_allocator().arena;
    page->~NtxPage();
    arena->give(page, sizeof(NtxPage));
  }
  uint32_t offset = 0;
  int n = 0;
  bool fresh = false;
  std::vector<uint32_t, ArenaAlloc<uint32_t>> child;
  std::vector<uint32_t, ArenaAlloc<uint32_t>> rec;
  std::basic_string<char, std::char_traits<char>, ArenaAlloc<char>> keys;  // n * keySize bytes
  uint64_t used = 0;                                                       // the cache's tick at its last use
  bool dirty = false;  // changed in an exclusive open, not written yet
  bool leaf() const { return child.empty() || child[0] == 0; }
};

class PageMap {
 public:
  PageMap() = default;
  PageMap(const PageMap&) = delete;
  PageMap& operator=(const PageMap&) = delete;
  ~PageMap();
  NtxPage* find(uint32_t offset) const;
  // Owns page from now on; a page already at offset is destroyed.
  void put(uint32_t offset, std::unique_ptr<NtxPage> page);
  // Gives the page at offset back to the caller (null when absent).
  std::unique_ptr<NtxPage> take(uint32_t offset);
  // Every page leaves; up to poolMost of them go to *pool for reuse.
  void clear(std::vector<std::unique_ptr<NtxPage>>* pool, size_t poolMost);
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  template <class F>
  void forEach(F f) const {
    for (const Slot& s : slots_)
      if (s.page) f(s.offset, s.page);
  }

 private:
  struct Slot {
    uint32_t offset = 0;
    NtxPage* page = nullptr;
  };
  size_t home(uint32_t offset) const;
  size_t slotOf(uint32_t offset) const;  // slots_.size() when absent
  std::vector<Slot> slots_;
  int bits_ = 0;
  size_t size_ = 0;
};

}  // namespace rt::dbf
