// NTX files as other programs on the share write them, built here byte by
// byte: descending, conditional (FOR clause) and with a free-page list, each
// walked, sought, changed and checked against the table; and headers the open
// must refuse.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/dbf/format.hpp"
#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "support/tempdir.hpp"
#include "tests/runtime/dbf/binding_support.hpp"
#include "tests/runtime/dbf/ntx_bytes.hpp"

namespace rt::dbf {
namespace {

using testsupport::TempDir;
namespace f = format;

// The header's fields after the counter, root and free list stay as the
// other program wrote them. The tail before the pending mark may hold this
// engine's change log (a shared writer leaves one), which other programs
// never read; the mark itself is clear once every change is in.
void ExpectHeaderKept(const std::string& now, const std::string& original) {
  const size_t logAt = static_cast<size_t>(f::kNtxLogOffset), markAt = static_cast<size_t>(f::kNtxPendingOffset);
  EXPECT_EQ(now.substr(12, logAt - 12), original.substr(12, logAt - 12));
  EXPECT_EQ(now.substr(markAt, 1024 - markAt), original.substr(markAt, 1024 - markAt));
}

using ntxbytes::FreeList;
using ntxbytes::Get16;
using ntxbytes::Get32;
using ntxbytes::Put16;
using ntxbytes::Put32;
using ntxbytes::WalkBytes;

// An index of a 3-byte key as the format lays it out: the header, one leaf
// root page at 1024 holding `entries` in index order, then `freePages`
// pages chained as the free list. maxItems is small, as a writer may choose,
// so that a few inserts split pages.
std::string NtxFile(const std::vector<std::pair<std::string, uint32_t>>& entries, const std::string& forText,
                    bool descend, int freePages, int maxItems = 6) {
  const int keySize = 3, itemSize = keySize + 8;
  std::string b(size_t(f::kNtxPageSize) * (2 + size_t(freePages)), '\0');
  Put16(b, 0, forText.empty() ? 6 : 7);
  Put16(b, 2, 41);
  Put32(b, 4, 1024);
  Put32(b, 8, freePages ? 2048 : 0);
  Put16(b, 12, itemSize);
  Put16(b, 14, keySize);
  Put16(b, 16, 0);
  Put16(b, 18, uint16_t(maxItems));
  Put16(b, 20, uint16_t(maxItems / 2));
  std::memcpy(&b[22], "K", 1);
  b[280] = descend ? 1 : 0;
  std::memcpy(&b[282], forText.data(), forText.size());
  size_t page = 1024;
  Put16(b, page, uint16_t(entries.size()));
  // The items in reverse slot order, as nothing requires them in place.
  int base = 2 + 2 * (maxItems + 1);
  for (int i = 0; i <= maxItems; ++i) Put16(b, page + 2 + 2 * i, uint16_t(base + (maxItems - i) * itemSize));
  for (size_t i = 0; i < entries.size(); ++i) {
    size_t item = page + size_t(base) + size_t(maxItems - int(i)) * itemSize;
    Put32(b, item + 4, entries[i].second);
    std::memcpy(&b[item + 8], entries[i].first.data(), keySize);
  }
  // Free pages as a writer that follows the format leaves them: no keys, the
  // offsets table turned by a page-dependent amount (the slots the page had
  // while it was in the tree), the link in the first item's child pointer.
  for (int i = 0; i < freePages; ++i) {
    size_t fp = size_t(2 + i) * 1024;
    for (int j = 0; j <= maxItems; ++j)
      Put16(b, fp + 2 + 2 * size_t(j), uint16_t(base + ((j + 2 * i + 1) % (maxItems + 1)) * itemSize));
    Put32(b, fp + Get16(b, fp + 2), i + 1 < freePages ? uint32_t(3 + i) * 1024 : 0);
  }
  return b;
}

struct Variant {
  const char* name;
  std::string forText;
  bool descend;
  int freePages;
};

class NtxVariant : public ::testing::TestWithParam<Variant> {};

TEST_P(NtxVariant, WalkSeekChangeAndCheckKeepTheFormat) {
  const Variant& v = GetParam();
  bindingtest::RegisterFunctions();
  TempDir dir;
  std::string dbf = dir.file("V.DBF"), ntx = dir.file("V.NTX");
  ASSERT_TRUE(Table::Create(dbf, {{"K", 'C', 3, 0}, {"V", 'N', 3, 0}}).ok());
  auto accepted = [&](int val) { return v.forText.empty() || val > 2; };
  auto before = [&](const std::string& a, const std::string& b) { return v.descend ? a > b : a < b; };
  // The model: record number -> (key, value).
  std::vector<std::pair<std::string, int>> model = {{"", 0}};
  std::unique_ptr<Table> t;
  {
    ASSERT_TRUE(Table::Open(dbf, OpenOptions{}, &t).ok());
    const char* keys[] = {"k05", "k01", "k09", "k03", "k07"};
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->putString(1, keys[i]).ok());
      ASSERT_TRUE(t->putNumber(2, i + 1).ok());
      ASSERT_TRUE(t->unlock().ok());
      model.emplace_back(keys[i], i + 1);
    }
  }
  auto expected = [&] {
    std::vector<std::pair<std::string, uint32_t>> e;
    for (uint32_t r = 1; r < model.size(); ++r)
      if (accepted(model[r].second)) e.emplace_back(model[r].first, r);
    std::sort(e.begin(), e.end(), [&](const auto& a, const auto& b) { return before(a.first, b.first); });
    return e;
  };
  const std::string original = NtxFile(expected(), v.forText, v.descend, v.freePages);
  dir.write("V.NTX", original);
  std::unique_ptr<NtxIndex> idx;
  Status st = NtxIndex::Open(ntx, *t, &idx);
  ASSERT_TRUE(st.ok()) << st.message;
  EXPECT_EQ(idx->forText(), v.forText);
  EXPECT_EQ(idx->descending(), v.descend);
  ASSERT_TRUE(t->attachIndex(std::move(idx)).ok());

