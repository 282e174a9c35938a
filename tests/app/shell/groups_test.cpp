// Groups, their period set-up and situations on a small situation database
// made from the demo's layouts: the date rules of a set-up line and the set-up
// form's checks of each line, a set-up save that deletes only its own group's
// data rows, the situation form's checks and the copy of a situation with its
// rows, the refusals and the row deletion of a situation's delete, the
// export-letter check, the "Operatii" pull-down and the label check against
// title rows. The forms are read by the real reader from typed keys.
#include <fstream>
#include "app/shell/grsdrec.hpp"
#include "app/shell/grsirec.hpp"
#include "app/shell/sitbrec.hpp"
#include "app/shell/sitdb_fixture.hpp"
#include "entry/getsys.hpp"
#include "runtime/xpr/dates.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"

namespace {

using namespace sitdb;
namespace key = rt::term::key;

std::string cell(const std::string& title, const std::string& meta, const std::string& period) {
  std::string c = title;
  c.resize(160, ' ');
  std::string m = meta;
  m.resize(20, ' ');
  std::string p = period;
  p.resize(20, ' ');
  return c + m + p;
}

class GroupsTest : public SituationDbTest {
 protected:
  void SetUp() override {
    auto entry = catalogueEntry;
    startWith({entry("grsd", "GRUPDEF", "COD"), entry("grsi", "GRUPINT", "COD"), entry("sitb", "SITDEF", "COD"),
               entry("drdb", "RINDEF", "CODS+CODR+TIP"), entry("corb", "CORDEF", "CODS+CODC"),
               entry("rndb", "RINDAT", "CODS+CODR"),
               Record{{"ALIAS", "gcmd"}, {"NAME", "GCMD"}, {"USER", "Comenzi generale"}, {"OPEN", "B"}}},
              [this] {
                makeTables();
                setCommands({});
              });
  }

  // The general commands of the database: {code, name}, each open for every
  // application, with no text.
  void setCommands(const std::vector<std::pair<std::string, std::string>>& list) {
    const std::string file = db() + "GCMD.DBF";
    ASSERT_TRUE(rt::dbf::Table::Create(file, testsupport::demoFields("GCMD")).ok());
    std::unique_ptr<rt::dbf::Table> t;
    rt::dbf::OpenOptions o;
    o.shared = false;
    ASSERT_TRUE(rt::dbf::Table::Open(file, o, &t).ok());
    for (const auto& [code, name] : list) {
      ASSERT_TRUE(t->appendBlank().ok());
      EXPECT_TRUE(t->putString(t->fieldPos("COD"), code).ok());
      EXPECT_TRUE(t->putString(t->fieldPos("NUME"), name).ok());
      EXPECT_TRUE(t->putLogical(t->fieldPos("DESCH"), true).ok());
    }
    EXPECT_TRUE(t->close().ok());
  }

