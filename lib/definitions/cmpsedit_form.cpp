// The field form of the field editor: its GETs, the checks of each field
// and the statuses that follow from the type and the check kind.
#include "definitions/cmpsedit.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "definitions/cmpsedit_int.hpp"
#include "definitions/datafilereg.hpp"
#include "definitions/deflists.hpp"
#include "definitions/defrec.hpp"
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

// Always asked for two wide: blank stands for the calculation formulas, and the value is the last
// part of the key firstFormula searches for.
std::string cmpsedit_parts::exportCode() { return padRight(varText(vars::kXFisexp), 2); }
bool cmpsedit_parts::forExport() { return !trimRight(exportCode()).empty(); }
std::string cmpsedit_parts::fieldType() { return varText(vars::kCmpsTip); }

namespace {

// Gives CMPS_COND for the field itself and, for example, CMPS_E1COND for export "E1", so the same
// GET and checks serve both forms.
std::string conditionVar() { return "CMPS_" + trimRight(exportCode()) + "COND"; }
bool reservedWidth() { return varText(vars::kCmpsRezl) == "D"; }

// A dictionary rubric's width, -1 when the rubric does not exist.
int rubricWidth(const std::string& rubric) {
  // Three answers matter to the callers: -1 refuses the rubric, 0 means it exists but no width is
  // known, so no width is compared, and more than 0 is the width to match. The lookup moves dict,
  // hence the saved record.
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
    // Padded to four, so "l_" and "l_  " count as the same alias; the first one added keeps its
    // place in the list.
    const std::string a = padRight(alias, 4);
    for (const auto& [have, name] : out)
      if (have == a) return;
    const int slot = startup::slotOf(trimRight(a));
    // An alias without a slot stays in the list, only with an empty name beside it.
    out.push_back({a, slot > 0 ? startup::slotInfo(slot).user : ""});
  };
  auto defined = [](const std::string& alias) {
    // A table counts as defined when the variable made of the prefix and the upper-case alias
    // exists and is not nil.
    const std::string name = vars::kFilPrefix + rt::xpr::upperAscii(trimRight(alias));
    return rt::xpr::variableExists(name) && !recordVar(name).isNil();
  };
  for (const char* a : {"l_", "p_", "n_", "n1", "n2", "n8", "g_"})
    if (defined(a)) add(a);
  // The configurable files are added without the defined test; the first element of each entry is
  // taken as the alias, and entries of another shape are passed over.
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
  // The first two characters are the file's code, put there by the GET's picture, so a code is
  // empty when nothing follows them. The min keeps substr within a shorter text.
  if (trimRight(comp.substr(std::min<size_t>(2, comp.size()))).empty()) return "Cimp vid!";
  dbf::Table* cmps = openTable("cmps");
  if (!cmps) return "";
  AreaKeeper keep;
  const std::uint32_t at = cmps->recNo();
  Value name, nb;
  // The record found must carry exactly this code; the lookup's answer alone is not enough to call
  // the field existing.
  const bool exists = lookupCmps(padCode(comp), &name, &nb) && cmps->fieldText("COMP") == padCode(comp);
  cmps->goTo(at);
  return exists ? "Cimp EXISTENT !" : "";
}