  auto walk = [&] {
    std::vector<std::pair<std::string, uint32_t>> got;
    for (t->goTop(); !t->eof(); t->skip(1)) got.emplace_back(std::string(t->getString(1)), t->recNo());
    EXPECT_TRUE(t->status().ok()) << t->status().message;
    return got;
  };
  auto checkAll = [&](const char* when) {
    SCOPED_TRACE(when);
    auto want = expected();
    EXPECT_EQ(walk(), want);
    for (uint32_t r = 1; r < model.size(); ++r) {
      t->seek(model[r].first, false);
      ASSERT_TRUE(t->status().ok()) << t->status().message;
      EXPECT_EQ(t->found(), accepted(model[r].second)) << model[r].first;
    }
    // The file read as bytes: the same entries, the header's other fields as
    // they were, the free list outside the tree and ending.
    ASSERT_TRUE(t->flush().ok());
    std::string b = dir.read("V.NTX");
    std::vector<std::pair<std::string, uint32_t>> raw;
    std::set<uint32_t> pages;
    WalkBytes(b, Get32(b, 4), &raw, &pages);
    EXPECT_EQ(raw, want);
    ExpectHeaderKept(b, original);
    EXPECT_EQ(Get16(b, 0), v.forText.empty() ? 6 : 7);
    std::vector<uint32_t> free;
    ASSERT_NO_FATAL_FAILURE(FreeList(b, &free));
    ntxbytes::EveryPageAccounted(b, pages, free);
  };
  checkAll("as written");

  // Inserts (through appends and key changes), removals (a value the
  // condition refuses) and a key that moves.
  for (int i = 0; i < 14; ++i) {
    ASSERT_TRUE(t->appendBlank().ok());
    std::string k = "n" + std::to_string(10 + (i * 5) % 14);
    ASSERT_TRUE(t->putString(1, k).ok());
    ASSERT_TRUE(t->putNumber(2, i % 4 + 1).ok());
    ASSERT_TRUE(t->unlock().ok());
    model.emplace_back(k, i % 4 + 1);
  }
  t->goTo(3);
  ASSERT_TRUE(t->lockRecord());
  ASSERT_TRUE(t->putNumber(2, 1).ok());
  model[3].second = 1;
  t->goTo(5);
  ASSERT_TRUE(t->lockRecord());
  ASSERT_TRUE(t->putString(1, "a00").ok());
  model[5].first = "a00";
  ASSERT_TRUE(t->unlock().ok());
  checkAll("changed");
  if (v.freePages) {
    // The pages the other program left free were taken before the file grew.
    std::string b = dir.read("V.NTX");
    std::vector<std::pair<std::string, uint32_t>> raw;
    std::set<uint32_t> pages;
    WalkBytes(b, Get32(b, 4), &raw, &pages);
    EXPECT_TRUE(pages.count(2048) && pages.count(3072));
  }

