// Changing a field's code and opening or closing a field: the two field
// operations that reach beyond the field's own record (the data table and
// every definition and formula naming the field).
#include <memory>

#include "definitions/catalogrow.hpp"
#include "definitions/datafilereg.hpp"
#include "definitions/defrec.hpp"
#include "definitions/deflists.hpp"
#include "definitions/fieldexpr.hpp"
#include "definitions/rebuild.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/ylogop.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/tablemod.hpp"
#include "tables/xaccesb.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace definitions {

using namespace tables::kit;
using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace dbf = rt::dbf;

namespace {

// A refusal waits for a key: it says that nothing was changed.
void message(const std::string& text) {
  // An empty text shows nothing. toggleFieldOpen relies on it when it answers false without giving
  // a reason.
  if (!text.empty()) ui::showMessage(ui::kLevelError, text, Value::number(0));
}

// File locks of the definition tables and the operation log, taken in this
// order and released together.
class DefinitionLocks {
 public:
  // Answers false at the first lock it cannot get. What was taken by then stays recorded in the
  // members, so the destructor gives it back and the caller only has to return.
  bool take(const std::vector<std::string>& aliases, bool log) {
    for (const std::string& a : aliases) {
      dbf::Table* t = openTable(a);
      if (!t) continue;  // a database without that definition table
      if (!t->lockFile()) return false;
      locked_.push_back(t);
    }
    if (log) {
      if (!startup::Y_LOGLOCK()) return false;
      // Set only once the log lock is held, so a failed take never unlocks a log it did not lock.
      log_ = true;
    }
    return true;
  }
  ~DefinitionLocks() {
    if (log_) startup::Y_LOGUNLOCK();
    for (dbf::Table* t : locked_) (void)t->unlock();
  }

 private:
  // Borrowed pointers: the tables must still be open when the destructor runs, so a caller
  // declares its OpenedAliases before the locks.
  std::vector<dbf::Table*> locked_;
  bool log_ = false;
};

// A column the table does not have is passed over in silence.
void putText(dbf::Table& t, const char* field, const std::string& v) {
  int p = t.fieldPos(field);
  if (p > 0) dbf::writeFieldValue(t, p, Value::text(v));
}

// Codes are compared and stored at six characters: "AB01" becomes "AB01  ", and anything past the
// sixth character is cut off.
std::string padCode(std::string code) {
  code.resize(6, ' ');
  return code;
}

// Every record of a table in natural order (deleted ones too), its order
// and record put back afterwards.
template <typename Fn>
void everyRecord(dbf::Table& t, Fn fn) {
  const int order = t.order();
  const std::uint32_t at = t.recNo();
  t.setOrder(0);
  const std::uint32_t n = t.recCount();
  // Records are reached by number, so fn may rewrite a field that an index key uses without making
  // the loop skip or repeat a record.
  for (std::uint32_t r = 1; r <= n; ++r) {
    t.goTo(r);
    fn(t);
  }
  dbf::retryOrRaise([&] { return t.commit(); }, 0, "CMPS_CHNGFLDN");
  t.setOrder(order);
  t.goTo(at);
}

}  // namespace

// Follows a recode through conditions, formulas and operations. The COMP of the cmps record itself
// is not changed here: applyDefinitionChange writes and commits it just before the call. The
// caller holds the file locks on the three tables.
void renameFieldEverywhere(const std::string& oldCode, const std::string& newCode) {
  const std::string o = rt::xpr::trimRight(oldCode), n = rt::xpr::trimRight(newCode);
  auto replaceIn = [&](dbf::Table& t, const char* field) {
    const std::string v = t.fieldText(field);
    const std::string r = replaceIdentifier(v, o, n);
    // Only records whose text really changed are written.
    if (r != v) putText(t, field, r);
  };
  auto codeIn = [&](dbf::Table& t, const char* field) {
    // The whole code must match: with the old code "AB01", a field holding "AB01  " is replaced
    // and one holding "AB011 " is left alone. After one pass the old code is gone from these
    // fields, so an interrupted change can be run again.
    if (t.fieldPos(field) > 0 && t.fieldText(field) == padCode(o)) putText(t, field, padCode(n));
  };
  if (dbf::Table* cmps = openTable("cmps")) {
    everyRecord(*cmps, [&](dbf::Table& t) {
      codeIn(t, "COND");
      for (const char* c : {"E1COND", "E2COND", "E3COND", "E4COND", "E5COND", "E6COND", "E7COND", "E8COND", "E9COND",
                            "EACOND", "EBCOND", "ECCOND", "EDCOND", "EECOND", "EFCOND", "EGCOND", "EHCOND", "EICOND",
                            "EJCOND"})
        codeIn(t, c);
      replaceIn(t, "FINI");
      replaceIn(t, "FVAL");
    });
  }
  if (dbf::Table* cmpf = openTable("cmpf")) {
    everyRecord(*cmpf, [&](dbf::Table& t) {
      codeIn(t, "COMP");
      replaceIn(t, "FCALC");
    });
  }
  if (dbf::Table* tfl = openTable("tfl")) {
    everyRecord(*tfl, [&](dbf::Table& t) {
      for (const char* f : {"OPER1", "OPER2", "OPER3", "OPER4", "OPER5", "OPER6", "FILV", "FILT"}) replaceIn(t, f);
      for (const char* f : {"FILC", "GR1", "GR2", "GR3"}) codeIn(t, f);
    });
  }
}

