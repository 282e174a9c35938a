// The free-page list of an NTX file shared with other programs: a list
// another writer left (built here byte by byte as the format lays it out:
// each free page keeps its offsets table, its link sits in the child pointer
// of its first item) is followed page by page and never into the tree; the
// pages this engine frees are laid out so that such a writer can follow
// them; and two of our processes and a small writer of that layout, taking
// turns on one index, leave every page in the tree or on the list.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/dbf/file.hpp"
#include "runtime/dbf/format.hpp"
#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "support/tempdir.hpp"
#include "tests/runtime/dbf/ntx_bytes.hpp"

namespace rt::dbf {
namespace {

using namespace ntxbytes;
using testsupport::TempDir;
namespace f = format;

using Entries = std::vector<std::pair<std::string, uint32_t>>;

constexpr int kKeySize = 3, kItemSize = kKeySize + 8, kMaxItems = 6;
constexpr int kItemArea = 2 + 2 * (kMaxItems + 1);

// The key of record r in these tables.
std::string KeyOf(uint32_t r) {
  char b[8];
  std::snprintf(b, sizeof b, "%03u", r * 7919 % 1000);
  return b;
}

// A page as another writer leaves it: the offsets table turned by `turn`
// slots, the unused item slots holding old bytes.
void PutPage(std::string& b, uint32_t page, const Entries& e, size_t from, size_t n,
             const std::vector<uint32_t>& children, size_t childFrom, int turn) {
  for (int i = 0; i <= kMaxItems; ++i)
    Put16(b, page + 2 + 2 * size_t(i), uint16_t(kItemArea + ((i + turn) % (kMaxItems + 1)) * kItemSize));
  std::memset(&b[page + kItemArea], 0xEE, size_t(kItemSize) * (kMaxItems + 1));
  Put16(b, page, uint16_t(n));
  for (size_t i = 0; i <= n; ++i) {
    size_t item = page + Get16(b, page + 2 + 2 * i);
    Put32(b, item, children.empty() ? 0 : children[childFrom + i]);
    if (i < n) {
      Put32(b, item + 4, e[from + i].second);
      std::memcpy(&b[item + 8], e[from + i].first.data(), kKeySize);
    }
  }
}

// An index of `entries` (in key order) with leaves about half full, its
// pages numbered as made but skipping the offsets in `keepFree`, which stay
// zero for the caller to fill.
std::string TreeBytes(const Entries& entries, const std::set<uint32_t>& keepFree) {
  std::string b(1024, '\0');
  Put16(b, 0, 6);
  Put16(b, 2, 1);
  Put16(b, 12, kItemSize);
  Put16(b, 14, kKeySize);
  Put16(b, 18, kMaxItems);
  Put16(b, 20, kMaxItems / 2);
  b[22] = 'K';
  uint32_t next = 1024;
  int made = 0;
  auto place = [&]() {
    while (keepFree.count(next)) next += 1024;
    uint32_t at = next;
    next += 1024;
    if (b.size() < next) b.resize(next, '\0');
    return at;
  };
  Entries level = entries;
  std::vector<uint32_t> children;
  while (true) {
    if (level.size() <= size_t(kMaxItems)) {
      uint32_t root = place();
      PutPage(b, root, level, 0, level.size(), children, 0, made++ % 5);
      Put32(b, 4, root);
      break;
    }
    size_t k = (level.size() + 1 + 3) / 4;  // three entries a page, one up between pages
    size_t inPages = level.size() - (k - 1), per = inPages / k, extra = inPages % k;
    Entries up;
    std::vector<uint32_t> upChildren;
    size_t at = 0, childAt = 0;
    for (size_t i = 0; i < k; ++i) {
      size_t n = per + (i < extra ? 1 : 0);
      uint32_t page = place();
      PutPage(b, page, level, at, n, children, childAt, made++ % 5);
      upChildren.push_back(page);
      at += n;
      childAt += n + 1;
      if (i + 1 < k) up.push_back(level[at++]);
    }
    level = std::move(up);
    children = std::move(upChildren);
  }
  for (uint32_t p : keepFree)
    if (b.size() < p + 1024) b.resize(p + 1024, '\0');
  return b;
}

// Free page `page` linking to `next` in the format's layout: no keys, the
// offsets table turned by `turn` (0: the first item at the start of the item
// area), the old keys of the page left in place.
void PutFreePage(std::string& b, uint32_t page, uint32_t nextPage, int turn) {
  Entries old = {{"zzz", 77}, {"zzz", 78}};
  PutPage(b, page, old, 0, 2, {}, 0, turn);
  Put16(b, page, 0);
  Put32(b, page + Get16(b, page + 2), nextPage);
}

// The same in the layout this engine wrote before: the link in the first 4
// bytes, every other byte zero.
void PutOldFreePage(std::string& b, uint32_t page, uint32_t nextPage) {
  std::memset(&b[page], 0, 1024);
  Put32(b, page, nextPage);
}

Status OpenIndexed(const std::string& dbf, const std::string& ntx, std::unique_ptr<Table>* t) {
  static BuiltinKeyEvaluator ev;
  Status st = Table::Open(dbf, OpenOptions{}, t);
  std::unique_ptr<NtxIndex> idx;
  if (st.ok()) st = NtxIndex::Open(ntx, **t, ev, &idx);
  if (st.ok()) st = (*t)->attachIndex(std::move(idx));
  return st;
}

// Table F.DBF of `records` records keyed by KeyOf, and its index entries.
void MakeTable(const TempDir& dir, uint32_t records, Entries* entries) {
  std::string dbf = dir.file("F.DBF");
  ASSERT_TRUE(Table::Create(dbf, {{"K", 'C', kKeySize, 0}}).ok());
  OpenOptions excl;
  excl.shared = false;
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(dbf, excl, &t).ok());
  entries->clear();
  for (uint32_t r = 1; r <= records; ++r) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->putString(1, KeyOf(r)).ok());
    entries->emplace_back(KeyOf(r), r);
  }
  ASSERT_TRUE(t->close().ok());
  std::sort(entries->begin(), entries->end());
}

