// HLP_GCMD: the pick list of general commands, a file window over the open
// gcmd work area limited to the codes of a prefix.
#include <vector>

#include "commands/gcmd.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "startup/yvrmbeg.hpp"
#include "tools/bugs.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace commands {

using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace key = rt::term::key;

namespace {

// The list is centred for 20 rows by 34 columns when the caller gives no edges.
constexpr int kListRows = 20;
constexpr int kListWidth = 34;  // "Cod", a blank and the 30 of "Denumire"

Value block(std::string_view text) { return rt::xpr::compileBlock(text); }

// The first character of the value at hand in the active window: the current
// column of a file window, or the active GET.
std::string startCharacter() {
  Value active = ui::activeWindow();
  // Only F1 as the window's last key makes the value at hand a starting point; otherwise the
  // answer is "" and gcmdPickList leaves the record pointer where it is.
  if (!active.isArray() || rt::xpr::toInt(ui::elNum(active, ui::kWLastKey)) != key::kF1) return "";
  Value v;
  if (entry::isFileWindow(active)) {
    int col = rt::xpr::toInt(ui::elNum(ui::el(active, ui::kWParams), entry::kPColumn));
    Value cols = ui::el(active, ui::kWData);
    // The column number counts from 1, so column 3 is element 2 of the vector; a number outside
    // the list leaves v NIL and the answer empty.
    if (cols.isArray() && col >= 1 && col <= static_cast<int>(cols.arr()->size()))
      v = rt::xpr::evalBlock(ui::el((*cols.arr())[static_cast<size_t>(col - 1)], entry::kCValue));
  } else if (Value g = entry::activeGet(); g.isObject()) {
    g.obj()->callMethod("varGet", {}, v);
  }
  return v.isText() && !v.str().empty() ? v.str().substr(0, 1) : "";
}

}  // namespace

// Reports the choice in one of two ways: with stuff NIL the answer is .T. or .F., otherwise it is
// NIL and the chosen value goes into the keyboard buffer. After a choice gcmd stays on the chosen
// record, after a cancel it returns to its former one; both ways the caller's work area is
// selected again.
Value gcmdPickList(const Value& top, const Value& left, const Value& bottom, const Value& prefix,
                   const Value& valueBlock, const Value& stuff) {
  rt::dbf::WorkAreas* areas = rt::dbf::boundWorkAreas();
  int area = areas ? areas->areaOf("GCMD") : 0;
  rt::dbf::Table* t = area > 0 ? areas->table(area) : nullptr;
  if (!t) return stuff.isNil() ? Value::logical(false) : Value();
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXWfile);
  int previousArea = areas->selected();
  std::string pre = prefix.isText() ? prefix.str() : "";
  Value shown = valueBlock.isBlock() ? valueBlock : block("{|| COD}");

  bool softBefore = rt::xpr::settings().softSeek;
  // With soft seek on, a lookup that matches no code can stop at the next higher one instead of at
  // end of file. The flag is a global setting, so it is put back right after the lookup.
  rt::xpr::settings().softSeek = true;
  areas->select(area);
  // Taken before the lookup moves the record pointer, so that a cancel undoes that move too.
  std::uint32_t previousRec = t->recNo();
  if (std::string c = startCharacter(); !c.empty())
    gcmdLookup(pre + c);
  rt::xpr::settings().softSeek = softBefore;

  ValueVector cols;
  // This untitled column carries the restriction: its test compares COD with the prefix and also
  // asks for DESCH.
  cols.push_back(entry::newFColumn(Value::text(""), block("{|| COD}"), Value::text(""), Value::text("N"),
                                   block("{|v, t| v = t .AND. DESCH}"), Value::text(pre), Value(), Value(), Value()));
  cols.push_back(entry::newFColumn(Value::text("Cod"), shown, Value::text(""), Value::text(""), block("{|v, t| v = t}"),
                                   Value::text(""), Value(), block("{|c| Y_HCODE(c)}"), Value()));
  // The test looks for t anywhere in the upper-cased name, so t matches only when it is in
  // capitals.
  cols.push_back(entry::newFColumn(Value::text(tools::padCentre("Denumire", 30)), block("{|| NUME}"), Value::text(""),
                                   Value::text(""), block("{|v, t| t $ UPPER(v)}"), Value::text(""), Value(),
                                   block("{|c| Y_HNAME(c)}"), Value()));
  // If either top or bottom is missing, both are replaced by centred values; left is centred on
  // its own.
  Value wTop = top, wBottom = bottom, wLeft = left;
  if (top.isNil() || bottom.isNil()) {
    wTop = Value::number(ui::centredTop(kListRows));
    wBottom = Value::number(ui::centredBottom(kListRows));
  }
  if (left.isNil()) wLeft = Value::number(ui::centredLeft(kListWidth));
  // A window from row 2 to row 21 gives 21 - 2 - 9 = 10.
  int row = rt::xpr::toInt((wBottom.isNumber() ? wBottom.num() : 0) - (wTop.isNumber() ? wTop.num() : 0) - 9);
  std::string user = startup::slotInfo(startup::slotOf("gcmd")).user;
  Value w = entry::newFileWindow(Value::text("O"), wTop, wLeft, wBottom, Value(), Value::text(user),
                                 Value::text("HELP"), Value::array(std::move(cols)),
                                 Value::array({Value::text("gcmd"), Value::number(1), Value::number(row),
                                               Value::number(t->order())}));
  rt::xpr::assignVariable(vars::kXWfile, w);
  // The block of the Enter key is stored inside w, so a strong reference to w there would form a
  // cycle that keeps the window alive.
  ui::WeakRecord weak(w);
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEnter), Value::text("Enter      - Revenire cu selectie"),
                               Value::block(rt::xpr::makeNativeBlock([weak](std::span<const Value>) {
                                 if (Value self = weak.get(); self.isArray()) entry::yfStabilize(self, entry::Mode::kSelect);
                                 return Value::logical(true);
                               }))));
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEsc), Value::text("Esc        - Revenire fara selectie"),
                               Value::block(rt::xpr::makeNativeBlock(
                                   [](std::span<const Value>) { return Value::logical(false); }))));
  Value r = ui::popupWindow(w, Value());
  // The blocks read fields of the selected work area, so gcmd must be the selected one when the
  // chosen value is evaluated below.
  areas->select(area);
  // Enter alone is not a choice: at end of file or with no current row the outcome is that of a
  // cancel.
  bool chosen = r.isLogical() && r.logical() && !t->eof() &&
                ui::elNum(ui::el(w, ui::kWParams), entry::kPRow) > 0;
  Value result;
  if (chosen) {
    if (stuff.isNil()) {
      result = Value::logical(true);
    } else {
      std::vector<int> keys;
      if (stuff.isLogical() && stuff.logical()) keys.push_back(key::kCtrlY);
      Value v = rt::xpr::evalBlock(shown);
      std::string text = v.isText() ? v.str() : rt::xpr::displayValue(v);
      // The unsigned type keeps characters above 127 from becoming negative key codes where char
      // is signed.
      for (unsigned char c : text) keys.push_back(c);
      rt::term::console().stuffKeys(keys);
    }
  } else {
    t->goTo(previousRec);
    if (stuff.isNil()) result = Value::logical(false);
  }
  areas->select(previousArea);
  return result;
}

}  // namespace commands
