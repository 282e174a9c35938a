#include "app/formula/pcmp.hpp"

#include <gtest/gtest.h>

#include "app/formula/tavcmp.hpp"

namespace app {
namespace {

std::string Show(const std::vector<Token>& tokens) {
  std::string out;
  for (const auto& t : tokens) {
    if (!out.empty()) out += " ";
    out += "{" + std::to_string(t.bucket) + "," + std::to_string(t.index) + "," + t.text + "}";
  }
  return out;
}

// Token streams with the evaluation word set (nr st rd col rep la si sid=8
// sic=9 ...; symbols + - , * / > < # = numbered 1..9).
TEST(FormulaScanner, TokenStreams) {
  struct Case {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"sid 4111 + 4118 - sic 419", "{28,8,sid} {29,0,4111} {27,1,+} {29,0,4118} {27,2,-} {28,9,sic} {29,0,419}"},
      {"rd 10+20", "{28,3,rd} {29,0,10} {27,1,+} {29,0,20}"},
      {"sid4111", "{19,0,sid4111}"},
      {"12.5 401.01 0401", "{29,0,12.5} {29,0,401.01} {29,0,0401}"},
      // A number needs digits on both sides of the point; otherwise a name.
      {"5. .5 1.2.3", "{1,0,5.} {1,1,.5} {1,2,1.2.3}"},
      {"+-", "{1,0,+-}"},
      {"+-5", "{1,0,+-} {29,0,5}"},
      {"#5", "{1,0,#5}"},
      {"# 5", "{27,8,#} {29,0,5}"},
      {"-5", "{27,2,-} {29,0,5}"},
      {"<=", "{27,7,<} {27,9,=}"},
      // The same name twice gives the same token; further names count on.
      {"abc abd abc Xy ab", "{1,0,abc} {1,1,abd} {1,0,abc} {24,0,Xy} {1,2,ab}"},
      {"RD rd", "{18,0,RD} {28,3,rd}"},
      {"  a    b", "{1,0,a} {2,0,b}"},
      {"nr 5 daca #0", "{28,1,nr} {29,0,5} {28,26,daca} {1,0,#0}"},
  };
  const WordSets& words = FormulaWordSet(FormulaWords::kEvaluation);
  for (const auto& c : cases) {
    ScanResult r = ScanText(c.text, INITLEX(), words);
    ASSERT_TRUE(r.ok) << c.text;
    EXPECT_EQ(Show(r.tokens), c.tokens) << c.text;
  }
}

TEST(FormulaScanner, RefusedTexts) {
  struct Case {
    std::string text;
    std::size_t errorPos;
  } cases[] = {
      {"", 1},
      {"nr 5 ", 6},  // a trailing blank ends in state 1
      {"nr\t5", 3},
      {"nr \xC4\x83", 4},  // a letter with a diacritic
      // A control character in a stored text is not the end of the text.
      {std::string("nr 5\x03 6"), 5},
      {std::string("nr 5\x03"), 5},
      {std::string("nr 5\0 6", 7), 5},
  };
  const WordSets& words = FormulaWordSet(FormulaWords::kEvaluation);
  for (const auto& c : cases) {
    ScanResult r = ScanText(c.text, INITLEX(), words);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.errorPos, c.errorPos) << c.text;
    EXPECT_TRUE(r.tokens.empty());
  }
}

TEST(FormulaScanner, NumericLiteralRule) {
  for (const char* yes : {"0", "401", "401.05", "0401", "12.5"}) EXPECT_TRUE(IsNumericLiteral(yes)) << yes;
  for (const char* no : {"", ".", "5.", ".5", "1e5", "1+2", "-5", " 5", "5 ", "0x1F", "1.2.3"}) {
    EXPECT_FALSE(IsNumericLiteral(no)) << no;
  }
}

TEST(FormulaParseTable, BuiltFromTheGrammarWithoutConflicts) {
  const BuiltParseTable& built = FormulaParseTable();
  for (const auto& c : built.conflicts) {
    ADD_FAILURE() << c.symbol << " on " << c.lookahead << ": " << c.keptProductionNo << " and "
                  << c.refusedProductionNo;
  }
  EXPECT_EQ(INITGR().productions.size(), 75u);
  EXPECT_EQ(INITGR().nonterminals.size(), 21u);
  EXPECT_EQ(INITGR().terminals.size(), 38u);
  EXPECT_EQ(INITTRANS().size(), 75u);
  const ParseTable& t = built.table;
  using V = std::vector<std::string>;
  // The empty productions sit exactly on these lookaheads.
  struct Row {
    const char* symbol;
    int productionNo;
    V lookaheads;
  } empties[] = {
      {"CNTp", 25, {"ee"}},
      {"NEp", 33, {"daca", "ee"}},
      {"Tp", 39, {"*", "+", "-", "/", "col", "daca", "ee"}},
      {"VSI", 44, {"*", "+", "-", "/", "col", "daca", "ee"}},
      {"COLE", 49, {"daca", "ee"}},
      {"CEp", 55, {"daca", "ee"}},
      {"PST", 64, {"ee"}},
      {"REp", 69, {"ee"}},
  };
  for (const auto& row : empties) {
    V onEmpty;
    for (const auto& la : t.lookaheads(row.symbol)) {
      if (t.find(row.symbol, la)->productionNo == row.productionNo) onEmpty.push_back(la);
    }
    EXPECT_EQ(onEmpty, row.lookaheads) << row.symbol;
  }
  struct Choice {
    const char* symbol;
    const char* lookahead;
    int productionNo;
  } choices[] = {
      {"S", "sid", 1},   {"S", "rfc", 1},  {"S", "nr", 2},     {"S", "st", 2},     {"S", "rd", 2},
      {"S", "+", 3},     {"S", "-", 3},    {"S", "rul", 3},    {"CNT", "sid", 5},  {"CNT", "rcr", 16},
      {"CNT", "rfc", 22}, {"CNTpp", "sic", 28}, {"CNTpp", "num", 29}, {"CNTpp", "id", 29},
      {"Ep", "nr", 47},  {"Ep", "id", 48},  {"CEpp", "rd", 60}, {"CEpp", "num", 61}, {"CODE", "num", 23},
      {"CODE", "id", 24}, {"CODE1", "num", 38}, {"CODE1", "id", 38}, {"PDACA", "#", 75},
  };
  for (const auto& c : choices) {
    const ParseEntry* e = t.find(c.symbol, c.lookahead);
    ASSERT_NE(e, nullptr) << c.symbol << " " << c.lookahead;
    EXPECT_EQ(e->productionNo, c.productionNo) << c.symbol << " " << c.lookahead;
  }
  EXPECT_EQ(t.lookaheads("S").size(), 24u);
  for (const auto& term : INITGR().terminals) {
    const ParseEntry* e = t.find(term, term);
    ASSERT_NE(e, nullptr) << term;
    EXPECT_EQ(e->action, ParseAction::kMatch);
    EXPECT_EQ(t.lookaheads(term).size(), 1u);
  }
  ASSERT_NE(t.find("$", "ee"), nullptr);
  EXPECT_EQ(t.find("$", "ee")->action, ParseAction::kAccept);
}

