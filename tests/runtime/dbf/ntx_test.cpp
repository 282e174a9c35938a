#include "runtime/dbf/ntx.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/dbf/file.hpp"
#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/table.hpp"
#include "support/tempdir.hpp"

namespace rt::dbf {
namespace {

using testsupport::TempDir;

std::vector<std::pair<std::string, uint32_t>> Entries(NtxIndex& idx) {
  std::vector<NtxIndex::Entry> all;
  Status st = idx.all(&all);
  EXPECT_TRUE(st.ok()) << st.message;
  std::vector<std::pair<std::string, uint32_t>> out;
  for (auto& e : all) out.emplace_back(e.key, e.recNo);
  return out;
}

// The keys every record of the table must have in idx, sorted (ties in any order).
std::multimap<std::string, uint32_t> Model(Table& t, NtxIndex& idx) {
  std::multimap<std::string, uint32_t> m;
  for (uint32_t r = 1; r <= t.recCount(); ++r) {
    t.goTo(r);
    std::string k;
    EXPECT_TRUE(idx.buildKey(t, &k).ok());
    m.emplace(k, r);
  }
  return m;
}

void ExpectSameOrder(Table& t, NtxIndex& idx) {
  ASSERT_TRUE(t.flush().ok());
  auto got = Entries(idx);
  auto want = Model(t, idx);
  ASSERT_EQ(got.size(), want.size());
  // Equal keys may hold their records in another order: compare sorted pairs.
  auto a = got;
  std::vector<std::pair<std::string, uint32_t>> b(want.begin(), want.end());
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  ASSERT_EQ(a, b);
  for (size_t k = 1; k < got.size(); ++k) ASSERT_LE(got[k - 1].first, got[k].first) << "position " << k;
}

// Random appends, key changes, delete marks and a pack against the model, for
// a short key and a long one (few items per page: deep trees, many merges).
class NtxProperty : public ::testing::TestWithParam<int> {};

TEST_P(NtxProperty, RandomChangesKeepEveryOrderSorted) {
  int codeLen = GetParam();
  TempDir dir;
  std::string path = dir.file("R.DBF");
  ASSERT_TRUE(Table::Create(path, {{"CODE", 'C', codeLen, 0}, {"VAL", 'N', 8, 2}, {"DAY", 'D', 8, 0}}).ok());
  std::unique_ptr<Table> t;
  OpenOptions excl;
  excl.shared = false;
  ASSERT_TRUE(Table::Open(path, excl, &t).ok());
  BuiltinKeyEvaluator ev;
  const char* keys[] = {"CODE", "VAL", "DAY", "DESCEND(CODE)"};
  for (int i = 0; i < 4; ++i) {
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::Create(dir.file("R" + std::to_string(i) + ".NTX"), *t, keys[i], ev, false, &idx).ok());
    ASSERT_TRUE(t->attachIndex(std::move(idx)).ok());
  }
  std::mt19937 rng(12345 + static_cast<unsigned>(codeLen));
  auto randomCode = [&] { return "k" + std::to_string(rng() % 300); };
  int steps = codeLen > 100 ? 1500 : 3000;
  for (int step = 0; step < steps; ++step) {
    int what = static_cast<int>(rng() % 10);
    if (what < 5 || t->recCount() == 0) {
      ASSERT_TRUE(t->appendBlank().ok());
    } else {
      t->goTo(1 + rng() % t->recCount());
    }
    if (what == 9) {
      ASSERT_TRUE(t->deleteRecord().ok());
    } else {
      ASSERT_TRUE(t->putString(1, randomCode()).ok());
      ASSERT_TRUE(t->putNumber(2, static_cast<double>(rng() % 20000) / 100.0 - 100).ok());
      ASSERT_TRUE(t->putDate(3, rng() % 5 ? 2460000 + static_cast<int32_t>(rng() % 100) : 0).ok());
    }
    if (step % 500 == 499)
      for (int i = 1; i <= 4; ++i) ExpectSameOrder(*t, *t->index(i));
  }
  ASSERT_TRUE(t->pack().ok());
  for (int i = 1; i <= 4; ++i) ExpectSameOrder(*t, *t->index(i));
  // Reopened, the files give the same order.
  std::vector<std::vector<std::pair<std::string, uint32_t>>> before;
  for (int i = 1; i <= 4; ++i) before.push_back(Entries(*t->index(i)));
  ASSERT_TRUE(t->close().ok());
  ASSERT_TRUE(Table::Open(path, OpenOptions{}, &t).ok());
  for (int i = 0; i < 4; ++i) {
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::Open(dir.file("R" + std::to_string(i) + ".NTX"), *t, ev, &idx).ok());
    EXPECT_EQ(Entries(*idx), before[static_cast<size_t>(i)]);
  }
}

