// The copy of one situation between a description pack and the database:
// the decision tables of the import and the export (each refusal writes
// nothing), the label filling of ISCOMPGRUP, the PRIM of rows imported from
// a pack with fewer columns, the deletion of a pack situation and the pack
// names. Small tables built per case; the pack in a folder of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "runtime/dbf/file.hpp"
#include "runtime/dbf/table.hpp"
#include "startup/netlib.hpp"
#include "startup/yvrmbeg.hpp"
#include "tests/lib/startup/startup_fixture.hpp"
#include "utility/ytavrinu.hpp"
#include "utility/ytuinst.hpp"
#include "utility/ytupack.hpp"

namespace {

using rt::dbf::FieldSpec;
using rt::xpr::Value;
using starttest::Record;

std::vector<FieldSpec> groupFields() {
  std::vector<FieldSpec> f = {{"COD", 'C', 1, 0}, {"DENUMIRE", 'C', 20, 0}};
  for (int i = 1; i <= 15; ++i) f.push_back({utility::labelField(i), 'C', 20, 0});
  f.push_back({"NB_UPD", 'N', 3, 0});
  return f;
}
std::vector<FieldSpec> situationFields() { return {{"COD", 'C', 4, 0}, {"DENUM", 'C', 20, 0}, {"NB_UPD", 'N', 3, 0}}; }
// Row descriptions with `columns` cells and TR/PRIM that wide.
std::vector<FieldSpec> rowFields(int columns) {
  std::vector<FieldSpec> f = {{"CODS", 'C', 4, 0}, {"CODR", 'C', 4, 0}, {"TIP", 'C', 1, 0}};
  for (int i = 1; i <= columns; ++i)
    f.push_back({"C" + std::string(i < 10 ? "0" : "") + std::to_string(i), 'C', 10, 0});
  f.push_back({"TR", 'C', columns, 0});
  f.push_back({"PRIM", 'C', columns, 0});
  f.push_back({"NB_UPD", 'N', 3, 0});
  return f;
}
std::vector<FieldSpec> correlationFields() {
  return {{"CODS", 'C', 4, 0}, {"CODC", 'C', 4, 0}, {"ST", 'C', 20, 0}, {"NB_UPD", 'N', 3, 0}};
}

// One side's four tables: groups, situations, rows, correlations.
struct Side {
  std::vector<Record> groups, situations, rows, correlations;
  int rowColumns = 15;
  std::vector<FieldSpec> rowStructure;  // instead of rowFields(rowColumns) when given
};

Record group(const std::string& cod, std::vector<std::string> labels, const std::string& name = "Grupa") {
  Record r{{"COD", cod}, {"DENUMIRE", name}};
  for (size_t i = 0; i < labels.size(); ++i) r[utility::labelField(static_cast<int>(i + 1))] = labels[i];
  return r;
}
Record sit(const std::string& cod) { return {{"COD", cod}, {"DENUM", "Situatia " + cod}}; }
Record row(const std::string& cods, const std::string& codr, const std::string& prim = "") {
  return {{"CODS", cods}, {"CODR", codr}, {"TIP", "D"}, {"C01", "rd 0010"}, {"PRIM", prim}};
}
Record cor(const std::string& cods, const std::string& codc) {
  return {{"CODS", cods}, {"CODC", codc}, {"ST", "rd 1"}};
}

class PackTest : public starttest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    utility::RegisterUtility();
    startup::useTestEndHooks(&out_);
  }

  // Builds the database side and the pack P, starts the library and opens
  // all eight tables exclusively, as the import/export screen has them.
  void open(const Side& base, const Side& pack) {
    auto entry = [](const char* alias, const char* name, const char* key) {
      return Record{
          {"ALIAS", alias}, {"NAME", name}, {"USER", name}, {"INDF1", std::string(name) + ".NTX"}, {"INDK1", key}};
    };
    buildDatabase({entry("grsd", "GRUPDEF", "COD"), entry("sitb", "SITDEF", "COD"),
                   entry("drdb", "RINDEF", "CODS+CODR+TIP"), entry("corb", "CORDEF", "CODS+CODC")});
    starttest::makeIndexedTable(db(), "GRUPDEF", groupFields(), "COD", base.groups);
    starttest::makeIndexedTable(db(), "SITDEF", situationFields(), "COD", base.situations);
    starttest::makeIndexedTable(db(), "RINDEF", rowFields(base.rowColumns), "CODS+CODR+TIP", base.rows);
    starttest::makeIndexedTable(db(), "CORDEF", correlationFields(), "CODS+CODC", base.correlations);
    packDir_ = db() + "PACK/";
    std::filesystem::create_directories(packDir_);
    starttest::makeTable(packDir_ + "B_P_G.DBF", groupFields(), pack.groups);
    starttest::makeTable(packDir_ + "B_P_S.DBF", situationFields(), pack.situations);
    starttest::makeTable(packDir_ + "B_P_R.DBF",
                         pack.rowStructure.empty() ? rowFields(pack.rowColumns) : pack.rowStructure, pack.rows);
    starttest::makeTable(packDir_ + "B_P_C.DBF", correlationFields(), pack.correlations);
    ASSERT_EQ(begin(), -1) << out_;
    for (const char* s : {"FIL_PGRS", "FIL_PSIT", "FIL_PDRD", "FIL_PCOR"}) scope_->declare(s);
    const char parts[] = {'G', 'S', 'R', 'C'};
    for (int i = 0; i < 4; ++i)
      startup::Y_NEWALIAS(Value::text(utility::kPackAliases[i]), Value::text(packDir_),
                          Value::text(utility::packFileName("P", parts[i])));
    ASSERT_TRUE(startup::Y_USEALIAS({"grsd", "sitb", "drdb", "corb", "pgrs", "psit", "pdrd", "pcor"}, nullptr, "E"))
        << out_;
  }

  // Puts the table of alias on the record whose COD is code.
  void current(const char* alias, const std::string& code) {
    ASSERT_TRUE(utility::findEqual(utility::tableOf(alias), "COD", code)) << alias << " " << code;
  }

  // The live records of a table as "F1=v1|F2=v2" of the fields named, trimmed.
  std::string dump(const char* alias, std::vector<std::string> fields) {
    rt::dbf::Table& t = utility::tableOf(alias);
    std::string out;
    utility::eachRecord(t, [&] {
      std::string line;
      for (const auto& f : fields) {
        std::string v = startup::detail_trim(utility::fieldOf(t, f.c_str()));
        if (v.empty()) continue;
        line += (line.empty() ? "" : "|") + f + "=" + v;
      }
      out += line + "\n";
      return true;
    });
    return out;
  }
  std::string groups(const char* alias) { return dump(alias, {"COD", "DENUMIRE", "CP01", "CP02", "CP03", "CP15"}); }

  std::string packDir_;
};

