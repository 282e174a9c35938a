// The listings "Listare selectiva" of the situation tables and the
// catalogues, printed from the demo database through the print dialog to DISC and compared whole
// with golden files in listings/ (readable form: box characters as Unicode,
// printer sequences as <ESC>x, the date as <data>). The dialog proposes the
// printer and paper that hold each listing: the wide ones go to the
// landscape sheet. The rows' listing gives each situation pages of its own
// and carries the situation line on, marked "(continuare)", onto the next
// page. Then what the demo's rows do not show: a column title and a
// formula that wrap, each result type on the first line of its cell.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/compute/compute_fixture.hpp"
#include "app/registerall.hpp"
#include "app/shell/drdbfil.hpp"
#include "print/print.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "support/listing_text.hpp"
#include "support/tmux_runner.hpp"
#include "tables/xaccesb.hpp"
#include "tests/app/shell/demo_world.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"

namespace {

using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace key = rt::term::key;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string goldenPath(const std::string& name) {
  return std::string(YTAV_SOURCE_DIR) + "/tests/app/shell/listings/" + name;
}

class ListingsTest : public apptest::DemoWorld {
 protected:
  void SetUp() override {
    DemoWorld::SetUp();
    // The company's name heads the listings, as the start reads it.
    auto save = std::make_shared<ValueVector>();
    ASSERT_TRUE(startup::Y_USEALIAS({"comp"}, save));
    rt::xpr::callFunction("BLD_XSOCOBJ");
    startup::Y_CLOSEALIAS({}, save);
  }

  // alias_PRINT with the table open, the dialog accepted with the printer
  // and paper it proposes and the destination DISC (the destination list
  // opens by itself on the empty field: Esc closes it). The listing in
  // readable form.
  // order > 0: the browse's index order when the listing is asked.
  std::string listing(const std::string& alias, int order = 0) {
    std::string name;
    for (char c : alias) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto save = std::make_shared<ValueVector>();
    EXPECT_TRUE(startup::Y_USEALIAS({alias}, save));
    startup::areas().select(alias);
    if (order > 0) startup::areas().table()->setOrder(order);
    for (int k : {key::kEsc, int('D'), int('I'), int('S'), int('C'), key::kEnter}) backend_->pushKey(k);
    EXPECT_TRUE(rt::xpr::callFunction(name + "_PRINT").logical());
    startup::Y_CLOSEALIAS({}, save);
    std::string date = rt::xpr::callFunction("DTOC", ValueVector{rt::xpr::callFunction("DATE")}).str();
    return testsupport::readableListing(readFile(db() + "LST/" + name + ".LST"), date, true);
  }

  // The listing against its golden file; YTAV_UPDATE_GOLDEN=1 writes it.
  void expectGolden(const std::string& text, const std::string& name) {
    if (const char* u = std::getenv("YTAV_UPDATE_GOLDEN"); u && std::string(u) == "1")
      std::ofstream(goldenPath(name), std::ios::binary) << text;
    EXPECT_EQ(text, readFile(goldenPath(name))) << name;
  }
};

// The constants list each function's intervals under the four number
// columns, a line of " -" after each constant.
TEST_F(ListingsTest, EachTableListsInItsOwnLayout) {
  struct Case {
    const char* alias;
    int order;
    const char* golden;
  };
  for (const Case& c : {Case{"sitb", 0, "SITB.txt"}, Case{"corb", 0, "CORB.txt"}, Case{"drdb", 0, "DRDB.txt"},
                        Case{"cf", 0, "CF.txt"}}) {
    SCOPED_TRACE(c.alias);
    expectGolden(listing(c.alias, c.order), c.golden);
  }
}

// The exchange rates asked in date order: a column per currency of the
// dictionary (EUR, RON, USD), one line per date; a currency without a row
// that day shows "-". The first line holds the rates valid before the first
// date (none), the last one those valid on the last date.
TEST_F(ListingsTest, RatesByDateHaveAColumnPerCurrency) {
  const std::string text = listing("csch", 2);
  std::vector<std::string> rows;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    rows.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  auto count = [](const std::string& line, const std::string& what) {
    size_t n = 0;
    for (size_t at = line.find(what); at != std::string::npos; at = line.find(what, at + 1)) ++n;
    return n;
  };
  auto rowWith = [&](const std::string& what) {
    for (const std::string& r : rows)
      if (r.find(what) != std::string::npos) return r;
    return std::string();
  };
  ASSERT_NE(rowWith("   RON   "), "") << text;
  const std::string heading = rowWith("   RON   ");
  EXPECT_LT(heading.find("   EUR   "), heading.find("   RON   "));
  EXPECT_LT(heading.find("   RON   "), heading.find("   USD   "));
  EXPECT_NE(text.find("Cursuri de schimb operatii"), std::string::npos) << text;
  // 17 September: only the dollar has a row.
  const std::string onlyUsd = rowWith("4.374800");
  EXPECT_EQ(count(onlyUsd, "    -"), 2u) << onlyUsd;
  EXPECT_EQ(count(onlyUsd, "2025"), 1u) << onlyUsd;
  // The first line: no rate before 1 September; the last: those of 31 December, no date.
  std::vector<std::string> body;
  for (const std::string& r : rows)
    if (count(r, "    -") == 3 || r.find("5.071300") != std::string::npos) body.push_back(r);
  ASSERT_GE(body.size(), 2u) << text;
  EXPECT_EQ(count(body.front(), "2025"), 0u) << body.front();
  EXPECT_EQ(count(body.back(), "2025"), 0u) << body.back();
  EXPECT_NE(body.back().find("4.341400"), std::string::npos) << body.back();
}

}  // namespace