INSTANTIATE_TEST_SUITE_P(KeyLengths, NtxProperty, ::testing::Values(6, 200));

// Removing entries one by one (B-tree merges down to an empty root) against a multimap.
TEST(Ntx, InsertRemoveAgainstMultimap) {
  TempDir dir;
  std::string path = dir.file("M.DBF");
  ASSERT_TRUE(Table::Create(path, {{"K", 'C', 120, 0}}).ok());
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(path, OpenOptions{}, &t).ok());
  BuiltinKeyEvaluator ev;
  std::unique_ptr<NtxIndex> idx;
  ASSERT_TRUE(NtxIndex::Create(dir.file("M.NTX"), *t, "K", ev, false, &idx).ok());
  std::multimap<std::string, uint32_t> model;
  std::mt19937 rng(7);
  auto key = [](unsigned v) {
    std::string k = "key" + std::to_string(v);
    k.resize(120, ' ');
    return k;
  };
  for (uint32_t r = 1; r <= 3000; ++r) {
    if (!model.empty() && rng() % 3 == 0) {
      auto it = model.begin();
      std::advance(it, static_cast<long>(rng() % model.size()));
      ASSERT_TRUE(idx->remove(it->first, it->second).ok());
      model.erase(it);
    } else {
      std::string k = key(rng() % 500);
      ASSERT_TRUE(idx->insert(k, r).ok());
      model.emplace(k, r);
    }
  }
  auto check = [&] {
    auto got = Entries(*idx);
    ASSERT_EQ(got.size(), model.size());
    size_t k = 0;
    for (auto& [mk, mr] : model) ASSERT_EQ(got[k++].first, mk);
  };
  check();
  // Removing something absent changes nothing.
  ASSERT_TRUE(idx->remove(key(9999), 1).ok());
  check();
  while (!model.empty()) {
    auto it = model.begin();
    std::advance(it, static_cast<long>(rng() % model.size()));
    ASSERT_TRUE(idx->remove(it->first, it->second).ok());
    model.erase(it);
    if (model.size() % 250 == 0) check();
  }
  NtxIndex::Entry e;
  bool ok = true;
  ASSERT_TRUE(idx->first(&e, &ok).ok());
  EXPECT_FALSE(ok);
}

TEST(Ntx, UniqueIndexKeepsTheFirstRecordOfAKey) {
  TempDir dir;
  std::string path = dir.file("U.DBF");
  ASSERT_TRUE(Table::Create(path, {{"K", 'C', 3, 0}}).ok());
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(path, OpenOptions{}, &t).ok());
  for (const char* k : {"b", "a", "b", "c", "a"}) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->putString(1, k).ok());
  }
  ASSERT_TRUE(t->unlock().ok());
  BuiltinKeyEvaluator ev;
  std::unique_ptr<NtxIndex> idx;
  ASSERT_TRUE(NtxIndex::Create(dir.file("U.NTX"), *t, "K", ev, true, &idx).ok());
  EXPECT_TRUE(idx->unique());
  ASSERT_TRUE(idx->insert("a  ", 9).ok());
  auto got = Entries(*idx);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (std::pair<std::string, uint32_t>{"a  ", 2}));
  EXPECT_EQ(got[1], (std::pair<std::string, uint32_t>{"b  ", 1}));
  EXPECT_EQ(got[2], (std::pair<std::string, uint32_t>{"c  ", 4}));
  std::unique_ptr<NtxIndex> again;
  ASSERT_TRUE(NtxIndex::Open(dir.file("U.NTX"), *t, ev, &again).ok());
  EXPECT_TRUE(again->unique());
}

