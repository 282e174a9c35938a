// Module TAVTGR: the formula semantics - the actions the formula translation
// calls (cell computations as matrices of rows by columns, account sums,
// ledger turnovers, "daca" conditions) - and CIT, the reader of one computed
// cell of the situation data table rndb.
// Account amounts come from CONTOP; cells are read from the table under the
// alias rndb of the work areas CONTOP was given. The extraction's state
// (XB_SIT, XB_RIND, XB_COL, XB_ERROR, ERR) lives in variables; the state of
// one evaluation lives in the actions object and is reset by BEG_PROG.
// Every read leaves rndb on the record it was on, also when it breaks.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/formula/tavcmp.hpp"
#include "runtime/xpr/value.hpp"

namespace app {

// --- Error codes of the cell computations ---
inline constexpr int kErrNoRow = 11;
inline constexpr int kErrNoColumn = 12;
// Statuses of one cell read.
inline constexpr int kCellOk = 0;
inline constexpr int kCellEmpty = 1;
inline constexpr int kCellNotNumeric = 2;

// A cell text as a number: blanks around, an optional sign, digits with an
// optional "." and digits (or "." and digits). Never evaluated.
bool ParseCellNumber(std::string_view text, double* value);

// The value of cell (sit, row, col) of rndb. Missing row: 11 is appended to
// *statuses (when given) and Break {11, "st S rd R"}; no field "C" + col
// (left-padded with "0" to 2): Break {12, "st S rd R col C"}. Otherwise the
// status (0, 1 empty, 2 not numeric) is appended and the value returned (0
// for an empty or non-numeric text). rndb is back on its record afterwards.
double CIT(std::string_view sit, std::string_view row, std::string_view col, std::vector<int>* statuses = nullptr);

// The account function named `function` (sid ... sfp) of `account`, no unit.
// An unknown name gives 0.
double TAVTGR_CONT(std::string_view function, std::string_view account);

// "daca": ">" v > n, "<" v < n, "#" v differs from n.
bool DACATEST(double value, std::string_view op, double threshold);

// The real semantic actions.
class FormulaSemantics final : public SemanticActions {
 public:
  using Matrix = std::vector<std::vector<double>>;
  // A row or column part: kind "" (one code), "la", "rep" or "si".
  struct Part {
    std::string kind;
    std::vector<std::string> codes;
  };
  // A parts list: part, then (op, part) pairs; ops are '+' or '-'.
  struct Parts {
    std::vector<Part> parts;
    std::vector<char> ops;  // ops[i] joins parts[i] and parts[i + 1]; one more
                            // while a reopened list awaits its next part
  };
  struct Term {
    bool isNumber = false;
    std::string number;     // number term
    std::string situation;  // cell term
    Parts rows, cols;
    bool hasRows = false, hasCols = false;
  };
  struct Dimensions {
    int rows = 0, cols = 0;
  };

  // --- Actions ---
  void BEG_PROG() override;
  void P_CNT(std::string_view function) override;
  void P_CTOP(std::string_view op) override;
  void P_SCT(std::string_view account) override;
  void P_RUL(std::string_view sign, std::string_view debitAccount, std::string_view creditAccount) override;
  void P_SCTR() override;
  void P_DACA(std::string_view op, double threshold) override;
  void P_NR(std::string_view number) override;
  void P_ST(std::string_view situation) override;
  void P_RC(std::string_view code) override;
  void P_TP_EE() override;
  void P_TP_LR(std::string_view kind, std::string_view code) override;
  void P_TP_SI(std::string_view code) override;
  void P_VSI(std::string_view code) override;
  void P_VSI_EE() override;
  void P_COLE_EE() override;
  void P_COLE(std::string_view op) override;
  void P_EP() override;
  void P_RCV0() override;
  void P_STOP(std::string_view op, int zero) override;
  void P_CEPP() override;
  void P_SST() override;

  // --- State read back ---
  std::string resultKind() const override { return resultKind_; }
  double accountSum() const override { return accountSum_; }
  rt::xpr::Value resultMatrix() const override;
  rt::xpr::Value termList() const override;
  int errorFlag() const override;                         // XB_ERROR
  std::vector<ErrorPair> errorPairs() const override;     // ERR

  // --- Services ---
  // Without a sink installed the lines are kept (listedErrors()) and each
  // one sets XB_ERROR := 1, as the error list does.
  using ErrorListSink = std::function<void(const std::vector<ErrorPair>&, std::string_view formula)>;
  void setErrorListSink(ErrorListSink sink) { sink_ = std::move(sink); }
  struct ListedError {
    ErrorPair pair;
    std::string formula;
  };
  const std::vector<ListedError>& listedErrors() const { return listed_; }
  void clearListedErrors() { listed_.clear(); }
  void listErrors(const std::vector<ErrorPair>& pairs, std::string_view formula) override;
  HostResult evalHostExpression(std::string_view text) override;
  std::vector<std::string> rowCodesInRange(std::string_view situation, std::string_view low,
                                           std::string_view high) override;

  // --- Matrix evaluation over the current term list (used by P_SST) ---
  // Dimensions of the result; breaks {9, ""} / {10, ""} for vectors of
  // different lengths and {11, ...} for a missing end of a "rep" row range.
  Dimensions GETRDCOLDIM() const;
  // The term list evaluated over `dim`: "*" and "/" first, then "+" and "-",
  // element by element; division by 0 gives 0.
  Matrix EVALEXPR_0(const Dimensions& dim);
  // One row part of a cell term against all its column parts.
  Matrix READRDCOL1(const std::string& situation, const Part& rowPart, const Parts& colParts,
                    const Dimensions& dim);
  // One row part against one column part.
  Matrix READRDCOL0(const std::string& situation, const Part& rowPart, const Part& colPart,
                    const Dimensions& dim);

  const std::vector<Term>& terms() const { return terms_; }

 private:
  struct Item {  // an entry of the term list: a term or an operator
    bool isOp = false;
    char op = 0;
    Term term;
  };
  Term& lastTerm();
  std::vector<double> rowVector(const std::string& situation, const std::string& row, const Part& colPart,
                                const Dimensions& dim);
  Matrix cellTerm(const Term& term, const Dimensions& dim);

  // Evaluation state (the FRMV, RCV, TPV ... of one evaluation).
  std::string resultKind_;
  std::string accountFunction_;
  char accountOp_ = '+';
  double accountSum_ = 0;
  double rulSum_ = 0;
  std::vector<Item> items_;
  Parts rcv_;
  Part tpv_;
  bool hasCondition_ = false;
  std::string conditionOp_ = ">";
  double conditionValue_ = 0;
  Matrix result_;
  std::vector<Term> terms_;  // ST_EXP: the term list before evaluation
  std::vector<char> termOps_;
  std::vector<int> statuses_;

  ErrorListSink sink_;
  std::vector<ListedError> listed_;
};

// The instance the registered functions and the formula language use.
FormulaSemantics& DefaultFormulaSemantics();

// Registers CIT ([sit], [row], [col], [@err]), TAVTGR_CONT (f, account),
// DACATEST (v, op, n) and the actions BEG_PROG, P_CNT ... P_SST by name (on
// the default instance), and installs the default instance as the formula
// language's actions when none is installed.
void RegisterFormulaSemantics();

}  // namespace app