  void makeTables() {
    makeDemoTable("GRUPDEF", {{{"COD", "A"}, {"DENUMIRE", "Anuale"}, {"CP01", "Luna"}, {"CP02", "An"}, {"NB_UPD", "3"}},
                              {{"COD", "B"}, {"DENUMIRE", "Bilant"}, {"CP01", "Inceput an"}}});
    makeDemoTable("GRUPINT", {});
    makeDemoTable("SITDEF", {{{"COD", "A001"}, {"DENUM", "Cu rinduri"}, {"VEXP", "L"}, {"NB_UPD", "4"}},
                             {{"COD", "A002"}, {"DENUM", "Vecina"}, {"VEXP", "XL"}},
                             {{"COD", "A003"}, {"DENUM", "Cu corelatii"}},
                             {{"COD", "A004"}, {"DENUM", "Cu date"}},
                             {{"COD", "B001"}, {"DENUM", "Alt grup"}, {"VEXP", "Q"}}});
    std::vector<Record> rows;
    rows.push_back({{"CODS", "A001"},
                    {"CODR", "0000"},
                    {"TIP", " "},
                    {"TITLU", "Antet"},
                    {"C01", cell("Sold", "N 152", "Luna")},
                    {"NB_UPD", "9"}});
    for (int r = 1; r < kManyRows; ++r) {
      char code[8];
      std::snprintf(code, sizeof code, "%04d", r * 10);
      rows.push_back({{"CODS", "A001"},
                      {"CODR", code},
                      {"TIP", "D"},
                      {"TITLU", "Rind " + std::string(code)},
                      {"C01", "sid 4111"},
                      {"PRIM", "0"},
                      {"NB_UPD", "9"}});
    }
    // A data row whose formula happens to hold a label's text where a title keeps its period.
    rows.push_back({{"CODS", "A002"}, {"CODR", "0010"}, {"TIP", "D"}, {"C01", cell("x", "", "An")}});
    makeDemoTable("RINDEF", rows);
    makeDemoTable("CORDEF", {{{"CODS", "A003"}, {"CODC", "C001"}, {"ST", "rd 0010"}}});
    makeDemoTable("RINDAT", {{{"CODS", "A004"}, {"CODR", "0010"}},
                             {{"CODS", "A005"}, {"CODR", "0010"}},
                             {{"CODS", "B001"}, {"CODR", "0010"}},
                             {{"CODS", "B001"}, {"CODR", "0020"}}});
  }

  // Keys (code or CP852 text) of the records of a table that are not deleted.
  std::vector<std::string> liveKeys(const std::string& file, const std::string& field) {
    std::vector<std::string> out;
    for (const Rec& r : fileRecords(file, field, ""))
      if (!r.deleted) out.push_back(r.key);
    return out;
  }

