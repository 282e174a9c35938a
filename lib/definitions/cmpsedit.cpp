#include "definitions/cmpsedit.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "definitions/cmpfrec.hpp"
#include "definitions/datafilereg.hpp"
#include "definitions/deflists.hpp"
#include "definitions/defrec.hpp"
#include "definitions/fieldexpr.hpp"
#include "definitions/fieldlist.hpp"
#include "definitions/rebuild.hpp"
#include "definitions/tflform.hpp"
#include "entry/fbrowse.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "print/print.hpp"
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
#include "tools/xtools.hpp"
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

constexpr char kBoxH = '\xC4';

const char* const kExportConds[] = {"E1COND", "E2COND", "E3COND", "E4COND", "E5COND", "E6COND", "E7COND",
                                    "E8COND", "E9COND", "EACOND", "EBCOND", "ECCOND", "EDCOND", "EECOND",
                                    "EFCOND", "EGCOND", "EHCOND", "EICOND", "EJCOND"};

std::string varText(const std::string& name) {
  Value v = recordVar(name);
  return v.isText() ? v.str() : "";
}
int varInt(const std::string& name) {
  Value v = recordVar(name);
  return v.isNumber() ? rt::xpr::toInt(v.num()) : 0;
}
using rt::xpr::padRight;
std::string padCode(const std::string& code) { return padRight(trimRight(code), 6); }
Value action(std::function<void()> fn) {
  return nativeFn([fn](std::span<const Value>) {
    fn();
    return Value{};
  });
}
Value valid(std::function<std::string()> check) {
  return nativeFn([check](std::span<const Value>) { return Value::logical(refuse(check())); });
}
void errorMessage(const std::string& text) {
  if (!text.empty()) ui::showMessage(ui::kLevelError, text, {});
}

std::string fileName() {
  Value e = dataFileEntry(currentDataFile());
  return e.isArray() ? ui::elText(e, kDfName) : "";
}
bool appOption(const char* letter) { return startup::companyOption(letter); }

// Every visible record of a table in natural order until fn answers a
// text; the table's order and record are put back.
std::string firstHit(dbf::Table& t, const std::function<std::string(dbf::Table&)>& fn) {
  const int order = t.order();
  const std::uint32_t at = t.recNo();
  t.setOrder(0);
  std::string hit;
  for (std::uint32_t r = 1; r <= t.recCount() && hit.empty(); ++r) {
    t.goTo(r);
    if (!t.deleted()) hit = fn(t);
  }
  t.setOrder(order);
  t.goTo(at);
  return hit;
}

// The formulas of a field for one export code ("  " its calculation
// formulas): cmpf on the first of them, false when it has none.
bool seekFormulas(dbf::Table& cmpf, const std::string& compFexp) {
  if (cmpf.orderCount() > 0) {
    cmpf.setOrder(1);
    cmpf.seek(compFexp, true);
  } else {
    cmpf.goTop();
    while (!cmpf.eof() && cmpf.fieldText("COMP") + cmpf.fieldText("FEXP") != compFexp) cmpf.skip(1);
  }
  cmpf.clearStatus();
  return !cmpf.eof() && cmpf.fieldText("COMP") + cmpf.fieldText("FEXP") == compFexp;
}

}  // namespace

// ------------------------------------------------------------------ menus' export entries
std::vector<ExportEntry> exportEntries() {
  std::vector<ExportEntry> out;
  dbf::Table* tfl = openTable("tfl");
  const std::string code = currentFileCode();
  if (!tfl || code.empty()) return out;
  AreaKeeper keep;
  const std::uint32_t at = tfl->recNo();
  const int order = tfl->order();
  const bool all = appOption("I");
  if (seekPrefix(*tfl, code, "FIS")) {
    for (; !tfl->eof() && tfl->fieldText("FIS") == code; tfl->skip(1)) {
      const std::string nr = tfl->fieldText("NR");
      if (tfl->fieldText("ORD") != "7" || trimRight(tfl->fieldText("DENUM")).empty() || nr.size() < 2) continue;
      if (tfl->fieldText("TIPL") != "C" || (nr != "01" && !all)) continue;
      const std::string exp = std::string("E") + nr[1];
      const int n = findDataFile(exp);
      if (n <= 0) continue;
      out.push_back({exp, ui::elText(dataFileEntry(n), kDfName)});
    }
  }
  tfl->setOrder(order);
  tfl->goTo(at);
  return out;
}

// ------------------------------------------------------------------ reference check
std::string fieldReference(const std::string& codeIn) {
  const std::string code = trimRight(codeIn), padded = padCode(code);
  if (code.empty()) return "";
  auto status = [](const char* text) { ui::showMessage(ui::kLevelHelp, text, {}); };
  if (dbf::Table* cmps = openTable("cmps")) {
    status("Se verifica daca este referit in descrierile de cimpuri.");
    std::string hit = firstHit(*cmps, [&](dbf::Table& t) -> std::string {
      const std::string comp = t.fieldText("COMP");
      if (comp == padded) return "";
      bool named = t.fieldText("COND") == padded;
      for (const char* c : kExportConds)
        if (!named && t.fieldPos(c) > 0) named = t.fieldText(c) == padded;
      named = named || containsIdentifier(t.fieldText("FINI"), code) || containsIdentifier(t.fieldText("FVAL"), code);
      return named ? code + " referit din descrierea cimpului " + trimRight(comp) : "";
    });
    if (!hit.empty()) return hit;
  }
  if (dbf::Table* cmpf = openTable("cmpf")) {
    status("Se verifica daca este referit in formule.");
    std::string hit = firstHit(*cmpf, [&](dbf::Table& t) -> std::string {
      const std::string comp = t.fieldText("COMP");
      if (comp != padded && !containsIdentifier(t.fieldText("FCALC"), code)) return "";
      return code + " referit din formulele asociate de cimpul " + trimRight(comp);
    });
    if (!hit.empty()) return hit;
  }
  if (dbf::Table* tfl = openTable("tfl")) {
    status("Se verifica daca este referit in operatii/ferestre/liste");
    std::string hit = firstHit(*tfl, [&](dbf::Table& t) -> std::string {
      bool named = false;
      for (const char* f : {"OPER1", "OPER2", "OPER3", "OPER4", "OPER5", "OPER6", "FILV", "FILT"})
        named = named || containsIdentifier(t.fieldText(f), code);
      for (const char* f : {"FILC", "GR1", "GR2", "GR3"}) named = named || t.fieldText(f) == padded;
      return named ? code + " referit din " + trimRight(t.fieldText("TIP")) + " " + t.fieldText("NR") : "";
    });
    if (!hit.empty()) return hit;
  }
  return "";
}

