// A change of a data file's fields killed (SIGKILL, as kill -9) at every one
// of its writes and renames, then the file opened again (the recovery of
// the next open): the definitions and the table, memo and index must be
// all old or all new, every record, value, memo and deleted mark there,
// the index clean and no temporary, backup or journal file left. The change
// runs in a child process that kills itself at write point n, for every n
// until the change ends untouched. The same for a rename that fails.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>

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
using Kind = definitions::DefinitionChange::Kind;

using notefiles::Row;

const std::vector<Row> kRows = {{"A001", "primul", 12.5, "nota lunga " + std::string(600, 'x'), false},
                                {"A002", "al doilea", 7, "", true},
                                {"A003", "al treilea", 99999.99, "scurta", false},
                                {"A004", "", 0, "a patra", false}};

// One field change: what it does, and how the new state reads.
struct Case {
  const char* name;
  Kind kind;
  const char* comp;     // the field changed
  const char* newComp;  // a recode's new code
  const char* type;     // edit, add: the definition as it becomes
  int width, decimals;
};

const Case kCases[] = {
    {"widen", Kind::kEdit, "J_02", "", "T", 40, 0},    {"narrow", Kind::kEdit, "J_02", "", "T", 12, 0},
    {"add", Kind::kAdd, "J_05", "", "N", 6, 1},        {"delete", Kind::kDelete, "J_03", "", "", 0, 0},
    {"code", Kind::kRecode, "J_03", "J_08", "", 0, 0}, {"key widened", Kind::kEdit, "J_01", "", "C", 8, 0},
};

class FieldChangeCrashTest : public SituationDbTest {
 protected:
  void SetUp() override {
    // The program started again after a kill is the same station.
    ::setenv("STATION", "07", 1);
    startWith(
        {{{"ALIAS", "cmps"}, {"NAME", "CMPS"}, {"USER", "Descriere cimpuri"}, {"INDF1", "CMPS.NTX"}, {"INDK1", "COMP"}},
         {{"ALIAS", "j_"}, {"NAME", "NOTE"}, {"USER", "Note"}, {"INDF1", "NOTE.NTX"}, {"INDK1", "SJ_01"}}},
        [this] {
          makeDemoTable("CMPS", {{{"COMP", "J_01"}, {"TIP", "C"}, {"LGE", "4"}},
                                 {{"COMP", "J_02"}, {"TIP", "T"}, {"LGE", "30"}},
                                 {{"COMP", "J_03"}, {"TIP", "N"}, {"LGE", "8"}, {"LGZ", "2"}},
                                 {{"COMP", "J_04"}, {"TIP", "M"}, {"LGE", "78"}, {"LGZ", "10"}},
                                 {{"COMP", "J_06"}, {"TIP", "N"}, {"LGE", "5"}, {"FINI", "J_03*2"}}});
          makeIndexed("NOTE",
                      {{"SJ_01", 'C', 4, 0},
                       {"SJ_02", 'C', 30, 0},
                       {"SJ_03", 'N', 8, 2},
                       {"SJ_04", 'M', 10, 0},
                       {"SJ_06", 'N', 5, 0},
                       {"NB_UPD", 'N', 3, 0}},
                      "SJ_01", {});
          notefiles::writeRows(db() + "NOTE.DBF", kRows, db() + "NOTE.NTX", "SJ_01");
        });
    rt::xpr::assignVariable(
        "X_FISIERE", Value::array({Value::array(
                         {Value::text("J_"), Value::text("Note"), Value::text("Nota"), Value(), Value::number(0)})}));
    definitions::selectDataFile(1);
  }

  void TearDown() override {
    ::unsetenv("STATION");
    SituationDbTest::TearDown();
  }

  static definitions::DefinitionChange changeOf(const Case& c) {
    definitions::DefinitionChange ch;
    ch.kind = c.kind;
    ch.comp = c.comp;
    ch.comp.resize(6, ' ');
    ch.newComp = c.newComp;
    if (!ch.newComp.empty()) ch.newComp.resize(6, ' ');
    if (c.kind == Kind::kEdit || c.kind == Kind::kAdd)
      ch.fields = {{"COMP", Value::text(ch.comp)},
                   {"TIP", Value::text(c.type)},
                   {"LGE", Value::number(c.width)},
                   {"LGZ", Value::number(c.decimals)}};
    return ch;
  }

  // The change as the field editor makes it.
  bool run(const Case& c, std::string* why) {
    if (c.kind == Kind::kRecode) return definitions::changeFieldCode(c.comp, c.newComp, why);
    definitions::RebuildRequest r;
    r.fileCode = "J_";
    r.askBeforeCut = false;
    r.change = changeOf(c);
    auto res = definitions::rebuildDataFile(r);
    *why = res.message;
    return res.ok;
  }

