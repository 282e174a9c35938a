// The data-file engine on a small notes file J_ described by definitions:
// the choice of a field's formula by its condition field, the values a
// formula may give, the record's messages, two stations changing one
// record, a window trigger refusing before and after the change (inside
// the undo journal), and the record form's two columns. The record windows
// are typed into with keys, the memo editor included.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/shell/sitdb_fixture.hpp"
#include "datafiles/datafiles_int.hpp"
#include "definitions/datafilereg.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/file.hpp"
#include "runtime/term/headless.hpp"
#include "startup/journal.hpp"
#include "startup/startup.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"

namespace {

using namespace sitdb;
namespace key = rt::term::key;
namespace dbf = rt::dbf;

// A field definition: code, type, width, decimals, form letters and extras.
Record field(const std::string& comp, const std::string& tip, int lge, int lgz, const std::string& fg,
             Record extra = {}) {
  Record r{{"COMP", comp},
           {"TIP", tip},
           {"LGE", std::to_string(lge)},
           {"LGZ", std::to_string(lgz)},
           {"FG", fg},
           {"TG", comp},
           {"FF", "XX"},
           {"TF", comp}};
  for (auto& [k, v] : extra) r[k] = v;
  return r;
}

class DataFilesTest : public SituationDbTest {
 protected:
  void SetUp() override {
    startWith(
        {{{"ALIAS", "tfl"}, {"NAME", "TFL"}, {"USER", "Tipuri"}, {"INDF1", "TFL.NTX"}, {"INDK1", "FIS+ORD+NR"}},
         {{"ALIAS", "cmps"}, {"NAME", "CMPS"}, {"USER", "Cimpuri"}, {"INDF1", "CMPS.NTX"}, {"INDK1", "COMP"}},
         {{"ALIAS", "cmpf"}, {"NAME", "CMPF"}, {"USER", "Formule"}, {"INDF1", "CMPF.NTX"}, {"INDK1", "COMP+FEXP+TIPF"}},
         {{"ALIAS", "j_"}, {"NAME", "NOTE"}, {"USER", "Note"}, {"INDF1", "NOTE.NTX"}, {"INDK1", "SJ_01"}},
         {{"ALIAS", "p_"}, {"NAME", "PART"}, {"USER", "Parteneri"}, {"INDF1", "PART.NTX"}, {"INDK1", "SP_03"}},
         {{"ALIAS", "sect"}, {"NAME", "SECT"}, {"USER", "Sectii"}},
         {{"ALIAS", "n8"}, {"NAME", "TERMENI"}, {"USER", "Termeni"}},
         {{"ALIAS", "jrn"}, {"PATH", "JRN"}, {"USER", "Jurnal"}},
         {{"ALIAS", "stat"}, {"NAME", "STARE"}, {"USER", "Stare"}},
         {{"ALIAS", "j_x"}, {"NAME", "NOTEEXT"}, {"USER", "Note exportate"}}},
        [this] {
          std::filesystem::create_directories(db() + "JRN");
          starttest::makeTable(db() + "JRN/JUR_B.DBF", {{"X", 'C', 1, 0}}, {});
          starttest::makeTable(db() + "SECT.DBF", {{"COD", 'C', 4, 0}}, {});
          starttest::makeTable(db() + "TERMENI.DBF",
                               {{"SN8A2", 'C', 4, 0},
                                {"SN8A23", 'C', 4, 0},
                                {"SN8B1", 'C', 10, 0},
                                {"SN8B31", 'C', 30, 0},
                                {"NB_UPD", 'N', 3, 0}},
                               {{{"SN8A2", "0001"}, {"SN8A23", "G1"}, {"SN8B1", "N8X1"}, {"SN8B31", "Termen unu"}},
                                {{"SN8A2", "0002"}, {"SN8A23", "G1"}, {"SN8B1", "N8X2"}, {"SN8B31", "Termen doi"}},
                                {{"SN8A2", "0003"}, {"SN8A23", "G2"}, {"SN8B1", "VENIT"}, {"SN8B31", "Venituri"}}});
          starttest::makeTable(db() + "STARE.DBF", testsupport::demoFields("STARE"), {{{"STARE", "DESCHIS"}}});
          makeDemoTable(
              "TFL",
              {{{"FIS", "J_"}, {"ORD", "2"}, {"NR", "01"}, {"DENUM", "Toate"}},
               {{"FIS", "J_"}, {"ORD", "2"}, {"NR", "02"}, {"DENUM", "Ajutor"}, {"TIPF", "H"}, {"OPER1", "J_01+J_02"}},
               {{"FIS", "J_"}, {"ORD", "3"}, {"NR", "01"}, {"DENUM", "Nota"}, {"TIPF", "VMAS#"}},
               {{"FIS", "J_"}, {"ORD", "3"}, {"NR", "02"}, {"DENUM", "Lunga"}, {"TIPF", "VM#"}},
               {{"FIS", "J_"},
                {"ORD", "3"},
                {"NR", "03"},
                {"DENUM", "Cu control"},
                {"TIPF", "VMAS#"},
                {"OPER1", "X_SUBOPER <> REFUZ"}},
               {{"FIS", "J_"},
                {"ORD", "1"},
                {"NR", "01"},
                {"DENUM", "Recalcul"},
                {"TIPF", "-"},
                {"OPER2", "ART_CALCUL()"}},
               {{"FIS", "J_"},
                {"ORD", "1"},
                {"NR", "02"},
                {"DENUM", "Marcare nota"},
                {"TIPF", "AR"},
                {"OPER2", "ART_CALCUL()"}},
               {{"FIS", "J_"},
                {"ORD", "3"},
                {"NR", "04"},
                {"DENUM", "Doar A"},
                {"TIPF", "V"},
                {"FILC", "J_02"},
                {"FILV", "'A'"}},
               {{"FIS", "P_"}, {"ORD", "2"}, {"NR", "01"}, {"DENUM", "Dupa cod"}, {"TIPF", "h"}},
               {{"FIS", "P_"}, {"ORD", "2"}, {"NR", "02"}, {"DENUM", "Dupa nume"}, {"TIPF", "h"}}});
          std::vector<Record> cmps{field("J_01", "C", 4, 0, "XXX"),
                                   field("J_02", "C", 2, 0, "MMM"),
                                   field("J_03", "N", 8, 2, "XXX", {{"COND", "J_02"}}),
                                   field("J_04", "N", 8, 2, "XXX", {{"COND", "J_02"}, {"FINI", "7"}}),
                                   field("J_05", "M", 60, 5, "M M"),
                                   field("J_Z1", "C", 40, 0, " X ", {{"TF", "?"}}),
                                   field("J_07", "N", 8, 2, " X ")};
          for (int i = 8; i <= 15; ++i)
            cmps.push_back(field(i < 10 ? "J_0" + std::to_string(i) : "J_" + std::to_string(i), "C", 10, 0, " X "));
          // A partner's code, checked in the partners' file.
          cmps.push_back(field("J_16", "C", 6, 0, "   M", {{"FF", "X"}, {"RUBR", ""}, {"FISN", "p_"}}));
          cmps.push_back(field("J_17", "C", 4, 0, " ", {{"FF", "X"}, {"FISN", "sect"}}));
          // The partners have no main help window: their list is the built-in one.
          // The terms: their list shows the group, the term and its name.
          cmps.push_back(field("N8A2", "C", 4, 0, "", {{"TF", "Nr"}}));
          cmps.push_back(field("N8A23", "C", 4, 0, "", {{"TF", "Grupa"}}));
          cmps.push_back(field("N8B1", "C", 10, 0, "", {{"TF", "Termen"}}));
          cmps.push_back(field("N8B31", "T", 30, 0, "", {{"TF", "Denumire"}}));
          cmps.push_back(field("P_03", "C", 6, 0, "M", {{"TF", "Cod"}}));
          cmps.push_back(field("P_031", "T", 20, 0, "M", {{"TF", "Denumire"}}));
          cmps.push_back(field("P_032", "T", 20, 0, "M", {{"TF", "Continuare"}}));
          makeIndexed("PART",
                      {{"SP_03", 'C', 6, 0}, {"SP_031", 'C', 20, 0}, {"SP_032", 'C', 20, 0}, {"NB_UPD", 'N', 3, 0}},
                      "SP_03",
                      {{{"SP_03", "000001"}, {"SP_031", "Alfa SRL"}, {"SP_032", "si fiii"}},
                       {{"SP_03", "000002"}, {"SP_031", "Beta SA"}}});
          makeDemoTable("CMPS", cmps);
          openEveryField();
          makeDemoTable("CMPF", {{{"COMP", "J_03"}, {"TIPF", "A"}, {"FCALC", "1"}},
                                 {{"COMP", "J_03"}, {"TIPF", "AB"}, {"FCALC", "2"}},
                                 {{"COMP", "J_03"}, {"TIPF", "~"}, {"FCALC", "3"}},
                                 {{"COMP", "J_04"}, {"TIPF", "B"}, {"FCALC", "NIL"}},
                                 {{"COMP", "J_07"}, {"TIPF", "~"}, {"FCALC", "NIL"}}});
          std::vector<rt::dbf::FieldSpec> note{{"SJ_01", 'C', 4, 0}, {"SJ_02", 'C', 2, 0},  {"SJ_03", 'N', 8, 2},
                                               {"SJ_04", 'N', 8, 2}, {"SJ_05", 'M', 10, 0}, {"SJ_Z1", 'C', 40, 0},
                                               {"SJ_07", 'N', 8, 2}};
          for (int i = 8; i <= 15; ++i)
            note.push_back({i < 10 ? "SJ_0" + std::to_string(i) : "SJ_" + std::to_string(i), 'C', 10, 0});
          note.push_back({"SJ_16", 'C', 6, 0});
          note.push_back({"SJ_17", 'C', 4, 0});
          note.push_back({"NB_UPD", 'N', 3, 0});
          makeIndexed("NOTE", note, "SJ_01", {{{"SJ_01", "0001"}, {"SJ_02", "A"}, {"SJ_03", "5"}, {"NB_UPD", "4"}}});
          std::unique_ptr<dbf::Table> t;
          ASSERT_TRUE(dbf::Table::Open(db() + "NOTE.DBF", {false, false}, &t).ok());
          t->goTo(1);
          ASSERT_TRUE(t->putMemo(t->fieldPos("SJ_05"), "text vechi").ok());
          ASSERT_TRUE(t->close().ok());
        });
    scope_->declare("X_FISIERE", Value::array({Value::array({Value::text("J_"), Value::text("Note"),
                                                             Value::text("Nota"), Value(), Value::number(0)}),
                                               Value::array({Value::text("P_"), Value::text("Parteneri"),
                                                             Value::text("Partener"), Value(), Value::number(0)}),
                                               Value::array({Value::text("N8"), Value::text("Termeni formule"),
                                                             Value::text("Termen"), Value(), Value::number(0)})}));
    scope_->declare("X_INDEX", Value::number(0));
    scope_->declare("X_FIL", Value::number(0));
    scope_->declare("REFUZ", Value::text("-"));
    scope_->declare("NRFER", Value::text("  "));
    definitions::selectDataFile(1);
    ASSERT_TRUE(startup::Y_USEALIAS({"tfl", "cmps", "cmpf", "j_"}, nullptr));
    startup::areas().select("j_");
    startup::areas().byAlias("j_")->goTop();
  }

