#include "app/shell/tablemod.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>

#include "app/shell/xaccesb.hpp"
#include "entry/fbrowse.hpp"
#include "entry/fscroll.hpp"
#include "print/print.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace app {

namespace key = rt::term::key;
namespace dbf = rt::dbf;
using rt::xpr::ValueVector;

namespace {

// ===================================================================== helpers
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

template <class F>
Value nativeBlock(F fn) {
  return Value::block(rt::xpr::makeNativeBlock(std::move(fn)));
}
Value constBlock(Value answer) {
  return nativeBlock([answer](std::span<const Value>) { return answer; });
}

Value variable(const std::string& name) {
  rt::xpr::VarCell c = rt::xpr::findVariable(name);
  return c ? *c : Value{};
}
void setVariable(const std::string& name, Value v) { rt::xpr::assignVariable(name, std::move(v)); }

std::string prefixOf(const TableDef& def) { return upper(def.alias) + "_"; }
std::string counterName(const TableDef& def) { return prefixOf(def) + "NB_UPD"; }

dbf::Table* tableOf(const TableDef& def) { return startup::areas().byAlias(def.alias); }
bool selectTable(const TableDef& def) { return startup::areas().select(def.alias); }

// Keeps the selected work area across a stretch that selects others.
class AreaKeeper {
 public:
  AreaKeeper() : area_(startup::areas().selected()) {}
  ~AreaKeeper() { startup::areas().select(area_); }
  AreaKeeper(const AreaKeeper&) = delete;
  AreaKeeper& operator=(const AreaKeeper&) = delete;

