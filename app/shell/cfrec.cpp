/*
 * Evaluates the user's constants and interval functions and publishes them to the expression
 * language. A request pads its code, finds the cf record through lookup, and then, depending on
 * TIP, takes the value from that record or has walkIntervals offer the funi intervals to a rule
 * that accepts or rejects each one. Messages go through report, which fills the caller's variable
 * or shows them on screen. Apart from the table positions, the only state kept between calls is
 * the cached structure behind fieldPicture. RegisterConstants must have run before expressions can
 * call these names.
 */
#include "app/shell/cfrec.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "datafiles/datafiles.hpp"
#include "tables/dictrec.hpp"
#include "tables/tablemod.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/ymes.hpp"

namespace app {

using rt::xpr::Value;

using namespace tables::kit;

namespace {

namespace dbf = rt::dbf;
using rt::xpr::Args;
using rt::xpr::ValueVector;

// Codes are padded to this width before they are sought or compared, so the key for "AB" cannot
// also match the longer code "ABC".
constexpr size_t kCodeWidth = 12;

using rt::xpr::padRight;

// While a data-file field is calculated, every message of the constants
// names that field first.
std::string withContext(const std::string& text) {
  const std::string& code = datafiles::calculatedField();
  return code.empty() ? text : "Cimp " + code + ": " + text;
}

// The message goes to *error when the caller gave one, to the bottom line
// otherwise.
void report(std::string* error, const std::string& text) {
  const std::string message = withContext(text);
  if (error) {
    *error = message;
    return;
  }
  ui::showMessage(ui::kLevelError, message, Value());
}

// As above, with the caller's error variable passed by reference.
void report(Args& a, int errArg, const std::string& text) {
  // Without a variable to fill, the null pointer sends the text to the screen. Otherwise the other
  // overload adds the field context before the text is assigned.
  if (!a.isByRef(errArg)) return report(nullptr, text);
  std::string message;
  report(&message, text);
  a.assign(errArg, Value::text(message));
}

using Opened = OpenedAliases;


// Right-aligns the number so that keys of equal length sort as text in numeric order for limits
// that are not negative: 1250.5 becomes eight blanks followed by "1250.50".
std::string str15_2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%15.2f", v);
  return buf;
}

std::string cfKey(dbf::Table& t) { return padRight(t.fieldText("COD"), kCodeWidth); }
std::string funiKey(dbf::Table& t) { return cfKey(t) + str15_2(t.fieldNumber("ARGI")); }

// VF_CF / VF_FUNI: the record of key (or of a prefix of it) on the open
// table. The table's order and the work area come back; the record found
// stays current, else the previous one comes back.
bool lookup(const std::string& alias, const std::string& key, std::string (*keyOf)(dbf::Table&), Value* nbUpd) {
  *nbUpd = Value::number(0, 3, 0);
  AreaKeeper keep;
  dbf::Table* t = openTable(alias);
  if (!t) return false;
  // When the current record already carries the whole key there is no seek, and neither order nor
  // position changes. A prefix fails this equality and goes on to the seek.
  if (!t->eof() && !t->deleted() && keyOf(*t) == key) {
    *nbUpd = Value::number(t->fieldNumber("NB_UPD"), 3, 0);
    return true;
  }
  const int order = t->order();
  const std::uint32_t before = t->recNo();
  const bool soft = rt::xpr::settings().softSeek;
  if (t->orderCount() > 0) t->setOrder(1);
  t->seek(key, soft);
  bool found = t->found() && !t->eof();
  // A hard seek that reports a hit must stand on a live record whose key begins with the one
  // sought. Anything else is taken as a damaged index and ends the program.
  if (found && !soft && (keyOf(*t).rfind(key, 0) != 0 || t->deleted()))
    startup::Y_END(1, Value::text("Indecsii fisierului " + startup::slotInfo(startup::slotOf(alias)).user + " distrusi !"));
  // With soft seek on, a miss also keeps the new position, and the counter is read from there
  // although the answer is false.
  if (found || soft) {
    *nbUpd = Value::number(t->fieldNumber("NB_UPD"), 3, 0);
  } else {
    t->goTo(before);
  }
  t->setOrder(order);
  return found;
}

// VF_CF / VF_FUNI by name: the name answered is always empty.
Value lookupCall(Args& a, const std::string& alias, std::string (*keyOf)(dbf::Table&)) {
  Value nb;
  bool found = lookup(alias, a[1].isText() ? a[1].str() : "", keyOf, &nb);
  if (a.isByRef(2)) a.assign(2, Value::text(""));
  if (a.isByRef(3)) a.assign(3, nb);
  return Value::logical(found);
}

// Leaves cf on the record found, which is why the callers can read TIP and the value fields
// straight afterwards.
bool cfRecord(const std::string& code12) {
  Value nb;
  return lookup("cf", code12, cfKey, &nb);
}

// The language's own rounding, so that 12.345 to 2 decimals gives 12.35.
Value roundTo(const Value& v, int dec) { return rt::xpr::roundNumber(v.num(), dec); }

// One interval of a function: lower and upper limit, fixed amount, percentage.
struct Interval {
  // pro is in percent, so 16 means 16%. Whether lo and hi themselves belong to the interval is
  // decided by the rule that tests it.
  double lo, hi, fix, pro;
};

// Walks the intervals of code in ascending lower limit until take answers
// true; false with *err set when the code has none or none was taken. The
// work area and funi's order come back.
bool walkIntervals(const std::string& code, const std::function<bool(const Interval&)>& take, std::string* err) {
  AreaKeeper keep;
  dbf::Table* t = openTable("funi");
  const std::string code12 = padRight(code, kCodeWidth);
  if (!t) {
    *err = "cod functie eronat !";
    return false;
  }
  startup::areas().select("funi");
  const int order = t->order();
  // The walk depends on this order: it keeps the records of one code together and in ascending
  // ARGI, so the seek on the bare code lands on the lowest interval.
  if (t->orderCount() > 0) t->setOrder(1);
  t->seek(code12, false);
  bool ok = false;
  if (!t->found() || t->eof()) {
    *err = "cod functie eronat !";
  } else {
    // The skip also runs after the accepted interval, so funi ends up one record past it. Whatever
    // the caller needs must therefore be captured inside take.
    for (; !ok && !t->eof() && cfKey(*t) == code12; t->skip(1))
      ok = take({t->fieldNumber("ARGI"), t->fieldNumber("ARGS"), t->fieldNumber("CFIX"), t->fieldNumber("CPRO")});
    if (!ok) *err = "argument in afara limitelor !";
  }
  t->setOrder(order);
  return ok;
}

// The function's value at x by the rule of type: "F" half-open decimal
// intervals, "I" limits rounded to integers, any other the progressive rule.
bool dirCalc(const std::string& code, const std::string& type, double x, double* result, std::string* err) {
  *result = 0;
  return walkIntervals(
      code,
      [&](const Interval& i) {
        if (type.rfind("F", 0) == 0) {
          // The upper limit is left to the next interval: with 0 to 10 and 10 to 20, x = 10 fails
          // the first and is taken by the second.
          if (!(i.lo <= x && x < i.hi)) return false;
          *result = i.fix;
        } else if (type.rfind("I", 0) == 0) {
          // Only the limits are rounded, not x. Limits 0.6 and 5.4 become 1 and 5, both included,
          // so x = 5 matches and x = 5.5 does not.
          if (!(std::round(i.lo) <= x && x <= std::round(i.hi))) return false;
          *result = i.fix;
        } else {
          // Both limits count, so an x on a shared limit goes to the lower interval, which comes
          // first. With lo 1000, fix 100 and pro 20, x = 1500 gives 100 + 500 * 20 / 100 = 200.
          if (!(i.lo <= x && x <= i.hi)) return false;
          *result = i.fix + (x - i.lo) * i.pro / 100;
        }
        return true;
      },
      err);
}

// The gross amount whose difference to its progressive function's value is net.
bool invCalc(const std::string& code, double net, double* diff, double* gross, std::string* err) {
  *diff = *gross = 0;
  return walkIntervals(
      code,
      [&](const Interval& i) {
        double g = i.lo;
        // At 100% each unit above lo is wholly absorbed, so the net is lo - fix across the whole
        // interval and cannot be solved for the gross. Only an exact match counts, and lo is then
        // the answer.
        bool ok = net == i.lo - i.fix;
        if (i.pro != 100) {
          const double p = i.pro / 100;
          // Solves g - (fix + (g - lo) * p) = net for g, then rounds to a whole number before
          // testing the limits. With lo 1000, fix 100, pro 20 and net 1300, g = (1300 + 100 - 200)
          // / 0.8 = 1500 and the difference is 200.
          g = std::round((net + i.fix - i.lo * p) / (1 - p));
          ok = i.lo <= g && g <= i.hi;
        }
        if (ok) {
          *gross = g;
          *diff = g - net;
        }
        return ok;
      },
      err);
}

}  // namespace

