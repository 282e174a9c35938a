// Row descriptions on a small situation database: the derivation flag and
// the result types a cell may take, the stored column definition, the rows
// structure forgotten after a write or deletion of a row of the loaded
// situation only, and the refusals of a row's delete.
#include "app/shell/drdbrec.hpp"
#include "app/shell/sitdb_fixture.hpp"
#include "runtime/term/console.hpp"

namespace {

using namespace sitdb;
namespace key = rt::term::key;

std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

class RowsTest : public SituationDbTest {
 protected:
  void SetUp() override {
    auto entry = catalogueEntry;
    startWith(
        {entry("grsd", "GRUPDEF", "COD"), entry("sitb", "SITDEF", "COD"), entry("drdb", "RINDEF", "CODS+CODR+TIP"),
         entry("rndb", "RINDAT", "CODS+CODR")},
        [this] {
          makeIndexed("GRUPDEF",
                      {{"COD", 'C', 1, 0}, {"DENUMIRE", 'C', 50, 0}, {"CP01", 'C', 20, 0}, {"NB_UPD", 'N', 3, 0}},
                      "COD", {{{"COD", "A"}, {"DENUMIRE", "Anuale"}, {"CP01", "Luna"}}});
          makeIndexed("SITDEF", {{"COD", 'C', 4, 0}, {"DENUM", 'C', 60, 0}, {"NB_UPD", 'N', 3, 0}}, "COD",
                      {{{"COD", "A001"}, {"DENUM", "Unu"}}, {{"COD", "A002"}, {"DENUM", "Doi"}}});
          std::vector<rt::dbf::FieldSpec> drdb = {{"CODS", 'C', 4, 0},  {"CODR", 'C', 4, 0},    {"TIP", 'C', 1, 0},
                                                  {"CODA", 'C', 10, 0}, {"TITLU", 'C', 200, 0}, {"ATRT", 'C', 8, 0},
                                                  {"FID", 'C', 1, 0}};
          for (int i = 1; i <= 15; ++i)
            drdb.push_back({std::string("C") + (i < 10 ? "0" : "") + std::to_string(i), 'C', 200, 0});
          for (rt::dbf::FieldSpec f :
               {rt::dbf::FieldSpec{"TR", 'C', 15, 0}, {"PRIM", 'C', 15, 0}, {"NB_UPD", 'N', 3, 0}})
            drdb.push_back(f);
          std::string col = app::titleCell("Sold", 'N', 15, 2, "Luna");
          makeIndexed("RINDEF", drdb, "CODS+CODR+TIP",
                      {{{"CODS", "A001"}, {"CODR", "0010"}, {"TIP", " "}, {"TITLU", "Antet"}, {"C01", col}},
                       {{"CODS", "A001"}, {"CODR", "0020"}, {"TIP", "D"}, {"TITLU", "Date"}, {"C01", "sid 4111"}},
                       {{"CODS", "A001"}, {"CODR", "0030"}, {"TIP", "D"}, {"TITLU", "Extrase"}, {"C01", "sid 5121"}},
                       {{"CODS", "A002"}, {"CODR", "0010"}, {"TIP", " "}, {"TITLU", "Antet doi"}, {"C01", col}}});
          makeIndexed("RINDAT", {{"CODS", 'C', 4, 0}, {"CODR", 'C', 4, 0}, {"NB_UPD", 'N', 3, 0}}, "CODS+CODR",
                      {{{"CODS", "A001"}, {"CODR", "0030"}}});
        });
    rt::xpr::declarePublic("B_SITSTR", Value::logical(false));
    ASSERT_TRUE(startup::Y_USEALIAS({"drdb", "sitb", "grsd", "rndb"}, nullptr));
  }

