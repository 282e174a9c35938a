// The small helpers stored formulas call (module SALSUTIL): a field shown in
// its picture, index key values, keyed lookups and the duplicate check,
// years and months between two dates, the one-field dialog and the help
// menu of formula editing.
#include <cstdlib>
#include <functional>

#include "datafiles/datafiles_int.hpp"
#include "datafiles/salsfn.hpp"
#include "datafiles/xinfo.hpp"
#include "definitions/deflists.hpp"
#include "definitions/fieldexpr.hpp"
#include "editors/ymemo.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/progmain.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/tablemod.hpp"
#include "ui/menu.hpp"

namespace vars = rt::xpr::vars;

namespace datafiles {

using namespace tables::kit;
using rt::xpr::Args;
namespace dbf = rt::dbf;
using namespace definitions;

bool yearsAndMonths(std::int32_t end, std::int32_t start, int* years, double* months) {
  *years = 0;
  *months = 0;
  if (end == rt::xpr::kEmptyDate || start == rt::xpr::kEmptyDate || end < start) return false;
  const rt::xpr::CivilDate e = rt::xpr::civilFromJulian(end), s = rt::xpr::civilFromJulian(start);
  const double eDays = rt::xpr::daysInMonth(e.year, e.month), sDays = rt::xpr::daysInMonth(s.year, s.month);
  const double f = e.day / eDays + (sDays - s.day) / sDays;
  double m = e.month - (s.month + 1) + f;
  int y = e.year - s.year;
  if (e.month < s.month + 1) {
    m += 12;
    --y;
  }
  // The borrow above is taken in the start's own month too, where a whole
  // month elapsed would read as 12 months of the year before.
  if (m >= 12) {
    m -= 12;
    ++y;
  }
  *years = y;
  *months = m;
  return true;
}

namespace {

std::string argText(Args& a, int n) { return a[n].isText() ? a[n].str() : std::string(); }

// SAL_IFLD: the field in its entry picture, as an expression text.
Value fnIfld(Args& a) {
  const std::string code = rt::xpr::trimBoth(argText(a, 1));
  Value list = currentFields();
  if (list.isArray())
    for (const Value& row : *list.arr())
      if (!code.empty() && fdCode(row) == code)
        return Value::text("TRANSFORM(" + fieldColumn(code) + ",'" + fieldPicture(row, "3", fdNum(row, kFdWidth)) +
                           "')");
  return Value::text("\"\"");
}

// INDVAL: the key of an index order for the current record.
Value fnIndVal(Args& a) {
  dbf::Table* t = dbf::tableOfArea();
  const int order = a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 0;
  if (!t || order < 1 || order > t->orderCount() || !t->index(order)) return {};
  return rt::xpr::evaluateText(t->index(order)->keyText());
}

// SAL_VFCODE: the keyed lookup with its check given as a text.
Value fnVfCode(Args& a) {
  Value check;
  if (a[2].isText() && !rt::xpr::trimBoth(a[2].str()).empty()) check = rt::xpr::compileAsBlock(a[2].str());
  const int order = a[3].isNumber() ? rt::xpr::toInt(a[3].num()) : 1;
  return Value::logical(startup::Y_VFCODE(
      a[1],
      [&check] {
        if (!check.isBlock()) return true;
        Value r = rt::xpr::evalBlock(check);
        return r.isLogical() && r.logical();
      },
      order));
}

// SAL_CHDUBLA: whether the key is taken by another record in the order.
bool isDuplicate(const Value& keyV, int order, const std::string& alias, const std::string& operation) {
  AreaKeeper keep;
  if (!alias.empty()) {
    dbf::Table* other = openTable(lowerCode(alias));
    if (!other) return false;
    startup::areas().select(startup::slotOf(lowerCode(alias)));
  }
  dbf::Table* t = dbf::tableOfArea();
  if (!t || order < 1 || order > t->orderCount()) return false;
  const std::string key = dbf::seekKeyOf(*t, keyV);
  const std::uint32_t worked = t->recNo();
  const int was = t->order();
  t->setOrder(order);
  t->seek(key, false);
  bool duplicate = false;
  if (t->found()) {
    if (operation == "A" || t->recNo() != worked) {
      duplicate = true;
    } else {
      t->skip(1);
      std::string k;
      duplicate = !t->eof() && !t->deleted() && t->currentKey(order, &k).ok() && k.rfind(key, 0) == 0;
    }
  }
  t->setOrder(was);
  t->goTo(worked);
  return duplicate;
}

Value fnChDubla(Args& a) {
  std::string op = argText(a, 4);
  if (!a[4].isText()) {
    auto v = rt::xpr::findVariable(vars::kXOper);
    op = v && v->isText() ? v->str() : "";
  }
  return Value::logical(
      isDuplicate(a[1], a[2].isNumber() ? rt::xpr::toInt(a[2].num()) : 1, rt::xpr::trimBoth(argText(a, 3)), op));
}

Value fnDifDateYm(Args& a) {
  int years = 0;
  double months = 0;
  const bool ok = a[1].isDate() && a[2].isDate() && yearsAndMonths(a[1].julian(), a[2].julian(), &years, &months);
  a.assign(3, Value::number(years));
  a.assign(4, Value::number(months));
  return Value::logical(ok);
}

Value fnAllDigit(Args& a) {
  for (char c : argText(a, 1))
    if (c < '0' || c > '9') return Value::logical(false);
  return Value::logical(true);
}

Value fnUt(Args&) {
  const char* s = std::getenv("SECTIA");
  return Value::text(s ? s : "");
}

Value fnNumePer(Args& a) {
  rt::xpr::assignVariable(vars::kNumeperioada, a[1]);
  startup::drawProgramStatusLine();
  return Value::logical(true);
}

// SAL_GPARAM: the one-field dialog of a formula; the value right-trimmed.
Value fnGParam(Args& a) {
  Value value = a[1].isText() ? a[1] : Value::text(std::string(50, ' '));
  const Value picture = Value::text(value.str().size() > 50 ? "@S50" : "@X");
  const bool ok = entry::getParam(value, a[2], a[3], a[4], a[5], picture, {}, {}, {"sal_GParam", "SPARAM"});
  if (ok) a.assign(1, Value::text(rt::xpr::trimRight(value.isText() ? value.str() : std::string())));
  return Value::logical(ok);
}

Value pcmd(const std::string& caption, std::function<void()> fn) {
  return ui::newPCmd(Value::text(caption), nativeFn([fn](std::span<const Value>) {
                       fn();
                       return Value::logical(true);
                     }),
                     {}, {});
}

// Runs a pick list with the tables it needs open for the time it runs.
void pickWith(const std::vector<std::string>& aliases, const std::function<void()>& pick) {
  OpenedAliases open(aliases);
  if (open.ok()) pick();
}

Value fnFormule(Args& a) {
  formulaHelp(a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 3, a[2].isNumber() ? rt::xpr::toInt(a[2].num()) : 3,
              argText(a, 3));
  return Value::logical(true);
}

Value fnTrue(Args&) { return Value::logical(true); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"SAL_IFLD", fnIfld},
    {"INDVAL", fnIndVal},
    {"SAL_VFCODE", fnVfCode},
    {"SAL_CHDUBLA", fnChDubla},
    {"DIFDATEYM", fnDifDateYm},
    {"X_ISALLDIGIT", fnAllDigit},
    {"UT", fnUt},
    {"SCH_NUMEPER", fnNumePer},
    {"SAL_GPARAM", fnGParam},
    {"HLP_FORMULE", fnFormule},
    {"_", fnTrue},
};

}  // namespace

