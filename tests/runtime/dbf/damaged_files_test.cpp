// Damaged tables, memo files and indexes, as a crash, a failing disk or
// another program leave them on the share, made from sound ones (the files
// another xBase engine wrote and files of our own) with a fixed seed, so
// every run meets the same few hundred files. Opening, reading every field
// and memo, walking in natural and in index order both ways, seeking,
// appending, changing a key and rebuilding the index must each end in an
// error status or in a right answer: never a crash, a read past a buffer or
// a walk that does not end (the sanitized build runs this too).
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/dbf/format.hpp"
#include "runtime/dbf/key_expr.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "support/tempdir.hpp"
#include "tests/runtime/dbf/binding_support.hpp"

namespace rt::dbf {
namespace {

namespace f = format;
using testsupport::TempDir;

// ---------------------------------------------------------------- the sound files

struct Files {
  // These are whole file contents, not paths: a case copies the sound set, damages the copy in
  // memory and only then writes it out.
  std::string dbf, dbt, ntx;  // dbt empty: no memo file
};

// A file that cannot be opened gives an empty string and no error, so callers have to check for
// emptiness where the file must exist.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The table name comes without its extension but the index name with it, because an index may be
// named differently from its table. An empty memo text marks a set without a memo file.
Files Reference(const char* table, const char* index, bool memo) {
  const std::string dir = testsupport::fixturesDir().string() + "/";
  return {ReadBytes(dir + table + ".DBF"), memo ? ReadBytes(dir + table + ".DBT") : "", ReadBytes(dir + index)};
}

// A table of our own with every field type, memos of one and of several
// blocks, a tree of two levels and, after keys changed and records
// appended in a shared open, pages on the free list.
Files Ours() {
  TempDir dir;
  const std::string dbf = dir.file("O.DBF");
  EXPECT_TRUE(
      Table::Create(dbf, {{"K", 'C', 24, 0}, {"N", 'N', 10, 2}, {"D", 'D', 8, 0}, {"L", 'L', 1, 0}, {"M", 'M', 10, 0}})
          .ok());
  std::unique_ptr<Table> t;
  EXPECT_TRUE(Table::Open(dbf, OpenOptions{}, &t).ok());
  std::unique_ptr<NtxIndex> idx;
  // The index is created while the table has no records, so the tree grows key by key as the loop
  // below writes them.
  EXPECT_TRUE(NtxIndex::Create(dir.file("O.NTX"), *t, "K", false, &idx).ok());
  EXPECT_TRUE(t->attachIndex(std::move(idx)).ok());
  for (int r = 1; r <= 400; ++r) {
    EXPECT_TRUE(t->appendBlank().ok());
    // 37 and 400 share no factor, so the remainders run through 0 to 399 once each and no key
    // repeats. They arrive scattered: record 1 gets k100037, record 11 gets k100007.
    EXPECT_TRUE(t->putString(1, "k" + std::to_string(100000 + r * 37 % 400)).ok());
    EXPECT_TRUE(t->putNumber(2, r * 1.25 - 100).ok());
    EXPECT_TRUE(t->putDate(3, 2460000 + r).ok());
    EXPECT_TRUE(t->putLogical(4, r % 2 == 0).ok());
    if (r % 5 == 0) {
      // The length grows with the record number: record 5 has 21 bytes, record 400 has 1208, which
      // takes more than one block.
      EXPECT_TRUE(t->putMemo(5, "memo " + std::to_string(r) + std::string(size_t(r * 3), 'm')).ok());
    }
    EXPECT_TRUE(t->unlock().ok());
  }
  // Keys moved to the front empty pages at the back: they join the free list.
  for (uint32_t r = 1; r <= 400; r += 2) {
    t->goTo(r);
    EXPECT_TRUE(t->lockRecord());
    EXPECT_TRUE(t->putString(1, "a" + std::to_string(r)).ok());
    EXPECT_TRUE(t->unlock().ok());
  }
  EXPECT_TRUE(t->close().ok());
  Files out{ReadBytes(dbf), ReadBytes(dir.file("O.DBT")), ReadBytes(dir.file("O.NTX"))};
  // Without a free page the damages that need a free list would be passed over for this set, and
  // nothing would tell.
  EXPECT_NE(f::GetU32(reinterpret_cast<const uint8_t*>(out.ntx.data()) + f::kNtxFreeOffset), 0u)
      << "the sound index of our own should have free pages";
  return out;
}

// ---------------------------------------------------------------- reading the layout

uint16_t Get16(const std::string& b, size_t at) {
  // A read outside the bytes gives 0 instead of failing, because offsets found in a page that was
  // already damaged may point anywhere.
  return at + 2 <= b.size() ? f::GetU16(reinterpret_cast<const uint8_t*>(&b[at])) : 0;
}
uint32_t Get32(const std::string& b, size_t at) {
  return at + 4 <= b.size() ? f::GetU32(reinterpret_cast<const uint8_t*>(&b[at])) : 0;
}
// A write that would not fit is dropped, so a damage aimed through a bad offset never makes the
// file longer.
void Put16(std::string& b, size_t at, uint16_t v) {
  if (at + 2 <= b.size()) f::PutU16(reinterpret_cast<uint8_t*>(&b[at]), v);
}
void Put32(std::string& b, size_t at, uint32_t v) {
  if (at + 4 <= b.size()) f::PutU32(reinterpret_cast<uint8_t*>(&b[at]), v);
}

// The offset counts from the start of the record, whose first byte is the deletion mark; the first
// field is therefore at 1.
struct FieldAt {
  char type;
  size_t offset, len;
};

// What a damage needs to know of the sound files: the table's fields and
// records, and the index's pages by kind.
struct Layout {
  // Taken once from the sound files and used for every case, so its positions hold only while a
  // damaged file keeps its size.
  size_t headerLen = 0, recordLen = 0, count = 0;
  std::vector<FieldAt> fields;
  int keyField = 0;  // index in fields of the field the key starts with
  size_t keySize = 0, maxItems = 0;
  uint32_t root = 0;
  std::vector<uint32_t> leaves, inner, free;
  // Maps a page to the page that links to it, with 0 for the root. It also serves TreePages as the
  // list of pages already visited.
  std::map<uint32_t, uint32_t> parent;
};

// A page starts with its key count in two bytes, followed by a table of two-byte offsets counted
// from the page start. For page 2048 and item 3 the entry is at 2056; if it holds 200, the item is
// at 2248. An item is a four-byte child link, a four-byte record number and the key.
size_t ItemAt(const std::string& ntx, uint32_t page, size_t i) { return page + Get16(ntx, page + 2 + 2 * i); }

void TreePages(const std::string& ntx, uint32_t page, uint32_t from, Layout* l) {
  // Stops at a page already filed or one that does not fit in the file, so the recursion ends
  // whatever the links say.
  if (l->parent.count(page) || page + size_t(f::kNtxPageSize) > ntx.size()) return;
  l->parent[page] = from;
  size_t n = Get16(ntx, page);
  // A leaf is told by its first item having no child link.
  bool leaf = Get32(ntx, ItemAt(ntx, page, 0)) == 0;
  (leaf ? l->leaves : l->inner).push_back(page);
  // A page of n keys has n + 1 children; the last one hangs on an extra item that has only its
  // link, hence the loop up to and including n.
  if (!leaf)
    for (size_t i = 0; i <= n; ++i) TreePages(ntx, Get32(ntx, ItemAt(ntx, page, i)), page, l);
}

// Meant for sound files only: the field loop runs until it meets the end mark and has no other
// limit.
Layout LayoutOf(const Files& s) {
  Layout l;
  l.headerLen = Get16(s.dbf, f::kHeaderLenOffset);
  l.recordLen = Get16(s.dbf, f::kRecordLenOffset);
  l.count = Get32(s.dbf, f::kRecordCountOffset);
  // Skips the deletion mark at the start of each record.
  size_t offset = 1;
  for (size_t d = f::kHeaderSize; s.dbf[d] != char(f::kFieldTerminator); d += f::kFieldDescSize) {
    size_t len = uint8_t(s.dbf[d + f::kFieldLenOffset]);
    l.fields.push_back({s.dbf[d + f::kFieldTypeOffset], offset, len});
    offset += len;
  }
  const char* expr = &s.ntx[f::kNtxKeyExprOffset];
  for (size_t i = 0; i < l.fields.size(); ++i) {
    size_t d = f::kHeaderSize + i * f::kFieldDescSize;
    // The key field is the one whose name the key expression begins with. An expression that
    // starts with something else leaves keyField at 0, the first field.
    if (std::strncmp(expr, &s.dbf[d], std::strlen(&s.dbf[d])) == 0) l.keyField = int(i);
  }
  l.keySize = Get16(s.ntx, f::kNtxKeySizeOffset);
  l.maxItems = Get16(s.ntx, f::kNtxMaxItemsOffset);
  l.root = Get32(s.ntx, f::kNtxRootOffset);
  TreePages(s.ntx, l.root, 0, &l);
  // Free pages are chained through the child link of their first item, and 0 ends the chain. The
  // limit of 1000 ends the loop even if the chain should form a ring.
  for (uint32_t p = Get32(s.ntx, f::kNtxFreeOffset); p && l.free.size() < 1000; p = Get32(s.ntx, ItemAt(s.ntx, p, 0)))
    l.free.push_back(p);
  return l;
}

// ---------------------------------------------------------------- the damage

using Rng = std::mt19937;

// An empty range gives 0 instead of a division by zero, so the caller must make sure that index 0
// is usable.
uint32_t Pick(Rng& rng, uint32_t n) { return n ? uint32_t(rng() % n) : 0; }
// The list must not be empty: Pick would give 0, and there would be no element to return.
template <typename T>
T PickOf(Rng& rng, const std::vector<T>& v) {
  return v[Pick(rng, uint32_t(v.size()))];
}

// Records are numbered from 1, so record 1 starts right after the header; r must not be 0.
size_t RecordAt(const Layout& l, uint32_t r) { return l.headerLen + (r - 1) * l.recordLen; }

void Flip(std::string& b, size_t from, size_t to, Rng& rng, int times) {
  if (to <= from) return;
  // The value mixed in is 1 to 255 and never 0, so each hit changes its byte. Two hits on one byte
  // can still cancel each other.
  for (int i = 0; i < times; ++i) b[from + Pick(rng, uint32_t(to - from))] ^= char(1 + Pick(rng, 255));
}

// Holds the pages reachable from the root, leaves first; free pages are left out.
std::vector<uint32_t> TreePagesOf(const Layout& l) {
  std::vector<uint32_t> all(l.leaves);
  all.insert(all.end(), l.inner.begin(), l.inner.end());
  return all;
}

// Seven pages beyond the end: in a file of whole pages the offset is a well-aligned one, and only
// its being too far gives it away.
uint32_t PastTheEnd(const std::string& ntx) { return uint32_t(ntx.size() + 7 * f::kNtxPageSize); }

// One kind of damage: what it is and how it changes the files (the rng
// picks where and how much).
struct Damage {
  const char* what;
  std::function<void(Files&, const Layout&, Rng&)> apply;
  // With this set the damage runs only on sets that have a memo file; the memo pointer damage
  // relies on it when it searches for a field of type M.
  bool needsMemo = false;
  bool needsFreeList = false;
};

// One generator runs through the whole list, so adding, removing or reordering entries changes the
// random choices of all the cases after that point.
const std::vector<Damage>& Damages() {
  static const std::vector<Damage> kDamages = {
      // The table.
      {"table cut short",
       [](Files& s, const Layout& l, Rng& rng) {
         // The lengths fall at the edges a reader has to check: nothing at all, inside the fixed
         // header, inside the first field description, one byte short of the header, a header
         // without records, and half a record.
         const std::vector<size_t> at = {0, 10, 31, 40, l.headerLen - 1, l.headerLen, l.headerLen + l.recordLen / 2};
         s.dbf.resize(rng() % 2 ? PickOf(rng, at) : Pick(rng, uint32_t(s.dbf.size())));
       }},
      {"record count",
       [](Files& s, const Layout& l, Rng& rng) {
         // Besides being off by one, the count may promise twice the records that the file holds,
         // or more than any file of this length could.
         Put32(s.dbf, f::kRecordCountOffset,
               PickOf<uint32_t>(rng, {0, uint32_t(l.count - 1), uint32_t(l.count + 1), uint32_t(l.count * 2),
                                      0xFFFFFFFF, uint32_t(rng())}));
       }},
      {"header length",
       [](Files& s, const Layout& l, Rng& rng) {
         // At 32 and 33 there is no room for a field; 32 more than the true length looks like one
         // more field description.
         Put16(s.dbf, f::kHeaderLenOffset,
               PickOf<uint16_t>(rng, {0, 32, 33, uint16_t(l.headerLen - 1), uint16_t(l.headerLen + 1),
                                      uint16_t(l.headerLen + 32), 0xFFFF, uint16_t(rng())}));
       }},
      {"record length",
       [](Files& s, const Layout& l, Rng& rng) {
         // A length of 0 matters for arithmetic that divides by it, a length of 1 for records with
         // room for the deletion mark alone.
         Put16(s.dbf, f::kRecordLenOffset,
               PickOf<uint16_t>(rng,
                                {0, 1, uint16_t(l.recordLen - 1), uint16_t(l.recordLen + 1), 0xFFFF, uint16_t(rng())}));
       }},
      {"field description",
       [](Files& s, const Layout& l, Rng& rng) {
         size_t d = f::kHeaderSize + Pick(rng, uint32_t(l.fields.size())) * f::kFieldDescSize;
         // Offset 0 is the first letter of the field name. The same values serve all four places,
         // so a letter can land in a number: 'C' as a length means 67.
         size_t at = d + PickOf<size_t>(rng, {f::kFieldTypeOffset, f::kFieldLenOffset, f::kFieldDecOffset, 0});
         s.dbf[at] = char(PickOf<int>(rng, {0, 1, 'C', 'N', 'D', 'L', 'M', 'X', 255, int(rng() & 0xFF)}));
       }},
      {"field list end",
       [](Files& s, const Layout& l, Rng& rng) {
         s.dbf[l.headerLen - 1] = char(PickOf<int>(rng, {0, ' ', 'C', 0xFF}));
       }},
      {"header bytes", [](Files& s, const Layout& l, Rng& rng) { Flip(s.dbf, 0, l.headerLen, rng, 1 + rng() % 4); }},
      {"record bytes",
       [](Files& s, const Layout& l, Rng& rng) {
         Flip(s.dbf, l.headerLen, l.headerLen + l.count * l.recordLen, rng, 1 + rng() % 8);
       }},
      {"stale keys",
       [](Files& s, const Layout& l, Rng& rng) {
         // Key fields changed while the index was not open.
         const FieldAt& k = l.fields[size_t(l.keyField)];
         for (int i = 0, n = 1 + rng() % 5; i < n; ++i) {
           size_t at = RecordAt(l, 1 + Pick(rng, uint32_t(l.count))) + k.offset;
           if (rng() % 2)
             s.dbf.replace(at, k.len, s.dbf, RecordAt(l, 1 + Pick(rng, uint32_t(l.count))) + k.offset, k.len);
           else Flip(s.dbf, at, at + k.len, rng, 1);
         }
       }},
      {"keys swapped in the table",
       [](Files& s, const Layout& l, Rng& rng) {
         const FieldAt& k = l.fields[size_t(l.keyField)];
         size_t a = RecordAt(l, 1 + Pick(rng, uint32_t(l.count))) + k.offset;
         size_t b = RecordAt(l, 1 + Pick(rng, uint32_t(l.count))) + k.offset;
         // Kept aside because the first replace overwrites it. Afterwards the table has the same
         // keys as before, but under other record numbers than the index tells.
         std::string ka = s.dbf.substr(a, k.len);
         s.dbf.replace(a, k.len, s.dbf, b, k.len);
         s.dbf.replace(b, k.len, ka);
       }},
      // The memo file.
      {"memo pointer",
       [](Files& s, const Layout& l, Rng& rng) {
         size_t m = 0;
         while (l.fields[m].type != 'M') ++m;
         // Counts whole blocks. Numbering starts at 0 with the header block, so the block with
         // this number is already past the last whole one.
         const uint32_t blocks = uint32_t(s.dbt.size() / f::kMemoBlockSize);
         // The first two do not fit in 32 bits: 4294967296 is 2 to the power 32 and would turn
         // into 0 if cut. The others are no number, negative, in the wrong place, past the end, or
         // zero bytes.
         const std::vector<std::string> to = {"9999999999",
                                              "4294967296",
                                              "  12ab    ",
                                              "-1",
                                              "0000000001",
                                              std::to_string(blocks),
                                              std::to_string(blocks + 1000),
                                              std::to_string(1 + Pick(rng, blocks)),
                                              std::string(10, '\0')};
         for (int i = 0, n = 1 + rng() % 3; i < n; ++i) {
           std::string p = PickOf(rng, to);
           // Pads on the left to the ten places of the field, so "-1" gets eight blanks. The min
           // keeps the subtraction from going below zero.
           p.insert(0, 10 - std::min<size_t>(10, p.size()), ' ');
           s.dbf.replace(RecordAt(l, 1 + Pick(rng, uint32_t(l.count))) + l.fields[m].offset, 10, p);
         }
       },
       true},
      {"memo file cut short",
       [](Files& s, const Layout&, Rng& rng) {
         // 3 and 4 lie around the four-byte number the file starts with; 512 leaves the header
         // block alone, and 513 adds one byte of text.
         s.dbt.resize(PickOf<size_t>(rng, {0, 3, 4, 512, 513, Pick(rng, uint32_t(s.dbt.size()))}));
       },
       true},
      {"memo next free block",
       [](Files& s, const Layout&, Rng& rng) {
         const uint32_t blocks = uint32_t(s.dbt.size() / f::kMemoBlockSize);
         // A number that is too low points an append at blocks in use, which Exercise would see as
         // another record's memo overwritten. The highest ones overflow 32 bits when a block count
         // is added or they are turned into a byte position.
         Put32(s.dbt, f::kMemoNextFreeOffset,
               PickOf<uint32_t>(rng, {0, 1, blocks / 2, blocks + 1, 0x7FFFFFFF, 0xFFFFFFF0, 0xFFFFFFFF}));
       },
       true},
      {"memo ends gone",
       [](Files& s, const Layout&, Rng& rng) {
         // From a random place on, no text has its end mark, so a memo there runs into whatever
         // follows it.
         for (size_t i = Pick(rng, uint32_t(s.dbt.size())); i < s.dbt.size(); ++i)
           if (s.dbt[i] == char(f::kMemoTerminator)) s.dbt[i] = 'x';
       },
       true},
      // The index: its header.
      {"index cut short",
       [](Files& s, const Layout&, Rng& rng) {
         // 1024 leaves the header page alone, 1024 + 500 cuts inside the page after it, and the
         // size less 1024 loses exactly the last page.
         s.ntx.resize(PickOf<size_t>(rng, {0, 100, 1024, 1024 + 500, s.ntx.size() - 1024, s.ntx.size() - 1,
                                           Pick(rng, uint32_t(s.ntx.size()))}));
       }},
      {"index root",
       [](Files& s, const Layout& l, Rng& rng) {
         // Besides offsets that are no page, the root may become another page of the tree, which
         // looks valid but holds only some of the keys, or a page from the free list.
         Put32(s.ntx, f::kNtxRootOffset,
               PickOf<uint32_t>(rng, {0, 1, 1000, PastTheEnd(s.ntx), PickOf(rng, TreePagesOf(l)),
                                      l.free.empty() ? 2048 : PickOf(rng, l.free), uint32_t(rng())}));
       }},
      {"free list head",
       [](Files& s, const Layout& l, Rng& rng) {
         // A head that points at a page in use would have the next page split take it and
         // overwrite live keys.
         Put32(s.ntx, f::kNtxFreeOffset,
               PickOf<uint32_t>(rng,
                                {l.root, PickOf(rng, TreePagesOf(l)), PastTheEnd(s.ntx), 1500, 1024, uint32_t(rng())}));
       }},
      {"key size",
       [](Files& s, const Layout& l, Rng& rng) {
         const uint16_t v =
             PickOf<uint16_t>(rng, {0, 1, uint16_t(l.keySize - 1), uint16_t(l.keySize + 1), 300, 0xFFFF});
         Put16(s.ntx, rng() % 2 ? f::kNtxKeySizeOffset : f::kNtxItemSizeOffset, v);
         // If the key size was the field changed above, the item size now agrees with it, and
         // comparing the two no longer shows that both are wrong.
         if (rng() % 2) Put16(s.ntx, f::kNtxItemSizeOffset, uint16_t(v + f::kNtxItemHeader));
       }},
      {"keys per page",
       [](Files& s, const Layout& l, Rng& rng) {
         Put16(s.ntx, rng() % 2 ? f::kNtxMaxItemsOffset : f::kNtxHalfPageOffset,
               PickOf<uint16_t>(rng, {0, 1, 2, uint16_t(l.maxItems - 1), uint16_t(l.maxItems + 1), 0xFFFF}));
       }},
      {"key text",
       [](Files& s, const Layout&, Rng& rng) {
         // Covers an empty text, an unknown field, broken syntax, bytes that are not text, and
         // expressions that are well formed but give a logical or a number instead of the key's
         // own text.
         std::string text = PickOf<std::string>(rng, {"", "NOSUCHFIELD", "K +", "((((", "UPPER(", "\xff\xfe\x01",
                                                      "DELETED()", "RECNO()", std::string(256, 'A')});
         // Padded or cut to the exact length of its place, so that the rest of the header does not
         // move.
         text.resize(f::kNtxKeyExprLen, '\0');
         s.ntx.replace(f::kNtxKeyExprOffset, f::kNtxKeyExprLen, text);
       }},
      {"index header bytes", [](Files& s, const Layout&, Rng& rng) { Flip(s.ntx, 0, 1024, rng, 1 + rng() % 4); }},
      // The index: its pages.
      {"page key count",
       [](Files& s, const Layout& l, Rng& rng) {
         uint32_t p = PickOf(rng, TreePagesOf(l));
         const uint16_t n = Get16(s.ntx, p);
         // For a page with no keys, n - 1 wraps to 65535, which is one more impossible count.
         Put16(s.ntx, p,
               PickOf<uint16_t>(rng, {0, 1, uint16_t(n - 1), uint16_t(n + 1), uint16_t(l.maxItems),
                                      uint16_t(l.maxItems + 1), 0xFFFF}));
       }},
      {"page item table",
       [](Files& s, const Layout& l, Rng& rng) {
         uint32_t p = PickOf(rng, TreePagesOf(l));
         // The + 1 takes in the extra item that holds the last child link.
         size_t i = Pick(rng, uint32_t(Get16(s.ntx, p) + 1));
         // 0, 1 and 2 point back into the count and the table itself, 1023 leaves one byte of the
         // page for a four-byte link, and 1024 is outside. Taking the next entry's offset makes
         // two entries name one item.
         Put16(s.ntx, p + 2 + 2 * i,
               PickOf<uint16_t>(rng, {0, 1, 2, 1023, 1024, 0xFFFF,
                                      Get16(s.ntx, p + 2 + 2 * ((i + 1) % (l.maxItems + 1))), uint16_t(rng() % 1024)}));
       }},
      {"child link",
       [](Files& s, const Layout& l, Rng& rng) {
         // In a tree that is a single page the root is a leaf, and the damage then gives a leaf a
         // child.
         uint32_t p = l.inner.empty() ? l.root : PickOf(rng, l.inner);
         size_t i = Pick(rng, uint32_t(Get16(s.ntx, p) + 1));
         // The links can make a ring (the page itself, the root, its parent), lead out of the
         // file, fall in the middle of a page, or share a page with another parent.
         std::vector<uint32_t> to = {
             0, p, l.root, l.parent.at(p), PastTheEnd(s.ntx), p + 100, PickOf(rng, TreePagesOf(l))};
         if (!l.inner.empty()) to.push_back(PickOf(rng, l.inner));
         if (!l.free.empty()) to.push_back(PickOf(rng, l.free));
         Put32(s.ntx, ItemAt(s.ntx, p, i), PickOf(rng, to));
       }},
      {"every child the same page",
       [](Files& s, const Layout& l, Rng& rng) {
         // Each inner page sends every child to the next level's first page:
         // a tree of few pages that would hold very many entries.
         for (uint32_t p : l.inner) {
           // Read before the loop, so every link of the page gets the child that the first item
           // had, the last child link included.
           uint32_t c = Get32(s.ntx, ItemAt(s.ntx, p, 0));
           for (size_t i = 0, n = Get16(s.ntx, p); i <= n; ++i) Put32(s.ntx, ItemAt(s.ntx, p, i), c);
         }
         (void)rng;
       }},
      {"record number in a key",
       [](Files& s, const Layout& l, Rng& rng) {
         uint32_t p = PickOf(rng, TreePagesOf(l));
         size_t i = Pick(rng, Get16(s.ntx, p));
         // The last choice is the number of a nebouring item, so one record appears under two
         // keys; item 0 takes it from item 1.
         Put32(s.ntx, ItemAt(s.ntx, p, i) + 4,
               PickOf<uint32_t>(
                   rng, {0, uint32_t(l.count + 1), 0xFFFFFFFF, Get32(s.ntx, ItemAt(s.ntx, p, i ? i - 1 : 1) + 4)}));
       }},
      {"keys swapped in a page",
       [](Files& s, const Layout& l, Rng& rng) {
         uint32_t p = PickOf(rng, TreePagesOf(l));
         const size_t n = Get16(s.ntx, p);
         if (n < 2) return;
         // The + 4 steps over the child link. Record number and key move together while the links
         // stay, so only the order of the keys is broken and not the shape of the tree.
         size_t a = ItemAt(s.ntx, p, Pick(rng, uint32_t(n))) + 4, b = ItemAt(s.ntx, p, Pick(rng, uint32_t(n))) + 4;
         std::string ea = s.ntx.substr(a, 4 + l.keySize);
         s.ntx.replace(a, 4 + l.keySize, s.ntx, b, 4 + l.keySize);
         s.ntx.replace(b, 4 + l.keySize, ea);
       }},
      {"keys swapped between pages",
       [](Files& s, const Layout& l, Rng& rng) {
         // Both pages may be the same one. When they differ, each entry can land outside the range
         // of keys that its parent page sets for it.
         uint32_t p = PickOf(rng, TreePagesOf(l)), q = PickOf(rng, TreePagesOf(l));
         if (!Get16(s.ntx, p) || !Get16(s.ntx, q)) return;
         size_t a = ItemAt(s.ntx, p, Pick(rng, Get16(s.ntx, p))) + 4;
         size_t b = ItemAt(s.ntx, q, Pick(rng, Get16(s.ntx, q))) + 4;
         std::string ea = s.ntx.substr(a, 4 + l.keySize);
         s.ntx.replace(a, 4 + l.keySize, s.ntx, b, 4 + l.keySize);
         s.ntx.replace(b, 4 + l.keySize, ea);
       }},
      {"stale key in the index",
       [](Files& s, const Layout& l, Rng& rng) {
         uint32_t p = PickOf(rng, TreePagesOf(l));
         // The + 8 steps over the child link and the record number, so only key text changes and
         // the record number still leads to a real record.
         size_t at = ItemAt(s.ntx, p, Pick(rng, Get16(s.ntx, p))) + 8;
         Flip(s.ntx, at, at + l.keySize, rng, 1);
       }},
      {"page bytes",
       [](Files& s, const Layout& l, Rng& rng) {
         uint32_t p = PickOf(rng, TreePagesOf(l));
         Flip(s.ntx, p, p + f::kNtxPageSize, rng, 1 + rng() % 6);
       }},
      // The free-page list.
      {"free page link",
       [](Files& s, const Layout& l, Rng& rng) {
         uint32_t p = PickOf(rng, l.free);
         // p itself makes a ring of one page and the front of the list a longer one; a tree page
         // in the list would be handed out while it still holds keys.
         Put32(s.ntx, ItemAt(s.ntx, p, 0),
               PickOf<uint32_t>(rng, {p, l.free.front(), l.root, PickOf(rng, TreePagesOf(l)), PastTheEnd(s.ntx),
                                      p + 512, uint32_t(rng())}));
       },
       false, true},
      {"free page with keys",
       [](Files& s, const Layout& l, Rng& rng) {
         uint32_t p = PickOf(rng, l.free);
         Put16(s.ntx, p, PickOf<uint16_t>(rng, {1, uint16_t(l.maxItems), 0xFFFF}));
       },
       false, true},
      {"free page item table",
       [](Files& s, const Layout& l, Rng& rng) {
         uint32_t p = PickOf(rng, l.free);
         // This entry says where the link to the next free page lies. At 1022 only two of the
         // link's four bytes are inside the page.
         Put16(s.ntx, p + 2, PickOf<uint16_t>(rng, {0, 2, 1022, 1024, 0xFFFF}));
       },
       false, true},
  };
  return kDamages;
}

// ---------------------------------------------------------------- what is done with them

// A case that does not end within this time is a walk or a loop without end.
constexpr unsigned kCaseSeconds = 120;
// Filled before the alarm is set, so that the signal handler has nothing to format.
char gCase[160];

// Runs inside a signal handler, where printf and allocation are not allowed; write is.
void CaseTimedOut(int) {
  static const char kSaid[] = "damaged files: this case did not end: ";
  (void)!::write(2, kSaid, sizeof kSaid - 1);
  (void)!::write(2, gCase, ::strnlen(gCase, sizeof gCase));
  (void)!::write(2, "\n", 1);
  // Ends the whole run, since there is no way to return from a loop that does not end and go on
  // with the next case.
  std::abort();
}

struct Seen {
  // Indexed by record number, so entry 0 stays unused.
  std::vector<std::string> memos;  // by record, as read before any write ("" when unreadable)
  std::vector<bool> memoRead;
};

// The values are thrown away: what counts is that reading them stays within the buffers. Only
// memos are kept, for Exercise to compare after its writes.
void ReadEveryField(Table& t, Seen* seen) {
  for (int fp = 1; fp <= t.fieldCount(); ++fp) {
    switch (t.field(fp).type) {
      case 'N':
        (void)t.getNumber(fp);
        break;
      case 'D':
        (void)t.getDate(fp);
        break;
      case 'L':
        (void)t.getLogical(fp);
        break;
      case 'M': {
        std::string memo;
        bool ok = t.getMemo(fp, &memo).ok();
        // The last walk passes no place to keep memos, and by then an append may have made more
        // records than the lists have room for.
        if (seen && t.recNo() < seen->memos.size()) {
          seen->memos[t.recNo()] = memo;
          seen->memoRead[t.recNo()] = ok;
        }
        break;
      }
      default:
        (void)t.getString(fp);
        break;
    }
  }
}

// Natural order both ways: each record once, in order, and the walk ends.
void WalkNatural(Table& t, Seen* seen) {
  const int order = t.order();
  t.setOrder(0);
  const uint32_t count = t.recCount();
  uint32_t last = 0, steps = 0;
  for (t.goTop(); !t.eof() && t.status().ok(); t.skip()) {
    // A failed ASSERT returns only from this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_LE(++steps, count) << "natural walk goes on";
    ASSERT_GT(t.recNo(), last) << "natural walk out of order";
    last = t.recNo();
    ReadEveryField(t, seen);
  }
  // A walk stopped by an error is an accepted answer. Its status is cleared so that the way back
  // starts afresh.
  t.clearStatus();
  steps = 0;
  for (t.goBottom(); !t.bof() && !t.eof() && t.status().ok(); t.skip(-1)) ASSERT_LE(++steps, count);
  t.clearStatus();
  t.setOrder(order);
}

// Index order both ways: no record twice, and the walk ends (one step more
// than records at most, where it says the index is damaged).
void WalkIndex(Table& t) {
  for (int dir : {1, -1}) {
    const uint32_t count = t.recCount();
    std::set<uint32_t> met;
    uint32_t steps = 0;
    for (dir > 0 ? t.goTop() : t.goBottom(); !t.eof() && !t.bof() && t.status().ok(); t.skip(dir)) {
      ASSERT_LE(++steps, count + 1) << "index walk goes on, direction " << dir;
      // Records left out are no failure here, since a damaged index may lose some; meeting one
      // twice is.
      ASSERT_TRUE(met.insert(t.recNo()).second) << "record " << t.recNo() << " met twice, direction " << dir;
    }
    t.clearStatus();
  }
}

// A seek that says found stands on a record of that key.
void Seek(Table& t, const std::vector<std::string>& keys) {
  for (const std::string& k : keys) {
    t.seek(k, false);
    // An error and a "not found" are both accepted, because the damage may have hidden the key.
    if (t.status().ok() && t.found()) {
      std::string now;
      ASSERT_TRUE(t.currentKey(1, &now).ok());
      EXPECT_EQ(now.substr(0, k.size()), k) << "seek found a record of another key";
    }
    t.clearStatus();
  }
}

// After a rebuild that says it worked, the index holds every record once,
// in key order, each with the key its record gives.
void CheckRebuilt(Table& t) {
  std::vector<NtxIndex::Entry> all;
  Status st = t.index(1)->all(&all);
  ASSERT_TRUE(st.ok()) << st.message;
  // Together with the check below that no record number repeats, equal counts keep a lost record
  // from hiding behind a doubled one.
  ASSERT_EQ(all.size(), t.recCount());
  std::set<uint32_t> recs;
  const bool desc = t.index(1)->descending();
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_TRUE(recs.insert(all[i].recNo).second);
    if (i) {
      // Equal keys may stand next to each other, and a descending index is checked the other way
      // round.
      ASSERT_TRUE(desc ? all[i - 1].key >= all[i].key : all[i - 1].key <= all[i].key) << "position " << i;
    }
    t.goTo(all[i].recNo);
    std::string key;
    ASSERT_TRUE(t.currentKey(1, &key).ok());
    ASSERT_EQ(key, all[i].key) << "record " << all[i].recNo;
  }
}

void WriteFiles(const TempDir& dir, const Files& s, bool memo) {
  dir.write("T.DBF", s.dbf);
  // The caller decides by the sound set and not by the bytes at hand, so a memo file cut to
  // nothing is still written, as an empty file.
  if (memo) dir.write("T.DBT", s.dbt);
  dir.write("T.NTX", s.ntx);
}

// One damaged set of files, shared or exclusive: everything a program does
// with a table. Only a broken promise fails; an error status is an answer.
void Exercise(const Files& s, bool shared, const std::vector<std::string>& keys, bool memo, bool* opened) {
  TempDir dir;
  WriteFiles(dir, s, memo);
  OpenOptions o;
  o.shared = shared;
  std::unique_ptr<Table> t;
  Status st = Table::Open(dir.file("T.DBF"), o, &t);
  *opened = st.ok();
  if (!st.ok()) {
    // A refused table ends the case well, provided the status says why.
    EXPECT_FALSE(st.message.empty());
    return;
  }
  const uint32_t count = t->recCount();
  Seen seen;
  seen.memos.resize(size_t(count) + 1);
  seen.memoRead.resize(size_t(count) + 1);
  ASSERT_NO_FATAL_FAILURE(WalkNatural(*t, &seen));
  // The table's bytes before the first write, for the comparison after the flush below.
  const std::string recordsBefore = ReadBytes(dir.file("T.DBF"));
  std::unique_ptr<NtxIndex> idx;
  ExpressionKeyEvaluator keyEval;
  // An index that is refused is an answer too; the case goes on with the table alone.
  bool indexed = NtxIndex::Open(dir.file("T.NTX"), *t, keyEval, &idx).ok() && t->attachIndex(std::move(idx)).ok();
  if (indexed) {
    ASSERT_TRUE(t->setOrder(1));
    ASSERT_NO_FATAL_FAILURE(WalkIndex(*t));
    ASSERT_NO_FATAL_FAILURE(Seek(*t, keys));
    std::vector<NtxIndex::Entry> all;
    (void)t->index(1)->all(&all);
  }
  // An append with a memo, and a key changed.
  int memoField = 0;
  for (int fp = 1; fp <= t->fieldCount(); ++fp)
    if (t->field(fp).type == 'M') memoField = fp;
  if (t->appendBlank().ok()) {
    (void)t->putString(1, "zz-new");
    Status put = memoField ? t->putMemo(memoField, "text nou") : Status::Ok();
    // Only when both the memo and the unlock report success must the text read back be the one
    // written.
    if (t->unlock().ok() && put.ok() && memoField) {
      std::string back;
      if (t->getMemo(memoField, &back).ok()) {
        EXPECT_EQ(back, "text nou");
      }
    }
  }
  t->clearStatus();
  t->goTo(1);
  if (t->lockRecord()) {
    (void)t->putString(1, "aa-changed");
    (void)t->unlock();
  }
  t->clearStatus();
  // The writes changed no other record, and no memo another record read.
  if (t->flush().ok()) {
    const std::string after = ReadBytes(dir.file("T.DBF"));
    const size_t hl = size_t(t->headerLen()), rl = size_t(t->recordLen());
    // Starts at 2 because record 1 was changed on purpose, and ends at the old count, before the
    // appended record. The header is not compared, since an append changes its record count.
    for (uint32_t r = 2; r <= count; ++r)
      ASSERT_EQ(after.compare(hl + (r - 1) * rl, rl, recordsBefore, hl + (r - 1) * rl, rl), 0)
          << "record " << r << " changed by an append or another record's write";
  }
  for (uint32_t r = 2; memoField && r <= count; ++r) {
    // A memo that could not be read before the writes gives nothing to compare with.
    if (!seen.memoRead[r]) continue;
    t->goTo(r);
    std::string now;
    if (!t->getMemo(memoField, &now).ok()) continue;
    // A text without its end mark reads on to the end of the file: what is
    // appended after it may show, what was there may not change.
    EXPECT_EQ(now.substr(0, seen.memos[r].size()), seen.memos[r]) << "memo of record " << r << " overwritten";
  }
  t->clearStatus();
  if (indexed) {
    // A rebuild may refuse, for instance over a damaged key expression, but one that reports
    // success has to be right in full.
    if (t->reindex().ok()) {
      ASSERT_NO_FATAL_FAILURE(CheckRebuilt(*t));
    }
    t->clearStatus();
    // Walked whether the rebuild worked or not: a failed one must not leave an index that walks
    // without end.
    ASSERT_NO_FATAL_FAILURE(WalkIndex(*t));
  }
  ASSERT_NO_FATAL_FAILURE(WalkNatural(*t, nullptr));
  (void)t->close();
}

// ---------------------------------------------------------------- the cases

struct FileSet {
  const char* name;
  std::function<Files()> make;
  int variantsPerDamage;
};

// GoogleTest finds this by its name and prints the set's name with it instead of the raw bytes of
// the parameter.
void PrintTo(const FileSet& set, std::ostream* os) { *os << set.name; }

class DamagedFiles : public ::testing::TestWithParam<FileSet> {
 protected:
  static void SetUpTestSuite() { bindingtest::RegisterFunctions(); }
};

TEST_P(DamagedFiles, EveryOperationEndsInAnErrorOrARightAnswer) {
  const FileSet& set = GetParam();
  const Files sound = set.make();
  ASSERT_FALSE(sound.dbf.empty());
  const Layout layout = LayoutOf(sound);
  ASSERT_FALSE(layout.leaves.empty());
  // Keys to seek: present ones at both ends and in the middle, and one absent.
  std::vector<std::string> keys;
  {
    TempDir dir;
    WriteFiles(dir, sound, !sound.dbt.empty());
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::Open(dir.file("T.DBF"), OpenOptions{}, &t).ok());
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::Open(dir.file("T.NTX"), *t, &idx).ok());
    std::vector<NtxIndex::Entry> all;
    ASSERT_TRUE(idx->all(&all).ok());
    ASSERT_EQ(all.size(), layout.count);
    // Of 400 entries these are numbers 0, 133, 200 and 399.
    for (size_t i : {size_t(0), all.size() / 3, all.size() / 2, all.size() - 1}) keys.push_back(all[i].key);
    // The tilde sorts after letters and digits in ASCII, so a key made of it alone is looked for
    // past the last one.
    keys.push_back(std::string(size_t(idx->keySize()), '~'));
  }
  // The fixed seed gives each run the same cases, so a failure can be repeated.
  Rng rng(20261217);
  struct sigaction act {};
  act.sa_handler = CaseTimedOut;
  struct sigaction old {};
  ::sigaction(SIGALRM, &act, &old);
  int cases = 0, opened = 0;
  for (const Damage& d : Damages()) {
    if (d.needsMemo && sound.dbt.empty()) continue;
    if (d.needsFreeList && layout.free.empty()) continue;
    for (int v = 0; v < set.variantsPerDamage; ++v) {
      Files s = sound;
      d.apply(s, layout, rng);
      // Now and then a second damage on top of the first.
      const Damage* second = rng() % 4 == 0 ? &Damages()[Pick(rng, uint32_t(Damages().size()))] : nullptr;
      if (second && (second->needsMemo || second->needsFreeList)) second = nullptr;
      // Damages write at positions taken from the sound files, so a second one is applied only
      // while table and index still have their sound sizes.
      if (second && s.ntx.size() == sound.ntx.size() && s.dbf.size() == sound.dbf.size()) second->apply(s, layout, rng);
      // Alternates from case to case, so both ways of opening meet about half of the damages.
      const bool shared = (cases % 2) == 0;
      std::snprintf(gCase, sizeof gCase, "%s: %s #%d%s%s, %s", set.name, d.what, v, second ? " + " : "",
                    second ? second->what : "", shared ? "shared" : "exclusive");
      SCOPED_TRACE(gCase);
      ::alarm(kCaseSeconds);
      bool open = false;
      ASSERT_NO_FATAL_FAILURE(Exercise(s, shared, keys, !sound.dbt.empty(), &open));
      ::alarm(0);
      ++cases;
      opened += open;
    }
  }
  ::sigaction(SIGALRM, &old, nullptr);
  // The second number shows how many cases got past opening the table and so reached the walks and
  // the writes.
  std::printf("%s: %d damaged sets, %d of them open as tables\n", set.name, cases, opened);
  // Guards against the skips above emptying the test. The set with two variants still has 52 cases
  // from the 26 damages that need neither a memo file nor a free list.
  EXPECT_GT(cases, 50);
}

