// The table functions stored texts and scripts call by name. Each acts on
// the current area as texts see it (alias->(FN()) selects another for the
// call). With no table in the area the readers answer as xBase does (EOF()
// and BOF() .T., RECNO() 0 ...); the movers and writers do nothing.
// A storage failure becomes an error object here, once.
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/binding_int.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"

namespace rt::dbf {

namespace {

using rt::xpr::Args;
using rt::xpr::FunctionEntry;
using rt::xpr::Value;

// Area 0 stands for the current area. The result is null when that area has no table, so callers
// test it before they use it.
Table* current() { return tableOfArea(0); }

// A whole number argument; NaN and out-of-range values become `fallback`
// rather than an undefined conversion.
long long wholeArg(Args& args, int argNo, long long fallback) {
  if (args.isNil(argNo)) return fallback;
  double v = args.number(argNo);
  // The limits lie inside the range of long long (about 9.22e18), so the cast below is defined for
  // what passes. The cast drops the fraction: 2.9 gives 2 and -2.9 gives -2. Infinities get the
  // fallback too.
  if (!std::isfinite(v) || v < -4e18 || v > 4e18) return fallback;
  return static_cast<long long>(v);
}

// The table's sticky status after a move, as an error when it failed.
void checkMove(Table& t, const char* op) {
  if (t.status().ok()) return;
  // status() returns a reference to the table's own member, so the status is copied before
  // clearStatus() overwrites it. Clearing comes before raising: the status is sticky, and a later
  // check would otherwise report the same failure again.
  Status st = t.status();
  t.clearStatus();
  raiseStatus(st, rt::xpr::kGenRead, op);
}

// A change refused goes to the error handler; a retry it asks for runs
// the change again.
void checkWrite(const std::function<Status()>& change, const char* op) { retryOrRaise(change, 0, op); }

// An area argument: a number, an alias text, or NIL for the current area.
int areaArg(Args& args, int argNo) {
  if (args.isNil(argNo)) return currentAreaNo();
  if (args[argNo].isText()) {
    WorkAreas* wa = boundWorkAreas();
    // An alias text gives 0 when no work areas are bound, and DBSELECTAREA reads 0 from a text as
    // an alias that names no area.
    return wa ? wa->areaOf(args.text(argNo)) : 0;
  }
  return static_cast<int>(wholeArg(args, argNo, 0));
}

// ---- Position and flags ----
Value fnRecno(Args&) {
  Table* t = current();
  return Value::number(t ? t->recNo() : 0);
}
Value fnReccount(Args&) {
  Table* t = current();
  // In a shared open this reads the header again, so the count can include records that other
  // stations have appended since the last call.
  return Value::number(t ? t->recCount() : 0);
}
Value fnEof(Args&) {
  Table* t = current();
  return Value::logical(t ? t->eof() : true);
}
Value fnBof(Args&) {
  Table* t = current();
  return Value::logical(t ? t->bof() : true);
}
Value fnFound(Args&) {
  Table* t = current();
  return Value::logical(t && t->found());
}
Value fnDeleted(Args&) {
  Table* t = current();
  return Value::logical(t && t->deleted());
}

// ---- Areas ----
Value fnAlias(Args& args) {
  WorkAreas* wa = boundWorkAreas();
  int n = areaArg(args, 1);
  if (!wa || n < 1 || n > WorkAreas::kMaxAreas) return Value::text("");
  return Value::text(wa->alias(n));
}
Value fnSelect(Args& args) {
  if (args.isNil(1)) return Value::number(currentAreaNo());
  return Value::number(areaArg(args, 1));
}
Value fnUsed(Args&) { return Value::logical(current() != nullptr); }
Value fnDbselectarea(Args& args) {
  WorkAreas* wa = boundWorkAreas();
  int n = areaArg(args, 1);
  // Zero is refused only when it came from a text, where it means the alias was not found. A
  // numeric 0 goes on to select().
  if (!wa || n < 0 || (args[1].isText() && n == 0)) {
    rt::xpr::ErrorPtr e = rt::xpr::makeError(rt::xpr::kGenNoAlias, "Alias inexistent", "DBSELECTAREA", {args[1]});
    rt::xpr::raiseError(e);
    return Value();
  }
  wa->select(n);
  return Value();
}
Value fnDbclosearea(Args&) {
  WorkAreas* wa = boundWorkAreas();
  if (wa) wa->closeArea(0);
  return Value();
}

// ---- Fields ----
Value fnFcount(Args&) {
  Table* t = current();
  return Value::number(t ? t->fieldCount() : 0);
}
Value fnFieldname(Args& args) {
  Table* t = current();
  long long n = wholeArg(args, 1, 0);
  // field() requires a position from 1 to fieldCount(). The test is made on the long long, before
  // the cast to int, so a huge number cannot wrap round into a valid position.
  if (!t || n < 1 || n > t->fieldCount()) return Value::text("");
  return Value::text(t->field(static_cast<int>(n)).name);
}
Value fnFieldpos(Args& args) {
  Table* t = current();
  if (!t || !args[1].isText()) return Value::number(0);
  // Blanks at the end are removed because a field name holds none: "NAME  " finds the field NAME.
  // The case of the letters does not matter to fieldPos(), which gives 0 for a name the table
  // lacks.
  std::string name = args.text(1);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return Value::number(t->fieldPos(name));
}
Value fnFieldget(Args& args) {
  Table* t = current();
  long long n = wholeArg(args, 1, 0);
  if (!t || n < 1 || n > t->fieldCount()) return Value();
  return readFieldValue(*t, static_cast<int>(n));
}
Value fnFieldput(Args& args) {
  Table* t = current();
  long long n = wholeArg(args, 1, 0);
  if (!t || n < 1 || n > t->fieldCount()) return Value();
  // The write takes only a position and goes to the current area; the table fetched above serves
  // for the range check alone. The value returned is the argument itself, not the field read back,
  // so a text longer than the field comes back uncut.
  writeCurrentField(static_cast<int>(n), args[2]);
  return args[2];
}
Value fnDbstruct(Args&) {
  Table* t = current();
  // The values of a row must stay in the order of StructEl (name, type, length, decimals), because
  // scripts pick them by position. Without a table the result is an empty array, not NIL.
  rt::xpr::ValueVector rows;
  if (t)
    for (const FieldSpec& f : t->structure())
      rows.push_back(Value::array({Value::text(f.name), Value::text(std::string(1, f.type)), Value::number(f.len),
                                   Value::number(f.dec)}));
  return Value::array(std::move(rows));
}
Value fnLupdate(Args&) {
  Table* t = current();
  return Value::date(t ? t->lastUpdate() : rt::xpr::kEmptyDate);
}
Value fnHeader(Args&) {
  Table* t = current();
  return Value::number(t ? t->headerLen() : 0);
}
Value fnRecsize(Args&) {
  Table* t = current();
  return Value::number(t ? t->recordLen() : 0);
}

// ---- Moves ----
Value fnDbskip(Args& args) {
  if (Table* t = current()) {
    // A missing argument skips one record forward, and so does a number wholeArg() cannot use. A
    // negative count moves back.
    t->skip(wholeArg(args, 1, 1));
    checkMove(*t, "DBSKIP");
  }
  return Value();
}
Value fnDbgotop(Args&) {
  if (Table* t = current()) {
    t->goTop();
    checkMove(*t, "DBGOTOP");
  }
  return Value();
}
Value fnDbgobottom(Args&) {
  if (Table* t = current()) {
    t->goBottom();
    checkMove(*t, "DBGOBOTTOM");
  }
  return Value();
}
Value fnDbgoto(Args& args) {
  if (Table* t = current()) {
    long long r = wholeArg(args, 1, 0);
    // A number outside 32 bits becomes 0 instead of being cut: 4294967297 would otherwise turn
    // into 1 and land on a real record.
    t->goTo(r < 0 || r > 0xFFFFFFFFll ? 0 : static_cast<uint32_t>(r));
    checkMove(*t, "DBGOTO");
  }
  return Value();
}
Value fnDbseek(Args& args) {
  Table* t = current();
  if (!t) return Value::logical(false);
  std::string key = seekKeyOf(*t, args[1]);
  // The second argument overrides the session's SOFTSEEK for this call. A soft seek that misses
  // stays on the next greater key yet still returns .F., since found() reports only a match.
  // Seeking without an order sets kInvalidArgument, which checkMove() then raises.
  t->seek(key, args.logicalOr(2, rt::xpr::settings().softSeek));
  checkMove(*t, "DBSEEK");
  return Value::logical(t->found());
}

// ---- Orders ----
Value fnIndexord(Args&) {
  Table* t = current();
  return Value::number(t ? t->order() : 0);
}
Value fnIndexkey(Args& args) {
  Table* t = current();
  if (!t) return Value::text("");
  long long n = wholeArg(args, 1, 0);
  // Zero or no argument asks for the controlling order. In natural order n stays 0, fails the
  // range test below and gives an empty text.
  if (n == 0) n = t->order();
  NtxIndex* idx = n >= 1 && n <= t->orderCount() ? t->index(static_cast<int>(n)) : nullptr;
  return Value::text(idx ? idx->keyText() : std::string());
}
Value fnIndexext(Args&) { return Value::text(NtxIndex::extension()); }
Value fnDbsetorder(Args& args) {
  if (Table* t = current()) {
    long long n = wholeArg(args, 1, 0);
    // A number out of range leaves the present order as it is and raises nothing. No argument
    // means 0, the natural order.
    if (n >= 0 && n <= t->orderCount()) t->setOrder(static_cast<int>(n));
  }
  return Value();
}

// ---- Filters, locate, evaluation ----
Value fnDbfilter(Args&) {
  Table* t = current();
  return Value::text(t ? t->filterText() : std::string());
}
Value fnDbsetfilter(Args& args) {
  if (Table* t = current()) setFilterBlock(*t, args[1], args.isNil(2) ? std::string_view() : args.text(2));
  return Value();
}
Value fnDbclearfilter(Args&) {
  if (Table* t = current()) t->clearFilter();
  return Value();
}

}  // namespace

// NIL gives an empty Condition, which callers can tell from one that holds; another value that is
// not a block gives a condition that always holds. The result keeps a pointer to the table and a
// copy of the block, so the table must outlive it.
Condition blockCondition(Table& table, const Value& block) {
  if (block.isNil()) return {};
  if (!block.isBlock()) return [] { return true; };
  Table* t = &table;
  return [t, block]() {
    // The scope is opened at each test and not once around a scan, because locate() keeps the
    // condition and continueLocate() calls it later.
    TableScope scope(*t);
    Value v = rt::xpr::evalBlock(block);
    // A block that yields something other than a logical counts as false.
    return v.isLogical() && v.logical();
  };
}

namespace {

// __DBLOCATE(bFor, bWhile, nNext, nRec, lRest): nNext limits the records
// looked at, nRec looks at that record alone.
Value fnDblocate(Args& args) {
  Table* t = current();
  if (!t) return Value();
  Condition forCond = blockCondition(*t, args[1]);
  // Without a FOR block every record looked at is a match.
  if (!forCond) forCond = [] { return true; };
  Condition whileCond = blockCondition(*t, args[2]);
  // A WHILE condition or a record count starts from the current record even when lRest is .F. This
  // is worked out here because the branches below replace whileCond.
  bool rest = args.logicalOr(5, false) || whileCond || !args.isNil(3);
  if (!args.isNil(4)) {
    long long r = wholeArg(args, 4, 0);
    t->goTo(r < 0 || r > 0xFFFFFFFFll ? 0 : static_cast<uint32_t>(r));
    auto once = std::make_shared<bool>(false);
    // The exchange returns the old flag, so the condition holds at the first test and fails from
    // the second on. It replaces any WHILE block, and nNext is ignored when nRec is given. The
    // flag is shared because a std::function may be copied, and all copies must see the same
    // state.
    whileCond = [once] { return !std::exchange(*once, true); };
    rest = true;
  } else if (!args.isNil(3)) {
    auto left = std::make_shared<long long>(wholeArg(args, 3, 0));
    Condition inner = std::move(whileCond);
    // With nNext 3 the tests see 3, 2 and 1 and pass; the fourth sees 0 and stops the search, and
    // 0 or less stops it at once. The count drops before the WHILE block is asked. It lives on
    // with the stored condition, so __DBCONTINUE goes on with what is left of it.
    whileCond = [left, inner] { return (*left)-- > 0 && (!inner || inner()); };
  }
  t->locate(std::move(forCond), std::move(whileCond), rest);
  checkMove(*t, "__DBLOCATE");
  return Value();
}
Value fnDbcontinue(Args&) {
  if (Table* t = current()) {
    t->continueLocate();
    checkMove(*t, "__DBCONTINUE");
  }
  return Value();
}

// DBEVAL(bBlock, bFor, bWhile, nNext, nRec, lRest)
Value fnDbeval(Args& args) {
  Table* t = current();
  if (!t) return Value();
  Value body = args[1];
  Table* tp = t;
  auto run = [tp, body] {
    TableScope scope(*tp);
    rt::xpr::evalBlock(body);
  };
  Condition forCond = blockCondition(*t, args[2]);
  Condition whileCond = blockCondition(*t, args[3]);
  bool rest = args.logicalOr(6, false) || whileCond || !args.isNil(4);
  if (!args.isNil(5)) {
    long long r = wholeArg(args, 5, 0);
    t->goTo(r < 0 || r > 0xFFFFFFFFll ? 0 : static_cast<uint32_t>(r));
    checkMove(*t, "DBEVAL");
    // A single record is handled here without evalRecords(): the WHILE block and nNext play no
    // part, and visible() is not asked. Only eof and the FOR block can keep the body from running.
    if (!t->eof() && (!forCond || forCond())) run();
    return Value();
  }
  if (!args.isNil(4)) {
    auto left = std::make_shared<long long>(wholeArg(args, 4, 0));
    Condition inner = std::move(whileCond);
    // The counter works as in __DBLOCATE: it counts the tests of the WHILE condition, so records
    // the FOR block rejects use it up too.
    whileCond = [left, inner] { return (*left)-- > 0 && (!inner || inner()); };
  }
  Status st = t->evalRecords(run, forCond, whileCond, rest);
  if (!st.ok()) checkMove(*t, "DBEVAL");
  return Value();
}

// ---- Locks and changes ----
Value fnRlock(Args&) {
  Table* t = current();
  return Value::logical(t && t->lockRecord());
}
Value fnFlock(Args&) {
  Table* t = current();
  return Value::logical(t && t->lockFile());
}
Value fnDbrlock(Args& args) {
  Table* t = current();
  if (!t) return Value::logical(false);
  if (args.isNil(1)) return Value::logical(t->lockRecord());
  long long r = wholeArg(args, 1, 0);
  if (r < 1 || r > 0xFFFFFFFFll) return Value::logical(false);
  // Passing false keeps the table's other record locks, so a script can gather several by number.
  // RLOCK() and DBRLOCK() without an argument release the others.
  return Value::logical(t->lockRecord(static_cast<uint32_t>(r), false));
}
Value fnDbunlock(Args&) {
  // unlock() writes the changed record first and so can fail. It then keeps the change and every
  // lock, which lets a retry run it again.
  if (Table* t = current()) checkWrite([t] { return t->unlock(); }, "DBUNLOCK");
  return Value();
}
Value fnDbunlockall(Args&) {
  if (WorkAreas* wa = boundWorkAreas()) checkWrite([wa] { return wa->unlockAll(); }, "DBUNLOCKALL");
  return Value();
}
Value fnNeterr(Args& args) {
  WorkAreas* wa = boundWorkAreas();
  // The flag is read before it is set, so NETERR(.F.) returns the old value while clearing it.
  bool was = wa && wa->netErr();
  if (wa && args[1].isLogical()) wa->setNetErr(args[1].logical());
  return Value::logical(was);
}
Value fnDbcommit(Args&) {
  if (Table* t = current()) checkWrite([t] { return t->commit(); }, "DBCOMMIT");
  return Value();
}
Value fnDbcommitall(Args&) {
  if (WorkAreas* wa = boundWorkAreas()) checkWrite([wa] { return wa->commitAll(); }, "DBCOMMITALL");
  return Value();
}
// A failed append raises the append lock error (40, default allowed); the
// default sets the network error flag, as callers test NETERR().
Value fnDbappend(Args&) {
  Table* t = current();
  if (!t) return Value();
  for (;;) {
    Status st = t->appendBlank();
    WorkAreas* wa = boundWorkAreas();
    // The flag is set on each attempt and before the error is raised, so an error handler already
    // sees it, and a retry that succeeds clears it.
    if (wa) wa->setNetErr(!st.ok());
    if (st.ok()) return Value();
    // Only a busy lock gets the append lock code; other failures pass 0. A true result from
    // raiseStatus() asks for another attempt, and false gives up with the flag still set.
    int gen = st.code == StatusCode::kLockBusy ? rt::xpr::kGenAppendLock : 0;
    if (!raiseStatus(st, gen, "DBAPPEND")) return Value();
  }
}
Value fnDbdelete(Args&) {
  if (Table* t = current()) checkWrite([t] { return t->deleteRecord(); }, "DBDELETE");
  return Value();
}
Value fnDbrecall(Args&) {
  if (Table* t = current()) checkWrite([t] { return t->recall(); }, "DBRECALL");
  return Value();
}

// Readers: safe to run while TYPE() inspects a text.
constexpr FunctionEntry kReaders[] = {
    {"RECNO", fnRecno},       {"RECCOUNT", fnReccount},   {"LASTREC", fnReccount}, {"EOF", fnEof},
    {"BOF", fnBof},           {"FOUND", fnFound},         {"DELETED", fnDeleted},  {"ALIAS", fnAlias},
    {"SELECT", fnSelect},     {"USED", fnUsed},           {"FCOUNT", fnFcount},    {"FIELDNAME", fnFieldname},
    {"FIELD", fnFieldname},   {"FIELDPOS", fnFieldpos},   {"FIELDGET", fnFieldget}, {"INDEXORD", fnIndexord},
    {"INDEXKEY", fnIndexkey}, {"ORDKEY", fnIndexkey},     {"INDEXEXT", fnIndexext}, {"DBFILTER", fnDbfilter},
    {"NETERR", fnNeterr},     {"LUPDATE", fnLupdate},     {"HEADER", fnHeader},    {"RECSIZE", fnRecsize},
    {"DBSTRUCT", fnDbstruct},
};

// Movers, locks and writers: TYPE() answers "UI" without running them.
constexpr FunctionEntry kChangers[] = {
    {"FIELDPUT", fnFieldput},       {"DBSKIP", fnDbskip},         {"DBGOTOP", fnDbgotop},
    {"DBGOBOTTOM", fnDbgobottom},   {"DBGOTO", fnDbgoto},         {"DBSEEK", fnDbseek},
    {"DBSELECTAREA", fnDbselectarea}, {"DBCLOSEAREA", fnDbclosearea}, {"DBSETORDER", fnDbsetorder},
    {"DBSETFILTER", fnDbsetfilter}, {"DBCLEARFILTER", fnDbclearfilter}, {"RLOCK", fnRlock},
    {"FLOCK", fnFlock},             {"DBRLOCK", fnDbrlock},       {"DBUNLOCK", fnDbunlock},
    {"DBUNLOCKALL", fnDbunlockall}, {"DBCOMMIT", fnDbcommit},     {"DBCOMMITALL", fnDbcommitall},
    {"DBAPPEND", fnDbappend},       {"DBDELETE", fnDbdelete},     {"DBRECALL", fnDbrecall},
    {"DBEVAL", fnDbeval},           {"__DBLOCATE", fnDblocate},   {"__DBCONTINUE", fnDbcontinue},
};

}  // namespace

// The table a function stands in decides how TYPE() treats it: only kReaders is marked free of
// side effects. A new function that moves, locks or writes therefore belongs in kChangers.
void registerTableFunctions() {
  rt::xpr::registerFunctions(kReaders, rt::xpr::FunctionKind::kBuiltin);
  rt::xpr::markSideEffectFree(kReaders);
  rt::xpr::registerFunctions(kChangers, rt::xpr::FunctionKind::kProgram);
  registerTableServices();
}

}  // namespace rt::dbf
