#include "app/shell/cfform.hpp"

#include <algorithm>

#include "app/shell/cfrec.hpp"
#include "tables/dictrec.hpp"
#include "app/shell/funiform.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "print/precords.hpp"
#include "print/print.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/ylogop.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/xaccesb.hpp"
#include "ui/menu.hpp"
#include "ui/getlib.hpp"
#include "ui/records.hpp"
#include "ui/ymes.hpp"
#include "app/shell/tabledefs.hpp"
#include "app/formula/varnames.hpp"

namespace app {

using rt::xpr::Value;

using namespace tables::kit;

namespace {

namespace dbf = rt::dbf;
using rt::xpr::ValueVector;

constexpr size_t kCodeWidth = 12;
constexpr int kMaxTermWidth = 15;
// The types in the order the add menu offers them.
constexpr const char* kTypes = "CDOIFP";

using rt::xpr::padRight;

using rt::xpr::upperAscii;

using rt::xpr::lowerAscii;

std::string typeOf() { return trimBoth(recordText("CF_TIP")); }
bool isFunction(const std::string& type) { return !type.empty() && std::string("FIP").find(type) != std::string::npos; }

Value validBlock(std::string (*fn)()) {
  return nativeFn([fn](std::span<const Value>) { return Value::logical(refuse(fn())); });
}

Value menuBlock(std::function<void()> fn) {
  return nativeFn([fn](std::span<const Value>) {
    fn();
    return Value::logical(true);
  });
}

// The picture of a numeric field of the open table (9s of its width and decimals).
std::string numberPicture(const std::string& alias, const char* field) {
  return fieldPicture(startup::slotOf(alias), field, false);
}

// The term width of the dictionary rubric named `code`; 0 when there is none.
int rubricWidth(const std::string& code) {
  AreaKeeper keep;
  dbf::Table* t = openTable("dict");
  std::uint32_t pos = t ? t->recNo() : 0;
  Value den, nb;
  int width = 0;
  if (tables::dictLookup(padRight(code, kCodeWidth), &den, &nb)) {
    dbf::Table* d = openTable("dict");
    int lung = d ? d->fieldPos("LUNG") : 0;
    width = lung > 0 ? static_cast<int>(d->getNumber(lung)) : 30;
  }
  if (t) t->goTo(pos);
  return width;
}

bool codeTaken(const std::string& code) {
  dbf::Table* t = openTable("cf");
  if (!t) return false;
  AreaKeeper keep;
  std::uint32_t pos = t->recNo();
  if (t->orderCount() > 0) t->setOrder(1);
  t->seek(padRight(code, kCodeWidth), false);
  bool taken = t->found() && !t->eof() && !t->deleted();
  t->goTo(pos);
  return taken;
}

// The name must not be empty.
Value nameValid() {
  return nativeFn([](std::span<const Value>) {
    return Value::logical(ui::validName(Value::text(recordText("CF_DENUMIRE"))));
  });
}

Value lookupHelp(const std::string& fn) { return rt::xpr::compileBlock("{|c| " + fn + "(c)}"); }

Value constantForm(const std::string&) {
  const std::string oper = currentOperation();
  const std::string type = typeOf();
  const bool adding = oper == "A";
  const int keyStatus = adding ? entry::kStatusEmpty : entry::kStatusDisplay;
  const int other = adding ? entry::kStatusEmpty : oper == "E" ? entry::kStatusValid : entry::kStatusDisplay;
  const std::string title = operationPrefix() + upperAscii(constantTypeName(type));
  ValueVector items;
  if (isFunction(type)) {
    items.push_back(formSay(0, 9, "Cod:"));
    items.push_back(formGet(0, 19, "CF_COD", 0, "@!", keyStatus, validBlock(constantCodeError)));
    items.push_back(formSay(1, 9, "Denumire:"));
    items.push_back(formGet(1, 19, "CF_DENUMIRE", 0, "@x", other, nameValid()));
    items.push_back(formSay(3, 9, "Temei legal:"));
    items.push_back(formGet(3, 39, "CF_TLEG", 0, "@x", other));
    items.push_back(formSay(4, 9, "Ce reprezinta argumentul ?"));
    items.push_back(formGet(4, 39, "CF_RARG", 0, "@x", other));
    items.push_back(formSay(5, 9, "Ce reprezinta valoarea ?"));
    items.push_back(formGet(5, 39, "CF_RVAL", 0, "@x", other));
    return formWindow(1, 10, title, std::move(items));
  }
  items.push_back(formSay(1, 3, "Cod:"));
  Value rubrics;
  if (type == "D")
    rubrics = nativeFn([](std::span<const Value>) {
      tables::helpRubrics(Value::number(5), Value::number(10), Value::number(19), Value::logical(true));
      return Value{};
    });
  items.push_back(formGet(1, 13, "CF_COD", 0, "@!", keyStatus, validBlock(constantCodeError), rubrics));
  items.push_back(formSay(2, 3, "Denumire:"));
  items.push_back(formGet(2, 13, "CF_DENUMIRE", 0, "@x", other, nameValid()));
  items.push_back(formSay(4, 3, "Temei legal:"));
  items.push_back(formGet(4, 33, "CF_TLEG", 0, "@x", other));
  items.push_back(formSay(5, 3, "Ce reprezinta valoarea ?"));
  items.push_back(formGet(5, 33, "CF_RVAL", 0, "@x", other));
  if (type == "C") {
    items.push_back(formSay(7, 3, "Valoare:"));
    items.push_back(formGet(7, 13, "CF_VALOARE", 0, numberPicture("cf", "VALOARE"), other));
  } else if (type == "O") {
    items.push_back(formSay(7, 3, "Valoare:"));
    items.push_back(formGet(7, 13, "CF_VALCOD", 0, "@X", other));
  } else {
    items.push_back(formSay(7, 3, "Valoare:                 "));
    // F1: the terms of the rubric named by the code; the chosen one typed and accepted.
    Value terms = nativeFn([](std::span<const Value>) {
      Value help = Value::array({Value::number(5), Value::number(10), Value::number(19), Value::logical(true),
                                 Value::text(trimBoth(recordText("CF_COD")))});
      tables::dictionaryOp(Value::text("H"), help);
      return Value{};
    });
    items.push_back(formGet(7, 29, "CF_VALCOD", 0, "@!", other, validBlock(constantValueError), terms));
  }
  return formWindow(1, 13, title, std::move(items));
}

}  // namespace

std::string constantCodeError() {
  if (currentOperation() != "A") return "";
  const std::string code = trimBoth(recordText("CF_COD"));
  if (code.empty()) return "Cod vid !";
  if (codeTaken(code)) return "Constanta/functie EXISTENTA !";
  if (typeOf() != "D") return "";
  const int width = rubricWidth(code);
  if (width <= 0) return "Rubrica inexistenta !";
  if (width > kMaxTermWidth) return "Latime termen asociat > 15 !";
  // The value is a term of the rubric: as wide as its terms, filled anew.
  std::string value = recordText("CF_VALCOD");
  if (trimBoth(value).size() > static_cast<size_t>(width) || value.size() != static_cast<size_t>(width))
    setRecordVar("CF_VALCOD", Value::text(std::string(static_cast<size_t>(width), ' ')));
  return "";
}

std::string constantValueError() {
  if (typeOf() != "D") return "";
  const std::string code = trimBoth(recordText("CF_COD"));
  const int width = rubricWidth(code);
  if (width <= 0) return "Rubrica inexistenta !";
  const std::string value = trimRight(recordText("CF_VALCOD"));
  if (value.size() > static_cast<size_t>(width)) return "Lungime termen > " + std::to_string(width);
  AreaKeeper keep;
  dbf::Table* t = openTable("dict");
  std::uint32_t pos = t ? t->recNo() : 0;
  Value den, nb;
  bool found = !value.empty() &&
               tables::dictLookup(padRight(code, kCodeWidth) + padRight(value, static_cast<size_t>(width)), &den, &nb);
  if (t) t->goTo(pos);
  return found ? "" : "Termen inexistent !";
}

// ---------------------------------------------------------------- the listing
namespace {

// The cells wrap at their width, which counts the column's separator: a
// name line is 51 wide, a number 15 and a blank.
constexpr int kListNameWidth = 51;
constexpr int kListNumberWidth = 15;

// A number as the listing shows it: right-aligned in 15 with the field's decimals.
std::string listNumber(dbf::Table& t, const char* field) {
  const int pos = t.fieldPos(field);
  if (pos <= 0) return std::string(kListNumberWidth + 1, ' ');
  return rt::xpr::formatNumber(t.getNumber(pos), kListNumberWidth, t.field(pos).dec) + " ";
}

// The cells of the current constant: the name and its explanations, then
// per interval of a function its limits, fixed amount and percentage, one
// line each (every piece is exactly one line of its column, so the cell
// wraps into lines where the pieces meet).
struct ListedConstant {
  std::string name, lower, upper, fixed, percent;
};

ListedConstant listedConstant() {
  ListedConstant out;
  dbf::Table* cf = openTable("cf");
  if (!cf) return out;
  auto piece = [](std::string* cell, std::string text, size_t width) { *cell += padRight(std::move(text), width); };
  piece(&out.name, trimRight(cf->fieldText("DENUMIRE")), kListNameWidth);
  const std::pair<const char*, const char*> explained[] = {
      {"Temei legal: ", "TLEG"}, {"Argumentul : ", "RARG"}, {"Valoarea   : ", "RVAL"}};
  for (const auto& [label, field] : explained) {
    const std::string text = cf->fieldPos(field) > 0 ? trimRight(cf->fieldText(field)) : "";
    if (!text.empty()) piece(&out.name, label + text, kListNameWidth);
  }
  const std::string type = trimBoth(cf->fieldText("TIP"));
  if (type == "C") {
    out.fixed = listNumber(*cf, "VALOARE");
  } else if (type == "O") {
    std::string code = trimBoth(cf->fieldText("VALCOD"));
    out.fixed = std::string(kListNumberWidth - std::min<size_t>(code.size(), kListNumberWidth), ' ') + code + " ";
  } else if (isFunction(type)) {
    dbf::Table* funi = openTable("funi");
    if (!funi) return out;
    const std::string code = padRight(cf->fieldText("COD"), kCodeWidth);
    AreaKeeper keep;
    startup::areas().select("funi");
    const std::uint32_t rec = funi->recNo();
    const int order = funi->order();
    funi->setOrder(1);
    for (funi->seek(code, true); !funi->eof() && padRight(funi->fieldText("COD"), kCodeWidth) == code; funi->skip(1)) {
      out.lower += listNumber(*funi, "ARGI");
      out.upper += listNumber(*funi, "ARGS");
      out.fixed += listNumber(*funi, "CFIX");
      if (type == "P") out.percent += listNumber(*funi, "CPRO");
    }
    funi->setOrder(order);
    funi->goTo(rec);
  }
  return out;
}

// "Listare selectiva ": every constant the browse shows with its value or
// its intervals, a line of " -" after each.
bool constantPrint(const tables::TableDef& def) {
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOper, Value::text("P"));
  if (!tables::accessTest("P", "")) return true;
  if (!openTable("cf")) return true;
  OpenedAliases intervals({"funi"});
  // The cells of the record being printed, read once per record.
  auto current = std::make_shared<std::pair<std::uint32_t, ListedConstant>>(0, ListedConstant{});
  auto cell = [current](std::string ListedConstant::*member) {
    return nativeFn([current, member](std::span<const Value>) {
      dbf::Table* t = openTable("cf");
      if (t && current->first != t->recNo()) *current = {t->recNo(), listedConstant()};
      return Value::text(current->second.*member);
    });
  };
  auto wrapped = [](Value column, Value value) {
    ui::el(column, print::kCValue) = std::move(value);
    ui::el(column, print::kCDelimiters) = Value::text("");
    return column;
  };
  ValueVector cols;
  cols.push_back(listingColumn(std::string(kCodeWidth + 1, ' '), "' ' + COD", static_cast<int>(kCodeWidth) + 1, true, false));
  cols.push_back(wrapped(listingColumn("       Constanta / functie                        ", "''", kListNameWidth - 1, false, false),
                         cell(&ListedConstant::name)));
  cols.push_back(wrapped(listingColumn("Lim. inferioara", "''", kListNumberWidth, false, false), cell(&ListedConstant::lower)));
  cols.push_back(wrapped(listingColumn("Lim. superioara", "''", kListNumberWidth, false, false), cell(&ListedConstant::upper)));
  cols.push_back(wrapped(listingColumn("Cota fixa/ val.", "''", kListNumberWidth, false, false), cell(&ListedConstant::fixed)));
  cols.push_back(wrapped(listingColumn("     Cota %    ", "''", kListNumberWidth, false, true), cell(&ListedConstant::percent)));
  Value all = print::newGroup({}, {}, rt::xpr::compileAsBlock("!EOF()"), Value::logical(false));
  // One group per constant, whose label is the separating line.
  Value each = print::newGroup(
      {}, nativeFn([](std::span<const Value>) {
        rt::xpr::VarCell obj = rt::xpr::findVariable(vars::kXOprint);
        const int width = obj && obj->isArray() ? static_cast<int>(ui::elNum(*obj, print::kPWidth)) : 80;
        std::string line;
        while (static_cast<int>(line.size()) + 2 <= width) line += " -";
        return Value::text(line);
      }),
      rt::xpr::compileAsBlock("RECNO()"), Value::logical(false), {}, Value::number(0));
  print::PrintDesign design;
  design.columns = Value::array(std::move(cols));
  design.groups = Value::array({all, each});
  Value obj = print::newPrint(design);
  scope.declare(vars::kXOprint, obj);
  AreaKeeper keep;
  startup::areas().select(def.alias);
  rt::xpr::VarCell browse = rt::xpr::findVariable(vars::kXWfile);
  print::printList(obj, {}, {}, browse ? *browse : Value{});
  return true;
}

}  // namespace

