// The record windows of a data file (module SALSREC): a record is read into
// variables named by its field codes, shown and changed in a form built
// from the field definitions, and written back only when its update counter
// is still the one read. A window with a trigger writes inside an undo
// journal transaction, so a trigger refusing before or after the change
// leaves the record (memo texts included) as it was.
#include <functional>

#include "commands/gcmd.hpp"
#include "datafiles/datafiles_int.hpp"
#include "definitions/fieldexpr.hpp"
#include "editors/ymemo.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/journal.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/ylogop.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/tablemod.hpp"
#include "tables/xaccesb.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace vars = rt::xpr::vars;

namespace datafiles {

using namespace tables::kit;
using namespace definitions;
using rt::xpr::Args;
namespace dbf = rt::dbf;
namespace key = rt::term::key;

// ===================================================================== read and write
namespace {

int fileCounter(dbf::Table& t) {
  const int pos = t.fieldPos("NB_UPD");
  return pos > 0 ? static_cast<int>(t.getNumber(pos)) : 0;
}
void reload(dbf::Table& t) {
  if (!t.eof()) t.goTo(t.recNo());
}
void missingColumn(const std::string& code) { errorMessage("Cimpul " + code + " lipseste din fisier !"); }

}  // namespace

int updateCounter() {
  Value v = fieldVar("SAL_NB_UPD");
  return v.isNumber() ? rt::xpr::toInt(v.num()) : 0;
}

void salInit() {
  Value list = currentFields();
  for (const Value& row : *list.arr())
    if (!fdCode(row).empty()) setFieldVar(fdCode(row), emptyValue(row));
  rt::xpr::assignVariable("SAL_NB_UPD", Value::number(0, 3, 0));
  artInit();
}

void salRead() {
  dbf::Table* t = currentTable();
  if (!t) return;
  Value list = currentFields();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    reload(*t);
    const int before = fileCounter(*t);
    rt::xpr::assignVariable("SAL_NB_UPD", Value::number(before, 3, 0));
    for (const Value& row : *list.arr()) {
      if (!fdOpen(row)) continue;
      const int col = fdNum(row, kFdColumn);
      if (col <= 0) {
        missingColumn(fdCode(row));
        continue;
      }
      setFieldVar(fdCode(row), dbf::readFieldValue(*t, col));
    }
    reload(*t);
    if (fileCounter(*t) == before) break;
  }
}

void salWrite() {
  dbf::Table* t = currentTable();
  if (!t) return;
  const int counter = startup::nextUpdateCount(updateCounter());
  rt::xpr::assignVariable("SAL_NB_UPD", Value::number(counter, 3, 0));
  if (const int pos = t->fieldPos("NB_UPD"); pos > 0)
    dbf::retryOrRaise([&] { return t->putNumber(pos, counter); }, 0, "NB_UPD");
  Value list = currentFields();
  for (const Value& row : *list.arr()) {
    if (!fdOpen(row)) continue;
    const int col = fdNum(row, kFdColumn);
    if (col <= 0) {
      missingColumn(fdCode(row));
      continue;
    }
    const Value v = fieldVar(fdCode(row));
    if (fdType(row) == 'M') {
      Value was = dbf::readFieldValue(*t, col);
      if (was.isText() && v.isText() && was.str() == v.str()) continue;
    }
    dbf::writeFieldValue(*t, col, v);
  }
}

void salCopy(int window) {
  dbf::Table* t = currentTable();
  if (!t || t->eof()) return;
  Value list = currentFields();
  for (const Value& row : *list.arr())
    if (fdOpen(row) && markAt(fdText(row, kFdFormMarks), window) == 'C' && fdNum(row, kFdColumn) > 0)
      setFieldVar(fdCode(row), dbf::readFieldValue(*t, fdNum(row, kFdColumn)));
}

