#include "tables/tablemod.hpp"

#include <cmath>
#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>

#include "tables/xaccesb.hpp"
#include "entry/fbrowse.hpp"
#include "entry/getsys.hpp"
#include "editors/yclndr.hpp"
#include "entry/fscroll.hpp"
#include "print/print.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "tools/xtools.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace app {

using namespace tablekit;

namespace key = rt::term::key;
namespace dbf = rt::dbf;
using rt::xpr::ValueVector;

namespace {

// ===================================================================== helpers
using rt::xpr::upperAscii;
using rt::xpr::lowerAscii;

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

std::string prefixOf(const TableDef& def) { return upperAscii(def.alias) + "_"; }
std::string counterName(const TableDef& def) { return prefixOf(def) + "NB_UPD"; }

dbf::Table* tableOf(const TableDef& def) { return startup::areas().byAlias(def.alias); }
bool selectTable(const TableDef& def) { return startup::areas().select(def.alias); }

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
    std::string name = upperAscii(fi.name);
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

Value fieldValue(dbf::Table& t, const FieldVar& f) { return dbf::readFieldValue(t, f.fieldPos); }

// Through the engine's one writer: a value of the wrong type, too wide or
// refused goes to the error handler, so a record write never loses a typed
// value unseen.
void putField(dbf::Table& t, const FieldVar& f, const Value& v) { dbf::writeFieldValue(t, f.fieldPos, v); }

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
  return v.isNumber() ? rt::xpr::toInt(v.num()) : 0;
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
  if (def.hooks.variableKey) return def.hooks.variableKey();
  std::string k;
  for (const std::string& f : def.keyFields) {
    Value v = variable(prefixOf(def) + upperAscii(f));
    if (v.isText()) k += v.str();
  }
  return k;
}

std::string keyOfRecord(const TableDef& def, dbf::Table& t) {
  if (def.hooks.recordKey) return def.hooks.recordKey(t);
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
  else if (area.isNumber()) alias = startup::areas().alias(rt::xpr::toInt(area.num()));
  return lowerAscii(trimRight(alias)) == def.alias ? w : Value{};
}
int browseRow(const Value& w) { return rt::xpr::toInt(ui::elNum(ui::el(w, ui::kWParams), entry::kPRow)); }
void setBrowseRow(const Value& w, int row) { ui::el(ui::el(w, ui::kWParams), entry::kPRow) = Value::number(row); }
int browseDataRows(const Value& w) { return rt::xpr::toInt(ui::elNum(ui::el(w, ui::kWWork), entry::kKDataLines)); }

// ---- The form's window: begin/end only when the get windows gave one.
void beginForm(const Value& form) {
  if (form.isArray()) ui::begWindow(form, {});
}
void endForm(const Value& form) {
  if (form.isArray()) ui::endWindow(form, {});
}
// Only a form the user accepted is written; anything else (abandoned, or an
// ending key without a block) leaves the record as it was.
bool readForm(const Value& form) {
  Value r = entry::readForm(form);
  return r.isLogical() && r.logical();
}

bool commitAll() { return dbf::retryOrRaise([] { return startup::areas().commitAll(); }, 0, "COMMIT"); }

}  // namespace

namespace tablekit {

// ===================================================================== helpers
AreaKeeper::AreaKeeper() : area_(startup::areas().selected()) {}
AreaKeeper::~AreaKeeper() { startup::areas().select(area_); }

OpenedAliases::OpenedAliases(const std::vector<std::string>& aliases) {
  std::vector<std::string> known;
  for (const std::string& a : aliases)
    if (startup::slotOf(a) > 0) known.push_back(a);
  if (known.empty()) return;
  opened_ = startup::Y_USEALIAS(known, save_.arr());
  ok_ = opened_;
}
OpenedAliases::~OpenedAliases() {
  if (opened_) startup::Y_CLOSEALIAS({}, save_.arr());
}

rt::dbf::Table* openTable(const std::string& alias) { return startup::areas().byAlias(alias); }
std::string fieldText(rt::dbf::Table& t, const char* field) {
  int pos = t.fieldPos(field);
  return pos > 0 ? std::string(t.getString(pos)) : "";
}
std::string aliasField(const std::string& alias, const char* field) {
  dbf::Table* t = openTable(alias);
  return t ? fieldText(*t, field) : "";
}

}  // namespace tablekit

// ===================================================================== variables
RecordScope::RecordScope(const TableDef& def) {
  for (const std::string& name : recordVariableNames(def)) scope_.declare(name);
  if (!def.parentAlias.empty()) scope_.declare(upperAscii(def.parentAlias) + "_NB_UPD", Value::number(0, 3, 0));
  for (const std::string& name : def.hooks.extraVars) scope_.declare(name);
}

std::vector<std::string> recordVariableNames(const TableDef& def) {
  std::vector<std::string> names;
  dbf::Table* t = tableOf(def);
  if (!t) return names;
  for (const FieldVar& f : fieldVars(def, *t))
    if (std::find(names.begin(), names.end(), f.var) == names.end()) names.push_back(f.var);
  return names;
}

int nextUpdateCount(int counter) { return startup::nextUpdateCount(counter); }

namespace {
TableFinder gFindTable = nullptr;
}  // namespace

void setTableFinder(TableFinder find) { gFindTable = find; }
const TableDef* findTableDef(const std::string& alias) { return gFindTable ? gFindTable(alias) : nullptr; }

