// Module TAVCMP: the situation formula language on the PCMP engine - its word
// sets, scanner automaton, grammar, parse table and translation - and the
// entry points that check formulas on entry (VERSYNTSIT for row cells,
// VERSYNTCOR for correlation terms), evaluate them (CALCEXPR, VCOR_CALCEXPR)
// and check one correlation (VERIFCOREL).
// What the actions compute (cells, matrices, accounts) is not here: the
// evaluating entry points drive a SemanticActions object that the formula
// semantics supply. A formula is data: its translation calls those actions
// directly with the token texts, nothing is evaluated as expression text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/formula/pcmp.hpp"
#include "runtime/xpr/value.hpp"

namespace app {

// --- The language's tables (built once, on first use) ---
const LexTable& INITLEX();
const Grammar& INITGR();
const ParseTable& INITPTAB();
const TranslationGrammar& INITTRANS();
// The parse table as built from the grammar, with any conflicts it found.
const BuiltParseTable& FormulaParseTable();

// The word sets of the four entry points.
enum class FormulaWords { kCellCheck, kCorrelationCheck, kEvaluation, kCorrelationEvaluation };
const WordSets& FormulaWordSet(FormulaWords which);

// --- Error pairs ---
// {code, text}, as breaks carry them (a Break whose value is the array
// {N code, C text}) and as the computation error list receives them.
struct ErrorPair {
  int code = 0;
  std::string text;
  bool operator==(const ErrorPair&) const = default;
};
// The pair as a break carries it (1-based): {code, text}.
enum PairEl : int { kPairCode = 1, kPairText, kPairSize = 2 };
inline constexpr int kErrSyntax = 7;
inline constexpr int kErrRelation = 8;
inline constexpr int kErrRowCount = 9;
inline constexpr int kErrColumnCount = 10;
inline constexpr int kErrCorrelation = 13;
rt::xpr::Value MakePairValue(const ErrorPair& pair);
// The pair a break carries, or false when its value is not {N, C}.
bool PairFromBreakValue(const rt::xpr::Value& value, ErrorPair& pair);

// --- The semantic actions ---
// One virtual per action of the translation, called in the order of a
// left-to-right, depth-first walk of the parse tree with the token texts as
// arguments. An action signals a failure by throwing rt::xpr::Break with a
// pair value {code, text}; the evaluating entry points catch it.
//
// The term list (termList(), the FRMV list before evaluation) is an A value:
// term, operator text, term, ...; a number term is {number text}; a cell term
// is {situation code, row parts, column parts}; a parts list is part,
// operator ("+" or "-"), part, ...; a part is {code}, {"la", a, b},
// {"rep", a, b} or {"si", c1, c2, ...}. The result matrix is an A of rows,
// each an A of N values.
enum NumberTermEl : int { kTermNumber = 1, kNumberTermSize = 1 };
enum CellTermEl : int { kTermSituation = 1, kTermRows, kTermCols, kCellTermSize = 3 };
// A part of one code has it first; any other part has its kind first.
enum PartEl : int { kPartCode = 1, kPartKind = 1, kPartFirstCode = 2, kOneCodePartSize = 1 };
class SemanticActions {
 public:
  virtual ~SemanticActions() = default;

  // Actions (names as the templates call them).
  virtual void BEG_PROG() = 0;
  virtual void P_CNT(std::string_view function) = 0;
  virtual void P_CTOP(std::string_view op) = 0;
  virtual void P_SCT(std::string_view account) = 0;
  virtual void P_RUL(std::string_view sign, std::string_view debitAccount, std::string_view creditAccount) = 0;
  virtual void P_SCTR() = 0;
  // The threshold arrives as a number (its token is a numeric literal).
  virtual void P_DACA(std::string_view op, double threshold) = 0;
  virtual void P_NR(std::string_view number) = 0;
  virtual void P_ST(std::string_view situation) = 0;
  virtual void P_RC(std::string_view code) = 0;
  virtual void P_TP_EE() = 0;
  virtual void P_TP_LR(std::string_view kind, std::string_view code) = 0;
  virtual void P_TP_SI(std::string_view code) = 0;
  virtual void P_VSI(std::string_view code) = 0;
  virtual void P_VSI_EE() = 0;
  virtual void P_COLE_EE() = 0;
  virtual void P_COLE(std::string_view op) = 0;
  virtual void P_EP() = 0;
  virtual void P_RCV0() = 0;
  virtual void P_STOP(std::string_view op, int zero) = 0;
  virtual void P_CEPP() = 0;
  virtual void P_SST() = 0;

  // "rd" without "st" names the situation in force (XB_SIT) at that moment.
  // The default reads the variable XB_SIT (empty when it holds no text).
  virtual std::string currentSituation();

  // --- Evaluation state read back after a translation ---
  // CT_ST: "ct" (account sum or turnover), "st" (cell computation) or "".
  virtual std::string resultKind() const = 0;
  virtual double accountSum() const = 0;               // CNT_SUM
  virtual rt::xpr::Value resultMatrix() const = 0;     // FRMV after P_SST
  virtual rt::xpr::Value termList() const = 0;         // ST_EXP
  virtual int errorFlag() const = 0;                   // XB_ERROR
  virtual std::vector<ErrorPair> errorPairs() const = 0;  // ERR

