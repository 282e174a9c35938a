// dbftool reindex DIR: every index the directory's FILES.DBF lists is
// rebuilt (a damaged one included); a table another station holds open is
// left alone and reported.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/dbf/table.hpp"
#include "support/acctdb.hpp"
#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

namespace {

TEST(DbftoolReindex, RebuildsEveryListedIndexAndRefusesTablesOpenElsewhere) {
  testsupport::TempDir dir;
  std::string db = dir.path().string();
  testsupport::GenerateAccountingDb(db, 20, 300, 3);
  const std::string tool = std::string(YTAV_BIN_DIR) + "/dbftool";
  // A truncated index: the open refuses it until it is rebuilt.
  std::string acm1 = dir.read("ACM1.NTX");
  dir.write("ACM1.NTX", acm1.substr(0, 1024));
  int status = -1;
  std::string out = testsupport::runCommand({tool, "check", db + "/ACM.DBF", db + "/ACM1.NTX"}, &status);
  EXPECT_NE(status, 0) << out;
  EXPECT_NE(out.find("Refaceti indexul"), std::string::npos) << out;

  out = testsupport::runCommand({tool, "reindex", db}, &status);
  EXPECT_EQ(status, 0) << out;
  for (const char* ntx : {"CONT.NTX", "CBAL.NTX", "ACM1.NTX", "ACM2.NTX"})
    EXPECT_NE(out.find(std::string(ntx) + ": refacut"), std::string::npos) << ntx << "\n" << out;
  out = testsupport::runCommand({tool, "check", db + "/ACM.DBF", db + "/ACM1.NTX", db + "/ACM2.NTX"}, &status);
  EXPECT_EQ(status, 0) << out;

  {
    // Another station has the ledger open.
    std::unique_ptr<rt::dbf::Table> held;
    ASSERT_TRUE(rt::dbf::Table::Open(db + "/ACM.DBF", rt::dbf::OpenOptions{}, &held).ok());
    out = testsupport::runCommand({tool, "reindex", db}, &status);
    EXPECT_NE(status, 0) << out;
    EXPECT_NE(out.find("deschisa de alta statie"), std::string::npos) << out;
    EXPECT_NE(out.find("CONT.NTX: refacut"), std::string::npos) << out;
  }
}

}  // namespace
