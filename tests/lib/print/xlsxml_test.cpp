// The spreadsheet XML writer: the placeholder patched in place, SUBTOTAL
// ranges of groups and grand totals, the call order, escaping into
// well-formed XML, the frozen panes and the table export by field names.
// Every file written is checked by xmllint when it is installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/registerall.hpp"
#include "print/xlsxml.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/startup.hpp"
#include "tests/support/tempdir.hpp"
#include "tests/support/tmux_runner.hpp"

namespace {

using rt::xpr::Value;
using rt::xpr::ValueVector;

// Short builders for the nested arrays below. T takes a C string, so texts put together at run
// time, such as file paths, go through Value::text instead.
Value T(const char* s) { return Value::text(s); }
Value N(double n) { return Value::number(n); }
Value L(bool b) { return Value::logical(b); }
Value A(ValueVector v) { return Value::array(std::move(v)); }

// {titles, kind, value, type, width, decimals, format, wrap, total, freeze}
Value col(const char* title, const char* kind, Value value, const char* type, int width, int dec,
          Value total = Value(), Value freeze = Value()) {
  // The order of the elements is the layout the export reads. The title is wrapped in an array of
  // its own, the format is left empty and wrapping is off; a total or freeze that is not given
  // stays an empty Value.
  return A({A({T(title)}), T(kind), std::move(value), T(type), N(width), N(dec), T(""), L(false), std::move(total),
            std::move(freeze)});
}

int count(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (std::size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

// Each test gets its own directory with a table of three records, open under the alias PART, and
// calls the export by its registered name as a program would.
class XlsXml : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests look the export functions up by name, so registration has to come first.
    app::RegisterAll();
    std::string path = dir_.file("PARTENER.DBF");
    ASSERT_TRUE(rt::dbf::Table::Create(path, {{"COD", 'C', 5, 0},
                                              {"NUME", 'C', 20, 0},
                                              {"SUMA", 'N', 12, 2},
                                              {"DATA", 'D', 8, 0},
                                              {"ACTIV", 'L', 1, 0}})
                    .ok());
    auto& areas = startup::areas();
    ASSERT_TRUE(areas.use(0, path, "PART", 0, false).ok());
    struct Row {
      const char* cod;
      const char* nume;
      double suma;
      std::int32_t date;
      bool activ;
    };
    // Each row carries an edge case: an "&" to escape, a byte above 127 that depends on the code
    // page, a date of 0 which is the empty date, and a control byte. The amounts add up to 1234.5
    // + 10 + 0.25 = 1244.75.
    const Row rows[] = {{"A1", "Ionescu & Fiii", 1234.5, rt::xpr::julianFromCivil(2024, 3, 5), true},
                        {"B2", "Pop\xA0", 10, 0, false},
                        {"C3", "Ctrl\x0Fx", 0.25, rt::xpr::julianFromCivil(2023, 12, 31), true}};
    rt::dbf::Table* t = areas.table();
    for (const Row& r : rows) {
      ASSERT_TRUE(areas.appendBlank().ok());
      ASSERT_TRUE(t->putString(1, r.cod).ok());
      ASSERT_TRUE(t->putString(2, r.nume).ok());
      ASSERT_TRUE(t->putNumber(3, r.suma).ok());
      ASSERT_TRUE(t->putDate(4, r.date).ok());
      ASSERT_TRUE(t->putLogical(5, r.activ).ok());
    }
    ASSERT_TRUE(t->commit().ok());
    // The pointer is parked on the middle record, where neither a fresh goTop nor a walk to the
    // end would leave it, so a test can tell that an export put it back.
    t->goTo(2);
  }
  // The work areas are shared by the whole process. They are closed here, while the directory
  // still exists, so the next test can open its table in a clean set.
  void TearDown() override { startup::areas().closeAll(); }

  // Calls Y_EXPXLSXML through the registry, the error text by reference.
  bool exp(const char* op, Value header, Value columns, const std::string& file, std::string* error = nullptr) {
    const rt::xpr::RegisteredFunction* fn = rt::xpr::findFunction("Y_EXPXLSXML");
    std::vector<Value> values = {T(op), std::move(header), std::move(columns), Value::text(file), T(""), T("852")};
    std::vector<rt::xpr::VarCell> refs(values.size());
    // Only the fifth argument gets a cell: the function writes its message there and the caller
    // reads it back after the call. The other cells stay null, which marks those arguments as
    // passed by value.
    refs[4] = std::make_shared<Value>(T(""));
    rt::xpr::Args args(fn, values, refs);
    bool ok = fn->fn(args).logical();
    if (error) *error = refs[4]->str();
    return ok;
  }

  // "[", a row for each of the three records, "]" and ">".
  void writeOneGroupAndClose(const std::string& file) {
    // The caller must have opened the export with "<" already. Header and columns were given at
    // that call, so the later ones pass empty values.
    std::string error;
    ASSERT_TRUE(exp("[", Value(), Value(), file, &error)) << error;
    // SetUp leaves the table on record 2. A "-" call writes a row from the current record and the
    // loop does the moving, so without this goTop record 1 would be missed.
    startup::areas().table()->goTop();
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(exp("-", Value(), Value(), file, &error)) << error;
      startup::areas().table()->skip(1);
    }
    ASSERT_TRUE(exp("]", Value(), Value(), file, &error)) << error;
    ASSERT_TRUE(exp(">", Value(), Value(), file, &error)) << error;
  }