 private:
  int area_;
};

// ---- One record variable: a field, or one element of a numbered run.
struct FieldVar {
  std::string var;     // variable name, upper case
  int fieldPos = 0;    // 1-based field position
  int element = 0;     // 0 scalar; 1..15 element of the run's array
  char type = 'C';
  int len = 0;
  int dec = 0;
};

constexpr int kRunLength = 15;

// A field named <prefix><nn> with nn in 01..15 whose run starts at 01
// belongs to the array variable <prefix>.
bool runMember(const dbf::Table& t, const std::string& name, std::string* prefix, int* element) {
  if (name.size() < 3) return false;
  const std::string digits = name.substr(name.size() - 2);
  if (!std::isdigit(static_cast<unsigned char>(digits[0])) || !std::isdigit(static_cast<unsigned char>(digits[1])))
    return false;
  int n = std::stoi(digits);
  if (n < 1 || n > kRunLength) return false;
  std::string p = name.substr(0, name.size() - 2);
  if (t.fieldPos(p + "01") <= 0 || t.fieldPos(p + "02") <= 0) return false;
  *prefix = p;
  *element = n;
  return true;
}

std::vector<FieldVar> fieldVars(const TableDef& def, const dbf::Table& t) {
  std::vector<FieldVar> out;
  for (int pos = 1; pos <= t.fieldCount(); ++pos) {
    const dbf::FieldInfo& fi = t.field(pos);
    FieldVar v;
    std::string name = upper(fi.name);
    std::string prefix;
    int element = 0;
    if (runMember(t, name, &prefix, &element)) {
      v.var = prefixOf(def) + prefix;
      v.element = element;
    } else {
      v.var = prefixOf(def) + name;
    }
    v.fieldPos = pos;
    v.type = fi.type;
    v.len = fi.len;
    v.dec = fi.dec;
    out.push_back(v);
  }
  return out;
}

Value blankOf(const FieldVar& f) {
  switch (f.type) {
    case 'N': case 'F': return Value::number(0, f.len, f.dec);
    case 'D': return Value::date(rt::xpr::kEmptyDate);
    case 'L': return Value::logical(false);
    case 'M': return Value::text("");
    default: return Value::text(std::string(static_cast<size_t>(f.len), ' '));
  }
}

Value fieldValue(dbf::Table& t, const FieldVar& f) {
  switch (f.type) {
    case 'N': case 'F': return Value::number(t.getNumber(f.fieldPos), f.len, f.dec);
    case 'D': return Value::date(t.getDate(f.fieldPos));
    case 'L': return Value::logical(t.getLogical(f.fieldPos));
    case 'M': {
      std::string text;
      t.getMemo(f.fieldPos, &text);
      return Value::memo(std::move(text));
    }
    default: return Value::text(t.getString(f.fieldPos));
  }
}

void putField(dbf::Table& t, const FieldVar& f, const Value& v) {
  switch (f.type) {
    case 'N': case 'F': t.putNumber(f.fieldPos, v.isNumber() ? v.num() : 0); break;
    case 'D': t.putDate(f.fieldPos, v.isDate() ? v.julian() : rt::xpr::kEmptyDate); break;
    case 'L': t.putLogical(f.fieldPos, v.isLogical() && v.logical()); break;
    case 'M': t.putMemo(f.fieldPos, v.isText() ? v.str() : ""); break;
    default: t.putString(f.fieldPos, v.isText() ? v.str() : ""); break;
  }
}

Value varValue(const FieldVar& f) {
  Value v = variable(f.var);
  if (f.element == 0) return v;
  if (!v.isArray() || static_cast<int>(v.arr()->size()) < f.element) return {};
  return (*v.arr())[static_cast<size_t>(f.element - 1)];
}

void setVarValue(const FieldVar& f, Value value) {
  if (f.element == 0) {
    setVariable(f.var, std::move(value));
    return;
  }
  Value v = variable(f.var);
  if (!v.isArray()) {
    v = Value::array(ValueVector(kRunLength));
    setVariable(f.var, v);
  }
  if (static_cast<int>(v.arr()->size()) < f.element) v.arr()->resize(static_cast<size_t>(f.element));
  (*v.arr())[static_cast<size_t>(f.element - 1)] = std::move(value);
}

int counterValue(const TableDef& def) {
  Value v = variable(counterName(def));
  return v.isNumber() ? static_cast<int>(v.num()) : 0;
}
void setCounter(const std::string& name, int value) { setVariable(name, Value::number(value, 3, 0)); }

int fileCounter(dbf::Table& t) {
  int pos = t.fieldPos("NB_UPD");
  return pos > 0 ? static_cast<int>(t.getNumber(pos)) : 0;
}

// Re-reads the current record from the file (another station may have written it).
void reload(dbf::Table& t) {
  if (!t.eof()) t.goTo(t.recNo());
}

// The key of index order 1 made from the record variables.
std::string keyFromVariables(const TableDef& def) {
  std::string k;
  for (const std::string& f : def.keyFields) {
    Value v = variable(prefixOf(def) + upper(f));
    if (v.isText()) k += v.str();
  }
  return k;
}

std::string keyOfRecord(const TableDef& def, dbf::Table& t) {
  std::string k;
  for (const std::string& f : def.keyFields) {
    int pos = t.fieldPos(f);
    if (pos > 0) k += std::string(t.getString(pos));
  }
  return k;
}

// ---- Messages
void errorMessage(const std::string& text) { ui::showMessage(ui::kLevelError, text, Value::number(0)); }

constexpr const char* kRefusedEdit = "Modificari de alt utilizator. MODIFICARE ABANDONATA !";
constexpr const char* kRefusedAdd = "Modificari de alt utilizator. ADAUGARE ABANDONATA !";
constexpr const char* kRefusedDelete = "Modificari de alt Utilizator. STERGERE ABANDONATA !";

// ---- The browse the operation was started from (X_WFILE), when it browses this table.
Value browseOf(const TableDef& def) {
  Value w = variable("X_WFILE");
  if (!w.isArray() || !entry::isFileWindow(w)) return {};
  Value area = ui::el(ui::el(w, ui::kWParams), entry::kPArea);
  std::string alias;
  if (area.isText()) alias = area.str();
  else if (area.isNumber()) alias = startup::areas().alias(static_cast<int>(area.num()));
  return lower(trimRight(alias)) == def.alias ? w : Value{};
}
int browseRow(const Value& w) { return static_cast<int>(ui::elNum(ui::el(w, ui::kWParams), entry::kPRow)); }
void setBrowseRow(const Value& w, int row) { ui::el(ui::el(w, ui::kWParams), entry::kPRow) = Value::number(row); }
int browseDataRows(const Value& w) { return static_cast<int>(ui::elNum(ui::el(w, ui::kWWork), entry::kKDataLines)); }

// ---- The form's window: begin/end only when the get windows gave one.
void beginForm(const Value& form) {
  if (form.isArray()) ui::begWindow(form, {});
}
void endForm(const Value& form) {
  if (form.isArray()) ui::endWindow(form, {});
}
// Y_READ by name: the reader lives in the get-window module. Without it the
// form counts as abandoned, so nothing is ever written unseen.
bool readForm(const Value& form) {
  Value r = rt::xpr::callFunctionOr("Y_READ", std::vector<Value>{form}, Value::logical(false));
  return r.isLogical() && r.logical();
}

bool commitAll() { return startup::areas().commitAll().ok(); }

}  // namespace

// ===================================================================== variables
class RecordScope {
 public:
  explicit RecordScope(const TableDef& def) {
    for (const std::string& name : recordVariableNames(def)) scope_.declare(name);
    if (!def.parentAlias.empty()) scope_.declare(upper(def.parentAlias) + "_NB_UPD", Value::number(0, 3, 0));
  }
  void declare(const std::string& name, Value v = {}) { scope_.declare(name, std::move(v)); }

 private:
  rt::xpr::PrivateScope scope_;
};

std::vector<std::string> recordVariableNames(const TableDef& def) {
  std::vector<std::string> names;
  dbf::Table* t = tableOf(def);
  if (!t) return names;
  for (const FieldVar& f : fieldVars(def, *t))
    if (std::find(names.begin(), names.end(), f.var) == names.end()) names.push_back(f.var);
  return names;
}

int nextUpdateCount(int counter) {
  int next = counter + 1;
  return next > 999 ? 0 : next;
}

void recordInit(const TableDef& def) {
  dbf::Table* t = tableOf(def);
  if (!t) return;
  for (const FieldVar& f : fieldVars(def, *t)) setVarValue(f, blankOf(f));
  setCounter(counterName(def), 0);
}

