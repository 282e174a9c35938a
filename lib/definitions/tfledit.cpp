/*
 * Maintains the rows of tfl for the current data file: a browse with a menu, and behind it
 * viewing, editing, adding, deleting, copying, moving, clearing and printing. Control enters
 * through typeDefinitionEditor(), which opens tfl and cmps and runs the screen, or through the
 * script functions registered at the end. Some kinds of rows own one character position in a
 * marker string of every cmps record of the file, so an operation that moves, copies or removes
 * such a row also calls carryMarks(). Changes follow a fixed order: take the locks, log the old
 * state with "<", write, then log the new state with ">". Adding and deleting go through hooks of
 * the table definition, which share two function statics with addRow(): the source of a copy, and
 * whether cmps is locked.
 */
#include "definitions/tfledit.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "definitions/datafilereg.hpp"
#include "definitions/deflists.hpp"
#include "definitions/defrec.hpp"
#include "definitions/fieldlist.hpp"
#include "definitions/tflform.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "print/print.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/ylogop.hpp"
#include "startup/yvrmbeg.hpp"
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
using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace dbf = rt::dbf;
namespace key = rt::term::key;

namespace {

using rt::xpr::padRight;
bool blank(const std::string& s) { return trimRight(s).empty(); }
std::string varText(const std::string& name) { return recordText(name); }
std::string argText(Args& a, int n) { return a[n].isText() ? a[n].str() : std::string(); }

// STR(n, width): right-aligned, asterisks when it does not fit.
std::string str(double n, int width) {
  // The precision 0 rounds to a whole number before the length is tested: 12345 in width 4 prints
  // as five characters and so becomes "****".
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.0f", width, n);
  std::string s = buf;
  return static_cast<int>(s.size()) > width ? std::string(static_cast<size_t>(width), '*') : s;
}

void waitMessage() { ui::showMessage(ui::kLevelHelp, "Asteptati !", {}); }

// The name in the current file's entry, without trailing blanks; "" when the entry is no array, is
// too short or holds no text there. The kDf constants count from 1, hence the - 1.
std::string fileName() {
  const Value e = dataFileEntry(currentDataFile());
  return e.isArray() && e.arr()->size() >= kDfName && (*e.arr())[kDfName - 1].isText()
             ? trimRight((*e.arr())[kDfName - 1].str())
             : "";
}

// Locks of a stretch that changes rows of tfl and the marks in cmps, with
// the operation log; released together whatever happens on the way.
class EditLocks {
 public:
  // The current record of tfl.
  bool record() { return take("tfl", false); }
  // A move changes two rows of tfl, and record() covers just the current one, so the move takes
  // the whole table.
  bool wholeTfl() { return take("tfl", true); }
  bool wholeCmps() { return take("cmps", true); }
  // The flag is set after the lock succeeds, so release() doesn't unlock a log this object failed
  // to get.
  bool log() {
    if (!startup::Y_LOGLOCK()) return false;
    log_ = true;
    return true;
  }
  // May run more than once: the flag and the list are emptied, so the destructor finds nothing
  // left after an explicit call. Y_UNLOCK works on the selected area, which is why each table is
  // selected first and the caller's area is put back by the keeper.
  void release() {
    if (log_) startup::Y_LOGUNLOCK();
    log_ = false;
    AreaKeeper keep;
    for (const std::string& a : held_) {
      startup::areas().select(a);
      startup::Y_UNLOCK();
    }
    held_.clear();
  }
  ~EditLocks() { release(); }

