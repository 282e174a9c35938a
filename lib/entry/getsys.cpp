/*
 * Runs data entry forms: a window's item list holds fixed texts and fields, and a READ leads the
 * user from field to field until a key, a button or a block ends it. A field edits a buffer and
 * stores it through its block, so that the checks see the stored value. newGetWindow hangs
 * creation, reading and destruction on the window as blocks, and the reading block calls read().
 * The state of the running READ is shared with the script functions; it is saved at the start of a
 * READ and put back at its end, so READs may nest.
 */
#include "entry/getsys.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "runtime/xpr/transform.hpp"
#include "ui/records.hpp"
#include "ui/screen.hpp"
#include "ui/ui_int.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace entry {

namespace key = rt::term::key;
using rt::term::CursorShape;
using rt::term::Rect;
using rt::xpr::Args;
using rt::xpr::FunctionEntry;
using rt::xpr::ValueVector;
using ui::el;
using ui::elText;
using ui::intOr;

namespace {

// How long the reader's passing messages stay on the bottom line.
constexpr double kPassingMessageSeconds = 1.0;

using rt::term::con;
using rt::xpr::build::arr;
using rt::xpr::build::lgc;
using rt::xpr::build::num;
using rt::xpr::build::txt;
using rt::xpr::nativeBlock;
int countOf(const Value& a) { return a.isArray() ? static_cast<int>(a.arr()->size()) : 0; }
// Item numbers count from 1, which leaves 0 free for "no item". The number is not checked here, so
// callers keep it within 1..countOf(items).
const Value& itemAt(const Value& items, int itemNo) { return (*items.arr())[static_cast<std::size_t>(itemNo - 1)]; }

// Shared by the running READ and the functions that scripts call. Reader::run copies it at the
// start and puts the copy back at the end, except for updated, formatBlock and helpMenuPos, which
// outlive the READ, and killed, which is cleared.
struct ReadState {
  bool updated = false;
  Value formatBlock;
  bool killed = false;
  Value active;  // the active GET
  // Item numbers of the first and last field open to editing; first > last means there is none, as
  // in these starting values.
  int first = 1;
  int last = 0;
  Value items;   // the running READ's item list
  std::string readVar;
  // The fields already visited in the present round of refreshing, so that fields that depend on
  // each other do not go round for ever.
  std::vector<const GetObject*> refreshChain;
  int helpMenuPos = 1;
};
ReadState& rs() {
  static ReadState s;
  return s;
}

int cargoStatus(const GetObject& g) { return intOr(el(g.cargo, kCargoStatus), kStatusValid); }
bool cargoSpecial(const GetObject& g) { return ui::elTrue(g.cargo, kCargoSpecial); }
std::string cargoText(const GetObject& g, int elNo) {
  return g.cargo.isArray() ? elText(g.cargo, elNo) : std::string();
}

// Fixed texts and display-only fields do not count. With five items, where 1 is a text, 2 and 4
// can be edited and 5 is display-only, first is 2 and last is 4. With nothing to edit, first is
// count + 1 and last is 0.
void computeFirstLast(const Value& items, int& first, int& last) {
  int count = countOf(items);
  first = count + 1;
  last = 0;
  for (int i = 1; i <= count; ++i) {
    GetObject* g = asGet(itemAt(items, i));
    if (!g || cargoStatus(*g) == kStatusDisplay) continue;
    first = std::min(first, i);
    last = i;
  }
}

// A special field keeps the blind colour whatever its status. Empty and invalid fields share one
// colour, the two statuses that keep run() from ending the form.
int slotForStatus(const GetObject& g) {
  if (cargoSpecial(g)) return ui::kSlotBlind;
  switch (cargoStatus(g)) {
    case kStatusDisplay: return ui::kSlotLocked;
    case kStatusEmpty:
    case kStatusInvalid: return ui::kSlotSelected;
    default: return ui::kSlotUnselect;
  }
}

void applyStatusColour(GetObject& g) { g.colourSlot = slotForStatus(g); }

// The text of a SayItem through its picture.
void paintSay(const Value& say, int originRow, int originCol) {
  // A value with a picture goes through it, a text without one is written as it is, and other
  // values take transform's plain form. NIL gives an empty string, so nothing appears.
  Value v = ui::evalIf(el(say, kSBlock));
  std::string s;
  if (el(say, kSPicture).isText()) s = rt::xpr::transform(v, el(say, kSPicture).str());
  else if (v.isText()) s = v.str();
  else if (!v.isNil()) s = rt::xpr::transform(v, "");
  con().writeText(originRow + intOr(el(say, kSRow), 0), originCol + intOr(el(say, kSCol), 0), s,
                  ui::slotAttr(ui::kSlotSelected));
}

std::string callerName() { return rt::xpr::procName(2); }

}  // namespace

// ---------------------------------------------------------------- GetObject

GetObject::GetObject(int r, int c, Value b, std::string n, std::string p)
    : row(r), col(c), name(std::move(n)), picture(std::move(p)), block(std::move(b)), field(Value{}, picture) {}

// One block serves both ways: called without an argument it reads the variable, with one it
// writes. A GET without a block reads as NIL, and varPut on it does nothing.
Value GetObject::varGet() const { return block.isBlock() ? rt::xpr::evalBlock(block) : Value{}; }

void GetObject::varPut(const Value& v) {
  if (block.isBlock()) {
    Value arg = v;
    rt::xpr::evalBlock(block, std::span<const Value>(&arg, 1));
  }
}

// Without the focus the variable is read again, so changes made elsewhere show up. With the focus
// the buffer holds what is being typed and must not be loaded over.
void GetObject::display() {
  if (!hasFocus) field.reset(varGet());
  std::uint8_t attr = colourSlot > 0 ? ui::slotAttr(colourSlot) : ui::slotAttr(ui::kSlotNormal);
  con().writeText(row, col, field.displayText(), attr);
  if (hasFocus) con().setCursorPos(row, col + field.cursorColumn());
}

// The buffer is loaded here because display() no longer reads the variable once hasFocus is set.
void GetObject::setFocus() {
  field.reset(varGet());
  hasFocus = true;
  display();
}

// Clearing hasFocus first makes display() load the variable again, so typed text that was not
// stored before this call is dropped.
void GetObject::killFocus() {
  hasFocus = false;
  display();
}

// Stores the buffer if it was changed and leaves it as it is; code that goes on editing after a
// block has run reloads the field itself.
void GetObject::assign() {
  if (field.changed()) varPut(field.value());
}

