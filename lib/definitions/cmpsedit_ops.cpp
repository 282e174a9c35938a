// The field operations of the field editor: view, edit, add and delete,
// each change of a field's shape written with its table's rebuild.
#include "definitions/cmpsedit.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "definitions/cmpfrec.hpp"
#include "definitions/cmpsedit_int.hpp"
#include "definitions/datafilereg.hpp"
#include "definitions/defrec.hpp"
#include "definitions/fieldlist.hpp"
#include "definitions/rebuild.hpp"
#include "definitions/tflform.hpp"
#include "entry/fbrowse.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/xsales.hpp"
#include "startup/ylogop.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/dictrec.hpp"
#include "tables/tablemod.hpp"
#include "tables/xaccesb.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace vars = rt::xpr::vars;

namespace definitions {

using namespace tables::kit;
using namespace cmpsedit_parts;
using rt::xpr::Args;
using rt::xpr::padRight;
using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace dbf = rt::dbf;
namespace key = rt::term::key;

dbf::Table* cmpsedit_parts::cmpsTable() { return openTable("cmps"); }

namespace {

// The variables of one field operation: the record, the form's GETs, the
// export code and the help windows offered as lookup tables.
class FieldScope {
 public:
  FieldScope(const char* oper, const std::string& exp) : record_(cmpsDef()) {
    record_.declare(vars::kXOper, Value::text(oper));
    record_.declare(vars::kXFisexp, Value::text(padRight(exp, 2)));
    record_.declare(vars::kXWfile);
    record_.declare(vars::kAnomDef);
    record_.declare(vars::kCmpsLrn, Value::text(" "));
    record_.declare(vars::kCmpsRn, Value::text(std::string(12, ' ')));
    record_.declare(vars::kXOpblock, nativeFn([](std::span<const Value> a) {
                      const Value kind = a.size() > 1 && a[1].isText() ? a[1] : Value::text("r");
                      tables::tableOp(cmpfEditDef(), a.empty() ? Value() : a[0], kind);
                      return Value::logical(true);
                    }));
    for (const char* g : {vars::kGetnComp, vars::kGetnTip, vars::kGetnLge, vars::kGetnLgz, vars::kGetnLatime,
                          vars::kGetnLngz, vars::kGetnLrn, vars::kGetnRn, vars::kGetnFf, vars::kGetnTf, vars::kGetnLl,
                          vars::kGetnTl1, vars::kGetnTl2, vars::kGetnTl3, vars::kGetnTl4, vars::kGetnCond})
      record_.declare(g);
    for (const char* c : kExportConds)
      if (!rt::xpr::findVariable(std::string("CMPS_") + c))
        record_.declare(std::string("CMPS_") + c, Value::text(std::string(6, ' ')));
  }