// The child's parent counter is filled by looking the parent up by the key
// the child holds, so that a write can tell a parent changed meanwhile.
void fillParentCounter(const TableDef& def) {
  if (def.parentAlias.empty()) return;
  const TableDef* parent = findTableDef(def.parentAlias);
  if (!parent || !tableOf(*parent)) return;
  std::string k;
  for (const std::string& f : def.parentKeyFields) {
    Value v = variable(prefixOf(def) + upper(f));
    if (v.isText()) k += v.str();
  }
  if (trimRight(k).empty()) return;
  Value name, nb;
  tableLookup(*parent, Value::text(k), &name, &nb);
  setVariable(upper(def.parentAlias) + "_NB_UPD", nb.isNumber() ? nb : Value::number(0, 3, 0));
}

void recordRead(const TableDef& def) {
  dbf::Table* t = tableOf(def);
  if (!t) return;
  std::vector<FieldVar> fields = fieldVars(def, *t);
  // Read until the counter is the same before and after the copy: another
  // station's write between the two reads makes the loop read again. Bounded
  // so that a station rewriting without end cannot hang this one (defensive).
  for (int attempt = 0; attempt < 1000; ++attempt) {
    reload(*t);
    int before = fileCounter(*t);
    setCounter(counterName(def), before);
    for (const FieldVar& f : fields)
      if (f.var != counterName(def)) setVarValue(f, fieldValue(*t, f));
    reload(*t);
    if (fileCounter(*t) == before) break;
  }
  fillParentCounter(def);
}

void recordWrite(const TableDef& def) {
  dbf::Table* t = tableOf(def);
  if (!t) return;
  std::vector<FieldVar> fields = fieldVars(def, *t);
  int pos = t->fieldPos("NB_UPD");
  if (pos > 0) t->putNumber(pos, counterValue(def));
  for (const FieldVar& f : fields)
    if (f.fieldPos != pos) putField(*t, f, varValue(f));
}

// ===================================================================== parent record
namespace {

bool parentKeyBlank(const TableDef& def, std::string* keyOut) {
  std::string k;
  for (const std::string& f : def.parentKeyFields) {
    Value v = variable(prefixOf(def) + upper(f));
    if (v.isText()) k += v.str();
  }
  if (keyOut) *keyOut = k;
  return trimRight(k).empty();
}

}  // namespace

bool parentLock(const TableDef& def) {
  std::string k;
  if (def.parentAlias.empty() || parentKeyBlank(def, &k)) return true;
  const TableDef* parent = findTableDef(def.parentAlias);
  if (!parent || !tableOf(*parent)) return false;
  AreaKeeper keep;
  // Lock the parent record the child names, not whatever record the parent's
  // area happens to be on.
  Value name, nb;
  if (!tableLookup(*parent, Value::text(k), &name, &nb)) return false;
  selectTable(*parent);
  return startup::Y_RECLOCK();
}

bool parentCheck(const TableDef& def) {
  std::string k;
  if (def.parentAlias.empty() || parentKeyBlank(def, &k)) return true;
  const TableDef* parent = findTableDef(def.parentAlias);
  dbf::Table* t = parent ? tableOf(*parent) : nullptr;
  if (!t || t->eof()) return false;
  reload(*t);
  Value held = variable(upper(def.parentAlias) + "_NB_UPD");
  int counter = held.isNumber() ? static_cast<int>(held.num()) : -1;
  return counter == fileCounter(*t) && !t->deleted() && keyOfRecord(*parent, *t).rfind(k, 0) == 0;
}

void parentUnlock(const TableDef& def) {
  if (def.parentAlias.empty() || parentKeyBlank(def, nullptr)) return;
  const TableDef* parent = findTableDef(def.parentAlias);
  if (!parent || !tableOf(*parent)) return;
  AreaKeeper keep;
  selectTable(*parent);
  startup::Y_UNLOCK();
}