void recordInit(const TableDef& def, const std::string& sub) {
  dbf::Table* t = tableOf(def);
  if (!t) return;
  for (const FieldVar& f : fieldVars(def, *t)) setVarValue(f, blankOf(f));
  setCounter(counterName(def), 0);
  if (def.hooks.afterInit) def.hooks.afterInit(sub);
}

// The child's parent counter is filled by looking the parent up by the key
// the child holds, so that a write can tell a parent changed meanwhile.
void fillParentCounter(const TableDef& def) {
  if (def.parentAlias.empty()) return;
  const TableDef* parent = findTableDef(def.parentAlias);
  if (!parent || !tableOf(*parent)) return;
  std::string k;
  for (const std::string& f : def.parentKeyFields) {
    Value v = variable(prefixOf(def) + upperAscii(f));
    if (v.isText()) k += v.str();
  }
  if (trimRight(k).empty()) return;
  Value name, nb;
  tableLookup(*parent, Value::text(k), &name, &nb);
  setVariable(upperAscii(def.parentAlias) + "_NB_UPD", nb.isNumber() ? nb : Value::number(0, 3, 0));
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
  if (def.hooks.afterRead) def.hooks.afterRead();
}

void recordWrite(const TableDef& def) {
  dbf::Table* t = tableOf(def);
  if (!t) return;
  if (def.hooks.beforeWrite) def.hooks.beforeWrite();
  std::vector<FieldVar> fields = fieldVars(def, *t);
  int pos = t->fieldPos("NB_UPD");
  if (pos > 0)
    dbf::retryOrRaise([&] { return t->putNumber(pos, counterValue(def)); }, 0, "NB_UPD");
  for (const FieldVar& f : fields)
    if (f.fieldPos != pos) putField(*t, f, varValue(f));
  if (def.hooks.afterWrite) def.hooks.afterWrite();
}

