// A process killed at any write of an append/update run: after reopening,
// every index walks in order and holds every record's key once, except at
// most the record whose write was under way, and keeps doing so while the
// next station appends to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "runtime/dbf/file.hpp"
#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "support/tempdir.hpp"

namespace rt::dbf {
namespace {

using testsupport::TempDir;

const char* const kFiles[] = {"C.DBF", "C1.NTX", "C2.NTX"};
const char* const kKeys[] = {"K", "V"};

Status OpenAll(TempDir& dir, std::unique_ptr<Table>* t) {
  static BuiltinKeyEvaluator ev;
  Status st = Table::Open(dir.file("C.DBF"), OpenOptions{}, t);
  for (int i = 0; i < 2 && st.ok(); ++i) {
    std::unique_ptr<NtxIndex> idx;
    st = NtxIndex::Open(dir.file(kFiles[i + 1]), **t, ev, &idx);
    if (st.ok()) st = (*t)->attachIndex(std::move(idx));
  }
  return st;
}

// Appends and key changes, with long keys so that pages split and merge often.
void Workload(Table& t) {
  std::mt19937 rng(7);
  for (int i = 0; i < 60; ++i) {
    if (i % 3 != 2) {
      if (!t.appendBlank().ok()) continue;
    } else {
      t.goTo(1 + rng() % t.recCount());
      if (!t.lockRecord()) continue;
    }
    (void)t.putString(1, "k" + std::to_string(rng() % 500));
    (void)t.putNumber(2, rng() % 1000);
    (void)t.unlock();
  }
}

// Appends after a crash, as the next station would (the offered rebuild
// declined): they take pages from the free list the killed change left
// behind, which must never hand out a page of the tree.
void AfterCrash(Table& t) {
  std::mt19937 rng(11);
  for (int i = 0; i < 40; ++i) {
    if (!t.appendBlank().ok()) continue;
    (void)t.putString(1, "k" + std::to_string(rng() % 500));
    (void)t.putNumber(2, 1000 + i);
    (void)t.unlock();
  }
}

// Records whose keys are wrong in some index: missing, doubled, out of order
// or not matching the record.
std::set<uint32_t> BadRecords(Table& t, std::string* why) {
  std::set<uint32_t> bad;
  uint32_t n = t.recCount();
  for (int o = 1; o <= 2; ++o) {
    std::vector<NtxIndex::Entry> all;
    Status st = t.index(o)->all(&all);
    if (!st.ok()) {
      *why = st.message;
      bad.insert(0);
      return bad;
    }
    std::vector<int> seen(n + 1, 0);
    for (size_t i = 0; i < all.size(); ++i) {
      const auto& e = all[i];
      if (i > 0 && all[i - 1].key > e.key) bad.insert(e.recNo);
      if (e.recNo < 1 || e.recNo > n) {
        bad.insert(e.recNo);
        continue;
      }
      ++seen[e.recNo];
      t.goTo(e.recNo);
      std::string key;
      if (!t.currentKey(o, &key).ok() || key != e.key) bad.insert(e.recNo);
    }
    for (uint32_t r = 1; r <= n; ++r)
      if (seen[r] != 1) bad.insert(r);
  }
  return bad;
}

// The width of the key field: 60 fills a page with a dozen keys; 250 leaves
// two to a page, so that a removal empties leaves.
class NtxCrash : public ::testing::TestWithParam<int> {};

TEST_P(NtxCrash, KillAtEveryWriteLosesNoOtherRecordsKey) {
  TempDir dir;
  ASSERT_TRUE(Table::Create(dir.file("C.DBF"), {{"K", 'C', GetParam(), 0}, {"V", 'N', 6, 0}}).ok());
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::Open(dir.file("C.DBF"), OpenOptions{}, &t).ok());
    for (int i = 0; i < 150; ++i) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->putString(1, "k" + std::to_string(i * 37 % 500)).ok());
      ASSERT_TRUE(t->putNumber(2, i).ok());
    }
    ASSERT_TRUE(t->unlock().ok());
    BuiltinKeyEvaluator ev;
    for (int i = 0; i < 2; ++i) {
      std::unique_ptr<NtxIndex> idx;
      ASSERT_TRUE(NtxIndex::Create(dir.file(kFiles[i + 1]), *t, kKeys[i], ev, false, &idx).ok());
    }
  }
  std::map<std::string, std::string> pristine;
  for (const char* name : kFiles) pristine[name] = dir.read(name);
  auto restore = [&] {
    for (auto& [name, bytes] : pristine) dir.write(name, bytes);
  };
  // A dry run counts the writes and gives the final state.
  FaultPlan count;
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(OpenAll(dir, &t).ok());
    SetFaultPlan(&count);
    Workload(*t);
    ASSERT_TRUE(t->close().ok());
    SetFaultPlan(nullptr);
  }
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(OpenAll(dir, &t).ok());
    std::string why;
    ASSERT_TRUE(BadRecords(*t, &why).empty()) << why;
  }
  const int64_t writes = count.writes;
  ASSERT_GT(writes, 200);
  int points = 0, pointsWithInFlight = 0, lost = 0;
  for (int64_t stop = 0; stop < writes; ++stop) {
    restore();
    {
      std::unique_ptr<Table> t;
      ASSERT_TRUE(OpenAll(dir, &t).ok());
      FaultPlan plan;
      plan.kind = FaultPlan::Kind::kStop;
      plan.after = stop;
      SetFaultPlan(&plan);
      Workload(*t);
      (void)t->close();  // a killed process writes nothing more
      t.reset();
      SetFaultPlan(nullptr);
    }
    std::unique_ptr<Table> t;
    Status st = OpenAll(dir, &t);
    ASSERT_TRUE(st.ok()) << "stop " << stop << ": " << st.message;
    std::string why;
    std::set<uint32_t> bad = BadRecords(*t, &why);
    ASSERT_FALSE(bad.count(0)) << "stop " << stop << ": " << why;
    ++points;
    if (!bad.empty()) ++pointsWithInFlight;
    if (bad.size() > 1) lost += static_cast<int>(bad.size()) - 1;
    EXPECT_LE(bad.size(), 1u) << "stop " << stop;
    // The next station goes on using the files (its own open: nothing of
    // them in memory yet): the records it adds all keep their keys.
    ASSERT_TRUE(t->close().ok()) << "stop " << stop;
    ASSERT_TRUE(OpenAll(dir, &t).ok()) << "stop " << stop;
    AfterCrash(*t);
    ASSERT_TRUE(t->close().ok()) << "stop " << stop;
    ASSERT_TRUE(OpenAll(dir, &t).ok()) << "stop " << stop;
    std::set<uint32_t> after = BadRecords(*t, &why);
    ASSERT_FALSE(after.count(0)) << "stop " << stop << " after: " << why;
    EXPECT_EQ(after, bad) << "stop " << stop << ": appends after the crash";
  }
  EXPECT_EQ(lost, 0);
  std::printf("crash points %d, with the in-flight record's key missing or stale %d, other keys lost %d\n", points,
              pointsWithInFlight, lost);
}

INSTANTIATE_TEST_SUITE_P(KeyWidths, NtxCrash, ::testing::Values(60, 250));

}  // namespace
}  // namespace rt::dbf
