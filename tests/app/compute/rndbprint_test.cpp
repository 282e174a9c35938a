// The printed statement of a computed situation, written to a disk listing
// and compared whole (box characters shown as Unicode): the plain and the
// detailed statement of a situation with two title rows (the merged line
// between their tables), a hidden column, a hidden row and a hidden title
// row, a column title broken by ";" and by a "//" rule, a row title that
// continues on a second line; the page break that closes a table and opens
// it again under its titles; the attributes of row titles; the official
// signature block; the refusal of a situation without computed rows.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "app/compute/rndb.hpp"
#include "app/compute/rndbprint.hpp"
#include "print/print.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/compiler.hpp"
#include "compute_fixture.hpp"
#include "support/listing_text.hpp"

namespace {

using rt::xpr::Value;
using computetest::titleCell;

// TITLU is four lines of 50: the second line of a long title starts at 51.
std::string twoLines(const std::string& first, const std::string& second) {
  std::string t = first;
  t.resize(50, ' ');
  return t + second;
}

std::vector<std::string> statementSituations() {
  return {"COD=B001|DENUM=Bilant scurt|UM_DEN=lei", "COD=B002|DENUM=Formular oficial|UM_DEN=lei|VEXP=L",
          "COD=B003|DENUM=Necalculata",
          "COD=B004|DENUM=Situatia activelor imobilizate, a creantelor si a datoriilor"};
}

std::vector<std::string> statementRows() {
  auto data = [](const std::string& sit, const std::string& codr, const std::string& title, const std::string& atrt,
                 const std::string& coda) {
    return "CODS=" + sit + "|CODR=" + codr + "|TIP=D|TITLU=" + title + "|ATRT=" + atrt + "|CODA=" + coda +
           "|FID=N|PRIM=000";
  };
  return {
      "CODS=B001|CODR=0000|TIP= |TITLU=Activ|FID=N|C01=" + titleCell("Sold;initial", 'N', 10, 2, "Inceput an") +
          "|C02=" + titleCell("Sold//final", 'N', 10, 2, "Sfirsit") + "|C03=" +
          titleCell("<Control", 'N', 8, 0, "Sfirsit"),
      data("B001", "0010", "Imobilizari", "", "A1"),
      data("B001", "0020", twoLines("Creante comerciale si alte creante", "asupra debitorilor diversi"), "BU2 ",
           "A2"),
      data("B001", "0025", "<Rind de control", "", "A3"),
      "CODS=B001|CODR=0030|TIP= |TITLU=Pasiv|FID=N|C01=" + titleCell("Capitaluri", 'N', 12, 2, "Sfirsit") + "|C02=" +
          titleCell("Rezultat net", 'N', 10, 2, "Sfirsit"),
      data("B001", "0040", "Capitaluri proprii", "", "P1"),
      "CODS=B001|CODR=0050|TIP= |TITLU=<Anexa|FID=N|C01=" + titleCell("Nota", 'C', 6, 0, "Sfirsit"),
      data("B001", "0060", "Detalii", "", "X1"),
      "CODS=B002|CODR=0000|TIP= |TITLU=Oficial|FID=N|C01=" + titleCell("Valoare", 'N', 10, 0, "Sfirsit") +
          "|C02=" + titleCell("Valoare an precedent", 'N', 20, 0, "Sfirsit"),
      data("B002", "0010", "Total", "", ""),
      "CODS=B003|CODR=0000|TIP= |TITLU=T|FID=N|C01=" + titleCell("Valoare", 'N', 10, 0, "Sfirsit"),
      data("B003", "0010", "Total", "", ""),
      "CODS=B004|CODR=0000|TIP= |TITLU=T|FID=N|C01=" + titleCell("Valoare", 'N', 10, 0, "Sfirsit"),
  };
}

// The computed rows, as the extraction leaves them.
const char* kComputed = R"(rec CODS=B001|CODR=0010|C01=   1000.00|C02=   1500.00|C03=     999
rec CODS=B001|CODR=0020|C01=    200.00|C02=    150.50
rec CODS=B001|CODR=0025|C01=      1.00|C02=      2.00|C03=       3
rec CODS=B001|CODR=0040|C01=     5000.00|C02=    200.00
rec CODS=B001|CODR=0060|C01=N.12
rec CODS=B002|CODR=0010|C01=      1234|C02=                1000
)";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The user's answer to the print dialog: the job goes to a disk listing
// with the page length and offsets of the test.
struct DialogAnswers {
  int pageLen = 60;
  int offset = 2;
  Value attributes;  // {bold on, off, italic on, off, underline on, off, font 1..4} or NIL
  Value job;
  int calls = 0;
};

