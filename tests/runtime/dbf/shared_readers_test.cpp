// A station reading a shared index while another process changes it gets
// only right answers: every key that is there throughout is found, and a
// walk from it meets the keys after it in order, none left out. The other
// process rebuilds the index under the file lock in a loop, or writes its
// changes as some other xBase programs do (each page in place, then after a
// while the header with the counter moved), or writes a record before its
// keys, holding the record's lock until they follow: then a walk raises no
// alarm over the record and leaves out none of the others.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/dbf/file.hpp"
#include "runtime/dbf/format.hpp"
#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "support/sanitized.hpp"
#include "support/tempdir.hpp"

namespace rt::dbf {
namespace {

using testsupport::TempDir;

Status OpenShared(const std::string& dbf, const std::string& ntx, std::unique_ptr<Table>* t) {
  static BuiltinKeyEvaluator ev;
  Status st = Table::Open(dbf, OpenOptions{}, t);
  if (!st.ok()) return st;
  std::unique_ptr<NtxIndex> idx;
  st = NtxIndex::Open(ntx, **t, ev, &idx);
  if (!st.ok()) return st;
  return (*t)->attachIndex(std::move(idx));
}

std::string Digits(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%05d", n);
  return b;
}

// Records of distinct keys KeyOf(0), KeyOf(1) ..., in that order: enough of
// them that a reader's seeks keep meeting leaves it has not read since the
// last change.
std::string KeyOf(int i) { return "a" + Digits(i); }

void MakeTable(const std::string& dbf, const std::string& ntx, int keyWidth, int records) {
  ASSERT_TRUE(Table::Create(dbf, {{"K", 'C', keyWidth, 0}}).ok());
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(dbf, OpenOptions{}, &t).ok());
  for (int i = 0; i < records; ++i) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->putString(1, KeyOf(i)).ok());
  }
  ASSERT_TRUE(t->unlock().ok());
  BuiltinKeyEvaluator ev;
  std::unique_ptr<NtxIndex> idx;
  ASSERT_TRUE(NtxIndex::Create(ntx, *t, "K", ev, false, &idx).ok());
}

// Wrong answers of a reader, by kind.
struct Wrong {
  int notFound = 0, damage = 0, walkOff = 0, other = 0;
  int total() const { return notFound + damage + walkOff + other; }
};

std::string Trim(std::string_view s) {
  std::string out(s);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// One round of a reader: seeks of keys that exist throughout (the first
// `seekBelow` of them), and from some of them a walk of 20 steps, which must meet the next keys in turn (the
// other process adds only keys before them all).
void ReadRound(Table& t, int records, int seekBelow, std::mt19937& rng, Wrong* wrong, int* busy) {
  auto failed = [&]() {
    if (t.status().ok()) return false;
    if (t.status().code == StatusCode::kDamagedIndex) {
      if (wrong->damage++ < 3) ADD_FAILURE() << t.status().message;
    } else if (t.status().code == StatusCode::kLockBusy) {
      ++*busy;
    } else if (wrong->other++ < 3) {
      ADD_FAILURE() << t.status().message;
    }
    t.clearStatus();
    return true;
  };
  for (int n = 0; n < 20; ++n) {
    const int i = static_cast<int>(rng() % static_cast<unsigned>(seekBelow));
    t.seek(KeyOf(i), false);
    if (failed()) continue;
    if (!t.found() || Trim(t.getString(1)) != KeyOf(i)) {
      if (wrong->notFound++ < 3) ADD_FAILURE() << KeyOf(i) << " not found";
      continue;
    }
    if (n % 4 != 0) continue;
    for (int j = i + 1; j < std::min(i + 20, records); ++j) {
      t.skip(1);
      if (failed()) break;
      if (t.eof() || Trim(t.getString(1)) != KeyOf(j)) {
        if (wrong->walkOff++ < 3)
          ADD_FAILURE() << "walk from " << KeyOf(i) << " met " << (t.eof() ? "the end" : Trim(t.getString(1)))
                        << " for " << KeyOf(j);
        break;
      }
    }
  }
}

// Reads until the child ends; returns its exit code (-1 when it did not exit).
int ReadWhileChildRuns(Table& t, int records, int seekBelow, pid_t pid, Wrong* wrong, int* rounds) {
  std::mt19937 rng(7);
  int busy = 0, status = 0;
  for (;;) {
    const bool done = waitpid(pid, &status, WNOHANG) == pid;
    ReadRound(t, records, seekBelow, rng, wrong, &busy);
    ++*rounds;
    if (done) break;
  }
  std::printf("rounds %d, wrong %d (not found %d, damage %d, walks off %d, other %d), lock waits given up %d\n",
              *rounds, wrong->total(), wrong->notFound, wrong->damage, wrong->walkOff, wrong->other, busy);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SharedReaders, SeeksAndWalksStayRightWhileAnotherProcessRebuilds) {
  TempDir dir;
  const std::string dbf = dir.file("R.DBF"), ntx = dir.file("R.NTX");
  // Keys of 100 bytes (8 a page): the rebuilt tree of some 2,800 pages takes
  // many writes, and a reader's cache is never warm for long. The reader
  // seeks in the first 2,000 keys, whose leaves the first write puts back.
  constexpr int kRecords = 20000;
  MakeTable(dbf, ntx, 100, kRecords);
  const int kRebuilds = testsupport::kSanitized ? 20 : 100;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // As a station offering to rebuild does: records added, then every
    // index rebuilt holding the file lock. The new keys go before all the
    // others, so that each rebuild moves every key to another place.
    std::unique_ptr<Table> t;
    if (!OpenShared(dbf, ntx, &t).ok()) _exit(2);
    for (int i = 0; i < kRebuilds; ++i) {
      for (int j = 0; j < 3; ++j)
        if (!t->appendBlank().ok() || !t->putString(1, "0" + Digits(i * 3 + j)).ok() || !t->unlock().ok()) _exit(3);
      if (!t->lockFile()) continue;
      Status st = t->reindex();
      if (!t->unlock().ok() || !st.ok()) _exit(4);
      usleep(500);
    }
    _exit(0);
  }
  std::unique_ptr<Table> t;
  ASSERT_TRUE(OpenShared(dbf, ntx, &t).ok());
  Wrong wrong;
  int rounds = 0;
  EXPECT_EQ(ReadWhileChildRuns(*t, kRecords, 2000, pid, &wrong, &rounds), 0);
  EXPECT_EQ(wrong.total(), 0);
}