// A list another writer left, with its pages past 64 KB, where a link read
// from the first 4 bytes of a free page would be the first item's offset
// times 65,536: 1 MB, a live page of this 1.1 MB file. Each case says which
// pages of the list are taken by the time the file first grows.
TEST(NtxFreeList, ListAnotherWriterLeftIsFollowedAndNeverIntoTheTree) {
  const uint32_t kF1 = 700 * 1024, kF2 = 100 * 1024, kF3 = 1000 * 1024;
  struct Case {
    const char* what;
    std::function<void(std::string&, uint32_t live)> list;
    std::set<uint32_t> reused;  // the others stay untouched
    bool nothingLost;
  } cases[] = {
      {"the format's layout, 3 pages",
       [&](std::string& b, uint32_t) {
         PutFreePage(b, kF1, kF2, 0);
         PutFreePage(b, kF2, kF3, 3);
         PutFreePage(b, kF3, 0, 5);
         Put32(b, 8, kF1);
       },
       {kF1, kF2, kF3},
       true},
      {"this engine's former layout",
       [&](std::string& b, uint32_t) {
         PutOldFreePage(b, kF1, kF2);
         PutOldFreePage(b, kF2, kF3);
         PutOldFreePage(b, kF3, 0);
         Put32(b, 8, kF1);
       },
       {kF1, kF2, kF3},
       true},
      {"a link into a live page",
       [&](std::string& b, uint32_t live) {
         PutFreePage(b, kF1, kF2, 0);
         PutFreePage(b, kF2, live, 2);
         PutFreePage(b, kF3, 0, 1);
         Put32(b, 8, kF1);
       },
       {kF1, kF2},
       false},
      {"a head with keys",
       [&](std::string& b, uint32_t live) {
         PutFreePage(b, kF1, 0, 0);
         Put32(b, 8, live);
       },
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Entries want;
    ASSERT_NO_FATAL_FAILURE(MakeTable(dir, 3300, &want));
    std::string b = TreeBytes(want, {kF1, kF2, kF3});
    ASSERT_GT(b.size(), 1024u * 1024 + 1024);
    const uint32_t live = 1024 * 1024;
    ASSERT_GT(Get16(b, live), 0);
    c.list(b, live);
    if (Get16(b, kF1) == 0) {
      ASSERT_EQ(Get16(b, kF1 + 2), kItemArea);  // read as a link: 16 * 65,536 = 1 MB
    }
    const size_t size = b.size();
    dir.write("F.NTX", b);

    std::unique_ptr<Table> t;
    Status st = OpenIndexed(dir.file("F.DBF"), dir.file("F.NTX"), &t);
    ASSERT_TRUE(st.ok()) << st.message;
    // Records keyed among the others split leaves until the file grows: by
    // then every page the list held is taken.
    for (uint32_t r = 3301; dir.read("F.NTX").size() == size; ++r) {
      ASSERT_LT(r, 3400u) << "the file never grew";
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->putString(1, "500").ok());
      ASSERT_TRUE(t->unlock().ok());
      want.emplace_back("500", r);
    }
    std::sort(want.begin(), want.end());
    const std::string now = dir.read("F.NTX");
    Entries got;
    std::set<uint32_t> tree;
    ASSERT_NO_FATAL_FAILURE(WalkBytes(now, Get32(now, 4), &got, &tree));
    EXPECT_EQ(got, want);
    // Taken pages were written since (they may have been freed again);
    // pages the list no longer reached are as they were.
    for (uint32_t p : {kF1, kF2, kF3})
      EXPECT_EQ(now.compare(p, 1024, b, p, 1024) != 0, c.reused.count(p) != 0) << "free page " << p;
    std::vector<uint32_t> free;
    ASSERT_NO_FATAL_FAILURE(FreeList(now, &free));
    if (c.nothingLost) EveryPageAccounted(now, tree, free);
    for (uint32_t p : free) EXPECT_EQ(tree.count(p), 0u) << "page " << p << " in the tree and on the free list";
    std::vector<NtxIndex::Entry> all;
    ASSERT_TRUE(t->index(1)->all(&all).ok());
    EXPECT_EQ(all.size(), want.size());
  }
}