  // Reopened (closing hands spare pages back to the free list), still the same.
  ASSERT_TRUE(t->close().ok());
  ASSERT_TRUE(Table::Open(dbf, OpenOptions{}, &t).ok());
  ASSERT_TRUE(NtxIndex::Open(ntx, *t, &idx).ok());
  ASSERT_TRUE(t->attachIndex(std::move(idx)).ok());
  checkAll("reopened");
  // A rebuild keeps the header as it is too.
  ASSERT_TRUE(t->close().ok());
  OpenOptions excl;
  excl.shared = false;
  ASSERT_TRUE(Table::Open(dbf, excl, &t).ok());
  ASSERT_TRUE(NtxIndex::Open(ntx, *t, &idx).ok());
  ASSERT_TRUE(t->attachIndex(std::move(idx)).ok());
  ASSERT_TRUE(t->reindex().ok());
  ExpectHeaderKept(dir.read("V.NTX"), original);
  EXPECT_EQ(walk(), expected());
}

INSTANTIATE_TEST_SUITE_P(Written, NtxVariant,
                         ::testing::Values(Variant{"plain", "", false, 0}, Variant{"descending", "", true, 0},
                                           Variant{"conditional", "V > 2", false, 0},
                                           Variant{"freelist", "", false, 3},
                                           Variant{"all", "V > 2", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Headers and files the open must refuse as a damaged index, with a message
// naming the file and telling the user to rebuild it.
TEST(NtxOpen, RefusesDamagedHeadersNamingTheIndex) {
  TempDir dir;
  std::string dbf = dir.file("H.DBF");
  ASSERT_TRUE(Table::Create(dbf, {{"K", 'C', 3, 0}}).ok());
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(dbf, OpenOptions{}, &t).ok());
  const std::string good = NtxFile({}, "", false, 0);
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
  } cases[] = {
      {"header only", [](std::string& b) { b.resize(1024); }},
      {"shorter than a header", [](std::string& b) { b.resize(600); }},
      {"root beyond the file", [](std::string& b) { Put32(b, 4, 8192); }},
      {"root not on a page", [](std::string& b) { Put32(b, 4, 1000); }},
      {"capacity past the page", [](std::string& b) { Put16(b, 18, 80); }},
      {"capacity one item over", [](std::string& b) { Put16(b, 18, 78); }},
      {"key size against item size", [](std::string& b) { Put16(b, 12, 20); }},
      {"signature", [](std::string& b) { Put16(b, 0, 9); }},
  };
  BuiltinKeyEvaluator ev;
  {
    std::string b = good;
    Put16(b, 18, 76);  // the largest capacity that fits: accepted
    dir.write("OK.NTX", b);
    std::unique_ptr<NtxIndex> idx;
    Status st = NtxIndex::Open(dir.file("OK.NTX"), *t, ev, &idx);
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_TRUE(idx->insert("abc", 1).ok());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = good;
    c.spoil(b);
    dir.write("BAD.NTX", b);
    std::unique_ptr<NtxIndex> idx;
    Status st = NtxIndex::Open(dir.file("BAD.NTX"), *t, ev, &idx);
    EXPECT_EQ(st.code, StatusCode::kDamagedIndex) << st.message;
    EXPECT_NE(st.message.find("BAD.NTX"), std::string::npos) << st.message;
    EXPECT_NE(st.message.find("Refaceti indexul"), std::string::npos) << st.message;
  }
}

// Another station writes the index exactly 65,536 times (here: once, with the
// counter put back where it was) while this one sits idle with the pages
// cached. The idle station must not trust them: its next insert keeps the
// other station's key.
TEST(NtxShared, CounterThatWrappedDoesNotFoolAnIdleStation) {
  TempDir dir;
  std::string dbf = dir.file("C.DBF"), ntx = dir.file("C.NTX");
  ASSERT_TRUE(Table::Create(dbf, {{"K", 'C', 3, 0}}).ok());
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(dbf, OpenOptions{}, &t).ok());
  dir.write("C.NTX", NtxFile({}, "", false, 0, 20));
  BuiltinKeyEvaluator ev;
  std::unique_ptr<NtxIndex> a, b;
  ASSERT_TRUE(NtxIndex::Open(ntx, *t, ev, &a).ok());
  ASSERT_TRUE(NtxIndex::Open(ntx, *t, ev, &b).ok());
  ASSERT_TRUE(a->insert("aaa", 1).ok());
  std::vector<NtxIndex::Entry> all;
  ASSERT_TRUE(a->all(&all).ok());  // a holds the root page
  std::string before = dir.read("C.NTX");
  ASSERT_TRUE(b->insert("bbb", 2).ok());
  std::string after = dir.read("C.NTX");
  ASSERT_EQ(Get32(after, 4), Get32(before, 4));  // same root, same free list
  ASSERT_EQ(Get32(after, 8), Get32(before, 8));
  {
    std::string counter = before.substr(2, 2);
    std::unique_ptr<File> file(new File());
    ASSERT_TRUE(file->open(ntx, true).ok());
    ASSERT_TRUE(file->writeAt(2, counter.data(), 2).ok());
  }
  ::usleep(50000);  // idle
  ASSERT_TRUE(a->insert("ccc", 3).ok());
  ASSERT_TRUE(b->all(&all).ok());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].key, "aaa");
  EXPECT_EQ(all[1].key, "bbb");
  EXPECT_EQ(all[2].key, "ccc");
}

