// The report walk on a small fixture table: a two-level grouped listing with
// titles, a wrapped text column, numeric and text totals checked byte for
// byte; the summary mode; the cutting of lines; the text-total states; the
// rounding of numeric totals; and the page asked for after a group.
#include "print_fixture.hpp"
#include "runtime/dbf/table.hpp"

namespace printtest {
namespace {

namespace term = rt::term;

// Tests here run the report over the selected work area and compare the captured output. SetUp
// leaves ITEMS selected at its first record; a test that needs other data opens and selects its
// own table.
class ReportTest : public PrintWorld {
 protected:
  void SetUp() override {
    PrintWorld::SetUp();
    start();
    // The rows are stored in category order, which the grouping relies on: a group ends when its
    // key changes, so a category split over two places would give two totals. The units agree
    // within A (KG) but not within B (BUC, L), which exercises both outcomes of the text total.
    starttest::makeTable(db() + "ITEMS.DBF",
                         {{"CAT", 'C', 2, 0}, {"NAME", 'C', 20, 0}, {"QTY", 'N', 7, 2}, {"UNIT", 'C', 3, 0}},
                         {{{"CAT", "A"}, {"NAME", "alpha beta gamma"}, {"QTY", "1.5"}, {"UNIT", "KG"}},
                          {{"CAT", "A"}, {"NAME", "delta"}, {"QTY", "2.25"}, {"UNIT", "KG"}},
                          {{"CAT", "B"}, {"NAME", "eta"}, {"QTY", "3"}, {"UNIT", "BUC"}},
                          {{"CAT", "B"}, {"NAME", "theta"}, {"QTY", "4.125"}, {"UNIT", "L"}}});
    auto& areas = startup::areas();
    int area = areas.freeArea();
    ASSERT_TRUE(areas.use(area, db() + "ITEMS.DBF", "ITEMS", 0, true).ok());
    areas.select(area);
    areas.table()->goTop();
  }

  // Code, width-10 wrapped name, quantity 999.99, unit; groups: the whole
  // table (grand total) and the category.
  Value listingObject(const Value& summary) {
    // The column widths follow from the titles, blanks included: 3, 10, 13 and 8 make 34, and from
    // the offset of 2 the columns start at 2, 5, 15 and 28. Changing the padding of a title shifts
    // the expected lines below.
    Value cols = arr({newColumn(txt("Cat"), block("{|| CAT}")),
                      newColumn(txt("Denumire  "), block("{|| TRIM(NAME)}"), {}, txt(" ")),
                      newColumn(txt("    Cantitate"), block("{|| QTY}"), txt("999.99")),
                      newColumn(txt("  UM    "), block("{|| UNIT}"))});
    // The key is true on every record and turns false at the end of the table, so this group
    // closes once, after the last category. The array has one total per column: nothing for the
    // first two, a sum for the number and a common value for the text.
    Value all = newGroup({}, block("{|| 'TOTAL GENERAL'}"), block("{|| !EOF()}"), {},
                         arr({Value(), Value(), num(0), txt("U")}));
    Value cat = newGroup(block("{|f, k| 'Categoria ' + k}"), block("{|x, k| 'Total ' + k}"), block("{|| CAT}"), {},
                         arr({Value(), Value(), num(0), txt("")}));
    PrintSpec a;
    a.flags = "D";
    a.code = "ITEMS";
    a.header = txt("Firma");
    a.titles = arr({txt("Lista articolelor")});
    a.columns = cols;
    // Groups go from the outermost to the innermost.
    a.groups = arr({all, cat});
    a.pageLen = 40;
    a.offsetOdd = 2;
    a.offsetEven = 2;
    Value obj = newPrint(a);
    // Readable marks stand in for the printer's bold sequences, so the expected text shows where
    // bold begins and ends.
    el(obj, kPBold) = arr({Value::logical(false), txt("<b>"), txt("</b>")});
    el(obj, kPSummary) = summary;
    return obj;
  }
  std::string headerLine(const Value& obj) {
    // The date is read from the object, so the expected header does not depend on the day of the
    // run. The right part must stay within 29 characters, 34 less the 5 of Firma, or the count of
    // blanks would go below zero.
    std::string right = "ITEMS " + rt::xpr::callFunction("DTOC", ValueVector{el(obj, kPDate)}).str() + " Pag.  1";
    return "  Firma" + std::string(static_cast<size_t>(34 - 5 - static_cast<int>(right.size())), ' ') + right;
  }
  // The total printed after the label "=" of a one-group summary over the
  // current table, for a column of `value` with `picture` and `tmpl`. The
  // label stands before the total's column, which starts at 4.
  std::string totalOf(const char* value, const Value& picture, const Value& tmpl) {
    Value cols = arr({newColumn(txt("    "), block("{|| NIL}")), newColumn(txt("Val"), block(value), picture)});
    // The constant key keeps the whole table in one group, so exactly one total is printed.
    Value g = newGroup({}, block("{|| '='}"), block("{|| .T.}"), {}, arr({Value(), tmpl}));
    PrintSpec a;
    a.flags = "D";
    a.code = "TT";
    a.columns = cols;
    a.groups = arr({g});
    a.pageLen = 40;
    a.offsetOdd = 0;
    a.offsetEven = 0;
    Value obj = newPrint(a);
    std::string got = run(obj, [&] { report(obj, Value::logical(true)); });
    // Summary mode leaves the records out, and the search from the end finds the label of the
    // total.
    size_t at = got.rfind('=');
    if (at == std::string::npos) return "<no label>";
    std::string total = trimmed(got.substr(at + 1));
    // An empty total has no first non-blank, and the search then gives npos; the minimum turns
    // that into the end of the string, so the result is empty instead of an out-of-range error.
    return total.substr(std::min(total.size(), total.find_first_not_of(' ')));
  }

