// Extraction and calculation of a small situation against an accounting
// database, compared cell by cell with values worked out by hand: the
// derived chain across columns under different pass limits, account errors
// and a missing row in the error list, host-expression cells, a bifunctional
// account changing side, the unit factor with its rounding marks and the
// recalculation keeping or recomputing a hand-edited cell.
#include <algorithm>

#include "app/compute/corerr.hpp"
#include "app/compute/extrag.hpp"
#include "runtime/dbf/file.hpp"
#include "runtime/term/key_codes.hpp"
#include "compute_fixture.hpp"

namespace {

using computetest::kAccounting;
using computetest::rows;
using computetest::situations;
using rt::xpr::Value;

// The text viewer stands in: the list shown after a computation with errors.
std::vector<std::string>& viewed() {
  static std::vector<std::string> v;
  return v;
}
Value fakeView(const std::string&, const Value& title, int, int, const std::string&) {
  viewed().push_back(title.isText() ? title.str() : "");
  return Value::logical(true);
}

class ExtractionTest : public computetest::ComputeWorld {
 protected:
  void SetUp() override {
    World::SetUp();
    build(situations(), rows(), kAccounting);
    editors::setViewerStandIn(fakeView);
    viewed().clear();
  }

  void extract(const std::string& sit) {
    chooseSituation(sit);
    confirmYes();
    EXPECT_TRUE(app::RNDB_EXTRAGERE()) << out_;
  }