  // The note as another program reads it.
  struct Note {
    std::string j02, memo;
    double j03 = 0;
    int nbUpd = 0;
    bool deleted = false;
  };
  std::vector<Note> notes() {
    std::vector<Note> out;
    std::unique_ptr<dbf::Table> t;
    EXPECT_TRUE(dbf::Table::Open(db() + "NOTE.DBF", {true, true}, &t).ok());
    if (!t) return out;
    for (std::uint32_t r = 1; r <= t->recCount(); ++r) {
      t->goTo(r);
      Note n;
      n.j02 = std::string(t->getString(t->fieldPos("SJ_02")));
      n.j03 = t->getNumber(t->fieldPos("SJ_03"));
      n.nbUpd = static_cast<int>(t->getNumber(t->fieldPos("NB_UPD")));
      n.deleted = t->deleted();
      (void)t->getMemo(t->fieldPos("SJ_05"), &n.memo);
      out.push_back(n);
    }
    EXPECT_TRUE(t->close().ok());
    return out;
  }
  bool journalLeft() { return std::filesystem::exists(db() + "JRN/JUR_B.JUR"); }
  // A record window typed as a user would: the condition field J_02, then
  // the memo J_05 opened with Enter, its text replaced, Ctrl W.
  void typeRecord(const std::string& memo, const std::string& condition = "B ") {
    keys({condition, key::kEnter, key::kCtrlY, memo, key::kCtrlW});
  }
};

TEST_F(DataFilesTest, TheFormulaIsTheFirstWhoseSelectorBeginsWithTheConditionValue) {
  rt::xpr::PrivateScope s;
  datafiles::declareFieldVars(s);
  datafiles::salInit();
  // The selectors are A, AB and ~ in this order; the condition field is 2 wide.
  const struct {
    const char* value;
    double expected;
  } cases[] = {{"AB", 2}, {"A ", 1}, {"X ", 3}};
  for (const auto& c : cases) {
    datafiles::setFieldVar("J_02", Value::text(c.value));
    datafiles::salCalc1("C", "");
    Value v = datafiles::fieldVar("J_03");
    ASSERT_TRUE(v.isNumber()) << c.value;
    EXPECT_EQ(v.num(), c.expected) << c.value;
  }
}

TEST_F(DataFilesTest, NilResultsFallBackToTheInitialValueThenToTheEmptyValue) {
  rt::xpr::PrivateScope s;
  datafiles::declareFieldVars(s);
  datafiles::salInit();
  EXPECT_EQ(datafiles::fieldVar("J_04").num(), 7);  // the initial-value formula
  datafiles::setFieldVar("J_02", Value::text("B "));
  datafiles::setFieldVar("J_04", Value::number(99));
  datafiles::setFieldVar("J_07", Value::number(99));
  datafiles::salCalc1("C", "");
  EXPECT_EQ(datafiles::fieldVar("J_04").num(), 7);  // NIL: the initial value
  EXPECT_EQ(datafiles::fieldVar("J_07").num(), 0);  // NIL and no initial formula: 0
  EXPECT_EQ(datafiles::recordMessages(true), "");
  // Calculating from the last field calculates nothing.
  datafiles::setFieldVar("J_07", Value::number(99));
  datafiles::salCalc1("C", "J_07");
  EXPECT_EQ(datafiles::fieldVar("J_07").num(), 99);
}

TEST_F(DataFilesTest, RecordMessagesLevelsAndTheMissingFormulaMark) {
  rt::xpr::PrivateScope s;
  datafiles::declareFieldVars(s);
  datafiles::salInit();
  datafiles::setFieldVar("J_02", Value::text("A "));  // J_04 has only the selector B
  datafiles::salCalc1("C", "");
  EXPECT_EQ(datafiles::recordMessages(true), "*** J_04 fara frm. de calcul adecvat");
  datafiles::setFieldVar("J_02", Value::text("B "));
  datafiles::salCalc1("C", "");
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {{"lipsa data", "*** lipsa data"}, {"*atentie", "*atentie"}, {"**grav", "**grav"}, {"", ""}};
  for (const auto& c : cases) {
    datafiles::setFieldVar("J_Z1", Value::text(c.text));
    EXPECT_EQ(datafiles::recordMessages(false), c.shown) << c.text;
  }
  EXPECT_TRUE(rt::xpr::evaluateText("NIVEL_ERR(1, '*atentie')").logical());
  EXPECT_FALSE(rt::xpr::evaluateText("NIVEL_ERR(3, '**grav')").logical());
}

TEST_F(DataFilesTest, AListBuiltBeforeAnotherStationRebuiltTheTableIsBuiltAgain) {
  Value list = datafiles::currentFields();
  ASSERT_FALSE(list.arr()->empty());
  // The list as another station's rebuild left it stale: a column elsewhere.
  Value stale = Value::array(*list.arr());
  (*(*stale.arr())[0].arr())[definitions::kFdColumn - 1] = Value::number(99);
  Value entry = definitions::dataFileEntry(1);
  (*entry.arr())[definitions::kDfFieldList - 1] = stale;
  Value again = datafiles::currentFields();
  EXPECT_EQ(datafiles::fdNum((*again.arr())[0], definitions::kFdColumn), 1);
}

// Both stations type into the record window: the condition "B " (which has
// a formula for every field), then the memo's text. The other station saves
// while this one has the record on its form (F8 there).
TEST_F(DataFilesTest, TheSecondStationsSaveOfTheSameRecordIsRefused) {
  int other = -1;
  ui::setGlobalKey(ui::newKey(Value::number(key::kF8), Value::text(""),
                              Value::block(rt::xpr::makeNativeBlock([this, &other](std::span<const Value>) {
                                other = inOtherStation([this] {
                                  ui::setGlobalKey(ui::newKey(Value::number(key::kF8), Value::text(""), Value()));
                                  if (!startup::Y_USEALIAS({"tfl", "cmps", "cmpf", "j_"}, nullptr)) return 2;
                                  definitions::resetFieldList(true);
                                  definitions::selectDataFile(1);
                                  startup::areas().select("j_");
                                  startup::areas().byAlias("j_")->goTop();
                                  typeRecord("doi");
                                  datafiles::salEdit(1, "01", "");
                                  return notes()[0].memo == "doi" ? 0 : 3;
                                });
                                typeRecord("unu");  // this station goes on
                                return Value();
                              }))));
  keys({key::kF8});
  datafiles::salEdit(1, "01", "");
  EXPECT_EQ(other, 0);
  std::vector<Note> n = notes();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].memo, "doi");
  EXPECT_EQ(n[0].nbUpd, 5);
  std::vector<std::string> m = messages();
  EXPECT_NE(std::find(m.begin(), m.end(), "*** Modificari de alt utilizator. MODIFICARE ABANDONATA !"), m.end())
      << ::testing::PrintToString(m);
  EXPECT_EQ(backend_->pendingEvents(), 0u);
}

