/*
 * Connects the expression evaluator to the database tables. One shared Binding answers the
 * evaluator's questions about areas and fields, and a stack of scopes can put a given table in
 * front of the session's selected area for a while. Field reads and writes turn evaluator values
 * into typed table calls and back; a failing Status becomes an error object, goes to the error
 * handler, and the step runs again if the handler asks for a retry. Filters, locate conditions and
 * index seeks build on these parts. Scopes must end in the reverse order of their opening.
 */
#include "runtime/dbf/binding.hpp"

#include <cerrno>
#include <memory>
#include <vector>

#include "runtime/dbf/binding_int.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/workarea.hpp"

namespace rt::dbf {

using rt::xpr::ErrorPtr;
using rt::xpr::Value;

namespace {

// A table evaluated outside the work areas (a key of a table opened alone)
// is reached under this area number, which no alias ever gives.
constexpr int kDetachedArea = WorkAreas::kMaxAreas + 1;

// Area numbers are resolved in two layers: the innermost scope decides what is current, and
// without a scope the bound work areas do. Nothing here owns a table or the work areas, so both
// must outlive their use.
class Binding final : public rt::xpr::WorkAreas {
 public:
  struct Scope {
    Table* table;
    int areaNo;     // what currentArea() answers while the scope is innermost
    bool detached;  // table is not open in a work area
    // False makes writeField throw for the area this scope stands on.
    bool writable;
  };

  // Example: with an own count of 3 and the old areas at 5, callers last saw 8. The own count
  // becomes 3 + 5 + 1 = 9, so even new areas starting at 0 report a higher number.
  void bind(dbf::WorkAreas* areas) {
    // The generation must never go back, or cached field positions of the
    // previous areas would be trusted for the new ones.
    ownGeneration_ += (areas_ ? areas_->layoutGeneration() : 0) + 1;
    areas_ = areas;
    // areaHolding() compares only the areas' own generation, which a different WorkAreas object
    // could match by chance, so the cached answer is dropped here.
    cachedTable_ = nullptr;
  }
  dbf::WorkAreas* areas() const { return areas_; }

  void push(Table& table, bool writable) {
    int areaNo = areaHolding(table);
    bool detached = areaNo == 0;
    if (detached) {
      areaNo = kDetachedArea;
      // Detached tables share one area number, so field positions cached for one would look valid
      // for the next. Changing the table therefore raises the generation, while repeated scopes on
      // the same table keep the cached positions usable.
      if (&table != lastDetached_) {
        lastDetached_ = &table;
        ++ownGeneration_;
      }
    }
    scopes_.push_back(Scope{&table, areaNo, detached, writable});
  }
  void pop() { scopes_.pop_back(); }

  Table* tableOf(int areaNo) const {
    // The detached number means the innermost detached scope, even when scopes on ordinary areas
    // were opened above it. With no such scope the answer is null.
    if (areaNo == kDetachedArea) {
      for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it)
        if (it->detached) return it->table;
      return nullptr;
    }
    if (areaNo < 1 || areaNo > dbf::WorkAreas::kMaxAreas || !areas_) return nullptr;
    return areas_->table(areaNo);
  }

