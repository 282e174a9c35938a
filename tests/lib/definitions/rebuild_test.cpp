// Rebuilding a data file's table from its field definitions on a small
// database: widening keeps every value, record number and deleted mark;
// the last field deleted leaves NB_UPD alone; a narrowing reports the values
// it cuts; a rename that fails, or a table another station has open, leaves
// the original table whole and in place; the index is rebuilt from the
// catalogue's key.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/shell/sitdb_fixture.hpp"
#include "definitions/datafilereg.hpp"
#include "definitions/rebuild.hpp"
#include "runtime/dbf/file.hpp"
#include "runtime/dbf/ntx.hpp"
#include "startup/startup.hpp"

namespace {

using namespace sitdb;
namespace dbf = rt::dbf;

// SetUp gives each test a small database where the NOTE table agrees with its definitions in CMPS.
// A test then alters CMPS, so that definitions and table differ, and calls rebuild() to bring the
// table into line. The helpers open the tables directly and let go of them before they return,
// because a table still held open could make the rebuild refuse.
class RebuildTest : public SituationDbTest {
 protected:
  void SetUp() override {
    startWith(
        {{{"ALIAS", "cmps"}, {"NAME", "CMPS"}, {"USER", "Descriere cimpuri"}, {"INDF1", "CMPS.NTX"}, {"INDK1", "COMP"}},
         {{"ALIAS", "j_"}, {"NAME", "NOTE"}, {"USER", "Note"}, {"INDF1", "NOTE.NTX"}, {"INDK1", "SJ_01"}}},
        [this] {
          // A definition J_02 describes the column SJ_02 of NOTE. The FINI text of J_03 names J_02
          // and also J_020, which begins with the same characters; the code change test depends on
          // that pair.
          makeDemoTable("CMPS", {{{"COMP", "J_01"}, {"TIP", "C"}, {"LGE", "4"}},
                                 {{"COMP", "J_02"}, {"TIP", "T"}, {"LGE", "10"}},
                                 {{"COMP", "J_03"}, {"TIP", "N"}, {"LGE", "8"}, {"LGZ", "2"}, {"FINI", "J_02+J_020"}}});
          // The values sit at the limits of their columns: "al treilea" fills all 10 characters of
          // SJ_02, and 99999.99 takes all 8 of SJ_03. Any narrowing therefore touches at least one
          // of them.
          makeIndexed("NOTE",
                      {{"SJ_01", 'C', 4, 0}, {"SJ_02", 'C', 10, 0}, {"SJ_03", 'N', 8, 2}, {"NB_UPD", 'N', 3, 0}},
                      "SJ_01",
                      {{{"SJ_01", "A001"}, {"SJ_02", "primul"}, {"SJ_03", "12.50"}, {"NB_UPD", "4"}},
                       {{"SJ_01", "A002"}, {"SJ_02", "al doilea"}, {"SJ_03", "7"}},
                       {{"SJ_01", "A003"}, {"SJ_02", "al treilea"}, {"SJ_03", "99999.99"}}});
        });
    // The second record is deleted: it must survive with its number.
    std::unique_ptr<dbf::Table> t;
    ASSERT_TRUE(dbf::Table::Open(db() + "NOTE.DBF", {false, false}, &t).ok());
    t->goTo(2);
    ASSERT_TRUE(t->deleteRecord().ok());
    ASSERT_TRUE(t->close().ok());
    rt::xpr::assignVariable(
        "X_FISIERE", Value::array({Value::array(
                         {Value::text("J_"), Value::text("Note"), Value::text("Nota"), Value(), Value::number(0)})}));
    // X_FISIERE holds one entry, the file J_, and 1 selects it, so the variable has to be assigned
    // first.
    definitions::selectDataFile(1);
  }

