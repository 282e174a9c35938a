/*
 * Carries the records of tfl, cmps and cmpf between the tables and the variables <ALIAS>_<FIELD>
 * that the forms edit, and builds lookups, checks, export titles and recounts on top of them.
 * Reading copies the current record into the variables; writing sends the variables back to the
 * record that is current then, so the caller must position the table first. Yes/no fields and the
 * cmps reference have another form in the variables than in the table, and each read has its
 * reverse in the matching write. Between calls only the pair of widths last remembered by
 * widthChanged is kept here, and cmpsRead sets it.
 */
#include "definitions/defrec.hpp"

#include <array>
#include <cstdio>

#include "definitions/datafilereg.hpp"
#include "definitions/defcodes.hpp"
#include "definitions/tflform.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/netlib.hpp"
#include "startup/yvrmbeg.hpp"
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

// Screen and pick list are switched off for the three tables, which leaves forms and lists to the
// definitions' own modules.
tables::TableDef makeDef(const char* alias, std::vector<std::string> key, const char* name) {
  tables::TableDef d;
  d.alias = alias;
  d.keyFields = std::move(key);
  d.nameField = name;
  d.hasScreen = false;
  d.hasPickList = false;
  return d;
}

// A variable that does not exist reads as nil, which lets cmpsImage and tflWrite pass over fields
// that have no variable.
Value var(const std::string& name) {
  auto cell = rt::xpr::findVariable(name);
  return cell ? *cell : Value();
}
// A missing variable or one of another type reads as an empty text here and as 0 in varNumber, so
// callers need no test of their own.
std::string varText(const std::string& name) {
  Value v = var(name);
  return v.isText() ? v.str() : "";
}
double varNumber(const std::string& name) {
  Value v = var(name);
  return v.isNumber() ? v.num() : 0;
}
void setVar(const std::string& name, Value v) { rt::xpr::assignVariable(name, std::move(v)); }
Value blanks(size_t n) { return Value::text(std::string(n, ' ')); }
Value yesNo(bool b) { return Value::text(b ? "D" : "N"); }
// Either case of the letter counts as yes; everything else, a missing variable included, counts as
// no.
bool isYes(const Value& v) { return v.isText() && (v.str() == "D" || v.str() == "d"); }
std::string argText(Args& a, int n) { return a[n].isText() ? a[n].str() : std::string(); }

// The record variables <ALIAS>_<FIELD> from the current record and back,
// field by field, as the definition tables keep their own conversions.
void readFields(dbf::Table& t, const std::string& prefix, const std::vector<std::string>& skip = {}) {
  for (int pos = 1; pos <= t.fieldCount(); ++pos) {
    std::string name = rt::xpr::upperAscii(t.field(pos).name);
    // Names in `skip` have to be in upper case, since the field name was converted before the
    // comparison.
    if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
    setVar(prefix + name, dbf::readFieldValue(t, pos));
  }
}

// A field the table does not have is passed over silently, so a table with fewer columns can still
// be written.
void writeField(dbf::Table& t, const std::string& field, const Value& v) {
  int pos = t.fieldPos(field);
  if (pos > 0) dbf::writeFieldValue(t, pos, v);
}

// Reads until NB_UPD is the same before and after the copy, so a write by
// another station in between is never half seen. Bounded (defensive).
template <typename Copy>
void consistentRead(dbf::Table& t, Copy copy) {
  // Without a NB_UPD field both readings are 0 and the loop ends after one pass.
  const int pos = t.fieldPos("NB_UPD");
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // Going to the record that is already current makes the table fetch it afresh; otherwise the
    // second reading of the counter could come from the same buffer as the first.
    t.goTo(t.recNo());
    const double before = pos > 0 ? t.getNumber(pos) : 0;
    // The copy can run more than once, so it must do nothing but overwrite its targets. If the
    // counter still differs after the last attempt, the last copy stands.
    copy();
    t.goTo(t.recNo());
    if ((pos > 0 ? t.getNumber(pos) : 0) == before) break;
  }
}

// ------------------------------------------------------------------ tfl
const char* const kTflTexts[][2] = {{"DENUM", "30"}, {"EXPL1", "50"}, {"EXPL2", "50"}, {"EXPL3", "50"},
                                    {"EXPL4", "50"}, {"OPER1", "100"}, {"OPER2", "100"}, {"OPER3", "100"},
                                    {"OPER4", "100"}, {"OPER5", "100"}, {"OPER6", "100"}, {"FILC", "6"},
                                    {"FILV", "100"}, {"TIPF", "5"},   {"FILT", "100"},  {"GR1", "6"},
                                    {"GR2", "6"},    {"GR3", "6"},    {"TIPL", "1"},    {"GRUT_DA", "5"},
                                    {"GRUT_NU", "5"}};