// Names are compared without regard to case. False means an unknown name, with out left untouched.
// BUFFER, POS and ORIGINAL are NIL without the focus, and POS counts from 1 where cursorPos()
// counts from 0.
bool GetObject::getMember(std::string_view n, Value& out) const {
  std::string key = rt::xpr::upperAscii(n);
  if (key == "ROW") out = num(row);
  else if (key == "COL") out = num(col);
  else if (key == "NAME") out = txt(name);
  else if (key == "PICTURE") out = txt(picture);
  else if (key == "BLOCK") out = block;
  else if (key == "PREBLOCK") out = preBlock;
  else if (key == "POSTBLOCK") out = postBlock;
  else if (key == "CARGO") out = cargo;
  else if (key == "COLORSPEC") {
    // No colour text is stored in the GET: it is built from the palette entry of the slot, the
    // same colour twice, for the unselected and the selected state.
    std::string c = colourSlot > 0 ? elText(ui::paletteAt(ui::currentPalette()), colourSlot) : "";
    out = txt(c.empty() ? c : c + "," + c);
  } else if (key == "HASFOCUS") out = lgc(hasFocus);
  else if (key == "CHANGED") out = lgc(hasFocus && field.changed());
  else if (key == "BUFFER") out = hasFocus ? txt(field.buffer()) : Value{};
  else if (key == "POS") out = hasFocus ? num(field.cursorPos() + 1) : Value{};
  else if (key == "TYPE") out = txt(std::string(1, hasFocus ? field.typeLetter() : varGet().typeLetter()));
  else if (key == "ORIGINAL") out = hasFocus ? field.original() : Value{};
  else return false;
  return true;
}

// A value of the wrong type leaves ROW, COL and NAME as they were, but makes PICTURE empty. False
// means an unknown name.
bool GetObject::setMember(std::string_view n, const Value& v) {
  std::string key = rt::xpr::upperAscii(n);
  if (key == "ROW") row = intOr(v, row);
  else if (key == "COL") col = intOr(v, col);
  else if (key == "NAME") name = v.isText() ? v.str() : name;
  else if (key == "PICTURE") {
    picture = v.isText() ? v.str() : "";
    // A new picture needs a new GetField, which starts from the variable. Text typed but not yet
    // stored is lost, and the hidden mark has to be carried over by hand.
    bool hidden = field.hidden();
    field = rt::term::GetField(varGet(), picture);
    field.setHidden(hidden);
  } else if (key == "BLOCK") block = v;
  else if (key == "PREBLOCK") preBlock = v;
  else if (key == "POSTBLOCK") postBlock = v;
  else if (key == "CARGO") cargo = v;
  else return false;
  return true;
}

// False means an unknown name. VARPUT gives back the value it was handed and VARGET the variable's
// value; the other methods give NIL.
bool GetObject::callMethod(std::string_view n, std::span<const Value> args, Value& result) {
  std::string key = rt::xpr::upperAscii(n);
  result = {};
  if (key == "VARGET") result = varGet();
  else if (key == "VARPUT") {
    if (!args.empty()) varPut(args[0]);
    result = args.empty() ? Value{} : args[0];
  } else if (key == "DISPLAY") display();
  else if (key == "SETFOCUS") setFocus();
  else if (key == "KILLFOCUS") killFocus();
  else if (key == "RESET") field.reset(varGet());
  else if (key == "UNDO") field.undo();
  else if (key == "ASSIGN") assign();
  else if (key == "UPDATEBUFFER") {
    field.reset(varGet());
    display();
  } else return false;
  return true;
}

// Null for whatever is not a GET, which is how the loops here tell fields from fixed texts. The
// pointer is borrowed: it holds as long as some Value keeps the object.
GetObject* asGet(const Value& item) {
  if (!item.isObject()) return nullptr;
  return dynamic_cast<GetObject*>(item.obj().get());
}

// The size alone decides, so an array with kSayItemSize elements counts as a fixed text whatever
// it holds.
bool isSayItem(const Value& item) { return item.isArray() && countOf(item) == kSayItemSize; }

namespace {

// A set-get block on a variable reached by name.
Value memvarBlock(const std::string& varName) {
  // The block keeps its own copy of the name and looks the variable up at each call, so it reaches
  // the variable visible at that time. One that is not found reads as NIL.
  return Value::block(rt::xpr::makeNativeBlock([varName](std::span<const Value> a) -> Value {
    if (!a.empty()) {
      rt::xpr::assignVariable(varName, a[0]);
      return a[0];
    }
    rt::xpr::VarCell cell = rt::xpr::findVariable(varName);
    return cell ? *cell : Value{};
  }));
}

}  // namespace

Value newGet(int row, int col, const std::string& varName, const std::string& picture, int status, const Value& help,
             const Value& postBlock, const Value& preBlock) {
  auto g = std::make_shared<GetObject>(row, col, memvarBlock(varName), varName, picture);
  g->postBlock = postBlock;
  g->preBlock = preBlock;
  g->cargo = newCargo(help, {}, status);
  Value v = Value::object(g);
  // Not displayed, since the position is still relative to a window that may not be open. Forced,
  // because the status is already in the cargo and the colour would otherwise not be worked out.
  setGetStatus(v, status, true, true);
  return v;
}

// The error text and the init block are not set here; whoever needs them writes them into the
// cargo afterwards.
Value newCargo(const Value& help, const Value& f1Block, int status, bool special) {
  Value cargo = ui::newRecord(kCargoSize);
  el(cargo, kCargoHelp) = help;
  el(cargo, kCargoF1Block) = f1Block;
  el(cargo, kCargoStatus) = num(status);
  el(cargo, kCargoSpecial) = lgc(special);
  el(cargo, kCargoDependents) = arr();
  return cargo;
}

Value newSayItem(int row, int col, const Value& blk, const Value& picture) {
  return arr({num(row), num(col), blk, picture});
}

// ---------------------------------------------------------------- statuses

int setGetStatus(const Value& get, int status, bool noDisplay, bool force) {
  auto& s = rs();
  GetObject* g = asGet(get.isNil() ? s.active : get);
  if (!g) return 0;
  // A cargo that is not an array is replaced by an empty one, as the status needs a place in it.
  if (!g->cargo.isArray()) g->cargo = arr(ValueVector(kCargoSize));
  int previous = intOr(el(g->cargo, kCargoStatus), 0);
  if (status != previous || force) {
    el(g->cargo, kCargoStatus) = num(status);
    applyStatusColour(*g);
  }
  if (!noDisplay) g->display();
  // A field that becomes display-only, or stops being so, can move the ends of the running READ,
  // which Home, End and the last Enter go by.
  if (s.items.isArray()) computeFirstLast(s.items, s.first, s.last);
  return previous;
}

Value activeGet() { return rs().active; }
Value setActiveGet(const Value& get) {
  Value previous = rs().active;
  rs().active = get;
  return previous;
}
bool updated() { return rs().updated; }
// Just sets a mark. The reader looks at it after a function key block and when the field is left,
// so the READ does not stop at the moment of the call.
void killRead() { rs().killed = true; }

// ---------------------------------------------------------------- window

