#include "app/compute/extrag.hpp"

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <set>

#include "app/compute/compute_int.hpp"
#include "app/compute/corerr.hpp"
#include "app/compute/openfdb.hpp"
#include "app/formula/contop.hpp"
#include "app/formula/tavcmp.hpp"
#include "app/formula/tavtgr.hpp"
#include "app/shell/drdblib.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "tables/xaccesb.hpp"
#include "entry/fscroll.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/transform.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/xparam.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/records.hpp"
#include "ui/screen.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"
#include "app/formula/varnames.hpp"

namespace app {

namespace dbf = rt::dbf;
using rt::xpr::ValueVector;
using namespace app::compute;

namespace {

constexpr int kCodeWidth = 4;
constexpr const char* kCrLf = "\r\n";

void putText(dbf::Table& t, const std::string& name, std::string_view text) {
  int pos = t.fieldPos(name);
  if (pos > 0) dbf::retryOrRaise([&] { return t.putString(pos, text); }, 0, name);
}
std::string columnField(int n) { return "C" + DRDB_FLDNAME(n); }

void warningMessage(const std::string& text) { ui::showMessage(ui::kLevelWarning, text, Value::number(0)); }

// SET DELETED for a stretch.
class DeletedVisible {
 public:
  explicit DeletedVisible(bool visible) : prev_(startup::areas().settings().deleted) {
    startup::areas().settings().deleted = !visible;
  }
  ~DeletedVisible() { startup::areas().settings().deleted = prev_; }

 private:
  bool prev_;
};

// The cached unit factor: keyed by the situation code and its factor text,
// so an edited factor is evaluated again.
struct FactorCache {
  bool valid = false;
  std::string sit, text;
  double factor = 1;
};
FactorCache& factorCache() {
  static FactorCache c;
  return c;
}

// The current sitb record's code and factor text ("" when none).
std::string currentSit() {
  dbf::Table* s = table("sitb");
  return s && !s->eof() ? s->fieldText("COD") : "";
}
std::string currentFactorText() {
  dbf::Table* s = table("sitb");
  return s && !s->eof() ? trimBoth(s->fieldText("UM_FCT")) : "";
}

double unitFactor(const std::string& sit, const std::string& text) {
  FactorCache& c = factorCache();
  if (!c.valid || c.sit != sit || c.text != text) {
    Value v = rt::xpr::evaluateText(text);
    c.factor = v.isNumber() ? v.num() : 1;
    c.sit = sit;
    c.text = text;
    c.valid = true;
  }
  return c.factor;
}

}  // namespace

namespace {
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kApp, "app/compute/extrag", resetUnitFactor);
}  // namespace

void resetUnitFactor() { factorCache() = {}; }

// ===================================================================== formatting
std::string B_IPICTURE(char type) {
  switch (type) {
    case 'C': return "@!";
    case 'M': return std::string(20, 'X');
    case 'N': return "999999999999.99";
    case 'D': return "@D";
    default: return "";
  }
}

std::string B_BPICTURE(const TitleColumn& cell) {
  const std::string& kind = cell.kind;
  const int width = cell.width;
  const int dec = cell.decimals;
  if (kind == "C") return std::string(static_cast<size_t>(std::max(width, 0)), '!');
  if (kind == "T") return std::string(static_cast<size_t>(std::max(width, 0)), 'X');
  if (kind == "D") return "@D";
  if (kind == "N") {
    if (width <= 0) return "";
    std::string p(static_cast<size_t>(width), '9');
    if (dec > 0 && dec < width) p[static_cast<size_t>(width - dec - 1)] = '.';
    else if (dec >= width) p = "." + std::string(static_cast<size_t>(width - 1), '9');
    return p;
  }
  return "";
}

Value B_IMPLVAL(const TitleColumn& cell) {
  const std::string& kind = cell.kind;
  if (kind == "C" || kind == "T") return Value::text("");
  if (kind == "D") return Value::date(rt::xpr::kEmptyDate);
  if (kind == "N") return Value::number(0);
  return {};
}

std::string B_TRANSFORM(const Value& value, const std::string* pictureIn, bool applyFactor, std::string* mark) {
  const std::string picture = pictureIn ? *pictureIn : B_IPICTURE(value.typeLetter());
  if (value.isNumber()) {
    double n = value.num();
    const std::string factorText = currentFactorText();
    if (!factorText.empty() && applyFactor) n *= unitFactor(currentSit(), factorText);
    std::string text = rt::xpr::transform(Value::number(n), picture);
    if (!factorText.empty() && mark) {
      double shown = 0;
      ParseCellNumber(trimBoth(text), &shown);
      *mark = shown > n ? "+1" : shown < n ? "-1" : " 0";
    }
    return text;
  }
  if (value.isLogical()) return " ";
  return rt::xpr::transform(value, picture);
}