 private:
  // A record lock falls on the record the table stands on, so the caller positions the table
  // before calling record(). The alias joins the list last: a table that did not open or lock is
  // not unlocked later.
  bool take(const std::string& alias, bool whole) {
    AreaKeeper keep;
    if (!openTable(alias)) return false;
    startup::areas().select(alias);
    if (!(whole ? startup::Y_FILLOCK() : startup::Y_RECLOCK())) return false;
    held_.push_back(alias);
    return true;
  }
  std::vector<std::string> held_;
  bool log_ = false;
};

// A refusal is shown (and may be retried) by the error handler.
void commit() { (void)startup::commitAreas(); }

// ------------------------------------------------------------------ record operations
// What an addition by copy carries along: the kind and number of the source.
struct CopySource {
  // Set by addRow() for the length of one addition; lockMore and afterWrite read it to decide
  // whether the marks in cmps are part of the work.
  bool active = false;
  std::string ord, nr;
};
CopySource& copySource() {
  static CopySource c;
  return c;
}
// Tells unlockMore whether lockMore took cmps, so the two stay paired even though the lock depends
// on the operation.
bool& cmpsLockedForRow() {
  static bool locked = false;
  return locked;
}

// These are the kinds for which carryMarks() knows a column of cmps: FF for "2", FG for "3" and LL
// for "5". The two lists have to change together.
bool marksKind(const std::string& ord) { return ord == "2" || ord == "3" || ord == "5"; }

// The menu caption and the ORD code of each kind. The caption is also stored as TIP, padded to 8,
// and characteristics() and expressions() compare TIP with these texts, so a renamed caption would
// leave its rows without a description in the listing.
const char* const kKinds[][2] = {{"INC./SF.", " "}, {"INITIAL", "0"}, {"OPERATIE", "1"}, {"FISIER", "2"},
                                 {"ARTICOL", "3"},  {"LISTA", "5"},   {"EXPORT", "7"}};

// Builds the definition the shared record operations work with. The screen and pick list of
// tflDef() are switched off because runScreen() supplies its own browse; what is special to tfl
// hangs on the hooks below.
tables::TableDef makeEditDef(bool add) {
  tables::TableDef d = tflDef();
  d.hasScreen = false;
  d.hasPickList = false;
  if (add) d.hooks.saveQuestion = "Salvati ? [D/N] : ";
  tables::TableHooks& h = d.hooks;
  h.afterInit = [](const std::string& kind) {
    tflInit();
    // A kind that isn't in kKinds keeps the blank code, the same one "INC./SF." has.
    std::string ord = " ";
    for (const auto& k : kKinds)
      if (kind == k[0]) ord = k[1];
    // The number starts blank, while the file, code and kind come from the screen: adding "LISTA"
    // in file "07" starts with FIS "07", ORD "5" and TIP "LISTA   ".
    setRecordVar(vars::kTflNr, Value::text("  "));
    setRecordVar(vars::kTflFis, Value::text(padRight(currentFileCode(), 2)));
    setRecordVar(vars::kTflOrd, Value::text(ord));
    setRecordVar(vars::kTflTip, Value::text(padRight(kind, 8)));
  };
  // The form edits the page breaks as "D"/"N"; the table holds logicals.
  h.afterRead = [] {
    // A value that isn't logical counts as "N", so the form gets one of its two letters in each
    // case.
    for (const char* f : {"TFL_FF1", "TFL_FF2", "TFL_FF3"}) {
      Value v = recordVar(f);
      setRecordVar(f, Value::text(v.isLogical() && v.logical() ? "D" : "N"));
    }
  };
  // The reverse of afterRead, needed before the values go back to the table. Anything but "D" or
  // "d" is stored as false, an empty text included.
  h.beforeWrite = [] {
    for (const char* f : {"TFL_FF1", "TFL_FF2", "TFL_FF3"}) {
      const std::string v = varText(f);
      setRecordVar(f, Value::logical(v == "D" || v == "d"));
    }
  };
  // The log is locked first, then cmps when the operation can change marks: an addition by copy or
  // a deletion. A plain edit or addition takes the log alone. On failure what was taken is given
  // back before answering false, so the caller has nothing to undo.
  h.lockMore = [] {
    const std::string oper = currentOperation();
    cmpsLockedForRow() = false;
    if (!startup::Y_LOGLOCK()) return false;
    auto fail = [] {
      startup::Y_LOGUNLOCK();
      if (cmpsLockedForRow()) {
        AreaKeeper keep;
        startup::areas().select("cmps");
        startup::Y_UNLOCK();
        cmpsLockedForRow() = false;
      }
      return false;
    };
    // A type row has no related rows to lock: TFL_RELLOCK and TFL_RELUNLOCK
    // stay registered for scripts and answer .T. without locking anything.
    if ((oper == "A" && copySource().active) || oper == "D") {
      // The kind isn't tested here, so deleting an "INITIAL" row locks cmps too, although
      // beforeStore then leaves the marks as they are.
      AreaKeeper keep;
      startup::areas().select("cmps");
      if (!startup::Y_FILLOCK()) return fail();
      cmpsLockedForRow() = true;
    }
    return true;
  };
  h.unlockMore = [] {
    startup::Y_LOGUNLOCK();
    if (cmpsLockedForRow()) {
      AreaKeeper keep;
      startup::areas().select("cmps");
      startup::Y_UNLOCK();
      cmpsLockedForRow() = false;
    }
  };
  // carryMarks() writes a "<" and ">" pair of its own for cmps. It therefore runs before the "<"
  // of the row, so that the two pairs don't interleave in the log.
  h.beforeStore = [] {
    // A row that goes takes its marks with it.
    if (currentOperation() == "D" && marksKind(varText(vars::kTflOrd)))
      carryMarks("GOLIRE", varText(vars::kTflOrd), varText(vars::kTflNr), varText(vars::kTflNr));
    startup::Y_LOG("<");
  };
  h.afterWrite = [] {
    // The row's log pair is closed before carryMarks() opens its own for cmps, the mirror of the
    // order in beforeStore.
    startup::Y_LOG(">");
    // Every field marked for the source is marked alike for the copy.
    if (currentOperation() == "A" && copySource().active && marksKind(copySource().ord)) {
      // The new row is committed before the marks that refer to its number are written.
      commit();
      carryMarks("C", copySource().ord, copySource().nr, varText(vars::kTflNr));
    }
  };
  return d;
}

// Built once on first use and kept for the life of the program. addDef() differs from it by the
// question asked before saving.
const tables::TableDef& editDef() {
  static const tables::TableDef d = makeEditDef(false);
  return d;
}
const tables::TableDef& addDef() {
  static const tables::TableDef d = makeEditDef(true);
  return d;
}

dbf::Table* tflTable() { return openTable("tfl"); }
// Being before the end of the table isn't enough: the browse in kXWfile must also hold a row
// number above 0. Without a browse the answer is false, so the menu commands that need a row do
// nothing.
bool onRow() {
  dbf::Table* t = tflTable();
  return t && !t->eof() && recordVar(vars::kXWfile).isArray() &&
         ui::elNum(ui::el(recordVar(vars::kXWfile), ui::kWParams), entry::kPRow) > 0;
}

void viewRow() { tables::recordView(editDef()); }
void editRow() { tables::recordEdit(editDef()); }
void deleteRow() { tables::recordDelete(editDef()); }

void addRow(const std::string& kind, bool copy) {
  dbf::Table* t = tflTable();
  if (!t) return;
  CopySource& src = copySource();
  // Cleared before the early returns, so a source left from an earlier copy can't make a plain
  // addition copy marks.
  src = {};
  if (copy) {
    if (t->eof()) return;
    // ORD and NR are read now, because the addition moves the table to the new row, and afterWrite
    // still needs the number of the old one.
    src = {true, t->fieldText("ORD"), t->fieldText("NR")};
  }
  // Clears the source however the addition ends, refusals and exceptions included.
  struct Reset {
    ~Reset() { copySource() = {}; }
  } reset;
  tables::recordAdd(addDef(), copy ? "o" : kind);
}

// ------------------------------------------------------------------ copy, move, clear
void rowOperation(const std::string& opIn) {
  // Copies, moves or clears the values of the current row; the first letter of the operation
  // chooses, C, M or G in either case, and anything else does nothing. A copy or move needs an
  // existing row as its destination: no row is added or removed here, and a move leaves the source
  // row in place, emptied.
  dbf::Table* t = tflTable();
  if (!t || t->eof()) return;
  const std::string op = opIn.empty() ? "" : opIn;
  const char kind = op.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(op[0])));
  if (kind != 'C' && kind != 'M' && kind != 'G') return;
  tables::RecordScope scope(editDef());
  scope.declare(vars::kXOper, Value::text("E"));
  scope.declare(vars::kTflNrsursa);
  scope.declare(vars::kTflNrdest, Value::text("  "));
  if (!tables::accessTest("E", "")) return;
  AreaKeeper keep;
  startup::areas().select("tfl");
  // Everything needed from the source row is taken here, since the lookups below move the table
  // and the record variables are overwritten.
  const std::uint32_t source = t->recNo();
  const std::string fis = t->fieldText("FIS"), ord = t->fieldText("ORD"), nr = t->fieldText("NR");
  const std::string tip = t->fieldText("TIP"), denum = t->fieldText("DENUM");
  setRecordVar(vars::kTflNrsursa, Value::text(nr));
  // The destination must be another existing row of the same file and kind.
  Value valid = nativeFn([t, source, fis, ord, nr](std::span<const Value>) -> Value {
    const std::string dest = varText(vars::kTflNrdest);
    if (blank(dest)) return Value::logical(refuse("Destinatie necompletata !"));
    if (dest == nr) return Value::logical(refuse("Sursa = Destinatie"));
    Value name, nb;
    // The key is file, kind and number run together: "07", "2" and "04" give "07204". NR is
    // compared again after the lookup, so a hit on some other row isn't accepted. The lookup moves
    // the table, hence the return to the source before answering.
    const bool found = lookupTfl(fis + ord + dest, &name, &nb) && t->fieldText("NR") == dest;
    t->goTo(source);
    return Value::logical(found ? true : refuse("Destinatie inexistenta !"));
  });
  ValueVector items{formSay(1, 2, "ATENTIE ! Operatie critica, in caz de incident restaurati !"),
                    formSay(3, 2, "Sursa:     "),
                    formGet(3, 15, vars::kTflNrsursa, 0, "99", 4),
                    formSay(3, 18, "--> " + trimRight(denum)),
                    formSay(4, 2, "Destinatie:"),
                    formGet(4, 15, vars::kTflNrdest, 0, "99", kind == 'G' ? 4 : 1, valid)};
  Value w = entry::newGetWindow(Value::text("O"), Value::number(7), Value::number(8), Value::number(16),
                                Value::number(72), Value::text(op + " TIP " + trimRight(tip)), Value::text("GET"),
                                Value::array(std::move(items)), {});
  // Clearing has no destination to enter, so the window is just shown behind a question whose
  // preset answer is "N"; anything but "D" leaves without a change. Copy and move read the form,
  // whose check on the destination is the block above.
  if (kind == 'G') {
    ui::begWindow(w, {});
    std::string answer = "N";
    const bool yes = ui::query("Goliti ? [D/N] : ", "DN", &answer) && answer == "D";
    ui::endWindow(w, {});
    if (!yes) return;
  } else {
    const Value ok = entry::readForm(w);
    if (!ok.isLogical() || !ok.logical()) return;
  }
  waitMessage();
  const std::string dest = varText(vars::kTflNrdest);
  // A row is never its own destination: a move onto itself would blank it.
  if (kind != 'G' && dest == nr) return;
  // Looks the destination up again after the form. On success the table stays on the destination,
  // which the copy relies on for its record lock; on failure it returns to the source.
  auto findDest = [&]() -> bool {
    Value name, nb;
    const bool found = lookupTfl(fis + ord + dest, &name, &nb) && t->fieldText("NR") == dest;
    if (!found) t->goTo(source);
    return found;
  };
  EditLocks locks;
  // tflRead() takes the values of the row the table stands on, so the source must be current
  // before either branch reads.
  t->goTo(source);
  if (kind == 'M') {
    tflRead();
    if (!findDest()) return;
    const std::uint32_t target = t->recNo();
    // The locks come after the values are read and before the first write. When one is refused,
    // the destructor of the locks frees those already held.
    if (!locks.wholeTfl() || !locks.wholeCmps() || !locks.log()) return;
    t->goTo(target);
    // A refused "<" ends the operation before anything is written, so no row changes without its
    // old state in the log.
    if (!startup::Y_LOG("<", std::nullopt, "Mutare - inscriere valori")) return;
    tflWrite(false);
    commit();
    startup::Y_LOG(">");
    // The source is emptied after the destination has been written and the commit called. A
    // program stopped between the two leaves the values in both rows; the other order could leave
    // them in neither.
    t->goTo(source);
    startup::Y_LOG("<", std::nullopt, "Mutare - golire");
    tflInit();
    tflWrite(false);
    commit();
    startup::Y_LOG(">");
    carryMarks(op, ord, nr, dest);
    t->goTo(target);
  } else if (kind == 'C') {
    tflRead();
    if (!findDest()) return;
    const std::uint32_t target = t->recNo();
    // findDest() left the table on the destination, and that is the row record() locks. The source
    // is merely read, so it needs no lock.
    if (!locks.record() || !locks.wholeCmps() || !locks.log()) return;
    t->goTo(target);
    if (!startup::Y_LOG("<", std::nullopt, "Copiere")) return;
    tflWrite(false);
    commit();
    startup::Y_LOG(">");
    carryMarks(op, ord, nr, dest);
    t->goTo(target);
  } else {
    // Empty values replace those of the source itself; the table still stands on it, so record()
    // locks the right row.
    tflInit();
    if (!locks.record() || !locks.wholeCmps() || !locks.log()) return;
    t->goTo(source);
    if (!startup::Y_LOG("<", std::nullopt, "Golire")) return;
    tflWrite(false);
    commit();
    startup::Y_LOG(">");
    // A clearing reads just the first number, so the source is given twice.
    carryMarks(op, ord, nr, nr);
    t->goTo(source);
  }
  commit();
}

