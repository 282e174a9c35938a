// The editor of field formulas on a small database: the operand titles an
// export file's own formulas give, the operands coded on write (refused
// when the text outgrows FCALC, and a key that exists by the write), the
// texts of the field listings; and the type-definition form's rules: the
// checks of a heading and of option letters, the long-field picture and the
// window of each kind of row.
#include "app/shell/sitdb_fixture.hpp"
#include "definitions/cmpfrec.hpp"
#include "definitions/datafilereg.hpp"
#include "definitions/deflists.hpp"
#include "definitions/defrec.hpp"
#include "definitions/tflform.hpp"
#include "ui/records.hpp"

namespace {

using namespace sitdb;
namespace dbf = rt::dbf;

// Each test starts from freshly made CMPS, CMPF and TFL tables, opened under the aliases the
// editors use. J_ is the file being edited and E3 an export file whose own formulas give the
// titles of the operands.
class FormulaEditorTest : public SituationDbTest {
 protected:
  // The order matters: the tables must exist before Y_USEALIAS can open them, and X_FISIERE must
  // be filled before selectDataFile(1) picks its first row, J_.
  void SetUp() override {
    startWith(
        {{{"ALIAS", "cmps"}, {"NAME", "CMPS"}, {"USER", "Descriere cimpuri"}, {"INDF1", "CMPS.NTX"}, {"INDK1", "COMP"}},
         {{"ALIAS", "cmpf"},
          {"NAME", "CMPF"},
          {"USER", "Formule cimpuri"},
          {"INDF1", "CMPF.NTX"},
          {"INDK1", "COMP+FEXP+TIPF"}},
         {{"ALIAS", "tfl"},
          {"NAME", "TFL"},
          {"USER", "Tipuri ferestre"},
          {"INDF1", "TFL.NTX"},
          {"INDK1", "FIS+ORD+NR"}}},
        [this] {
          // J_02 has J_01 as its condition field. The TG texts of the E3 fields come back as
          // operand titles, joined with type and width: TG "Suma", N, 12 and 2 give "Suma N,
          // 12,2".
          makeDemoTable("CMPS", {{{"COMP", "J_01"}, {"TIP", "C"}, {"LGE", "4"}},
                                 {{"COMP", "J_02"}, {"TIP", "N"}, {"LGE", "12"}, {"LGZ", "2"}, {"COND", "J_01"}},
                                 {{"COMP", "E3_01"}, {"TIP", "C"}, {"LGE", "10"}, {"TG", "Cont"}},
                                 {{"COMP", "E3_02"}, {"TIP", "N"}, {"LGE", "12"}, {"LGZ", "2"}, {"TG", "Suma"}}});
          // Formula A of J_02 is 45+1+29+5 = 80 characters long, so that it has to wrap in both
          // listings. The two rows of E3_01 differ only in TIPF, and "J_" sorts before "~~~" in
          // the index key, which decides the row that is read first.
          makeDemoTable("CMPF",
                        {{{"COMP", "J_02"},
                          {"FEXP", "  "},
                          {"TIPF", "A"},
                          {"FCALC", std::string(45, '1') + "+" + std::string(29, '2') + "+J_02"}},
                         {{"COMP", "J_02"}, {"FEXP", "  "}, {"TIPF", "B"}, {"FCALC", "0"}},
                         {{"COMP", "E3_01"}, {"FEXP", "  "}, {"TIPF", "J_"}, {"FCALC", "CIMP(2)"}},
                         {{"COMP", "E3_01"}, {"FEXP", "  "}, {"TIPF", "~~~"}, {"FCALC", "CIMP(4)"}},
                         {{"COMP", "E3_02"}, {"FEXP", "  "}, {"TIPF", "~~~"}, {"FCALC", "cimp(1) * 2 + CIMP(3)"}}});
          makeDemoTable("TFL", {});
        });
    rt::xpr::assignVariable(
        "X_FISIERE", Value::array({Value::array({Value::text("J_"), Value::text("Note"), Value::text("Nota"), Value(),
                                                 Value::number(0)}),
                                   Value::array({Value::text("E3"), Value::text("Export"), Value::text("Export"),
                                                 Value(), Value::number(0)})}));
    definitions::selectDataFile(1);
    ASSERT_TRUE(startup::Y_USEALIAS({"cmps", "cmpf", "tfl"}, nullptr));
  }

