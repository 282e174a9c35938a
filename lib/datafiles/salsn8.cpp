// The pick list of the term file N8 (module SALSN8), which also types a
// term into the formula being edited: F1 on a formula seeds the list with
// the term under the cursor.
#include "datafiles/datafiles_int.hpp"
#include "datafiles/salsfn.hpp"
#include "definitions/fieldexpr.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/tablemod.hpp"
#include "ui/menu.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"

namespace vars = rt::xpr::vars;

namespace datafiles {

using namespace tables::kit;
using rt::xpr::Args;
namespace dbf = rt::dbf;
namespace key = rt::term::key;
using namespace definitions;

// Shows data file N8 in a pop-up window and answers a choice by stuffing keystrokes into the
// console, so the caller gets the term as typed input and the function returns just whether one
// was picked. termPickList first takes a seed from the window that is active on entry, then
// selects N8, moves to the first record whose SN8B1 begins with the seed and builds the columns
// from the field definitions. The seed has to be read first, while the caller's window and area
// are still current. The record number found on entry is put back at the end.
bool isTermChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '/' || c == ':'; }

// On a term character it walks back to the start of the term; on a separator it walks forward to
// the next one. In "N8A2+N8B1" cursor 6 and cursor 4 (the plus) both give "N8B1". A cursor outside
// the text gives "".
std::string termAt(const std::string& text, int cursor) {
  if (cursor < 0 || cursor >= static_cast<int>(text.size())) return {};
  size_t at = static_cast<size_t>(cursor);
  if (isTermChar(text[at])) {
    while (at > 0 && isTermChar(text[at - 1])) --at;
  } else {
    while (at < text.size() && !isTermChar(text[at])) ++at;
  }
  // When only separators follow, at equals the text size here, and substr at that position gives
  // an empty string instead of throwing.
  size_t end = at;
  while (end < text.size() && isTermChar(text[end])) ++end;
  return text.substr(at, end - at);
}

namespace {

// The value the window left with F1 offers as the start of the term list.
std::string seedOfCaller(const Value& enter) {
  Value active = ui::activeWindow();
  if (!active.isArray() || rt::xpr::toInt(ui::elNum(active, ui::kWLastKey)) != key::kF1) return {};
  if (entry::isFileWindow(active)) {
    // params {area, column, row, order}: the value of the current column.
    const Value& cols = ui::el(active, ui::kWData);
    // The column in the parameters counts from 1, hence the c - 1 below; a number outside the
    // column array gives no seed.
    const int c = rt::xpr::toInt(ui::elNum(ui::el(active, ui::kWParams), entry::kPColumn));
    if (!cols.isArray() || c < 1 || c > static_cast<int>(cols.arr()->size())) return {};
    Value v = rt::xpr::evalBlock(ui::el((*cols.arr())[static_cast<size_t>(c - 1)], entry::kCValue));
    return v.isText() ? rt::xpr::trimBoth(v.str()) : std::string();
  }
  entry::GetObject* g = entry::asGet(entry::activeGet());
  if (!g) return {};
  Value v = g->varGet();
  if (!v.isText()) return {};
  // A NIL enter means the term goes into a formula, so the part under the cursor is the seed.
  // Otherwise, or with a negative cursor position, the whole trimmed value is.
  if (enter.isNil()) {
    const int pos = g->field.cursorPos();
    if (pos >= 0) return termAt(v.str(), pos);
  }
  return rt::xpr::trimBoth(v.str());
}

// A column of the n8 list from its field definition; the call ends when the
// field is not defined.
Value n8Column(const Value& list, const std::string& code, const std::string& flags, const Value& order,
               const std::string& predicate, const Value& f1) {
  for (const Value& row : *list.arr()) {
    if (fdCode(row) != code) continue;
    const int width = std::max(1, fdNum(row, kFdWidth));
    const std::string heading0 = rt::xpr::trimRight(fdText(row, kFdBrowseTitle));
    // A title longer than the field widens the heading instead of being cut: width 4 with an
    // 8-character title is centred in 8.
    const std::string heading = centred(heading0, std::max(width, static_cast<int>(heading0.size())));
    return entry::newFColumn(Value::text(heading), rt::xpr::compileBlock("{|| " + fieldColumn(code) + "}"),
                             Value::text(fieldPicture(row, "2", width)), Value::text(flags),
                             predicate.empty() ? Value() : rt::xpr::compileBlock(predicate), Value::text(""), order, f1,
                             {});
  }
  // termPickList catches this, so an undefined field ends the pick list with false and no window.
  throw rt::xpr::Break{};
}

}  // namespace

