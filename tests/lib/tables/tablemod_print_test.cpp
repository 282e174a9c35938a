// A table screen's listing through the print dialog: the groups table
// printed to DISC (header, centred title, box-drawn captions, one line per
// record, the margins fitted to the proposed paper) and its row in the
// catalogue of stored listings; the situations' count on the total line;
// Esc in the dialog prints nothing.
#include "tables/tablemod.hpp"
#include "tables/xaccesb.hpp"
#include "lib/print/print_fixture.hpp"
#include "runtime/term/key_codes.hpp"
#include "startup/netlib.hpp"

namespace {

using printtest::readFile;
using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace key = rt::term::key;

// Prints small tables through the listing function of their alias and compares the written file
// with the expected bytes. The set-up registers the aliases and creates the tables together with
// the printer and paper tables. printTable then opens the alias, makes it current, queues the
// dialog's keys and calls the function by name. The output is read from the alias's LST file in
// the database directory, and for the groups table the row in LISTE.DBF is checked too. The keys
// must be queued before the call, because the dialog runs inside it.
class TablePrintTest : public printtest::PrintWorld {
 protected:
  void SetUp() override {
    PrintWorld::SetUp();
    rt::xpr::settings().exclusive = false;
    start({{{"ALIAS", "grsd"}, {"NAME", "GRUPDEF"}, {"USER", "Grupe de situatii"}, {"OPEN", "B"}},
           {{"ALIAS", "sitb"}, {"NAME", "SITDEF"}, {"USER", "Situatii"}, {"OPEN", "B"}},
           {{"ALIAS", "corb"}, {"NAME", "CORDEF"}, {"USER", "Corelatii"}, {"OPEN", "B"}},
           {{"ALIAS", "dict"}, {"NAME", "DICT"}, {"USER", "Dictionar"}},
           {{"ALIAS", "prts"}, {"NAME", "PRTS"}, {"USER", "Tipuri imprimante"}},
           {{"ALIAS", "paps"}, {"NAME", "PAPS"}, {"USER", "Tipuri hartie"}}});
    printtest::makePrinterTables(db());
    // The second group has no period labels, which gives the case of an empty last column.
    starttest::makeTable(db() + "GRUPDEF.DBF",
                         {{"COD", 'C', 1, 0}, {"DENUMIRE", 'C', 20, 0}, {"CP01", 'C', 20, 0}, {"CP02", 'C', 20, 0},
                          {"NB_UPD", 'N', 3, 0}},
                         {{{"COD", "A"}, {"DENUMIRE", "Anuale"}, {"CP01", "Sold initial"}, {"CP02", "Rulaj curent"}},
                          {{"COD", "B"}, {"DENUMIRE", "Bilant"}}});
    starttest::makeTable(db() + "SITDEF.DBF",
                         {{"COD", 'C', 4, 0}, {"DENUM", 'C', 12, 0}, {"UM_DEN", 'C', 15, 0}, {"UM_FCT", 'C', 30, 0},
                          {"VEXP", 'C', 10, 0}, {"NB_UPD", 'N', 3, 0}},
                         {{{"COD", "B001"}, {"DENUM", "Bilant"}, {"UM_DEN", "mii lei"}, {"UM_FCT", "1/1000"},
                           {"VEXP", "LX"}},
                          {{"COD", "P002"}, {"DENUM", "Profit"}, {"UM_DEN", "lei"}}});
    // The left term has 45 characters, more than its 38 columns. The blanks after rd 10 and before
    // 0 are there to show whether they survive the printing.
    starttest::makeTable(db() + "CORDEF.DBF",
                         {{"CODS", 'C', 4, 0}, {"CODC", 'C', 4, 0}, {"ST", 'C', 60, 0}, {"REL", 'C', 2, 0},
                          {"DR", 'C', 60, 0}, {"CST", 'C', 40, 0}, {"CREL", 'C', 2, 0}, {"CDR", 'C', 40, 0},
                          {"NB_UPD", 'N', 3, 0}},
                         {{{"CODS", "B001"}, {"CODC", "0001"},
                           {"ST", "rd 10 + rd 20 + rd 30 + rd 40 + rd 50 + rd 60"}, {"REL", "="},
                           {"DR", "rd 70"}, {"CST", "rd 10 "}, {"CREL", ">="}, {"CDR", " 0"}}});
    starttest::makeTable(db() + "DICT.DBF",
                         {{"RUB", 'C', 12, 0}, {"TERM", 'C', 30, 0}, {"DEN", 'C', 12, 0}, {"DEN2", 'C', 12, 0},
                          {"ORD", 'C', 3, 0}, {"TIP", 'C', 10, 0}, {"UPPER", 'L', 1, 0}, {"LUNG", 'N', 2, 0},
                          {"REZ", 'L', 1, 0}, {"NB_UPD", 'N', 3, 0}},
                         {{{"RUB", "Moneda"}, {"TERM", "RON"}, {"DEN", "Leu"}, {"DEN2", "Leu nou"}, {"ORD", "001"},
                           {"TIP", "B"}, {"LUNG", "3"}},
                          {{"RUB", "Judet"}, {"TERM", "CJ"}, {"DEN", "Cluj"}, {"DEN2", "Kolozs"}, {"ORD", "002"},
                           {"TIP", "C"}, {"LUNG", "2"}}});
    {
      std::unique_ptr<rt::dbf::Table> t;
      rt::dbf::OpenOptions o;
      // Opened for this code alone to set the two logical fields, which the rows above leave out.
      // Judet keeps them unset and so gives the opposite case.
      o.shared = false;
      ASSERT_TRUE(rt::dbf::Table::Open(db() + "DICT.DBF", o, &t).ok());
      t->goTo(1);  // RON: a reserved code
      ASSERT_TRUE(t->putLogical(t->fieldPos("UPPER"), true).ok());
      ASSERT_TRUE(t->putLogical(t->fieldPos("REZ"), true).ok());
      // Closed here, before a test opens the table again through its alias.
      ASSERT_TRUE(t->close().ok());
    }
    rt::xpr::settings().exclusive = false;
  }
  // Runs alias_PRINT with the table open, answering the dialog with keys.
  bool printTable(const std::string& alias, const std::vector<int>& keys) {
    // Holds what Y_USEALIAS saves, so that Y_CLOSEALIAS can undo the opening after the listing.
    auto save = std::make_shared<ValueVector>();
    EXPECT_TRUE(startup::Y_USEALIAS({alias}, save));
    // The listing function gets no arguments, so the table has to be the current work area.
    startup::areas().select(alias);
    for (int k : keys) backend_->pushKey(k);
    // The name is built from the alias: grsd gives GRSD_PRINT.
    bool ok = rt::xpr::callFunction(printtest::PrintWorld::trimmed(upper(alias)) + "_PRINT").logical();
    startup::Y_CLOSEALIAS({}, save);
    return ok;
  }
  static std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  // The destination list opens by itself on the empty field: Esc closes
  // it, then the destination is typed.
  static std::vector<int> typed(const std::string& text) {
    std::vector<int> keys{key::kEsc};
    keys.insert(keys.end(), text.begin(), text.end());
    keys.push_back(key::kEnter);
    return keys;
  }
  // Fields of the catalogue row of a list code.
  std::map<std::string, std::string> catalogueRow(const std::string& code) {
    std::unique_ptr<rt::dbf::Table> t;
    rt::dbf::OpenOptions o;
    EXPECT_TRUE(rt::dbf::Table::Open(db() + "LISTE.DBF", o, &t).ok());
    std::map<std::string, std::string> row;
    // The table pointer is tested too, so a failed open gives an empty result instead of a null
    // access.
    for (uint32_t n = 1; t && n <= t->recCount(); ++n) {
      t->goTo(n);
      if (printtest::PrintWorld::trimmed(std::string(t->getString(t->fieldPos("LISTCODE")))) != code) continue;
      for (int f = 1; f <= t->fieldCount(); ++f) {
        std::string v = printtest::PrintWorld::trimmed(std::string(t->getString(f)));
        // Numbers are stored right-aligned, so leading blanks are cut. For an empty value the
        // search gives npos, and the minimum turns that into the length, so substr stays in range.
        row[t->field(f).name] = v.substr(std::min(v.size(), v.find_first_not_of(' ')));
      }
    }
    return row;
  }
};

TEST_F(TablePrintTest, GroupsListingToDiscIsWrittenAndCatalogued) {
  // The destination chosen from its list: DISC is the fourth line.
  ASSERT_TRUE(printTable("grsd", {key::kDown, key::kDown, key::kDown, key::kEnter}));
  std::string out = readFile(db() + "GRSD.LST");
  ASSERT_FALSE(out.empty());
  // 78 wide on 80 columns does not fit the margins 10 and 10: the listing
  // goes to 12 cpi (96 columns) and the margins become 14 and 4.
  std::string margin(14, ' ');
  // The literals are split because a hex escape takes in every hex digit that follows: E, F, 2, C
  // and D would otherwise become part of it.
  std::string bold = "\x1B" "E", plain = "\x1B" "F";
  std::vector<std::string> lines;
  // Splits at CR LF. A closing CR LF gives no extra empty line, because the loop ends when the
  // position reaches the size; a last piece without one is still kept.
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find("\r\n", at);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 10u) << out;
  // Formatted by the same functions that scripts use, so the expected line does not depend on the
  // day or the date format.
  std::string date = rt::xpr::callFunction("DTOC", ValueVector{rt::xpr::callFunction("DATE")}).str();
  // The page line ends at the right edge: 55 blanks, 5 for the code, 8 for the page text and 10
  // for a ten-character date make 78.
  EXPECT_EQ(lines[0], "\x1B@\x1Bx0\x1B" "2\x1BM" + margin + std::string(55, ' ') + "GRSD " + date + " Pag.  1")
      << "the printer's initialisation opens the listing";
  EXPECT_EQ(lines[1], margin + bold + std::string(78, ' ') + plain);
  // The title has 26 characters, so 26 blanks stand on each side within the 78.
  EXPECT_EQ(lines[2], margin + bold + std::string(26, ' ') + "Lista de grupe de situatii" + std::string(26, ' ') + plain);
  std::string h = "\xC4";
  auto rule = [&](int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += h;
    return r;
  };
  // The columns are 3, 50 and 21 wide, and with four border characters they make 78. The last
  // width is the length of its caption.
  EXPECT_EQ(lines[4], margin + bold + "\xDA" + rule(3) + "\xC2" + rule(50) + "\xC2" + rule(21) + "\xBF" + plain);
  EXPECT_EQ(lines[5], margin + bold + "\xB3" "Cod\xB3" "Denumire" + std::string(42, ' ') +
                          "\xB3" "Perioadele coloanelor\xB3" + plain);
  EXPECT_EQ(lines[6], margin + bold + "\xC0" + rule(3) + "\xC1" + rule(50) + "\xC1" + rule(21) + "\xD9" + plain);
  // The period labels wrap at blanks within their column; no total line.
  EXPECT_EQ(lines[7], margin + " A   Anuale" + std::string(45, ' ') + "Sold initial  Rulaj ");
  EXPECT_EQ(lines[8], margin + std::string(56, ' ') + "curent  ");
  EXPECT_EQ(lines[9], margin + " B   Bilant              ");

