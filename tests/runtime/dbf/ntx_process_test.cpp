// One process appends and changes keys while another walks and seeks the
// same index: every walk the reader makes is in key order.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::Open(dbf, OpenOptions{}, &t).ok());
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->putString(1, "k" + std::to_string(i * 7 % 1000)).ok());
    }
    ASSERT_TRUE(t->unlock().ok());
    BuiltinKeyEvaluator ev;
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::Create(ntx, *t, "K", ev, false, &idx).ok());
  }
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::unique_ptr<Table> t;
    if (!OpenWithIndex(dbf, ntx, &t).ok()) _exit(2);
    for (int i = 0; i < 300; ++i) {
      if (!t->appendBlank().ok()) _exit(3);
      if (!t->putString(1, "n" + std::to_string(i * 13 % 997)).ok()) _exit(4);
      if (!t->unlock().ok()) _exit(5);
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
    done = waitpid(pid, &status, WNOHANG) == pid;
    std::vector<NtxIndex::Entry> all;
    Status st = t->index(1)->all(&all);
    ASSERT_TRUE(st.ok()) << st.message;
    for (size_t k = 1; k < all.size(); ++k) ASSERT_LE(all[k - 1].key, all[k].key) << "walk " << walks;
    ASSERT_GE(all.size(), 200u);
    t->seek("k", false);
    ASSERT_TRUE(t->status().ok() || t->status().code == StatusCode::kDamagedIndex) << t->status().message;
    t->clearStatus();
    ++walks;
  }
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // At the end the index holds every record once, in order, matching the table.
  std::vector<NtxIndex::Entry> all;
  ASSERT_TRUE(t->index(1)->all(&all).ok());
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

}  // namespace
}  // namespace rt::dbf