  static int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

// {row, column, text} expected for a pass limit.
struct Cell {
  const char* row;
  int col;
  const char* text;
};
struct LimitCase {
  int limit;
  int errors;           // faulty cells in the list
  int missingRowLines;  // the faulty cell once, however many passes evaluate it
  std::vector<Cell> cells;
};

TEST_F(ExtractionTest, PassesFollowTheLimitAndTheChainSettlesOnePassPerLink) {
  // Values common to every limit: extraction cells.
  const std::vector<Cell> extracted = {
      {"0010", 1, "1000.00"}, {"0010", 2, "880.00"}, {"0010", 3, "150.00"},  // 1000+130-250; rul months 1-3
      {"0020", 1, "200.00"},  {"0020", 2, "0.00"},   {"0020", 3, "190.00"},  // B: debit 200, then credit 190
      {"0030", 1, "0.00"},    {"0030", 2, "0.00"},   {"0030", 3, "0.00"},
      {"0080", 1, "123.00"},  {"0080", 2, "0.00"},
  };
  const LimitCase cases[] = {
      {0, 2, 0, {{"0040", 1, "0.00"}, {"0050", 2, "0.00"}, {"0060", 3, "0.00"}, {"0080", 3, "0.00"}, {"0090", 3, "0.00"}}},
      {1, 3, 1, {{"0040", 1, "0.00"}, {"0050", 2, "0.00"}, {"0060", 3, "1001.00"}, {"0080", 3, "2000.00"}, {"0090", 3, "1070.00"}}},
      {2, 3, 1, {{"0040", 1, "0.00"}, {"0050", 2, "1001.00"}, {"0060", 3, "1001.00"}}},
      // Links settle in passes 2, 3 and 4; pass 5 changes nothing and ends it.
      {10, 3, 1, {{"0040", 1, "1001.00"}, {"0050", 2, "1001.00"}, {"0060", 3, "1001.00"}}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE("NR_PASI_CALCUL " + std::to_string(c.limit));
    setParams("[TAVRIN]\r\nNR_PASI_CALCUL = " + std::to_string(c.limit) + "\r\n");
    extract("T001");
    std::vector<Cell> all = extracted;
    all.insert(all.end(), c.cells.begin(), c.cells.end());
    for (const Cell& cell : all) {
      Row r = fileRow("T001", cell.row);
      ASSERT_TRUE(r.found) << cell.row;
      EXPECT_EQ(r.cells[static_cast<size_t>(cell.col - 1)], cell.text) << cell.row << " col " << cell.col;
    }
    EXPECT_EQ(liveRecords("T001"), 9);  // one per data row, the reused ones included
    std::string list = fileText(app::errorListFileName());
    EXPECT_EQ(occurrences(list, "INEXISTENT: st T001 rd 0099"), c.missingRowLines) << list;
    EXPECT_TRUE(list.ends_with("\r\n\r\nNumar erori de extragere: " + std::to_string(c.errors))) << list;
    EXPECT_EQ(fileRow("T001", "0030").tr.substr(0, 3), "?? ");
    EXPECT_EQ(fileRow("T001", "0070").tr.substr(2, 1), c.limit == 0 ? " " : "?");
    EXPECT_EQ(fileRow("T001", "0090").tr.substr(2, 1), "M");
  }
  EXPECT_EQ(viewed().size(), 4u);  // the list is shown after each run that found errors
  EXPECT_EQ(viewed().back(), "Erori de extragere");
}

TEST_F(ExtractionTest, ErrorListHasItsHeaderLinesAndClosingCount) {
  setParams("[TAVRIN]\r\nNR_PASI_CALCUL = 1\r\n");
  extract("T001");
  std::string list = fileText(app::errorListFileName());
  std::vector<std::string> lines;
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find("\r\n", at);
    lines.push_back(list.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  ASSERT_GE(lines.size(), 12u) << list;
  EXPECT_EQ(lines[0], "Societatea:   DEMO SRL");
  EXPECT_EQ(lines[1], "Baza de date: " + dir_.path().filename().string());
  EXPECT_EQ(lines[2], "yTAVRIN V 3.50.0 -Lista erorilor de extragere - Trimestrul 1 2024");
  EXPECT_EQ(lines[3], "Selectie: T001 --> Situatie test");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5].size(), 150u);
  EXPECT_EQ(lines[5].substr(0, 15), " Sit. Rind Col ");
  EXPECT_EQ(lines[5].substr(34, 6), "Eroare");
  EXPECT_EQ(lines[5].substr(100, 7), "Formula");
  EXPECT_EQ(lines[6], std::string(150, '-'));
  EXPECT_EQ(lines[7], "");
  auto padded = [](std::string s, size_t n) { s.resize(n, ' '); return s; };
  EXPECT_EQ(lines[8], " T001 0030 1   " + padded("CONT FARA FUNCTIE: 40", 45) + "sfd 40");
  EXPECT_EQ(lines[9], " T001 0030 2   " + padded("CONT INEXISTENT: 999", 45) + "sfd 999");
  EXPECT_EQ(lines[10], " T001 0070 3   " + padded("INEXISTENT: st T001 rd 0099", 45) + "rd 0099");
  EXPECT_EQ(lines[11], "");
  EXPECT_EQ(lines[12], "Numar erori de extragere: 3");
  EXPECT_EQ(lines.size(), 13u);
}

TEST_F(ExtractionTest, UnitFactorScalesExtractionCellsAndMarksTheRounding) {
  extract("T002");
  struct {
    const char* row;
    const char* text;
    const char* mark;
  } cases[] = {
      {"0010", "1235", "+1"},  // 1234.567 shown as 1235
      {"0020", "1", "+1"},     // 0.88
      {"0030", "0", "-1"},     // 0.13
      {"0040", "2", " 0"},     // a host expression scaled as well
      {"0050", "1235", " 0"},  // a derived cell reads the text, unscaled
  };
  for (const auto& c : cases) {
    Row r = fileRow("T002", c.row);
    ASSERT_TRUE(r.found) << c.row;
    EXPECT_EQ(r.cells[0], c.text) << c.row;
    EXPECT_EQ(r.rot.substr(0, 2), c.mark) << c.row;
  }
  EXPECT_EQ(fileRow("T001", "0010").found, false);  // another situation is left alone
}

TEST_F(ExtractionTest, RecalculationKeepsOrRecomputesAHandEditedCell) {
  extract("T001");
  {
    rt::dbf::Table* rndb = startup::areas().byAlias("rndb");
    rndb->seek("T0010090", false);
    ASSERT_TRUE(rndb->found());
    ASSERT_TRUE(rndb->lockRecord());
    EXPECT_TRUE(rndb->putString(rndb->fieldPos("C03"), "       55.00").ok());
    EXPECT_TRUE(rndb->unlock().ok());
  }
  EXPECT_TRUE(app::RNDB_RECALCUL("R"));
  EXPECT_EQ(fileRow("T001", "0090").cells[2], "55.00");
  std::string list = fileText(app::errorListFileName());
  EXPECT_TRUE(list.ends_with("\r\nNumar erori de calcul: 1")) << list;  // the missing row, one pass
  EXPECT_NE(list.find(" -Lista erorilor de calcul - "), std::string::npos);

  EXPECT_TRUE(app::RNDB_RECALCUL("C"));
  EXPECT_EQ(fileRow("T001", "0090").cells[2], "1070.00");
  list = fileText(app::errorListFileName());
  EXPECT_TRUE(list.ends_with("\r\nNumar erori de calcul: 1")) << list;  // two passes, the missing row once
  EXPECT_EQ(viewed().back(), "Erori de calcul");
}

TEST_F(ExtractionTest, SelectiveExtractionStopsAtASituationThatFails) {
  setParams("[TAVRIN]\r\nNR_PASI_CALCUL = 1\r\n");
  confirmYes();
  EXPECT_FALSE(app::SEL_EXTRAGERE());  // T001, T002, then T003 fails and T004 is not reached
  EXPECT_EQ(fileRow("T001", "0010").cells[0], "1000.00");
  EXPECT_EQ(fileRow("T002", "0010").cells[0], "1235");
  EXPECT_EQ(liveRecords("T003"), 0);  // its title row has no first column: no record, no end of the program
  EXPECT_EQ(liveRecords("T004"), 0);
  std::string list = fileText(app::errorListFileName());
  EXPECT_NE(list.find("Selectie: \r\n"), std::string::npos) << list;  // no browse, no filter
  EXPECT_EQ(occurrences(list, " T001 0030 "), 2) << list;
  EXPECT_EQ(occurrences(list, " T002 "), 0) << list;
  // T003's failure names its reason: the set-up must change, so no retry is offered.
  EXPECT_NE(list.find(" T003 0000 1   Rindul de titlu 0000 nu are titlu in coloana 1 !"), std::string::npos) << list;
  EXPECT_TRUE(list.ends_with("\r\nNumar erori de extragere: 4")) << list;
  EXPECT_EQ(out_.find("Eroare la extragere"), std::string::npos) << out_;
}

// The second period's database is missing: column 1 is extracted, then the
// opening of column 2 fails. The list, which names the reason, is shown, and
// every cell the run left without its value is marked "?": column 1's
// derived cells (still the first pass's placeholder) and the columns never
// reached; column 1's extracted cells keep their flag.
TEST_F(ExtractionTest, AFailedRunShowsItsListAndMarksTheCellsItLeftWithoutValues) {
  rt::dbf::Table* grsi = startup::areas().byAlias("grsi");
  ASSERT_TRUE(grsi->lockRecord());
  EXPECT_TRUE(grsi->putString(grsi->fieldPos("P02"), "LIPSA").ok());
  EXPECT_TRUE(grsi->unlock().ok());
  chooseSituation("T001");
  confirmYes();
  EXPECT_FALSE(app::RNDB_EXTRAGERE());
  ASSERT_EQ(viewed().size(), 1u);
  std::string list = fileText(app::errorListFileName());
  // The whole path: a long one cut on the left would hide which database is meant.
  EXPECT_NE(list.find("Fisierul FILES.DBF negasit in: " + db() + "LIPSA/"), std::string::npos) << list;
  EXPECT_TRUE(list.ends_with("\r\nNumar erori de extragere: 2")) << list;  // the faulty cell and the opening
  struct {
    const char* row;
    const char* tr;
  } cases[] = {{"0010", " ??"}, {"0040", "???"}, {"0050", " ??"}, {"0080", " ??"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(fileRow("T001", c.row).tr.substr(0, 3), c.tr);
  }
}

TEST_F(ExtractionTest, EscDuringThePassesInterruptsAndTheListSaysSo) {
  chooseSituation("T001");
  confirmYes();
  backend_->pushKey(rt::term::key::kEsc);  // read by the poll of the first row
  EXPECT_FALSE(app::RNDB_EXTRAGERE());
  std::string list = fileText(app::errorListFileName());
  EXPECT_TRUE(list.ends_with("\r\nExtragere intrerupta!")) << list;
  EXPECT_TRUE(viewed().empty());  // an interrupted list is not shown
  EXPECT_EQ(liveRecords("T001"), 0);  // the old rows are gone, none written yet
}

// The rows' records reached the table but their keys never reached
// RINDAT.NTX: its writes lost after the first few (as when the program is
// killed between a record and its key) or failing. The next extraction, on
// fresh handles, finds each row's record in natural order and writes it
// again: one record per row, the values as computed.
TEST_F(ExtractionTest, ARowLeftWithoutItsKeyIsFoundAndNeverWrittenTwice) {
  struct Case {
    rt::dbf::FaultPlan::Kind kind;
    int after;  // index writes that still reach the disk
  } cases[] = {{rt::dbf::FaultPlan::Kind::kStop, 0},
               {rt::dbf::FaultPlan::Kind::kStop, 4},
               // The change counter and the pending mark reach the index
               // in one write before the record; the key's write fails.
               {rt::dbf::FaultPlan::Kind::kFailWrite, 1}};
  setParams("[TAVRIN]\r\nNR_PASI_CALCUL = 10\r\n");
  const char* sits[] = {"T001", "T002", "T004"};  // one never extracted situation per case
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string sit = sits[i];
    SCOPED_TRACE(sit);
    static rt::dbf::FaultPlan plan;
    plan = {};
    plan.kind = c.kind;
    plan.after = c.after;
    plan.pathContains = "RINDAT.NTX";
    rt::dbf::SetFaultPlan(&plan);
    chooseSituation(sit);
    confirmYes();
    try {
      (void)app::RNDB_EXTRAGERE();
    } catch (const startup::ProgramEnd&) {
    } catch (const std::exception&) {  // the write error, raised
    }
    try {
      startup::areas().closeAll();  // the program ends: its last writes fail too
    } catch (const std::exception&) {
    }
    rt::dbf::SetFaultPlan(nullptr);
    startup::areas().closeAll();
    EXPECT_TRUE(plan.hit);
    const bool failedWrite = c.kind == rt::dbf::FaultPlan::Kind::kFailWrite;
    // A stop leaves rows whose keys never came; a write the index refused is
    // undone before the error is told, so it leaves no row at all.
    const int before = liveRecords(sit);
    if (failedWrite) {
      EXPECT_EQ(before, 0);
    } else {
      ASSERT_GT(before, 0);
    }
    // Another start: the records are there, some without their keys. An
    // index left with the pending mark offers its rebuild: declined here,
    // so the rows must be found in natural order.
    std::string header = fileText(db() + "RINDAT.NTX").substr(0, 1024);
    const bool marked = header.size() == 1024 && header[1020] != 0;
    if (marked) {
      backend_->pushKey(rt::term::key::kRight, 3000);
      backend_->pushKey(rt::term::key::kEnter);
    }
    save_ = Value::array();
    ASSERT_TRUE(startup::Y_USEALIAS({"comp", "grsd", "grsi", "sitb", "drdb", "rndb"}, save_.arr()));
    EXPECT_EQ(backend_->pendingEvents(), 0u);
    ASSERT_TRUE(lookup("grsd", "B"));
    ASSERT_TRUE(lookup("grsi", "B"));
    out_.clear();
    extract(sit);
    EXPECT_EQ(out_.find("Eroare la extragere"), std::string::npos) << out_;
    const int rows = liveRecords(sit);
    if (failedWrite) {
      EXPECT_GT(rows, 0);
    } else {
      EXPECT_EQ(rows, before);
    }
    EXPECT_TRUE(fileRow(sit, "0010").found);  // and never two records for a row
  }
  EXPECT_EQ(fileRow("T001", "0010").cells[0], "1000.00");
  EXPECT_EQ(fileRow("T002", "0010").cells[0], "1235");
}

TEST(CellFormat, PicturesAndImplicitValues) {
  auto cell = [](const char* kind, int width, int dec) { return app::TitleColumn{"T", kind, width, dec, ""}; };
  struct {
    app::TitleColumn cell;
    std::string picture;
  } cases[] = {
      {cell("N", 10, 2), "9999999.99"}, {cell("N", 4, 0), "9999"}, {cell("N", 3, 3), ".99"},
      {cell("C", 3, 0), "!!!"},         {cell("T", 4, 0), "XXXX"}, {cell("D", 8, 0), "@D"},
      {cell(" ", 5, 0), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(app::B_BPICTURE(c.cell), c.picture) << c.picture;
  EXPECT_TRUE(app::B_IMPLVAL(cell("N", 7, 2)).isNumber());
  EXPECT_TRUE(app::B_IMPLVAL(cell(" ", 7, 2)).isNil());
  std::string picture = "9999.99";
  EXPECT_EQ(app::B_TRANSFORM(app::B_IMPLVAL(cell("N", 7, 2)), &picture, false, nullptr), "   0.00");
  // Scripts pass the title column as its array.
  app::RegisterExtraction();
  const Value byName[] = {Value::array({Value::text("T"), Value::text("N"), Value::number(10), Value::number(2),
                                        Value::text("")})};
  EXPECT_EQ(rt::xpr::callFunction("B_BPICTURE", byName).str(), "9999999.99");
}

}  // namespace

namespace {

// A stored host expression that does not compile (written around the row
// form) is a cell error of the extraction: listed under its text, the cell
// marked "?", and the other cells of the situation still computed.
class BadHostCellTest : public computetest::ComputeWorld {
 protected:
  void SetUp() override {
    World::SetUp();
    std::vector<std::string> sits = situations();
    sits.push_back("COD=T006|DENUM=Celula gresita");
    std::vector<std::string> r = rows();
    r.push_back("CODS=T006|CODR=0000|TIP= |TITLU=Doua|FID=N|C01=" +
                computetest::titleCell("Unu", 'N', 12, 2, "Sfirsit") + "|C02=" +
                computetest::titleCell("Doi", 'N', 12, 2, "Sfirsit"));
    r.push_back(computetest::dataRow("T006", "0010", {"(1 +)", "(40 + 2)"}, "00"));
    build(sits, r, kAccounting);
    editors::setViewerStandIn(fakeView);
  }
};

TEST_F(BadHostCellTest, LoadsAndIsListedAsACellError) {
  chooseSituation("T006");
  confirmYes();
  EXPECT_TRUE(app::RNDB_EXTRAGERE()) << out_;
  Row row = fileRow("T006", "0010");
  ASSERT_TRUE(row.found);
  EXPECT_EQ(row.cells[1], "42.00");
  EXPECT_EQ(row.tr.substr(0, 2), "? ");
  std::string list = fileText(app::errorListFileName());
  EXPECT_NE(list.find(" T006 0010 1 "), std::string::npos) << list;
  EXPECT_NE(list.find("(1 +)"), std::string::npos) << list;
  EXPECT_NE(list.find("Numar erori de extragere: 1"), std::string::npos) << list;
}

// Cells that read rows, accounts, a column and a situation that do not
// exist, in a situation whose chain of derived cells takes three passes:
// each faulty cell is listed once, under the situation computed (not the
// one a formula names), by the extraction and by the calculation, and the
// closing count counts cells.
class FaultyCellsTest : public computetest::ComputeWorld {
 protected:
  void SetUp() override {
    World::SetUp();
    std::vector<std::string> sits = situations();
    sits.push_back("COD=T007|DENUM=Celule gresite");
    std::vector<std::string> r = rows();
    r.push_back("CODS=T007|CODR=0000|TIP= |TITLU=Doua|FID=N|C01=" +
                computetest::titleCell("Unu", 'N', 12, 2, "Sfirsit") + "|C02=" +
                computetest::titleCell("Doi", 'N', 12, 2, "Sfirsit"));
    r.push_back(computetest::dataRow("T007", "0010", {"sfd 4111", "sfd 4111"}, "00"));
    r.push_back(computetest::dataRow("T007", "0020", {"", "rd 0030 col 1"}, "01"));
    r.push_back(computetest::dataRow("T007", "0030", {"rd 0010 col 2"}, "1"));
    r.push_back(computetest::dataRow("T007", "0070", {"rd 9999", "sfd 9999"}, "10"));
    r.push_back(computetest::dataRow("T007", "0080", {"st T999 rd 0010", "rd 0010 col 16"}, "11"));
    build(sits, r, kAccounting);
    editors::setViewerStandIn(fakeView);
    viewed().clear();
  }
  static int linesStarting(const std::string& list, const std::string& start) {
    int n = 0;
    for (size_t at = 0; at < list.size();) {
      size_t end = list.find("\r\n", at);
      if (end == std::string::npos) end = list.size();
      if (list.compare(at, start.size(), start) == 0) ++n;
      at = end + 2;
    }
    return n;
  }
};

TEST_F(FaultyCellsTest, EachCellIsListedOnceUnderTheSituationComputed) {
  const std::vector<std::string> cells = {" T007 0070 1 ", " T007 0070 2 ", " T007 0080 1 ", " T007 0080 2 "};
  chooseSituation("T007");
  confirmYes();
  EXPECT_TRUE(app::RNDB_EXTRAGERE()) << out_;
  EXPECT_EQ(fileRow("T007", "0020").cells[1], "880.00");  // the chain settled: three passes ran
  for (const char* row : {"0070", "0080"}) EXPECT_EQ(fileRow("T007", row).tr.substr(0, 2), "??") << row;
  std::string list = fileText(app::errorListFileName());
  for (const std::string& cell : cells) EXPECT_EQ(linesStarting(list, cell), 1) << cell << "\n" << list;
  EXPECT_EQ(linesStarting(list, " T999"), 0) << list;
  EXPECT_TRUE(list.ends_with("\r\n\r\nNumar erori de extragere: 4")) << list;

  // "Calcul ": the derived cells only, each once again.
  EXPECT_TRUE(app::RNDB_RECALCUL("C"));
  list = fileText(app::errorListFileName());
  EXPECT_EQ(linesStarting(list, " T007 0070 2 "), 0) << list;  // an extraction cell
  for (const std::string& cell : {cells[0], cells[2], cells[3]})
    EXPECT_EQ(linesStarting(list, cell), 1) << cell << list;
  EXPECT_TRUE(list.ends_with("\r\n\r\nNumar erori de calcul: 3")) << list;
}

}  // namespace
