#include "runtime/xpr/compiler.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>

#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/fake_workareas.hpp"

namespace rt::xpr {
namespace {

using testsupport::FakeWorkAreas;
using testsupport::ScopedWorkAreas;

// Values as the tests spell them: numbers with their own decimals, so the
// shape the evaluator gives a result is checked along with its value.
std::string show(const Value& v) {
  switch (v.type()) {
    case Type::kNil: return "NIL";
    case Type::kChar:
    case Type::kMemo: return v.str();
    case Type::kNumber: {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.*f", v.decimals(), v.num());
      return buffer;
    }
    case Type::kDate: return std::to_string(v.julian());
    case Type::kLogical: return v.logical() ? ".T." : ".F.";
    case Type::kArray: {
      std::string out = "{";
      for (std::size_t i = 0; i < v.arr()->size(); ++i) out += (i ? "," : "") + show((*v.arr())[i]);
      return out + "}";
    }
    case Type::kBlock: return "BLOCK";
    case Type::kObject: return std::string(v.obj()->className());
  }
  return "?";
}

// "T shown" for a value, "E<genCode>" for an error.
std::string run(std::string_view text) {
  try {
    Value v = evaluateText(text);
    return std::string(1, v.typeLetter()) + " " + show(v);
  } catch (const Error& e) {
    return "E" + std::to_string(e.object().genCode);
  }
}

int programCalls = 0;

Value fnProgram(Args&) {
  ++programCalls;
  return Value::number(1);
}
Value fnPcount(Args& a) { return Value::number(a.count()); }
Value fnIsNil(Args& a) { return Value::logical(a[1].isNil()); }
Value fnSetRef(Args& a) {
  bool wasRef = a.isByRef(1);
  a.assign(1, Value::number(42));
  return Value::logical(wasRef);
}

class Calculator : public Object {
 public:
  std::string_view className() const override { return "CALC"; }
  bool getMember(std::string_view, Value&) const override { return false; }
  bool setMember(std::string_view, const Value&) override { return false; }
  bool callMethod(std::string_view name, std::span<const Value> args, Value& result) override {
    if (name != "ADD" && name != "add") return false;
    result = Value::number(args[0].num() + args[1].num());
    return true;
  }
};

constexpr FunctionEntry kTestBuiltins[] = {{"T_PCOUNT", fnPcount}, {"T_ISNIL", fnIsNil}, {"T_SETREF", fnSetRef}};
constexpr FunctionEntry kTestProgram[] = {{"T_PROG", fnProgram}};

constexpr std::int32_t kJan1st2000 = 2451545;

class ExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerRuntimeFunctions();
    overrideFunctions(kTestBuiltins, FunctionKind::kBuiltin);
    overrideFunctions(kTestProgram, FunctionKind::kProgram);
    programCalls = 0;
    settings().exact = false;
    settings().decimals = 2;
    areas_.addArea("CONT", {"CONT", "SOLD", "DATA", "ACTIV", "NOTE"},
                   {Value::text("401   "), Value::number(1234.56, 12, 2), Value::date(kJan1st2000),
                    Value::logical(true), Value::memo("nota\r\n")});
    areas_.addArea("BAL", {"SUMA"}, {Value::number(100, 10, 0)});
    declarePublic("nPub", Value::number(10));
    declarePublic("SOLD", Value::number(1));
    declarePublic("cVar", Value::text("nPub"));
    declarePublic("cExpr", Value::text("1+2"));
    declarePublic("cSuf", Value::text("PUB"));
    declarePublic("cProg", Value::text("T_PROG()"));
    declarePublic("cNum", Value::number(5));
    auto hash = std::make_shared<Hash>();
    hash->put("CONT", Value::text("401"));
    hash->put("Sold", Value::number(12.5, 10, 1));
    declarePublic("hRec", Value::object(hash));
    declarePublic("oCalc", Value::object(std::make_shared<Calculator>()));
  }

