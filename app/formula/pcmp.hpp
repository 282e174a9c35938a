// Module PCMP: a compiler core that knows no language. The caller hands in a
// scanner automaton, the keyword and symbol sets, a grammar, an LL(1) parse
// table and a translation grammar; COMPILE scans a text into tokens, parses
// them top-down with an explicit stack into a tree and, in execute mode,
// walks the tree depth first and hands every action call of the translation
// to the caller's ActionSink with the token texts as arguments.
// Nothing is ever spliced into expression text and evaluated: a text given to
// COMPILE is data. Stateless between calls; single-threaded use per call.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/xpr/value.hpp"

namespace app {

// --- Scanner automaton ---
// Scanning starts in state 1; a character follows the first transition of the
// current state whose `chars` contain it.
struct LexTransition {
  int targetState = 0;
  std::string chars;
};
struct LexState {
  int stateNo = 0;
  bool isFinal = false;
  std::vector<LexTransition> transitions;
};
using LexTable = std::vector<LexState>;

// The words a call treats as keywords and special symbols (exact, case
// sensitive comparison); any other word is a name or a number.
struct WordSets {
  std::vector<std::string> keywords;
  std::vector<std::string> specialSymbols;
};

// --- Grammar ---
// "ee" is the empty sequence in a right-hand side and, as a lookahead, the
// end of the input; "$" is the bottom of the parse stack.
inline constexpr std::string_view kEmptySymbol = "ee";
inline constexpr std::string_view kEndSymbol = "$";

struct Production {
  std::string lhs;
  std::vector<std::string> rhs;  // {"ee"} for an empty production
};
struct Grammar {
  std::vector<std::string> nonterminals;
  std::vector<std::string> terminals;
  std::vector<Production> productions;  // productions[n - 1] is production n
  std::string start;
  // Nonterminals whose tree nodes carry the text of the token they cover.
  std::vector<std::string> valueNonterminals;
  std::string nameTerminal;    // the terminal a name token stands for
  std::string numberTerminal;  // the terminal a number token stands for
};

// --- Parse table ---
enum class ParseAction { kExpand, kMatch, kAccept };
struct ParseEntry {
  ParseAction action = ParseAction::kMatch;
  int productionNo = 0;          // kExpand only
  std::vector<std::string> rhs;  // kExpand only; {"ee"} for an empty production
};
class ParseTable {
 public:
  // Adds the entry for (symbol, lookahead). Returns false, keeping the first
  // entry, when the cell is already taken (a conflict).
  bool add(const std::string& symbol, const std::string& lookahead, ParseEntry entry);
  // The entry, or nullptr when the symbol has no row or the row no such cell.
  const ParseEntry* find(const std::string& symbol, const std::string& lookahead) const;
  // The lookaheads of a row, sorted (tests and diagnostics).
  std::vector<std::string> lookaheads(const std::string& symbol) const;