  static void expectWellFormed(const std::string& path) {
    // A skip returns from this helper only. The checks the test made before it have already run,
    // and their failures still count.
    if (!std::filesystem::exists("/usr/bin/xmllint")) GTEST_SKIP() << "xmllint is not installed";
    // Starts at -1 so that a command that never reports a status fails the check.
    int status = -1;
    std::string out = testsupport::runCommand({"/usr/bin/xmllint", "--noout", path}, &status);
    EXPECT_EQ(status, 0) << out;
  }

  testsupport::TempDir dir_;
};

TEST_F(XlsXml, WholeTablePatchesTheRowCountAndRestoresTheRecord) {
  std::string file = dir_.file("LISTA.XML");
  // Field columns give no type, width or decimals; the number, date and logical cells checked
  // below get their types from the table's structure.
  Value cols = A({col("Cod", "F", T("COD"), "", 0, 0), col("Suma", "F", T("SUMA"), "", 0, 0),
                  col("Data", "F", T("DATA"), "", 0, 0), col("Activ", "F", T("ACTIV"), "", 0, 0),
                  col("Nume", "F", T("NUME"), "", 0, 0)});
  std::string error;
  // The empty operation does the whole export in one call: it opens, walks every record and
  // closes, so no export may be open afterwards.
  ASSERT_TRUE(exp("", A({}), cols, file, &error)) << error;
  EXPECT_EQ(startup::areas().table()->recNo(), 2u);
  EXPECT_FALSE(print::xlsExportOpen());

  std::string xml = dir_.read("LISTA.XML");
  // One caption row and three records make 4. The count is known only after the last row, so it is
  // written over a placeholder of fixed width, and the spaces after the quote are what is left of
  // it.
  EXPECT_NE(xml.find("ss:ExpandedRowCount=\"4\"       x:FullColumns"), std::string::npos);
  EXPECT_EQ(count(xml, "<Row "), 4);
  // The sheet takes the file's name without its extension.
  EXPECT_NE(xml.find("<Worksheet ss:Name=\"LISTA\">"), std::string::npos);
  // Numbers in full with ".", dates as date-times, an empty date as an empty cell.
  EXPECT_NE(xml.find("<Data ss:Type=\"Number\">1234.5</Data>"), std::string::npos);
  EXPECT_NE(xml.find("<Data ss:Type=\"DateTime\">2024-03-05T00:00:00.000</Data>"), std::string::npos);
  EXPECT_NE(xml.find("<Data ss:Type=\"Boolean\">1</Data>"), std::string::npos);
  // "&" and byte 0xA0 of code page 852 as references; a control byte dropped.
  EXPECT_NE(xml.find("Ionescu &#38; Fiii"), std::string::npos);
  // Byte 0xA0 in code page 852 is a small a with acute, U+00E1, which is 225 in decimal. XML 1.0
  // cannot carry the control byte 0x0F even as a reference.
  EXPECT_NE(xml.find("Pop&#225;"), std::string::npos);
  EXPECT_NE(xml.find(">Ctrlx<"), std::string::npos);
  // The field SUMA has two decimals, hence two zeros after the point.
  EXPECT_NE(xml.find("ss:Format=\"#,##0.00\""), std::string::npos);
  EXPECT_NE(xml.find("ss:Format=\"Short Date\""), std::string::npos);
  // The caption row is frozen.
  EXPECT_NE(xml.find("<SplitHorizontal>1</SplitHorizontal>"), std::string::npos);
  expectWellFormed(file);
}