  // --- rt::xpr::WorkAreas ---
  int currentArea() const override {
    // The scope's number wins over the session's selection; 0 means that no areas are bound.
    if (!scopes_.empty()) return scopes_.back().areaNo;
    return areas_ ? areas_->selected() : 0;
  }
  int findArea(std::string_view alias) const override { return areas_ ? areas_->areaOf(alias) : 0; }
  bool select(int areaNo) override {
    if (!scopes_.empty()) {
      // Inside a scope (alias)->(expr) moves the scope's view only; the
      // session's selected area stays where the program put it.
      if (areaNo == kDetachedArea ? tableOf(kDetachedArea) == nullptr
                                  : (areaNo < 1 || areaNo > dbf::WorkAreas::kMaxAreas))
        return false;
      // Only the number moves. The scope keeps its table and its detached flag, so an expression
      // that went to area 3 can still come back through kDetachedArea. An area in range is
      // accepted even if no table is open there; requireField reports that on first use.
      scopes_.back().areaNo = areaNo;
      return true;
    }
    return areas_ && areas_->select(areaNo);
  }
  int fieldIndex(int areaNo, std::string_view fieldName) const override {
    Table* t = tableOf(areaNo);
    // Without a table the answer is 0, a position requireField refuses.
    return t ? t->fieldPos(fieldName) : 0;
  }
  Value readField(int areaNo, int fieldNo) override {
    // readFieldValue does not check the position itself, so the check has to come first.
    Table* t = requireField(areaNo, fieldNo);
    return readFieldValue(*t, fieldNo);
  }
  void writeField(int areaNo, int fieldNo, const Value& value) override {
    Table* t = requireField(areaNo, fieldNo);
    // Tested before anything is stored. The error is thrown directly instead of going through
    // raiseError, so no retry or default can get past a read-only scope.
    if (!writableArea(areaNo)) {
      ErrorPtr e = rt::xpr::makeError(rt::xpr::kGenReadOnly, "Campul nu poate fi modificat aici",
                                      t->field(fieldNo).name, {value});
      e->fileName = t->path();
      throw rt::xpr::Error(e);
    }
    writeFieldValue(*t, fieldNo, value);
  }
  std::uint64_t layoutGeneration() const override {
    // The sum changes when the bound areas report a new layout and also when the binding or the
    // detached table changes, so one number is enough for the evaluator's cache.
    return ownGeneration_ + (areas_ ? areas_->layoutGeneration() : 0);
  }

 private:
  // The innermost scope standing on the area decides, and an area no scope stands on is writable.
  // With a single read-only scope on area 2, a write to area 2 is refused while one to area 5
  // passes.
  bool writableArea(int areaNo) const {
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it)
      if (it->areaNo == areaNo || (areaNo == kDetachedArea && it->detached)) return it->writable;
    return true;
  }
  Table* requireField(int areaNo, int fieldNo) const {
    Table* t = tableOf(areaNo);
    if (!t) {
      ErrorPtr e = rt::xpr::makeError(rt::xpr::kGenNoTable, "Nici o tabela deschisa in zona de lucru",
                                      std::to_string(areaNo));
      throw rt::xpr::Error(e);
    }
    // Field positions count from 1 up to and including fieldCount().
    if (fieldNo < 1 || fieldNo > t->fieldCount()) {
      ErrorPtr e = rt::xpr::makeError(rt::xpr::kGenArgument, "Camp inexistent", std::to_string(fieldNo));
      e->fileName = t->path();
      throw rt::xpr::Error(e);
    }
    return t;
  }
  // The area holding `table`, 0 when none; remembered for the next scope on
  // the same table (key builds open one per record).
  int areaHolding(const Table& table) {
    if (!areas_) return 0;
    // A result of 0 is remembered too, so a detached table does not cost a full scan for each
    // record.
    if (cachedTable_ == &table && cachedGeneration_ == areas_->layoutGeneration()) return cachedArea_;
    int found = 0;
    for (int n = 1; n <= dbf::WorkAreas::kMaxAreas && !found; ++n)
      if (areas_->table(n) == &table) found = n;
    cachedTable_ = &table;
    cachedGeneration_ = areas_->layoutGeneration();
    cachedArea_ = found;
    return found;
  }

  dbf::WorkAreas* areas_ = nullptr;
  std::vector<Scope> scopes_;
  // Kept after pop(), because the next scope on the same table must not raise the generation
  // again.
  const Table* lastDetached_ = nullptr;
  std::uint64_t ownGeneration_ = 0;
  const Table* cachedTable_ = nullptr;
  std::uint64_t cachedGeneration_ = 0;
  int cachedArea_ = 0;
};

Binding& binding() {
  // Built on the first call, so it is ready even for code that runs during static initialisation.
  static Binding instance;
  return instance;
}