 private:
  std::unordered_map<std::string, std::unordered_map<std::string, ParseEntry>> rows_;
};

struct ParseConflict {
  std::string symbol;
  std::string lookahead;
  int keptProductionNo = 0;
  int refusedProductionNo = 0;
};
struct BuiltParseTable {
  ParseTable table;
  std::vector<ParseConflict> conflicts;  // empty for an LL(1) grammar
};
// The LL(1) table of a grammar from FIRST and FOLLOW sets: production n,
// A -> alpha, is entered for each terminal in FIRST(alpha), and for each
// terminal of FOLLOW(A) (with "ee" for the end) when alpha can be empty.
// Every terminal gets a match row and "$" accepts on "ee".
BuiltParseTable BuildParseTable(const Grammar& grammar);

// --- Translation grammar ---
// A template is processed element by element, in order, for one tree node:
//   Child(X)       translates the first child node of nonterminal X;
//   Value(arg)     appends arg to the node's value text (NUM -> num: the token);
//   Call(a, args)  translates the child nodes the arguments name (in argument
//                  order), then calls action a with the argument texts.
// An argument is a fixed text, the value text of a child node, the current
// node's token text, or the text of a variable the sink resolves.
struct TransArg {
  enum class Kind { kText, kChildValue, kToken, kVariable };
  Kind kind = Kind::kText;
  std::string text;  // the text, the child's nonterminal or the variable name
};
struct TransElement {
  enum class Kind { kChild, kValue, kCall };
  Kind kind = Kind::kChild;
  std::string name;  // kChild: nonterminal; kCall: action name
  std::vector<TransArg> args;
};
using TransTemplate = std::vector<TransElement>;
using TranslationGrammar = std::vector<TransTemplate>;  // [n - 1]: production n

TransArg TextArg(std::string text);
TransArg ChildValueArg(std::string nonterminal);
TransArg TokenArg();
TransArg VariableArg(std::string name);
TransElement ChildElement(std::string nonterminal);
TransElement ValueElement(TransArg piece);
TransElement CallElement(std::string action, std::vector<TransArg> args = {});

// Receives the action calls of a translation, in the order of a left-to-right,
// depth-first walk of the tree. Exceptions thrown by call() (an action's
// break) leave COMPILE unchanged and reach its caller.
class ActionSink {
 public:
  virtual ~ActionSink() = default;
  virtual void call(std::string_view action, std::span<const std::string> args) = 0;
  // The current text of a variable named by a template (empty when unknown).
  virtual std::string variableText(std::string_view name) = 0;
};

// --- Tokens ---
// Buckets 1..26 hold names (alphabet position of the upper-cased first
// character; a name not starting with a letter goes to 1).
inline constexpr int kBucketEmpty = 0;
inline constexpr int kBucketSymbol = 27;
inline constexpr int kBucketKeyword = 28;
inline constexpr int kBucketNumber = 29;
inline constexpr int kNoIndex = 0;

// A token as the engine hashes it. `index` is 1-based: the position in the
// keyword or symbol set, or for a name its position among its bucket's
// further names (kNoIndex for the bucket's first name, for numbers and for
// the empty token). `text` is the token text (a number's index is its text).
struct Token {
  int bucket = kBucketEmpty;
  int index = kNoIndex;
  std::string text;
  bool operator==(const Token&) const = default;
};

struct ScanResult {
  bool ok = false;
  // On failure, the 1-based position of the offending character in the text
  // (length + 1 when the text ended inside a token or is empty).
  std::size_t errorPos = 0;
  std::vector<Token> tokens;
};
// Scans and hashes the whole text. A text ending in a blank, an empty text
// and any character that no transition accepts make the scan fail.
ScanResult ScanText(std::string_view text, const LexTable& lex, const WordSets& words);

// A number token: one or more digits, optionally "." and one or more digits.
// Decided by the text alone, never by evaluating it.
bool IsNumericLiteral(std::string_view text);

// --- COMPILE ---
enum class CompileMode {
  kCheck,    // "comp": scan and parse only
  kExecute,  // "ex": also translate, calling the sink's actions
};
struct CompileResult {
  enum class Kind { kLexicalError, kSyntaxError, kSentence };
  Kind kind = Kind::kLexicalError;
  // Tokens matched before the failing token (kSyntaxError); callers show the
  // failing word as matchedTokens + 1.
  int matchedTokens = 0;
  std::vector<Token> tokens;  // as scanned (empty after a lexical error)
  std::string translation;    // kExecute: the top node's value text
  // The classic result: .F. (lexical error or empty text), N (syntax error:
  // the tokens matched), .T. (a sentence).
  rt::xpr::Value toValue() const;
};
// REQUIRES: in kExecute mode `sink` is not null. Actions that throw leave
// through this call; the tree is translated only for a complete sentence.
CompileResult COMPILE(std::string_view text, const LexTable& lex, const WordSets& words,
                      const Grammar& grammar, const TranslationGrammar& translation,
                      const ParseTable& parseTable, CompileMode mode, ActionSink* sink = nullptr);

}  // namespace app