Value fnTflInit(Args&) {
  tflInit();
  return {};
}

Value fnTflRead(Args&) {
  tflRead();
  return {};
}

Value fnTflWrite(Args& a) {
  tflWrite(a[1].isLogical() && a[1].logical());
  return {};
}

// Answers the three TFL_REL... names, for which a type definition has nothing to do, so each step
// simply succeeds.
Value fnTrue(Args&) { return Value::logical(true); }

// VF_xxx (key, @name, @counter): the caller's references get the values.
Value lookupCall(Args& a, const tables::TableDef& def) {
  Value name, nb;
  // The caller's references are assigned whatever the result, so after a failed lookup they hold
  // what the lookup left in `name` and `nb`, not their old values.
  bool found = tables::tableLookup(def, a[1], &name, &nb);
  a.assign(2, name);
  a.assign(3, nb);
  return Value::logical(found);
}
Value fnVfTfl(Args& a) { return lookupCall(a, tflDef()); }
Value fnVfCmps(Args& a) { return lookupCall(a, cmpsDef()); }
Value fnVfCmpf(Args& a) {
  Value nb;
  bool found = lookupCmpf(a[1].isText() ? a[1].str() : "", &nb);
  // An export formula has no name field, so the name reference gets an empty text.
  a.assign(2, Value::text(""));
  a.assign(3, nb);
  return Value::logical(found);
}

Value fnIsGrupeUtil(Args& a) { return Value::logical(userMayUse(argText(a, 1), argText(a, 2))); }
int argInt(Args& a, int n) { return a[n].isNumber() ? rt::xpr::toInt(a[n].num()) : 0; }
Value fnAfNcol(Args& a) { return Value::text(countDisplay(argText(a, 1), argInt(a, 2), false)); }
Value fnAfLat(Args& a) { return Value::text(countDisplay(argText(a, 1), argInt(a, 2), true)); }
Value fnVero(Args& a) { return Value::logical(optionLettersValid(argText(a, 1), argText(a, 2))); }

// VAL_NR: the valid clause of NR in the type-definition form.
Value fnValNr(Args&) { return Value::logical(tflNumberValid()); }

Value fnTflRefr(Args&) {
  refreshCounts();
  return {};
}

// ------------------------------------------------------------------ cmps
const char* const kExportConds[] = {"E1COND", "E2COND", "E3COND", "E4COND", "E5COND", "E6COND", "E7COND",
                                    "E8COND", "E9COND", "EACOND", "EBCOND", "ECCOND", "EDCOND", "EECOND",
                                    "EFCOND", "EGCOND", "EHCOND", "EICOND", "EJCOND"};

// The LGE and LGZ last stored by widthChanged(true). There is one pair for the whole program, so
// remembering a second field replaces the first.
struct Remembered {
  double lge = 0;
  double lgz = 0;
};
Remembered& remembered() {
  static Remembered r;
  return r;
}

Value fnCmpsInit(Args&) {
  cmpsInit();
  return {};
}

Value fnCmpsRead(Args& a) {
  // Any argument other than NIL asks for a copy, even .F.
  cmpsRead(!a.isNil(1));
  return {};
}
Value fnCmpsWrite(Args&) {
  cmpsWrite();
  return {};
}
Value fnModLgeLgz(Args& a) { return Value::logical(widthChanged(a[1].isLogical() && a[1].logical())); }

// ------------------------------------------------------------------ cmpf
Value fnCmpfRead(Args&) {
  dbf::Table* t = openTable("cmpf");
  if (!t || t->eof()) return {};
  consistentRead(*t, [&] { readFields(*t, "CMPF_"); });
  // The fit comes after the copy because it depends on the CMPF_FEXP just read.
  cmpfFitCondition();
  return {};
}