bool answerDialog(DialogAnswers& d, const Value& job) {
  using namespace print;
  ++d.calls;
  d.job = job;
  el(d.job, kPFlags) = Value::text("D");
  el(d.job, kPPageLen) = Value::number(d.pageLen);
  el(d.job, kPOffsetOdd) = el(d.job, kPOffsetEven) = Value::number(d.offset);
  if (d.attributes.isArray()) {
    auto s = [&](int i) { return item(d.attributes, i); };
    el(d.job, kPBold) = Value::array({Value::logical(false), s(1), s(2)});
    el(d.job, kPItalic) = Value::array({Value::logical(false), s(3), s(4)});
    el(d.job, kPUnderline) = Value::array({Value::logical(false), s(5), s(6)});
    el(d.job, kPFonts) = Value::array({Value::number(1), s(7), s(8), s(9), s(10)});
  }
  return true;
}

class StatementTest : public computetest::ComputeWorld {
 protected:
  void SetUp() override {
    World::SetUp();
    std::vector<std::string> rows = computetest::rows();
    for (const std::string& r : statementRows()) rows.push_back(r);
    std::vector<std::string> sits = computetest::situations();
    for (const std::string& s : statementSituations()) sits.push_back(s);
    build(sits, rows, computetest::kAccounting + std::string("\n"));
    appendComputedRows();
    // The signatories as the start reads them from the company record.
    rt::xpr::callFunction("X_WRITE_XS", std::vector<Value>{
        Value::text("xSocFunctii"),
        Value::array({Value::array({Value::text("Administrator"), Value::text("Ion Popescu")}),
                      Value::array({Value::text("Director economic"), Value::text("Maria Ionescu")}),
                      Value::array({Value::text(""), Value::text("")})})});
    print::setDialogStandIn([this](const Value& job) { return answerDialog(answers_, job); });
  }
  // Writes the computed rows straight into RINDAT, as an extraction would.
  void appendComputedRows() { appendRows("rndb", kComputed); }
  // Appends the "rec A=x|B=y" lines of text to the open table of alias.
  void appendRows(const char* alias, const std::string& text) {
    rt::dbf::Table* t = startup::areas().byAlias(alias);
    ASSERT_NE(t, nullptr);
    startup::areas().select(alias);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      ASSERT_TRUE(startup::Y_ADDREC());
      std::istringstream fields(line.substr(4));
      std::string item;
      while (std::getline(fields, item, '|')) {
        size_t eq = item.find('=');
        int pos = t->fieldPos(item.substr(0, eq));
        ASSERT_GT(pos, 0) << item;
        std::string value = item.substr(eq + 1);
        EXPECT_TRUE((t->field(pos).type == 'N' ? t->putNumber(pos, std::stod(value)) : t->putString(pos, value)).ok())
            << item;
      }
      startup::Y_UNLOCK();
    }
    EXPECT_TRUE(startup::areas().commitAll().ok());
  }
  // Prints the statement of sit and gives the listing in readable form.
  std::string statement(const std::string& sit, bool detailed) {
    chooseSituation(sit);
    answers_.calls = 0;
    EXPECT_TRUE(app::RNDB_PRINT(detailed));
    EXPECT_EQ(answers_.calls, 1);
    const Value& job = answers_.job;
    std::string code = print::el(job, print::kPCode).str();
    code.erase(code.find_last_not_of(' ') + 1);
    Value date = rt::xpr::callFunction("DTOC", std::vector<Value>{print::el(job, print::kPDate)});
    return testsupport::readableListing(readFile(db() + "LST/" + code + ".LST"), date.str());
  }

  DialogAnswers answers_;
};