// The record window "Cu control" refuses in its trigger when X_SUBOPER is
// REFUZ; the record is typed into the real form each time.
TEST_F(DataFilesTest, ATriggerRefusingBeforeOrAfterTheChangeLeavesTheRecordAsItWas) {
  for (const char* point : {"<", ">"}) {
    rt::xpr::assignVariable("REFUZ", Value::text(point));
    typeRecord("text nou");
    try {
      datafiles::salEdit(1, "03", "");
    } catch (const startup::ProgramEnd& e) {
      FAIL() << "ended: " << out_;
    }
    std::vector<Note> n = notes();
    ASSERT_EQ(n.size(), 1u) << point;
    EXPECT_EQ(n[0].j02, "A ") << point;
    EXPECT_EQ(n[0].memo, "text vechi") << point;
    EXPECT_EQ(n[0].nbUpd, 4) << point;
    EXPECT_FALSE(journalLeft()) << point;
    EXPECT_EQ(backend_->pendingEvents(), 0u) << point;
  }
  // Refused after an addition: the appended record goes again.
  rt::xpr::assignVariable("REFUZ", Value::text(">"));
  keys({"0002"});
  typeRecord("noua");
  datafiles::salAdd(1, "03", "");
  EXPECT_EQ(backend_->pendingEvents(), 0u);
  std::vector<Note> n = notes();
  ASSERT_EQ(n.size(), 2u);
  EXPECT_TRUE(n[1].deleted);
  // Accepted at both points: written with the counter moved on.
  rt::xpr::assignVariable("REFUZ", Value::text("-"));
  startup::areas().byAlias("j_")->goTo(1);
  typeRecord("text nou");
  datafiles::salEdit(1, "03", "");
  n = notes();
  EXPECT_EQ(n[0].memo, "text nou");
  EXPECT_EQ(n[0].nbUpd, 5);
  EXPECT_FALSE(journalLeft());
}