// An exclusive open writes an appended record once, at its flush. A record
// given up before that (its write failed and the program moved on, or the
// table was zapped) must leave neither a count past the file nor a key
// without its record.
TEST(Ntx, ExclusiveAppendGivenUpLeavesTableAndIndexInStep) {
  struct Case {
    const char* name;
    bool zap;
    uint32_t countAfter;
  } cases[] = {{"failed write, then a move", false, 3}, {"zap", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.file("X.DBF");
    ASSERT_TRUE(Table::Create(path, {{"K", 'C', 4, 0}}).ok());
    OpenOptions excl;
    excl.shared = false;
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::Open(path, excl, &t).ok());
    BuiltinKeyEvaluator ev;
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::Create(dir.file("X.NTX"), *t, "K", ev, false, &idx).ok());
    ASSERT_TRUE(t->attachIndex(std::move(idx)).ok());
    for (const char* k : {"c", "a", "b", "z"}) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->putString(1, k).ok());
    }
    EXPECT_EQ(t->recCount(), 4u);
    if (c.zap) {
      ASSERT_TRUE(t->zap().ok());
    } else {
      FaultPlan plan;
      plan.kind = FaultPlan::Kind::kFailWrite;
      plan.pathContains = ".DBF";
      SetFaultPlan(&plan);
      t->goTo(1);
      SetFaultPlan(nullptr);
      EXPECT_FALSE(t->status().ok());
      t->clearStatus();
    }
    EXPECT_EQ(t->recCount(), c.countAfter);
    ExpectSameOrder(*t, *t->index(1));
    ASSERT_TRUE(t->appendBlank().ok());
    EXPECT_EQ(t->recNo(), c.countAfter + 1);
    ASSERT_TRUE(t->putString(1, "new").ok());
    ASSERT_TRUE(t->close().ok());
    ASSERT_TRUE(Table::Open(path, excl, &t).ok());
    ASSERT_TRUE(NtxIndex::Open(dir.file("X.NTX"), *t, ev, &idx).ok());
    ASSERT_TRUE(t->attachIndex(std::move(idx)).ok());
    EXPECT_EQ(t->recCount(), c.countAfter + 1);
    ExpectSameOrder(*t, *t->index(1));
    t->goTo(c.countAfter + 1);
    EXPECT_EQ(t->getString(1), "new ");
  }
}

// An exclusive open writes its index only when the cache lets go of changed
// pages (and at close); before that only the pending mark and a new root's
// header go out. More index writes than those mean pages left the cache.
constexpr int64_t kWritesBeforePagesLeave = 40;

// An exclusive open keeps its changed pages in memory until the cache lets
// go of them or the index closes. With keys this long the tree outgrows the
// cache, so changed pages leave it along the run: every one of them must be
// on disk when the file is opened again.
TEST(Ntx, ExclusiveChangesLargerThanThePageCacheAllReachTheFile) {
  TempDir dir;
  std::string path = dir.file("W.DBF");
  ASSERT_TRUE(Table::Create(path, {{"K", 'C', 250, 0}}).ok());
  OpenOptions excl;
  excl.shared = false;
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(path, excl, &t).ok());
  BuiltinKeyEvaluator ev;
  std::unique_ptr<NtxIndex> idx;
  ASSERT_TRUE(NtxIndex::Create(dir.file("W.NTX"), *t, "K", ev, false, &idx).ok());
  ASSERT_TRUE(t->attachIndex(std::move(idx)).ok());
  std::mt19937 rng(7);
  FaultPlan count;
  count.pathContains = ".NTX";
  SetFaultPlan(&count);
  int i = 0;
  for (; i < 200000 && (i < 40000 || count.writes <= kWritesBeforePagesLeave); ++i) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->putString(1, std::to_string(rng() % 1000000)).ok());
    if (i % 10 == 9) {  // a key changed in place: pages written earlier change again
      t->goTo(1 + rng() % t->recCount());
      ASSERT_TRUE(t->putString(1, std::to_string(rng() % 1000000)).ok());
    }
  }
  SetFaultPlan(nullptr);
  ASSERT_GT(count.writes, kWritesBeforePagesLeave) << "no page left the cache in " << i << " appends";
  ASSERT_TRUE(t->close().ok());
  ASSERT_TRUE(Table::Open(path, OpenOptions{}, &t).ok());
  ASSERT_TRUE(NtxIndex::Open(dir.file("W.NTX"), *t, ev, &idx).ok());
  EXPECT_FALSE(idx->interrupted());
  ExpectSameOrder(*t, *idx);
}