// ===================================================================== parent record
namespace {

bool parentKeyBlank(const TableDef& def, std::string* keyOut) {
  std::string k;
  for (const std::string& f : def.parentKeyFields) {
    Value v = variable(prefixOf(def) + upperAscii(f));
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
  Value held = variable(upperAscii(def.parentAlias) + "_NB_UPD");
  int counter = held.isNumber() ? rt::xpr::toInt(held.num()) : -1;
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
std::string editPicture(char type, int len, bool keyField, int width) {
  if (type != 'C') return "";
  std::string functions = keyField ? "!" : "x";
  if (len > width) functions += "S" + std::to_string(width);
  return "@" + functions;
}

Value recordGets(const TableDef& def, const std::string& sub) {
  if (def.hooks.gets) return def.hooks.gets(sub);
  dbf::Table* t = tableOf(def);
  if (!t) return {};
  std::string oper = variable("X_OPER").isText() ? variable("X_OPER").str() : "V";
  std::string title = (oper == "E"   ? "MODIFICARE "
                       : oper == "A" ? "ADAUGARE "
                       : oper == "D" ? "STERGERE "
                                     : "VIZUALIZARE ") +
                      def.formTitle;
  auto isKey = [&](const std::string& field) {
    return std::find(def.keyFields.begin(), def.keyFields.end(), upperAscii(field)) != def.keyFields.end();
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
    std::string fieldName = upperAscii(t->field(f.fieldPos).name);
    std::string ref = f.element ? f.var + "[" + std::to_string(f.element) + "]" : f.var;
    std::string label = fieldName;
    label.resize(10, ' ');
    items.push_back(Value::array({Value::number(row), Value::number(0), constBlock(Value::text(label + ":")), {}}));
    Value block = rt::xpr::compileBlock("{|x| IIF(x == NIL, " + ref + ", " + ref + " := x)}");
    bool keyField = isKey(fieldName);
    std::string picture = editPicture(f.type, f.len, keyField, maxCol - 12);
    Value get = entry::newGetObject(row, 12, block, lowerAscii(ref), picture);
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
      entry::setGetStatus(get, status, true, false);
    }
    items.push_back(get);
    ++row;
  }
  return entry::newGetWindow(Value::text("O"), Value::number(1), Value::number(0),
                             Value::number(rt::term::console().maxRow() - 1), Value::number(maxCol),
                             Value::text(title), Value::text("GET"), Value::array(std::move(items)), {});
}

// ===================================================================== operations
namespace {

// Deletes a record appended for an addition that is not going ahead, so no
// blank record is left behind.
void dropAppended(dbf::Table& t, std::uint32_t recNo) {
  t.goTo(recNo);
  dbf::retryOrRaise([&] { return t.deleteRecord(); }, 0, "DELETE");
}

void restoreFilter(const std::string& filter) {
  if (trimRight(filter).empty()) return;
  if (dbf::Table* t = dbf::tableOfArea()) dbf::setFilterText(*t, filter);
}

bool readForm(const TableDef& def, const Value& form) {
  if (def.hooks.read) return def.hooks.read(form);
  return readForm(form);
}

// The question some tables ask before they write an accepted form.
bool saveConfirmed(const TableDef& def) {
  if (def.hooks.saveQuestion.empty()) return true;
  std::string answer = "D";
  return ui::query(def.hooks.saveQuestion, "DN", &answer) && answer == "D";
}

bool lockMore(const TableDef& def) { return !def.hooks.lockMore || def.hooks.lockMore(); }
void unlockMore(const TableDef& def) {
  if (def.hooks.unlockMore) def.hooks.unlockMore();
}

// The end of an edit once its locks are held: the counter read, the record
// and the parent are checked, then the record is written with the counter
// moved on, unlocked and committed; otherwise unlocked and refused.
bool finishEdit(const TableDef& def, dbf::Table& t) {
  selectTable(def);
  reload(t);
  const bool ok = counterValue(def) == fileCounter(t) && !t.deleted() && parentCheck(def);
  if (ok) {
    if (def.hooks.beforeStore) def.hooks.beforeStore();
    selectTable(def);
    setCounter(counterName(def), nextUpdateCount(counterValue(def)));
    recordWrite(def);
  }
  selectTable(def);
  startup::Y_UNLOCK();
  parentUnlock(def);
  unlockMore(def);
  if (ok) commitAll();
  else errorMessage(kRefusedEdit);
  return ok;
}

// The form-flavour screen being run: its form and its child browse.
struct FormFlavour {
  Value form;
  Value browse;
};
std::vector<FormFlavour>& flavours() {
  static std::vector<FormFlavour> s;
  return s;
}

std::string keyVar(const TableDef& def) { return prefixOf(def) + upperAscii(def.keyFields.front()); }

// Whether the record form runs above the browse of its child rows: always
// for a table with child rows, unless the table decides per record.
bool formFlavour(const TableDef& def, const std::string& sub) {
  return def.hooks.childBrowse && (!def.hooks.formFlavourFor || def.hooks.formFlavourFor(sub));
}

// The GET of a form bound to the variable `var`.
Value formGetOf(const Value& form, const std::string& var) {
  Value items = form.isArray() ? ui::el(form, entry::kGWItems) : Value{};
  if (!items.isArray()) return {};
  for (const Value& it : *items.arr())
    if (entry::GetObject* g = entry::asGet(it); g && upperAscii(g->name) == upperAscii(var)) return it;
  return {};
}

}  // namespace

// Writes the form-flavour record (the exit keys of its form).
namespace {

// Two values as the table stores them: texts compared without trailing
// blanks (a field pads what a variable may hold shorter).
bool sameStored(const Value& a, const Value& b) {
  if (a.isText() && b.isText()) return trimRight(a.str()) == trimRight(b.str());
  if (a.isNumber() && b.isNumber()) return std::fabs(a.num() - b.num()) < 1e-9;
  if (a.isDate() && b.isDate()) return a.julian() == b.julian();
  if (a.isLogical() && b.isLogical()) return a.logical() == b.logical();
  return a.isNil() && b.isNil();
}

// True when every field variable of the form still holds the record's value.
bool formUnchanged(const TableDef& def, dbf::Table& t) {
  reload(t);
  for (const FieldVar& f : fieldVars(def, t))
    if (f.var != counterName(def) && !sameStored(fieldValue(t, f), varValue(f))) return false;
  return true;
}

}  // namespace

bool recordFormWrite(const TableDef& def) {
  dbf::Table* t = tableOf(def);
  if (!t) return false;
  AreaKeeper keep;
  selectTable(def);
  const std::string oper = currentOperation();
  if (oper == "A") {
    std::string filter = t->filterText();
    setVariable("X_FILT", Value::text(filter));
    bool copy = variable("X_SUBOP").isText() && variable("X_SUBOP").str() == "o";
    dbf::Table* child = def.hooks.childAlias.empty() ? nullptr : startup::areas().byAlias(def.hooks.childAlias);
    t->clearFilter();
    bool appended = startup::Y_ADDREC();
    std::uint32_t pos = appended ? t->recNo() : 0;
    bool parentLocked = appended && parentLock(def);
    if (parentLocked && !lockMore(def)) {
      parentUnlock(def);
      parentLocked = false;
    }
    bool childLocked = false;
    if (parentLocked && copy && child) {
      startup::areas().select(def.hooks.childAlias);
      childLocked = startup::Y_FILLOCK();
      selectTable(def);
    }
    auto unlockChild = [&] {
      if (!childLocked) return;
      startup::areas().select(def.hooks.childAlias);
      startup::Y_UNLOCK();
      selectTable(def);
    };
    bool result = false;
    if (!appended || !parentLocked || (copy && child && !childLocked)) {
      if (appended) {
        dropAppended(*t, pos);
        startup::Y_UNLOCK();
        if (parentLocked) {
          parentUnlock(def);
          unlockMore(def);
        }
        commitAll();
      }
    } else {
      Value name, nb;
      bool exists = tableLookup(def, Value::text(keyFromVariables(def)), &name, &nb);
      selectTable(def);
      t->goTo(pos);
      if (!exists && parentCheck(def)) {
        if (def.hooks.beforeStore) def.hooks.beforeStore();
        selectTable(def);
        t->goTo(pos);
        setCounter(counterName(def), 0);
        recordWrite(def);
        parentUnlock(def);
        unlockMore(def);
        commitAll();
        std::string newKey = keyFromVariables(def);
        Value browse = flavours().empty() ? Value{} : flavours().back().browse;
        auto followKey = [&] {
          if (!browse.isArray()) return;
          Value cols = ui::el(browse, ui::kWData);
          if (cols.isArray() && !cols.arr()->empty())
            ui::el(cols.arr()->front(), entry::kCFilterText) = Value::text(trimRight(newKey));
          entry::yfHome(browse, entry::Mode::kSelect, false);
        };
        if (copy && child) {
          ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
          followKey();
          Value old = variable(keyVar(def) + "0");
          if (def.hooks.copyChildren) def.hooks.copyChildren(old.isText() ? old.str() : "", newKey);
          unlockChild();
        }
        selectTable(def);
        startup::Y_UNLOCK();
        result = true;
        setVariable("X_OPER", Value::text("E"));
        if (!flavours().empty())
          if (Value g = formGetOf(flavours().back().form, keyVar(def)); g.isObject())
            entry::setGetStatus(g, entry::kStatusDisplay, false, true);
        followKey();
        if (def.hooks.afterFormAdd) def.hooks.afterFormAdd();
      } else {
        dropAppended(*t, pos);
        startup::Y_UNLOCK();
        parentUnlock(def);
        unlockMore(def);
        unlockChild();
        commitAll();
        errorMessage(kRefusedAdd);
      }
    }
    selectTable(def);
    restoreFilter(filter);
    return result;
  }
  if (oper == "E") {
    // The exit keys also only move between the form and its rows (Tab):
    // a form left as it was read writes nothing, so the counter the other
    // stations' row writes check against does not move.
    if (formUnchanged(def, *t)) return true;
    if (!startup::Y_RECLOCK()) return false;
    if (!parentLock(def)) {
      startup::Y_UNLOCK();
      return false;
    }
    if (!lockMore(def)) {
      startup::Y_UNLOCK();
      parentUnlock(def);
      return false;
    }
    return finishEdit(def, *t);
  }
  return false;
}

namespace {

// View, edit and addition of a form-flavour table: the record form and the
// browse of its child rows run together; the form's exit keys write.
bool runFormFlavour(const TableDef& def, const char* oper, const std::string& sub) {
  dbf::Table* t = tableOf(def);
  if (!t) return true;
  Value callerBrowse = browseOf(def);
  RecordScope scope(def);
  selectTable(def);
  std::string filter = t->filterText();
  scope.declare("X_OPER", Value::text(oper));
  scope.declare("X_SUBOP", Value::text(sub));
  scope.declare("X_FILT", Value::text(filter));
  scope.declare(prefixOf(def) + "ACT", Value::logical(true));
  scope.declare(keyVar(def) + "0", Value::text(""));
  scope.declare("X_WFILE");
  if (!accessTest(oper, "")) return true;
  selectTable(def);
  const bool add = std::string(oper) == "A";
  if (add && sub == "o" && !t->eof()) {
    recordRead(def);
    setVariable(keyVar(def) + "0", variable(keyVar(def)));
    setCounter(counterName(def), 0);
  } else if (add) {
    recordInit(def, sub);
  } else {
    recordRead(def);
  }
  Value form = recordGets(def, sub);
  if (!form.isArray()) return true;
  if (std::string(oper) == "V") ui::el(form, ui::kWFlags) = Value::text(ui::elText(form, ui::kWFlags) + "I");
  const TableDef* d = &def;
  Value write = nativeBlock([d](std::span<const Value>) { return Value::logical(recordFormWrite(*d)); });
  const std::string tabHelp = def.hooks.childTabHelp.empty() ? "Salt la rinduri" : def.hooks.childTabHelp;
  for (auto [k, help] : {std::pair<int, std::string>{key::kEnter, "Enter      - Terminare (numai pe ultimul cimp)"},
                         {key::kCtrlW, "Ctrl W     - Terminare"},
                         {key::kTab, "Tab        - " + tabHelp},
                         {key::kShiftTab, "Shift Tab  - " + tabHelp}})
    ui::setKeyInTable(ui::el(form, ui::kWExitKeys), ui::newKey(Value::number(k), Value::text(help), write));
  Value browse = def.hooks.childBrowse ? def.hooks.childBrowse() : Value{};
  flavours().push_back({form, browse});
  try {
    ValueVector windows{form};
    if (browse.isArray()) windows.push_back(browse);
    ui::multiWindow(Value::array(std::move(windows)), {}, {}, {});
  } catch (...) {
    flavours().pop_back();
    throw;
  }
  flavours().pop_back();
  if (add && callerBrowse.isArray()) setBrowseRow(callerBrowse, std::max(1, browseDataRows(callerBrowse) - 1));
  selectTable(def);
  restoreFilter(filter);
  return true;
}

}  // namespace

bool recordView(const TableDef& def) {
  if (formFlavour(def, "")) return runFormFlavour(def, "V", "");
  RecordScope scope(def);
  scope.declare("X_OPER", Value::text("V"));
  if (!accessTest("V", "")) return true;
  Value w = browseOf(def);
  for (;;) {
    recordRead(def);
    if (!showUntilKey(recordGets(def, ""), w, true)) break;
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

// A table's own refusal of an operation, asked with the current record in
// the record variables before anything else runs.
bool refusedOnRecord(const TableDef& def, const char* oper, const std::function<bool()>& refuse) {
  if (!refuse) return false;
  RecordScope probe(def);
  probe.declare("X_OPER", Value::text(oper));
  selectTable(def);
  recordRead(def);
  return refuse();
}

bool recordEdit(const TableDef& def) {
  if (formFlavour(def, "")) return runFormFlavour(def, "E", "");
  if (refusedOnRecord(def, "E", def.hooks.refuseEdit)) return true;
  RecordScope scope(def);
  std::optional<Value> opened = openRecordForm(def, scope, "E");
  if (!opened) return true;
  Value form = *opened;
  dbf::Table* t = tableOf(def);
  if (readForm(def, form) && saveConfirmed(def)) {
    selectTable(def);
    if (startup::Y_RECLOCK()) {
      if (parentLock(def) && lockMore(def)) {
        finishEdit(def, *t);
      } else {
        // A lock could not be taken: none of the others is kept.
        selectTable(def);
        startup::Y_UNLOCK();
        parentUnlock(def);
      }
    }
  }
  endForm(form);
  selectTable(def);
  return true;
}

bool recordAdd(const TableDef& def, const std::string& subIn) {
  if (formFlavour(def, subIn))
    return runFormFlavour(def, "A", subIn == "o" ? "o" : def.hooks.formFlavourFor ? subIn : "r");
  const bool copy = subIn == "o";
  RecordScope scope(def);
  dbf::Table* t = tableOf(def);
  if (!t) return true;
  selectTable(def);
  std::string filter = t->filterText();
  scope.declare("X_FILT", Value::text(filter));
  scope.declare("X_OPER", Value::text("A"));
  scope.declare("X_SUBOP", Value::text(subIn));
  if (!accessTest("A", "")) return true;
  // The duplicate check must see every record.
  t->clearFilter();
  if (copy && !t->eof()) {
    recordRead(def);
    setCounter(counterName(def), 0);
  } else {
    recordInit(def, subIn);
  }
  Value form = recordGets(def, subIn);
  beginForm(form);
  if (readForm(def, form) && saveConfirmed(def)) {
    selectTable(def);
    bool appended = startup::Y_ADDREC();
    std::uint32_t pos = appended ? t->recNo() : 0;
    bool parentLocked = appended && parentLock(def);
    bool moreLocked = parentLocked && lockMore(def);
    selectTable(def);
    if (moreLocked) {
      Value name, nb;
      bool exists = tableLookup(def, Value::text(keyFromVariables(def)), &name, &nb);
      selectTable(def);
      t->goTo(pos);
      if (!exists && parentCheck(def)) {
        if (def.hooks.beforeStore) def.hooks.beforeStore();
        selectTable(def);
        t->goTo(pos);
        setCounter(counterName(def), 0);
        recordWrite(def);
        startup::Y_UNLOCK();
        parentUnlock(def);
        unlockMore(def);
        commitAll();
      } else {
        dropAppended(*t, pos);
        startup::Y_UNLOCK();
        parentUnlock(def);
        unlockMore(def);
        commitAll();
        errorMessage(def.addRefusal.empty() ? kRefusedAdd : def.addRefusal.c_str());
      }
    } else if (appended) {
      dropAppended(*t, pos);
      startup::Y_UNLOCK();
      if (parentLocked) parentUnlock(def);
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
  if (refusedOnRecord(def, "D", def.hooks.refuseDelete)) return true;
  RecordScope scope(def);
  const bool flavour = formFlavour(def, "");
  if (flavour) scope.declare("X_WFILE");
  std::optional<Value> opened = openRecordForm(def, scope, "D");
  if (!opened) return true;
  Value form = *opened;
  Value browse = flavour ? def.hooks.childBrowse() : Value{};
  if (browse.isArray()) ui::begWindow(browse, {});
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
          Value slot = variable("FIL_" + upperAscii(r.alias));
          if (slot.isNil() || !rt::xpr::variableExists("FIL_" + upperAscii(r.alias))) continue;
          ui::showMessage(ui::kLevelHelp, r.statusText, {});
          if (!startup::Y_USEALIAS({r.alias}, save.arr())) throw rt::xpr::Break();
          dbf::Table* refTable = startup::areas().byAlias(r.alias);
          startup::areas().select(r.alias);
          int fieldPos = refTable ? refTable->fieldPos(r.keyField) : 0;
          std::string code = trimRight(k);
          bool hit = startup::Y_VFCODE(Value::text(code), [&]() {
            if (fieldPos <= 0) return false;
            std::string v(refTable->getString(fieldPos));
            return r.exact ? trimRight(v) == code : v.rfind(code, 0) == 0;
          }, refTable && refTable->orderCount() > 0 ? 1 : 0);
          if (hit) {
            errorMessage(r.refusal);
            throw rt::xpr::Break();
          }
        }
        selectTable(def);
        t->goTo(recNo);
        reload(*t);
        if (counterValue(def) == fileCounter(*t) && !t->deleted()) {
          bool go = !def.hooks.deleteChildren || def.hooks.deleteChildren();
          // A table whose changes are logged deletes only under the log's lock.
          if (go && !lockMore(def)) go = false;
          selectTable(def);
          t->goTo(recNo);
          if (go) {
            if (def.hooks.beforeStore) def.hooks.beforeStore();
            selectTable(def);
            t->goTo(recNo);
            dbf::retryOrRaise([t] { return t->deleteRecord(); }, 0, "DELETE");
            commitAll();
            if (def.hooks.afterWrite) def.hooks.afterWrite();
            unlockMore(def);
          }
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
  if (browse.isArray()) ui::endWindow(browse, {});
  endForm(form);
  return true;
}

namespace tablekit {

// ===================================================================== form building
Value nativeFn(std::function<Value(std::span<const Value>)> fn) { return nativeBlock(std::move(fn)); }
Value recordVar(const std::string& name) { return variable(name); }
void setRecordVar(const std::string& name, Value v) { setVariable(name, std::move(v)); }
std::string recordText(const std::string& name) {
  Value v = variable(name);
  return v.isText() ? v.str() : "";
}
Value recordElement(const std::string& name, int element) {
  Value v = variable(name);
  if (!v.isArray() || element < 1 || element > static_cast<int>(v.arr()->size())) return {};
  return (*v.arr())[static_cast<size_t>(element - 1)];
}
void setRecordElement(const std::string& name, int element, Value value) {
  Value v = variable(name);
  if (!v.isArray()) {
    v = Value::array(ValueVector(kRunLength));
    setVariable(name, v);
  }
  if (static_cast<int>(v.arr()->size()) < element) v.arr()->resize(static_cast<size_t>(element));
  (*v.arr())[static_cast<size_t>(element - 1)] = std::move(value);
}

std::string currentOperation() {
  Value v = variable("X_OPER");
  return v.isText() ? v.str() : "";
}

std::string operationPrefix() {
  std::string oper = currentOperation();
  return oper == "E" ? "MODIFICARE " : oper == "A" ? "ADAUGARE " : oper == "D" ? "STERGERE " : "VIZUALIZARE ";
}

Value formGet(int row, int col, const std::string& var, int element, const std::string& picture, int status,
              const Value& valid, const Value& f1, const std::string& help) {
  std::string name = element > 0 ? var + "[" + std::to_string(element) + "]" : var;
  Value block = nativeBlock([var, element](std::span<const Value> a) -> Value {
    if (!a.empty()) {
      if (element > 0) setRecordElement(var, element, a[0]);
      else setVariable(var, a[0]);
      return a[0];
    }
    return element > 0 ? recordElement(var, element) : variable(var);
  });
  auto g = std::make_shared<entry::GetObject>(row, col, block, lowerAscii(name), picture);
  g->postBlock = valid;
  std::string helpText = help.empty() ? std::string(f1.isBlock() ? entry::kMesF1Esc : entry::kMesEsc) : help;
  g->cargo = Value::array({Value::text(helpText), f1, {}, Value::number(status), Value::logical(false),
                           Value::array(), {}, {}});
  Value v = Value::object(g);
  entry::setGetStatus(v, status, true, true);
  return v;
}

Value formSay(int row, int col, const std::string& text) { return entry::newSayItem(row, col, constBlock(Value::text(text))); }
Value formSayBlock(int row, int col, std::function<std::string()> text) {
  return entry::newSayItem(row, col, nativeBlock([text](std::span<const Value>) { return Value::text(text()); }));
}

bool readMovingTo(const Value& get) {
  Value w = ui::activeWindow();
  if (!w.isArray() || !get.isObject()) return false;
  Value next = ui::el(w, entry::kGWNext);
  Value items = ui::el(w, entry::kGWItems);
  if (!next.isArray() || !items.isArray()) return false;
  int i = rt::xpr::toInt(ui::elNum(next, 1));
  if (i < 1 || i > static_cast<int>(items.arr()->size())) return false;
  return entry::asGet((*items.arr())[static_cast<size_t>(i - 1)]) == entry::asGet(get);
}

bool getRefuse(const Value& get, const std::string& message) {
  if (entry::GetObject* g = entry::asGet(get)) ui::el(g->cargo, entry::kCargoError) = Value::text(message);
  return message.empty();
}
bool refuse(const std::string& message) { return getRefuse(entry::activeGet(), message); }

bool showUntilKey(const Value& form, const Value& w, bool followRow) {
  if (form.isArray()) ui::begWindow(form, {});
  Value anyKey = variable("Y_MESANYKEY");
  ui::showMessage(ui::kLevelHelp,
                  w.isArray() ? "PgDn,PgUp - pagina urmatoare/precedenta, ESC - revenire"
                              : (anyKey.isText() ? anyKey.str() : "Tastati orice pentru continuare"),
                  Value::number(0));
  const int k = rt::term::console().lastKey();
  if (form.isArray()) ui::endWindow(form, {});
  if (!w.isArray() || (k != key::kPgUp && k != key::kPgDn)) return false;
  const int step = k == key::kPgUp ? -1 : 1;
  if (entry::yfSkip(step, w, entry::Mode::kSelect) == 0) return false;
  if (followRow)
    setBrowseRow(w, step < 0 ? std::max(1, browseRow(w) - 1)
                             : std::min(browseRow(w) + 1, std::max(1, browseDataRows(w) - 1)));
  return true;
}

void runPullDown(int top, const Value& left, const Value& right, const std::string& title, const std::string& palette,
                 const ValueVector& lines, const std::string& enterHelp) {
  if (lines.empty()) return;
  Value pd = ui::newPullDown(Value::text("O"), Value::number(top), left, right, Value::text(title),
                             Value::text(palette), Value::array(lines), Value::array({Value::number(1)}));
  ui::setKeyInTable(ui::el(pd, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEnter), Value::text(enterHelp), constBlock(Value::logical(true))));
  Value r = ui::popupWindow(pd, {});
  if (!(r.isLogical() && r.logical())) return;
  int line = rt::xpr::toInt(ui::elNum(ui::el(pd, ui::kWParams), 1));
  if (line >= 1 && line <= static_cast<int>(lines.size()))
    rt::xpr::evalBlock(ui::el(lines[static_cast<size_t>(line - 1)], ui::kPBlock));
}

Value calendarHelp() {
  return nativeBlock([](std::span<const Value>) {
    Value at;
    if (entry::GetObject* g = entry::asGet(entry::activeGet())) at = g->varGet();
    Value chosen = editors::calendar({}, {}, at);
    if (chosen.isDate() && chosen.julian() != 0) {
      std::vector<int> keys{key::kCtrlY};
      for (char c : rt::xpr::dateToText(chosen.julian()))
        if (std::isdigit(static_cast<unsigned char>(c))) keys.push_back(c);
      rt::term::console().stuffKeys(keys);
    }
    return Value();
  });
}

Value rubricTermsHelp(const std::string& rubric, bool enter) {
  return nativeBlock([rubric, enter](std::span<const Value>) {
    Value help = Value::array({Value::number(5), Value::number(10), Value::number(19), Value::logical(enter),
                               Value::text(trimRight(rubric))});
    rt::xpr::callFunctionOr("OP_DICT", std::vector<Value>{Value::text("H"), help}, Value{});
    return Value{};
  });
}

void pickAndType(const std::string& title, const std::vector<std::pair<std::string, std::string>>& lines,
                 bool shortcuts) {
  ValueVector items;
  for (const auto& [caption, code] : lines) {
    std::string c = code;
    Value shortcut;
    if (shortcuts && !c.empty()) shortcut = Value::number(std::tolower(static_cast<unsigned char>(c[0])));
    items.push_back(ui::newPCmd(Value::text(caption), nativeBlock([c](std::span<const Value>) {
                                  std::vector<int> keys{key::kCtrlY};
                                  for (unsigned char ch : c) keys.push_back(ch);
                                  if (!c.empty()) rt::term::console().stuffKeys(keys);
                                  return Value::logical(!c.empty());
                                }),
                                {}, shortcut));
  }
  runPullDown(5, Value::number(20), {}, title, "HELP", items, "Enter      - Selectare optiune");
}

Value formWindow(int top, int bottom, const std::string& title, ValueVector items) {
  return entry::newGetWindow(Value::text("O"), Value::number(top), Value::number(0), Value::number(bottom),
                             Value::number(rt::term::console().maxCol()), Value::text(title), Value::text("GET"),
                             Value::array(std::move(items)), {});
}

}  // namespace tablekit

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
  // Names are typed in Romanian; codes are plain upper-case text.
  return entry::newFColumn(Value::text(h), rt::xpr::compileBlock("{|| " + expr + "}"), Value::text(code ? "" : "@x"),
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

Value tableColumn(const std::string& heading, const std::string& expr, int width, bool code, int seekOrder) {
  return fieldColumn(heading, expr, width, code, seekOrder);
}

Value currentRecordItem(const std::string& caption, std::function<void()> fn) {
  return ui::newBCmd(Value::text(caption), recordItem([fn] { fn(); }), {}, {});
}

void tableAll(const TableDef& def, const Value& mode) {
  rt::xpr::PrivateScope scope;
  scope.declare("X_WFILE");
  ScreenSpec screen;
  std::string modeText = mode.isText() ? upperAscii(trimRight(mode.str())) : "";
  if (def.hooks.screen && def.hooks.screen(modeText, &screen)) {
    runTableScreen(def, screen);
    return;
  }
  screen.title = def.screenTitle;
  screen.items = definitionItems(def);
  screen.columns = browseColumns(def);
  runTableScreen(def, screen);
}

ValueVector definitionItems(const TableDef& def) {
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
  return items;
}

void runTableScreen(const TableDef& def, const ScreenSpec& screen) {
  const ValueVector& items = screen.items;
  auto& con = rt::term::console();
  Value bar = ui::newMenuBar(Value::text("O-"), Value::number(1), Value::number(0), Value::number(con.maxCol()),
                             Value::text(screen.title), Value::text("MENU"), Value::array(items),
                             Value::array({Value::number(screen.firstItem), Value::number(0)}));
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEnter), {}, constBlock(Value::logical(true))));
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys), ui::newKey(Value::number(key::kEsc),
                                                            Value::text("Esc        - Revenire"),
                                                            constBlock(Value::logical(false))));
  Value w = entry::newFileWindow(Value::text("-"), Value::number(6), Value::number(0), Value::number(con.maxRow() - 1),
                                 Value::number(con.maxCol()), {}, Value::text("FILE"), screen.columns,
                                 Value::array({Value::text(def.alias), Value::number(1), Value::number(1), {}}));
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys), ui::newKey(Value::number(key::kEsc),
                                                          Value::text("Esc        - Revenire"),
                                                          constBlock(Value::logical(false))));
  rt::xpr::assignVariable("X_WFILE", w);
  if (screen.onOpen) screen.onOpen();
  if (screen.withBar) screen.withBar(bar);
  entry::runFileMenu(w, bar, Value::array(items));
}