ErrorPtr typeError(const Table& table, int fieldNo, const Value& value, const char* what) {
  ErrorPtr e = rt::xpr::makeError(rt::xpr::kGenDataType, what, table.field(fieldNo).name, {value});
  // Subsystem and subcode repeat what errorFromStatus would give for kGenDataType; keep 1020 in
  // step with subCodeOf().
  e->subSystem = "DBFNTX";
  e->subCode = 1020;
  e->fileName = table.path();
  e->canDefault = true;  // the default leaves the field as it was
  return e;
}

// Raises a field-level error: true when the handler asks for a retry, false
// for the default (the field stays as it was).
bool withRetry(const ErrorPtr& error) { return rt::xpr::raiseError(error).action == rt::xpr::ErrorAction::kRetry; }

}  // namespace

// ---------------------------------------------------------------- fields

Value readFieldValue(const Table& table, int fieldNo) {
  // The caller must pass a valid position; writeFieldValue checks its own, this function does not.
  const FieldInfo& f = table.field(fieldNo);
  switch (f.type) {
    case 'C': return Value::text(table.getString(fieldNo));
    case 'N':
    // Length and decimals travel with the number, so the value keeps the field's format as well as
    // its amount.
    case 'F': return Value::number(table.getNumber(fieldNo), f.len, f.dec);
    case 'D': return Value::date(table.getDate(fieldNo));
    case 'L': return Value::logical(table.getLogical(fieldNo));
    case 'M': {
      std::string text;
      // A false result is not passed on: if the handler declines a retry, the value is built from
      // whatever getMemo left in text, which starts out empty.
      retryOrRaise([&] { return table.getMemo(fieldNo, &text); }, rt::xpr::kGenRead, f.name);
      return Value::memo(std::move(text));
    }
    // Field types without a case of their own are handed over as raw text; writeFieldValue treats
    // them the same way through putRaw.
    default: return Value::text(table.getRaw(fieldNo));
  }
}

// Returns true once the value is stored and false when the handler settles for the default. Each
// pass of the loop checks the type, tries to store and reports a failure; a retry starts again
// from the type check.
bool writeFieldValue(Table& table, int fieldNo, const Value& value) {
  if (fieldNo < 1 || fieldNo > table.fieldCount()) {
    // A position no field holds (a column set up without its field): told,
    // never written past the record.
    ErrorPtr e = rt::xpr::makeError(rt::xpr::kGenBound, "Camp inexistent", std::to_string(fieldNo), {value});
    e->subSystem = "DBFNTX";
    e->fileName = table.path();
    e->canDefault = true;
    // The handler's answer is ignored, since trying again could not make the position exist.
    rt::xpr::raiseError(e);
    return false;
  }
  const FieldInfo& f = table.field(fieldNo);
  for (;;) {
    // Stays null when the value suits the field. The check comes before the store because num(),
    // julian() and logical() below are each read only for a value of that kind.
    const char* expected = nullptr;
    switch (f.type) {
      case 'N':
      case 'F': expected = value.isNumber() ? nullptr : "Tip de data gresit: se astepta un numar"; break;
      case 'D': expected = value.isDate() ? nullptr : "Tip de data gresit: se astepta o data"; break;
      case 'L': expected = value.isLogical() ? nullptr : "Tip de data gresit: se astepta o valoare logica"; break;
      default: expected = value.isText() ? nullptr : "Tip de data gresit: se astepta un text"; break;
    }
    if (expected) {
      if (!withRetry(typeError(table, fieldNo, value, expected))) return false;
      continue;
    }
    Status st;
    switch (f.type) {
      case 'C': st = table.putString(fieldNo, value.str()); break;
      case 'M': st = table.putMemo(fieldNo, value.str()); break;
      case 'N':
      case 'F': st = table.putNumber(fieldNo, value.num()); break;
      case 'D': st = table.putDate(fieldNo, value.julian()); break;
      case 'L': st = table.putLogical(fieldNo, value.logical()); break;
      default: st = table.putRaw(fieldNo, value.str()); break;
    }
    if (st.ok()) return true;
    // Only numeric fields read this code as a width problem. The same code from a character field
    // goes to raiseStatus below and becomes a kGenArgument error.
    if ((f.type == 'N' || f.type == 'F') && st.code == StatusCode::kInvalidArgument) {
      // The value does not fit the field's width: refused rather than
      // stored as asterisks, so nothing is silently lost.
      ErrorPtr e = rt::xpr::makeError(rt::xpr::kGenDataWidth, "Valoare prea mare pentru camp", f.name, {value});
      e->subSystem = "DBFNTX";
      e->subCode = 1021;
      e->fileName = table.path();
      e->canDefault = true;
      if (!withRetry(e)) return false;
      continue;
    }
    // Passing 0 lets errorFromStatus choose the generic code from the status.
    if (!raiseStatus(st, 0, f.name)) return false;
  }
}