std::string widthRefusal() {
  const std::string t = fieldType();
  const int lge = varInt(vars::kCmpsLge);
  // Kept aside and returned last, so a mismatch with the dictionary is reported first: a text of
  // width 0 on a rubric of 20 gets the dictionary's message.
  std::string range;
  if (t == "N") {
    if (lge <= 0) return "Latime eronata, latime numere [1-15] cifre !";
    // A number wider than 15 only brings a warning and is accepted.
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
    // A text field may be wider than its rubric, a code must match it: with a rubric of 8, width
    // 10 passes for a text and is refused for a code. An unknown rubric or width is not judged
    // here.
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
  // A number needs room for the point and one digit before it: width 12 allows up to 10 decimals.
  // Width 1 with no decimals needs its own clause, since 0 <= -1 fails.
  if (t == "N") return (lge == 1 && lgz == 0) || lgz <= lge - 2 ? "" : "Numar zecimale eronat !";
  // For a memo this value is the height of its text window, at least 3.
  if (t == "M") return lgz < 3 ? "Eroare lungime fereastra text !" : "";
  // The other types have no decimals at all.
  return lgz != 0 ? "Numar zecimale eronat !" : "";
}

// What the name must be depends on the check kind: a dictionary rubric for D, a lookup table for
// N, blank otherwise. For a rubric the check may also change the field's width, so it is more than
// a test.
std::string nameRefusal() {
  const std::string kind = varText(vars::kCmpsLrn), name = trimRight(varText(vars::kCmpsRn)), t = fieldType();
  if (kind == "D") {
    const int w = rubricWidth(name);
    if (w < 0) return "Rubrica inexistenta !";
    // Only a text field may use a rubric whose name has lower-case letters.
    if (t != "T" && name != rt::xpr::upperAscii(name)) return "Rubrica trebuie sa fie de tip cod !";
    const int lge = varInt(vars::kCmpsLge);
    if (reservedWidth() && w > 0 && (t == "C" ? w != lge : w < lge)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%3d", lge);
      return std::string("Cimp cu lungime rezervata. Se admit rubrici cu latimea ") + (t == "C" ? "=" : ">=") + buf +
             " !";
    }
    // Takes over the rubric's width: a code of 10 on a rubric of 8 becomes 8, a text of 5 becomes
    // 8, and a text of 10 stays. The width GET is already on the screen and has to be shown again.
    if (w > 0 && (t == "C" || lge < w)) {
      setRecordVar(vars::kCmpsLge, Value::number(w));
      redisplayHolder(vars::kGetnLge);
    }
    return "";
  }
  if (kind == "N") {
    // The name must equal a listed alias letter for letter; an empty name is refused here.
    for (const auto& [alias, user] : lookupTables())
      if (trimRight(alias) == name && !name.empty()) return "";
    return "Fisier nomenclator inexistent !";
  }
  // Without a check kind a leftover name is refused, so kind and name are saved together or not at
  // all.
  return name.empty() ? "" : "Fisier/Rubrica nu este vid !";
}

}  // namespace

// The condition field: a code field of this file, at most 30 wide.
std::string conditionFieldRefusal(const std::string& value) {
  const std::string code = trimRight(value);
  // Blank is a valid answer: the field then has no condition.
  if (code.empty()) return "";
  dbf::Table* cmps = openTable("cmps");
  if (!cmps) return "";
  AreaKeeper keep;
  const std::uint32_t at = cmps->recNo();
  Value name, nb;
  std::string why;
  // A code that does not begin with the current file's code is turned down before any lookup, so a
  // field of another file cannot serve as condition.
  const bool found = code.rfind(trimRight(currentFileCode()), 0) == 0 && lookupCmps(padCode(code), &name, &nb) &&
                     cmps->fieldText("COMP") == padCode(code);
  if (!found) why = "Cimp conditie inexistent !";
  else if (cmps->fieldText("TIP") != "C") why = "Cimp conditie trebuie sa fie de tip C !";
  else if (cmps->getNumber(cmps->fieldPos("LGE")) > 30) why = "Lungime cimp conditie sa fie <= 30 !";
  // Only now may the record go back, since the checks above read type and width from the record
  // found.
  cmps->goTo(at);
  return why;
}

FirstFormula cmpsedit_parts::firstFormula() {
  FirstFormula f;
  dbf::Table* cmpf = openTable("cmpf");
  if (!cmpf) return f;
  AreaKeeper keep;
  const std::uint32_t at = cmpf->recNo();
  const int order = cmpf->order();
  // The key is the six-wide field code followed by the two-wide export code, the form seekFormulas
  // compares with.
  const std::string prefix = padCode(varText(vars::kCmpsComp)) + exportCode();
  if (seekFormulas(*cmpf, prefix)) {
    // rec is set only on a hit, so the callers read 0 as "no formula yet".
    f.rec = cmpf->recNo();
    f.tipf = cmpf->fieldText("TIPF");
  }
  // seekFormulas changes both order and record; the formula window works on the same table and
  // must not notice the search.
  cmpf->setOrder(order);
  cmpf->goTo(at);
  return f;
}

