// A change of a data file's fields on a small database, beyond the kill
// points: a change of a column's type converts what it can and refuses
// what it cannot; a column no definition names is never dropped with its
// values; the first memo field brings its memo file; the period column of
// the file's entry follows its column; a replaced file keeps its rights
// and group, and every new file is rw-rw-r-- whatever the umask.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/shell/sitdb_fixture.hpp"
#include "definitions/datafilereg.hpp"
#include "definitions/rebuild.hpp"
#include "runtime/dbf/file.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/replace.hpp"
#include "startup/startup.hpp"
#include "tests/lib/definitions/note_files.hpp"
#include "tools/textio.hpp"

namespace {

using namespace sitdb;
namespace dbf = rt::dbf;
namespace fs = std::filesystem;
using Kind = definitions::DefinitionChange::Kind;

class FieldChangeTest : public SituationDbTest {
 protected:
  void SetUp() override {
    // The session's umask of most systems; the programs must not follow it.
    previousMask_ = ::umask(022);
    startWith(
        {{{"ALIAS", "cmps"}, {"NAME", "CMPS"}, {"USER", "Descriere cimpuri"}, {"INDF1", "CMPS.NTX"}, {"INDK1", "COMP"}},
         {{"ALIAS", "j_"}, {"NAME", "NOTE"}, {"USER", "Note"}, {"INDF1", "NOTE.NTX"}, {"INDK1", "SJ_01"}}},
        [this] {
          makeDemoTable("CMPS", {{{"COMP", "J_00"}, {"TIP", "C"}, {"LGE", "7"}},
                                 {{"COMP", "J_01"}, {"TIP", "C"}, {"LGE", "4"}},
                                 {{"COMP", "J_02"}, {"TIP", "T"}, {"LGE", "10"}},
                                 {{"COMP", "J_03"}, {"TIP", "N"}, {"LGE", "8"}, {"LGZ", "2"}}});
          makeIndexed("NOTE",
                      {{"SJ_00", 'C', 7, 0},
                       {"SJ_01", 'C', 4, 0},
                       {"SJ_02", 'C', 10, 0},
                       {"SJ_03", 'N', 8, 2},
                       {"NB_UPD", 'N', 3, 0}},
                      "SJ_01",
                      {{{"SJ_00", "2025.12"}, {"SJ_01", "A001"}, {"SJ_02", "12,5"}, {"SJ_03", "12.50"}},
                       {{"SJ_00", "2025.12"}, {"SJ_01", "A002"}, {"SJ_02", "7"}, {"SJ_03", "7"}},
                       {{"SJ_00", "2025.11"}, {"SJ_01", "A003"}, {"SJ_02", ""}, {"SJ_03", "99999.99"}}});
        });
    // The period column of the entry: SJ_00, the first column.
    rt::xpr::assignVariable(
        "X_FISIERE", Value::array({Value::array(
                         {Value::text("J_"), Value::text("Note"), Value::text("Nota"), Value(), Value::number(1)})}));
    definitions::selectDataFile(1);
  }
  void TearDown() override {
    ::umask(previousMask_);
    SituationDbTest::TearDown();
  }

  definitions::RebuildResult rebuild(definitions::DefinitionChange change = {}) {
    definitions::RebuildRequest r;
    r.fileCode = "J_";
    r.askBeforeCut = false;
    r.change = std::move(change);
    return definitions::rebuildDataFile(r);
  }
  static definitions::DefinitionChange field(Kind kind, const char* comp, const char* type, int width, int dec) {
    definitions::DefinitionChange c;
    c.kind = kind;
    c.comp = comp;
    c.comp.resize(6, ' ');
    c.fields = {{"COMP", Value::text(c.comp)},
                {"TIP", Value::text(type)},
                {"LGE", Value::number(width)},
                {"LGZ", Value::number(dec)}};
    return c;
  }
  void setCmps(const std::string& comp, const char* field, const std::string& v) {
    std::unique_ptr<dbf::Table> t;
    ASSERT_TRUE(dbf::Table::Open(db() + "CMPS.DBF", {false, false}, &t).ok());
    for (std::uint32_t r = 1; r <= t->recCount(); ++r) {
      t->goTo(r);
      if (trimmed(t->getString(t->fieldPos("COMP"))) != comp) continue;
      const int p = t->fieldPos(field);
      ASSERT_TRUE((t->field(p).type == 'N' ? t->putNumber(p, std::stod(v)) : t->putString(p, v)).ok());
    }
    ASSERT_TRUE(t->close().ok());
  }
  std::string cmpsText(const std::string& comp, const char* field) {
    std::unique_ptr<dbf::Table> t;
    EXPECT_TRUE(dbf::Table::Open(db() + "CMPS.DBF", {true, true}, &t).ok());
    for (std::uint32_t r = 1; t && r <= t->recCount(); ++r) {
      t->goTo(r);
      if (!t->deleted() && trimmed(t->getString(t->fieldPos("COMP"))) == comp)
        return trimmed(t->getString(t->fieldPos(field)));
    }
    return "?";
  }
  // A column of every record as text, and the column's type.
  std::vector<std::string> column(const char* name, char* type = nullptr) {
    std::vector<std::string> out;
    std::unique_ptr<dbf::Table> t;
    dbf::Status st = dbf::Table::Open(db() + "NOTE.DBF", {true, true}, &t);
    EXPECT_TRUE(st.ok()) << st.message;
    if (!t) return out;
    const int p = t->fieldPos(name);
    if (type) *type = p > 0 ? t->field(p).type : '-';
    for (std::uint32_t r = 1; p > 0 && r <= t->recCount(); ++r) {
      t->goTo(r);
      out.push_back(t->field(p).type == 'N'   ? std::to_string(t->getNumber(p)).substr(0, 5)
                    : t->field(p).type == 'D' ? std::to_string(t->getDate(p))
                                              : trimmed(t->getString(p)));
    }
    return out;
  }
  std::string strayFiles() { return notefiles::strayFiles(db()); }
  static unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
  }
  static unsigned groupOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_gid) : 0;
  }
  mode_t previousMask_ = 022;
};