  // Reads an array variable as trimmed texts. An element that is not text becomes "?", and a
  // variable that is not an array gives an empty list, so either shows up as a failed comparison.
  std::vector<std::string> texts(const char* var) {
    std::vector<std::string> out;
    Value v = sitdb::var(var);
    if (v.isArray())
      for (const Value& e : *v.arr()) out.push_back(e.isText() ? trimmed(e.str()) : "?");
    return out;
  }

  // The cmpf rows of a field and formula kind: {TIPF, FCALC} trimmed.
  std::vector<std::pair<std::string, std::string>> formulas(const std::string& compFexp) {
    std::vector<std::pair<std::string, std::string>> out;
    // Opens CMPF.DBF a second time instead of going through the alias, which leaves the record
    // position of the open work area alone. EXPECT_TRUE does not stop the function, hence the test
    // of t in the loop.
    std::unique_ptr<dbf::Table> t;
    EXPECT_TRUE(dbf::Table::Open(db() + "CMPF.DBF", {true, true}, &t).ok());
    for (std::uint32_t r = 1; t && r <= t->recCount(); ++r) {
      t->goTo(r);
      if (t->deleted()) continue;
      // The fields are compared untrimmed, so compFexp must carry the padding of COMP: "J_02" and
      // two blanks, then "E3".
      if (std::string(t->getString(t->fieldPos("COMP"))) + std::string(t->getString(t->fieldPos("FEXP"))) != compFexp)
        continue;
      out.push_back({trimmed(t->getString(t->fieldPos("TIPF"))), trimmed(t->getString(t->fieldPos("FCALC")))});
    }
    return out;
  }
};

TEST_F(FormulaEditorTest, OperandTitlesComeFromTheExportFilesOwnFormulas) {
  rt::xpr::assignVariable("X_FISEXP", Value::text("E3"));
  // The groups before the semicolon fill CMPF_1AOPER and those after it CMPF_2AOPER. An empty {}
  // keeps its place, so C lands in row 3 and not in row 2.
  definitions::exportTitlesAndOperands("{A}{}{C};{X}");
  EXPECT_EQ(texts("CMPF_1AOPER"),
            (std::vector<std::string>{"A", "", "C", "", "", "", "", "", "", "", "", "", "", "", ""}));
  EXPECT_EQ(texts("CMPF_2AOPER")[0], "X");
  const auto titles = texts("CMPF_ATITLE");
  ASSERT_EQ(titles.size(), 15u);
  // E3_01 counts by its row for file J_ (CIMP(2)); its "always" row comes
  // second and is not read. E3_02 reads operands 1 and 3, in lower case too.
  EXPECT_EQ(titles[0], "Suma N, 12,2");
  EXPECT_EQ(titles[1], "Cont C, 10");
  EXPECT_EQ(titles[2], "Suma N, 12,2");
  EXPECT_EQ(titles[3], "") << "the second row of E3_01 does not count";
  // The count is the last row in use, not the number of operands: the titles reach row 3 through
  // CIMP(3).
  EXPECT_EQ(sitdb::var("CMPF_NRFEXP").num(), 3);

  // Nothing titled beyond 3, but an operand on row 5 is shown too.
  definitions::exportTitlesAndOperands("{}{}{}{}{E}");
  EXPECT_EQ(sitdb::var("CMPF_NRFEXP").num(), 5);
}

TEST_F(FormulaEditorTest, ExportOperandsAreCodedOnWriteAndRefusedWhenTheyOutgrowTheField) {
  // The names are declared in a scope of this test, so they end with it. The blank CMPS_E3COND
  // means no condition field, and the formula is then stored under a TIPF of 30 tildes.
  rt::xpr::PrivateScope scope;
  scope.declare("X_FISEXP", Value::text("E3"));
  scope.declare("CMPS_COMP", Value::text("J_02  "));
  scope.declare("CMPS_E3COND", Value::text("      "));
  auto operands = [](std::string a, std::string c, std::string x) {
    // The action runs later, inside OP_CMPF, when the parameters of this lambda are gone; the
    // texts are therefore captured by value. It finds the operand arrays by name and gives up with
    // false if either is absent or not an array.
    formAction() = [a, c, x] {
      rt::xpr::VarCell g1 = rt::xpr::findVariable("CMPF_1AOPER");
      rt::xpr::VarCell g2 = rt::xpr::findVariable("CMPF_2AOPER");
      if (!g1 || !g2 || !g1->isArray() || !g2->isArray()) return false;
      (*g1->arr())[0] = Value::text(a);
      (*g1->arr())[2] = Value::text(c);
      (*g2->arr())[0] = Value::text(x);
      return true;
    };
  };
  // Rows 1 and 3 of the first list and row 1 of the second are filled. Row 2 stays empty and must
  // still be coded as {}, or 'x' would move up to operand 2.
  operands("J_02*100", "'x'", "J_02");
  rt::xpr::callFunction("OP_CMPF", std::vector<Value>{Value::text("A"), Value::text("r")});
  auto rows = formulas("J_02  E3");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].first, std::string(30, '~')) << "no condition field: the formula applies always";
  EXPECT_EQ(rows[0].second, "{J_02*100}{}{'x'};{J_02}");

  // The same key again: refused by the write, nothing appended.
  rt::xpr::callFunction("OP_CMPF", std::vector<Value>{Value::text("A"), Value::text("r")});
  EXPECT_EQ(formulas("J_02  E3").size(), 1u);
  // Operands whose coding outgrows FCALC (250): the form is refused, the
  // record stays as it was.
  operands(std::string(125, '1'), std::string(125, '2'), "");
  Value nb;
  // The key stops after FEXP, so the row is found by the leading part of COMP+FEXP+TIPF. Without
  // such a row there would be nothing to edit, and the test ends here.
  ASSERT_TRUE(definitions::lookupCmpf("J_02  E3", &nb));
  // The first list alone codes to 127+2+127 = 256 characters, braces included, which is already
  // over 250.
  rt::xpr::callFunction("OP_CMPF", std::vector<Value>{Value::text("E"), Value::text("r")});
  rows = formulas("J_02  E3");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].second, "{J_02*100}{}{'x'};{J_02}");
  // The whole list is compared, so it also shows that the first, accepted addition gave no
  // message.
  EXPECT_EQ(messages(), (std::vector<std::string>{"*** Formula existenta. ADAUGARE ABANDONATA !",
                                                  "*** Eroare formule de export: depasire spatiu disponibil !"}));
}