  static constexpr int kManyRows = 40;
};

TEST_F(GroupsTest, DateRulesOfASetUpLine) {
  auto d = [](int y, int m, int day) { return rt::xpr::julianFromCivil(y, m, day); };
  struct Case {
    std::int32_t start, end;
    const char* startError;
    const char* endError;
    const char* periodError;
  };
  const char* none = "";
  for (const Case& c : {
           Case{d(2021, 3, 15), d(2021, 3, 31), "Data de inceput nu este pima zi din luna !", none, none},
           Case{d(2021, 3, 1), d(2021, 3, 31), none, none, none},
           Case{d(2021, 3, 1), d(2021, 4, 30), none, none, none},
           Case{d(2021, 3, 1), d(2021, 3, 1), none, none, none},
           Case{d(2021, 12, 1), d(2022, 1, 31), none, none,
                "Inceput perioada si sfirsit perioada trebuie sa fie in acelasi an !"},
           Case{d(2021, 3, 1), d(2021, 4, 1), none, none, "Data de sfarsit nu este ultima zi din luna !"},
           Case{d(2021, 5, 1), d(2021, 3, 31), none, none, "Inceput perioada > sfarsit perioada !"},
           Case{d(2021, 3, 1), d(2021, 3, 20), none, "Data de sfirsit nu este prima sau ultima zi din luna !",
                "Data de sfarsit nu este ultima zi din luna !"},
           Case{d(2024, 2, 1), d(2024, 2, 29), none, none, none},
           Case{0, 0, none, "Data eronata !", none},
       }) {
    std::string label = rt::xpr::dateToSortable(c.start) + "-" + rt::xpr::dateToSortable(c.end);
    EXPECT_EQ(app::startDateError(c.start), c.startError) << label;
    EXPECT_EQ(app::endDateError(c.end), c.endError) << label;
    EXPECT_EQ(app::periodError(c.start, c.end), c.periodError) << label;
  }
}

// An accounting path that is well formed but names no database is kept, with
// a warning that names the directory the extraction would look in.
TEST_F(GroupsTest, AccountingPathWithoutADatabaseIsWarnedAbout) {
  std::filesystem::create_directories(db() + "CONTAB/2021");
  std::filesystem::create_directories(db() + "GOL");
  std::ofstream(db() + "CONTAB/2021/FILES.DBF") << "";
  struct {
    std::string path;
    std::string warning;
  } cases[] = {
      {"", ""},
      {"CONTAB/2021", ""},
      {db() + "CONTAB/2021", ""},
      {"CONTAB/2022", "Catalog inexistent: " + db() + "CONTAB/2022/ !"},
      {"GOL", "Fisierul FILES.DBF negasit in: " + db() + "GOL/"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::accountingPathWarning(c.path), c.warning) << c.path;
}

// A typed accounting path whose leading %NAME% the environment lacks is a
// wrong path: the form refuses it, and the run goes on.
TEST_F(GroupsTest, AccountingPathNamingAMissingVariableIsRefused) {
  std::filesystem::create_directories(db() + "CONTAB/2021");
  std::ofstream(db() + "CONTAB/2021/FILES.DBF") << "";
  struct {
    const char* path;
    bool valid;
  } cases[] = {{"CONTAB/2021", true}, {"%YTAV_NU_EXISTA_DELOC%/CONTAB", false}};
  for (const auto& c : cases) {
    rt::xpr::PrivateScope scope;
    scope.declare("GRSI_P", Value::array({Value::text(c.path)}));
    Value ok;
    ASSERT_NO_THROW(ok = rt::xpr::callFunction("VALPATH", std::vector<Value>{Value::number(1)})) << c.path;
    EXPECT_EQ(ok.isLogical() && ok.logical(), c.valid) << c.path;
  }
}

// On a 25-row terminal twelve label lines fit under the headings: a group
// whose highest label is the 13th is refused before its form is drawn.
TEST_F(GroupsTest, SetUpOfAGroupWithMoreLabelsThanRowsIsRefused) {
  ASSERT_TRUE(startup::Y_USEALIAS({"grsd", "grsi"}, nullptr));
  ASSERT_EQ(rt::term::console().maxRow(), 24);
  openAndSeek("grsd", "A");
  rt::dbf::Table* grsd = startup::areas().byAlias("grsd");
  ASSERT_TRUE(grsd->lockRecord());
  ASSERT_TRUE(grsd->putString(grsd->fieldPos("CP13"), "Trimestrul IV").ok());
  ASSERT_TRUE(grsd->unlock().ok());
  bool formShown = false;
  formAction() = [&] {
    formShown = true;
    return false;
  };
  backend_->pushKey(key::kLeft, 50);
  backend_->pushKey(key::kEnter, 10);
  EXPECT_TRUE(app::initGroup());
  EXPECT_FALSE(formShown);
  EXPECT_EQ(messages(), std::vector<std::string>{"*** Marimea ferestrei nu este suficient de mare !"});
  EXPECT_TRUE(liveKeys("GRUPINT.DBF", "COD").empty());
}

// The set-up is typed into its form: the situations' period (and, the first
// time, each line), then Ctrl W and "D" to the save question.
TEST_F(GroupsTest, SetUpSaveDeletesOnlyItsGroupsDataRows) {
  std::filesystem::create_directories(db() + "CONTAB/2021");
  std::ofstream(db() + "CONTAB/2021/FILES.DBF") << "";
  ASSERT_TRUE(startup::Y_USEALIAS({"grsd", "grsi"}, nullptr));
  // First set-up (an addition), then a second one (an edit).
  for (int round = 0; round < 2; ++round) {
    openAndSeek("grsd", "A");
    // The question window clears the type-ahead when it opens: the keys come
    // later; "D" answers "Salvati ?".
    backend_->pushKey(key::kLeft, 50);
    backend_->pushKey(key::kEnter, 10);
    keys({key::kCtrlY, "Martie 2021"});
    // The addition asks every line: its dates and accounting database.
    if (round == 0)
      keys({key::kEnter, "01032021", "31032021", "CONTAB/2021", key::kEnter, "01012021", "31122021", "CONTAB/2021",
            key::kEnter});
    keys({key::kCtrlW});
    backend_->pushKey('D', 10);
    EXPECT_TRUE(app::initGroup());
    EXPECT_EQ(backend_->pendingEvents(), 0u) << round;
    EXPECT_EQ(liveKeys("RINDAT.DBF", "CODS"), (std::vector<std::string>{"B001", "B001"})) << round;
    EXPECT_EQ(liveKeys("GRUPINT.DBF", "COD"), std::vector<std::string>{"A"}) << round;
    // Another computation of group A before the next set-up (through the index).
    Value save = Value::array();
    ASSERT_TRUE(startup::Y_USEALIAS({"rndb"}, save.arr()));
    rt::dbf::Table* t = startup::areas().byAlias("rndb");
    ASSERT_TRUE(t->lockFile());
    EXPECT_TRUE(t->appendBlank().ok());
    EXPECT_TRUE(t->putString(t->fieldPos("CODS"), "A002").ok());
    EXPECT_TRUE(t->commit().ok());
    EXPECT_TRUE(t->unlock().ok());
    startup::Y_CLOSEALIAS({}, save.arr());
  }
  for (const Rec& r : fileRecords("GRUPINT.DBF", "COD", "CP_S")) EXPECT_EQ(r.name, "Martie 2021");
  EXPECT_EQ(fileRecords("GRUPINT.DBF", "COD", "")[0].nbUpd, 1);  // added with 0, then edited once
  EXPECT_TRUE(messages().empty());
}

// A set-up line typed into the form is checked as each field is left: the
// start date, the end date, the two together, the accounting path. Group A
// has two labels, so two lines; dates are typed dd/mm/yyyy.
TEST_F(GroupsTest, SetUpFormChecksEachLineAsItIsLeft) {
  ASSERT_TRUE(startup::Y_USEALIAS({"grsd", "grsi"}, nullptr));
  struct Case {
    std::vector<Stroke> line;  // from the line's start date on
    const char* refusal;
  };
  const Case cases[] = {
      {{"15032021"}, "Data de inceput nu este pima zi din luna !"},
      {{"01032021", "20032021"}, "Data de sfirsit nu este prima sau ultima zi din luna !"},
      {{"01122021", "31012022", key::kEnter}, "Inceput perioada si sfirsit perioada trebuie sa fie in acelasi an !"},
      {{"01052021", "31032021", key::kEnter}, "Inceput perioada > sfarsit perioada !"},
      {{"01032021", "31032021", "%YTAV_NU_EXISTA_DELOC%/CONTAB", key::kEnter}, "Cale de acces incorecta !"},
  };
  for (const Case& c : cases) {
    ui::resetMessages();
    openAndSeek("grsd", "A");
    backend_->pushKey(key::kLeft, 50);
    backend_->pushKey(key::kEnter, 10);
    keys({key::kEnter});  // past the situations' period
    keys(c.line);
    keys({key::kEsc});
    EXPECT_TRUE(app::initGroup());
    const std::vector<std::string> shown = messages();
    ASSERT_FALSE(shown.empty()) << c.refusal;
    EXPECT_EQ(shown.front(), std::string("*** ") + c.refusal);
    EXPECT_EQ(shown.back(), "*   ESC apasat => Abandon") << c.refusal;
    EXPECT_EQ(backend_->pendingEvents(), 0u) << c.refusal;
  }
  EXPECT_TRUE(liveKeys("GRUPINT.DBF", "COD").empty());
}

// The copy is made from the situation form: the new code typed, the unit
// and its factor (an addition fills every field), Ctrl W.
TEST_F(GroupsTest, CopyOfASituationCopiesAllItsRowsWithCountersZero) {
  setCommands({{"VEXP_L", "Bilant XML"}});  // the letter the copied situation carries
  ASSERT_TRUE(startup::Y_USEALIAS({"drdb", "grsd"}, nullptr));
  openAndSeek("sitb", "A001");
  keys({"A005", key::kEnter, key::kEnter, "lei", key::kEnter, "1", key::kCtrlW});
  tables::recordAdd(def("sitb"), "o");
  EXPECT_EQ(backend_->pendingEvents(), 0u);
  int copied = 0, kept = 0;
  for (const Rec& r : fileRecords("RINDEF.DBF", "CODS", "")) {
    if (r.deleted) continue;
    if (r.key == "A005") {
      ++copied;
      EXPECT_EQ(r.nbUpd, 0);
    } else if (r.key == "A001") {
      ++kept;
      EXPECT_EQ(r.nbUpd, 9);
    }
  }
  EXPECT_EQ(copied, kManyRows);
  EXPECT_EQ(kept, kManyRows);
  auto sits = fileRecords("SITDEF.DBF", "COD", "DENUM");
  ASSERT_EQ(sits.back().key, "A005");
  EXPECT_EQ(sits.back().name, "Cu rinduri");
  EXPECT_EQ(sits.back().nbUpd, 0);
  // Nothing of the old situation's correlations or data rows goes with it.
  EXPECT_EQ(liveKeys("CORDEF.DBF", "CODS"), std::vector<std::string>{"A003"});
}

TEST_F(GroupsTest, SituationDeleteRefusalsAndRows) {
  struct Case {
    const char* code;
    const char* refusal;  // "" when deleted
  };
  for (const Case& c : {Case{"A004", "*** Situatia contine date extrase. STERGERE ABANDONATA !"},
                        Case{"A003", "*** Situatie existenta in Corelatii. STERGERE ABANDONATA !"}, Case{"A001", ""}}) {
    ui::resetMessages();
    backend_->pushText("D");
    backend_->pushKey(key::kEnter);
    openAndSeek("sitb", c.code);
    EXPECT_TRUE(rt::xpr::evaluateText(std::string("OP_SITB('D')")).logical());
    auto live = liveKeys("SITDEF.DBF", "COD");
    bool present = std::find(live.begin(), live.end(), c.code) != live.end();
    EXPECT_EQ(present, *c.refusal != 0) << c.code;
    EXPECT_EQ(messages(), *c.refusal ? std::vector<std::string>{c.refusal} : std::vector<std::string>{}) << c.code;
  }
  // The deleted situation's rows went; the rows of the situation after it stayed.
  auto rows = liveKeys("RINDEF.DBF", "CODS");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "A001"), 0);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "A002"), 1);
}

