/*
 * Turns the callbacks of a formula grammar into a value, either a sum over accounts or a matrix of
 * cells read from the rndb table. BEG_PROG clears the state, then the P_ actions collect codes in
 * tpv_, parts in rcv_, and terms and operators in items_, so their call order decides what a code
 * means. P_SST splits items_ into operands and operators, fixes one common shape, reads the cells
 * through CIT and combines them into result_. Account formulas skip the matrix and add up in
 * accountSum_ or rulSum_. Failures such as a missing row leave as a thrown Break carrying a code
 * and a text. The same actions are also registered as script functions working on one shared
 * instance.
 */
#include "app/formula/tavtgr.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "app/formula/contop.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/yvrmbeg.hpp"
#include "app/formula/varnames.hpp"

namespace app {

using rt::dbf::Table;
using rt::xpr::Value;
using rt::xpr::ValueVector;

namespace {

constexpr std::size_t kCodeWidth = 4;  // CODS and CODR

// Codes are compared as fixed-width text, so both sides of a comparison must go through here. "10"
// becomes "10  " and a longer text is cut. The order is that of characters, not numbers: "9   "
// sorts after "10  ".
std::string Pad(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, std::min(text.size(), width)));
  out.resize(width, ' ');
  return out;
}

// Numbers are rounded to a whole code, so 2.6 reads as "3". A variable that is missing or holds
// another type gives an empty text, not an error.
std::string VariableText(std::string_view name) {
  rt::xpr::VarCell c = rt::xpr::findVariable(name);
  if (!c) return {};
  if (c->isText()) return c->str();
  if (c->isNumber()) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(std::llround(c->num())));
    return std::string(buf, r.ptr);
  }
  return {};
}

// The thrown value is a code and text pair, the shape that PairFromBreakValue takes apart again in
// errorPairs.
[[noreturn]] void BreakWith(int code, std::string text) { throw rt::xpr::Break(MakePairValue({code, std::move(text)})); }

// Null when there are no work areas or rndb is not among them, so callers test the pointer before
// use.
Table* Rndb() {
  rt::dbf::WorkAreas* areas = FormulaAreas();
  return areas ? areas->byAlias("rndb") : nullptr;
}

// Puts rndb back on its record and order whatever way the read ends: the
// caller writes its result into that record.
class RndbPosition {
 public:
  // A null table is accepted, which lets callers create the guard before they test the pointer.
  explicit RndbPosition(Table* t) : t_(t), recNo_(t ? t->recNo() : 0), order_(t ? t->order() : 0) {}
  ~RndbPosition() {
    if (!t_) return;
    // The order goes back first and the record last, so goTo has the final say on where the table
    // stands.
    t_->setOrder(order_);
    t_->goTo(recNo_);
  }
  // A copy would restore the position a second time, possibly after other code had moved the table
  // on.
  RndbPosition(const RndbPosition&) = delete;
  RndbPosition& operator=(const RndbPosition&) = delete;

 private:
  Table* t_;
  uint32_t recNo_;
  int order_;
};

int CodsField(const Table& t) { return t.fieldPos("CODS"); }
int CodrField(const Table& t) { return t.fieldPos("CODR"); }

// Positions rndb on the row (situation + row code); false when absent. With
// an index the seek is checked like every index lookup; without one the
// first live record with that key is found by a scan.
bool FindRow(Table& t, std::string_view situation, std::string_view row) {
  // Both halves are padded, so situation "1" and row "10" give the eight characters "1   10  ".
  // Without the padding, "1"+"10" and "11"+"0" would be the same key.
  const std::string key = Pad(situation, kCodeWidth) + Pad(row, kCodeWidth);
  const int cods = CodsField(t), codr = CodrField(t);
  // A field position of 0 means the table lacks that column, and the row then counts as absent.
  if (cods == 0 || codr == 0) return false;
  if (t.orderCount() > 0) {
    t.setOrder(1);
    // Clearing the status ties a damaged-index code found below to this seek and not to an earlier
    // operation.
    t.clearStatus();
    t.seek(key, false);
    if (t.status().code == rt::dbf::StatusCode::kDamagedIndex) {
      startup::Y_END(1, Value::text("Indecsii fisierului rndb distrusi !"));
    }
    // On success the table stays on the row found. CIT reads its cell from there and
    // RowCodesBetween starts walking from there, so the caller must hold a RndbPosition.
    return t.found() && !t.eof();
  }
  t.setOrder(0);
  for (t.goTop(); !t.eof(); t.skip(1)) {
    if (!t.deleted() && Pad(t.getString(cods), kCodeWidth) + Pad(t.getString(codr), kCodeWidth) == key) return true;
  }
  return false;
}

bool RowExists(std::string_view situation, std::string_view row) {
  Table* t = Rndb();
  if (!t) return false;
  // The lookup moves rndb, and the guard undoes that before the answer is returned.
  RndbPosition keep(t);
  return FindRow(*t, situation, row);
}