// ---------------------------------------------------------------- installation

WorkAreas* installExpressionBinding(WorkAreas* areas) {
  // Taken before bind() replaces it, so that the caller can put the former areas back later. Null
  // areas detach the evaluator, yet a TableScope can still connect it for its own lifetime.
  WorkAreas* previous = binding().areas();
  binding().bind(areas);
  rt::xpr::setWorkAreas(areas ? &binding() : nullptr);
  return previous;
}

WorkAreas* boundWorkAreas() { return binding().areas(); }

int currentAreaNo() { return binding().currentArea(); }

void writeCurrentField(int fieldNo, const Value& value) {
  // With no current area the number is 0, and requireField throws kGenNoTable.
  binding().writeField(binding().currentArea(), fieldNo, value);
}

// Here 0 stands for the current area. If that is 0 as well, the result is null.
Table* tableOfArea(int areaNo) { return binding().tableOf(areaNo == 0 ? binding().currentArea() : areaNo); }

TableScope::TableScope(Table& table, bool writable) {
  Binding& b = binding();
  previous_ = rt::xpr::workAreas();
  // In nested scopes only the one that found another provider in place is marked as swapped. Inner
  // ones see the binding already installed and leave it there when they end.
  swapped_ = previous_ != &b;
  if (swapped_) rt::xpr::setWorkAreas(&b);
  b.push(table, writable);
}

TableScope::~TableScope() {
  // Removes the last scope pushed, whichever it is, which is why scopes have to be strictly
  // nested.
  binding().pop();
  if (swapped_) rt::xpr::setWorkAreas(previous_);
}

// ---------------------------------------------------------------- errors

namespace {

// Used when the caller names no code. An I/O error counts as a write here, so a reading caller
// must pass kGenRead itself, as readFieldValue does for memos.
int genCodeOf(const Status& st) {
  switch (st.code) {
    case StatusCode::kNotFound: return rt::xpr::kGenOpen;
    case StatusCode::kIoError: return rt::xpr::kGenWrite;
    case StatusCode::kCorrupt:
    case StatusCode::kDamagedIndex: return rt::xpr::kGenCorruption;
    case StatusCode::kLockBusy: return rt::xpr::kGenLock;
    case StatusCode::kAccessDenied: return rt::xpr::kGenOpen;
    case StatusCode::kReadOnly: return rt::xpr::kGenReadOnly;
    case StatusCode::kExclusiveNeeded: return rt::xpr::kGenShared;
    case StatusCode::kInvalidArgument: return rt::xpr::kGenArgument;
    case StatusCode::kAlreadyExists: return rt::xpr::kGenDuplicateAlias;
    case StatusCode::kNotOpen: return rt::xpr::kGenNoTable;
    case StatusCode::kNotLocked: return rt::xpr::kGenUnlocked;
    case StatusCode::kOk: break;
  }
  return rt::xpr::kGenNone;
}

// The table driver's own codes beside the generic ones, as error logs of
// other xBase programs show them ("DBFNTX/1001").
int subCodeOf(int genCode) {
  // Codes without an entry, such as kGenArgument, get 0.
  switch (genCode) {
    case rt::xpr::kGenOpen: return 1001;
    case rt::xpr::kGenCreate: return 1004;
    case rt::xpr::kGenRead: return 1010;
    case rt::xpr::kGenWrite: return 1011;
    case rt::xpr::kGenCorruption: return 1012;
    case rt::xpr::kGenDataType: return 1020;
    case rt::xpr::kGenDataWidth: return 1021;
    case rt::xpr::kGenUnlocked: return 1022;
    case rt::xpr::kGenShared: return 1023;
    case rt::xpr::kGenAppendLock: return 1024;
    case rt::xpr::kGenReadOnly: return 1025;
    case rt::xpr::kGenLock: return 1038;
    default: return 0;
  }
}

}  // namespace

