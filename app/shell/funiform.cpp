/*
 * Keeps the intervals of a stepwise function: a browse of the funi rows of the function in CF_COD,
 * the form for one interval, and a window that tries the function on a typed argument. Keys and
 * menu lines of the browse go through one dispatcher, which selects funi, runs the record
 * operation and then redraws the browse. The hooks give those operations their keys, form,
 * starting values and log calls. A new interval starts from the last stored one, and a shared flag
 * set when the form is read decides whether adding goes on. The function type decides whether a
 * percentage takes part.
 */
#include "app/shell/funiform.hpp"

#include <algorithm>
#include <cmath>

#include "app/shell/cfrec.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/startup.hpp"
#include "startup/ylogop.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/menu.hpp"
#include "ui/ykeys.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"
#include "app/formula/varnames.hpp"

namespace app {

using rt::xpr::Value;

using namespace tables::kit;

namespace {

namespace dbf = rt::dbf;
namespace key = rt::term::key;
using rt::xpr::ValueVector;

// Codes are brought to this width before they are compared or built into a key, so trailing blanks
// make no difference.
constexpr size_t kCodeWidth = 12;
constexpr int kColumnWidth = 15;

using rt::xpr::padRight;

std::string functionType() { return trimBoth(recordText("CF_TIP")); }
std::string functionCode() { return padRight(recordText("CF_COD"), kCodeWidth); }

// A variable that holds no number counts as 0, so it passes the sign check and still gives a
// well-formed key.
double numberVar(const std::string& name) {
  Value v = recordVar(name);
  return v.isNumber() ? v.num() : 0;
}

// The picture of a numeric field of funi; integers for the limits of an "I" function.
std::string picture(const char* field, bool integer) { return fieldPicture(startup::slotOf("funi"), field, integer); }

// A browse column of a number shown with its picture, right-aligned in 15.
Value numberColumn(const std::string& heading, const char* field, bool integer) {
  // The picture is pasted between single quotes into the source of the block, so it must not
  // contain a single quote itself. The cell is therefore text, and the search block turns it back
  // into a number with VAL.
  const std::string pic = picture(field, integer);
  const std::string expr = "PADL(TRANSFORM(" + std::string(field) + ", '" + pic + "'), " + std::to_string(kColumnWidth) + ")";
  return entry::newFColumn(Value::text(heading), rt::xpr::compileBlock("{|| " + expr + "}"), Value::text(""),
                           Value::text(""), rt::xpr::compileBlock("{|v, t| Y_FNUM(VAL(v), t)}"), Value::text(""), {},
                           rt::xpr::compileBlock("{|c| Y_HNUM(c)}"), {});
}

// The array test stands before the element access, so an empty Value in place of a window simply
// gives false. An open table is not enough: the browse must also show at least one data line.
bool hasCurrentRow(const Value& w) {
  dbf::Table* t = openTable("funi");
  return t && !t->eof() && w.isArray() && ui::elNum(ui::el(w, ui::kWWork), entry::kKDataLines) > 0;
}

// The last interval of the function, in ascending lower limit.
std::optional<Interval> lastInterval(const std::string& code) {
  // Walks all rows of the code under order 1 and keeps the latest one seen. This relies on that
  // order holding the rows of one code together; a code without rows never enters the loop and
  // gives nullopt.
  dbf::Table* t = openTable("funi");
  if (!t) return std::nullopt;
  AreaKeeper keep;
  // Position and order are noted before the order changes and the seek moves the table, because a
  // browse may be standing on this same table.
  const std::uint32_t pos = t->recNo();
  const int order = t->order();
  if (t->orderCount() > 0) t->setOrder(1);
  t->seek(code, false);
  std::optional<Interval> last;
  for (; !t->eof() && padRight(t->fieldText("COD"), kCodeWidth) == code; t->skip(1)) {
    // Rows marked as deleted can still turn up in the walk; one of them must not become the base
    // for the next interval.
    if (t->deleted()) continue;
    last = Interval{t->getNumber(t->fieldPos("ARGI")), t->getNumber(t->fieldPos("ARGS")),
                    t->getNumber(t->fieldPos("CFIX")), t->getNumber(t->fieldPos("CPRO"))};
  }
  t->setOrder(order);
  t->goTo(pos);
  return last;
}

// Written by the read hook, tested by addIntervals after each add. It is the only way the outcome
// of the form reaches that loop.
bool lastAccepted = false;

// ---------------------------------------------------------------- the interval form
std::string notNegative(const char* var) { return numberVar(var) < 0 ? "Numarul trebuie sa fie pozitiv !" : ""; }
// The block keeps the bare pointer, so the name passed must outlive the form; the callers pass
// string literals. Zero is accepted, since a first interval may begin there.
Value nonNegativeValid(const char* var) {
  return nativeFn([var](std::span<const Value>) { return Value::logical(refuse(notNegative(var))); });
}

void proposeFixedAmount();

// F1 on the fixed amount: the function's value at the lower limit from the
// intervals already stored, typed into the field when accepted.
Value fixedAmountHelp() {
  return nativeFn([](std::span<const Value>) {
    proposeFixedAmount();
    return Value();
  });
}

Value intervalForm(const std::string&) {
  const std::string oper = currentOperation();
  const std::string type = functionType();
  // Any type other than F and I, an empty one included, is treated as progressive and gets the
  // percentage field, the help on the fixed amount and the longer formula.
  const bool progressive = type != "F" && type != "I";
  // Fields can be typed into only while adding or editing; for every other operation the same form
  // just displays.
  const int status = oper == "A" || oper == "E" ? entry::kStatusValid : entry::kStatusDisplay;
  const bool integer = type == "I";
  ValueVector items;
  items.push_back(formSay(0, 1, "Daca argumentul (X) este in intervalul:"));
  items.push_back(formSay(1, 1, "    limita inferioara (LI):"));
  items.push_back(formGet(1, 31, "FUNI_ARGI", 0, picture("ARGI", integer), status, nonNegativeValid("FUNI_ARGI")));
  items.push_back(formSay(2, 1, "    limita superioara (LS):"));
  items.push_back(formGet(2, 31, "FUNI_ARGS", 0, picture("ARGS", integer), status, nonNegativeValid("FUNI_ARGS")));
  items.push_back(formSay(3, 1, "Atunci"));
  items.push_back(formSay(4, 1, "    cota fixa         (CF):"));
  items.push_back(formGet(4, 31, "FUNI_CFIX", 0, picture("CFIX", false), status, {},
                          progressive ? fixedAmountHelp() : Value{}));
  int rows = 12, width = 54;
  if (progressive) {
    items.push_back(formSay(5, 1, "    cota procentuala  (CP):"));
    items.push_back(formGet(5, 31, "FUNI_CPRO", 0, picture("CPRO", false), status));
    // The percent sign goes one column past the end of the field, whatever its picture: a picture
    // of 6 characters puts it at 31 + 6 + 1 = 38.
    items.push_back(formSay(5, 31 + static_cast<int>(picture("CPRO", false).size()) + 1, "%"));
    items.push_back(formSay(7, 1, "Valoarea functiei se calculeaza astfel:"));
    items.push_back(formSay(8, 1, "    Daca LI < X <= LS, atunci COFCT(cod,X) = CF+(X-LI)*CP/100"));
    rows = 13, width = 70;
  } else {
    items.push_back(formSay(6, 1, "Valoarea functiei se calculeaza astfel:"));
    // The two types differ at the upper limit: X = LS still belongs to the interval for I, but no
    // longer for F, where it falls to the interval that starts there.
    items.push_back(formSay(7, 1, type == "F" ? "    Daca LI <= X < LS, atunci COFCT(cod,X) = CF"
                                              : "    Daca LI <= X <= LS, atunci COFCT(cod,X) = CF"));
  }
  auto& con = rt::term::console();
  // Centres the window but keeps it off row 0. On a 25 by 80 screen the short form of 12 rows and
  // 54 columns gets top 6 and left 13, so it ends at row 17 and column 66.
  const int top = std::max(1, (con.maxRow() + 1 - rows) / 2);
  const int left = std::max(0, (con.maxCol() + 1 - width) / 2);
  return entry::newGetWindow(Value::text("O"), Value::number(top), Value::number(left), Value::number(top + rows - 1),
                             Value::number(left + width - 1), Value::text(operationPrefix() + "FUNCTIE PE INTERVAL"),
                             Value::text("GET"), Value::array(std::move(items)), {});
}

// ---------------------------------------------------------------- operations
void refresh(const Value& w, char op) {
  dbf::Table* t = openTable("funi");
  if (!t || !w.isArray()) return;
  // After adding, the current record is to be shown near the bottom of the browse: with 10 data
  // lines the row becomes 9, and with a single line it stays 1.
  if (op == 'A' || op == 'C')
    ui::el(ui::el(w, ui::kWParams), entry::kPRow) =
        Value::number(std::max(1.0, ui::elNum(ui::el(w, ui::kWWork), entry::kKDataLines) - 1));
  // An edit can change the lower limit, which is part of the key, and a deletion removes a row, so
  // both redraw everything. The other operations only place the browse on the current record, and
  // do nothing at end of file.
  if (op == 'E' || op == 'D')
    entry::yfRefrAll(w, entry::Mode::kSelect);
  else if (!t->eof())
    entry::yfRefrPos(w, t->recNo(), entry::Mode::kSelect);
}

// FUNI_ADD as the browse asks it: one interval after another until Esc.
void addIntervals(const tables::TableDef& def, const std::string& sub) {
  // The flag is cleared on each pass because an add that ends before its form is read would
  // otherwise leave the previous true standing and repeat the loop. Each accepted interval becomes
  // the last one stored, so the next pass proposes its continuation.
  do {
    lastAccepted = false;
    startup::areas().select("funi");
    tables::recordAdd(def, sub);
  } while (lastAccepted);
}

// Also works with an empty Value for the window: adding then runs as usual and the refresh returns
// at once, while the operations that need a row only beep.
void intervalOperation(const Value& w, char op) {
  const tables::TableDef* def = tables::findTableDef("funi");
  if (!def || !openTable("funi")) return;
  // Adding is the one operation allowed on an empty browse, as the first interval has to come from
  // somewhere.
  if ((op == 'V' || op == 'E' || op == 'C' || op == 'D') && !hasCurrentRow(w)) {
    ui::beepKey();
    return;
  }
  startup::areas().select("funi");
  switch (op) {
    case 'V':
      tables::recordView(*def);
      break;
    case 'E':
      tables::recordEdit(*def);
      break;
    case 'A': addIntervals(*def, "r"); break;
    case 'C': addIntervals(*def, "o"); break;
    case 'D':
      tables::recordDelete(*def);
      break;
    default: break;
  }
  // The operation may leave another area selected, and the refresh must run with funi current.
  startup::areas().select("funi");
  refresh(w, op);
}

// One operation with its key, its text in the key help and its text in the menu. The op letter is
// the one intervalOperation switches on and need not match the key: Alt M gives 'E' and Alt S
// gives 'D'.
struct IntervalKey {
  int code;
  const char* help;
  const char* line;
  char op;
};
// Feeds both the keys of the browse and the pull-down menu, so a row added here appears in both;
// its op also needs a case in intervalOperation.
constexpr IntervalKey kIntervalKeys[] = {
    {key::altLetter('V'), "Alt V      - Vizualizare functie pe interval", "Vizualizare            Alt V", 'V'},
    {key::altLetter('M'), "Alt M      - Modificare functie pe interval", "Modificare             Alt M", 'E'},
    {key::altLetter('A'), "Alt A      - Adaugare functie pe interval", "Adaugare               Alt A", 'A'},
    {key::altLetter('C'), "Alt C      - Copiere functie pe interval", "Copiere                Alt C", 'C'},
    {key::altLetter('S'), "Alt S      - Stergere functie pe interval", "Stergere               Alt S", 'D'},
};

bool intervalMenu(const Value& w) {
  const bool current = hasCurrentRow(w);
  ValueVector lines;
  for (const IntervalKey& k : kIntervalKeys) {
    // Without a current row only adding is offered, which matches the check in intervalOperation.
    if (!current && k.op != 'A') continue;
    char op = k.op;
    lines.push_back(ui::newPCmd(Value::text(k.line), nativeFn([weak = ui::WeakRecord(w), op](std::span<const Value>) {
                                  const Value w = weak.get();
                                  intervalOperation(w, op);
                                  return Value::logical(true);
                                }),
                                {}, {}));
  }
  runPullDown(4, {}, Value::number(72), "Operatii / functie pe interval", "HELP", lines,
              "Enter      - Selectare optiune");
  return true;
}

// ---------------------------------------------------------------- the test window
void testWindow() {
  const std::string code = trimBoth(recordText("CF_COD"));
  dbf::Table* t = openTable("funi");
  // The calculation may read funi, so the position is put back at the end for the browse that
  // stands on the same table.
  const std::uint32_t pos = t ? t->recNo() : 0;
  // The two variables live as long as this scope, outside the loop, so the next round opens with
  // the argument typed last.
  rt::xpr::PrivateScope scope;
  scope.declare("FUNI_XARG", Value::number(0));
  scope.declare("FUNI_XVAL", Value::number(0));
  const bool integer = functionType() == "I";
  for (;;) {
    // Whether the argument can be typed is settled when the form is built, so each round builds it
    // twice: once for input, once to display the argument with its result.
    auto form = [&](int status) {
      ValueVector items;
      items.push_back(formSay(0, 1, "Argument:"));
      items.push_back(formGet(0, 16, "FUNI_XARG", 0, picture("ARGI", integer), status));
      items.push_back(formSay(1, 1, "Valoare:"));
      items.push_back(formGet(1, 16, "FUNI_XVAL", 0, picture("CFIX", false), entry::kStatusDisplay));
      return entry::newGetWindow(Value::text("O"), Value::number(6), Value::number(42), Value::number(11),
                                 Value::number(77), Value::text("CALCULE"), Value::text("*"),
                                 Value::array(std::move(items)), {});
    };
    Value input = form(entry::kStatusValid);
    ui::begWindow(input, {});
    Value r = entry::readForm(input);
    ui::endWindow(input, {});
    // Anything but a logical true from the form, such as leaving it with Esc, ends the test before
    // a value is calculated.
    if (!(r.isLogical() && r.logical())) break;
    setRecordVar("FUNI_XVAL", constantValue(Value::text(code), recordVar("FUNI_XARG")));
    Value shown = form(entry::kStatusDisplay);
    ui::begWindow(shown, {});
    std::string answer = "D";
    const bool again = ui::query("Continuati ? [D,N] : ", "DN", &answer) && answer == "D";
    ui::endWindow(shown, {});
    if (!again) break;
  }
  if (t) t->goTo(pos);
}

// FUNI_COTAHLP: the value at the lower limit from the stored intervals.
void proposeFixedAmount() {
  const std::string code = trimBoth(recordText("CF_COD"));
  // Takes the value at the lower limit just typed, which for adjoining progressive intervals is
  // where the previous one ends, as those include their upper limit. A result that is not a number
  // is offered as 0.00.
  Value v = constantValue(Value::text(code), recordVar("FUNI_ARGI"), Value::number(2));
  const std::string value = rt::xpr::formatFixed(v.isNumber() ? v.num() : 0, 2);
  std::string answer = "D";
  if (!ui::query("Cota fixa calculata pe baza intervalului precedent: " + value + "  Acceptati ? [D/N] : ", "DN",
                 &answer) ||
      answer != "D")
    return;
  // The field is being edited at this moment, so the amount is fed in as keystrokes: Ctrl Y first
  // to clear the old contents, then the digits, then Enter to confirm.
  std::vector<int> keys{key::kCtrlY};
  for (unsigned char c : value) keys.push_back(c);
  keys.push_back(key::kEnter);
  rt::term::console().stuffKeys(keys);
}

// Ties the browse to one function. Both sides are trimmed because COD carries trailing blanks, and
// == compares exactly, so code A does not take in the rows of AB.
Value hiddenCodeColumn(const std::string& code) {
  return entry::newFColumn(Value::text("Cod functie "), rt::xpr::compileBlock("{|| COD}"), Value::text(""),
                           Value::text("NL"), rt::xpr::compileBlock("{|v, t| TRIM(v) == TRIM(t)}"),
                           Value::text(trimRight(code)), Value::number(1), {}, {});
}

}  // namespace

// Continues the function without a gap or jump: the new interval starts at the old upper limit
// with the amount reached there. From 1000 to 2000 with CFIX 50 and CPRO 10, the next one gets
// ARGI 2000 and CFIX 50 + 1000 * 10 / 100 = 150. With CPRO 0 the fixed amount carries over
// unchanged. The upper limit and percentage keep the defaults of Interval.
Interval nextInterval(const Interval& last) {
  Interval next;
  next.argi = last.args;
  next.cfix = last.cfix + rt::xpr::roundHalfAway((last.args - last.argi) * last.cpro / 100, 2);
  return next;
}

void intervalHooks(tables::TableHooks* h) {
  // Must build exactly the same text as variableKey below, the code in 12 characters and the lower
  // limit in 15 with 2 decimals; otherwise a stored row and the same interval in the form would no
  // longer match.
  h->recordKey = [](dbf::Table& t) {
    const int pos = t.fieldPos("ARGI");
    return padRight(t.fieldText("COD"), kCodeWidth) + rt::xpr::formatNumber(pos > 0 ? t.getNumber(pos) : 0, 15, 2);
  };
  h->variableKey = [] {
    return padRight(recordText("FUNI_COD"), kCodeWidth) + rt::xpr::formatNumber(numberVar("FUNI_ARGI"), 15, 2);
  };
  h->gets = intervalForm;
  // The form has no field for the code, so it is set here from the current function. When no
  // interval is stored yet, the limits and amounts stay as initialised.
  h->afterInit = [](const std::string&) {
    const std::string code = functionCode();
    setRecordVar("FUNI_COD", Value::text(code));
    if (auto last = lastInterval(code)) {
      const Interval next = nextInterval(*last);
      setRecordVar("FUNI_ARGI", Value::number(next.argi, 2));
      setRecordVar("FUNI_ARGS", Value::number(next.args, 2));
      setRecordVar("FUNI_CFIX", Value::number(next.cfix, 2));
      setRecordVar("FUNI_CPRO", Value::number(next.cpro, 2));
    }
  };
  // A result that is not logical counts as a refusal, which also stops the loop in addIntervals.
  h->read = [](const Value& form) {
    Value r = entry::readForm(form);
    lastAccepted = r.isLogical() && r.logical();
    return lastAccepted;
  };
  h->lockMore = [] { return startup::Y_LOGLOCK(); };
  h->unlockMore = [] { startup::Y_LOGUNLOCK(); };
  // The two log calls enclose the write, one just before the store and one after it, so they have
  // to stay a pair.
  h->beforeStore = [] { startup::Y_LOG("<"); };
  h->afterWrite = [] { startup::Y_LOG(">"); };
}

Value functionIntervalsBrowse() {
  auto& con = rt::term::console();
  const std::string code = functionCode();
  const std::string type = functionType();
  const bool integer = type == "I";
  ValueVector cols{hiddenCodeColumn(code), numberColumn("Lim. inferioara", "ARGI", integer),
                   numberColumn("Lim. superioara", "ARGS", integer), numberColumn("   Cota fixa   ", "CFIX", false)};
  if (type != "F" && type != "I") cols.push_back(numberColumn("     Cota %    ", "CPRO", false));
  Value w = entry::newFileWindow(Value::text(""), Value::number(11), Value::number(0), Value::number(con.maxRow() - 1),
                                 Value::number(con.maxCol()), {}, Value::text("FILE"), Value::array(std::move(cols)),
                                 Value::array({Value::text("funi"), Value::number(1), Value::number(1), {}}));
  // The exit blocks tell the caller how the browse was left: Esc gives false, while Enter, Tab and
  // Shift Tab give true.
  Value exits = ui::el(w, ui::kWExitKeys);
  // The block is stored inside the window's own key table. A strong reference to the window would
  // form a cycle and keep it alive for good, hence the weak one here and in the keys below.
  ui::setKeyInTable(exits, ui::newKey(Value::number(key::kEnter), Value::text("Enter      - Revenire"),
                                      nativeFn([weak = ui::WeakRecord(w)](std::span<const Value>) {
                                        const Value w = weak.get();
                                        entry::yfStabilize(w, entry::Mode::kSelect);
                                        return Value::logical(true);
                                      })));
  ui::setKeyInTable(exits, ui::newKey(Value::number(key::kEsc), Value::text("Esc        - Revenire"),
                                      nativeFn([](std::span<const Value>) { return Value::logical(false); })));
  ui::setKeyInTable(exits, ui::newKey(Value::number(key::kTab), Value::text("Tab        - Salt la fereastra de sus"),
                                      nativeFn([](std::span<const Value>) { return Value::logical(true); })));
  ui::setKeyInTable(exits,
                    ui::newKey(Value::number(key::kShiftTab), Value::text("Shift Tab  - Salt la fereastra de sus"),
                               nativeFn([](std::span<const Value>) { return Value::logical(true); })));
  Value funcs = ui::el(w, ui::kWFuncKeys);
  // While viewing, F10 opens the test window and no key that changes rows is installed; in other
  // operations F10 opens the menu.
  if (currentOperation() == "V") {
    ui::setKeyInTable(funcs, ui::newKey(Value::number(key::kF10), Value::text("F10        - Calcule"),
                                        nativeFn([](std::span<const Value>) {
                                          testWindow();
                                          return Value();
                                        })));
  } else {
    for (const IntervalKey& k : kIntervalKeys) {
      char op = k.op;
      ui::setKeyInTable(funcs, ui::newKey(Value::number(k.code), Value::text(k.help),
                                          nativeFn([weak = ui::WeakRecord(w), op](std::span<const Value>) {
                                            const Value w = weak.get();
                                            intervalOperation(w, op);
                                            return Value();
                                          })));
    }
    ui::setKeyInTable(funcs, ui::newKey(Value::number(key::kF10), Value::text("F10        - Meniu de operatii"),
                                        nativeFn([weak = ui::WeakRecord(w)](std::span<const Value>) {
                                          const Value w = weak.get();
                                          return Value::logical(intervalMenu(w));
                                        })));
  }
  // Published so that addFunctionIntervals can find the window again and refresh it.
  rt::xpr::assignVariable(vars::kXWfile, w);
  // The table stands on the function's first interval.
  if (dbf::Table* t = startup::areas().byAlias("funi"); t && t->orderCount() > 0) {
    t->setOrder(1);
    // A soft seek: a function without intervals leaves the table on the next code or at end of
    // file instead of failing.
    t->seek(code, true);
  }
  return w;
}

void addFunctionIntervals() {
  rt::xpr::VarCell w = rt::xpr::findVariable(vars::kXWfile);
  // If the variable does not exist, adding still runs, only without a browse to refresh.
  intervalOperation(w ? *w : Value(), 'A');
}

void RegisterIntervalScreens() {
  rt::xpr::registerFunction("FUNI_WFILE", [](rt::xpr::Args&) { return functionIntervalsBrowse(); });
  rt::xpr::registerFunction("FUNI_CALC", [](rt::xpr::Args&) {
    testWindow();
    return Value::logical(true);
  });
  rt::xpr::registerFunction("FUNI_COTAHLP", [](rt::xpr::Args&) {
    proposeFixedAmount();
    return Value::logical(true);
  });
  // Runs the record operations directly, without the row check and browse refresh of
  // intervalOperation. The result is true in every case, even for an unknown operation or when
  // funi cannot be opened.
  rt::xpr::overrideFunction("OP_FUNI", [](rt::xpr::Args& a) {
    rt::xpr::PrivateScope scope;
    scope.declare(vars::kYDocutil, Value::text("funi"));
    const tables::TableDef* d = tables::findTableDef("funi");
    if (!d || !openTable("funi")) return Value::logical(true);
    const std::string op = a[1].isText() ? trimBoth(a[1].str()) : "";
    AreaKeeper keep;
    startup::areas().select("funi");
    if (op == "V") tables::recordView(*d);
    else if (op == "E") tables::recordEdit(*d);
    else if (op == "D") tables::recordDelete(*d);
    else if (op == "A") addIntervals(*d, a[2].isText() && a[2].str() == "o" ? "o" : "r");
    return Value::logical(true);
  });
}

}  // namespace app