TEST_F(DataFilesTest, TheBrowseShowsTheFilesColumnsUnderItsOperations) {
  std::string screen;
  try {
    screen = screenWhile([] { rt::xpr::evaluateText("OP_SAL()"); }, 300);
  } catch (const startup::ProgramEnd&) {
    FAIL() << out_;
  }
  EXPECT_NE(screen.find("Note / Toate"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Vizual."), std::string::npos) << screen;
  EXPECT_NE(screen.find("0001"), std::string::npos) << screen;
}

TEST_F(DataFilesTest, PicturesFollowTheFieldsTypeWidthAndTheColumnsWidth) {
  auto row = [](const char* type, int width, int dec) {
    Value r = Value::array(rt::xpr::ValueVector(definitions::kFdSlotCount));
    (*r.arr())[definitions::kFdType - 1] = Value::text(type);
    (*r.arr())[definitions::kFdWidth - 1] = Value::number(width);
    (*r.arr())[definitions::kFdDecimals - 1] = Value::number(dec);
    return r;
  };
  const struct {
    const char* type;
    int width, dec;
    const char* mode;
    int shown;
    const char* picture;
  } cases[] = {
      {"N", 8, 2, "3", 8, "99999.99"},   {"N", 8, 2, "5", 12, "999999999.99"}, {"N", 12, 0, "3", 8, "@S8 999999999999"},
      {"C", 6, 0, "3", 4, "@S4 !!!!!!"}, {"C", 6, 0, "2", 6, "!!!!!!"},        {"T", 5, 0, "3", 10, "@x XXXXX"},
      {"D", 10, 0, "3", 10, "@D"}};
  for (const auto& c : cases)
    EXPECT_EQ(datafiles::fieldPicture(row(c.type, c.width, c.dec), c.mode, c.shown), c.picture)
        << c.type << c.width << " " << c.mode;
}

TEST_F(DataFilesTest, LookupsAnswerFromTheCurrentRecordOrASeekAndSayWhy) {
  Value name, nb, msg = Value::array({Value::text("")});
  EXPECT_TRUE(datafiles::lookupData("J_", Value::text("0001"), &name, &nb, &msg));
  EXPECT_EQ(nb.num(), 4);
  EXPECT_EQ(msg.arr()->front().str(), "Nota EXISTENTA in Note !");
  EXPECT_FALSE(datafiles::lookupData("J_", Value::text("0009"), &name, &nb, &msg));
  EXPECT_EQ(nb.num(), 0);
  EXPECT_EQ(msg.arr()->front().str(), "Nota INEXISTENTA in Note !");
  EXPECT_EQ(startup::areas().byAlias("j_")->recNo(), 1u);  // back on its record
  // A cross-file read of a formula: the column of the record found by the key.
  Value v = datafiles::crossFileRead("J_", "'0001'", "SJ_03");
  ASSERT_TRUE(v.isNumber());
  EXPECT_EQ(v.num(), 5);
  EXPECT_TRUE(datafiles::crossFileRead("J_", "'0001'", "SJ_XX").isNil());
}

TEST_F(DataFilesTest, APickListTypesTheKeyOfItsHelpWindowIntoTheField) {
  backend_->pushKey(rt::term::key::kEnter, 200);
  EXPECT_TRUE(datafiles::pickList("J_", {}, {}, {}, Value::logical(false), {}, true));
  std::string typed;
  auto& con = rt::term::console();
  ASSERT_EQ(con.nextKey(), rt::term::key::kCtrlY);
  (void)con.inkey(0.01);
  while (con.nextKey() > 0) typed += static_cast<char>(con.inkey(0.01));
  EXPECT_EQ(typed, "0001A ");  // the key expression J_01+J_02 of the help window
  // Esc chooses nothing.
  backend_->pushKey(rt::term::key::kEsc, 200);
  EXPECT_FALSE(datafiles::pickList("J_", {}, {}, {}, Value::logical(false), {}, true));
}

TEST_F(DataFilesTest, TheFormFillsTheFirstColumnThenTheSecondAndLeavesTheRestOut) {
  // 12 rows: the form has 6 rows per column (rows 1 to 10, less 3).
  auto b = std::make_unique<rt::term::HeadlessBackend>(12, 80);
  rt::term::installConsole(std::make_unique<rt::term::Console>(std::move(b)));
  rt::xpr::PrivateScope s;
  datafiles::declareFieldVars(s);
  s.declare("X_OPER", Value::text("E"));
  datafiles::salInit();
  datafiles::RecordWindow rw = datafiles::readRecordWindow("02");
  EXPECT_EQ(rw.plainFields, 14);
  Value form = datafiles::salGets(rw, "");
  std::vector<std::string> placed;
  for (const Value& item : *ui::el(form, entry::kGWItems).arr())
    if (entry::GetObject* g = entry::asGet(item))
      placed.push_back(rt::xpr::upperAscii(g->name) + "@" + std::to_string(g->row) + "," + std::to_string(g->col));
  // Six rows a column; J_15 and J_Z1 find no place.
  const std::vector<std::string> expected{"J_01@0,23", "J_02@1,23", "J_03@2,23", "J_04@3,23", "J_07@4,23", "J_08@5,23",
                                          "J_09@0,62", "J_10@1,62", "J_11@2,62", "J_12@3,62", "J_13@4,62", "J_14@5,62"};
  EXPECT_EQ(placed, expected);
}

TEST_F(DataFilesTest, PagingTheViewSkipsTheRecordsItsWindowsFilterLeavesOut) {
  dbf::Table* t = startup::areas().byAlias("j_");
  for (const char* kind : {"B ", "A "}) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->putString(t->fieldPos("SJ_02"), kind).ok());
  }
  ASSERT_TRUE(t->flush().ok());
  t->setOrder(0);
  t->goTop();
  // The view is paged when it comes from the file's browse.
  rt::xpr::PrivateScope s;
  auto& con = rt::term::console();
  Value w = entry::newFileWindow(Value::text("-"), Value::number(6), Value::number(0), Value::number(con.maxRow() - 1),
                                 Value::number(con.maxCol()), {}, Value::text("FILE"), Value::array(),
                                 Value::array({Value::text("j_"), Value::number(1), Value::number(1), {}}));
  s.declare("X_WFILE", w);
  const struct {
    std::vector<int> keys;
    std::uint32_t endsOn;
  } cases[] = {
      {{rt::term::key::kPgDn, rt::term::key::kEsc}, 3},  // record 2 is a B
      {{rt::term::key::kPgUp, rt::term::key::kEsc}, 1},
      {{rt::term::key::kPgDn, rt::term::key::kPgDn}, 3},  // no A after the last: the view ends there
  };
  for (const auto& c : cases) {
    for (int k : c.keys) backend_->pushKey(k, 50);
    datafiles::salView("04", "");
    EXPECT_EQ(t->recNo(), c.endsOn) << ::testing::PrintToString(c.keys);
  }
}