  // The field definitions of J_ as cmps holds them: code -> {type, width}.
  std::map<std::string, std::pair<std::string, int>> definitions() {
    std::map<std::string, std::pair<std::string, int>> out;
    std::unique_ptr<dbf::Table> t;
    if (!dbf::Table::Open(db() + "CMPS.DBF", {true, true}, &t).ok()) return out;
    for (std::uint32_t r = 1; r <= t->recCount(); ++r) {
      t->goTo(r);
      // Records of other files (a blank one a kill left while it was being
      // reserved for a new field) describe nothing of J_.
      if (t->deleted() || t->getString(t->fieldPos("COMP")).substr(0, 2) != "J_") continue;
      out[trimmed(t->getString(t->fieldPos("COMP")))] = {trimmed(t->getString(t->fieldPos("TIP"))),
                                                         static_cast<int>(t->getNumber(t->fieldPos("LGE")))};
    }
    return out;
  }

  // A column of a field's cmps record, trimmed.
  std::string cmpsText(const std::string& comp, const char* field) {
    std::unique_ptr<dbf::Table> t;
    if (!dbf::Table::Open(db() + "CMPS.DBF", {true, true}, &t).ok()) return "?";
    for (std::uint32_t r = 1; r <= t->recCount(); ++r) {
      t->goTo(r);
      if (!t->deleted() && trimmed(t->getString(t->fieldPos("COMP"))) == comp)
        return trimmed(t->getString(t->fieldPos(field)));
    }
    return "?";
  }

  // Whether the case's change is in the definitions.
  bool changed(const Case& c) {
    auto d = definitions();
    switch (c.kind) {
      case Kind::kEdit:
        return d.count(c.comp) && d[c.comp].second == c.width;
      case Kind::kAdd:
        return d.count(c.comp) > 0;
      case Kind::kDelete:
        return d.count(c.comp) == 0;
      case Kind::kRecode:
        return d.count(c.newComp) > 0 && d.count(c.comp) == 0;
      default:
        return false;
    }
  }

  // "" when definitions, table, memo and index are whole and agree, the
  // records as they were (the amount under its new column, or gone).
  std::string whole(const Case& c, bool isNew) {
    std::unique_ptr<dbf::Table> t;
    dbf::Status st = dbf::Table::Open(db() + "NOTE.DBF", {true, true}, &t);
    if (!st.ok()) return "open: " + st.message;
    // The definitions describe the table, column by column.
    auto defs = definitions();
    std::string layout, columns;
    for (const auto& [code, shape] : defs) {
      const char type = shape.first == "T" ? 'C' : shape.first[0];
      layout += "S" + code + ":" + type + std::to_string(type == 'M' ? 10 : shape.second) + " ";
    }
    for (int p = 1; p <= t->fieldCount(); ++p)
      if (t->field(p).name != "NB_UPD")
        columns += t->field(p).name + ":" + t->field(p).type + std::to_string(t->field(p).len) + " ";
    if (layout != columns) return "definitions " + layout + "but table " + columns;
    // A formula that named the recoded field names its new code, whole.
    const std::string formula = isNew && c.kind == Kind::kRecode ? "J_08*2" : "J_03*2";
    if (std::string f = cmpsText("J_06", "FINI"); f != formula) return "formula " + f;
    std::string amountColumn = "SJ_03";
    if (isNew && c.kind == Kind::kRecode) amountColumn = "SJ_08";
    const bool amountGone = isNew && c.kind == Kind::kDelete;
    if (t->recCount() != kRows.size()) return "record count " + std::to_string(t->recCount());
    for (std::uint32_t r = 1; r <= t->recCount(); ++r) {
      t->goTo(r);
      Row want = kRows[r - 1];
      if (amountGone) want.amount = 0;
      Row now{trimmed(t->getString(t->fieldPos("SJ_01"))), trimmed(t->getString(t->fieldPos("SJ_02"))),
              t->fieldPos(amountColumn) > 0 ? t->getNumber(t->fieldPos(amountColumn)) : 0, "", t->deleted()};
      if (dbf::Status m = t->getMemo(t->fieldPos("SJ_04"), &now.memo); !m.ok()) return "memo: " + m.message;
      if (!(now == want)) return "record " + std::to_string(r) + " changed";
    }
    return notefiles::indexFault(db() + "NOTE.NTX", *t, kRows);
  }

  std::string strayFiles() { return notefiles::strayFiles(db()); }

  // The files as the test started, kept and put back between changes.
  testsupport::TempDir base_;
  const std::vector<std::string> files_ = {"NOTE.DBF", "NOTE.DBT", "NOTE.NTX", "CMPS.DBF", "CMPS.NTX"};
  void snapshot() {
    for (const std::string& f : files_) fs::copy_file(fs::path(db()) / f, base_.path() / f);
  }
  void restore() {
    startup::areas().closeArea(startup::slotOf("cmps"));
    startup::areas().closeArea(startup::slotOf("J_"));
    for (const auto& e : fs::directory_iterator(db())) {
      const std::string n = e.path().filename().string();
      if (n.rfind("NOTE.", 0) == 0 || n.rfind("SALTMP", 0) == 0 || n.rfind("CMPS.", 0) == 0) fs::remove(e.path());
    }
    for (const std::string& f : files_) fs::copy_file(base_.path() / f, fs::path(db()) / f);
  }