Value B_1TRANSFORM(const std::string& text, const TitleColumn& cell) {
  const std::string& kind = cell.kind;
  const size_t width = static_cast<size_t>(std::max(cell.width, 0));
  if (kind == "C" || kind == "T") return Value::text(text.substr(0, std::min(width, text.size())));
  if (kind == "D") return Value::date(rt::xpr::dateFromText(trimBoth(text)));
  if (kind == "N") {
    double v = 0;
    ParseCellNumber(trimBoth(text), &v);
    return Value::number(v);
  }
  return Value::text(text);
}

Value B_TRANSFVAL(const Value& value, const TitleColumn& cell) {
  const std::string& kind = cell.kind;
  const size_t width = static_cast<size_t>(std::max(cell.width, 0));
  auto rightIn = [&](std::string s) {
    if (s.size() >= width) return s.substr(0, width);
    return std::string(width - s.size(), ' ') + s;
  };
  if (value.isText()) {
    if (kind == "C") {
      std::string s = value.str();
      for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return Value::text(pad(s, width));
    }
    if (kind == "T") return Value::text(pad(value.str(), width));
    if (kind == "N") {
      double v = 0;
      ParseCellNumber(trimBoth(value.str()), &v);
      return Value::number(v);
    }
    if (kind == "D") return Value::date(rt::xpr::dateFromText(trimBoth(value.str())));
  } else if (value.isNumber()) {
    if (kind == "C" || kind == "T") return Value::text(rightIn(trimBoth(rt::xpr::transform(value, ""))));
    if (kind == "N") return value;
    if (kind == "D") return Value::date(rt::xpr::kEmptyDate);
  } else if (value.isDate()) {
    if (kind == "C" || kind == "T") return Value::text(pad(rt::xpr::dateToText(value.julian()), width));
    if (kind == "N") return Value::number(0);
    if (kind == "D") return value;
  }
  if (kind == "C" || kind == "T") return Value::text(std::string(width, ' '));
  if (kind == "N") return Value::number(0);
  if (kind == "D") return Value::date(rt::xpr::kEmptyDate);
  return {};
}

// ===================================================================== records
namespace {

std::string rowKey(dbf::Table& rndb) { return rndb.fieldText("CODS") + rndb.fieldText("CODR"); }

// The situation's records of code codr in natural order (deleted ones too),
// read once per run on the first miss of the index: a record whose write
// was interrupted before its key reached the index is found here.
const std::vector<std::uint32_t>& naturalRecords(dbf::Table& rndb, AddSkipState& state, const std::string& sit,
                                                 const std::string& codr) {
  if (!state.looked) {
    state.looked = true;
    DeletedVisible visible(true);
    const int order = rndb.order();
    const std::string s = pad(sit, kCodeWidth);
    rndb.setOrder(0);
    rndb.clearStatus();
    for (rndb.goTop(); !rndb.eof() && rndb.status().ok(); rndb.skip(1))
      if (rndb.fieldText("CODS") == s) state.natural[rndb.fieldText("CODR")].push_back(rndb.recNo());
    rndb.setOrder(order);
  }
  static const std::vector<std::uint32_t> kNone;
  auto it = state.natural.find(pad(codr, kCodeWidth));
  return it == state.natural.end() ? kNone : it->second;
}

// The situation's record of row codr that no row has taken in this run: by
// its key (deleted ones too), else in natural order. 0 when it has none.
std::uint32_t existingRow(dbf::Table& rndb, AddSkipState& state, const std::string& sit, const std::string& codr) {
  DeletedVisible visible(true);
  const std::string key = pad(sit, kCodeWidth) + pad(codr, kCodeWidth);
  rndb.setOrder(1);
  rndb.clearStatus();
  rndb.seek(key, false);
  for (; rndb.found() && !rndb.eof() && rndb.status().ok() && rowKey(rndb) == key; rndb.skip(1))
    if (!state.taken.count(rndb.recNo())) return rndb.recNo();
  rndb.clearStatus();  // a damaged index: the natural order still knows
  for (std::uint32_t rec : naturalRecords(rndb, state, sit, codr))
    if (!state.taken.count(rec)) {
      state.keyless = true;
      return rec;
    }
  return 0;
}

// The next deleted record of the situation, in key order, whose code no
// row of the situation has.
std::uint32_t spareRow(dbf::Table& rndb, AddSkipState& state, const std::string& sit) {
  if (!state.listed) {
    state.listed = true;
    DeletedVisible visible(true);
    const std::string s = pad(sit, kCodeWidth);
    rndb.setOrder(1);
    rndb.clearStatus();
    rndb.seek(s, false);
    for (; rndb.found() && !rndb.eof() && rndb.status().ok() && rndb.fieldText("CODS") == s; rndb.skip(1))
      if (rndb.deleted() && !state.rowCodes.count(rndb.fieldText("CODR"))) state.spare.push_back(rndb.recNo());
    rndb.clearStatus();
  }
  while (state.nextSpare < state.spare.size()) {
    std::uint32_t rec = state.spare[state.nextSpare++];
    if (!state.taken.count(rec)) return rec;
  }
  return 0;
}

}  // namespace