TEST_F(DataFilesTest, ThePassWritesEveryRecordAndShowsItsProgressFieldsAsItGoes) {
  Value w = ui::newMessage(Value::text("O"), {}, {}, Value::text("Note"), Value::text("*"),
                           Value::array(rt::xpr::ValueVector(6, Value::text(""))));
  ui::begWindow(w, {});
  dbf::Table* tfl = startup::areas().byAlias("tfl");
  tfl->setOrder(1);
  tfl->seek("J_101", false);
  ASSERT_TRUE(tfl->found());
  rt::xpr::ValueVector progress(8, Value::number(0));
  for (const Value& r : *datafiles::currentFields().arr())
    if (datafiles::fdCode(r) == "J_03") progress[2] = r;
  startup::areas().select("j_");
  ASSERT_TRUE(startup::Y_FILLOCK());  // as the operation takes it
  // In a batch run the records with messages are counted, not shown.
  rt::xpr::PrivateScope batch;
  batch.declare("APELBAT", Value::logical(true));
  batch.declare("APELBATERR", Value::array());
  try {
    EXPECT_TRUE(datafiles::salCalcN(Value::array(progress)));
  } catch (const startup::ProgramEnd&) {
    FAIL() << out_;
  }
  const std::string screen = backend_->screenText();
  ui::endWindow(w, {});
  // The record as it stood when the pass reached it; then its formula's value.
  EXPECT_NE(screen.find("J_03                :     5.00"), std::string::npos) << screen;
  std::vector<Note> n = notes();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].j03, 1);
  EXPECT_EQ(n[0].nbUpd, 5);
  // J_04 has no formula for the selector A: the record is counted.
  Value counted = *rt::xpr::findVariable("APELBATERR");
  ASSERT_EQ(counted.arr()->size(), 1u);
  EXPECT_EQ(counted.arr()->front().arr()->at(2).num(), 1);
}