TEST_F(FormulaEditorTest, ListingTextsLayTheFormulasOutInFixedLines) {
  const std::string print = definitions::calculationListing("J_02");
  // Two formulas; the first is longer than 50, the second one line.
  ASSERT_EQ(print.size() % 61, 0u);
  // A line is a margin of 10, 50 of text and one closing blank, 61 in all. Formula A takes a
  // heading and two lines, formula B a heading and one line: 5 lines.
  ASSERT_EQ(print.size() / 61, 5u);
  EXPECT_EQ(print.substr(0, 61), std::string("     CAL: A =").append(47, ' ').append(1, ' '));
  // The first 50 characters of the formula are the 45 ones, the plus and four twos; the other 25
  // twos and "+J_02" go to the next line, padded to 50.
  EXPECT_EQ(print.substr(61, 61), std::string(10, ' ') + std::string(45, '1') + "+2222 ");
  EXPECT_EQ(print.substr(122, 61), std::string(10, ' ') + std::string(25, '2') + "+J_02" + std::string(20, ' ') + " ");
  // Offset 244 is 4*61, the fifth line, just after the heading of formula B.
  EXPECT_EQ(print.substr(244, 61), std::string(10, ' ') + "0" + std::string(50, ' '));

  const std::string full = definitions::formulaListing("J_02");
  // Here TIPF (30) and " = " stand before 72 characters of formula, with one closing blank: 106.
  // The 80 characters of formula A leave 8 for a second line under a blank margin, and formula B
  // adds the third.
  ASSERT_EQ(full.size(), 3u * 106);
  EXPECT_EQ(full.substr(0, 33), "A" + std::string(29, ' ') + " = ");
  EXPECT_EQ(full.substr(106, 41), std::string(33, ' ') + "222+J_02");

  const std::string table = definitions::exportOperandTable({"Suma", "Cont"}, "{" + std::string(40, 'a') + "}{};{X}");
  // A line is 21 for the title, 36 for the first operand, a blank, 36 for the second and a closing
  // blank: 95. The 40 letters split into 36 and 4, and the title is not repeated on the second
  // line.
  ASSERT_EQ(table.size(), 2u * 95) << "row 1 takes two lines, the empty row 2 is not shown";
  EXPECT_EQ(table.substr(0, 21), "Suma" + std::string(17, ' '));
  EXPECT_EQ(table.substr(21, 38), std::string(36, 'a') + " X");
  EXPECT_EQ(table.substr(95, 25), std::string(21, ' ') + "aaaa");
}

