/*
 * Installs fault plans process-wide and checks what file writes and reads report against what
 * really reaches the disk. The write test runs one case per fault kind on a fresh file, then
 * reopens the file once the plan is removed to compare its bytes. The read test faults one of two
 * open files, chosen by its path.
 */
#include "runtime/dbf/file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/tempdir.hpp"

namespace rt::dbf {
namespace {

using testsupport::TempDir;

// Installs a plan for one scope, so a failing assertion never leaves the
// process's files faulty for the next test.
struct ScopedFaults {
  explicit ScopedFaults(FaultPlan* plan) { SetFaultPlan(plan); }
  ~ScopedFaults() { SetFaultPlan(nullptr); }
};

std::string Contents(const std::string& path) {
  File f;
  EXPECT_TRUE(f.open(path, false).ok());
  int64_t n = 0;
  EXPECT_TRUE(f.size(&n).ok());
  std::string s(static_cast<size_t>(n), '\0');
  EXPECT_TRUE(f.readAt(0, s.data(), s.size()).ok());
  return s;
}

// Three writes of "abcd" at 0, 4, 8 with the fault after the first one.
TEST(DbfFileFaults, EachKindActsOnTheWritesAfterItsCount) {
  struct Case {
    FaultPlan::Kind kind;
    bool secondOk;
    int err;
    // kStop reports success yet drops the bytes, leaving 4; kNoSpace stores half of the failing
    // write, so 4 + 2 bytes remain.
    std::string onDisk;
  } cases[] = {
      {FaultPlan::Kind::kNone, true, 0, "abcdabcdabcd"},
      {FaultPlan::Kind::kStop, true, 0, "abcd"},
      {FaultPlan::Kind::kFailWrite, false, EIO, "abcd"},
      {FaultPlan::Kind::kNoSpace, false, ENOSPC, "abcdab"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.file("F.BIN");
    File f;
    ASSERT_TRUE(f.create(path).ok());
    FaultPlan plan;
    plan.kind = c.kind;
    // The first write passes untouched; the fault starts with the second.
    plan.after = 1;
    {
      ScopedFaults on(&plan);
      ASSERT_TRUE(f.writeAt(0, "abcd", 4).ok());
      Status st = f.writeAt(4, "abcd", 4);
      EXPECT_EQ(st.ok(), c.secondOk) << static_cast<int>(c.kind);
      EXPECT_EQ(st.osErrno, c.err);
      if (c.kind == FaultPlan::Kind::kStop) { EXPECT_TRUE(f.writeAt(8, "abcd", 4).ok()); }
      else if (c.secondOk) { EXPECT_TRUE(f.writeAt(8, "abcd", 4).ok()); }
      EXPECT_EQ(plan.hit, c.kind != FaultPlan::Kind::kNone);
    }
    // Runs after the scope closes, so this read meets no fault.
    EXPECT_EQ(Contents(path), c.onDisk) << static_cast<int>(c.kind);
  }
}

TEST(DbfFileFaults, ShortReadAndPathFilter) {
  TempDir dir;
  std::string a = dir.file("A.DBF"), b = dir.file("B.NTX");
  File fa, fb;
  ASSERT_TRUE(fa.create(a).ok());
  ASSERT_TRUE(fb.create(b).ok());
  ASSERT_TRUE(fa.writeAt(0, "12345678", 8).ok());
  ASSERT_TRUE(fb.writeAt(0, "12345678", 8).ok());
  FaultPlan plan;
  plan.kind = FaultPlan::Kind::kShortRead;
  plan.pathContains = ".NTX";
  // Declared after plan, so it is destroyed first and no pointer to a dead plan stays installed.
  ScopedFaults on(&plan);
  char buf[8];
  size_t got = 0;
  EXPECT_TRUE(fa.readAt(0, buf, 8, &got).ok());
  EXPECT_EQ(got, 8u);
  EXPECT_TRUE(fb.readAt(0, buf, 8, &got).ok());
  // Half of the 8 bytes asked for, still with an ok status: only the count shows it.
  EXPECT_EQ(got, 4u);
  // A read that needs every byte reports the file as cut short.
  EXPECT_EQ(fb.readAt(0, buf, 8).code, StatusCode::kCorrupt);
}

}  // namespace
}  // namespace rt::dbf