TEST_F(DataFilesTest, AFileWithoutAHelpWindowGetsTheListTheSystemKnowsForIt) {
  ASSERT_TRUE(startup::Y_USEALIAS({"p_"}, nullptr));
  startup::areas().select("j_");
  // The partners: code, and the name joined with its continuation.
  std::string screen =
      screenWhile([] { EXPECT_FALSE(datafiles::pickList("P_", {}, {}, {}, Value::logical(false), {}, true)); });
  EXPECT_NE(screen.find("Denumire continuare"), std::string::npos) << screen;
  EXPECT_NE(screen.find("000001 Alfa SRL si fiii"), std::string::npos) << screen;
  backend_->pushKey(rt::term::key::kDown, 200);
  backend_->pushKey(rt::term::key::kEnter, 50);
  EXPECT_TRUE(datafiles::pickList("P_", {}, {}, {}, Value::logical(false), {}, true));
  std::string typed;
  auto& con = rt::term::console();
  ASSERT_EQ(con.nextKey(), rt::term::key::kCtrlY);
  (void)con.inkey(0.01);
  while (con.nextKey() > 0) typed += static_cast<char>(con.inkey(0.01));
  EXPECT_EQ(typed, "000002");
  // A code the system has no list for gives nothing.
  EXPECT_FALSE(datafiles::pickList("J_", {}, {}, {}, Value::logical(false), Value::text("09"), true));
  EXPECT_EQ(startup::areas().alias(startup::areas().selected()), "J_");  // the caller's area back
}

TEST_F(DataFilesTest, ALookupFieldHelpsAndChecksWithTheFileItNames) {
  ASSERT_TRUE(startup::Y_USEALIAS({"p_"}, nullptr));
  startup::areas().select("j_");
  Value partner, section;
  for (const Value& r : *datafiles::currentFields().arr()) {
    if (datafiles::fdCode(r) == "J_16") partner = r;
    if (datafiles::fdCode(r) == "J_17") section = r;
  }
  ASSERT_TRUE(partner.isArray() && section.isArray());
  rt::xpr::PrivateScope s;
  datafiles::declareFieldVars(s);
  // The partner must exist among the partners; an empty one is left alone.
  Value check = datafiles::lookupCheck(partner, "J_16");
  const struct {
    const char* value;
    bool accepted;
  } cases[] = {{"000002", true}, {"000009", false}, {"      ", true}};
  for (const auto& c : cases) {
    datafiles::setFieldVar("J_16", Value::text(c.value));
    EXPECT_EQ(rt::xpr::evalBlock(check).logical(), c.accepted) << c.value;
  }
  EXPECT_EQ(startup::areas().alias(startup::areas().selected()), "J_");
  // A section is answered by the application's hook.
  EXPECT_TRUE(datafiles::fieldF1(section, true).isBlock());
  EXPECT_TRUE(datafiles::lookupCheck(section, "J_17").isBlock());
  EXPECT_FALSE(datafiles::fieldF2(section, true).isBlock());
  // The partners have two help windows: F2 offers them, in the browse too.
  std::string menu = screenWhile([&] { rt::xpr::evalBlock(datafiles::fieldF2(partner, false)); });
  EXPECT_NE(menu.find("Ferestre de ajutor"), std::string::npos) << menu;
  EXPECT_NE(menu.find("Dupa nume"), std::string::npos) << menu;
  rt::xpr::ValueVector cols;
  std::string ff, fv;
  datafiles::buildColumns("01", &cols, false, &ff, &fv);
  bool withF2 = false;
  for (const Value& c : cols)
    if (ui::el(c, entry::kCExtra).isBlock()) withF2 = ui::el(c, entry::kCF1Block).isBlock();
  EXPECT_TRUE(withF2);
}