namespace {

// The formula window's highlighted record (0 when it shows none).
std::uint32_t formulaWindowRecord() {
  // While the form runs, this variable is expected to hold the formula window; anything else
  // counts as no highlighted record. The max comes before the cast because a negative number would
  // turn into a huge record number.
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
  // A leading '~' in TIPF marks the "always" formula. If the first formula has another value, or
  // the highlight is elsewhere, the condition stays locked.
  return !f.tipf.empty() && f.tipf[0] == '~' && formulaWindowRecord() == f.rec;
}

// An accepted new condition rewrites the "always" formula's condition
// value over the new field's width, so it stays the formula for any value.
void followCondition(const std::string& before) {
  const std::string now = varText(conditionVar());
  // A condition passed over without change writes nothing to cmpf.
  if (now == before) return;
  const FirstFormula f = firstFormula();
  // Only a first formula that is the "always" one is rewritten; formulas for real values are left
  // alone.
  if (f.rec == 0 || f.tipf.empty() || f.tipf[0] != '~') return;
  // The width used when the condition was cleared, which fills the whole marker.
  int width = 30;
  if (!trimRight(now).empty()) {
    dbf::Table* cmps = openTable("cmps");
    AreaKeeper keep;
    const std::uint32_t at = cmps ? cmps->recNo() : 0;
    Value name, nb;
    if (cmps && lookupCmps(padCode(now), &name, &nb)) width = rt::xpr::toInt(cmps->getNumber(cmps->fieldPos("LGE")));
    // The lookup leaves cmps on the condition field, while the form is about another record.
    if (cmps) cmps->goTo(at);
  }
  dbf::Table* cmpf = openTable("cmpf");
  if (!cmpf) return;
  AreaKeeper keep;
  startup::areas().select("cmpf");
  const std::uint32_t at = cmpf->recNo();
  cmpf->goTo(f.rec);
  // Without the record lock the marker keeps its old width and the form goes on.
  if (startup::Y_RECLOCK()) {
    const int p = cmpf->fieldPos("TIPF");
    // A condition 4 wide gives "~~~~" and 26 blanks; no condition gives 30 tildes. The max keeps
    // at least one, without which the formula would no longer be recognised as "always".
    const std::string marker = padRight(std::string(static_cast<size_t>(std::max(1, width)), '~'), 30);
    if (p > 0) dbf::retryOrRaise([&] { return cmpf->putString(p, marker); }, 0, "CMPS_COND");
    // Committed before the lock is released, so another station that takes the lock next finds the
    // new value.
    dbf::retryOrRaise([&] { return cmpf->commit(); }, 0, "CMPS_COND");
    startup::Y_UNLOCK();
  }
  cmpf->goTo(at);
  Value w = recordVar(vars::kXWfile);
  // The formula window shows the row just changed and has to read it again.
  if (w.isArray()) entry::yfRefrAll(w, entry::Mode::kSelect);
}

Value conditionGet(int status) {
  // Shared by the two blocks below: the pre-block notes the value on entry, the check compares
  // with it on leaving. It lives on the heap because both outlive this function.
  auto before = std::make_shared<std::string>();
  Value pre = nativeFn([before](std::span<const Value>) {
    *before = varText(conditionVar());
    // A false answer keeps the user out of the GET even when its status would allow editing.
    return Value::logical(conditionEditable());
  });
  Value check = nativeFn([before](std::span<const Value>) {
    const std::string why = conditionFieldRefusal(varText(conditionVar()));
    // The formula is adapted only once the new condition is accepted; a refused one leaves cmpf
    // untouched.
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
  // Copied into a string for the block, which runs after this call is over.
  const std::string v = var;
  return valid([v, letters, message] {
    // Blanks are always allowed, as a blank position means the field is not in that window or
    // list.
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
    // The file window title gets no more letters than the field is wide: "Cantitate livrata" for a
    // width of 9 becomes "Cantitate". Padding to at least 20 keeps room for typing in the GET.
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
        // strLine works on rest itself, so each call goes on from what the last one left; what
        // remains after the fourth line is dropped.
        const std::string line = trimBoth(print::strLine(&rest, width, Value::text(" ;.,-")));
        const std::string var2 = "CMPS_TL" + std::to_string(i);
        setRecordVar(var2, Value::text(padRight(line, std::max<size_t>(20, varText(var2).size()))));
        redisplayHolder(("GETN_TL" + std::to_string(i)).c_str());
      }
      // The four list lines have been shown again one by one; the redisplay below is for the
      // one-line titles.
      return;
    }
    (void)holderIndex;
    redisplayHolder(v == vars::kCmpsTf ? vars::kGetnTf : vars::kGetnTg);
  });
}

// F1 follows the check kind: rubrics for D, lookup tables for N, and nothing while the kind is
// blank. For a table the list shows alias and name, but only the alias is typed.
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
  // The 4 here must stay equal to entry::kStatusDisplay: callers pass that constant as base and
  // compare the results with it. The defaults thus leave every group locked.
  int width = 4, decimals = 4, kind = 4, name = 4, ff = 4, tf = 4;
};
// Works from the current variables, so it must be called after they are changed. For a code field
// with a blank kind and an editable base, width and kind open up while decimals and name stay
// locked.
Statuses typeStatuses(int base, int marks) {
  Statuses s;
  const std::string t = fieldType();
  // A date keeps its width of 10 and a reserved width may not change, so neither is editable.
  s.width = base == 4 || t == "D" || reservedWidth() ? 4 : base;
  // Only numbers and memos have a second size; a reserved width locks it for a number but not for
  // a memo.
  s.decimals = base == 4 ? 4 : (t == "N" && !reservedWidth()) || t == "M" ? base : 4;
  s.kind = base == 4 || (t != "T" && t != "C") ? 4 : base;
  const std::string k = varText(vars::kCmpsLrn);
  // The name opens only when the kind can be edited and already says where the name is looked up.
  s.name = s.kind == 4 || (k != "D" && k != "N") ? 4 : base;
  // A memo cannot be shown in the file window, so its mark and title are locked whatever the mode.
  s.ff = marks == 4 || t == "M" ? 4 : marks;
  s.tf = s.ff;
  return s;
}
// Reaches the GETs through their holder variables, which fieldForm fills as it builds them.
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
  // With attach only the marks and titles may change; everything that shapes the field is just
  // shown.
  if (op == "E") return attach ? entry::kStatusDisplay : entry::kStatusValid;
  return entry::kStatusDisplay;
}
// Does not look at attach, and that is why the marks remain editable in that mode.
int marksBase() {
  const std::string op = currentOperation();
  return op == "A" || op == "E" ? entry::kStatusValid : entry::kStatusDisplay;
}