 private:
  tables::RecordScope record_;
};

// Which variables hold what the form changes, with the values last written
// (or read), so an exit key on an unchanged form writes nothing.
std::vector<std::string> fieldVariables() {
  std::vector<std::string> names = tables::recordVariableNames(cmpsDef());
  names.push_back(vars::kCmpsLrn);
  names.push_back(vars::kCmpsRn);
  return names;
}
std::map<std::string, Value>& lastSaved() {
  static std::map<std::string, Value> saved;
  return saved;
}
void rememberSaved() {
  lastSaved().clear();
  for (const std::string& n : fieldVariables()) lastSaved()[n] = recordVar(n);
}
bool sameValue(const Value& a, const Value& b) {
  if (a.isText() && b.isText()) return trimRight(a.str()) == trimRight(b.str());
  if (a.isNumber() && b.isNumber()) return a.num() == b.num();
  if (a.isLogical() && b.isLogical()) return a.logical() == b.logical();
  return a.isNil() && b.isNil();
}
bool unchangedSinceSaved() {
  for (const std::string& n : fieldVariables()) {
    auto it = lastSaved().find(n);
    if (it == lastSaved().end() || !sameValue(it->second, recordVar(n))) return false;
  }
  return true;
}

// The whole cmps table, locked for an operation that may change the
// table's layout; released by the first save or at the end.
bool lockCmps() {
  AreaKeeper keep;
  startup::areas().select("cmps");
  return startup::Y_FILLOCK();
}
void unlockCmps() {
  AreaKeeper keep;
  startup::areas().select("cmps");
  startup::Y_UNLOCK();
}
void commitCmps() {
  if (dbf::Table* t = cmpsTable()) dbf::retryOrRaise([t] { return t->commit(); }, 0, "CMPS_RECOP");
}

// The data file's table follows its definitions, and the change of the
// definition is written with it as one step: a refused or failed rebuild
// leaves both as they were and says why, waiting for a key.
bool rebuildWith(DefinitionChange change) {
  RebuildRequest req;
  req.fileCode = currentFileCode();
  req.change = std::move(change);
  RebuildResult r = rebuildDataFile(req);
  if (!r.ok) ui::showMessage(ui::kLevelError, r.message, Value::number(0));
  return r.ok;
}
DefinitionChange recordChange(DefinitionChange::Kind kind, std::uint32_t recNo) {
  DefinitionChange c;
  c.kind = kind;
  c.recNo = recNo;
  c.comp = padCode(varText(vars::kCmpsComp));
  if (kind != DefinitionChange::Kind::kDelete) c.fields = cmpsImage();
  return c;
}

// The formula window under the form, as the field's form changes: after an
// addition it shows the new field's formulas.
void followNewField(const Value& browse) {
  if (!browse.isArray()) return;
  Value cols = ui::el(browse, ui::kWData);
  if (cols.isArray() && !cols.arr()->empty())
    ui::el(cols.arr()->front(), entry::kCFilterText) = Value::text(padCode(varText(vars::kCmpsComp)) + exportCode());
  entry::yfHome(browse, entry::Mode::kSelect, false);
}

}  // namespace

bool cmpsedit_parts::saveEdit() {
  dbf::Table* t = cmpsTable();
  if (!t || unchangedSinceSaved()) return true;
  AreaKeeper keep;
  startup::areas().select("cmps");
  const std::uint32_t rec = t->recNo();
  if (!startup::Y_RECLOCK()) return false;
  if (!startup::Y_LOGLOCK()) {
    startup::Y_UNLOCK();
    return false;
  }
  t->goTo(rec);
  const bool ok = varInt(vars::kCmpsNbUpd) == rt::xpr::toInt(t->getNumber(t->fieldPos("NB_UPD"))) && !t->deleted();
  bool written = false;
  if (ok) {
    startup::Y_LOG("<");
    const Value before = recordVar(vars::kCmpsNbUpd);
    setRecordVar(vars::kCmpsNbUpd, Value::number(tables::nextUpdateCount(varInt(vars::kCmpsNbUpd))));
    const FieldShape shape{padCode(varText(vars::kCmpsComp)), fieldType(), varInt(vars::kCmpsLge),
                           varInt(vars::kCmpsLgz)};
    if (fieldType() != "M" && (widthChanged(false) || !columnFitsDefinition(currentFileCode(), shape))) {
      written = rebuildWith(recordChange(DefinitionChange::Kind::kEdit, rec));
      if (written) widthChanged(true);
    } else {
      cmpsWrite();
      commitCmps();
      written = true;
    }
    // A refused change keeps the counter that goes with the record as it is.
    if (!written) setRecordVar(vars::kCmpsNbUpd, before);
    resetFieldList(false);
    startup::Y_LOG(">");
    commitCmps();
    if (written) rememberSaved();
  }
  startup::Y_LOGUNLOCK();
  unlockCmps();
  if (!ok) errorMessage("Modificari de alt utilizator. MODIFICARE ABANDONATA !");
  return ok && written;
}

bool cmpsedit_parts::saveAdd(const Value& form, const Value& browse) {
  dbf::Table* t = cmpsTable();
  if (!t) return false;
  AreaKeeper keep;
  startup::areas().select("cmps");
  if (!startup::Y_LOGLOCK()) return false;
  bool result = false;
  // The new record is appended with the new column, as one step.
  Value name, nb;
  const bool exists = lookupCmps(padCode(varText(vars::kCmpsComp)), &name, &nb) &&
                      t->fieldText("COMP") == padCode(varText(vars::kCmpsComp));
  if (!exists) {
    startup::Y_LOG("<");
    setRecordVar(vars::kCmpsNbUpd, Value::number(0));
    const bool added = rebuildWith(recordChange(DefinitionChange::Kind::kAdd, 0));
    resetFieldList(false);
    startup::Y_LOG(">");
    commitCmps();
    if (added && lookupCmps(padCode(varText(vars::kCmpsComp)), &name, &nb)) {
      widthChanged(true);
      rememberSaved();
      result = true;
      // The field exists now: it goes on as an edit of it, code and type fixed.
      rt::xpr::assignVariable(vars::kXOper, Value::text("E"));
      setHolderStatus(vars::kGetnComp, entry::kStatusDisplay);
      setHolderStatus(vars::kGetnTip, entry::kStatusDisplay);
      (void)form;
      followNewField(browse);
    }
  } else {
    errorMessage("Modificari de alt utilizator. ADAUGARE ABANDONATA !");
  }
  startup::Y_LOGUNLOCK();
  unlockCmps();
  return result;
}

namespace {

// The form and the formula window of the field as one screen. exitWrites:
// the form's exit keys save the field (edit and add).
void runWithFormulas(const Value& form, bool attach, bool exitWrites) {
  Value browse = forExport() ? exportWindow() : calculationWindow(attach);
  if (exitWrites) {
    // The key lives in the form's own key table: both windows are seen
    // weakly, or the form and the key would keep each other alive.
    Value write =
        nativeFn([weakForm = ui::WeakRecord(form), weakBrowse = ui::WeakRecord(browse)](std::span<const Value>) {
          const bool ok = currentOperation() == "A" ? saveAdd(weakForm.get(), weakBrowse.get()) : saveEdit();
          return Value::logical(ok);
        });
    for (auto [k, help] : {std::pair<int, const char*>{key::kEnter, "Enter      - Terminare (numai pe ultimul cimp)"},
                           {key::kCtrlW, "Ctrl W     - Terminare"},
                           {key::kTab, "Tab        - Salt la fereastra de formule"},
                           {key::kShiftTab, "Shift Tab  - Salt la fereastra de formule"},
                           {key::kLeftDown, ""},
                           {key::kLeftDouble, ""}})
      ui::setKeyInTable(ui::el(form, ui::kWExitKeys),
                        ui::newKey(Value::number(k), *help ? Value::text(help) : Value(), write));
  }
  ValueVector windows{form};
  if (browse.isArray()) windows.push_back(browse);
  ui::multiWindow(Value::array(std::move(windows)), {}, {}, {});
}

void readField(bool copy) {
  cmpsRead(copy);
  rememberSaved();
}

}  // namespace

bool cmpsedit_parts::fieldView(const std::string& exp) {
  dbf::Table* t = cmpsTable();
  if (!t || t->eof()) return true;
  FieldScope scope("V", exp);
  if (!tables::accessTest("V", "")) return true;
  readField(false);
  Value form = fieldForm(false);
  ui::el(form, ui::kWFlags) = Value::text(ui::elText(form, ui::kWFlags) + "I");
  runWithFormulas(form, false, false);
  return true;
}

bool cmpsedit_parts::fieldEdit(bool attach, const std::string& exp) {
  dbf::Table* t = cmpsTable();
  if (!t || t->eof()) return true;
  FieldScope scope("E", exp);
  if (!tables::accessTest("E", "") || !lockCmps()) return true;
  readField(false);
  rt::xpr::assignVariable(vars::kAnomDef, definitionHelpList());
  Value form = fieldForm(attach);
  runWithFormulas(form, attach, true);
  unlockCmps();
  return true;
}

bool cmpsedit_parts::fieldAdd(const std::string& mode) {
  dbf::Table* t = cmpsTable();
  if (!t) return true;
  FieldScope scope("A", "");
  if (!tables::accessTest("A", "") || !lockCmps()) return true;
  AreaKeeper keep;
  startup::areas().select("cmps");
  const std::string filter = t->filterText();
  t->clearFilter();
  if (mode == "o" && !t->eof()) {
    readField(true);
    setRecordVar(vars::kCmpsNbUpd, Value::number(0));
  } else {
    cmpsInit();
    rememberSaved();
  }
  rt::xpr::assignVariable(vars::kAnomDef, definitionHelpList());
  Value form = fieldForm(false);
  runWithFormulas(form, false, true);
  if (!trimRight(filter).empty())
    if (dbf::Table* t = dbf::tableOfArea()) dbf::setFilterText(*t, filter);
  unlockCmps();
  return true;
}

bool cmpsedit_parts::fieldDelete() {
  dbf::Table* t = cmpsTable();
  if (!t || t->eof()) return true;
  FieldScope scope("D", "");
  if (!tables::accessTest("D", "") || !lockCmps()) return true;
  AreaKeeper keep;
  startup::areas().select("cmps");
  const std::uint32_t rec = t->recNo();
  readField(false);
  Value form = fieldForm(false);
  Value browse = calculationWindow(false);
  ui::begWindow(form, {});
  ui::begWindow(browse, {});
  auto finish = [&] {
    unlockCmps();
    ui::endWindow(browse, {});
    ui::endWindow(form, {});
  };
  if (firstFormula().rec != 0) {
    errorMessage("Cimp cu formule de calcul si/sau export. STERGERE ABANDONATA !");
    finish();
    return true;
  }
  if (varText(vars::kCmpsRez) == "D") {
    errorMessage("Cimp rezervat. STERGERE ABANDONATA !");
    finish();
    return true;
  }
  std::string answer = "N";
  if (!ui::query("Stergeti ? [D,N] : ", "DN", &answer) || answer != "D") {
    finish();
    return true;
  }
  startup::areas().select("cmps");
  t->goTo(rec);
  if (!startup::Y_RECLOCK()) {
    finish();
    return true;
  }
  const std::string why = fieldReference(varText(vars::kCmpsComp));
  startup::areas().select("cmps");
  t->goTo(rec);
  if (!why.empty()) {
    errorMessage(why);
    finish();
    return true;
  }
  if (!startup::Y_LOGLOCK()) {
    finish();
    return true;
  }
  bool ok = false;
  try {
    t->goTo(rec);
    ok = varInt(vars::kCmpsNbUpd) == rt::xpr::toInt(t->getNumber(t->fieldPos("NB_UPD"))) && !t->deleted();
    if (ok) {
      // The record goes with its column, as one step.
      startup::Y_LOG("<");
      rebuildWith(recordChange(DefinitionChange::Kind::kDelete, rec));
      startup::Y_LOG(">");
      resetFieldList(false);
      commitCmps();
    }
  } catch (const rt::xpr::Break&) {
  }
  startup::Y_LOGUNLOCK();
  if (!ok) errorMessage("Modificari de alt Utilizator. STERGERE ABANDONATA !");
  finish();
  return true;
}

}  // namespace definitions