// The checks and lists of the record form by their names, as stored
// formulas and validations call them: a partner's code must exist among the
// partners, except in the partners' own form, where it must be new.
TEST_F(DataFilesTest, TheFormsChecksAndListsAnswerByName) {
  ASSERT_TRUE(startup::Y_USEALIAS({"p_"}, nullptr));
  startup::areas().select("j_");
  const struct {
    const char* call;
    bool accepted;
  } cases[] = {
      {"VF_SAL_P_('J_','000002')", true}, {"VF_SAL_P_('J_','000009')", false}, {"VF_SAL_P_('P_','000002')", false},
      {"VF_SAL_P_('P_','000009')", true}, {"VF_SAL_P_('J_','      ')", true},  {"VF_SAL_XX('P_','000001')", true},
      {"VF_SAL_XX('J_','0009')", false},  {"VF_SAL_XX('J_','0001')", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::xpr::evaluateText(c.call).logical(), c.accepted) << c.call;
    // The file being worked on stays on its record, its area selected.
    EXPECT_EQ(startup::areas().byAlias("j_")->recNo(), 1u) << c.call;
    EXPECT_EQ(startup::areas().alias(startup::areas().selected()), "J_") << c.call;
  }
  // The partners' list from a form: the chosen code is typed in, then Enter.
  backend_->pushKey(rt::term::key::kDown, 200);
  backend_->pushKey(rt::term::key::kEnter, 50);
  EXPECT_TRUE(rt::xpr::evaluateText("HLP_SAL_P_('J_','')").logical());
  std::string typed;
  auto& con = rt::term::console();
  ASSERT_EQ(con.nextKey(), rt::term::key::kCtrlY);
  (void)con.inkey(0.01);
  while (con.nextKey() > 0) typed += static_cast<char>(con.inkey(0.01));
  EXPECT_EQ(typed, "000002");
  backend_->pushKey(rt::term::key::kEsc, 200);
  EXPECT_FALSE(rt::xpr::evaluateText("HLP_SAL_XX('J_','')").logical());
  EXPECT_EQ(startup::areas().byAlias("j_")->recNo(), 1u);
}

// An error-mark column shows "?" on a record with a message; its F1 offers
// the two states.
TEST_F(DataFilesTest, AnErrorMarkColumnOffersTheRecordsStatesOnF1) {
  rt::xpr::ValueVector cols;
  std::string ff, fv;
  datafiles::buildColumns("02", &cols, false, &ff, &fv);
  Value mark;
  std::string headings;
  for (const Value& c : cols) {
    headings += "[" + ui::elText(c, entry::kCHeading) + "]";
    if (ui::elText(c, entry::kCHeading) == "?") mark = c;
  }
  ASSERT_TRUE(mark.isArray()) << headings;
  dbf::Table* t = startup::areas().byAlias("j_");
  ASSERT_TRUE(startup::Y_FILLOCK());
  ASSERT_TRUE(t->putString(t->fieldPos("SJ_Z1"), "Suma negativa").ok());
  EXPECT_EQ(rt::xpr::evalBlock(ui::el(mark, entry::kCValue)).str(), "?");
  ASSERT_TRUE(t->putString(t->fieldPos("SJ_Z1"), "").ok());
  EXPECT_EQ(rt::xpr::evalBlock(ui::el(mark, entry::kCValue)).str(), " ");
  const Value f1 = ui::el(mark, entry::kCF1Block);
  ASSERT_TRUE(f1.isBlock());
  std::string screen = screenWhile([&] { rt::xpr::evalBlock(f1, rt::xpr::ValueVector{mark}); });
  EXPECT_NE(screen.find("Stare articol"), std::string::npos) << screen;
  EXPECT_NE(screen.find("?   - eronat"), std::string::npos) << screen;
  EXPECT_NE(screen.find("' ' - corect"), std::string::npos) << screen;
}

