// The user's constants on a small database: each type's value, the interval
// edges of the three function kinds, the dictionary constants, the inverse of
// a progressive function, and the messages of a missing constant, a bad call
// and an argument outside every interval, with and without the field-code
// context of a data-file calculation; the addition's form typed with keys.
// The tables have the demo's layouts.
#include "app/shell/cfform.hpp"
#include "app/shell/cfrec.hpp"
#include "app/shell/sitdb_fixture.hpp"

namespace {

using namespace sitdb;

class ConstantsTest : public SituationDbTest {
 protected:
  void SetUp() override {
    startWith(
        {catalogueEntry("cf", "CF", "COD"),
         catalogueEntry("funi", "FUNI", "COD+STR(ARGI,15,2)"),
         {{"ALIAS", "dict"}, {"NAME", "DICT"}, {"USER", "Dictionar"}, {"INDF1", "DICT.NTX"}, {"INDK1", "RUB+TERM"}}},
        [this] {
          makeDemoTable("CF",
                        {cf("TAXA", "C", "12.345", ""), cf("CONT", "O", "0", "RO49"), cf("MONEDA", "D", "0", "EUR"),
                         cf("JUDET", "D", "0", "XX"), cf("TARA", "D", "0", "RO"), cf("FF", "F", "0", ""),
                         cf("PP", "P", "0", ""), cf("II", "I", "0", ""), cf("FARA", "F", "0", "")});
          makeDemoTable("FUNI",  // Stored out of order: the index gives the ascending lower limits.
                        {funi("FF", "1000", "5000", "20", "0"), funi("FF", "0", "1000", "10", "0"),
                         funi("PP", "1000", "5000", "100", "20"), funi("PP", "0", "1000", "0", "10"),
                         funi("II", "0.4", "9.6", "7", "0")});
          makeDemoTable("DICT", {{{"RUB", "MONEDA"}, {"TERM", "EUR"}, {"DEN", "Euro"}, {"TIP", "B"}, {"LUNG", "3"}},
                                 {{"RUB", "JUDET"}, {"TERM", "B"}, {"DEN", "Bucuresti"}, {"TIP", "B"}, {"LUNG", "2"}},
                                 {{"RUB", "ZONA"}, {"TERM", "N"}, {"DEN", "Nord"}, {"TIP", "B"}, {"LUNG", "2"}},
                                 {{"RUB", "LATIME"}, {"TERM", "A"}, {"DEN", "Lat"}, {"TIP", "B"}, {"LUNG", "20"}}});
        });
    rt::xpr::declarePublic("CERR", Value::text(""));
    rt::xpr::declarePublic("CNAME", Value::text(""));
    rt::xpr::declarePublic("NRES", Value::number(0));
    rt::xpr::declarePublic("NDIFF", Value::number(0));
  }
  void TearDown() override {
    eval("CALC_FLD('')");
    SituationDbTest::TearDown();
  }

  static Record cf(const std::string& cod, const std::string& tip, const std::string& val, const std::string& valcod) {
    return {{"COD", cod}, {"DENUMIRE", "Constanta " + cod}, {"TIP", tip}, {"VALOARE", val}, {"VALCOD", valcod}};
  }
  static Record funi(const std::string& cod, const std::string& lo, const std::string& hi, const std::string& fix,
                     const std::string& pro) {
    return {{"COD", cod}, {"ARGI", lo}, {"ARGS", hi}, {"CFIX", fix}, {"CPRO", pro}};
  }