TEST_F(GroupsTest, ExportLettersNameExistingCommands) {
  setCommands({{"VEXP_A", "Export A"}});
  struct Case {
    const char* letters;
    const char* error;
  };
  for (const Case& c : {Case{"A", ""}, Case{"A B", "Operatie inexistenta: B !"},
                        Case{"BC", "Operatii inexistente: B,C !"}, Case{"", ""}})
    EXPECT_EQ(app::exportLettersError(c.letters), c.error) << c.letters;
}

TEST_F(GroupsTest, OperationsPulldownOffersTheGroupsExportCommands) {
  ASSERT_TRUE(startup::Y_USEALIAS({"grsd", "sitb"}, nullptr));
  auto captions = [](const Value& items) {
    std::vector<std::string> out;
    for (const Value& i : *items.arr()) out.push_back(ui::elText(i, ui::kPCaption));
    return out;
  };
  Value bar = Value::array({ui::newBCmd(Value::text("1"), {}, {}, {}), ui::newBCmd(Value::text("2"), {}, {}, {}),
                            ui::newBCmd(Value::text("3"), {}, {}, {}), ui::newBCmd(Value::text("4"), {}, {}, {})});
  // Group A's situations carry L and X (and B001 of group B carries Q).
  setCommands({{"E01", "Utilitar"},
               {"VEXP_L", "Bilant XML"},
               {"VEXP_Q", "Alt grup"},
               {"VEXP_X", "<ascuns>"},
               {"VEXP_Z", "Nefolosit"}});
  openAndSeek("grsd", "A");
  Value items = Value::array();
  EXPECT_TRUE(app::buildOperationsPulldown(items, bar));
  EXPECT_EQ(captions(items), (std::vector<std::string>{"Utilitar", std::string(10, '\xC4'), "Bilant XML"}));
  EXPECT_TRUE(ui::el((*bar.arr())[3], ui::kBAction).isArray());

  // No "E" command and no export letters: the item only beeps.
  setCommands({});
  openAndSeek("grsd", "B");
  EXPECT_TRUE(app::buildOperationsPulldown(items, bar));
  EXPECT_TRUE(items.arr()->empty());
  EXPECT_TRUE(ui::el((*bar.arr())[3], ui::kBAction).isBlock());
}