namespace {

// ------------------------------------------------------------------ the field form
std::string exportCode() { return padRight(varText(vars::kXFisexp), 2); }
bool forExport() { return !trimRight(exportCode()).empty(); }
std::string conditionVar() { return "CMPS_" + trimRight(exportCode()) + "COND"; }
bool reservedWidth() { return varText(vars::kCmpsRezl) == "D"; }
std::string fieldType() { return varText(vars::kCmpsTip); }

// A dictionary rubric's width, -1 when the rubric does not exist.
int rubricWidth(const std::string& rubric) {
  AreaKeeper keep;
  dbf::Table* dict = openTable("dict");
  const std::uint32_t at = dict ? dict->recNo() : 0;
  int width = -1;
  if (tables::dictLookup(padRight(rubric, 12), nullptr, nullptr)) {
    width = 0;
    if (dict && !dict->eof() && dict->fieldPos("LUNG") > 0)
      width = rt::xpr::toInt(dict->getNumber(dict->fieldPos("LUNG")));
  }
  if (dict) dict->goTo(at);
  return width;
}

// The lookup tables a field may be checked against: the program's own and
// the configurable files that have a help window.
std::vector<std::pair<std::string, std::string>> lookupTables() {
  std::vector<std::pair<std::string, std::string>> out;
  auto add = [&](const std::string& alias) {
    const std::string a = padRight(alias, 4);
    for (const auto& [have, name] : out)
      if (have == a) return;
    const int slot = startup::slotOf(trimRight(a));
    out.push_back({a, slot > 0 ? startup::slotInfo(slot).user : ""});
  };
  auto defined = [](const std::string& alias) {
    const std::string name = vars::kFilPrefix + rt::xpr::upperAscii(trimRight(alias));
    return rt::xpr::variableExists(name) && !recordVar(name).isNil();
  };
  for (const char* a : {"l_", "p_", "n_", "n1", "n2", "n8", "g_"})
    if (defined(a)) add(a);
  Value anom = recordVar(vars::kAnomDef);
  if (anom.isArray())
    for (const Value& e : *anom.arr())
      if (e.isArray() && !e.arr()->empty() && e.arr()->front().isText()) add(e.arr()->front().str());
  for (const char* a :
       {"sect", "gest", "firm", "loc ", "jud ", "tari", "clas", "cor ", "cont", "nomm", "grm ", "icm ", "per "})
    if (defined(a)) add(a);
  return out;
}

std::string codeRefusal() {
  const std::string comp = varText(vars::kCmpsComp);
  if (trimRight(comp.substr(std::min<size_t>(2, comp.size()))).empty()) return "Cimp vid!";
  dbf::Table* cmps = openTable("cmps");
  if (!cmps) return "";
  AreaKeeper keep;
  const std::uint32_t at = cmps->recNo();
  Value name, nb;
  const bool exists = lookupCmps(padCode(comp), &name, &nb) && cmps->fieldText("COMP") == padCode(comp);
  cmps->goTo(at);
  return exists ? "Cimp EXISTENT !" : "";
}

std::string widthRefusal() {
  const std::string t = fieldType();
  const int lge = varInt(vars::kCmpsLge);
  std::string range;
  if (t == "N") {
    if (lge <= 0) return "Latime eronata, latime numere [1-15] cifre !";
    if (lge > 15) ui::showMessage(ui::kLevelWarning, "Latime numar > 15 caractere !", Value::number(2));
  } else if (t == "T" && (lge < 1 || lge > 999)) {
    range = "Latime eronata, latime text [1-999] caractere !";
  } else if (t == "C" && (lge < 1 || lge > 50)) {
    range = "Latime eronata, latime cod [1-50] caractere !";
  } else if (t == "D" && lge != 10) {
    range = "Latime eronata, latime data calendaristica 10 caractere !";
  }
  if ((t == "T" || t == "C") && varText(vars::kCmpsLrn) == "D" && !trimRight(varText(vars::kCmpsRn)).empty()) {
    const int w = rubricWidth(varText(vars::kCmpsRn));
    if (w > 0 && (t == "T" ? lge < w : lge != w)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%3d", w);
      return std::string("Latime cimp trebuie sa fie cf. dictionarului (") + (t == "T" ? ">=" : "=") + buf + ") !";
    }
  }
  return range;
}

std::string decimalsRefusal() {
  const std::string t = fieldType();
  const int lge = varInt(vars::kCmpsLge), lgz = varInt(vars::kCmpsLgz);
  if (t == "N") return (lge == 1 && lgz == 0) || lgz <= lge - 2 ? "" : "Numar zecimale eronat !";
  if (t == "M") return lgz < 3 ? "Eroare lungime fereastra text !" : "";
  return lgz != 0 ? "Numar zecimale eronat !" : "";
}

std::string nameRefusal() {
  const std::string kind = varText(vars::kCmpsLrn), name = trimRight(varText(vars::kCmpsRn)), t = fieldType();
  if (kind == "D") {
    const int w = rubricWidth(name);
    if (w < 0) return "Rubrica inexistenta !";
    if (t != "T" && name != rt::xpr::upperAscii(name)) return "Rubrica trebuie sa fie de tip cod !";
    const int lge = varInt(vars::kCmpsLge);
    if (reservedWidth() && w > 0 && (t == "C" ? w != lge : w < lge)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%3d", lge);
      return std::string("Cimp cu lungime rezervata. Se admit rubrici cu latimea ") + (t == "C" ? "=" : ">=") + buf +
             " !";
    }
    if (w > 0 && (t == "C" || lge < w)) {
      setRecordVar(vars::kCmpsLge, Value::number(w));
      redisplayHolder(vars::kGetnLge);
    }
    return "";
  }
  if (kind == "N") {
    for (const auto& [alias, user] : lookupTables())
      if (trimRight(alias) == name && !name.empty()) return "";
    return "Fisier nomenclator inexistent !";
  }
  return name.empty() ? "" : "Fisier/Rubrica nu este vid !";
}

}  // namespace

// The condition field: a code field of this file, at most 30 wide.
std::string conditionFieldRefusal(const std::string& value) {
  const std::string code = trimRight(value);
  if (code.empty()) return "";
  dbf::Table* cmps = openTable("cmps");
  if (!cmps) return "";
  AreaKeeper keep;
  const std::uint32_t at = cmps->recNo();
  Value name, nb;
  std::string why;
  const bool found = code.rfind(trimRight(currentFileCode()), 0) == 0 && lookupCmps(padCode(code), &name, &nb) &&
                     cmps->fieldText("COMP") == padCode(code);
  if (!found) why = "Cimp conditie inexistent !";
  else if (cmps->fieldText("TIP") != "C") why = "Cimp conditie trebuie sa fie de tip C !";
  else if (cmps->getNumber(cmps->fieldPos("LGE")) > 30) why = "Lungime cimp conditie sa fie <= 30 !";
  cmps->goTo(at);
  return why;
}