// CMPF_WRITE: an export formula is stored as its two operand groups; a text
// longer than the field is refused and nothing is written.
Value fnCmpfWrite(Args&) {
  dbf::Table* t = openTable("cmpf");
  if (!t || t->eof()) return Value::logical(false);
  Value fcalc = var(vars::kCmpfFcalc);
  // A blank FEXP marks an ordinary formula, whose FCALC text is stored as it was typed; for an
  // export the text is built from the two operand arrays instead.
  if (!rt::xpr::trimRight(varText(vars::kCmpfFexp)).empty()) {
    std::string text;
    if (!cmpfEncodedOperands(&text)) return Value::logical(false);
    fcalc = Value::text(text);
  }
  writeField(*t, "NB_UPD", var(vars::kCmpfNbUpd));
  writeField(*t, "COMP", var(vars::kCmpfComp));
  writeField(*t, "FEXP", var(vars::kCmpfFexp));
  writeField(*t, "TIPF", var(vars::kCmpfTipf));
  writeField(*t, "FCALC", fcalc);
  return Value::logical(true);
}

// CMPE_PUTOPER (aOperands): the caller's array loses its trailing empty operands.
Value fnPutOper(Args& a) {
  if (!a[1].isArray()) return Value::text("");
  std::vector<std::string> ops;
  for (const Value& e : *a[1].arr()) ops.push_back(e.isText() ? e.str() : std::string());
  std::string text = encodeOperandGroup(ops);
  // The array is shared with the caller, so shortening it here shortens theirs: A, empty, C, empty
  // gives {A}{}{C} and leaves three elements.
  a[1].arr()->resize(ops.size());
  return Value::text(text);
}

// Ends the program, and is marked noreturn because fnGetOper uses the decoded operands right after
// the test.
[[noreturn]] void malformedExport() { startup::Y_END(1, Value::text("de structura in formula de export !")); }

Value operandArray(const std::vector<std::string>& ops) {
  ValueVector v;
  for (const std::string& s : ops) v.push_back(Value::text(s));
  return Value::array(std::move(v));
}

Value fnGetOper(Args& a) {
  // Any second argument other than the number 2 reads group 1.
  auto ops = decodeOperandGroup(argText(a, 1), a[2].isNumber() && a[2].num() == 2 ? 2 : 1);
  if (!ops) malformedExport();
  return operandArray(*ops);
}

Value fnGetTitle(Args& a) {
  ValueVector titles;
  for (const std::string& t : exportTitles(argText(a, 1), a[2].isLogical() && a[2].logical()))
    titles.push_back(Value::text(t));
  return Value::array(std::move(titles));
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"TFL_INIT", fnTflInit},         {"TFL_READ", fnTflRead},           {"TFL_WRITE", fnTflWrite},
    {"TFL_RELLOCK", fnTrue},         {"TFL_RELUPD", fnTrue},            {"TFL_RELUNLOCK", fnTrue},
    {"VF_TFL", fnVfTfl},             {"TFL_ISGRUPEUTIL", fnIsGrupeUtil}, {"TFL_AFNCOL", fnAfNcol},
    {"TFL_AFLAT", fnAfLat},          {"TFL_VERO", fnVero},              {"VAL_NR", fnValNr},
    {"TFL_REFR", fnTflRefr},         {"CMPS_INIT", fnCmpsInit},         {"CMPS_READ", fnCmpsRead},
    {"CMPS_WRITE", fnCmpsWrite},     {"VF_CMPS", fnVfCmps},             {"MOD_LGE_LGZ", fnModLgeLgz},
    {"CMPF_READ", fnCmpfRead},       {"CMPF_WRITE", fnCmpfWrite},       {"VF_CMPF", fnVfCmpf},
    {"CMPE_PUTOPER", fnPutOper},     {"CMPE_GETOPER", fnGetOper},       {"CMPE_GETTITLE", fnGetTitle},
};

}  // namespace

const tables::TableDef& tflDef() {
  static const tables::TableDef d = [] {
    tables::TableDef t = makeDef("tfl", {"FIS", "ORD", "NR"}, "DENUM");
    t.hooks.extraVars = {vars::kGetnFilv, vars::kGetnOper1, vars::kGetnNflut};
    t.hooks.gets = [](const std::string&) { return typeDefinitionForm(); };
    return t;
  }();
  return d;
}
const tables::TableDef& cmpsDef() {
  static const tables::TableDef d = makeDef("cmps", {"COMP"}, "DENUM");
  return d;
}
const tables::TableDef& cmpfDef() {
  static const tables::TableDef d = makeDef("cmpf", {"COMP", "FEXP", "TIPF"}, "");
  return d;
}