// The labels are typed into the group's form (name, then one line per
// label); a label a title row's column names cannot change.
TEST_F(GroupsTest, LabelBoundByATitleRowCannotChange) {
  ASSERT_TRUE(startup::Y_USEALIAS({"grsd", "drdb"}, nullptr));
  struct Case {
    int i;
    std::vector<Stroke> typed;
    const char* error;
  };
  const Case cases[] = {
      {1, {"Luna noua", key::kEnter}, "Referit din descrierile de rinduri. Nu poate fi modificat !"},
      {1, {key::kCtrlY, key::kEnter}, "Referit din descrierile de rinduri. Nu poate fi modificat !"},
      {2, {"Anul", key::kEnter}, ""},       // only a data row holds "An" there
      {3, {"Trimestru", key::kEnter}, ""},  // filling an empty label
      {3, {"An", key::kEnter}, "Perioada existenta !"},
  };
  for (const Case& c : cases) {
    ui::resetMessages();
    openAndSeek("grsd", "A");
    enters(c.i);  // past the name and the labels before
    keys(c.typed);
    keys({key::kEsc});
    tables::recordEdit(def("grsd"));
    std::vector<std::string> shown;
    if (*c.error) shown.push_back(std::string("*** ") + c.error);
    shown.push_back("*   ESC apasat => Abandon");
    EXPECT_EQ(messages(), shown) << c.i << " " << c.error;
    EXPECT_EQ(backend_->pendingEvents(), 0u);
  }
  EXPECT_EQ(fileRecords("GRUPDEF.DBF", "COD", "")[0].nbUpd, 3) << "nothing written";
}