namespace {

// The formula rows of the field being edited (its calculation formulas, or
// its export formulas for X_FISEXP): the first one's record and TIPF.
struct FirstFormula {
  std::uint32_t rec = 0;
  std::string tipf;
};
FirstFormula firstFormula() {
  FirstFormula f;
  dbf::Table* cmpf = openTable("cmpf");
  if (!cmpf) return f;
  AreaKeeper keep;
  const std::uint32_t at = cmpf->recNo();
  const int order = cmpf->order();
  const std::string prefix = padCode(varText(vars::kCmpsComp)) + exportCode();
  if (seekFormulas(*cmpf, prefix)) {
    f.rec = cmpf->recNo();
    f.tipf = cmpf->fieldText("TIPF");
  }
  cmpf->setOrder(order);
  cmpf->goTo(at);
  return f;
}

// The formula window's highlighted record (0 when it shows none).
std::uint32_t formulaWindowRecord() {
  Value w = recordVar(vars::kXWfile);
  if (!w.isArray()) return 0;
  Value work = ui::el(w, ui::kWWork);
  return work.isArray() ? static_cast<std::uint32_t>(std::max(0, rt::xpr::toInt(ui::elNum(work, entry::kKRecNo)))) : 0;
}

// A condition is changed only while it decides nothing yet: no formula,
// or the window on the one "always" formula.
bool conditionEditable() {
  const FirstFormula f = firstFormula();
  if (f.rec == 0) return true;
  return !f.tipf.empty() && f.tipf[0] == '~' && formulaWindowRecord() == f.rec;
}

// An accepted new condition rewrites the "always" formula's condition
// value over the new field's width, so it stays the formula for any value.
void followCondition(const std::string& before) {
  const std::string now = varText(conditionVar());
  if (now == before) return;
  const FirstFormula f = firstFormula();
  if (f.rec == 0 || f.tipf.empty() || f.tipf[0] != '~') return;
  int width = 30;
  if (!trimRight(now).empty()) {
    dbf::Table* cmps = openTable("cmps");
    AreaKeeper keep;
    const std::uint32_t at = cmps ? cmps->recNo() : 0;
    Value name, nb;
    if (cmps && lookupCmps(padCode(now), &name, &nb)) width = rt::xpr::toInt(cmps->getNumber(cmps->fieldPos("LGE")));
    if (cmps) cmps->goTo(at);
  }
  dbf::Table* cmpf = openTable("cmpf");
  if (!cmpf) return;
  AreaKeeper keep;
  startup::areas().select("cmpf");
  const std::uint32_t at = cmpf->recNo();
  cmpf->goTo(f.rec);
  if (startup::Y_RECLOCK()) {
    const int p = cmpf->fieldPos("TIPF");
    const std::string marker = padRight(std::string(static_cast<size_t>(std::max(1, width)), '~'), 30);
    if (p > 0) dbf::retryOrRaise([&] { return cmpf->putString(p, marker); }, 0, "CMPS_COND");
    dbf::retryOrRaise([&] { return cmpf->commit(); }, 0, "CMPS_COND");
    startup::Y_UNLOCK();
  }
  cmpf->goTo(at);
  Value w = recordVar(vars::kXWfile);
  if (w.isArray()) entry::yfRefrAll(w, entry::Mode::kSelect);
}

Value conditionGet(int status) {
  auto before = std::make_shared<std::string>();
  Value pre = nativeFn([before](std::span<const Value>) {
    *before = varText(conditionVar());
    return Value::logical(conditionEditable());
  });
  Value check = nativeFn([before](std::span<const Value>) {
    const std::string why = conditionFieldRefusal(varText(conditionVar()));
    if (why.empty()) followCondition(*before);
    return Value::logical(refuse(why));
  });
  const std::string code = currentFileCode();
  Value f1 = action(
      [code] { fieldPickList(Value::number(3), Value::number(34), Value::number(18), Value::logical(true), code); });
  Value g = formGet(2, 17, conditionVar(), 0, "@!", status, check, f1);
  if (entry::GetObject* o = entry::asGet(g)) o->preBlock = pre;
  return g;
}

// The marks of a field in windows or lists: only the letters allowed.
Value marksCheck(const char* var, const std::string& letters, const char* message) {
  const std::string v = var;
  return valid([v, letters, message] {
    for (char c : varText(v))
      if (c != ' ' && letters.find(c) == std::string::npos) return std::string(message);
    return std::string();
  });
}
Value markPick(int top, int left, int bottom, const char* ord) {
  const std::string o = ord;
  return action([top, left, bottom, o] {
    typeDefinitionPickList(Value::number(top), Value::number(left), Value::number(bottom), true, o);
  });
}
// F1 of a title: the field's name, cut to the room the title has.
Value titleFill(const char* var, int holderIndex) {
  const std::string v = var;
  return action([v, holderIndex] {
    const std::string name = trimRight(varText(vars::kCmpsDenum));
    const int lge = varInt(vars::kCmpsLge);
    if (name.empty()) return;
    if (v == vars::kCmpsTf) {
      if (lge <= 0) return;
      setRecordVar(
          v, Value::text(padRight(name.substr(0, static_cast<size_t>(lge)), std::max<size_t>(20, varText(v).size()))));
    } else if (v == vars::kCmpsTg) {
      setRecordVar(v, Value::text(padRight(name.substr(0, std::min<size_t>(20, name.size())), varText(v).size())));
    } else {
      if (lge <= 0) return;
      std::string rest = name;
      const int width = std::min(lge, 20);
      for (int i = 1; i <= 4; ++i) {
        const std::string line = trimBoth(print::strLine(&rest, width, Value::text(" ;.,-")));
        const std::string var2 = "CMPS_TL" + std::to_string(i);
        setRecordVar(var2, Value::text(padRight(line, std::max<size_t>(20, varText(var2).size()))));
        redisplayHolder(("GETN_TL" + std::to_string(i)).c_str());
      }
      return;
    }
    (void)holderIndex;
    redisplayHolder(v == vars::kCmpsTf ? vars::kGetnTf : vars::kGetnTg);
  });
}

Value nameHelp() {
  return action([] {
    const std::string kind = varText(vars::kCmpsLrn);
    if (kind == "D") {
      tables::helpRubrics(Value::number(5), Value::number(10), Value::number(18), Value::logical(true));
    } else if (kind == "N") {
      std::vector<std::pair<std::string, std::string>> lines;
      for (const auto& [alias, user] : lookupTables()) lines.push_back({alias + " " + user, alias});
      pickAndType(" Fisier nomenclator ", lines);
    }
  });
}

// The statuses that follow from the type, the reserved width and the
// check kind (the form's mode gives the base status of each group).
struct Statuses {
  int width = 4, decimals = 4, kind = 4, name = 4, ff = 4, tf = 4;
};
Statuses typeStatuses(int base, int marks) {
  Statuses s;
  const std::string t = fieldType();
  s.width = base == 4 || t == "D" || reservedWidth() ? 4 : base;
  s.decimals = base == 4 ? 4 : (t == "N" && !reservedWidth()) || t == "M" ? base : 4;
  s.kind = base == 4 || (t != "T" && t != "C") ? 4 : base;
  const std::string k = varText(vars::kCmpsLrn);
  s.name = s.kind == 4 || (k != "D" && k != "N") ? 4 : base;
  s.ff = marks == 4 || t == "M" ? 4 : marks;
  s.tf = s.ff;
  return s;
}
void applyStatuses(const Statuses& s) {
  setHolderStatus(vars::kGetnLge, s.width);
  setHolderStatus(vars::kGetnLgz, s.decimals);
  setHolderStatus(vars::kGetnLrn, s.kind);
  setHolderStatus(vars::kGetnRn, s.name);
  setHolderStatus(vars::kGetnFf, s.ff);
  setHolderStatus(vars::kGetnTf, s.tf);
}

// The base status of the width group and of the marks, by mode. A new
// field must have its code and name; the rest starts from values that are
// valid as they stand, so Ctrl W saves it at any point of the form.
int editBase(bool attach) {
  const std::string op = currentOperation();
  if (op == "A") return entry::kStatusValid;
  if (op == "E") return attach ? entry::kStatusDisplay : entry::kStatusValid;
  return entry::kStatusDisplay;
}
int marksBase() {
  const std::string op = currentOperation();
  return op == "A" || op == "E" ? entry::kStatusValid : entry::kStatusDisplay;
}

Value typeCheck(bool attach) {
  auto previous = std::make_shared<std::string>(fieldType());
  return nativeFn([previous, attach](std::span<const Value>) {
    const std::string t = fieldType();
    if (t.size() != 1 || std::string("CTFNDM").find(t) == std::string::npos)
      return Value::logical(refuse("Tastati: N-numar, D-Data, C-cod, T-text, F-formula, M-memo !"));
    const std::string before = *previous;
    if (t != before) {
      if (t == "N") {
        setRecordVar(vars::kCmpsLge, Value::number(12));
        setRecordVar(vars::kCmpsLgz, Value::number(0));
      } else if (t == "M") {
        setRecordVar(vars::kCmpsLge, Value::number(78));
        setRecordVar(vars::kCmpsLgz, Value::number(10));
        setRecordVar(vars::kCmpsFf, Value::text(std::string(varText(vars::kCmpsFf).size(), ' ')));
        setRecordVar(vars::kCmpsTf, Value::text(std::string(varText(vars::kCmpsTf).size(), ' ')));
      } else if (t == "D") {
        setRecordVar(vars::kCmpsLge, Value::number(10));
      }
    }
    if (t != "N" && t != "M") setRecordVar(vars::kCmpsLgz, Value::number(0));
    if (t != "T" && t != "C") {
      setRecordVar(vars::kCmpsLrn, Value::text(" "));
      setRecordVar(vars::kCmpsRn, Value::text(std::string(12, ' ')));
    }
    *previous = t;
    const int base = editBase(attach) == entry::kStatusDisplay ? entry::kStatusDisplay : entry::kStatusValid;
    applyStatuses(
        typeStatuses(base, marksBase() == entry::kStatusDisplay ? entry::kStatusDisplay : entry::kStatusValid));
    return Value::logical(true);
  });
}

Value kindCheck(bool attach) {
  auto previous = std::make_shared<std::string>(varText(vars::kCmpsLrn));
  return nativeFn([previous, attach](std::span<const Value>) {
    const std::string k = varText(vars::kCmpsLrn);
    if (k != "D" && k != "N" && k != " " && !k.empty()) return Value::logical(refuse("Eroare, tastati: D sau N !"));
    if (k != *previous) setRecordVar(vars::kCmpsRn, Value::text(std::string(12, ' ')));
    *previous = k;
    const int base = editBase(attach) == entry::kStatusDisplay ? entry::kStatusDisplay : entry::kStatusValid;
    // A changed kind must be followed by its name.
    int nameStatus = typeStatuses(base, entry::kStatusDisplay).name;
    if (nameStatus != entry::kStatusDisplay && trimRight(varText(vars::kCmpsRn)).empty())
      nameStatus = entry::kStatusEmpty;
    setHolderStatus(vars::kGetnRn, nameStatus);
    return Value::logical(true);
  });
}

Value dependents(std::vector<Value> items) {
  ValueVector blocks;
  for (const Value& it : items) blocks.push_back(nativeFn([it](std::span<const Value>) { return it; }));
  return Value::array(std::move(blocks));
}
void setDependents(const Value& get, const Value& deps) {
  if (entry::GetObject* g = entry::asGet(get); g && g->cargo.isArray() && g->cargo.arr()->size() >= 6)
    (*g->cargo.arr())[entry::kCargoDependents - 1] = deps;
}

}  // namespace

