// One process appends and changes keys while another walks and seeks the
// same index: every walk the reader makes is in key order.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "support/sanitized.hpp"
#include "support/tempdir.hpp"

namespace rt::dbf {
namespace {

using testsupport::TempDir;

// The evaluator is static because the index attached to the table can still need it after this
// function returns. A failure at any step comes back as a status, so a forked child can turn it
// into an exit code.
Status OpenWithIndex(const std::string& dbf, const std::string& ntx, std::unique_ptr<Table>* t) {
  static BuiltinKeyEvaluator ev;
  Status st = Table::Open(dbf, OpenOptions{}, t);
  if (!st.ok()) return st;
  std::unique_ptr<NtxIndex> idx;
  st = NtxIndex::Open(ntx, **t, ev, &idx);
  if (!st.ok()) return st;
  return (*t)->attachIndex(std::move(idx));
}

TEST(NtxProcess, WalkerSeesConsistentOrderWhileAnotherProcessWrites) {
  TempDir dir;
  std::string dbf = dir.file("W.DBF"), ntx = dir.file("W.NTX");
  ASSERT_TRUE(Table::Create(dbf, {{"K", 'C', 40, 0}}).ok());
  {
    // Setup has its own scope so that its table and index are gone before fork(). Parent and child
    // then open the files for themselves and share no handle.
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::Open(dbf, OpenOptions{}, &t).ok());
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(t->appendBlank().ok());
      // 7 and 1000 have no common factor, so the 200 keys differ, and they wrap out of order: i =
      // 142 gives k994, i = 143 gives k1.
      ASSERT_TRUE(t->putString(1, "k" + std::to_string(i * 7 % 1000)).ok());
    }
    ASSERT_TRUE(t->unlock().ok());
    BuiltinKeyEvaluator ev;
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::Create(ntx, *t, "K", ev, false, &idx).ok());
  }
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child reports through exit codes, one for each kind of step, since a failed assertion here
  // would not reach the parent's result. _exit also skips destructors, so the child's copy of dir
  // is not destroyed while the parent still uses the files.
  if (pid == 0) {
    std::unique_ptr<Table> t;
    if (!OpenWithIndex(dbf, ntx, &t).ok()) _exit(2);
    for (int i = 0; i < 300; ++i) {
      if (!t->appendBlank().ok()) _exit(3);
      if (!t->putString(1, "n" + std::to_string(i * 13 % 997)).ok()) _exit(4);
      if (!t->unlock().ok()) _exit(5);
      // 31 and 200 have no common factor, so the first 200 rounds change each original record once
      // and the last 100 change some again. Every k key thus becomes a c key and moves to the
      // front of the order, while the appended n keys go to its end.
      t->goTo(1 + static_cast<uint32_t>(i * 31 % 200));
      if (!t->lockRecord() || !t->putString(1, "c" + std::to_string(i)).ok() || !t->unlock().ok()) _exit(6);
    }
    _exit(0);
  }
  std::unique_ptr<Table> t;
  ASSERT_TRUE(OpenWithIndex(dbf, ntx, &t).ok());
  int walks = 0;
  int status = 0;
  bool done = false;
  while (!done) {
    // WNOHANG returns 0 while the child runs, so the walks overlap its writes. The walk below
    // still runs in the round that sees the child end.
    done = waitpid(pid, &status, WNOHANG) == pid;
    std::vector<NtxIndex::Entry> all;
    Status st = t->index(1)->all(&all);
    ASSERT_TRUE(st.ok()) << st.message;
    for (size_t k = 1; k < all.size(); ++k) ASSERT_LE(all[k - 1].key, all[k].key) << "walk " << walks;
    // The child appends before it changes a key and deletes nothing, so a full walk has no reason
    // to return fewer than the starting 200.
    ASSERT_GE(all.size(), 200u);
    t->seek("k", false);
    // The record and its index entry are written separately, so this seek may meet one without the
    // other; a damage status is tolerated here. It is cleared before the next round.
    ASSERT_TRUE(t->status().ok() || t->status().code == StatusCode::kDamagedIndex) << t->status().message;
    t->clearStatus();
    ++walks;
  }
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // At the end the index holds every record once, in order, matching the table.
  std::vector<NtxIndex::Entry> all;
  ASSERT_TRUE(t->index(1)->all(&all).ok());
  // 200 at the start and 300 appended; a changed key replaces its entry and adds none.
  EXPECT_EQ(all.size(), 500u);
  EXPECT_EQ(t->recCount(), 500u);
  for (const auto& e : all) {
    t->goTo(e.recNo);
    std::string key;
    ASSERT_TRUE(t->currentKey(1, &key).ok());
    EXPECT_EQ(key, e.key);
  }
  EXPECT_GT(walks, 0);
}