Value typeCheck(bool attach) {
  // Starts with the type the form opened with, so confirming it unchanged does not reset any size.
  auto previous = std::make_shared<std::string>(fieldType());
  return nativeFn([previous, attach](std::span<const Value>) {
    const std::string t = fieldType();
    if (t.size() != 1 || std::string("CTFNDM").find(t) == std::string::npos)
      return Value::logical(refuse("Tastati: N-numar, D-Data, C-cod, T-text, F-formula, M-memo !"));
    const std::string before = *previous;
    // The default sizes come only with a real change of type; otherwise each pass over the GET
    // would undo a width the user typed. A change to C, T or F keeps the width there was.
    if (t != before) {
      if (t == "N") {
        setRecordVar(vars::kCmpsLge, Value::number(12));
        setRecordVar(vars::kCmpsLgz, Value::number(0));
      } else if (t == "M") {
        setRecordVar(vars::kCmpsLge, Value::number(78));
        setRecordVar(vars::kCmpsLgz, Value::number(10));
        // A memo has no place in the file window, so marks and title left from the earlier type
        // are blanked at their full length.
        setRecordVar(vars::kCmpsFf, Value::text(std::string(varText(vars::kCmpsFf).size(), ' ')));
        setRecordVar(vars::kCmpsTf, Value::text(std::string(varText(vars::kCmpsTf).size(), ' ')));
      } else if (t == "D") {
        setRecordVar(vars::kCmpsLge, Value::number(10));
      }
    }
    // This and the next step run even when the type did not change, so a type without decimals or
    // check kind cannot carry old values along.
    if (t != "N" && t != "M") setRecordVar(vars::kCmpsLgz, Value::number(0));
    if (t != "T" && t != "C") {
      setRecordVar(vars::kCmpsLrn, Value::text(" "));
      setRecordVar(vars::kCmpsRn, Value::text(std::string(12, ' ')));
    }
    *previous = t;
    const int base = editBase(attach) == entry::kStatusDisplay ? entry::kStatusDisplay : entry::kStatusValid;
    // Comes last, since typeStatuses reads the type and the kind that were just set.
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
    // A rubric and a table are different names, so the old name cannot serve the new kind.
    if (k != *previous) setRecordVar(vars::kCmpsRn, Value::text(std::string(12, ' ')));
    *previous = k;
    const int base = editBase(attach) == entry::kStatusDisplay ? entry::kStatusDisplay : entry::kStatusValid;
    // A changed kind must be followed by its name.
    int nameStatus = typeStatuses(base, entry::kStatusDisplay).name;
    // An editable name that is still blank gets the status for empty GETs, so the user has to fill
    // it in; one already filled stays valid.
    if (nameStatus != entry::kStatusDisplay && trimRight(varText(vars::kCmpsRn)).empty())
      nameStatus = entry::kStatusEmpty;
    setHolderStatus(vars::kGetnRn, nameStatus);
    return Value::logical(true);
  });
}