// CMPS_GETS (lAttach, cExp): the field's form in the mode of X_OPER.
static Value fieldForm(bool attach) {
  auto& con = rt::term::console();
  const int maxCol = con.maxCol();
  const bool exp = forExport();
  const std::string op = currentOperation();
  const bool add = op == "A", edit = op == "E";
  using entry::kStatusDisplay;
  using entry::kStatusEmpty;
  using entry::kStatusValid;
  const int codeStatus = add ? kStatusEmpty : kStatusDisplay;
  const int nameStatus = add ? kStatusEmpty : edit && !attach ? kStatusValid : kStatusDisplay;
  const int base = editBase(attach);
  const int marks = exp ? kStatusDisplay : marksBase();
  const Statuses s = typeStatuses(exp ? kStatusDisplay : base, marks);
  const std::string code = currentFileCode();
  ValueVector items;
  items.push_back(formSay(0, 1, "Cimp          :"));
  Value comp =
      formGet(0, 17, vars::kCmpsComp, 0, code + "!!!!", codeStatus, valid(codeRefusal), action([code] {
                fieldPickList(Value::number(3), Value::number(34), Value::number(18), Value::logical(false), code);
              }));
  items.push_back(comp);
  setRecordVar(vars::kGetnComp, comp);
  items.push_back(formSay(0, 26, "Denumire cimp      :"));
  items.push_back(formGet(0, 47, vars::kCmpsDenum, 0, "@x", nameStatus, rt::xpr::compileBlock("{|| Y_VALNAME()}")));
  items.push_back(formSay(1, 1, "Tip           :"));
  Value tip = formGet(1, 17, vars::kCmpsTip, 0, "!", add ? kStatusValid : kStatusDisplay, typeCheck(attach));
  items.push_back(tip);
  setRecordVar(vars::kGetnTip, tip);
  Value widthLabel =
      formSayBlock(1, 26, [] { return fieldType() == "M" ? "Latime text        :" : "Latime cimp        :"; });
  items.push_back(widthLabel);
  setRecordVar(vars::kGetnLatime, widthLabel);
  Value lge =
      formGet(1, 47, vars::kCmpsLge, 0, "999", s.width, nativeFn([](std::span<const Value>) {
                const std::string why = widthRefusal();
                if (why.empty() && holderStatus(vars::kGetnLgz) != kStatusDisplay)
                  setHolderStatus(vars::kGetnLgz, decimalsRefusal().empty() ? kStatusValid : entry::kStatusInvalid);
                return Value::logical(refuse(why));
              }));
  items.push_back(lge);
  setRecordVar(vars::kGetnLge, lge);
  Value decLabel = formSayBlock(1, 55, [] { return fieldType() == "M" ? "Lung.fer.text:" : "     Zecimale:"; });
  items.push_back(decLabel);
  setRecordVar(vars::kGetnLngz, decLabel);
  Value lgz = formGet(1, 70, vars::kCmpsLgz, 0, "99", s.decimals, valid(decimalsRefusal));
  items.push_back(lgz);
  setRecordVar(vars::kGetnLgz, lgz);
  setDependents(tip, dependents({widthLabel, lge, decLabel, lgz}));
  items.push_back(formSay(2, 1, "Cimp conditie :"));
  if (rt::xpr::findVariable(conditionVar()) == nullptr) setRecordVar(conditionVar(), Value::text(std::string(6, ' ')));
  Value cond = conditionGet(add || (edit && !attach) ? kStatusValid : kStatusDisplay);
  items.push_back(cond);
  setRecordVar(vars::kGetnCond, cond);
  if (!exp) {
    items.push_back(formSay(2, 26, "Dictionar/Nomenclat:"));
    Value lrn =
        formGet(2, 47, vars::kCmpsLrn, 0, "!", s.kind, kindCheck(attach), {}, "D-rubrica de dictonar, N-nomenclator");
    items.push_back(lrn);
    setRecordVar(vars::kGetnLrn, lrn);
    Value rnLabel = formSayBlock(2, 55, [] {
      const std::string k = varText(vars::kCmpsLrn);
      return std::string(k == "D" ? "Rubrica :" : k == "N" ? "Fisier  :" : "         ");
    });
    items.push_back(rnLabel);
    Value rn = formGet(2, 65, vars::kCmpsRn, 0, "@X", s.name, valid(nameRefusal), nameHelp());
    items.push_back(rn);
    setRecordVar(vars::kGetnRn, rn);
    setDependents(lrn, dependents({rnLabel, rn}));
    setDependents(tip, dependents({widthLabel, lge, decLabel, lgz, lrn, rnLabel, rn}));
    const std::string formulaPicture = "@XS" + std::to_string(std::max(1, maxCol - 1 - 26 - 1));
    const int formulaStatus = base;
    auto formulaCheck = [](const char* var, bool connector) {
      const std::string v = var;
      return valid([v, connector] {
        const std::string text = varText(v);
        if (trimBoth(text).empty()) return std::string();
        if (connector) {
          const SplitValidation sv = splitValidation(text);
          if (sv.connector.empty()) return std::string("Formula eronata !");
          return formulaValid(sv.formula) ? std::string() : std::string("Formula eronata !");
        }
        return formulaValid(text) ? std::string() : std::string("Formula eronata !");
      });
    };
    auto help = [](const char* kinds) {
      const std::string k = kinds;
      return action([k] {
        rt::xpr::callFunctionOr("HLP_FORMULE", ValueVector{Value::number(9), Value::number(3), Value::text(k)}, {});
      });
    };
    items.push_back(formSay(3, 1, "Formula validare       :"));
    items.push_back(formGet(3, 26, vars::kCmpsFval, 0, formulaPicture, formulaStatus,
                            formulaCheck(vars::kCmpsFval, true), help("ctfa")));
    items.push_back(formSay(4, 1, "Formula initializare   :"));
    items.push_back(formGet(4, 26, vars::kCmpsFini, 0, formulaPicture, formulaStatus,
                            formulaCheck(vars::kCmpsFini, false), help("cfa")));
    items.push_back(formSay(5, 26, "12345678901234567890"));
    items.push_back(formSay(5, 57, "12345678901234567890"));
    items.push_back(formSay(6, 1, "Fereastra fisier       :"));
    Value ff = formGet(6, 26, vars::kCmpsFf, 0, "@!", s.ff,
                       marksCheck(vars::kCmpsFf, "X", "Marcati ferestrele in care apare cu X !"),
                       markPick(3, 36, 18, "2"), "X-vizualizare in fereastra");
    items.push_back(ff);
    setRecordVar(vars::kGetnFf, ff);
    items.push_back(formSay(6, 50, "Titlu:"));
    Value tf = formGet(6, 57, vars::kCmpsTf, 0, "@xS20", s.tf, {}, titleFill(vars::kCmpsTf, 0),
                       "F1-completare cimp cf. denumirii");
    items.push_back(tf);
    setRecordVar(vars::kGetnTf, tf);
    items.push_back(formSay(7, 1, "Fereastra articol      :"));
    items.push_back(formGet(7, 26, vars::kCmpsFg, 0, "@!", marks,
                            marksCheck(vars::kCmpsFg, "XMC", "Marcati ferestrele in care apare cu: X, M sau C !"),
                            markPick(4, 36, 19, "3"), "X-vizualizare, M-modificare, C-copiere si modificare"));
    items.push_back(formSay(7, 50, "Titlu:"));
    items.push_back(formGet(7, 57, vars::kCmpsTg, 0, "@x", marks, {}, titleFill(vars::kCmpsTg, 0),
                            "F1-completare cimp cf. denumirii"));
    items.push_back(formSay(8, 1, "Lista                  :"));
    Value ll =
        formGet(8, 26, vars::kCmpsLl, 0, "@!", marks,
                marksCheck(vars::kCmpsLl, "XTU12=", "Marcati listele in care apare cu: X, =, T, U, 1 sau 2 !"),
                markPick(6, 40, 21, "5"), "X-listare, =-cheie centralizare, T,U- totalizare, 1,2-coloane extras");
    items.push_back(ll);
    setRecordVar(vars::kGetnLl, ll);
    items.push_back(formSay(8, 50, "Titlu:"));
    for (int i = 1; i <= 4; ++i) {
      const std::string var = "CMPS_TL" + std::to_string(i);
      Value g =
          formGet(7 + i, 57, var, 0, "@xS20", marks, {}, titleFill("CMPS_TL", i), "F1-completare cimp cf. denumirii");
      items.push_back(g);
      setRecordVar("GETN_TL" + std::to_string(i), g);
    }
    items.push_back(formSay(9, 26, "12345678901234567890"));
  }
  std::string title = "     " + operationPrefix() + "CIMP / " + fileName();
  const size_t width = 68;
  if (title.size() < width) {
    const size_t left = (width - title.size()) / 2;
    title = std::string(left, ' ') + title + std::string(width - title.size() - left, ' ');
  }
  title += varText(vars::kCmpsDesch) == "N" ? "[Inchis]" : "[Deschis]";
  return entry::newGetWindow(Value::text("O"), Value::number(1), Value::number(0), Value::number(exp ? 7 : 16),
                             Value::number(maxCol), Value::text(title), Value::text("GET"),
                             Value::array(std::move(items)), {});
}