// The pages an exclusive open keeps are written only when the cache lets go
// of them; a disk that refuses those writes must fail the next change, not
// let it pass, and leave the pending mark so that the next open rebuilds.
TEST(Ntx, ExclusivePagesTheCacheCouldNotWriteFailTheNextChangeAndLeaveTheMark) {
  TempDir dir;
  std::string path = dir.file("F.DBF");
  ASSERT_TRUE(Table::Create(path, {{"K", 'C', 250, 0}}).ok());
  OpenOptions excl;
  excl.shared = false;
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(path, excl, &t).ok());
  BuiltinKeyEvaluator ev;
  std::unique_ptr<NtxIndex> idx;
  ASSERT_TRUE(NtxIndex::Create(dir.file("F.NTX"), *t, "K", ev, false, &idx).ok());
  ASSERT_TRUE(t->attachIndex(std::move(idx)).ok());
  std::mt19937 rng(3);
  Status failed;
  int appended = 0;
  // The tree first fills the cache, until its pages begin to leave it.
  FaultPlan count;
  count.pathContains = ".NTX";
  SetFaultPlan(&count);
  for (; appended < 200000 && count.writes <= kWritesBeforePagesLeave && failed.ok(); ++appended) {
    failed = t->appendBlank();
    if (failed.ok()) failed = t->putString(1, std::to_string(rng() % 1000000));
  }
  SetFaultPlan(nullptr);
  ASSERT_TRUE(failed.ok()) << failed.message;
  ASSERT_GT(count.writes, kWritesBeforePagesLeave);
  FaultPlan plan;
  plan.kind = FaultPlan::Kind::kFailWrite;
  plan.pathContains = ".NTX";
  SetFaultPlan(&plan);
  // The write fails while a change lets go of pages; the change after it
  // must fail (the one under way has its own pages in hand).
  int hitAt = -1;
  for (const int most = appended + 40000; appended < most && failed.ok() && (hitAt < 0 || appended <= hitAt + 1);
       ++appended) {
    failed = t->appendBlank();
    if (failed.ok()) failed = t->putString(1, std::to_string(rng() % 1000000));
    if (plan.hit && hitAt < 0) hitAt = appended;
  }
  SetFaultPlan(nullptr);
  ASSERT_TRUE(plan.hit);
  EXPECT_FALSE(failed.ok()) << "the appends after the failed write reported success";
  (void)t->close();
  ASSERT_TRUE(Table::Open(path, OpenOptions{}, &t).ok());
  ASSERT_TRUE(NtxIndex::Open(dir.file("F.NTX"), *t, ev, &idx).ok());
  EXPECT_TRUE(idx->interrupted());
}

// An exclusive open reads its pages through a mapping of the file: pages it
// changes after reading them and lets go of (a tree larger than the cache)
// go to the file and must be read back as written. Every seek after the
// changes must find each record by its new key, none by its old one.
TEST(Ntx, ExclusivePagesChangedAfterTheyWereReadAreReadBackAsWritten) {
  TempDir dir;
  std::string path = dir.file("B.DBF");
  ASSERT_TRUE(Table::Create(path, {{"K", 'C', 250, 0}, {"R", 'N', 8, 0}}).ok());
  OpenOptions excl;
  excl.shared = false;
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(path, excl, &t).ok());
  // Keys this long leave two to a page: the tree outgrows the page cache.
  constexpr uint32_t kRecords = 72000;
  auto code = [](uint32_t n) {
    char b[16];
    std::snprintf(b, sizeof b, "%08u", n);
    return std::string(b);
  };
  std::vector<uint32_t> keyOf(kRecords + 1);
  for (uint32_t r = 1; r <= kRecords; ++r) {
    keyOf[r] = r * 7;
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->putString(1, code(keyOf[r])).ok());
    ASSERT_TRUE(t->putNumber(2, r).ok());
  }
  ASSERT_TRUE(t->flush().ok());
  BuiltinKeyEvaluator ev;
  std::unique_ptr<NtxIndex> idx;
  ASSERT_TRUE(NtxIndex::Create(dir.file("B.NTX"), *t, "K", ev, false, &idx).ok());
  ASSERT_TRUE(t->attachIndex(std::move(idx)).ok());
  ASSERT_TRUE(t->setOrder(1));
  std::mt19937 rng(11);
  auto seekEvery = [&](const char* when) {
    std::vector<uint32_t> order(kRecords);
    for (uint32_t i = 0; i < kRecords; ++i) order[i] = i + 1;
    std::shuffle(order.begin(), order.end(), rng);
    for (uint32_t r : order) {
      t->seek(code(keyOf[r]), false);
      ASSERT_TRUE(t->found()) << when << ": record " << r;
      ASSERT_EQ(static_cast<uint32_t>(t->getNumber(2)), r) << when;
    }
  };
  seekEvery("before the changes");
  // Keys moved in place (no page at the end of the file) until changed
  // pages have left the cache and gone to the file.
  FaultPlan count;
  count.pathContains = ".NTX";
  SetFaultPlan(&count);
  std::vector<uint32_t> moved;
  for (int i = 0; i < 60000 && (i < 5000 || count.writes <= kWritesBeforePagesLeave); ++i) {
    uint32_t r = 1 + static_cast<uint32_t>(rng() % kRecords);
    if (keyOf[r] % 7 != 0) continue;  // each record moves once
    t->goTo(r);
    keyOf[r] = keyOf[r] + 3;  // between its old neighbours: no two keys meet
    ASSERT_TRUE(t->putString(1, code(keyOf[r])).ok());
    moved.push_back(r);
  }
  ASSERT_TRUE(t->flush().ok());
  SetFaultPlan(nullptr);
  ASSERT_GT(count.writes, kWritesBeforePagesLeave) << "no changed page left the cache";
  seekEvery("after the changes");
  for (uint32_t r : moved) {
    t->seek(code(r * 7), false);
    ASSERT_FALSE(t->found()) << "old key of record " << r;
  }
  ExpectSameOrder(*t, *t->index(1));
}

