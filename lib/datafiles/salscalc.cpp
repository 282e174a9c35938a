// The per-record formulas of a data file (module SALSOPE): initial values,
// the calculation of every field by the first formula whose selector matches
// its condition field, the record's messages in three levels, the
// per-record pass of an operation and the one-record operation.
#include "datafiles/datafiles.hpp"
#include "datafiles/datafiles_int.hpp"
#include "datafiles/salsop.hpp"
#include "definitions/fieldexpr.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/term/console.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/transform.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/ylogop.hpp"
#include "tables/tablemod.hpp"
#include "tables/xaccesb.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"

namespace vars = rt::xpr::vars;

namespace datafiles {

using namespace tables::kit;
using namespace definitions;
using rt::xpr::Args;
namespace dbf = rt::dbf;

namespace {

// The fields of the record that have formulas and none of them applies:
// one mark per field position, for the calculation being run.
std::string& marks() {
  // A blank means nothing to report and '*' a field without a fitting formula. The string outlives
  // the calculation so that markedMissing() can read it afterwards.
  static std::string m;
  return m;
}
void setMark(int n, bool on) {
  if (n < 1) return;
  // The string grows with blanks as needed: marking field 3 on an empty string gives two blanks
  // and a star. Positions count from 1 and lower ones are ignored.
  if (marks().size() < static_cast<size_t>(n)) marks().resize(static_cast<size_t>(n), ' ');
  marks()[static_cast<size_t>(n - 1)] = on ? '*' : ' ';
}

// Publishes the field being calculated; expressions can ask for it with CALC_FLD.
void announce(const std::string& code) { calculatedField() = rt::xpr::trimBoth(code); }

void typeMismatch(const std::string& code) { errorMessage(code + " - tip cimp # tip valoare"); }

// Nil stands for "no value", which lets salCalc1 go on to its next fallback.
Value evalOrNil(const Value& block) { return block.isBlock() ? rt::xpr::evalBlock(block) : Value(); }

using rt::xpr::textOr;

// A message field: C or T, code = the file code + "Z" + a digit [+ one more].
bool messageField(const Value& row, const std::string& fileCode) {
  const std::string code = fdCode(row);
  const char type = fdType(row);
  if ((type != 'C' && type != 'T') || !fdOpen(row)) return false;
  // For a file J_ the codes J_Z1 and J_Z1A qualify and J_ZA does not: the fourth character must be
  // a digit, a fifth is not checked.
  if (code.size() < 4 || code.size() > 5 || code.compare(0, 2, fileCode) != 0 || code[2] != 'Z') return false;
  return std::isdigit(static_cast<unsigned char>(code[3])) != 0;
}

}  // namespace

// Has to run before each record's calculation, or the marks of the previous record would be
// reported for it.
void clearMissingMarks() { marks().clear(); }

// The marks are matched to the current field list by position, so they make sense only while the
// file they were set for is current. The text starts with "***" and therefore counts as level 3.
std::string markedMissing() {
  Value list = currentFields();
  std::string codes;
  for (size_t i = 0; i < marks().size() && i < list.arr()->size(); ++i) {
    if (marks()[i] != '*') continue;
    if (!codes.empty()) codes += ", ";
    codes += fdCode((*list.arr())[i]);
  }
  return codes.empty() ? std::string() : "*** " + codes + " fara frm. de calcul adecvat";
}

int messageLevel(const std::string& text) {
  // The longest prefix is tested first, since "***" also begins with "**" and "*". Text without
  // stars counts as level 3, the same as "***", and blank text as 0.
  if (text.rfind("***", 0) == 0) return 3;
  if (text.rfind("**", 0) == 0) return 2;
  if (text.rfind("*", 0) == 0) return 1;
  return rt::xpr::trimBoth(text).empty() ? 0 : 3;
}

// A field without a fitting formula hides the record's own messages: only that text is returned,
// whatever `all` says.
std::string recordMessages(bool all) {
  const std::string missing = markedMissing();
  if (!missing.empty()) return missing;
  Value list = currentFields();
  const std::string fileCode = currentFileCode();
  std::string out;
  // Going from level 3 down puts the gravest message first, so without `all` the first one found
  // is the gravest.
  for (int level = 3; level >= 1; --level) {
    for (const Value& row : *list.arr()) {
      if (!messageField(row, fileCode)) continue;
      std::string text = rt::xpr::trimRight(textOr(fieldVar(fdCode(row))));
      if (text.empty() || messageLevel(text) != level) continue;
      if (text[0] != '*') text = "*** " + text;
      // The semicolon is what showRecordMessages() splits on.
      if (!out.empty()) out += ";";
      out += text;
      if (!all) return out;
    }
  }
  return out;
}

void artInit() {
  Value list = currentFields();
  for (const Value& row : *list.arr()) {
    if (!fdOpen(row) || !fdSlot(row, kFdInitBlock).isBlock()) continue;
    // Values are stored one by one in list order, so an initial value can use those of fields
    // before it. One that does not fit its field is reported and not stored.
    Value v = evalOrNil(fdSlot(row, kFdInitBlock));
    if (fitValue(row, &v)) setFieldVar(fdCode(row), std::move(v));
    else typeMismatch(fdCode(row));
  }
}

// Calculates the fields in list order, each result being stored at once and so visible to the
// formulas after it. Of the modes only "R" makes a difference here: it leaves fields with certain
// form marks alone.
void salCalc1(const std::string& mode, const std::string& fromField) {
  Value list = currentFields();
  const ValueVector& rows = *list.arr();
  size_t start = 0;
  if (!fromField.empty()) {
    std::string from = rt::xpr::upperAscii(fromField);
    // The codes in the list are compared with their padding, hence the fixed width of 6. The
    // calculation starts after the named field; a code that is not found leaves the start at the
    // first field.
    from.resize(6, ' ');
    for (size_t i = 0; i < rows.size(); ++i)
      if (fdText(rows[i], kFdCode) == from) start = i + 1;
  }
  for (size_t i = start; i < rows.size(); ++i) {
    const Value& row = rows[i];
    if (!fdOpen(row)) continue;
    if (mode == "R") {
      const std::string fg = fdText(row, kFdFormMarks);
      // In a recalculation a field with M or C among its form marks keeps the value it has, and
      // its missing mark is not touched either.
      if (fg.find('M') != std::string::npos || fg.find('C') != std::string::npos) continue;
    }
    const std::string code = fdCode(row);
    announce(code);
    const Value& formulas = fdSlot(row, kFdFormulas);
    if (!formulas.isArray() || formulas.arr()->empty()) {
      setMark(static_cast<int>(i + 1), false);
      continue;
    }
    const std::string cond = rt::xpr::trimRight(fdText(row, kFdCond));
    // Without a condition field the value is nil, and only a selector starting with '~' can match.
    const Value condValue = cond.empty() ? Value() : fieldVar(cond);
    const Value* chosen = nullptr;
    for (const Value& f : *formulas.arr()) {
      const std::string selector = textOr(fdSlot(f, 1));
      // The selector has to begin with the condition's value: "A" matches the selector "AB", but
      // "AB" does not match "A". A '~' matches anything, so formulas listed after it are never
      // reached.
      if ((condValue.isText() && selector.rfind(condValue.str(), 0) == 0) || selector.rfind('~', 0) == 0) {
        chosen = &f;
        break;
      }
    }
    // Marked only when the field has formulas and none was chosen; a chosen entry without a
    // compiled block leaves the value as it is and sets no mark.
    setMark(static_cast<int>(i + 1), chosen == nullptr);
    if (!chosen || !fdSlot(*chosen, 2).isBlock()) continue;
    Value v = evalOrNil(fdSlot(*chosen, 2));
    // A formula that yields nil falls back first to the field's initial value, then to the empty
    // value of its type.
    if (v.isNil()) v = evalOrNil(fdSlot(row, kFdInitBlock));
    if (v.isNil()) v = emptyValue(row);
    if (fitValue(row, &v)) setFieldVar(code, std::move(v));
    else typeMismatch(code);
  }
  // Reached only when the loop runs to its end; an error thrown by a formula leaves the name of
  // the field it happened in.
  announce("");
}

namespace {

bool hasLetter(const std::string& s, char c) { return s.find(c) != std::string::npos; }

// SAL_OPMODE is declared by the running operation. With no such variable the mode is empty, and
// calcOne() then writes nothing.
std::string opMode() {
  auto c = rt::xpr::findVariable("SAL_OPMODE");
  return c && c->isText() ? c->str() : std::string();
}

// SAL_CALCA_: one per-record expression on the current record.
void calcOne(const Value& block, const std::string& mode) {
  // An operation step left blank is a nil block and costs neither a read nor a write.
  if (!block.isBlock()) return;
  dbf::Table* t = currentTable();
  if (!t) return;
  // With 'x' the field variables already hold the record being edited in the form, and reading the
  // table would overwrite them.
  if (!hasLetter(mode, 'x')) salRead();
  const int order = t->order();
  const std::uint32_t rec = t->recNo();
  rt::xpr::evalBlock(block);
  // The expression may have changed the order, the record or the area; all three are restored so
  // that the write goes to the right record and the pass can step on from it.
  t->setOrder(order);
  t->goTo(rec);
  selectCurrentArea();
  // Two permissions are needed, the caller's 'W' and that of the operation itself. In a read-only
  // operation SAL_OPMODE has no 'W', so nothing is written although salCalcN passes "W".
  if (hasLetter(mode, 'W') && hasLetter(opMode(), 'W')) salWrite();
}

// The tfl row of operation NR of the current file, positioned; nullptr when none.
dbf::Table* operationRow(const std::string& ord, const std::string& nr) {
  dbf::Table* tfl = openTable("tfl");
  if (!tfl || tfl->orderCount() < 1) return nullptr;
  tfl->setOrder(1);
  // The row is sought by file code, `ord` and operation number joined together. The table stays on
  // it, which the callers use to read the other fields.
  tfl->seek(currentFileCode() + ord + nr, false);
  return tfl->found() && !tfl->deleted() ? tfl : nullptr;
}

// Gives four entries, nil for a blank step, in the order in which they are run.
std::vector<Value> compileOperations(dbf::Table& tfl) {
  std::vector<Value> out;
  for (const char* f : {"OPER2", "OPER3", "OPER4", "OPER5"}) {
    const std::string text = tfl.fieldText(f);
    out.push_back(rt::xpr::trimBoth(text).empty() ? Value() : definitions::compileFieldFormula(text));
  }
  return out;
}

void showRecordMessages() {
  std::string all = recordMessages(true);
  // "*** a;* b" is shown as the error "*** a" and then the warning "* b"; two stars or more make
  // an error.
  while (!all.empty()) {
    const size_t at = all.find(';');
    const std::string one = all.substr(0, at);
    all = at == std::string::npos ? std::string() : all.substr(at + 1);
    if (one.rfind("**", 0) == 0) errorMessage(one);
    else warningMessage(one);
  }
}

}  // namespace

namespace {

// The progress lines of a pass: the fields at positions 3 to 8 of the list,
// each as its label and its value under the field's picture, written in the
// operation's message window from its row 4 only when the text changed.
class Progress {
 public:
  explicit Progress(const Value& list) {
    if (list.isArray())
      for (const Value& row : *list.arr())
        if (row.isArray()) {
          const std::string code = fdCode(row);
          std::string label = rt::xpr::trimRight(fdText(row, kFdFormTitle));
          label.resize(20, ' ');
          // Each value is compiled once here and evaluated again for each record shown, over the
          // table's column and not the field variable.
          fields_.push_back({label + ": ", rt::xpr::compileBlock("{|| " + definitions::fieldColumn(code) + "}"),
                             fieldPicture(row, "3", fdNum(row, kFdWidth)), std::string()});
        }
    Value w = ui::activeWindow();
    // Without an active window shown_ stays false and show() does nothing.
    if (!w.isArray()) return;
    auto& con = rt::term::console();
    top_ = ui::originRow();
    left_ = ui::originCol();
    // A framed window loses its last row to the frame. The area is cleared only if the window
    // reaches that far down.
    const int bottom = rt::xpr::toInt(ui::elNum(w, ui::kWBottom)) - (ui::framed(w) ? 1 : 0);
    if (bottom >= top_ + 3)
      con.scroll({top_ + 3, left_ + 1, bottom, left_ + 50}, 0, 0, con.colour(rt::term::ColourRole::kStandard));
    con.setCursorPos(top_ + 3, left_ + 1);
    shown_ = true;
  }
  void show() {
    if (!shown_) return;
    auto& con = rt::term::console();
    int line = 4;
    for (Field& f : fields_) {
      const std::string text = f.label + rt::xpr::transform(rt::xpr::evalBlock(f.value), f.picture);
      if (text != f.last) {
        con.writeText(top_ + line, left_ + 1, text, con.colour(rt::term::ColourRole::kStandard));
        f.last = text;
      }
      // The row advances even when nothing was written, so each field keeps its own line.
      ++line;
    }
  }