// The page header, the titles and the first table of the plain statement
// of B001, up to its last row.
const std::string kPlainFirstTable = R"(  SOCIETATEA DEMO SRL, CIF:RO1234567                        B001 <data> Pag.  1

                          Bilant scurt - Trimestrul 1 2024

  Formular [B001]                                                               lei
  ┌──────────────────────────────────────────────────┬────┬──────────┬──────────┐
  │Activ                                             │Nr. │   Sold   │   Sold   │
  │                                                  │rd. │ initial  │──────────│
  │                                                  │    │          │  final   │
  ├──────────────────────────────────────────────────┼────┼──────────┼──────────┤
  │Imobilizari                                       │0010│   1000.00│   1500.00│
  │Creante comerciale si alte creante                │0020│    200.00│    150.50│
  │asupra debitorilor diversi                        │    │          │          │
)";

// The second table of the plain statement of B001 under its titles, and
// the signature lines that end it.
const std::string kPlainSecondTable = R"(  │Pasiv                                             │Nr. │ Capitaluri │ Rezultat │
  │                                                  │rd. │            │   net    │
  ├──────────────────────────────────────────────────┼────┼────────────┼──────────┤
  │Capitaluri proprii                                │0040│     5000.00│    200.00│
  └──────────────────────────────────────────────────┴────┴────────────┴──────────┘

              Administrator                  Intocmit cu yTAVRIN V 3.50.0,
               Ion Popescu
)";

TEST_F(StatementTest, PlainStatementHidesTheMarkedColumnsRowsAndTitleRows) {
  std::string text = statement("B001", false);
  // One merged line joins the two tables where the second title row
  // changes the columns.
  EXPECT_TRUE(text == kPlainFirstTable + R"(  ├──────────────────────────────────────────────────┼────┼──────────┴─┬────────┴─┐
)" + kPlainSecondTable) << text;
}

TEST_F(StatementTest, DetailedStatementShowsEverythingAndTheXmlAttributes) {
  std::string text = statement("B001", true);
  EXPECT_TRUE(text == R"(  SOCIETATEA DEMO SRL, CIF:RO1234567                                          B001 <data> Pag.  1

                                   Bilant scurt - Trimestrul 1 2024

  Formular [B001]                                                                                 lei
  ┌──────────────────────────────────────────────────┬────┬──────────┬──────────┬──────────┬────────┐
  │Activ                                             │Nr. │ Atr.XML  │   Sold   │   Sold   │<Control│
  │                                                  │rd. │          │ initial  │──────────│        │
  │                                                  │    │          │          │  final   │        │
  ├──────────────────────────────────────────────────┼────┼──────────┼──────────┼──────────┼────────┤
  │Imobilizari                                       │0010│A1        │   1000.00│   1500.00│     999│
  │Creante comerciale si alte creante                │0020│A2        │    200.00│    150.50│        │
  │asupra debitorilor diversi                        │    │          │          │          │        │
  │<Rind de control                                  │0025│A3        │      1.00│      2.00│       3│
  ├──────────────────────────────────────────────────┼────┼──────────┼──────────┴─┬────────┴─┬──────┘
  │Pasiv                                             │Nr. │ Atr.XML  │ Capitaluri │ Rezultat │
  │                                                  │rd. │          │            │   net    │
  ├──────────────────────────────────────────────────┼────┼──────────┼────────────┼──────────┤
  │Capitaluri proprii                                │0040│P1        │     5000.00│    200.00│
  ├──────────────────────────────────────────────────┼────┼──────────┼──────┬─────┴──────────┘
  │<Anexa                                            │Nr. │ Atr.XML  │ Nota │
  │                                                  │rd. │          │      │
  ├──────────────────────────────────────────────────┼────┼──────────┼──────┤
  │Detalii                                           │0060│X1        │N.12  │
  └──────────────────────────────────────────────────┴────┴──────────┴──────┘

                 Administrator                            Intocmit cu yTAVRIN V 3.50.0,
                  Ion Popescu
)") << text;
}