TEST(ParseTableBuilder, ReportsConflictsOfAGrammarThatIsNotLL1) {
  Grammar g;
  g.nonterminals = {"A"};
  g.terminals = {"a", "b"};
  g.productions = {{"A", {"a"}}, {"A", {"a", "b"}}};
  g.start = "A";
  BuiltParseTable built = BuildParseTable(g);
  ASSERT_EQ(built.conflicts.size(), 1u);
  EXPECT_EQ(built.conflicts[0].symbol, "A");
  EXPECT_EQ(built.conflicts[0].lookahead, "a");
  EXPECT_EQ(built.conflicts[0].keptProductionNo, 1);
  EXPECT_EQ(built.conflicts[0].refusedProductionNo, 2);
}

// The engine on a language of its own: value nodes, child values handed to
// calls, variables, surplus tokens.
TEST(Compile, TranslatesAnyTableDrivenLanguage) {
  LexTable lex = {{1, false, {{1, " "}, {2, "abcdefghijklmnopqrstuvwxyz0123456789"}, {3, "+"}}},
                  {2, true, {{2, "abcdefghijklmnopqrstuvwxyz0123456789"}}},
                  {3, true, {}}};
  WordSets words{{"put"}, {"+"}};
  Grammar g;
  g.nonterminals = {"S", "L", "N"};
  g.terminals = {"put", "+", "num", "id"};
  g.productions = {{"S", {"put", "N", "L"}}, {"L", {"ee"}}, {"L", {"+", "N", "L"}}, {"N", {"num"}},
                   {"N", {"id"}}};
  g.start = "S";
  g.valueNonterminals = {"N"};
  g.nameTerminal = "id";
  g.numberTerminal = "num";
  TranslationGrammar tg = {
      {CallElement("PUT", {ChildValueArg("N"), VariableArg("WHERE")}), ChildElement("L")},
      {CallElement("END")},
      {CallElement("ADD", {TextArg("+"), ChildValueArg("N")}), ChildElement("L")},
      {ValueElement(TokenArg())},
      {ValueElement(TextArg("<")), ValueElement(TokenArg()), ValueElement(TextArg(">"))},
  };
  BuiltParseTable pt = BuildParseTable(g);
  ASSERT_TRUE(pt.conflicts.empty());
  struct Sink : ActionSink {
    std::string log;
    void call(std::string_view a, std::span<const std::string> args) override {
      log += std::string(a) + "(";
      for (const auto& x : args) log += x + ";";
      log += ") ";
    }
    std::string variableText(std::string_view name) override { return "@" + std::string(name); }
  } sink;
  CompileResult r = COMPILE("put 12 + ab+7", lex, words, g, tg, pt.table, CompileMode::kExecute, &sink);
  ASSERT_EQ(r.kind, CompileResult::Kind::kSentence);
  EXPECT_EQ(sink.log, "PUT(12;@WHERE;) ADD(+;<ab>;) ADD(+;7;) END() ");
  EXPECT_TRUE(r.toValue().logical());

  sink.log.clear();
  r = COMPILE("put 12 7 + 8", lex, words, g, tg, pt.table, CompileMode::kExecute, &sink);
  EXPECT_EQ(r.kind, CompileResult::Kind::kSyntaxError);
  EXPECT_EQ(r.matchedTokens, 2);  // a sentence followed by surplus tokens
  EXPECT_EQ(r.toValue().num(), 2);
  EXPECT_EQ(sink.log, "");  // nothing is translated after a failed parse

  r = COMPILE("put 12", lex, words, g, tg, pt.table, CompileMode::kCheck, nullptr);
  EXPECT_EQ(r.kind, CompileResult::Kind::kSentence);
  r = COMPILE("put -", lex, words, g, tg, pt.table, CompileMode::kCheck, nullptr);
  EXPECT_EQ(r.kind, CompileResult::Kind::kLexicalError);
  EXPECT_FALSE(r.toValue().logical());
}

}  // namespace
}  // namespace app
