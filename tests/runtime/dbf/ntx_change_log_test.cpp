// Two stations on one shared index: after the other's changes, a station
// drops only the pages those changes wrote (the writers' change log in the
// header) and reads the rest from its cache, and it still finds every key;
// when the log cannot name every page (too many changes behind, a change by
// another program) it drops all of them and reads right again.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "runtime/dbf/file.hpp"
#include "runtime/dbf/format.hpp"
#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "support/tempdir.hpp"

namespace rt::dbf {
namespace {

using testsupport::TempDir;

// 40-byte keys: 18 entries a page, so 2,000 records make a tree of three levels.
std::string KeyOf(int i) { return "k" + std::to_string(100000 + i * 7919 % 100000); }

struct Station {
  std::unique_ptr<Table> t;
};

Station Open(const TempDir& dir) {
  static BuiltinKeyEvaluator ev;
  Station s;
  EXPECT_TRUE(Table::Open(dir.file("L.DBF"), OpenOptions{}, &s.t).ok());
  std::unique_ptr<NtxIndex> idx;
  EXPECT_TRUE(NtxIndex::Open(dir.file("L.NTX"), *s.t, ev, &idx).ok());
  EXPECT_TRUE(s.t->attachIndex(std::move(idx)).ok());
  return s;
}

// Index file reads one seek of `key` by station s takes; *found tells.
int64_t ReadsOfSeek(Station& s, const std::string& key, bool* found) {
  FaultPlan count;
  count.pathContains = ".NTX";
  SetFaultPlan(&count);
  s.t->seek(key, false);
  SetFaultPlan(nullptr);
  *found = s.t->found() && std::string(s.t->getString(1)).rfind(key, 0) == 0;
  return count.reads;
}

class ChangeLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The read counts below hold whatever the machine's speed: a station
    // trusts its pages across the whole test instead of 20 ms, past which a
    // slow step would drop them all and read them again.
    NtxIndex::SetTrustWindow(int64_t(3600) * 1'000'000'000);
    ASSERT_TRUE(Table::Create(dir_.file("L.DBF"), {{"K", 'C', 40, 0}}).ok());
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::Open(dir_.file("L.DBF"), OpenOptions{}, &t).ok());
    for (int i = 0; i < 2000; ++i) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->putString(1, KeyOf(i)).ok());
      keys_.push_back(KeyOf(i));
    }
    ASSERT_TRUE(t->unlock().ok());
    BuiltinKeyEvaluator ev;
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::Create(dir_.file("L.NTX"), *t, "K", ev, false, &idx).ok());
  }
  void TearDown() override { NtxIndex::SetTrustWindow(0); }
  void Append(Station& s, const std::string& key) {
    ASSERT_TRUE(s.t->appendBlank().ok());
    ASSERT_TRUE(s.t->putString(1, key).ok());
    ASSERT_TRUE(s.t->unlock().ok());
    keys_.push_back(key);
  }
  // Every key is found by s; returns the index reads all the seeks took.
  int64_t SeekAll(Station& s) {
    int64_t reads = 0;
    for (const std::string& k : keys_) {
      bool found = false;
      reads += ReadsOfSeek(s, k, &found);
      EXPECT_TRUE(found) << k;
    }
    return reads;
  }
  TempDir dir_;
  std::vector<std::string> keys_;
};

TEST_F(ChangeLog, AStationDropsOnlyThePagesTheOtherWrote) {
  Station a = Open(dir_), b = Open(dir_);
  const std::string far = *std::max_element(keys_.begin(), keys_.end());
  // The built leaves are full: b's first keys split the first leaf (and the
  // pages above it); a catches up with that.
  Append(b, "k1000005");
  Append(b, "k1000006");
  SeekAll(a);
  bool found = false;
  ASSERT_EQ(ReadsOfSeek(a, far, &found), 1);  // cached: the lock-free header look alone
  // One more key, into the half-full leaf, written in place.
  Append(b, "k1000007");
  // A key far from it: the header looks (lock-free, then under the lock),
  // no page. Dropping every page would read the whole path again.
  EXPECT_EQ(ReadsOfSeek(a, far, &found), 2) << "pages read again that nobody changed";
  EXPECT_TRUE(found);
  // The new key: the leaf b wrote is read, the levels above come from the cache.
  EXPECT_EQ(ReadsOfSeek(a, "k1000007", &found), 2 + 1);
  EXPECT_TRUE(found);
  SeekAll(a);
  EXPECT_EQ(SeekAll(a), static_cast<int64_t>(keys_.size()));
}

TEST_F(ChangeLog, ManyChangesToTheSamePagesStayNamed) {
  Station a = Open(dir_), b = Open(dir_);
  const std::string least = *std::min_element(keys_.begin(), keys_.end());
  SeekAll(a);
  // 200 changes at the right edge write the same few pages again and again:
  // the log names each page once, with its last change, and so covers them
  // all where one entry per page and change would hold a few.
  for (int i = 0; i < 200; ++i) Append(b, "k2" + std::to_string(100000 + i * 37));
  bool found = false;
  // The left edge: the header looks, at most the root again (written by the
  // splits at the right edge); dropping every page reads the whole path.
  EXPECT_LE(ReadsOfSeek(a, least, &found), 2 + 1) << "pages read again that nobody changed";
  EXPECT_TRUE(found);
  SeekAll(a);
}

TEST_F(ChangeLog, TooFarBehindOrAnotherProgramsChangeDropsEverything) {
  Station a = Open(dir_), b = Open(dir_);
  SeekAll(a);
  // More changes than the log holds, each into another leaf: a drops every
  // page and reads right.
  for (int i = 0; i < 200; ++i) Append(b, KeyOf(i * 9) + "5");
  const int64_t afterMany = SeekAll(a);
  EXPECT_GT(afterMany, static_cast<int64_t>(keys_.size()) + 50);
  // A change by another program, which moves the counter and knows no log,
  // right after one of b's that the log names: a must not keep its pages.
  Append(b, "k3000001");
  SeekAll(a);
  {
    File raw;
    ASSERT_TRUE(raw.open(dir_.file("L.NTX"), true).ok());
    uint8_t h[12];
    ASSERT_TRUE(raw.readAt(0, h, sizeof h).ok());
    format::PutU16(h + format::kNtxVersionOffset,
                   static_cast<uint16_t>(format::GetU16(h + format::kNtxVersionOffset) + 1));
    ASSERT_TRUE(raw.writeAt(0, h, sizeof h).ok());
  }
  bool found = false;
  EXPECT_EQ(ReadsOfSeek(a, keys_[0], &found), 2 + 3) << "a change the log does not name kept the cache";
  EXPECT_TRUE(found);
  SeekAll(a);
}

}  // namespace
}  // namespace rt::dbf