TEST_F(StatementTest, PageBreakClosesTheTableAndRepeatsItsTitles) {
  answers_.pageLen = 22;
  std::string text = statement("B001", false);
  EXPECT_TRUE(text == kPlainFirstTable + R"(  └──────────────────────────────────────────────────┴────┴──────────┴──────────┘
<FF>  SOCIETATEA DEMO SRL, CIF:RO1234567                        B001 <data> Pag.  2
  ┌──────────────────────────────────────────────────┬────┬────────────┬──────────┐
)" + kPlainSecondTable) << text;
}

TEST_F(StatementTest, OfficialFormEndsWithTheSignatureBlock) {
  // The constants and the dictionary term of the person who drew it up;
  // the blanks around the name are not printed.
  Value save = Value::array();
  ASSERT_TRUE(startup::Y_USEALIAS({"cf", "dict"}, save.arr()));
  appendRows("cf",
             "rec COD=INTOCM-NUME|TIP=O|VALCOD= Popa \n"
             "rec COD=INTOCM-PREN|TIP=O|VALCOD=Ana  \n"
             "rec COD=INTOCM-NRINR|TIP=O|VALCOD=12345\n"
             "rec COD=INTOCM-CALIT|TIP=D|VALCOD=CONTABIL\n");
  appendRows("dict", "rec RUB=INTOCM-CALIT|TERM=CONTABIL|DEN=Contabil autorizat, expert contabil|TIP=B|LUNG=10\n");
  startup::Y_CLOSEALIAS({}, save.arr());
  std::string text = statement("B002", false);
  EXPECT_TRUE(text == R"(  SOCIETATEA DEMO SRL, CIF:RO1234567                                           F002 Pag.  1

                            Formular oficial - Trimestrul 1 2024

  Formular [002]                                                                        lei
  ┌──────────────────────────────────────────────────┬────┬──────────┬────────────────────┐
  │Oficial                                           │Nr. │ Valoare  │Valoare an precedent│
  │                                                  │rd. │          │                    │
  ├──────────────────────────────────────────────────┼────┼──────────┼────────────────────┤
  │Total                                             │0010│      1234│                1000│
  └──────────────────────────────────────────────────┴────┴──────────┴────────────────────┘

        Administrator,                      Intocmit,
        Ion Popescu                         Popa Ana
                                            Calitatea: CONTABIL-Contabil autorizat,
                                                       expert contabil

        Semnatura ....................      Semnatura ..............................

        Stampila unitatii                   Nr.inreg.in organismul prof:12345
)") << text;
}

TEST_F(StatementTest, RowTitleAttributesAndBoldTitlesReachThePrinter) {
  answers_.attributes = Value::array({Value::text("<B>"), Value::text("</B>"), Value::text("<I>"), Value::text("</I>"),
                                      Value::text("<U>"), Value::text("</U>"), Value::text("<F1>"), Value::text("<F2>"),
                                      Value::text("<F3>"), Value::text("<F4>")});
  std::string text = statement("B001", false);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  auto lineWith = [&](const std::string& part) {
    for (const std::string& l : lines)
      if (l.find(part) != std::string::npos) return l;
    return std::string("no line with ") + part;
  };
  // The first line of a row title opens bold and underline and closes them
  // (each code toggles); the second selects font 2 and goes back to the
  // job's font. The attribute codes take no room: the boxes stay aligned.
  EXPECT_EQ(lineWith("0020"), "  │<B><U>Creante comerciale si alte creante                </B></U>│0020│    200.00│    150.50│");
  EXPECT_EQ(lineWith("asupra"), "  │<F2>asupra debitorilor diversi                        <F1>│    │          │          │");
  EXPECT_EQ(lineWith("Imobilizari"), "  │Imobilizari                                       │0010│   1000.00│   1500.00│");
  // Column titles and the top border print bold.
  EXPECT_EQ(lineWith("Activ"), "  │<B>Activ                                             </B>│<B>Nr. </B>│<B>   Sold   </B>│<B>   Sold   </B>│");
  EXPECT_EQ(lineWith("┌"), "  ┌<B>──────────────────────────────────────────────────</B>┬<B>────</B>┬<B>──────────</B>┬<B>──────────</B>┐");
}

