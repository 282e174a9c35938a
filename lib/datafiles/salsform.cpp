// The record form of a data file (module SALSMENU): built for one record
// window from the field definitions, one label, colon and GET per field in
// one or two columns; every validation first recalculates the record's
// formulas and repaints the form. A memo field is edited in a memo window
// of its own under the form.
#include "datafiles/datafiles_int.hpp"
#include "datafiles/xinfo.hpp"
#include "definitions/fieldexpr.hpp"
#include "editors/ymemo.hpp"
#include "entry/getsys.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "tables/dictrec.hpp"
#include "tables/tablemod.hpp"
#include "ui/getlib.hpp"
#include "ui/menu.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace vars = rt::xpr::vars;

namespace datafiles {

using namespace tables::kit;
using namespace definitions;
using rt::xpr::Args;
namespace key = rt::term::key;
namespace dbf = rt::dbf;

namespace {

// A missing or non-text variable counts as "V", which fieldStatus turns into display-only fields,
// so a form opened without a set operation cannot be typed in.
std::string operation() {
  auto c = rt::xpr::findVariable(vars::kXOper);
  return c && c->isText() ? c->str() : std::string("V");
}

// Asks X_OPTLOC with "$". An answer that is not logical counts as false, and formula fields then
// stay display-only.
bool descriptionMode() {
  Value r = rt::xpr::callFunctionOr("X_OPTLOC", std::vector<Value>{Value::text("$")}, Value::logical(false));
  return r.isLogical() && r.logical();
}

Value block(std::function<Value(std::span<const Value>)> fn) { return nativeFn(std::move(fn)); }

// Only a logical false refuses. NIL, a number or a text passes, so a validation block that answers
// nothing accepts the value.
bool truthy(const Value& v) { return !(v.isLogical() && !v.logical()); }

// The GET being validated names its variable; the form's items are repainted
// from their variables after a calculation.
void repaintForm() {
  // A calculation can also run while another kind of window is active, so anything but a 'g'
  // window with an item array is left alone. The GET that has the focus is skipped in the loop.
  Value w = ui::activeWindow();
  if (!w.isArray() || ui::windowType(w) != 'g') return;
  Value items = ui::el(w, entry::kGWItems);
  if (!items.isArray()) return;
  for (const Value& item : *items.arr())
    if (entry::GetObject* g = entry::asGet(item); g && !g->hasFocus) g->display();
}

}  // namespace

// SAL_STATUS
int fieldStatus(const Value& row, int window) {
  // The order matters: an "X" mark, or a formula field outside description mode, is display-only
  // whatever the operation. Only then does the operation decide, so an "X" field stays locked
  // under "A" and "E" too.
  const char letter = markAt(fdText(row, kFdFormMarks), window);
  if (letter == 'X' || (fdType(row) == 'F' && !descriptionMode())) return entry::kStatusDisplay;
  const std::string op = operation();
  if (op == "A") return entry::kStatusEmpty;
  if (op == "E") return entry::kStatusValid;
  return entry::kStatusDisplay;
}

namespace {

// CALCULGET: the formulas after a field was left.
void calculateAfter(const std::string& var) {
  // Adding passes the field just left to the calculation, while every other operation passes an
  // empty name and the letter "R". The repaint comes after both, because it shows the variables
  // that the calculation has set.
  if (operation() == "A") salCalc1("C", var);
  else salCalc1("R", "");
  repaintForm();
}

// VAL_GET: the engine's check and the field's own block, joined as defined.
Value validation(const std::string& var, const Value& check, const std::string& connector, const Value& own) {
  // The block runs long after this function has returned, so it holds copies of its arguments. It
  // recalculates first, so both checks see the record with its formulas already brought up to date
  // by the new value.
  return block([var, check, connector, own](std::span<const Value>) -> Value {
    calculateAfter(var);
    auto engine = [&] { return !check.isBlock() || truthy(rt::xpr::evalBlock(check)); };
    auto field = [&] {
      if (!own.isBlock()) return true;
      Value r = rt::xpr::evalBlock(own);
      return truthy(r);
    };
    // Without a block of the field's own the connector has no effect and the engine's check alone
    // decides.
    if (!own.isBlock()) return Value::logical(engine());
    // The side of "~" tells which check runs first, and the second is skipped once the first
    // settles the result. With ".OR.~" an engine check that passes means the field's block is not
    // run; with "~.AND." a field block that fails means the engine's check is not run. An empty or
    // unknown connector joins them as engine, then field, both required.
    if (connector == ".OR.~") return Value::logical(engine() || field());
    if (connector == "~.AND.") return Value::logical(field() && engine());
    if (connector == "~.OR.") return Value::logical(field() || engine());
    return Value::logical(engine() && field());
  });
}

// A lookup in data file `code` that leaves a table of the file being
// worked on where it stood (the form still edits that record).
bool lookupKeepingPlace(const std::string& code, const Value& v, Value* msg) {
  dbf::Table* own = code == currentFileCode() ? currentTable() : nullptr;
  const std::uint32_t at = own ? own->recNo() : 0;
  Value name, nb;
  // The name and the second result are dropped; callers use only the found flag and the message.
  const bool found = lookupData(code, v, &name, &nb, msg);
  if (own) own->goTo(at);
  return found;
}

// Only text can be blank here. A zero or an empty date is not, and goes on to the lookup.
bool blankValue(const Value& v) { return v.isText() && rt::xpr::trimBoth(v.str()).empty(); }

// The value must exist in data file `code`; an empty text passes.
bool existsInFile(const std::string& code, const Value& v) {
  if (blankValue(v)) return true;
  Value msg = Value::array({Value::text("")});
  if (lookupKeepingPlace(code, v, &msg)) return true;
  // The other file is selected only now, after the lookup, because lookupKeepingPlace compares the
  // code with the current file. The selection makes singularName answer for the file searched, and
  // the keeper gives the old file back on return.
  definitions::DataFileKeeper keep;
  definitions::selectDataFile(definitions::findDataFile(code));
  const std::string sg = singularName();
  // The adjective agrees with the noun's last letter: a name ending in "a" or "e" gives
  // "inexistenta", any other "inexistent". The empty test must come first, as back() needs at
  // least one character.
  const bool feminine = !sg.empty() && (sg.back() == 'a' || sg.back() == 'e');
  return refuse(sg + " inexistent" + (feminine ? "a" : "") + " !");
}

// The value must not exist yet in data file `code` (a new key of its own).
bool newInFile(const std::string& code, const Value& v) {
  if (blankValue(v)) return true;
  // The one-element array is an output slot for the lookup. If it still holds the empty text, or
  // holds something other than text, the refusal is given an empty message.
  Value msg = Value::array({Value::text("")});
  if (!lookupKeepingPlace(code, v, &msg)) return true;
  return refuse(msg.arr()->front().isText() ? msg.arr()->front().str() : std::string());
}

Value dictionaryCheck(const std::string& rubric, int width, const std::string& var) {
  return block([rubric, width, var](std::span<const Value>) -> Value {
    const int len = rubricCodeLength(rubric);
    const Value v = fieldVar(var);
    // A field wider than the rubric's codes is accepted without a lookup. With codes of 4
    // characters, a field of width 10 takes any text, while one of width 4 must match a term.
    if (len > 0 && len < width) return Value::logical(true);
    std::string r = rubric;
    // The lookup key is the rubric in exactly 12 characters followed by the value, so "AB" gets
    // ten blanks before the value and a longer rubric is cut.
    r.resize(12, ' ');
    return Value::logical(tables::dictLookup(r + (v.isText() ? v.str() : ""), nullptr, nullptr) ||
                          refuse("Termen INEXISTENT !"));
  });
}

// The fallback answer is true, so the message appears only when the hook itself answers a logical
// false. The block keeps the bare pointer to the name, which must therefore outlive it, as a
// string literal does.
Value hookCheck(const char* name, const std::string& var, const std::string& message) {
  return block([name, var, message](std::span<const Value>) -> Value {
    Value ok = rt::xpr::callFunctionOr(name, std::vector<Value>{fieldVar(var)}, Value::logical(true));
    return Value::logical(truthy(ok) || refuse(message));
  });
}

Value dateCheck(const std::string& var) {
  return block([var](std::span<const Value>) -> Value {
    Value v = fieldVar(var);
    // When the field's variable holds nothing, the value is read through the active GET instead.
    if (v.isNil())
      if (Value g = entry::activeGet(); g.isObject()) g.obj()->callMethod("varGet", {}, v);
    return Value::logical(ui::validDate(v));
  });
}

// The value must not exist yet in file code (a new key of its own file).
Value newIn(const std::string& code, const std::string& var) {
  return block([code, var](std::span<const Value>) { return Value::logical(newInFile(code, fieldVar(var))); });
}

bool isApplicationFile(const std::string& file) {
  auto c = rt::xpr::findVariable(vars::kYApplcode);
  const std::string appl = c && c->isText() ? c->str() : std::string();
  // The empty test is needed because an empty code is a prefix of every file code and would make
  // each file the application's own.
  return !appl.empty() && file.rfind(appl, 0) == 0;
}

// The key of data file `other` typed in a form of file `file`: it must
// exist in `other`, or be new when `file` is `other` itself; a person's
// code in the application's own file is new there too.
bool keyCheck(const std::string& file, const std::string& other, const Value& v) {
  // This case goes first, since the general rule would demand that the code already exist in "P_".
  // Otherwise "P_" typed in a form of "P_" must be new, and "P_" typed in a form of "L_" must
  // exist.
  if (other == "P_" && file != "P_" && isApplicationFile(file)) return newInFile(file, v);
  return file == other ? newInFile(file, v) : existsInFile(other, v);
}

// What ruleFor decides for one GET: the help blocks, the engine's check, and the help text. A part
// left NIL adds nothing, and a NIL check passes. keyField marks a field that salGets locks during
// operation "E".
struct GetRule {
  Value f1, f2, check;
  std::string help;
  bool keyField = false;
};

bool registered(const std::string& code) { return definitions::findDataFile(code) > 0; }

// The first matching case returns: the code's suffix is tried before the field's type. Check kind
// "N" takes a field out of the "03", "04", "05" and "12" cases, so it reaches the general lookup
// below if its type is 'C' or 'T'.
GetRule ruleFor(const Value& row) {
  GetRule r;
  const std::string file = currentFileCode();
  const std::string code = fdCode(row);
  const std::string var = code;
  const std::string kind = fdText(row, kFdCheckKind);
  const bool lookup = kind == "N";
  // The suffix is what follows the first two characters, so "P_03" gives "03". A code of two
  // characters or fewer gives an empty suffix and matches no key case.
  const std::string suffix = code.size() > 2 ? code.substr(2) : std::string();
  const bool applFile = isApplicationFile(file);
  // A key of another registered file: its list, its help windows, and the
  // value must exist there; in that file itself it must be new.
  auto keyOf = [&](const std::string& other) {
    // The rule is filled through a reference, but the check block outlives this call and so copies
    // the file, the other file and the variable name.
    r.f1 = fileListHelp(other, true);
    r.f2 = helpMenuOf(other, true);
    r.check = block(
        [file, other, var](std::span<const Value>) { return Value::logical(keyCheck(file, other, fieldVar(var))); });
  };
  if (suffix == "00") {
    r.keyField = file == "L_";
    keyOf("L_");
    return r;
  }
  if (suffix == "03" && !lookup) {
    r.keyField = file == "P_" || applFile;
    if (registered("P_")) {
      // Without "P_" there is nothing to look the code up in, so an application file still demands
      // a new code, with no help windows, and any other file gets no check.
      keyOf("P_");
    } else if (applFile) {
      r.check = newIn(file, var);
    }
    return r;
  }
  if (suffix == "04" && !lookup) {
    r.f1 = block([](std::span<const Value>) { return Value::logical(localHook("HLP_SECT")); });
    r.check = hookCheck("VF_SECT", var, "Sectie INEXISTENTA !");
    return r;
  }
  if ((suffix == "05" || suffix == "12") && !lookup) {
    const std::string other = suffix == "05" ? "N_" : "G_";
    if (registered(other)) {
      r.keyField = file == other;
      keyOf(other);
    } else {
      // With the other file not registered there is no help and no check. The "05" field is then a
      // key field in whatever file it stands, the "12" field in none.
      r.keyField = suffix == "05";
    }
    return r;
  }
  const char type = fdType(row);
  if (type == 'D') {
    auto c = rt::xpr::findVariable("Y_MESCALENDAR");
    r.help = c && c->isText() ? c->str() : std::string();
    r.f1 = calendarHelp();
    r.check = dateCheck(var);
    return r;
  }
  if ((type == 'C' || type == 'T') && kind == "D") {
    const std::string rubric = rt::xpr::trimRight(fdText(row, kFdCheckName));
    r.f1 = fieldF1(row, true);
    r.check = dictionaryCheck(rubric, fdNum(row, kFdWidth), var);
    return r;
  }
  if ((type == 'C' || type == 'T') && lookup) {
    r.f1 = fieldF1(row, true);
    r.f2 = fieldF2(row, true);
    r.check = lookupCheck(row, var);
    return r;
  }
  if (type == 'T') {
    r.f1 = block([](std::span<const Value>) {
      editors::asciiHelp();
      return Value();
    });
    return r;
  }
  if (type == 'F') {
    const std::string kinds = code.rfind("N8", 0) == 0 || code.rfind("T6", 0) == 0 ? "nctfap" : "ctfap";
    r.f1 = block([kinds](std::span<const Value>) {
      formulaHelp(3, 3, kinds);
      return Value::logical(true);
    });
    return r;
  }
  return r;
}

// SALS_F2G: the further help of the GET under the cursor.
Value formF2(std::span<const Value>) {
  // One handler serves the whole form because the key belongs to the window; each GET carries its
  // own block in its cargo, put there by salGets. A GET without one only beeps.
  entry::GetObject* g = entry::asGet(entry::activeGet());
  const Value f2 = g && g->cargo.isArray() ? fdSlot(g->cargo, entry::kCargoDataFile) : Value();
  if (f2.isBlock()) rt::xpr::evalBlock(f2);
  else ui::beepKey();
  return {};
}

// SALS_F10 of the form: the operations offered on the form's record.
Value formF10(std::span<const Value>) {
  ValueVector lines = pullDownLines('o');
  if (lines.empty()) {
    ui::beepKey();
    return {};
  }
  const int right = rt::term::console().maxCol() - 4;
  runPullDown(4, {}, Value::number(right), "Operatii / " + singularName(), "*", lines, "Enter      - Acceptare");
  return {};
}

}  // namespace

// Builds the form in field order and stops when the rows run out. On a screen of 80 by 25 without
// a memo, maxRow is 24, so bottom is 23 and 19 rows remain; more than 19 plain fields ask for two
// columns, the second starting at column 40. A memo of height 6 moves bottom to 17 and leaves 13
// rows.
Value salGets(const RecordWindow& rw, const std::string& title) {
  auto& con = rt::term::console();
  const int maxCol = con.maxCol(), maxRow = con.maxRow();
  const int h = (maxCol + 1) / 2;
  Value list = currentFields();
  int memoHeight = 0;
  // memoField counts from 1, and the memo field's decimals slot holds the height of its window.
  // Those lines are kept free under the form for salMemo.
  if (rw.memoField > 0) memoHeight = fdNum((*list.arr())[static_cast<size_t>(rw.memoField - 1)], kFdDecimals);
  const int top = 1, bottom = maxRow - 1 - memoHeight;
  const int rows = bottom - top - 3;
  const bool twoColumns = rw.plainFields > rows && rw.tipl != "m";
  // The GET starts 22 columns after its label. On 80 columns a two-column form leaves 15
  // characters, so the left GETs end at column 37, before the right labels at 40. A single column
  // leaves 54, ending at 76.
  const int width = twoColumns ? h - 25 : maxCol + 1 - 26;
  std::string formTitle = rt::xpr::upperAscii(singularName());
  if (!title.empty()) formTitle += " / " + title;
  formTitle = operationPrefix() + formTitle;
  ValueVector items;
  int row = 0, col = 1, lastWide = -1;
  bool second = false, anyF2 = false;
  for (const Value& f : *list.arr()) {
    // Closed fields, memo fields and fields with a blank mark for this window take no row.
    if (!fdOpen(f) || fdType(f) == 'M' || markAt(fdText(f, kFdFormMarks), rw.number) == ' ') continue;
    if (row >= rows) {
      if (second) break;
      second = true;
      col = h;
      // In an "m" form the pictures keep the full width, so the second column may start only below
      // the last wide field of the first. A last wide field on row 4 gives row 5; no wide field
      // gives row 0. If that leaves no rows, the remaining fields are not shown.
      row = rw.tipl == "m" ? lastWide + 1 : 0;
      if (row >= rows) break;
    }
    const std::string code = fdCode(f);
    if (!second && fdNum(f, kFdWidth) > h - 25) lastWide = row;
    items.push_back(formSay(row, col, rt::xpr::trimRight(fdText(f, kFdFormTitle))));
    items.push_back(formSay(row, col + 20, ":"));
    GetRule rule = ruleFor(f);
    int status = fieldStatus(f, rw.number);
    // Changing an existing record must not change its key, so this overrides the status that the
    // operation gave.
    if (rule.keyField && operation() == "E") status = entry::kStatusDisplay;
    Value valid = validation(code, rule.check, fdText(f, kFdValidConnector), fdSlot(f, kFdValidBlock));
    Value get = formGet(row, col + 22, code, 0, fieldPicture(f, "3", width), status, valid, rule.f1, rule.help);
    if (rule.f2.isBlock()) {
      if (entry::GetObject* g = entry::asGet(get)) ui::el(g->cargo, entry::kCargoDataFile) = rule.f2;
      anyF2 = true;
    }
    items.push_back(get);
    ++row;
  }
  // The list is filled from a copy of the items here, because the next statement moves them into
  // the window and leaves the vector unusable.
  rt::xpr::assignVariable("Y_SAYGETLIST", Value::array(items));
  Value form = formWindow(top, bottom, formTitle, std::move(items));
  if (anyF2)
    ui::setKeyInTable(
        ui::el(form, ui::kWFuncKeys),
        ui::newKey(Value::number(key::kF2), Value::text("F2         - Ajutor suplimentar"), block(formF2)));
  // Every operation except "D" offers the F10 menu.
  if (operation() != "D")
    ui::setKeyInTable(ui::el(form, ui::kWFuncKeys),
                      ui::newKey(Value::number(key::kF10), Value::text("F10        - Operatii"), block(formF10)));
  return form;
}

// Without a memo field, or with an "X" or blank mark, the answer is "V"; any other mark gives "E",
// whatever the running operation.
std::string memoStatus(const RecordWindow& rw) {
  Value list = currentFields();
  if (rw.memoField <= 0) return "V";
  const char letter = markAt(fdText((*list.arr())[static_cast<size_t>(rw.memoField - 1)], kFdFormMarks), rw.number);
  return letter == 'X' || letter == ' ' ? "V" : "E";
}

// The record window must have a memo field, since a memoField of 0 would index before the list.
Value salMemo(const RecordWindow& rw, const std::string& mode) {
  auto& con = rt::term::console();
  Value list = currentFields();
  const Value& row = (*list.arr())[static_cast<size_t>(rw.memoField - 1)];
  const int height = fdNum(row, kFdDecimals);
  const std::string label = rt::xpr::trimRight(fdText(row, kFdFormTitle));
  Value text = fieldVar(fdCode(row));
  const int top = std::max(1, con.maxRow() - height);
  Value w = editors::newMemo(Value::text(""), Value::number(top), Value::number(0), Value::number(con.maxRow() - 1),
                             Value::number(con.maxCol()), height >= 8 ? Value::text(label) : Value(),
                             Value::text("FILE"), Value::array({text.isText() ? text : Value::text("")}),
                             Value::array({Value::text(mode), {}, {}, {}, Value::number(fdNum(row, kFdWidth)), {}}));
  return w;
}

// Reads the form again until the record has no errors. True means it may be kept; false means the
// user left the form, or pressed Esc on an error message.
bool xRead(const Value& form) {
  for (;;) {
    clearMissingMarks();
    Value r = entry::readForm(form);
    if (!(r.isLogical() && r.logical())) return false;
    std::string all = recordMessages(true);
    bool error = false;
    bool abandoned = false;
    while (!all.empty()) {
      const size_t at = all.find(';');
      const std::string one = all.substr(0, at);
      // The last message has no ";" after it and must empty the text: npos + 1 wraps to 0, and
      // substr would return the same message forever.
      all = at == std::string::npos ? std::string() : all.substr(at + 1);
      // A message starting with "**" is an error and forces another read; the others only warn.
      // "Aa;**Bb" shows a warning, then an error, and the form is read again. All the messages are
      // shown first, unless Esc (27) ends it.
      if (one.rfind("**", 0) == 0) {
        error = true;
        Value k = ui::showMessage(ui::kLevelError, one, Value::number(0));
        if (k.isText() && !k.str().empty() && k.str()[0] == 27) {
          abandoned = true;
          break;
        }
      } else {
        warningMessage(one);
      }
    }
    if (abandoned) return false;
    if (!error) return true;
  }
}

namespace {

Value fnGets(Args& a) {
  const int n = a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 1;
  char nr[8];
  // Record windows are found by a two-digit number, so 3 becomes "03"; an argument that is not a
  // number means window 1.
  std::snprintf(nr, sizeof nr, "%02d", n);
  RecordWindow rw = readRecordWindow(nr);
  if (a[3].isText()) rw.tipl = a[3].str();
  return salGets(rw, a[2].isText() ? a[2].str() : std::string());
}
Value fnXRead(Args& a) { return Value::logical(xRead(a[1])); }
Value fnCalculGet(Args&) {
  Value g = entry::activeGet();
  entry::GetObject* get = entry::asGet(g);
  // With no active GET the name is empty and the calculation runs without a field.
  calculateAfter(get ? rt::xpr::upperAscii(get->name) : std::string());
  return Value::logical(true);
}
Value fnGetV(Args& a) { return a[1].isText() ? fieldVar(a[1].str()) : Value(); }

// VF_SAL_L_ and its kin (cCode, value): the key of their file typed in a
// form of file cCode; VF_SAL_XX (cCode, value): the value must exist in
// file cCode.
std::string codeArg(const Value& v) { return v.isText() ? rt::xpr::trimRight(v.str()) : std::string(); }
template <const char* kOther>
Value fnVfKey(Args& a) {
  return Value::logical(keyCheck(codeArg(a[1]), kOther, a[2]));
}
// These are named arrays because a string literal cannot be a template argument; each gives
// fnVfKey its own instance, and so a plain function pointer for the table.
constexpr char kL[] = "L_", kP[] = "P_", kN[] = "N_", kN1[] = "N1", kG[] = "G_";
Value fnVfXX(Args& a) { return Value::logical(existsInFile(codeArg(a[1]), a[2])); }
Value fnVfN8(Args& a) { return Value::logical(n8Exists(a[1])); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"SAL_GETS", fnGets},       {"X_READ", fnXRead},        {"CALCULGET", fnCalculGet}, {"SAL_GETV", fnGetV},
    {"VF_SAL_L_", fnVfKey<kL>}, {"VF_SAL_P_", fnVfKey<kP>}, {"VF_SAL_N_", fnVfKey<kN>}, {"VF_SAL_N1", fnVfKey<kN1>},
    {"VF_SAL_G_", fnVfKey<kG>}, {"VF_SAL_XX", fnVfXX},      {"VF_SAL_N8", fnVfN8},
};

}  // namespace

void RegisterSalsForm() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace datafiles