bool X_FADDSKIP(dbf::Table& rndb, AddSkipState& state, const std::string& sit, const std::string& codr) {
  std::uint32_t rec = existingRow(rndb, state, sit, codr);
  if (rec == 0) rec = spareRow(rndb, state, sit);
  if (rec != 0) {
    DeletedVisible visible(true);
    rndb.goTo(rec);
    dbf::retryOrRaise([&] { return rndb.recall(); }, 0, "RECALL");
    for (int pos = 1; pos <= rndb.fieldCount(); ++pos)
      dbf::retryOrRaise(
          [&] { return rndb.field(pos).type == 'N' ? rndb.putNumber(pos, 0) : rndb.putString(pos, ""); }, 0,
          rndb.field(pos).name);
  } else {
    AreaKeeper keep;
    startup::areas().select("rndb");
    if (!startup::Y_ADDREC()) return false;
    rec = rndb.recNo();
  }
  state.taken.insert(rec);
  state.rowRec[pad(codr, kCodeWidth)] = rec;
  return true;
}

namespace {

// The record of row codr of sit (never a deleted one): by its key; when the
// index misses it, the record pass 1 gave the row, else the natural order.
bool findRow(dbf::Table& rndb, AddSkipState& state, const std::string& sit, const std::string& codr) {
  const std::string key = pad(sit, kCodeWidth) + pad(codr, kCodeWidth);
  rndb.setOrder(1);
  rndb.clearStatus();
  rndb.seek(key, false);
  while (rndb.found() && !rndb.eof() && rndb.deleted()) {
    rndb.skip(1);
    if (rndb.eof() || rowKey(rndb) != key) break;
  }
  if (rndb.found() && !rndb.eof() && !rndb.deleted() && rowKey(rndb) == key) return true;
  rndb.clearStatus();
  std::vector<std::uint32_t> candidates;
  auto given = state.rowRec.find(pad(codr, kCodeWidth));
  if (given != state.rowRec.end()) candidates.push_back(given->second);
  for (std::uint32_t rec : naturalRecords(rndb, state, sit, codr)) candidates.push_back(rec);
  for (std::uint32_t rec : candidates) {
    rndb.goTo(rec);
    if (!rndb.eof() && !rndb.deleted() && rowKey(rndb) == key) {
      state.keyless = true;
      return true;
    }
  }
  return false;
}

// After pass 1: records of the situation the natural order showed that no
// row took (a second row an interrupted write left) are deleted, as the
// index would have had them deleted before the run.
void dropUntaken(dbf::Table& rndb, AddSkipState& state) {
  for (const auto& [codr, recs] : state.natural)
    for (std::uint32_t rec : recs) {
      if (state.taken.count(rec)) continue;
      rndb.goTo(rec);
      if (!rndb.eof() && !rndb.deleted()) dbf::retryOrRaise([&] { return rndb.deleteRecord(); }, 0, "DELETE");
    }
}

constexpr int kTitleSlot = 8;

std::string centredIn(const std::string& s, int width) {
  std::string t = s.substr(0, std::min<size_t>(s.size(), static_cast<size_t>(width)));
  t.insert(0, static_cast<size_t>((width - static_cast<int>(t.size())) / 2), ' ');
  t.resize(static_cast<size_t>(width), ' ');
  return t;
}

// The progress window of an operation.
class Progress {
 public:
  Progress(const std::string& title, const char* palette) {
    window_ = ui::newWindow(Value::text("O"), Value::number(6), Value::number(9), Value::number(16), Value::number(70),
                            Value::text(title), Value::text(palette), {}, {}, {});
    ui::begWindow(window_, {});
    open_ = true;
  }
  ~Progress() { close(); }
  void close() {
    if (open_) ui::endWindow(window_, {});
    open_ = false;
  }
  void line(int row, const std::string& text) {
    rt::term::console().writeText(ui::originRow() + row, ui::originCol() + 1, text);
  }
  void blank(int row) { line(row, std::string(58, ' ')); }
  // A new title on the window's title row (two rows above the client
  // area), centred over the client width, in the title colour.
  void title(const std::string& text) {
    const int row = ui::originRow() - 2;
    const int col = ui::originCol();
    const int width = rt::xpr::toInt(ui::elNum(window_, ui::kWRight)) - col - 1;
    rt::term::console().writeText(row, col, centredIn(text, std::max(width, 1)), ui::slotAttr(kTitleSlot));
  }