namespace {

Value readRunBlock();

// Adds or subtracts the client origin to every GET of the window.
void shiftGets(const Value& w, int dRow, int dCol) {
  const Value& items = el(w, kGWItems);
  for (int i = 1; i <= countOf(items); ++i) {
    // Fixed texts are passed over: they keep positions relative to the window, and paintSay adds
    // the origin whenever it paints them.
    if (GetObject* g = asGet(itemAt(items, i))) {
      g->row += dRow;
      g->col += dCol;
    }
  }
}

// Creation: the fixed texts, then every GET in its status colour at its
// absolute place with its init value; the mouse buttons of the bottom row.
Value getCreate2(std::span<const Value> a) {
  const Value& w = a[0];
  int oRow = intOr(el(w, ui::kWOriginRow), 0), oCol = intOr(el(w, ui::kWOriginCol), 0);
  const Value& items = el(w, kGWItems);
  bool anyEditable = false;
  for (int i = 1; i <= countOf(items); ++i) {
    const Value& item = itemAt(items, i);
    if (isSayItem(item)) {
      paintSay(item, oRow, oCol);
      continue;
    }
    GetObject* g = asGet(item);
    if (!g) continue;
    // The code below and the reader write into the cargo, so a GET that came without one gets the
    // default.
    if (!g->cargo.isArray()) g->cargo = newCargo(txt(kMesEsc), {}, kStatusValid);
    applyStatusColour(*g);
    // From here until getDestroy the position is absolute. Creating the window a second time
    // without destroying it would add the origin twice.
    g->row += oRow;
    g->col += oCol;
    // The init value has to be stored before display(), which reads it back from the variable.
    if (el(g->cargo, kCargoInit).isBlock()) g->varPut(ui::evalIf(el(g->cargo, kCargoInit)));
    g->display();
    if (cargoStatus(*g) != kStatusDisplay) anyEditable = true;
  }
  // A form with nothing to edit gets the flag x, which leaves the Esc button out of the bottom row
  // further down.
  if (!anyEditable && !ui::hasFlag(w, 'X') && !ui::hasFlag(w, 'x')) el(w, ui::kWFlags) = txt(ui::windowFlags(w) + "x");
  Value zones = arr();
  if (ui::showsCloseBox(w)) {
    int top = intOr(el(w, ui::kWTop), 0), right = intOr(el(w, ui::kWRight), 0);
    // The close box covers three cells of the top border: with right = 60, columns 57 to 59.
    zones.arr()->push_back(arr({txt("X"), num(top), num(right - 3), num(top), num(right - 1), {}, lgc(true)}));
  }
  if (ui::mousePresent()) {
    // handleFieldKey compares these ids: A and Z go to the first and last field, u and d to the
    // previous and next one, S accepts and x gives up. A changed id must be changed there too.
    ValueVector b;
    for (auto [id, label] : {std::pair{"?", "Help"}, {"h", "F1"}, {"f", "Fx"}, {"A", "|<"}, {"u", "<"}, {"d", ">"},
                             {"Z", ">|"}, {"S", "Enter"}})
      b.push_back(arr({txt(id), txt(label)}));
    if (!ui::hasFlag(w, 'x')) b.push_back(arr({txt("x"), txt("Esc")}));
    ui::buildBottomZones(zones, arr(std::move(b)));
  }
  el(w, ui::kWZones) = zones;
  return {};
}

Value getDestroy(std::span<const Value> a) {
  const Value& w = a[0];
  // Takes off what getCreate2 added, so that the same items can be shown again elsewhere. The
  // origin is read now, so the GETs must have followed each move of the window, as handleFieldKey
  // sees to.
  shiftGets(w, -intOr(el(w, ui::kWOriginRow), 0), -intOr(el(w, ui::kWOriginCol), 0));
  return {};
}

// ---- Help
void shiftF1Help() {
  Value w = ui::activeWindow();
  if (!w.isArray()) return;
  ValueVector windows;
  Value ex = ui::exitKeyHelpWindow(w);
  if (ex.isArray()) windows.push_back(ex);
  int gets = 0;
  const Value& items = el(w, kGWItems);
  for (int i = 1; i <= countOf(items); ++i) gets += asGet(itemAt(items, i)) ? 1 : 0;
  auto message = [&](const char* title, std::initializer_list<std::string_view> lines) {
    ValueVector v;
    for (auto l : lines) v.push_back(txt(l));
    Value m = ui::newMessage(txt("O"), {}, {}, txt(title), txt("HELP"), arr(std::move(v)));
    ui::setKeyInTable(el(m, ui::kWFuncKeys), ui::newKey(num(key::kShiftF1), {}, {}));
    windows.push_back(m);
  };
  // The keys for moving between fields are explained when there is more than one field.
  if (gets > 1)
    message("Taste de navigare intre cimpuri",
            {" ", "    \x18         - Cimpul precedent", "    \x19         - Cimpul urmator", " ",
             "    Ctrl \x1b    - Cimpul precedent", "    Ctrl \x1a    - Cimpul urmator", " ",
             "    Enter     - Cimpul urmator", " ", "    Home      - Primul cimp din fereastra",
             "    End       - Ultimul cimp din fereastra", " "});
  message("Taste de editare a unui cimp",
          {"NAVIGARE INTR-UN CIMP:", "    \x1b         - Un caracter la stinga", "    \x1a         - Un caracter la dreapta",
           " ", "CHEI DE EDITARE:", "    Del       - Sterge caracterul curent",
           "    BackSpace - Sterge car.din fata cursorului", "    Ctrl T    - Sterge cuvintul urmator din cimp",
           "    Ctrl Y    - Sterge cimpul curent", "    Ctrl U    - Restaureaza valoarea initiala",
           "                a cimpului curent", " ", "CHEI DE BASCULARE:", "    Ins       - Inserare:\xDC / Suprascrire:_",
           " "});
  Value fk = ui::funcKeyHelpWindow(w);
  if (fk.isArray()) windows.push_back(fk);
  rs().helpMenuPos = ui::helpMenuOf(arr(std::move(windows)), rs().helpMenuPos);
}

// F1 on a field: its F1 block, the calculator on a number, else a beep.
void fieldHelp() {
  GetObject* g = asGet(rs().active);
  Value w = ui::activeWindow();
  if (!g) return ui::beepKey();
  Value f1 = el(g->cargo, kCargoF1Block);
  if (f1.isBlock()) {
    // Stores the typed text, so that the F1 block finds it in the variable; the reload below shows
    // a value that the block may have put there.
    g->assign();
    if (w.isArray()) el(w, ui::kWLastKey) = num(key::kF1);
    ui::evalIf(f1, {txt(callerName()), num(0), txt(rs().readVar)});
    if (g->hasFocus) {
      g->field.reload(g->varGet());
      g->display();
    }
  } else if (g->varGet().isNumber() && rt::xpr::hasFunction("Y_CALCULATOR")) {
    Value r = rt::xpr::callFunction("Y_CALCULATOR", std::vector<Value>{g->varGet()});
    (void)r;
  } else {
    ui::beepKey();
  }
}

Value shiftF1Block(std::span<const Value>) {
  shiftF1Help();
  return {};
}
Value f1Block(std::span<const Value>) {
  fieldHelp();
  return {};
}

}  // namespace

// For a caller that has its own set-get block; newGet builds one from the name of a variable
// instead.
Value newGetObject(int row, int col, const Value& block, const std::string& name, const std::string& picture) {
  auto g = std::make_shared<GetObject>(row, col, block, name, picture);
  g->cargo = newCargo(txt(kMesEsc), {}, kStatusValid);
  applyStatusColour(*g);
  return Value::object(g);
}