  std::vector<std::string> liveRows() {
    std::vector<std::string> out;
    for (const Rec& r : fileRecords("RINDEF.DBF", "CODR", "CODS"))
      if (!r.deleted) out.push_back(r.name + r.key);
    return out;
  }
  static void loadStructure(const char* sit) {
    rt::xpr::assignVariable("B_SITSTR", Value::array({Value::text(sit), Value::array()}));
  }
  static size_t structureSize() {
    Value s = var("B_SITSTR");
    return s.isArray() ? s.arr()->size() : 99;
  }
};

TEST_F(RowsTest, DerivationFlagOfACell) {
  struct Case {
    const char* cell;
    char flag;
    const char* error;
  };
  for (const Case& c : {
           Case{"", '0', ""},
           Case{"   ", '0', ""},
           Case{"sid 4111 + 4118 - sic 419", '0', ""},
           Case{"rd 0020 + nr 5", '1', ""},
           // The user sees three words: the formula ends where a fourth was due.
           Case{"sid 4111 +", '0', "Eroare de sintaxa: formula incompleta dupa cuvintul 3 !"},
           // Words are counted between blanks, whatever the tokens inside one.
           Case{"sid 4111+4118 4119", '0', "Eroare de sintaxa la cuvintul 3 !"},
           Case{"sid 4111+ -", '0', "Eroare de sintaxa la cuvintul 3 !"},
           Case{" (CIT('A001', '0010', 1) * 2) ", '1', ""},
           Case{"(1 + cit  ('A001', '0010', 1))", '1', ""},
           Case{"(SUBCIT(1))", '1', ""},  // any "CIT" before "(" counts
           Case{"(CITIRE + 1)", '0', ""},
           Case{"(DATE() + 1)", '0', ""},
           Case{"(1 + )", '0', "Eroare de sintaxa !"},
       }) {
    std::string error;
    EXPECT_EQ(app::cellFlag(c.cell, &error), c.flag) << c.cell;
    EXPECT_EQ(error, c.error) << c.cell;
  }
}

TEST_F(RowsTest, ResultTypesACellMayTake) {
  struct Case {
    char type, flag;
    bool allowed;
  };
  for (const Case& c : {Case{' ', '0', true}, Case{'!', '0', true}, Case{'M', '0', false}, Case{' ', '1', true},
                        Case{'!', '1', true}, Case{'M', '1', true}, Case{'X', '1', false}, Case{'m', '1', false}})
    EXPECT_EQ(app::resultTypeAllowed(c.type, c.flag), c.allowed) << c.type << c.flag;
}

TEST_F(RowsTest, StoredColumnDefinition) {
  EXPECT_EQ(app::titleCell("Sold", 'N', 15, 2, "Luna"), pad("Sold", 160) + pad("N 152", 20) + pad("Luna", 20));
  EXPECT_EQ(app::titleCell("Data", 'D', 8, 0, "Inceput an"),
            pad("Data", 160) + pad("D  80", 20) + pad("Inceput an", 20));
  EXPECT_EQ(app::titleCell("", ' ', 0, 0, ""), std::string(163, ' ') + "00" + std::string(35, ' '));
  EXPECT_EQ(app::titleCell("X", 'C', 120, 0, "").size(), 200u);
}

TEST_F(RowsTest, WritingARowForgetsOnlyItsOwnSituationsStructure) {
  formAction() = [] {
    rt::xpr::assignVariable("DRDB_2TITLU", Value::text("schimbat"));
    return true;
  };
  loadStructure("A001");
  openAndSeek("drdb", "A002");  // a row of another situation
  app::recordEdit(def("drdb"));
  EXPECT_EQ(structureSize(), 2u);

  openAndSeek("drdb", "A0010020D");
  app::recordEdit(def("drdb"));
  EXPECT_EQ(structureSize(), 0u);
  auto rows = fileRecords("RINDEF.DBF", "CODR", "TITLU");
  EXPECT_EQ(rows[1].name, pad("Date", 50) + "schimbat");
  EXPECT_EQ(rows[1].nbUpd, 1);
  EXPECT_TRUE(messages().empty());
}

TEST_F(RowsTest, DeleteRefusalsAndTheStructureAfterADeletion) {
  struct Case {
    const char* key;
    const char* refusal;  // "" when deleted
  };
  for (const Case& c :
       {Case{"A0010010 ", "*** Rind titlu cu rinduri de date subordonate. STERGERE ABANDONATA !"},
        Case{"A0010030D", "*** Rind de definitie referit din situatia extrasa !"}, Case{"A0010020D", ""}}) {
    ui::resetMessages();
    loadStructure("A001");
    backend_->pushText("D");
    openAndSeek("drdb", c.key);
    app::recordDelete(def("drdb"));
    EXPECT_EQ(messages(), *c.refusal ? std::vector<std::string>{c.refusal} : std::vector<std::string>{}) << c.key;
    EXPECT_EQ(structureSize(), *c.refusal ? 2u : 0u) << c.key;
  }
  EXPECT_EQ(liveRows(), (std::vector<std::string>{"A0010010", "A0010030", "A0020010"}));
}

TEST_F(RowsTest, TitleRowCodeKeepsDataRowsUnderTheirTitle) {
  struct Case {
    const char* oper;
    const char* onKey;  // the row edited (an addition starts from it too)
    const char* code;
    bool valid;
  };
  for (const Case& c : {
           Case{"A", "A0010010 ", "0015", false},  // would govern 0020 and 0030
           Case{"A", "A0010010 ", "0010", false},  // exists
           Case{"A", "A0010010 ", "0040", true},   // after the last row; the next situation does not count
           Case{"E", "A0010010 ", "0025", false},  // its first data row would go to another title
           Case{"E", "A0010010 ", "0005", true}, Case{"E", "A0010010 ", "0010", true},  // unchanged
       }) {
    openAndSeek("drdb", c.onKey);
    app::RecordScope scope(def("drdb"));
    scope.declare("X_OPER", Value::text(c.oper));
    app::recordRead(def("drdb"));
    rt::xpr::assignVariable("DRDB_CODR0", var("DRDB_CODR"));
    rt::xpr::assignVariable("DRDB_CODR", Value::text(c.code));
    EXPECT_EQ(rt::xpr::evaluateText("VALCODR()").logical(), c.valid) << c.oper << " " << c.code;
  }
}

TEST_F(RowsTest, PickListWithASituationPrefixShowsOnlyItsRows) {
  std::string screen = screenWhile([] { rt::xpr::evaluateText("HLP_DRDB(3, 0, 20, .F., 'A002')"); });
  EXPECT_NE(screen.find("Antet doi"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Extrase"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Date "), std::string::npos) << screen;
}

}  // namespace