  // Sets a numeric property of one field definition, such as LGE. The stored code is padded, so it
  // is trimmed before the comparison; a code found in no record changes nothing and raises no
  // failure. A failed ASSERT leaves this helper only, and the calling test goes on.
  void setCmps(const std::string& comp, const char* field, double v) {
    std::unique_ptr<dbf::Table> t;
    ASSERT_TRUE(dbf::Table::Open(db() + "CMPS.DBF", {false, false}, &t).ok());
    for (std::uint32_t r = 1; r <= t->recCount(); ++r) {
      t->goTo(r);
      if (trimmed(t->getString(t->fieldPos("COMP"))) == comp) {
        ASSERT_TRUE(t->putNumber(t->fieldPos(field), v).ok());
      }
    }
    ASSERT_TRUE(t->close().ok());
  }
  // Puts the deleted mark on every definition. The records stay in the file, so recCount() holds
  // still while the loop runs.
  void deleteCmps() {
    std::unique_ptr<dbf::Table> t;
    ASSERT_TRUE(dbf::Table::Open(db() + "CMPS.DBF", {false, false}, &t).ok());
    for (std::uint32_t r = 1; r <= t->recCount(); ++r) {
      t->goTo(r);
      ASSERT_TRUE(t->deleteRecord().ok());
    }
    ASSERT_TRUE(t->close().ok());
  }

  struct Row {
    std::string code, text;
    double amount;
    bool deleted;
  };
  // Reads the records in physical order, deleted ones included, so element i is record i + 1. A
  // column that is absent (fieldPos 0) yields "" or 0 instead of an error, which lets the same
  // reader serve any layout. If the table does not open, the result is empty and the two output
  // values keep what they had.
  std::vector<Row> rows(int* fieldCount = nullptr, int* textWidth = nullptr) {
    std::vector<Row> out;
    std::unique_ptr<dbf::Table> t;
    dbf::Status st = dbf::Table::Open(db() + "NOTE.DBF", {true, true}, &t);
    EXPECT_TRUE(st.ok()) << st.message;
    if (!t) return out;
    if (fieldCount) *fieldCount = t->fieldCount();
    if (textWidth) *textWidth = t->fieldPos("SJ_02") > 0 ? t->field(t->fieldPos("SJ_02")).len : 0;
    for (std::uint32_t r = 1; r <= t->recCount(); ++r) {
      t->goTo(r);
      auto text = [&](const char* f) { return t->fieldPos(f) > 0 ? trimmed(t->getString(t->fieldPos(f))) : ""; };
      out.push_back({text("SJ_01"), text("SJ_02"), t->fieldPos("SJ_03") > 0 ? t->getNumber(t->fieldPos("SJ_03")) : 0,
                     t->deleted()});
    }
    return out;
  }
  // Only the table's own files are left: no temporary table, no backup.
  std::string strayFiles() {
    // The names themselves are collected, so that a failed comparison with "" shows which files
    // were left.
    std::string stray;
    for (const auto& e : std::filesystem::directory_iterator(db())) {
      const std::string n = e.path().filename().string();
      if (n.rfind("SALTMP", 0) == 0 || n.find(".BAK") != std::string::npos) stray += n + " ";
    }
    return stray;
  }
  // With askBeforeCut off no question waits for an answer; texts that get cut are only counted in
  // cutValues.
  definitions::RebuildResult rebuild() {
    definitions::RebuildRequest r;
    r.fileCode = "J_";
    r.askBeforeCut = false;
    return definitions::rebuildDataFile(r);
  }
};

TEST_F(RebuildTest, WideningKeepsValuesNumbersAndDeletedMarks) {
  // Taken before the definition changes, as the rebuild replaces the table these values are
  // compared with.
  const auto before = rows();
  setCmps("J_02", "LGE", 30);
  auto r = rebuild();
  ASSERT_TRUE(r.ok) << r.message;
  int width = 0;
  const auto after = rows(nullptr, &width);
  EXPECT_EQ(width, 30);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].code, before[i].code);
    EXPECT_EQ(after[i].text, before[i].text);
    EXPECT_DOUBLE_EQ(after[i].amount, before[i].amount);
    EXPECT_EQ(after[i].deleted, before[i].deleted) << "record " << i + 1;
  }
  // Comparing with the earlier rows would also pass if neither table had the mark, so the deleted
  // record is checked by itself.
  EXPECT_TRUE(after[1].deleted);
  EXPECT_EQ(strayFiles(), "");
  // The index was rebuilt from the catalogue's key over the new table.
  std::unique_ptr<dbf::Table> t;
  ASSERT_TRUE(dbf::Table::Open(db() + "NOTE.DBF", {true, true}, &t).ok());
  std::unique_ptr<dbf::NtxIndex> ix;
  ASSERT_TRUE(dbf::NtxIndex::Open(db() + "NOTE.NTX", *t, &ix).ok());
  ASSERT_TRUE(t->attachIndex(std::move(ix)).ok());
  // Order 1 is the index just attached; seek() then goes through its keys. Landing on record 3
  // shows that the key leads to the right record of the new table, not merely that it exists.
  t->setOrder(1);
  t->seek("A003", false);
  EXPECT_TRUE(t->found());
  EXPECT_EQ(t->recNo(), 3u);
}