// Several writers keep changing indexed keys while a reader seeks them: a
// record read between its write and its key's never counts as damage.
TEST(NtxProcess, SeeksWhileWritersChangeKeysSeeNoFalseDamage) {
  TempDir dir;
  std::string dbf = dir.file("S.DBF"), ntx = dir.file("S.NTX");
  ASSERT_TRUE(Table::Create(dbf, {{"K", 'C', 10, 0}}).ok());
  // Under the sanitizer a fifth of the changes: the same races, in minutes less.
  constexpr int kRecords = 300, kWriters = 3, kChanges = testsupport::kSanitized ? 600 : 3000;
  // The parity of gen picks the letter, so record 5 switches between a1005 and b1005. A change
  // moves the entry to the other half of the order, and no two records ever share a key.
  auto keyOf = [](int r, int gen) { return std::string(gen % 2 ? "b" : "a") + std::to_string(1000 + r); };
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::Open(dbf, OpenOptions{}, &t).ok());
    for (int r = 1; r <= kRecords; ++r) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->putString(1, keyOf(r, 0)).ok());
    }
    ASSERT_TRUE(t->unlock().ok());
    BuiltinKeyEvaluator ev;
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::Create(ntx, *t, "K", ev, false, &idx).ok());
  }
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::unique_ptr<Table> t;
      if (!OpenWithIndex(dbf, ntx, &t).ok()) _exit(2);
      for (int i = 0; i < kChanges; ++i) {
        // kRecords is a multiple of kWriters, so each writer keeps to its own records: writer 0
        // takes 1, 4, 7 and so on, writer 1 takes 2, 5, 8. They compete for the index, not for a
        // record.
        int r = 1 + (i * kWriters + w) % kRecords;
        t->goTo(static_cast<uint32_t>(r));
        if (!t->lockRecord()) continue;
        std::string cur(t->getString(1));
        // The next letter comes from the record itself, not from i, so a round skipped for want of
        // a lock does not upset the alternation.
        if (!t->putString(1, keyOf(r, cur[0] == 'a' ? 1 : 0)).ok() || !t->unlock().ok()) _exit(3);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  std::unique_ptr<Table> t;
  ASSERT_TRUE(OpenWithIndex(dbf, ntx, &t).ok());
  int seeks = 0, falseAlarms = 0, running = kWriters;
  std::vector<int> codes;
  while (running > 0) {
    for (pid_t& pid : pids) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // A reaped child is marked 0 so that it is neither waited for nor counted down twice.
        pid = 0;
        --running;
      }
    }
    for (int i = 0; i < 50; ++i) {
      int r = 1 + (seeks * 7) % kRecords;
      // The sought keys run a1001, b1008, a1015 and so on. found() is not checked, because a
      // writer may have just switched the letter; only the status matters.
      t->seek(keyOf(r, seeks % 2), false);
      if (t->status().code == StatusCode::kDamagedIndex) ++falseAlarms;
      else EXPECT_TRUE(t->status().ok()) << t->status().message;
      t->clearStatus();
      ++seeks;
    }
  }
  EXPECT_EQ(falseAlarms, 0);
  std::printf("seeks %d, false alarms %d\n", seeks, falseAlarms);
}

}  // namespace
}  // namespace rt::dbf
