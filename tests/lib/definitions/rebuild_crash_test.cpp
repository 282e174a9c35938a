// A rebuild killed (SIGKILL, as kill -9) at any of its writes and renames
// must leave the data file's table whole: either the old layout or the new
// one, with every record, value, memo and deleted mark, and an index that
// finds every record; and the next rebuild must go through. The rebuild runs
// in a child process that kills itself at write point n, for every n until
// the rebuild finishes untouched.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "app/shell/sitdb_fixture.hpp"
#include "definitions/datafilereg.hpp"
#include "definitions/rebuild.hpp"
#include "runtime/dbf/file.hpp"
#include "runtime/dbf/ntx.hpp"
#include "startup/startup.hpp"
#include "support/tempdir.hpp"
#include "tests/lib/definitions/note_files.hpp"

namespace {

using namespace sitdb;
namespace dbf = rt::dbf;
namespace fs = std::filesystem;

using notefiles::Row;

const std::vector<Row> kRows = {{"A001", "primul", 12.5, "nota lunga " + std::string(600, 'x'), false},
                                {"A002", "al doilea", 7, "", true},
                                {"A003", "al treilea", 99999.99, "scurta", false}};

class RebuildCrashTest : public SituationDbTest {
 protected:
  void SetUp() override {
    startWith(
        {{{"ALIAS", "cmps"}, {"NAME", "CMPS"}, {"USER", "Descriere cimpuri"}, {"INDF1", "CMPS.NTX"}, {"INDK1", "COMP"}},
         {{"ALIAS", "j_"}, {"NAME", "NOTE"}, {"USER", "Note"}, {"INDF1", "NOTE.NTX"}, {"INDK1", "SJ_01"}}},
        [this] {
          makeDemoTable("CMPS", {{{"COMP", "J_01"}, {"TIP", "C"}, {"LGE", "4"}},
                                 {{"COMP", "J_02"}, {"TIP", "T"}, {"LGE", "30"}},
                                 {{"COMP", "J_03"}, {"TIP", "N"}, {"LGE", "8"}, {"LGZ", "2"}},
                                 {{"COMP", "J_04"}, {"TIP", "M"}, {"LGE", "78"}, {"LGZ", "10"}}});
          makeIndexed("NOTE",
                      {{"SJ_01", 'C', 4, 0},
                       {"SJ_02", 'C', 10, 0},
                       {"SJ_03", 'N', 8, 2},
                       {"SJ_04", 'M', 10, 0},
                       {"NB_UPD", 'N', 3, 0}},
                      "SJ_01", {});
          notefiles::writeRows(db() + "NOTE.DBF", kRows, db() + "NOTE.NTX", "SJ_01");
        });
    rt::xpr::assignVariable(
        "X_FISIERE", Value::array({Value::array(
                         {Value::text("J_"), Value::text("Note"), Value::text("Nota"), Value(), Value::number(0)})}));
    definitions::selectDataFile(1);
  }

  definitions::RebuildResult rebuild() {
    definitions::RebuildRequest r;
    r.fileCode = "J_";
    r.askBeforeCut = false;
    return definitions::rebuildDataFile(r);
  }

  // The table as an outside program finds it: its text width (10 old, 30
  // new) and its rows; "" when whole, else what is wrong.
  std::string wholeTable(int* width) {
    std::unique_ptr<dbf::Table> t;
    dbf::Status st = dbf::Table::Open(db() + "NOTE.DBF", {true, true}, &t);
    if (!st.ok()) return "open: " + st.message;
    const int p2 = t->fieldPos("SJ_02");
    *width = p2 > 0 ? t->field(p2).len : 0;
    if (t->recCount() != kRows.size()) return "record count " + std::to_string(t->recCount());
    for (std::uint32_t r = 1; r <= t->recCount(); ++r) {
      t->goTo(r);
      Row now{trimmed(t->getString(1)), trimmed(t->getString(p2)), t->getNumber(t->fieldPos("SJ_03")), "",
              t->deleted()};
      if (dbf::Status m = t->getMemo(t->fieldPos("SJ_04"), &now.memo); !m.ok()) return "memo: " + m.message;
      if (!(now == kRows[r - 1])) return "record " + std::to_string(r) + " changed";
    }
    return notefiles::indexFault(db() + "NOTE.NTX", *t, kRows);
  }
};

TEST_F(RebuildCrashTest, AKillAtEveryWriteLeavesTheOldTableOrTheNewOneWhole) {
  testsupport::TempDir base;
  const fs::path dir(db());
  for (const char* f : {"NOTE.DBF", "NOTE.DBT", "NOTE.NTX"}) fs::copy_file(dir / f, base.path() / f);
  auto restore = [&] {
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string n = e.path().filename().string();
      if (n.rfind("NOTE.", 0) == 0 || n.rfind("SALTMP", 0) == 0) fs::remove(e.path());
    }
    for (const char* f : {"NOTE.DBF", "NOTE.DBT", "NOTE.NTX"}) fs::copy_file(base.path() / f, dir / f);
  };

  int points = 0, sawOld = 0, sawNew = 0;
  std::vector<std::string> faults;
  for (int n = 0; n < 10000; ++n) {
    restore();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dbf::FaultPlan plan;
      plan.kind = dbf::FaultPlan::Kind::kKill;
      plan.after = n;
      dbf::SetFaultPlan(&plan);
      const bool ok = rebuild().ok;
      ::_exit(ok ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "the rebuild failed without a kill at point " << n;
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ++points;
    int width = 0;
    std::string fault = wholeTable(&width);
    if (fault.empty() && width != 10 && width != 30) fault = "width " + std::to_string(width);
    if (!fault.empty()) {
      faults.push_back("point " + std::to_string(n + 1) + ": " + fault);
      continue;
    }
    (width == 10 ? sawOld : sawNew)++;
    // What a kill leaves behind never stops the next rebuild.
    auto again = rebuild();
    fault = again.ok ? wholeTable(&width) : again.message;
    if (!fault.empty() || width != 30) faults.push_back("point " + std::to_string(n + 1) + ", rebuilt again: " + fault);
  }
  std::printf("[ crash ] %d kill points, %d left the old table, %d the new one\n", points, sawOld, sawNew);
  EXPECT_GT(points, 10);
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
  EXPECT_TRUE(faults.empty()) << faults.size() << " damaged, first: " << faults.front();
}

}  // namespace