void constantHooks(tables::TableHooks* h) {
  h->gets = constantForm;
  h->afterInit = [](const std::string& sub) {
    std::string type = upperAscii(sub);
    if (type.size() == 1 && std::string(kTypes).find(type) != std::string::npos) setRecordVar("CF_TIP", Value::text(type));
  };
  h->afterRead = [] {
    // An existing "D" value is shown as wide as its rubric's terms.
    if (typeOf() != "D") return;
    const int width = rubricWidth(trimBoth(recordText("CF_COD")));
    std::string value = trimRight(recordText("CF_VALCOD"));
    setRecordVar("CF_VALCOD", Value::text(padRight(value, std::max(value.size(), static_cast<size_t>(width)))));
  };
  // A function goes with its intervals.
  h->deleteChildren = [] {
    if (!isFunction(typeOf())) return true;
    dbf::Table* t = startup::areas().byAlias("funi");
    if (!t) return true;
    AreaKeeper keep;
    startup::areas().select("funi");
    const std::string key = padRight(recordText("CF_COD"), kCodeWidth);
    if (t->orderCount() > 0) t->setOrder(1);
    t->seek(key, false);
    if (!t->found() || t->eof()) return true;
    if (!startup::Y_FILLOCK()) return false;
    while (!t->eof() && padRight(t->fieldText("COD"), kCodeWidth) == key) {
      dbf::retryOrRaise([t] { return t->deleteRecord(); }, 0, "DELETE");
      t->skip(1);
    }
    bool written = startup::commitAreas();
    startup::Y_UNLOCK();
    return written;
  };
  h->pickColumns = constantPickColumns;
  // A function's form runs above the browse of its intervals.
  h->childBrowse = functionIntervalsBrowse;
  h->formFlavourFor = [](const std::string& sub) {
    if (!sub.empty()) return isFunction(upperAscii(sub));
    return isFunction(trimBoth(aliasField("cf", "TIP")));
  };
  h->childTabHelp = "Salt la fereastra de intervale";
  // A new function asks its first intervals at once.
  h->afterFormAdd = addFunctionIntervals;
  h->lockMore = [] { return startup::Y_LOGLOCK(); };
  h->unlockMore = [] { startup::Y_LOGUNLOCK(); };
  h->beforeStore = [] { startup::Y_LOG("<"); };
  h->afterWrite = [] { startup::Y_LOG(">"); };
}