  std::map<std::string, std::string> row = catalogueRow("GRSD");
  EXPECT_EQ(row["APPL_CODE"], "B");
  EXPECT_EQ(row["LISTNAME"], "Grupe de situatii");
  EXPECT_EQ(row["PG_NB"], "1");
  EXPECT_EQ(row["PG_LEN"], "72");
  EXPECT_EQ(row["PG_WIDTH"], "96");
  EXPECT_EQ(row["LPRT"], "EPSON");
  EXPECT_EQ(row["NB_UPD"], "1") << "added at the start, raised at the end";
  // LSEQ is the length of the initialisation sequence in front of the first line, 9 bytes here.
  EXPECT_EQ(row["LSEQ"], std::to_string(std::string("\x1B@\x1Bx0\x1B" "2\x1BM").size()));

  // A second printing of the same listing: the counter goes from 1 to 2 at the start and to 3 at
  // the end, which shows the row was reused.
  ASSERT_TRUE(printTable("grsd", typed("DISC")));
  EXPECT_EQ(catalogueRow("GRSD")["NB_UPD"], "3") << "one row per code, raised at start and end";
}

TEST_F(TablePrintTest, SituationsListingCountsItsRecords) {
  ASSERT_TRUE(printTable("sitb", typed("DISC")));
  std::string out = readFile(db() + "SITB.LST");
  EXPECT_NE(out.find(" B001 Bilant"), std::string::npos) << out;
  EXPECT_NE(out.find(" TOTAL SITUATII: 2"), std::string::npos) << out;
}

