#include "app/formula/hlpcont.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "app/formula/contop.hpp"
#include "tables/tablemod.hpp"
#include "entry/fscroll.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/transform.hpp"
#include "startup/startup.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/screen.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "app/formula/varnames.hpp"

namespace app {

using rt::xpr::Value;

using namespace tables::kit;

namespace {

namespace dbf = rt::dbf;
namespace key = rt::term::key;
using rt::xpr::ValueVector;

constexpr const char* kAmountPicture = "999999999999.99";
constexpr int kAltV = key::altLetter('V');

dbf::Table* contTable() { return startup::areas().byAlias("cont"); }

std::string argText(std::span<const Value> a, std::size_t i) {
  return a.size() > i && a[i].isText() ? a[i].str() : "";
}

// The filter tests of the columns: the value begins with the typed text, or
// the typed text occurs in the value (upper-cased first for the title).
Value beginsWith() {
  return nativeFn([](std::span<const Value> a) {
    return Value::logical(argText(a, 0).rfind(argText(a, 1), 0) == 0);
  });
}
Value contains(bool upperValue) {
  return nativeFn([upperValue](std::span<const Value> a) {
    std::string v = argText(a, 0);
    return Value::logical((upperValue ? rt::xpr::upperAscii(v) : v).find(argText(a, 1)) != std::string::npos);
  });
}

Value fieldValue(const char* field) {
  return nativeFn([field](std::span<const Value>) {
    dbf::Table* t = contTable();
    return Value::text(t && !t->eof() ? t->fieldText(field) : "");
  });
}

bool isOpen(dbf::Table& t) {
  const int pos = t.fieldPos("DESCH");
  return pos > 0 && !t.eof() && t.getLogical(pos);
}

Value functionList() {
  auto line = [](const char* label, const char* value, char shortcut) {
    return Value::array({Value::text(label), Value::text(value), {}, Value::text(std::string(1, shortcut))});
  };
  return Value::array({line(" A  - cont de activ", "A", 'a'), line(" P  - cont de pasiv", "P", 'p'),
                       line(" B  - cont bifunctional", "B", 'b'), line("\" \" - cont nedefinit (grup)", " ", ' ')});
}

Value chartColumns() {
  std::string titleHeading(50, ' ');
  titleHeading.replace(20, 10, "Titlu cont");
  Value codeHelp = rt::xpr::compileBlock("{|c| Y_HCODE(c)}");
  Value cont = entry::newFColumn(Value::text("   Cont    "), fieldValue("CONT"), Value::text(X_CONTPICTURE()),
                                 Value::text("C"), beginsWith(), Value::text(""), Value::number(1), codeHelp, {});
  Value um = entry::newFColumn(Value::text("UM "), fieldValue("UM"), Value::text(""), Value::text(""), beginsWith(),
                               Value::text(""), {}, codeHelp, {});
  Value title = entry::newFColumn(Value::text(titleHeading), fieldValue("TITLU"), Value::text(""), Value::text(""),
                                  contains(true), Value::text(""), {}, rt::xpr::compileBlock("{|c| Y_HNAME(c)}"), {});
  Value function = entry::newFColumn(Value::text("Fct"), fieldValue("FUNCTIA"), Value::text(""), Value::text(""),
                                     contains(false), Value::text(""), {}, nativeFn([](std::span<const Value> a) {
                                       return Value::logical(entry::pickChoice({}, {}, a.empty() ? Value() : a[0],
                                                                               Value::text("FUNCTIA CONTULUI"),
                                                                               functionList()) != 0);
                                     }),
                                     {});
  // Only open accounts show at first.
  Value open = entry::newFColumn(
      Value::text("D"), nativeFn([](std::span<const Value>) {
        dbf::Table* t = contTable();
        return Value::text(t && isOpen(*t) ? "D" : "N");
      }),
      Value::text(""), Value::text(""), beginsWith(), Value::text("D"), {}, nativeFn([](std::span<const Value> a) {
        return Value::logical(entry::pickYesNo({}, {}, a.empty() ? Value() : a[0], Value::text("Cont deschis ?")));
      }),
      {});
  return Value::array({cont, um, title, function, open});
}

// ---------------------------------------------------------------- balance page

// The situation in force: its unit factor (1 when it has none or when the
// expression is not a well-formed number) and its unit name.
struct Scale {
  double factor = 1;
  std::string unitName;
};
Scale situationScale() {
  Scale s;
  dbf::Table* sitb = startup::areas().byAlias("sitb");
  if (!sitb || sitb->eof()) return s;
  s.unitName = trimBoth(sitb->fieldText("UM_DEN"));
  const std::string text = trimBoth(sitb->fieldText("UM_FCT"));
  // The type probe runs nothing that has effects and calls no error handler.
  if (!text.empty() && rt::xpr::typeOfText(text) == "N") {
    try {
      Value v = rt::xpr::evaluateText(text);
      if (v.isNumber()) s.factor = v.num();
    } catch (...) {
      s.factor = 1;
    }
  }
  return s;
}

bool usableForPage(dbf::Table& t) {
  const std::string function = t.fieldText("FUNCTIA");
  return isOpen(t) && (function == "A" || function == "P" || function == "B");
}

std::string amount(double v) { return rt::xpr::transform(Value::number(v), kAmountPicture); }

// The page of cont's current account: the window, opened and left open.
Value balanceWindow(dbf::Table& cont, const Scale& scale) {
  const std::string account = cont.fieldText("CONT");
  const std::string unit = cont.fieldText("UM");
  const std::string unitKey = trimRight(unit);
  auto value = [&](AccountFunction f) { return AccountValue(f, account, unitKey); };
  using F = AccountFunction;
  const double sid = value(F::kSid), sic = value(F::kSic), rpd = value(F::kRpd), rpc = value(F::kRpc);
  const double spd = value(F::kSpd), spc = value(F::kSpc), rdb = value(F::kRdb), rcr = value(F::kRcr);
  const double rfd = value(F::kRfd), rfc = value(F::kRfc), sfd = value(F::kSfd), sfc = value(F::kSfc);
  const bool quantity = !unitKey.empty();
  // The current turnover's wording follows the trial-balance record of the
  // account, where the lookups left cbal; the chart's unit otherwise.
  bool currentQuantity = quantity;
  if (dbf::Table* cbal = startup::areas().byAlias("cbal"); cbal && !cbal->eof() && cbal->recNo() > 0 &&
                                                           trimRight(cbal->fieldText("CONT")) == trimRight(account))
    currentQuantity = !trimRight(cbal->fieldText("UM")).empty();
  const std::string moves = quantity ? "- miscari" : "- rulaj  ";
  const std::string total = std::string("- total ") + (quantity ? "miscari" : "sume   ");
  const std::string stock = std::string("- ") + (quantity ? "stoc" : "sold");
  const double f = scale.factor;

  ValueVector items{formSay(1, 3, "Cont: " + account + " --> " + cont.fieldText("TITLU")),
                    formSay(2, 3, "Um:   " + unit), formSay(3, 3, "Functia: " + cont.fieldText("FUNCTIA")),
                    formSay(4, 30, quantity ? "Intrat" : "Debit"), formSay(4, 51, quantity ? "Iesit" : "Credit"),
                    formSay(5, 30, std::string(15, '-')), formSay(5, 51, std::string(15, '-'))};
  auto line = [&](int row, const std::string& text, double debit, double credit) {
    items.push_back(formSay(row, 9, text));
    items.push_back(formSay(row, 30, amount(debit * f)));
    items.push_back(formSay(row, 51, amount(credit * f)));
  };
  line(6, std::string(quantity ? "Stoc" : "Sold") + " inceput an:", sid, sic);
  items.push_back(formSay(7, 9, "Date precedente:"));
  line(8, moves, rpd, rpc);
  line(9, total, sid + rpd, sic + rpc);
  line(10, stock, spd, spc);
  line(12, currentQuantity ? "Miscari curente:" : "Rulaj curent:   ", rdb, rcr);
  items.push_back(formSay(14, 9, "Date finale:"));
  line(15, moves, rfd, rfc);
  line(16, total, sid + rfd, sic + rfc);
  line(17, stock, sfd, sfc);
  auto& con = rt::term::console();
  Value form = formWindow(1, con.maxRow() - 1, "CONT BALANTA", std::move(items));
  ui::begWindow(form, {});
  return form;
}

// Shows the page and waits for a key; returns it. The unit name goes to the
// right end of the page's top border, in the title colour, left of the
// close box: the screen's top line is the status line, which it would
// overwrite (the window gives the border back when it closes).
int showPage(dbf::Table& cont, const Scale& scale) {
  auto& con = rt::term::console();
  Value form = balanceWindow(cont, scale);
  constexpr int kCloseBoxWidth = 4;  // " X ┐" at the border's right end
  const int room = std::max(0, con.maxCol() - kCloseBoxWidth - 2);
  const std::string unit = scale.unitName.substr(0, static_cast<std::size_t>(room));
  if (!unit.empty()) {
    const int left = con.maxCol() - kCloseBoxWidth - static_cast<int>(unit.size()) - 1;
    con.writeText(1, left, " " + unit + " ", ui::slotAttr(ui::kSlotTitle));
  }
  ui::showMessage(ui::kLevelHelp, "PgDn,PgUp - pagina urmatoare/precedenta, ESC - revenire", Value::number(0));
  const int k = con.lastKey();
  ui::endWindow(form, {});
  return k;
}

// The help's browse when it browses cont, else NIL.
Value chartBrowse() {
  rt::xpr::VarCell cell = rt::xpr::findVariable(vars::kXWfile);
  if (!cell || !entry::isFileWindow(*cell)) return {};
  dbf::Table* t = entry::tableOf(*cell);
  return t && t == contTable() ? *cell : Value();
}

// One record on (step +1) or back (-1): through the browse (its highlighted
// line follows, kept between the first data line and the line above the
// last) or on the table itself. False at the first or last record.
bool stepAccount(const Value& w, dbf::Table& t, int step) {
  if (w.isArray()) {
    if (entry::yfSkip(step, w, entry::Mode::kSelect) == 0) return false;
    Value& row = ui::el(ui::el(w, ui::kWParams), entry::kPRow);
    const int current = rt::xpr::toInt(row.isNumber() ? row.num() : 1);
    const int lines = rt::xpr::toInt(ui::elNum(ui::el(w, ui::kWWork), entry::kKDataLines));
    row = Value::number(step < 0 ? std::max(1, current - 1) : std::min(current + 1, std::max(1, lines - 1)));
    return true;
  }
  const std::uint32_t from = t.recNo();
  t.skip(step);
  if (t.eof() || t.bof()) {
    t.goTo(from);
    return false;
  }
  return true;
}

}  // namespace

std::string X_CONTPICTURE() { return std::string(11, '!'); }

void VIEW_CONT() {
  dbf::Table* cont = contTable();
  if (!cont || cont->eof() || !usableForPage(*cont)) {
    ui::beepKey();
    return;
  }
  AreaKeeper keep;
  const Value w = chartBrowse();
  const Scale scale = situationScale();
  const bool previousMode = AccountMessageMode();
  SetAccountMessageMode(true);
  for (;;) {
    const int k = showPage(*cont, scale);
    if (k != key::kPgUp && k != key::kPgDn) break;
    const int step = k == key::kPgUp ? -1 : 1;
    bool moved = false;
    while (stepAccount(w, *cont, step)) {
      if (usableForPage(*cont)) {
        moved = true;
        break;
      }
    }
    if (!moved) break;
  }
  SetAccountMessageMode(previousMode);
  if (w.isArray()) entry::yfRefrPos(w, cont->recNo(), entry::Mode::kSelect);
}

bool HLP_CONT(int top, int left, int bottom, const Value& pathText) {
  dbf::Table* cont = contTable();
  if (!cont) {
    ui::beepKey();
    return false;
  }
  AreaKeeper keep;
  const std::uint32_t record = cont->recNo();
  const int order = cont->order();
  rt::xpr::PrivateScope scope;
  const std::string title =
      pathText.isText() ? "Planul de conturi din: " + pathText.str() : std::string("Planul de conturi");
  Value w = entry::newFileWindow(Value::text("O"), Value::number(top), Value::number(left), Value::number(bottom), {},
                                 Value::text(title), Value::text("HELP"), chartColumns(),
                                 Value::array({Value::text("cont"), Value::number(1), Value::number(4), {}}));
  scope.declare(vars::kXWfile, w);
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEsc), Value::text("Esc        - Revenire fara selectie"),
                               nativeFn([](std::span<const Value>) { return Value::logical(false); })));
  Value view = nativeFn([](std::span<const Value>) {
    VIEW_CONT();
    return Value();
  });
  ui::setKeyInTable(ui::el(w, ui::kWFuncKeys),
                    ui::newKey(Value::number(kAltV), Value::text("Alt V      - Vizualizare cont"), view));
  // The module's own operations menu: its one line shows the balance page
  // once the menu has closed.
  ui::setKeyInTable(ui::el(w, ui::kWFuncKeys),
                    ui::newKey(Value::number(key::kF10), Value::text("F 10       - Operatii/ cont"),
                               nativeFn([view](std::span<const Value>) {
                                 runPullDown(4, Value::number(54), {}, "Operatii/ cont", "MENU",
                                             {ui::newPCmd(Value::text("Vizualizare    Alt V"), view, {},
                                                          Value::number(kAltV))},
                                             "Enter      - Revenire cu selectie");
                                 return Value();
                               })));
  ui::popupWindow(w, {});
  if (cont->orderCount() >= order) cont->setOrder(order);
  cont->goTo(record);
  return false;
}

namespace {

using rt::xpr::Args;

int intArg(const Value& v, int fallback) { return v.isNumber() ? rt::xpr::toInt(v.num()) : fallback; }

Value fnHlpCont(Args& a) {
  auto& con = rt::term::console();
  return Value::logical(HLP_CONT(intArg(a[1], 3), intArg(a[2], 2), intArg(a[3], con.maxRow() - 3), a[4]));
}
Value fnViewCont(Args&) {
  VIEW_CONT();
  return {};
}
Value fnPicture(Args&) { return Value::text(X_CONTPICTURE()); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"HLP_CONT", fnHlpCont}, {"VIEW_CONT", fnViewCont}, {"X_CONTPICTURE", fnPicture}};

}  // namespace

void RegisterChartHelp() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace app
