// Locks between two processes (POSIX record locks belong to the process, OFD
// locks to the open file; both must hold across a fork).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "runtime/dbf/file.hpp"
#include "runtime/dbf/table.hpp"
#include "support/tempdir.hpp"

namespace rt::dbf {
namespace {

using testsupport::TempDir;

// One byte messages through a pipe pair.
struct Channel {
  int toChild[2], toParent[2];
  Channel() {
    EXPECT_EQ(pipe(toChild), 0);
    EXPECT_EQ(pipe(toParent), 0);
  }
  static void send(int fd, char c) { EXPECT_EQ(write(fd, &c, 1), 1); }
  static char receive(int fd) {
    char c = 0;
    return read(fd, &c, 1) == 1 ? c : '?';
  }
};

// The child's checks, reported as a letter: 'K' all well, else the failure.
char ChildSide(const std::string& path, const std::string& exclPath, Channel& ch) {
  std::unique_ptr<Table> t;
  if (!Table::Open(path, OpenOptions{}, &t).ok()) return 'o';
  Channel::receive(ch.toChild[0]);  // parent holds the lock of record 2
  t->goTo(2);
  auto start = std::chrono::steady_clock::now();
  bool got = t->lockRecord();
  auto waited = std::chrono::steady_clock::now() - start;
  if (got) return 'l';
  if (waited > std::chrono::milliseconds(500)) return 'w';
  if (!t->lockRecord(3, true)) return '3';  // other records stay free
  if (t->lockFile()) return 'f';
  if (!t->unlock().ok()) return 'u';
  std::unique_ptr<Table> other;
  if (Table::Open(exclPath, OpenOptions{}, &other).code != StatusCode::kLockBusy) return 'x';
  OpenOptions exclusive;
  exclusive.shared = false;
  if (Table::Open(path, exclusive, &other).code != StatusCode::kLockBusy) return 'e';
  Channel::send(ch.toParent[1], 'R');  // ready: parent writes and unlocks
  Channel::receive(ch.toChild[0]);
  if (!t->lockRecord()) return 'L';
  if (t->getString(1) != "nou ") return 'v';
  return 'K';
}

TEST(DbfLockProcess, RecordLocksFileLocksAndOpenModesAcrossProcesses) {
  TempDir dir;
  std::string path = dir.file("P.DBF"), exclPath = dir.file("X.DBF");
  ASSERT_TRUE(Table::Create(path, {{"V", 'C', 4, 0}}).ok());
  ASSERT_TRUE(Table::Create(exclPath, {{"V", 'C', 4, 0}}).ok());
  std::unique_ptr<Table> t, excl;
  ASSERT_TRUE(Table::Open(path, OpenOptions{}, &t).ok());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->putString(1, "vechi").ok());
  }
  ASSERT_TRUE(t->unlock().ok());
  OpenOptions exclusive;
  exclusive.shared = false;
  ASSERT_TRUE(Table::Open(exclPath, exclusive, &excl).ok());
  Channel ch;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char result = ChildSide(path, exclPath, ch);
    Channel::send(ch.toParent[1], result);
    _exit(0);
  }
  t->goTo(2);
  ASSERT_TRUE(t->lockRecord());
  Channel::send(ch.toChild[1], 'G');
  char ready = Channel::receive(ch.toParent[0]);
  ASSERT_EQ(ready, 'R') << "child failed early with " << ready;
  ASSERT_TRUE(t->putString(1, "nou").ok());
  ASSERT_TRUE(t->unlock().ok());
  Channel::send(ch.toChild[1], 'G');
  char result = Channel::receive(ch.toParent[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(result, 'K');
}

// A bounded wait for a lock another process holds gives up after its bound
// (in a forked child too, whose parent waited before the fork), and a long
// wait ends with the lock as soon as the holder lets go.
TEST(DbfLockProcess, BoundedWaitGivesUpOrGetsTheLockWhenFreed) {
  TempDir dir;
  std::string path = dir.file("W.DBF");
  ASSERT_TRUE(Table::Create(path, {{"V", 'C', 4, 0}}).ok());
  File holder, other;
  ASSERT_TRUE(holder.open(path, true).ok());
  ASSERT_TRUE(other.open(path, true).ok());
  constexpr int64_t kByte = 1'000'000'000;
  ASSERT_TRUE(holder.lock(kByte, 1, true));
  EXPECT_FALSE(other.lockWithin(kByte, 1, true, 20'000'000));
  EXPECT_TRUE(other.lockWithin(kByte + 1, 1, true, 20'000'000));  // another byte is free
  Channel ch;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(20);  // a wait that never ends kills the child
    File mine;
    char result = 'K';
    if (!mine.open(path, true).ok()) result = 'o';
    else if (mine.lockWithin(kByte, 1, true, 20'000'000)) result = 'b';
    else if (mine.lockWithin(kByte, 1, false, 20'000'000)) result = 's';
    Channel::send(ch.toParent[1], 'W');
    if (result == 'K' && !mine.lockWithin(kByte, 1, true, 15'000'000'000)) result = 'l';
    Channel::send(ch.toParent[1], result);
    _exit(0);
  }
  EXPECT_EQ(Channel::receive(ch.toParent[0]), 'W');
  holder.unlock(kByte, 1);
  char result = Channel::receive(ch.toParent[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(result, 'K');
  EXPECT_TRUE(WIFEXITED(status)) << "the child was killed: a wait did not end";
}

}  // namespace
}  // namespace rt::dbf