// A browse column with its filter and F1.
Value cfColumn(const std::string& heading, const std::string& expr, const std::string& pred, const std::string& f1,
               int order = 0) {
  return entry::newFColumn(Value::text(heading), rt::xpr::compileBlock("{|| " + expr + "}"), Value::text(""),
                           Value::text(""), rt::xpr::compileBlock(pred), Value::text(""),
                           order > 0 ? Value::number(order) : Value{}, f1.empty() ? Value{} : lookupHelp(f1), {});
}

// The type column: F1 lists the types given, each letter with its name.
Value typeColumn(const std::string& types) {
  Value c = cfColumn("Tip", "TIP", "{|v, t| TRIM(t) $ v}", "");
  ui::el(c, entry::kCF1Block) = nativeFn([types](std::span<const Value>) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (char t : types) {
      std::string type(1, t);
      lines.emplace_back(type + "  - " + lowerAscii(constantTypeName(type)), type);
    }
    pickAndType("Tip", lines);
    return Value{};
  });
  return c;
}

Value constantPickColumns(const std::string&) {
  return Value::array({cfColumn("    Cod     ", "COD", "{|v, t| UPPER(v) = t}", "Y_HCODE", 1),
                       cfColumn("                    Denumire                      ", "DENUMIRE",
                                "{|v, t| TRIM(t) $ UPPER(v)}", "Y_HNAME"),
                       typeColumn("CDOFP")});
}