  ScopedSettings keepSettings_;
  FakeWorkAreas areas_;
  ScopedWorkAreas install_{&areas_};
  PrivateScope scope_;
};

struct Case {
  const char* text;
  const char* expected;
};

// Each case runs in a fresh fixture, so assignments do not leak between rows.
const Case kCases[] = {
    // literals
    {"401", "N 401"},
    {"401.05", "N 401.05"},
    {".5", "N 0.5"},
    {"'abc'", "C abc"},
    {"\"abc\"", "C abc"},
    {"[abc]", "C abc"},
    {"\"it's\"", "C it's"},
    {".T.", "L .T."},
    {".f.", "L .F."},
    {".y.", "L .T."},
    {".N.", "L .F."},
    {"NIL", "U NIL"},
    {"nil", "U NIL"},
    {"{}", "A {}"},
    {"{1,{2,3},'x'}", "A {1,{2,3},x}"},
    {"{1,,3}", "A {1,NIL,3}"},
    // arithmetic and precedence
    {"1+2*3", "N 7"},
    {"(1+2)*3", "N 9"},
    {"10-4-3", "N 3"},
    {"10/4", "N 2.50"},
    {"10/3", "N 3.33"},
    {"100/10/5", "N 2.00"},
    {"7%3", "N 1"},
    {"2*3%4", "N 2"},
    {"2^10", "N 1024.00"},
    {"2**3**2", "N 64.00"},
    {"-2^2", "N 4.00"},
    {"2+3*4^2", "N 50.00"},
    {"1.5+1.25", "N 2.75"},
    {"1.5*1.5", "N 2.25"},
    {"0.1*3", "N 0.3"},
    {"1-3", "N -2"},
    {"- -5", "N 5"},
    {"+5", "N 5"},
    {"3 - -2", "N 5"},
    {"1+2 = 3", "L .T."},
    // texts
    {"'ab'+'cd'", "C abcd"},
    {"'ab  '-'cd'", "C abcd  "},
    {"'ab'-'cd'", "C abcd"},
    {"'a'+1", "E1"},
    {"1+'a'", "E1"},
    {"'b' $ 'abc'", "L .T."},
    {"'abc' $ 'b'", "L .F."},
    {"1 $ 'b'", "E1"},
    // comparisons, SET EXACT off
    {"'abc' = 'ab'", "L .T."},
    {"'ab' = 'abc'", "L .F."},
    {"'abc' = ''", "L .T."},
    {"'' = 'a'", "L .F."},
    {"'abc' == 'ab'", "L .F."},
    {"'ab' == 'ab'", "L .T."},
    {"'ab ' == 'ab'", "L .F."},
    {"'abc' != 'ab'", "L .F."},
    {"'abc' <> 'abd'", "L .T."},
    {"'abc' # 'abc'", "L .F."},
    {"'a' < 'b'", "L .T."},
    {"'abc' < 'ab'", "L .F."},
    {"'ab' < 'abc'", "L .T."},
    {"'abc' >= 'ab'", "L .T."},
    {"'B' > 'A'", "L .T."},
    {"1 = 1.0", "L .T."},
    {"2 < 10", "L .T."},
    {"3 <= 2", "L .F."},
    {"1 == 1", "L .T."},
    {".F. < .T.", "L .T."},
    {"NIL = NIL", "L .T."},
    {"NIL == NIL", "L .T."},
    {"1 = NIL", "L .F."},
    {"1 = '1'", "E1"},
    {"1 < '1'", "E1"},
    {"{1} = {1}", "E1"},
    // logical operators in any case, short-circuit
    {".T. .AND. .F.", "L .F."},
    {".t. .or. .f.", "L .T."},
    {".NOT. .T.", "L .F."},
    {"!.T.", "L .F."},
    {"!(1>2)", "L .T."},
    {".not. 1 = 2", "L .T."},
    {"1 < 2 .and. 2 < 3", "L .T."},
    {".T. .OR. .F. .AND. .F.", "L .T."},
    {".F. .AND. undefinedVar", "L .F."},
    {".T. .Or. 1/0 = 1", "L .T."},
    {"1 .AND. .T.", "E1"},
    // IIF / IF, lazily
    {"IIF(.T., 1, 2)", "N 1"},
    {"iif(.f., 1, 'x')", "C x"},
    {"IF(1>2,'a','b')", "C b"},
    {"IIF(.T., 1, 1/0)", "N 1"},
    {"IIF(1, 2, 3)", "E1"},
    // calls: any case, blanks before "(", omitted arguments
    {"LEN('abc')", "N 3"},
    {"len ('abcd')", "N 4"},
    {"LEN({1,2})", "N 2"},
    {"LEN()", "E1"},
    {"LEN(1)", "E1"},
    {"VALTYPE(1)", "C N"},
    {"VALTYPE('a')", "C C"},
    {"VALTYPE(NIL)", "C U"},
    {"VALTYPE({})", "C A"},
    {"VALTYPE({||1})", "C B"},
    {"VALTYPE(DATA)", "C D"},
    {"VALTYPE(NOTE)", "C M"},
    {"VALTYPE(hRec)", "C O"},
    {"EMPTY('  ')", "L .T."},
    {"EMPTY(0)", "L .T."},
    {"EMPTY(1)", "L .F."},
    {"T_PCOUNT()", "N 0"},
    {"T_PCOUNT(1,,3)", "N 3"},
    {"T_PCOUNT(,)", "N 2"},
    {"T_ISNIL(,1)", "L .T."},
    {"T_UNKNOWN()", "E12"},
    // code blocks
    {"EVAL({|a,b| a+b}, 2, 3)", "N 5"},
    {"EVAL({|| 7})", "N 7"},
    {"EVAL({|a| VALTYPE(a)})", "C U"},
    {"EVAL({|a,b| b}, 1)", "U NIL"},
    {"EVAL({||})", "U NIL"},
    {"EVAL(EVAL({|x| {|y| x+y}}, 10), 5)", "N 15"},
    {"EVAL({|n| n := n * 2, n}, 4)", "N 8"},
    {"(b := {|x| x * k}, k := 3, EVAL(b, 2))", "N 6"},
    {"EVAL({|a| a[1] := 5, a}, {1})", "A {5}"},
    {"EVAL(1)", "E1"},
    // variables, expression lists, assignments
    {"nPub + 1", "N 11"},
    {"NPUB", "N 10"},
    {"M->nPub", "N 10"},
    {"MEMVAR->npub", "N 10"},
    {"undefinedVar", "E14"},
    {"x := 5, x + 1", "N 6"},
    {"(a1 := 2, a1 * 3)", "N 6"},
    {"(n := 5, n += 2, n)", "N 7"},
    {"(n := 5, n -= 2)", "N 3"},
    {"(n := 5, n *= 3)", "N 15"},
    {"(n := 10, n /= 4)", "N 2.50"},
    {"(n := 10, n %= 4)", "N 2"},
    {"(n := 2, n ^= 3)", "N 8.00"},
    {"(n := 2, n **= 2)", "N 4.00"},
    {"(s := 'a', s += 'b')", "C ab"},
    {"(i := 1, i++)", "N 1"},
    {"(i := 1, i++, i)", "N 2"},
    {"(i := 1, ++i)", "N 2"},
    {"(i := 1, --i)", "N 0"},
    {"(i := 1, i--, i)", "N 0"},
    {"a := b := 4, a + b", "N 8"},
    {"(nPub := 20, M->nPub)", "N 20"},
    // arrays
    {"{10,20,30}[2]", "N 20"},
    {"(a := {1,{2,3}}, a[2,1])", "N 2"},
    {"(a := {1,{2,3}}, a[2][2])", "N 3"},
    {"(a := {1,2}, a[1] := 9, a)", "A {9,2}"},
    {"(a := {1,2}, a[3])", "E2"},
    {"(a := {1,2}, a[0])", "E2"},
    {"(a := {1,2}, b := a, b[1] := 5, a[1])", "N 5"},
    {"(a := {1}, a[1] += 4, a[1])", "N 5"},
    {"(a := {1}, a[1]++, a[1])", "N 2"},
    {"(a := {{1}}, a[1,1] := 7, a)", "A {{7}}"},
    {"{1}[(-8)^0.5]", "E2"},  // NaN index: NaN_IndexIsABoundError
    {"(a := {1}, a[(-8)^0.5] := 2)", "E2"},
    // hashes and objects
    {"hRec:cont", "C 401"},
    {"hRec:SOLD", "N 12.5"},
    {"(hRec:sold := 99, hRec:Sold)", "N 99"},
    {"hRec:missing", "E13"},
    {"hRec['CONT']", "C 401"},
    {"(hRec:novel := 1, hRec:NOVEL)", "N 1"},
    {"oCalc:add(2,3)", "N 5"},
    {"oCalc:nope()", "E13"},
    {"(hRec:fn := {|x| x*2}, hRec:fn(21))", "N 42"},
    {"nPub:x", "E13"},
    // dates
    {"DATA", "D 2451545"},
    {"DATA + 1", "D 2451546"},
    {"1 + DATA", "D 2451546"},
    {"DATA - 1", "D 2451544"},
    {"DATA - (DATA - 10)", "N 10"},
    {"DATA > DATA - 1", "L .T."},
    {"DATA - 'x'", "E1"},
    {"DATA * 2", "E1"},
    // a count of days no date can take, or a day past 9999-12-31 or before
    // 0001-01-01, is the numeric-overflow error, not some other date
    {"DATA + (-8)^0.5", "E4"},
    {"DATA + 100000000", "E4"},
    {"DATA + 3000000", "E4"},
    {"DATA - 730120", "E4"},
    {"DATA - 730119", "D 1721426"},
    {"DATA + 2921939", "D 5373484"},
    {"(d := DATA + 2921938, ++d)", "D 5373484"},
    {"(d := DATA + 2921939, d++)", "E4"},
    // fields: current area first, then variables; aliases
    {"CONT", "C 401   "},
    {"cont->cont", "C 401   "},
    {"CONT->SOLD", "N 1234.56"},
    {"SOLD * 2", "N 2469.12"},
    {"M->SOLD", "N 1"},
    {"FIELD->SOLD", "N 1234.56"},
    {"BAL->SUMA", "N 100"},
    {"bal->(SUMA + 1)", "N 101"},
    {"('BAL')->SUMA", "N 100"},
    {"(2)->SUMA", "N 100"},
    {"NOPE->X", "E15"},
    {"CONT->NOPE", "E14"},
    {"NOTE", "M nota\r\n"},
    {"ACTIV", "L .T."},
    {"cont->sold > 1000 .and. activ", "L .T."},
    {"(SOLD := 5, CONT->SOLD)", "N 5"},
    // macros
    {"&cVar", "N 10"},
    {"&cExpr", "N 3"},
    {"&cExpr * 2", "N 6"},
    {"&(cVar)", "N 10"},
    {"&('n' + 'Pub')", "N 10"},
    {"N&cSuf", "N 10"},
    {"&cVar.+1", "N 11"},
    {"(&cVar := 30, nPub)", "N 30"},
    {"&undefinedV", "E14"},
    {"&cNum", "E1"},
    {"&(1)", "E1"},
    // syntax errors
    {"(1+", "E7"},
    {"1+", "E7"},
    {"", "E7"},
    {"1 2", "E7"},
    {"'abc", "E7"},
    {"{1,2", "E7"},
    {"a[1", "E7"},
    {"f(1", "E7"},
    {"IIF(.T.,2)", "E7"},
    {")", "E7"},
    {"1 +* 2", "E7"},
    {".T. .AND.", "E7"},
    {"{|a| a", "E7"},
    {"x :=", "E7"},
    {"5 := 1", "E7"},
    {"--5", "E7"},
    {"hRec:", "E7"},
    {"1..2", "E7"},
    {"12abc", "E7"},
    {"a ~ b", "E7"},
};