// Row arguments that are not numbers fall back to 6 for the top and the console's last row less 3
// for the bottom. The result is true when keys were stuffed.
bool termPickList(const Value& topV, const Value& leftV, const Value& bottomV, const Value& enter) {
  AreaKeeper keepArea;
  DataFileKeeper keepFile;
  const std::string seed = seedOfCaller(enter);
  const int n = findDataFile("N8");
  if (n == 0 || selectDataFile(n) == 0) return false;
  dbf::Table* t = currentTable();
  if (!t) return false;
  rt::xpr::PrivateScope scope;
  // Private to this call, so the assignment of the new window below leaves a caller's variable of
  // the same name alone.
  scope.declare(vars::kXWfile);
  const std::uint32_t before = t->recNo();
  auto& con = rt::term::console();
  bool chosen = false;
  try {
    Value list = currentFields();
    selectCurrentArea();
    if (!seed.empty()) {
      const int col = t->fieldPos("SN8B1");
      bool found = false;
      // A plain scan from the top in the table's current order; a missing SN8B1 (col 0) stops it
      // at once, and the goTo below undoes the move.
      for (t->goTop(); col > 0 && !t->eof(); t->skip(1))
        if (std::string(t->getString(col)).rfind(seed, 0) == 0) {
          found = true;
          break;
        }
      if (!found) t->goTo(before);
    }
    ValueVector cols;
    const Value codeHelp = rt::xpr::compileBlock("{|c| Y_HCODE(c)}");
    cols.push_back(n8Column(list, "N8A2", "NL", Value::number(1), "{|v,t| Y_FCAR(v,t)}", codeHelp));
    cols.push_back(n8Column(list, "N8A23", "", {}, "", rubricTermsHelp("DU-Grupa    ", false)));
    cols.push_back(n8Column(list, "N8B1", "C", {}, "", codeHelp));
    cols.push_back(n8Column(list, "N8B31", "", {}, "{|v,t| Y_FNAME(v,t)}", rt::xpr::compileBlock("{|c| Y_HNAME(c)}")));
    const int top = topV.isNumber() ? rt::xpr::toInt(topV.num()) : 6;
    const int bottom = bottomV.isNumber() ? rt::xpr::toInt(bottomV.num()) : con.maxRow() - 3;
    Value w = entry::newFileWindow(
        Value::text("O"), Value::number(top), leftV.isNumber() ? leftV : Value(), Value::number(bottom), {},
        Value::text(startup::slotInfo(currentArea()).user + " / " + fileName()), Value::text("HELP"),
        Value::array(cols), Value::array({Value::text("n8"), Value::number(1), Value::number(4), {}}));
    rt::xpr::assignVariable(vars::kXWfile, w);
    // The value of an exit key's block comes back as the result of popupWindow: true for Enter,
    // false for Esc.
    ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                      ui::newKey(Value::number(key::kEnter), Value::text("Enter      - Revenire cu selectie"),
                                 nativeFn([](std::span<const Value>) { return Value::logical(true); })));
    ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                      ui::newKey(Value::number(key::kEsc), Value::text("Esc        - Revenire fara selectie"),
                                 nativeFn([](std::span<const Value>) { return Value::logical(false); })));
    ui::setKeyInTable(
        ui::el(w, ui::kWFuncKeys),
        ui::newKey(Value::number(key::kF10), Value::text("F10        - Meniu de operatii"),
                   nativeFn([](std::span<const Value>) {
                     pickF10(rt::xpr::findVariable(vars::kXWfile) ? *rt::xpr::findVariable(vars::kXWfile) : Value());
                     return Value();
                   })));
    Value r = ui::popupWindow(w, {});
    selectCurrentArea();
    // Enter on an empty list leaves the table at end of file, and then nothing is typed.
    if (r.isLogical() && r.logical() && !t->eof()) {
      const int col = t->fieldPos("SN8B1");
      // The trailing blanks of the column become one blank, which separates the term from what
      // follows it in the formula.
      const std::string term = col > 0 ? rt::xpr::trimRight(std::string(t->getString(col))) + " " : std::string();
      std::vector<int> keys;
      if (!enter.isNil()) keys.push_back(key::kCtrlY);
      // Taken as unsigned so that characters above 127 do not turn into negative key codes.
      for (unsigned char c : term) keys.push_back(c);
      // With enter true and the term "N8B1" the keys are Ctrl-Y, the four characters, a blank and
      // Enter, seven in all.
      if (enter.isLogical() && enter.logical()) keys.push_back(key::kEnter);
      con.stuffKeys(keys);
      chosen = true;
    }
  } catch (const rt::xpr::Break&) {
  } catch (const rt::xpr::Error&) {
  }
  selectCurrentArea();
  t->goTo(before);
  return chosen;
}

namespace {

Value fnHlpN8(Args& a) { return Value::logical(termPickList(a[1], a[2], a[3], a[4])); }
// Tests the first character alone; an empty text or another type answers false.
Value fnTermCh(Args& a) { return Value::logical(a[1].isText() && !a[1].str().empty() && isTermChar(a[1].str()[0])); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"HLP_N8", fnHlpN8},
    {"TERMCH", fnTermCh},
};

}  // namespace

void RegisterSalsN8() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace datafiles