namespace {

// ------------------------------------------------------------------ operations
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

dbf::Table* cmpsTable() { return openTable("cmps"); }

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

bool saveEdit() {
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

bool saveAdd(const Value& form, const Value& browse) {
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

static bool fieldView(const std::string& exp) {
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

static bool fieldEdit(bool attach, const std::string& exp) {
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

static bool fieldAdd(const std::string& mode) {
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

static bool fieldDelete() {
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

// ------------------------------------------------------------------ listings
namespace {

// A listing column under three caption lines of box characters; the first
// one opens the box. wrap: the text breaks at blanks.
Value boxColumn(const std::string& heading, std::function<std::string()> value, bool first, bool last, bool wrap) {
  constexpr char kV = '\xB3', kTL = '\xDA', kTR = '\xBF', kBL = '\xC0', kBR = '\xD9', kTT = '\xC2', kBT = '\xC1';
  const std::string rule(heading.size(), kBoxH);
  std::string top = rule + (last ? kTR : kTT), mid = heading + kV, bottom = rule + (last ? kBR : kBT);
  if (first) {
    top = kTL + top;
    mid = kV + mid;
    bottom = kBL + bottom;
  }
  Value block = nativeFn([value, first](std::span<const Value>) { return Value::text((first ? " " : "") + value()); });
  return print::newColumn(Value::array({Value::text(top), Value::text(mid), Value::text(bottom)}), block, {},
                          wrap ? Value::text(" ") : Value());
}

std::string field(const char* name) {
  dbf::Table* t = openTable("cmps");
  return t ? t->fieldText(name) : "";
}
int fieldNumber(const char* name) {
  dbf::Table* t = openTable("cmps");
  const int p = t ? t->fieldPos(name) : 0;
  return p > 0 ? rt::xpr::toInt(t->getNumber(p)) : 0;
}
bool fieldFlag(const char* name) {
  dbf::Table* t = openTable("cmps");
  const int p = t ? t->fieldPos(name) : 0;
  return p > 0 && t->getLogical(p);
}
std::string str(int v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*d", width, v);
  return buf;
}
std::string slice(const std::string& s, size_t from, size_t n) { return from < s.size() ? s.substr(from, n) : ""; }

// The two halves of a formula as the full description prints them.
std::string formulaHalves(const std::string& label, const std::string& text) {
  std::string out = label + padRight(slice(text, 0, 50), 50) + " ";
  const std::string rest = padRight(slice(text, 50, 50), 50);
  if (!trimRight(rest).empty()) out += std::string(10, ' ') + rest + " ";
  return out;
}

std::string description() {
  const std::string t = field("TIP");
  const std::string type = t == "C"   ? "Cod"
                           : t == "T" ? "Text"
                           : t == "F" ? "Cimp"
                           : t == "N" ? "Numeric"
                           : t == "D" ? "Data calendaristica"
                                      : "?";
  std::string out = field("DENUM") + " " + padRight(type, 31);
  std::string width = std::string("Latime") + (t == "N" ? ".zecimale" : "") + ":" + str(fieldNumber("LGE"), 3);
  if (t == "N") width += "." + str(fieldNumber("LGZ"), 1);
  out += padRight(width, 31) + padRight("Cimp conditie:  " + field("COND"), 31);
  if (!trimRight(field("RUBR")).empty()) out += padRight("Rubrica:         " + field("RUBR"), 31);
  if (!trimRight(field("FISN")).empty()) out += padRight("Fis.nomenclator: " + field("FISN"), 31);
  out += fieldFlag("DESCH") ? "Deschis" : "Inchis";
  return out;
}

// A listing printed through the print dialog over what the browse shows.
void printListing(const std::string& title, ValueVector columns, ValueVector groups, int offset,
                  const std::function<void(print::PrintDesign&)>& more = {}) {
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOper, Value::text("P"));
  scope.declare(vars::kXOprint);
  if (!tables::accessTest("P", "")) return;
  print::PrintDesign design;
  design.titles = Value::array({Value::text(title)});
  design.columns = Value::array(std::move(columns));
  design.groups = Value::array(std::move(groups));
  design.offsetOdd = offset;
  design.offsetEven = offset;
  // Only the current file's fields: a browse restricts the walk to what it
  // shows; without one the walk starts on the file's first field.
  const std::string code = currentFileCode();
  design.whileBlock = nativeFn([code](std::span<const Value>) {
    dbf::Table* t = openTable("cmps");
    return Value::logical(t && !t->eof() && t->fieldText("COMP").rfind(code, 0) == 0);
  });
  design.beforeBlock = nativeFn([code](std::span<const Value>) {
    dbf::Table* t = openTable("cmps");
    if (t && !recordVar(vars::kXWfile).isArray() && !seekPrefix(*t, code, "COMP")) t->goTo(t->recCount() + 1);
    return Value{};
  });
  if (more) more(design);
  Value obj = print::newPrint(design);
  rt::xpr::assignVariable(vars::kXOprint, obj);
  AreaKeeper keep;
  startup::areas().select("cmps");
  print::printList(obj, {}, {}, recordVar(vars::kXWfile));
}

Value wholeListing() { return print::newGroup({}, {}, rt::xpr::compileAsBlock("!EOF()"), Value::logical(false)); }

std::string listingTitle(const std::string& what) { return "Lista de cimpuri / " + fileName() + " / " + what; }

}  // namespace

static bool completeListing() {
  auto width = std::make_shared<int>(0);
  ValueVector cols{boxColumn(
                       " Cimp ", [] { return field("COMP"); }, true, false, false),
                   boxColumn("   Denumire/caracteristici    ", description, false, false, true),
                   boxColumn(
                       "       Ferestre/liste       ",
                       [] {
                         return "Fisier :" + padRight(field("FF"), 21) + "Articol:" + padRight(field("FG"), 21) +
                                "Liste  :" + padRight(field("LL"), 21) + "        12345678901234567890";
                       },
                       false, false, true),
                   boxColumn(
                       "      Titluri       ",
                       [] {
                         std::string out = padRight(slice(field("TF"), 0, 20), 20) + " " + padRight(field("TG"), 20);
                         for (const char* f : {"TL1", "TL2", "TL3", "TL4"})
                           out += " " + padRight(slice(field(f), 0, 20), 20);
                         return trimRight(out);
                       },
                       false, false, true),
                   boxColumn(
                       "                          Formule                           ",
                       [] {
                         return formulaHalves("FORM:INI: ", field("FINI")) +
                                formulaHalves("     VAL: ", field("FVAL")) + calculationListing(field("COMP"));
                       },
                       false, true, true)};
  // Each field closes with a dotted rule as wide as the listing.
  Value rule = nativeFn([width](std::span<const Value> a) -> Value {
    Value obj = recordVar(vars::kXOprint);
    int w = obj.isArray() ? rt::xpr::toInt(ui::elNum(obj, print::kPWidth)) : 0;
    (void)a;
    std::string line;
    for (int i = 0; i < w / 2 - 1; ++i) line += std::string(" ") + kBoxH;
    return Value::text(line);
  });
  ValueVector groups{wholeListing(), print::newGroup({}, rule, rt::xpr::compileAsBlock("COMP"), Value::logical(false))};
  printListing(listingTitle("descriere completa"), std::move(cols), std::move(groups), 8);
  return true;
}

static bool formulasListing() {
  ValueVector cols{boxColumn(
                       " Cimp ", [] { return field("COMP"); }, true, false, false),
                   boxColumn(
                       "           Denumire           ", [] { return field("DENUM"); }, false, false, false),
                   boxColumn(
                       std::string("            Conditie            ") + '\xB3' +
                           "                                Formule                                 ",
                       [] {
                         std::string out;
                         const std::string fini = field("FINI"), code = trimRight(field("COMP"));
                         const std::string f = trimBoth(fini);
                         if (!f.empty() && f != code && f[0] != '0') {
                           out += "INITIALIZARE SPECIALA          = " + padRight(slice(fini, 0, 72), 72) + " ";
                           const std::string rest = slice(fini, 72, std::string::npos);
                           if (!trimRight(rest).empty()) out += std::string(33, ' ') + padRight(rest, 72);
                         }
                         const std::string fg = field("FG");
                         if (fg.find('M') != std::string::npos || fg.find('C') != std::string::npos)
                           out += padRight("MODIFICABIL MANUAL", 106);
                         return out + formulaListing(field("COMP"));
                       },
                       false, true, true)};
  printListing(listingTitle("formule de calcul"), std::move(cols), {wholeListing()}, 0);
  return true;
}

static bool exportListing(const std::string& expIn) {
  const std::string exp = padRight(expIn, 2);
  dbf::Table* cmps = openTable("cmps");
  dbf::Table* cmpf = openTable("cmpf");
  if (!cmps || !cmpf) return true;
  std::string expName;
  if (int n = findDataFile(exp); n > 0) expName = ui::elText(dataFileEntry(n), kDfName);
  std::vector<std::string> titles;
  { titles = exportTitles(exp, false); }
  const std::string fileCode = currentFileCode();
  // Forward from the current field to the first one with an export formula for exp.
  auto seekForward = [cmps, cmpf, exp, fileCode] {
    for (; !cmps->eof() && cmps->fieldText("COMP").rfind(fileCode, 0) == 0; cmps->skip(1)) {
      const std::string prefix = cmps->fieldText("COMP") + exp;
      if (seekFormulas(*cmpf, prefix)) return;
    }
    if (!cmps->eof()) cmps->goTo(cmps->recCount() + 1);
  };
  auto firstLine = std::make_shared<bool>(true);
  auto last = std::make_shared<std::string>();
  ValueVector cols{
      boxColumn(
          " Cimp ",
          [cmps, firstLine, last] {
            const std::string comp = cmps->fieldText("COMP");
            *firstLine = comp != *last;
            *last = comp;
            return *firstLine ? comp : std::string(6, ' ');
          },
          true, false, false),
      boxColumn(
          "      Denumire      ",
          [cmps, firstLine] { return *firstLine ? slice(cmps->fieldText("DENUM"), 0, 20) : std::string(); }, false,
          false, false),
      boxColumn(
          " C.cond ",
          [cmps, firstLine, exp] {
            const std::string c = cmps->fieldPos(exp + "COND") > 0 ? cmps->fieldText((exp + "COND").c_str()) : "";
            return *firstLine && !trimRight(c).empty() ? c + " =" : std::string();
          },
          false, false, false),
      boxColumn(
          " Val. conditie ", [cmpf] { return slice(cmpf->fieldText("TIPF"), 0, 15); }, false, false, false),
      boxColumn(
          std::string("        Titlu       ") + '\xB3' + "             Formula 1              " + '\xB3' +
              "             Formula 2              ",
          [cmpf, titles] { return exportOperandTable(titles, cmpf->fieldText("FCALC")); }, false, true, true)};
  auto moreArgs = [cmps, cmpf, exp, seekForward, last](print::PrintDesign& design) {
    design.skipBlock = nativeFn([cmps, cmpf, exp, seekForward](std::span<const Value>) {
      cmpf->skip(1);
      if (cmpf->eof() || cmpf->fieldText("COMP") + cmpf->fieldText("FEXP") != cmps->fieldText("COMP") + exp) {
        cmps->skip(1);
        seekForward();
      }
      return Value{};
    });
    Value firstField = design.beforeBlock;
    design.beforeBlock = nativeFn([firstField, seekForward, last](std::span<const Value>) {
      last->clear();
      rt::xpr::evalBlock(firstField);
      seekForward();
      return Value{};
    });
  };
  AreaKeeper keep;
  const std::uint32_t atS = cmps->recNo(), atF = cmpf->recNo();
  printListing(listingTitle("formule de export: " + expName), std::move(cols),
               {wholeListing(), print::newGroup({}, {}, rt::xpr::compileAsBlock("COMP"), Value::logical(false))}, 0,
               moreArgs);
  cmps->goTo(atS);
  cmpf->goTo(atF);
  return true;
}

// ------------------------------------------------------------------ the screen
namespace {

bool browseEmpty() {
  Value w = recordVar(vars::kXWfile);
  return w.isArray() && rt::xpr::toInt(ui::elNum(ui::el(w, ui::kWParams), entry::kPRow)) <= 0;
}
template <class F>
Value onField(F fn) {
  return nativeFn([fn](std::span<const Value>) {
    if (!browseEmpty()) fn();
    return Value::logical(true);
  });
}
template <class F>
Value always(F fn) {
  return nativeFn([fn](std::span<const Value>) {
    fn();
    return Value::logical(true);
  });
}

Value constBlockNumber(int n) {
  return nativeFn([n](std::span<const Value>) { return Value::number(n); });
}

std::string centred(const std::string& text, size_t width) {
  std::string t = trimBoth(text).substr(0, width);
  const size_t left = (width - t.size()) / 2;
  return std::string(left, ' ') + t + std::string(width - t.size() - left, ' ');
}

// The browse's columns in one of the four views.
Value viewColumns(int view, const std::string& code, Value* dsFilter) {
  auto& con = rt::term::console();
  ValueVector cols;
  cols.push_back(entry::newFColumn(Value::text("Fisier"), rt::xpr::compileBlock("{|| COMP}"), Value::text(""),
                                   Value::text("NL"), rt::xpr::compileBlock("{|v, t| v = t}"), Value::text(code),
                                   Value::number(1), {}, {}));
  const int bottom = con.maxRow() - 4;
  cols.push_back(entry::newFColumn(Value::text(" Cimp "), rt::xpr::compileBlock("{|| COMP}"), Value::text(""),
                                   Value::text(""), rt::xpr::compileBlock("{|v, t| v = t}"), Value::text(""),
                                   Value::number(1), nativeFn([code, bottom](std::span<const Value>) {
                                     return Value::logical(fieldPickList(Value::number(6), Value::number(10),
                                                                         Value::number(bottom), Value::logical(false),
                                                                         code));
                                   }),
                                   {}));
  cols.push_back(entry::newFColumn(Value::text("           Denumire           "), rt::xpr::compileBlock("{|| DENUM}"),
                                   Value::text("@x"), Value::text(""), rt::xpr::compileBlock("{|v, t| t $ UPPER(v)}"),
                                   Value::text(""), {}, rt::xpr::compileBlock("{|c| Y_HNAME(c)}"), {}));
  struct Marker {
    const char* heading;
    const char* field;
    const char* ord;
  };
  const Marker markers[] = {{" F.fisier ", "FF", "2"}, {"F.articol ", "FG", "3"}, {"     Liste     ", "LL", "5"}};
  int widths[3] = {20, 20, 20};
  if (view == 1) {
    // The three mark columns narrow in turn until the row fits the screen.
    auto total = [&] { return 7 + 31 + 3 + (widths[0] + 1) + (widths[1] + 1) + (widths[2] + 1) + 1; };
    for (int i = 0; total() > con.maxCol() + 1 && widths[i % 3] > 1; ++i) --widths[i % 3];
  }
  for (int m = 0; m < 3; ++m) {
    if (view != 1 && view != m + 2) continue;
    const int w = widths[m];
    const std::string fld = markers[m].field, ord = markers[m].ord;
    cols.push_back(entry::newFColumn(
        Value::text(centred(markers[m].heading, static_cast<size_t>(w))),
        rt::xpr::compileBlock("{|| LEFT(" + fld + ", " + std::to_string(w) + ")}"), Value::text(""), Value::text(""),
        rt::xpr::compileBlock("{|v, t| VAL(t) >= 1 .AND. SUBSTR(" + fld + ", VAL(t), 1) <> ' '}"), Value::text(""), {},
        nativeFn([ord](std::span<const Value>) {
          auto& c = rt::term::console();
          typeDefinitionPickList(Value::number(7), Value::number(30), Value::number(c.maxRow() - 2), false, ord);
          return Value();
        }),
        {}));
  }
  Value ds =
      entry::newFColumn(Value::text("Ds"), rt::xpr::compileBlock("{|| IF(DESCH, \"D\", \"N\")}"), Value::text("!"),
                        Value::text(""), rt::xpr::compileBlock("{|v, t| v = UPPER(t)}"),
                        dsFilter ? *dsFilter : Value::text("D"), {}, rt::xpr::compileBlock("{|c| Y_HLOGIC(c)}"), {});
  cols.push_back(ds);
  return Value::array(std::move(cols));
}

// The filter the user typed on the Ds column, kept across views.
Value dsFilterOf(const Value& w) {
  Value cols = ui::el(w, ui::kWData);
  if (!cols.isArray() || cols.arr()->empty()) return Value::text("D");
  return ui::el(cols.arr()->back(), entry::kCFilterText);
}

// A separator as wide as the longest caption, then one line per export file.
void appendExportLines(ValueVector& lines, const std::vector<ExportEntry>& entries,
                       const std::function<void(const std::string&)>& fn) {
  if (entries.empty()) return;
  size_t width = 0;
  for (const Value& l : lines) width = std::max(width, ui::elText(l, ui::kPCaption).size());
  for (const ExportEntry& e : entries) width = std::max(width, e.name.size());
  lines.push_back(ui::newPCmd(Value::text(std::string(width, kBoxH)), {}, {}, {}));
  for (const ExportEntry& e : entries) {
    const std::string code = e.code;
    lines.push_back(ui::newPCmd(Value::text(e.name), always([fn, code] { fn(code); }), {}, {}));
  }
}

}  // namespace

static void fieldScreen() {
  rt::xpr::PrivateScope scope;
  auto& con = rt::term::console();
  const std::string code = currentFileCode();
  const std::vector<ExportEntry> entries = exportEntries();
  const bool narrow = con.maxCol() <= 82, narrower = con.maxCol() <= 87;
  Value windowPull = Value::array({ui::newPCmd(Value::text("  Denumire"), constBlockNumber(1), {}, {}),
                                   ui::newPCmd(Value::text("  Denumire+f.fisier"), constBlockNumber(2), {}, {}),
                                   ui::newPCmd(Value::text("  Denumire+f.articol "), constBlockNumber(3), {}, {}),
                                   ui::newPCmd(Value::text("  Denumire+liste"), constBlockNumber(4), {}, {})});
  ValueVector viewLines{ui::newPCmd(Value::text("Cimp"), onField([] { fieldView(""); }), {}, {})};
  appendExportLines(viewLines, entries, [](const std::string& e) {
    if (!browseEmpty()) fieldView(e);
  });
  ValueVector editLines{
      ui::newPCmd(Value::text("Cimp"), onField([] { fieldEdit(false, ""); }), {}, {}),
      ui::newPCmd(Value::text("Atasare cimp la ferestre/liste"), onField([] { fieldEdit(true, ""); }), {}, {}),
      ui::newPCmd(Value::text("Cod cimp"), onField([] { changeFieldCodeDialog(); }), {}, {})};
  appendExportLines(editLines, entries, [](const std::string& e) {
    if (!browseEmpty()) fieldEdit(false, e);
  });
  ValueVector addLines{ui::newPCmd(Value::text("Creare "), always([] { fieldAdd("r"); }), {}, {}),
                       ui::newPCmd(Value::text("Copiere"), onField([] { fieldAdd("o"); }), {}, {})};
  ValueVector listLines{ui::newPCmd(Value::text("Descriere completa"), always([] { completeListing(); }), {}, {}),
                        ui::newPCmd(Value::text("Formule de calcul"), always([] { formulasListing(); }), {}, {})};
  appendExportLines(listLines, entries, [](const std::string& e) { exportListing(e); });
  ValueVector items{
      ui::newBCmd(Value::text("Fereastra"), windowPull, {}, {}),
      ui::newBCmd(Value::text(narrow ? "Vizualiz." : "Vizualizare"), Value::array(std::move(viewLines)), {}, {}),
      ui::newBCmd(Value::text(narrow ? "Modific." : "Modificare"), Value::array(std::move(editLines)), {}, {}),
      ui::newBCmd(Value::text("Adaugare"), Value::array(std::move(addLines)), {}, {}),
      ui::newBCmd(Value::text("Stergere"), onField([] { fieldDelete(); }), {}, {}),
      ui::newBCmd(Value::text("Desch/inch"), onField([] {
                    std::string why;
                    if (!toggleFieldOpen(&why)) errorMessage(why);
                  }),
                  {}, {}),
      ui::newBCmd(Value::text("Listare sel."), Value::array(std::move(listLines)), {}, {}),
      ui::newBCmd(Value::text(narrower ? "Esc" : "Esc-revenire"),
                  nativeFn([](std::span<const Value>) { return Value::logical(false); }), {}, {}),
  };
  Value bar = ui::newMenuBar(Value::text("-"), Value::number(1), Value::number(0), Value::number(con.maxCol()),
                             Value::text("Cimpuri / " + fileName()), Value::text("MENU"), Value::array(items),
                             Value::array({Value::number(1), Value::number(0)}));
  auto constFalse = nativeFn([](std::span<const Value>) { return Value::logical(false); });
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEnter), {},
                               nativeFn([](std::span<const Value>) { return Value::logical(true); })));
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEsc), Value::text("Esc        - Revenire"), constFalse));
  int view = 1;
  Value w = entry::newFileWindow(Value::text("-"), Value::number(6), Value::number(0), Value::number(con.maxRow() - 1),
                                 Value::number(con.maxCol()), {}, Value::text("FILE"), viewColumns(view, code, nullptr),
                                 Value::array({Value::text("cmps"), Value::number(2), Value::number(1), {}}));
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEsc), Value::text("Esc        - Revenire"), constFalse));
  scope.declare(vars::kXWfile, w);
  tools::markPullDownItem(windowPull, view);
  if (dbf::Table* t = cmpsTable()) seekPrefix(*t, code, "COMP");
  con.clearTypeAhead();
  entry::FileMenuScreen screen(w, bar, {});
  bool go = screen.opened();
  while (go) {
    try {
      Value r = screen.run();
      if (!(r.isLogical() && r.logical())) break;
      const int item = rt::xpr::toInt(ui::elNum(ui::el(bar, ui::kWParams), ui::kBItem));
      Value result = entry::runMenuChoice(bar, Value::array(items));
      if (item == 1 && result.isNumber()) {
        view = rt::xpr::toInt(result.num());
        tools::markPullDownItem(windowPull, view);
        Value ds = dsFilterOf(w);
        ui::el(w, ui::kWData) = viewColumns(view, code, &ds);
        result = Value::logical(true);
      }
      startup::areas().select("cmps");
      go = !result.isLogical() || result.logical();
    } catch (const rt::xpr::Break&) {
    }
    if (go) {
      screen.repaint();
      con.clearTypeAhead();
    }
  }
}