// Both ends of a row range must exist, the higher code looked up first.
void RequireRangeEnds(const std::string& situation, const std::string& a, const std::string& b) {
  // Higher is meant in text order: for "10" and "9" the higher end is "9". If both rows are
  // missing, the error therefore names "9".
  const bool aHigher = Pad(a, kCodeWidth) > Pad(b, kCodeWidth);
  const std::string& high = aHigher ? a : b;
  const std::string& low = aHigher ? b : a;
  if (!RowExists(situation, high)) BreakWith(kErrNoRow, "st " + situation + " rd " + high);
  if (!RowExists(situation, low)) BreakWith(kErrNoRow, "st " + situation + " rd " + low);
}

// The row codes of a situation from `low` to `high` in the table's row order.
std::vector<std::string> RowCodesBetween(std::string_view situation, std::string_view low, std::string_view high) {
  std::vector<std::string> out;
  Table* t = Rndb();
  if (!t) return out;
  RndbPosition keep(t);
  const int cods = CodsField(*t), codr = CodrField(*t);
  if (cods == 0 || codr == 0) return out;
  const std::string sit = Pad(situation, kCodeWidth);
  const std::string lo = Pad(low, kCodeWidth), hi = Pad(high, kCodeWidth);
  if (t->orderCount() > 0) {
    // The indexed walk starts at the row `low` itself, so a missing low end gives an empty list
    // instead of starting at the next row.
    if (!FindRow(*t, situation, low)) return out;
    for (; !t->eof(); t->skip(1)) {
      // Leaving at the first foreign situation or at the first code past `hi` relies on the index
      // keeping rows sorted by situation and then row code.
      if (Pad(t->getString(cods), kCodeWidth) != sit) break;
      const std::string row = Pad(t->getString(codr), kCodeWidth);
      if (row > hi) break;
      if (!t->deleted()) out.push_back(rt::xpr::trimBoth(row));
    }
    return out;
  }
  std::vector<std::string> rows;
  t->setOrder(0);
  for (t->goTop(); !t->eof(); t->skip(1)) {
    if (t->deleted() || Pad(t->getString(cods), kCodeWidth) != sit) continue;
    const std::string row = Pad(t->getString(codr), kCodeWidth);
    if (row >= lo && row <= hi) rows.push_back(row);
  }
  // The scan meets rows in table order, so sorting the padded codes gives the same sequence that
  // an index on the key would.
  std::sort(rows.begin(), rows.end());
  for (const std::string& r : rows) out.push_back(rt::xpr::trimBoth(r));
  return out;
}

// Reads the leading number of a code, so "7a" gives 7. Text that does not start with a number
// leaves 0.
double CodeNumber(std::string_view code) {
  double v = 0;
  std::string t = rt::xpr::trimBoth(code);
  std::from_chars(t.data(), t.data() + t.size(), v);
  return v;
}

// Halves round away from zero: 2.5 becomes "3" and -2.5 becomes "-3".
std::string WholeText(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(std::llround(v)));
  return std::string(buf, r.ptr);
}

// Column codes a "la" or "rep" column range covers, from the first written
// towards the second.
std::vector<std::string> ColumnRange(const std::string& a, const std::string& b) {
  const long long from = std::llround(CodeNumber(a));
  const long long to = std::llround(CodeNumber(b));
  std::vector<std::string> out;
  // The written direction is kept: "5" to "3" yields 5, 4, 3. The loop tests for the end after
  // adding a code, so equal ends yield one column.
  const long long step = to >= from ? 1 : -1;
  for (long long c = from;; c += step) {
    out.push_back(WholeText(static_cast<double>(c)));
    // The size test stops the list at 1001 codes, the same bound GETRDCOLDIM puts on the width.
    if (c == to || out.size() > 1000) break;  // a column number past 15 fails its read anyway
  }
  return out;
}

using Matrix = FormulaSemantics::Matrix;

Matrix Filled(const FormulaSemantics::Dimensions& dim, double v) {
  return Matrix(static_cast<std::size_t>(dim.rows), std::vector<double>(static_cast<std::size_t>(dim.cols), v));
}

// Works cell by cell and leaves the result in `left`, whose shape decides how far it runs. A cell
// that `right` lacks counts as 0.
void Combine(Matrix& left, const Matrix& right, char op) {
  for (std::size_t i = 0; i < left.size(); ++i) {
    for (std::size_t j = 0; j < left[i].size(); ++j) {
      const double r = i < right.size() && j < right[i].size() ? right[i][j] : 0.0;
      double& l = left[i][j];
      switch (op) {
        case '+': l += r; break;
        case '-': l -= r; break;
        case '*': l *= r; break;
        // Dividing by zero gives 0 instead of infinity, so 7 / 0 is 0 and the rest of the formula
        // still computes.
        case '/': l = r == 0 ? 0.0 : l / r; break;
        default: break;
      }
    }
  }
}

// An empty kind is left out, so a single code becomes {"10"} while a range becomes {"la", "10",
// "20"}.
Value PartValue(const FormulaSemantics::Part& p) {
  ValueVector v;
  if (!p.kind.empty()) v.push_back(Value::text(p.kind));
  for (const std::string& c : p.codes) v.push_back(Value::text(c));
  return Value::array(std::move(v));
}