TEST_F(XlsXml, GroupsAndGrandTotalCarrySubtotalRanges) {
  std::string file = dir_.file("GRUP.XML");
  // A text total is an expression, so the label needs its own inner quotes; a logical true asks
  // for a SUBTOTAL of the column.
  Value cols = A({col("Cod", "F", T("COD"), "", 0, 0, T("'Total'")), col("Suma", "F", T("SUMA"), "", 0, 0, L(true))});
  std::string error;
  ASSERT_TRUE(exp("<", A({A({T("Firma SRL"), T("C")})}), cols, file, &error)) << error;
  writeOneGroupAndClose(file);

  // The group total in body row 5 reaches from R[-4], row 1, to R[-1], row 4. The grand total in
  // row 7 reaches from row 1 to row 6 and so takes in the group total, but SUBTOTAL skips cells
  // that are themselves SUBTOTALs, so nothing is counted twice.
  std::string xml = dir_.read("GRUP.XML");
  // Label row = body row 1, data rows 2-4, group total row 5.
  EXPECT_NE(xml.find("ss:Formula=\"=SUBTOTAL(9,R[-4]C:R[-1]C)\""), std::string::npos);
  // Grand total after an empty row covers the whole body (rows 1-6).
  EXPECT_NE(xml.find("ss:Formula=\"=SUBTOTAL(9,R[-6]C:R[-1]C)\""), std::string::npos);
  // A label that is an expression giving a text is written as its value.
  EXPECT_EQ(count(xml, "<Data ss:Type=\"String\">Total</Data>"), 3);
  // header + caption + label + 3 data + total + empty + grand total = 9 rows.
  EXPECT_NE(xml.find("ss:ExpandedRowCount=\"9\""), std::string::npos);
  // MergeAcross counts the cells added to the first one, so 1 spans both columns. The header row
  // and the caption row give the split at 2.
  EXPECT_NE(xml.find("ss:MergeAcross=\"1\" ss:StyleID=\"AntetC\""), std::string::npos);
  EXPECT_NE(xml.find("<SplitHorizontal>2</SplitHorizontal>"), std::string::npos);
  expectWellFormed(file);
}

