#include "entry/fbrowse.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "entry/entry_int.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/term/console.hpp"
#include "runtime/xpr/error.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace entry {
namespace {

namespace key = rt::term::key;
using rt::xpr::Args;
using rt::xpr::FunctionEntry;
using ui::arr;
using ui::con;
using ui::lgc;
using ui::num;
using ui::txt;

constexpr const char* kNoTableMessage = "y_FBrose -Nu este deschis nici un fisier in zona de lucru curenta !";
constexpr const char* kStructureMessage = "y_FBrose() - eroare de structura in parametrul aColumns !";

// What the run blocks of the bar and the browse hand to each other; the
// bar's own run block is kept to be called inside the new one.
struct ScreenPair {
  Value fw, bar, barRun;
};

bool isExitKey(const Value& w, int k) { return ui::findKey(el(w, ui::kWExitKeys), k).isArray(); }

// The last key of one window becomes the next key of the other.
void handOver(const Value& from, const Value& to) {
  int k = intOr(el(from, ui::kWLastKey), 0);
  if (k == 0) return;
  if (key::isMouseEvent(k)) {
    el(to, ui::kWMouseAction) = txt("A");
    el(to, ui::kWLastKey) = num(k);
  } else {
    con().stuffKey(k);
  }
}

bool onCloseButton(const Value& w, int k) {
  if (k != key::kLeftDown && k != key::kLeftDouble) return false;
  int z = ui::mouseZone(w, "x");
  if (z == 0) z = ui::mouseZone(w, "X");
  return z != 0;
}

}  // namespace

FileMenuScreen::FileMenuScreen(const Value& fw, const Value& bar, const Value& background)
    : fw_(fw), bar_(bar), background_(background) {
  // A browse whose table is not open shows nothing and would never wait for
  // a key: the screen is refused instead of turning forever.
  if (!tableOf(fw)) {
    ui::beepKey();
    return;
  }
  opened_ = true;
  previous_ = ui::activeWindow();
  ui::deactivateWindow(false, false);
  if (background.isArray()) ui::createWindow(background);
  // The bar's run gets the browse; the browse's run gets the bar.
  barRun_ = el(bar, ui::kWRun);
  auto pair = std::make_shared<const ScreenPair>(ScreenPair{fw, bar, barRun_});
  el(bar, ui::kWRun) = Value::block(rt::xpr::makeNativeBlock([pair](std::span<const Value>) -> Value {
    return ui::evalIf(pair->barRun, {pair->bar, pair->fw});
  }));
  fwRun_ = el(fw, ui::kWRun);
  el(fw, ui::kWRun) = Value::block(rt::xpr::makeNativeBlock([pair](std::span<const Value>) -> Value {
    return runFileWindow(pair->fw, pair->bar);
  }));
  // Shift F1 in either window shows the help of the whole screen.
  fwHelp_ = ui::findKey(el(fw, ui::kWFuncKeys), key::kShiftF1);
  barHelp_ = ui::findKey(el(bar, ui::kWFuncKeys), key::kShiftF1);
  Value screenHelp = ui::newKey(num(key::kShiftF1), txt("Shift F1   - Ajutor documentatie si taste"),
                                Value::block(rt::xpr::makeNativeBlock([pair](std::span<const Value>) -> Value {
                                  const Value &b = pair->bar, &f = pair->fw;
                                  ui::showHelpWindows(
                                      {ui::exitKeyHelpWindow(b),
                                       ui::menuNavigationWindow(b, true), browseNavigationWindow(f),
                                       ui::funcKeyHelpWindow(f)});
                                  return {};
                                })));
  ui::setKeyInTable(el(fw, ui::kWFuncKeys), screenHelp);
  ui::setKeyInTable(el(bar, ui::kWFuncKeys), screenHelp);
  flags_ = ui::windowFlags(fw);
  if (flags_.find('^') == std::string::npos && flags_.find('*') == std::string::npos) el(fw, ui::kWFlags) = txt(flags_ + "*");
  setWork(fw, kKMenuMode, lgc(true));
  createPair();
}