Value PartsValue(const FormulaSemantics::Parts& parts) {
  ValueVector v;
  for (std::size_t i = 0; i < parts.parts.size(); ++i) {
    // Operator i-1 stands between parts i-1 and i, so parts 10 and 20 joined by "+" give {{"10"},
    // "+", {"20"}}.
    if (i > 0 && i - 1 < parts.ops.size()) v.push_back(Value::text(std::string(1, parts.ops[i - 1])));
    v.push_back(PartValue(parts.parts[i]));
  }
  return Value::array(std::move(v));
}

}  // namespace

// ---------------------------------------------------------------------------
// Cells
// ---------------------------------------------------------------------------

bool ParseCellNumber(std::string_view text, double* value) {
  // Stricter than from_chars alone: an optional sign, digits and at most one point are allowed, so
  // "1e5" and "inf" are refused while ".5" passes. On failure *value is left untouched.
  std::string t = rt::xpr::trimBoth(text);
  if (t.empty()) return false;
  std::size_t i = 0;
  if (t[0] == '-' || t[0] == '+') ++i;
  std::size_t digits = 0, point = 0;
  for (std::size_t k = i; k < t.size(); ++k) {
    if (t[k] >= '0' && t[k] <= '9') {
      ++digits;
    } else if (t[k] == '.' && point == 0) {
      // Holds the index just after the point, so 0 can mean that none was seen. For "5." it is 2,
      // equal to the length, which exposes the missing decimals.
      point = k + 1;
    } else {
      return false;
    }
  }
  if (digits == 0 || (point != 0 && point == t.size())) return false;  // "-", ".", "5."
  // from_chars accepts a leading minus but not a plus, so the plus is stepped over.
  const char* first = t.data() + (t[0] == '+' ? 1 : 0);
  double v = 0;
  auto r = std::from_chars(first, t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  *value = v;
  return true;
}

double CIT(std::string_view sit, std::string_view row, std::string_view col, std::vector<int>* statuses) {
  Table* t = Rndb();
  // Stays alive until the return, so the cell text below is read and parsed while rndb is still on
  // the row found.
  RndbPosition keep(t);
  if (!t || !FindRow(*t, sit, row)) {
    // The status is stored before the throw, so a caller that catches the Break can still pass it
    // on, as FnCit does.
    if (statuses) statuses->push_back(kErrNoRow);
    BreakWith(kErrNoRow, "st " + std::string(sit) + " rd " + std::string(row));
  }
  std::string column = rt::xpr::trimBoth(col);
  // Column fields carry two digits, so column "3" is looked up as "C03".
  if (column.size() < 2) column.insert(0, 2 - column.size(), '0');
  const int fieldPos = t->fieldPos("C" + column);
  if (fieldPos == 0) {
    BreakWith(kErrNoColumn, "st " + std::string(sit) + " rd " + std::string(row) + " col " + std::string(col));
  }
  const std::string_view text = t->getString(fieldPos);
  double value = 0;
  int status = kCellOk;
  // A blank cell is worth 0 but gets its own status, which lets P_SST tell it from a cell that
  // really holds 0.
  if (text.find_first_not_of(' ') == std::string_view::npos) {
    status = kCellEmpty;
  } else if (!ParseCellNumber(text, &value)) {
    status = kCellNotNumeric;
    value = 0;
  }
  if (statuses) statuses->push_back(status);
  return value;
}

double TAVTGR_CONT(std::string_view function, std::string_view account) {
  AccountFunction f;
  // An unknown function name counts as 0 and raises no error.
  if (!AccountFunctionByName(function, &f)) return 0;
  return AccountValue(f, account);
}

// "#" means not equal. Any other unlisted operator makes the test false, which in P_SCTR and P_SST
// turns the value into 0.
bool DACATEST(double value, std::string_view op, double threshold) {
  if (op == ">") return value > threshold;
  if (op == "<") return value < threshold;
  if (op == "#") return value != threshold;
  return false;
}

// ---------------------------------------------------------------------------
// Actions
// ---------------------------------------------------------------------------

void FormulaSemantics::BEG_PROG() {
  // Must run before a new formula, because the sums, items and condition would otherwise carry
  // over. The error sink and the errors in listed_ are not reset here.
  resultKind_.clear();
  accountFunction_.clear();
  accountOp_ = '+';
  accountSum_ = 0;
  rulSum_ = 0;
  items_.clear();
  rcv_ = {};
  tpv_ = {};
  hasCondition_ = false;
  conditionOp_ = ">";
  conditionValue_ = 0;
  result_.clear();
  terms_.clear();
  termOps_.clear();
  statuses_.clear();
}

// The function name and the sign stay in force for the following P_SCT calls until they are set
// again.
void FormulaSemantics::P_CNT(std::string_view function) { accountFunction_ = std::string(function); }
void FormulaSemantics::P_CTOP(std::string_view op) { accountOp_ = op == "-" ? '-' : '+'; }

void FormulaSemantics::P_SCT(std::string_view account) {
  resultKind_ = "ct";
  // With "+" on an account worth 100 and then "-" on one worth 30, accountSum_ ends at 70.
  const double v = TAVTGR_CONT(accountFunction_, account);
  accountSum_ += accountOp_ == '-' ? -v : v;
}

void FormulaSemantics::P_RUL(std::string_view sign, std::string_view debitAccount, std::string_view creditAccount) {
  const double v = RUL(debitAccount, creditAccount);  // prefix comparison inside
  rulSum_ += sign == "-" ? -v : v;
}

void FormulaSemantics::P_SCTR() {
  // The condition applies to the finished total, not to the single amounts: with ">" 0, amounts 3
  // and -8 total -5 and become 0. P_DACA must therefore have run before.
  if (hasCondition_ && !DACATEST(rulSum_, conditionOp_, conditionValue_)) rulSum_ = 0;
  resultKind_ = "ct";
  // The total replaces whatever accountSum_ held; it is not added to it.
  accountSum_ = rulSum_;
}

void FormulaSemantics::P_DACA(std::string_view op, double threshold) {
  conditionOp_ = std::string(op);
  conditionValue_ = threshold;
  hasCondition_ = true;
}

void FormulaSemantics::P_NR(std::string_view number) {
  // The number stays as text, which termList returns unchanged. EVALEXPR_0 parses it later.
  Item it;
  it.term.isNumber = true;
  it.term.number = std::string(number);
  items_.push_back(std::move(it));
}

void FormulaSemantics::P_ST(std::string_view situation) {
  // Opens a term with the situation alone. Rows and columns are attached later by actions that
  // reach it through lastTerm.
  Item it;
  it.term.situation = std::string(situation);
  items_.push_back(std::move(it));
  // The named situation stays current for the rest of the formula (and after).
  rt::xpr::assignVariable(vars::kXbSit, Value::text(situation));
}

// Starts a fresh part and drops the previous one. The next P_TP_ action decides whether this code
// stands alone, begins a range or begins a list.
void FormulaSemantics::P_RC(std::string_view code) { tpv_ = {"", {std::string(code)}}; }

void FormulaSemantics::P_TP_EE() { rcv_.parts.push_back({"", {tpv_.codes.empty() ? "" : tpv_.codes[0]}}); }

void FormulaSemantics::P_TP_LR(std::string_view kind, std::string_view code) {
  tpv_.kind = std::string(kind);
  // Keeps just the code from P_RC, so the part ends with exactly two codes even if tpv_ still held
  // more.
  tpv_.codes.resize(1);
  tpv_.codes.push_back(std::string(code));
  rcv_.parts.push_back(tpv_);
}

void FormulaSemantics::P_TP_SI(std::string_view code) {
  // Starts a list that is not yet in rcv_. P_RC 10, P_TP_SI 12, P_VSI 15 and P_VSI_EE together
  // store one "si" part with 10, 12, 15.
  tpv_.kind = "si";
  tpv_.codes.resize(1);
  tpv_.codes.push_back(std::string(code));
}

void FormulaSemantics::P_VSI(std::string_view code) { tpv_.codes.push_back(std::string(code)); }
void FormulaSemantics::P_VSI_EE() { rcv_.parts.push_back(tpv_); }

// Operators are passed over, so a term can still be completed after its operator was added. The
// reference holds until items_ next grows or shrinks.
FormulaSemantics::Term& FormulaSemantics::lastTerm() {
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if (!it->isOp) return it->term;
  }
  // The grammar always opens a term before its parts; a stray call gets a
  // scratch term rather than undefined behaviour.
  items_.push_back({});
  return items_.back().term;
}

