// The decoded pages of all the indexes of a process share one budget in
// bytes: seeks all over two indexes several times its size keep the
// memory of their pages near it, and an index used alone may take it whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "support/tempdir.hpp"

namespace rt::dbf {
namespace {

using testsupport::TempDir;

constexpr uint32_t kRecords = 60000;
constexpr size_t kBudget = 1u << 20;

std::string Code(uint32_t r) {
  char b[24];
  std::snprintf(b, sizeof b, "K%019u", r * 7919u % kRecords);
  return b;
}

struct Budget {
  explicit Budget(size_t bytes) { NtxIndex::SetCacheBudget(bytes); }
  ~Budget() { NtxIndex::SetCacheBudget(0); }
};

TEST(PageBudget, AllTheIndexesOfTheProcessShareOneBudget) {
  TempDir dir;
  const std::string dbf = dir.file("T.DBF");
  BuiltinKeyEvaluator ev;
  {
    ASSERT_TRUE(Table::Create(dbf, {{"A", 'C', 20, 0}, {"B", 'C', 20, 0}}).ok());
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::Open(dbf, OpenOptions{false, false}, &t).ok());
    for (uint32_t r = 1; r <= kRecords; ++r) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->putString(1, Code(r)).ok());
      ASSERT_TRUE(t->putString(2, Code(kRecords - r)).ok());
    }
    for (const char* key : {"A", "B"}) {
      std::unique_ptr<NtxIndex> idx;
      ASSERT_TRUE(NtxIndex::Create(dir.file(std::string(key) + ".NTX"), *t, key, ev, false, &idx).ok());
    }
    ASSERT_TRUE(t->close().ok());
  }
  Budget budget(kBudget);
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    std::unique_ptr<Table> t;
    ASSERT_TRUE(Table::Open(dbf, OpenOptions{shared, false}, &t).ok());
    for (const char* key : {"A", "B"}) {
      std::unique_ptr<NtxIndex> idx;
      ASSERT_TRUE(NtxIndex::Open(dir.file(std::string(key) + ".NTX"), *t, ev, &idx).ok());
      ASSERT_TRUE(t->attachIndex(std::move(idx)).ok());
    }
    const size_t before = NtxIndex::CachedBytes();
    size_t most = 0;
    // Each index alone is some three times the budget decoded.
    for (uint32_t r = 1; r <= kRecords; r += 3) {
      t->setOrder(1 + r % 2);
      t->seek(Code(r), false);
      ASSERT_TRUE(t->found()) << r;
      most = std::max(most, NtxIndex::CachedBytes() - before);
    }
    EXPECT_LE(most, kBudget + kBudget / 2);
    EXPECT_GE(most, kBudget / 2);
    ASSERT_TRUE(t->close().ok());
    EXPECT_EQ(NtxIndex::CachedBytes(), before);
  }
}

}  // namespace
}  // namespace rt::dbf
