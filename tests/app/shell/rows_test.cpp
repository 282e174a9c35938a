// Row descriptions on a small situation database (the demo's layouts): the
// derivation flag and the result types a cell may take, the stored column
// definition, the rows structure forgotten after a write or deletion of a row
// of the loaded situation only, the refusals of a row's delete, and the row
// forms read from keys: each field's check as it is left, the title row's
// code that must keep its data rows, the gap between titled columns.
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
    startWith({entry("grsd", "GRUPDEF", "COD"), entry("sitb", "SITDEF", "COD"),
               entry("drdb", "RINDEF", "CODS+CODR+TIP"), entry("rndb", "RINDAT", "CODS+CODR")},
              [this] {
                makeDemoTable("GRUPDEF", {{{"COD", "A"}, {"DENUMIRE", "Anuale"}, {"CP01", "Luna"}}});
                makeDemoTable("SITDEF", {{{"COD", "A001"}, {"DENUM", "Unu"}}, {{"COD", "A002"}, {"DENUM", "Doi"}}});
                std::string col = app::titleCell("Sold", 'N', 15, 2, "Luna");
                makeDemoTable(
                    "RINDEF",
                    {{{"CODS", "A001"}, {"CODR", "0010"}, {"TIP", " "}, {"TITLU", "Antet"}, {"C01", col}},
                     {{"CODS", "A001"}, {"CODR", "0020"}, {"TIP", "D"}, {"TITLU", "Date"}, {"C01", "sid 4111"}},
                     {{"CODS", "A001"}, {"CODR", "0030"}, {"TIP", "D"}, {"TITLU", "Extrase"}, {"C01", "sid 5121"}},
                     {{"CODS", "A002"}, {"CODR", "0010"}, {"TIP", " "}, {"TITLU", "Antet doi"}, {"C01", col}}});
                makeDemoTable("RINDAT", {{{"CODS", "A001"}, {"CODR", "0030"}}});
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

// Both rows are edited in their real forms: the title row's second title
// line is its third field, the data row's the fifth (after the XML attribute
// and the first line's text attributes).
TEST_F(RowsTest, WritingARowForgetsOnlyItsOwnSituationsStructure) {
  loadStructure("A001");
  openAndSeek("drdb", "A002");  // a row of another situation
  enters(2);
  keys({"schimbat", key::kCtrlW});
  tables::recordEdit(def("drdb"));
  EXPECT_EQ(structureSize(), 2u);

  openAndSeek("drdb", "A0010020D");
  enters(4);
  keys({"schimbat", key::kCtrlW});
  tables::recordEdit(def("drdb"));
  EXPECT_EQ(structureSize(), 0u);
  auto rows = fileRecords("RINDEF.DBF", "CODR", "TITLU");
  EXPECT_EQ(rows[1].name, pad("Date", 50) + "schimbat");
  EXPECT_EQ(rows[1].nbUpd, 1);
  EXPECT_EQ(rows[3].name, pad("Antet doi", 50) + "schimbat");
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(backend_->pendingEvents(), 0u);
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
    tables::recordDelete(def("drdb"));
    EXPECT_EQ(messages(), *c.refusal ? std::vector<std::string>{c.refusal} : std::vector<std::string>{}) << c.key;
    EXPECT_EQ(structureSize(), *c.refusal ? 2u : 0u) << c.key;
  }
  EXPECT_EQ(liveRows(), (std::vector<std::string>{"A0010010", "A0010030", "A0020010"}));
}

// The code typed into a title row's form (a copy of the title row added, or
// the row edited) is checked as the field is left; a refused one keeps the
// user on it. An accepted addition is written.
TEST_F(RowsTest, TitleRowCodeKeepsDataRowsUnderTheirTitle) {
  struct Case {
    const char* oper;
    const char* code;
    const char* refusal;  // "" when accepted
  };
  for (const Case& c : {
           // would govern 0020 and 0030
           Case{"A", "0015", "Se insereaza inainte de rinduri de date subordonate la alte rinduri de titlu !"},
           Case{"A", "0010", "Descriere rind EXISTENTA !"},
           Case{"A", "0040", ""},  // after the last row; the next situation does not count
           // its first data row would go to another title
           Case{"E", "0025", "Prin modificare rindurile de date subordonate trebuie sa se pastreze !"},
           Case{"E", "0005", ""}, Case{"E", "0010", ""},  // unchanged
       }) {
    ui::resetMessages();
    openAndSeek("drdb", "A0010010 ");
    keys({c.code, key::kEsc});
    if (*c.oper == 'A') tables::recordAdd(def("drdb"), "o");
    else tables::recordEdit(def("drdb"));
    std::vector<std::string> shown;
    if (*c.refusal) shown.push_back(std::string("*** ") + c.refusal);
    shown.push_back("*   ESC apasat => Abandon");
    EXPECT_EQ(messages(), shown) << c.oper << " " << c.code;
  }
  EXPECT_EQ(liveRows(), (std::vector<std::string>{"A0010010", "A0010020", "A0010030", "A0020010"}));

  openAndSeek("drdb", "A0010010 ");
  keys({"0040", key::kCtrlW});
  tables::recordAdd(def("drdb"), "o");
  EXPECT_EQ(liveRows(), (std::vector<std::string>{"A0010010", "A0010020", "A0010030", "A0020010", "A0010040"}));
  EXPECT_EQ(backend_->pendingEvents(), 0u);
}

// The row forms check each field as it is left: what the user typed, on
// which row, and the refusal shown (the user stays on the field, Esc ends).
// A title row's form: code, four title lines, "same formulas" (D/N), then per
// column title, kind, width, decimals, period. A data row's: code, XML
// attribute, four title lines each with its text attributes, then per
// column the formula and the result type.
TEST_F(RowsTest, TheRowFormsRefuseWrongFieldsAsTheyAreLeft) {
  struct Case {
    const char* row;
    int enters;  // fields passed before the strokes
    std::vector<Stroke> strokes;
    const char* refusal;
  };
  const Case cases[] = {
      {"A0010010 ", 5, {key::kEnter}, "Introduceti: D - Da, N - Nu"},
      {"A0010010 ", 5, {"N", key::kEnter, "X"}, "Tip coloana incorecta !"},
      {"A0010010 ", 5, {"N", key::kEnter, key::kEnter, "02"}, "Lungime <= Zecimale !"},
      {"A0010010 ",
       5,
       {"N", key::kEnter, key::kEnter, key::kEnter, key::kEnter, "Anul", key::kEnter},
       "Perioada inexistenta !"},
      {"A0010020D", 3, {"Q", key::kEnter}, "Valori admise: B,I,U,1,2,3,4 !"},
      {"A0010020D",
       10,
       {key::kCtrlY, "sid 4111 +", key::kEnter},
       "Eroare de sintaxa: formula incompleta dupa cuvintul 3 !"},
      {"A0010020D", 10, {key::kCtrlY, "(1 + )", key::kEnter}, "Eroare de sintaxa !"},
      {"A0010020D", 11, {"M"}, "Tip rezultat eronat !"},
  };
  for (const Case& c : cases) {
    ui::resetMessages();
    openAndSeek("drdb", c.row);
    enters(c.enters);
    keys(c.strokes);
    keys({key::kEsc});
    tables::recordEdit(def("drdb"));
    // The last field of a form is checked again as the form would end there.
    const std::vector<std::string> shown = messages();
    ASSERT_GE(shown.size(), 2u) << c.refusal;
    EXPECT_EQ(shown.front(), std::string("*** ") + c.refusal);
    EXPECT_EQ(shown.back(), "*   ESC apasat => Abandon") << c.refusal;
    EXPECT_EQ(backend_->pendingEvents(), 0u);
  }
  // Nothing refused was written.
  auto rows = fileRecords("RINDEF.DBF", "CODR", "TITLU");
  for (const Rec& r : rows) EXPECT_EQ(r.nbUpd, 0) << r.key;
}

// A title row whose filled columns have an empty one between them is read
// again with the refusal shown, however it was accepted.
TEST_F(RowsTest, ATitleRowWithAGapBetweenColumnsIsReadAgain) {
  openAndSeek("drdb", "A0010010 ");
  enters(5);
  keys({"N"});
  enters(9);  // column 1 as it is, column 2 left empty (its decimals are not asked)
  keys({"Capital", key::kEnter, "C", "10", "Luna", key::kCtrlW, key::kEsc});
  tables::recordEdit(def("drdb"));
  EXPECT_EQ(messages(),
            (std::vector<std::string>{"*** Coloana vida urmata de coloana completata !", "*   ESC apasat => Abandon"}));
  EXPECT_EQ(fileRecords("RINDEF.DBF", "CODR", "TITLU")[0].nbUpd, 0);
}

TEST_F(RowsTest, PickListWithASituationPrefixShowsOnlyItsRows) {
  std::string screen = screenWhile([] { rt::xpr::evaluateText("HLP_DRDB(3, 0, 20, .F., 'A002')"); });
  EXPECT_NE(screen.find("Antet doi"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Extrase"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Date "), std::string::npos) << screen;
}

}  // namespace