// ===================================================================== the window row
RecordWindow readRecordWindow(const std::string& nr) {
  RecordWindow rw;
  rw.nr = nr;
  rw.number = std::atoi(nr.c_str());
  dbf::Table* tfl = openTable("tfl");
  bool found = false;
  if (tfl && tfl->orderCount() >= 1) {
    const int order = tfl->order();
    tfl->setOrder(1);
    tfl->seek(currentFileCode() + "3" + nr, false);
    found = tfl->found() && !tfl->deleted();
    tfl->setOrder(order);
  }
  if (!found) startup::Y_END(1, Value::text("fereastra de articol nedefinita: " + nr));
  rw.title = rt::xpr::trimRight(tfl->fieldText("DENUM"));
  rw.tipf = tfl->fieldText("TIPF");
  rw.tipl = tfl->fieldText("TIPL");
  rw.filc = rt::xpr::trimRight(tfl->fieldText("FILC"));
  rw.filv = rt::xpr::trimBoth(tfl->fieldText("FILV"));
  rw.filt = rt::xpr::trimBoth(tfl->fieldText("FILT"));
  rw.trigger = rt::xpr::trimBoth(tfl->fieldText("OPER1"));
  Value list = currentFields();
  int i = 0;
  for (const Value& row : *list.arr()) {
    ++i;
    if (!fdOpen(row) || markAt(fdText(row, kFdFormMarks), rw.number) == ' ') continue;
    if (fdType(row) == 'M') {
      if (rw.memoField == 0) rw.memoField = i;
      continue;
    }
    ++rw.plainFields;
    if (fdType(row) == 'F') ++rw.formulaFields;
  }
  return rw;
}

namespace {

bool has(const std::string& s, char c) { return s.find(c) != std::string::npos; }

std::string applCode() {
  auto c = rt::xpr::findVariable(vars::kYApplcode);
  return c && c->isText() ? c->str() : std::string();
}

std::string fileAlias() { return lowerCode(currentFileCode()); }

// The PRIVATE variables of one record operation and the window number in NRFER.
class OperationScope {
 public:
  OperationScope(const std::string& oper, const std::string& nr) {
    declareFieldVars(scope_);
    scope_.declare(vars::kXOper, Value::text(oper));
    for (const char* n : {"GETV", "Y_SAYGETLIST", "XM_1", "XM_2", "XM_3", "XM_10", "SECT_NB_UPD", "SECT_DENUM",
                          "GETN_SECT", "PER_NB_UPD", "GETN_PER"})
      scope_.declare(n);
    if (oper != "V") {
      scope_.declare("X_SUBOPER", Value::text(""));
      scope_.declare("X_MESERR", Value::text(""));
    }
    if (oper == "A") {
      scope_.declare("NRORD", Value::number(1));
      scope_.declare(vars::kXFilt, Value::text(""));
    }
    if (oper == "V") scope_.declare(vars::kYDocopel, Value::text("wget"));
    rt::xpr::assignVariable("NRFER", Value::text(nr));
    dbf::Table* tfl = openTable("tfl");
    tflRec_ = tfl ? tfl->recNo() : 0;
  }
  ~OperationScope() {
    rt::xpr::assignVariable("NRFER", Value::text("  "));
    if (dbf::Table* tfl = openTable("tfl"); tfl && tflRec_ > 0) tfl->goTo(tflRec_);
  }
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;
  void declare(const std::string& n, Value v) { scope_.declare(n, std::move(v)); }