TEST_F(FormulaEditorTest, HeadingsAndOptionLettersAreChecked) {
  struct Case {
    std::string value, allowed, refusal;
  };
  // A value passes when its letters are all in the allowed set, none comes twice whatever its
  // case, and no excluded pair is present. "RF-" passes because F comes without A.
  const Case letters[] = {
      {"VMA#", "VMmNAa#S ", ""},
      {"VMm", "VMmNAa#S ", "Operatii eronate !"},  // M and m are one letter
      {"VX", "VMmNAa#S ", "Operatii eronate !"},
      {"RF-", "RFADN- ", ""},
      {"FA", "RFADN- ", "Operatiile \"F\" si \"A\" se exclud reciproc !"},
      {"RDN", "RFADN- ", "Operatiile \"D\" si \"N\" se exclud reciproc !"},
  };
  for (const Case& c : letters)
    EXPECT_EQ(definitions::operationLettersRefusal(c.value, c.allowed), c.refusal) << c.value;
  // A heading is a list of expressions parted by semicolons. An empty part between two of them is
  // accepted, while an unclosed call in one part refuses the whole heading.
  EXPECT_EQ(definitions::headingRefusal("'Note';;DATE()"), "");
  EXPECT_EQ(definitions::headingRefusal("'Note';DATE("), "Eroare de sintaxa !");
}