  // The next open of the file, as another program would: nothing of this
  // process's is open.
  // A kill between a definition's record and its key leaves the
  // definitions' index marked interrupted: its open offers the rebuild of
  // the indexes, which the user takes (Enter on " Da ").
  std::string reopen() {
    startup::areas().closeArea(startup::slotOf("cmps"));
    startup::areas().closeArea(startup::slotOf("J_"));
    backend_->pushKey(rt::term::key::kEnter, 50);
    const std::string said = definitions::recoverDataFile("J_");
    rt::term::console().clearTypeAhead();
    return said;
  }
};

TEST_F(FieldChangeCrashTest, AKillAtEveryWriteAndRenameLeavesAllOldOrAllNew) {
  snapshot();
  std::vector<std::string> faults;
  for (const Case& c : kCases) {
    int points = 0, sawOld = 0, sawNew = 0;
    for (int n = 0; n < 10000; ++n) {
      restore();
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        dbf::FaultPlan plan;
        plan.kind = dbf::FaultPlan::Kind::kKill;
        plan.after = n;
        dbf::SetFaultPlan(&plan);
        std::string why;
        const bool ok = run(c, &why);
        if (!ok) std::fprintf(stderr, "%s: %s\n", c.name, why.c_str());
        ::_exit(ok ? 0 : 3);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      if (!killed) {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": failed without a kill at " << n;
      }
      const std::string said = reopen();
      const bool isNew = changed(c);
      const std::string where = std::string(c.name) + " point " + std::to_string(n + 1);
      if (std::string f = whole(c, isNew); !f.empty())
        faults.push_back(where + (isNew ? " (new)" : " (old)") + ": " + f);
      if (std::string s = strayFiles(); !s.empty()) faults.push_back(where + ": left " + s + " / " + said);
      if (!killed) {
        if (!isNew) faults.push_back(where + ": the change did not happen");
        break;
      }
      ++points;
      (isNew ? sawNew : sawOld)++;
    }
    std::printf("[ crash ] %s: %d kill points, %d left the old state, %d the new one\n", c.name, points, sawOld,
                sawNew);
    EXPECT_GT(points, 5) << c.name;
    EXPECT_GT(sawOld, 0) << c.name;
    EXPECT_GT(sawNew, 0) << c.name;
  }
  std::string all;
  for (const std::string& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " damaged:\n" << all;
}

TEST_F(FieldChangeCrashTest, ARenameThatFailsLeavesEverythingAsBefore) {
  snapshot();
  for (const Case& c : kCases) {
    restore();
    for (int after = 0; after < 4; ++after) {
      dbf::FaultPlan plan;
      plan.kind = dbf::FaultPlan::Kind::kFailRename;
      plan.after = after;
      dbf::SetFaultPlan(&plan);
      std::string why;
      const bool ok = run(c, &why);
      dbf::SetFaultPlan(nullptr);
      if (ok) break;  // past the last rename: done, checked by the other test
      EXPECT_TRUE(plan.hit) << c.name;
      reopen();
      EXPECT_FALSE(changed(c)) << c.name << " after " << after << ": " << why;
      EXPECT_EQ(whole(c, false), "") << c.name << " after " << after;
      EXPECT_EQ(strayFiles(), "") << c.name << " after " << after;
    }
  }
}

}  // namespace

namespace {

// A program that may only read the definitions cannot finish a killed
// change: it moves no file, says why, and the journal waits for a program
// that may write them, which then finishes the change whole.
TEST_F(FieldChangeCrashTest, ARecoveryThatMayNotWriteTheDefinitionsMovesNothing) {
  const Case& c = kCases[0];  // widen
  snapshot();
  const std::string journal = db() + "NOTE.RBJ";
  for (int n = 0; n < 200 && !fs::exists(journal); ++n) {
    restore();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dbf::FaultPlan plan;
      plan.kind = dbf::FaultPlan::Kind::kKill;
      plan.after = n;
      dbf::SetFaultPlan(&plan);
      std::string why;
      ::_exit(run(c, &why) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the change ended before its journal was written";
  }
  ASSERT_TRUE(fs::exists(journal));
  const std::string mode = startup::slotInfo(startup::slotOf("cmps")).accessMode;
  startup::setAccessMode(startup::slotOf("cmps"), "R");
  const std::string said = reopen();
  EXPECT_NE(said.find("nu a putut fi terminata"), std::string::npos) << said;
  EXPECT_TRUE(fs::exists(journal));
  EXPECT_FALSE(changed(c));
  EXPECT_EQ(whole(c, false), "");
  startup::setAccessMode(startup::slotOf("cmps"), mode);
  reopen();
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_TRUE(changed(c));
  EXPECT_EQ(whole(c, true), "");
  EXPECT_EQ(strayFiles(), "");
  // Nor does such a program start a change.
  startup::setAccessMode(startup::slotOf("cmps"), "R");
  std::string why;
  EXPECT_FALSE(run(kCases[1], &why));
  EXPECT_NE(why.find("doar consultate"), std::string::npos) << why;
  startup::setAccessMode(startup::slotOf("cmps"), mode);
  EXPECT_TRUE(changed(c));
  EXPECT_EQ(whole(c, true), "");
  EXPECT_EQ(strayFiles(), "");
}

}  // namespace