// ===================================================================== form
Value recordGets(const TableDef& def, const std::string& sub) {
  dbf::Table* t = tableOf(def);
  if (!t || !rt::xpr::hasFunction("Y_NEWGETWINDOW") || !rt::xpr::hasFunction("GETNEW")) return {};
  std::string oper = variable("X_OPER").isText() ? variable("X_OPER").str() : "V";
  std::string title = (oper == "E"   ? "MODIFICARE "
                       : oper == "A" ? "ADAUGARE "
                       : oper == "D" ? "STERGERE "
                                     : "VIZUALIZARE ") +
                      def.formTitle;
  auto isKey = [&](const std::string& field) {
    return std::find(def.keyFields.begin(), def.keyFields.end(), upper(field)) != def.keyFields.end();
  };
  auto statusOf = [&](bool keyField) {
    if (oper == "A") return keyField ? 1 : (sub == "o" ? def.copyOtherStatus : 1);
    if (oper == "E") return keyField ? 4 : 3;
    return 4;
  };
  const int maxCol = rt::term::console().maxCol();
  ValueVector items;
  int row = 0;
  for (const FieldVar& f : fieldVars(def, *t)) {
    if (f.var == counterName(def)) continue;
    std::string fieldName = upper(t->field(f.fieldPos).name);
    std::string ref = f.element ? f.var + "[" + std::to_string(f.element) + "]" : f.var;
    std::string label = fieldName;
    label.resize(10, ' ');
    items.push_back(Value::array({Value::number(row), Value::number(0), constBlock(Value::text(label + ":")), {}}));
    Value block = rt::xpr::compileBlock("{|x| IIF(x == NIL, " + ref + ", " + ref + " := x)}");
    std::string picture = f.type == 'C' && f.len > maxCol - 12 ? "@S" + std::to_string(maxCol - 12) : "";
    Value get = rt::xpr::callFunction("GETNEW", std::vector<Value>{Value::number(row), Value::number(12), block,
                                                                    Value::text(lower(ref)), Value::text(picture)});
    bool keyField = isKey(fieldName);
    if (get.isObject()) {
      int status = statusOf(keyField);
      Value cargo = Value::array({Value::text("Shift F1-ajutor, Esc-abandon"), {}, {}, Value::number(status),
                                  Value::logical(false), Value::array(), {}, {}});
      get.obj()->setMember("cargo", cargo);
      if (keyField && oper == "A" && !def.duplicateText.empty()) {
        // The key may not exist yet; in an edit the key is display-only.
        const TableDef* d = &def;
        get.obj()->setMember("postBlock", nativeBlock([d, cargo](std::span<const Value>) -> Value {
          Value name, nb;
          AreaKeeper keep;
          bool exists = tableLookup(*d, Value::text(keyFromVariables(*d)), &name, &nb);
          if (exists) ui::el(cargo, 3) = Value::text(d->duplicateText);
          return Value::logical(!exists);
        }));
      }
      rt::xpr::callFunctionOr("Y_SETGETSTATUS", std::vector<Value>{get, Value::number(status), Value::logical(true)},
                              {});
    }
    items.push_back(get);
    ++row;
  }
  return rt::xpr::callFunction(
      "Y_NEWGETWINDOW",
      std::vector<Value>{Value::text("O"), Value::number(1), Value::number(0),
                         Value::number(rt::term::console().maxRow() - 1), Value::number(maxCol), Value::text(title),
                         Value::text("GET"), Value::array(std::move(items)), {}});
}

// ===================================================================== operations
bool recordView(const TableDef& def) {
  RecordScope scope(def);
  scope.declare("X_OPER", Value::text("V"));
  if (!accessTest("V", "")) return true;
  Value w = browseOf(def);
  for (;;) {
    recordRead(def);
    Value form = recordGets(def, "");
    beginForm(form);
    Value ans = ui::showMessage(ui::kLevelHelp,
                                w.isArray() ? "PgDn,PgUp - pagina urmatoare/precedenta, ESC - revenire"
                                            : (variable("Y_MESANYKEY").isText() ? variable("Y_MESANYKEY").str()
                                                                                 : "Tastati orice pentru continuare"),
                                Value::number(0));
    int k = rt::term::console().lastKey();
    endForm(form);
    if (!w.isArray()) break;
    if (k == key::kPgUp) {
      if (entry::yfSkip(-1, w, entry::Mode::kSelect) == 0) break;
      setBrowseRow(w, std::max(1, browseRow(w) - 1));
    } else if (k == key::kPgDn) {
      if (entry::yfSkip(1, w, entry::Mode::kSelect) == 0) break;
      setBrowseRow(w, std::min(browseRow(w) + 1, std::max(1, browseDataRows(w) - 1)));
    } else {
      break;
    }
    selectTable(def);
  }
  return true;
}

// The common start of an edit or a delete: the operation code, the access
// test, the current record read into the variables and its form on the
// screen. Nothing (and the caller answers .T.) when the operation may not run.
std::optional<Value> openRecordForm(const TableDef& def, RecordScope& scope, const char* oper) {
  scope.declare("X_OPER", Value::text(oper));
  if (!accessTest(oper, "")) return std::nullopt;
  if (!tableOf(def)) return std::nullopt;
  selectTable(def);
  recordRead(def);
  Value form = recordGets(def, "");
  beginForm(form);
  return form;
}

bool recordEdit(const TableDef& def) {
  RecordScope scope(def);
  std::optional<Value> opened = openRecordForm(def, scope, "E");
  if (!opened) return true;
  Value form = *opened;
  dbf::Table* t = tableOf(def);
  if (readForm(form)) {
    selectTable(def);
    if (startup::Y_RECLOCK()) {
      if (parentLock(def)) {
        reload(*t);
        if (counterValue(def) == fileCounter(*t) && !t->deleted() && parentCheck(def)) {
          setCounter(counterName(def), nextUpdateCount(counterValue(def)));
          recordWrite(def);
          startup::Y_UNLOCK();
          parentUnlock(def);
          commitAll();
        } else {
          startup::Y_UNLOCK();
          parentUnlock(def);
          errorMessage(kRefusedEdit);
        }
      } else {
        // The parent could not be locked: the record lock is not kept.
        startup::Y_UNLOCK();
      }
    }
  }
  endForm(form);
  return true;
}

namespace {

// Deletes a record appended for an addition that is not going ahead, so no
// blank record is left behind.
void dropAppended(dbf::Table& t, std::uint32_t recNo) {
  t.goTo(recNo);
  t.deleteRecord();
}

void restoreFilter(const std::string& filter) {
  if (trimRight(filter).empty()) return;
  rt::xpr::callFunctionOr("DBSETFILTER",
                          std::vector<Value>{rt::xpr::compileBlock("{|| " + filter + "}"), Value::text(filter)}, {});
}

}  // namespace

