/*
 * Runs formulas from text to result against a recording fake, which notes the action calls and
 * hands back prepared sums, matrices and term structures. The syntax checks stop after parsing;
 * CALCEXPR and VCOR_CALCEXPR go on to run the actions and turn the evaluation state into a value.
 * VERIFCOREL evaluates two sides, compares them and names failing elements from the term
 * structures. The fake's queues are used up call by call, so their order must match the order of
 * evaluation. Tests also share the installed actions and the exact-comparison setting, which have
 * to be put back.
 */
#include "app/formula/tavcmp.hpp"

#include <gtest/gtest.h>

#include "runtime/xpr/error.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "tests/app/formula/formula_fake.hpp"

namespace app {
namespace {

using rt::xpr::Value;
using rt::xpr::ValueVector;

// The kind of value carries the meaning: a logical is a verdict, a number is the count of accepted
// words. "?" matches no expected text, so a result of another type fails the comparison.
std::string ShowResult(const Value& v) {
  if (v.isLogical()) return v.logical() ? ".T." : ".F.";
  if (v.isNumber()) return std::to_string(static_cast<int>(v.num()));
  return "?";
}

// An outer array of rows, each an array of numbers. Matrix({{1}, {2}}) is two rows of one column
// and Matrix({{1, 2}}) one row of two columns; the row-count and column-count errors depend on
// that difference.
Value Matrix(std::initializer_list<std::initializer_list<double>> rows) {
  ValueVector out;
  for (const auto& r : rows) {
    ValueVector row;
    for (double x : r) row.push_back(Value::number(x));
    out.push_back(Value::array(std::move(row)));
  }
  return Value::array(std::move(out));
}

Value Texts(std::initializer_list<const char*> texts) {
  ValueVector out;
  for (const char* t : texts) out.push_back(Value::text(t));
  return Value::array(std::move(out));
}

// A cell term {sit, row parts, column parts}.
Value Cell(const char* sit, Value rows, Value cols) {
  return Value::array({Value::text(sit), std::move(rows), std::move(cols)});
}
// Operators sit between the parts as plain texts, and a part puts its keyword before its codes:
// Texts({"10"}), "+", Texts({"rep", "20", "10"}) reads as 10+20 rep 10.
Value Parts(std::initializer_list<Value> parts) { return Value::array(ValueVector(parts)); }

// Results: .F. for a lexical error or an empty text, k for a syntax error
// after k words, .T. for a sentence; prim "1" when the text holds "rd ".
TEST(FormulaSyntax, CellAndCorrelationChecks) {
  // In "nr 5 daca > -5" the cell grammar accepts nr, 5, daca and >, then stops at -5, giving 4;
  // the correlation grammar stops at daca, giving 2. Blanks matter: "#0" is refused as one word
  // where "# 0" passes, and leading blanks are accepted while a trailing blank or a tab is a
  // lexical error.
  struct Case {
    const char* text;
    const char* cell;         // VERSYNTSIT
    const char* correlation;  // VERSYNTCOR
    const char* prim;
  } cases[] = {
      {"sid 4111 + 4118 - sic 419", ".T.", "0", "0"},
      {"rd 10 rep 20", "2", ".T.", "1"},
      {"rd 10 la 14 col 5 rep 3", "6", ".T.", "1"},
      {"rd 10, 20 col 1", "2", ".T.", "1"},
      {"rd 10 si 20 si 30", "2", ".T.", "1"},
      {"nr 5 daca > -5", "4", "2", "0"},
      {"daca > -5", "0", "0", "0"},
      {"nr -5", "1", "1", "0"},
      {"nr 0 - nr 5", ".T.", ".T.", "0"},
      {"rd 10+20", ".T.", ".T.", "1"},
      {"sid4111", "0", "0", "0"},
      {"nr 5 daca #0", "3", "2", "0"},
      {"nr 5 daca # 0", ".T.", "2", "0"},
      {"nr 5 daca > 3", ".T.", "2", "0"},
      {"sid 401 daca > 0", "2", "0", "0"},
      {"rul 401 = 5121 + 4426 = 5121 daca # 0", ".T.", "0", "0"},
      {"- rul 401 = 5121 - 4426 = 5121", ".T.", "1", "0"},
      {"st 02 rd 15 la 20 col 3", ".T.", ".T.", "1"},
      {"nr 2 + rd 10 * rd 20", ".T.", ".T.", "1"},
      {"rd 10 col 2 + 3", ".T.", ".T.", "1"},
      {"rd 10 col 2 + rd 11", ".T.", ".T.", "1"},
      {"nr 5 nr 6", "2", "2", "0"},
      {"RD 10", "0", "0", "0"},
      {"  nr 5", ".T.", ".T.", "0"},
      {"", ".F.", ".F.", "0"},
      {"nr 5 ", ".F.", ".F.", "0"},
      {"nr\t5", ".F.", ".F.", "0"},
  };
  for (const auto& c : cases) {
    // The preset "x" is no value the checks give, so a call that left prim untouched would show.
    // prim is written even when the text is refused, as for "sid4111".
    std::string prim = "x";
    EXPECT_EQ(ShowResult(VERSYNTSIT(c.text, &prim)), c.cell) << c.text;
    EXPECT_EQ(prim, c.prim) << c.text;
    prim = "x";
    EXPECT_EQ(ShowResult(VERSYNTCOR(c.text, &prim)), c.correlation) << c.text;
    EXPECT_EQ(prim, c.prim) << c.text;
  }
}

TEST(FormulaSyntax, Messages) {
  // The result counts the accepted words, while the message names the word that stopped the parse,
  // one further: 3 becomes word 4.
  EXPECT_EQ(SyntaxMessage(VERSYNTSIT("nr 5 daca #0")), "Eroare de sintaxa la cuvintul 4 !");
  EXPECT_EQ(SyntaxMessage(VERSYNTSIT("nr\t5")), "Caracter necunoscut in expresie !");
  EXPECT_EQ(SyntaxMessage(VERSYNTSIT("nr 5")), "");
}

TEST(FormulaSyntax, RunsNoAction) {
  apptest::RecordingActions fake;
  InstallSemanticActions(&fake);
  VERSYNTSIT("sid 401 + 402");
  VERSYNTCOR("rd 10 rep 20");
  // Must come before fake goes out of scope, or the installed pointer would outlive the object it
  // points to.
  InstallSemanticActions(nullptr);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(fake.begProgCount, 0);
}

// The action calls of a translation, in order, with the token texts.
TEST(FormulaTranslation, CallsTheActionsInOrder) {
  // An operator after a row part comes as P_COLE; P_EP then continues the same term, while P_ST
  // opens a new one. After a column part the operator comes as P_STOP, with P_CEPP for a further
  // column. P_TP_EE closes a code that has no rep, la or si. A leading minus is handed to the
  // first P_RUL and makes no call of its own.
  struct Case {
    const char* text;
    const char* calls;
  } cases[] = {
      {"sid 4111 + 4118 - sic 419",
       "P_CNT(sid) P_SCT(4111) P_CTOP(+) P_SCT(4118) P_CTOP(-) P_CNT(sic) P_SCT(419)"},
      {"rd 10 + 20 col 2",
       "P_ST(01) P_RC(10) P_TP_EE P_COLE(+) P_EP P_RC(20) P_TP_EE P_RCV0 P_RC(2) P_TP_EE P_RCV0 P_SST"},
      {"rd 10 col 2 + 3",
       "P_ST(01) P_RC(10) P_TP_EE P_RCV0 P_RC(2) P_TP_EE P_STOP(+,0) P_CEPP P_RC(3) P_TP_EE P_RCV0 P_SST"},
      {"nr 2 + rd 10 * rd 20",
       "P_NR(2) P_STOP(+,0) P_ST(01) P_RC(10) P_TP_EE P_COLE(*) P_ST(01) P_RC(20) P_TP_EE P_COLE_EE P_SST"},
      {"st 02 rd 15 la 20 col 3",
       "P_ST(02) P_RC(15) P_TP_LR(la,20) P_RCV0 P_RC(3) P_TP_EE P_RCV0 P_SST"},
      {"rd 10 si 20, 30 col 5 rep 3",
       "P_ST(01) P_RC(10) P_TP_SI(20) P_VSI(30) P_VSI_EE P_RCV0 P_RC(5) P_TP_LR(rep,3) P_RCV0 P_SST"},
      {"nr 5 daca > 3", "P_NR(5) P_DACA(>,3) P_SST"},
      {"nr 1.5 / nr 0401 daca < 2.25", "P_NR(1.5) P_STOP(/,0) P_NR(0401) P_DACA(<,2.25) P_SST"},
      {"rul 401 = 5121 + 4426 = 5121 daca # 0",
       "P_RUL(+,401,5121) P_RUL(+,4426,5121) P_DACA(#,0) P_SCTR"},
      {"- rul 40a = 5121 - 4426 = b12", "P_RUL(-,40a,5121) P_RUL(-,4426,b12) P_SCTR"},
      // Codes containing quotes reach the action as written.
      {"sid 'x\" + 4\"1", "P_CNT(sid) P_SCT('x\") P_CTOP(+) P_SCT(4\"1)"},
  };
  for (const auto& c : cases) {
    apptest::RecordingActions fake;
    CALCEXPR(c.text, "st", fake);
    EXPECT_EQ(fake.joined(), c.calls) << c.text;
    EXPECT_EQ(fake.begProgCount, 1) << c.text;
    EXPECT_TRUE(fake.listed.empty()) << c.text;
  }
}

TEST(FormulaTranslation, RdWithoutStPassesTheSituationInForce) {
  // Answers 07 first and 08 afterwards. Both turning up in the calls proves that the translator
  // asks again at the second rd instead of keeping the first answer.
  struct Switching : apptest::RecordingActions {
    int asked = 0;
    std::string currentSituation() override { return ++asked == 1 ? "07" : "08"; }
  } s;
  CALCEXPR("rd 1 + rd 2", "st", s);
  EXPECT_EQ(s.joined(),
            "P_ST(07) P_RC(1) P_TP_EE P_COLE(+) P_ST(08) P_RC(2) P_TP_EE P_COLE_EE P_SST");
}

// A long formula nests deeply; parse and translation keep their own stacks.
TEST(FormulaTranslation, VeryLongFormula) {
  std::string text = "nr 1";
  const int terms = 20000;
  for (int i = 1; i < terms; ++i) text += " + nr 1";
  apptest::RecordingActions fake;
  CALCEXPR(text, "st", fake);
  // 20000 P_NR, 19999 P_STOP between them and one closing P_SST make 40000 calls, twice the terms.
  // ASSERT, because back() on an empty list is undefined.
  ASSERT_EQ(fake.calls.size(), static_cast<std::size_t>(2 * terms));
  EXPECT_EQ(fake.calls.back(), "P_SST");
  EXPECT_TRUE(VERSYNTSIT(text).logical());
}

TEST(Calcexpr, ResultsFromTheEvaluationState) {
  apptest::RecordingActions fake;
  fake.sum = 12.5;
  EXPECT_EQ(CALCEXPR("sid 401", "st", fake).num(), 12.5);

  // One matrix for each of the two calls below. Mode "st" reduces it to its first element, 7; mode
  // "cor" returns it whole.
  fake.matrixQueue = {Matrix({{7, 1}, {8, 2}}), Matrix({{7, 1}, {8, 2}})};
  EXPECT_EQ(CALCEXPR("rd 10 rep 11 col 1 rep 2", "st", fake).num(), 7);
  Value whole = CALCEXPR("rd 10 rep 11 col 1 rep 2", "cor", fake);
  ASSERT_TRUE(whole.isArray());
  EXPECT_EQ((*(*whole.arr())[1].arr())[1].num(), 2);
  EXPECT_TRUE(fake.listed.empty());
  // Exact comparison is on while the actions run, and put back after.
  EXPECT_TRUE(fake.exactSeen);
  EXPECT_FALSE(rt::xpr::settings().exact);
}

TEST(Calcexpr, ErrorsAreListedWithTheFormula) {
  ErrorPair syntax{7, ""};
  {
    apptest::RecordingActions fake;
    EXPECT_EQ(CALCEXPR("nr -5", "st", fake).num(), 0);
    ASSERT_EQ(fake.listed.size(), 1u);
    EXPECT_EQ(fake.listed[0].pairs, std::vector<ErrorPair>{syntax});
    EXPECT_EQ(fake.listed[0].formula, "nr -5");
    // The first word of "nr -5" is acceptable, yet no action ran: the whole text is parsed before
    // translation starts.
    EXPECT_TRUE(fake.calls.empty());
  }
  {
    // A stored text with a character the scanner refuses is listed as a
    // syntax error too, so its cell is marked instead of left blank.
    apptest::RecordingActions fake;
    Value r = CALCEXPR("nr\t5", "st", fake);
    ASSERT_TRUE(r.isNumber());
    EXPECT_EQ(r.num(), 0);
    ASSERT_EQ(fake.listed.size(), 1u);
    EXPECT_EQ(fake.listed[0].pairs, std::vector<ErrorPair>{syntax});
  }
  {
    apptest::RecordingActions fake;
    // Makes the fake break at P_RC with an error pair as the break value; CALCEXPR catches it,
    // lists the pair and gives 0. The outer blanks are trimmed before parsing, otherwise the
    // trailing ones would be a lexical error, and the trimmed text is what gets listed.
    fake.breakOn = "P_RC";
    fake.breakValue = MakePairValue({11, "st 01 rd 10"});
    EXPECT_EQ(CALCEXPR("  rd 10  ", "st", fake).num(), 0);
    ASSERT_EQ(fake.listed.size(), 1u);
    EXPECT_EQ(fake.listed[0].pairs, (std::vector<ErrorPair>{{11, "st 01 rd 10"}}));
    EXPECT_EQ(fake.listed[0].formula, "rd 10");
    EXPECT_FALSE(rt::xpr::settings().exact);
  }
  {
    apptest::RecordingActions fake;
    // Errors noted without a break do not cancel the result: the sum 4 is still returned, and both
    // pairs go into one listed entry.
    fake.flag = 3;
    fake.sum = 4;
    fake.pairs = {{3, "4111"}, {5, "419"}};
    EXPECT_EQ(CALCEXPR("sid 4111 - 419", "st", fake).num(), 4);
    ASSERT_EQ(fake.listed.size(), 1u);
    EXPECT_EQ(fake.listed[0].pairs, fake.pairs);
  }
  {
    // A break that carries no pair is not the formula's: it goes on up.
    apptest::RecordingActions fake;
    fake.breakOn = "P_SCT";
    EXPECT_THROW(CALCEXPR("sid 401", "st", fake), rt::xpr::Break);
    // The exception leaves CALCEXPR, so the setting has to be restored during unwinding too, not
    // just on a normal return.
    EXPECT_FALSE(rt::xpr::settings().exact);
  }
}

TEST(VcorCalcexpr, ResultsAndFailures) {
  apptest::RecordingActions fake;
  Value terms = Value::array({Cell("01", Parts({Texts({"rep", "10", "20"})}), Parts({Texts({"1"})}))});
  fake.termsQueue = {terms};
  fake.matrixQueue = {Matrix({{1}, {2}})};
  // -1 is neither kind, so the checks prove that the call writes it: 1 for a matrix, 0 for a sum.
  int kind = -1;
  Value structure;
  Value m = VCOR_CALCEXPR("rd 10 rep 20", "cor", fake, &kind, &structure);
  EXPECT_EQ(kind, 1);
  ASSERT_TRUE(m.isArray());
  EXPECT_EQ(m.arr()->size(), 2u);
  // Compares the array handles, not the contents: the caller gets the very array that the fake
  // supplied.
  EXPECT_EQ(structure.arr(), terms.arr());

  fake.sum = 3;
  EXPECT_EQ(VCOR_CALCEXPR("sid 401", "cor", fake, &kind).num(), 3);
  EXPECT_EQ(kind, 0);

  // A failure is an array {logical, code, text}, returned to the caller and not listed. Length
  // three is what tells it from a result here, so a formula used with this helper must not give a
  // three-row matrix.
  auto failure = [](const Value& v) {
    if (!v.isArray() || v.arr()->size() != 3) return std::string("no failure");
    const ValueVector& f = *v.arr();
    return std::string(f[0].logical() ? ".T." : ".F.") + " " + std::to_string(static_cast<int>(f[1].num())) +
           " " + f[2].str();
  };
  // "rul" and "daca" are no keywords of a correlation.
  EXPECT_EQ(failure(VCOR_CALCEXPR("rul 401 = 5121", "cor", fake)), ".F. 7 ");
  EXPECT_EQ(failure(VCOR_CALCEXPR("nr 5 daca > 3", "cor", fake)), ".F. 7 ");
  EXPECT_EQ(failure(VCOR_CALCEXPR("rd 10 ", "cor", fake)), "no failure");  // trimmed
  EXPECT_EQ(failure(VCOR_CALCEXPR("rd\t10", "cor", fake)), ".F. 7 ");
  // Stays set for later calls, so it comes last. P_COLE_EE closes a formula that ends in a row
  // term without col, which puts the break after both terms are read.
  fake.breakOn = "P_COLE_EE";
  fake.breakValue = MakePairValue({9, ""});
  EXPECT_EQ(failure(VCOR_CALCEXPR("rd 10 rep 20 + rd 1 rep 3", "cor", fake)), ".F. 9 ");
  EXPECT_TRUE(fake.listed.empty());
}

// Two codes come with failing elements, the others with a text, hence the two shapes: ".F. 9 ''"
// against ".F. 13 [rd 20 col 1 = rd 40 col 1 : 2 3]", where the last numbers are the values
// compared. A relation that holds also has code 13, with no element after it.
std::string ShowCorrelation(const CorrelationResult& r) {
  std::string out = std::string(r.holds ? ".T." : ".F.") + " " + std::to_string(r.code);
  if (r.code != kErrCorrelation && r.code != kErrRelation) return out + " '" + r.text + "'";
  for (const CorrelationElement& e : r.elements)
    out += " [" + e.leftText + " " + e.relation + " " + e.rightText + " : " + std::to_string(static_cast<int>(e.left)) +
           " " + std::to_string(static_cast<int>(e.right)) + "]";
  return out;
}

// The array a script gets from VERIFCOREL by name, read by its positions.
std::string ShowCorrelationValue(const Value& v) {
  // Position 0 is the outcome, 1 the code, 2 a text or an array of elements. An element pairs a
  // text array with a value array; the texts are stored left, right, relation, so index 2 is
  // printed in the middle.
  const ValueVector& r = *v.arr();
  std::string out = std::string(r[0].logical() ? ".T." : ".F.") + " " + std::to_string(static_cast<int>(r[1].num()));
  if (r[2].isText()) return out + " '" + r[2].str() + "'";
  for (const Value& e : *r[2].arr()) {
    const ValueVector& texts = *(*e.arr())[0].arr();
    const ValueVector& values = *(*e.arr())[1].arr();
    out += " [" + texts[0].str() + " " + texts[2].str() + " " + texts[1].str() + " : " +
           std::to_string(static_cast<int>(values[0].num())) + " " + std::to_string(static_cast<int>(values[1].num())) +
           "]";
  }
  return out;
}

TEST(Verifcorel, ComparesRoundedMatricesElementByElement) {
  Value col1 = Parts({Texts({"1"})});
  {
    apptest::RecordingActions fake;
    fake.matrixQueue = {Matrix({{10.4}}), Matrix({{9.6}})};
    EXPECT_EQ(ShowCorrelation(VERIFCOREL("01", "rd 10", "rd 20", "=", fake)), ".T. 13");
  }
  {
    apptest::RecordingActions fake;
    fake.matrixQueue = {Matrix({{1}, {2}}), Matrix({{1}, {3}})};
    // The second element fails, 2 against 3, and the second codes of the two si lists, 20 and 40,
    // give it its name.
    fake.termsQueue = {Value::array({Cell("01", Parts({Texts({"si", "10", "20"})}), col1)}),
                       Value::array({Cell("01", Parts({Texts({"si", "30", "40"})}), col1)})};
    EXPECT_EQ(ShowCorrelation(VERIFCOREL("01", "rd 10 si 20 col 1", "rd 30 si 40 col 1", " = ", fake)),
              ".F. 13 [rd 20 col 1 = rd 40 col 1 : 2 3]");
  }
  {
    apptest::RecordingActions fake;
    // "<>" is not a known relation; inequality is written "#". One element comes back with code 8,
    // the side texts not narrowed to a row, and the first pair of values. The right side keeps "st
    // 02" because it differs from situation 01.
    fake.matrixQueue = {Matrix({{1}, {2}}), Matrix({{1}, {3}})};
    fake.termsQueue = {Value::array({Cell("01", Parts({Texts({"si", "10", "20"})}), col1)}),
                       Value::array({Cell("02", Parts({Texts({"si", "30", "40"})}), col1)})};
    EXPECT_EQ(ShowCorrelation(VERIFCOREL("01", "rd 10 si 20", "st 02 rd 30 si 40", "<>", fake)),
              ".F. 8 [rd 10,20 col 1 <> st 02 rd 30,40 col 1 : 1 1]");
  }
  // Values are rounded half away from zero before they are compared: 2.4 becomes 2 and satisfies
  // >= 2, -2.5 becomes -3 and equals -3, 2.5 becomes 3 and does not equal 2.
  struct Case {
    const char* rel;
    double left, right;
    bool holds;
  } rels[] = {{"#", 1, 2, true},  {"#", 2, 2, false}, {"<", 1, 2, true},  {"<=", 2, 2, true},
              {">", 2, 2, false}, {">=", 2.4, 2, true}, {"=", -2.5, -3, true}, {"=", 2.5, 2, false}};
  for (const auto& c : rels) {
    apptest::RecordingActions fake;
    fake.matrixQueue = {Matrix({{c.left}}), Matrix({{c.right}})};
    EXPECT_EQ(VERIFCOREL("01", "rd 1", "rd 2", c.rel, fake).holds, c.holds) << c.left << c.rel << c.right;
  }
}

TEST(Verifcorel, FailedSides) {
  // Three rows against one gives 9, two columns against one gives 10. A side in parentheses is
  // looked up in the host map by its inner text, and a number found there acts as a one-by-one
  // matrix, so "(five)" takes no matrix from the queue.
  struct Case {
    const char* left;
    const char* right;
    std::vector<Value> matrices;
    const char* expected;
  } cases[] = {
      {"rd 1 rep 3", "rd 4", {Matrix({{1}, {2}, {3}}), Matrix({{1}})}, ".F. 9 ''"},
      {"rd 1 col 1 rep 2", "rd 4", {Matrix({{1, 2}}), Matrix({{1}})}, ".F. 10 ''"},
      {"rd\t1", "rd 4 -", {}, ".F. 7 ''"},                // left side first
      {"rd 4", "sid 401", {Matrix({{1}})}, ".F. 7 ''"},    // an account sum is no matrix
      {"(bad)", "rd 4", {Matrix({{1}})}, ".F. 7 ''"},     // host expression that does not compile
      {"(word)", "rd 4", {Matrix({{1}})}, ".F. 7 ''"},    // host expression that is no number
      {"(five)", "rd 4", {Matrix({{5}})}, ".T. 13"},
      {"(five)", "rd 4", {Matrix({{6}})}, ".F. 13 [five = rd 4 col 1 : 5 6]"},
  };
  for (const auto& c : cases) {
    apptest::RecordingActions fake;
    fake.matrixQueue = c.matrices;
    // Names the right side: "rd 4" has no column in its text, so the "col 1" in the expected
    // output comes from this term.
    fake.termsQueue = {Value::array({Cell("01", Parts({Texts({"4"})}), Parts({Texts({"1"})}))})};
    fake.host["bad"] = Value::text("!");
    fake.host["word"] = Value::text("abc");
    fake.host["five"] = Value::number(5);
    EXPECT_EQ(ShowCorrelation(VERIFCOREL("01", c.left, c.right, "=", fake)), c.expected) << c.left;
  }
  apptest::RecordingActions fake;
  fake.host["five"] = Value::number(5);
  fake.breakOn = "P_RC";
  fake.breakValue = MakePairValue({11, "st 01 rd 4"});
  EXPECT_EQ(ShowCorrelation(VERIFCOREL("01", "(five)", "rd 4", "=", fake)), ".F. 11 'st 01 rd 4'");
}

TEST(Remakecor, NamesTheElement) {
  apptest::RecordingActions fake;
  // The key is the situation and both codes, lower one first, although the part is written 20 rep
  // 10. The value lists the row codes found in that range.
  fake.rows["01 10 20"] = {"10", "15", "20"};
  Value cell = Cell("01", Parts({Texts({"10"}), Value::text("+"), Texts({"rep", "20", "10"})}),
                    Parts({Texts({"5"}), Value::text("-"), Texts({"rep", "5", "3"})}));
  Value terms = Value::array({Value::array({Value::text("2")}), Value::text("*"), cell});
  // Row positions go up through the range whichever code was written first; column positions start
  // at the first written. So row 2 is 15, and column 2 of 5 rep 3 is 4. Position 0, or 4 in a
  // range of three, leaves the whole text.
  struct Case {
    int row, col;
    const char* text;
  } cases[] = {
      {0, 0, "nr 2*rd 10+20 rep 10 col 5-5 rep 3"},
      {1, 1, "nr 2*rd 10+10 col 5-5"},
      {2, 3, "nr 2*rd 10+15 col 5-3"},
      {3, 2, "nr 2*rd 10+20 col 5-4"},
      {4, 4, "nr 2*rd 10+20 rep 10 col 5-5 rep 3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(REMAKECOR(terms, c.row, c.col, "01", fake), c.text) << c.row << "," << c.col;
  }
  // A la range is summed into one row, so row 2 does not split it, while the si list is narrowed
  // to its second code, 3.
  Value other = Value::array({Cell("02", Parts({Texts({"la", "14", "10"})}), Parts({Texts({"si", "1", "3"})}))});
  EXPECT_EQ(REMAKECOR(other, 2, 2, "01", fake), "st 02 rd 14 la 10 col 3");
  EXPECT_EQ(REMAKECOR(other, 0, 0, "01", fake), "st 02 rd 14 la 10 col 1,3");
  EXPECT_EQ(GETCOLOANA(Parts({Texts({"rep", "3", "5"})}), 2), "4");
}

TEST(FormulaRegistry, EntryPointsByName) {
  RegisterFormulaLanguage();
  const rt::xpr::RegisteredFunction* f = rt::xpr::findFunction("versyntsit");
  ASSERT_NE(f, nullptr);
  auto prim = std::make_shared<Value>();
  // A by-reference argument needs its variable cell in refs at the same position; nullptr marks
  // the formula as passed by value. The function writes prim through that cell.
  std::vector<Value> values = {Value::text("st 02 rd 10"), Value()};
  std::vector<rt::xpr::VarCell> refs = {nullptr, prim};
  rt::xpr::Args args(f, values, refs);
  EXPECT_TRUE(f->fn(args).logical());
  ASSERT_TRUE(prim->isText());
  EXPECT_EQ(prim->str(), "1");

  Value text[] = {Value::text("rd 10 rep 20")};
  EXPECT_TRUE(rt::xpr::callFunction("VERSYNTCOR", text).logical());
  EXPECT_EQ(rt::xpr::callFunction("VERSYNTSIT", text).num(), 2);

  Value calc[] = {Value::text("sid 401"), Value::text("st")};
  // Called by name, CALCEXPR has no actions argument: it uses the installed ones and raises an
  // error when there are none.
  InstallSemanticActions(nullptr);
  EXPECT_THROW(rt::xpr::callFunction("CALCEXPR", calc), rt::xpr::Error);
  apptest::RecordingActions fake;
  fake.sum = 9;
  InstallSemanticActions(&fake);
  EXPECT_EQ(rt::xpr::callFunction("CALCEXPR", calc).num(), 9);
  Value cor[] = {Value::text("01"), Value::text("sid 401"), Value::text("sid 402"), Value::text("=")};
  EXPECT_EQ(ShowCorrelationValue(rt::xpr::callFunction("VERIFCOREL", cor)), ".F. 7 ''");
  // Scripts read a failing element at the same positions as before.
  fake.matrixQueue = {Matrix({{1}, {2}}), Matrix({{1}, {3}})};
  fake.termsQueue = {Value::array({Cell("01", Parts({Texts({"si", "10", "20"})}), Parts({Texts({"1"})}))}),
                     Value::array({Cell("01", Parts({Texts({"si", "30", "40"})}), Parts({Texts({"1"})}))})};
  Value failing[] = {Value::text("01"), Value::text("rd 10 si 20 col 1"), Value::text("rd 30 si 40 col 1"),
                     Value::text("=")};
  EXPECT_EQ(ShowCorrelationValue(rt::xpr::callFunction("VERIFCOREL", failing)),
            ".F. 13 [rd 20 col 1 = rd 40 col 1 : 2 3]");
  fake.matrixQueue = {Matrix({{4}}), Matrix({{4}})};
  fake.termsQueue = {};
  Value holding[] = {Value::text("01"), Value::text("rd 1"), Value::text("rd 2"), Value::text("=")};
  EXPECT_EQ(ShowCorrelationValue(rt::xpr::callFunction("VERIFCOREL", holding)), ".T. 13");
  InstallSemanticActions(nullptr);
}

}  // namespace
}  // namespace app