 private:
  Value window_;
  bool open_ = false;
};

// Ends a computation early. A failure says whether trying again may help:
// not when the set-up itself is wrong (a missing database, a title row
// without its first column), which only a change of the set-up mends.
struct Interrupted {};
struct Failed {
  bool mayPass = true;
};

enum class PassKind { kExtraction, kCalculation };

// The cells of a run that hold their final value: (row code, column).
using FinishedCells = std::set<std::pair<std::string, int>>;

struct PassOptions {
  PassKind kind = PassKind::kExtraction;
  bool keepManual = false;  // "R": cells typed "M" keep their hand-entered value
  int limit = 10;
  FinishedCells* finished = nullptr;  // filled when given
};

// One evaluation of a cell; the text and rounding mark to store.
struct CellResult {
  std::string text;
  std::string mark = " 0";
};

CellResult evaluateCell(const DataCell& cell, const std::string& picture, const Value& implicit, bool extraction) {
  CellResult r;
  const Value& formula = cell.formula;
  if (formula.isNil()) {
    r.text = B_TRANSFORM(implicit, &picture, extraction, &r.mark);
  } else if (formula.isBlock()) {
    const std::string& source = cell.source;
    Value result;
    try {
      result = rt::xpr::evalBlock(formula);
      Value flag = variable(vars::kXbError);
      if (flag.isNumber() && flag.num() != 0) {
        std::vector<ErrorPair> pairs;
        Value err = variable(vars::kErr);
        if (err.isArray())
          for (const Value& v : *err.arr()) {
            ErrorPair p;
            if (PairFromBreakValue(v, p)) pairs.push_back(p);
          }
        listComputationErrors(pairs, source);
      }
    } catch (const rt::xpr::Break& b) {
      ErrorPair p;
      if (!PairFromBreakValue(b.value(), p)) throw;
      listComputationErrors({p}, source);
      result = {};
    }
    r.text = B_TRANSFORM(result.isNil() ? implicit : result, &picture, extraction, &r.mark);
  } else {
    Value v = CALCEXPR(formula.isText() ? formula.str() : "", "st", DefaultFormulaSemantics());
    r.text = B_TRANSFORM(v, &picture, extraction, &r.mark);
  }
  return r;
}

// The passes over one situation. Throws Interrupted or Failed; stops the
// program through Y_END when an extraction misses a record it wrote.
void runPasses(const std::string& sit, const PassOptions& opt, Progress& progress) {
  dbf::Table* rndb = table("rndb");
  if (!rndb) throw Failed{};
  // The rows as loaded when the operation starts, whatever a cell loads meanwhile.
  const std::shared_ptr<const SitStructure> sitStr = loadedSitStr();
  const std::vector<SitRow>& rows = sitStr->rows;
  const bool extraction = opt.kind == PassKind::kExtraction;
  const int maxPasses = extraction ? opt.limit + 1 : opt.limit;
  AddSkipState addState;
  const GroupPeriods periods = currentGroupPeriods();
  for (const SitRow& row : rows) addState.rowCodes.insert(pad(row.codr, kCodeWidth));
  CellErrorList cellErrors(sit);
  bool changed = true;
  for (int pass = 1; changed && pass <= maxPasses; ++pass) {
    changed = extraction && pass == 1;
    RecheckAccountFiles();  // a pass sees the accounting files as they are when it starts
    if (extraction && pass >= 2) progress.title("CALCUL / " + std::to_string(pass - 1));
    if (!extraction && pass >= 2) progress.title("CALCUL / " + std::to_string(pass));
    for (int col = 1; col <= kSitColumns; ++col) {
      bool active = false;
      std::string picture;
      Value implicit;
      const std::string colText = std::to_string(col);
      for (const SitRow& row : rows) {
        const std::string& codr = row.codr;
        setVariable(vars::kXbRind, Value::text(trimBoth(codr)));
        setVariable(vars::kXbCol, Value::text(colText));
        setVariable(vars::kXbSit, Value::text(sit));
        setVariable("ICOL", Value::text(colText));
        if (ui::yInkey(std::nullopt) == rt::term::key::kEsc) throw Interrupted{};
        if (row.isTitle()) {
          cellErrors.cell(codr, col);  // an opening that fails is listed under the title row
          const TitleColumn& title = row.title(col);
          if (title.title.empty()) {
            active = false;
            // A title row without its first column cannot get records for
            // its data rows, so the later columns would find none.
            if (col == 1)
              for (int n = 2; n <= kSitColumns; ++n)
                if (!row.title(n).title.empty()) {
                  listComputationErrors({{kErrOpening, "Rindul de titlu " + trimBoth(codr) +
                                                           " nu are titlu in coloana 1 !"}},
                                        "");
                  throw Failed{false};
                }
            continue;
          }
          active = true;
          picture = B_BPICTURE(title);
          implicit = B_IMPLVAL(title);
          if (!OPEN_FDB(periods, title.period, false, nullptr)) throw Failed{lastOpeningMayPass()};
          continue;
        }
        if (!row.isData() || !active) continue;
        const DataCell& cell = row.cell(col);
        const bool derived = cell.prim == "1";
        if ((!extraction || pass >= 2) && !derived) continue;
        if (!extraction && opt.keepManual && cell.tr == "M") continue;
        if (extraction && pass == 1 && col == 1) {
          if (!X_FADDSKIP(*rndb, addState, sit, codr)) throw Failed{};
          putText(*rndb, "CODS", sit);
          putText(*rndb, "CODR", codr);
        } else if (!findRow(*rndb, addState, sit, codr)) {
          if (extraction) startup::fatal(1, "Eroare la extragere. Reindexati si reluati !");
          errorMessage("Eroare la calcul. Reindexati si reluati !");
          throw Failed{};
        }
        progress.blank(2);
        progress.blank(3);
        progress.line(2, "Rind:     " + codr);
        progress.line(3, "Coloana:  " + colText);
        Value count = variable("I_ERR");
        progress.line(5, std::string(extraction ? "Nr. erori de extragere: " : "Nr. erori de calcul: ") +
                             std::to_string(count.isNumber() ? rt::xpr::toInt(count.num()) : 0));
        setVariable(vars::kXbError, Value::number(0));
        setVariable(vars::kErr, Value::array());
        const std::string field = columnField(col);
        std::string text;
        const bool evaluate = extraction ? (pass == 1 ? !derived : derived) : true;
        if (evaluate) {
          cellErrors.cell(codr, col);
          CellResult res = evaluateCell(cell, picture, implicit, !derived);
          text = res.text;
          std::string rot = pad(rndb->fieldText("ROT"), 30);
          std::string mark = res.mark.size() < 2 ? std::string(2 - res.mark.size(), ' ') + res.mark : res.mark;
          rot.replace(static_cast<size_t>(2 * col - 2), 2, mark.substr(0, 2));
          putText(*rndb, "ROT", rot);
          if ((!extraction || pass >= 2) && trimBoth(text) != trimBoth(rndb->fieldText(field))) changed = true;
          if (opt.finished && (pass >= 2 || !derived)) opt.finished->insert({codr, col});
        } else {
          text = B_TRANSFORM(implicit, &picture, false, nullptr);
        }
        putText(*rndb, field, text);
        std::string tr = pad(rndb->fieldText("TR"), kSitColumns);
        Value flag = variable(vars::kXbError);
        const std::string& own = cell.tr;
        tr[static_cast<size_t>(col - 1)] = flag.isNumber() && flag.num() != 0 ? '?' : (own.empty() ? ' ' : own[0]);
        putText(*rndb, "TR", tr);
      }
    }
    if (extraction && pass == 1) dropUntaken(*rndb, addState);
  }
}

// Runs the passes with the operation's state and the error sink in place.
struct ComputationScope {
  rt::xpr::PrivateScope scope;
  ComputationScope() {
    for (const char* name : {"FIL_CONT", "FIL_CBAL", "FIL_ACM"}) scope.declare(name);
    scope.declare(vars::kErr, Value::array());
    scope.declare("ICOL", Value::text(""));
    DefaultFormulaSemantics().setErrorListSink(
        [](const std::vector<ErrorPair>& pairs, std::string_view formula) { listComputationErrors(pairs, formula); });
  }
  ~ComputationScope() {
    DefaultFormulaSemantics().setErrorListSink({});
    closePeriodTables(startup::areas());
  }
};

std::string situationName() {
  dbf::Table* s = table("sitb");
  return s && !s->eof() ? s->fieldText("DENUM") : "";
}

}  // namespace