Value newGetWindow(const Value& flags, const Value& top, const Value& left, const Value& bottom, const Value& right,
                   const Value& title, const Value& palette, const Value& items, const Value& start) {
  // start may be an item number, an array already in the stored form, or nothing, which means item
  // 1.
  Value startRec = start.isArray() ? start : arr({num(start.isNumber() ? start.num() : 1)});
  Value w = ui::newWindow(flags, top, left, bottom, right, title, palette, items.isArray() ? items : arr(), startRec,
                          {});
  el(w, kGWNext) = arr({num(0)});
  ui::setWindowType(w, 'g', readRunBlock());
  el(w, ui::kWCreate2) = nativeBlock(getCreate2);
  el(w, ui::kWDestroy) = nativeBlock(getDestroy);
  Value ex = el(w, ui::kWExitKeys);
  // The exit blocks give the result of the READ: false for Esc, true for Enter, Ctrl W and a
  // double click. The reader asks this table through isExitKey before it lets one of these keys
  // end the form, so a key taken out of it no longer does.
  ui::setKeyInTable(ex, ui::newKey(num(key::kEsc), txt("Esc        - Abandonare"), ui::constBlock(lgc(false))));
  ui::setKeyInTable(ex, ui::newKey(num(key::kEnter), txt("Enter      - Terminare (numai pe ultimul cimp)"),
                                   ui::constBlock(lgc(true))));
  ui::setKeyInTable(ex, ui::newKey(num(key::kCtrlW), txt("Ctrl W     - Terminare"), ui::constBlock(lgc(true))));
  ui::setKeyInTable(ex, ui::newKey(num(key::kLeftDouble), {}, ui::constBlock(lgc(true))));
  Value fk = el(w, ui::kWFuncKeys);
  ui::setKeyInTable(fk, ui::newKey(num(key::kShiftF1), txt("Shift F1   - Ajutor documentatie si taste"),
                                   nativeBlock(shiftF1Block)));
  ui::setKeyInTable(fk, ui::newKey(num(key::kF1), txt("F1         - Ajutor: completare cimp"), nativeBlock(f1Block)));
  return w;
}

// ---------------------------------------------------------------- the reader

namespace {

// Directions of a move between fields.
constexpr int kForward = 1;
constexpr int kBackward = -1;

// One READ over one window. run() picks the item, editField() holds it until a key leads away,
// handleFieldKey() decides what the key means, and leaveField() stores and checks before it lets
// go.
struct Reader {
  Value w;
  Value items;
  int count = 0;
  int cur = 0;
  // The way to go on when the next item turns out to be one to skip.
  int dir = kForward;
  int endKey = key::kEnter;     // the key whose block gives the result
  std::optional<Value> forced;  // a result decided without a key block ("S", close box)
  std::string bottomImage;

  auto& st() { return rs(); }
  GetObject* getAt(int i) { return i >= 1 && i <= count ? asGet(itemAt(items, i)) : nullptr; }
  bool isExitKey(int k) { return ui::findKey(el(w, ui::kWExitKeys), k).isArray(); }
  // The target is kept in the window and not in the Reader, so that fnSetNextGet can change it
  // while a post-block runs.
  void setNext(int i) { el(el(w, kGWNext), kGwItemNo) = num(i); }
  int next() { return intOr(el(el(w, kGWNext), kGwItemNo), 0); }

  void restoreBottom() {
    con().restoreImage(Rect{con().maxRow(), 0, con().maxRow(), con().maxCol()}, bottomImage);
  }
  // The field's help text (item 1 of the cargo) or the saved bottom row.
  void showHelp(const GetObject& g) {
    std::string help = cargoText(g, kCargoHelp);
    // With a mouse the bottom row holds the buttons, so the saved row goes back instead of the
    // help text.
    if (!help.empty() && !ui::mousePresent()) ui::showMessage(ui::kLevelHelp, help, {});
    else restoreBottom();
  }
  void showError(const GetObject& g, const Value& wait) {
    std::string text = cargoText(g, kCargoError);
    if (text.empty()) {
      ui::beepError();
      return;
    }
    ui::showMessage(ui::kLevelError, text, wait);
  }
  void applyCursorShape() {
    con().setCursorShape(rt::xpr::settings().insert ? CursorShape::kInsert : CursorShape::kNormal);
  }

  // The GET before / after item i, 0 when none.
  int prevGet(int i) {
    for (int j = i - 1; j >= 1; --j)
      if (getAt(j)) return j;
    return 0;
  }
  int nextGet(int i) {
    for (int j = i + 1; j <= count; ++j)
      if (getAt(j)) return j;
    return 0;
  }
  // Up from item i: the previous GET; before the first editable one the READ
  // ends with READEXIT on, else the first one is taken.
  int upFrom(int i) {
    // The result can be a display-only GET between the two ends; run() then skips it and goes on
    // in the direction of dir.
    int p = prevGet(i);
    // min keeps the number inside the list when nothing can be edited, as first is then count + 1.
    // downFrom uses max for the same reason, with last at 0.
    if (p == 0 || p < st().first) return rt::xpr::settings().readExit ? 0 : std::min(st().first, count);
    return p;
  }
  int downFrom(int i) {
    int n = nextGet(i);
    if (n == 0 || n > st().last) return rt::xpr::settings().readExit ? 0 : std::max(st().last, 1);
    return n;
  }

  // The first non-display GET on the mouse row whose width covers the column.
  int getUnderMouse() {
    int mr = con().mouseRow(), mc = con().mouseCol();
    for (int i = 1; i <= count; ++i) {
      GetObject* g = getAt(i);
      if (!g || cargoStatus(*g) == kStatusDisplay || g->row != mr) continue;
      // The end is exclusive: a field at column 10 with width 5 takes the columns 10 to 14.
      if (mc >= g->col && mc < g->col + g->field.displayWidth()) return i;
    }
    return 0;
  }

  // Refreshes the dependents of `f` after it changed; `edited` is the field
  // the user changed. Returns false when a dependent's check failed, which
  // makes the edited field invalid with the dependent's error text.
  bool refreshDependents(GetObject& f, GetObject& edited, bool& failed) {
    auto& chain = st().refreshChain;
    // If A depends on B and B on A, the second visit to A stops here.
    if (std::find(chain.begin(), chain.end(), &f) != chain.end()) return !failed;
    chain.push_back(&f);
    const Value deps = el(f.cargo, kCargoDependents);
    for (int i = 1; i <= countOf(deps); ++i) {
      Value d = ui::evalIf(itemAt(deps, i));
      if (d.isNil() || (!d.isArray() && !d.isObject()) || (d.isArray() && countOf(d) == 0)) continue;
      if (isSayItem(d)) {
        // A fixed text needs the origin added; a GET already carries its absolute position.
        paintSay(d, intOr(el(w, ui::kWOriginRow), 0), intOr(el(w, ui::kWOriginCol), 0));
        continue;
      }
      GetObject* g = asGet(d);
      if (!g) continue;
      // Computes the dependent's value anew before it is shown and checked.
      if (el(g->cargo, kCargoInit).isBlock()) g->varPut(ui::evalIf(el(g->cargo, kCargoInit)));
      if (!g->hasFocus) g->display();
      if (g->postBlock.isBlock()) {
        // The post-block may ask for the active GET, so the dependent takes that place while its
        // check runs.
        Value savedActive = st().active;
        st().active = d;
        Value answer = ui::evalIf(g->postBlock, {g->varGet(), lgc(true)});
        // A logical false refuses; NIL or a value of another type passes.
        bool valid = !answer.isLogical() || answer.logical();
        st().active = savedActive;
        if (valid) {
          if (cargoStatus(*g) != kStatusDisplay) setGetStatus(d, kStatusValid, false, false);
          else g->display();
        } else if (!failed) {
          // The first failure lends its error text to the edited field; later ones do not replace
          // it. The loop goes on, so that the other dependents still show their new values.
          failed = true;
          el(edited.cargo, kCargoError) = el(g->cargo, kCargoError);
          if (cargoStatus(*g) != kStatusDisplay) {
            // The field that the dependent hangs on becomes invalid, not the dependent itself.
            el(f.cargo, kCargoStatus) = num(kStatusInvalid);
            applyStatusColour(f);
            g->display();
          }
        }
      }
      // The dependents of the dependent follow, whether or not its own check passed.
      refreshDependents(*g, edited, failed);
    }
    return !failed;
  }