// A spreadsheet program reads the values and computes the SUBTOTAL rows.
TEST_F(XlsXml, ASpreadsheetProgramReadsValuesAndTotals) {
  std::string soffice;
  for (const char* p : {"/usr/bin/soffice", "/usr/bin/libreoffice"})
    if (std::filesystem::exists(p)) soffice = p;
  if (soffice.empty()) GTEST_SKIP() << "LibreOffice is not installed: the conversion check is skipped";
  std::string file = dir_.file("CALC.XML");
  Value cols = A({col("Cod", "F", T("COD"), "", 0, 0), col("Suma", "F", T("SUMA"), "", 0, 0, L(true))});
  std::string error;
  ASSERT_TRUE(exp("<", A({}), cols, file, &error)) << error;
  writeOneGroupAndClose(file);
  int status = -1;
  // A profile inside the test's directory keeps the run apart from the user's own settings and
  // from an instance already open. The input filter is named because the extension XML alone does
  // not tell the format.
  std::string out = testsupport::runCommand(
      {soffice, "--headless", "-env:UserInstallation=file://" + dir_.file("LOPROFILE"), "--infilter=MS Excel 2003 XML",
       "--convert-to", "csv", "--outdir", dir_.path().string(), file},
      &status);
  ASSERT_EQ(status, 0) << out;
  std::string csv = dir_.read("CALC.csv");
  EXPECT_NE(csv.find("A1,1234.5"), std::string::npos) << csv;
  EXPECT_NE(csv.find("1244.75"), std::string::npos) << csv;  // the group total (and the grand total)
}

TEST_F(XlsXml, CallsOutOfOrderEndTheExport) {
  // Code 140 answers most calls out of order; closing the export while a group is still open has
  // its own code, 150.
  const std::string order = "Cod:140.Erorare secventa de apel y_ExpXlsXml() !";
  Value totalCols = A({col("Suma", "F", T("SUMA"), "", 0, 0, L(true))});
  std::string file = dir_.file("ORD.XML");
  struct Case {
    std::vector<const char*> before;  // calls that succeed
    const char* refused;
    std::string error;
  };
  // In turn: a row before the export is opened; a group after rows written outside one; a row
  // outside a group once a group was closed; closing with a group open; opening twice; an unknown
  // operation.
  const Case cases[] = {
      {{}, "-", order},
      {{"<", "-"}, "[", order},
      {{"<", "[", "-", "]"}, "-", order},
      {{"<", "[", "-"}, ">", "Cod:150.Erorare secventa de apel y_ExpXlsXml() !"},
      {{"<"}, "<", order},
      {{"<"}, "x", "Erorare Parametrii!!! Cod Eroare:100"},
  };
  for (const Case& c : cases) {
    std::string error;
    // Every case starts with no export open, because the one before it ends with an accepted ">".
    for (const char* op : c.before) ASSERT_TRUE(exp(op, A({}), totalCols, file, &error)) << op << ": " << error;
    EXPECT_FALSE(exp(c.refused, A({}), totalCols, file, &error)) << c.refused;
    EXPECT_EQ(error, c.error) << c.refused;
    // Any refusal leaves no open export: a new "<" is accepted.
    EXPECT_FALSE(print::xlsExportOpen());
    ASSERT_TRUE(exp("<", A({}), totalCols, file, &error)) << error;
    // An export closed without a single row is accepted too.
    ASSERT_TRUE(exp(">", A({}), totalCols, file, &error)) << error;
  }
}

TEST_F(XlsXml, ArgumentsAreCheckedInElementOrder) {
  std::string file = dir_.file("ARG.XML");
  struct Case {
    Value header;
    Value columns;
    std::string file;
    std::string error;
  };
  const std::string bad = ".Erorare parametrii!";
  // Each case is valid up to the element it tests, so the code names the first one that fails. 103
  // is a header row without its alignment, 105 a column cut short after its kind, 108 an
  // expression that is not a text, 111 six decimals in a width of five, 112 a field the table does
  // not have.
  const Case cases[] = {
      {T("x"), A({col("A", "V", T("x"), "C", 5, 0)}), file, "Cod:102" + bad},
      {A({A({T("x")})}), A({col("A", "V", T("x"), "C", 5, 0)}), file, "Cod:103" + bad},
      {A({}), A({}), file, "Cod:104" + bad},
      {A({}), A({A({A({}), T("V")})}), file, "Cod:105" + bad},
      {A({}), A({col("A", "Q", T("x"), "C", 5, 0)}), file, "Cod:107" + bad},
      {A({}), A({col("A", "E", N(3), "C", 5, 0)}), file, "Cod:108" + bad},
      {A({}), A({col("A", "V", T("x"), "Z", 5, 0)}), file, "Cod:109" + bad},
      {A({}), A({col("A", "V", T("x"), "C", 0, 0)}), file, "Cod:110" + bad},
      {A({}), A({col("A", "V", N(1), "N", 5, 6)}), file, "Cod:111" + bad},
      {A({}), A({col("A", "F", T("NUEXISTA"), "", 0, 0)}), file, "Cod:112" + bad},
      {A({}), A({col("A", "V", T("x"), "C", 5, 0)}), "", "Erorare Parametrii y_ExpXlsXml(): Nume fisier eronat !"},
      {A({}), A({col("A", "V", T("x"), "C", 5, 0)}), dir_.file("NU/A.XML"),
       "Nu exista catalogul: " + dir_.file("NU")},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(exp("<", c.header, c.columns, c.file, &error));
    EXPECT_EQ(error, c.error);
    // An accepted "<" would leave the export open, so a refused one must not.
    EXPECT_FALSE(print::xlsExportOpen());
  }
}