// The situation form checks its fields as they are left: the code (its
// group must exist, the situation must not), the export letters; an
// accepted one is added.
TEST_F(GroupsTest, SituationFormChecksItsFields) {
  setCommands({{"VEXP_A", "Export A"}});
  ASSERT_TRUE(startup::Y_USEALIAS({"drdb", "grsd"}, nullptr));
  struct Case {
    std::vector<Stroke> typed;
    const char* refusal;
  };
  const Case cases[] = {
      {{key::kEnter}, "Cod vid !"},
      {{"Z001"}, "Z - grupa de situatii inexistenta !"},
      {{"A002"}, "Situatie EXISTENTA !"},
      {{"A009", "Noua", key::kEnter, "AB", key::kEnter}, "Operatie inexistenta: B !"},
  };
  for (const Case& c : cases) {
    ui::resetMessages();
    openAndSeek("sitb", "A001");
    keys(c.typed);
    keys({key::kEsc});
    tables::recordAdd(def("sitb"), "");
    EXPECT_EQ(messages(), (std::vector<std::string>{std::string("*** ") + c.refusal, "*   ESC apasat => Abandon"}))
        << c.refusal;
    EXPECT_EQ(backend_->pendingEvents(), 0u);
  }
  EXPECT_EQ(liveKeys("SITDEF.DBF", "COD"), (std::vector<std::string>{"A001", "A002", "A003", "A004", "B001"}));
  openAndSeek("sitb", "A001");
  keys({"A009", "Noua", key::kEnter, "A", key::kEnter, "lei", key::kEnter, "1", key::kCtrlW});
  tables::recordAdd(def("sitb"), "");
  EXPECT_EQ(backend_->pendingEvents(), 0u);
  auto sits = fileRecords("SITDEF.DBF", "COD", "DENUM");
  ASSERT_EQ(sits.back().key, "A009");
  EXPECT_EQ(sits.back().name, "Noua");
}

}  // namespace