  // ---- One field: edits item `cur` and returns the item to go to (0: the
  // READ would end). Sets st().killed when the READ is abandoned.
  int editField(GetObject& g, int requestedCol) {
    // Esc and the close box put this value back, even if a function key block has stored something
    // else in the meantime.
    Value entry = g.varGet();
    g.setFocus();
    // A click chose the place: screen column 17 in a field that starts at 10 gives offset 7. -1
    // means there was no click.
    if (requestedCol >= 0) {
      g.field.moveToColumn(requestedCol - g.col);
      g.display();
    }
    bool helpShown = false;
    // An invalid field opens with its error instead of its help; the help comes when the user
    // starts to type.
    if (cargoStatus(g) == kStatusInvalid) {
      showError(g, {});
    } else {
      showHelp(g);
      helpShown = true;
    }
    for (;;) {
      g.display();
      FieldKey fk = readFieldKey();
      KeyOutcome o = handleFieldKey(g, fk, entry, helpShown);
      if (o.kind == KeyOutcome::kStay) continue;
      if (o.kind == KeyOutcome::kEnd) return 0;
      // No value means that a check kept the cursor here, so the loop reads on. A target of 0 is a
      // value and does leave the field.
      if (std::optional<int> next = leaveField(g, fk.k, o.target, o.wantCol, helpShown)) return *next;
    }
  }

  // A key as the field sees it: where a mouse event fell, and whether it is
  // a press on one of the window's zones.
  struct FieldKey {
    int k = 0;
    bool mouse = false;
    int zone = 0;
    std::string id;
    bool press = false;
  };

  FieldKey readFieldKey() {
    FieldKey f;
    // The key is in kWLastKey already, so none is waited for; the mark is cleared so that it is
    // not taken twice.
    if (elText(w, ui::kWMouseAction) == "A") {
      f.k = intOr(el(w, ui::kWLastKey), 0);
      el(w, ui::kWMouseAction) = txt("");
    } else {
      f.k = ui::xInkey(0.0);
    }
    el(w, ui::kWLastKey) = num(f.k);
    f.mouse = key::isMouseEvent(f.k);
    f.zone = f.mouse ? ui::mouseZone(w, "") : 0;
    f.id = f.zone ? elText(itemAt(el(w, ui::kWZones), f.zone), ui::kZId) : "";
    f.press = f.k == key::kLeftDown || f.k == key::kLeftDouble;
    return f;
  }

  // What one key did: the field keeps the cursor, the READ ends (abandoned
  // or accepted without leaving through the checks), or the field is left
  // for `target` (0: the READ would end) once its checks allow it.
  struct KeyOutcome {
    enum Kind { kStay, kEnd, kLeave } kind = kStay;
    int target = -1;
    int wantCol = -1;
  };

  KeyOutcome handleFieldKey(GetObject& g, const FieldKey& f, const Value& entry, bool& helpShown) {
    auto& c = con();
    const int k = f.k;
    const bool press = f.press;
    const std::string& id = f.id;
    KeyOutcome stay;
    KeyOutcome leave{KeyOutcome::kLeave};
    // The window's own function keys come before the global ones. A window entry without a block
    // does not hide a global key.
    Value fkey = ui::functionKeysEnabled() ? ui::findKey(el(w, ui::kWFuncKeys), k) : Value{};
    if (!(fkey.isArray() && el(fkey, ui::kKBlock).isBlock()) && ui::functionKeysEnabled())
      fkey = ui::findKey(ui::globalKeys(), k);
    if (!f.mouse && fkey.isArray() && el(fkey, ui::kKBlock).isBlock()) {
      // The block may read or change the variable, so the typed text is stored before it runs and
      // the field is reloaded after it.
      g.assign();
      ui::evalIf(el(fkey, ui::kKBlock), {txt(callerName()), num(0), txt(st().readVar)});
      g.field.reload(g.varGet());
      applyCursorShape();
      // The block may have called killRead().
      return st().killed ? KeyOutcome{KeyOutcome::kEnd} : stay;
    }
    if (press && (id == "X" || id == "x")) {
      g.varPut(entry);
      g.field.reset(entry);
      st().killed = true;
      forced = lgc(false);
      return {KeyOutcome::kEnd};
    }
    if (press && id == "?") {
      shiftF1Help();
      return stay;
    }
    if (press && id == "h") {
      fieldHelp();
      return stay;
    }
    if (press && id == "f") {
      g.assign();
      ui::functionKeyMenu(w);
      g.field.reload(g.varGet());
      return stay;
    }
    if (press && id == "S") {
      // The Enter button asks for the end, but still goes through leaveField(); if a check refuses
      // there, forced is taken back.
      forced = lgc(true);
      leave.target = 0;
    } else if ((press || k == key::kRightDown) && f.zone == 0 && getUnderMouse() > 0) {
      int other = getUnderMouse();
      if (other == cur) {
        g.field.moveToColumn(c.mouseCol() - g.col);
      } else {
        leave.target = other;
        leave.wantCol = c.mouseCol();
      }
      if (k == key::kRightDown) c.stuffKey(key::kF1);
    } else if (k == key::kLeftDown && f.zone == 0 && ui::mouseInWindow(w) && c.leftButtonDown() &&
               !ui::inMultiWindow(w)) {
      // The GETs hold absolute positions, so they are shifted by the distance the window moved:
      // from top 5 to top 8 makes 3 rows down.
      int r0 = intOr(el(w, ui::kWTop), 0), c0 = intOr(el(w, ui::kWLeft), 0);
      ui::moveWindow(w, {});
      shiftGets(w, intOr(el(w, ui::kWTop), 0) - r0, intOr(el(w, ui::kWLeft), 0) - c0);
      return stay;
    } else if (k == key::kHome || (press && id == "A")) {
      // Home searches forwards and End backwards from its target. If the target's pre-block
      // refuses it, the search then goes into the form and not out of it.
      leave.target = st().first;
      dir = kForward;
    } else if (k == key::kEnd || (press && id == "Z")) {
      leave.target = st().last;
      dir = kBackward;
    } else if (k == key::kUp || k == key::kCtrlLeft || k == key::kWheelForward || (press && id == "u")) {
      leave.target = upFrom(cur);
      dir = kBackward;
    } else if (k == key::kDown || k == key::kCtrlRight || k == key::kWheelBackward || (press && id == "d")) {
      leave.target = downFrom(cur);
      dir = kForward;
    } else if (k == key::kEsc && isExitKey(k)) {
      ui::showMessage(ui::kLevelWarning, std::string(kMsgEscape), num(kPassingMessageSeconds));
      // Ends without leaveField(), so no check can hold back a user who gives up. endKey makes the
      // Esc block give the result.
      g.varPut(entry);
      g.field.reset(entry);
      st().killed = true;
      endKey = key::kEsc;
      return {KeyOutcome::kEnd};
    } else if (k == key::kEnter) {
      dir = kForward;
      // Enter ends the form from the last editable field on, and just while the exit table holds
      // it; elsewhere it goes one field down.
      if (cur >= st().last && isExitKey(k)) {
        endKey = k;
        leave.target = 0;
      } else {
        leave.target = downFrom(cur);
        // With READEXIT off downFrom can answer with the present field. Enter then tries a GET
        // after it or, without one, asks for the end.
        if (leave.target == cur) leave.target = nextGet(cur) ? nextGet(cur) : 0;
      }
    } else if (k == key::kCtrlU) {
      showHelp(g);
      g.field.undo();
      return stay;
    } else if (k == key::kIns) {
      rt::xpr::settings().insert = !rt::xpr::settings().insert;
      applyCursorShape();
      return stay;
    } else if (k == key::kRight || k == key::kLeft || k == key::kBackspace || k == key::kDel || k == key::kCtrlT ||
               k == key::kCtrlY) {
      showHelp(g);
      g.field.handleKey(k);
      return stay;
    } else if (!f.mouse && isExitKey(k)) {
      endKey = k;
      leave.target = 0;
    } else if (k == key::kMouseMove) {
      if (ui::mousePresent() && ui::hasActiveBottomButton(w)) {
        // Painting the buttons must not take the cursor out of the field, so its place is kept and
        // put back.
        int r = c.cursorRow(), cc = c.cursorCol();
        ui::paintBottomZones(el(w, ui::kWZones));
        c.setCursorPos(r, cc);
      }
      return stay;
    } else if (k >= 32 && (k <= 127 || (k <= 255 && g.field.allowsExtended()))) {
      rt::term::GetKeyResult r = g.field.handleKey(k);
      if (r.refused) ui::beepKey();
      if (!r.exitRequested) {
        if (!helpShown) showHelp(g);
        helpShown = true;
        return stay;
      }
      // A character that asks to leave moves on without Enter. On the last field the target is the
      // field itself, so typing alone does not end the form.
      leave.target = cur >= st().last ? cur : downFrom(cur);
      dir = kForward;
    } else if (k > 127 && k <= 255) {
      // A letter of the code page the field does not take: refused aloud,
      // never dropped without a word.
      ui::beepKey();
      return stay;
    } else if (f.mouse && isExitKey(k)) {
      // A double click away from every GET accepts the form.
      endKey = k;
      leave.target = 0;
    } else {
      return stay;
    }
    return leave;
  }