TEST_F(XlsXml, ExpressionColumnsAndAFrozenColumnAfterHeaderRows) {
  std::string file = dir_.file("EXPR.XML");
  // The freeze flag on the first column gives the vertical split. The "E" column is evaluated for
  // each record: 1234.5 * 2 is written as 2469, without padding to its two decimals.
  Value cols = A({col("Cod", "F", T("COD"), "", 0, 0, Value(), L(true)),
                  col("Dublu", "E", T("SUMA*2"), "N", 12, 2), col("Fix", "V", T("k"), "C", 3, 0)});
  // The second element of a header row is its alignment; the unknown "?" falls back to left, as
  // the AntetL style shows below.
  Value header = A({A({T("Rind 1"), T("L")}), A({T("Rind 2\nal doilea"), T("R")}), A({T("Rind 3"), T("?")})});
  std::string error;
  ASSERT_TRUE(exp("", header, cols, file, &error)) << error;
  std::string xml = dir_.read("EXPR.XML");
  EXPECT_NE(xml.find("<Data ss:Type=\"Number\">2469</Data>"), std::string::npos);
  // Three columns give MergeAcross 2. The line break inside the text becomes a character
  // reference, and the row gets a height for two lines.
  EXPECT_NE(xml.find("<Row ss:Height=\"30\"><Cell ss:MergeAcross=\"2\" ss:StyleID=\"AntetR\">"
                     "<Data ss:Type=\"String\">Rind 2&#10;al doilea</Data>"),
            std::string::npos);
  EXPECT_NE(xml.find("ss:StyleID=\"AntetL\"><Data ss:Type=\"String\">Rind 3"), std::string::npos);
  // Three header rows and a caption row freeze four rows; column 1 is frozen.
  EXPECT_NE(xml.find("<SplitHorizontal>4</SplitHorizontal>"), std::string::npos);
  EXPECT_NE(xml.find("<SplitVertical>1</SplitVertical>"), std::string::npos);
  expectWellFormed(file);

  // A value of another type than its column ends the export with code 130.
  Value wrong = A({col("X", "E", T("COD"), "N", 5, 0)});
  // COD holds text while the column is declared numeric. The declaration itself is valid, so the
  // mismatch shows only when a record's value is computed.
  EXPECT_FALSE(exp("", A({}), wrong, dir_.file("W.XML"), &error));
  EXPECT_EQ(error, "Cod:130.Erorare parametrii!");
}