void FileMenuScreen::createPair() {
  ui::createWindow(bar_);
  if (ui::mousePresent()) {
    el(bar_, ui::kWBottomLine) = {};
    if (el(bar_, ui::kWZones).isArray())
      for (const auto& z : *el(bar_, ui::kWZones).arr())
        if (z.isArray() && intOr(el(z, ui::kZTop), -1) == con().maxRow() - 1) el(z, ui::kZActive) = lgc(false);
  }
  ui::createWindow(fw_);
}

FileMenuScreen::~FileMenuScreen() {
  if (!opened_) return;
  // Also on the way out of an error: a window still active is deactivated
  // first, so that destroying it is never refused.
  for (const Value& w : {fw_, bar_})
    if (ui::isActive(w)) ui::deactivateWindow(false, true);
  auto destroy = [](const Value& w) {
    if (w.isArray() && ui::intOr(el(w, ui::kWState), 0) == ui::kStateCreated) ui::destroyWindow(w);
  };
  destroy(fw_);
  destroy(bar_);
  destroy(background_);
  el(bar_, ui::kWRun) = barRun_;
  el(fw_, ui::kWRun) = fwRun_;
  // Each window gets back the Shift F1 it had, or none: the screen's help
  // holds both windows, and left in either it would keep the pair alive for
  // the rest of the run.
  const Value noKey = ui::newKey(num(key::kShiftF1), txt(""), {});
  ui::setKeyInTable(el(fw_, ui::kWFuncKeys), fwHelp_.isArray() ? fwHelp_ : noKey);
  ui::setKeyInTable(el(bar_, ui::kWFuncKeys), barHelp_.isArray() ? barHelp_ : noKey);
  el(fw_, ui::kWFlags) = txt(flags_);
  setWork(fw_, kKMenuMode, lgc(false));
  if (previous_.isArray() && ui::intOr(el(previous_, ui::kWState), 0) == ui::kStateCreated && ui::activeWindow().isNil())
    ui::activateWindow(previous_);
}

Value FileMenuScreen::run() {
  if (!opened_) return lgc(false);
  rt::xpr::PrivateScope scope;
  Value doc = rt::xpr::findVariable(vars::kYDocopel) ? *rt::xpr::findVariable(vars::kYDocopel) : Value{};
  if (!(doc.isText() && doc.str() == "uimprim") && !(ui::hasFlag(fw_, 'K') && ui::hasFlag(bar_, 'K')))
    rt::xpr::assignVariable(vars::kYDocopel, txt("filemenu"));
  Value result;
  for (;;) {
    ui::activateWindow(bar_);
    result = ui::runWindow();
    ui::deactivateWindow(false, true);
    int k = intOr(el(bar_, ui::kWLastKey), 0);
    if ((k != 0 && isExitKey(bar_, k)) || (result.isLogical() && !result.logical())) break;
    handOver(bar_, fw_);
    if (!ui::mousePresent() && el(bar_, ui::kWBottomLine).isText()) el(fw_, ui::kWBottomLine) = el(bar_, ui::kWBottomLine);
    ui::activateWindow(fw_);
    result = ui::runWindow();
    ui::deactivateWindow(false, true);
    k = intOr(el(fw_, ui::kWLastKey), 0);
    if ((isExitKey(fw_, k) && k != key::kEnter && k != key::kLeftDouble) || onCloseButton(fw_, k)) break;
    handOver(fw_, bar_);
  }
  return result;
}

void FileMenuScreen::repaint() {
  if (!opened_ || ui::intOr(el(fw_, ui::kWState), 0) != ui::kStateCreated ||
      ui::intOr(el(bar_, ui::kWState), 0) != ui::kStateCreated)
    return;
  // Made again rather than refreshed: the operation may have changed the
  // browse's columns and records and the bar's title. One display batch,
  // so the user sees only the new picture.
  con().dispBegin();
  ui::destroyWindow(fw_);
  ui::destroyWindow(bar_);
  createPair();
  con().dispEnd();
}