bool recordAdd(const TableDef& def, const std::string& subIn) {
  std::string sub = subIn == "o" ? "o" : "r";
  RecordScope scope(def);
  dbf::Table* t = tableOf(def);
  if (!t) return true;
  selectTable(def);
  std::string filter = t->filterText();
  scope.declare("X_FILT", Value::text(filter));
  scope.declare("X_OPER", Value::text("A"));
  scope.declare("X_SUBOP", Value::text(sub));
  if (!accessTest("A", "")) return true;
  // The duplicate check must see every record.
  t->clearFilter();
  if (sub == "o" && !t->eof()) {
    recordRead(def);
    setCounter(counterName(def), 0);
  } else {
    recordInit(def);
  }
  Value form = recordGets(def, sub);
  beginForm(form);
  if (readForm(form)) {
    selectTable(def);
    bool appended = startup::Y_ADDREC();
    std::uint32_t pos = appended ? t->recNo() : 0;
    if (appended && parentLock(def)) {
      Value name, nb;
      bool exists = tableLookup(def, Value::text(keyFromVariables(def)), &name, &nb);
      selectTable(def);
      t->goTo(pos);
      if (!exists && parentCheck(def)) {
        setCounter(counterName(def), 0);
        recordWrite(def);
        startup::Y_UNLOCK();
        parentUnlock(def);
        commitAll();
      } else {
        dropAppended(*t, pos);
        startup::Y_UNLOCK();
        parentUnlock(def);
        commitAll();
        errorMessage(kRefusedAdd);
      }
    } else if (appended) {
      dropAppended(*t, pos);
      startup::Y_UNLOCK();
      commitAll();
    }
  }
  endForm(form);
  if (Value w = browseOf(def); w.isArray()) setBrowseRow(w, std::max(1, browseDataRows(w) - 1));
  selectTable(def);
  restoreFilter(filter);
  return true;
}

bool recordDelete(const TableDef& def) {
  RecordScope scope(def);
  std::optional<Value> opened = openRecordForm(def, scope, "D");
  if (!opened) return true;
  Value form = *opened;
  dbf::Table* t = tableOf(def);
  std::string answer = "D";
  if (ui::query("Stergeti ? [D/N] : ", "DN", &answer) && answer == "D") {
    selectTable(def);
    std::uint32_t recNo = t->recNo();
    if (startup::Y_RECLOCK()) {
      Value save = Value::array();
      try {
        std::string k = keyFromVariables(def);
        for (const ReferenceTest& r : def.referenceTests) {
          Value slot = variable("FIL_" + upper(r.alias));
          if (slot.isNil() || !rt::xpr::variableExists("FIL_" + upper(r.alias))) continue;
          ui::showMessage(ui::kLevelHelp, r.statusText, {});
          if (!startup::Y_USEALIAS({r.alias}, save.arr())) throw rt::xpr::Break();
          dbf::Table* refTable = startup::areas().byAlias(r.alias);
          startup::areas().select(r.alias);
          int fieldPos = refTable ? refTable->fieldPos(r.keyField) : 0;
          std::string code = trimRight(k);
          bool hit = startup::Y_VFCODE(Value::text(code), [&]() {
            return fieldPos > 0 && std::string(refTable->getString(fieldPos)).rfind(code, 0) == 0;
          }, refTable && refTable->orderCount() > 0 ? 1 : 0);
          if (hit) {
            errorMessage(r.refusal);
            throw rt::xpr::Break();
          }
        }
        selectTable(def);
        t->goTo(recNo);
        if (counterValue(def) == fileCounter(*t) && !t->deleted()) {
          t->deleteRecord();
          commitAll();
        } else {
          startup::Y_UNLOCK();
          errorMessage(kRefusedDelete);
        }
      } catch (const rt::xpr::Break&) {
      }
      startup::Y_CLOSEALIAS({}, save.arr());
      selectTable(def);
      startup::Y_UNLOCK();
    }
  }
  endForm(form);
  return true;
}

// ===================================================================== lookup
bool tableLookup(const TableDef& def, const Value& keyIn, Value* name, Value* nbUpd) {
  dbf::Table* t = tableOf(def);
  if (!t) return false;
  AreaKeeper keep;
  selectTable(def);
  std::string k = keyIn.isText() ? keyIn.str() : "";
  const bool soft = rt::xpr::settings().softSeek;
  // Y_VFCODE seeks in order 1 (or locates without an index) and ends the
  // program when the index leads to a record that does not match.
  t->clearStatus();
  bool found = startup::Y_VFCODE(
      Value::text(k), [&]() { return keyOfRecord(def, *t).rfind(k, 0) == 0; }, t->orderCount() > 0 ? 1 : 0);
  // The table engine itself refuses a seek that lands on a record whose key
  // is not the one the index holds for it; that is the same damaged index.
  if (t->status().code == dbf::StatusCode::kDamagedIndex) {
    t->clearStatus();
    startup::fatal(1, "Indecsii fisierului " + startup::currentUserName() + " distrusi !");
  }
  int namePos = def.nameField.empty() ? 0 : t->fieldPos(def.nameField);
  if ((found || soft) && !t->eof()) {
    if (nbUpd) *nbUpd = Value::number(fileCounter(*t), 3, 0);
    if (name) *name = namePos > 0 ? Value::text(t->getString(namePos)) : Value::text("");
  } else {
    if (nbUpd) *nbUpd = Value::number(0, 3, 0);
    if (name) *name = Value::text(namePos > 0 ? std::string(static_cast<size_t>(t->field(namePos).len), ' ') : "");
  }
  return found;
}