// However an export ends early, no workbook is left half written, and no
// temporary file either: a failing column expression (an error raised
// through the call), a value of the wrong type, a call out of order.
TEST_F(XlsXml, AnExportThatFailsLeavesNoFileBehind) {
  // Lists everything except the source table, so a temporary file is caught whatever its name.
  auto leftovers = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      if (e.path().filename() != "PARTENER.DBF") names.push_back(e.path().filename().string());
    return names;
  };
  Value failing = A({col("Cod", "F", T("COD"), "", 0, 0), col("Rau", "E", T("NUEXISTA_VAR + 1"), "N", 8, 0)});
  // The unknown variable is met only while a row is evaluated, and it comes out as an exception
  // rather than as a false result with a message.
  EXPECT_ANY_THROW(exp("", A({}), failing, dir_.file("FAIL.XML")));
  EXPECT_FALSE(print::xlsExportOpen());
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  std::string error;
  Value cols = A({col("Cod", "F", T("COD"), "", 0, 0)});
  ASSERT_TRUE(exp("<", A({}), cols, dir_.file("PART.XML"), &error)) << error;
  ASSERT_TRUE(exp("-", A({}), cols, dir_.file("PART.XML"), &error)) << error;
  // The row written before has fixed the export as one without groups, so "[" is refused, and the
  // refusal must also discard what was written so far.
  EXPECT_FALSE(exp("[", A({}), cols, dir_.file("PART.XML"), &error));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_FALSE(exp("", A({}), A({col("X", "E", T("COD"), "N", 5, 0)}), dir_.file("W.XML"), &error));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // A finished export is the only file there.
  ASSERT_TRUE(exp("", A({}), cols, dir_.file("OK.XML"), &error)) << error;
  EXPECT_EQ(leftovers(), std::vector<std::string>{"OK.XML"});
}

TEST_F(XlsXml, TableExportByFieldNames) {
  const rt::xpr::RegisteredFunction* fn = rt::xpr::findFunction("Y_DBF2XLSXML");
  auto call = [&](Value file, Value area, Value fields, std::string* error) {
    std::vector<Value> values = {std::move(file), std::move(area), std::move(fields), T(""), T("852")};
    std::vector<rt::xpr::VarCell> refs(values.size());
    // Here the message is the fourth argument, one place earlier than in Y_EXPXLSXML.
    refs[3] = std::make_shared<Value>(T(""));
    rt::xpr::Args args(fn, values, refs);
    bool ok = fn->fn(args).logical();
    *error = refs[3]->str();
    return ok;
  };
  std::string file = dir_.file("DBF.XML");
  struct Case {
    Value file, area, fields;
    int code;
  };
  // Code 0 stands for success. An empty area means the selected one; an unknown alias and a number
  // with no table open both give 4. Field names are trimmed and matched whatever their case, so "
  // nume " finds NUME.
  const Case cases[] = {
      {T(""), Value(), Value(), 2},       {Value::text(file), L(true), Value(), 3},
      {Value::text(file), T("NUE"), Value(), 4}, {Value::text(file), N(300), Value(), 4},
      {Value::text(file), Value(), T("COD"), 5}, {Value::text(file), Value(), A({N(1)}), 6},
      {Value::text(file), Value(), A({T(" nume ")}), 0},
      {Value::text(file), Value(), A({T("LIPSA")}), 7},
  };
  int area = startup::areas().selected();
  for (const Case& c : cases) {
    std::string error;
    bool ok = call(c.file, c.area, c.fields, &error);
    if (c.code == 0) {
      EXPECT_TRUE(ok) << error;
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, "Cod:" + std::to_string(c.code) + ".Erorare parametrii!");
    }
  }
  std::string error;
  // Moving to an empty area makes the alias do the work: the export has to find PART by name and
  // then return to the area selected here, with PART still on record 2.
  startup::areas().select(startup::areas().freeArea());
  ASSERT_TRUE(call(Value::text(file), T("PART"), Value(), &error)) << error;
  EXPECT_NE(startup::areas().selected(), area);
  EXPECT_EQ(startup::areas().table(area)->recNo(), 2u);
  std::string xml = dir_.read("DBF.XML");
  // Without a field list all five fields are exported, with their names as captions.
  EXPECT_EQ(count(xml, "<Column "), 5);
  EXPECT_NE(xml.find("<Data ss:Type=\"String\">ACTIV</Data>"), std::string::npos);
  expectWellFormed(file);
}

}  // namespace