TEST_F(RebuildTest, NarrowingCountsCutTextsAndRefusesNumbersThatDoNotFit) {
  // "primul" has exactly 6 characters and stays whole. The second record counts among the cut ones
  // although it is deleted.
  setCmps("J_02", "LGE", 6);
  auto r = rebuild();
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.cutValues, 2) << "\"al doilea\" and \"al treilea\" are longer than 6";
  EXPECT_EQ(rows()[2].text, "al tre");

  // Five characters with two decimals hold at most 99.99: 12.50 just fits, 99999.99 does not.
  // Unlike a text, a number that is too wide stops the whole rebuild.
  setCmps("J_03", "LGE", 5);
  const auto before = rows();
  r = rebuild();
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("prea mari"), std::string::npos) << r.message;
  const auto after = rows();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_DOUBLE_EQ(after[2].amount, 99999.99) << "nothing was cut";
}

TEST_F(RebuildTest, ADroppedKeyFieldIsRefusedBeforeAnythingChanges) {
  // Every field gone, the catalogue's key SJ_01 among them.
  deleteCmps();
  auto r = rebuild();
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("cheilor de index"), std::string::npos) << r.message;
  int fields = 0;
  EXPECT_EQ(rows(&fields).size(), 3u);
  // SJ_01, SJ_02, SJ_03 and NB_UPD are all still there.
  EXPECT_EQ(fields, 4);
  EXPECT_EQ(strayFiles(), "");
}