namespace {

// The print columns of a table's listing: the browse's columns under three
// caption lines drawn with the box characters (a top rule, the heading
// between bars, a bottom rule), each column as wide as its field.
constexpr char kBoxH = '\xC4', kBoxV = '\xB3', kBoxTL = '\xDA', kBoxTR = '\xBF', kBoxBL = '\xC0',
               kBoxBR = '\xD9', kBoxTT = '\xC2', kBoxBT = '\xC1';

}  // namespace

Value tablekit::listingColumn(const std::string& heading, const std::string& expr, int width, bool first, bool last) {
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

namespace {

Value listingColumns(const TableDef& def) {
  if (def.hooks.printColumns) return def.hooks.printColumns();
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
  Value groups = def.hooks.printGroups
                     ? def.hooks.printGroups()
                     : Value::array({print::newGroup({}, label, rt::xpr::compileAsBlock("!EOF()"), Value::logical(false))});
  ValueVector args(18);
  args[6] = columns;
  args[7] = groups;
  args[8] = Value::number(0);
  args[11] = Value::number(10);
  args[12] = Value::number(10);
  Value obj = print::newPrint(args);
  scope.declare("X_OPRINT", obj);
  // The listing goes through the print dialog over what the browse shows.
  AreaKeeper keep;
  Value save = Value::array();
  if (!def.printAlsoOpen.empty() && !startup::Y_USEALIAS(def.printAlsoOpen, save.arr())) return true;
  startup::areas().select(def.alias);
  print::printList(obj, {}, {}, variable("X_WFILE"));
  if (!def.printAlsoOpen.empty()) startup::Y_CLOSEALIAS({}, save.arr());
  return true;
}

bool tableOp(const TableDef& def, const Value& modeIn, const Value& subIn) {
  std::string mode = modeIn.isText() ? upperAscii(trimRight(modeIn.str())) : "";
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
            lowerAscii(trimRight(e.arr()->at(0).str())) == def.alias)
          (*e.arr())[3] = Value::number(t->recNo());
    }
  } catch (const rt::xpr::Break&) {
  }
  startup::Y_CLOSEALIAS({}, save.arr());
  return true;
}