// ===================================================================== screens
namespace {

// Builds a browse column over a field of the table.
Value fieldColumn(const std::string& heading, const std::string& expr, int width, bool code, int seekOrder) {
  std::string h = heading;
  if (static_cast<int>(h.size()) < width) h.resize(static_cast<size_t>(width), ' ');
  Value pred = code ? rt::xpr::compileBlock("{|v, t| v = t}") : rt::xpr::compileBlock("{|v, t| t $ UPPER(v)}");
  Value f1 = rt::xpr::compileBlock(code ? "{|c| Y_HCODE(c)}" : "{|c| Y_HNAME(c)}");
  return entry::newFColumn(Value::text(h), rt::xpr::compileBlock("{|| " + expr + "}"), Value::text(""),
                           Value::text(""), pred, Value::text(""), seekOrder > 0 ? Value::number(seekOrder) : Value{},
                           f1, {});
}

// The key of a table as one expression over its key fields, and its width.
std::pair<std::string, int> keyColumn(const TableDef& def) {
  dbf::Table* t = tableOf(def);
  std::string codeExpr;
  int codeWidth = 0;
  for (const std::string& f : def.keyFields) {
    codeExpr += (codeExpr.empty() ? "" : "+") + f;
    int pos = t ? t->fieldPos(f) : 0;
    codeWidth += pos > 0 ? t->field(pos).len : 0;
  }
  return {codeExpr, codeWidth};
}

Value browseColumns(const TableDef& def) {
  dbf::Table* t = tableOf(def);
  ValueVector cols;
  auto [codeExpr, codeWidth] = keyColumn(def);
  cols.push_back(fieldColumn(def.codeHeading, codeExpr, codeWidth, true, 1));
  if (!def.nameField.empty()) {
    int pos = t ? t->fieldPos(def.nameField) : 0;
    int width = pos > 0 ? std::min(t->field(pos).len, 60) : 30;
    std::string expr = pos > 0 && t->field(pos).len > width
                           ? "LEFT(" + def.nameField + ", " + std::to_string(width) + ")"
                           : def.nameField;
    cols.push_back(fieldColumn(def.nameHeading, expr, width, false, 0));
  }
  return Value::array(std::move(cols));
}

std::string caption(const TableDef& def, const std::string& text) { return def.captionBlank ? text + " " : text; }

// An item that works on the current record does nothing on an empty browse.
template <class F>
Value recordItem(F fn) {
  return nativeBlock([fn](std::span<const Value>) -> Value {
    Value w = variable("X_WFILE");
    if (w.isArray() && browseRow(w) == 0) return Value::logical(true);
    fn();
    return Value::logical(true);
  });
}

}  // namespace

void tableAll(const TableDef& def, const Value& mode) {
  (void)mode;
  rt::xpr::PrivateScope scope;
  const TableDef* d = &def;
  ValueVector items;
  items.push_back(ui::newBCmd(Value::text(caption(def, "Vizualizare")), recordItem([d] { recordView(*d); }), {}, {}));
  items.push_back(ui::newBCmd(Value::text(caption(def, "Modificare")), recordItem([d] { recordEdit(*d); }), {}, {}));
  if (def.hasAdd) {
    Value pull = Value::array(
        {ui::newPCmd(Value::text("Creare "), nativeBlock([d](std::span<const Value>) {
                       recordAdd(*d, "r");
                       return Value::logical(true);
                     }),
                     {}, {}),
         ui::newPCmd(Value::text("Copiere"), recordItem([d] { recordAdd(*d, "o"); }), {}, {})});
    items.push_back(ui::newBCmd(Value::text(caption(def, "Adaugare")), pull, {}, {}));
  }
  items.push_back(ui::newBCmd(Value::text(caption(def, "Stergere")), recordItem([d] { recordDelete(*d); }), {}, {}));
  items.push_back(ui::newBCmd(Value::text(caption(def, "Listare selectiva")), nativeBlock([d](std::span<const Value>) {
                                tablePrint(*d);
                                return Value::logical(true);
                              }),
                              {}, {}));
  items.push_back(ui::newBCmd(Value::text(caption(def, "Esc-revenire")), constBlock(Value::logical(false)), {}, {}));
  auto& con = rt::term::console();
  Value bar = ui::newMenuBar(Value::text("O-"), Value::number(1), Value::number(0), Value::number(con.maxCol()),
                             Value::text(def.screenTitle), Value::text("MENU"), Value::array(items),
                             Value::array({Value::number(1), Value::number(0)}));
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEnter), {}, constBlock(Value::logical(true))));
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys), ui::newKey(Value::number(key::kEsc),
                                                            Value::text("Esc        - Revenire"),
                                                            constBlock(Value::logical(false))));
  Value w = entry::newFileWindow(Value::text("-"), Value::number(6), Value::number(0), Value::number(con.maxRow() - 1),
                                 Value::number(con.maxCol()), {}, Value::text("FILE"), browseColumns(def),
                                 Value::array({Value::text(def.alias), Value::number(1), Value::number(1), {}}));
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys), ui::newKey(Value::number(key::kEsc),
                                                          Value::text("Esc        - Revenire"),
                                                          constBlock(Value::logical(false))));
  scope.declare("X_WFILE", w);
  entry::runFileMenu(w, bar, Value::array(items));
}