  // A printed line: each text at its column, blanks between.
  static std::string line(const std::vector<std::pair<int, std::string>>& cells) {
    std::string s;
    for (const auto& [col, text] : cells) {
      // Resizing pads up to the column but also cuts text that already reaches past it, so the
      // cells must come in rising order and not overlap.
      s.resize(static_cast<size_t>(col), ' ');
      s += text;
    }
    return s;
  }
};

TEST_F(ReportTest, TwoLevelListingWithWrappedColumnAndTotals) {
  Value obj = listingObject(Value());
  std::string got = run(obj, [&] { report(obj, el(obj, kPSummary)); });
  // Columns at 2 (Cat), 5 (Denumire, 10 wide), 15 (Cantitate), 28 (UM): the
  // outer group has no title; the category's titles and totals are plain
  // (innermost level, no full listing asked for), the grand total bold.
  std::string expected = headerLine(obj) +
                         "\r\n  <b>        Lista articolelor         </b>"
                         "\r\n  <b>CatDenumire      Cantitate  UM    </b>"
                         "\r\n\r\n  Categoria A "
                         "\r\n"
                         "\r\n" + line({{2, "A "}, {5, "alpha "}, {15, "  1.50"}, {28, "KG "}}) +
                         "\r\n" + line({{5, "beta gamma"}}) +
                         "\r\n" + line({{2, "A "}, {5, "delta"}, {15, "  2.25"}, {28, "KG "}}) +
                         "\r\n"
                         "\r\n" + line({{2, "Total A "}, {15, "  3.75"}, {28, "KG "}}) +
                         "\r\n\r\n  Categoria B "
                         "\r\n"
                         "\r\n" + line({{2, "B "}, {5, "eta"}, {15, "  3.00"}, {28, "BUC"}}) +
                         "\r\n" + line({{2, "B "}, {5, "theta"}, {15, "  4.13"}, {28, "L  "}}) +
                         "\r\n"
                         "\r\n" + line({{2, "Total B "}, {15, "  7.13"}}) +
                         "\r\n"
                         "\r\n  <b>TOTAL GENERAL</b><b> 10.88</b>";
  // The first name is cut to "alpha " and "beta gamma", and the second line carries that column
  // alone. The totals are 1.50 + 2.25 = 3.75 and, with the 3.75 and 7.13 of the categories, 10.88.
  // The unit is missing from Total B and from the grand total because the values differ.
  EXPECT_EQ(got, expected);
}

TEST_F(ReportTest, SummaryLeavesRecordsOutAndKeepsTheTotals) {
  Value obj = listingObject(Value::logical(true));
  std::string got = run(obj, [&] { report(obj, el(obj, kPSummary)); });
  // The totals could be right even if records were still printed, so their absence is checked
  // separately.
  EXPECT_EQ(got.find("alpha"), std::string::npos) << got;
  EXPECT_NE(got.find(line({{2, "Total A "}, {15, "  3.75"}, {28, "KG "}})), std::string::npos) << got;
  EXPECT_NE(got.find("TOTAL GENERAL</b><b> 10.88"), std::string::npos) << got;
}

// Scripts build the object through Y_NEWPRINT's 18 arguments, C++ through
// the typed spec: both give the same positional object, and an argument of
// the wrong kind or a negative length takes the default.
TEST_F(ReportTest, ThePrintObjectFromScriptArgumentsAndFromTheSpec) {
  Value cols = arr({newColumn(txt("Cod "), block("{|| CAT}")), newColumn(txt("Denumire"), block("{|| NAME}"))});
  // Arguments left unset stay NIL and take their defaults, like the fields not set in the spec
  // below.
  ValueVector args(18);
  args[0] = txt("D");
  args[1] = txt("lista/1 lunga");
  args[2] = txt("Lista");
  args[6] = cols;
  args[7] = num(3);         // not an array: no groups
  args[8] = num(-5);        // page length
  args[10] = num(-1);       // bottom margin
  args[11] = txt("x");      // odd offset
  args[12] = num(4);        // even offset
  args[15] = txt("!EOF()"); // not a block
  const Value byName = rt::xpr::callFunction("Y_NEWPRINT", args);
  PrintSpec spec;
  spec.flags = "D";
  // The code is put in upper case, its slash and blank become underscores, and it is cut to eight
  // characters: LISTA_1_.
  spec.code = "lista/1 lunga";
  spec.name = "Lista";
  spec.columns = cols;
  spec.pageLen = -5;
  spec.bottomMargin = -1;
  spec.offsetEven = 4;
  const Value typed = newPrint(spec);
  struct {
    int element;
    Value want;
  } cases[] = {
      {kPFlags, txt("D")},      {kPCode, txt("LISTA_1_")},
      {kPName, txt("Lista")},   {kPPageLen, num(0)},
      {kPBottomMargin, num(1)}, {kPOffsetOdd, num(10)},
      {kPOffsetEven, num(4)},   {kPWidth, num(12)},
      {kPFirstRow, num(0)},     {kPLinesPerRecord, num(1)},
  };
  for (const Value& obj : {byName, typed}) {
    // The size is asserted first because the checks that follow read elements by position.
    ASSERT_EQ(count(obj), kPrintObjectSize);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.element);
      const Value got = el(obj, c.element);
      // The kind must agree before str() or num() is called on the value, so a mismatch stops the
      // test here.
      ASSERT_EQ(got.isText(), c.want.isText());
      if (got.isText()) EXPECT_EQ(got.str(), c.want.str());
      else EXPECT_EQ(got.num(), c.want.num());
    }
    EXPECT_EQ(count(el(obj, kPGroups)), 0);
    EXPECT_EQ(count(el(obj, kPTitles)), 0);
    EXPECT_TRUE(el(obj, kPWhileBlock).isBlock());
    // The first title is 4 wide and the even offset is 4, so the second column starts at 8; the
    // odd offset of 10 would put it at 14.
    EXPECT_EQ(el(item(el(obj, kPColumns), 2), kCPos).num(), 8) << "columns laid out from the even offset";
  }
}