// On the form, F2 opens the help windows of the file the field under the
// cursor looks up, and F10 the operations offered on the form's record.
TEST_F(DataFilesTest, TheFormsF2AndF10OfferTheFieldsHelpWindowsAndTheRecordsOperations) {
  ASSERT_TRUE(startup::Y_USEALIAS({"p_"}, nullptr));
  startup::areas().select("j_");
  rt::xpr::PrivateScope s;
  datafiles::declareFieldVars(s);
  s.declare("X_OPER", Value::text("E"));
  datafiles::salInit();
  Value form = datafiles::salGets(datafiles::readRecordWindow("04"), "");  // the partner's code alone
  ui::begWindow(form, {});
  const struct {
    int key;
    std::vector<std::string> shown;
  } cases[] = {
      {rt::term::key::kF2, {"Ferestre de ajutor", "Dupa cod", "Dupa nume"}},
      {rt::term::key::kF10, {"Operatii / Nota", "02 Marcare nota"}},
  };
  for (const auto& c : cases) {
    backend_->pushKey(c.key, 100);
    const std::string screen = screenWhile([&] {
      backend_->pushKey(rt::term::key::kEsc, 100);  // then the form
      entry::read(form);
    });
    for (const std::string& text : c.shown) EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
    // The operation not offered on a form stays off its menu.
    EXPECT_EQ(screen.find("Recalcul"), std::string::npos) << screen;
  }
  ui::endWindow(form, {});
}

// The terms' list: its window and columns; a chosen term is typed with a
// blank after it, replacing the field's text (Ctrl Y) unless it goes into a
// formula at the cursor; the terms' table stays where it stood.
TEST_F(DataFilesTest, TheTermsListShowsTheTermsAndTypesTheChosenOne) {
  ASSERT_TRUE(startup::Y_USEALIAS({"n8"}, nullptr));
  startup::areas().select("j_");
  dbf::Table* n8 = startup::areas().byAlias("n8");
  n8->goTo(3);
  const std::string screen =
      screenWhile([] { EXPECT_FALSE(rt::xpr::evaluateText("HLP_N8(5, 2, 15, .F.)").logical()); });
  for (const char* text : {"Termeni / Termeni formule", "Grupa", "Termen", "Denumire", "N8X1", "Termen doi"})
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  EXPECT_EQ(screen.find("0001"), std::string::npos) << "the hidden number column\n" << screen;
  auto& con = rt::term::console();
  const struct {
    const char* call;
    std::vector<int> typed;
  } cases[] = {
      {"HLP_N8(5, 2, 15, .T.)", {rt::term::key::kCtrlY, 'N', '8', 'X', '2', ' ', rt::term::key::kEnter}},
      {"HLP_N8(5, 2, 15, .F.)", {rt::term::key::kCtrlY, 'N', '8', 'X', '2', ' '}},
      {"HLP_N8(5, 2, 15)", {'N', '8', 'X', '2', ' '}},
  };
  for (const auto& c : cases) {
    backend_->pushKey(rt::term::key::kHome, 200);
    backend_->pushKey(rt::term::key::kDown, 50);
    backend_->pushKey(rt::term::key::kEnter, 50);
    EXPECT_TRUE(rt::xpr::evaluateText(c.call).logical()) << c.call;
    std::vector<int> typed;
    while (con.nextKey() != 0) typed.push_back(con.inkey(0.01));
    EXPECT_EQ(typed, c.typed) << c.call;
    EXPECT_EQ(n8->recNo(), 3u) << c.call;
    EXPECT_EQ(startup::areas().alias(startup::areas().selected()), "J_") << c.call;
  }
  // The form's check of a term: a scan for the beginning of a term.
  EXPECT_TRUE(rt::xpr::evaluateText("VF_SAL_N8('N8X')").logical());
  EXPECT_FALSE(rt::xpr::evaluateText("VF_SAL_N8('N9')").logical());
}

}  // namespace

// A delimited export whose translation writes the note (the memo field)
// out, on a note whose memo block lies past the end of the memo file: the
// export stops with the field and the record named and leaves no file; it
// never writes the note as an empty one.
TEST_F(DataFilesTest, ADelimitedExportStopsAtANoteItCannotRead) {
  starttest::writeParamText(db(), "[EXPORT_DEL]\nTIP_M = \"'<'+RTRIM(ValCimp)+'>'\"\n");
  const std::vector<Value> del{Value(), Value(), Value::text("DEL"), Value(), Value()};
  ASSERT_TRUE(rt::xpr::callFunction("OPEXPORT", del).logical());
  const std::string file = db() + "NOTEEXT.TXT";
  {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("<text vechi>"), std::string::npos) << text;
  }
  std::filesystem::remove(file);
  // The memo's block number points far past the memo file's end.
  startup::areas().closeArea(startup::slotOf("j_"));
  {
    std::unique_ptr<dbf::Table> t;
    ASSERT_TRUE(dbf::Table::Open(db() + "NOTE.DBF", {false, false}, &t).ok());
    t->goTo(1);
    ASSERT_TRUE(t->putRaw(t->fieldPos("SJ_05"), "     99999").ok());
    ASSERT_TRUE(t->close().ok());
  }
  ASSERT_TRUE(startup::Y_USEALIAS({"j_"}, nullptr));
  startup::areas().select("j_");
  ui::resetMessages();
  ASSERT_TRUE(rt::xpr::callFunction("OPEXPORT", del).logical());
  const std::vector<std::string> shown = messages();
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.back().find("Cimpul J_05 al articolului 1 nu poate fi citit"), std::string::npos) << shown.back();
  EXPECT_FALSE(std::filesystem::exists(file));
}