  // ---- Leaving the field: stores a changed value and runs the checks. The
  // item to go to, or nothing when the field keeps the cursor (a bad date,
  // a check that refuses where there is nowhere else to go).
  std::optional<int> leaveField(GetObject& g, int k, int target, int wantCol, bool helpShown) {
    // Comes before the store, so a bad date does not reach the variable. forced and endKey go back
    // to their starting values, or the button or key that led here would decide a later ending.
    if (g.field.typeLetter() == 'D' && g.field.badDate() && !st().killed) {
      ui::showMessage(ui::kLevelError, "Data eronata !", {});
      forced.reset();
      endKey = key::kEnter;
      return std::nullopt;
    }
    setNext(target);
    // Taken now, because the reset below starts the buffer anew, while the checks still need to
    // know whether the user changed something.
    bool changed = g.field.changed();
    if (changed) {
      g.varPut(g.field.value());
      st().updated = true;
    }
    g.field.reset(g.varGet());
    if (st().killed) return 0;
    bool valid = true;
    if (g.postBlock.isBlock()) {
      // The check may run a READ of its own, which hands its updated mark on when it ends. That
      // must not count as a change to this form, so the mark is put back.
      bool updatedBefore = st().updated;
      Value r = ui::evalIf(g.postBlock, {g.varGet(), lgc(changed)});
      valid = !r.isLogical() || r.logical();
      st().updated = updatedBefore;
      // The post-block may have written to the variable, so the buffer follows it.
      g.field.reset(g.varGet());
    }
    if (changed) {
      bool failed = false;
      // The chain holds bare pointers to fields, so it is emptied before the round and again after
      // it.
      st().refreshChain.clear();
      refreshDependents(g, g, failed);
      st().refreshChain.clear();
      if (failed) valid = false;
    }
    target = next();  // a post-block may have redirected the move (Y_SETNEXTGET)
    if (valid) return finishValid(g, target, wantCol);
    el(g.cargo, kCargoStatus) = num(kStatusInvalid);
    applyStatusColour(g);
    g.display();
    // Enter, and a move with nowhere to go, keep the cursor in the invalid field. An arrow or a
    // click elsewhere may leave it, but it keeps its mark, and run() comes back to it before the
    // form can end.
    if (target == cur || target == 0 || k == key::kEnter) {
      showError(g, {});
      forced.reset();
      endKey = key::kEnter;
      return std::nullopt;
    }
    if (changed || helpShown) showError(g, num(kPassingMessageSeconds));
    requestedColumn = wantCol;
    return target;
  }

  // Clears an empty or invalid mark but leaves a display-only field as it is. The ends are worked
  // out again, since the status of a field may have changed during the checks.
  int finishValid(GetObject& g, int target, int wantCol) {
    if (cargoStatus(g) != kStatusDisplay) el(g.cargo, kCargoStatus) = num(kStatusValid);
    applyStatusColour(g);
    computeFirstLast(items, st().first, st().last);
    requestedColumn = wantCol;
    return target;
  }

  // Screen column of a click on another field, kept from the moment one field is left until
  // editField() opens the next; -1 when there was none.
  int requestedColumn = -1;