std::optional<int> passLimit(const char* section) {
  auto list = std::make_shared<ValueVector>();
  list->push_back(Value::array({Value::text("NR_PASI_CALCUL"), Value::number(10)}));
  if (!startup::readParamSection(section, list)) return std::nullopt;
  const Value* v = startup::findEntry(list, "NR_PASI_CALCUL");
  if (!v || !v->isNumber() || v->num() < 0) return 10;
  return rt::xpr::toInt(v->num());
}

namespace {

Progress* currentProgress = nullptr;
// Where the message of a failed extraction waits while its list is shown.
std::string* deferredFailure = nullptr;

}  // namespace

namespace {

// After a run that failed or was interrupted: every cell of a column in use
// that the run left without its value (never reached, or a derived cell
// still holding the placeholder of the first pass) is marked "?", so a half
// computed situation never shows or prints as good figures.
void markUnfinished(const std::string& sit, const FinishedCells& finished) {
  dbf::Table* rndb = table("rndb");
  const std::shared_ptr<const SitStructure> sitStr = loadedSitStr();
  if (!rndb) return;
  std::array<bool, kSitColumns + 1> active{};
  AddSkipState look;  // rows the index misses are looked up in natural order
  for (const SitRow& row : sitStr->rows) {
    const std::string& codr = row.codr;
    if (row.isTitle()) {
      for (int col = 1; col <= kSitColumns; ++col) active[static_cast<size_t>(col)] = !row.title(col).title.empty();
      continue;
    }
    if (!row.isData() || !findRow(*rndb, look, sit, codr)) continue;
    std::string tr = pad(rndb->fieldText("TR"), kSitColumns);
    const std::string before = tr;
    for (int col = 1; col <= kSitColumns; ++col)
      if (active[static_cast<size_t>(col)] && !finished.contains({codr, col})) tr[static_cast<size_t>(col - 1)] = '?';
    if (tr != before) putText(*rndb, "TR", tr);
  }
}

}  // namespace