// Gives the field on which the current formula depends: FEXP "E1" reads CMPS_E1COND, a blank FEXP
// reads CMPS_COND. The variables of the cmps record must therefore be loaded before this is
// called.
std::string cmpfConditionField() {
  const std::string fexp = rt::xpr::trimRight(varText(vars::kCmpfFexp));
  return rt::xpr::trimRight(varText("CMPS_" + fexp + "COND"));
}

// Returns 0 when there is no condition, no table or no such field; `type` and `rubric` may be null
// and keep their content when the field is not found.
int cmpfConditionWidth(std::string* type, std::string* rubric) {
  const std::string cond = cmpfConditionField();
  dbf::Table* cmps = openTable("cmps");
  if (cond.empty() || !cmps) return 0;
  AreaKeeper keep;
  const std::uint32_t at = cmps->recNo();
  Value name, nb;
  int lge = 0;
  if (lookupCmps(cond, &name, &nb)) {
    lge = std::max(0, static_cast<int>(cmps->getNumber(cmps->fieldPos("LGE"))));
    if (type) *type = cmps->fieldText("TIP");
    if (rubric) *rubric = rt::xpr::trimRight(cmps->fieldText("RUBR"));
  }
  // The lookup moves cmps, so the record that was current is restored for a caller still working
  // on it.
  cmps->goTo(at);
  return lge;
}

void cmpfFitCondition() {
  // The condition value is as wide as the condition field (when there is one).
  const int width = cmpfConditionWidth(nullptr, nullptr);
  // Without a known condition field the value keeps the length it has.
  if (width <= 0) return;
  std::string v = varText(vars::kCmpfTipf);
  // This both fills and cuts: for width 4, "AB" gets two blanks and "ABCDEF" becomes "ABCD".
  v.resize(static_cast<size_t>(width), ' ');
  setVar(vars::kCmpfTipf, Value::text(v));
}

bool cmpfEncodedOperands(std::string* text) {
  auto group = [](const char* name) {
    // Elements that are not text become empty operands instead of being left out, because an
    // operand's number is its position.
    std::vector<std::string> ops;
    Value v = var(name);
    if (v.isArray())
      for (const Value& e : *v.arr()) ops.push_back(e.isText() ? e.str() : std::string());
    return ops;
  };
  *text = encodeOperands(group(vars::kCmpf1aoper), group(vars::kCmpf2aoper));
  dbf::Table* t = openTable("cmpf");
  const int pos = t ? t->fieldPos("FCALC") : 0;
  // The whole text, braces and separator included, must fit in FCALC. A missing table or field
  // counts as no room, and `text` is filled even when the answer is false.
  if (pos > 0 && static_cast<int>(text->size()) <= t->field(pos).len) return true;
  ui::showMessage(ui::kLevelError, "Eroare formule de export: depasire spatiu disponibil !", {});
  return false;
}

// Stands on the first record whose key begins with the prefix, so that callers can skip forward
// while the prefix holds. Without an index the table is scanned from the top.
bool seekPrefix(dbf::Table& t, const std::string& prefix, const char* keyField) {
  if (t.orderCount() > 0) {
    t.setOrder(1);
    t.seek(prefix, true);
  } else {
    t.goTop();
    while (!t.eof() && t.fieldText(keyField).rfind(prefix, 0) != 0) t.skip(1);
  }
  t.clearStatus();
  // The soft seek may have stopped on the next higher key, so the record itself is checked before
  // the answer is true.
  return !t.eof() && t.fieldText(keyField).rfind(prefix, 0) == 0;
}

bool lookupTfl(const std::string& key, Value* name, Value* nbUpd) {
  return tables::tableLookup(tflDef(), Value::text(key), name, nbUpd);
}
bool lookupCmps(const std::string& key, Value* name, Value* nbUpd) {
  return tables::tableLookup(cmpsDef(), Value::text(key), name, nbUpd);
}
bool lookupCmpf(const std::string& key, Value* nbUpd) {
  Value name;
  return tables::tableLookup(cmpfDef(), Value::text(key), &name, nbUpd);
}