// ------------------------------------------------------------------ listing
constexpr char kH = '\xC4';

Value printColumn(std::vector<std::string> caption, Value value) {
  ValueVector c;
  for (std::string& s : caption) c.push_back(Value::text(std::move(s)));
  return print::newColumn(Value::array(std::move(c)), std::move(value), {}, Value::text(" "));
}

void printRows() {
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOper, Value::text("P"));
  scope.declare(vars::kXOprint);
  if (!tables::accessTest("P", "")) return;
  dbf::Table* t = tflTable();
  if (!t) return;
  const std::string h30(30, kH), h112(112, kH);
  std::string expr = "Expresii";
  // Centres the heading in 112 characters: "Expresii" has 8, so (112 - 8) / 2 = 52 blanks go in
  // front and padRight() fills the rest.
  expr = std::string((112 - expr.size()) / 2, ' ') + expr;
  ValueVector cols{
      printColumn({"\xDA\xC4\xC4\xC2", "?r", "\xC0\xC4\xC4\xC1"}, rt::xpr::compileAsBlock("\" \" + NR")),
      printColumn({h30, "           Denumire           ", h30}, nativeFn([t](std::span<const Value>) {
                    return Value::text(t->fieldText("DENUM") + " " + rowCharacteristics());
                  })),
      printColumn({h112, padRight(expr, 112), h112},
                  nativeFn([](std::span<const Value>) { return Value::text(rowExpressions()); })),
  };
  ValueVector groups{
      print::newGroup({}, {}, rt::xpr::compileAsBlock("!EOF()"), Value::logical(false)),
      print::newGroup(rt::xpr::compileBlock("{|| \" TIP:\" + TIP}"), {}, rt::xpr::compileAsBlock("TIP"),
                      Value::logical(false)),
  };
  print::PrintDesign design;
  design.titles =
      Value::array({Value::text(""), Value::text("Tipuri de ferestre/liste - " + fileName()), {}, Value::text("")});
  design.columns = Value::array(std::move(cols));
  design.groups = Value::array(std::move(groups));
  Value obj = print::newPrint(design);
  rt::xpr::assignVariable(vars::kXOprint, obj);
  AreaKeeper keep;
  startup::areas().select("tfl");
  // The listing borrows the table the browse is using, so its record and filter are kept here and
  // put back at the end.
  const std::uint32_t at = t->recNo();
  const std::string before = t->filterText();
  std::string filter = "! EMPTY (DENUM) .AND. ! DELETED()";
  // The screen's browse holds the listing to the current file; called
  // without it, the filter does.
  Value browse = recordVar(vars::kXWfile);
  if (!browse.isArray() || !entry::isFileWindow(browse)) {
    browse = Value();
    // The code is padded to two characters to compare equal to the stored one: code "7" gives the
    // condition FIS == "7 ".
    filter += " .AND. FIS == \"" + padRight(currentFileCode(), 2) + "\"";
  }
  dbf::setFilterText(*t, filter);
  t->goTop();
  if (obj.isArray()) print::printList(obj, {}, {}, browse);
  // The printing runs blocks and tables of its own, so the area is selected again before the
  // filter is restored. The record is set last, after the filter changes and the printing have
  // moved it.
  startup::areas().select("tfl");
  t->clearFilter();
  if (!blank(before)) dbf::setFilterText(*t, before);
  t->goTo(at);
}