 private:
  struct Field {
    std::string label;
    Value value;
    std::string picture, last;
  };
  std::vector<Field> fields_;
  int top_ = 0, left_ = 0;
  bool shown_ = false;
};

}  // namespace

// SAL_CALCN: the per-record pass of the operation whose tfl row is current.
bool salCalcN(const Value& progress) {
  // The field variables and SAL_OPMODE live in this scope, so the pass does not disturb those of
  // the caller.
  rt::xpr::PrivateScope scope;
  declareFieldVars(scope);
  scope.declare("SAL_OPMODE", Value::text(""));
  dbf::Table* tfl = openTable("tfl");
  dbf::Table* t = currentTable();
  if (!tfl || !t) return true;
  Progress shown(progress);
  salInit();
  // The steps and the type are read from the tfl row before the pass, so the loop no longer
  // depends on where that table stands.
  const std::vector<Value> blocks = compileOperations(*tfl);
  const std::string mode = hasLetter(tfl->fieldText("TIPF"), 'R') ? "R" : "W";
  ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
  selectCurrentArea();
  t->setOrder(1);
  int withMessages = 0;
  // An error in an expression ends the pass quietly at that record; the count gathered so far is
  // still reported and the records already written are committed.
  try {
    for (xopGoTop(); !xopEof(); xopSkip()) {
      shown.show();
      clearMissingMarks();
      // Set again for each record, so that an expression changing the variable affects at most the
      // rest of its own record.
      rt::xpr::assignVariable("SAL_OPMODE", Value::text(mode));
      for (const Value& b : blocks) calcOne(b, "W");
      if (!recordMessages(false).empty()) ++withMessages;
    }
  } catch (const rt::xpr::Error&) {
  }
  if (withMessages > 0) {
    auto bat = rt::xpr::findVariable(vars::kApelbat);
    auto list = rt::xpr::findVariable("APELBATERR");
    // In this mode the result is added to APELBATERR as file code, file name and count, and no
    // warning is shown.
    if (bat && bat->isLogical() && bat->logical()) {
      if (list && list->isArray())
        list->arr()->push_back(
            Value::array({Value::text(currentFileCode()), Value::text(fileName()), Value::number(withMessages)}));
    } else {
      char n[16];
      // The remainder keeps the number within the four places of the format; 12 is shown with two
      // leading blanks.
      std::snprintf(n, sizeof n, "%4d", withMessages % 10000);
      warningMessage("Nr. articole cu erori/avertismente in " + fileName() + ":" + n);
    }
  }
  commitAll();
  return true;
}

// SAL_CALCA: operation NR on the current record only.
bool salCalcA(const std::string& nr, bool recordForm) {
  rt::xpr::PrivateScope scope;
  scope.declare("SAL_OPMODE", Value::text(""));
  scope.declare(vars::kXOper, Value::text("O"));
  scope.declare(vars::kXNroper, Value::text(nr));
  // Called from a record form, the operation works on the form's own field variables; declaring
  // them here would hide those.
  if (!recordForm) declareFieldVars(scope);
  AreaKeeper keep;
  dbf::Table* tfl = operationRow("1", nr);
  // The operation is looked up afresh by number, so one that has since been deleted is refused
  // with this message.
  if (!tfl) {
    errorMessage("Modificari de alt utilizator. OPERATIE ABANDONATA !");
    return true;
  }
  const std::string tipf = tfl->fieldText("TIPF");
  const bool readOnly = hasLetter(tipf, 'R');
  if (!tables::accessTest("O", readOnly ? "R" : "")) return true;
  const std::string title = rt::xpr::trimRight(tfl->fieldText("DENUM"));
  bool go = true;
  Value w;
  // A '-' in the operation's type skips the question and starts at once.
  if (!hasLetter(tipf, '-')) {
    ValueVector lines;
    Value list = currentFields();
    dbf::Table* t = currentTable();
    for (const Value& row : *list.arr())
      if (fdNum(row, kFdIndexOrder) == 1 && t && fdNum(row, kFdColumn) > 0) {
        lines.push_back(Value::text(""));
        lines.push_back(Value::text(rt::xpr::trimRight(fdText(row, kFdFormTitle)) + ": " +
                                    rt::xpr::trimRight(std::string(t->getString(fdNum(row, kFdColumn))))));
        lines.push_back(Value::text(""));
        break;
      }
    std::vector<std::string> expl;
    for (const char* f : {"EXPL1", "EXPL2", "EXPL3", "EXPL4"}) expl.push_back(rt::xpr::trimRight(tfl->fieldText(f)));
    while (!expl.empty() && expl.back().empty()) expl.pop_back();
    for (const std::string& e : expl) lines.push_back(Value::text(e));
    // The button chosen beforehand is the first, " Da ", when the type contains 'D', otherwise the
    // second, " Nu ".
    w = ui::newOptions(
        Value::text(""), {}, {}, Value::text(title), Value::text("*"),
        Value::array({Value::array(std::move(lines)), Value::array({Value::text(" Da "), Value::text(" Nu ")})}),
        Value::array({Value::number(hasLetter(tipf, 'D') ? 1 : 2)}));
    Value r = ui::popupWindow(w, Value());
    // Both are required: the window was confirmed and the first button was the chosen one.
    go = r.isLogical() && r.logical() && ui::elNum(ui::el(w, ui::kWParams), ui::kOButton) == 1;
  }
  if (!go) return true;
  if (!recordForm) salInit();
  const std::vector<Value> blocks = compileOperations(*tfl);
  // The result is "W" or "R", with 'x' added for a form. calcOne() gets the same text that
  // SAL_OPMODE holds, so its two write tests agree unless an expression changes the variable.
  std::string mode = readOnly ? "R" : "W";
  if (recordForm) mode += "x";
  rt::xpr::assignVariable("SAL_OPMODE", Value::text(mode));
  selectCurrentArea();
  // A read-only operation takes no record lock, and so the unlocks below are tied to the same
  // condition.
  const bool locked = readOnly || startup::Y_RECLOCK();
  if (locked && startup::Y_LOG("<", std::nullopt, title)) {
    clearMissingMarks();
    // An error skips the remaining steps only; the unlock, the closing log entry and the commit
    // still follow.
    try {
      for (const Value& b : blocks) calcOne(b, mode);
    } catch (const rt::xpr::Error&) {
    }
    // The lock belongs to this file's area, and the steps may have left another one selected.
    selectCurrentArea();
    if (!readOnly) startup::Y_UNLOCK();
    startup::Y_LOG(">");
    commitAll();
  } else if (locked && !readOnly) {
    selectCurrentArea();
    startup::Y_UNLOCK();
  }
  // Shown after the unlock, so the record is not held while the user reads the messages.
  showRecordMessages();
  return true;
}

namespace {

std::string argText(Args& a, int n) { return a[n].isText() ? a[n].str() : std::string(); }

Value fnArtInit(Args&) {
  artInit();
  return Value::logical(true);
}
Value fnCalc1(Args& a) {
  salCalc1(argText(a, 1), argText(a, 2));
  return Value::logical(true);
}
Value fnArtCalcul(Args& a) {
  // Calculates the fields after the given one, or all the open ones when no name is given.
  salCalc1("C", argText(a, 1));
  return Value::logical(true);
}
Value fnArtRecalcul(Args&) {
  salCalc1("R", "");
  return Value::logical(true);
}
Value fnArtEroare(Args&) { return Value::text(markedMissing()); }

Value fnNoFrm(Args& a) {
  const std::string op = argText(a, 1);
  const int n = a[2].isNumber() ? rt::xpr::toInt(a[2].num()) : 0;
  // INIT replaces the marks with n blanks, a negative n counting as 0. Only GET returns a text of
  // its own; the other operations answer with empty text.
  if (op == "INIT") marks().assign(static_cast<size_t>(std::max(0, n)), ' ');
  else if (op == "ADD") setMark(n, true);
  else if (op == "DEL") setMark(n, false);
  else if (op == "GET") return Value::text(markedMissing());
  return Value::text("");
}

Value fnMesajEroare(Args& a) { return Value::text(recordMessages(a[1].isLogical() && a[1].logical())); }

Value fnNivelErr(Args& a) {
  const int want = a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 0;
  const std::string text = argText(a, 2);
  // Unlike messageLevel(), text without stars has level 0 here, so the answer for it is false
  // whatever level is asked for.
  const int level = text.rfind("***", 0) == 0 ? 3 : text.rfind("**", 0) == 0 ? 2 : text.rfind("*", 0) == 0 ? 1 : 0;
  return Value::logical(level != 0 && level == want);
}

Value fnCalcFld(Args& a) {
  // With a text argument the name is replaced first, and the answer is then the new one.
  if (a[1].isText()) calculatedField() = rt::xpr::trimBoth(a[1].str());
  return Value::text(calculatedField());
}
Value fnCalcN(Args& a) { return Value::logical(salCalcN(a[1])); }
Value fnCalcA(Args& a) { return Value::logical(salCalcA(argText(a, 1), a[2].isLogical() && a[2].logical())); }
// Lets an expression run one step itself. Outside a running operation SAL_OPMODE is normally
// absent, and then the step writes nothing even with 'W'.
Value fnCalcA_(Args& a) {
  calcOne(a[1], argText(a, 2));
  return {};
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"ART_INIT", fnArtInit},         {"SAL_CALC1", fnCalc1},      {"ART_CALCUL", fnArtCalcul},
    {"ART_RECALCUL", fnArtRecalcul}, {"ART_EROARE", fnArtEroare}, {"SAL_FLD_NO_FRM", fnNoFrm},
    {"MESAJEROARE", fnMesajEroare},  {"NIVEL_ERR", fnNivelErr},   {"SAL_CALCN", fnCalcN},
    {"SAL_CALCA", fnCalcA},          {"SAL_CALCA_", fnCalcA_},    {"CALC_FLD", fnCalcFld},
};

}  // namespace

// One name for the whole program, returned by reference so that salCalc1 and CALC_FLD change the
// same string. It is empty until a calculation first names a field.
std::string& calculatedField() {
  static std::string code;
  return code;
}

void RegisterSalsCalc() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace datafiles