void cmpsRead(bool copy) {
  dbf::Table* t = openTable("cmps");
  if (!t || t->eof()) return;
  consistentRead(*t, [&] {
    // These five fields need converting, so the plain copy leaves them out and the lines below set
    // their variables.
    std::vector<std::string> skip = {"RUBR", "FISN", "DESCH", "REZ", "REZL"};
    readFields(*t, "CMPS_", skip);
    const std::string rubr = t->fieldText("RUBR"), fisn = t->fieldText("FISN");
    // The form holds one reference in two variables: CMPS_LRN is "N" for a FISN, "D" for a RUBR
    // and blank for neither, and CMPS_RN is the value at 12 characters. RUBR is tested last, so it
    // wins when both fields are filled.
    std::string lrn = " ", rn(12, ' ');
    if (!rt::xpr::trimRight(fisn).empty()) {
      lrn = "N";
      rn = fisn;
      rn.resize(12, ' ');
    }
    if (!rt::xpr::trimRight(rubr).empty()) {
      lrn = "D";
      rn = rubr;
      rn.resize(12, ' ');
    }
    setVar(vars::kCmpsLrn, Value::text(lrn));
    setVar(vars::kCmpsRn, Value::text(rn));
    auto flag = [&](const char* f) {
      int p = t->fieldPos(f);
      return p > 0 && t->getLogical(p);
    };
    setVar(vars::kCmpsDesch, yesNo(flag("DESCH")));
    // REZ and REZL belong to the original field, so a copy starts with both at "N".
    setVar(vars::kCmpsRez, yesNo(!copy && flag("REZ")));
    setVar(vars::kCmpsRezl, yesNo(!copy && flag("REZL")));
  });
  // The widths just read become the reference, so that a later widthChanged(false) tells whether
  // the user has altered them.
  widthChanged(true);
}

// The reverse of cmpsRead: pairs of field name and value in stored form, built from the variables
// without touching the table. Fields whose variable is missing are left out, so cmpsWrite keeps
// their stored content.
std::vector<std::pair<std::string, Value>> cmpsImage() {
  std::vector<std::pair<std::string, Value>> image;
  dbf::Table* t = openTable("cmps");
  if (!t) return image;
  for (int pos = 1; pos <= t->fieldCount(); ++pos) {
    std::string name = rt::xpr::upperAscii(t->field(pos).name);
    if (name == "RUBR" || name == "FISN" || name == "DESCH" || name == "REZ" || name == "REZL") continue;
    Value v = var("CMPS_" + name);
    if (!v.isNil()) image.emplace_back(name, v);
  }
  const std::string lrn = varText(vars::kCmpsLrn), rn = varText(vars::kCmpsRn);
  // Both start blank, so choosing one kind of reference clears the other and a blank CMPS_LRN
  // clears both. FISN takes just the first 4 of the 12 characters.
  Value rubr = blanks(12), fisn = blanks(4);
  if (lrn == "D") rubr = Value::text(rn);
  else if (lrn == "N") fisn = Value::text(rn.substr(0, std::min<size_t>(4, rn.size())));
  for (auto& [name, v] :
       std::initializer_list<std::pair<const char*, Value>>{{"RUBR", rubr},
                                                            {"FISN", fisn},
                                                            {"DESCH", Value::logical(isYes(var(vars::kCmpsDesch)))},
                                                            {"REZ", Value::logical(isYes(var(vars::kCmpsRez)))},
                                                            {"REZL", Value::logical(isYes(var(vars::kCmpsRezl)))}})
    if (t->fieldPos(name) > 0) image.emplace_back(name, v);
  return image;
}

void cmpsWrite() {
  dbf::Table* t = openTable("cmps");
  if (!t || t->eof()) return;
  for (const auto& [name, v] : cmpsImage()) writeField(*t, name.c_str(), v);
}

// The comparison is made before the new pair is stored. With 12 and 0 remembered and LGE now 15,
// widthChanged(true) answers true and the same call repeated answers false.
bool widthChanged(bool remember) {
  const double lge = varNumber(vars::kCmpsLge), lgz = varNumber(vars::kCmpsLgz);
  const bool changed = lge != remembered().lge || lgz != remembered().lgz;
  if (remember) remembered() = {lge, lgz};
  return changed;
}

bool userMayUse(const std::string& da, const std::string& nu) {
  return userGroupAllows(varText(vars::kYGrupeutil), da, nu);
}