ErrorPtr errorFromStatus(const Status& status, int genCode, std::string_view operation) {
  // Example: a busy lock with code 0 becomes kGenLock with subcode 1038 and may be retried or
  // defaulted. The same status passed with kGenAppendLock gets 1024, and only the default is
  // switched on.
  if (genCode == 0) genCode = genCodeOf(status);
  ErrorPtr e = rt::xpr::makeError(genCode, status.message, std::string(operation));
  e->subSystem = "DBFNTX";
  e->subCode = subCodeOf(genCode);
  int dos = status.dosCode();
  // Only an OS reason is a DOS code; a bad header is not "error 21".
  e->osCode = status.osErrno != 0 || status.code == StatusCode::kLockBusy || status.code == StatusCode::kNotFound ||
                      status.code == StatusCode::kAccessDenied
                  ? dos
                  : 0;
  e->fileName = status.file;
  // The choices follow the final generic code, not the status; for other codes the flags stay as
  // makeError set them.
  switch (genCode) {
    case rt::xpr::kGenOpen:
    case rt::xpr::kGenCreate:
    case rt::xpr::kGenLock:
      e->canRetry = true;
      e->canDefault = true;
      break;
    case rt::xpr::kGenAppendLock:
      e->canDefault = true;
      break;
    default: break;
  }
  return e;
}

bool raiseStatus(const Status& status, int genCode, std::string_view operation) {
  rt::xpr::ErrorOutcome out = rt::xpr::raiseError(errorFromStatus(status, genCode, operation));
  // Every outcome other than a retry gives false, so a substitute value offered by the handler is
  // not used here.
  return out.action == rt::xpr::ErrorAction::kRetry;
}

// The action runs at least once and again after each retry, so it must be able to start over after
// a failed attempt.
bool retryOrRaise(const std::function<Status()>& action, int genCode, std::string_view operation) {
  for (;;) {
    Status st = action();
    if (st.ok()) return true;
    if (!raiseStatus(st, genCode, operation)) return false;
  }
}

// ---------------------------------------------------------------- filters and locate

namespace {

// A condition evaluating a compiled block with the table as the current
// area. Non-logical results are an error: a filter that silently hid or
// showed everything would give wrong listings.
Condition conditionOf(Table& table, Value block, std::string text) {
  // The condition keeps a bare pointer to the table and must not be called after the table is
  // gone. Block and text are held inside it, so the caller's copies may go.
  Table* t = &table;
  return [t, block = std::move(block), text = std::move(text)]() {
    // Opened for each evaluation, so field names resolve to this table whatever area is selected
    // at that moment, and closed even if the evaluation throws.
    TableScope scope(*t);
    Value v = rt::xpr::evalBlock(block);
    if (v.isLogical()) return v.logical();
    ErrorPtr e = rt::xpr::makeError(rt::xpr::kGenDataType, "Conditia nu da o valoare logica", text, {v});
    rt::xpr::ErrorOutcome out = rt::xpr::raiseError(e);
    // A substitute counts only if it is logical itself. Otherwise the condition is false, and the
    // record does not match.
    if (out.action == rt::xpr::ErrorAction::kSubstitute && out.value.isLogical()) return out.value.logical();
    return false;
  };
}

}  // namespace