TEST_F(ExpressionTest, TableOfTexts) {
  for (const Case& c : kCases) {
    TearDown();
    SetUp();
    EXPECT_EQ(run(c.text), c.expected) << "text: " << c.text;
  }
}

struct TypeCase {
  const char* text;
  const char* type;
};

const TypeCase kTypeCases[] = {
    {"401", "N"},           {"'x'", "C"},          {"(1+", "UE"},           {"T_PROG()", "UI"},
    {"UNKNOWNF()", "UI"},   {"LEN('a')", "N"},     {"nPub", "N"},           {"hRec", "O"},
    {"{1}", "A"},           {"{||1}", "B"},        {".t.", "L"},            {"NIL", "U"},
    {"undefinedV", "U"},    {"1/0", "U"},          {"DATA", "D"},           {"NOTE", "M"},
    {"cont->sold", "N"},    {"NOPE->X", "U"},      {"'a' + 1", "U"},        {"IIF(.T., T_PROG(), 1)", "UI"},
    {"&cVar", "N"},         {"&cProg", "UI"},      {"x :=", "UE"},          {"1 + T_PROG()", "UI"},
    {"EVAL({|| 1})", "N"},  {"cVar", "C"},         {"", "UE"},
};

TEST_F(ExpressionTest, TypeOfTextNeverRunsProgramFunctions) {
  for (const TypeCase& c : kTypeCases) {
    EXPECT_EQ(typeOfText(c.text), c.type) << "text: " << c.text;
  }
  EXPECT_EQ(programCalls, 0);
  EXPECT_EQ(run("TYPE('nPub')"), "C N");
  EXPECT_EQ(run("TYPE('T_PROG()')"), "C UI");
  EXPECT_EQ(programCalls, 0);
  // A type probe must not disturb the installed handler.
  Value handler = evaluateText("{|e| 0}");
  setErrorHandler(handler);
  EXPECT_EQ(typeOfText("1/0"), "U");
  EXPECT_EQ(errorHandler().blk(), handler.blk());
  setErrorHandler(Value());
}