// HLP_FORMULE: the help menu of formula editing, one item per kind letter.
void formulaHelp(int row, int col, const std::string& kinds) {
  ValueVector lines;
  for (char k : kinds) {
    switch (k) {
      case 'n': {
        const int slot = startup::slotOf("n8");
        if (slot <= 0) break;
        lines.push_back(pcmd(startup::slotInfo(slot).user, [] {
          pickWith({"n8"}, [] { termPickList(Value::number(6), Value::number(3), Value::number(21), Value()); });
        }));
        break;
      }
      case 'c':
        lines.push_back(pcmd("Cimpuri", [all = kinds.find('t') != std::string::npos] {
          pickWith({"cmps"}, [all] {
            definitions::fieldPickList(Value::number(6), Value::number(15), Value::number(21), Value(),
                                       all ? "" : currentFileCode());
          });
        }));
        break;
      case 'f':
        // The user's constants are a module of the main program: where it is
        // not there (the utility), an item that opens nothing is not offered.
        if (!rt::xpr::hasFunction("HLP_CF")) break;
        lines.push_back(pcmd("Constante/functii - utilizator", [] {
          pickWith({"cf", "funi"}, [] {
            rt::xpr::callFunctionOr("HLP_CF", ValueVector{Value::number(6), Value::number(5), Value(), Value()},
                                    Value());
          });
        }));
        break;
      case 'p':
        if (startup::slotOf("cont") <= 0) break;
        lines.push_back(pcmd("Plan de cont", [] {
          OpenedAliases open({"cont"});
          const bool accepted = localHook("YDASKVER");
          if (open.ok() && accepted)
            rt::xpr::callFunctionOr("HLP_CONT", ValueVector{Value::number(6), Value::number(3), Value(), Value()},
                                    Value());
        }));
        break;
      case 'a':
        lines.push_back(pcmd(std::string(18, ' ') + "- predefinite", [] {
          const int slot = startup::slotOf("cmps");
          const std::string dir = slot > 0 ? startup::slotInfo(slot).dir : std::string();
          editors::viewFile(dir + "FORMULE.HLP", Value::text("Constante/functii predefinite (FORMULE.HLP)"), 254, 60,
                            "");
        }));
        break;
      default:
        break;
    }
  }
  AreaKeeper keep;
  runPullDown(row, Value::number(col), {}, "Ajutor formule", "HELP", lines, "Enter       - Executare operatie");
}

void RegisterSalsUtil() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace datafiles