// Two shared opens of NAME.DBF (one character field K of width `width`),
// each with the index NAME.NTX on K.
void TwoStations(const TempDir& dir, const std::string& name, int width, std::unique_ptr<Table>* a,
                 std::unique_ptr<Table>* b) {
  std::string dbf = dir.file(name + ".DBF"), ntx = dir.file(name + ".NTX");
  ASSERT_TRUE(Table::Create(dbf, {{"K", 'C', width, 0}}).ok());
  BuiltinKeyEvaluator ev;
  ASSERT_TRUE(Table::Open(dbf, OpenOptions{}, a).ok());
  ASSERT_TRUE(Table::Open(dbf, OpenOptions{}, b).ok());
  std::unique_ptr<NtxIndex> idx;
  ASSERT_TRUE(NtxIndex::Create(ntx, **a, "K", ev, false, &idx).ok());
  ASSERT_TRUE((*a)->attachIndex(std::move(idx)).ok());
  ASSERT_TRUE(NtxIndex::Open(ntx, **b, ev, &idx).ok());
  ASSERT_TRUE((*b)->attachIndex(std::move(idx)).ok());
}

// A key another handle has just written is found by the next seek at once,
// however recently this handle read the index from its cached pages.
TEST(NtxShared, AnotherHandlesWriteIsSeenByTheNextSeek) {
  TempDir dir;
  std::unique_ptr<Table> a, b;
  ASSERT_NO_FATAL_FAILURE(TwoStations(dir, "W", 4, &a, &b));
  for (int i = 0; i < 200; ++i) {
    std::string k = "k" + std::to_string(100 + i * 37 % 200);
    ASSERT_TRUE(a->appendBlank().ok());
    ASSERT_TRUE(a->putString(1, k).ok());
    ASSERT_TRUE(a->unlock().ok());
    b->seek(k, false);
    ASSERT_TRUE(b->found()) << k;
    EXPECT_EQ(b->recNo(), static_cast<uint32_t>(i + 1));
  }
}