// A writer that follows the format and nothing more, as another program on
// the share: under the index's update lock it moves a random leaf to a page
// taken from the free list (or the end of the file), points the parent at it
// and puts the old leaf on the list, its keys left in place. It trusts the
// links it reads, as such a program does, but exits with 10 when a free page
// is not laid out as the format says (our pages must be).
int FormatWriter(const std::string& ntx, int rounds, unsigned seed) {
  File file;
  if (!file.open(ntx, true).ok()) return 2;
  std::mt19937 rng(seed);
  auto get = [&](uint32_t at, uint8_t* p) { return file.readAt(at, p, 1024).ok(); };
  for (int round = 0; round < rounds; ++round) {
    while (!file.lock(f::kLockBase, 1, true)) ::usleep(200);
    uint8_t h[1024], page[1024], parent[1024];
    if (!get(0, h)) return 3;
    const int maxItems = f::GetU16(h + 18), area = 2 + 2 * (maxItems + 1);
    // Down to a leaf, remembering its parent and the slot there.
    uint32_t at = f::GetU32(h + 4), up = 0;
    int slot = 0;
    if (!get(at, page)) return 3;
    while (f::GetU32(page + f::GetU16(page + 2)) != 0) {
      std::memcpy(parent, page, 1024);
      up = at;
      slot = int(rng() % (f::GetU16(page) + 1u));
      at = f::GetU32(page + f::GetU16(page + 2 + 2 * slot));
      if (!get(at, page)) return 3;
    }
    if (up != 0) {
      // The counter moves before any page does.
      f::PutU16(h + 2, uint16_t(f::GetU16(h + 2) + 1));
      if (!file.writeAt(0, h, 12).ok()) return 4;
      uint32_t fresh = f::GetU32(h + 8);
      if (fresh != 0) {
        uint8_t fp[1024];
        if (!get(fresh, fp)) return 3;
        int first = f::GetU16(fp + 2);
        if (f::GetU16(fp) != 0 || first < area || first + 4 > 1024) return 10;
        f::PutU32(h + 8, f::GetU32(fp + first));
      } else {
        int64_t size = 0;
        if (!file.size(&size).ok()) return 3;
        fresh = uint32_t(size);
      }
      // The leaf at its new place, its offsets table turned by one slot.
      uint8_t moved[1024];
      std::memcpy(moved, page, 1024);
      for (int i = 0; i <= maxItems; ++i) f::PutU16(moved + 2 + 2 * i, f::GetU16(page + 2 + 2 * ((i + 1) % (maxItems + 1))));
      // Item i's bytes follow its offset.
      for (int i = 0; i <= maxItems; ++i)
        std::memcpy(moved + f::GetU16(moved + 2 + 2 * i), page + f::GetU16(page + 2 + 2 * i), size_t(f::GetU16(h + 12)));
      if (!file.writeAt(fresh, moved, 1024).ok()) return 4;
      f::PutU32(parent + f::GetU16(parent + 2 + 2 * slot), fresh);
      if (!file.writeAt(up, parent, 1024).ok()) return 4;
      // The old leaf joins the list: no keys, the link in its first item.
      f::PutU16(page, 0);
      f::PutU32(page + f::GetU16(page + 2), f::GetU32(h + 8));
      if (!file.writeAt(at, page, 1024).ok()) return 4;
      f::PutU32(h + 8, at);
      if (!file.writeAt(0, h, 12).ok()) return 4;
    }
    file.unlock(f::kLockBase, 1);
    ::usleep(300);
  }
  return 0;
}