TEST_F(RebuildTest, FailuresLeaveTheOriginalTable) {
  const auto before = rows();
  // The definition stays at 30 through all three failures below, so each rebuild has a change to
  // make, and a width of 10 afterwards proves that it was not kept.
  setCmps("J_02", "LGE", 30);
  {
    // Every rename fails: the swap must not leave the table missing or half replaced.
    dbf::FaultPlan plan;
    plan.kind = dbf::FaultPlan::Kind::kFailRename;
    dbf::SetFaultPlan(&plan);
    auto r = rebuild();
    // The plan is a local object known by its address, so it is withdrawn before it goes out of
    // scope and before the checks touch the files again.
    dbf::SetFaultPlan(nullptr);
    EXPECT_FALSE(r.ok);
    // Shows that the rebuild got as far as the planned fault and did not fail earlier for another
    // reason.
    EXPECT_TRUE(plan.hit);
  }
  int width = 0;
  auto after = rows(nullptr, &width);
  EXPECT_EQ(width, 10) << "the old table is in place";
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[2].text, "al treilea");
  EXPECT_EQ(strayFiles(), "");

  {
    // The new index cannot be written: the old table and its index come back.
    dbf::FaultPlan plan;
    plan.kind = dbf::FaultPlan::Kind::kFailWrite;
    // Only paths containing .NTX are affected, so writes to the table's own file still succeed and
    // the failure comes from the index.
    plan.pathContains = ".NTX";
    dbf::SetFaultPlan(&plan);
    auto r = rebuild();
    dbf::SetFaultPlan(nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(plan.hit);
    rows(nullptr, &width);
    EXPECT_EQ(width, 10);
    std::unique_ptr<dbf::Table> t;
    ASSERT_TRUE(dbf::Table::Open(db() + "NOTE.DBF", {true, true}, &t).ok());
    std::unique_ptr<dbf::NtxIndex> ix;
    ASSERT_TRUE(dbf::NtxIndex::Open(db() + "NOTE.NTX", *t, &ix).ok()) << "the old index keeps its bytes";
    ASSERT_TRUE(t->attachIndex(std::move(ix)).ok());
    t->setOrder(1);
    t->seek("A003", false);
    EXPECT_TRUE(t->found());
    EXPECT_EQ(strayFiles(), "");
  }

  // Another station (another process) holding the table open: refused, nothing changed.
  int ready[2], release[2];
  // The child reports on the first pipe that it has the table open, then blocks on the second
  // until the parent has tried its rebuild. This order keeps the table open for the whole attempt.
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  if (child == 0) {
    std::unique_ptr<dbf::Table> other;
    const bool opened = dbf::Table::Open(db() + "NOTE.DBF", {true, false}, &other).ok();
    char c = opened ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  // Waits for the child's report; without it the rebuild could run before the child had opened
  // anything.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  auto r = rebuild();
  (void)!::write(release[1], &c, 1);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("deschis"), std::string::npos) << r.message;
  rows(nullptr, &width);
  EXPECT_EQ(width, 10);
}

}  // namespace

namespace {

TEST_F(RebuildTest, ACodeChangeCarriesTheColumnAndRewritesWholeIdentifiers) {
  startup::areas().select(0);
  ASSERT_TRUE(startup::Y_USEALIAS({"cmps"}, Value::array().arr()));
  std::string why;
  ASSERT_TRUE(definitions::changeFieldCode("J_02", "J_09", &why)) << why;
  std::unique_ptr<dbf::Table> t;
  ASSERT_TRUE(dbf::Table::Open(db() + "NOTE.DBF", {true, true}, &t).ok());
  EXPECT_EQ(t->fieldPos("SJ_02"), 0);
  // The columns are now SJ_01, SJ_03, SJ_09 and NB_UPD, so the renamed one moves from position 2
  // to 3. The reads by position 3 below depend on this.
  ASSERT_EQ(t->fieldPos("SJ_09"), 3) << "the column stands where the new code sorts";
  t->goTo(2);
  EXPECT_TRUE(t->deleted());
  EXPECT_EQ(trimmed(t->getString(3)), "al doilea") << "a deleted record keeps its value too";
  t->goTo(3);
  EXPECT_EQ(trimmed(t->getString(3)), "al treilea");
  std::unique_ptr<dbf::Table> c;
  ASSERT_TRUE(dbf::Table::Open(db() + "CMPS.DBF", {true, true}, &c).ok());
  std::vector<std::string> codes, inits;
  for (std::uint32_t r = 1; r <= c->recCount(); ++r) {
    c->goTo(r);
    codes.push_back(trimmed(c->getString(c->fieldPos("COMP"))));
    inits.push_back(trimmed(c->getString(c->fieldPos("FINI"))));
  }
  // The definitions keep their record order, the new code standing in the old one's record, unlike
  // the columns of the table.
  EXPECT_EQ(codes, (std::vector<std::string>{"J_01", "J_09", "J_03"}));
  // Replacing plain text would have turned J_020 into J_090.
  EXPECT_EQ(inits[2], "J_09+J_020") << "whole identifiers only";
  EXPECT_EQ(strayFiles(), "");
}

}  // namespace