// ===================================================================== pick list
void tablePickList(const TableDef& def, const Value& top, const Value& left, const Value& bottom,
                   const Value& enter, const std::string& prefix) {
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
  if (active.isArray() && rt::xpr::toInt(ui::elNum(active, ui::kWLastKey)) == key::kF1) {
    Value start;
    if (entry::isFileWindow(active)) {
      int col = rt::xpr::toInt(ui::elNum(ui::el(active, ui::kWParams), entry::kPColumn));
      Value cols = ui::el(active, ui::kWData);
      if (cols.isArray() && col >= 1 && col <= static_cast<int>(cols.arr()->size()))
        start = rt::xpr::evalBlock(ui::el((*cols.arr())[static_cast<size_t>(col - 1)], entry::kCValue));
    } else if (Value g = entry::activeGet(); g.isObject()) {
      fromGet = true;
      Value r;
      if (g.obj()->callMethod("varGet", {}, r)) start = r;
    }
    std::string from = prefix + (start.isText() ? trimRight(start.str()) : "");
    if (!trimRight(from).empty()) {
      Value name, nb;
      tableLookup(def, Value::text(from), &name, &nb);
      if (def.hooks.pickStart) def.hooks.pickStart();
    }
  }
  rt::xpr::settings().softSeek = prevSoft;
  Value w = entry::newFileWindow(Value::text("O"), top, left, bottom, {},
                                 Value::text(startup::slotInfo(startup::slotOf(def.alias)).user), Value::text("HELP"),
                                 def.hooks.pickColumns ? def.hooks.pickColumns(prefix) : browseColumns(def),
                                 Value::array({Value::text(def.alias), Value::number(1), Value::number(4), {}}));
  rt::xpr::assignVariable("X_WFILE", w);
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEnter), Value::text("Enter      - Revenire cu selectie"),
                               nativeBlock([weak = ui::WeakRecord(w)](std::span<const Value>) {
                                 entry::yfStabilize(weak.get(), entry::Mode::kSelect);
                                 return Value::logical(true);
                               })));
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys), ui::newKey(Value::number(key::kEsc),
                                                          Value::text("Esc        - Revenire fara selectie"),
                                                          constBlock(Value::logical(false))));
  std::string lowerName = lowerAscii(def.singular);
  auto opKey = [d, weak = ui::WeakRecord(w)](const char* op) {
    return nativeBlock([d, weak, op](std::span<const Value>) {
      tableOp(*d, Value::text(op), Value::text("r"));
      if (dbf::Table* tt = tableOf(*d)) entry::yfRefrPos(weak.get(), tt->recNo(), entry::Mode::kSelect);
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
                                 tools::operationsMenu(f10, {});
                                 return Value{};
                               })));
  if (def.hooks.pickKeys) def.hooks.pickKeys(w);
  Value r = ui::popupWindow(w, {});
  selectTable(def);
  if (r.isLogical() && r.logical() && browseRow(w) > 0 && !t->eof()) {
    std::string typed = def.hooks.pickTyped ? def.hooks.pickTyped() : keyOfRecord(def, *t);
    // Without an enter flag such a list types only the trimmed key, as a user would.
    const bool bare = def.pickBareWithoutEnter && enter.isNil();
    std::vector<int> keys;
    if (!bare) keys.push_back(key::kCtrlY);
    for (unsigned char c : bare ? trimRight(typed) : typed) keys.push_back(c);
    if (!bare && !(enter.isLogical() && !enter.logical()) && rt::xpr::settings().confirm) keys.push_back(key::kEnter);
    con.stuffKeys(keys);
  } else {
    t->goTo(prevRec);
  }
}

}  // namespace app