// ------------------------------------------------------------------ screen
Value menuBlock(std::function<void()> fn) {
  // Answers true whatever the command did; the menu's "Esc-revenire" is the entry that answers
  // false.
  return nativeFn([fn](std::span<const Value>) {
    fn();
    return Value::logical(true);
  });
}
// The row is tested when the command is chosen, not when the menu is built, because the browse
// moves in between.
Value onRowBlock(std::function<void()> fn) {
  return menuBlock([fn] {
    if (onRow()) fn();
  });
}

Value column(const std::string& heading, const std::string& expr, bool prefix, const Value& f1 = {}, int width = 0) {
  // A column is at least as wide as its heading: "NrCmp" has 5 characters and asks for 6, so it
  // gets 6, while "Nr" asks for nothing and gets 2.
  Value c = tables::tableColumn(heading, expr, std::max(width, static_cast<int>(heading.size())), prefix, 0);
  if (!f1.isNil()) ui::el(c, entry::kCF1Block) = f1;
  return c;
}

// The first column carries the file's code beside the key FIS+ORD+NR, the same order of parts that
// rowOperation() looks up. View 1 adds the user groups and sizes; any other view adds the three
// listing groups.
ValueVector viewColumns(int view, const std::string& code) {
  ValueVector cols;
  cols.push_back(entry::newFColumn(Value::text("Fisier"), rt::xpr::compileBlock("{|| FIS+ORD+NR}"), Value::text(""),
                                   Value::text("NL"), rt::xpr::compileBlock("{|v, t| v = t}"), Value::text(code),
                                   Value::number(1), {}, {}));
  cols.push_back(column("  Tip   ", "TIP", true));
  cols.push_back(column("Nr", "NR", true));
  cols.push_back(column("           Denumire           ", "DENUM", false));
  cols.push_back(column("TipF/L", "PADR(IIF(ORD == \"5\", TIPL, TIPF), 6)", true));
  if (view == 1) {
    cols.push_back(column("GrUt-Da", "PADR(GRUT_DA, 7)", false));
    cols.push_back(column("GrUt-Nu", "PADR(GRUT_NU, 7)", false));
    cols.push_back(column("NrCmp", "TFL_AFNCOL(ORD, NCOL)", false, {}, 6));
    cols.push_back(column("Latime", "TFL_AFLAT(ORD, LAT)", false));
  } else {
    const std::string fileCode = code;
    // The code is captured by value, since the block is called from the browse long after this
    // function has returned.
    Value f1 = nativeFn([fileCode](std::span<const Value>) {
      fieldPickList(Value::number(6), Value::number(3), Value::number(rt::term::console().maxRow() - 4),
                    Value::logical(false), fileCode);
      return Value();
    });
    for (const char* g : {"GR1", "GR2", "GR3"}) {
      // The digit is the third character of the field name: "GR2" gives the heading "Grupa2".
      const std::string heading = std::string("Grupa") + g[2];
      cols.push_back(column(heading, std::string(g), true, f1));
    }
  }
  return cols;
}