TEST_F(ExpressionTest, CompiledOnceEvaluatedManyTimes) {
  Expression e = Expression::compile("nPub * 2 + SOLD");
  for (int i = 0; i < 5; ++i) {
    assignVariable("nPub", Value::number(i));
    areas_.area(1).records[0][1] = Value::number(i * 10.0, 12, 2);
    EXPECT_DOUBLE_EQ(e.eval().num(), i * 2 + i * 10.0);
  }
  Value block = compileBlock("{|a,b| a*b+1}");
  for (int i = 1; i <= 50; ++i) {
    Value args[] = {Value::number(i), Value::number(3)};
    EXPECT_EQ(evalBlock(block, args).num(), i * 3 + 1);
  }
  EXPECT_EQ(evalBlock(compileAsBlock("SOLD * 2")).num(), 80.0);
  EXPECT_EQ(evalBlock(compileAsBlock("a + 1", "a"), std::vector<Value>{Value::number(1)}).num(), 2);
  EXPECT_THROW(compileBlock("1+2"), Error);
  EXPECT_THROW(compileBlock("{||1}, 2"), Error);
}

TEST_F(ExpressionTest, ByReferenceArguments) {
  assignVariable("x", Value::number(1));
  EXPECT_EQ(run("T_SETREF(@x)"), "L .T.");
  EXPECT_EQ(run("x"), "N 42");
  assignVariable("x", Value::number(1));
  EXPECT_EQ(run("T_SETREF(x)"), "L .F.");
  EXPECT_EQ(run("x"), "N 1");
  // a block parameter passed on by reference
  EXPECT_EQ(run("EVAL({|p| T_SETREF(@p), p}, 1)"), "N 42");
  // a name no variable has becomes a PRIVATE receiving the value
  EXPECT_EQ(run("T_SETREF(@nErr), nErr"), "N 42");
  // a macro naming the variable
  assignVariable("cRef", Value::text("x"));
  EXPECT_EQ(run("T_SETREF(@&cRef), x"), "N 42");
}