// Two writers take turns changing keys of a tree three levels deep. Each
// keeps the pages it read before the other's turn; the other's changes
// rewrite leaves in place, split and merge them. Each change must be seen
// by the very next seek: the new key found at its record, the old one gone.
TEST(NtxShared, WritersTakingTurnsSeeEachOthersKeysAtOnce) {
  TempDir dir;
  std::unique_ptr<Table> a, b;
  ASSERT_NO_FATAL_FAILURE(TwoStations(dir, "S", 40, &a, &b));
  auto keyOf = [](int turn, uint32_t r) {
    std::string k = "t" + std::to_string(turn) + "r" + std::to_string(r);
    k.resize(40, ' ');
    return k;
  };
  constexpr uint32_t kRecords = 400;
  std::vector<std::string> model;
  for (uint32_t r = 1; r <= kRecords; ++r) {
    ASSERT_TRUE(a->appendBlank().ok());
    model.push_back(keyOf(0, r * 7919 % kRecords));
    ASSERT_TRUE(a->putString(1, model.back()).ok());
    ASSERT_TRUE(a->unlock().ok());
  }
  for (int turn = 1; turn <= 30; ++turn) {
    Table& t = turn % 2 ? *b : *a;
    Table& other = turn % 2 ? *a : *b;
    std::vector<NtxIndex::Entry> all;
    ASSERT_TRUE(other.index(1)->all(&all).ok());  // every page cached before the change
    std::vector<std::pair<uint32_t, std::string>> changed;
    for (uint32_t i = 0; i < 3u + static_cast<uint32_t>(turn % 7); ++i) {
      uint32_t r = 1 + (static_cast<uint32_t>(turn) * 97 + i * 131) % kRecords;
      t.goTo(r);
      ASSERT_TRUE(t.lockRecord());
      changed.emplace_back(r, model[r - 1]);
      // Some keys move far, some stay next to where they were.
      model[r - 1] = i % 2 ? keyOf(turn, r) : model[r - 1].substr(0, 38) + "z" + char('a' + turn % 26);
      ASSERT_TRUE(t.putString(1, model[r - 1]).ok());
      ASSERT_TRUE(t.unlock().ok());
    }
    for (const auto& [r, old] : changed) {
      SCOPED_TRACE("turn " + std::to_string(turn) + ", record " + std::to_string(r));
      other.seek(model[r - 1], false);
      ASSERT_TRUE(other.found());
      // Equal keys are kept in record order: the changed record is among them.
      bool at = false;
      for (; !other.eof() && other.getString(1) == model[r - 1] && !at; other.skip(1)) at = other.recNo() == r;
      EXPECT_TRUE(at);
      if (old == model[r - 1]) continue;
      other.seek(old, false);
      for (; !other.eof() && other.getString(1) == old; other.skip(1))
        EXPECT_NE(other.recNo(), r) << "old key still found";
    }
    ASSERT_TRUE(other.index(1)->all(&all).ok());
    EXPECT_EQ(all.size(), kRecords);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.key < y.key; }));
  }
}

// Two stations take turns adding and changing records of one index with
// long keys (splits, merges, pages freed to the list and placed at the end
// of the file). Each must see the other's pages and free list before its
// own change: every key once, no page both in the tree and on the list.
TEST(NtxShared, StationsTakingTurnsNeverReuseEachOthersPages) {
  TempDir dir;
  std::unique_ptr<Table> a, b;
  ASSERT_NO_FATAL_FAILURE(TwoStations(dir, "T", 40, &a, &b));
  std::vector<std::string> model;  // key of record i + 1
  for (int turn = 0; turn < 40; ++turn) {
    Table& t = turn % 2 ? *b : *a;
    for (int i = 0; i < 6 + turn % 5; ++i) {
      std::string key = "k" + std::to_string((turn * 7919 + i * 104729) % 1000);
      key.resize(40, ' ');
      if (model.size() >= 20 && i % 3 == 0) {
        uint32_t r = static_cast<uint32_t>((turn * 31 + i * 7) % model.size()) + 1;
        t.goTo(r);
        ASSERT_TRUE(t.lockRecord());
        model[r - 1] = key;
      } else {
        ASSERT_TRUE(t.appendBlank().ok());
        ASSERT_EQ(t.recNo(), model.size() + 1);
        model.push_back(key);
      }
      ASSERT_TRUE(t.putString(1, key).ok());
      ASSERT_TRUE(t.unlock().ok());
    }
  }
  std::vector<std::pair<std::string, uint32_t>> want;
  for (size_t i = 0; i < model.size(); ++i) want.emplace_back(model[i], uint32_t(i + 1));
  std::sort(want.begin(), want.end());
  const std::string bytes = dir.read("T.NTX");
  std::vector<std::pair<std::string, uint32_t>> got;
  std::set<uint32_t> pages;
  WalkBytes(bytes, Get32(bytes, 4), &got, &pages);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  std::vector<uint32_t> listed;
  ASSERT_NO_FATAL_FAILURE(FreeList(bytes, &listed));
  ntxbytes::EveryPageAccounted(bytes, pages, listed);
  EXPECT_FALSE(listed.empty());
  for (Table* t : {a.get(), b.get()}) {
    std::vector<NtxIndex::Entry> all;
    ASSERT_TRUE(t->index(1)->all(&all).ok());
    EXPECT_EQ(all.size(), model.size());
  }
}