// The browse takes the view's columns; the screen lays them out and paints
// them again when the bar's choice returns.
void showView(int view, const std::string& code) {
  Value w = recordVar(vars::kXWfile);
  if (w.isArray()) ui::el(w, ui::kWData) = Value::array(viewColumns(view, code));
}

void runScreen() {
  dbf::Table* t = tflTable();
  if (!t) return;
  rt::xpr::PrivateScope scope;
  // Declared in a private scope, so a screen started from inside another has its own browse and
  // the outer one gets its value back on return.
  scope.declare(vars::kXWfile);
  const std::string code = padRight(currentFileCode(), 2);
  AreaKeeper keep;
  startup::areas().select("tfl");
  Value name, nb;
  lookupTfl(code, &name, &nb);
  ValueVector kinds;
  for (const auto& k : kKinds) {
    // Each command captures its own copy of the kind, because the blocks run after the loop has
    // ended.
    const std::string kind = k[0];
    kinds.push_back(ui::newPCmd(Value::text(kind), menuBlock([kind] { addRow(kind, false); }), {}, {}));
  }
  // A line between the kinds and the copy; choosing it just beeps.
  kinds.push_back(ui::newPCmd(Value::text(std::string(8, kH)), menuBlock([] { ui::beepKey(); }), {}, {}));
  kinds.push_back(ui::newPCmd(Value::text("Copiere"), onRowBlock([] { addRow("", true); }), {}, {}));
  ValueVector items{
      ui::newBCmd(
          Value::text("Fereastra"),
          Value::array(
              {ui::newPCmd(Value::text("Grupe utilizator, latime"), menuBlock([code] { showView(1, code); }), {}, {}),
               ui::newPCmd(Value::text("Grupe listare"), menuBlock([code] { showView(2, code); }), {}, {})}),
          {}, {}),
      ui::newBCmd(Value::text("Vizualiz"), onRowBlock(viewRow), {}, {}),
      ui::newBCmd(Value::text("Modif."), onRowBlock(editRow), {}, {}),
      ui::newBCmd(
          Value::text("Operatii"),
          Value::array({ui::newPCmd(Value::text("Copiere"), onRowBlock([] { rowOperation("COPIERE"); }), {}, {}),
                        ui::newPCmd(Value::text("Mutare"), onRowBlock([] { rowOperation("MUTARE"); }), {}, {}),
                        ui::newPCmd(Value::text("Golire"), onRowBlock([] { rowOperation("GOLIRE"); }), {}, {})}),
          {}, {}),
      ui::newBCmd(Value::text("Adaugare"), Value::array(std::move(kinds)), {}, {}),
      ui::newBCmd(Value::text("Stergere"), onRowBlock(deleteRow), {}, {}),
      ui::newBCmd(Value::text("Listare sel."), menuBlock(printRows), {}, {}),
      ui::newBCmd(Value::text("Esc-revenire"), nativeFn([](std::span<const Value>) { return Value::logical(false); }),
                  {}, {}),
  };
  tables::ScreenSpec screen;
  screen.title = "Operatii, ferestre si liste / " + fileName();
  screen.items = std::move(items);
  screen.columns = Value::array(viewColumns(1, code));
  tables::runTableScreen(editDef(), screen);
}