 private:
  rt::xpr::PrivateScope scope_;
  std::uint32_t tflRec_ = 0;
};

bool accessFor(const std::string& oper, const RecordWindow& rw) {
  const bool sv = oper != "V" && (rw.formulaFields > 0 || has(rw.tipf, 'N'));
  return tables::accessTest(oper, sv ? "SV" : "");
}

// X_ACTION: the general command of the window, when the command list has it.
void runWindowCommand(const RecordWindow& rw) {
  std::string code = currentFileCode() + "A" + rw.nr;
  const size_t pad = code.size() < 6 ? 6 - code.size() : 0;
  code = std::string(pad / 2, ' ') + code + std::string(pad - pad / 2, ' ');
  if (!commands::gcmdTableExists()) return;
  AreaKeeper keep;
  if (!commands::gcmdBegin(code)) return;
  commands::gcmdRun();
  commands::gcmdEnd();
}

// ---- The browse the operation came from (X_WFILE on this file)
Value browseOf() {
  auto c = rt::xpr::findVariable(vars::kXWfile);
  if (!c || !c->isArray() || !entry::isFileWindow(*c)) return {};
  Value area = ui::el(ui::el(*c, ui::kWParams), entry::kPArea);
  std::string alias = area.isText()     ? area.str()
                      : area.isNumber() ? startup::areas().alias(rt::xpr::toInt(area.num()))
                                        : "";
  return rt::xpr::upperAscii(rt::xpr::trimRight(alias)) == currentFileCode() ? *c : Value();
}
int browseRow(const Value& w) { return rt::xpr::toInt(ui::elNum(ui::el(w, ui::kWParams), entry::kPRow)); }
void setBrowseRow(const Value& w, int row) { ui::el(ui::el(w, ui::kWParams), entry::kPRow) = Value::number(row); }
int browseDataRows(const Value& w) { return rt::xpr::toInt(ui::elNum(ui::el(w, ui::kWWork), entry::kKDataLines)); }

// X_SKIP: n records on through the browse (or the table) to one that passes
// the window's record filter; false, back on the record it left, when none.
bool skipFiltered(int n, const RecordWindow& rw) {
  dbf::Table* t = currentTable();
  if (!t) return false;
  const std::uint32_t from = t->recNo();
  Value w = browseOf();
  for (;;) {
    bool moved;
    if (w.isArray()) {
      moved = entry::yfSkip(n, w, entry::Mode::kSelect) != 0;
    } else {
      selectCurrentArea();
      t->skip(n);
      moved = !t->eof() && !t->bof();
    }
    if (!moved) {
      t->goTo(from);
      return false;
    }
    if (rowFilterHolds(rw.filc, rw.filv)) return true;
  }
}

// The trigger of the window at one point of the write: false refuses.
bool runTrigger(const Value& trigger, const char* point) {
  if (!trigger.isBlock()) return true;
  rt::xpr::assignVariable("X_SUBOPER", Value::text(point));
  Value r = rt::xpr::evalBlock(trigger);
  rt::xpr::assignVariable("X_SUBOPER", Value::text(""));
  selectCurrentArea();
  return !(r.isLogical() && !r.logical());
}

bool relLock();
void relUnlock();

void logView(const std::string& title) {
  if (!startup::Y_LOGVPSTATE()) return;
  rt::xpr::PrivateScope s;
  s.declare(vars::kXOper, Value::text("V"));
  if (startup::Y_LOGLOCK()) {
    if (startup::Y_LOG("<", std::nullopt, title)) startup::Y_LOG(">");
    startup::Y_LOGUNLOCK();
  }
}

void showPendingError() {
  Value m = fieldVar("X_MESERR");
  if (m.isText() && !rt::xpr::trimBoth(m.str()).empty()) errorMessage(rt::xpr::trimRight(m.str()));
}

// The transaction of a window with a trigger. NIL-free: started() tells.
class Transaction {
 public:
  Transaction(bool wanted, const char* refusedWhat) {
    if (!wanted) {
      ok_ = true;
      return;
    }
    name_ = "JUR_" + applCode();
    Value r = startup::Y_BEGTRANSACTION(name_);
    started_ = r.isLogical() && r.logical();
    ok_ = started_;
    if (!ok_) errorMessage("Tranzactia " + name_ + " neterminata ! " + refusedWhat);
  }
  ~Transaction() { end(); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool ok() const { return ok_; }
  bool started() const { return started_; }
  void journal(dbf::Table& t, const char* op) {
    if (started_) startup::Y_WRITETRANSACTION(fileAlias(), static_cast<long>(t.recNo()), op);
  }
  void rollback() {
    if (!started_) return;
    startup::Y_ROLLBACKTRANSACTION(name_);
    started_ = false;
    selectCurrentArea();
  }
  void end() {
    if (!started_) return;
    startup::Y_ENDTRANSACTION();
    started_ = false;
  }

 private:
  std::string name_;
  bool started_ = false;
  bool ok_ = false;
};

// The change between the trigger's two points, under the log record "<"
// already written: kept and logged ">" when the trigger accepts both times,
// else rolled back. false when the trigger refused.
bool changeUnderTrigger(Transaction& tr, const Value& trigger, const std::function<void()>& change) {
  bool ok = runTrigger(trigger, "<");
  if (ok) {
    change();
    ok = runTrigger(trigger, ">");
  }
  if (ok) {
    startup::Y_LOG(">");
    commitAll();
  } else {
    tr.rollback();
    startup::Y_LOG(">");
  }
  return ok;
}

// Releases, in the reverse order of taking them, what a write holds.
void releaseAll(bool logLocked, bool relLocked) {
  if (logLocked) startup::Y_LOGUNLOCK();
  if (relLocked) relUnlock();
  selectCurrentArea();
  startup::Y_UNLOCK();
}

// The form run of modify and add: without a memo the form and the save
// question; with one, the memo window after the form.
bool runForm(const RecordWindow& rw, const Value& form) {
  if (!xRead(form)) return false;
  if (rw.memoField > 0 && memoStatus(rw) == "E") {
    Value memo = salMemo(rw, "E");
    ui::begWindow(memo, {});
    Value r = ui::runWindow();
    ui::endWindow(memo, {});
    if (!(r.isLogical() && r.logical())) return false;
    Value list = currentFields();
    const Value& row = (*list.arr())[static_cast<size_t>(rw.memoField - 1)];
    setFieldVar(fdCode(row), ui::el(ui::el(memo, ui::kWData), editors::kMdText));
  }
  if (has(rw.tipf, '#')) return true;
  std::string answer = "D";
  return ui::query("Salvati ? [D/N] : ", "DN", &answer) && answer == "D";
}

enum class Stored { kDone, kStartRefused, kTriggerRefused };

// The write of an accepted modify.
Stored storeEdit(const Value& trigger, const std::string& title) {
  Transaction tr(trigger.isBlock(), "MODIFICARE ABANDONATA");
  if (!tr.ok()) return Stored::kStartRefused;
  dbf::Table* t = currentTable();
  selectCurrentArea();
  if (!startup::Y_RECLOCK()) return Stored::kDone;
  const bool rel = relLock();
  const bool logLocked = rel && startup::Y_LOGLOCK();
  Stored result = Stored::kDone;
  if (logLocked) {
    selectCurrentArea();
    reload(*t);
    if (updateCounter() != fileCounter(*t) || t->deleted()) {
      errorMessage("Modificari de alt utilizator. MODIFICARE ABANDONATA !");
    } else if (startup::Y_LOG("<", std::nullopt, title)) {
      const bool ok = changeUnderTrigger(tr, trigger, [&] {
        tr.journal(*t, "E");
        salWrite();
      });
      if (!ok) result = Stored::kTriggerRefused;
    }
  }
  releaseAll(logLocked, rel);
  return result;
}

bool sameValue(const Value& a, const Value& b) {
  if (a.typeLetter() != b.typeLetter()) return false;
  if (a.isText()) return a.str() == b.str();
  if (a.isNumber()) return a.num() == b.num();
  if (a.isDate()) return a.julian() == b.julian();
  if (a.isLogical()) return a.logical() == b.logical();
  return a.isNil();
}

}  // namespace

// ===================================================================== the four operations
bool salView(const std::string& nr, const std::string& titleIn) {
  OperationScope scope("V", nr);
  RecordWindow rw = readRecordWindow(nr);
  const std::string title = titleIn.empty() ? rw.title : titleIn;
  if (!accessFor("V", rw)) return true;
  Value w = browseOf();
  for (;;) {
    selectCurrentArea();
    salRead();
    runWindowCommand(rw);
    Value form = salGets(rw, title);
    if (startup::Y_LOGVPSTATE()) {
      if (!startup::Y_LOG("<", std::nullopt, title)) break;
    }
    bool again = false;
    if (rw.memoField == 0) {
      // Paging skips the records the window's filter does not show.
      ui::begWindow(form, {});
      Value anyKey = fieldVar(vars::kYMesanykey);
      ui::showMessage(ui::kLevelHelp,
                      w.isArray() ? "PgDn,PgUp - pagina urmatoare/precedenta, ESC - revenire"
                                  : (anyKey.isText() ? anyKey.str() : "Tastati orice pentru continuare"),
                      Value::number(0));
      const int k = rt::term::console().lastKey();
      ui::endWindow(form, {});
      if (w.isArray() && (k == key::kPgUp || k == key::kPgDn)) {
        const int step = k == key::kPgUp ? -1 : 1;
        again = skipFiltered(step, rw);
        if (again)
          setBrowseRow(w, step < 0 ? std::max(1, browseRow(w) - 1)
                                   : std::min(browseRow(w) + 1, std::max(1, browseDataRows(w) - 1)));
      }
    } else {
      ui::begWindow(form, {});
      Value memo = salMemo(rw, "V");
      ui::begWindow(memo, {});
      ui::runWindow();
      ui::endWindow(memo, {});
      ui::endWindow(form, {});
    }
    if (startup::Y_LOGVPSTATE()) startup::Y_LOG(">");
    if (!again) break;
  }
  return true;
}

bool salEdit(int mode, const std::string& nr, const std::string& titleIn) {
  OperationScope scope("E", nr);
  RecordWindow rw = readRecordWindow(nr);
  const std::string title = titleIn.empty() ? rw.title : titleIn;
  if (!accessFor("E", rw)) return true;
  const Value trigger = rw.trigger.empty() ? Value() : definitions::compileFieldFormula(rw.trigger);
  Value w = browseOf();
  for (;;) {
    selectCurrentArea();
    salRead();
    Value filtValue;
    if (!rw.filt.empty()) filtValue = rt::xpr::evaluateText(rw.filt);
    runWindowCommand(rw);
    Value form = salGets(rw, title);
    ui::begWindow(form, {});
    const bool accepted = runForm(rw, form);
    ui::endWindow(form, {});
    Stored stored = Stored::kDone;
    if (accepted) stored = storeEdit(trigger, title);
    else logView(title);
    if (mode != 2 || stored == Stored::kTriggerRefused) break;
    if (!skipFiltered(1, rw)) break;
    if (!rw.filt.empty() && !sameValue(rt::xpr::evaluateText(rw.filt), filtValue)) break;
    if (w.isArray()) setBrowseRow(w, std::min(browseRow(w) + 1, std::max(1, browseDataRows(w) - 1)));
  }
  showPendingError();
  return true;
}

namespace {

// X_ADDREC: a blank record appended and locked; in a transaction the table
// is file-locked first and the new record's number journalled.
bool addRecord(bool journal) {
  dbf::Table* t = currentTable();
  selectCurrentArea();
  if (journal) {
    if (!startup::Y_FILLOCK()) return false;
    startup::Y_WRITETRANSACTION(fileAlias(), static_cast<long>(t->recCount() + 1), "A");
  }
  return startup::Y_ADDREC();
}

void dropAppended(dbf::Table& t, std::uint32_t rec) {
  t.goTo(rec);
  dbf::retryOrRaise([&] { return t.deleteRecord(); }, 0, "DELETE");
}

bool extensionPoint(const char* name) {
  Value r = rt::xpr::callFunctionOr(name, {}, Value::logical(true));
  return !(r.isLogical() && !r.logical());
}

// The write of an accepted addition: false when the operation must end.
// *added is the new record's number when it was kept.
bool storeAdd(const Value& trigger, const std::string& title, std::uint32_t* added) {
  Transaction tr(trigger.isBlock(), "ADAUGARE ABANDONATA");
  if (!tr.ok()) return false;
  dbf::Table* t = currentTable();
  const bool rel = relLock();
  const bool logLocked = rel && startup::Y_LOGLOCK();
  bool go = true;
  if (logLocked && addRecord(tr.started())) {
    const std::uint32_t rec = t->recNo();
    const bool extOk = extensionPoint("SAL_ADDVAL") && extensionPoint("SAL_RELUPD");
    if (extOk && startup::Y_LOG("<", std::nullopt, title)) {
      go = changeUnderTrigger(tr, trigger, [&] {
        t->goTo(rec);
        salWrite();
      });
      if (go) *added = rec;
    } else {
      dropAppended(*t, rec);
      commitAll();
      if (!extOk) errorMessage("Modificari de alt utilizator. ADAUGARE ABANDONATA !");
    }
  }
  releaseAll(logLocked, rel);
  return go;
}

}  // namespace

bool salAdd(int mode, const std::string& nr, const std::string& titleIn) {
  OperationScope scope("A", nr);
  RecordWindow rw = readRecordWindow(nr);
  const std::string title = titleIn.empty() ? rw.title : titleIn;
  dbf::Table* t = currentTable();
  if (!t) return true;
  selectCurrentArea();
  const std::string filter = t->filterText();
  scope.declare(vars::kXFilt, Value::text(filter));
  if (!accessFor("A", rw)) return true;
  t->clearFilter();
  const Value trigger = rw.trigger.empty() ? Value() : definitions::compileFieldFormula(rw.trigger);
  Value list = currentFields();
  const std::uint32_t before = t->recNo();
  std::uint32_t added = 0;
  for (int pass = 1;; ++pass) {
    selectCurrentArea();
    salInit();
    if (pass > 1 && mode == 2) salCopy(rw.number);
    if (!rw.filc.empty() && !rw.filv.empty()) {
      std::string code = rw.filc;
      for (const Value& row : *list.arr()) {
        if (fdCode(row) != code) continue;
        Value v = rt::xpr::evaluateText(rw.filv);
        if ((fdType(row) == 'C' || fdType(row) == 'T') && v.isText()) {
          std::string s = v.str();
          s.resize(static_cast<size_t>(std::max(0, fdNum(row, kFdWidth))), ' ');
          v = Value::text(s);
        }
        setFieldVar(code, v);
      }
    }
    runWindowCommand(rw);
    Value form = salGets(rw, title);
    ui::begWindow(form, {});
    const bool accepted = runForm(rw, form);
    ui::endWindow(form, {});
    if (!accepted) break;
    const bool goOn = storeAdd(trigger, title, &added);
    if (mode != 2 || !goOn) break;
  }
  selectCurrentArea();
  if (!rt::xpr::trimBoth(filter).empty()) dbf::setFilterText(*t, filter);
  // The browse shows the record just added on its last data row; when
  // nothing was kept it stays where it was, not on a dropped blank record.
  t->goTo(added > 0 ? added : before);
  if (Value w = browseOf(); w.isArray() && added > 0) {
    setBrowseRow(w, std::max(1, browseDataRows(w) - 1));
    entry::yfRefrPos(w, added, entry::Mode::kInterruptible);
  }
  showPendingError();
  return true;
}

namespace {

std::string periodNow() {
  auto c = rt::xpr::findVariable(vars::kPerioada);
  return c && c->isText() ? c->str() : std::string();
}

}  // namespace

bool valDel();

bool salDelete(const std::string& nr, const std::string& titleIn) {
  OperationScope scope("D", nr);
  RecordWindow rw = readRecordWindow(nr);
  const std::string title = titleIn.empty() ? rw.title : titleIn;
  if (!accessFor("D", rw)) return true;
  const Value trigger = rw.trigger.empty() ? Value() : definitions::compileFieldFormula(rw.trigger);
  dbf::Table* t = currentTable();
  selectCurrentArea();
  salRead();
  runWindowCommand(rw);
  Value form = salGets(rw, title);
  ui::begWindow(form, {});
  if (rw.memoField > 0) {
    Value memo = salMemo(rw, "V");
    // Enter ends the view of the memo and the question follows.
    ui::setKeyInTable(ui::el(memo, ui::kWExitKeys),
                      ui::newKey(Value::number(key::kEnter), Value::text("Enter      - Terminare"),
                                 nativeFn([](std::span<const Value>) { return Value::logical(true); })));
    ui::begWindow(memo, {});
    ui::runWindow();
    ui::endWindow(memo, {});
  }
  std::string answer = "D";
  const bool confirmed = ui::query("Stergeti ? [D/N] : ", "DN", &answer) && answer == "D";
  ui::endWindow(form, {});
  if (!confirmed) {
    logView(title);
    return true;
  }
  selectCurrentArea();
  if (!startup::Y_RECLOCK()) return true;
  if (currentFileCode() == "L_") {
    Value k = fieldVar("L_00");
    if (k.isText() && rt::xpr::trimRight(k.str()) == rt::xpr::trimRight(periodNow()) && !periodNow().empty()) {
      errorMessage("Perioada curenta nu se poate sterge !");
      startup::Y_UNLOCK();
      return true;
    }
  }
  {
    Transaction tr(trigger.isBlock(), "STERGERE ABANDONATA");
    if (!tr.ok()) {
      selectCurrentArea();
      startup::Y_UNLOCK();
      return true;
    }
    const bool rel = relLock();
    const bool logLocked = rel && startup::Y_LOGLOCK();
    if (logLocked) {
      selectCurrentArea();
      const std::uint32_t rec = t->recNo();
      reload(*t);
      if (updateCounter() != fileCounter(*t) || t->deleted()) {
        errorMessage("Modificari de alt Utilizator. STERGERE ABANDONATA !");
      } else if (valDel() && (selectCurrentArea(), t->goTo(rec), startup::Y_LOG("<", std::nullopt, title))) {
        changeUnderTrigger(tr, trigger, [&] {
          t->goTo(rec);
          tr.journal(*t, "D");
          dbf::retryOrRaise([t] { return t->deleteRecord(); }, 0, "DELETE");
        });
      }
    }
    releaseAll(logLocked, rel);
  }
  showPendingError();
  return true;
}

// ===================================================================== reference check
namespace {

// The key field's suffix of the files other files refer to.
std::string referenceSuffix(const std::string& code) {
  if (code == "L_") return "00";
  if (code == "P_") return "03";
  if (code == "N_") return "05";
  if (code == "G_") return "12";
  return {};
}

}  // namespace

bool valDel() {
  const std::string code = currentFileCode();
  const std::string suffix = referenceSuffix(code);
  if (suffix.empty()) return true;
  const std::string keyCode = code + suffix;
  bool defined = false;
  const Value fields = currentFields();
  for (const Value& row : *fields.arr())
    if (fdCode(row) == keyCode) defined = true;
  if (!defined) return true;
  const Value keyValue = fieldVar(keyCode);
  const std::string key = keyValue.isText() ? rt::xpr::trimRight(keyValue.str()) : std::string();
  const std::string sg = singularName();
  AreaKeeper keepArea;
  definitions::DataFileKeeper keepFile;
  const int self = definitions::currentDataFile();
  for (int n = 1; n <= definitions::dataFileCount(); ++n) {
    if (n == self) continue;
    definitions::selectDataFile(n);
    const std::string other = currentFileCode();
    if (other.empty() || startup::slotOf(other) <= 0) continue;
    Value save = Value::array();
    if (!startup::Y_USEALIAS({rt::xpr::upperAscii(other)}, save.arr())) {
      definitions::selectDataFile(self);
      return false;
    }
    definitions::selectDataFile(n);
    bool hit = false;
    const std::string refCode = other + code + suffix;
    const Value otherFields = currentFields();
    for (const Value& row : *otherFields.arr()) {
      if (fdCode(row) != refCode || fdNum(row, kFdColumn) <= 0) continue;
      ui::showMessage(ui::kLevelHelp, "Se verifica daca exista in " + fileName(), {});
      dbf::Table* t = currentTable();
      const int col = fdNum(row, kFdColumn);
      const int order = fdNum(row, kFdIndexOrder);
      const std::uint32_t at = t->recNo();
      const int was = t->order();
      if (order > 0) {
        t->setOrder(order);
        t->seek(key, false);
        hit = t->found() && !t->deleted();
      } else {
        t->setOrder(0);
        for (t->goTop(); !t->eof() && !hit; t->skip(1))
          hit = !t->deleted() && rt::xpr::trimRight(std::string(t->getString(col))) == key;
      }
      t->setOrder(was);
      t->goTo(at);
      break;
    }
    const std::string otherName = fileName();
    startup::Y_CLOSEALIAS({}, save.arr());
    if (hit) {
      const bool feminine = !sg.empty() && (sg.back() == 'a' || sg.back() == 'e');
      errorMessage(sg + " existent" + (feminine ? "a " : " ") + "in " + otherName);
      return false;
    }
  }
  return true;
}

namespace {

// SAL_RELLOCK: the tables of element 6 of the entry, file-locked.
std::vector<std::string> relatedWritable() {
  std::vector<std::string> out;
  Value e = definitions::dataFileEntry(definitions::currentDataFile());
  const Value& rel = fdSlot(e, 6);
  if (rel.isArray())
    for (const Value& c : *rel.arr())
      if (c.isText() && !rt::xpr::trimRight(c.str()).empty()) out.push_back(rt::xpr::trimRight(c.str()));
  return out;
}

bool relLock() {
  AreaKeeper keep;
  for (const std::string& c : relatedWritable()) {
    if (!startup::areas().select(c)) return false;
    if (!startup::Y_FILLOCK()) {
      relUnlock();
      return false;
    }
  }
  return true;
}

void relUnlock() {
  AreaKeeper keep;
  for (const std::string& c : relatedWritable())
    if (startup::areas().select(c)) startup::Y_UNLOCK();
}

}  // namespace

// ===================================================================== registration
namespace {

std::string argText(Args& a, int n) { return a[n].isText() ? a[n].str() : std::string(); }
int argNum(Args& a, int n, int d) { return a[n].isNumber() ? rt::xpr::toInt(a[n].num()) : d; }

Value fnInit(Args&) {
  salInit();
  return {};
}
Value fnRead(Args&) {
  salRead();
  return {};
}
Value fnWrite(Args&) {
  salWrite();
  return {};
}
Value fnCopy(Args& a) {
  salCopy(argNum(a, 1, 1));
  return {};
}
Value fnView(Args& a) { return Value::logical(salView(argText(a, 1), argText(a, 2))); }
Value fnEdit(Args& a) { return Value::logical(salEdit(argNum(a, 1, 1), argText(a, 2), argText(a, 3))); }
Value fnAdd(Args& a) { return Value::logical(salAdd(argNum(a, 1, 1), argText(a, 2), argText(a, 3))); }
Value fnDelete(Args& a) { return Value::logical(salDelete(argText(a, 1), argText(a, 2))); }
Value fnValDel(Args&) { return Value::logical(valDel()); }
Value fnRelLock(Args&) { return Value::logical(relLock()); }
Value fnRelUnlock(Args&) {
  relUnlock();
  return {};
}
Value fnTrue(Args&) { return Value::logical(true); }
Value fnLogView(Args& a) {
  logView(argText(a, 1));
  return {};
}
Value fnSkip(Args& a) {
  RecordWindow rw;
  auto c = rt::xpr::findVariable("NRFER");
  if (c && c->isText() && !rt::xpr::trimBoth(c->str()).empty()) rw = readRecordWindow(c->str());
  return Value::logical(skipFiltered(argNum(a, 1, 1), rw));
}
Value fnAction(Args&) {
  auto c = rt::xpr::findVariable("NRFER");
  if (c && c->isText() && !rt::xpr::trimBoth(c->str()).empty()) runWindowCommand(readRecordWindow(c->str()));
  return {};
}
Value fnAddRec(Args& a) { return Value::logical(addRecord(a[1].isLogical() && a[1].logical())); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"SAL_INIT", fnInit},       {"SAL_READ", fnRead},           {"SAL_WRITE", fnWrite},
    {"SAL_COPY", fnCopy},       {"SAL_VIEW", fnView},           {"SAL_EDIT", fnEdit},
    {"SAL_ADD", fnAdd},         {"SAL_DELETE", fnDelete},       {"VAL_DEL", fnValDel},
    {"SAL_RELLOCK", fnRelLock}, {"SAL_RELUNLOCK", fnRelUnlock}, {"SAL_RELUPD", fnTrue},
    {"SAL_ADDVAL", fnTrue},     {"X_LOGVIEW", fnLogView},       {"X_SKIP", fnSkip},
    {"X_ACTION", fnAction},     {"X_ADDREC", fnAddRec},
};

}  // namespace

void RegisterSalsRec() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace datafiles