// A change of type keeps what converts, refuses what does not (nothing
// changes then), and a column that definitions lost is never dropped with
// its values.
TEST_F(FieldChangeTest, TypeChangesConvertOrRefuseAndOrphanColumnsStay) {
  struct Case {
    const char* comp;
    const char* type;
    int width, dec;
    bool ok;
    std::vector<std::string> after;  // the column afterwards
  };
  const Case cases[] = {
      // The amounts as text: each fits 8 characters.
      {"J_03", "T", 9, 0, true, {"12.50", "7.00", "99999.99"}},
      // And back to numbers.
      {"J_03", "N", 9, 2, true, {"12.50", "7.000", "99999"}},
      // Texts that are numbers ("12,5" too) become numbers.
      {"J_02", "N", 6, 1, true, {"12.50", "7.000", "0.000"}},
      // A number never becomes a date or a memo: refused, nothing changes.
      {"J_03", "D", 10, 0, false, {"12.50", "7.000", "99999"}},
      {"J_03", "M", 78, 10, false, {"12.50", "7.000", "99999"}},
      {"J_03", "L", 1, 0, false, {"12.50", "7.000", "99999"}},
      // The key column: its codes are no numbers, so it stays text.
      {"J_01", "N", 4, 0, false, {"A001", "A002", "A003"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.comp) + " -> " + c.type);
    const std::string lgeBefore = cmpsText(c.comp, "LGE"), tipBefore = cmpsText(c.comp, "TIP");
    auto r = rebuild(field(Kind::kEdit, c.comp, c.type, c.width, c.dec));
    EXPECT_EQ(r.ok, c.ok) << r.message;
    EXPECT_EQ(column(("S" + std::string(c.comp)).c_str()), c.after);
    if (!c.ok) {
      EXPECT_NE(r.message.find("convertite"), std::string::npos) << r.message;
      EXPECT_EQ(cmpsText(c.comp, "TIP"), tipBefore);
      EXPECT_EQ(cmpsText(c.comp, "LGE"), lgeBefore);
    } else {
      EXPECT_EQ(cmpsText(c.comp, "TIP"), c.type);
    }
    EXPECT_EQ(strayFiles(), "");
  }
  // A definitions table changed outside the editor: J_02 is renamed J_07
  // there, so no definition names SJ_02 and its values would go.
  const auto before = column("SJ_02");
  setCmps("J_02", "COMP", "J_07");
  auto r = rebuild();
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("SJ_02"), std::string::npos) << r.message;
  EXPECT_EQ(column("SJ_02"), before);
  char type = 0;
  EXPECT_TRUE(column("SJ_07", &type).empty());
  EXPECT_EQ(type, '-');
}

// The first memo field moves its memo file in, and the table opens with it;
// a field added before the period column moves the entry's period column.
TEST_F(FieldChangeTest, TheFirstMemoFieldAndThePeriodColumn) {
  auto r = rebuild(field(Kind::kAdd, "J_05", "M", 78, 10));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(fs::exists(db() + "NOTE.DBT"));
  std::unique_ptr<dbf::Table> t;
  ASSERT_TRUE(dbf::Table::Open(db() + "NOTE.DBF", {false, false}, &t).ok());
  t->goTo(2);
  ASSERT_TRUE(t->putMemo(t->fieldPos("SJ_05"), "o nota").ok());
  ASSERT_TRUE(t->close().ok());
  ASSERT_TRUE(dbf::Table::Open(db() + "NOTE.DBF", {true, true}, &t).ok());
  t->goTo(2);
  std::string memo;
  ASSERT_TRUE(t->getMemo(t->fieldPos("SJ_05"), &memo).ok());
  EXPECT_EQ(memo, "o nota");
  t.reset();
  EXPECT_EQ(strayFiles(), "");

  // "J_0" sorts before "J_00": the period column moves to the second place.
  r = rebuild(field(Kind::kAdd, "J_0", "C", 3, 0));
  ASSERT_TRUE(r.ok) << r.message;
  const Value entry = definitions::dataFileEntry(1);
  EXPECT_EQ(rt::xpr::toInt((*entry.arr())[definitions::kDfPeriodColumn - 1].num()), 2);
  EXPECT_EQ(column("SJ_00"), (std::vector<std::string>{"2025.12", "2025.12", "2025.11"}));
}