// Does the change without asking anything; changeFieldCodeDialog does the questions and checks
// first. On false, *why holds the text to show.
bool changeFieldCode(const std::string& oldCode, const std::string& newCode, std::string* why) {
  AreaKeeper keep;
  OpenedAliases opened({"cmps", "cmpf", "tfl"});
  dbf::Table* cmps = openTable("cmps");
  if (!opened.ok() || !cmps) {
    *why = "Descrierile nu pot fi deschise !";
    return false;
  }
  // Declared after keep and opened, so the locks are released before those two are undone. The
  // rebuild's ChangeLocks skips tables that are already locked, so these locks cover the whole
  // operation.
  DefinitionLocks locks;
  if (!locks.take({"cmps", "cmpf", "tfl"}, true)) {
    *why = "Descrierile sunt blocate de alta statie. MODIFICARE ABANDONATA !";
    return false;
  }
  if (!seekPrefix(*cmps, padCode(oldCode), "COMP")) {
    *why = "Cimp inexistent !";
    return false;
  }
  // applyDefinitionChange tries this record number first and falls back to a search by code.
  const std::uint32_t rec = cmps->recNo();
  ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
  const std::string o = rt::xpr::trimRight(oldCode), n = rt::xpr::trimRight(newCode);
  startup::Y_LOG("<", std::nullopt, "Modificare cod cimp (" + o + " --> " + n + ")", "cmps");
  // One step with the table: the new column is laid where the new code
  // stands and carries the old column's values; the code, the formulas and
  // the operations that name the field change with it, or nothing does.
  RebuildRequest req;
  req.fileCode = o.substr(0, 2);
  // The pair is {new column, old column}; planCopy reads the old one to fill the new one. Without
  // it the new column would start empty, and the old values would go without a refusal, because
  // unplannedDrops treats a recoded column as dropped on purpose.
  req.renamed = {{fieldColumn(n), fieldColumn(o)}};
  req.change.kind = DefinitionChange::Kind::kRecode;
  req.change.recNo = rec;
  req.change.comp = padCode(o);
  req.change.newComp = padCode(n);
  RebuildResult r = rebuildDataFile(req);
  // The list is reset and the log entry closed before the result is tested, so both happen on
  // failure too.
  resetFieldList(true);
  startup::Y_LOG(">");
  // False does not always mean the old code stays: if the failure came after the journal was
  // written, recoverDataFile can still finish the change later.
  if (!r.ok) {
    *why = r.message;
    return false;
  }
  return true;
}

// Works on the current cmps record. False with *why untouched means there was no record or no
// access right; a user who declines the closing gets true, since nothing failed.
bool toggleFieldOpen(std::string* why) {
  AreaKeeper keep;
  dbf::Table* cmps = openTable("cmps");
  if (!cmps || cmps->eof()) return false;
  if (!tables::accessTest("E", "")) return false;
  DefinitionLocks locks;
  if (!locks.take({"cmps"}, true)) {
    *why = "Descrierile sunt blocate de alta statie. OPERATIE ABANDONATA !";
    return false;
  }
  const std::string comp = cmps->fieldText("COMP");
  const int desch = cmps->fieldPos("DESCH");
  // A cmps table without a DESCH column counts as closed.
  const bool open = desch > 0 && cmps->getLogical(desch);
  if (open) {
    // Closing empties the column in every record; reopening brings nothing
    // back, so the user says so first.
    std::string answer = "N";
    if (!ui::query("Inchiderea goleste cimpul " + rt::xpr::trimRight(comp) +
                       " in toate articolele. Inchideti ? [D/N] : ",
                   "DN", &answer) ||
        answer != "D")
      return true;
  }
  startup::Y_LOG("<", std::nullopt, "", "cmps");
  cmpsRead(false);
  if (open) {
    // The emptied column and the closed definition are one step.
    RebuildRequest req;
    req.fileCode = comp.substr(0, 2);
    // The layout stays the same, as DESCH plays no part in a column's shape. copyRecords just
    // skips this column, except in deleted records, which keep their value.
    req.blankColumn = fieldColumn(rt::xpr::trimRight(comp));
    // The user has already answered D, so the rebuild does not stop for its own question about cut
    // texts.
    req.askBeforeCut = false;
    req.change.kind = DefinitionChange::Kind::kEdit;
    req.change.recNo = cmps->recNo();
    req.change.comp = comp;
    req.change.fields = {{"DESCH", Value::logical(false)}};
    RebuildResult r = rebuildDataFile(req);
    startup::Y_LOG(">");
    resetFieldList(false);
    if (!r.ok) {
      *why = r.message;
      return false;
    }
    return true;
  }
  // Opening touches no data, so the definition record is written directly, without a rebuild.
  rt::xpr::assignVariable(vars::kCmpsDesch, Value::text("D"));
  cmpsWrite();
  dbf::retryOrRaise([&] { return cmps->commit(); }, 0, "CMPS_DESCH");
  startup::Y_LOG(">");
  resetFieldList(false);
  return true;
}