// Two writers taking turns at changing keys: each frees pages the other
// then takes from the list, and takes pages the other freed earlier. A page
// this handle once took and meets on the list again after the other's
// change is free, not a loop: the list must not be cut there. At the end
// nearly every page of the file is in the tree or on the free list.
TEST(NtxShared, WritersTakingTurnsLoseNoPages) {
  TempDir dir;
  std::unique_ptr<Table> a, b;
  ASSERT_NO_FATAL_FAILURE(TwoStations(dir, "P", 40, &a, &b));
  constexpr uint32_t kRecords = 300;
  for (uint32_t r = 1; r <= kRecords; ++r) {
    ASSERT_TRUE(a->appendBlank().ok());
    ASSERT_TRUE(a->putString(1, "k" + std::to_string(r * 7919 % kRecords)).ok());
    ASSERT_TRUE(a->unlock().ok());
  }
  for (int turn = 0; turn < 30; ++turn) {
    Table& t = turn % 2 ? *b : *a;
    for (uint32_t i = 0; i < 40; ++i) {
      uint32_t r = 1 + (static_cast<uint32_t>(turn) * 97 + i * 13) % kRecords;
      t.goTo(r);
      ASSERT_TRUE(t.lockRecord());
      ASSERT_TRUE(t.putString(1, "t" + std::to_string(turn) + "k" + std::to_string(r * 104729 % kRecords)).ok());
      ASSERT_TRUE(t.unlock().ok());
    }
  }
  ASSERT_TRUE(a->close().ok());
  ASSERT_TRUE(b->close().ok());
  const std::string bytes = dir.read("P.NTX");
  std::vector<std::pair<std::string, uint32_t>> got;
  std::set<uint32_t> pages;
  WalkBytes(bytes, Get32(bytes, 4), &got, &pages);
  EXPECT_EQ(got.size(), kRecords);
  std::vector<uint32_t> listed;
  ASSERT_NO_FATAL_FAILURE(FreeList(bytes, &listed));
  for (uint32_t p : listed) EXPECT_EQ(pages.count(p), 0u) << "page " << p << " in the tree and on the free list";
  const size_t unreferenced = bytes.size() / 1024 - 1 - pages.size() - listed.size();
  EXPECT_LE(unreferenced, 2u) << pages.size() << " pages in the tree, " << listed.size() << " free";
}

