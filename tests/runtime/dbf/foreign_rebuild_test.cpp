// Another program rebuilds an index in place and starts its change counter
// again at 1, clearing the header's tail: two of its rebuilds of a table
// with as many keys leave headers that match byte for byte. A station that
// read the first must not answer from it after the second.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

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

constexpr uint32_t kRecords = 300;

std::string KeyOf(uint32_t r) { return "k" + std::to_string(1000 + r); }

std::string ReadAll(const std::string& path) {
  File f;
  EXPECT_TRUE(f.open(path, false).ok());
  int64_t n = 0;
  EXPECT_TRUE(f.size(&n).ok());
  std::string s(static_cast<size_t>(n), '\0');
  EXPECT_TRUE(f.readAt(0, s.data(), s.size()).ok());
  return s;
}

// The other program's rebuild: under the index lock, the file cut and
// written again in place.
void RewriteInPlace(const std::string& path, const std::string& bytes) {
  File f;
  ASSERT_TRUE(f.open(path, true).ok());
  ASSERT_TRUE(f.lock(format::kLockBase, 1, true));
  ASSERT_TRUE(f.truncate(0).ok());
  ASSERT_TRUE(f.writeAt(0, bytes.data(), bytes.size()).ok());
  f.unlock(format::kLockBase, 1);
}

// Records r and s exchange their keys (a table changed with the index closed).
void SwapKeys(Table& t, uint32_t r, uint32_t s) {
  t.goTo(r);
  const std::string kr(t.getString(1));
  t.goTo(s);
  const std::string ks(t.getString(1));
  for (auto [rec, key] : {std::pair{r, ks}, std::pair{s, kr}}) {
    t.goTo(rec);
    ASSERT_TRUE(t.lockRecord());
    ASSERT_TRUE(t.putString(1, key).ok());
    ASSERT_TRUE(t.unlock().ok());
  }
}

TEST(ForeignRebuild, TwoRebuildsWithTheSameHeaderAreNotTakenForOneFile) {
  TempDir dir;
  const std::string dbf = dir.file("S.DBF"), ntx = dir.file("S.NTX");
  BuiltinKeyEvaluator ev;
  std::string first, second;  // the index of the table before and after the change
  {
    ASSERT_TRUE(Table::Create(dbf, {{"K", 'C', 8, 0}}).ok());
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::Open(dbf, OpenOptions{}, &t).ok());
    for (uint32_t r = 1; r <= kRecords; ++r) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->putString(1, KeyOf(r)).ok());
    }
    ASSERT_TRUE(t->unlock().ok());
    std::unique_ptr<NtxIndex> idx;
    ASSERT_TRUE(NtxIndex::Create(dir.file("A.NTX"), *t, "K", ev, false, &idx).ok());
    SwapKeys(*t, 3, 4);
    ASSERT_TRUE(NtxIndex::Create(dir.file("B.NTX"), *t, "K", ev, false, &idx).ok());
    SwapKeys(*t, 3, 4);
    ASSERT_TRUE(t->close().ok());
    first = ReadAll(dir.file("A.NTX"));
    second = ReadAll(dir.file("B.NTX"));
  }
  // As the other program writes them: its counter at 1, the tail clear.
  for (std::string* b : {&first, &second}) {
    b->replace(format::kNtxLogOffset, format::kNtxPendingOffset + 1 - format::kNtxLogOffset,
               format::kNtxPendingOffset + 1 - format::kNtxLogOffset, '\0');
    ASSERT_EQ(format::GetU16(reinterpret_cast<const uint8_t*>(b->data()) + format::kNtxVersionOffset), 1);
  }
  // Nothing in the header tells the two apart.
  ASSERT_EQ(first.size(), second.size());
  ASSERT_EQ(first.substr(0, 1024), second.substr(0, 1024));
  ASSERT_NE(first, second);
  {
    File f;
    ASSERT_TRUE(f.create(ntx).ok());
  }
  RewriteInPlace(ntx, first);
  // The first rebuild is an hour old.
  const timespec old = {::time(nullptr) - 3600, 0};
  const timespec times[2] = {old, old};
  ASSERT_EQ(::utimensat(AT_FDCWD, ntx.c_str(), times, 0), 0);

  // The station would trust its pages for a minute after a look: only the
  // file can tell it that they are old.
  struct Window {
    Window() { NtxIndex::SetTrustWindow(60'000'000'000); }
    ~Window() { NtxIndex::SetTrustWindow(0); }
  } window;
  std::unique_ptr<Table> station;
  ASSERT_TRUE(Table::Open(dbf, OpenOptions{}, &station).ok());
  std::unique_ptr<NtxIndex> idx;
  ASSERT_TRUE(NtxIndex::Open(ntx, *station, ev, &idx).ok());
  ASSERT_TRUE(station->attachIndex(std::move(idx)).ok());
  station->seek(KeyOf(3), false);
  ASSERT_TRUE(station->found());
  ASSERT_EQ(station->recNo(), 3u);

  // The other program changes two records and rebuilds.
  {
    std::unique_ptr<Table> other;
    ASSERT_TRUE(Table::Open(dbf, OpenOptions{}, &other).ok());
    SwapKeys(*other, 3, 4);
    ASSERT_TRUE(other->close().ok());
    RewriteInPlace(ntx, second);
  }
  for (auto [key, rec] : {std::pair{KeyOf(3), 4u}, std::pair{KeyOf(4), 3u}}) {
    station->seek(key, false);
    EXPECT_TRUE(station->status().ok()) << station->status().message;
    EXPECT_TRUE(station->found()) << key;
    EXPECT_EQ(station->recNo(), rec) << key;
  }
}

}  // namespace
}  // namespace rt::dbf