namespace {

// CMPS_CHNGFLDN: the form "MODIFICARE COD CIMP", the confirmation, the work.
Value fnChngFldn(Args&) {
  changeFieldCodeDialog();
  return Value::logical(true);
}

// The script gets true whatever happened; a failure is only shown on the screen.
Value fnDesch(Args&) {
  std::string why;
  if (!toggleFieldOpen(&why)) message(why);
  return Value::logical(true);
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {{"CMPS_CHNGFLDN", fnChngFldn}, {"CMPS_DESCH", fnDesch}};

}  // namespace

void changeFieldCodeDialog() {
  dbf::Table* cmps = openTable("cmps");
  if (!cmps || cmps->eof()) return;
  if (!tables::accessTest("E", "")) return;
  const std::string comp = cmps->fieldText("COMP");
  const int rez = cmps->fieldPos("REZ");
  if (rez > 0 && cmps->getLogical(rez)) {
    message("Cimp rezervat. Codul nu poate fi modificat !");
    return;
  }
  const std::string fileCode = comp.substr(0, 2);
  // Index key expressions are not among the texts renameFieldEverywhere rewrites, so a key would
  // go on naming a column that no longer exists.
  if (fieldInIndexKeys(fileCode, comp)) {
    message("Cimp referit din expresiile cheilor de index !");
    return;
  }
  // The form's callbacks move cmps while it is being read; both return to this record.
  const std::uint32_t rec = cmps->recNo();
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kCmpsOldcod, Value::text(comp));
  // The new code starts as the file's two characters and four blanks, and the input picture
  // repeats those two, so the field stays in its file.
  scope.declare(vars::kCmpsNewcod, Value::text(fileCode + "    "));
  Value valid = nativeFn([cmps, rec](std::span<const Value>) -> Value {
    auto v = rt::xpr::findVariable(vars::kCmpsNewcod);
    const std::string code = v && v->isText() ? v->str() : "";
    // The min keeps substr from throwing on a text shorter than two characters. "AB    " leaves
    // only blanks after the prefix and is refused.
    if (rt::xpr::trimRight(code.substr(std::min<size_t>(2, code.size()))).empty())
      return Value::logical(refuse("Cod componenta necompletat !"));
    Value name, nb;
    // A successful lookup is not enough: the record found must carry exactly the padded code.
    const bool exists = lookupCmps(padCode(code), &name, &nb) && cmps->fieldText("COMP") == padCode(code);
    cmps->goTo(rec);
    return Value::logical(exists ? refuse("Cod componenta existent !") : true);
  });
  Value f1 = nativeFn([cmps, rec, fileCode](std::span<const Value>) -> Value {
    fieldPickList(Value::number(3), Value::number(34), Value::number(18), Value::logical(true), fileCode);
    cmps->goTo(rec);
    return {};
  });
  ValueVector items = {
      formSay(1, 2, "Cimpul: " + rt::xpr::trimRight(comp) + " --> " + rt::xpr::trimRight(cmps->fieldText("DENUM"))),
      formSay(3, 2, "Vechiul cod referit in formulele din descrierile de cimpuri,"),
      formSay(4, 2, "formule de calcul si operatii/ferestre/liste, va fi inlocuit"),
      formSay(5, 2, "cu cel nou."),
      formSay(7, 2, "ATENTIE ! Operatie critica, in caz de incident restaurati !"),
      formSay(9, 2, "Cod vechi:"),
      formGet(9, 13, vars::kCmpsOldcod, 0, "!!!!!!", 4),
      formSay(10, 2, "Cod nou:"),
      formGet(10, 13, vars::kCmpsNewcod, 0, fileCode + "!!!!", 1, valid, f1),
  };
  Value w = entry::newGetWindow(Value::text("O"), Value::number(5), Value::number(8), Value::number(20), Value::number(73),
                                Value::text("MODIFICARE COD CIMP"), Value::text("GET"), Value::array(std::move(items)), {});
  // The form is a window of its own over the screen, gone once read.
  ui::begWindow(w, {});
  Value ok = entry::read(w);
  ui::endWindow(w, {});
  // Anything but a logical true from the form abandons the change.
  if (!ok.isLogical() || !ok.logical()) return;
  std::string answer;
  if (!ui::query("Modificati ? [D/N] : ", "DN", &answer) || answer != "D") return;
  // Read while scope is still alive, since the variable was declared in it.
  auto v = rt::xpr::findVariable(vars::kCmpsNewcod);
  std::string why;
  if (!changeFieldCode(comp, v && v->isText() ? v->str() : "", &why)) message(why);
}

void RegisterFieldOperations() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace definitions