// An index whose update lock another station keeps past the retries fails
// the record's write as a whole: nothing reaches the file, the record stays
// locked and changed, and the same unlock succeeds once the lock is free.
TEST(NtxShared, BusyIndexFailsTheWholeWriteAndALaterRetryCompletesIt) {
  TempDir dir;
  std::string dbf = dir.file("L.DBF"), ntx = dir.file("L.NTX");
  ASSERT_TRUE(Table::Create(dbf, {{"K", 'C', 3, 0}}).ok());
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(dbf, OpenOptions{}, &t).ok());
  ASSERT_TRUE(t->appendBlank().ok());
  ASSERT_TRUE(t->putString(1, "old").ok());
  ASSERT_TRUE(t->unlock().ok());
  BuiltinKeyEvaluator ev;
  std::unique_ptr<NtxIndex> idx;
  ASSERT_TRUE(NtxIndex::Create(ntx, *t, "K", ev, false, &idx).ok());
  ASSERT_TRUE(t->attachIndex(std::move(idx)).ok());
  t->goTo(1);
  ASSERT_TRUE(t->lockRecord());
  ASSERT_TRUE(t->putString(1, "new").ok());
  const std::string before = dir.read("L.DBF");
  {
    File other;  // another station in the middle of an index change
    ASSERT_TRUE(other.open(ntx, true).ok());
    ASSERT_TRUE(other.lock(f::kLockBase, 1, true));
    Status st = t->unlock();
    EXPECT_EQ(st.code, StatusCode::kLockBusy) << st.message;
    EXPECT_EQ(dir.read("L.DBF"), before);
    EXPECT_TRUE(t->recordLocked(1));
    other.unlock(f::kLockBase, 1);
  }
  ASSERT_TRUE(t->unlock().ok());
  std::vector<NtxIndex::Entry> all;
  ASSERT_TRUE(t->index(1)->all(&all).ok());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].key, "new");
  t->seek("new", false);
  EXPECT_TRUE(t->found());
}

// Pages freed by merges are used again: churning every key many times over
// leaves the file near the size of a fresh build.
TEST(NtxPages, FreedPagesAreReusedUnderChurn) {
  TempDir dir;
  std::string dbf = dir.file("G.DBF"), ntx = dir.file("G.NTX");
  ASSERT_TRUE(Table::Create(dbf, {{"K", 'C', 40, 0}}).ok());
  OpenOptions excl;
  excl.shared = false;
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::Open(dbf, shared ? OpenOptions{} : excl, &t).ok());
    while (t->recCount() < 2000) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->putString(1, "k" + std::to_string(t->recNo() * 7919 % 2000)).ok());
    }
    ASSERT_TRUE(t->unlock().ok());
    BuiltinKeyEvaluator ev;
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::Create(ntx, *t, "K", ev, false, &idx).ok());
    ASSERT_TRUE(t->attachIndex(std::move(idx)).ok());
    const size_t fresh = dir.read("G.NTX").size();
    for (int round = 0; round < 8; ++round)
      for (uint32_t r = 1; r <= 2000; ++r) {
        t->goTo(r);
        ASSERT_TRUE(t->lockRecord());
        ASSERT_TRUE(t->putString(1, "r" + std::to_string(round) + "k" + std::to_string(r * 104729 % 2000)).ok());
      }
    ASSERT_TRUE(t->close().ok());
    EXPECT_LT(dir.read("G.NTX").size(), 2 * fresh);
  }
}

// A free list that loops (or leads into the tree) is cut where it goes
// wrong: no page is ever handed out twice.
TEST(NtxPages, LoopingFreeListIsNeverFollowedIntoLivePages) {
  TempDir dir;
  std::string dbf = dir.file("F.DBF"), ntx = dir.file("F.NTX");
  ASSERT_TRUE(Table::Create(dbf, {{"K", 'C', 3, 0}}).ok());
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(dbf, OpenOptions{}, &t).ok());
  for (int loopTo : {2048, 1024}) {
    SCOPED_TRACE(loopTo);
    std::string b = NtxFile({}, "", false, 2);
    Put32(b, 3072 + Get16(b, 3072 + 2), uint32_t(loopTo));  // 2048 -> 3072 -> back
    dir.write("F.NTX", b);
    BuiltinKeyEvaluator ev;
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::Open(ntx, *t, ev, &idx).ok());
    std::vector<std::pair<std::string, uint32_t>> want;
    for (uint32_t r = 1; r <= 40; ++r) {
      std::string k = std::to_string(100 + (r * 17) % 40);
      ASSERT_TRUE(idx->insert(k, r).ok());
      want.emplace_back(k, r);
    }
    std::sort(want.begin(), want.end());
    std::string now = dir.read("F.NTX");
    std::vector<std::pair<std::string, uint32_t>> raw;
    std::set<uint32_t> pages;
    WalkBytes(now, Get32(now, 4), &raw, &pages);
    EXPECT_EQ(raw, want);
  }
}

}  // namespace
}  // namespace rt::dbf
