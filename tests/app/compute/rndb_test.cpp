// The data window of a situation on the headless console (its bar, the
// value columns under the title rows' headings, the error list shown after
// an extraction), the record form's edit with the counter check, the period
// of a cell for user programs, the opening of a period's accounting
// database and the situation structure in memory.
#include "app/compute/corerr.hpp"
#include "app/shell/drdblib.hpp"
#include "app/compute/extrag.hpp"
#include "app/compute/openfdb.hpp"
#include "app/compute/rndb.hpp"
#include "app/formula/contop.hpp"
#include "print/precords.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/dates.hpp"
#include "compute_fixture.hpp"

namespace {

using rt::xpr::Value;
namespace key = rt::term::key;

class DataWindowTest : public computetest::ComputeWorld {
 protected:
  void SetUp() override {
    World::SetUp();
    build(computetest::situations(), computetest::rows(), computetest::kAccounting);
    // The list window that stands in for the text viewer (other tests of
    // this program register a viewer of their own by the same name).
    editors::setViewerStandIn([](const std::string& name, const Value& title, int, int, const std::string&) {
      std::ifstream in(name, std::ios::binary);
      app::showErrorListLines(title.str(), std::string(std::istreambuf_iterator<char>(in), {}));
      return Value::logical(true);
    });
  }
  // F9 takes a picture of the screen while a window waits.
  std::string& snapshotOnF9() {
    static std::string screen;
    screen.clear();
    ui::setGlobalKey(ui::newKey(Value::number(key::kF9), Value::text(""),
                                Value::block(rt::xpr::makeNativeBlock([this](std::span<const Value>) {
                                  rt::term::console().refresh();
                                  screen = backend_->screenText();
                                  return Value();
                                }))));
    return screen;
  }
  void extract(const std::string& sit) {
    chooseSituation(sit);
    confirmYes();
    backend_->pushKey(key::kEsc, 500);  // leaves the error list shown at the end
    app::RNDB_EXTRAGERE();
  }
  void setGroupPeriod(const std::string& start, const std::string& end) {
    rt::dbf::Table* grsi = startup::areas().byAlias("grsi");
    ASSERT_TRUE(grsi->lockRecord());
    EXPECT_TRUE(grsi->putDate(grsi->fieldPos("DI02"), start.empty() ? 0 : rt::xpr::dateFromSortable(start)).ok());
    EXPECT_TRUE(grsi->putDate(grsi->fieldPos("DS02"), end.empty() ? 0 : rt::xpr::dateFromSortable(end)).ok());
    EXPECT_TRUE(grsi->unlock().ok());
  }
};

TEST_F(DataWindowTest, ShowsTheComputedCellsUnderTheColumnHeadings) {
  chooseSituation("T002");  // another situation's rows stay out of the window (no error list)
  confirmYes();
  ASSERT_TRUE(app::RNDB_EXTRAGERE());
  extract("T001");
  std::string& screen = snapshotOnF9();
  // The bar steps the browse while it waits: the picture once it is painted.
  backend_->pushKey(key::kF9, 500);
  backend_->pushKey(key::kEsc, 100);
  app::OP_RNDB(Value());
  for (const char* text : {"T001-Situatie test", "Fereastra", "Golire", "Extragere", "Operatii", "Verificare",
                           "Listare", "Esc-revenire", "Rind", "Inceput an", "Sfirsit", "Calcul", "1000.00", "880.00",
                           "150.00", "1001.00", "0090"})
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  EXPECT_EQ(screen.find("0000"), std::string::npos) << "a title row has no record\n" << screen;
  EXPECT_EQ(screen.find("1235"), std::string::npos) << screen;
}

TEST_F(DataWindowTest, ResultFlagListFiltersTheFlagColumn) {
  extract("T001");
  std::string& screen = snapshotOnF9();
  static std::string list;
  list.clear();
  // Rind, Titlu, the first value column, its flag column; F1 lists the flags.
  for (int i = 0; i < 3; ++i) backend_->pushKey(key::kCtrlRight, i == 0 ? 500 : 100);
  backend_->pushKey(key::kF1, 100);
  backend_->pushKey(key::kF2, 300);
  backend_->pushKey(key::kDown, 100);
  backend_->pushKey(key::kDown, 100);
  backend_->pushKey(key::kEnter, 100);  // " ?  - eroare la evaluarea formulei"
  backend_->pushKey(key::kF9, 500);
  backend_->pushKey(key::kEsc, 100);
  ui::setGlobalKey(ui::newKey(Value::number(key::kF2), Value::text(""),
                              Value::block(rt::xpr::makeNativeBlock([this](std::span<const Value>) {
                                rt::term::console().refresh();
                                list = backend_->screenText();
                                return Value();
                              }))));
  app::OP_RNDB(Value());
  for (const char* line : {"Tip rezultat", "' ' - corect", " !  - incert", " ?  - eroare la evaluarea formulei",
                           " M  - rind derivat, modificabil manual"})
    EXPECT_NE(list.find(line), std::string::npos) << line << "\n" << list;
  // Only the row whose first cell failed (sfd 40: a group account) stays.
  EXPECT_NE(screen.find("0030"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("0010"), std::string::npos) << screen;
}

TEST_F(DataWindowTest, FereastraSwitchesToTheTitleColumnSet) {
  extract("T001");
  std::string& screen = snapshotOnF9();
  // From "Extragere " two to the left is "Fereastra "; its first line is "  Titlu".
  backend_->pushKey(key::kLeft, 500);
  backend_->pushKey(key::kLeft);
  backend_->pushKey(key::kEnter);
  backend_->pushKey(key::kEnter, 100);
  backend_->pushKey(key::kF9, 500);
  backend_->pushKey(key::kEsc, 100);
  app::OP_RNDB(Value());
  for (const char* text : {"Rind 0010", "Rind 0090", "Titlu"})
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  EXPECT_EQ(screen.find("1000.00"), std::string::npos) << screen;
}

TEST_F(DataWindowTest, ListingTheErrorListGoesThroughThePrintDialog) {
  // The user sends the listing to disk.
  std::vector<Value> jobs;
  print::setDialogStandIn([&jobs](const Value& job) {
    jobs.push_back(job);
    print::el(job, print::kPFlags) = Value::text("D");
    return true;
  });
  extract("T001");
  app::COREXTR_LIST(1);
  ASSERT_EQ(jobs.size(), 1u);
  const Value& o = jobs[0];
  EXPECT_EQ(ui::el(o, print::kPCode).str(), "LERR");
  EXPECT_EQ(ui::el(o, print::kPName).str(), "Erori de extragere");
  EXPECT_EQ(ui::el(o, print::kPHeader).str(), "YTAVRIN");  // the program's code out of Y_APPLIDNT
  EXPECT_EQ(ui::el(o, print::kPWidth).num(), 150);
  std::string printed = fileText(db() + "LST/LERR.LST");
  EXPECT_NE(printed.find("CONT FARA FUNCTIE: 40"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Numar erori de extragere: 3"), std::string::npos) << printed;
}

TEST_F(DataWindowTest, ErrorListIsShownAfterAnExtractionThatFoundErrors) {
  chooseSituation("T001");
  std::string& screen = snapshotOnF9();
  confirmYes();
  backend_->pushKey(key::kF9, 500);
  backend_->pushKey(key::kEsc, 600);
  app::RNDB_EXTRAGERE();
  EXPECT_NE(screen.find("Erori de extragere"), std::string::npos) << screen;
  EXPECT_NE(screen.find("CONT FARA FUNCTIE: 40"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Numar erori de extragere: 3"), std::string::npos) << screen;
  // F5 a second time while a view is open does nothing.
  rt::xpr::assignVariable("X_ACTCOR", Value::logical(true));
  app::COREXTR_VIZ(1);
  EXPECT_EQ(backend_->pendingEvents(), 0u);
}

std::string snapshot;
Value takeSnapshot(rt::xpr::Args&) {
  rt::term::console().refresh();
  snapshot = static_cast<rt::term::HeadlessBackend&>(rt::term::console().backend()).screenText();
  return Value::number(7);
}

TEST_F(DataWindowTest, ProgressWindowShowsTheSituationRowAndColumn) {
  rt::xpr::overrideFunction("SNAPSHOT", takeSnapshot);
  chooseSituation("T005");
  confirmYes();
  app::RNDB_EXTRAGERE();
  for (const char* text : {"EXTRAGERE", "Situatie: T005 --> Cu instantaneu", "Rind:     0020", "Coloana:  2",
                           "Nr. erori de extragere: 0"})
    EXPECT_NE(snapshot.find(text), std::string::npos) << text << "\n" << snapshot;
  EXPECT_EQ(fileRow("T005", "0020").cells[1], "7");
}

TEST_F(DataWindowTest, EditKeepsTheTypedCellAndMarksItByHand) {
  extract("T001");
  ASSERT_TRUE(lookup("rndb", "T0010090"));
  ASSERT_TRUE(rt::xpr::hasFunction("GETNEW"));
  ASSERT_TRUE(rt::xpr::hasFunction("Y_NEWGETWINDOW"));
  // Columns 1 and 2 are extraction cells (editable), column 3 a derived cell typed "M".
  std::string& screen = snapshotOnF9();
  backend_->pushKey(key::kF9, 10);
  backend_->pushKey(key::kEnter, 10);
  backend_->pushKey(key::kEnter);
  backend_->pushText("55");
  backend_->pushKey(key::kF9);
  backend_->pushKey(535);  // Ctrl W accepts the form
  app::RNDB_EDIT("");
  EXPECT_NE(screen.find("MODIFICARE RIND T001-Situatie test"), std::string::npos) << screen;
  Row r = fileRow("T001", "0090");
  EXPECT_EQ(r.cells[2], "55.00");
  EXPECT_EQ(r.tr.substr(0, 3), "  M");
  EXPECT_EQ(r.rot.substr(0, 6), "      ");
}

TEST_F(DataWindowTest, PeriodOfACell) {
  struct {
    Value position;
    bool ok;
    const char* message;
    const char* period;
  } cases[] = {
      {Value::text("T00100100"), false, "Parametru eronat scod !", ""},
      {Value::number(1), false, "Parametru eronat scod !", ""},
      {Value::text("T001001016"), false, "Parametru eronat scod !", ""},
      {Value::text("X001001001"), false, "Grupa de situatii X nu este selectata !", ""},
      {Value::text("T001001002"), true, "", "Sfirsit"},
      {Value::text("T001009001"), true, "", "Inceput an"},
  };
  // The group of the first character must be the chosen one: T is not.
  ASSERT_TRUE(startup::areas().byAlias("grsd")->lockRecord());
  EXPECT_TRUE(startup::areas().byAlias("grsd")->putString(1, "T").ok());
  EXPECT_TRUE(startup::areas().byAlias("grsd")->unlock().ok());
  for (const auto& c : cases) {
    std::string period, path, message;
    std::int32_t start = 0, end = 0;
    EXPECT_EQ(app::RNDB_PERIOADA(c.position, &period, &start, &end, &path, &message), c.ok) << message;
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(period, c.period);
    if (c.ok) { EXPECT_EQ(startup::detail_trim(path), "CONTAB"); }
  }
}

TEST_F(DataWindowTest, OpeningChecksThePeriodAndTheDatabaseYear) {
  rt::xpr::PrivateScope scope;
  scope.declare("FSTR", Value::text(""));
  scope.declare("I_ERR", Value::number(0));
  struct {
    const char* start;
    const char* end;
    bool ok;
    const char* message;
  } cases[] = {
      {"20240101", "20240331", true, ""},
      {"20240201", "20240331", true, ""},
      {"20240102", "20240331", false, "Perioada: Sfirsit: eroare la definirea perioadei !"},
      {"20240101", "20240330", false, "Perioada: Sfirsit: eroare la definirea perioadei !"},
      {"20240401", "20240401", true, ""},
      {"20240401", "20240331", false, "Perioada: Sfirsit: eroare la definirea perioadei !"},
      {"20231201", "20240131", false, "Perioada: Sfirsit: eroare la definirea perioadei !"},
      {"20230101", "20231231", false, "Perioada: Sfirsit. An BD 2024 != an perioada 2023 !"},
      {"", "", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + "-" + c.end);
    setGroupPeriod(c.start, c.end);
    rt::xpr::assignVariable("FSTR", Value::text(""));
    std::string path;
    EXPECT_EQ(app::OPEN_FDB("Sfirsit", false, &path), c.ok);
    std::string list = rt::xpr::findVariable("FSTR")->str();
    if (*c.message) EXPECT_NE(list.find(c.message), std::string::npos) << list;
    else EXPECT_EQ(list, "");
    const bool opened = startup::areas().areaOf("cont") > 0;
    EXPECT_EQ(opened, c.ok && *c.start) << "tables open only after a good opening with dates";
    if (opened) { EXPECT_GE(startup::areas().areaOf("acm"), 201); }
  }
  EXPECT_FALSE(app::OPEN_FDB("Nicio perioada", false, nullptr));
  EXPECT_NE(rt::xpr::findVariable("FSTR")->str().find("Perioada inexistenta: Nicio perioada !"), std::string::npos);
  app::closePeriodTables(startup::areas());
}

// The extraction and the cell help open a period from the group's periods as
// read once (when the group was chosen), not from whatever record grsd and
// grsi stand on when the title cell comes; scripts' OPEN_FDB still reads the
// current records.
TEST_F(DataWindowTest, OpeningFromTheGroupPeriodsNeedsNoCurrentGroupRecord) {
  rt::xpr::PrivateScope scope;
  scope.declare("FSTR", Value::text(""));
  scope.declare("I_ERR", Value::number(0));
  scope.declare("FIL_CONT");
  const app::GroupPeriods read =
      app::readGroupPeriods(startup::areas().byAlias("grsd"), startup::areas().byAlias("grsi"));
  ASSERT_EQ(read.slots.size(), 15u);
  EXPECT_EQ(read.group, "B");
  ASSERT_NE(read.find("Sfirsit  "), nullptr);
  EXPECT_EQ(read.find("Sfirsit  "), &read.slots[1]);
  EXPECT_EQ(read.find(""), nullptr) << "an empty label names no slot, though slots 3-15 have none";
  EXPECT_EQ(read.slots[1].start, rt::xpr::dateFromSortable("20240101"));
  EXPECT_EQ(read.slots[1].end, rt::xpr::dateFromSortable("20240331"));
  EXPECT_EQ(startup::detail_trim(read.slots[1].directory), "CONTAB");

  // A period built by hand in a slot the group does not use, with both
  // tables past their last record.
  app::GroupPeriods periods;
  periods.group = "B";
  periods.slots.resize(15);
  periods.slots[6] = {"Iulie", rt::xpr::dateFromSortable("20240701"), rt::xpr::dateFromSortable("20240731"), "CONTAB"};
  for (const char* alias : {"grsd", "grsi"}) {
    rt::dbf::Table* t = startup::areas().byAlias(alias);
    t->goBottom();
    t->skip(1);
    ASSERT_TRUE(t->eof()) << alias;
  }
  std::string path;
  EXPECT_TRUE(app::OPEN_FDB(periods, "Iulie", false, &path)) << rt::xpr::findVariable("FSTR")->str();
  EXPECT_GE(startup::areas().areaOf("cont"), 201);
  EXPECT_NE(path.find("CONTAB"), std::string::npos) << path;
  const Value area = *rt::xpr::findVariable("FIL_CONT");
  EXPECT_TRUE(area.isNumber() && rt::xpr::toInt(area.num()) == startup::areas().areaOf("cont"));

  // By name, with no group record current, no label is known: the tables
  // opened before are closed all the same.
  EXPECT_FALSE(app::OPEN_FDB("Iulie", false, nullptr));
  EXPECT_NE(rt::xpr::findVariable("FSTR")->str().find("Perioada inexistenta: Iulie !"), std::string::npos);
  EXPECT_EQ(startup::areas().areaOf("cont"), 0);

  // While a group is chosen its periods are the ones read then; afterwards
  // the current records count again.
  {
    app::ChosenGroupPeriods chosen(periods);
    EXPECT_NE(app::currentGroupPeriods().find("Iulie"), nullptr);
  }
  EXPECT_EQ(app::currentGroupPeriods().find("Iulie"), nullptr);
  EXPECT_EQ(app::currentGroupPeriods().group, "");
  app::closePeriodTables(startup::areas());
}

// The accounting catalogue names the chart's index as written in FILES.DBF:
// without an extension it is the .NTX file; one that cannot be opened is
// named in the error list, and so is a table that cannot be.
TEST_F(DataWindowTest, OpeningTakesIndexNamesWithoutExtensionAndNamesWhatDidNotOpen) {
  rt::xpr::PrivateScope scope;
  scope.declare("FSTR", Value::text(""));
  scope.declare("I_ERR", Value::number(0));
  setGroupPeriod("20240101", "20240331");
  const std::string files = (dir_.path() / "CONTAB" / "FILES.DBF").string();
  auto setEntry = [&](const char* alias, const char* field, const char* value) {
    std::unique_ptr<rt::dbf::Table> t;
    ASSERT_TRUE(rt::dbf::Table::Open(files, {.shared = false}, &t).ok());
    const int aliasPos = t->fieldPos("ALIAS"), pos = t->fieldPos(field);
    for (std::uint32_t n = 1; n <= t->recCount(); ++n) {
      t->goTo(n);
      if (startup::detail_trim(std::string(t->getString(aliasPos))) == alias) {
        ASSERT_TRUE(t->putString(pos, value).ok());
      }
    }
    ASSERT_TRUE(t->close().ok());
  };
  struct {
    const char* alias;
    const char* field;
    const char* value;
    bool ok;
    const char* named;
  } cases[] = {
      {"cont", "INDF1", "CONT", true, ""},
      {"cbal", "NAME", "NUEXISTA", false, "/CONTAB/NUEXISTA.DBF !"},
      {"cbal", "NAME", "CBAL", true, ""},
      {"cont", "INDF1", "LIPSA", false, "/CONTAB/LIPSA.NTX !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.alias) + " " + c.value);
    setEntry(c.alias, c.field, c.value);
    rt::xpr::assignVariable("FSTR", Value::text(""));
    EXPECT_EQ(app::OPEN_FDB("Sfirsit", false, nullptr), c.ok);
    std::string list = rt::xpr::findVariable("FSTR")->str();
    EXPECT_NE(list.find(c.named), std::string::npos) << list;
    app::closePeriodTables(startup::areas());
  }
}

TEST_F(DataWindowTest, CellHelpOpensTheChartOfAccountsOfTheColumnPeriod) {
  extract("T001");
  ASSERT_TRUE(lookup("rndb", "T0010010"));
  app::READ_DRDBSTR("T001");
  std::vector<std::string>& said = collectMessages();
  // The chart of accounts of the period is open while the help runs: its
  // browse names the period's folder and shows its accounts.
  std::string& screen = snapshotOnF9();
  backend_->pushKey(key::kF9, 500);
  backend_->pushKey(key::kEsc, 100);
  EXPECT_TRUE(app::HLPC(2, 0));
  EXPECT_EQ(backend_->pendingEvents(), 0u);
  EXPECT_NE(screen.find("Planul de conturi din: "), std::string::npos) << screen;
  EXPECT_NE(screen.find("/CONTAB"), std::string::npos) << screen;
  EXPECT_NE(screen.find("4111"), std::string::npos) << screen;
  EXPECT_EQ(startup::areas().areaOf("cont"), 0);  // closed after the help
  // A period without dates has no database: no browse waits for a key.
  screen.clear();
  setGroupPeriod("", "");
  EXPECT_TRUE(app::HLPC(2, 0));
  EXPECT_EQ(screen, "");
  EXPECT_EQ(said, std::vector<std::string>{"Perioada Sfirsit nu are baza de date asociata !"});
}

TEST_F(DataWindowTest, StructureInMemoryAndGoverningTitleRows) {
  app::READ_DRDBSTR("T001");
  Value s = *rt::xpr::findVariable("B_SITSTR");
  ASSERT_TRUE(s.isArray());
  const Value& rows = (*s.arr())[1];
  ASSERT_EQ(rows.arr()->size(), 10u);  // the title row and nine data rows
  const Value& title = (*(*rows.arr())[0].arr())[2];
  const Value& col1 = (*title.arr())[0];
  EXPECT_EQ((*col1.arr())[0].str(), "Inceput an");
  EXPECT_EQ((*col1.arr())[1].str(), "N");
  EXPECT_EQ((*col1.arr())[2].num(), 12);
  EXPECT_EQ((*col1.arr())[3].num(), 2);
  EXPECT_EQ((*col1.arr())[4].str(), "Inceput an");
  EXPECT_EQ((*(*title.arr())[3].arr())[4].str(), "");  // an unused column has an empty period
  const Value& host = (*(*(*rows.arr())[8].arr())[2].arr())[2];  // row 0080, column 3
  EXPECT_TRUE((*host.arr())[0].isBlock());
  EXPECT_EQ((*host.arr())[3].str(), "(CIT('T001', '0010', '1') * 2)");
  EXPECT_EQ((*host.arr())[2].str(), "1");

  struct {
    const char* sit;
    const char* row;
    bool found;
  } cases[] = {{"T001", "0050", true}, {"T001", "0000", true}, {"T002", "0010", true}, {"T002", "0000", true},
               {"T001", "9999", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(app::SR_TDRDB(c.sit, c.row), c.found) << c.sit << c.row;
    if (c.found) { EXPECT_EQ(std::string(startup::areas().byAlias("drdb")->getString(1)), c.sit) << c.row; }
  }
  EXPECT_EQ(app::DRDB_FLDNAME(7), "07");
  EXPECT_EQ(app::DRDB_FLDNAME(15), "15");
  EXPECT_EQ(app::GETTPOS("0050"), 1);
  EXPECT_EQ(app::GETTITLE(1), " Inceput an ");
  EXPECT_EQ(app::GETTITLE(4), "");
}

// The C++ modules read the typed copy; it is good only while B_SITSTR still
// holds the array made of it, so whatever empties or replaces the variable
// makes the next user load the rows again.
TEST_F(DataWindowTest, TypedStructureFollowsTheScriptVariable) {
  app::READ_DRDBSTR("T001");
  std::shared_ptr<const app::SitStructure> s = app::loadedSitStr();
  EXPECT_EQ(s->code, "T001");
  ASSERT_EQ(s->rows.size(), 10u);
  const app::SitRow& title = s->row(1);
  EXPECT_TRUE(title.isTitle());
  EXPECT_EQ(title.title(1).title, "Inceput an");
  EXPECT_EQ(title.title(1).kind, "N");
  EXPECT_EQ(title.title(1).width, 12);
  EXPECT_EQ(title.title(1).decimals, 2);
  EXPECT_EQ(title.title(1).period, "Inceput an");
  EXPECT_TRUE(title.cell(1).formula.isNil());  // a title row has no cells
  const app::DataCell& host = s->row(9).cell(3);  // row 0080, column 3
  EXPECT_TRUE(host.formula.isBlock());
  EXPECT_EQ(host.source, "(CIT('T001', '0010', '1') * 2)");
  EXPECT_EQ(host.prim, "1");
  EXPECT_TRUE(s->row(11).codr.empty());  // past the last row

  struct {
    const char* what;
    Value assigned;
  } cases[] = {
      {"emptied by a write", Value::array()},
      {"replaced by a script", Value::array({Value::text("T001"), Value::array()})},
      {"never loaded", Value::logical(false)},
  };
  for (const auto& c : cases) {
    app::READ_DRDBSTR("T001");
    ASSERT_TRUE(app::sitStrHolds("T001")) << c.what;
    rt::xpr::assignVariable("B_SITSTR", c.assigned);
    EXPECT_FALSE(app::sitStrHolds("T001")) << c.what;
    EXPECT_TRUE(app::loadedSitStr()->rows.empty()) << c.what;
    EXPECT_EQ(app::GETTPOS("0050"), 0) << c.what;
    app::ensureSitStr("T001");
    EXPECT_EQ(app::loadedSitStr()->rows.size(), 10u) << c.what;
  }

  // A caller walking the rows keeps them when another situation is loaded.
  app::READ_DRDBSTR("T001");
  std::shared_ptr<const app::SitStructure> held = app::loadedSitStr();
  app::READ_DRDBSTR("T002");
  EXPECT_EQ(held->code, "T001");
  EXPECT_EQ(held->rows.size(), 10u);
  EXPECT_EQ(app::loadedSitStr()->code, "T002");
  EXPECT_FALSE(app::sitStrHolds("T001"));
}

}  // namespace