bool OP_CMPS() {
  AreaKeeper keep;
  Value save = Value::array();
  try {
    if (!startup::Y_USEALIAS({"cmps", "cmpf", "tfl"}, save.arr())) throw rt::xpr::Break();
    if (startup::slotOf("dict") > 0 && !startup::Y_USEALIAS({"dict"}, save.arr())) throw rt::xpr::Break();
    if (startup::slotOf("cf") > 0 && !startup::Y_USEALIAS({"cf"}, save.arr(), "R")) throw rt::xpr::Break();
    startup::areas().select("cmps");
    if (!tables::accessTest("", "")) throw rt::xpr::Break();
    // The definitions shown are those of a finished change.
    if (!recoverAndSay(currentFileCode())) throw rt::xpr::Break();
    startup::areas().select("cmps");
    fieldScreen();
  } catch (const rt::xpr::Break&) {
  }
  startup::Y_CLOSEALIAS({}, save.arr());
  return true;
}

// ------------------------------------------------------------------ names
namespace {

std::string argText(Args& a, int n) { return a[n].isText() ? trimRight(a[n].str()) : std::string(); }
Value yes() { return Value::logical(true); }

Value fnOpCmps(Args&) { return Value::logical(OP_CMPS()); }
Value fnAll(Args&) {
  fieldScreen();
  return yes();
}
Value fnView(Args& a) { return Value::logical(fieldView(argText(a, 2))); }
Value fnEdit(Args& a) { return Value::logical(fieldEdit(a[1].isLogical() && a[1].logical(), argText(a, 2))); }
Value fnAdd(Args& a) { return Value::logical(fieldAdd(a[1].isText() && a[1].str() == "o" ? "o" : "r")); }
Value fnDelete(Args&) { return Value::logical(fieldDelete()); }
Value fnGets(Args& a) {
  if (a[2].isText()) rt::xpr::assignVariable(vars::kXFisexp, Value::text(padRight(a[2].str(), 2)));
  return fieldForm(a[1].isLogical() && a[1].logical());
}
Value fnRecop(Args&) { return Value::logical(currentOperation() == "A" ? saveAdd({}, {}) : saveEdit()); }
Value fnReferit(Args&) {
  dbf::Table* t = cmpsTable();
  if (!t || t->eof()) return Value::logical(false);
  AreaKeeper keep;
  const std::string why = fieldReference(t->fieldText("COMP"));
  startup::areas().select("cmps");
  errorMessage(why);
  return Value::logical(!why.empty());
}
Value fnCprint(Args&) { return Value::logical(completeListing()); }
Value fnFprint(Args&) { return Value::logical(formulasListing()); }
Value fnEprint(Args& a) { return Value::logical(exportListing(argText(a, 1))); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"OP_CMPS", fnOpCmps},       {"CMPS_ALL", fnAll},       {"CMPS_VIEW", fnView},     {"CMPS_EDIT", fnEdit},
    {"CMPS_ADD", fnAdd},         {"CMPS_DELETE", fnDelete}, {"CMPS_GETS", fnGets},     {"CMPS_RECOP", fnRecop},
    {"CMPS_REFERIT", fnReferit}, {"CMPS_CPRINT", fnCprint}, {"CMPS_FPRINT", fnFprint}, {"CMPS_EPRINT", fnEprint},
};

}  // namespace

void RegisterFieldEditor() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace definitions