TEST_F(ReportTest, StrLineCutsAtLineEndsThenDelimitersThenHard) {
  struct Case {
    std::string text;
    int width;
    Value delims;
    std::string line, rest;
  };
  // A line end within the width wins and is removed, while a delimiter stays at the end of the
  // line it closes. With width 8, "one,two three" is cut after the blank; with width 6 that blank
  // is out of reach and the comma serves. Text that fits exactly, such as "beta gamma" in 10, is
  // not cut.
  const std::vector<Case> cases = {
      {"alpha beta gamma", 10, txt(" "), "alpha ", "beta gamma"},
      {"beta gamma", 10, txt(" "), "beta gamma", ""},
      {"ab\r\ncd efgh ijkl", 10, txt(" "), "ab", "cd efgh ijkl"},
      {"abc\rdef", 10, Value(), "abc", "def"},
      {"one,two three", 8, Value(), "one,two ", "three"},
      {"one,two three", 6, Value(), "one,", "two three"},
      {"abcdefghijkl", 5, txt(" "), "abcde", "fghijkl"},
      {"abc def", 5, txt(""), "abc d", "ef"},
  };
  for (const Case& c : cases) {
    // strLine takes the line off the front of the string it is given, so it works on a copy and
    // the remainder is compared afterwards.
    std::string text = c.text;
    EXPECT_EQ(strLine(&text, c.width, c.delims), c.line) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

TEST_F(ReportTest, TextTotalsKeepOnlyACommonValue) {
  struct Case {
    const char* tmpl;
    std::vector<std::string> values;
    std::string printed;
  };
  // Two different values leave nothing to print with either template. They part over blanks: U
  // passes over them, so a blank, X and a blank print X, while under the other a blank after X
  // clears the total. A blank before the first X is passed over by both.
  const std::vector<Case> cases = {
      {"", {"X", "X", "Y"}, ""},  {"", {"X", "X"}, "X"},  {"", {"X", "X", ""}, ""},
      {"", {"", "X", "X"}, "X"},  {"U", {"", "X", ""}, "X"}, {"U", {"X", "", "Y"}, ""},
  };
  for (const Case& c : cases) {
    starttest::makeTable(db() + "T.DBF", {{"V", 'C', 3, 0}}, {});
    {
      std::unique_ptr<rt::dbf::Table> t;
      rt::dbf::OpenOptions o;
      // The table is opened exclusively to append, and the inner block closes and destroys it
      // before the work area opens the same file.
      o.shared = false;
      ASSERT_TRUE(rt::dbf::Table::Open(db() + "T.DBF", o, &t).ok());
      for (const std::string& v : c.values) {
        ASSERT_TRUE(t->appendBlank().ok());
        EXPECT_TRUE(t->putString(1, v).ok());
      }
      EXPECT_TRUE(t->close().ok());
    }
    auto& areas = startup::areas();
    int area = areas.freeArea();
    ASSERT_TRUE(areas.use(area, db() + "T.DBF", "T", 0, true).ok());
    areas.select(area);
    areas.table()->goTop();
    EXPECT_EQ(totalOf("{|| V}", {}, txt(c.tmpl)), c.printed) << c.tmpl << " over " << c.values.size();
    // The area is released so that the next case can create T.DBF again.
    areas.closeArea(area);
  }
}

TEST_F(ReportTest, NumericTotalsRoundToThePicturesDecimals) {
  for (const auto& [picture, expected] : std::vector<std::pair<std::string, std::string>>{
           {"999.99", "10.88"}, {"9999", "11"}, {"@Z 99.9", "10.9"}}) {
    // The previous run has walked to the end of the table; without going back to the top, the next
    // total would find no records.
    startup::areas().table()->goTop();
    EXPECT_EQ(totalOf("{|| QTY}", txt(picture), num(0)), expected) << picture;
  }
}

TEST_F(ReportTest, AGroupAskingForANewPageEndsItsPageButNotTheLast) {
  Value obj = listingObject(Value());
  // The request is made on the category, the second and innermost group. The whole listing is far
  // shorter than the 40 lines of a page, so the form feed found below comes from the group and not
  // from a full page.
  el(item(el(obj, kPGroups), 2), kGNewPage) = Value::logical(true);
  el(obj, kPEjectMode) = Value::logical(true);
  std::string got = run(obj, [&] { report(obj, el(obj, kPSummary)); });
  EXPECT_EQ(el(obj, kPPageNo).num(), 0) << "reset by the end of the job";
  size_t totalA = got.find("Total A"), feed = got.find('\f'), catB = got.find("Categoria B");
  ASSERT_NE(feed, std::string::npos) << got;
  EXPECT_LT(totalA, feed);
  EXPECT_LT(feed, catB);
  EXPECT_EQ(got.find('\f', feed + 1), std::string::npos) << "no page after the last group";
  // The search starts at the form feed because the first page carries the same title.
  EXPECT_NE(got.find("Lista articolelor", feed), std::string::npos) << "the new page carries the titles";
}

}  // namespace
}  // namespace printtest
