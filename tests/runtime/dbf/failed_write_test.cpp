// A write whose keys cannot all go in (an index that fails to write or to
// read, or that another station keeps locked) is undone before the failure
// is told: the keys that went in come out, the record in the file is as it
// was (an exclusive open's new record leaves the file, a shared open's
// blank is marked deleted), and the change stays in memory, so that a
// retry writes record and keys whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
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

namespace rt::dbf {
namespace {

using testsupport::TempDir;

constexpr const char* kKeys[] = {"COD", "STR(VAL, 10, 2)"};
constexpr const char* kIndexFiles[] = {"I1.NTX", "I2.NTX"};
constexpr uint32_t kBase = 30;

std::string Code(uint32_t k) {
  char b[8];
  std::snprintf(b, sizeof b, "C%05u", k);
  return b;
}

std::string ValKey(double v) {
  char b[16];
  std::snprintf(b, sizeof b, "%10.2f", v);
  return b;
}

Status Attach(Table& t, const std::string& dir) {
  static BuiltinKeyEvaluator ev;
  for (const char* name : kIndexFiles) {
    std::unique_ptr<NtxIndex> idx;
    Status st = NtxIndex::Open(dir + "/" + name, t, ev, &idx);
    if (!st.ok()) return st;
    st = t.attachIndex(std::move(idx));
    if (!st.ok()) return st;
  }
  return Status::Ok();
}

void MakeBase(const std::string& dir) {
  const std::string path = dir + "/T.DBF";
  ASSERT_TRUE(Table::Create(path, {{"COD", 'C', 6, 0}, {"VAL", 'N', 10, 2}}).ok());
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(path, OpenOptions{false, false}, &t).ok());
  for (uint32_t r = 1; r <= kBase; ++r) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->putString(1, Code(r * 7 % 100)).ok());
    ASSERT_TRUE(t->putNumber(2, r * 1.5).ok());
  }
  BuiltinKeyEvaluator ev;
  for (int k = 0; k < 2; ++k) {
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::Create(dir + "/" + kIndexFiles[k], *t, kKeys[k], ev, false, &idx).ok());
  }
  ASSERT_TRUE(t->close().ok());
}

// The record count and one record's bytes as the file holds them, read past
// the handles (an exclusive open keeps others out, not a plain read).
struct OnDisk {
  uint32_t count = 0;
  std::string record;  // empty past the end
};

OnDisk ReadDisk(const std::string& dir, uint32_t recNo) {
  File f;
  EXPECT_TRUE(f.open(dir + "/T.DBF", false).ok());
  uint8_t h[12] = {};
  EXPECT_TRUE(f.readAt(0, h, sizeof h).ok());
  OnDisk d;
  d.count = format::GetU32(h + format::kRecordCountOffset);
  const int headerLen = format::GetU16(h + 8), recordLen = format::GetU16(h + 10);
  if (recNo <= d.count) {
    d.record.resize(static_cast<size_t>(recordLen));
    EXPECT_TRUE(f.readAt(headerLen + int64_t(recNo - 1) * recordLen, d.record.data(), d.record.size()).ok());
  }
  return d;
}

std::set<std::pair<std::string, uint32_t>> Entries(NtxIndex& idx) {
  std::vector<NtxIndex::Entry> all;
  EXPECT_TRUE(idx.all(&all).ok());
  std::set<std::pair<std::string, uint32_t>> s;
  for (const auto& e : all) s.insert({e.key, e.recNo});
  return s;
}

// Every record of a fresh shared open has its key in both indexes, and the
// indexes hold nothing else.
std::string Mismatches(const std::string& dir) {
  std::unique_ptr<Table> t;
  Status st = Table::Open(dir + "/T.DBF", OpenOptions{}, &t);
  if (st.ok()) st = Attach(*t, dir);
  if (!st.ok()) return st.message;
  std::string out;
  for (int k = 1; k <= 2; ++k) {
    std::set<std::pair<std::string, uint32_t>> want;
    for (uint32_t r = 1; r <= t->recCount(); ++r) {
      t->goTo(r);
      std::string key;
      if (!t->index(k)->buildKey(*t, &key).ok()) return "key of " + std::to_string(r);
      want.insert({key, r});
    }
    if (Entries(*t->index(k)) != want) out += std::string(kIndexFiles[k - 1]) + " differs from the table; ";
  }
  return out;
}