// Closes a term written without columns. The column comes from the variable as it stands now, so
// changing the variable before P_SST has no effect on this term.
void FormulaSemantics::P_COLE_EE() {
  Term& t = lastTerm();
  t.rows = std::move(rcv_);
  t.hasRows = true;
  t.cols = {};
  t.cols.parts.push_back({"", {VariableText(vars::kXbCol)}});
  t.hasCols = true;
  rcv_ = {};
}

void FormulaSemantics::P_COLE(std::string_view op) {
  // The term is closed before its operator is added, and an empty operator text counts as "+".
  P_COLE_EE();
  Item it;
  it.isOp = true;
  it.op = op.empty() ? '+' : op[0];
  items_.push_back(std::move(it));
}

// Takes back a P_COLE that came too early. For "rd 10 + 20" the term already held row 10 and
// items_ ended in "+"; afterwards rcv_ holds part 10 and operator "+", ready for 20. The default
// column is dropped because the term is open again.
void FormulaSemantics::P_EP() {
  // "rd 10 + 20": the "+" continues the row parts of the term before it.
  if (items_.empty() || !items_.back().isOp) return;
  const char op = items_.back().op;
  items_.pop_back();
  Term& t = lastTerm();
  rcv_ = std::move(t.rows);
  rcv_.ops.push_back(op);
  t.rows = {};
  t.hasRows = false;
  t.cols = {};
  t.hasCols = false;
}