bool EXTRAGERE(bool* interrupted) {
  *interrupted = false;
  const std::string sit = currentSit();
  ComputationScope computation;
  setVariable(vars::kXbSit, Value::text(sit));
  setVariable(vars::kXbError, Value::number(0));
  std::unique_ptr<Progress> own;
  if (!currentProgress) own = std::make_unique<Progress>("EXTRAGERE", "HWP_NEXT");
  Progress& progress = currentProgress ? *currentProgress : *own;
  bool ok = false;
  FinishedCells finished;
  std::string failure;
  try {
    std::optional<int> limit = passLimit("TAVRIN");
    if (!limit) throw Failed{};
    progress.line(1, "Situatie: " + sit + " --> " + situationName().substr(0, 38));
    progress.line(2, pad("Rind:", 58));
    progress.line(3, "Coloana:  ");
    PassOptions opt;
    opt.limit = *limit;
    opt.finished = &finished;
    runPasses(sit, opt, progress);
    ok = true;
  } catch (const Interrupted&) {
    *interrupted = true;
    warningMessage("Extragere abandonata. Reluati !");
  } catch (const Failed& f) {
    failure = f.mayPass ? "Extragere nereusita. Reluati !" : "Extragere nereusita !";
  } catch (const rt::xpr::Error& e) {
    // The reason goes into the list, which the user sees first.
    listComputationErrors({{kErrOpening, e.what()}}, "");
    failure = "Extragere nereusita. Reluati !";
  }
  if (!ok) markUnfinished(sit, finished);
  if (!failure.empty()) {
    Value count = variable("I_ERR");
    progress.line(5, "Nr. erori de extragere: " + std::to_string(count.isNumber() ? rt::xpr::toInt(count.num()) : 0));
    // An operation of the data window or the situations browse shows the
    // list, which names the reason, before this message.
    if (deferredFailure) *deferredFailure = failure;
    else errorMessage(failure);
  }
  // Rows the disk refused are not an extraction done.
  ok = startup::commitAreas() && ok;
  return ok;
}

namespace {

// Deletes the situation's rows (rndb selected and locked).
void deleteRows(dbf::Table& rndb, const std::string& sit) {
  rndb.setOrder(1);
  rndb.seek(sit, false);
  while (rndb.found() && !rndb.eof() && rndb.fieldText("CODS") == sit) {
    if (!rndb.deleted()) dbf::retryOrRaise([&] { return rndb.deleteRecord(); }, 0, "DELETE");
    rndb.skip(1);
  }
  (void)startup::commitAreas();  // a refused write was shown by the error handler
}

// Positions rndb (deleted records visible) on the situation's first record;
// a record found that is not the situation's is a damaged index.
void seekFirst(dbf::Table& rndb, const std::string& sit) {
  DeletedVisible visible(true);
  rndb.setOrder(1);
  rndb.seek(sit, false);
  if (rndb.found() && !rndb.eof() && rndb.fieldText("CODS") != sit)
    startup::fatal(1, "Indecsii fisierului " + startup::slotInfo(startup::slotOf("rndb")).user + " distrusi !");
}

bool confirm(const std::string& title, const char* flags, const char* palette, const std::vector<std::string>& lines) {
  ValueVector text;
  for (const std::string& l : lines) text.push_back(Value::text(l));
  Value w = ui::newOptions(Value::text(flags), {}, {}, Value::text(title), Value::text(palette),
                           Value::array({Value::array(std::move(text)), Value::array({Value::text(" Da "), Value::text(" Nu ")})}),
                           Value::array({Value::number(2)}));
  Value r = ui::popupWindow(w, {});
  return r.isLogical() && r.logical() && rt::xpr::toInt(ui::elNum(ui::el(w, ui::kWParams), ui::kOButton, 0)) == 1;
}

// The tables an operation opens besides rndb's lock: cf and funi when the
// catalogue has the constants table.
struct OperationTables {
  Value save = Value::array();
  bool open(const std::vector<std::string>& aliases) {
    std::vector<std::string> all = aliases;
    if (variable("FIL_CF").isNumber()) {
      all.push_back("cf");
      all.push_back("funi");
    }
    return all.empty() || startup::Y_USEALIAS(all, save.arr());
  }
  ~OperationTables() { startup::Y_CLOSEALIAS({}, save.arr()); }
};

std::string closingLine(bool extraction, bool interrupted) {
  Value count = variable("I_ERR");
  const std::string n = std::to_string(count.isNumber() ? rt::xpr::toInt(count.num()) : 0);
  if (extraction) return interrupted ? "Extragere intrerupta!" : "Numar erori de extragere: " + n;
  return interrupted ? "Calcul intrerupt !" : "Numar erori de calcul: " + n;
}

// Writes the list; shows it when the run found errors or failed (the reason
// of a failure is in the list, not in the one-line message).
void finishList(int kind, const std::string& selection, bool interrupted, bool failed) {
  std::string list = variable("FSTR").isText() ? variable("FSTR").str() : "";
  list += kCrLf + closingLine(kind == 1, interrupted);
  C1_ERRLHEAD(list, selection, kind);
  bool written = writeErrorList(list);
  Value count = variable("I_ERR");
  if (written && !interrupted && (failed || (count.isNumber() && count.num() > 0))) COREXTR_VIZ(kind);
}

// The variables of an operation that writes an error list of `kind`.
struct ListOperation {
  rt::xpr::PrivateScope scope;
  ListOperation(const char* oper, int kind) {
    scope.declare(vars::kXOper, Value::text(oper));
    scope.declare("FSTR", Value::text(""));
    scope.declare("I_ERR", Value::number(0));
    setVariable(vars::kLsterr, Value::number(kind));
  }
};

void releaseRndb(bool locked) {
  if (!locked) return;
  startup::areas().select("rndb");
  startup::Y_UNLOCK();
}

void putOnFirstRow(const std::string& sit) {
  if (dbf::Table* rndb = table("rndb")) {
    rndb->setOrder(1);
    rndb->seek(sit, true);
  }
}

}  // namespace

