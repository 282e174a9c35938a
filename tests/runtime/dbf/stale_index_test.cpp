// Walks in index order over an index whose keys no longer match the records
// (records changed while the index was not open, as a crash or another
// program leaves them): every walk ends, visits each record at most once,
// and says the index is damaged when it meets a record whose key differs
// from its entry; on a sound index it visits every record, in silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "support/tempdir.hpp"

namespace rt::dbf {
namespace {

using testsupport::TempDir;

constexpr uint32_t kRecords = 300;

std::string KeyOf(uint32_t r) { return "k" + std::to_string(1000 + r * 37 % kRecords); }

// Table S.DBF of kRecords records and its index S.NTX, then the key fields
// of `stale` records changed with the index closed.
void StaleTable(const TempDir& dir, const std::vector<std::pair<uint32_t, std::string>>& stale) {
  std::string dbf = dir.file("S.DBF");
  ASSERT_TRUE(Table::Create(dbf, {{"K", 'C', 8, 0}}).ok());
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(dbf, OpenOptions{}, &t).ok());
  for (uint32_t r = 1; r <= kRecords; ++r) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->putString(1, KeyOf(r)).ok());
  }
  ASSERT_TRUE(t->unlock().ok());
  BuiltinKeyEvaluator ev;
  std::unique_ptr<NtxIndex> idx;
  ASSERT_TRUE(NtxIndex::Create(dir.file("S.NTX"), *t, "K", ev, false, &idx).ok());
  idx.reset();
  for (const auto& [r, key] : stale) {
    t->goTo(r);
    ASSERT_TRUE(t->lockRecord());
    ASSERT_TRUE(t->putString(1, key).ok());
  }
  ASSERT_TRUE(t->close().ok());
}

struct Walk {
  std::vector<uint32_t> visited;
  Status status;
};

// A walk in index order as callers write it, capped far beyond any sound
// walk so that a walk that never ends fails the test instead of hanging it.
Walk WalkIndex(const TempDir& dir, bool shared, int dir_) {
  Walk w;
  OpenOptions o;
  o.shared = shared;
  std::unique_ptr<Table> t;
  EXPECT_TRUE(Table::Open(dir.file("S.DBF"), o, &t).ok());
  BuiltinKeyEvaluator ev;
  std::unique_ptr<NtxIndex> idx;
  EXPECT_TRUE(NtxIndex::Open(dir.file("S.NTX"), *t, ev, &idx).ok());
  EXPECT_TRUE(t->attachIndex(std::move(idx)).ok());
  if (dir_ > 0) {
    for (t->goTop(); !t->eof() && t->status().ok() && w.visited.size() < 10 * kRecords; t->skip(1))
      w.visited.push_back(t->recNo());
  } else {
    for (t->goBottom(); !t->bof() && !t->eof() && t->status().ok() && w.visited.size() < 10 * kRecords; t->skip(-1))
      w.visited.push_back(t->recNo());
  }
  w.status = t->status();
  return w;
}

TEST(StaleIndexWalk, EveryWalkEndsVisitingEachRecordAtMostOnce) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, std::string>> stale;
  };
  std::vector<Case> cases = {
      {"two keys swapped", {{10, KeyOf(200)}, {200, KeyOf(10)}}},
      {"one key moved back", {{250, "k0000"}}},
      {"one key moved forward", {{7, "k9999"}}},
      {"one key moved a little", {{150, KeyOf(150) + "x"}}},
  };
  // And random damage: a few records given other records' keys or new ones.
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    Case c{"random", {}};
    for (unsigned i = 0, n = 1 + rng() % 6; i < n; ++i) {
      uint32_t r = 1 + rng() % kRecords;
      c.stale.emplace_back(r, rng() % 2 ? KeyOf(1 + rng() % kRecords) : "k" + std::to_string(rng() % 3000));
    }
    cases.push_back(c);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.what) + " #" + std::to_string(i));
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(StaleTable(dir, c.stale));
    std::map<uint32_t, std::string> now;
    for (const auto& [r, key] : c.stale) now[r] = key;
    bool stale = false;
    for (const auto& [r, key] : now) stale = stale || key != KeyOf(r);
    for (bool shared : {true, false})
      for (int d : {1, -1}) {
        SCOPED_TRACE(std::string(shared ? "shared" : "exclusive") + (d > 0 ? " forward" : " backward"));
        Walk w = WalkIndex(dir, shared, d);
        ASSERT_LE(w.visited.size(), size_t(kRecords)) << "the walk did not end";
        std::set<uint32_t> once(w.visited.begin(), w.visited.end());
        EXPECT_EQ(once.size(), w.visited.size()) << "a record visited twice";
        if (!stale) {
          EXPECT_TRUE(w.status.ok()) << w.status.message;
          EXPECT_EQ(w.visited.size(), size_t(kRecords)) << "the walk stopped early in silence";
        } else {
          // Every walk passes the stale entry: it says so there.
          EXPECT_EQ(w.status.code, StatusCode::kDamagedIndex) << w.status.message;
          EXPECT_NE(w.status.message.find("Refaceti indexul"), std::string::npos) << w.status.message;
        }
      }
  }
}

// The bound on a walk counts from the caller's last change of a key in the
// order: a walk that keeps moving the keys it passes meets records again,
// which is the caller's doing, never a damaged index.
TEST(StaleIndexWalk, OwnKeyChangesDuringAWalkAreNoDamage) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(StaleTable(dir, {}));
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(dir.file("S.DBF"), OpenOptions{}, &t).ok());
  BuiltinKeyEvaluator ev;
  std::unique_ptr<NtxIndex> idx;
  ASSERT_TRUE(NtxIndex::Open(dir.file("S.NTX"), *t, ev, &idx).ok());
  ASSERT_TRUE(t->attachIndex(std::move(idx)).ok());
  // For 600 steps each record met gets a key of the "a" range, which the
  // walk then meets again; after that the walk ends as on any sound index.
  int steps = 0;
  for (t->goTop(); !t->eof() && steps < 3 * int(kRecords); t->skip(1), ++steps) {
    ASSERT_TRUE(t->status().ok()) << t->status().message;
    std::string k(t->getString(1));
    if (k[0] == 'k' && steps < 2 * int(kRecords)) {
      ASSERT_TRUE(t->lockRecord());
      ASSERT_TRUE(t->putString(1, "a" + std::to_string(steps)).ok());
    }
  }
  EXPECT_TRUE(t->status().ok()) << t->status().message;
}

}  // namespace
}  // namespace rt::dbf