TEST_F(TablePrintTest, CorrelationsListingWrapsATermUnderItsOwnColumn) {
  ASSERT_TRUE(printTable("corb", typed("DISC")));
  std::string out = readFile(db() + "CORB.LST");
  // The left term is longer than its 38 columns: it breaks at a blank
  // between the terms and goes on under itself; the condition is split in
  // its three columns and keeps its blanks.
  std::string rule = " B001 0001 rd 10 + rd 20 + rd 30 + rd 40 + rd 50 =   rd 70" + std::string(37 - 5 + 5, ' ') +
                     "rd 10" + std::string(22, ' ') + ">=   0\r\n";
  size_t at = out.find(rule);
  ASSERT_NE(at, std::string::npos) << out;
  // Counts the characters between the line start and the match, so the test does not depend on the
  // margin chosen for the paper. On the first line rfind gives npos, and adding 1 makes that 0.
  size_t margin = at - (out.rfind('\n', at) + 1);
  // The continuation stands below the term: 11 columns hold the two codes with their blanks, and +
  // rd 60 is 7 characters.
  EXPECT_EQ(out.substr(at + rule.size(), margin + 11 + 7), std::string(margin + 11, ' ') + "+ rd 60") << out;
  EXPECT_NE(out.find(" Total corelatii: 1"), std::string::npos) << out;
}