// ------------------------------------------------------------------ texts of the listing
std::string pad31(const std::string& s) { return padRight(s, 31); }

// The columns of tfl mean different things for different kinds, so each kind picks its own. For
// example NFLUT is the starting column of a "FISIER" but the number of extracts across the page of
// a "LISTA". A kind not named here gives "".
std::string characteristics(dbf::Table& t) {
  const std::string tip = trimRight(t.fieldText("TIP"));
  const std::string tipf = t.fieldText("TIPF"), tipl = t.fieldText("TIPL");
  const std::string counts = pad31("Nr. cimpuri: " + str(t.fieldNumber("NCOL"), 4));
  const std::string width = pad31("Latime:      " + str(t.fieldNumber("LAT"), 4));
  if (tip == "FISIER") {
    std::string s = counts + width;
    if (!tipf.empty() && tipf[0] == 'H') s += pad31("Tip fer.:    Ajutor");
    if (t.fieldNumber("NFLUT") > 0) s += pad31("Col.inceput: " + str(t.fieldNumber("NFLUT"), 1));
    return s;
  }
  if (tip == "ARTICOL") {
    // A record window is used in adding when it offers an addition.
    const bool adds = tipf.find_first_of("Aa") != std::string::npos;
    // Both answers share their ending: "S" gives "Se utilizeaza in adaugare" and "Nu s" gives "Nu
    // se utilizeaza in adaugare".
    std::string s = pad31(std::string(adds ? "S" : "Nu s") + "e utilizeaza in adaugare");
    if (!tipl.empty() && tipl[0] == 'm') s += pad31("Coloane:     mixte");
    return s + counts + width;
  }
  if (tip == "LISTA") {
    const std::string k = tipl.empty() ? " " : tipl.substr(0, 1);
    std::string s = pad31(k == "L"   ? "Lista"
                          : k == "C" ? "Centralizator"
                          : k == "E" ? "Extras"
                          : k == "D" ? "Document"
                                     : "?");
    if (k == "E") s += pad31("Nr.extras pe orizontala:" + str(t.fieldNumber("NFLUT"), 3));
    // In a list the first character of OPER2 is the print density; in "INITIAL" and "OPERATIE"
    // rows the same column holds a formula.
    const std::string oper2 = t.fieldText("OPER2");
    if (!oper2.empty() && oper2[0] != ' ') s += pad31("Densitatea: " + oper2.substr(0, 1) + " LPI");
    for (int n = 1; n <= 3; ++n) {
      const std::string gr = "GR" + std::to_string(n), ff = "FF" + std::to_string(n);
      s += pad31("Grupa" + std::to_string(n) + ":  " + t.fieldText(gr.c_str()) +
                 " Salt de pg: " + (t.fieldLogical(ff.c_str()) ? "Da" : "Nu"));
    }
    s += counts;
    if (k != "E") s += width;
    return s;
  }
  if (tip == "EXPORT") {
    const std::string k = tipl.empty() ? " " : tipl.substr(0, 1);
    return "Tip export: " + std::string(k == "C" ? "Cimp" : k == "A" ? "Articol" : "");
  }
  return "";
}