bool RNDB_EXTRAGERE() {
  AreaKeeper keep;
  ListOperation operation("EXTRAG", 1);
  const std::string sit = currentSit();
  dbf::Table* rndb = table("rndb");
  OperationTables tables;
  bool locked = false;
  bool ok = false;
  if (rndb && tables::accessTest("EXTRAG", "") && startup::areas().select("rndb") && (locked = startup::Y_FILLOCK()) &&
      tables.open({}) &&
      confirm("EXTRAGERE SI CALCUL", "O", "HWP_NEXT",
              {"", "Situatia va fi completata prin:", "  - extragerea datelor din contabilitatile specificate,",
               "  - efectuarea tuturor calculelor definite.", "ATENTIE ! Datele existente in situatie vor fi sterse.",
               "", "Executati ?"})) {
    bool interrupted = false;
    std::string failure;
    {
      Progress progress("EXTRAGERE", "HWP_NEXT");
      currentProgress = &progress;
      deferredFailure = &failure;
      deleteRows(*rndb, sit);
      seekFirst(*rndb, sit);
      ok = EXTRAGERE(&interrupted);
      currentProgress = nullptr;
      deferredFailure = nullptr;
    }
    finishList(1, trimBoth(sit) + " --> " + trimBoth(situationName()), interrupted, !ok);
    if (!failure.empty()) errorMessage(failure);
  }
  releaseRndb(locked);
  putOnFirstRow(sit);
  rt::term::console().clearTypeAhead();
  return ok;
}

bool SEL_EXTRAGERE() {
  AreaKeeper keep;
  ListOperation operation("EXTRAG", 1);
  Value save = Value::array();
  bool ok = false;
  if (!startup::Y_USEALIAS({"rndb", "sitb", "drdb"}, save.arr())) {
    startup::Y_CLOSEALIAS({}, save.arr());
    return false;
  }
  OperationTables tables;
  dbf::Table* rndb = table("rndb");
  dbf::Table* sitb = table("sitb");
  bool locked = false;
  std::string selection;
  std::vector<std::uint32_t> chosen = selectedSituations(variable(vars::kXWfile), &selection);
  if (rndb && sitb && startup::areas().select("rndb") && tables::accessTest("EXTRAG", "") &&
      (locked = startup::Y_FILLOCK()) && tables.open({}) &&
      confirm("EXTRAGERE SI CALCUL SELECTIV", "OW", "WARNING",
              {"", "Situatiile selectate vor fi completate prin:",
               "  - extragerea datelor din contabilitatile specificate,", "  - efectuarea tuturor calculelor definite.",
               "", "ATENTIE ! Datele existente in situatii vor fi sterse.", "", "Executati ?"})) {
    bool interrupted = false;
    std::string failure;
    {
      Progress progress("EXTRAGERE", "HWP_NEXT");
      currentProgress = &progress;
      deferredFailure = &failure;
      std::string golire = "Golire situatii";
      progress.line(2, std::string((59 - golire.size()) / 2, ' ') + golire);
      for (std::uint32_t rec : chosen) {
        sitb->goTo(rec);
        deleteRows(*rndb, sitb->fieldText("COD"));
      }
      ok = true;
      for (std::uint32_t rec : chosen) {
        sitb->goTo(rec);
        const std::string sit = sitb->fieldText("COD");
        seekFirst(*rndb, sit);
        ensureSitStr(sit);
        progress.title("EXTRAGERE");
        if (!EXTRAGERE(&interrupted)) {
          ok = false;
          break;
        }
      }
      currentProgress = nullptr;
      deferredFailure = nullptr;
    }
    finishList(1, selection, interrupted, !ok);
    if (!failure.empty()) errorMessage(failure);
  }
  releaseRndb(locked);
  startup::Y_CLOSEALIAS({}, save.arr());
  rt::term::console().clearTypeAhead();
  return ok;
}

bool RNDB_GOLIRE() {
  AreaKeeper keep;
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOper, Value::text("GOLIRE"));
  const std::string sit = currentSit();
  dbf::Table* rndb = table("rndb");
  if (!rndb || !tables::accessTest("GOLIRE", "")) return true;
  startup::areas().select("rndb");
  if (!startup::Y_FILLOCK()) {
    errorMessage("Golire nereusita");
    return true;
  }
  if (confirm("GOLIRE SITUATIE", "O", "HWP_NEXT",
              {"", "Situatie: " + sit + " --> " + situationName().substr(0, 40), "",
               "ATENTIE! Datele existente in situatie vor fi sterse.", "", "Executati ?"}))
    deleteRows(*rndb, sit);
  startup::areas().select("rndb");
  startup::Y_UNLOCK();
  rt::term::console().clearTypeAhead();
  return true;
}

