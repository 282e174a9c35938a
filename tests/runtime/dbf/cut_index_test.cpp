// Another program cuts an index short (a backup put back, a copy over it)
// while an exclusive open is reading it through a mapping: the walk ends in
// "damaged index", as it does in a shared open, and the program lives on.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "runtime/dbf/file.hpp"
#include "runtime/dbf/format.hpp"
#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "support/tempdir.hpp"

namespace rt::dbf {
namespace {

using testsupport::TempDir;

// The walk, in a process of its own so that a fatal signal fails the test
// instead of ending the run: 0 when it ended in a damaged index.
int WalkOverACut(const std::string& dbf, const std::string& ntx, int records) {
  OpenOptions o;
  o.shared = false;
  std::unique_ptr<Table> t;
  if (!Table::Open(dbf, o, &t).ok()) return 2;
  BuiltinKeyEvaluator ev;
  std::unique_ptr<NtxIndex> idx;
  if (!NtxIndex::Open(ntx, *t, ev, &idx).ok() || !t->attachIndex(std::move(idx)).ok()) return 3;
  // Two thirds of the walk read more pages than an exclusive open reads
  // before it maps its file; the rest are read after the cut.
  t->goTop();
  for (int i = 0; i < records * 2 / 3; ++i) {
    if (t->eof() || !t->status().ok()) return 4;
    t->skip(1);
  }
  File other;
  if (!other.open(ntx, true).ok() || !other.truncate(format::kNtxPageSize).ok()) return 5;
  while (!t->eof() && t->status().ok()) t->skip(1);
  if (t->status().code != StatusCode::kDamagedIndex) {
    std::fprintf(stderr, "the walk ended in: %s\n", t->status().ok() ? "success" : t->status().message.c_str());
    return 6;
  }
  return 0;
}

TEST(CutIndex, AnExclusiveWalkOverACutIndexEndsInDamage) {
  TempDir dir;
  const std::string dbf = dir.file("X.DBF"), ntx = dir.file("X.NTX");
  // Keys of 250 bytes, two to a page: some 9,000 pages.
  constexpr int kRecords = 12000;
  ASSERT_TRUE(Table::Create(dbf, {{"K", 'C', 250, 0}}).ok());
  {
    OpenOptions o;
    o.shared = false;
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::Open(dbf, o, &t).ok());
    for (int i = 0; i < kRecords; ++i) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->putString(1, "k" + std::to_string(100000 + i)).ok());
    }
    BuiltinKeyEvaluator ev;
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::Create(ntx, *t, "K", ev, false, &idx).ok());
  }
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(WalkOverACut(dbf, ntx, kRecords));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace rt::dbf