// Writes an index the way some other xBase programs change one: under the
// index lock each page in place, then, a while later, the 12-byte header
// with the counter moved on. The changes switch the file between two
// layouts of the same keys (as built, and as grown one insert at a time),
// so a page of one read under parents of the other sends a search astray.
class HeaderLastWriter {
 public:
  HeaderLastWriter(const std::string& ntx, std::vector<std::string> images) : ntx_(ntx), images_(std::move(images)) {}
  bool run(int changes) {
    File f;
    if (!f.open(ntx_, true).ok()) return false;
    for (int c = 0; c < changes; ++c) {
      const std::string& image = images_[static_cast<size_t>(c + 1) % images_.size()];
      if (!f.lockWithin(format::kLockBase, 1, true, 10'000'000'000)) return false;
      uint8_t h[12];
      if (!f.readAt(0, h, sizeof h).ok()) return false;
      for (size_t at = format::kNtxPageSize; at < image.size(); at += format::kNtxPageSize)
        if (!f.writeAt(static_cast<int64_t>(at), image.data() + at, format::kNtxPageSize).ok()) return false;
      usleep(2000);  // a round trip of a network share
      const auto* ih = reinterpret_cast<const uint8_t*>(image.data());
      format::PutU16(h + format::kNtxVersionOffset,
                     static_cast<uint16_t>(format::GetU16(h + format::kNtxVersionOffset) + 1));
      format::PutU32(h + format::kNtxRootOffset, format::GetU32(ih + format::kNtxRootOffset));
      format::PutU32(h + format::kNtxFreeOffset, format::GetU32(ih + format::kNtxFreeOffset));
      if (!f.writeAt(0, h, sizeof h).ok()) return false;
      f.unlock(format::kLockBase, 1);
      usleep(300);
    }
    return true;
  }

 private:
  std::string ntx_;
  std::vector<std::string> images_;
};

TEST(SharedReaders, SeeksAndWalksStayRightWhileAWriterPutsItsHeaderLast) {
  TempDir dir;
  const std::string dbf = dir.file("H.DBF"), ntx = dir.file("H.NTX");
  constexpr int kRecords = 3000;
  MakeTable(dbf, ntx, 10, kRecords);
  // The second layout: the same keys inserted one by one in a shuffled order
  // into an index of an empty table (pages half full, another root).
  {
    ASSERT_TRUE(Table::Create(dir.file("E.DBF"), {{"K", 'C', 10, 0}}).ok());
    std::unique_ptr<Table> e;
    OpenOptions o;
    o.shared = false;
    ASSERT_TRUE(Table::Open(dir.file("E.DBF"), o, &e).ok());
    BuiltinKeyEvaluator ev;
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::Create(dir.file("E.NTX"), *e, "K", ev, false, &idx).ok());
    std::vector<int> order(kRecords);
    for (int i = 0; i < kRecords; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (int i : order) ASSERT_TRUE(idx->insert(KeyOf(i), static_cast<uint32_t>(i + 1)).ok());
  }
  std::vector<std::string> images = {dir.read("H.NTX"), dir.read("E.NTX")};
  ASSERT_NE(images[0].size(), images[1].size());
  const int kChanges = testsupport::kSanitized ? 100 : 500;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(HeaderLastWriter(ntx, images).run(kChanges) ? 0 : 2);
  std::unique_ptr<Table> t;
  ASSERT_TRUE(OpenShared(dbf, ntx, &t).ok());
  Wrong wrong;
  int rounds = 0;
  EXPECT_EQ(ReadWhileChildRuns(*t, kRecords, kRecords, pid, &wrong, &rounds), 0);
  EXPECT_EQ(wrong.total(), 0);
}

// Changes records as some other xBase programs do: the record's lock, the
// record written, then a while later its keys under the index lock, and
// only then the record's lock let go. Odd records move between the two ends
// of the index ("a..." and "z..."); even ones keep their keys in the middle.
bool ChangeRecordsBeforeKeys(const std::string& dbf, const std::string& ntx, int records, int changes) {
  std::unique_ptr<Table> t;
  if (!OpenShared(dbf, ntx, &t).ok()) return false;
  File raw;
  if (!raw.open(dbf, true).ok()) return false;
  NtxIndex* idx = t->index(1);
  std::vector<bool> atEnd(static_cast<size_t>(records) + 1, false);
  for (int c = 0; c < changes; ++c) {
    const int r = 1 + 2 * (c * 37 % (records / 2));
    t->goTo(static_cast<uint32_t>(r));
    while (!t->lockRecord()) usleep(100);
    const std::string was = (atEnd[static_cast<size_t>(r)] ? "z" : "a") + Digits(r) + "    ";
    const std::string now = (atEnd[static_cast<size_t>(r)] ? "a" : "z") + Digits(r) + "    ";
    if (!raw.writeAt(t->headerLen() + int64_t(r - 1) * t->recordLen() + 1, now.data(), now.size()).ok()) return false;
    usleep(1000);
    Status st = idx->beginUpdate();
    if (!st.ok()) return false;
    st = idx->remove(was, static_cast<uint32_t>(r));
    if (st.ok()) st = idx->insert(now, static_cast<uint32_t>(r));
    if (!idx->endUpdate(st).ok() || !t->unlock().ok()) return false;
    atEnd[static_cast<size_t>(r)] = !atEnd[static_cast<size_t>(r)];
  }
  return true;
}

TEST(SharedReaders, AWalkOverRecordsChangedBeforeTheirKeysRaisesNoAlarm) {
  TempDir dir;
  const std::string dbf = dir.file("C.DBF"), ntx = dir.file("C.NTX");
  constexpr int kChanged = 600;
  ASSERT_TRUE(Table::Create(dbf, {{"K", 'C', 10, 0}}).ok());
  {
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::Open(dbf, OpenOptions{}, &t).ok());
    for (int r = 1; r <= kChanged; ++r) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->putString(1, (r % 2 ? "a" : "k") + Digits(r)).ok());
    }
    ASSERT_TRUE(t->unlock().ok());
    BuiltinKeyEvaluator ev;
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::Create(ntx, *t, "K", ev, false, &idx).ok());
  }
  const int kChanges = testsupport::kSanitized ? 150 : 600;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(ChangeRecordsBeforeKeys(dbf, ntx, kChanged, kChanges) ? 0 : 2);
  std::unique_ptr<Table> t;
  ASSERT_TRUE(OpenShared(dbf, ntx, &t).ok());
  // Every walk meets the even records, in their order, whatever the odd
  // ones do meanwhile; the records it shows carry keys in order.
  int walks = 0, alarms = 0, missed = 0, disorder = 0, status = 0;
  for (bool done = false; !done;) {
    done = waitpid(pid, &status, WNOHANG) == pid;
    int nextEven = 2;
    std::string last;
    for (t->goTop(); !t->eof() && t->status().ok(); t->skip(1)) {
      const std::string key = Trim(t->getString(1));
      if (key < last && disorder++ < 3) ADD_FAILURE() << key << " after " << last;
      last = key;
      if (t->recNo() % 2 == 0) {
        if (t->recNo() != static_cast<uint32_t>(nextEven) && missed++ < 3)
          ADD_FAILURE() << "record " << t->recNo() << " met where " << nextEven << " was due";
        nextEven = static_cast<int>(t->recNo()) + 2;
      }
    }
    if (!t->status().ok()) {
      if (alarms++ < 3) ADD_FAILURE() << t->status().message;
      t->clearStatus();
    } else if (nextEven != kChanged + 2 && missed++ < 3) {
      ADD_FAILURE() << "the walk ended before record " << nextEven;
    }
    ++walks;
  }
  std::printf("walks %d, alarms %d, records left out %d, out of order %d\n", walks, alarms, missed, disorder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(alarms + missed + disorder, 0);
}

}  // namespace
}  // namespace rt::dbf