void FormulaSemantics::P_RCV0() {
  Term& t = lastTerm();
  // The first call for a term fills its rows and the next one its columns; hasRows is what tells
  // them apart.
  if (t.hasRows) {
    t.cols = std::move(rcv_);
    t.hasCols = true;
  } else {
    t.rows = std::move(rcv_);
    t.hasRows = true;
  }
  rcv_ = {};
}

void FormulaSemantics::P_STOP(std::string_view op, int) {
  // Parts still waiting in rcv_ are the term's columns. When it is empty, the columns already
  // stored must stay as they are.
  if (!rcv_.parts.empty()) {
    Term& t = lastTerm();
    t.cols = std::move(rcv_);
    t.hasCols = true;
    rcv_ = {};
  }
  Item it;
  it.isOp = true;
  it.op = op.empty() ? '+' : op[0];
  items_.push_back(std::move(it));
}

void FormulaSemantics::P_CEPP() {
  // "col 2 + 3": the "+" continues the column parts of the term before it.
  if (items_.empty() || !items_.back().isOp) return;
  const char op = items_.back().op;
  items_.pop_back();
  Term& t = lastTerm();
  // The column list reopens with its operator while the rows stay in place, so the next part
  // continues the columns.
  rcv_ = std::move(t.cols);
  rcv_.ops.push_back(op);
  t.cols = {};
  t.hasCols = false;
}

void FormulaSemantics::P_SST() {
  resultKind_ = "st";
  terms_.clear();
  termOps_.clear();
  for (const Item& it : items_) {
    if (it.isOp) termOps_.push_back(it.op);
    else terms_.push_back(it.term);
  }
  // Cleared so that the empty-cell flag below reflects the cells of this evaluation alone.
  statuses_.clear();
  Table* t = Rndb();
  RndbPosition keep(t);
  // The shape must be known before any reading, since every operand is built in it. A range error
  // also breaks off here, before result_ is replaced.
  const Dimensions dim = GETRDCOLDIM();
  result_ = EVALEXPR_0(dim);
  // The condition looks at the first cell and can zero that one; the other cells of a larger
  // matrix are kept.
  if (hasCondition_ && !result_.empty() && !result_[0].empty() &&
      !DACATEST(result_[0][0], conditionOp_, conditionValue_)) {
    result_[0][0] = 0;
  }
  if (std::find(statuses_.begin(), statuses_.end(), kCellEmpty) != statuses_.end()) {
    SetComputationFlag(kCellEmpty);
  }
}

// ---------------------------------------------------------------------------
// Matrices
// ---------------------------------------------------------------------------

FormulaSemantics::Dimensions FormulaSemantics::GETRDCOLDIM() const {
  // Zero means not fixed yet. Single codes and "la" sums fit any shape; "rep" and "si" parts set
  // the size, and all of them must agree. A "rep" over three rows goes with a "si" list of three,
  // while a list of two breaks with kErrRowCount.
  int rows = 0, cols = 0;
  for (const Term& t : terms_) {
    if (t.isNumber) continue;
    for (const Part& p : t.rows.parts) {
      int n = 0;
      if (p.kind == "rep" && p.codes.size() >= 2) {
        RequireRangeEnds(t.situation, p.codes[0], p.codes[1]);
        const bool ascending = Pad(p.codes[0], kCodeWidth) <= Pad(p.codes[1], kCodeWidth);
        // The lower end goes first whichever way the range was written, because RowCodesBetween
        // expects it so.
        n = static_cast<int>(RowCodesBetween(t.situation, ascending ? p.codes[0] : p.codes[1],
                                             ascending ? p.codes[1] : p.codes[0])
                                 .size());
      } else if (p.kind == "si") {
        n = static_cast<int>(p.codes.size());
      }
      if (n == 0) continue;
      if (rows != 0 && n != rows) BreakWith(kErrRowCount, "");
      rows = n;
    }
    for (const Part& p : t.cols.parts) {
      int n = 0;
      if (p.kind == "rep" && p.codes.size() >= 2) {
        // Only columns 1..15 exist: a range past them fails at its first
        // missing column (12), so its width is bounded before any matrix of
        // that width is allocated ("col 1 rep 999999999" from a stored text).
        const double width = std::fabs(std::round(CodeNumber(p.codes[0]) - CodeNumber(p.codes[1]))) + 1;
        n = static_cast<int>(std::min(width, 1001.0));
      } else if (p.kind == "si") {
        n = static_cast<int>(p.codes.size());
      }
      if (n == 0) continue;
      if (cols != 0 && n != cols) BreakWith(kErrColumnCount, "");
      cols = n;
    }
  }
  // A formula made of single codes and numbers is a 1 by 1 matrix.
  return {rows == 0 ? 1 : rows, cols == 0 ? 1 : cols};
}