bool RNDB_RECALCUL(const std::string& modeIn) {
  AreaKeeper keep;
  const std::string mode = trimBoth(modeIn).empty() ? "C" : trimBoth(modeIn);
  ListOperation operation("CALCUL", 2);
  operation.scope.declare(vars::kErr, Value::array());
  const std::string sit = currentSit();
  dbf::Table* rndb = table("rndb");
  bool interrupted = false;
  bool ok = false;
  bool locked = false;
  bool failed = false;
  if (rndb && tables::accessTest("CALCUL", "")) {
    startup::areas().select("rndb");
    locked = startup::Y_FILLOCK();
    if (!locked) {
      errorMessage("Calcul nereusit !");
    } else {
      ComputationScope computation;
      setVariable(vars::kXbSit, Value::text(sit));
      setVariable(vars::kXbError, Value::number(0));
      Progress progress("CALCUL / 1", "*");
      try {
        std::optional<int> limit = passLimit("CALCUL");
        if (!limit) throw Failed{};
        PassOptions opt;
        opt.kind = PassKind::kCalculation;
        opt.keepManual = mode == "R";
        opt.limit = *limit;
        runPasses(sit, opt, progress);
        ok = true;
      } catch (const Interrupted&) {
        interrupted = true;
        warningMessage("Calcul abandonat !");
      } catch (const Failed&) {
        failed = true;
      } catch (const rt::xpr::Error& e) {
        listComputationErrors({{kErrOpening, e.what()}}, "");
        failed = true;
      }
    }
  }
  finishList(2, trimBoth(sit) + " --> " + trimBoth(situationName()), interrupted, locked && !ok);
  // After the list, which names the reason.
  if (failed) errorMessage("Calcul nereusit !");
  dbf::retryOrRaise([] { return startup::areas().commitAll(); }, 0, "COMMIT");
  releaseRndb(locked);
  putOnFirstRow(sit);
  rt::term::console().clearTypeAhead();
  return ok;
}

namespace {

using rt::xpr::Args;

Value fnExtragere(Args& a) {
  bool interrupted = false;
  bool ok = EXTRAGERE(&interrupted);
  if (a.isByRef(1)) a.assign(1, Value::logical(interrupted));
  return Value::logical(ok);
}
Value fnRndbExtragere(Args&) { return Value::logical(RNDB_EXTRAGERE()); }
Value fnSelExtragere(Args&) { return Value::logical(SEL_EXTRAGERE()); }
Value fnGolire(Args&) { return Value::logical(RNDB_GOLIRE()); }
Value fnRecalcul(Args& a) { return Value::logical(RNDB_RECALCUL(a[1].isText() ? a[1].str() : "C")); }
Value fnTransform(Args& a) {
  std::string mark = a[4].isText() ? a[4].str() : " 0";
  std::string picture = a[2].isText() ? a[2].str() : "";
  std::string text = B_TRANSFORM(a[1], a[2].isText() ? &picture : nullptr, a[3].isLogical() && a[3].logical(),
                                 a.isByRef(4) ? &mark : nullptr);
  if (a.isByRef(4)) a.assign(4, Value::text(mark));
  return Value::text(text);
}
Value fnBPicture(Args& a) { return Value::text(B_BPICTURE(titleColumnFrom(a[1]))); }
Value fnIPicture(Args& a) { return Value::text(B_IPICTURE(a[1].isText() && !a[1].str().empty() ? a[1].str()[0] : 'U')); }
Value fnImplVal(Args& a) { return B_IMPLVAL(titleColumnFrom(a[1])); }
Value fn1Transform(Args& a) { return B_1TRANSFORM(a[1].isText() ? a[1].str() : "", titleColumnFrom(a[2])); }
Value fnTransfVal(Args& a) { return B_TRANSFVAL(a[1], titleColumnFrom(a[2])); }

constexpr rt::xpr::FunctionEntry kExtraction[] = {
    {"EXTRAGERE", fnExtragere},   {"RNDB_EXTRAGERE", fnRndbExtragere}, {"SEL_EXTRAGERE", fnSelExtragere},
    {"RNDB_GOLIRE", fnGolire},    {"RNDB_RECALCUL", fnRecalcul},       {"B_TRANSFORM", fnTransform},
    {"B_BPICTURE", fnBPicture},   {"B_IPICTURE", fnIPicture},          {"B_IMPLVAL", fnImplVal},
    {"B_1TRANSFORM", fn1Transform}, {"B_TRANSFVAL", fnTransfVal},
};

}  // namespace

void RegisterExtraction() { rt::xpr::registerFunctions(kExtraction); }

}  // namespace app