namespace {

std::vector<std::string> linesOf76(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size(); at += 76) {
    std::string line = text.substr(at, 76);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

using computetest::titleCell;

TEST_F(ListingsTest, RowColumnsWrapLongTextsAndKeepEachResultTypeOnItsCellsFirstLine) {
  const std::string longTitle =
      "Valoarea neta contabila a imobilizarilor corporale la sfirsitul exercitiului financiar curent";
  std::string formula;
  while (formula.size() < 150) formula += "sfd 2131 + ";
  formula.resize(150);
  starttest::makeTable(
      db() + "ROWS.DBF",
      {{"CODS", 'C', 4, 0},
       {"CODR", 'C', 4, 0},
       {"TIP", 'C', 1, 0},
       {"TR", 'C', 15, 0},
       {"C01", 'C', 200, 0},
       {"C02", 'C', 200, 0},
       {"C03", 'C', 200, 0}},
      {{{"CODS", "B001"},
        {"CODR", "0000"},
        {"TIP", " "},
        {"C01", titleCell(longTitle, 'N', 15, 2, "An curent")},
        {"C02", titleCell("Data", 'D', 8, 0, "Inceput an")},
        {"C03", titleCell("", ' ', 0, 0, "Trimestrul I")}},
       {{"CODS", "B001"}, {"CODR", "0010"}, {"TIP", "D"}, {"TR", "! M"}, {"C01", formula}, {"C03", "rd 0010"}},
       {{"CODS", "B001"}, {"CODR", "0020"}, {"TIP", "D"}, {"TR", " !"}}});
  struct Case {
    uint32_t rec;
    std::vector<std::string> lines;
    std::string types;
  };
  const Case cases[] = {
      // A title wraps at 70 characters; the kind, width (and decimals of a
      // number) and period follow; a column with only a period is listed.
      {1,
       {" 01  " + longTitle.substr(0, 70), "     " + longTitle.substr(70), "     N  15.2  Perioada coloanei: An curent",
        " 02  Data", "     D   8  Perioada coloanei: Inceput an", " 03", "         0  Perioada coloanei: Trimestrul I"},
       ""},
      // A formula of 150 characters takes three lines; the type of the next
      // cell stands on that cell's line; a blank cell without type is left out.
      {2,
       {" 01  " + formula.substr(0, 70), "     " + formula.substr(70, 70), "     " + formula.substr(140),
        " 03  rd 0010"},
       "!     M "},
      // A blank cell that has a type is listed.
      {3, {" 02"}, "! "},
  };
  std::unique_ptr<rt::dbf::Table> t;
  ASSERT_TRUE(rt::dbf::Table::Open(db() + "ROWS.DBF", rt::dbf::OpenOptions{}, &t).ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rec);
    t->goTo(c.rec);
    std::string types = "stale";
    std::string text = app::rowColumns(*t, &types);
    EXPECT_EQ(text.size() % 76, 0u) << "every line fills the column";
    std::vector<std::string> expected = c.lines;
    for (std::string& line : expected) line.erase(line.find_last_not_of(' ') + 1);
    EXPECT_EQ(linesOf76(text), expected);
    EXPECT_EQ(types, c.types);
  }
}

}  // namespace