namespace {

// The print columns of a table's listing: the browse's columns under three
// caption lines drawn with the box characters (a top rule, the heading
// between bars, a bottom rule), each column as wide as its field.
constexpr char kBoxH = '\xC4', kBoxV = '\xB3', kBoxTL = '\xDA', kBoxTR = '\xBF', kBoxBL = '\xC0',
               kBoxBR = '\xD9', kBoxTT = '\xC2', kBoxBT = '\xC1';

Value listingColumn(const std::string& heading, const std::string& expr, int width, bool first, bool last) {
  std::string rule(static_cast<size_t>(width), kBoxH);
  std::string title = heading.substr(0, static_cast<size_t>(width));
  title.resize(static_cast<size_t>(width), ' ');
  std::string top = rule + (last ? kBoxTR : kBoxTT), mid = title + kBoxV, bottom = rule + (last ? kBoxBR : kBoxBT);
  if (first) {
    top = kBoxTL + top;
    mid = kBoxV + mid;
    bottom = kBoxBL + bottom;
  }
  Value value = rt::xpr::compileAsBlock(first ? "\" \"+" + expr : expr);
  return print::newColumn(Value::array({Value::text(top), Value::text(mid), Value::text(bottom)}), value);
}

Value listingColumns(const TableDef& def) {
  dbf::Table* t = tableOf(def);
  auto [codeExpr, codeWidth] = keyColumn(def);
  codeWidth = std::max<int>(codeWidth, static_cast<int>(def.codeHeading.size()));
  int namePos = !def.nameField.empty() && t ? t->fieldPos(def.nameField) : 0;
  ValueVector cols;
  cols.push_back(listingColumn(def.codeHeading, codeExpr, codeWidth, true, namePos == 0));
  if (namePos > 0) {
    int width = std::max<int>(t->field(namePos).len, static_cast<int>(def.nameHeading.size()));
    cols.push_back(listingColumn(def.nameHeading, def.nameField, width, false, true));
  }
  return Value::array(std::move(cols));
}

}  // namespace

bool tablePrint(const TableDef& def) {
  rt::xpr::PrivateScope scope;
  scope.declare("X_OPER", Value::text("P"));
  if (!accessTest("P", "")) return true;
  if (!tableOf(def)) {
    ui::beepKey();
    return true;
  }
  // One group over the whole table, whose total line counts the records
  // where the table has one.
  auto counted = std::make_shared<int>(0);
  Value label;
  if (!def.printTotal.empty()) {
    std::string text = def.printTotal;
    label = nativeBlock([counted, text](std::span<const Value>) {
      return Value::text(text + std::to_string(*counted));
    });
  }
  Value columns = listingColumns(def);
  Value firstValue = ui::el(ui::el(columns, 1), print::kCValue);
  ui::el(ui::el(columns, 1), print::kCValue) = nativeBlock([counted, firstValue](std::span<const Value>) {
    ++*counted;
    return rt::xpr::evalBlock(firstValue);
  });
  Value group = print::newGroup({}, label, rt::xpr::compileAsBlock("!EOF()"), Value::logical(false));
  ValueVector args(18);
  args[6] = columns;
  args[7] = Value::array({group});
  args[8] = Value::number(0);
  args[11] = Value::number(10);
  args[12] = Value::number(10);
  Value obj = print::newPrint(args);
  scope.declare("X_OPRINT", obj);
  // The listing goes through the print dialog over what the browse shows.
  AreaKeeper keep;
  startup::areas().select(def.alias);
  print::printList(obj, {}, {}, variable("X_WFILE"));
  return true;
}

bool tableOp(const TableDef& def, const Value& modeIn, const Value& subIn) {
  std::string mode = modeIn.isText() ? upper(trimRight(modeIn.str())) : "";
  std::string sub = subIn.isText() ? subIn.str() : "r";
  AreaKeeper keep;
  bool wasOpen = startup::areas().areaOf(def.alias) > 0;
  Value save = Value::array();
  try {
    // Tables of modules the catalogue does not define yet are left out
    // rather than ending the program on an undefined alias.
    std::vector<std::string> aliases{def.alias};
    for (const std::string& a : def.alsoOpen)
      if (startup::slotOf(a) > 0) aliases.push_back(a);
    if (!startup::Y_USEALIAS(aliases, save.arr())) throw rt::xpr::Break();
    selectTable(def);
    if (!accessTest("", "")) throw rt::xpr::Break();
    if (mode == "V") recordView(def);
    else if (mode == "A" && def.hasAdd) recordAdd(def, sub);
    else if (mode == "E") recordEdit(def);
    else if (mode == "D") recordDelete(def);
    else tableAll(def, modeIn);
    if ((mode == "V" || mode == "A") && wasOpen) {
      // A caller's browse or pick list stays on the record reached.
      dbf::Table* t = tableOf(def);
      for (const Value& e : *save.arr())
        if (t && e.isArray() && e.arr()->size() >= 4 && e.arr()->at(0).isText() &&
            lower(trimRight(e.arr()->at(0).str())) == def.alias)
          (*e.arr())[3] = Value::number(t->recNo());
    }
  } catch (const rt::xpr::Break&) {
  }
  startup::Y_CLOSEALIAS({}, save.arr());
  return true;
}