// Recounts in two passes: the fields of the current file are added up per row number in memory,
// then the rows of tfl receive the totals. False means a missing table, no current file or a file
// lock that was not obtained, and in those cases nothing has been written.
bool refreshCounts() {
  dbf::Table* tfl = openTable("tfl");
  dbf::Table* cmps = openTable("cmps");
  const std::string code = currentFileCode();
  if (!tfl || !cmps || code.empty()) return false;
  AreaKeeper keep;
  // The lock on tfl is taken before any counting and held until the results are committed, so no
  // other station changes the rows in between.
  if (!tfl->lockFile()) return false;
  const std::uint32_t atT = tfl->recNo(), atS = cmps->recNo();
  struct Counter {
    int count = 0;
    int width = 0;
  };
  // Character n of FF, FG and LL puts the field into row n of browses, forms and lists, counted at
  // index n-1: FF "X X" adds the field to browses 1 and 3.
  std::array<Counter, 20> browse{}, form{}, list{};
  auto textLen = [](const std::string& s) { return static_cast<int>(rt::xpr::trimRight(s).size()); };
    if (seekPrefix(*cmps, code, "COMP")) {
    for (; !cmps->eof(); cmps->skip(1)) {
      if (cmps->fieldText("COMP").rfind(code, 0) != 0) break;
      const int dp = cmps->fieldPos("DESCH");
      // Fields not marked DESCH take no part in the counts; if the column itself is missing, none
      // do.
      if (dp <= 0 || !cmps->getLogical(dp)) continue;
      const int lge = static_cast<int>(cmps->getNumber(cmps->fieldPos("LGE")));
      const std::string ff = cmps->fieldText("FF"), fg = cmps->fieldText("FG"), ll = cmps->fieldText("LL");
      const bool text = cmps->fieldText("TIP") == "T";
      for (size_t n = 0; n < 20; ++n) {
        if (n < ff.size() && ff[n] != ' ') {
          ++browse[n].count;
          // A browse column is as wide as the larger of the field and its heading: LGE 6 with a
          // heading of 10 characters adds 10.
          browse[n].width += std::max(lge, textLen(cmps->fieldText("TF")));
        }
        if (n < fg.size() && fg[n] != ' ') ++form[n].count;
        if (n < ll.size() && ll[n] != ' ') {
          // In a list a text field takes at most 50 characters, but a longer heading line can
          // still widen it: LGE 200 with headings up to 20 adds 50.
          int w = text ? std::min(lge, 50) : lge;
          for (const char* tl : {"TL1", "TL2", "TL3", "TL4"}) w = std::max(w, textLen(cmps->fieldText(tl)));
          ++list[n].count;
          list[n].width += w;
        }
      }
    }
  }
  if (seekPrefix(*tfl, code, "FIS")) {
    for (; !tfl->eof(); tfl->skip(1)) {
      if (tfl->fieldText("FIS") != code) break;
      const std::string ord = tfl->fieldText("ORD"), nr = tfl->fieldText("NR");
      int n = 0;
      // Numbers such as "0A" are not converted and leave n at 0, which fits none of the counted
      // ranges below.
      const bool numeric = nr.size() == 2 && std::isdigit(static_cast<unsigned char>(nr[0])) &&
                           std::isdigit(static_cast<unsigned char>(nr[1]));
      if (numeric) n = std::stoi(nr);
      // -1 stands for a row that is not counted here, such as another kind or a number out of
      // range; such rows keep their stored values.
      int ncol = -1, lat = -1;
      if (ord == "1") ncol = lat = 0;
      else if (ord == "2" && n >= 1 && n <= 20) {
        ncol = browse[n - 1].count;
        lat = browse[n - 1].width;
        // Adds one position more than there are columns: widths 10, 5 and 8 give 23 + 4 = 27. An
        // empty browse stays at 0.
        if (lat > 0) lat += ncol + 1;
      } else if (ord == "3" && n >= 1 && n <= 20) {
        ncol = form[n - 1].count;
        lat = 0;
      } else if (ord == "5" && n >= 1 && n <= 15) {
        ncol = list[n - 1].count;
        lat = list[n - 1].width;
        // Type "E" has no width of its own. For other lists the columns get one position each plus
        // 11 more: widths 10, 5 and 8 give 23 + 3 + 11 = 37.
        if (tfl->fieldText("TIPL") == "E") lat = 0;
        else if (lat > 0) lat += ncol + 11;
      }
      if (ncol < 0) continue;
      const int pc = tfl->fieldPos("NCOL"), pl = tfl->fieldPos("LAT");
      // Values are compared first, so rows that are already right are not written.
      if (pc > 0 && tfl->getNumber(pc) != ncol) dbf::writeFieldValue(*tfl, pc, Value::number(ncol));
      if (pl > 0 && tfl->getNumber(pl) != lat) dbf::writeFieldValue(*tfl, pl, Value::number(lat));
    }
  }
  // The commit comes before the unlock, so another station that gets the lock next finds the new
  // totals.
  dbf::retryOrRaise([&] { return tfl->commit(); }, 0, "TFL_REFR");
  tfl->goTo(atT);
  cmps->goTo(atS);
  (void)tfl->unlock();
  return true;
}