Value fileMenu(const Value& fw, const Value& bar, const Value& background) {
  FileMenuScreen screen(fw, bar, background);
  return screen.run();
}

namespace {

struct EditColumn {
  std::string field, heading, mode;
  int fieldPos = 0;
};

bool validFieldName(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// The column list as {field, heading, mode}; false on a structure error.
bool normaliseColumns(const Value& columns, rt::dbf::Table& t, std::vector<EditColumn>* out) {
  if (columns.isNil()) {
    for (int i = 1; i <= t.fieldCount(); ++i) out->push_back({t.field(i).name, t.field(i).name, "V", i});
    return true;
  }
  if (!columns.isArray()) return false;
  for (const auto& e : *columns.arr()) {
    EditColumn c;
    if (e.isText()) {
      c.field = e.str();
    } else if (e.isArray() && !e.arr()->empty()) {
      const auto& v = *e.arr();
      const Value& field = v[kBcField - 1];
      if (!field.isText()) return false;
      c.field = field.str();
      if (v.size() >= kBcHeading && !v[kBcHeading - 1].isNil()) {
        if (!v[kBcHeading - 1].isText()) return false;
        c.heading = v[kBcHeading - 1].str();
      }
      if (v.size() >= kBcMode && !v[kBcMode - 1].isNil()) {
        if (!v[kBcMode - 1].isText()) return false;
        c.mode = rt::xpr::upperAscii(ui::trim(v[kBcMode - 1].str()));
      }
    } else {
      return false;
    }
    c.field = rt::xpr::upperAscii(ui::trim(c.field));
    if (ui::trim(c.heading).empty()) c.heading = c.field;
    if (c.mode.empty()) c.mode = "V";
    if (c.mode != "V" && c.mode != "E" && c.mode != "M") return false;
    c.fieldPos = validFieldName(c.field) ? t.fieldPos(c.field) : 0;
    if (c.fieldPos <= 0) return false;
    out->push_back(c);
  }
  return true;
}

std::string centred(const std::string& s, int width) {
  if (static_cast<int>(s.size()) >= width) return s;
  int l = (width - static_cast<int>(s.size())) / 2;
  return std::string(static_cast<size_t>(l), ' ') + s + std::string(static_cast<size_t>(width - l - static_cast<int>(s.size())), ' ');
}

Value fieldValue(rt::dbf::Table& t, int pos) { return rt::dbf::readFieldValue(t, pos); }

// Raises NB_UPD (999 wraps to 0) when the table has it, so that another
// station that read the record before this change sees it moved and does
// not silently overwrite it.
rt::dbf::Status raiseUpdateCounter(rt::dbf::Table& t) {
  int nb = t.fieldPos("NB_UPD");
  if (nb <= 0 || t.field(nb).type != 'N') return rt::dbf::Status::Ok();
  return t.putNumber(nb, nextUpdateCount(static_cast<int>(t.getNumber(nb))));
}

// Writes the accepted edit values of the editable columns and the update
// counter under the record lock. Reports a failure to the user: an edit
// that was not saved must never look saved.
void writeLine(rt::dbf::Table& t, const std::vector<EditColumn>& cols, const Value& edit) {
  if (!t.fileLocked() && !t.lockRecord()) {
    ui::showMessage(ui::kLevelError, "Articolul este blocat de alta statie: modificarea nu a fost salvata !", num(0));
    return;
  }
  // Each value through the engine's one writer: a value the field cannot
  // take goes to the error handler, and the edit is then not saved.
  for (size_t i = 0; i < cols.size(); ++i) {
    if (cols[i].mode == "V") continue;
    if (!rt::dbf::writeFieldValue(t, cols[i].fieldPos, el(edit, static_cast<int>(i) + 1))) return;
  }
  rt::dbf::Status st = raiseUpdateCounter(t);
  if (st.ok()) st = t.commit();
  if (!st.ok()) ui::showMessage(ui::kLevelError, st.message, num(0));
}

// The line editor: a frameless get window exactly over the highlighted
// line, one GET per column at the column's place, bound to the column's
// edit value; view-only columns are display-only. Esc leaves the record
// as it was; an accepted form writes the fields back.
void lineEditor(const Value& fw, const std::vector<EditColumn>& cols) {
  rt::dbf::Table* t = tableOf(fw);
  int row = intOr(el(paramsOf(fw), kPRow), 0);
  if (!t || row == 0) return;
  int rec = workInt(fw, kKRecNo);
  if (rec > 0 && static_cast<std::uint32_t>(rec) != t->recNo()) t->goTo(static_cast<std::uint32_t>(rec));
  if (t->eof()) return;
  int screenRow = intOr(el(fw, ui::kWOriginRow), 0) + row - 1;
  int l = intOr(el(fw, ui::kWLeft), 0) + 1, r = intOr(el(fw, ui::kWRight), 0) - 1;
  // GET columns are relative to the editor's origin, its left edge.
  int shift = intOr(el(fw, ui::kWOriginCol), 0) - l;
  ValueVector values;
  for (const auto& c : cols) values.push_back(fieldValue(*t, c.fieldPos));
  Value edit = arr(std::move(values));
  yfDehilite(fw, Mode::kSelected, row);
  ValueVector items;
  for (size_t i = 0; i < cols.size(); ++i) {
    Value col = columnAt(fw, static_cast<int>(i) + 1);
    int slot = static_cast<int>(i) + 1;
    Value getSet = Value::block(rt::xpr::makeNativeBlock([edit, slot](std::span<const Value> a) -> Value {
      Value& v = el(edit, slot);
      if (!a.empty()) v = a[0];
      return v;
    }));
    auto g = std::make_shared<GetObject>(0, shift + intOr(el(col, kCOffset), 0), getSet, cols[i].field,
                                         elText(col, kCPicture));
    bool viewOnly = cols[i].mode == "V";
    g->cargo = newCargo(txt(kMesF1Esc), {}, viewOnly ? kStatusDisplay : kStatusValid);
    Value get = Value::object(g);
    setGetStatus(get, viewOnly ? kStatusDisplay : kStatusValid, true, true);
    items.push_back(get);
  }
  Value gw = newGetWindow(txt(""), num(screenRow), num(l), num(screenRow), num(r), {}, el(fw, ui::kWPalette),
                          arr(std::move(items)), {});
  el(gw, ui::kWFrameBlock) = {};
  Value accepted = ui::popupWindow(gw, {});
  if (accepted.isLogical() && accepted.logical()) writeLine(*t, cols, edit);
  yfRefrPos(fw, t->recNo(), Mode::kSelected);
}

}  // namespace

Value fBrowse(const Value& flags, const Value& top, const Value& left, const Value& bottom, const Value& title,
              const Value& palette, const Value& columns) {
  auto* wa = rt::dbf::boundWorkAreas();
  rt::dbf::Table* t = wa ? wa->table() : nullptr;
  if (!t) {
    ui::showMessage(ui::kLevelError, kNoTableMessage, num(0));
    return lgc(false);
  }
  std::vector<EditColumn> cols;
  if (!normaliseColumns(columns, *t, &cols)) {
    ui::showMessage(ui::kLevelError, kStructureMessage, num(0));
    return lgc(false);
  }
  bool editable = std::any_of(cols.begin(), cols.end(), [](const EditColumn& c) { return c.mode != "V"; });
  bool locked = false;
  if (editable) {
    Value r = rt::xpr::callFunctionOr("Y_FILLOCK", std::vector<Value>{}, lgc(t->fileLocked() || t->lockFile()));
    if (!(r.isLogical() && r.logical())) return lgc(false);
    locked = true;
  }
  ValueVector fcols;
  for (const auto& c : cols) {
    int width = std::max(t->field(c.fieldPos).len, static_cast<int>(c.heading.size()));
    if (t->field(c.fieldPos).type == 'D') width = std::max(width, 10);
    Value valueBlock = rt::xpr::compileBlock("{|| FIELD->" + c.field + "}");
    fcols.push_back(newFColumn(txt(centred(c.heading, width)), valueBlock, {}, {}, {}, {}, {}, {}, {}));
  }
  std::string alias = wa->alias();
  for (auto& ch : alias) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  Value fw = newFileWindow(flags, top, left, bottom, {}, title, palette, arr(std::move(fcols)),
                           arr({txt(alias), num(1), num(1), {}}));
  if (editable) {
    auto ec = std::make_shared<const std::vector<EditColumn>>(std::move(cols));
    // The block lives in the browse's own key table: it must not hold the
    // browse, or neither would ever be released.
    Value editBlock = Value::block(rt::xpr::makeNativeBlock([browse = ui::WeakRecord(fw), ec](std::span<const Value>) -> Value {
      if (Value w = browse.get(); w.isArray()) lineEditor(w, *ec);
      return {};
    }));
    ui::setKeyInTable(el(fw, ui::kWFuncKeys), ui::newKey(num(key::kEnter), txt("ENTER      - Modificare  "), editBlock));
    ui::setKeyInTable(el(fw, ui::kWFuncKeys), ui::newKey(num(key::kLeftDouble), txt("DblClick   - Modificare  "), editBlock));
  }
  ui::popupWindow(fw, {});
  if (locked) rt::dbf::retryOrRaise([t] { return t->unlock(); }, 0, "FBROWSE");
  return lgc(true);
}

namespace {
Value fnFileMenu(Args& a) { return fileMenu(a[1], a[2], a[3]); }
Value fnFBrowse(Args& a) { return fBrowse(a[1], a[2], a[3], a[4], a[6], a[7], a[8]); }
Value fnDbfBrowse(Args& a) { return fBrowse(txt("-O"), a[1], a[2], a[3], {}, txt("*"), a[4]); }

constexpr FunctionEntry kFunctions[] = {
    {"Y_FILEMENU", fnFileMenu}, {"Y_FBROWSE", fnFBrowse}, {"Y_DBFBROWSE", fnDbfBrowse}};
}  // namespace

void registerBrowseFunctions() { rt::xpr::registerFunctions(kFunctions); }

Value runMenuChoice(const Value& bar, const Value& itemsIn) {
  const rt::xpr::ValueVector& items = *itemsIn.arr();
  Value params = ui::el(bar, ui::kWParams);
  int item = rt::xpr::toInt(ui::elNum(params, ui::kBItem));
  int line = rt::xpr::toInt(ui::elNum(params, ui::kBLine));
  if (item < 1 || item > static_cast<int>(items.size())) return {};
  Value action = ui::el(items[static_cast<size_t>(item - 1)], ui::kBAction);
  if (action.isArray()) {
    if (line >= 1 && line <= static_cast<int>(action.arr()->size()))
      return rt::xpr::evalBlock(ui::el((*action.arr())[static_cast<size_t>(line - 1)], ui::kPBlock));
    return Value::logical(true);
  }
  if (action.isBlock()) return rt::xpr::evalBlock(action);
  return {};
}

void runFileMenu(const Value& w, const Value& bar, const Value& items) {
  rt::term::console().clearTypeAhead();
  FileMenuScreen screen(w, bar, {});
  bool go = screen.opened();
  while (go) {
    try {
      Value r = screen.run();
      if (r.isLogical() && r.logical()) {
        Value result = runMenuChoice(bar, items);
        go = !result.isLogical() || result.logical();
      } else if (r.isLogical() && !r.logical()) {
        go = false;
      }
    } catch (const rt::xpr::Break&) {
    }
    if (go) {
      screen.repaint();
      rt::term::console().clearTypeAhead();
    }
  }
}

int nextUpdateCount(int counter) { return counter >= 0 && counter < 999 ? counter + 1 : 0; }

}  // namespace entry
