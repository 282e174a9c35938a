/*
 * Carries a table's record between its work area and the record variables that forms edit, and
 * builds the generic form, finds records by key and guards the parent record. RecordScope declares
 * the variables, recordInit blanks them or recordRead copies the record in, and recordWrite puts
 * them back. Update counters travel along with the values, so a write can notice that another
 * station changed the parent meanwhile. Hooks in the table's definition replace or extend some of
 * these steps. The table has to be open first, because the variables are derived from its actual
 * fields.
 */
#include "tables/tablemod.hpp"

#include <cmath>
#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>

#include "tables/tablemod_int.hpp"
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
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace tables {

using namespace kit;

namespace key = rt::term::key;
namespace dbf = rt::dbf;
using rt::xpr::ValueVector;

namespace tablemod_parts {

// ===================================================================== helpers
using rt::xpr::upperAscii;
using rt::xpr::lowerAscii;

using rt::xpr::variable;
void setVariable(const std::string& name, Value v) { rt::xpr::assignVariable(name, std::move(v)); }

// Alias "grsd" gives the prefix "GRSD_", and with it the counter variable GRSD_NB_UPD.
std::string prefixOf(const TableDef& def) { return upperAscii(def.alias) + "_"; }
std::string counterName(const TableDef& def) { return prefixOf(def) + "NB_UPD"; }

dbf::Table* tableOf(const TableDef& def) { return startup::areas().byAlias(def.alias); }
bool selectTable(const TableDef& def) { return startup::areas().select(def.alias); }

// A field named <prefix><nn> with nn in 01..15 whose run starts at 01
// belongs to the array variable <prefix>.
bool runMember(const dbf::Table& t, const std::string& name, std::string* prefix, int* element) {
  // Two digits alone would leave an empty prefix, so at least one character must stand before
  // them.
  if (name.size() < 3) return false;
  const std::string digits = name.substr(name.size() - 2);
  if (!std::isdigit(static_cast<unsigned char>(digits[0])) || !std::isdigit(static_cast<unsigned char>(digits[1])))
    return false;
  int n = std::stoi(digits);
  if (n < 1 || n > kRunLength) return false;
  std::string p = name.substr(0, name.size() - 2);
  // Both 01 and 02 must exist, so a single field that merely ends in 01 stays a plain variable.
  if (t.fieldPos(p + "01") <= 0 || t.fieldPos(p + "02") <= 0) return false;
  *prefix = p;
  *element = n;
  return true;
}

// Keeps the order of the table's fields. The fields of a run share one variable name and differ
// only in element; element 0 marks a plain variable.
std::vector<FieldVar> fieldVars(const TableDef& def, const dbf::Table& t) {
  std::vector<FieldVar> out;
  for (int pos = 1; pos <= t.fieldCount(); ++pos) {
    const dbf::FieldInfo& fi = t.field(pos);
    FieldVar v;
    std::string name = upperAscii(fi.name);
    std::string prefix;
    int element = 0;
    if (runMember(t, name, &prefix, &element)) {
      // In grsd, field CP07 becomes element 7 of GRSD_CP.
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

// Numbers carry the field's width and decimals, and character blanks fill the field's whole
// length, so an untouched variable has the same shape as a value read from the record. A memo has
// no fixed width and starts empty.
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

// An array that is missing or too short gives NIL, not an access past its end.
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
  // The array is put in the variable before its element is filled, and the element is then written
  // through the same array. An existing array is kept, so its other elements survive.
  Value v = variable(f.var);
  if (!v.isArray()) {
    v = Value::array(ValueVector(kRunLength));
    setVariable(f.var, v);
  }
  if (static_cast<int>(v.arr()->size()) < f.element) v.arr()->resize(static_cast<size_t>(f.element));
  (*v.arr())[static_cast<size_t>(f.element - 1)] = std::move(value);
}

// A counter variable that is missing or not a number counts as 0.
int counterValue(const TableDef& def) {
  Value v = variable(counterName(def));
  return v.isNumber() ? rt::xpr::toInt(v.num()) : 0;
}
void setCounter(const std::string& name, int value) { setVariable(name, Value::number(value, 3, 0)); }

// A table without NB_UPD reads as 0 each time, so comparing its counters finds no change.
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
  // The parts are joined with their padding, as keyOfRecord joins the record's: widths 3 and 4
  // holding "A" and "B" give "A  B   ". Parts that are not text add nothing.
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
  for (const std::string& f : def.keyFields) k += t.fieldText(f);
  return k;
}

int browseRow(const Value& w) { return rt::xpr::toInt(ui::elNum(ui::el(w, ui::kWParams), entry::kPRow)); }
// The element is assigned in place, so the browse's own parameter array changes.
void setBrowseRow(const Value& w, int row) { ui::el(ui::el(w, ui::kWParams), entry::kPRow) = Value::number(row); }
int browseDataRows(const Value& w) { return rt::xpr::toInt(ui::elNum(ui::el(w, ui::kWWork), entry::kKDataLines)); }

}  // namespace tablemod_parts

using namespace tablemod_parts;

namespace kit {

// ===================================================================== helpers
AreaKeeper::AreaKeeper() : area_(startup::areas().selected()) {}
// Runs on each way out of the scope, early returns included. Only the selection comes back; record
// pointers moved meanwhile stay where they are.
AreaKeeper::~AreaKeeper() { startup::areas().select(area_); }

// Aliases without a slot are dropped without an error. When none is left, nothing is opened and
// the destructor has nothing to close.
OpenedAliases::OpenedAliases(const std::vector<std::string>& aliases) {
  std::vector<std::string> known;
  for (const std::string& a : aliases)
    if (startup::slotOf(a) > 0) known.push_back(a);
  if (known.empty()) return;
  // The same save_ array is handed to the closing call in the destructor, so it has to live as
  // long as this object.
  opened_ = startup::Y_USEALIAS(known, save_.arr());
  ok_ = opened_;
}
OpenedAliases::~OpenedAliases() {
  if (opened_) startup::Y_CLOSEALIAS({}, save_.arr());
}

rt::dbf::Table* openTable(const std::string& alias) { return startup::areas().byAlias(alias); }
// An alias that is not open gives the same empty text as an empty value would.
std::string aliasField(const std::string& alias, const char* field) {
  dbf::Table* t = openTable(alias);
  return t ? t->fieldText(field) : "";
}

}  // namespace kit

// ===================================================================== variables
RecordScope::RecordScope(const TableDef& def) {
  // The names come from the open table; if it is closed at this point, no field variables are
  // declared.
  for (const std::string& name : recordVariableNames(def)) scope_.declare(name);
  // Starts at 0 so the variable exists even when fillParentCounter leaves early, as it does for a
  // blank parent key.
  if (!def.parentAlias.empty()) scope_.declare(upperAscii(def.parentAlias) + "_NB_UPD", Value::number(0, 3, 0));
  for (const std::string& name : def.hooks.extraVars) scope_.declare(name);
}

std::vector<std::string> recordVariableNames(const TableDef& def) {
  std::vector<std::string> names;
  dbf::Table* t = tableOf(def);
  if (!t) return names;
  // The fields of a run repeat one variable name, which must be declared once.
  for (const FieldVar& f : fieldVars(def, *t))
    if (std::find(names.begin(), names.end(), f.var) == names.end()) names.push_back(f.var);
  return names;
}

int nextUpdateCount(int counter) { return startup::nextUpdateCount(counter); }

namespace {
// Until the program sets a finder, findTableDef returns null for every alias, and the parent steps
// cannot find their table.
TableFinder gFindTable = nullptr;
}  // namespace

void setTableFinder(TableFinder find) { gFindTable = find; }
const TableDef* findTableDef(const std::string& alias) { return gFindTable ? gFindTable(alias) : nullptr; }

void recordInit(const TableDef& def, const std::string& sub) {
  dbf::Table* t = tableOf(def);
  if (!t) return;
  for (const FieldVar& f : fieldVars(def, *t)) setVarValue(f, blankOf(f));
  // The loop blanks a counter that is a field; this line also gives one to a table without NB_UPD.
  // The hook comes last, so its defaults are not overwritten by blanks.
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
  // Without a parent key there is nothing to look up, and the counter keeps the value it had.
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
    // Taken from before the copy, so the counter held never claims a newer state than the values
    // beside it.
    setCounter(counterName(def), before);
    for (const FieldVar& f : fields)
      if (f.var != counterName(def)) setVarValue(f, fieldValue(*t, f));
    reload(*t);
    // If the counter was 7 before the copy and another station wrote 8 during it, the two differ
    // and the next pass copies everything again under 8.
    if (fileCounter(*t) == before) break;
  }
  // Waits for the loop to end, because the parent is looked up by key values that a repeated pass
  // may still replace.
  fillParentCounter(def);
  if (def.hooks.afterRead) def.hooks.afterRead();
}

void recordWrite(const TableDef& def) {
  dbf::Table* t = tableOf(def);
  if (!t) return;
  // Runs before anything is copied, so variables it changes still reach the record.
  if (def.hooks.beforeWrite) def.hooks.beforeWrite();
  std::vector<FieldVar> fields = fieldVars(def, *t);
  int pos = t->fieldPos("NB_UPD");
  // The counter is written just as the variable holds it. Nothing here raises it, so that has to
  // happen before the copy.
  if (pos > 0)
    dbf::retryOrRaise([&] { return t->putNumber(pos, counterValue(def)); }, 0, "NB_UPD");
  for (const FieldVar& f : fields)
    if (f.fieldPos != pos) putField(*t, f, varValue(f));
  if (def.hooks.afterWrite) def.hooks.afterWrite();
}

// ===================================================================== parent record
namespace {

// Joins the child's parent key parts and tells whether they name a parent at all. The key is
// handed back even when blank, and keyOut may be null.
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
  // A table without a parent, or a child that names none, has nothing to lock and counts as
  // success. A named parent whose table is closed or whose record is not found counts as failure.
  if (def.parentAlias.empty() || parentKeyBlank(def, &k)) return true;
  const TableDef* parent = findTableDef(def.parentAlias);
  if (!parent || !tableOf(*parent)) return false;
  AreaKeeper keep;
  // Lock the parent record the child names, not whatever record the parent's
  // area happens to be on.
  Value name, nb;
  if (!tableLookup(*parent, Value::text(k), &name, &nb)) return false;
  // The lookup has put the former area back, while Y_RECLOCK takes no table and works on the
  // selected one. The parent's area is still on the record just found.
  selectTable(*parent);
  return startup::Y_RECLOCK();
}

// Tests the record the parent's area stands on without seeking it, so the area must already be
// there, as parentLock leaves it.
bool parentCheck(const TableDef& def) {
  std::string k;
  if (def.parentAlias.empty() || parentKeyBlank(def, &k)) return true;
  const TableDef* parent = findTableDef(def.parentAlias);
  dbf::Table* t = parent ? tableOf(*parent) : nullptr;
  if (!t || t->eof()) return false;
  // Another station may have written the parent since it was last read, so the compare needs the
  // file's present state.
  reload(*t);
  Value held = variable(upperAscii(def.parentAlias) + "_NB_UPD");
  // A missing counter becomes -1, which matches no ordinary count, so the check fails.
  int counter = held.isNumber() ? rt::xpr::toInt(held.num()) : -1;
  // The key is tested besides the counter, because a different parent record could carry the same
  // count.
  return counter == fileCounter(*t) && !t->deleted() && keyOfRecord(*parent, *t).rfind(k, 0) == 0;
}

void parentUnlock(const TableDef& def) {
  // Leaves early in the same cases where parentLock succeeded without taking a lock.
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
  // At width 67, a 100-character field outside the key gives "@xS67", and a 12-character key field
  // gives "@!".
  std::string functions = keyField ? "!" : "x";
  if (len > width) functions += "S" + std::to_string(width);
  return "@" + functions;
}

Value recordGets(const TableDef& def, const std::string& sub) {
  if (def.hooks.gets) return def.hooks.gets(sub);
  dbf::Table* t = tableOf(def);
  if (!t) return {};
  // An operation that is not set is treated as viewing, which leaves every field at status 4.
  std::string oper = variable(vars::kXOper).isText() ? variable(vars::kXOper).str() : "V";
  std::string title = (oper == "E"   ? "MODIFICARE "
                       : oper == "A" ? "ADAUGARE "
                       : oper == "D" ? "STERGERE "
                                     : "VIZUALIZARE ") +
                      def.formTitle;
  auto isKey = [&](const std::string& field) {
    // Only the field's name is raised to upper case, so keyFields must be written in capitals to
    // match.
    return std::find(def.keyFields.begin(), def.keyFields.end(), upperAscii(field)) != def.keyFields.end();
  };
  auto statusOf = [&](bool keyField) {
    // When adding with sub "o", the other fields take the status the table's definition gives for
    // copies, while the key still starts at 1 like an empty form.
    if (oper == "A") return keyField ? 1 : (sub == "o" ? def.copyOtherStatus : 1);
    if (oper == "E") return keyField ? 4 : 3;
    return 4;
  };
  const int maxCol = rt::term::console().maxCol();
  ValueVector items;
  int row = 0;
  for (const FieldVar& f : fieldVars(def, *t)) {
    // The update counter is kept by the program and gets no line on the form.
    if (f.var == counterName(def)) continue;
    std::string fieldName = upperAscii(t->field(f.fieldPos).name);
    // Element 7 of GRSD_CP is written "GRSD_CP[7]", and that text is compiled into the block
    // below.
    std::string ref = f.element ? f.var + "[" + std::to_string(f.element) + "]" : f.var;
    std::string label = fieldName;
    label.resize(10, ' ');
    items.push_back(Value::array({Value::number(row), Value::number(0), constBlock(Value::text(label + ":")), {}}));
    // One block serves both ways: called without an argument it returns the variable, with one it
    // assigns it. NIL therefore cannot be stored through it.
    Value block = rt::xpr::compileBlock("{|x| IIF(x == NIL, " + ref + ", " + ref + " := x)}");
    bool keyField = isKey(fieldName);
    std::string picture = editPicture(f.type, f.len, keyField, maxCol - 12);
    // Column 12 leaves room for the 10-character label, its colon and one blank.
    Value get = entry::newGetObject(row, 12, block, lowerAscii(ref), picture);
    if (get.isObject()) {
      int status = statusOf(keyField);
      Value cargo = entry::newCargo(Value::text("Shift F1-ajutor, Esc-abandon"), {}, status);
      get.obj()->setMember("cargo", cargo);
      if (keyField && oper == "A" && !def.duplicateText.empty()) {
        // The key may not exist yet; in an edit the key is display-only.
        const TableDef* d = &def;
        // The block keeps a pointer to the definition, so def must outlive the window. The key is
        // rebuilt from the variables at each call, so it holds what was just typed; a duplicate
        // puts its text in the cargo and fails the check.
        get.obj()->setMember("postBlock", nativeBlock([d, cargo](std::span<const Value>) -> Value {
          Value name, nb;
          AreaKeeper keep;
          bool exists = tableLookup(*d, Value::text(keyFromVariables(*d)), &name, &nb);
          if (exists) ui::el(cargo, entry::kCargoError) = Value::text(d->duplicateText);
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

// ===================================================================== lookup
bool tableLookup(const TableDef& def, const Value& keyIn, Value* name, Value* nbUpd) {
  dbf::Table* t = tableOf(def);
  if (!t) return false;
  // Only the selected area is restored. The table stays on the record reached, which parentLock
  // and the walks after a lookup depend on.
  AreaKeeper keep;
  selectTable(def);
  // A key that is not text becomes empty, and an empty key is a prefix of any record's key.
  std::string k = keyIn.isText() ? keyIn.str() : "";
  const bool soft = rt::xpr::settings().softSeek;
  // Y_VFCODE seeks in order 1 (or locates without an index) and ends the
  // program when the index leads to a record that does not match.
  t->clearStatus();
  // The match is by prefix: "AB" accepts a record whose key is "ABC". Order 1 is used if the table
  // has an index, otherwise 0.
  bool found = startup::Y_VFCODE(
      Value::text(k), [&]() { return keyOfRecord(def, *t).rfind(k, 0) == 0; }, t->orderCount() > 0 ? 1 : 0);
  // The table engine itself refuses a seek that lands on a record whose key
  // is not the one the index holds for it; that is the same damaged index.
  if (t->status().code == dbf::StatusCode::kDamagedIndex) {
    t->clearStatus();
    startup::fatal(1, "Indecsii fisierului " + startup::currentUserName() + " distrusi !");
  }
  int namePos = def.nameField.empty() ? 0 : t->fieldPos(def.nameField);
  // With soft seek on, a miss that lands on a record still hands back that record's name and
  // counter although the result is false. Callers must judge by the result, not by the texts.
  if ((found || soft) && !t->eof()) {
    if (nbUpd) *nbUpd = Value::number(fileCounter(*t), 3, 0);
    if (name) *name = namePos > 0 ? Value::text(t->getString(namePos)) : Value::text("");
  } else {
    if (nbUpd) *nbUpd = Value::number(0, 3, 0);
    // Blanks as wide as the name field, so a caller that shows the name wipes the whole width of
    // the previous one.
    if (name) *name = Value::text(namePos > 0 ? std::string(static_cast<size_t>(t->field(namePos).len), ' ') : "");
  }
  return found;
}

}  // namespace tables
