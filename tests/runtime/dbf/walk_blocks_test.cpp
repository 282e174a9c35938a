// Walks in index order over records that lie near each other in the file
// read them a block at a time: every record still comes with its own bytes,
// a record this handle changes is read back changed, and in a shared open a
// change by another station that moves the index is seen by the walk.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "support/tempdir.hpp"

namespace rt::dbf {
namespace {

using testsupport::TempDir;

constexpr uint32_t kRecords = 3000;
constexpr uint32_t kPerDay = 50;

std::string ValueOf(uint32_t r) { return "r" + std::to_string(r); }

// A ledger entered day by day, the accounts of a day in any order: in the
// order of DTOS(D) + K the walk stays within a day's records but meets them
// out of file order. V holds the record's own number.
void DaysTable(const TempDir& dir) {
  ASSERT_TRUE(Table::Create(dir.file("D.DBF"), {{"D", 'D', 8, 0}, {"K", 'C', 4, 0}, {"V", 'C', 10, 0}}).ok());
  std::unique_ptr<Table> t;
  OpenOptions o;
  o.shared = false;
  ASSERT_TRUE(Table::Open(dir.file("D.DBF"), o, &t).ok());
  for (uint32_t r = 1; r <= kRecords; ++r) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->putDate(1, 2460311 + static_cast<int32_t>(r / kPerDay)).ok());
    ASSERT_TRUE(t->putString(2, std::to_string(1000 + r * 7919 % 9000)).ok());
    ASSERT_TRUE(t->putString(3, ValueOf(r)).ok());
  }
  BuiltinKeyEvaluator ev;
  std::unique_ptr<NtxIndex> idx;
  ASSERT_TRUE(NtxIndex::Create(dir.file("D.NTX"), *t, "DTOS(D)+K", ev, false, &idx).ok());
  ASSERT_TRUE(t->close().ok());
}

std::unique_ptr<Table> OpenDays(const TempDir& dir, bool shared) {
  std::unique_ptr<Table> t;
  OpenOptions o;
  o.shared = shared;
  EXPECT_TRUE(Table::Open(dir.file("D.DBF"), o, &t).ok());
  BuiltinKeyEvaluator ev;
  std::unique_ptr<NtxIndex> idx;
  EXPECT_TRUE(NtxIndex::Open(dir.file("D.NTX"), *t, ev, &idx).ok());
  EXPECT_TRUE(t->attachIndex(std::move(idx)).ok());
  EXPECT_TRUE(t->setOrder(1));
  return t;
}

std::string Trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

TEST(WalkBlocks, EveryRecordComesWithItsOwnBytesInIndexOrder) {
  TempDir dir;
  DaysTable(dir);
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    auto t = OpenDays(dir, shared);
    std::vector<NtxIndex::Entry> entries;
    ASSERT_TRUE(t->index(1)->all(&entries).ok());
    ASSERT_EQ(entries.size(), kRecords);
    // Forward, then back again from the end: both directions go through
    // the blocks.
    size_t i = 0;
    for (t->goTop(); !t->eof(); t->skip(1), ++i) {
      ASSERT_LT(i, entries.size());
      ASSERT_EQ(t->recNo(), entries[i].recNo);
      ASSERT_EQ(Trimmed(t->getString(3)), ValueOf(t->recNo()));
    }
    EXPECT_EQ(i, entries.size());
    ASSERT_TRUE(t->status().ok()) << t->status().message;
    i = entries.size();
    for (t->goBottom(); !t->bof(); t->skip(-1)) {
      ASSERT_GT(i, 0u);
      --i;
      ASSERT_EQ(t->recNo(), entries[i].recNo);
      ASSERT_EQ(Trimmed(t->getString(3)), ValueOf(t->recNo()));
    }
    EXPECT_EQ(i, 0u);
    ASSERT_TRUE(t->status().ok()) << t->status().message;
    ASSERT_TRUE(t->close().ok());
  }
}

TEST(WalkBlocks, ARecordChangedDuringTheWalkIsReadBackChanged) {
  TempDir dir;
  DaysTable(dir);
  auto t = OpenDays(dir, false);
  t->goTop();
  for (int i = 0; i < 120; ++i) t->skip(1);
  const uint32_t changed = t->recNo();
  ASSERT_TRUE(t->putString(3, "changed").ok());
  t->skip(1);
  ASSERT_NE(t->recNo(), changed);
  t->skip(-1);
  ASSERT_EQ(t->recNo(), changed);
  EXPECT_EQ(Trimmed(t->getString(3)), "changed");
  ASSERT_TRUE(t->close().ok());
}

// Another station changes a record ahead of the walk, and the key of a
// record behind it, which moves the index: the walk, going on, reads the
// new bytes rather than those of a block it read before the change.
TEST(WalkBlocks, SharedWalkSeesAnotherStationsChangeOnceTheIndexMoved) {
  TempDir dir;
  DaysTable(dir);
  auto walker = OpenDays(dir, true);
  auto other = OpenDays(dir, true);
  std::vector<NtxIndex::Entry> entries;
  ASSERT_TRUE(walker->index(1)->all(&entries).ok());
  walker->goTop();
  for (int i = 0; i < 20; ++i) walker->skip(1);
  const uint32_t ahead = entries[30].recNo, behind = entries[5].recNo;

  other->goTo(ahead);
  ASSERT_TRUE(other->lockRecord());
  ASSERT_TRUE(other->putString(3, "fromother").ok());
  ASSERT_TRUE(other->unlock().ok());
  other->goTo(behind);
  ASSERT_TRUE(other->lockRecord());
  ASSERT_TRUE(other->putString(2, "!!!!").ok());  // first of its day: still behind the walk
  ASSERT_TRUE(other->unlock().ok());

  bool met = false;
  for (walker->skip(1); !walker->eof(); walker->skip(1)) {
    if (walker->recNo() != ahead) continue;
    met = true;
    EXPECT_EQ(Trimmed(walker->getString(3)), "fromother");
    break;
  }
  EXPECT_TRUE(met);
  ASSERT_TRUE(walker->status().ok()) << walker->status().message;
  ASSERT_TRUE(other->close().ok());
  ASSERT_TRUE(walker->close().ok());
}

}  // namespace
}  // namespace rt::dbf
