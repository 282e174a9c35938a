// The record operations of the table-module engine: view, edit, addition
// and deletion, each with its locks, counter checks and commit, and the
// form-flavour screens where the record form runs above its child rows.
#include "tables/tablemod_int.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include "editors/yclndr.hpp"
#include "entry/fbrowse.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "print/print.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/xaccesb.hpp"
#include "tools/xtools.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace vars = rt::xpr::vars;

namespace tables {

using namespace kit;
using namespace tablemod_parts;

namespace key = rt::term::key;
namespace dbf = rt::dbf;
using rt::xpr::lowerAscii;
using rt::xpr::upperAscii;
using rt::xpr::ValueVector;

namespace {

// ---- Messages
void errorMessage(const std::string& text) { ui::showMessage(ui::kLevelError, text, Value::number(0)); }

constexpr const char* kRefusedEdit = "Modificari de alt utilizator. MODIFICARE ABANDONATA !";
constexpr const char* kRefusedAdd = "Modificari de alt utilizator. ADAUGARE ABANDONATA !";
constexpr const char* kRefusedDelete = "Modificari de alt Utilizator. STERGERE ABANDONATA !";

// ---- The browse the operation was started from (X_WFILE), when it browses this table.
Value browseOf(const TableDef& def) {
  Value w = variable(vars::kXWfile);
  if (!w.isArray() || !entry::isFileWindow(w)) return {};
  Value area = ui::el(ui::el(w, ui::kWParams), entry::kPArea);
  std::string alias;
  if (area.isText()) alias = area.str();
  else if (area.isNumber()) alias = startup::areas().alias(rt::xpr::toInt(area.num()));
  return lowerAscii(trimRight(alias)) == def.alias ? w : Value{};
}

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

// Every write ends with a commit of all work areas; a refusal is shown (and
// may be retried) by the error handler, and the record stays pending.
void commitAll() { (void)startup::commitAreas(); }

}  // namespace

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
    setVariable(vars::kXFilt, Value::text(filter));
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
        setVariable(vars::kXOper, Value::text("E"));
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
  scope.declare(vars::kXOper, Value::text(oper));
  scope.declare("X_SUBOP", Value::text(sub));
  scope.declare(vars::kXFilt, Value::text(filter));
  scope.declare(prefixOf(def) + "ACT", Value::logical(true));
  scope.declare(keyVar(def) + "0", Value::text(""));
  scope.declare(vars::kXWfile);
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
  scope.declare(vars::kXOper, Value::text("V"));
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
  scope.declare(vars::kXOper, Value::text(oper));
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
  probe.declare(vars::kXOper, Value::text(oper));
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
  scope.declare(vars::kXFilt, Value::text(filter));
  scope.declare(vars::kXOper, Value::text("A"));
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
  if (flavour) scope.declare(vars::kXWfile);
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
          Value slot = variable(vars::kFilPrefix + upperAscii(r.alias));
          if (slot.isNil() || !rt::xpr::variableExists(vars::kFilPrefix + upperAscii(r.alias))) continue;
          ui::showMessage(ui::kLevelHelp, r.statusText, {});
          if (!startup::Y_USEALIAS({r.alias}, save.arr())) throw rt::xpr::Break();
          dbf::Table* refTable = startup::areas().byAlias(r.alias);
          startup::areas().select(r.alias);
          int fieldPos = refTable ? refTable->fieldPos(r.keyField) : 0;
          std::string code = trimRight(k);
          bool hit = startup::Y_VFCODE(
              Value::text(code),
              [&]() {
                if (fieldPos <= 0) return false;
                std::string v(refTable->getString(fieldPos));
                return r.exact ? trimRight(v) == code : v.rfind(code, 0) == 0;
              },
              refTable && refTable->orderCount() > 0 ? 1 : 0);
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

}  // namespace tables