  static Value eval(const std::string& text) { return rt::xpr::Expression::compile(text).eval(); }
  static std::string shown(const Value& v) {
    if (v.isNil()) return "NIL";
    if (v.isText()) return "'" + trimmed(v.str()) + "'";
    if (v.isNumber()) return trimmed(eval("STR(" + std::to_string(v.num()) + ", 12, 4)").str());
    return v.isLogical() ? (v.logical() ? ".T." : ".F.") : "?";
  }
};

TEST_F(ConstantsTest, ValuesOfEachTypeAtTheIntervalEdgesAndTheirMessages) {
  struct Case {
    const char* call;  // code, X, decimals; the error variable added
    const char* value;
    const char* error;
  };
  const Case cases[] = {
      {"'TAXA', NIL, NIL", "12.3450", ""},
      {"'TAXA', NIL, 2", "12.3500", ""},
      {"'CONT', NIL, NIL", "'RO49'", ""},
      {"'MONEDA', NIL, NIL", "'EUR'", ""},
      // Half-open decimal intervals: the upper limit belongs to the next one.
      {"'FF', 999.99, NIL", "10.0000", ""},
      {"'FF', 1000, NIL", "20.0000", ""},
      {"'FF', 5000, NIL", "0.0000", "COFCT(), FF - argument in afara limitelor !"},
      // Closed progressive intervals: the shared limit belongs to the first.
      {"'PP', 1000, NIL", "100.0000", ""},
      {"'PP', 2000, NIL", "300.0000", ""},
      {"'PP', 1234.567, 1", "146.9000", ""},
      // Limits rounded to integers: 0.4 .. 9.6 holds 0 and 10.
      {"'II', 0, NIL", "7.0000", ""},
      {"'II', 10, NIL", "7.0000", ""},
      {"'II', 10.01, NIL", "0.0000", "COFCT(), II - argument in afara limitelor !"},
      {"'FARA', 1, NIL", "0.0000", "COFCT(), FARA - cod functie eronat !"},
      {"'FF', 'x', NIL", "0.0000", "COFCT(), FF - apel eronat !"},
      {"'NOPE', NIL, NIL", "0.0000", "COFCT(), NOPE - constanta/functie inexistenta !"},
      {"12, NIL, NIL", "0.0000", "COFCT() - argument eronat !"},
  };
  for (const Case& c : cases) {
    eval("CERR := ''");
    Value v = eval("COFCT(" + std::string(c.call) + ", @CERR)");
    EXPECT_EQ(shown(v), c.value) << c.call;
    EXPECT_EQ(var("CERR").str(), c.error) << c.call;
  }
  // While a data-file field is calculated, its code comes first.
  eval("CALC_FLD('SALAR')");
  eval("COFCT('NOPE', NIL, NIL, @CERR)");
  EXPECT_EQ(var("CERR").str(), "Cimp SALAR: COFCT(), NOPE - constanta/functie inexistenta !");
  EXPECT_EQ(eval("CALC_FLD()").str(), "SALAR");
}

TEST_F(ConstantsTest, DictionaryConstantsGiveTheTermAndItsName) {
  struct Case {
    const char* code;
    const char* term;
    const char* name;
    const char* error;
  };
  const Case cases[] = {
      {"MONEDA", "'EUR'", "Euro", ""},
      {"JUDET", "'XX'", "", "CoDict(), XX - Termen inexistent !"},
      {"TARA", "'RO'", "", "CoDict(), TARA - Rubrica inexistenta !"},
      {"TAXA", "NIL", "-", ""},
      {"NOPE", "NIL", "-", "CoDict(), NOPE - constanta/functie inexistenta !"},
  };
  for (const Case& c : cases) {
    eval("CERR := ''");
    eval("CNAME := '-'");
    Value v = eval("CODICT('" + std::string(c.code) + "', @CNAME, @CERR)");
    EXPECT_EQ(shown(v), c.term) << c.code;
    EXPECT_EQ(trimmed(var("CNAME").str()), c.name) << c.code;
    EXPECT_EQ(var("CERR").str(), c.error) << c.code;
  }
}

TEST_F(ConstantsTest, InverseOfAProgressiveFunctionAndTheDirectCall) {
  EXPECT_TRUE(eval("FUNI_INVCALC('PP', 900, @NDIFF, @NRES, @CERR)").logical());
  EXPECT_EQ(shown(var("NRES")), "1000.0000");
  EXPECT_EQ(shown(var("NDIFF")), "100.0000");
  EXPECT_FALSE(eval("FUNI_INVCALC('PP', 1000000, @NDIFF, @NRES, @CERR)").logical());
  EXPECT_EQ(var("CERR").str(), "argument in afara limitelor !");
  EXPECT_EQ(shown(var("NRES")), "0.0000");
  EXPECT_TRUE(eval("FUNI_DIRCALC('FF', 'F', 1000, @NRES, @CERR)").logical());
  EXPECT_EQ(shown(var("NRES")), "20.0000");
}

}  // namespace