Value constantValue(const Value& code, const Value& x, const Value& decimals, std::string* error) {
  if (!code.isText()) {
    report(error, "COFCT() - argument eronat !");
    return Value::number(0);
  }
  Opened tables({"cf", "funi"});
  const std::string code12 = padRight(code.str(), kCodeWidth);
  const std::string shown = trimRight(code12);
  if (!cfRecord(code12)) {
    report(error, "COFCT(), " + shown + " - constanta/functie inexistenta !");
    return Value::number(0);
  }
  dbf::Table& cf = *openTable("cf");
  const std::string type = cf.fieldText("TIP");
  Value result;
  if (type == "C") {
    // The number carries the decimals declared for the field in the table, which matter when the
    // caller asks for no rounding.
    const int pos = cf.fieldPos("VALOARE");
    result = Value::number(cf.fieldNumber("VALOARE"), pos > 0 ? cf.field(pos).dec : 0);
  } else if (type == "O" || type == "D") {
    result = Value::text(cf.fieldText("VALCOD"));
  } else {
    // Every type other than C, O and D arrives here as a function and needs a numeric x. Those
    // three ignore x.
    double v = 0;
    std::string err;
    if (!x.isNumber()) {
      report(error, "COFCT(), " + shown + " - apel eronat !");
      return Value::number(0);
    }
    if (!dirCalc(code12, type, x.num(), &v, &err)) {
      report(error, "COFCT(), " + shown + " - " + err);
      return Value::number(0);
    }
    result = Value::number(v);
  }
  if (decimals.isNumber() && result.isNumber()) {
    const int dec = rt::xpr::toInt(decimals.num());
    result = roundTo(result, dec);
  }
  return result;
}