// The rebuilt files keep their rights and group under the session's umask
// 022; every file and directory the programs make gets the database rights.
TEST_F(FieldChangeTest, ReplacedFilesKeepTheirRightsAndNewFilesAreGroupWritable) {
  const gid_t group = ::getegid() == 0 ? 1 : ::getegid();  // daemon when root may give it
  for (const char* f : {"NOTE.DBF", "NOTE.NTX"}) {
    ASSERT_EQ(::chmod((db() + f).c_str(), 0660), 0);
    ASSERT_EQ(::chown((db() + f).c_str(), static_cast<uid_t>(-1), group), 0);
  }
  auto r = rebuild(field(Kind::kAdd, "J_05", "M", 78, 10));
  ASSERT_TRUE(r.ok) << r.message;
  for (const char* f : {"NOTE.DBF", "NOTE.NTX"}) {
    EXPECT_EQ(modeOf(db() + f), 0660u) << f;
    EXPECT_EQ(groupOf(db() + f), group) << f;
  }
  EXPECT_EQ(modeOf(db() + "NOTE.DBT"), 0664u) << "a new memo file";
  // New files of the table engine, of the text writer (listings, exports)
  // and new directories.
  ASSERT_TRUE(dbf::Table::Create(db() + "NOU.DBF", {{"A", 'C', 1, 0}}).ok());
  EXPECT_EQ(modeOf(db() + "NOU.DBF"), 0664u);
  ASSERT_TRUE(tools::writeWholeFile(db() + "LISTA.LST", "text"));
  EXPECT_EQ(modeOf(db() + "LISTA.LST"), 0664u);
  ASSERT_EQ(::mkdir((db() + "EXPORT").c_str(), 0777), 0);
  EXPECT_EQ(modeOf(db() + "EXPORT"), 0774u);
}

// A failed step of a replacement puts everything back; a failed putting
// back is reported, not dropped.
TEST_F(FieldChangeTest, AReplacementThatFailsIsPutBackOrSaysWhy) {
  auto write = [&](const std::string& name, const std::string& text) {
    ASSERT_TRUE(tools::writeWholeFile(db() + name, text));
  };
  auto read = [&](const std::string& name) {
    std::string s;
    std::FILE* f = std::fopen((db() + name).c_str(), "rb");
    if (!f) return std::string("-");
    char buf[64];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    return std::string(buf, n);
  };
  write("A", "vechi A");
  write("B", "vechi B");
  write("A.NEW", "nou A");
  // The second rename fails: its new file is missing.
  dbf::FileReplacement swap({{db() + "A.NEW", db() + "A"}, {db() + "B.NEW", db() + "B"}});
  dbf::Status st = swap.run();
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(swap.putBack()) << st.message;
  EXPECT_EQ(read("A"), "vechi A");
  EXPECT_EQ(read("B"), "vechi B");
  EXPECT_EQ(read("A.NEW"), "nou A");
  EXPECT_EQ(strayFiles(), "");

  // Every rename fails from the second on: the rollback cannot rename
  // either, and says so.
  write("B.NEW", "nou B");
  dbf::FaultPlan plan;
  plan.kind = dbf::FaultPlan::Kind::kFailRename;
  plan.after = 3;
  dbf::SetFaultPlan(&plan);
  dbf::FileReplacement again({{db() + "A.NEW", db() + "A"}, {db() + "B.NEW", db() + "B"}});
  st = again.run();
  dbf::SetFaultPlan(nullptr);
  ASSERT_FALSE(st.ok());
  EXPECT_FALSE(again.putBack());
  EXPECT_NE(st.message.find("nu a putut fi refacut"), std::string::npos) << st.message;
  // What is left is made whole forwards.
  ASSERT_TRUE(dbf::FileReplacement::Redo({{db() + "A.NEW", db() + "A"}, {db() + "B.NEW", db() + "B"}}).ok());
  EXPECT_EQ(read("A"), "nou A");
  EXPECT_EQ(read("B"), "nou B");
  EXPECT_EQ(strayFiles(), "");
}

}  // namespace