std::vector<double> FormulaSemantics::rowVector(const std::string& situation, const std::string& row,
                                                const Part& colPart, const Dimensions& dim) {
  // Builds one matrix row of dim.cols values. With three columns, a single code worth 7 gives 7,
  // 7, 7; an "la" over cells 1, 2, 3 gives its sum 6, 6, 6; a "rep" over the same cells gives 1,
  // 2, 3.
  std::vector<double> v(static_cast<std::size_t>(dim.cols), 0.0);
  auto cell = [&](const std::string& col) { return CIT(situation, row, col, &statuses_); };
  if (colPart.kind.empty()) {
    const double x = cell(colPart.codes.empty() ? std::string() : colPart.codes[0]);
    std::fill(v.begin(), v.end(), x);
  } else if (colPart.kind == "la" && colPart.codes.size() >= 2) {
    double sum = 0;
    for (const std::string& c : ColumnRange(colPart.codes[0], colPart.codes[1])) sum += cell(c);
    std::fill(v.begin(), v.end(), sum);
  } else {
    std::vector<std::string> codes =
        colPart.kind == "rep" && colPart.codes.size() >= 2 ? ColumnRange(colPart.codes[0], colPart.codes[1])
                                                           : colPart.codes;
    for (std::size_t j = 0; j < codes.size() && j < v.size(); ++j) v[j] = cell(codes[j]);
  }
  return v;
}

Matrix FormulaSemantics::READRDCOL0(const std::string& situation, const Part& rowPart, const Part& colPart,
                                    const Dimensions& dim) {
  // Does for rows what rowVector does for columns: a single row or an "la" sum is repeated down
  // the matrix, while "rep" and "si" give one matrix row per table row.
  Matrix m = Filled(dim, 0.0);
  auto repeat = [&](const std::vector<double>& v) {
    for (auto& r : m) r = v;
  };
  if (rowPart.kind.empty()) {
    repeat(rowVector(situation, rowPart.codes.empty() ? std::string() : rowPart.codes[0], colPart, dim));
    return m;
  }
  if ((rowPart.kind == "la" || rowPart.kind == "rep") && rowPart.codes.size() >= 2) {
    const std::string& a = rowPart.codes[0];
    const std::string& b = rowPart.codes[1];
    RequireRangeEnds(situation, a, b);
    // Rows come out in ascending code order even when the range is written downwards, unlike
    // columns, which follow the written direction.
    const bool ascending = Pad(a, kCodeWidth) <= Pad(b, kCodeWidth);
    const std::vector<std::string> rows = RowCodesBetween(situation, ascending ? a : b, ascending ? b : a);
    if (rowPart.kind == "la") {
      std::vector<double> sum(static_cast<std::size_t>(dim.cols), 0.0);
      for (const std::string& r : rows) {
        std::vector<double> v = rowVector(situation, r, colPart, dim);
        for (std::size_t j = 0; j < sum.size(); ++j) sum[j] += v[j];
      }
      repeat(sum);
    } else {
      for (std::size_t i = 0; i < rows.size() && i < m.size(); ++i) m[i] = rowVector(situation, rows[i], colPart, dim);
    }
    return m;
  }
  // "si": the listed rows in the listed order.
  for (std::size_t i = 0; i < rowPart.codes.size() && i < m.size(); ++i) {
    m[i] = rowVector(situation, rowPart.codes[i], colPart, dim);
  }
  return m;
}

Matrix FormulaSemantics::READRDCOL1(const std::string& situation, const Part& rowPart, const Parts& colParts,
                                    const Dimensions& dim) {
  // Column parts combine strictly left to right. With cells 4, 1 and 2 in columns 1, 2 and 3, "1 +
  // 2 * 3" gives (4 + 1) * 2 = 10. A missing operator counts as "+".
  if (colParts.parts.empty()) return Filled(dim, 0.0);
  Matrix m = READRDCOL0(situation, rowPart, colParts.parts[0], dim);
  for (std::size_t i = 1; i < colParts.parts.size(); ++i) {
    const char op = i - 1 < colParts.ops.size() ? colParts.ops[i - 1] : '+';
    Combine(m, READRDCOL0(situation, rowPart, colParts.parts[i], dim), op);
  }
  return m;
}

Matrix FormulaSemantics::cellTerm(const Term& term, const Dimensions& dim) {
  // A term that never received rows contributes zeros.
  if (term.rows.parts.empty()) return Filled(dim, 0.0);
  // No precedence inside a term: row parts combine left to right.
  Matrix m = READRDCOL1(term.situation, term.rows.parts[0], term.cols, dim);
  for (std::size_t i = 1; i < term.rows.parts.size(); ++i) {
    const char op = i - 1 < term.rows.ops.size() ? term.rows.ops[i - 1] : '+';
    Combine(m, READRDCOL1(term.situation, term.rows.parts[i], term.cols, dim), op);
  }
  return m;
}