// ---- ISCOMPGRUP
TEST_F(PackTest, GroupCompatibilityFillsTheLowestEmptyLabels) {
  struct Case {
    std::vector<std::string> src, dst;
    bool compatible;
    std::string dstAfter;  // CP01..CP03 and CP15 after the fill
  };
  std::vector<std::string> full;
  for (int i = 1; i <= 15; ++i) full.push_back("L" + std::to_string(i));
  std::vector<std::string> oneFree = full;
  oneFree[1] = "";
  const Case kCases[] = {
      {{"An curent"}, {"An precedent", "An curent"}, true, "COD=B|DENUMIRE=Grupa|CP01=An precedent|CP02=An curent\n"},
      {{"", "Luna"}, {"An"}, true, "COD=B|DENUMIRE=Grupa|CP01=An|CP02=Luna\n"},
      {{"Luna", "An"}, {"", "An"}, true, "COD=B|DENUMIRE=Grupa|CP01=Luna|CP02=An\n"},
      {{"X", "Y"}, oneFree, false, "COD=B|DENUMIRE=Grupa|CP01=L1|CP03=L3|CP15=L15\n"},
      {{"L3", "X"}, oneFree, true, "COD=B|DENUMIRE=Grupa|CP01=L1|CP02=X|CP03=L3|CP15=L15\n"},
      {{"L16"}, full, false, "COD=B|DENUMIRE=Grupa|CP01=L1|CP02=L2|CP03=L3|CP15=L15\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dstAfter);
    restart();
    if (!std::filesystem::exists(db() + "TMP")) std::filesystem::create_directories(db() + "TMP");
    Side base, pack;
    base.groups = {group("B", c.dst)};
    pack.groups = {group("A", c.src)};
    open(base, pack);
    current("pgrs", "A");
    current("grsd", "B");
    EXPECT_EQ(utility::groupsCompatible("pgrs", "grsd", false), c.compatible);
    EXPECT_EQ(utility::groupsCompatible("pgrs", "grsd", true), c.compatible);
    EXPECT_EQ(groups("grsd"), c.dstAfter);
    startup::areas().closeAll();
  }
}

// ---- The import's decision table
TEST_F(PackTest, ImportDecisionTable) {
  struct Case {
    const char* what;
    Side base;
    std::string newCode;
    std::string message;
    std::string groupsAfter, situationsAfter;
  };
  Side pack;
  pack.groups = {group("A", {"An", "Luna"}, "Grupa pachet")};
  pack.situations = {sit("A001")};
  pack.rows = {row("A001", "0010", "00"), row("A001", "0020", "11")};
  pack.correlations = {cor("A001", "C001")};
  const Case kCases[] = {
      {"a new group takes the pack group's name and labels",
       {},
       "B001",
       "",
       "COD=B|DENUMIRE=Grupa pachet|CP01=An|CP02=Luna\n",
       "COD=B001\n"},
      {"a group with situations gets the missing label in its first empty one",
       {{group("B", {"An", "", "Trim"})}, {sit("B001")}},
       "B002",
       "",
       "COD=B|DENUMIRE=Grupa|CP01=An|CP02=Luna|CP03=Trim\n",
       "COD=B001\nCOD=B002\n"},
      {"without an empty label the group is incompatible",
       {{group("B", std::vector<std::string>(15, "X"))}, {sit("B001")}},
       "B002",
       "Incompatibilitate de grupa",
       "COD=B|DENUMIRE=Grupa|CP01=X|CP02=X|CP03=X|CP15=X\n",
       "COD=B001\n"},
      {"over the only situation of its group the group is replaced",
       {{group("B", {"Zi"})}, {sit("B001")}, {row("B001", "0090")}},
       "B001",
       "",
       "COD=B|DENUMIRE=Grupa pachet|CP01=An|CP02=Luna\n",
       "COD=B001\n"},
      {"a group without situations is replaced",
       {{group("B", {"Zi"})}},
       "B001",
       "",
       "COD=B|DENUMIRE=Grupa pachet|CP01=An|CP02=Luna\n",
       "COD=B001\n"},
      {"no group but a situation of its letter",
       {{}, {sit("B009")}},
       "B001",
       "Baza de date incoerenta!",
       "",
       "COD=B009\n"},
      {"no group but rows of its letter", {{}, {}, {row("B009", "0010")}}, "B001", "Baze de date incoerenta!", "", ""},
      {"rows left under the new code",
       {{group("B", {"An"})}, {sit("B001")}, {row("B002", "0010")}},
       "B002",
       "Baze de date incoerenta!",
       "COD=B|DENUMIRE=Grupa|CP01=An\n",
       "COD=B001\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    restart();
    std::filesystem::remove_all(db());
    std::filesystem::create_directories(db() + "TMP");
    open(c.base, pack);
    current("psit", "A001");
    EXPECT_EQ(utility::importSituation("P", c.newCode), c.message);
    EXPECT_EQ(groups("grsd"), c.groupsAfter);
    EXPECT_EQ(dump("sitb", {"COD"}), c.situationsAfter);
    if (c.message.empty()) {
      std::string code = c.newCode;
      EXPECT_EQ(dump("drdb", {"CODS", "CODR", "PRIM"}),
                "CODS=" + code + "|CODR=0010|PRIM=00\nCODS=" + code + "|CODR=0020|PRIM=11\n");
      EXPECT_EQ(dump("corb", {"CODS", "CODC"}), "CODS=" + code + "|CODC=C001\n");
    }
    startup::areas().closeAll();
  }
}

// A pack of 10 columns: the five extra cells of every imported row become
// extraction cells, and such a pack takes no export.
TEST_F(PackTest, PackWithFewerColumnsImportsWithZeroPrimAndRefusesExports) {
  Side base, pack;
  base.groups = {group("B", {"An"})};
  base.situations = {sit("B001")};
  pack.rowColumns = 10;
  pack.groups = {group("A", {"An"})};
  pack.situations = {sit("A001")};
  pack.rows = {row("A001", "0010", "01")};
  open(base, pack);
  current("psit", "A001");
  EXPECT_EQ(utility::importSituation("P", "B002"), "");
  EXPECT_EQ(dump("drdb", {"CODS", "PRIM"}), "CODS=B002|PRIM=010000000000000\n");
  EXPECT_EQ(utility::exportStructureError(), "Nu poate fi copiat, pachetul destinatie nu are coloane suficiente !");
}

// ---- The export's decision table
TEST_F(PackTest, ExportDecisionTable) {
  struct Case {
    const char* what;
    Side pack;
    std::string newCode;
    std::string message;
    std::string packGroups, packSituations;
  };
  Side base;
  base.groups = {group("B", {"An", "Luna"}, "Grupa BD")};
  base.situations = {sit("B001")};
  base.rows = {row("B001", "0010", "00")};
  const Case kCases[] = {
      {"into an empty pack", {}, "A001", "", "COD=A|DENUMIRE=Grupa BD|CP01=An|CP02=Luna\n", "COD=A001\n"},
      {"a pack group without situations is incoherent",
       {{group("A", {"An"})}},
       "A001",
       "Pachet incoerent!",
       "COD=A|DENUMIRE=Grupa|CP01=An\n",
       ""},
      {"a pack situation of the letter without its group",
       {{}, {sit("A005")}},
       "A001",
       "Pachet incoerent!",
       "",
       "COD=A005\n"},
      {"overwriting one of two keeps and fills the pack group",
       {{group("A", {"Luna"})}, {sit("A001"), sit("A002")}, {row("A001", "0050")}},
       "A001",
       "",
       "COD=A|DENUMIRE=Grupa|CP01=Luna|CP02=An\n",
       "COD=A002\nCOD=A001\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    restart();
    std::filesystem::remove_all(db());
    std::filesystem::create_directories(db() + "TMP");
    open(base, c.pack);
    current("sitb", "B001");
    EXPECT_EQ(utility::exportStructureError(), "");
    EXPECT_EQ(utility::exportSituation(c.newCode), c.message);
    EXPECT_EQ(groups("pgrs"), c.packGroups);
    EXPECT_EQ(dump("psit", {"COD"}), c.packSituations);
    if (c.message.empty()) {
      EXPECT_EQ(dump("pdrd", {"CODS", "CODR"}), "CODS=" + c.newCode + "|CODR=0010\n");
    }
    startup::areas().closeAll();
  }
}

// A copy of the screen, either way, whose table write fails at any point:
// the side written keeps every byte of its files, its tables are open again
// on their records, no copy aside is left; with writes enough the copy is
// whole.
TEST_F(PackTest, ACopyFailingAtAnyWriteLeavesItsSideAsItWas) {
  struct Case {
    const char* what;
    bool import;
    const char* from;  // the situation copied
    const char* newCode;
    std::vector<const char*> files;  // the side written
    const char* sitAlias;
    std::string situationsAfter;
  };
  const Case kCases[] = {
      {"an import over a situation of the database",
       true,
       "A001",
       "B001",
       {"GRUPDEF.DBF", "GRUPDEF.NTX", "SITDEF.DBF", "SITDEF.NTX", "RINDEF.DBF", "RINDEF.NTX", "CORDEF.DBF",
        "CORDEF.NTX"},
       "sitb",
       "COD=B001\n"},
      {"an export beside a situation of the pack",
       false,
       "B001",
       "A002",
       {"PACK/B_P_G.DBF", "PACK/B_P_S.DBF", "PACK/B_P_R.DBF", "PACK/B_P_C.DBF"},
       "psit",
       "COD=A001\nCOD=A002\n"},
  };
  Side base, pack;
  base.groups = {group("B", {"An"})};
  base.situations = {sit("B001")};
  base.rows = {row("B001", "0010"), row("B001", "0020")};
  base.correlations = {cor("B001", "C001")};
  pack.groups = {group("A", {"An", "Luna"})};
  pack.situations = {sit("A001")};
  pack.rows = {row("A001", "0010"), row("A001", "0020"), row("A001", "0030")};
  pack.correlations = {cor("A001", "C001"), cor("A001", "C002")};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto bytes = [&] {
      std::string all;
      for (const char* f : c.files) {
        std::ifstream in(db() + f, std::ios::binary);
        all += std::string(f) + ":" + std::string((std::istreambuf_iterator<char>(in)), {}) + "\n";
      }
      return all;
    };
    int failures = 0;
    for (int after = 0; after < 500; ++after) {
      SCOPED_TRACE(after);
      restart();
      std::filesystem::remove_all(db());
      std::filesystem::create_directories(db() + "TMP");
      open(base, pack);
      current(c.import ? "psit" : "sitb", c.from);
      const std::string before = bytes();
      rt::dbf::FaultPlan plan;
      plan.kind = rt::dbf::FaultPlan::Kind::kFailWrite;
      plan.after = after;
      plan.pathContains = "";  // the tables, their indexes too
      rt::dbf::SetFaultPlan(&plan);
      std::string said = utility::copySituationWhole(c.import, "P", c.newCode);
      rt::dbf::SetFaultPlan(nullptr);
      for (const char* alias : {"grsd", "sitb", "drdb", "corb", "pgrs", "psit", "pdrd", "pcor"})
        EXPECT_GT(startup::areas().areaOf(alias), 0) << alias;
      if (plan.hit) {
        ++failures;
        EXPECT_NE(said.find("a ramas cum era"), std::string::npos) << said;
        EXPECT_EQ(utility::fieldOf(utility::tableOf(c.import ? "psit" : "sitb"), "COD"), c.from);
        startup::areas().closeAll();
        EXPECT_EQ(bytes(), before);
      } else {
        EXPECT_EQ(said, "");
        EXPECT_EQ(dump(c.sitAlias, {"COD"}), c.situationsAfter);
        EXPECT_EQ(dump(c.import ? "drdb" : "pdrd", {"CODS", "CODR"}),
                  std::string(c.import ? "" : "CODS=A001|CODR=0010\nCODS=A001|CODR=0020\nCODS=A001|CODR=0030\n") +
                      "CODS=" + c.newCode + "|CODR=0010\nCODS=" + c.newCode + "|CODR=0020\n" +
                      (c.import ? "CODS=" + std::string(c.newCode) + "|CODR=0030\n" : ""));
        startup::areas().closeAll();
      }
      for (const auto& e : std::filesystem::recursive_directory_iterator(db()))
        EXPECT_NE(e.path().extension(), ".INS") << e.path();
      if (!plan.hit) break;
    }
    EXPECT_GT(failures, 5);
  }
}

// ---- Deleting from the pack
TEST_F(PackTest, DeletingTheLastSituationOfALetterDeletesItsPackGroup) {
  Side base, pack;
  pack.groups = {group("A", {"An"}), group("C", {"An"})};
  pack.situations = {sit("A001"), sit("A002"), sit("C001")};
  pack.rows = {row("A001", "0010"), row("A002", "0010"), row("C001", "0010")};
  pack.correlations = {cor("A001", "C001"), cor("C001", "C001")};
  open(base, pack);
  current("psit", "A001");
  EXPECT_EQ(utility::deletePackSituation("P"), "");
  EXPECT_EQ(dump("pgrs", {"COD"}), "COD=A\nCOD=C\n");
  current("psit", "C001");
  EXPECT_EQ(utility::deletePackSituation("P"), "");
  EXPECT_EQ(dump("pgrs", {"COD"}), "COD=A\n");
  EXPECT_EQ(dump("psit", {"COD"}), "COD=A002\n");
  EXPECT_EQ(dump("pdrd", {"CODS"}), "CODS=A002\n");
  EXPECT_EQ(dump("pcor", {"CODS"}), "");
  // A situation whose group is missing: the pack is destroyed, nothing goes.
  current("pgrs", "A");
  ASSERT_TRUE(utility::tableOf("pgrs").deleteRecord().ok());
  current("psit", "A002");
  EXPECT_EQ(utility::deletePackSituation("P"), "Fisierul B_P_G.DBF distrus");
  EXPECT_EQ(dump("psit", {"COD"}), "COD=A002\n");
}

// ---- The pack as a whole, asked before every copy and installation
TEST_F(PackTest, APackThatDoesNotFitTogetherIsNamedWithItsFileAndCode) {
  struct Case {
    const char* what;
    Side pack;
    std::string refusal;  // "" when the pack fits together
  };
  const std::vector<Record> groupsAB = {group("A", {"An"}), group("B", {"An"})};
  std::vector<FieldSpec> numericCods = rowFields(15), longCods = rowFields(15);
  numericCods[0] = {"CODS", 'N', 4, 0};
  longCods[0] = {"CODS", 'C', 6, 0};
  std::vector<FieldSpec> noCodr = rowFields(15);
  noCodr.erase(noCodr.begin() + 1);
  const Case kCases[] = {
      {"whole", {groupsAB, {sit("A001")}, {row("A001", "0010")}, {cor("A001", "C001")}}, ""},
      {"a situation of a group only the database has", {{}, {sit("B002")}, {row("B002", "0010")}}, ""},
      {"an empty pack", {}, ""},
      {"a row of a situation the pack lacks",
       {groupsAB, {sit("A001")}, {row("A001", "0010"), row("B001", "0010")}},
       "Pachet incoerent: B_P_R.DBF are rinduri ale situatiei B001, care nu este in B_P_S.DBF !"},
      {"rows without situations",
       {groupsAB, {}, {row("B001", "0010")}},
       "Pachet incoerent: B_P_R.DBF are rinduri ale situatiei B001, care nu este in B_P_S.DBF !"},
      {"a correlation of a situation the pack lacks",
       {groupsAB, {sit("A001")}, {}, {cor("B002", "C001")}},
       "Pachet incoerent: B_P_C.DBF are corelatii ale situatiei B002, care nu este in B_P_S.DBF !"},
      {"a row without a situation code",
       {groupsAB, {sit("A001")}, {row("", "0010")}},
       "Pachet incoerent: B_P_R.DBF are rinduri fara cod de situatie !"},
      {"a situation twice",
       {groupsAB, {sit("A001"), sit("A002"), sit("A001")}},
       "Pachet incoerent: situatia A001 apare de doua ori in B_P_S.DBF !"},
      {"a group twice",
       {{group("A", {"An"}), group("A", {"Luna"})}, {sit("A001")}},
       "Pachet incoerent: grupa A apare de doua ori in B_P_G.DBF !"},
      {"a blank situation code",
       {groupsAB, {sit("A001"), sit("")}},
       "Pachet incoerent: B_P_S.DBF are o situatie fara cod !"},
      {"a blank group code", {{group("", {"An"})}, {}}, "Pachet incoerent: B_P_G.DBF are o grupa fara cod !"},
      {"a situation whose group is on neither side",
       {groupsAB, {sit("A001"), sit("Z001")}},
       "Pachet incoerent: grupa Z a situatiei Z001 nu este nici in B_P_G.DBF, nici in BD !"},
      {"a numeric situation key",
       {groupsAB, {sit("A001")}, {}, {}, 15, numericCods},
       "Pachet incoerent: campul CODS din B_P_R.DBF este N(4), nu C(4) !"},
      {"a key longer than the database's",
       {groupsAB, {sit("A001")}, {}, {}, 15, longCods},
       "Pachet incoerent: campul CODS din B_P_R.DBF este C(6), nu C(4) !"},
      {"a key field missing",
       {groupsAB, {sit("A001")}, {}, {}, 15, noCodr},
       "Pachet incoerent: B_P_R.DBF nu are campul CODR !"},
  };
  Side base;
  base.groups = {group("B", {"An"})};
  base.situations = {sit("B001")};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    restart();
    std::filesystem::remove_all(db());
    std::filesystem::create_directories(db() + "TMP");
    open(base, c.pack);
    std::uint32_t at = utility::tableOf("psit").recNo();
    EXPECT_EQ(utility::packIncoherence("P"), c.refusal);
    EXPECT_EQ(utility::tableOf("psit").recNo(), at);  // the pane's record kept
    startup::areas().closeAll();
  }
}

// ---- The installation of the shipped pack (TMP/TMPB/B_TAV_* under the
// current directory): a pack group whose labels do not fit ends the run and
// installs nothing, not even the groups that would fit.
TEST_F(PackTest, InstallationChecksEveryGroupBeforeTheFirstWrite) {
  struct Case {
    const char* what;
    std::vector<std::string> baseLabels;  // of the database's group A
    int exitCode;                         // -1: installed
    std::string groupsAfter;
  };
  std::vector<std::string> full(15, "");
  for (int i = 0; i < 15; ++i) full[static_cast<size_t>(i)] = "P" + std::to_string(i + 1);
  const Case kCases[] = {
      {"a free label takes the missing one",
       {"An"},
       -1,
       "COD=A|DENUMIRE=Grupa|CP01=An|CP02=Luna\nCOD=C|DENUMIRE=Grupa C\n"},
      {"no free label", full, 1, "COD=A|DENUMIRE=Grupa|CP01=P1|CP02=P2|CP03=P3|CP15=P15\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    restart();
    std::filesystem::remove_all(db());
    std::filesystem::create_directories(db() + "TMP/TMPB");
    Side base, none;
    base.groups = {group("A", c.baseLabels)};
    open(base, none);
    startup::areas().closeAll();
    std::string pack = db() + "TMP/TMPB/";
    starttest::makeTable(pack + "B_TAV_G.DBF", groupFields(),
                         {group("A", {"Luna", "An"}, "Alt nume"), group("C", {}, "Grupa C")});
    starttest::makeTable(pack + "B_TAV_S.DBF", situationFields(), {sit("A001"), sit("C001")});
    starttest::makeTable(pack + "b_tav_r.dbf", rowFields(10), {row("A001", "0010", "01")});
    starttest::makeTable(pack + "B_TAV_C.DBF", correlationFields(), {cor("C001", "C001")});
    std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(db());
    int code = -1;
    try {
      utility::installShippedPack();
    } catch (const startup::ProgramEnd& e) {
      code = e.exitCode;
    }
    std::filesystem::current_path(here);
    EXPECT_EQ(code, c.exitCode) << out_;
    if (code == 1) {
      EXPECT_NE(out_.find("Grupa A exista in BD !"), std::string::npos) << out_;
    }
    ASSERT_TRUE(startup::Y_USEALIAS({"grsd", "sitb", "drdb", "corb"}, nullptr, "E"));
    EXPECT_EQ(groups("grsd"), c.groupsAfter);
    EXPECT_EQ(dump("sitb", {"COD"}), code == 1 ? "" : "COD=A001\nCOD=C001\n");
    EXPECT_EQ(dump("drdb", {"CODS", "PRIM"}), code == 1 ? "" : "CODS=A001|PRIM=010000000000000\n");
    EXPECT_EQ(dump("corb", {"CODS"}), code == 1 ? "" : "CODS=C001\n");
    startup::areas().closeAll();
  }
}

// A table write that fails at any point of the installation: the run ends
// at level 3 and the database's files are as they were, byte for byte;
// with writes enough the whole pack is in.
TEST_F(PackTest, InstallationFailingAtAnyWritePutsTheDatabaseBack) {
  auto bytes = [this] {
    std::string all;
    for (const char* f : {"GRUPDEF.DBF", "GRUPDEF.NTX", "SITDEF.DBF", "SITDEF.NTX", "RINDEF.DBF", "RINDEF.NTX",
                          "CORDEF.DBF", "CORDEF.NTX"}) {
      std::ifstream in(db() + f, std::ios::binary);
      all += std::string(f) + ":" + std::string((std::istreambuf_iterator<char>(in)), {}) + "\n";
    }
    return all;
  };
  int failures = 0;
  for (int after = 0; after < 500; ++after) {
    SCOPED_TRACE(after);
    restart();
    std::filesystem::remove_all(db());
    std::filesystem::create_directories(db() + "TMP/TMPB");
    Side base, none;
    base.groups = {group("A", {"An"})};
    base.situations = {sit("A000")};
    base.rows = {row("A000", "0010")};
    open(base, none);
    startup::areas().closeAll();
    std::string pack = db() + "TMP/TMPB/";
    starttest::makeTable(pack + "B_TAV_G.DBF", groupFields(), {group("A", {"Luna"}), group("C", {}, "Grupa C")});
    starttest::makeTable(pack + "B_TAV_S.DBF", situationFields(), {sit("A001"), sit("C001")});
    starttest::makeTable(pack + "B_TAV_R.DBF", rowFields(15),
                         {row("A001", "0010"), row("A001", "0020"), row("C001", "0010")});
    starttest::makeTable(pack + "B_TAV_C.DBF", correlationFields(), {cor("C001", "C001")});
    std::string before = bytes();
    rt::dbf::FaultPlan plan;
    plan.kind = rt::dbf::FaultPlan::Kind::kFailWrite;
    plan.after = after;
    plan.pathContains = "";  // the tables, their indexes too
    std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(db());
    int code = -1;
    rt::dbf::SetFaultPlan(&plan);
    try {
      utility::installShippedPack();
    } catch (const startup::ProgramEnd& e) {
      code = e.exitCode;
    }
    rt::dbf::SetFaultPlan(nullptr);
    std::filesystem::current_path(here);
    startup::areas().closeAll();
    if (!plan.hit) {
      EXPECT_EQ(code, -1) << out_;
      ASSERT_TRUE(startup::Y_USEALIAS({"grsd", "sitb", "drdb", "corb"}, nullptr, "E"));
      EXPECT_EQ(groups("grsd"), "COD=A|DENUMIRE=Grupa|CP01=An|CP02=Luna\nCOD=C|DENUMIRE=Grupa C\n");
      EXPECT_EQ(dump("sitb", {"COD"}), "COD=A000\nCOD=A001\nCOD=C001\n");
      EXPECT_EQ(dump("drdb", {"CODS", "CODR"}),
                "CODS=A000|CODR=0010\nCODS=A001|CODR=0010\nCODS=A001|CODR=0020\nCODS=C001|CODR=0010\n");
      startup::areas().closeAll();
      break;
    }
    ++failures;
    EXPECT_EQ(code, 3) << out_;
    EXPECT_NE(out_.find("baza de date a ramas cum era"), std::string::npos) << out_;
    EXPECT_TRUE(bytes() == before);
    for (const auto& e : std::filesystem::directory_iterator(db())) EXPECT_NE(e.path().extension(), ".INS") << e.path();
  }
  EXPECT_GT(failures, 5);
}

// An exclusive index writes the pages it kept when it is closed. When the
// disk refuses them at the end of a copy, the run ends with the write error
// instead of the process aborting on a throw from a destructor.
TEST_F(PackTest, AnIndexWriteRefusedWhenTheTablesCloseEndsTheRunCleanly) {
  Side base, pack;
  base.groups = {group("B", {"An"})};
  base.situations = {sit("B001")};
  open(base, pack);
  startup::areas().closeAll();
  int code = -1;
  rt::dbf::FaultPlan plan;
  plan.kind = rt::dbf::FaultPlan::Kind::kFailWrite;
  plan.pathContains = ".NTX";
  try {
    utility::ExclusiveTables tables({"sitb"}, false);
    ASSERT_TRUE(tables.ok()) << tables.why();
    rt::dbf::Table& t = utility::tableOf("sitb");
    ASSERT_TRUE(t.appendBlank().ok());
    ASSERT_TRUE(t.putString(t.fieldPos("COD"), "B002").ok());
    ASSERT_TRUE(t.flush().ok());
    rt::dbf::SetFaultPlan(&plan);
  } catch (const startup::ProgramEnd& e) {
    code = e.exitCode;
  }
  rt::dbf::SetFaultPlan(nullptr);
  EXPECT_TRUE(plan.hit);
  EXPECT_NE(code, -1) << out_;
}

// ---- Names and files
TEST(PackNames, RefusedCharactersAndLength) {
  for (const char* ok : {"TAV", "A1", "ABCD", "X_"}) EXPECT_TRUE(utility::packNameValid(ok)) << ok;
  for (const char* bad : {"", "A.B", "A B", "ABCDE", "A/B", "A\"", "A-1", "A;", "`A"})
    EXPECT_FALSE(utility::packNameValid(bad)) << bad;
}

TEST(PackNames, APackIsListedOnlyWithItsFourFilesWhateverTheirCase) {
  testsupport::TempDir dir;
  std::string d = dir.path().string() + "/";
  for (const char* f : {"B_AB_G.DBF", "B_AB_S.DBF", "B_AB_R.DBF", "b_tav_g.dbf", "B_TAV_S.DBF", "b_Tav_R.Dbf",
                        "B_TAV_C.DBF", "B_XX_Q.DBF"})
    starttest::makeTable(d + f, situationFields(), {});
  std::vector<utility::PackEntry> packs = utility::packsIn(d);
  ASSERT_EQ(packs.size(), 1u);
  EXPECT_EQ(packs[0].name, "TAV ");
  EXPECT_GT(packs[0].date, 0);
  EXPECT_EQ(std::filesystem::path(utility::findPackFile(d, "TAV", 'R')).filename(), "b_Tav_R.Dbf");
  EXPECT_FALSE(utility::packExists(d, "AB"));
}

}  // namespace
