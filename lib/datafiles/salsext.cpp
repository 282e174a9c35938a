// What stored formulas call to reach tables other than the file they are
// computed on (module SALSEXT): read, write, test, delete and append records
// of any catalogued table by key or condition, fill the current data file
// from a table or from the lines of a text file, and copy its records out.
// A table is named by its catalogue code; conditions and keys are
// expression texts evaluated in that table's work area. Parameter faults
// end the program: a formula that names the wrong thing must not go on
// writing half its work.
#include <algorithm>
#include <array>
#include <optional>

#include "datafiles/datafiles_int.hpp"
#include "datafiles/extareas.hpp"
#include "datafiles/salsfn.hpp"
#include "datafiles/salsop.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/tablemod.hpp"
#include "tools/textio.hpp"

namespace vars = rt::xpr::vars;

namespace datafiles {

using namespace tables::kit;
using rt::xpr::Args;
namespace dbf = rt::dbf;

// ---- Areas opened by the EXT_ functions
namespace {
std::vector<int>& extAreas() {
  static std::vector<int> a;
  return a;
}
}  // namespace

void noteExtArea(int area) {
  if (std::find(extAreas().begin(), extAreas().end(), area) == extAreas().end()) extAreas().push_back(area);
}

void closeExtAreas() {
  std::vector<int> areas;
  areas.swap(extAreas());
  for (int a : areas)
    if (startup::areas().used(a)) startup::areas().closeArea(a);
}

namespace {

[[noreturn]] void fatal(const std::string& text) { startup::Y_END(1, Value::text(text)); }

std::string argText(Args& a, int n) { return a[n].isText() ? a[n].str() : std::string(); }

// The table named by its code, opened when it is not (exclusive for the
// writing functions) and left open for the operation. Its area selected.
dbf::Table* extTable(const Value& codeV, bool writing) {
  const std::string code = codeV.isText() ? rt::xpr::trimBoth(codeV.str()) : std::string();
  auto slotVar = rt::xpr::findVariable(vars::kFilPrefix + rt::xpr::upperAscii(code));
  if (code.empty() || !slotVar || !slotVar->isNumber() || slotVar->num() <= 0) fatal("fisier inexistent " + code);
  const int area = rt::xpr::toInt(slotVar->num());
  if (!startup::areas().table(area)) {
    rt::xpr::ArrayPtr save = Value::array().arr();
    if (!startup::Y_USEALIAS({lowerCode(code)}, save, writing ? "E" : "")) return nullptr;
    noteExtArea(area);
  }
  startup::areas().select(area);
  return startup::areas().table(area);
}

// Positions t (selected) by a key or a condition text; true when found.
bool position(dbf::Table& t, int area, const Value& keyV, const char* fn) {
  const std::string text = keyV.isText() ? keyV.str() : std::string();
  Value block;
  try {
    if (rt::xpr::trimBoth(text).empty()) throw 0;
    block = rt::xpr::compileAsBlock(text);
  } catch (...) {
    fatal(std::string("parametru cheie/conditie din ") + fn + "() !");
  }
  Value v = rt::xpr::evalBlock(block);
  if (v.isLogical()) {
    if (!t.eof() && v.logical()) return true;
    t.goTop();
    for (; !t.eof(); t.skip(1)) {
      Value c = rt::xpr::evalBlock(block);
      if (c.isLogical() && c.logical()) return true;
    }
    return false;
  }
  const std::string catalogueKey = startup::slotInfo(area).key;
  if (!(v.isText() || v.isNumber() || v.isDate()) || catalogueKey.empty() || t.orderCount() < 1)
    fatal("cheie eronata sau fisier extern fara index !");
  const int order = t.order();
  t.setOrder(1);
  t.seek(dbf::seekKeyOf(t, v), false);
  const bool found = t.found();
  t.setOrder(order);
  return found;
}

struct Pair {
  std::string name, expr;
};
// A pair as the scripts give it (1-based).
enum PairEl : int { kPairName = 1, kPairExpr, kPairSize = 2 };

// An array of {name, expression} pairs, or a name and an expression given
// separately (the name NIL: evaluated, not assigned).
std::vector<Pair> pairsOf(Args& a, int at, const std::string& fn, bool nameless) {
  std::vector<Pair> out;
  const Value& p = a[at];
  if (p.isArray()) {
    for (const Value& e : *p.arr()) {
      if (!e.isArray() || e.arr()->size() < kPairSize || !(*e.arr())[kPairName - 1].isText() ||
          !(*e.arr())[kPairExpr - 1].isText())
        fatal("lista de parametri incorecta pentru functia " + fn);
      out.push_back({rt::xpr::trimBoth((*e.arr())[kPairName - 1].str()), (*e.arr())[kPairExpr - 1].str()});
    }
    return out;
  }
  if (a[at + 1].isText() && (p.isText() || (nameless && p.isNil()))) {
    out.push_back({p.isText() ? rt::xpr::trimBoth(p.str()) : std::string(), a[at + 1].str()});
    return out;
  }
  if (nameless && p.isNil() && a[at + 1].isNil()) return out;
  fatal("lista de parametri incorecta pentru functia " + fn);
}

Value evalIn(int area, const std::string& expr) {
  startup::areas().select(area);
  return rt::xpr::evaluateText(expr);
}

// Puts each pair's value (evaluated in `from`) into the field of t.
void putPairs(dbf::Table& t, int area, int from, const std::vector<Pair>& pairs) {
  for (const Pair& p : pairs) {
    Value v = evalIn(from, p.expr);
    const int pos = t.fieldPos(p.name);
    if (pos <= 0) fatal("Cimpul " + p.name + " nu exista in fisierul " + startup::slotInfo(area).name);
    dbf::writeFieldValue(t, pos, v);
  }
}

// A record of a shared table is changed under its lock.
bool lockIfShared(dbf::Table& t) { return !t.shared() || t.fileLocked() || startup::Y_RECLOCK(); }
// The record locks taken by lockIfShared given back (a file lock is the
// caller's and stays).
void release(dbf::Table& t) {
  if (t.shared() && !t.fileLocked()) (void)t.unlock().ok();
}

// ---- EXT_CIT, EXT_SCR, EXT_EXISTA, EXT_STERGERE, EXT_ADAUGA
Value fnExtCit(Args& a) {
  AreaKeeper keep;
  const int caller = startup::areas().selected();
  dbf::Table* t = extTable(a[1], false);
  if (!t) return {};
  const int area = startup::areas().selected();
  std::vector<Pair> pairs = pairsOf(a, 3, "ext_cit() !", true);
  position(*t, area, a[2], "ext_cit");
  Value last;
  for (const Pair& p : pairs) {
    last = evalIn(area, p.expr);
    if (!p.name.empty()) {
      startup::areas().select(caller);
      rt::xpr::assignVariable(p.name, last);
    }
  }
  return last;
}

Value fnExtScr(Args& a) {
  AreaKeeper keep;
  const int caller = startup::areas().selected();
  dbf::Table* t = extTable(a[1], true);
  if (!t) return Value::logical(false);
  const int area = startup::areas().selected();
  std::vector<Pair> pairs = pairsOf(a, 3, "ext_scr() !", false);
  if (!position(*t, area, a[2], "ext_scr")) return Value::logical(false);
  if (!lockIfShared(*t)) return Value::logical(false);
  putPairs(*t, area, caller, pairs);
  commitAll();
  release(*t);
  return Value::logical(true);
}

Value fnExtExista(Args& a) {
  AreaKeeper keep;
  dbf::Table* t = extTable(a[1], false);
  return Value::logical(t && position(*t, startup::areas().selected(), a[2], "ext_cit"));
}

Value fnExtStergere(Args& a) {
  AreaKeeper keep;
  dbf::Table* t = extTable(a[1], true);
  if (!t) return Value::logical(false);
  const int area = startup::areas().selected();
  if (a[2].isNil()) {
    const bool any = t->recCount() > 0;
    if (!t->shared()) {
      startup::Y_ZAP();
      return Value::logical(any);
    }
    // A shared table cannot be zapped: every record is deleted instead.
    bool deleted = false;
    for (t->goTop(); !t->eof(); t->skip(1))
      if (!t->deleted() && lockIfShared(*t)) deleted = t->deleteRecord().ok() || deleted;
    commitAll();
    release(*t);
    return Value::logical(deleted);
  }
  const std::string text = a[2].isText() ? a[2].str() : std::string();
  if (!position(*t, area, a[2], "ext_cit")) return Value::logical(false);
  Value probe = rt::xpr::evaluateText(text);
  bool deleted = false;
  if (probe.isLogical()) {
    for (; !t->eof(); t->skip(1)) {
      Value c = rt::xpr::evaluateText(text);
      if (c.isLogical() && c.logical() && !t->deleted() && lockIfShared(*t))
        deleted = t->deleteRecord().ok() || deleted;
    }
  } else {
    const std::string key = dbf::seekKeyOf(*t, probe);
    const int order = t->order();
    t->setOrder(1);
    for (; !t->eof(); t->skip(1)) {
      std::string k;
      if (!t->currentKey(1, &k).ok() || k.rfind(key, 0) != 0) break;
      if (!t->deleted() && lockIfShared(*t)) deleted = t->deleteRecord().ok() || deleted;
    }
    t->setOrder(order);
  }
  commitAll();
  release(*t);
  return Value::logical(deleted);
}

Value fnExtAdauga(Args& a) {
  AreaKeeper keep;
  const int caller = startup::areas().selected();
  dbf::Table* t = extTable(a[1], true);
  if (!t) return Value::logical(false);
  const int area = startup::areas().selected();
  std::vector<Pair> pairs = pairsOf(a, 2, "ext_adauga() !", false);
  if (!startup::Y_ADDREC()) return Value::logical(false);
  putPairs(*t, area, caller, pairs);
  commitAll();
  release(*t);
  return Value::logical(true);
}

// ---- Filling the current data file
// X_FADDSKIP: the next reusable deleted record, or a new one.
bool addSkip(Value* state) {
  dbf::Table* t = currentTable();
  if (!t) return false;
  if (state->isLogical() && !state->logical()) return startup::Y_ADDREC();
  if (state->isLogical() && state->logical()) t->skip(1);
  if (t->eof()) {
    *state = Value::logical(false);
    return startup::Y_ADDREC();
  }
  *state = Value::logical(true);
  if (!lockIfShared(*t)) return false;
  return t->recall().ok();
}

// Step 2 of a fill: the current file emptied for reuse (or zapped), whole
// or not at all. A fill over a partial clear would leave the records it
// could not delete (another station holds them) among the new ones, so in
// a shared file the whole file is locked for the clear (unless the caller
// holds it already): a record held elsewhere stops it before anything is
// deleted. False, with the reason shown, when the file was not emptied.
bool clearForFill(dbf::Table& t, bool zapAllowed) {
  if (zapAllowed && !t.shared()) {
    startup::Y_ZAP();
    return t.recCount() == 0;  // a refused zap was shown by the error handler
  }
  const bool lockHere = t.shared() && !t.fileLocked();
  if (lockHere && !startup::Y_FILLOCK()) {
    errorMessage("Fisierul " + startup::slotInfo(startup::areas().selected()).name +
                 " este folosit de alta statie: nu a fost golit, nu se completeaza !");
    return false;
  }
  bool whole = true;
  for (t.goTop(); whole && !t.eof(); t.skip(1))
    if (!t.deleted()) whole = dbf::retryOrRaise([&t] { return t.deleteRecord(); }, 0, "DELETE");
  whole = commitAll() && whole;
  if (lockHere) whole = startup::Y_UNLOCK() && whole;
  t.goTop();
  return whole;
}

// One record of the current file from the values of the pairs.
bool fillOne(Value* state, int source, const std::vector<Pair>& pairs) {
  selectCurrentArea();
  if (!addSkip(state)) return false;
  salInit();
  for (const Pair& p : pairs) {
    Value v = evalIn(source, p.expr);
    selectCurrentArea();
    setFieldVar(p.name, v);
  }
  selectCurrentArea();
  salWrite();
  commitAll();
  return true;
}

// Deleted records must be visible to be reused; the setting is put back.
class DeletedVisible {
 public:
  DeletedVisible() : was_(rt::xpr::settings().deleted) { rt::xpr::settings().deleted = false; }
  ~DeletedVisible() { rt::xpr::settings().deleted = was_; }