Value dictionaryConstant(const Value& code, Value* name, std::string* error) {
  if (!code.isText()) {
    report(error, "CoDict() - argument eronat !");
    return Value();
  }
  Opened tables({"cf", "dict"});
  const std::string code12 = padRight(code.str(), kCodeWidth);
  const std::string shown = trimRight(code12);
  if (!cfRecord(code12)) {
    report(error, "CoDict(), " + shown + " - constanta/functie inexistenta !");
    return Value();
  }
  dbf::Table& cf = *openTable("cf");
  // Leaves before *name is emptied, so a constant of another type does not touch the caller's
  // name.
  if (cf.fieldText("TIP") != "D") return Value();
  const std::string valcod = cf.fieldText("VALCOD");
  if (name) *name = Value::text("");
  Value den, nb;
  // The bare rubric code is looked up first, for the sake of its LUNG. If that fails, the value
  // goes back as stored, without padding to the rubric's length.
  if (!openTable("dict") || !tables::dictLookup(code12, &den, &nb)) {
    report(error, "CoDict(), " + shown + " - Rubrica inexistenta !");
    return Value::text(valcod);
  }
  // dict is open here, so the lookup left it on the rubric's first term.
  dbf::Table& dict = *openTable("dict");
  const int lungPos = dict.fieldPos("LUNG");
  const size_t lung = lungPos > 0 ? static_cast<size_t>(std::max(0.0, dict.getNumber(lungPos))) : 0;
  // The width is never below the trimmed value, so a term longer than its rubric is not cut: with
  // LUNG 4, "A1" gets two blanks and "ABCDE" stays at five characters.
  const std::string term = padRight(valcod, std::max(lung, trimRight(valcod).size()));
  if (tables::dictLookup(code12 + term, &den, &nb)) {
    if (name) *name = den;
  } else {
    report(error, "CoDict(), " + term + " - Termen inexistent !");
  }
  return Value::text(term);
}

namespace {

Value cofct(Args& a) {
  std::string error;
  const bool toVariable = a.isByRef(4);
  Value v = constantValue(a[1], a[2], a[3], toVariable ? &error : nullptr);
  // The variable is written only on a fault, so a caller who tests it has to clear it before the
  // call.
  if (toVariable && !error.empty()) a.assign(4, Value::text(error));
  return v;
}

Value codict(Args& a) {
  std::string error;
  // Starts from the caller's own value, so the assignment below hands it back unchanged when
  // dictionaryConstant does not set a name.
  Value name = a[2];
  Value term = dictionaryConstant(a[1], &name, a.isByRef(3) ? &error : nullptr);
  if (a.isByRef(2)) a.assign(2, name);
  if (!error.empty()) a.assign(3, Value::text(error));
  return term;
}

// The structure of one catalogue slot's table, read once per slot.
struct PictureCache {
  // 0 means that no structure is held. It is set only after a table was read, so a failed open is
  // tried again at the next call.
  int slot = 0;
  std::map<std::string, std::pair<int, int>> fields;  // name -> width, decimals
};
PictureCache& pictureCache() {
  static PictureCache c;
  return c;
}

Value picture(Args& a) {
  if (a.count() == 0) {
    forgetFieldPictures();
    return Value();
  }
  return Value::text(fieldPicture(a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 0, a[2].isText() ? a[2].str() : "",
                                  a[3].isText() && a[3].str().rfind("I", 0) == 0));
}

}  // namespace