// Sets the blank widths from kTflTexts. FIS, ORD, TIP and NR are not touched, so the caller has to
// supply the key of the new row.
void tflInit() {
  for (const auto& f : kTflTexts) setVar(std::string("TFL_") + f[0], blanks(static_cast<size_t>(std::stoi(f[1]))));
  for (const char* f : {"TFL_FF1", "TFL_FF2", "TFL_FF3"}) setVar(f, Value::text("N"));
  for (const char* f : {vars::kTflNflut, "TFL_NCOL", "TFL_LAT", vars::kTflNbUpd}) setVar(f, Value::number(0));
}

void tflRead() {
  dbf::Table* t = openTable("tfl");
  if (!t || t->eof()) return;
  consistentRead(*t, [&] {
    readFields(*t, "TFL_");
    // The conversion to "D" and "N" belongs inside the copy: a repeated read puts the logical
    // values back first, and they must be converted again.
    for (const char* f : {"FF1", "FF2", "FF3"}) {
      Value v = var(std::string("TFL_") + f);
      setVar(std::string("TFL_") + f, yesNo(v.isLogical() && v.logical()));
    }
  });
}

void tflWrite(bool isNew) {
  dbf::Table* t = openTable("tfl");
  if (!t || t->eof()) return;
  // The counter is written once, ahead of the other fields, and the loop below passes over it.
  writeField(*t, "NB_UPD", var(vars::kTflNbUpd));
  for (int pos = 1; pos <= t->fieldCount(); ++pos) {
    std::string name = rt::xpr::upperAscii(t->field(pos).name);
    if (name == "NB_UPD") continue;
    // The key fields are written just for a new record; on a change, edits to their variables have
    // no effect on the stored key.
    const bool key = name == "FIS" || name == "ORD" || name == "TIP" || name == "NR";
    if (key && !isNew) continue;
    Value v = var("TFL_" + name);
    // The form's letters go back to logical values here. A missing variable becomes false, so
    // these three fields are written in any case.
    if (name == "FF1" || name == "FF2" || name == "FF3") v = Value::logical(isYes(v));
    if (!v.isNil()) dbf::writeFieldValue(*t, pos, v);
  }
}

bool tflNumberValid() {
  const std::string fis = varText(vars::kTflFis), ord = varText(vars::kTflOrd), nr = varText(vars::kTflNr);
  const std::string tip = varText(vars::kTflTip);
  dbf::Table* t = openTable("tfl");
  if (t) {
    AreaKeeper keep;
    const std::uint32_t at = t->recNo();
    Value name, nb;
    const std::string key = fis + ord + nr;
    bool exists = false;
    {
      // The lookup must not move the table under the form.
      exists = tables::tableLookup(tflDef(), Value::text(key), &name, &nb) &&
               t->fieldText("FIS") + t->fieldText("ORD") + t->fieldText("NR") == key;
      t->goTo(at);
    }
    if (exists) return refuse(tip + " / " + nr + " - existent !");
  }
  // An empty text from rowNumberRefusal means the number is valid. An empty ORD is tested as a
  // blank kind.
  return refuse(rowNumberRefusal(ord.empty() ? " " : ord.substr(0, 1), nr));
}

void cmpsInit() {
  // The code starts with the two characters of the current file, and the four blanks are left for
  // the user to fill.
  setVar(vars::kCmpsComp, Value::text(currentFileCode().substr(0, 2) + std::string(4, ' ')));
  setVar(vars::kCmpsDenum, blanks(30));
  setVar(vars::kCmpsTip, Value::text("N"));
  setVar(vars::kCmpsLge, Value::number(12));
  setVar(vars::kCmpsLgz, Value::number(0));
  dbf::Table* t = openTable("cmps");
  // The marker fields take their length from the table, so the form offers as many positions as
  // can be stored; the default serves when the table or field is missing.
  auto width = [&](const char* f, size_t dflt) {
    int p = t ? t->fieldPos(f) : 0;
    return p > 0 ? static_cast<size_t>(t->field(p).len) : dflt;
  };
  setVar(vars::kCmpsFf, blanks(width("FF", 20)));
  setVar(vars::kCmpsFg, blanks(width("FG", 20)));
  setVar(vars::kCmpsTf, blanks(50));
  setVar(vars::kCmpsTg, blanks(20));
  setVar(vars::kCmpsLl, blanks(15));
  for (const char* f : {"CMPS_TL1", "CMPS_TL2", "CMPS_TL3", "CMPS_TL4"}) setVar(f, blanks(50));
  setVar(vars::kCmpsFini, blanks(100));
  setVar(vars::kCmpsFval, blanks(100));
  setVar(vars::kCmpsCond, blanks(6));
  for (const char* f : kExportConds) setVar(std::string("CMPS_") + f, blanks(6));
  setVar(vars::kCmpsLrn, Value::text(" "));
  setVar(vars::kCmpsRn, blanks(12));
  setVar(vars::kCmpsDesch, Value::text("D"));
  setVar(vars::kCmpsRez, Value::text("N"));
  setVar(vars::kCmpsRezl, Value::text("N"));
  setVar(vars::kCmpsNbUpd, Value::number(0));
}