TEST(Ntx, NumericKeysSortNegativesFirst) {
  std::vector<double> values = {-1000.5, -10, -9.99, -0.01, 0, 0.01, 3.14, 10, 999.99};
  for (size_t i = 1; i < values.size(); ++i)
    EXPECT_LT(NumericKey(values[i - 1], 10, 2), NumericKey(values[i], 10, 2)) << values[i];
  EXPECT_EQ(NumericKey(-19987.66, 15, 2), ",,,,,,,+##$%.&&");
  EXPECT_EQ(NumericKey(41700, 15, 2), "000000041700.00");
  EXPECT_EQ(DescendKey("20"), "\xCE\xD0");
  EXPECT_EQ(DateKey(0), "        ");
}

TEST(Ntx, DamagedIndexIsReported) {
  TempDir dir;
  std::string path = dir.file("D.DBF");
  ASSERT_TRUE(Table::Create(path, {{"K", 'C', 100, 0}}).ok());
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(path, OpenOptions{}, &t).ok());
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->putString(1, "v" + std::to_string(i)).ok());
  }
  ASSERT_TRUE(t->unlock().ok());
  BuiltinKeyEvaluator ev;
  std::unique_ptr<NtxIndex> idx;
  ASSERT_TRUE(NtxIndex::Create(dir.file("D.NTX"), *t, "K", ev, false, &idx).ok());
  ASSERT_TRUE(t->attachIndex(std::move(idx)).ok());
  // A record changed behind the index's back: seek finds a key that does not match.
  {
    std::unique_ptr<Table> raw;
    ASSERT_TRUE(Table::Open(path, OpenOptions{}, &raw).ok());
    raw->goTo(5);
    ASSERT_TRUE(raw->lockRecord());
    ASSERT_TRUE(raw->putString(1, "altceva").ok());
    ASSERT_TRUE(raw->unlock().ok());
  }
  t->seek("v4", false);
  EXPECT_EQ(t->status().code, StatusCode::kDamagedIndex);
  t->clearStatus();
  // Damaged pages: a bad child pointer, an item count past the page, a
  // truncated file; each answer is a status, never a crash.
  std::string good = dir.read("D.NTX");
  struct Case { const char* what; std::string bytes; } cases[] = {
      {"count past page", [&] { std::string b = good; b[1024] = '\x7F'; return b; }()},
      {"child not on a page", [&] { std::string b = good; b[1024 + 2 + 2 * 9 + 1] = 3; b[1024 + 2 + 2 * 9] = 0; return b; }()},
      {"truncated", good.substr(0, good.size() - 1024)},
      {"bad root", [&] { std::string b = good; b[4] = 1; return b; }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("BAD.NTX", c.bytes);
    std::unique_ptr<NtxIndex> bad;
    Status st = NtxIndex::Open(dir.file("BAD.NTX"), *t, ev, &bad);
    if (!st.ok()) {
      EXPECT_EQ(st.code, StatusCode::kDamagedIndex) << st.message;
      continue;
    }
    std::vector<NtxIndex::Entry> all;
    st = bad->all(&all);
    EXPECT_EQ(st.code, StatusCode::kDamagedIndex) << st.message;
  }
}

}  // namespace
}  // namespace rt::dbf