// A label of 12 characters and a text of 100 make the 112 of the column "Expresii"; the blank
// after them separates the next line, whose label has 12 characters again. The caller appends the
// value, FILV.
std::string filterText(dbf::Table& t) {
  return "FILT.-CIMP: " + padRight(t.fieldText("FILC") + " =", 100) + " " + "     -VAL:  ";
}

// The text is assembled from the last part to the first, because whether an empty part is shown
// depends on the parts after it.
std::string expressions(dbf::Table& t) {
  const std::string tip = trimRight(t.fieldText("TIP"));
  if (tip == "INITIAL" || tip == "OPERATIE") {
    auto oper = [&](int n) { return t.fieldText(("OPER" + std::to_string(n)).c_str()); };
    std::string s;
    if (!blank(oper(6))) s = "     -FIS2: " + oper(6) + " ";
    bool shown = false;
    // Once a later operation is filled, the empty ones before it are kept to hold their places.
    // With only OPER4 filled, OPER5 is skipped, OPER3 gives an empty line, and OPER2 is printed
    // under its label "-ART:".
    for (int n = 5; n >= 3; --n)
      if (!blank(oper(n)) || shown) {
        s = std::string(12, ' ') + oper(n) + " " + s;
        shown = true;
      }
    if (!blank(oper(2)) || shown) s = "     -ART:  " + oper(2) + " " + s;
    if (!blank(oper(1))) s = "     -FIS1: " + oper(1) + " " + s;
    // Whichever part comes first begins with a label that has five blanks in front, since OPER2 is
    // shown whenever OPER3 to OPER5 are. The blanks become "FORM.", as in "FORM.-FIS2: " when
    // OPER6 alone is filled.
    if (!s.empty()) s.replace(0, 5, "FORM.");
    if (tip == "OPERATIE") {
      auto expl = [&](int n) { return t.fieldText(("EXPL" + std::to_string(n)).c_str()); };
      std::string e;
      bool later = false;
      // The same rule as for the operations: an empty explanation is kept when a later one is
      // filled, so the label at the first line appears whenever there is any text.
      for (int n = 4; n >= 1; --n)
        if (!blank(expl(n)) || later) {
          e = (n == 1 ? std::string("EXPL:       ") : std::string(12, ' ')) + expl(n) + std::string(50, ' ') + " " + e;
          later = true;
        }
      s = e + s;
    }
    return s;
  }
  if (tip == "FISIER" || tip == "ARTICOL") {
    std::string s = filterText(t) + padRight(t.fieldText("FILV"), 100);
    // The key sits in OPER1 for a "FISIER" and in FILT for an "ARTICOL". For lists and exports,
    // below, FILT is a filter expression instead.
    const std::string k = trimRight(t.fieldText(tip == "FISIER" ? "OPER1" : "FILT"));
    if (!k.empty()) s += padRight("Cheie:      " + k, 100);
    return s;
  }
  if (tip == "LISTA" || tip == "EXPORT")
    return filterText(t) + t.fieldText("FILV") + " " + "FILT.-EXPR: " + t.fieldText("FILT");
  return "";
}

// ------------------------------------------------------------------ names
Value fnOpTfl(Args& a) {
  typeDefinitionEditor(argText(a, 1));
  return Value::logical(true);
}
Value fnTflAll(Args&) {
  runScreen();
  return Value::logical(true);
}
template <void (*Op)()>
Value rowOp(Args&) {
  // At the end of the table the operation is skipped, and the script gets true all the same.
  if (tflTable() && !tflTable()->eof()) Op();
  return Value::logical(true);
}
Value fnTflAdd(Args& a) {
  // A second argument starting with "C" or "c" asks for a copy of the current row; addRow() then
  // ignores the kind.
  const std::string mode = argText(a, 2);
  addRow(argText(a, 1), !mode.empty() && (mode[0] == 'C' || mode[0] == 'c'));
  return Value::logical(true);
}
Value fnTflOper(Args& a) {
  rowOperation(argText(a, 1));
  return Value::logical(true);
}
Value fnTflPrint(Args&) {
  printRows();
  return Value::logical(true);
}
Value fnCmpsOper(Args& a) {
  carryMarks(argText(a, 1), argText(a, 2), argText(a, 3), argText(a, 4));
  return {};
}
Value fnCaracteristici(Args&) { return Value::text(rowCharacteristics()); }
Value fnFrmFlt(Args&) { return Value::text(rowExpressions()); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"OP_TFL", fnOpTfl},          {"TFL_ALL", fnTflAll},
    {"TFL_VIEW", rowOp<viewRow>}, {"TFL_EDIT", rowOp<editRow>},
    {"TFL_ADD", fnTflAdd},        {"TFL_DELETE", rowOp<deleteRow>},
    {"TFL_OPER", fnTflOper},      {"TFL_PRINT", fnTflPrint},
    {"CMPS_OPER", fnCmpsOper},    {"CARACTERISTICI", fnCaracteristici},
    {"FRM_FLT", fnFrmFlt},
};

}  // namespace