TEST(DbfFailedWrite, AWriteWhoseKeysFailIsUndoneAndARetryWritesItWhole) {
  enum class Fault { kWrite, kRead, kBusy };
  struct Case {
    const char* name;
    bool shared;
    bool append;
    int failing;  // 1 or 2: the index that fails
    Fault fault;
  } cases[] = {
      {"shared change, the second index fails", true, false, 2, Fault::kWrite},
      {"shared change, the first index fails", true, false, 1, Fault::kWrite},
      {"shared append, the second index fails", true, true, 2, Fault::kWrite},
      {"shared append, the second index is kept locked", true, true, 2, Fault::kBusy},
      {"exclusive append, the second index cannot be read", false, true, 2, Fault::kRead},
      {"exclusive change, the second index cannot be read", false, false, 2, Fault::kRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string dir = tmp.path().string();
    MakeBase(dir);
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::Open(dir + "/T.DBF", OpenOptions{c.shared, false}, &t).ok());
    ASSERT_TRUE(Attach(*t, dir).ok());
    const uint32_t recNo = c.append ? kBase + 1 : 5;
    const OnDisk before = ReadDisk(dir, 5);
    std::set<std::pair<std::string, uint32_t>> keysBefore[2];
    if (c.shared)
      for (int k = 0; k < 2; ++k) keysBefore[k] = Entries(*t->index(k + 1));

    File holder;  // another station's hold on the failing index
    FaultPlan plan;
    plan.pathContains = kIndexFiles[c.failing - 1];
    if (c.fault == Fault::kBusy) {
      ASSERT_TRUE(holder.open(dir + "/" + kIndexFiles[c.failing - 1], true).ok());
      ASSERT_TRUE(holder.lock(format::kLockBase, 1, true));
    } else {
      // Writes: the pending mark reaches the file, the key does not.
      plan.kind = c.fault == Fault::kWrite ? FaultPlan::Kind::kFailWrite : FaultPlan::Kind::kShortRead;
      plan.after = c.fault == Fault::kWrite ? 1 : 0;
      SetFaultPlan(&plan);
    }
    if (c.append) {
      ASSERT_TRUE(t->appendBlank().ok());
    } else {
      t->goTo(recNo);
      ASSERT_TRUE(!c.shared || t->lockRecord());
    }
    ASSERT_TRUE(t->putString(1, "NOU001").ok());
    ASSERT_TRUE(t->putNumber(2, 777.25).ok());
    Status st = t->flush();
    SetFaultPlan(nullptr);
    if (c.fault == Fault::kBusy) holder.unlock(format::kLockBase, 1);
    EXPECT_FALSE(st.ok());
    EXPECT_TRUE(c.fault == Fault::kBusy || plan.hit);

    // The file is as before the write.
    const OnDisk after = ReadDisk(dir, recNo);
    if (!c.append) {
      EXPECT_EQ(after.count, kBase);
      EXPECT_EQ(after.record, before.record);
    } else if (c.shared) {
      // Other stations counted the blank: it stays, deleted.
      EXPECT_EQ(after.count, kBase + 1);
      EXPECT_EQ(after.record, "*" + std::string(after.record.size() - 1, ' '));
    } else {
      EXPECT_EQ(after.count, kBase);
    }
    // No index holds a key of the new values, and the one that did not fail
    // holds the old ones and no longer says a write was interrupted.
    for (int k = 0; k < 2; ++k) {
      const auto now = Entries(*t->index(k + 1));
      const std::string newKey = k == 0 ? std::string("NOU001") : ValKey(777.25);
      EXPECT_EQ(now.count({newKey, recNo}), 0u) << kIndexFiles[k];
      if (c.shared) {
        EXPECT_EQ(now, keysBefore[k]) << kIndexFiles[k];
      }
    }
    const int other = 3 - c.failing;
    EXPECT_FALSE(t->index(other)->interrupted());

    // The change is still there to be written: a retry writes it whole.
    ASSERT_TRUE(t->flush().ok());
    EXPECT_EQ(t->getString(1), "NOU001");
    // Only an index that failed in the middle of its change says so.
    EXPECT_EQ(t->interruptedIndex(), c.fault == Fault::kBusy ? nullptr : t->index(c.failing));
    ASSERT_TRUE(t->close().ok());
    const OnDisk written = ReadDisk(dir, recNo);
    EXPECT_EQ(written.count, c.append ? kBase + 1 : kBase);
    EXPECT_EQ(written.record.substr(0, 7), " NOU001");
    // The index that failed may be rebuilt (its mark says so); the
    // content of both matches the table either way.
    EXPECT_EQ(Mismatches(dir), "");
  }
}

}  // namespace
}  // namespace rt::dbf