TEST_F(TablePrintTest, DictionaryListingShowsWidthKindApplicationAndReservationWithBothNamesStacked) {
  ASSERT_TRUE(printTable("dict", typed("DISC")));
  std::string out = readFile(db() + "DICT.LST");
  std::string v = "\xB3";
  // The kinds B and C are printed as Cod and Text. RON has both logical fields set and shows Da
  // twice, CJ has neither and shows Nu. The second name stands on a line of its own below the
  // first.
  for (const std::string& s :
       {std::string("Ord") + v + "         Termen               " + v + "Denumire    " + v + "Latime" + v + " Tip" + v,
        std::string(" Moneda       001 RON                            Leu               3 Cod     Da       Da   "),
        std::string("                                                 Leu nou"),
        std::string(" Judet        002 CJ                             Cluj              2 Text    Nu       Nu   ")})
    EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
}

TEST_F(TablePrintTest, EscInTheDialogPrintsNothing) {
  // The first Esc closes the destination list that opens by itself, the second leaves the dialog.
  EXPECT_FALSE(printTable("grsd", {key::kEsc, key::kEsc}) && std::filesystem::exists(db() + "GRSD.LST"));
  EXPECT_FALSE(std::filesystem::exists(db() + "GRSD.LST"));
  // The catalogue row is normally added when printing starts, so its absence shows that printing
  // did not begin.
  EXPECT_TRUE(catalogueRow("GRSD").empty());
}

}  // namespace