  // --- Services of the computation ---
  // Adds one computation-error-list line per pair with the formula text
  // (F1_CORERRLIST over FSTR / I_ERR); each line written sets XB_ERROR.
  virtual void listErrors(const std::vector<ErrorPair>& pairs, std::string_view formula) = 0;
  // A correlation side written between parentheses. syntaxError when the
  // text does not compile; otherwise its value. Breaks propagate.
  struct HostResult {
    bool syntaxError = false;
    rt::xpr::Value value;
  };
  virtual HostResult evalHostExpression(std::string_view text) = 0;
  // The row codes of a situation from `low` to `high` inclusive, in the data
  // table's row-code order (for naming an element of a "rep" row range).
  virtual std::vector<std::string> rowCodesInRange(std::string_view situation, std::string_view low,
                                                   std::string_view high) = 0;
};

// --- Syntax checks (no actions run) ---
// The result of COMPILE in check mode: .F. for a character outside the
// automaton or an empty text, N (words matched before a syntax error), .T.
// for a sentence. `prim` receives "1" when the text holds "rd ", else "0".
// Callers pass the trimmed text.
rt::xpr::Value VERSYNTSIT(std::string_view text, std::string* prim = nullptr);
rt::xpr::Value VERSYNTCOR(std::string_view text, std::string* prim = nullptr);
// The message for a check result: "" for .T., "Caracter necunoscut in
// expresie !" for .F., "Eroare de sintaxa la cuvintul k+1 !" for k.
std::string SyntaxMessage(const rt::xpr::Value& checkResult);
// The same for the checked text, the failing word counted as the user sees
// the words (between blanks); a formula that ends too early says so.
std::string SyntaxMessage(const rt::xpr::Value& checkResult, std::string_view text, FormulaWords which);

// --- Evaluation ---
// One cell formula. mode "st": the account sum or element [1][1] of the
// matrix; "cor": the whole matrix. Exact text comparison is on during the
// call. A syntax error, and a text the scanner rejects, list {7, ""} with the
// text and give 0 (the listing marks the cell "?"); a break carrying a pair
// lists that pair and gives 0; otherwise the collected pairs are listed when
// errorFlag() is not 0. Other exceptions propagate.
rt::xpr::Value CALCEXPR(std::string_view text, std::string_view mode, SemanticActions& actions);
// The same evaluation with the correlation word set, listing nothing: the
// matrix ("cor"; *structure receives the term list), element [1][1] ("st"),
// or the account sum; {.F., code, text} for a syntax error, a text the
// scanner rejects (code 7) or a break with a pair. *kind gets 0 for an
// account sum, 1 for a cell computation.
rt::xpr::Value VCOR_CALCEXPR(std::string_view text, std::string_view mode, SemanticActions& actions,
                             int* kind = nullptr, rt::xpr::Value* structure = nullptr);

// --- Correlation results ---
// One element of a correlation that does not hold: both sides' texts naming
// it, the relation, and both values rounded to units.
struct CorrelationElement {
  std::string leftText;
  std::string rightText;
  std::string relation;
  double left = 0;
  double right = 0;
  bool operator==(const CorrelationElement&) const = default;
};
// The outcome of one correlation: holds only with code 13 (checked) and no
// failing element; code 8 (unknown relation) carries the element [1][1];
// codes 9 and 10 (different row or column counts) and a failing side's code
// carry `text` and no elements.
struct CorrelationResult {
  bool holds = false;
  int code = kErrCorrelation;
  std::string text;
  std::vector<CorrelationElement> elements;
  bool operator==(const CorrelationResult&) const = default;
};
// The result as scripts read it (VERIFCOREL by name), 1-based: {ok, code,
// elements or text}; an element {{left text, right text, rel}, {left, right}}.
// A failed VCOR_CALCEXPR gives the same first three: {.F., code, text}.
enum CorrelationEl : int { kCorOk = 1, kCorCode, kCorDetail, kCorrelationSize = 3 };
enum CorElementEl : int { kCorElTexts = 1, kCorElValues, kCorElementSize = 2 };
enum CorTextsEl : int { kCorLeftText = 1, kCorRightText, kCorRelation, kCorTextsSize = 3 };
enum CorValuesEl : int { kCorLeftValue = 1, kCorRightValue, kCorValuesSize = 2 };
rt::xpr::Value CorrelationValue(const CorrelationResult& result);

// One correlation "left rel right" of situation `sit` (the caller has set
// XB_SIT and XB_COL): a side that failed gives its code and text, different
// row/column counts 9/10, a relation other than = # < <= > >= code 8, else
// code 13 with one element per element that does not hold.
CorrelationResult VERIFCOREL(std::string_view sit, std::string_view left, std::string_view right,
                             std::string_view rel, SemanticActions& actions);

// --- Texts of a failing correlation element ---
// rowNo / colNo are 1-based element numbers; 0 names the whole range.
std::string REMAKECOR(const rt::xpr::Value& termList, int rowNo, int colNo, std::string_view sit,
                      SemanticActions& actions);
std::string GETRIND(const rt::xpr::Value& rowParts, int rowNo, std::string_view situation,
                    SemanticActions& actions);
std::string GETCOLOANA(const rt::xpr::Value& columnParts, int colNo);

// --- Registration ---
// The actions the registered CALCEXPR, VCOR_CALCEXPR and VERIFCOREL use
// (the formula semantics install theirs at start-up; nullptr removes them).
void InstallSemanticActions(SemanticActions* actions);
SemanticActions* InstalledSemanticActions();
// Registers VERSYNTSIT (text, @prim), VERSYNTCOR (text, @prim),
// CALCEXPR (text, mode), VCOR_CALCEXPR (text, mode, @kind, @structure) and
// VERIFCOREL (sit, left, right, rel).
void RegisterFormulaLanguage();

}  // namespace app
