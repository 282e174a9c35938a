// A shared change reads the index pages it needs before it takes the index
// locks, so that other stations wait only for its writes; what it read
// without the lock is checked under it, against our writers' change log and
// against other programs' changes, before it is used.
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

std::unique_ptr<Table> Open(const TempDir& dir) {
  static BuiltinKeyEvaluator ev;
  std::unique_ptr<Table> t;
  EXPECT_TRUE(Table::Open(dir.file("L.DBF"), OpenOptions{}, &t).ok());
  std::unique_ptr<NtxIndex> idx;
  EXPECT_TRUE(NtxIndex::Open(dir.file("L.NTX"), *t, ev, &idx).ok());
  EXPECT_TRUE(t->attachIndex(std::move(idx)).ok());
  return t;
}

class ReadAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counts that do not depend on the machine's speed: cached pages are
    // trusted across the whole test, not for 20 ms.
    NtxIndex::SetTrustWindow(int64_t(3600) * 1'000'000'000);
    ASSERT_TRUE(Table::Create(dir_.file("L.DBF"), {{"K", 'C', 40, 0}}).ok());
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::Open(dir_.file("L.DBF"), OpenOptions{}, &t).ok());
    for (int i = 0; i < 2000; ++i) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->putString(1, KeyOf(i)).ok());
    }
    ASSERT_TRUE(t->unlock().ok());
    BuiltinKeyEvaluator ev;
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::Create(dir_.file("L.NTX"), *t, "K", ev, false, &idx).ok());
  }
  void TearDown() override {
    NtxIndex::SetLockProbe(nullptr);
    NtxIndex::SetTrustWindow(0);
  }
  static void Append(Table& t, const std::string& key) {
    ASSERT_TRUE(t.appendBlank().ok());
    ASSERT_TRUE(t.putString(1, key).ok());
    ASSERT_TRUE(t.unlock().ok());
  }
  // The entries of the index as a fresh station reads them, checked in order.
  std::vector<NtxIndex::Entry> Entries() {
    auto t = Open(dir_);
    std::vector<NtxIndex::Entry> all;
    EXPECT_TRUE(t->index(1)->all(&all).ok());
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.key < y.key; }));
    return all;
  }
  static bool Holds(const std::vector<NtxIndex::Entry>& all, const std::string& key, uint32_t recNo) {
    return std::any_of(all.begin(), all.end(), [&](const NtxIndex::Entry& e) {
      return e.recNo == recNo && e.key.substr(0, key.size()) == key;
    });
  }
  TempDir dir_;
};

TEST_F(ReadAhead, ASharedAppendReadsNoIndexPageUnderTheLock) {
  auto a = Open(dir_), b = Open(dir_);
  NtxLockProbe probe;
  NtxIndex::SetLockProbe(&probe);
  // A station with nothing cached, then one behind another station's
  // appends all over the tree: each reads its pages before the lock.
  Append(*a, KeyOf(5) + "a");
  for (int i = 0; i < 40; ++i) Append(*b, KeyOf(i * 47) + "b");
  for (int i = 0; i < 40; ++i) Append(*a, KeyOf(i * 53) + "a");
  NtxIndex::SetLockProbe(nullptr);
  EXPECT_EQ(probe.readsNew + probe.readsEvicted + probe.readsDropped + probe.readsLogged, 0)
      << "new " << probe.readsNew << ", evicted " << probe.readsEvicted << ", dropped " << probe.readsDropped
      << ", logged " << probe.readsLogged;
  EXPECT_GT(probe.readsBefore, 0);
  EXPECT_EQ(probe.updates, 81);
  EXPECT_EQ(Entries().size(), 2081u);
}

// The pages read ahead of a change, then changed by another station before
// the lock is taken: by a writer of ours (the log names them) or by another
// program (its header moves the counter past the log).
TEST_F(ReadAhead, PagesChangedAfterTheyWereReadAheadAreReadAgainUnderTheLock) {
  for (bool otherProgram : {false, true}) {
    SCOPED_TRACE(otherProgram ? "another program" : "a writer of ours");
    auto a = Open(dir_), b = Open(dir_);
    const std::string near = KeyOf(otherProgram ? 11 : 10);
    NtxIndex& idx = *a->index(1);
    idx.readAhead(near + "a");
    Append(*b, near + "b");
    const uint32_t byB = b->recCount();
    if (otherProgram) {
      File raw;
      ASSERT_TRUE(raw.open(dir_.file("L.NTX"), true).ok());
      uint8_t h[12];
      ASSERT_TRUE(raw.readAt(0, h, sizeof h).ok());
      format::PutU16(h + format::kNtxVersionOffset,
                     static_cast<uint16_t>(format::GetU16(h + format::kNtxVersionOffset) + 1));
      ASSERT_TRUE(raw.writeAt(0, h, sizeof h).ok());
    }
    // The key goes next to b's, into the leaf b wrote after the read ahead.
    ASSERT_TRUE(idx.insert(near + "a", 1).ok());
    const auto all = Entries();
    EXPECT_TRUE(Holds(all, near + "b", byB)) << "the other station's key was written over";
    EXPECT_TRUE(Holds(all, near + "a", 1));
  }
}

}  // namespace
}  // namespace rt::dbf