// Each item is wrapped in a block that returns it, the form in which the list is put into a GET's
// cargo.
Value dependents(std::vector<Value> items) {
  ValueVector blocks;
  for (const Value& it : items) blocks.push_back(nativeFn([it](std::span<const Value>) { return it; }));
  return Value::array(std::move(blocks));
}
// Does nothing when the value is not a GET or its cargo is too short. The constant counts from 1,
// hence the -1.
void setDependents(const Value& get, const Value& deps) {
  if (entry::GetObject* g = entry::asGet(get); g && g->cargo.isArray() && g->cargo.arr()->size() >= 6)
    (*g->cargo.arr())[entry::kCargoDependents - 1] = deps;
}

}  // namespace

// CMPS_GETS (lAttach, cExp): the field's form in the mode of X_OPER.
Value cmpsedit_parts::fieldForm(bool attach) {
  // Builds the items in screen order and stores many GETs in holder variables, because the checks
  // reach other GETs only through those. The mode and export code must be set before, since they
  // decide which statuses and which rows the form gets.
  auto& con = rt::term::console();
  const int maxCol = con.maxCol();
  const bool exp = forExport();
  const std::string op = currentOperation();
  const bool add = op == "A", edit = op == "E";
  using entry::kStatusDisplay;
  using entry::kStatusEmpty;
  using entry::kStatusValid;
  // The code can be typed only for a new field; in the other modes it is shown.
  const int codeStatus = add ? kStatusEmpty : kStatusDisplay;
  const int nameStatus = add ? kStatusEmpty : edit && !attach ? kStatusValid : kStatusDisplay;
  const int base = editBase(attach);
  // In an export form only the condition can be edited: marks and sizes are locked here, and the
  // lower rows are not built at all.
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
                // A new width can spoil the decimals: 4 decimals fit in 12 but not in 5, where 3
                // is the limit. The decimals GET is then marked invalid, so it has to be corrected
                // although the width was accepted.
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
  // The condition variable of an export may not exist yet; it is created blank and six wide,
  // before the GET on it is built.
  if (rt::xpr::findVariable(conditionVar()) == nullptr) setRecordVar(conditionVar(), Value::text(std::string(6, ' ')));
  // This status is only the first gate; the GET's pre-block still refuses entry once formulas
  // depend on the condition.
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
    // Replaces the shorter list set above, now that the kind and name GETs exist: the type also
    // decides about them.
    setDependents(tip, dependents({widthLabel, lge, decLabel, lgz, lrn, rnLabel, rn}));
    // The visible part of a formula fills the row from column 26: with maxCol 79 it is 51
    // characters, and the text scrolls inside it. The max keeps the picture valid on a very narrow
    // screen.
    const std::string formulaPicture = "@XS" + std::to_string(std::max(1, maxCol - 1 - 26 - 1));
    const int formulaStatus = base;
    auto formulaCheck = [](const char* var, bool connector) {
      const std::string v = var;
      return valid([v, connector] {
        const std::string text = varText(v);
        // A blank formula is accepted, as both formulas are optional.
        if (trimBoth(text).empty()) return std::string();
        if (connector) {
          // A validation formula must start with its connector; it is split off first and only the
          // rest is checked as a formula.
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
    // The digits number the positions of the marks below, so a mark can be put under the window it
    // belongs to.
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
    // Takes marks and not s.ff: a memo is barred from the file window only and can still appear in
    // record windows and lists.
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
      // The list title takes four rows, 8 to 11, one GET for each variable; titleFill finds them
      // again by the same numbered names.
      Value g =
          formGet(7 + i, 57, var, 0, "@xS20", marks, {}, titleFill("CMPS_TL", i), "F1-completare cimp cf. denumirii");
      items.push_back(g);
      setRecordVar("GETN_TL" + std::to_string(i), g);
    }
    items.push_back(formSay(9, 26, "12345678901234567890"));
  }
  std::string title = "     " + operationPrefix() + "CIMP / " + fileName();
  const size_t width = 68;
  // Centred over 68 columns: a title of 40 gets 14 blanks on each side. A longer one is left as it
  // is.
  if (title.size() < width) {
    const size_t left = (width - title.size()) / 2;
    title = std::string(left, ' ') + title + std::string(width - title.size() - left, ' ');
  }
  // Added after the centring, so for a title shorter than 68 the open or closed state stands at
  // the same column.
  title += varText(vars::kCmpsDesch) == "N" ? "[Inchis]" : "[Deschis]";
  // The export form has only the first rows and ends at row 7; the full form needs 16.
  return entry::newGetWindow(Value::text("O"), Value::number(1), Value::number(0), Value::number(exp ? 7 : 16),
                             Value::number(maxCol), Value::text(title), Value::text("GET"),
                             Value::array(std::move(items)), {});
}

}  // namespace definitions