void forgetFieldPictures() { pictureCache() = PictureCache{}; }

std::string fieldPicture(int slot, const std::string& fieldName, bool integer) {
  PictureCache& c = pictureCache();
  const startup::SlotInfo info = startup::slotInfo(slot);
  if (slot != c.slot) {
    c = PictureCache{};
    std::unique_ptr<dbf::Table> t;
    dbf::OpenOptions o;
    o.readOnly = true;
    if (info.defined && dbf::Table::Open(info.name + ".DBF", o, &t).ok()) {
      for (int i = 1; i <= t->fieldCount(); ++i) c.fields[t->field(i).name] = {t->field(i).len, t->field(i).dec};
      (void)t->close();
      c.slot = slot;
    }
  }
  const std::string field = trimBoth(fieldName);
  std::string upper = field;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
  auto it = c.fields.find(upper);
  if (it == c.fields.end())
    startup::Y_END(1, Value::text("structura in " + info.user + ", cimpul " + field + " lipseste !"));
  const int width = it->second.first, dec = it->second.second;
  // The declared width includes the decimal point, hence the extra 1: width 10 with 2 decimals
  // gives seven nines, "9999999.99", or "9999999" for an integer.
  const std::string nines(static_cast<size_t>(std::max(width - dec - 1, 0)), '9');
  if (integer) return nines;
  return nines + "." + std::string(static_cast<size_t>(dec), '9');
}

std::string constantTypeName(const std::string& type) {
  if (type == "C") return "Constanta";
  if (type == "D") return "Cod pe baza de dictionar";
  if (type == "O") return "Cod";
  if (type == "F") return "Functie cu cota fixa pe intervale zecimale";
  if (type == "I") return "Functie cu cota fixa pe intervale intregi";
  if (type == "P") return "Functie cu cota progresiva";
  return "";
}

void RegisterConstants() {
  rt::xpr::registerFunction("COFCT", cofct);
  rt::xpr::registerFunction("CODICT", codict);
  rt::xpr::registerFunction("FUNI_DIRCALC", [](Args& a) {
    double v = 0;
    std::string err;
    bool ok = false;
    if (!a[3].isNumber()) {
      err = "apel eronat !";
    } else {
      Opened tables({"funi"});
      ok = dirCalc(a[1].isText() ? a[1].str() : "", a[2].isText() ? a[2].str() : "", a[3].num(), &v, &err);
    }
    // The result variable is assigned on failure too and then holds 0, so callers must go by the
    // logical answer.
    if (a.isByRef(4)) a.assign(4, Value::number(v));
    if (!ok) report(a, 5, err);
    return Value::logical(ok);
  });
  rt::xpr::registerFunction("FUNI_INVCALC", [](Args& a) {
    double diff = 0, gross = 0;
    std::string err;
    bool ok = false;
    if (!a[1].isText() || !a[2].isNumber()) {
      err = "apel eronat !";
    } else {
      Opened tables({"funi"});
      ok = invCalc(a[1].str(), a[2].num(), &diff, &gross, &err);
    }
    if (a.isByRef(3)) a.assign(3, Value::number(diff));
    if (a.isByRef(4)) a.assign(4, Value::number(gross));
    if (!ok) report(a, 5, err);
    return Value::logical(ok);
  });
  rt::xpr::overrideFunction("VF_CF", [](Args& a) { return lookupCall(a, "cf", cfKey); });
  rt::xpr::overrideFunction("VF_FUNI", [](Args& a) { return lookupCall(a, "funi", funiKey); });
  rt::xpr::registerFunction("CF_NUME", [](Args& a) { return Value::text(constantTypeName(a[1].isText() ? a[1].str() : "")); });
  rt::xpr::registerFunction("CF_FUNI_PICT", picture);
}

}  // namespace app