bool constantScreen(const std::string&, tables::ScreenSpec* screen) {
  const tables::TableDef* d = tables::findTableDef("cf");
  if (!d) return false;
  const std::string pic = numberPicture("cf", "VALOARE");
  // The value as shown in the column's 15: the number, the code or "..." for a function.
  const std::string shown = "IIF(TIP == 'C', PADL(ALLTRIM(TRANSFORM(VALOARE, '" + pic +
                            "')), 15), IIF(TIP $ 'OD', PADR(VALCOD, 15), PADL('...', 15)))";
  ValueVector cols;
  cols.push_back(cfColumn("    Cod     ", "COD", "{|v, t| UPPER(v) = t}", "Y_HCODE", 1));
  cols.push_back(cfColumn("                   Denumire                  ", "LEFT(DENUMIRE, 45)",
                          "{|v, t| TRIM(t) $ UPPER(v)}", "Y_HNAME"));
  cols.push_back(typeColumn(kTypes));
  cols.push_back(cfColumn("    Valoare    ", shown, "{|v, t| TRIM(t) $ v}", "Y_HNUM"));
  screen->title = "Constante si functii";
  screen->columns = Value::array(std::move(cols));
  screen->firstItem = 1;
  ValueVector& items = screen->items;
  items.push_back(tables::currentRecordItem("Vizualizare ", [d] { tables::recordView(*d); }));
  items.push_back(tables::currentRecordItem("Modificare ", [d] { tables::recordEdit(*d); }));
  ValueVector adds;
  for (char t : std::string(kTypes)) {
    std::string type(1, t);
    adds.push_back(ui::newPCmd(Value::text(constantTypeName(type)),
                               menuBlock([d, type] { tables::recordAdd(*d, type); }), {}, {}));
  }
  items.push_back(ui::newBCmd(Value::text("Adaugare "), Value::array(std::move(adds)), {}, {}));
  items.push_back(tables::currentRecordItem("Stergere ", [d] { tables::recordDelete(*d); }));
  items.push_back(ui::newBCmd(Value::text("Listare selectiva "), menuBlock([d] { constantPrint(*d); }), {}, {}));
  items.push_back(ui::newBCmd(Value::text("Esc-revenire "),
                              nativeFn([](std::span<const Value>) { return Value::logical(false); }), {}, {}));
  return true;
}

void constantsOp(const Value& mode, const Value& sub) {
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kYDocutil, Value::text("cf"));
  const tables::TableDef* d = tables::findTableDef("cf");
  if (d) tables::tableOp(*d, mode, sub);
  forgetFieldPictures();
}

void RegisterConstantScreens() {
  rt::xpr::overrideFunction("CF_PRINT", [](rt::xpr::Args&) {
    const tables::TableDef* d = tables::findTableDef("cf");
    return Value::logical(d ? constantPrint(*d) : false);
  });
  rt::xpr::overrideFunction("OP_CF", [](rt::xpr::Args& a) {
    constantsOp(a[1], a[2]);
    return Value::logical(true);
  });
  rt::xpr::overrideFunction("CF_ADD", [](rt::xpr::Args& a) {
    const tables::TableDef* d = tables::findTableDef("cf");
    return Value::logical(d && tables::recordAdd(*d, a[2].isText() ? a[2].str() : "C"));
  });
}

}  // namespace app
