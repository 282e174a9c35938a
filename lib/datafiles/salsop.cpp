// The operation filter and the walk of the current data file under it, the
// reopening of the file the whole-file operations need (pack, zap, work
// orders), and the small services the formulas of those operations call
// (XOP_*, ZAPPACK, EMPTYFLD, XINDEXKEY).
#include "datafiles/salsop.hpp"

#include <optional>

#include "datafiles/datafiles_int.hpp"
#include "definitions/fieldexpr.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/tablemod.hpp"

namespace vars = rt::xpr::vars;

namespace datafiles {

using namespace tables::kit;
using namespace definitions;
using rt::xpr::Args;
namespace dbf = rt::dbf;

namespace {

// Holds a stack of operation filters and walks the current data file under the top one.
// buildOperationFilter pushes one entry per call, an empty one when there is no filter, and
// dropOperationFilter pops it, so the two must be paired. A walk is xopGoTop, then xopEof before
// each record and xopSkip after it; with an index order it depends on matching records lying
// together, without one it scans. The remaining functions reopen the current file for pack and
// zap, and derive index keys, list rows and totals kinds from the field definitions.
struct OperationFilter {
  std::string field;  // FILC
  std::string value;  // FILV evaluated, as text
  int order = 0;      // the field's index order
  int column = 0;     // the field's column
};

// The entries are optional so that a nested operation without a filter hides the outer one's
// instead of inheriting it.
std::vector<std::optional<OperationFilter>>& filters() {
  static std::vector<std::optional<OperationFilter>> s;
  return s;
}
std::vector<std::function<void()>>& endHooks() {
  static std::vector<std::function<void()>> s;
  return s;
}

// Points into the vector, so it holds only until the next build or drop.
const OperationFilter* activeFilter() {
  auto& f = filters();
  return f.empty() || !f.back() ? nullptr : &*f.back();
}

// A filter value as the column's text begins with it.
std::string valueText(const Value& v) {
  // Text is taken untrimmed, so trailing blanks in the value take part in the comparison; numbers
  // lose their padding below.
  if (v.isText()) return v.str();
  if (v.isNumber()) return rt::xpr::trimBoth(rt::xpr::strOf(v, 0, 0, false, false));
  if (v.isDate()) return rt::xpr::dateToSortable(v.julian());
  if (v.isLogical()) return v.logical() ? "T" : "F";
  return {};
}

// A prefix test: the value "40" holds for "40" and for "401". An empty value holds for any record
// short of end of file.
bool columnBegins(dbf::Table& t, const OperationFilter& f) {
  if (f.column <= 0 || f.column > t.fieldCount() || t.eof()) return false;
  return std::string(t.getString(f.column)).rfind(f.value, 0) == 0;
}

// A move of the table in the filter's order, the previous order kept.
template <typename Move>
void inFilterOrder(dbf::Table& t, const OperationFilter& f, Move move) {
  const int was = t.order();
  t.setOrder(f.order);
  move();
  t.setOrder(was);
}

}  // namespace

void buildOperationFilter() {
  std::optional<OperationFilter> made;
  dbf::Table* tfl = openTable("tfl");
  const std::string filc = tfl ? rt::xpr::trimBoth(tfl->fieldText("FILC")) : std::string();
  const std::string filv = tfl ? rt::xpr::trimBoth(tfl->fieldText("FILV")) : std::string();
  if (!filc.empty() && !filv.empty()) {
    OperationFilter f;
    f.field = filc;
    try {
      // FILV is an expression, computed once here; the walk then compares with this fixed text,
      // whatever its variables become later.
      f.value = valueText(rt::xpr::evaluateText(filv));
    } catch (const rt::xpr::Error&) {
      // A value that cannot be computed selects nothing rather than
      // letting a whole-file operation reach every record.
      f.value = "\x01" + filv;
    }
    // Kept in a named variable because the loop runs over the array inside it, which a temporary
    // would not keep alive.
    const Value heldFields = currentFields();
    for (const Value& row : *heldFields.arr())
      if (fdCode(row) == filc) {
        f.order = fdNum(row, kFdIndexOrder);
        f.column = fdNum(row, kFdColumn);
      }
    dbf::Table* t = currentTable();
    // An order beyond the open indexes becomes 0, which turns the walk into a scan: order 3 with
    // two indexes open gives 0.
    if (t && f.order > t->orderCount()) f.order = 0;
    made = f;
  }
  // Pushed even when empty, since the matching drop pops one entry in any case.
  filters().push_back(made);
}

// The hooks run whenever the stack is empty afterwards, so also for a drop that found nothing to
// pop.
void dropOperationFilter() {
  if (!filters().empty()) filters().pop_back();
  if (filters().empty())
    for (const auto& hook : endHooks()) hook();
}

void addOperationEndHook(std::function<void()> hook) { endHooks().push_back(std::move(hook)); }

bool hasOperationFilter() { return activeFilter() != nullptr; }
std::string operationFilterField() { return activeFilter() ? activeFilter()->field : std::string(); }
std::string operationFilterValue() { return activeFilter() ? activeFilter()->value : std::string(); }
int operationFilterOrder() { return activeFilter() ? activeFilter()->order : 0; }

// From the variable it tests the value being edited, not the stored record. With a filter but no
// current table the column test answers false.
bool operationFilterHolds(bool fromVariable) {
  const OperationFilter* f = activeFilter();
  if (!f) return true;
  if (fromVariable) return valueText(fieldVar(f->field)).rfind(f->value, 0) == 0;
  dbf::Table* t = currentTable();
  return t && columnBegins(*t, *f);
}

void xopGoTop() {
  dbf::Table* t = currentTable();
  if (!t) return;
  const OperationFilter* f = activeFilter();
  if (!f) {
    t->goTop();
    return;
  }
  if (f->order > 0) {
    inFilterOrder(*t, *f, [&] { t->seek(f->value, true); });
    // The seek may stop on the next higher key. Going one past the last record, 121 in a file of
    // 120, puts the table at end of file, so an empty selection ends at once.
    if (!t->eof() && !columnBegins(*t, *f)) t->goTo(t->recCount() + 1);
    return;
  }
  for (t->goTop(); !t->eof() && !columnBegins(*t, *f);) t->skip(1);
}

bool xopEof() {
  dbf::Table* t = currentTable();
  if (!t || t->eof()) return true;
  const OperationFilter* f = activeFilter();
  // In index order the first record that does not match closes the run of matching ones, so it
  // counts as the end.
  return f && !columnBegins(*t, *f);
}

void xopSkip() {
  dbf::Table* t = currentTable();
  if (!t) return;
  const OperationFilter* f = activeFilter();
  if (!f) {
    t->skip(1);
    return;
  }
  if (f->order > 0) {
    // No test for a match here: xopEof sees the first record past the run.
    inFilterOrder(*t, *f, [&] { t->skip(1); });
    return;
  }
  for (t->skip(1); !t->eof() && !columnBegins(*t, *f);) t->skip(1);
}

// The record position is not put back, so a caller has to position the table itself. Everything to
// be restored is read before closeArea, because t is not usable after it.
void reopenCurrentFile(const std::function<void()>& between) {
  dbf::Table* t = currentTable();
  const int area = currentArea();
  if (!t || area <= 0) return;
  const std::string alias = lowerCode(currentFileCode());
  const std::string filter = t->filterText();
  const int order = t->order();
  const bool locked = t->fileLocked();
  const std::string failure = "Fisierul " + fileName() + " nu poate fi deschis !";
  startup::areas().closeArea(area);
  if (between) {
    if (!startup::Y_USEALIAS({alias}, nullptr, "E")) startup::fatal(1, failure);
    selectCurrentArea();
    between();
    startup::areas().closeArea(area);
  }
  auto op = rt::xpr::findVariable(vars::kXOper);
  const std::string mode = op && op->isText() ? op->str() : std::string();
  // X_OPER "I" reopens exclusive for any file, "O" just for file codes that begin with E; other
  // modes reopen with an empty mode text.
  const bool exclusive = mode == "I" || (mode == "O" && currentFileCode().rfind('E', 0) == 0);
  if (!startup::Y_USEALIAS({alias}, nullptr, exclusive ? "E" : "")) startup::fatal(1, failure);
  selectCurrentArea();
  // Fetched again, as the pointer from before belongs to the closed area.
  t = currentTable();
  if (!t) startup::fatal(1, failure);
  if (!filter.empty()) dbf::setFilterText(*t, filter);
  t->setOrder(order);
  if (locked) startup::Y_FILLOCK();
}

// Returns true whenever it returns; a failure leaves through retryOrRaise or the fatal exit in
// reopenCurrentFile.
bool packOrZap(bool pack) {
  reopenCurrentFile([pack] {
    dbf::Table* t = currentTable();
    if (t) dbf::retryOrRaise([t, pack] { return pack ? t->pack() : t->zap(); }, 0, pack ? "PACK" : "ZAP");
  });
  return true;
}

// Numbers go through STR and dates through DTOS so that the joined text sorts field by field. A
// text column A followed by a numeric B of width 8 with 2 decimals gives "A+STR(B, 8, 2)".
// Positions outside the field list are skipped.
std::string indexKeyOf(const std::vector<int>& fields) {
  Value list = currentFields();
  std::string key;
  auto two = [](int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%2d", n % 100);
    return std::string(b);
  };
  for (int n : fields) {
    if (n < 1 || static_cast<size_t>(n) > list.arr()->size()) continue;
    const Value& row = (*list.arr())[static_cast<size_t>(n - 1)];
    const std::string col = fieldColumn(fdCode(row));
    std::string part;
    switch (fdType(row)) {
      case 'N':
        part = "STR(" + col + "," + two(fdNum(row, kFdWidth)) + "," + two(fdNum(row, kFdDecimals)) + ")";
        break;
      case 'D':
        part = "DTOS(" + col + ")";
        break;
      default:
        part = col;
    }
    key += (key.empty() ? "" : "+") + part;
  }
  return key;
}

std::string blockKeyText(const Value& block) {
  if (block.isNil()) return {};
  Value v = rt::xpr::evalBlock(block);
  if (v.isText()) return v.str();
  // Not trimmed, unlike in valueText: an index key keeps the leading blanks of a number.
  if (v.isNumber()) return rt::xpr::strOf(v, 0, 0, false, false);
  if (v.isDate()) return rt::xpr::dateToSortable(v.julian());
  return {};
}

bool sameValue(const Value& a, const Value& b) {
  if (a.isText() && b.isText()) return a.str() == b.str();
  if (a.isNumber() && b.isNumber()) return a.num() == b.num();
  if (a.isDate() && b.isDate()) return a.julian() == b.julian();
  if (a.isLogical() && b.isLogical()) return a.logical() == b.logical();
  // Values of different types differ; two NILs are equal.
  return a.isNil() && b.isNil();
}

dbf::Table* listRow(const std::string& nr) {
  dbf::Table* tfl = openTable("tfl");
  if (!tfl || tfl->orderCount() < 1 || nr.empty()) return nullptr;
  const int order = tfl->order();
  tfl->setOrder(1);
  // File code "N8" and nr "03" look up "N8503". The outcome is stored before the previous order is
  // set again.
  tfl->seek(currentFileCode() + "5" + nr, false);
  const bool found = tfl->found() && !tfl->deleted();
  tfl->setOrder(order);
  return found ? tfl : nullptr;
}

// The number 3 gives "03"; 100, -1 and the one-character text "7" give "".
std::string listNumber(const Value& nr) {
  if (nr.isNumber()) {
    const int n = rt::xpr::toInt(nr.num());
    if (n < 0 || n > 99) return {};
    char b[8];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
  }
  if (nr.isText() && nr.str().size() == 2) return nr.str();
  return {};
}

// Letter U on a field that is not text counts as T, so a number is summed. In a summary ("C")
// other letters on text and dates ask for the common value; in a list just T counts.
Value totalsKind(const std::string& listKind, char letter, const Value& row) {
  const char type = fdType(row);
  const bool text = type == 'C' || type == 'T';
  if (letter == 'U' && text) return Value::text("U");
  if (letter == 'U') letter = 'T';
  if (listKind == "C") {
    if (letter == ' ') return {};
    if (text || type == 'D') return Value::text("");
    if (type == 'N') return letter == 'T' ? Value::number(0) : Value::text("");
    return {};
  }
  if (letter != 'T') return {};
  if (text || type == 'D') return Value::text("");
  if (type == 'N') return Value::number(0);
  return {};
}

namespace {

Value fnBldObj(Args& a) {
  const std::string mode = a[1].isText() ? rt::xpr::upperAscii(rt::xpr::trimBoth(a[1].str())) : std::string();
  // Anything but "CR", a missing argument included, drops the top filter.
  if (mode == "CR") buildOperationFilter();
  else dropOperationFilter();
  return {};
}
Value fnFilter(Args& a) {
  const bool fromVariable = a[1].isText() && rt::xpr::upperAscii(a[1].str()) == "V";
  return Value::logical(operationFilterHolds(fromVariable));
}
Value fnGoTop(Args&) {
  xopGoTop();
  return {};
}
Value fnEof(Args&) { return Value::logical(xopEof()); }
Value fnSkip(Args&) {
  xopSkip();
  return {};
}
// Only "P" packs; any other argument, or none, zaps the file.
Value fnZapPack(Args& a) { return Value::logical(packOrZap(a[1].isText() && rt::xpr::upperAscii(a[1].str()) == "P")); }
Value fnEmptyFld(Args& a) {
  const std::string type = a[1].isText() ? a[1].str() : std::string();
  switch (type.empty() ? ' ' : type[0]) {
    case 'N':
      return Value::number(0);
    case 'D':
      return Value::date(rt::xpr::kEmptyDate);
    case 'L':
      return Value::logical(false);
    default:
      return Value::text("");
  }
}
Value fnIndexKey(Args& a) {
  std::vector<int> fields;
  // Elements that are not numbers are left out without an error.
  if (a[1].isArray())
    for (const Value& v : *a[1].arr())
      if (v.isNumber()) fields.push_back(rt::xpr::toInt(v.num()));
  return Value::text(indexKeyOf(fields));
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"XOP_BLD_OBJ", fnBldObj}, {"XOP_FILTER", fnFilter}, {"XOP_GOTOP", fnGoTop},   {"XOP_EOF", fnEof},
    {"XOP_SKIP", fnSkip},      {"ZAPPACK", fnZapPack},   {"EMPTYFLD", fnEmptyFld}, {"XINDEXKEY", fnIndexKey},
};

}  // namespace

void RegisterSalsOp() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace datafiles