Condition compileCondition(Table& table, std::string_view text) {
  // The text is compiled once here; later calls only evaluate the block.
  return conditionOf(table, rt::xpr::compileAsBlock(text), std::string(text));
}

void setFilterText(Table& table, std::string_view text) {
  std::string trimmed(text);
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  // Text made only of spaces has been trimmed to nothing by now, and it removes the filter instead
  // of being compiled.
  if (trimmed.find_first_not_of(' ') == std::string::npos) {
    table.clearFilter();
    return;
  }
  // The trimmed text is compiled, but the table stores the text as given, trailing spaces
  // included.
  table.setFilter(compileCondition(table, trimmed), std::string(text));
}

void setFilterBlock(Table& table, const Value& block, std::string_view text) {
  // A nil block hands the work to the text, so nil together with blank text clears the filter.
  if (block.isNil()) return setFilterText(table, text);
  if (!block.isBlock()) {
    ErrorPtr e = rt::xpr::makeError(rt::xpr::kGenArgument, "Filtrul trebuie sa fie un bloc", "DBSETFILTER", {block});
    throw rt::xpr::Error(e);
  }
  table.setFilter(conditionOf(table, block, std::string(text)), std::string(text));
}

bool locateText(Table& table, std::string_view conditionText, std::string_view whileText, bool rest) {
  Condition cond = compileCondition(table, conditionText);
  Condition whileCond;
  // Only a text of length zero means no while condition; unlike in setFilterText, a text of spaces
  // is compiled.
  if (!whileText.empty()) whileCond = compileCondition(table, whileText);
  return table.locate(std::move(cond), std::move(whileCond), rest);
}

// ---------------------------------------------------------------- indexes

Status openIndex(Table& table, const std::string& path) {
  // Holds the index until attachIndex takes it over. If opening fails, the table is left without a
  // new index and the status goes back unraised.
  std::unique_ptr<NtxIndex> idx;
  Status st = NtxIndex::Open(path, table, &idx);
  if (!st.ok()) return st;
  return table.attachIndex(std::move(idx));
}

Status createIndex(Table& table, const std::string& path, const std::string& keyText, bool unique) {
  std::unique_ptr<NtxIndex> idx;
  // Attached only after the creation succeeded, as in openIndex.
  Status st = NtxIndex::Create(path, table, keyText, unique, &idx);
  if (!st.ok()) return st;
  return table.attachIndex(std::move(idx));
}

Status createIndex(Table& table, const std::string& path, const std::string& keyText) {
  // The unique setting is read at the moment of the call, so later changes do not affect this
  // index.
  return createIndex(table, path, keyText, rt::xpr::settings().unique);
}

// Turns a seek value into key text for the active order, and throws when there is no active order
// or the value's type has no key form.
std::string seekKeyOf(const Table& table, const Value& value) {
  NtxIndex* idx = table.index(table.order());
  if (!idx) {
    ErrorPtr e = rt::xpr::makeError(rt::xpr::kGenNoOrder, "Nici un index activ", "DBSEEK", {value});
    e->fileName = table.path();
    throw rt::xpr::Error(e);
  }
  // Text is passed on as it is, neither padded nor cut to the key size here.
  if (value.isText()) return value.str();
  // The index's own size and decimals shape the number, since it has to match the stored keys as
  // text. A number sought in an index of another key type falls through to the type error at the
  // end.
  if (value.isNumber() && idx->keyType() == 'N') return NumericKey(value.num(), idx->keySize(), idx->keyDec());
  if (value.isDate()) return DateKey(value.julian());
  if (value.isLogical()) return value.logical() ? "T" : "F";
  ErrorPtr e = rt::xpr::makeError(rt::xpr::kGenDataType, "Tip de cheie gresit pentru index", "DBSEEK", {value});
  e->fileName = idx->path();
  throw rt::xpr::Error(e);
}

}  // namespace rt::dbf