// ===================================================================== pick list
void tablePickList(const TableDef& def, const Value& top, const Value& left, const Value& bottom,
                   const Value& enter) {
  dbf::Table* t = tableOf(def);
  if (!t) return;
  auto& con = rt::term::console();
  rt::xpr::PrivateScope scope;
  const TableDef* d = &def;
  bool prevSoft = rt::xpr::settings().softSeek;
  rt::xpr::settings().softSeek = true;
  scope.declare("X_OPBLOCK", nativeBlock([d](std::span<const Value> a) {
                  return Value::logical(tableOp(*d, a.empty() ? Value{} : a[0], Value::text("r")));
                }));
  scope.declare("X_WFILE");
  AreaKeeper keep;
  selectTable(def);
  std::uint32_t prevRec = t->recNo();
  // A pick list opened by F1 starts on the nearest record to the value at hand.
  Value active = ui::activeWindow();
  bool fromGet = false;
  if (active.isArray() && static_cast<int>(ui::elNum(active, ui::kWLastKey)) == key::kF1) {
    Value start;
    if (entry::isFileWindow(active)) {
      int col = static_cast<int>(ui::elNum(ui::el(active, ui::kWParams), entry::kPColumn));
      Value cols = ui::el(active, ui::kWData);
      if (cols.isArray() && col >= 1 && col <= static_cast<int>(cols.arr()->size()))
        start = rt::xpr::evalBlock(ui::el((*cols.arr())[static_cast<size_t>(col - 1)], entry::kCValue));
    } else if (Value g = rt::xpr::callFunctionOr("GETACTIVE", {}, {}); g.isObject()) {
      fromGet = true;
      Value r;
      if (g.obj()->callMethod("varGet", {}, r)) start = r;
    }
    if (start.isText() && !trimRight(start.str()).empty()) {
      Value name, nb;
      tableLookup(def, Value::text(trimRight(start.str())), &name, &nb);
    }
  }
  rt::xpr::settings().softSeek = prevSoft;
  Value w = entry::newFileWindow(Value::text("O"), top, left, bottom, {},
                                 Value::text(startup::slotInfo(startup::slotOf(def.alias)).user), Value::text("HELP"),
                                 browseColumns(def),
                                 Value::array({Value::text(def.alias), Value::number(1), Value::number(4), {}}));
  rt::xpr::assignVariable("X_WFILE", w);
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEnter), Value::text("Enter      - Revenire cu selectie"),
                               nativeBlock([w](std::span<const Value>) {
                                 entry::yfStabilize(w, entry::Mode::kSelect);
                                 return Value::logical(true);
                               })));
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys), ui::newKey(Value::number(key::kEsc),
                                                          Value::text("Esc        - Revenire fara selectie"),
                                                          constBlock(Value::logical(false))));
  std::string lowerName = lower(def.singular);
  auto opKey = [d, w](const char* op) {
    return nativeBlock([d, w, op](std::span<const Value>) {
      tableOp(*d, Value::text(op), Value::text("r"));
      if (dbf::Table* tt = tableOf(*d)) entry::yfRefrPos(w, tt->recNo(), entry::Mode::kSelect);
      return Value{};
    });
  };
  if (def.pickAltKeys) {
    ui::setKeyInTable(ui::el(w, ui::kWFuncKeys), ui::newKey(Value::number(key::altLetter('V')),
                                                            Value::text("Alt V      - Vizualizare " + lowerName),
                                                            opKey("V")));
    if (fromGet) {
      ui::setKeyInTable(ui::el(w, ui::kWFuncKeys), ui::newKey(Value::number(key::altLetter('M')),
                                                              Value::text("Alt M      - Modificare " + lowerName),
                                                              opKey("E")));
      ui::setKeyInTable(ui::el(w, ui::kWFuncKeys), ui::newKey(Value::number(key::altLetter('A')),
                                                              Value::text("Alt A      - Adaugare " + lowerName),
                                                              opKey("A")));
    }
  }
  std::string f10 = fromGet ? "VEA" : "V";
  ui::setKeyInTable(ui::el(w, ui::kWFuncKeys),
                    ui::newKey(Value::number(key::kF10), Value::text("F10        - Meniu de operatii"),
                               nativeBlock([f10](std::span<const Value>) {
                                 rt::xpr::callFunctionOr("X_F10", std::vector<Value>{Value::text(f10)}, {});
                                 if (!rt::xpr::hasFunction("X_F10")) ui::beepKey();
                                 return Value{};
                               })));
  Value r = ui::popupWindow(w, {});
  selectTable(def);
  if (r.isLogical() && r.logical() && browseRow(w) > 0 && !t->eof()) {
    std::vector<int> keys{537};
    for (unsigned char c : keyOfRecord(def, *t)) keys.push_back(c);
    if (!(enter.isLogical() && !enter.logical()) && rt::xpr::settings().confirm) keys.push_back(key::kEnter);
    con.stuffKeys(keys);
  } else {
    t->goTo(prevRec);
  }
}

}  // namespace app
