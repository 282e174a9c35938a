// NTX files read and written as bytes, the way another program on the share
// sees them: the tree from the header's root, and the free-page list with
// each page's link in the child pointer of its first item.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/dbf/format.hpp"

namespace rt::dbf::ntxbytes {

inline void Put16(std::string& b, size_t at, uint16_t v) { format::PutU16(reinterpret_cast<uint8_t*>(&b[at]), v); }
inline void Put32(std::string& b, size_t at, uint32_t v) { format::PutU32(reinterpret_cast<uint8_t*>(&b[at]), v); }
inline uint16_t Get16(const std::string& b, size_t at) {
  return format::GetU16(reinterpret_cast<const uint8_t*>(&b[at]));
}
inline uint32_t Get32(const std::string& b, size_t at) {
  return format::GetU32(reinterpret_cast<const uint8_t*>(&b[at]));
}

// Reads the tree from the bytes alone: entries in order and the pages used;
// fails the test on a malformed page.
inline void WalkBytes(const std::string& b, uint32_t page, std::vector<std::pair<std::string, uint32_t>>* out,
                      std::set<uint32_t>* pages) {
  ASSERT_EQ(page % 1024, 0u);
  ASSERT_LE(size_t(page) + 1024, b.size());
  ASSERT_TRUE(pages->insert(page).second) << "page used twice " << page;
  int n = Get16(b, page), keySize = Get16(b, 14);
  ASSERT_LE(n, Get16(b, 18));
  for (int i = 0; i <= n; ++i) {
    size_t item = page + Get16(b, page + 2 + 2 * size_t(i));
    uint32_t child = Get32(b, item);
    if (child) WalkBytes(b, child, out, pages);
    if (i < n) out->emplace_back(b.substr(item + 8, size_t(keySize)), Get32(b, item + 4));
  }
}

// The free list as the format lays it out, from the header on: every page
// without keys, its offsets table pointing into the item area, the next page
// in the child pointer of its first item; no loop, nothing past the file.
inline void FreeList(const std::string& b, std::vector<uint32_t>* out) {
  out->clear();
  const int maxItems = Get16(b, 18), itemSize = Get16(b, 12);
  const int itemArea = 2 + 2 * (maxItems + 1);
  std::set<uint32_t> seen;
  for (uint32_t p = Get32(b, 8); p != 0;) {
    ASSERT_EQ(p % 1024, 0u) << "free link " << p;
    ASSERT_LE(size_t(p) + 1024, b.size()) << "free link past the file " << p;
    ASSERT_TRUE(seen.insert(p).second) << "free list loops at " << p;
    ASSERT_EQ(Get16(b, p), 0) << "free page " << p << " with keys";
    std::set<int> slots;
    for (int i = 0; i <= maxItems; ++i) {
      int off = Get16(b, p + 2 + 2 * size_t(i));
      ASSERT_GE(off, itemArea) << "free page " << p << " offset " << i;
      ASSERT_LE(off + itemSize, 1024) << "free page " << p << " offset " << i;
      ASSERT_TRUE(slots.insert(off).second) << "free page " << p << " offsets twice " << off;
    }
    out->push_back(p);
    p = Get32(b, p + Get16(b, p + 2));
  }
}

// Every page of the file is either in the tree or on the free list, never
// both: nothing handed out twice, nothing lost.
inline void EveryPageAccounted(const std::string& b, const std::set<uint32_t>& tree,
                               const std::vector<uint32_t>& free) {
  std::set<uint32_t> all(tree);
  for (uint32_t p : free) EXPECT_TRUE(all.insert(p).second) << "page " << p << " in the tree and on the free list";
  ASSERT_EQ(b.size() % 1024, 0u);
  for (uint32_t p = 1024; p < b.size(); p += 1024) EXPECT_TRUE(all.count(p)) << "page " << p << " lost";
}

}  // namespace rt::dbf::ntxbytes
