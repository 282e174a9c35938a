// The function library of stored formulas: years and months between dates,
// the fields of a text line, the term under a cursor as tables of cases;
// then, on the demo database, the EXT_ functions reading, adding and
// deleting partners from a note's formula (the table they opened closed at
// the operation's end), a fill of the notes from the partners that reuses
// the deleted notes before appending, and a list of the notes grouped by
// amount with running numbers restarting in every group, printed to a disk
// listing and compared with its golden text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "datafiles/datafiles_int.hpp"
#include "datafiles/extareas.hpp"
#include "datafiles/salsfn.hpp"
#include "print/print.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/netlib.hpp"
#include "startup/yvrmbeg.hpp"
#include "support/listing_text.hpp"
#include "tests/app/shell/demo_world.hpp"

namespace {

using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace dbf = rt::dbf;
namespace key = rt::term::key;

std::int32_t day(int y, int m, int d) { return rt::xpr::julianFromCivil(y, m, d); }

TEST(FormulaLibrary, YearsAndMonthsBetweenTwoDates) {
  struct Case {
    std::int32_t end, start;
    bool ok;
    int years;
    double months;
  };
  const Case cases[] = {
      {day(2024, 3, 15), day(2024, 1, 15), true, 0, 2.0},
      {day(2024, 2, 29), day(2024, 1, 31), true, 0, 1.0},
      // Borrowed from the years: February is before November.
      {day(2024, 2, 20), day(2023, 11, 10), true, 0, 3.0 + 20.0 / 29 + 20.0 / 30 - 1.0},
      // A whole number of years is whole years, not 12 months of the year before.
      {day(2025, 1, 1), day(2020, 1, 1), true, 5, 0.0},
      {day(2025, 3, 10), day(2020, 3, 15), true, 4, 11.0 + 26.0 / 31},
      {day(2024, 1, 14), day(2024, 1, 15), false, 0, 0.0},
      {rt::xpr::kEmptyDate, day(2024, 1, 15), false, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rt::xpr::dateToText(c.start) + " - " + rt::xpr::dateToText(c.end));
    int y = -1;
    double m = -1;
    EXPECT_EQ(datafiles::yearsAndMonths(c.end, c.start, &y, &m), c.ok);
    EXPECT_EQ(y, c.years);
    EXPECT_NEAR(m, c.months, 1e-9);
  }
}

TEST(FormulaLibrary, FieldsOfATextLine) {
  const Value semi = Value::text(";"), nil;
  auto n = [](double v) { return Value::number(v); };
  struct Case {
    const char* line;
    std::vector<std::array<Value, 3>> calls;
    std::vector<std::string> fields;
  };
  const std::vector<Case> cases = {
      {"a;b", {{semi, n(3), nil}}, {""}},
      {"a;b;c", {{semi, nil, nil}, {semi, nil, nil}, {semi, nil, nil}, {semi, nil, nil}}, {"a", "b", "c", ""}},
      // A numbered field starts again from the line's beginning.
      {"a;b;c", {{semi, nil, nil}, {semi, n(3), nil}, {semi, n(1), nil}}, {"a", "c", "a"}},
      {"abcdefgh", {{n(5), n(1), nil}, {n(5), nil, nil}, {n(5), nil, nil}}, {"abcde", "fgh", ""}},
      {"abcdefgh", {{n(3), n(4), nil}}, {"def"}},
      {"\"x;y\";\"z", {{semi, nil, Value::text("\"")}, {semi, nil, Value::text("\"")}}, {"\"x", "y\""}},
      {"\"x\";\"z", {{semi, nil, Value::text("\"")}, {semi, nil, Value::text("\"")}}, {"x", "\"z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Value got = datafiles::textFieldOfLine(c.line, c.calls);
    std::vector<std::string> fields;
    for (const Value& v : *got.arr()) fields.push_back(v.str());
    EXPECT_EQ(fields, c.fields);
  }
}

TEST(FormulaLibrary, TheTermUnderTheCursorOfAFormula) {
  struct Case {
    int cursor;
    const char* term;
  };
  // "A+N8X1*2": on the digit 1 of N8X1, on the "+" before it, on the "*"
  // after it, past the end.
  for (const Case& c : {Case{5, "N8X1"}, Case{2, "N8X1"}, Case{1, "N8X1"}, Case{6, "2"}, Case{0, "A"}, Case{8, ""}}) {
    SCOPED_TRACE(c.cursor);
    EXPECT_EQ(datafiles::termAt("A+N8X1*2", c.cursor), c.term);
  }
  EXPECT_TRUE(datafiles::isTermChar('/'));
  EXPECT_TRUE(datafiles::isTermChar(':'));
  EXPECT_FALSE(datafiles::isTermChar('*'));
}

// ---- On the demo database: the notes J_ (current) and the partners P_.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LibraryDemoTest : public apptest::DemoWorld {
 protected:
  void SetUp() override {
    DemoWorld::SetUp();
    scope_ = std::make_unique<rt::xpr::PrivateScope>();
    scope_->declare("X_FISIERE", Value::array({Value::array({Value::text("J_"), Value::text("Note"),
                                                             Value::text("Nota"), Value(), Value::number(0)})}));
    scope_->declare("X_INDEX", Value::number(0));
    scope_->declare("X_FIL", Value::number(0));
    scope_->declare("NUMEPERIOADA", Value::text("Decembrie 2025"));
  }
  void TearDown() override {
    datafiles::closeExtAreas();
    if (save_) startup::Y_CLOSEALIAS({}, save_);
    scope_.reset();
    DemoWorld::TearDown();
  }
  void open() {
    save_ = std::make_shared<ValueVector>();
    ASSERT_TRUE(startup::Y_USEALIAS({"comp"}, save_));
    rt::xpr::callFunction("BLD_XSOCOBJ");
    definitions::selectDataFile(1);
    ASSERT_TRUE(startup::Y_USEALIAS({"tfl", "cmps", "cmpf", "j_"}, save_));
    startup::areas().select("j_");
    startup::areas().byAlias("j_")->goTop();
  }
  // Changes fields of the records of a demo table found by a field's value
  // (before the run opens it).
  void change(const std::string& file, const std::string& field, const std::string& value,
              const std::vector<std::pair<std::string, std::string>>& to) {
    std::unique_ptr<dbf::Table> t;
    ASSERT_TRUE(dbf::Table::Open(db() + file, {false, false}, &t).ok());
    for (std::uint32_t r = 1; r <= t->recCount(); ++r) {
      t->goTo(r);
      if (rt::xpr::trimRight(std::string(t->getString(t->fieldPos(field)))) != value) continue;
      for (const auto& [f, v] : to) ASSERT_TRUE(t->putString(t->fieldPos(f), v).ok()) << f;
    }
    ASSERT_TRUE(t->close().ok());
  }
  // Notes appended through the index: number, subject, amount.
  void addNotes(const std::vector<std::tuple<std::string, std::string, double>>& notes) {
    std::unique_ptr<dbf::Table> t;
    ASSERT_TRUE(dbf::Table::Open(db() + "NOTE.DBF", {false, false}, &t).ok());
    ASSERT_TRUE(dbf::openIndex(*t, db() + "NOTE.NTX").ok());
    for (const auto& [nr, subject, amount] : notes) {
      ASSERT_TRUE(t->appendBlank().ok());
      ASSERT_TRUE(t->putString(t->fieldPos("SJ_01"), nr).ok());
      ASSERT_TRUE(t->putDate(t->fieldPos("SJ_02B"), day(2025, 12, 31)).ok());
      ASSERT_TRUE(t->putString(t->fieldPos("SJ_03"), subject).ok());
      ASSERT_TRUE(t->putNumber(t->fieldPos("SJ_04A"), amount).ok());
    }
    ASSERT_TRUE(t->close().ok());
  }
  // Each record of a table: its first field trimmed, "*" when deleted.
  std::vector<std::string> records(const std::string& file, const char* field) {
    std::vector<std::string> out;
    std::unique_ptr<dbf::Table> t;
    EXPECT_TRUE(dbf::Table::Open(db() + file, {true, true}, &t).ok());
    if (!t) return out;
    for (std::uint32_t r = 1; r <= t->recCount(); ++r) {
      t->goTo(r);
      out.push_back(rt::xpr::trimRight(std::string(t->getString(t->fieldPos(field)))) + (t->deleted() ? "*" : ""));
    }
    EXPECT_TRUE(t->close().ok());
    return out;
  }
  Value eval(const std::string& text) { return rt::xpr::evaluateText(text); }
  // Runs list 01 of the notes to the disk listing and gives its text.
  std::string printList01(bool controls) {
    for (int k : {key::kEsc, int('D'), int('I'), int('S'), int('C'), key::kEnter}) backend_->pushKey(k);
    try {
      EXPECT_TRUE(rt::xpr::callFunction("SAL_PRINT", ValueVector{Value::text("01")}).logical());
    } catch (const startup::ProgramEnd&) {
      ADD_FAILURE() << "ended: " << out_ << backend_->screenText();
    }
    const std::string date = rt::xpr::callFunction("DTOC", ValueVector{rt::xpr::callFunction("DATE")}).str();
    return testsupport::readableListing(readFile(db() + "LST/J_01.LST"), date, controls);
  }
  // The listing against its golden file (YTAV_UPDATE_GOLDEN=1 writes it).
  void expectGolden(const std::string& text, const std::string& name) {
    const std::string golden = std::string(YTAV_SOURCE_DIR) + "/tests/lib/datafiles/listings/" + name;
    if (const char* u = std::getenv("YTAV_UPDATE_GOLDEN"); u && std::string(u) == "1") {
      std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
      std::ofstream(golden, std::ios::binary) << text;
    }
    EXPECT_EQ(text, readFile(golden));
  }
  // Sets fields of the list rows of tfl that are not texts.
  void listRowNumbers(int nflut, bool ff1) {
    std::unique_ptr<dbf::Table> t;
    ASSERT_TRUE(dbf::Table::Open(db() + "TFL.DBF", {false, false}, &t).ok());
    for (std::uint32_t r = 1; r <= t->recCount(); ++r) {
      t->goTo(r);
      if (std::string(t->getString(t->fieldPos("TIP"))).rfind("LISTA", 0) != 0) continue;
      ASSERT_TRUE(t->putNumber(t->fieldPos("NFLUT"), nflut).ok());
      ASSERT_TRUE(t->putLogical(t->fieldPos("FF1"), ff1).ok());
    }
    ASSERT_TRUE(t->close().ok());
  }

  std::unique_ptr<rt::xpr::PrivateScope> scope_;
  std::shared_ptr<ValueVector> save_;
};

TEST_F(LibraryDemoTest, ExtFunctionsReadAddAndDeletePartnersAndTheOperationClosesTheirTable) {
  open();
  const int notes = startup::areas().selected();
  EXPECT_EQ(eval("EXT_CIT('p_', '\"000002\"', 'X_NUME', 'TRIM(SP_031)')").str(), "Transport Rapid SA");
  EXPECT_EQ(eval("X_NUME").str(), "Transport Rapid SA");
  // A condition: the first partner it holds for.
  EXPECT_EQ(eval("EXT_CIT('p_', 'SP_05 = \"Iasi\"', NIL, 'SP_01')").str(), "000003");
  EXPECT_TRUE(eval("EXT_EXISTA('p_', '\"000001\"')").logical());
  EXPECT_FALSE(eval("EXT_EXISTA('p_', '\"000009\"')").logical());
  // Values evaluated where the formula runs: the note's number.
  EXPECT_TRUE(eval("EXT_ADAUGA('p_', {{'SP_01', '\"00\"+SJ_01'}, {'SP_031', '\"Nou\"'}})").logical());
  EXPECT_EQ(startup::areas().selected(), notes);
  EXPECT_TRUE(eval("EXT_SCR('p_', '\"000001\"', 'SP_05', '\"Brasov\"')").logical());
  EXPECT_TRUE(eval("EXT_STERGERE('p_', '\"000002\"')").logical());
  EXPECT_FALSE(eval("EXT_STERGERE('p_', '\"000002\"')").logical());
  const int partners = startup::slotOf("p_");
  ASSERT_TRUE(startup::areas().used(partners));
  datafiles::closeExtAreas();
  EXPECT_FALSE(startup::areas().used(partners));
  EXPECT_EQ(records("PART.DBF", "SP_01"), (std::vector<std::string>{"000001", "000002*", "000003", "000001"}));
  EXPECT_EQ(records("PART.DBF", "SP_05"), (std::vector<std::string>{"Brasov", "Cluj-Napoca*", "Iasi", ""}));
}

TEST_F(LibraryDemoTest, ParameterFaultsEndTheRunWithTheirMessage) {
  open();
  struct Case {
    const char* call;
    const char* message;
  };
  for (const Case& c :
       {Case{"EXT_CIT('zz', '1', 'A', 'B')", "fisier inexistent zz"},
        Case{"EXT_CIT('p_', 5, 'A', 'B')", "parametru cheie/conditie din ext_cit() !"},
        Case{"EXT_CIT('p_', '\"000001\"', 5, 6)", "lista de parametri incorecta pentru functia ext_cit() !"},
        Case{"EXT_SCR('p_', '\"000001\"', 'NUEXISTA', '1')", "Cimpul NUEXISTA nu exista in fisierul"},
        Case{"TFLD(';')", "tFLD() nu este apelat din ext_fisT_adaugare()"}}) {
    SCOPED_TRACE(c.call);
    // Each case as a run of its own that has not shown its screen yet: the
    // message then goes to the standard output.
    startup::resetStartupState();
    out_.clear();
    EXPECT_THROW(eval(c.call), startup::ProgramEnd);
    EXPECT_NE(out_.find(c.message), std::string::npos) << out_;
  }
}

TEST_F(LibraryDemoTest, AFillOnASharedDatabaseReusesTheDeletedNotesBeforeAppending) {
  addNotes({{"0002", "A doua", 5}});
  open();
  EXPECT_TRUE(eval("EXT_FIS_ADAUGARE('p_', 'SP_05 <> \"Iasi\"', {{'J_03', 'SP_031'}, {'J_04A', '7'}})").logical());
  EXPECT_EQ(records("NOTE.DBF", "SJ_03"), (std::vector<std::string>{"Exemplu Comert SRL", "Transport Rapid SA"}));
  // Three partners: the third note is new.
  EXPECT_TRUE(eval("EXT_FIS_ADAUGARE('p_', '.T.', 'J_03', 'SP_01')").logical());
  EXPECT_EQ(records("NOTE.DBF", "SJ_03"), (std::vector<std::string>{"000001", "000002", "000003"}));
  // Without clearing, appended after them.
  EXPECT_TRUE(eval("EXT_FIS_ADAUGARE('p_', 'SP_01 = \"000003\"', 'J_03', '\"x\"', .F.)").logical());
  EXPECT_EQ(records("NOTE.DBF", "SJ_03"), (std::vector<std::string>{"000001", "000002", "000003", "x"}));
}

// A fill that empties the notes first while another station holds one of
// them: the clear is all or nothing, so no note is deleted and none added
// (a fill over a partial clear left the held note among the new ones), and
// the user is told why. Once the other station lets go the fill replaces
// them.
TEST_F(LibraryDemoTest, AFillDoesNotEmptyTheNotesAroundOneAnotherStationHolds) {
  addNotes({{"0002", "A doua", 5}});
  open();
  const std::vector<std::string> before = records("NOTE.DBF", "SJ_03");
  std::unique_ptr<dbf::Table> other;
  ASSERT_TRUE(dbf::Table::Open(db() + "NOTE.DBF", {true, false}, &other).ok());
  other->goTo(2);
  ASSERT_TRUE(other->lockRecord());
  const std::string fill = "EXT_FIS_ADAUGARE('p_', '.T.', 'J_03', 'SP_01')";
  // The lock waits, then asks: " Abandon " (twice at most: the clear, the fill).
  for (int i = 0; i < 2; ++i) {
    backend_->pushKey(key::kRight, 15000);
    backend_->pushKey(key::kEnter);
  }
  EXPECT_FALSE(eval(fill).logical());
  EXPECT_EQ(records("NOTE.DBF", "SJ_03"), before);
  Value shown = rt::xpr::callFunction("Y_MESBAT");
  ASSERT_TRUE(shown.isArray() && !shown.arr()->empty()) << backend_->screenText();
  EXPECT_NE(shown.arr()->back().str().find("este folosit de alta statie: nu a fost golit"), std::string::npos)
      << shown.arr()->back().str();
  ASSERT_TRUE(other->unlock().ok());
  other.reset();
  EXPECT_TRUE(eval(fill).logical());
  EXPECT_EQ(records("NOTE.DBF", "SJ_03"), (std::vector<std::string>{"000001", "000002", "000003"}));
}

TEST_F(LibraryDemoTest, AListGroupedByAmountNumbersTheNotesAfreshInEachGroup) {
  // List 01: number, running number (field 02, a column of the list only),
  // date, subject; grouped by the amount with its total.
  {
    std::unique_ptr<dbf::Table> t;
    ASSERT_TRUE(dbf::Table::Open(db() + "CMPS.DBF", {false, false}, &t).ok());
    ASSERT_TRUE(dbf::openIndex(*t, db() + "CMPS.NTX").ok());
    ASSERT_TRUE(t->appendBlank().ok());
    for (const auto& [f, v] : std::vector<std::pair<const char*, const char*>>{
             {"COMP", "J_02"}, {"DENUM", "Numar curent"}, {"TIP", "N"}, {"LL", "X"}, {"TL1", "Nr.crt"}})
      ASSERT_TRUE(t->putString(t->fieldPos(f), v).ok()) << f;
    ASSERT_TRUE(t->putNumber(t->fieldPos("LGE"), 4).ok());
    ASSERT_TRUE(t->putLogical(t->fieldPos("DESCH"), true).ok());
    ASSERT_TRUE(t->close().ok());
  }
  change("CMPS.DBF", "COMP", "J_04A", {{"LL", "T"}, {"TL1", "Suma"}});
  change("TFL.DBF", "TIP", "LISTA", {{"GR1", "J_04A"}, {"OPER1", "\" - note\""}});
  addNotes(
      {{"0002", "Plata furnizori", 100}, {"0003", "Inventar", 0}, {"0004", "Avans", 100}, {"0005", "Salarii", 100}});
  open();
  expectGolden(printList01(true), "J_01.txt");
  // The temporary index of the groups is gone, the notes in their order again.
  EXPECT_FALSE(std::filesystem::exists(db() + "TMP/MAN" + startup::Y_STATID() + ".NTX"));
  dbf::Table* notes = startup::areas().byAlias("j_");
  EXPECT_EQ(notes->order(), 1);
  EXPECT_EQ(notes->filterText(), "");
}

// Leaflets two to a row, each with the note's number; a change of amount
// (GR1 with FF1) closes a row early.
TEST_F(LibraryDemoTest, LeafletsOfOneRowNeverMixTwoGroups) {
  change("CMPS.DBF", "COMP", "J_01", {{"LL", "X"}});
  change("CMPS.DBF", "COMP", "J_02B", {{"LL", " "}});
  change("CMPS.DBF", "COMP", "J_03", {{"LL", " "}});
  change("TFL.DBF", "TIP", "LISTA", {{"TIPL", "E"}, {"GR1", "J_04A"}});
  listRowNumbers(2, true);
  addNotes({{"0002", "Plata", 100}, {"0004", "Avans", 100}});
  open();
  const std::string text = printList01(false);
  // 0001 alone (amount 0) in the first row, 0002 and 0004 (amount 100) side
  // by side in the next one.
  const size_t first = text.find("0001"), second = text.find("0002"), third = text.find("0004");
  ASSERT_NE(first, std::string::npos) << text << out_ << backend_->screenText();
  ASSERT_NE(second, std::string::npos) << text;
  ASSERT_NE(third, std::string::npos) << text;
  auto lineOf = [&](size_t at) { return std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'); };
  EXPECT_GT(lineOf(second), lineOf(first)) << text;
  EXPECT_EQ(lineOf(second), lineOf(third)) << text;
  EXPECT_NE(text.find("Numar               : 0001"), std::string::npos) << text;
}

// Leaflets two to a row (seven lines high: the number and the date on top,
// the amount and the amount with VAT side by side below) on paper of 24
// lines: two rows to a page, 2 lines apart, the page's spare line above;
// the fifth note's row goes on the second page.
TEST_F(LibraryDemoTest, LeafletsAreSpreadOverThePageByItsSize) {
  change("CMPS.DBF", "COMP", "J_01", {{"LL", "X"}});
  change("CMPS.DBF", "COMP", "J_02B", {{"LL", "X"}});
  change("CMPS.DBF", "COMP", "J_03", {{"LL", " "}});
  change("CMPS.DBF", "COMP", "J_04A", {{"LL", "1"}});
  change("CMPS.DBF", "COMP", "J_06", {{"LL", "2"}});
  change("TFL.DBF", "TIP", "LISTA", {{"TIPL", "E"}});
  listRowNumbers(2, false);
  {
    std::unique_ptr<dbf::Table> t;
    ASSERT_TRUE(dbf::Table::Open(db() + "PAPS.DBF", {false, false}, &t).ok());
    for (std::uint32_t r = 1; r <= t->recCount(); ++r) {
      t->goTo(r);
      ASSERT_TRUE(t->putNumber(t->fieldPos("LEN"), 24).ok());
    }
    ASSERT_TRUE(t->close().ok());
  }
  addNotes({{"0002", "Plata", 100}, {"0003", "Avans", 250.5}, {"0004", "Salarii", 1000}, {"0005", "Chirie", 75}});
  open();
  expectGolden(printList01(true), "J_01_leaflets.txt");
}

// A summary grouped on its first listed field: one line per amount, no
// captions, the other columns' common value or total, then the total.
TEST_F(LibraryDemoTest, ASummaryGroupedOnItsFirstFieldPrintsOneLinePerGroup) {
  change("CMPS.DBF", "COMP", "J_01", {{"LL", " "}});
  change("CMPS.DBF", "COMP", "J_02B", {{"LL", " "}});
  change("CMPS.DBF", "COMP", "J_03", {{"LL", " "}});
  change("CMPS.DBF", "COMP", "J_04A", {{"LL", "X"}, {"TL1", "Suma"}});
  change("CMPS.DBF", "COMP", "J_06", {{"LL", "T"}, {"TL1", "Cu TVA"}});
  change("TFL.DBF", "TIP", "LISTA", {{"TIPL", "C"}, {"GR1", "J_04A"}});
  addNotes({{"0002", "Plata", 100}, {"0003", "Plata", 100}, {"0004", "Avans", 250.5}});
  open();
  expectGolden(printList01(true), "J_01_summary.txt");
}

// The kinds that hand the list over: a document needs the external module
// (without it nothing happens and the list succeeds), a spreadsheet goes
// to the export table's XML file shown by RUND, a programmed list runs the
// general command J_L01 with the list's number.
TEST_F(LibraryDemoTest, DocumentSpreadsheetAndProgrammedListsHandOverToTheirModules) {
  change("TFL.DBF", "TIP", "LISTA", {{"TIPL", "D"}});
  {
    std::unique_ptr<dbf::Table> t;
    ASSERT_TRUE(dbf::Table::Open(db() + "GCMD.DBF", {false, false}, &t).ok());
    ASSERT_TRUE(dbf::openIndex(*t, db() + "GCMD.NTX").ok());
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->putString(t->fieldPos("COD"), "J_L01").ok());
    ASSERT_TRUE(t->putString(t->fieldPos("NUME"), "Lista programata").ok());
    ASSERT_TRUE(t->putLogical(t->fieldPos("DESCH"), true).ok());
    ASSERT_TRUE(t->putMemo(t->fieldPos("CMD"), "J_LISTAT := (NRLIST == \"01\")").ok());
    ASSERT_TRUE(t->close().ok());
  }
  open();
  auto setKind = [this](const char* kind) {
    startup::Y_CLOSEALIAS({}, save_);
    save_.reset();
    change("TFL.DBF", "TIP", "LISTA", {{"TIPL", kind}});
    open();
  };
  auto print = [] { return rt::xpr::callFunction("SAL_PRINT", ValueVector{Value::text("01")}); };
  // Document, without and with the module: no listing either way.
  EXPECT_TRUE(print().logical());
  rt::xpr::PrivateScope doc;
  doc.declare("TDOC_MODE", Value::logical(true));
  EXPECT_TRUE(print().logical());
  EXPECT_FALSE(std::filesystem::exists(db() + "LST/J_01.LST"));

  // Spreadsheet: NOTEX.XML with the list's columns, then shown.
  setKind("X");
  rt::xpr::PrivateScope shownFile;
  shownFile.declare("X_1");
  backend_->pushKey(key::kEsc, 300);
  try {
    EXPECT_TRUE(print().logical());
  } catch (const startup::ProgramEnd&) {
    FAIL() << out_;
  } catch (const rt::xpr::Error& e) {
    FAIL() << e.what();
  }
  Value shown = eval("X_1");
  ASSERT_TRUE(shown.isText());
  EXPECT_NE(shown.str().find("NOTEX.XML"), std::string::npos) << shown.str();
  const std::string xml = readFile(shown.str());
  for (const char* text : {"Nr.", "Subiect", "Inchiderea exercitiului 2025"})
    EXPECT_NE(xml.find(text), std::string::npos) << text << "\n" << xml;

  // Programmed: the command's result is the list's.
  setKind("P");
  rt::xpr::PrivateScope prog;
  prog.declare("J_LISTAT", Value::logical(false));
  EXPECT_TRUE(print().logical()) << out_;
  EXPECT_TRUE(eval("J_LISTAT").logical());
}

// The notes filled from a text file (the export table's NOTEX.TXT), its
// lines read through TFLD; a comment line fails the condition. The old
// notes are deleted and reused before any append; an unlocked file on a
// shared database is not filled.
TEST_F(LibraryDemoTest, AFillFromATextFileReadsEachLineThroughItsFields) {
  addNotes({{"0002", "A doua", 5}});
  {
    std::ofstream out(db() + "NOTEX.TXT", std::ios::binary);
    out << "# nr;subiect;suma\r\n0010;\"Chirie\";150.50\r\n0011;\"Energie\";20\r\n0012;Apa;7.25\r\n";
  }
  open();
  const std::string fill =
      "EXT_FIST_ADAUGARE('j_x', 'LEFT(TFLD(\";\", 1), 1) <> \"#\"', "
      "{{'J_01', 'TFLD(\";\", 1)'}, {'J_03', 'TFLD(\";\", NIL, CHR(34))'}, {'J_04A', 'VAL(TFLD(\";\"))'}})";
  EXPECT_FALSE(eval(fill).logical());  // not locked
  EXPECT_EQ(records("NOTE.DBF", "SJ_01"), (std::vector<std::string>{"0001", "0002"}));
  ASSERT_TRUE(startup::Y_FILLOCK());
  try {
    EXPECT_TRUE(eval(fill).logical());
  } catch (const startup::ProgramEnd&) {
    FAIL() << out_;
  }
  startup::Y_UNLOCK();
  EXPECT_EQ(records("NOTE.DBF", "SJ_01"), (std::vector<std::string>{"0010", "0011", "0012"}));
  EXPECT_EQ(records("NOTE.DBF", "SJ_03"), (std::vector<std::string>{"Chirie", "Energie", "Apa"}));
  EXPECT_EQ(records("NOTE.DBF", "SJ_04A"), (std::vector<std::string>{"      150.50", "       20.00", "        7.25"}));
  // TFLD outside a text fill ends the run.
  EXPECT_THROW(eval("TFLD(';', 1)"), startup::ProgramEnd);
}

// The notes with an amount copied out to the partners: the condition reads
// the note's fields, the values are evaluated on the note; the notes stay
// on the record they stood on.
TEST_F(LibraryDemoTest, CopyingOutAppendsTheNotesThatHoldTheCondition) {
  addNotes({{"0002", "Plata", 100}, {"0003", "Inventar", 0}, {"0004", "Avans", 30}});
  open();
  dbf::Table* notes = startup::areas().byAlias("j_");
  notes->goTo(3);
  EXPECT_TRUE(
      eval("EXT_COPIERE('p_', 'J_04A > 0', {{'SP_01', '\"N\" + SJ_01'}, {'SP_031', 'SJ_03'}}, NIL, .F.)").logical());
  EXPECT_EQ(notes->recNo(), 3u);
  datafiles::closeExtAreas();
  EXPECT_EQ(records("PART.DBF", "SP_01"), (std::vector<std::string>{"000001", "000002", "000003", "N0002", "N0004"}));
  EXPECT_EQ(records("PART.DBF", "SP_031").back(), "Avans");
  // Clearing first (1 as .T.) leaves only the copies.
  EXPECT_TRUE(eval("EXT_COPIERE('p_', 'J_01 = \"0003\"', 'SP_01', 'SJ_01', 1)").logical());
  datafiles::closeExtAreas();
  EXPECT_EQ(records("PART.DBF", "SP_01"), (std::vector<std::string>{"0003"}));
}

}  // namespace
