// Correlations (modules CORBREC, CORBFIL, CORBLIB). The record variables are
// the engine's (CORB_CODS ... CORB_NB_UPD); CORB_COND holds the condition as
// the user edits it, joined from CST, CREL and CDR when a record is read and
// split back into them before it is written. A term or condition part longer
// than its field is refused instead of being cut, so nothing typed is lost.
#include "app/shell/corbrec.hpp"

#include <algorithm>
#include <array>

#include "app/formula/tavcmp.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"
#include "app/shell/tabledefs.hpp"
#include "tables/xaccesb.hpp"
#include "app/formula/varnames.hpp"

namespace app {

using rt::xpr::Value;

using namespace tables::kit;

namespace {

namespace dbf = rt::dbf;
using rt::xpr::ValueVector;

constexpr std::size_t kTermWidth = 100;    // CST and CDR
constexpr std::size_t kRightWidth = 200;   // DR
constexpr std::size_t kJoinedMax = 201;
// Room for two full terms and a two-character relation, 100 + 2 + 100. joinCondition pads up to
// this width and does not cut a longer text.
constexpr std::size_t kConditionWidth = 202;
// The two-character relations must come first, because splitCondition takes the first entry it
// finds: with "=" ahead of "<=", the text "A<=B" would be split into "A<" and "B".
constexpr std::array<const char*, 6> kRelations = {"<=", ">=", ">", "<", "#", "="};

using rt::xpr::lowerAscii;

// An empty message accepts the entry, so the validators below return through here whether they
// pass or refuse.
bool refuse(const std::string& message) { return getRefuse(entry::activeGet(), message); }

// The parent situation's name and counter into SITB_DENUM and SITB_NB_UPD,
// which the write checks against the file; false when it does not exist.
bool loadSituation(const std::string& code) {
  AreaKeeper keep;
  Value name, nb;
  bool found = tables::tableLookup(*tables::findTableDef("sitb"), Value::text(code), &name, &nb);
  // The name is blanked when the situation is missing, so the form does not go on showing the name
  // of the one entered before.
  setRecordVar(vars::kSitbDenum, found && name.isText() ? name : Value::text(""));
  setRecordVar(vars::kSitbNbUpd, nb);
  return found;
}

bool correlationExists() {
  AreaKeeper keep;
  Value name, nb;
  std::string key = recordText("CORB_CODS");
  // The situation code must fill its four places or the correlation code would shift within the
  // key: "AB" and "0001" give "AB  0001".
  key.resize(4, ' ');
  key += recordText("CORB_CODC");
  return tables::tableLookup(*tables::findTableDef("corb"), Value::text(key), &name, &nb);
}

bool validSituation() {
  if (currentOperation() != "A") return refuse("");
  if (!loadSituation(recordText("CORB_CODS"))) return refuse("Situatie INEXISTENTA !");
  // The pair is not tested while the user is on the way to the other key field, since that half
  // may still change. validCode then makes the same test when that field is left.
  if (!readMovingTo(recordVar("GETN_CODR")) && correlationExists()) return refuse("Corelatie EXISTENTA !");
  return refuse("");
}

bool validCode() {
  if (currentOperation() != "A") return refuse("");
  if (trimRight(recordText("CORB_CODC")).empty()) return refuse("Cod vid !");
  // Mirrors the test in validSituation, skipped when the user goes back to the situation code.
  // Both depend on the GETN_ variables that correlationForm fills while building the form.
  if (!readMovingTo(recordVar("GETN_CODS")) && correlationExists()) return refuse("Corelatie EXISTENTA !");
  return refuse("");
}

bool validTerm(const char* var, std::size_t width) {
  std::string term = recordText(var);
  // Length is measured without trailing blanks and checked before the syntax, so an overlong term
  // is reported as such rather than as a formula error.
  if (trimRight(term).size() > width) return refuse("Termen prea lung (maxim " + std::to_string(width) + " caractere) !");
  return refuse(termError(term));
}

bool validRelation() {
  // The blanks on both sides make only whole operators match: "<" is sought as " < ", while "=<"
  // is not found. An empty relation becomes two blanks, which the list does not contain, and is
  // refused too.
  std::string rel = " " + trimBoth(recordText("CORB_REL")) + " ";
  return refuse(std::string(" <= >= > < # = ").find(rel) == std::string::npos ? "Relatie nepermisa !" : "");
}

bool validCondition() { return refuse(conditionError(recordText("CORB_COND"))); }

Value relationHelp() {
  // The list is built when the help is called, not when the form is. Each choice pairs the line
  // displayed with the bare operator, and the answer is true only if something was picked.
  return nativeFn([](std::span<const Value>) {
    Value choices = Value::array(
        {Value::array({Value::text("=  - egal"), Value::text("=")}),
         Value::array({Value::text("#  - diferit"), Value::text("#")}),
         Value::array({Value::text("<  - mai mic"), Value::text("<")}),
         Value::array({Value::text(">  - mai mare"), Value::text(">")}),
         Value::array({Value::text("<= - mai mic sau egal"), Value::text("<=")}),
         Value::array({Value::text(">= - mai mare sau egal"), Value::text(">=")})});
    return Value::logical(entry::pickChoice({}, {}, {}, Value::text("Operatori relationali"), choices) != 0);
  });
}

Value correlationForm(const std::string& sub) {
  (void)sub;
  const std::string oper = currentOperation();
  // The two codes form the record's key, so they are open only while adding. Changing or viewing a
  // record just displays them.
  const int keyStatus = oper == "A" ? entry::kStatusEmpty : entry::kStatusDisplay;
  const int other = oper == "A" ? entry::kStatusEmpty : oper == "E" ? entry::kStatusValid : entry::kStatusDisplay;
  const int maxRow = rt::term::console().maxRow();
  ValueVector items;
  items.push_back(formSay(1, 1, "Cod situatie:"));
  Value cods = formGet(1, 16, "CORB_CODS", 0, "!!!!", keyStatus,
                       nativeFn([](std::span<const Value>) { return Value::logical(validSituation()); }),
                       pickListHelp("sitb", 6, Value(), -4, true));
  // Kept in a record variable so that validCode can tell whether the user is moving back to this
  // field. GETN_CODR below serves validSituation in the same way.
  setRecordVar("GETN_CODS", cods);
  items.push_back(cods);
  // A block and not a fixed text, because on adding, SITB_DENUM is filled by validSituation only
  // after the form has been built. The name is cut to 52 characters to keep to the line.
  items.push_back(formSayBlock(1, 21, [] {
    std::string name = recordText(vars::kSitbDenum);
    return "--> " + name.substr(0, std::min<std::size_t>(52, name.size()));
  }));
  items.push_back(formSay(2, 1, "Cod corelatie:"));
  Value codc = formGet(2, 16, "CORB_CODC", 0, "!!!!", keyStatus,
                       nativeFn([](std::span<const Value>) { return Value::logical(validCode()); }));
  setRecordVar("GETN_CODR", codc);
  items.push_back(codc);
  items.push_back(formSay(4, 1, std::string(76, '-')));
  items.push_back(formSay(5, 1, "Corelatie:"));
  // The picture scrolls the text within 76 columns, so a term may be longer than the visible
  // field. validTerm enforces the real limit.
  items.push_back(formGet(7, 1, "CORB_ST", 0, "@xS76", other,
                          nativeFn([](std::span<const Value>) { return Value::logical(validTerm("CORB_ST", kTermWidth)); })));
  items.push_back(formGet(8, 1, "CORB_REL", 0, "XX", other,
                          nativeFn([](std::span<const Value>) { return Value::logical(validRelation()); }),
                          relationHelp()));
  items.push_back(formGet(9, 1, "CORB_DR", 0, "@xS76", other,
                          nativeFn([](std::span<const Value>) { return Value::logical(validTerm("CORB_DR", kRightWidth)); })));
  items.push_back(formSay(11, 1, std::string(76, '-')));
  items.push_back(formSay(12, 1, "Conditie (daca):"));
  // A correlation may have no condition, so when adding, this field starts as valid while the
  // others start as empty.
  int condStatus = oper == "A" ? entry::kStatusValid : other;
  items.push_back(formGet(14, 1, "CORB_COND", 0, "@xS76", condStatus,
                          nativeFn([](std::span<const Value>) { return Value::logical(validCondition()); })));
  return formWindow(2, maxRow - 3, operationPrefix() + "CORELATIE", std::move(items));
}

// ---------------------------------------------------------------- screen
void selectiveDelete() {
  // Sets the current operation to deletion before the access test, and it stays so for the rest of
  // the routine.
  setRecordVar(vars::kXOper, Value::text("D"));
  if (!tables::accessTest("D", "")) return;
  Value w = ui::newOptions(Value::text("O"), {}, {}, Value::text("Stergere selectiva"), Value::text("*"),
                           Value::array({Value::array({Value::text(" "), Value::text("Stergeti corelatiile selectate ?")}),
                                         Value::array({Value::text(" Da "), Value::text(" Abandon ")})}),
                           Value::array({Value::number(2)}));
  AreaKeeper keep;
  startup::areas().select("corb");
  // The file lock is taken before the question is asked, so every exit from here on has to release
  // it.
  if (!startup::Y_FILLOCK()) return;
  Value r = ui::popupWindow(w, {});
  // Only the first button, " Da ", goes on. The second button or closing the window without a
  // choice releases the lock and deletes nothing.
  if (!(r.isLogical() && r.logical() && ui::elNum(ui::el(w, ui::kWParams), ui::kOButton, 0) == 1)) {
    startup::Y_UNLOCK();
    return;
  }
  Value browse = recordVar(vars::kXWfile);
  dbf::Table* corb = startup::areas().byAlias("corb");
  auto& con = rt::term::console();
  Value box = ui::newMessage(Value::text("O"), Value::number(8), Value::number(23),
                             Value::text(" Stergere corelatii selectate "), Value::text("*"),
                             Value::array({Value::text("Cod situatie: "), Value::text("Cod corelatie:")}));
  ui::begWindow(box, {});
  auto show = [&](int row, const std::string& text) {
    con.writeText(ui::originRow() + row, ui::originCol() + 16, text);
  };
  if (browse.isArray() && corb) {
    // Walks only the records selected in the browse, using the browse's own movement functions so
    // that its selection is respected. Without a browse window nothing is deleted.
    for (bool more = entry::yfGoTop(browse, entry::Mode::kSelected); more && !entry::yfEof(browse, entry::Mode::kSelected);) {
      if (con.nextKey() == rt::term::key::kEsc) {
        // nextKey only looked at the Esc, so it is taken out of the keyboard buffer here.
        // Otherwise it would still be waiting for the next reader of keys.
        con.inkey(std::nullopt);
        ui::showMessage(ui::kLevelWarning, "Stergere intrerupta !", Value::number(1));
        break;
      }
      // The codes are read and shown before the deletion, while the record is still the current
      // live one.
      std::string cods(corb->getString(corb->fieldPos("CODS")));
      std::string codc(corb->getString(corb->fieldPos("CODC")));
      show(1, cods);
      show(2, codc);
      // The first record that cannot be deleted ends the run. Those deleted before it stay deleted
      // and are committed below, as after an Esc.
      if (!corb->deleteRecord().ok()) break;
      more = entry::yfSkip(1, browse, entry::Mode::kSelected) == 1;
    }
  }
  ui::endWindow(box, {});
  (void)startup::commitAreas();  // a refused write was shown by the error handler
  // Released after the commit, so that whoever gets the lock next finds the deletions already
  // written.
  startup::Y_UNLOCK();
}

bool correlationScreen(const std::string& mode, tables::ScreenSpec* screen) {
  (void)mode;
  // The blocks below capture this pointer by value and run long after this function has returned,
  // so the definition must outlive the screen.
  const tables::TableDef* d = tables::findTableDef("corb");
  screen->title = "Corelatii";
  screen->items.push_back(tables::currentRecordItem("Vizualizare ", [d] { tables::recordView(*d); }));
  screen->items.push_back(tables::currentRecordItem("Modificare ", [d] { tables::recordEdit(*d); }));
  screen->items.push_back(ui::newBCmd(
      Value::text("Adaugare "),
      Value::array({ui::newPCmd(Value::text("Creare "), nativeFn([d](std::span<const Value>) {
                                  tables::recordAdd(*d, "r");
                                  return Value::logical(true);
                                }),
                                {}, {}),
                    ui::newPCmd(Value::text("Copiere"), nativeFn([d](std::span<const Value>) {
                                  Value w = recordVar(vars::kXWfile);
                                  // With the row parameter at 0 there is no record to copy and the
                                  // item does nothing. The single deletion below makes the same
                                  // test but answers with a beep.
                                  if (!(w.isArray() && ui::elNum(ui::el(w, ui::kWParams), entry::kPRow) == 0))
                                    tables::recordAdd(*d, "o");
                                  return Value::logical(true);
                                }),
                                {}, {})}),
      {}, {}));
  screen->items.push_back(ui::newBCmd(
      Value::text("Stergere "),
      Value::array({ui::newPCmd(Value::text("Individuala"), nativeFn([d](std::span<const Value>) {
                                  Value w = recordVar(vars::kXWfile);
                                  if (w.isArray() && ui::elNum(ui::el(w, ui::kWParams), entry::kPRow) == 0)
                                    ui::beepKey();
                                  else tables::recordDelete(*d);
                                  return Value::logical(true);
                                }),
                                {}, {}),
                    ui::newPCmd(Value::text("Selectiva"), nativeFn([](std::span<const Value>) {
                                  selectiveDelete();
                                  return Value::logical(true);
                                }),
                                {}, {})}),
      {}, {}));
  screen->items.push_back(
      ui::newBCmd(Value::text("Listare selectiva "),
                  nativeFn([d](std::span<const Value>) { return Value::logical(tables::tablePrint(*d)); }), {}, {}));
  screen->items.push_back(ui::newBCmd(Value::text("Esc-revenire "), nativeFn([](std::span<const Value>) {
                                      return Value::logical(false);
                                    }),
                                    {}, {}));
  auto centred = [](const std::string& title, int width) {
    // Half of the spare width goes in front and the resize fills the rest: "Termen stinga" has 13
    // characters, so in 32 it gets 9 blanks before it and 10 after.
    std::string s(static_cast<std::size_t>(std::max(0, (width - static_cast<int>(title.size())) / 2)), ' ');
    s += title;
    s.resize(static_cast<std::size_t>(width), ' ');
    return s;
  };
  // With the language's usual string comparison, "=" is true when v begins with t, so typing the
  // first characters of a code is enough.
  Value prefix = rt::xpr::compileBlock("{|v, t| v = t}");
  // Only the column's value is raised to capitals, so the text sought must already be in capitals
  // to match.
  Value contains = rt::xpr::compileBlock("{|v, t| t $ UPPER(v)}");
  ValueVector cols;
  cols.push_back(entry::newFColumn(Value::text("Sit./cor."), rt::xpr::compileBlock("{|| CODS+CODC}"), Value::text(""),
                                   Value::text("NL"), prefix, Value::text(""), Value::number(1), {}, {}));
  cols.push_back(entry::newFColumn(Value::text("Sit."), rt::xpr::compileBlock("{|| CODS}"), Value::text(""),
                                   Value::text(""), prefix, Value::text(""), Value::number(1),
                                   pickListHelp("sitb", 6, Value(), -4, false), {}));
  cols.push_back(entry::newFColumn(Value::text("Cor."), rt::xpr::compileBlock("{|| CODC}"), Value::text(""),
                                   Value::text(""), contains, Value::text(""), {}, {}, {}));
  cols.push_back(entry::newFColumn(Value::text(centred("Termen stinga", 32)), rt::xpr::compileBlock("{|| LEFT(ST, 32)}"),
                                   Value::text(""), Value::text(""), contains, Value::text(""), {}, {}, {}));
  cols.push_back(entry::newFColumn(Value::text("Op"), rt::xpr::compileBlock("{|| REL}"), Value::text(""), Value::text(""),
                                   rt::xpr::compileBlock("{|v, t| UPPER(v) = t}"), Value::text(""), {},
                                   relationHelp(), {}));
  cols.push_back(entry::newFColumn(Value::text(centred("Termen dreapta", 32)), rt::xpr::compileBlock("{|| LEFT(DR, 32)}"),
                                   Value::text(""), Value::text(""), contains, Value::text(""), {}, {}, {}));
  screen->columns = Value::array(std::move(cols));
  return true;
}

// ---------------------------------------------------------------- registered
std::string argText(const rt::xpr::Args& a, int n) { return a[n].isText() ? a[n].str() : std::string(); }

Value fnCsplit(rt::xpr::Args& a) {
  std::string left, rel, right;
  // When no relation is found the three parts come back empty, so variables passed by reference
  // lose what they held before the call.
  bool ok = splitCondition(argText(a, 1), &left, &rel, &right);
  if (a.isByRef(2)) a.assign(2, Value::text(left));
  if (a.isByRef(3)) a.assign(3, Value::text(rel));
  if (a.isByRef(4)) a.assign(4, Value::text(right));
  return Value::logical(ok);
}
Value fnValExprc(rt::xpr::Args& a) { return Value::text(termError(argText(a, 1))); }
Value fnValCxx(rt::xpr::Args& a) {
  std::string e = termError(argText(a, 1));
  return Value::text(e);
}
Value fnValCond(rt::xpr::Args& a) { return Value::text(conditionError(argText(a, 1))); }
Value fnSdelete(rt::xpr::Args&) {
  selectiveDelete();
  return Value::logical(true);
}

constexpr rt::xpr::FunctionEntry kCorrelationFunctions[] = {
    {"CORB_CSPLIT", fnCsplit}, {"VALEXPRC", fnValExprc}, {"VALCXX", fnValCxx},
    {"VALCOND", fnValCond},    {"CORB_SDELETE", fnSdelete},
};

}  // namespace

// The search goes by the order of kRelations, not by position in the text: "A=B<C" is split at "<"
// into "A=B" and "C". The left part keeps its trailing blanks and the right part its leading ones:
// "X >= 10" gives "X ", ">=" and " 10".
bool splitCondition(const std::string& text, std::string* left, std::string* relation, std::string* right) {
  for (const char* rel : kRelations) {
    std::size_t at = text.find(rel);
    if (at == std::string::npos) continue;
    *left = text.substr(0, at);
    *relation = rel;
    *right = trimRight(text.substr(at + std::string_view(rel).size()));
    return true;
  }
  // Clearing all three lets the write hook store an empty condition as three empty fields without
  // a case of its own.
  left->clear();
  relation->clear();
  right->clear();
  return false;
}

std::string joinCondition(const std::string& cst, const std::string& crel, const std::string& cdr) {
  std::string joined = trimRight(cst) + crel + trimRight(cdr);
  // An empty relation must not enter the loop: find would match it at once and pos would not
  // advance, so the loop would not end. Longer texts are joined without the added blank.
  if (joined.size() <= kJoinedMax && !crel.empty()) {
    // Restores the blank before the relation that trimming the left term removed. The parts "A ",
    // "=" and " 5" join as "A= 5" and come out as "A = 5".
    std::string shown = " " + trimBoth(crel);
    std::string out;
    for (std::size_t pos = 0;;) {
      std::size_t at = joined.find(crel, pos);
      if (at == std::string::npos) {
        out += joined.substr(pos);
        break;
      }
      out += joined.substr(pos, at - pos) + shown;
      // Continues behind the match in the unchanged text, so the blanks being inserted are not
      // searched again. Occurrences of the relation inside the terms are spaced in the same way.
      pos = at + crel.size();
    }
    joined = out;
  }
  // The blanks give the form's field room to type in, and the larger of the two sizes is used so
  // that a long condition is not cut.
  joined.resize(std::max(joined.size(), kConditionWidth), ' ');
  return joined;
}

std::string termError(const std::string& term) {
  std::string t = trimBoth(term);
  if (t.empty()) return "Expresie vida !";
  // A term that starts and ends with a parenthesis is taken as an expression of the language and
  // only compiled, not evaluated. This covers "(A)+(B)" as well as "(A+B)". Other terms go through
  // the formula checker.
  if (t.front() == '(' && t.back() == ')') {
    try {
      rt::xpr::Expression::compile(t);
    } catch (const rt::xpr::Error&) {
      return "Eroare de sintaxa !";
    }
    return "";
  }
  return SyntaxMessage(VERSYNTCOR(t), t, FormulaWords::kCorrelationCheck);
}

std::string conditionError(const std::string& condition) {
  // A blank condition is accepted, meaning that the correlation has none. Once something is typed,
  // a relation and two valid terms are required.
  if (trimBoth(condition).empty()) return "";
  std::string left, rel, right;
  if (!splitCondition(condition, &left, &rel, &right)) return "Operator relational absent !";
  // The split leaves the blanks before the relation on the left term, so they are trimmed before
  // measuring. The right term is already trimmed at its end, but its leading blanks count.
  if (trimRight(left).size() > kTermWidth) return "Termen stinga: prea lung (maxim 100 caractere) !";
  if (right.size() > kTermWidth) return "Termen dreapta: prea lung (maxim 100 caractere) !";
  std::string e = termError(left);
  // The term's message continues the prefix and is therefore lowered: "Expresie vida !" becomes
  // "Termen stinga: expresie vida !".
  if (!e.empty()) return "Termen stinga: " + lowerAscii(e);
  e = termError(right);
  if (!e.empty()) return "Termen dreapta: " + lowerAscii(e);
  return "";
}

void correlationHooks(tables::TableHooks* h) {
  h->extraVars = {"CORB_COND", "GETN_CODS", "GETN_CODR", "GETN_SITB", "SITB_DENUM"};
  h->gets = correlationForm;
  h->screen = correlationScreen;
  h->afterInit = [](const std::string&) {
    // A new record starts with blanks rather than an empty string, which gives the condition field
    // a width to type in.
    setRecordVar("CORB_COND", Value::text(std::string(200, ' ')));
    setRecordVar(vars::kSitbDenum, Value::text(""));
  };
  h->afterRead = [] {
    setRecordVar("CORB_COND",
                 Value::text(joinCondition(recordText("CORB_CST"), recordText("CORB_CREL"), recordText("CORB_CDR"))));
    // Brings the name shown by the form and the counter checked at the write. It needs CORB_CODS,
    // so it can run only once the record has been read.
    loadSituation(recordText("CORB_CODS"));
  };
  h->beforeWrite = [] {
    std::string left, rel, right;
    splitCondition(recordText("CORB_COND"), &left, &rel, &right);
    // After conditionError has passed, this cut can remove only trailing blanks, since it allows
    // no more than 100 characters in the trimmed left term. The right term was held to the same
    // limit.
    setRecordVar("CORB_CST", Value::text(left.substr(0, std::min(left.size(), kTermWidth))));
    setRecordVar("CORB_CREL", Value::text(rel));
    setRecordVar("CORB_CDR", Value::text(right.substr(0, std::min(right.size(), kTermWidth))));
  };
}

void RegisterCorrelations() { rt::xpr::registerFunctions(kCorrelationFunctions); }

}  // namespace app
