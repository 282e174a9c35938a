/*
 * Checks, evaluates and compares formulas of a small accounting language on top of the COMPILE
 * core. The scanner, grammar, translation and parse table are built once and shared by every call;
 * a word set picks which keywords a call accepts. During evaluation COMPILE drives an
 * ActionDispatcher, which forwards each action to the caller's SemanticActions, and the result is
 * read from that object afterwards. VERIFCOREL evaluates two sides this way, compares their cells
 * and rebuilds a readable text for the cells that fail. The registered evaluation functions use
 * one installed actions object, so InstallSemanticActions must run before they are called.
 */
#include "app/formula/tavcmp.hpp"

#include <optional>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/text.hpp"
#include "app/formula/varnames.hpp"

namespace app {

using rt::xpr::Value;
using rt::xpr::ValueVector;

namespace {

// ---------------------------------------------------------------------------
// Word sets and the scanner automaton
// ---------------------------------------------------------------------------

// Characters of names and numbers: digits, unaccented letters and 24 signs.
// Letters with diacritics, tabs and control characters are in no set, so a
// text holding one is refused by the scanner.
const std::string kNameChars =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "`~!#@()$%^&_|\\{}[]:;'.?\"";

// The order here fixes production numbers 5 to 22: "sid" is production 5, "rpd" the ninth entry
// and so 13, "rfc" 22. Adding or removing a name shifts the numbers of all later productions.
const std::vector<std::string> kAccountFunctions = {"sid", "sic", "sfd", "sfc", "sia", "sip",
                                                    "sfa", "sfp", "rpd", "rpc", "rdb", "rcr",
                                                    "spd", "spa", "spc", "spp", "rfd", "rfc"};

std::vector<std::string> Words(std::initializer_list<const char*> words) {
  return std::vector<std::string>(words.begin(), words.end());
}

// Position matters, because a keyword or symbol token carries its 1-based index in these lists:
// "daca" is keyword 24 in the cell check (5 + 18 + 1) but 26 in the evaluation (7 + 18 + 1). A
// word left out of a set still scans, but as a name. So "rd 1 rep 2" is a syntax error in the cell
// check, where "rep" is no keyword, and parses in the sets that list it.
WordSets MakeWordSet(FormulaWords which) {
  // The account keywords in the order the keyword sets list them.
  const auto accounts = Words({"sid", "sic", "sfd", "sfc", "sia", "sip", "sfa", "sfp", "rdb", "rcr",
                               "rpd", "rpc", "spd", "spa", "spc", "spp", "rfd", "rfc"});
  WordSets w;
  switch (which) {
    case FormulaWords::kCellCheck:
      w.keywords = Words({"nr", "st", "rd", "col", "la"});
      w.keywords.insert(w.keywords.end(), accounts.begin(), accounts.end());
      w.keywords.push_back("daca");
      w.keywords.push_back("rul");
      w.specialSymbols = Words({"+", "-", "*", "/", ">", "<", "#", "="});
      break;
    case FormulaWords::kCorrelationCheck:
      w.keywords = Words({"nr", "st", "rd", "col", "rep", "la", "si"});
      w.specialSymbols = Words({"+", "-", ",", "*", "/"});
      break;
    case FormulaWords::kEvaluation:
      w.keywords = Words({"nr", "st", "rd", "col", "rep", "la", "si"});
      w.keywords.insert(w.keywords.end(), accounts.begin(), accounts.end());
      w.keywords.push_back("daca");
      w.keywords.push_back("rul");
      w.specialSymbols = Words({"+", "-", ",", "*", "/", ">", "<", "#", "="});
      break;
    case FormulaWords::kCorrelationEvaluation:
      w.keywords = Words({"nr", "st", "rd", "col", "rep", "la", "si"});
      w.keywords.insert(w.keywords.end(), accounts.begin(), accounts.end());
      w.specialSymbols = Words({"+", "-", ",", "*", "/"});
      break;
  }
  return w;
}

// State 1 skips leading blanks, state 2 collects a name or number, state 3 is a one-character
// sign, and states 4 and 5 are "+" and "+-". The "+" is no name character, so "1+2" splits without
// blanks. "#" is one, so it needs blanks around it to stand as a symbol: "#5" is a single word.
// "<=" comes out as two tokens, since state 3 has no way on.
LexTable MakeLexTable() {
  return {
      {1, false, {{1, " "}, {2, kNameChars}, {3, "-*/,<>="}, {4, "+"}}},
      {2, true, {{2, kNameChars}}},
      {3, true, {}},
      {4, true, {{5, "-"}}},
      {5, true, {}},
  };
}

// ---------------------------------------------------------------------------
// Grammar and translation
// ---------------------------------------------------------------------------

std::vector<std::string> Split(std::string_view text) {
  // Any run of blanks separates words, and leading or trailing blanks add no empty entry. The text
  // "ee" gives {"ee"}, the form the grammar expects for an empty production.
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) out.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// Keeps a production beside its template while the list is built, so that both get the same number
// when FormulaTables moves them into two separate vectors.
struct Rule {
  Production production;
  TransTemplate translation;
};

// The productions in their fixed numbering (the position in this list + 1),
// each with the action calls its translation makes.
std::vector<Rule> MakeRules() {
  auto C = ChildElement;
  // Copies a child's value text up one level. CODE covers no token of its own, so without this
  // step an argument that reads CODE would find no text.
  auto V = [](std::string child) { return ValueElement(ChildValueArg(std::move(child))); };
  auto T = TextArg;
  auto CV = ChildValueArg;
  std::vector<Rule> r;
  auto add = [&](const char* lhs, const char* rhs, TransTemplate t) {
    r.push_back({{lhs, Split(rhs)}, std::move(t)});
  };
  add("S", "SCT", {C("SCT")});                                                 // 1
  // P_SST comes last, after the row term and any "daca" condition have made their calls.
  add("S", "SST PST", {C("SST"), C("PST"), CallElement("P_SST")});             // 2
  add("S", "SCTR", {C("SCTR"), CallElement("P_SCTR")});                        // 3
  // P_SCT sits between the two children so that the calls follow the written order. "sid 1 + sic
  // 2" gives P_CNT sid, P_SCT 1, P_CTOP +, P_CNT sic, P_SCT 2. With "sid 1 + 2" production 29
  // applies to the second code, and P_SCT 2 comes without a new P_CNT.
  add("SCT", "CNT CODE CNTp", {C("CNT"), CallElement("P_SCT", {CV("CODE")}), C("CNTp")});  // 4
  for (const auto& f : kAccountFunctions) {                                    // 5-22
    r.push_back({{"CNT", {f}}, {CallElement("P_CNT", {T(f)})}});
  }
  add("CODE", "NUM", {V("NUM")});                                              // 23
  add("CODE", "ID", {V("ID")});                                                // 24
  add("CNTp", "ee", {});                                                       // 25
  add("CNTp", "+ CNTpp", {CallElement("P_CTOP", {T("+")}), C("CNTpp")});       // 26
  add("CNTp", "- CNTpp", {CallElement("P_CTOP", {T("-")}), C("CNTpp")});       // 27
  add("CNTpp", "SCT", {C("SCT")});                                             // 28
  add("CNTpp", "CODE CNTp", {CallElement("P_SCT", {CV("CODE")}), C("CNTp")});  // 29
  add("SST", "nr NUM NEp", {CallElement("P_NR", {CV("NUM")}), C("NEp")});      // 30
  // The row code is CODE1 and not a second CODE because an argument names the first child of a
  // nonterminal: with two CODE children both calls would receive the situation code. Production 38
  // makes CODE1 a plain copy of CODE.
  add("SST", "st CODE rd CODE1 Tp COLE",                                       // 31
      {CallElement("P_ST", {CV("CODE")}), CallElement("P_RC", {CV("CODE1")}), C("Tp"), C("COLE")});
  // Without "st" the situation comes from a variable, which the sink resolves when the call is
  // made, so P_ST is called in both forms of a row term.
  add("SST", "rd CODE Tp COLE",                                                // 32
      {CallElement("P_ST", {VariableArg(vars::kXbSit)}), CallElement("P_RC", {CV("CODE")}), C("Tp"),
       C("COLE")});
  add("NEp", "ee", {});                                                        // 33
  for (const char* op : {"+", "-", "*", "/"}) {                                // 34-37
    r.push_back({{"NEp", {op, "SST"}}, {CallElement("P_STOP", {T(op), T("0")}), C("SST")}});
  }
  add("CODE1", "CODE", {V("CODE")});                                           // 38
  // A single code also reports itself, through P_TP_EE, so each P_RC is followed by a call that
  // tells which kind of selection it began.
  add("Tp", "ee", {CallElement("P_TP_EE")});                                   // 39
  add("Tp", "la CODE", {CallElement("P_TP_LR", {T("la"), CV("CODE")})});       // 40
  add("Tp", "rep CODE", {CallElement("P_TP_LR", {T("rep"), CV("CODE")})});     // 41
  // The second code of a list goes to P_TP_SI, further ones to P_VSI, and P_VSI_EE closes the
  // list. "rd 1 , 2 , 3" gives P_RC 1, P_TP_SI 2, P_VSI 3, P_VSI_EE. A comma and "si" have the
  // same effect.
  add("Tp", "si CODE VSI", {CallElement("P_TP_SI", {CV("CODE")}), C("VSI")});  // 42
  add("Tp", ", CODE VSI", {CallElement("P_TP_SI", {CV("CODE")}), C("VSI")});   // 43
  add("VSI", "ee", {CallElement("P_VSI_EE")});                                 // 44
  add("VSI", "si CODE VSI", {CallElement("P_VSI", {CV("CODE")}), C("VSI")});   // 45
  add("VSI", ", CODE VSI", {CallElement("P_VSI", {CV("CODE")}), C("VSI")});    // 46
  // After "+" or "-" a further row may be written without "rd", as in "rd 1 + 2"; P_EP then
  // announces the bare code before P_RC. After "*" or "/" the grammar asks for a full SST, which
  // starts with "nr", "st" or "rd".
  add("Ep", "SST", {C("SST")});                                                // 47
  add("Ep", "CODE Tp COLE",                                                    // 48
      {CallElement("P_EP"), CallElement("P_RC", {CV("CODE")}), C("Tp"), C("COLE")});
  add("COLE", "ee", {CallElement("P_COLE_EE")});                               // 49
  add("COLE", "* SST", {CallElement("P_COLE", {T("*")}), C("SST")});           // 50
  add("COLE", "/ SST", {CallElement("P_COLE", {T("/")}), C("SST")});           // 51
  add("COLE", "+ Ep", {CallElement("P_COLE", {T("+")}), C("Ep")});             // 52
  add("COLE", "- Ep", {CallElement("P_COLE", {T("-")}), C("Ep")});             // 53
  // P_RC serves rows and columns alike, so P_RCV0 must come between them. "rd 1 col 2" gives P_RC
  // 1, P_TP_EE, P_RCV0, P_RC 2, P_TP_EE and, from production 55, a closing P_RCV0.
  add("COLE", "col CODE Tp CEp",                                               // 54
      {CallElement("P_RCV0"), CallElement("P_RC", {CV("CODE")}), C("Tp"), C("CEp")});
  add("CEp", "ee", {CallElement("P_RCV0")});                                   // 55
  add("CEp", "+ CEpp", {CallElement("P_STOP", {T("+"), T("0")}), C("CEpp")});  // 56
  add("CEp", "- CEpp", {CallElement("P_STOP", {T("-"), T("0")}), C("CEpp")});  // 57
  add("CEp", "* SST", {CallElement("P_STOP", {T("*"), T("0")}), C("SST")});    // 58
  add("CEp", "/ SST", {CallElement("P_STOP", {T("/"), T("0")}), C("SST")});    // 59
  add("CEpp", "SST", {C("SST")});                                              // 60
  // The column counterpart of production 48: in "rd 1 col 2 + 3" the 3 is a further column,
  // announced by P_CEPP. "+ rd 3" in its place would start a new row term through production 60.
  add("CEpp", "CODE Tp CEp",                                                   // 61
      {CallElement("P_CEPP"), CallElement("P_RC", {CV("CODE")}), C("Tp"), C("CEp")});
  // NUM and ID are the nonterminals whose nodes carry a token text, which TokenArg reads; every
  // code text used by the other templates starts here.
  add("NUM", "num", {ValueElement(TokenArg())});                               // 62
  add("ID", "id", {ValueElement(TokenArg())});                                 // 63
  add("PST", "ee", {});                                                        // 64
  add("PST", "daca PDACA", {C("PDACA")});                                      // 65
  // An unsigned first rule counts as "+", so P_RUL gets a sign in each case. "rul 1 = 2 - 3 = 4"
  // calls P_RUL(+, 1, 2), then P_RUL(-, 3, 4), and production 3 ends with P_SCTR.
  add("SCTR", "rul CODE = CODE1 REp",                                          // 66
      {CallElement("P_RUL", {T("+"), CV("CODE"), CV("CODE1")}), C("REp")});
  add("SCTR", "+ rul CODE = CODE1 REp",                                        // 67
      {CallElement("P_RUL", {T("+"), CV("CODE"), CV("CODE1")}), C("REp")});
  add("SCTR", "- rul CODE = CODE1 REp",                                        // 68
      {CallElement("P_RUL", {T("-"), CV("CODE"), CV("CODE1")}), C("REp")});
  add("REp", "ee", {});                                                        // 69
  add("REp", "+ CODE = CODE1 REp",                                             // 70
      {CallElement("P_RUL", {T("+"), CV("CODE"), CV("CODE1")}), C("REp")});
  add("REp", "- CODE = CODE1 REp",                                             // 71
      {CallElement("P_RUL", {T("-"), CV("CODE"), CV("CODE1")}), C("REp")});
  add("REp", "daca PDACA", {C("PDACA")});                                      // 72
  // The operand must be NUM, so a name after the sign is a syntax error and P_DACA can rely on a
  // text that is a number.
  add("PDACA", "> NUM", {CallElement("P_DACA", {T(">"), CV("NUM")})});         // 73
  add("PDACA", "< NUM", {CallElement("P_DACA", {T("<"), CV("NUM")})});         // 74
  add("PDACA", "# NUM", {CallElement("P_DACA", {T("#"), CV("NUM")})});         // 75
  return r;
}

// The core finds the template of production n at translation[n - 1], so grammar.productions and
// translation must keep the same length and order.
struct Tables {
  LexTable lex;
  Grammar grammar;
  TranslationGrammar translation;
  BuiltParseTable parse;
  // Indexed by the numeric value of FormulaWords. A new word set needs a larger array, a longer
  // fill loop in FormulaTables and a case in MakeWordSet.
  WordSets words[4];
};

// The tables are built on the first call; C++ makes that initialisation happen once even with
// several threads. They are const afterwards and live until the program ends, so the references
// the accessors return stay valid.
const Tables& FormulaTables() {
  static const Tables tables = [] {
    Tables t;
    t.lex = MakeLexTable();
    Grammar& g = t.grammar;
    g.nonterminals = Words({"S", "SCT", "CNT", "CODE", "CNTp", "CNTpp", "SST", "Tp", "VSI", "Ep", "CEp",
                            "NEp", "CEpp", "NUM", "CODE1", "ID", "COLE", "PST", "PDACA", "SCTR", "REp"});
    // The terminals must cover every terminal used on a right-hand side, since each gets its match
    // row from this list. A new keyword therefore has to be added here as well as to a word set.
    g.terminals = kAccountFunctions;
    for (const char* s : {"nr", "st", "rd", "col", "la", "rep", "si", ",", "+", "-", "*", "/", "num", "id",
                          "daca", ">", "<", "#", "=", "rul"}) {
      g.terminals.emplace_back(s);
    }
    for (Rule& rule : MakeRules()) {
      g.productions.push_back(std::move(rule.production));
      t.translation.push_back(std::move(rule.translation));
    }
    g.start = "S";
    g.valueNonterminals = Words({"ID", "NUM"});
    g.nameTerminal = "id";
    g.numberTerminal = "num";
    // Needs the complete grammar, start symbol and terminals included, because the FIRST and
    // FOLLOW sets are computed from it.
    t.parse = BuildParseTable(g);
    // Guards changes to the grammar: on a conflict the table keeps the earlier entry, and the
    // later production would not be chosen for that lookahead. With NDEBUG defined the check is
    // gone, so run a debug build after editing the rules.
    assert(t.parse.conflicts.empty());
    for (int i = 0; i < 4; ++i) t.words[i] = MakeWordSet(static_cast<FormulaWords>(i));
    return t;
  }();
  return tables;
}

// ---------------------------------------------------------------------------
// Action dispatch
// ---------------------------------------------------------------------------

enum class ActionId {
  kSct, kCnt, kCtop, kRul, kSctr, kDaca, kNr, kSt, kRc, kTpEe, kTpLr, kTpSi, kVsi, kVsiEe,
  kColeEe, kCole, kEp, kRcv0, kStop, kCepp, kSst,
};

// std::from_chars reads "." as the decimal point whatever the locale is: "12.5" gives 12.5. A text
// that does not start with a number leaves v at 0.
double NumberOfLiteral(std::string_view text) {
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// Turns the translation's calls into calls of the actions object.
class ActionDispatcher final : public ActionSink {
 public:
  explicit ActionDispatcher(SemanticActions& actions) : a_(actions) {}

  void call(std::string_view name, std::span<const std::string> args) override {
    // Built once. The keys are views of string literals, so they stay valid for the whole run.
    // Every action name used in MakeRules must have an entry here and a case in the switch below.
    static const std::unordered_map<std::string_view, ActionId> kIds = {
        {"P_SCT", ActionId::kSct},     {"P_CNT", ActionId::kCnt},       {"P_CTOP", ActionId::kCtop},
        {"P_RUL", ActionId::kRul},     {"P_SCTR", ActionId::kSctr},     {"P_DACA", ActionId::kDaca},
        {"P_NR", ActionId::kNr},       {"P_ST", ActionId::kSt},         {"P_RC", ActionId::kRc},
        {"P_TP_EE", ActionId::kTpEe},  {"P_TP_LR", ActionId::kTpLr},    {"P_TP_SI", ActionId::kTpSi},
        {"P_VSI", ActionId::kVsi},     {"P_VSI_EE", ActionId::kVsiEe},  {"P_COLE_EE", ActionId::kColeEe},
        {"P_COLE", ActionId::kCole},   {"P_EP", ActionId::kEp},         {"P_RCV0", ActionId::kRcv0},
        {"P_STOP", ActionId::kStop},   {"P_CEPP", ActionId::kCepp},     {"P_SST", ActionId::kSst},
    };
    // An argument the template did not supply reads as an empty text, so a short argument list
    // causes no access past the end.
    auto arg = [&](std::size_t i) -> std::string_view {
      return i < args.size() ? std::string_view(args[i]) : std::string_view();
    };
    auto it = kIds.find(name);
    assert(it != kIds.end());
    if (it == kIds.end()) return;
    switch (it->second) {
      case ActionId::kSct: a_.P_SCT(arg(0)); break;
      case ActionId::kCnt: a_.P_CNT(arg(0)); break;
      case ActionId::kCtop: a_.P_CTOP(arg(0)); break;
      case ActionId::kRul: a_.P_RUL(arg(0), arg(1), arg(2)); break;
      case ActionId::kSctr: a_.P_SCTR(); break;
      case ActionId::kDaca: a_.P_DACA(arg(0), NumberOfLiteral(arg(1))); break;
      case ActionId::kNr: a_.P_NR(arg(0)); break;
      case ActionId::kSt: a_.P_ST(arg(0)); break;
      case ActionId::kRc: a_.P_RC(arg(0)); break;
      case ActionId::kTpEe: a_.P_TP_EE(); break;
      case ActionId::kTpLr: a_.P_TP_LR(arg(0), arg(1)); break;
      case ActionId::kTpSi: a_.P_TP_SI(arg(0)); break;
      case ActionId::kVsi: a_.P_VSI(arg(0)); break;
      case ActionId::kVsiEe: a_.P_VSI_EE(); break;
      case ActionId::kColeEe: a_.P_COLE_EE(); break;
      case ActionId::kCole: a_.P_COLE(arg(0)); break;
      case ActionId::kEp: a_.P_EP(); break;
      case ActionId::kRcv0: a_.P_RCV0(); break;
      // The templates pass "0" as the second argument of each P_STOP, so the number is given
      // directly instead of being parsed.
      case ActionId::kStop: a_.P_STOP(arg(0), 0); break;
      case ActionId::kCepp: a_.P_CEPP(); break;
      case ActionId::kSst: a_.P_SST(); break;
    }
  }

  std::string variableText(std::string_view name) override {
    // Reached through production 32, a row term without "st". The question goes to the actions
    // object, and any other variable name yields an empty text.
    if (name == vars::kXbSit) return a_.currentSituation();
    return {};
  }

 private:
  SemanticActions& a_;
};

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

std::string Lower(std::string_view text) {
  // Changes the letters A to Z and no other byte, independent of the locale. The length stays the
  // same, which lets SyntaxMessage use a position found in the lowered text as a position in the
  // original.
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Exact text comparison is on while a formula is evaluated (account codes
// compare whole); only that switch is put back afterwards.
class ExactOn {
 public:
  // The destructor puts the switch back on every way out, including a Break that passes through
  // the evaluation. Copying is disabled because a copy would restore the setting a second time, at
  // its own end.
  ExactOn() : saved_(rt::xpr::settings().exact) { rt::xpr::settings().exact = true; }
  ~ExactOn() { rt::xpr::settings().exact = saved_; }
  ExactOn(const ExactOn&) = delete;
  ExactOn& operator=(const ExactOn&) = delete;

 private:
  bool saved_;
};

// Lays out {.F., code, text}, the shape FailureOf recognises. The kCor constants are 1-based
// positions, hence the - 1.
Value Failure(int code, std::string text) {
  ValueVector v(kCorrelationSize);
  v[kCorOk - 1] = Value::logical(false);
  v[kCorCode - 1] = Value::number(code);
  v[kCorDetail - 1] = Value::text(std::move(text));
  return Value::array(std::move(v));
}


// Element [1][1] of a matrix, 0 when there is none.
Value FirstElement(const Value& matrix) {
  // Covers an empty matrix and an empty first row as well as a value that is no array; each gives
  // the number 0.
  if (matrix.isArray() && !matrix.arr()->empty()) {
    const Value& row = matrix.arr()->front();
    if (row.isArray() && !row.arr()->empty()) return row.arr()->front();
  }
  return Value::number(0);
}

double NumberOf(const Value& v) { return v.isNumber() ? v.num() : 0; }

// Takes 0-based indexes. A missing cell yields a reference to one static default value, so the
// caller never holds a reference to a temporary, and NumberOf turns it into 0 unless it is a
// number.
const Value& ElementOf(const Value& matrix, std::size_t rowNo, std::size_t colNo) {
  static const Value kNone;
  if (!matrix.isArray() || rowNo >= matrix.arr()->size()) return kNone;
  const Value& row = (*matrix.arr())[rowNo];
  if (!row.isArray() || colNo >= row.arr()->size()) return kNone;
  return (*row.arr())[colNo];
}

std::size_t RowCount(const Value& matrix) { return matrix.isArray() ? matrix.arr()->size() : 0; }
// Measures the first row alone. If a later row is shorter, its missing cells are read through
// ElementOf.
std::size_t ColumnCount(const Value& matrix) {
  if (!matrix.isArray() || matrix.arr()->empty()) return 0;
  const Value& row = matrix.arr()->front();
  return row.isArray() ? row.arr()->size() : 0;
}

// Whole units, half away from zero, as the language's ROUND decides it (on
// the shortest decimal form, so 9.4999999999999 written as 9.5 rounds up).
double RoundWhole(double v) { return rt::xpr::roundHalfAway(v, 0); }

std::string TextOf(const Value& v) { return v.isText() ? v.str() : std::string(); }

// The failure VCOR_CALCEXPR gave, or nothing when its result is a value.
std::optional<ErrorPair> FailureOf(const Value& v) {
  // Length alone would not do, since a result matrix may have just as many rows. In a matrix the
  // elements are rows, that is arrays, while a failure has a logical value in the kCorOk place.
  if (!v.isArray() || v.arr()->size() != kCorrelationSize || !(*v.arr())[kCorOk - 1].isLogical()) return std::nullopt;
  const ValueVector& f = *v.arr();
  return ErrorPair{static_cast<int>(NumberOf(f[kCorCode - 1])), TextOf(f[kCorDetail - 1])};
}

// VAL of a code text: the leading number, 0 when there is none.
double CodeValue(std::string_view code) {
  // strtod needs a terminated string, so the view is copied while trimming. It stops at the first
  // character that does not fit: " 12a" gives 12, "A1" gives 0.
  std::string t = rt::xpr::trimBoth(code);
  return std::strtod(t.c_str(), nullptr);
}

std::string WholeText(double v) {
  // Writes no decimals, so 4.0 becomes "4". snprintf cuts a longer text to the buffer size.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

// Trimmed and lowered so that "ST " and "st" select the same branch in the callers.
std::string ResultKind(SemanticActions& actions) { return Lower(rt::xpr::trimBoth(actions.resultKind())); }

Value CheckWith(FormulaWords which, std::string_view text, std::string* prim) {
  const Tables& t = FormulaTables();
  // The flag is set before the compile, so the caller gets it for a refused text too. It is a
  // plain, case-sensitive search for "rd " anywhere in the text: "rd 1" gives "1", "nr 5" gives
  // "0".
  if (prim) *prim = text.find("rd ") != std::string_view::npos ? "1" : "0";
  // Check mode makes no action calls, so no sink is passed. The text goes in untrimmed, and the
  // scanner refuses one that ends in a blank; the evaluation functions trim first.
  CompileResult r = COMPILE(text, t.lex, t.words[static_cast<int>(which)], t.grammar, t.translation,
                            t.parse.table, CompileMode::kCheck);
  return r.toValue();
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

const LexTable& INITLEX() { return FormulaTables().lex; }
const Grammar& INITGR() { return FormulaTables().grammar; }
const ParseTable& INITPTAB() { return FormulaTables().parse.table; }
const TranslationGrammar& INITTRANS() { return FormulaTables().translation; }
const BuiltParseTable& FormulaParseTable() { return FormulaTables().parse; }
const WordSets& FormulaWordSet(FormulaWords which) { return FormulaTables().words[static_cast<int>(which)]; }

// ---------------------------------------------------------------------------
// Error pairs
// ---------------------------------------------------------------------------

Value MakePairValue(const ErrorPair& pair) {
  ValueVector v(kPairSize);
  v[kPairCode - 1] = Value::number(pair.code);
  v[kPairText - 1] = Value::text(pair.text);
  return Value::array(std::move(v));
}

// On false the pair is left as it was, and the callers in this document rethrow the Break, so that
// breaks with another meaning pass through. A longer array is accepted, and a nil text becomes an
// empty one.
bool PairFromBreakValue(const Value& value, ErrorPair& pair) {
  if (!value.isArray() || value.arr()->size() < kPairSize) return false;
  const Value& code = (*value.arr())[kPairCode - 1];
  const Value& text = (*value.arr())[kPairText - 1];
  if (!code.isNumber() || !(text.isText() || text.isNil())) return false;
  pair.code = rt::xpr::toInt(code.num());
  pair.text = TextOf(text);
  return true;
}

std::string SemanticActions::currentSituation() {
  // A missing variable and one that holds no text both give an empty situation.
  rt::xpr::VarCell cell = rt::xpr::findVariable(vars::kXbSit);
  return cell && cell->isText() ? cell->str() : std::string();
}

// ---------------------------------------------------------------------------
// Syntax checks
// ---------------------------------------------------------------------------

Value VERSYNTSIT(std::string_view text, std::string* prim) {
  return CheckWith(FormulaWords::kCellCheck, text, prim);
}

// This word set has no account functions and no comparison signs. "sid 1" passes VERSYNTSIT but
// fails here at its first word, because "sid" is then a name and no sentence starts with one.
Value VERSYNTCOR(std::string_view text, std::string* prim) {
  return CheckWith(FormulaWords::kCorrelationCheck, text, prim);
}

// Translates the token count of a failed check into a word number. In "nr 5+nr x" four tokens
// match and the fifth, "x", fails; between blanks it is the third word, so the message says 3. A
// result that is no number has no position and goes to the shorter overload.
std::string SyntaxMessage(const Value& checkResult, std::string_view text, FormulaWords which) {
  if (!checkResult.isNumber()) return SyntaxMessage(checkResult);
  // The user counts words between blanks: "4111+4424" is one word to him,
  // three tokens to the scanner. Each token is found in the text in turn.
  const Tables& t = FormulaTables();
  ScanResult scan = ScanText(text, t.lex, t.words[static_cast<int>(which)]);
  // Counts the words that begin before the offset. Callers pass found + 1 so that a word starting
  // exactly at the found position is included.
  auto wordAt = [&](std::size_t offset) {
    int words = 0;
    bool inWord = false;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
      const bool blank = text[i] == ' ';
      if (!blank && !inWord) ++words;
      inWord = !blank;
    }
    return words;
  };
  const std::size_t failing = static_cast<std::size_t>(std::max(0.0, checkResult.num()));
  // The search resumes after the previous token, so a repeated word is matched to its own
  // occurrence: the second "nr" of "nr 5+nr x" is not taken for the first.
  std::size_t at = 0;
  for (std::size_t i = 0; i < scan.tokens.size(); ++i) {
    const std::string lower = Lower(scan.tokens[i].text);
    // An empty token has no place in the text. Leaving the loop leads to the message for an
    // incomplete formula: "rd 1 +" is reported as ending after word 3.
    if (lower.empty()) break;  // the end of the text
    std::size_t found = Lower(std::string(text)).find(lower, at);
    if (found == std::string::npos) return SyntaxMessage(checkResult);  // cannot tell: the scanner's count
    if (i == failing) return "Eroare de sintaxa la cuvintul " + std::to_string(wordAt(found + 1)) + " !";
    at = found + lower.size();
  }
  // The formula ended where more was expected.
  return "Eroare de sintaxa: formula incompleta dupa cuvintul " + std::to_string(wordAt(text.size())) + " !";
}

// A number is the count of matched tokens, so the failing one is that plus 1. A true result gives
// an empty message; anything else is taken as a scanner refusal.
std::string SyntaxMessage(const Value& checkResult) {
  if (checkResult.isNumber()) {
    return "Eroare de sintaxa la cuvintul " + WholeText(checkResult.num() + 1) + " !";
  }
  if (checkResult.isLogical() && checkResult.logical()) return {};
  return "Caracter necunoscut in expresie !";
}

// ---------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------

Value CALCEXPR(std::string_view text, std::string_view mode, SemanticActions& actions) {
  // Must be in force before the first action runs and stay so until the results are read, so it is
  // declared ahead of the try block.
  ExactOn exact;
  const Tables& t = FormulaTables();
  const std::string formula = rt::xpr::trimBoth(text);
  const bool wholeMatrix = Lower(rt::xpr::trimBoth(mode)) == "cor";
  // Called for each evaluation before COMPILE can make its first action call, since the same
  // actions object serves one formula after another.
  actions.BEG_PROG();
  ActionDispatcher sink(actions);
  try {
    // COMPILE translates complete sentences only, so a formula with an error near its end has made
    // no action call when the kind is tested below.
    CompileResult r = COMPILE(formula, t.lex, t.words[static_cast<int>(FormulaWords::kEvaluation)],
                              t.grammar, t.translation, t.parse.table, CompileMode::kExecute, &sink);
    if (r.kind != CompileResult::Kind::kSentence) {
      // A stored text the scanner refuses is as wrong as one that does not
      // parse: listed, so its cell is marked, never a silent blank.
      actions.listErrors({{kErrSyntax, ""}}, formula);
      return Value::number(0);
    }
    Value result = Value::number(0);
    // Known only after the actions have run. "ct" gives the account sum whatever the mode is; "st"
    // gives the whole matrix in mode "cor" and its first cell otherwise; any other kind leaves the
    // result at 0.
    const std::string kind = ResultKind(actions);
    if (kind == "ct") {
      result = Value::number(actions.accountSum());
    } else if (kind == "st") {
      Value matrix = actions.resultMatrix();
      result = wholeMatrix ? matrix : FirstElement(matrix);
    }
    // Errors the actions gathered without breaking are listed, and the computed result is still
    // returned. A Break with an error pair, in contrast, gives 0.
    if (actions.errorFlag() != 0) actions.listErrors(actions.errorPairs(), formula);
    return result;
  } catch (const rt::xpr::Break& b) {
    ErrorPair pair;
    // A break that carries no error pair is not meant for this function and travels on to the
    // caller.
    if (!PairFromBreakValue(b.value(), pair)) throw;
    actions.listErrors({pair}, formula);
    return Value::number(0);
  }
}

// Follows the same path as CALCEXPR but lists nothing: an error comes back as the value built by
// Failure, which FailureOf can tell from a number or a matrix. It uses a word set without "daca",
// "rul" and the comparison signs. The pointers kind and structure may be null, and both targets
// keep their old values when the evaluation fails.
Value VCOR_CALCEXPR(std::string_view text, std::string_view mode, SemanticActions& actions, int* kind,
                    Value* structure) {
  ExactOn exact;
  const Tables& t = FormulaTables();
  const std::string formula = rt::xpr::trimBoth(text);
  const bool wholeMatrix = Lower(rt::xpr::trimBoth(mode)) == "cor";
  actions.BEG_PROG();
  ActionDispatcher sink(actions);
  try {
    CompileResult r =
        COMPILE(formula, t.lex, t.words[static_cast<int>(FormulaWords::kCorrelationEvaluation)], t.grammar,
                t.translation, t.parse.table, CompileMode::kExecute, &sink);
    if (r.kind != CompileResult::Kind::kSentence) return Failure(kErrSyntax, "");
    const std::string resultKind = ResultKind(actions);
    if (resultKind == "ct") {
      if (kind) *kind = 0;
      return Value::number(actions.accountSum());
    }
    if (resultKind == "st") {
      if (kind) *kind = 1;
      Value matrix = actions.resultMatrix();
      if (!wholeMatrix) return FirstElement(matrix);
      // The term list is handed out only together with the whole matrix, because it serves to name
      // single cells later. In the other mode *structure is left untouched.
      if (structure) *structure = actions.termList();
      return matrix;
    }
    // The text parsed, but the actions reported neither kind of result, so there is no value to
    // give back.
    return Failure(kErrSyntax, "");
  } catch (const rt::xpr::Break& b) {
    ErrorPair pair;
    if (!PairFromBreakValue(b.value(), pair)) throw;
    return Failure(pair.code, pair.text);
  }
}

namespace {

// One evaluated side of a correlation. If failed is set, failure tells why and matrix is not to be
// used. Otherwise a host expression has its source in text and a matrix of one cell, and a formula
// has its matrix together with the terms from which REMAKECOR rebuilds a cell's text.
struct Side {
  bool failed = false;
  ErrorPair failure;
  bool host = false;
  std::string text;  // the host expression's inner text
  Value matrix;
  Value terms;
};

Side EvaluateSide(std::string_view sideText, SemanticActions& actions) {
  Side s;
  std::string t = rt::xpr::trimBoth(sideText);
  auto fail = [&](int code, std::string text) {
    s.failed = true;
    s.failure = {code, std::move(text)};
  };
  // Outer parentheses mark an expression for the host, not for the formula language: "(x + 1)" is
  // passed on as "x + 1". The test comes after trimming, so blanks around the parentheses do not
  // matter.
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    s.host = true;
    s.text = t.substr(1, t.size() - 2);
    try {
      SemanticActions::HostResult h = actions.evalHostExpression(s.text);
      // A value that is not a number cannot be compared as a cell value.
      if (h.syntaxError || !h.value.isNumber()) {
        fail(kErrSyntax, "");
      } else {
        // Wrapped as one row with one column, so the size checks and the cell loop of VERIFCOREL
        // treat it like any matrix. It can thus be compared only with a side that also has a
        // single cell.
        s.matrix = Value::array({Value::array({h.value})});
      }
    } catch (const rt::xpr::Break& b) {
      ErrorPair pair;
      if (!PairFromBreakValue(b.value(), pair)) throw;
      fail(pair.code, pair.text);
    }
    return s;
  }
  // Mode "cor" asks for the whole matrix and fills the terms. The kind is not requested, since an
  // account sum shows itself by being a number instead of an array.
  Value r = VCOR_CALCEXPR(t, "cor", actions, nullptr, &s.terms);
  if (std::optional<ErrorPair> failure = FailureOf(r)) {
    fail(failure->code, failure->text);
  } else if (r.isArray()) {
    s.matrix = r;
  } else {
    // An account sum is no matrix of cells; the entry check refuses it too.
    fail(kErrSyntax, "");
  }
  return s;
}

// Plain comparison of doubles is enough because the caller rounds both values to whole units
// first. The last line stands for ">=", so an unknown relation must be turned away by
// KnownRelation beforehand.
bool RelationHolds(double l, double r, const std::string& rel) {
  if (rel == "=") return l == r;
  if (rel == "#") return l != r;
  if (rel == "<") return l < r;
  if (rel == "<=") return l <= r;
  if (rel == ">") return l > r;
  return l >= r;  // ">="
}

bool KnownRelation(const std::string& rel) {
  return rel == "=" || rel == "#" || rel == "<" || rel == "<=" || rel == ">" || rel == ">=";
}

}  // namespace

Value CorrelationValue(const CorrelationResult& result) {
  // The detail place has two forms. These two codes carry the list of elements there, even when it
  // is empty; any other code carries a text, in the layout of Failure.
  if (result.code != kErrCorrelation && result.code != kErrRelation) return Failure(result.code, result.text);
  ValueVector list;
  for (const CorrelationElement& e : result.elements) {
    ValueVector texts(kCorTextsSize), values(kCorValuesSize), element(kCorElementSize);
    texts[kCorLeftText - 1] = Value::text(e.leftText);
    texts[kCorRightText - 1] = Value::text(e.rightText);
    texts[kCorRelation - 1] = Value::text(e.relation);
    values[kCorLeftValue - 1] = Value::number(e.left);
    values[kCorRightValue - 1] = Value::number(e.right);
    element[kCorElTexts - 1] = Value::array(std::move(texts));
    element[kCorElValues - 1] = Value::array(std::move(values));
    list.push_back(Value::array(std::move(element)));
  }
  ValueVector v(kCorrelationSize);
  v[kCorOk - 1] = Value::logical(result.holds);
  v[kCorCode - 1] = Value::number(result.code);
  v[kCorDetail - 1] = Value::array(std::move(list));
  return Value::array(std::move(v));
}

// Both sides are evaluated before either failure is looked at, and the left one is reported when
// both fail. The matrices must then agree in rows and columns before any cell is compared. The
// result lists the cells that break the relation, each with its two texts and rounded values.
CorrelationResult VERIFCOREL(std::string_view sit, std::string_view left, std::string_view right,
                             std::string_view rel, SemanticActions& actions) {
  auto failed = [](int code, std::string text) {
    CorrelationResult f;
    f.code = code;
    f.text = std::move(text);
    return f;
  };
  // The left side's matrix and terms are stored in l before the right side runs, because the
  // second evaluation starts the same actions object afresh.
  Side l = EvaluateSide(left, actions);
  Side r = EvaluateSide(right, actions);
  if (l.failed) return failed(l.failure.code, l.failure.text);
  if (r.failed) return failed(r.failure.code, r.failure.text);
  if (RowCount(l.matrix) != RowCount(r.matrix)) return failed(kErrRowCount, "");
  if (ColumnCount(l.matrix) != ColumnCount(r.matrix)) return failed(kErrColumnCount, "");
  const std::string relation = rt::xpr::trimBoth(rel);
  // Called for reported cells only, so matching cells cost no text building and no row-code
  // lookup.
  auto sideText = [&](const Side& s, int rowNo, int colNo) {
    return s.host ? s.text : REMAKECOR(s.terms, rowNo, colNo, sit, actions);
  };
  CorrelationResult result;
  auto addEntry = [&](int rowNo, int colNo, double lv, double rv) {
    result.elements.push_back({sideText(l, rowNo, colNo), sideText(r, rowNo, colNo), relation, lv, rv});
  };
  if (!KnownRelation(relation)) {
    // Nothing can be compared, so one entry shows the first cell of each side. Row and column 0
    // make REMAKECOR write lists and ranges in full, such as "rd 1,2", instead of naming one code.
    addEntry(0, 0, RoundWhole(NumberOf(ElementOf(l.matrix, 0, 0))),
             RoundWhole(NumberOf(ElementOf(r.matrix, 0, 0))));
    result.code = kErrRelation;
    return result;
  }
  const std::size_t rows = RowCount(l.matrix);
  const std::size_t cols = ColumnCount(l.matrix);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < cols; ++j) {
      // Rounding comes before the comparison: 100.4 and 99.6 both become 100, so "=" holds for
      // them. The same rounded values go into the entry.
      double lv = RoundWhole(NumberOf(ElementOf(l.matrix, i, j)));
      double rv = RoundWhole(NumberOf(ElementOf(r.matrix, i, j)));
      // Matrix indexes start at 0, while the functions that rebuild the texts count rows and
      // columns from 1.
      if (!RelationHolds(lv, rv, relation)) addEntry(static_cast<int>(i) + 1, static_cast<int>(j) + 1, lv, rv);
    }
  }
  // Holds when no cell was reported, which includes two matrices without rows.
  result.holds = result.elements.empty();
  return result;
}

// ---------------------------------------------------------------------------
// Texts of a failing element
// ---------------------------------------------------------------------------

namespace {

// The part kinds of a parts list; a part of one code has none.
struct Part {
  std::string kind;  // "", "la", "rep", "si"
  std::vector<std::string> codes;
};

Part ReadPart(const Value& v) {
  Part p;
  if (!v.isArray()) return p;
  const ValueVector& e = *v.arr();
  // The length tells the two layouts apart: a part of kOneCodePartSize holds just its code, a
  // longer one its kind followed by the codes.
  if (e.size() == kOneCodePartSize) {
    p.codes.push_back(TextOf(e[kPartCode - 1]));
    return p;
  }
  if (e.empty()) return p;
  p.kind = Lower(TextOf(e[kPartKind - 1]));
  for (std::size_t i = kPartFirstCode - 1; i < e.size(); ++i) p.codes.push_back(TextOf(e[i]));
  return p;
}

std::string JoinCodes(const std::vector<std::string>& codes) {
  std::string out;
  for (std::size_t i = 0; i < codes.size(); ++i) out += (i ? "," : "") + codes[i];
  return out;
}

// Text elements of the list are copied as they stand, and array elements are turned into text by
// partText. A value that is no list gives an empty text.
template <class PartText>
std::string PartsText(const Value& parts, PartText partText) {
  std::string out;
  if (!parts.isArray()) return out;
  for (const Value& v : *parts.arr()) out += v.isText() ? v.str() : partText(ReadPart(v));
  return out;
}

// What one part of a row or column list names by itself for element n: its
// code, the n-th code of a "si" list (the whole list when n is out of it),
// or the range text; nothing for the n-th element of a "rep" range, which
// the caller counts in its own order from *a to *b.
std::optional<std::string> PartOwnText(const Part& p, int n, std::string* a, std::string* b, std::string* range) {
  // A single code applies to every element, so n plays no part here.
  if (p.kind.empty()) return p.codes.empty() ? std::string() : p.codes[0];
  if (p.kind == "si") {
    if (n >= 1 && static_cast<std::size_t>(n) <= p.codes.size()) return p.codes[n - 1];
    return JoinCodes(p.codes);
  }
  *a = p.codes.size() > 0 ? p.codes[0] : std::string();
  *b = p.codes.size() > 1 ? p.codes[1] : std::string();
  *range = *a + " " + p.kind + " " + *b;
  // A "la" range keeps its full text for every n, and so does "rep" when n is 0. The empty result
  // is left for "rep" with n of at least 1, and callers rely on that when they index with n - 1.
  if (p.kind != "rep" || n < 1) return *range;
  return std::nullopt;
}

}  // namespace

// Names the row behind row number rowNo of a result. For the range "30 rep 10" the ends are
// swapped, the actions object is asked for the codes from "10" to "30", and row 1 is the first
// code it returns. A number past the end of that list gives the range text.
std::string GETRIND(const Value& rowParts, int rowNo, std::string_view situation, SemanticActions& actions) {
  return PartsText(rowParts, [&](const Part& p) -> std::string {
    std::string a, b, range;
    if (std::optional<std::string> own = PartOwnText(p, rowNo, &a, &b, &range)) return *own;
    // Rows of a range run in row-code order from the lower code.
    const bool ascending = a <= b;
    // The actions object is asked because the codes between the two ends cannot be worked out from
    // the ends. The lower end is found by comparing the codes as text.
    std::vector<std::string> codes = actions.rowCodesInRange(situation, ascending ? a : b, ascending ? b : a);
    if (static_cast<std::size_t>(rowNo) <= codes.size()) return codes[rowNo - 1];
    return range;
  });
}

std::string GETCOLOANA(const Value& columnParts, int colNo) {
  return PartsText(columnParts, [&](const Part& p) -> std::string {
    std::string a, b, range;
    if (std::optional<std::string> own = PartOwnText(p, colNo, &a, &b, &range)) return *own;
    // Columns of a range run from the first code written towards the second.
    const double from = CodeValue(a);
    const double to = CodeValue(b);
    // Both ends count, hence the + 1. For "5 rep 3" the count is 3 and the step -1, so column 2 is
    // 5 - 1 = 4, and column 4 lies outside and gives the range text.
    const double count = std::abs(to - from) + 1;
    if (colNo > count) return range;
    const double step = to >= from ? 1 : -1;
    return WholeText(from + step * (colNo - 1));
  });
}

// Rebuilds the formula text for one cell from the term list. With sit "A", a term of situation
// "B", row 10 and column 2 becomes "st B rd 10 col 2"; for situation "A" the "st B " part is left
// out. Row or column number 0 writes lists and ranges whole.
std::string REMAKECOR(const Value& termList, int rowNo, int colNo, std::string_view sit,
                      SemanticActions& actions) {
  std::string out;
  if (!termList.isArray()) return out;
  const std::string ownSituation = rt::xpr::trimBoth(sit);
  for (const Value& term : *termList.arr()) {
    if (term.isText()) {
      out += term.str();  // an operator between terms
      continue;
    }
    if (!term.isArray() || term.arr()->empty()) continue;
    const ValueVector& e = *term.arr();
    // A term of this length is a plain number; longer ones hold a situation, rows and perhaps
    // columns.
    if (e.size() == kNumberTermSize) {
      out += "nr " + TextOf(e[kTermNumber - 1]);
      continue;
    }
    const std::string situation = TextOf(e[kTermSituation - 1]);
    if (rt::xpr::trimBoth(situation) != ownSituation) out += "st " + situation + " ";
    out += "rd " + GETRIND(e[kTermRows - 1], rowNo, situation, actions);
    // kTermCols is a 1-based position, so this length test tells whether the term has a column
    // list at all.
    if (e.size() >= kTermCols) out += " col " + GETCOLOANA(e[kTermCols - 1], colNo);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

namespace {

// Not owned: whoever installs the object must keep it alive while the registered functions can be
// called. It is shared by the whole process and null until the first installation.
SemanticActions* gInstalledActions = nullptr;

// Turns a missing installation into a language error that names the called function, so the
// wrappers can work with a reference and need no null test.
SemanticActions& RequireActions(rt::xpr::Args& args) {
  if (!gInstalledActions) {
    throw rt::xpr::Error(rt::xpr::makeError(rt::xpr::kGenNoFunction,
                                            "Limbajul formulelor nu are actiunile instalate",
                                            std::string(args.functionName())));
  }
  return *gInstalledActions;
}

Value FnVersyntsit(rt::xpr::Args& args) {
  std::string prim;
  // The text is read and checked before parameter 2 is assigned, and the assignment takes place
  // for every outcome of the check.
  Value r = VERSYNTSIT(args.text(1), &prim);
  args.assign(2, Value::text(prim));
  return r;
}

Value FnVersyntcor(rt::xpr::Args& args) {
  std::string prim;
  Value r = VERSYNTCOR(args.text(1), &prim);
  args.assign(2, Value::text(prim));
  return r;
}

Value FnCalcexpr(rt::xpr::Args& args) {
  SemanticActions& actions = RequireActions(args);
  // A missing mode counts as "st", which is not "cor", so the caller gets the first cell instead
  // of the matrix.
  return CALCEXPR(args.text(1), args.isNil(2) ? "st" : args.text(2), actions);
}

Value FnVcorCalcexpr(rt::xpr::Args& args) {
  SemanticActions& actions = RequireActions(args);
  // These starting values are what the caller finds in parameters 3 and 4 after a failure: kind 0
  // and an empty list. Kind 0 also stands for an account sum, so the returned value has to be
  // examined first.
  int kind = 0;
  Value structure = Value::array();
  Value r = VCOR_CALCEXPR(args.text(1), args.isNil(2) ? "st" : args.text(2), actions, &kind, &structure);
  args.assign(3, Value::number(kind));
  args.assign(4, structure);
  return r;
}

// The parameters are the situation, the left side, the right side and the relation, in that order.
// CorrelationValue converts the result into the nested arrays the language can read.
Value FnVerifcorel(rt::xpr::Args& args) {
  SemanticActions& actions = RequireActions(args);
  return CorrelationValue(VERIFCOREL(args.text(1), args.text(2), args.text(3), args.text(4), actions));
}

constexpr rt::xpr::FunctionEntry kFormulaFunctions[] = {
    {"VERSYNTSIT", FnVersyntsit},       {"VERSYNTCOR", FnVersyntcor}, {"CALCEXPR", FnCalcexpr},
    {"VCOR_CALCEXPR", FnVcorCalcexpr}, {"VERIFCOREL", FnVerifcorel},
};

}  // namespace

// Replaces any earlier object without deleting it. Passing null uninstalls, after which the
// evaluation functions raise the error from RequireActions.
void InstallSemanticActions(SemanticActions* actions) { gInstalledActions = actions; }
SemanticActions* InstalledSemanticActions() { return gInstalledActions; }

// Can run before or after the actions are installed, because the wrappers look the object up at
// each call. The two syntax checks work without it.
void RegisterFormulaLanguage() { rt::xpr::registerFunctions(kFormulaFunctions); }

}  // namespace app