namespace {

// The screen: the browse shows each kind of value; an addition refuses a bad
// code or term and saves a good one; a function goes with its intervals.
TEST_F(ConstantsTest, ScreenAddsCheckedConstantsAndDeletesFunctionsWithTheirIntervals) {
  std::string screen = screenWhile([] { EXPECT_TRUE(rt::xpr::evaluateText("OP_CF()").logical()); }, 500);
  for (const char* s : {"Constante si functii", "Adaugare ", "TAXA", "12.3450", "RO49", "..."})
    EXPECT_NE(screen.find(s), std::string::npos) << s << "\n" << screen;
  EXPECT_EQ(startup::areas().areaOf("cf"), 0);

  // Typed into the addition's form: the code, then (once it is taken) the
  // name, the legal basis, what the value stands for and the value. A code
  // term's value field is as wide as the rubric's terms (2 for ZONA: "NORD"
  // is cut to "NO").
  struct Case {
    const char* type;
    const char* code;
    const char* value;
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {"C", "", "", "Cod vid !"},
      {"C", "TAXA", "", "Constanta/functie EXISTENTA !"},
      {"D", "LIPSA", "", "Rubrica inexistenta !"},
      {"D", "LATIME", "A", "Latime termen asociat > 15 !"},
      {"D", "ZONA", "NORD", "Termen inexistent !"},
      {"D", "ZONA", "S", "Termen inexistent !"},
      {"D", "ZONA", "N", ""},
  };
  namespace key = rt::term::key;
  for (const Case& c : cases) {
    ui::resetMessages();
    keys({c.code, key::kEnter});
    if (std::string(c.code) == "ZONA")
      keys({"Zona tarii", key::kEnter, key::kEnter, key::kEnter, c.value, key::kEnter});
    // A refused field keeps the user on it: Esc gives up. The last value
    // leaves the last field and so accepts the form.
    if (*c.refusal) keys({key::kEsc});
    tables::tableOp(def("cf"), Value::text("A"), Value::text(c.type));
    const std::vector<std::string> shown = messages();
    if (*c.refusal) {
      ASSERT_FALSE(shown.empty()) << c.code << " " << c.value;
      EXPECT_EQ(shown.front(), std::string("*** ") + c.refusal) << c.code << " " << c.value;
      EXPECT_EQ(shown.back(), "*   ESC apasat => Abandon") << c.code << " " << c.value;
    } else {
      EXPECT_TRUE(shown.empty()) << ::testing::PrintToString(shown);
    }
    EXPECT_EQ(backend_->pendingEvents(), 0u) << c.code << " " << c.value;
  }
  EXPECT_EQ(eval("CODICT('ZONA', @CNAME, @CERR)").str(), "N ");

  auto live = [this](const char* file, const std::string& prefix) {
    int n = 0;
    for (const Rec& r : fileRecords(file, "COD", ""))
      if (!r.deleted && r.key.rfind(prefix, 0) == 0) ++n;
    return n;
  };
  ASSERT_EQ(live("FUNI.DBF", "FF "), 2);
  for (const char* code : {"FF", "TAXA"}) {
    backend_->pushText("D");
    backend_->pushKey(rt::term::key::kEnter);
    openAndSeek("cf", code);
    tables::tableOp(def("cf"), Value::text("D"), Value::text("r"));
    startup::areas().closeAll();
  }
  EXPECT_EQ(live("CF.DBF", "FF "), 0);
  EXPECT_EQ(live("CF.DBF", "TAXA "), 0);
  EXPECT_EQ(live("FUNI.DBF", "FF "), 0);
  EXPECT_EQ(live("FUNI.DBF", "PP "), 2);  // another function's intervals stay
}

// The pictures the constants' forms use: "9"s of a numeric field's whole
// places, then "." and its decimals unless an integer is asked; each slot's
// structure read again when another slot is asked, and forgotten on call.
TEST_F(ConstantsTest, FieldPicturesFollowTheTablesOfTheirSlots) {
  const std::pair<const char*, const char*> cases[] = {
      {"CF_FUNI_PICT(FIL_FUNI, 'ARGI', 'I')", "999999999999"},
      {"CF_FUNI_PICT(FIL_FUNI, 'argi', 'F')", "999999999999.99"},
      {"CF_FUNI_PICT(FIL_FUNI, 'CPRO', 'P')", "999.99"},
      {"CF_FUNI_PICT(FIL_CF, 'VALOARE', 'C')", "999999999999.9999"},
      {"CF_FUNI_PICT(FIL_FUNI, 'CFIX', 'F')", "999999999999.99"},
      {"CF_FUNI_PICT()", "NIL"},
      {"CF_FUNI_PICT(FIL_CF, 'VALOARE', 'I')", "999999999999"},
  };
  for (const auto& [call, picture] : cases) {
    Value v = eval(call);
    EXPECT_EQ(v.isText() ? v.str() : v.isNil() ? "NIL" : "?", picture) << call;
  }
}

TEST_F(ConstantsTest, PickListTypesTheChosenCode) {
  ASSERT_TRUE(startup::Y_USEALIAS({"cf"}, nullptr));
  backend_->pushKey(rt::term::key::kDown, 100);
  backend_->pushKey(rt::term::key::kEnter, 50);
  rt::xpr::evaluateText("HLP_CF(5, 10, 19)");
  std::string typed;
  while (rt::term::console().nextKey() != 0) typed += static_cast<char>(rt::term::console().inkey(0.0));
  EXPECT_EQ(typed, "FARA");
}

}  // namespace