// Finds a heading for each of the 15 operands of an export. It walks the cmpf formulas of the
// export's fields, picks one per field, and gives that field's TG to the operands its formula
// reads. The result has 15 entries in every case, empty where no field reads the operand.
std::vector<std::string> exportTitles(const std::string& exportText, bool withType) {
  std::vector<std::string> titles(kOperandCount);
  const std::string exportCode = rt::xpr::trimRight(exportText);
  const std::string source = currentFileCode();
  dbf::Table* cmpf = openTable("cmpf");
  dbf::Table* cmps = openTable("cmps");
  if (!cmpf || !cmps || exportCode.empty()) return titles;
  AreaKeeper keep;
  const std::uint32_t atF = cmpf->recNo(), atS = cmps->recNo();
  const int order = cmpf->order();
  if (cmpf->orderCount() > 0) cmpf->setOrder(1);
  // The soft seek lands on the first key at or after the export code; the loop ends at the first
  // COMP that no longer begins with it.
  cmpf->seek(exportCode, true);
  std::string lastComp;
  bool compDone = false;
  for (; !cmpf->eof(); cmpf->skip(1)) {
    const std::string comp = cmpf->fieldText("COMP");
    if (comp.rfind(exportCode, 0) != 0) break;
    // Rows of one field follow each other in key order, so a change of COMP starts a new field and
    // allows one formula again.
    if (comp != lastComp) {
      lastComp = comp;
      compDone = false;
    }
    if (compDone) continue;
    const std::string fexp = cmpf->fieldText("FEXP");
    const std::string tipf = cmpf->fieldText("TIPF");
    // A row counts when FEXP is blank and TIPF begins with the current file's code, or when TIPF
    // begins with "~" whatever the file.
    const bool counts = (fexp == "  " && !source.empty() && tipf.rfind(source, 0) == 0) || tipf.rfind("~", 0) == 0;
    if (!counts) continue;
    // Set before the lookup, so a field unknown to cmps is dropped altogether and its other rows
    // are not tried.
    compDone = true;
    Value name, nb;
    if (!lookupCmps(comp, &name, &nb)) continue;
    std::string title = rt::xpr::trimRight(cmps->fieldText("TG"));
    if (withType) {
      const std::string tip = cmps->fieldText("TIP");
      char buf[48];
      const int lge = static_cast<int>(cmps->getNumber(cmps->fieldPos("LGE")));
      const int lgz = static_cast<int>(cmps->getNumber(cmps->fieldPos("LGZ")));
      // Decimals are shown for numbers alone: type N, 12 wide with 2 decimals, adds " N, 12,2",
      // and type C, 30 wide, adds " C, 30 ".
      if (tip == "N") std::snprintf(buf, sizeof buf, " %s,%3d,%1d", tip.c_str(), lge, lgz);
      else std::snprintf(buf, sizeof buf, " %s,%3d ", tip.c_str(), lge);
      title += buf;
    }
    for (int n : operandReferences(cmpf->fieldText("FCALC"))) {
      std::string& slot = titles[static_cast<size_t>(n - 1)];
      // The first field to name an operand keeps it. operandReferences yields just 1 to 15, so the
      // index stays inside the 15 entries.
      if (slot.empty()) slot = title;
    }
  }
  // The order is put back before the record, and cmps is restored as well because each lookup
  // moved it.
  cmpf->setOrder(order);
  cmpf->goTo(atF);
  cmps->goTo(atS);
  return titles;
}

void RegisterDefinitionRecords() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace definitions