Matrix FormulaSemantics::EVALEXPR_0(const Dimensions& dim) {
  std::vector<Matrix> operands;
  for (const Term& t : terms_) {
    if (t.isNumber) {
      // Stays 0 when the text is not a plain number, since ParseCellNumber leaves it untouched on
      // failure.
      double v = 0;
      ParseCellNumber(t.number, &v);
      operands.push_back(Filled(dim, v));
    } else {
      operands.push_back(cellTerm(t, dim));
    }
  }
  // Has to come before the resize below, where size() - 1 on an empty list would wrap to a huge
  // number.
  if (operands.empty()) return Filled(dim, 0.0);
  std::vector<char> ops = termOps_;
  // Leaves exactly one operator between neighbouring operands, so operands[i + 1] exists in both
  // loops. Surplus operators are dropped and missing ones become "+".
  ops.resize(operands.size() - 1, '+');
  // "*" and "/" first, left to right, each replacing its two operands.
  for (std::size_t i = 0; i < ops.size();) {
    if (ops[i] == '*' || ops[i] == '/') {
      Combine(operands[i], operands[i + 1], ops[i]);
      operands.erase(operands.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  Matrix m = std::move(operands[0]);
  for (std::size_t i = 0; i < ops.size(); ++i) Combine(m, operands[i + 1], ops[i]);
  return m;
}

// ---------------------------------------------------------------------------
// State read back and services
// ---------------------------------------------------------------------------

Value FormulaSemantics::resultMatrix() const {
  // One inner array per matrix row. Before P_SST has run for a formula the outer array is empty.
  ValueVector rows;
  for (const auto& r : result_) {
    ValueVector row;
    for (double x : r) row.push_back(Value::number(x));
    rows.push_back(Value::array(std::move(row)));
  }
  return Value::array(std::move(rows));
}

Value FormulaSemantics::termList() const {
  // Terms and operators alternate. A number is a one-element array, while a cell term has three:
  // situation, row parts and column parts. Readers can tell them apart by length.
  ValueVector out;
  for (std::size_t i = 0; i < terms_.size(); ++i) {
    if (i > 0 && i - 1 < termOps_.size()) out.push_back(Value::text(std::string(1, termOps_[i - 1])));
    const Term& t = terms_[i];
    if (t.isNumber) {
      out.push_back(Value::array({Value::text(t.number)}));
    } else {
      out.push_back(Value::array({Value::text(t.situation), PartsValue(t.rows), PartsValue(t.cols)}));
    }
  }
  return Value::array(std::move(out));
}

int FormulaSemantics::errorFlag() const {
  rt::xpr::VarCell c = rt::xpr::findVariable(vars::kXbError);
  // A missing or non-numeric variable reads as 0.
  return c && c->isNumber() ? rt::xpr::toInt(c->num()) : 0;
}

std::vector<ErrorPair> FormulaSemantics::errorPairs() const {
  std::vector<ErrorPair> out;
  rt::xpr::VarCell c = rt::xpr::findVariable(vars::kErr);
  if (!c || !c->isArray()) return out;
  for (const Value& v : *c->arr()) {
    ErrorPair p;
    // Elements that do not have the shape of an error pair are skipped.
    if (PairFromBreakValue(v, p)) out.push_back(std::move(p));
  }
  return out;
}

void FormulaSemantics::listErrors(const std::vector<ErrorPair>& pairs, std::string_view formula) {
  // An installed sink takes over completely: nothing is added to listed_ and the computation flag
  // is not set here.
  if (sink_) {
    sink_(pairs, formula);
    return;
  }
  for (const ErrorPair& p : pairs) {
    listed_.push_back({p, std::string(formula)});
    SetComputationFlag(1);
  }
}

SemanticActions::HostResult FormulaSemantics::evalHostExpression(std::string_view text) {
  rt::xpr::Expression e;
  try {
    // A text that does not compile is reported through the result's first member. The evaluation
    // stands outside the try, so errors raised while running reach the caller.
    e = rt::xpr::Expression::compile(text);
  } catch (const rt::xpr::Error&) {
    return {true, {}};
  }
  return {false, e.eval()};
}

std::vector<std::string> FormulaSemantics::rowCodesInRange(std::string_view situation, std::string_view low,
                                                           std::string_view high) {
  return RowCodesBetween(situation, low, high);
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

FormulaSemantics& DefaultFormulaSemantics() {
  // Created on first use and kept for the whole run. Script calls depend on this, since each one
  // adds to the state left by the one before.
  static FormulaSemantics instance;
  return instance;
}

namespace {

// An argument that is neither text nor number falls back to the named variable, so a script may
// leave it out and use the current situation, row or column.
std::string TextArgOr(rt::xpr::Args& args, int argNo, std::string_view variable) {
  const Value& v = args[argNo];
  if (v.isText()) return v.str();
  if (v.isNumber()) return WholeText(v.num());
  return VariableText(variable);
}

Value FnCit(rt::xpr::Args& args) {
  const std::string sit = TextArgOr(args, 1, vars::kXbSit);
  const std::string row = TextArgOr(args, 2, vars::kXbRind);
  const std::string col = rt::xpr::trimBoth(TextArgOr(args, 3, vars::kXbCol));
  std::vector<int> statuses;
  auto appendStatuses = [&] {
    // Statuses are appended to the script's own array when the fourth argument is one; otherwise
    // they are dropped.
    const Value& err = args[4];
    if (!err.isArray()) return;
    for (int s : statuses) err.arr()->push_back(Value::number(s));
  };
  try {
    const double v = CIT(sit, row, col, &statuses);
    appendStatuses();
    return Value::number(v);
  } catch (const rt::xpr::Break&) {
    // The row-not-found status reaches the script's array before the Break travels on.
    appendStatuses();
    throw;
  }
}

Value FnTavtgrCont(rt::xpr::Args& args) { return Value::number(TAVTGR_CONT(args.text(1), args.text(2)), 2); }

Value FnDacatest(rt::xpr::Args& args) {
  return Value::logical(DACATEST(args.number(1), args.text(2), args.number(3)));
}

// Unlike TextArgOr there is no variable to fall back on, so a missing argument becomes an empty
// text.
std::string ArgText(rt::xpr::Args& args, int argNo) {
  const Value& v = args[argNo];
  if (v.isText()) return v.str();
  if (v.isNumber()) return WholeText(v.num());
  return {};
}

// Wraps an action as a script function on the shared instance. The actions return nothing, so the
// script gets an empty text.
#define YTAV_ACTION0(NAME) \
  Value Fn##NAME(rt::xpr::Args&) { DefaultFormulaSemantics().NAME(); return Value::text(""); }
#define YTAV_ACTION1(NAME) \
  Value Fn##NAME(rt::xpr::Args& a) { DefaultFormulaSemantics().NAME(ArgText(a, 1)); return Value::text(""); }
YTAV_ACTION0(BEG_PROG)
YTAV_ACTION1(P_CNT)
YTAV_ACTION1(P_CTOP)
YTAV_ACTION1(P_SCT)
YTAV_ACTION0(P_SCTR)
YTAV_ACTION1(P_NR)
YTAV_ACTION1(P_ST)
YTAV_ACTION1(P_RC)
YTAV_ACTION0(P_TP_EE)
YTAV_ACTION1(P_TP_SI)
YTAV_ACTION1(P_VSI)
YTAV_ACTION0(P_VSI_EE)
YTAV_ACTION0(P_COLE_EE)
YTAV_ACTION1(P_COLE)
YTAV_ACTION0(P_EP)
YTAV_ACTION0(P_RCV0)
YTAV_ACTION0(P_CEPP)
YTAV_ACTION0(P_SST)
#undef YTAV_ACTION0
#undef YTAV_ACTION1

Value FnP_RUL(rt::xpr::Args& a) {
  DefaultFormulaSemantics().P_RUL(ArgText(a, 1), ArgText(a, 2), ArgText(a, 3));
  return Value::text("");
}
Value FnP_DACA(rt::xpr::Args& a) {
  // An omitted threshold counts as 0.
  DefaultFormulaSemantics().P_DACA(ArgText(a, 1), a.numberOr(2, 0));
  return Value::text("");
}
Value FnP_TP_LR(rt::xpr::Args& a) {
  DefaultFormulaSemantics().P_TP_LR(ArgText(a, 1), ArgText(a, 2));
  return Value::text("");
}
Value FnP_STOP(rt::xpr::Args& a) {
  // The second argument is a filler, as P_STOP ignores it.
  DefaultFormulaSemantics().P_STOP(ArgText(a, 1), 0);
  return Value::text("");
}

// Scripts reach the actions by these names, so an action missing here cannot be called from a
// script through this table.
constexpr rt::xpr::FunctionEntry kSemanticsFunctions[] = {
    {"CIT", FnCit},           {"TAVTGR_CONT", FnTavtgrCont}, {"DACATEST", FnDacatest},
    {"BEG_PROG", FnBEG_PROG}, {"P_CNT", FnP_CNT},             {"P_CTOP", FnP_CTOP},
    {"P_SCT", FnP_SCT},       {"P_RUL", FnP_RUL},             {"P_SCTR", FnP_SCTR},
    {"P_DACA", FnP_DACA},     {"P_NR", FnP_NR},               {"P_ST", FnP_ST},
    {"P_RC", FnP_RC},         {"P_TP_EE", FnP_TP_EE},         {"P_TP_LR", FnP_TP_LR},
    {"P_TP_SI", FnP_TP_SI},   {"P_VSI", FnP_VSI},             {"P_VSI_EE", FnP_VSI_EE},
    {"P_COLE_EE", FnP_COLE_EE}, {"P_COLE", FnP_COLE},         {"P_EP", FnP_EP},
    {"P_RCV0", FnP_RCV0},     {"P_STOP", FnP_STOP},           {"P_CEPP", FnP_CEPP},
    {"P_SST", FnP_SST},
};

}  // namespace

void RegisterFormulaSemantics() {
  rt::xpr::registerFunctions(kSemanticsFunctions);
  // Actions installed earlier are left in place. The script functions above still work on the
  // default instance in that case.
  if (!InstalledSemanticActions()) InstallSemanticActions(&DefaultFormulaSemantics());
}

}  // namespace app