TEST_F(FormulaEditorTest, TheFormOfEachKindHasItsHeightAndTitle) {
  // The expected widths follow the console size: the room is maxCol less the starting column less
  // 1, so with maxCol 79 a field at column 14 scrolls in 64. FILC fits and gets no S part.
  auto& con = rt::term::console();
  // A field wider than the room left scrolls in that room.
  EXPECT_EQ(definitions::longFieldPicture(14, "OPER1"), "@XS" + std::to_string(con.maxCol() - 15));
  EXPECT_EQ(definitions::longFieldPicture(11, "OPER1", "@x"), "@xS" + std::to_string(con.maxCol() - 12));
  EXPECT_EQ(definitions::longFieldPicture(14, "FILC"), "@X");

  struct Kind {
    const char* ord;
    int height;
    const char* title;
  };
  // The kind in TFL_ORD decides both height and title. Blank and "1" share a title but not a
  // height, and "9", which has no form of its own here, gets a general title and a window two rows
  // short of the screen.
  const Kind kinds[] = {{" ", 10, "MODIFICARE TIP OPERATIE / Note"},
                        {"1", 23, "MODIFICARE TIP OPERATIE / Note"},
                        {"2", 16, "MODIFICARE TIP FEREASTRA FISIER / Note"},
                        {"3", 18, "MODIFICARE TIP FEREASTRA ARTICOL / Note"},
                        {"5", 22, "MODIFICARE TIP LISTA / Note"},
                        {"7", 14, "MODIFICARE TIP EXPORT / Note"},
                        {"9", con.maxRow() - 1, "MODIFICARE TIP / Note"}};
  rt::xpr::PrivateScope scope;
  scope.declare("X_OPER", Value::text("E"));
  rt::xpr::callFunction("TFL_INIT");
  // These are set after TFL_INIT so that its values do not remain; each case then changes TFL_ORD
  // alone.
  for (const char* v : {"TFL_FIS", "TFL_TIP", "TFL_NR", "TFL_ORD"}) rt::xpr::assignVariable(v, Value::text("  "));
  for (const Kind& k : kinds) {
    rt::xpr::assignVariable("TFL_ORD", Value::text(k.ord));
    Value w = definitions::typeDefinitionForm();
    ASSERT_TRUE(w.isArray()) << k.ord;
    // Top and bottom rows both belong to the window, hence the + 1.
    EXPECT_EQ(ui::elNum(w, ui::kWBottom) - ui::elNum(w, ui::kWTop) + 1, k.height) << k.ord;
    EXPECT_EQ(ui::el(w, ui::kWTitle).str(), k.title) << k.ord;
  }
}

TEST_F(FormulaEditorTest, TheFieldPickListTypesTheChosenCodeAsAskedAndShowsOnlyTheFile) {
  auto& con = rt::term::console();
  // Empties the keyboard queue until inkey gives 0, writing Ctrl-Y as "^Y" and Enter as "<E>".
  // Nothing is left over to disturb the next case.
  auto typed = [&con] {
    std::string s;
    for (int k = con.inkey(std::nullopt); k != 0; k = con.inkey(std::nullopt))
      s += k == rt::term::key::kCtrlY   ? "^Y"
           : k == rt::term::key::kEnter ? "<E>"
                                        : std::string(1, static_cast<char>(k));
    return s;
  };
  struct Case {
    Value enter;
    std::string typed;
  };
  // With a logical value the list types Ctrl-Y and the code padded to six, and true adds an Enter.
  // With no value it types only the trimmed code.
  const Case cases[] = {{Value::logical(false), "^YJ_01  "}, {Value::logical(true), "^YJ_01  <E>"}, {Value(), "J_01"}};
  for (const Case& c : cases) {
    // The key must be queued before the call, since the list reads it while it runs. Enter at once
    // takes the first field, J_01.
    backend_->pushKey(rt::term::key::kEnter, 50);
    EXPECT_TRUE(definitions::fieldPickList(Value::number(4), Value::number(3), Value::number(18), c.enter, "J_"));
    EXPECT_EQ(typed(), c.typed);
  }
  // The export file's fields are not offered: the list of E3 starts on E3_01.
  backend_->pushKey(rt::term::key::kEnter, 50);
  EXPECT_TRUE(
      definitions::fieldPickList(Value::number(4), Value::number(3), Value::number(18), Value::logical(false), "E3"));
  EXPECT_EQ(typed(), "^YE3_01 ");
  // Esc chooses nothing and types nothing.
  backend_->pushKey(rt::term::key::kEsc, 50);
  EXPECT_FALSE(
      definitions::fieldPickList(Value::number(4), Value::number(3), Value::number(18), Value::logical(false), "J_"));
  // The earlier keys were drained by typed(), so an empty text here proves that this call typed
  // nothing.
  EXPECT_EQ(typed(), "");
}

}  // namespace