  Value run() {
    auto& c = con();
    auto& s = st();
    int lastRow = c.maxRow();
    bottomImage = c.saveImage(Rect{lastRow, 0, lastRow, c.maxCol()});
    rt::xpr::PrivateScope scope;
    if (!ui::hasFlag(w, 'K')) scope.declare(vars::kYDocopel, txt("wget"));
    if (s.formatBlock.isBlock()) ui::evalIf(s.formatBlock);
    items = el(w, kGWItems);
    count = countOf(items);
    // A form without items ends here as refused, before the shared state is changed.
    if (count == 0) {
      c.setCursorPos(lastRow - 1, 0);
      return lgc(false);
    }
    // READs nest: the outer one's state comes back at the end.
    ReadState outer = s;
    s.killed = false;
    s.updated = false;
    s.items = items;
    computeFirstLast(items, s.first, s.last);
    applyCursorShape();
    if (!el(w, kGWStart).isArray()) el(w, kGWStart) = arr({num(1)});
    if (!el(w, kGWNext).isArray()) el(w, kGWNext) = arr({num(0)});
    int start = intOr(el(el(w, kGWStart), kGwItemNo), 1);
    // With start 1, first 2 and last 5 the READ begins on item 2. Without an editable field, where
    // clamp would get its limits the wrong way round, it goes straight to the ending.
    int nextItem = s.first <= s.last ? std::clamp(start, s.first, s.last) : 0;
    int skips = 0;
    for (;;) {
      // Before an ending that was not abandoned, the first empty or invalid field takes the cursor
      // back, and a result already decided is dropped together with the key that ended the form.
      if (nextItem == 0 && !s.killed) {
        for (int i = 1; i <= count; ++i) {
          GetObject* g = getAt(i);
          int st = g ? cargoStatus(*g) : 0;
          if (st == kStatusEmpty || st == kStatusInvalid) {
            ui::showMessage(ui::kLevelError, std::string(kMsgIncomplete), num(kPassingMessageSeconds));
            nextItem = i;
            forced.reset();
            endKey = key::kEnter;
            break;
          }
        }
      }
      // Notes the field where the READ stands, so that a later READ of the same window starts
      // there.
      el(el(w, kGWStart), kGwItemNo) = num(cur);
      if (nextItem == 0 || s.killed) {
        if (!s.killed && el(w, ui::kWFinalCheck).isBlock()) {
          Value ok = ui::evalIf(el(w, ui::kWFinalCheck), {w});
          // A refusal counts just when there is a field to go back to; a form with nothing to edit
          // could otherwise not be ended.
          if (ok.isLogical() && !ok.logical() && s.first <= s.last) {
            nextItem = s.first;
            continue;
          }
        }
        break;
      }
      cur = nextItem;
      el(el(w, kGWStart), kGwItemNo) = num(cur);
      GetObject* g = getAt(cur);
      bool skip = g == nullptr;
      if (g) {
        // Set before the pre-block runs, so that it can ask for the active GET and for the name of
        // its variable.
        s.active = itemAt(items, cur);
        s.readVar = g->name;
        skip = cargoStatus(*g) == kStatusDisplay;
        if (!skip && g->preBlock.isBlock()) {
          Value r = ui::evalIf(g->preBlock, {g->varGet()});
          skip = r.isLogical() && !r.logical();
        }
      }
      if (skip) {
        // Skipping every field in turn without editing one ends the READ.
        if (++skips > 2 * count + 2) {
          // The limit is a little over two passes through the list: with 3 items the ninth skip in
          // a row ends the READ.
          nextItem = 0;
          continue;
        }
        // An exit key such as Enter led here and nothing after this item can be edited, so the
        // form ends as if the key had been pressed on the last field. Esc does not become the
        // ending key this way.
        int lastKey = intOr(el(w, ui::kWLastKey), 0);
        if (cur >= s.last && isExitKey(lastKey) && dir == kForward) {
          if (lastKey != key::kEsc) endKey = lastKey;
          nextItem = 0;
          continue;
        }
        int n = dir == kForward ? nextGet(cur) : prevGet(cur);
        // Past an end of the list READEXIT ends the READ. Without it the direction turns round, so
        // a last field that refuses the cursor sends it back to the one before. The other
        // direction below mirrors this.
        if (dir == kForward && (n == 0 || n > s.last)) {
          if (rt::xpr::settings().readExit || s.first > s.last) n = 0;
          else {
            dir = kBackward;
            n = prevGet(cur) ? prevGet(cur) : 0;
          }
        } else if (dir == kBackward && (n == 0 || n < s.first)) {
          if (rt::xpr::settings().readExit || s.first > s.last) n = 0;
          else {
            dir = kForward;
            n = nextGet(cur) ? nextGet(cur) : 0;
          }
        }
        nextItem = n;
        continue;
      }
      skips = 0;
      int wantCol = requestedColumn;
      requestedColumn = -1;
      nextItem = editField(*g, wantCol);
      g->killFocus();
      if (s.killed) nextItem = 0;
    }
    // End of the READ.
    // A READ killed by __KILLREAD ends as abandoned; Esc gives its own block.
    if (s.killed && !forced && endKey != key::kEsc) forced = lgc(false);
    // These are kept aside because the next assignment brings back the whole state of the outer
    // READ.
    bool updatedNow = s.updated;
    Value formatBlock = s.formatBlock;
    int helpPos = s.helpMenuPos;
    s = outer;
    s.updated = updatedNow;
    s.formatBlock = formatBlock;
    s.helpMenuPos = helpPos;
    // The outer READ goes on: a mark that ended this one must not end it as well.
    s.killed = false;
    c.setCursorPos(lastRow - 1, 0);
    // A result decided by a button or by killRead() comes first. Otherwise the block of the ending
    // key gives it, for example true for Ctrl W, and a key that is not in the table gives NIL.
    if (forced) return *forced;
    Value ek = ui::findKey(el(w, ui::kWExitKeys), endKey);
    return ek.isArray() ? ui::evalIf(el(ek, ui::kKBlock), {w}) : Value{};
  }
};

Value readBlockFn(std::span<const Value> a) { return read(a.empty() ? ui::activeWindow() : a[0]); }

Value readRunBlock() {
  static const Value b = nativeBlock(readBlockFn);
  return b;
}

FormStandIn& formStandIn() {
  static FormStandIn standIn;
  return standIn;
}

}  // namespace

void setFormStandIn(FormStandIn standIn) { formStandIn() = std::move(standIn); }

Value readForm(const Value& w) { return formStandIn() ? formStandIn()(w) : read(w); }

Value read(const Value& w) {
  if (!w.isArray()) return lgc(false);
  Reader r;
  r.w = w;
  return r.run();
}

// ---------------------------------------------------------------- Y_GETPARAM

namespace {

constexpr int kParamLabelMax = 20;
constexpr int kParamWidthNoPicture = 50;

// A stored expression text (help or valid) as a block, or NIL when none.
// A text that does not compile ends the program with `message`.
Value expressionBlock(const Value& text, const std::string& message, std::string_view varName) {
  if (text.isNil()) return {};
  if (!text.isText()) ui::fatal(1, message);
  if (ui::trim(text.str()).empty()) return {};
  try {
    return rt::xpr::compileAsBlock(text.str(), varName);
  } catch (const rt::xpr::Error&) {
    ui::fatal(1, message);
  }
}

}  // namespace