TEST_F(ExpressionTest, ErrorsCarryTheirPlace) {
  CallFrame outer("MAIN", 10);
  CallFrame inner("X_CITESTE", 25, "APLLIB");
  EXPECT_EQ(run("PROCNAME()"), "C X_CITESTE");
  EXPECT_EQ(run("PROCLINE(1)"), "N 10");
  EXPECT_EQ(run("PROCFILE()"), "C APLLIB");
  EXPECT_EQ(run("PROCNAME(5)"), "C ");
  std::vector<std::string> expected = {"Apelat din X_CITESTE(25)", "Apelat din MAIN(10)"};
  EXPECT_EQ(callTrace(), expected);
  try {
    evaluateText("1/0");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.object().genCode, kGenZeroDivision);
    EXPECT_EQ(e.object().procName, "X_CITESTE");
    EXPECT_EQ(e.object().procLine, 25);
    EXPECT_EQ(e.object().operation, "/");
    ASSERT_EQ(e.object().args.size(), 2u);
  }
}

TEST_F(ExpressionTest, RunawayTextsEndInErrorsNotCrashes) {
  std::string deep(5000, '(');
  deep += "1" + std::string(5000, ')');
  EXPECT_EQ(run(deep), "E8");
  std::string longSum = "1";
  for (int i = 0; i < 5000; ++i) longSum += "+1";
  EXPECT_EQ(run(longSum), "E8");
  std::string manyMinus(5000, '-');
  EXPECT_EQ(run(manyMinus + "1"), "E8");
  // chains the parser walks down before any node exists (each far past
  // what the stack of a worker thread holds)
  std::string nots, dotNots, assigns;
  for (int i = 0; i < 200000; ++i) nots += "!";
  for (int i = 0; i < 50000; ++i) dotNots += ".NOT. ";
  for (int i = 0; i < 50000; ++i) assigns += "x := ";
  EXPECT_EQ(run(nots + ".T."), "E8");
  EXPECT_EQ(run(dotNots + ".T."), "E8");
  EXPECT_EQ(run(assigns + "1"), "E8");
  EXPECT_EQ(run("!!!!.T."), "L .T.");
  // joined texts keep to the size the string functions keep to
  EXPECT_EQ(run("(s := REPLICATE('x', 40000000), s + s)"), "E3");
  EXPECT_EQ(run("(s := REPLICATE('x', 40000000), s - s)"), "E3");
  EXPECT_EQ(run("LEN(REPLICATE('x', 30000000) + REPLICATE('y', 30000000))"), "N 60000000");
  // a function that runs out of memory gives the language's error
  overrideFunction("X_NOMEM", [](Args&) -> Value { throw std::bad_alloc(); });
  EXPECT_EQ(run("1 + X_NOMEM()"), "E11");
  // a block that runs itself, and a macro that expands to itself
  EXPECT_EQ(run("(b := {|| EVAL(b)}, EVAL(b))"), "E31");
  assignVariable("cSelf", Value::text("&cSelf"));
  EXPECT_EQ(run("&cSelf"), "E31");
  // an array holding itself is shown, cut short
  Value a = evaluateText("{1}");
  a.arr()->push_back(a);
  EXPECT_NE(displayValue(a).find("{...}"), std::string::npos);
  a.arr()->clear();  // break the cycle
}

}  // namespace
}  // namespace rt::xpr