 private:
  bool was_;
};

Value fnExtFisAdaugare(Args& a) {
  AreaKeeper keep;
  rt::xpr::PrivateScope scope;
  declareFieldVars(scope);
  const std::string cond = argText(a, 2);
  if (!a[2].isText()) fatal("parametru conditie din ext_fis_adaugare() !");
  std::vector<Pair> pairs = pairsOf(a, 3, "ext_fis_adaugare !", false);
  const bool clear = a[5].isLogical() ? a[5].logical() : true;
  dbf::Table* cur = currentTable();
  if (!cur) return Value::logical(false);
  dbf::Table* src = extTable(a[1], false);
  if (!src) return Value::logical(false);
  const int source = startup::areas().selected();
  selectCurrentArea();
  const int order = cur->order();
  cur->setOrder(0);
  DeletedVisible visible;
  Value state = Value::logical(false);
  if (clear) {
    if (!clearForFill(*cur, rt::xpr::settings().exclusive)) {
      cur->setOrder(order);
      return Value::logical(false);
    }
    state = cur->eof() ? Value::logical(false) : Value();
  }
  bool complete = true;
  for (src->goTop(); !src->eof(); src->skip(1)) {
    startup::areas().select(source);
    if (!rt::xpr::trimBoth(cond).empty()) {
      Value c = rt::xpr::evaluateText(cond);
      if (!(c.isLogical() && c.logical())) continue;
    }
    if (!fillOne(&state, source, pairs)) {
      complete = false;
      break;
    }
  }
  selectCurrentArea();
  cur->setOrder(order);
  cur->goTop();
  return Value::logical(complete);
}

// ---- TFLD and the fill from a text file
struct TextLine {
  bool running = false;
  std::string line;
  size_t cursor = 0;
  bool spent = false;
};
TextLine& textLine() {
  static TextLine t;
  return t;
}

Value tfld(const Value& sep, const Value& index, const Value& quote) {
  TextLine& tl = textLine();
  if (!tl.running) fatal("tFLD() nu este apelat din ext_fisT_adaugare()");
  if (!index.isNil() && !index.isNumber()) fatal("parametru numar ordine cimp/numar ordine caracter in tFLD()");
  std::string field;
  if (sep.isText()) {
    const std::string s = sep.str();
    if (index.isNumber()) {
      tl.cursor = 0;
      tl.spent = false;
      for (int i = 1; i < rt::xpr::toInt(index.num()) && !tl.spent; ++i) {
        const size_t at = s.empty() ? std::string::npos : tl.line.find(s, tl.cursor);
        if (at == std::string::npos) tl.spent = true;
        else tl.cursor = at + s.size();
      }
    }
    if (!tl.spent) {
      const size_t at = s.empty() ? std::string::npos : tl.line.find(s, tl.cursor);
      if (at == std::string::npos) {
        field = tl.line.substr(std::min(tl.cursor, tl.line.size()));
        tl.spent = true;
      } else {
        field = tl.line.substr(tl.cursor, at - tl.cursor);
        tl.cursor = at + s.size();
      }
    }
  } else if (sep.isNumber()) {
    const int width = std::max(0, rt::xpr::toInt(sep.num()));
    if (index.isNumber()) {
      tl.cursor = static_cast<size_t>(std::max(1, rt::xpr::toInt(index.num())) - 1);
      tl.spent = false;
    }
    if (!tl.spent && tl.cursor < tl.line.size()) field = tl.line.substr(tl.cursor, static_cast<size_t>(width));
    tl.cursor += static_cast<size_t>(width);
    if (tl.cursor >= tl.line.size()) tl.spent = true;
  } else {
    fatal("parametru caracter separator/lungime cimp in tFLD()");
  }
  if (quote.isText() && !quote.str().empty()) {
    const std::string& q = quote.str();
    if (field.size() >= 2 * q.size() && field.compare(0, q.size(), q) == 0 &&
        field.compare(field.size() - q.size(), q.size(), q) == 0)
      field = field.substr(q.size(), field.size() - 2 * q.size());
  }
  return Value::text(field);
}

Value fnTfld(Args& a) { return tfld(a[1], a[2], a[3]); }

Value fnExtFistAdaugare(Args& a) {
  AreaKeeper keep;
  rt::xpr::PrivateScope scope;
  declareFieldVars(scope);
  if (!a[2].isText()) fatal("parametru conditie din ext_fisT_adaugare() !");
  const std::string cond = a[2].str();
  std::vector<Pair> pairs = pairsOf(a, 3, "ext_fisT_adaugare !", false);
  const bool clear = a[5].isLogical() ? a[5].logical() : true;
  const std::string code = a[1].isText() ? rt::xpr::trimBoth(a[1].str()) : std::string();
  const int slot = startup::slotOf(lowerCode(code));
  if (code.empty() || slot <= 0) fatal("fisier inexistent " + code);
  dbf::Table* cur = currentTable();
  if (!cur || !(cur->fileLocked() || !cur->shared())) return Value::logical(false);
  std::string file = startup::slotInfo(slot).name;
  const size_t slash = file.find_last_of('/');
  if (file.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) file += ".TXT";
  selectCurrentArea();
  const int order = cur->order();
  cur->setOrder(0);
  DeletedVisible visible;
  Value state = Value::logical(false);
  if (clear) {
    if (!clearForFill(*cur, false)) {
      cur->setOrder(order);
      return Value::logical(false);
    }
    state = cur->eof() ? Value::logical(false) : Value();
  }
  tools::InpFile in(file);
  in.open();
  TextLine& tl = textLine();
  struct Running {
    ~Running() { textLine() = TextLine(); }
  } running;
  std::string line, eol;
  bool complete = true;
  const int here = startup::areas().selected();
  while (in.getLine(line, eol)) {
    tl = TextLine{true, line, 0, false};
    if (!rt::xpr::trimBoth(cond).empty()) {
      Value c = rt::xpr::evaluateText(cond);
      if (!(c.isLogical() && c.logical())) continue;
    }
    if (!fillOne(&state, here, pairs)) {
      complete = false;
      break;
    }
  }
  in.close();
  selectCurrentArea();
  cur->setOrder(order);
  cur->goTop();
  return Value::logical(complete);
}

// ---- EXT_COPIERE
Value fnExtCopiere(Args& a) {
  AreaKeeper keep;
  rt::xpr::PrivateScope scope;
  declareFieldVars(scope);
  if (!a[2].isText()) fatal("parametru conditie din ext_copiere() !");
  const std::string cond = a[2].str();
  std::vector<Pair> pairs = pairsOf(a, 3, "ext_copiere() !", false);
  const bool clear = (a[5].isLogical() && a[5].logical()) || (a[5].isNumber() && a[5].num() == 1);
  dbf::Table* cur = currentTable();
  if (!cur) return Value::logical(false);
  dbf::Table* out = extTable(a[1], true);
  if (!out) return Value::logical(false);
  const int target = startup::areas().selected();
  if (clear) startup::Y_ZAP();
  selectCurrentArea();
  const std::uint32_t at = cur->recNo();
  for (cur->goTop(); !cur->eof(); cur->skip(1)) {
    selectCurrentArea();
    salRead();
    if (!rt::xpr::trimBoth(cond).empty()) {
      Value c = rt::xpr::evaluateText(cond);
      if (!(c.isLogical() && c.logical())) continue;
    }
    startup::areas().select(target);
    if (!startup::Y_ADDREC()) break;
    putPairs(*out, target, currentArea(), pairs);
  }
  startup::areas().select(target);
  commitAll();
  release(*out);
  selectCurrentArea();
  cur->goTo(at);
  return Value::logical(true);
}

Value fnAddSkip(Args& a) {
  Value state = a[1];
  const bool ok = addSkip(&state);
  a.assign(1, state);
  return Value::logical(ok);
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"EXT_CIT", fnExtCit},
    {"EXT_SCR", fnExtScr},
    {"EXT_EXISTA", fnExtExista},
    {"EXT_STERGERE", fnExtStergere},
    {"EXT_ADAUGA", fnExtAdauga},
    {"EXT_FIS_ADAUGARE", fnExtFisAdaugare},
    {"EXT_FIST_ADAUGARE", fnExtFistAdaugare},
    {"TFLD", fnTfld},
    {"EXT_COPIERE", fnExtCopiere},
    {"X_FADDSKIP", fnAddSkip},
};

}  // namespace

// TFLD on a line given outside a fill, for the tests of the field cutter.
Value textFieldOfLine(const std::string& line, const std::vector<std::array<Value, 3>>& calls) {
  TextLine& tl = textLine();
  tl = TextLine{true, line, 0, false};
  ValueVector out;
  for (const auto& c : calls) out.push_back(tfld(c[0], c[1], c[2]));
  tl = TextLine();
  return Value::array(std::move(out));
}

void RegisterSalsExt() {
  rt::xpr::registerFunctions(kFunctions);
  static const bool hooked = (addOperationEndHook(closeExtAreas), true);
  (void)hooked;
}

}  // namespace datafiles