// Links that send a walk to pages it passed or has yet to reach, and an
// item table naming one item twice: the walk meets no record twice and
// ends. An exclusive open says the index is damaged; a shared one says so
// too unless it looked at the tree afresh between two steps (its pages are
// trusted only briefly), when the step from the record's own key may end
// the walk early without passing the bad link.
TEST(DamagedTree, AWalkThatWouldMeetRecordsAgainSaysTheIndexIsDamaged) {
  bindingtest::RegisterFunctions();
  const Files sound = Ours();
  const Layout l = LayoutOf(sound);
  ASSERT_FALSE(l.inner.empty());
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"a child link to the page after it",
       [&](std::string& ntx) {
         const uint32_t p = l.inner.back();
         // The first two links now lead to the same page: going forward, its records come up again
         // after the first key, and the page once linked first is never reached.
         Put32(ntx, ItemAt(ntx, p, 0), Get32(ntx, ItemAt(ntx, p, 1)));
       }},
      {"a child link to the page before it",
       [&](std::string& ntx) {
         const uint32_t p = l.inner.back();
         Put32(ntx, ItemAt(ntx, p, 1), Get32(ntx, ItemAt(ntx, p, 0)));
       }},
      {"one item twice in a leaf",
       [&](std::string& ntx) {
         const uint32_t p = l.leaves.front();
         // The second entry of the item table now names the first item, so that item's record
         // would be met twice in a row and the second item's not at all.
         Put16(ntx, p + 2 + 2, Get16(ntx, p + 2));
       }},
  };
  for (const Case& c : cases) {
    Files s = sound;
    c.damage(s.ntx);
    for (bool shared : {false, true}) {
      for (int dir : {1, -1}) {
        SCOPED_TRACE(std::string(c.what) + (shared ? ", shared" : ", exclusive") + (dir > 0 ? ", forward" : ", back"));
        TempDir dir_;
        WriteFiles(dir_, s, true);
        OpenOptions o;
        o.shared = shared;
        std::unique_ptr<Table> t;
        ASSERT_TRUE(Table::Open(dir_.file("T.DBF"), o, &t).ok());
        std::unique_ptr<NtxIndex> idx;
        ASSERT_TRUE(NtxIndex::Open(dir_.file("T.NTX"), *t, &idx).ok());
        ASSERT_TRUE(t->attachIndex(std::move(idx)).ok());
        std::set<uint32_t> met;
        uint32_t steps = 0;
        for (dir > 0 ? t->goTop() : t->goBottom(); !t->eof() && !t->bof() && t->status().ok(); t->skip(dir)) {
          // The bound ends the test if the walk goes round, even before the set of met records
          // would be of use.
          ASSERT_LE(++steps, t->recCount());
          ASSERT_TRUE(met.insert(t->recNo()).second) << "record " << t->recNo() << " met twice";
        }
        if (!shared) {
          EXPECT_EQ(t->status().code, StatusCode::kDamagedIndex) << t->status().message;
          // The message has to tell the user to rebuild the index, not just that it is damaged.
          EXPECT_NE(t->status().message.find("Refaceti indexul"), std::string::npos) << t->status().message;
        } else if (!t->status().ok()) {
          EXPECT_EQ(t->status().code, StatusCode::kDamagedIndex) << t->status().message;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, DamagedFiles,
    ::testing::Values(FileSet{"reference_accounts", [] { return Reference("REFCONT", "REFCONT.NTX", false); }, 4},
                      FileSet{"reference_with_memos", [] { return Reference("REFDRD", "REFDRD1.NTX", true); }, 2},
                      FileSet{"ours", Ours, 4}),
    [](const ::testing::TestParamInfo<FileSet>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rt::dbf