// Asks for one value in a small window of its own. The input goes to a private variable called
// names.variable, the name the help and valid expressions are compiled with too; value is
// overwritten when the user accepts and stays as it was otherwise.
bool getParam(Value& value, const Value& title, const Value& label, const Value& help, const Value& valid,
              const Value& picture, const Value& top, const Value& left, const ParamNames& names) {
  const std::string fn = std::string(names.function);
  if (!title.isNil() && !title.isText()) ui::fatal(1, "parametru titlu, functia: " + fn + "()");
  if (!label.isNil() && !label.isText()) ui::fatal(1, "parametru titlu cimp, functia: " + fn + "()");
  Value helpBlock = expressionBlock(help, "parametru formula ajutor, functia: " + fn + "()", names.variable);
  Value validBlock = expressionBlock(valid, "parametru formula validare, functia: " + fn + "()", names.variable);
  if (!validBlock.isBlock()) validBlock = ui::constBlock(lgc(true));

  Value start = value;
  // A value of another type, NIL included, starts as 20 blanks, which makes it a text field with
  // room to type.
  if (!(start.isText() || start.isNumber() || start.isDate() || start.isLogical())) start = txt(std::string(20, ' '));
  std::string pic = picture.isText() ? picture.str() : "";
  std::string labelText = label.isText() ? label.str() : "";
  int labelLen = std::min(static_cast<int>(labelText.size()), kParamLabelMax);
  int fieldWidth = pic.empty() ? kParamWidthNoPicture : rt::term::GetField(start, pic).displayWidth();
  // A label of 10 characters and a field 8 wide give 8 + 5 + 10 + 1 = 24 columns; without a label
  // it is 8 + 4 = 12. A title asks for its length plus 4, and the screen width is the limit.
  int width = fieldWidth + (label.isText() ? 5 + labelLen + 1 : 4);
  if (title.isText()) width = std::max(width, static_cast<int>(title.str().size()) + 4);
  width = std::min(width, con().maxCol() + 1);
  int height = title.isText() ? 7 : 5;
  // Without a given place the window is centred: on 25 rows a height of 7 gives (25 - 7) / 2 = 9,
  // so it takes the rows 9 to 15.
  int t = top.isNumber() ? intOr(top, 0) : (con().maxRow() + 1 - height) / 2;
  int l = left.isNumber() ? intOr(left, 0) : (con().maxCol() + 1 - width) / 2;

  rt::xpr::PrivateScope scope;
  scope.declare(names.variable, start);
  ValueVector items;
  if (label.isText()) {
    std::string shown = labelText.substr(0, static_cast<std::size_t>(labelLen)) + ":";
    items.push_back(newSayItem(1, 1, ui::constBlock(txt(shown))));
  }
  // The field leaves one blank after the colon: a label of 10 characters fills the columns 1 to
  // 10, the colon is at 11 and the field starts at 13.
  Value get = newGet(1, label.isText() ? labelLen + 3 : 1, std::string(names.variable), pic, kStatusValid,
                     txt(helpBlock.isBlock() ? kMesF1Esc : kMesEsc), validBlock);
  if (helpBlock.isBlock()) el(asGet(get)->cargo, kCargoF1Block) = helpBlock;
  items.push_back(get);
  Value w = newGetWindow(txt("O"), num(t), num(l), num(t + height - 1), num(l + width - 1), title, txt("GET"),
                         arr(std::move(items)), {});
  Value result = ui::popupWindow(w, {});
  // Esc and the close box give false, and a result that is not logical counts as a refusal too.
  bool accepted = result.isLogical() && result.logical();
  if (accepted) {
    rt::xpr::VarCell cell = rt::xpr::findVariable(names.variable);
    if (cell) value = *cell;
  }
  return accepted;
}

// ---------------------------------------------------------------- registry

namespace {

Value fnNewGetWindow(Args& a) { return newGetWindow(a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]); }
Value fnRead(Args& a) { return readForm(a[1].isArray() ? a[1] : ui::activeWindow()); }
Value fnSetGetStatus(Args& a) {
  return num(setGetStatus(a[1], intOr(a[2], kStatusValid), a.logicalOr(3, false), a.logicalOr(4, false)));
}
Value fnSetNextGet(Args& a) {
  Value w = ui::activeWindow();
  if (!w.isArray()) ui::fatal(2, "Nu exista fereastra activa !");
  const Value& items = el(w, kGWItems);
  if (!el(w, kGWNext).isArray()) el(w, kGWNext) = arr({num(0)});
  // The former target is read before it is changed, as it is the result: a pending number outside
  // the list, such as 0, gives NIL. A GET that is not among the window's items leaves the target
  // as it was.
  int pending = intOr(el(el(w, kGWNext), kGwItemNo), 0);
  Value previous = pending >= 1 && pending <= countOf(items) ? itemAt(items, pending) : Value{};
  if (GetObject* g = asGet(a[1])) {
    for (int i = 1; i <= countOf(items); ++i)
      if (asGet(itemAt(items, i)) == g) el(el(w, kGWNext), kGwItemNo) = num(i);
  }
  return previous;
}
Value fnGetParam(Args& a) {
  Value v = a[1];
  bool ok = getParam(v, a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
  // The caller's argument is written just on acceptance, so giving up leaves it alone.
  if (ok) a.assign(1, v);
  return lgc(ok);
}
Value fnIdentity(Args& a) { return a[1]; }
Value fnGetNew(Args& a) {
  return newGetObject(intOr(a[1], 0), intOr(a[2], 0), a[3], a[4].isText() ? a[4].str() : "",
                      a[5].isText() ? a[5].str() : "");
}
Value fnGetActive(Args& a) {
  Value previous = rs().active;
  if (asGet(a[1])) {
    rs().active = a[1];
    // readVar goes along with the active GET, so that READVAR names the same field.
    rs().readVar = asGet(a[1])->name;
  }
  return previous;
}
Value fnUpdated(Args&) { return lgc(rs().updated); }
Value fnReadExit(Args& a) {
  bool previous = rt::xpr::settings().readExit;
  if (a[1].isLogical()) rt::xpr::settings().readExit = a[1].logical();
  return lgc(previous);
}
Value fnReadInsert(Args& a) {
  bool previous = rt::xpr::settings().insert;
  if (a[1].isLogical()) ui::setInsertMode(a[1].logical());
  return lgc(previous);
}
Value fnReadVar(Args&) { return txt(rt::xpr::upperAscii(rs().readVar)); }
Value fnSetFormat(Args& a) {
  // An argument that is not a block takes the format away.
  rs().formatBlock = a[1].isBlock() ? a[1] : Value{};
  return {};
}
Value fnKillRead(Args&) {
  killRead();
  return {};
}

constexpr FunctionEntry kFunctions[] = {
    {"Y_NEWGETWINDOW", fnNewGetWindow}, {"Y_READ", fnRead},        {"Y_SETGETSTATUS", fnSetGetStatus},
    {"Y_SETNEXTGET", fnSetNextGet},     {"Y_GETPARAM", fnGetParam}, {"Y__", fnIdentity},
    {"GETNEW", fnGetNew},               {"GETACTIVE", fnGetActive}, {"UPDATED", fnUpdated},
    {"READEXIT", fnReadExit},           {"READINSERT", fnReadInsert}, {"READVAR", fnReadVar},
    {"__SETFORMAT", fnSetFormat},       {"__KILLREAD", fnKillRead},
};

}  // namespace

void RegisterGetSys() { rt::xpr::registerFunctions(kFunctions); }

namespace {
// The initialiser of this constant does the registering at program start, so no other code has to
// call it.
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kEntry, "entry/getsys", resetReader);
}  // namespace

void resetReader() {
  // A READ still running would lose its active GET and its item list here, so this belongs between
  // READs.
  rs() = ReadState{};
  formStandIn() = {};
}

}  // namespace entry