// Two of our processes append and change keys while the format's writer moves
// leaves, all on one index: at the end every record has its key once, the
// tree is in order, and every page is in the tree or on the list.
TEST(NtxFreeList, OurStationsAndAFormatWriterTakingTurns) {
  TempDir dir;
  std::string dbf = dir.file("P.DBF"), ntx = dir.file("P.NTX");
  ASSERT_TRUE(Table::Create(dbf, {{"K", 'C', 40, 0}}).ok());
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::Open(dbf, OpenOptions{}, &t).ok());
    for (int i = 0; i < 300; ++i) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->putString(1, "k" + std::to_string(i * 7 % 1000)).ok());
    }
    ASSERT_TRUE(t->unlock().ok());
    BuiltinKeyEvaluator ev;
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::Create(ntx, *t, "K", ev, false, &idx).ok());
  }
  std::vector<pid_t> pids;
  for (int w = 0; w < 3; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (w == 2) _exit(FormatWriter(ntx, 400, 11));
      std::unique_ptr<Table> t;
      if (!OpenIndexed(dbf, ntx, &t).ok()) _exit(2);
      std::mt19937 rng(unsigned(w + 1));
      for (int i = 0; i < 300; ++i) {
        if (i % 2 == 0) {
          if (!t->appendBlank().ok()) _exit(3);
        } else {
          t->goTo(1 + rng() % 300);
          if (!t->lockRecord()) continue;
        }
        // Keys of varied length move entries across pages: merges free pages.
        std::string k = "w" + std::to_string(w) + std::string(rng() % 30, 'x') + std::to_string(rng() % 1000);
        if (!t->putString(1, k).ok() || !t->unlock().ok()) _exit(4);
      }
      _exit(t->close().ok() ? 0 : 5);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "process " << pid;
  }
  std::unique_ptr<Table> t;
  ASSERT_TRUE(OpenIndexed(dbf, ntx, &t).ok());
  Entries want;
  for (uint32_t r = 1; r <= t->recCount(); ++r) {
    t->goTo(r);
    std::string key;
    ASSERT_TRUE(t->currentKey(1, &key).ok());
    want.emplace_back(key, r);
  }
  std::sort(want.begin(), want.end());
  const std::string bytes = dir.read("P.NTX");
  Entries got;
  std::set<uint32_t> tree;
  ASSERT_NO_FATAL_FAILURE(WalkBytes(bytes, Get32(bytes, 4), &got, &tree));
  for (size_t i = 1; i < got.size(); ++i) ASSERT_LE(got[i - 1].first, got[i].first) << "out of order at " << i;
  std::sort(got.begin(), got.end());  // equal keys keep the order they came in
  EXPECT_EQ(got, want);
  std::vector<uint32_t> free;
  ASSERT_NO_FATAL_FAILURE(FreeList(bytes, &free));
  EveryPageAccounted(bytes, tree, free);
  EXPECT_FALSE(free.empty());
}

}  // namespace
}  // namespace rt::dbf