// Cells an extraction left without their value ("?") never print as good
// figures: they carry the mark the data window shows.
TEST_F(StatementTest, CellsWithoutTheirValuePrintWithTheMark) {
  rt::dbf::Table* rndb = startup::areas().byAlias("rndb");
  startup::areas().select("rndb");
  rndb->setOrder(1);
  rndb->seek("B0010010", false);
  ASSERT_TRUE(rndb->found());
  ASSERT_TRUE(rndb->lockRecord());
  EXPECT_TRUE(rndb->putString(rndb->fieldPos("TR"), " ?").ok());
  EXPECT_TRUE(rndb->unlock().ok());
  rndb->seek("B0010040", false);
  ASSERT_TRUE(rndb->lockRecord());
  EXPECT_TRUE(rndb->putString(rndb->fieldPos("TR"), "?M").ok());
  EXPECT_TRUE(rndb->unlock().ok());
  EXPECT_TRUE(startup::areas().commitAll().ok());
  std::string text = statement("B001", false);
  EXPECT_NE(text.find("│Imobilizari                                       │0010│   1000.00│?  1500.00│"),
            std::string::npos) << text;
  EXPECT_NE(text.find("│Capitaluri proprii                                │0040│?    5000.00│    200.00│"),
            std::string::npos) << text;

  struct Case {
    const char* text;
    char flag;
    int width;
    const char* printed;
  } cases[] = {
      {"   1000.00", '?', 10, "?  1000.00"},
      {"1234567.00", '?', 10, "?"},  // no room beside the mark: the mark alone, never a cut figure
      {"      0.00", '?', 10, "?     0.00"},
      {"      0.00", ' ', 10, "      0.00"},
      {"      7.00", 'M', 10, "      7.00"},
      {"", '?', 1, "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(app::printedCell(c.text, c.flag, c.width), c.printed) << c.text;
}

TEST_F(StatementTest, NothingPrintsForASituationWithoutComputedRows) {
  auto seen = std::make_shared<std::vector<std::string>>();
  Value hook = Value::block(rt::xpr::makeNativeBlock([seen](std::span<const Value> a) {
    if (!a.empty() && a[0].isText()) seen->push_back(a[0].str());
    return Value();
  }));
  rt::xpr::callFunction("Y_SETBAT", std::vector<Value>{Value::logical(true), Value::logical(false), hook});
  chooseSituation("B003");
  EXPECT_FALSE(app::RNDB_PRINT(false));
  EXPECT_EQ(*seen, std::vector<std::string>{"B003 -situatia nu contine date. Executati Extragere!"});
  rt::xpr::assignVariable("B_SITSTR", Value::logical(false));  // no structure loaded: nothing at all
  EXPECT_FALSE(app::RNDB_PRINT(false));
  EXPECT_EQ(seen->size(), 1u);
  EXPECT_EQ(answers_.calls, 0);
}

TEST_F(StatementTest, NarrowStatementWrapsTheNameAndSplitsTheCompanyHeader) {
  rt::xpr::callFunction("X_WRITE_XS", std::vector<Value>{
      Value::text("xSocObj"), Value::array({Value::array({Value::text("LG_NAME"), Value::text(std::string(40, 'S'))}),
                                            Value::array({Value::text("COD_FISCAL"), Value::text("RO98765")})})});
  chooseSituation("B004");
  bool official = true;
  Value obj = app::statementJob(false, &official);
  EXPECT_FALSE(official);
  EXPECT_EQ(print::el(obj, print::kPWidth).num(), 68);
  EXPECT_EQ(print::el(obj, print::kPCode).str(), "B004");
  Value header = print::el(obj, print::kPHeader);  // 40 + 7 > 68 - 25
  ASSERT_EQ(print::count(header), 2);
  EXPECT_EQ(print::item(header, 1).str(), std::string(40, 'S') + ",");
  EXPECT_EQ(print::item(header, 2).str(), "CIF:RO98765");
  std::vector<std::string> titles;
  for (int i = 1; i <= print::count(print::el(obj, print::kPTitles)); ++i)
    titles.push_back(print::item(print::el(obj, print::kPTitles), i).str());
  // Name and period do not fit on one line; the name alone does, so the
  // period has the second line to itself.
  EXPECT_EQ(titles, (std::vector<std::string>{"", "Situatia activelor imobilizate, a creantelor si a datoriilor",
                                              "Trimestrul 1 2024", ""}));
}

TEST_F(StatementTest, DataWindowPrintsThroughThePrintDialogToDisc) {
  print::setDialogStandIn({});  // the dialog itself, not the test's stand-in
  chooseSituation("B001");
  // Esc closes the destination list that the empty field opens; then DISC.
  namespace key = rt::term::key;
  for (int k : std::vector<int>{key::kEsc, 'D', 'I', 'S', 'C', key::kEnter}) backend_->pushKey(k);
  EXPECT_TRUE(app::RNDB_PRINT(true));
  std::string text = testsupport::readableListing(readFile(db() + "LST/B001.LST"), "");
  for (const char* part : {"SOCIETATEA DEMO SRL, CIF:RO1234567", "Bilant scurt - Trimestrul 1 2024", "Formular [B001]",
                           "│Detalii                                           │0060│X1        │N.12  │",
                           "┼──────┬─────┴──────────┘"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

TEST_F(StatementTest, DataWindowListareItemsPrintPlainAndDetailed) {
  namespace key = rt::term::key;
  const struct {
    int downs;
    double width;  // the plain statement is 81 wide, the detailed one 99
  } cases[] = {{0, 81}, {1, 99}};
  for (const auto& c : cases) {
    chooseSituation("B001");
    answers_.calls = 0;
    // From "Extragere " three to the right is "Listare "; "Situatie" and
    // "Situatie detaliata" are its first two lines.
    backend_->pushKey(key::kRight, 500);
    backend_->pushKey(key::kRight);
    backend_->pushKey(key::kRight);
    backend_->pushKey(key::kEnter);
    for (int d = 0; d < c.downs; ++d) backend_->pushKey(key::kDown, 100);
    backend_->pushKey(key::kEnter, 100);
    backend_->pushKey(key::kEsc, 500);
    app::OP_RNDB(Value());
    EXPECT_EQ(answers_.calls, 1) << c.downs;
    EXPECT_EQ(print::el(answers_.job, print::kPWidth).num(), c.width) << c.downs;
  }
}

TEST(StatementTitles, BrokenIntoLinesOfTheColumnWidth) {
  const std::string rule(8, '\xC4');
  struct Case {
    const char* text;
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {"Sold;initial", 8, {"Sold", "initial"}},
      {"Valoarea;bruta", 8, {"Valoarea", "bruta"}},           // ";" right after a full line
      {"Valoarea bruta;x", 8, {"Valoarea", " bruta", "x"}},   // ";" too far: cut first
      {"Sold//final", 8, {"Sold", rule, "final"}},
      {"//Total", 8, {rule, "Total"}},
      {"Sold-final:an", 8, {"Sold-", "final:an"}},           // hyphen and colon break too
      {"Capitalurile", 8, {"Capitalu", "rile"}},              // no break character: cut
      {"", 8, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(app::BLD_ATITLE(c.text, c.width), c.lines) << c.text;
}

}  // namespace