std::string rowCharacteristics() {
  dbf::Table* t = tflTable();
  return t && !t->eof() ? characteristics(*t) : "";
}
std::string rowExpressions() {
  dbf::Table* t = tflTable();
  return t && !t->eof() ? expressions(*t) : "";
}

// The row's number is its position in the marker string of each field of the file. REQUIRES: cmps
// locked whole and the operation log locked by the caller, as nothing is locked here. An unknown
// kind, an empty operation or a refused log entry changes nothing.
void carryMarks(const std::string& op, const std::string& ord, const std::string& from, const std::string& to) {
  const char* field = ord == "2" ? "FF" : ord == "3" ? "FG" : ord == "5" ? "LL" : nullptr;
  dbf::Table* cmps = openTable("cmps");
  if (!field || !cmps || op.empty()) return;
  AreaKeeper keep;
  startup::areas().select("cmps");
  if (!startup::Y_LOG("<", false, "", "cmps")) return;
  const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(op[0])));
  // Numbers are stored as text: "03" gives position 3, and a blank number gives 0, which the range
  // test below rejects.
  const int f = std::atoi(from.c_str()), d = std::atoi(to.c_str());
  const std::uint32_t at = cmps->recNo();
  const int pos = cmps->fieldPos(field);
  const std::string code = padRight(currentFileCode(), 2);
  if (pos > 0 && seekPrefix(*cmps, code, "COMP")) {
    // The records of one file stand together in the order of COMP, so the loop starts at the first
    // and ends at the first code that doesn't begin with the file's.
    for (; !cmps->eof() && cmps->fieldText("COMP").rfind(code, 0) == 0; cmps->skip(1)) {
      std::string marks = cmps->fieldText(field);
      const int len = static_cast<int>(marks.size());
      // Positions past the marker string (lists above 15) are left alone.
      const bool fromIn = f >= 1 && f <= len, toIn = d >= 1 && d <= len;
      const std::string before = marks;
      if (kind == 'M' && fromIn && toIn) {
        // The character is copied whatever it is, so an unmarked source also clears the
        // destination. Moving 3 to 5 turns "  X  " into "    X"; a copy would give "  X X".
        marks[static_cast<size_t>(d - 1)] = marks[static_cast<size_t>(f - 1)];
        // Without this test a move onto the same position would erase the mark.
        if (f != d) marks[static_cast<size_t>(f - 1)] = ' ';
      } else if (kind == 'C' && fromIn && toIn) {
        marks[static_cast<size_t>(d - 1)] = marks[static_cast<size_t>(f - 1)];
      } else if (kind == 'G' && fromIn) {
        marks[static_cast<size_t>(f - 1)] = ' ';
      }
      // Fields whose marks stay the same are not written. A write that fails is retried or raises
      // an error, so the loop doesn't pass over it silently.
      if (marks != before) dbf::retryOrRaise([&] { return cmps->putString(pos, marks); }, 0, "CMPS_OPER");
    }
  }
  dbf::retryOrRaise([&] { return cmps->commit(); }, 0, "CMPS_OPER");
  cmps->goTo(at);
  resetFieldList(false);
  startup::Y_LOG(">");
}

void typeDefinitionEditor(const std::string& opIn) {
  const std::string op = rt::xpr::upperAscii(trimRight(opIn));
  AreaKeeper keep;
  // Asked before Y_USEALIAS, which opens tfl and would make the answer true in every case.
  const bool wasOpen = startup::areas().areaOf("tfl") > 0;
  Value save = Value::array();
  if (!startup::Y_USEALIAS({"tfl", "cmps"}, save.arr())) return;
  // Restores the aliases on each way out from here, a refused access included. It is declared
  // after the keeper and so destroyed before it: the tables are put back first, then the caller's
  // area is selected.
  struct Close {
    Value save;
    ~Close() { startup::Y_CLOSEALIAS({}, save.arr()); }
  } close{save};
  startup::areas().select("tfl");
  if (!tables::accessTest("", "")) return;
  const int slot = startup::slotOf("tfl");
  // The counts are refreshed before they are shown, but not when either the access mode just
  // answered or the one of tfl's slot is "R". A table without a slot counts as not "R".
  if (startup::Y_SETACCESMODE() != "R" && (slot <= 0 || startup::slotInfo(slot).accessMode != "R")) refreshCounts();
  startup::areas().select("tfl");
  if (op == "V") {
    dbf::Table* t = tflTable();
    if (t && !t->eof()) viewRow();
    // The caller's browse or pick list stays on the row viewed.
    if (wasOpen && t)
      for (const Value& e : *save.arr())
        if (e.isArray() && e.arr()->size() >= startup::kSaveEntrySize && ui::el(e, startup::kSaveAlias).isText() &&
            rt::xpr::upperAscii(trimRight(ui::elText(e, startup::kSaveAlias))) == "TFL")
          ui::el(e, startup::kSaveRecNo) = Value::number(t->recNo());
    return;
  }
  runScreen();
  // Rows may have changed on the screen, so the help list built from them is dropped; viewing one
  // row with "V" returns earlier and keeps it.
  forgetDefinitionHelpList();
}

void RegisterTypeDefinitionEditor() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace definitions
