#include "editors/ymemo.hpp"
#include "editors/paramedit.hpp"

#include <algorithm>
#include <array>

#include "editors/editors_int.hpp"
#include "editors/memoedit.hpp"
#include "editors/ymemop.hpp"
#include "editors/textw.hpp"
#include "editors/ycalc.hpp"
#include "editors/yclndr.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/term/texteditor.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "tools/ytools.hpp"
#include "ui/records.hpp"
#include "ui/screen.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace editors {

namespace key = rt::term::key;
using rt::term::Rect;
using rt::xpr::ValueVector;
using ui::el;
using ui::elText;

namespace {

using namespace detail;

constexpr int kPageLengthDefault = 66;
constexpr int kTabSizeDefault = 4;

// ---- Line-drawing table: up, left, down, right.
struct BoxEntry {
  const char* pattern;
  unsigned char code;
};
constexpr BoxEntry kBoxTable[] = {
    {"  SS", 218}, {" SSS", 194}, {" SS ", 191}, {"S SS", 195}, {"SSSS", 197}, {"SSS ", 180}, {"S  S", 192},
    {"SS S", 193}, {"SS  ", 217}, {"S S ", 179}, {" S S", 196}, {"  DD", 201}, {" DDD", 203}, {" DD ", 187},
    {"D DD", 204}, {"DDDD", 206}, {"DDD ", 185}, {"D  D", 200}, {"DD D", 202}, {"DD  ", 188}, {"D D ", 186},
    {" D D", 205}, {"  DS", 214}, {" SDS", 210}, {" SD ", 183}, {"D DS", 199}, {"DSDS", 215}, {"DSD ", 182},
    {"D  S", 211}, {"DS S", 208}, {"DS  ", 189}, {"  SD", 213}, {" DSD", 209}, {" DS ", 184}, {"S SD", 198},
    {"SDSD", 216}, {"SDS ", 181}, {"S  D", 212}, {"SD D", 207}, {"SD  ", 190}, {"  S ", 179}, {"S   ", 179},
    {"   S", 196}, {" S  ", 196}, {"  D ", 186}, {"D   ", 186}, {" D  ", 205}, {"   D", 205},
};

// ---- Window geometry
bool isFramed(const Value& w) { return ui::framed(w); }
Rect textRect(const Value& w) {
  int f = isFramed(w) ? 1 : 0;
  return Rect{intOr(el(w, ui::kWOriginRow), 0), intOr(el(w, ui::kWOriginCol), 0), intOr(el(w, ui::kWBottom), 0) - f,
              intOr(el(w, ui::kWRight), 0) - f};
}
Value& param(const Value& w, int n) { return el(el(w, ui::kWParams), n); }
Value& work(const Value& w, int n) { return el(el(w, ui::kWWork), n); }
std::string mode(const Value& w) {
  std::string m = elText(el(w, ui::kWParams), kMpMode);
  return m.empty() ? "V" : std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(m[0]))));
}
bool editing(const Value& w) { return mode(w) == "E" || mode(w) == "A"; }
int lineLength(const Value& w) { return intOr(param(w, kMpLineLength), textRect(w).widthCols()); }
int pageLength(const Value& w) { return intOr(param(w, kMpPageLength), kPageLengthDefault); }
std::string drawState(const Value& w) {
  std::string d = elText(el(w, ui::kWWork), kMwDraw);
  return d.empty() ? " " : d;
}

void setLScroll(bool on) {
  if (rt::xpr::variableExists("LSCROLL")) rt::xpr::assignVariable("LSCROLL", Value::logical(on));
}
bool lScroll() {
  auto cell = rt::xpr::findVariable("LSCROLL");
  return cell && cell->isLogical() && cell->logical();
}

// ---- Status
void paintStatus(const Value& w) {
  if (el(w, ui::kWTitle).isNil()) return;
  rt::term::TextEditor* ed = activeMemoEditor();
  auto& c = rt::term::console();
  Rect t = textRect(w);
  int row = intOr(el(w, ui::kWTop), 0) + (isFramed(w) ? 1 : 0);
  int right = t.right;
  int line = ed ? ed->cursorLine() : intOr(work(w, kMwLine), 1);
  int col = ed ? ed->cursorCol() : intOr(work(w, kMwCol), 0);
  int pageLen = std::max(1, pageLength(w));
  int page = (line - 1) / pageLen + 1;
  int lineInPage = line - (page - 1) * pageLen;
  std::uint8_t attr = ui::slotAttr(ui::kSlotTitle);
  auto field = [&](int at, const std::string& text) {
    if (at >= t.left) c.writeText(row, at, text, attr);
  };
  auto left3 = [](int n) {
    std::string s = std::to_string(n);
    if (s.size() < 3) s.resize(3, ' ');
    return s;
  };
  int at = right - 4;
  if (mode(w) != "V") {
    std::string d = drawState(w);
    bool wrap = ed ? ed->wordWrap() : Value(param(w, kMpWrap)).isLogical() && param(w, kMpWrap).logical();
    field(at, d == "S" ? std::string(4, '\xC4') : d == "D" ? std::string(4, '\xCD') : wrap ? "Glis" : "    ");
  }
  at -= 8;
  field(at, "Col:" + left3(col + 1));
  at -= 8;
  field(at, "Lin:" + left3(lineInPage));
  at -= 8;
  field(at, "Pag:" + left3(page));
}

// ---- Creation
Value memoCreate1(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = rt::term::console();
  if (!el(w, ui::kWTop).isNumber()) el(w, ui::kWTop) = num(1);
  if (!el(w, ui::kWLeft).isNumber()) el(w, ui::kWLeft) = num(0);
  if (!el(w, ui::kWBottom).isNumber()) el(w, ui::kWBottom) = num(c.maxRow() - 1);
  if (!el(w, ui::kWRight).isNumber()) el(w, ui::kWRight) = num(c.maxCol());
  int f = isFramed(w) ? 1 : 0;
  int innerWidth = intOr(el(w, ui::kWRight), 0) - intOr(el(w, ui::kWLeft), 0) + 1 - 2 * f;
  if (intOr(param(w, kMpLineLength), 0) <= 0) param(w, kMpLineLength) = num(innerWidth);
  if (el(w, ui::kWTitle).isText()) {
    std::string t = el(w, ui::kWTitle).str();
    if (static_cast<int>(t.size()) < innerWidth) {
      int pad = innerWidth - static_cast<int>(t.size());
      t = std::string(static_cast<size_t>(pad / 2), ' ') + t + std::string(static_cast<size_t>(pad - pad / 2), ' ');
    }
    el(w, ui::kWTitle) = txt(t);
  }
  work(w, kMwPending) = num(0);
  work(w, kMwResult) = Value();
  work(w, kMwLine) = num(1);
  work(w, kMwCol) = num(0);
  work(w, kMwWinLine) = num(1);
  work(w, kMwWinCol) = num(0);
  work(w, kMwDraw) = txt(" ");
  work(w, kMwAnswer) = num(0);
  bool ins = param(w, kMpInsert).isLogical() && param(w, kMpInsert).logical();
  el(w, ui::kWCursor) = num(mode(w) == "V" || mode(w) == "D" || !ins ? 1 : 2);
  return {};
}

std::string shownText(const Value& w) {
  const Value& d = el(w, ui::kWData);
  std::string t = d.isArray() && !d.arr()->empty() ? elText(d, kMdText) : "";
  std::replace(t.begin(), t.end(), '\0', kCodeNulShown);
  return t;
}

bool hasFuncKey(const Value& w, int k) { return ui::findKey(el(w, ui::kWFuncKeys), k).isArray(); }

Value memoCreate2(std::span<const Value> a) {
  const Value& w = a[0];
  Rect t = textRect(w);
  {
    rt::term::TextEditor ed(shownText(w), t, lineLength(w), intOr(param(w, kMpTabSize), kTabSizeDefault), false,
                            param(w, kMpWrap).isLogical() && param(w, kMpWrap).logical());
    ed.gotoPos(intOr(work(w, kMwLine), 1), intOr(work(w, kMwCol), 0));
    ed.paint(ui::slotAttr(ui::kSlotNormal));
  }
  paintStatus(w);
  bool f10 = hasFuncKey(w, key::kF10);
  std::string bottom = mode(w) == "V" ? std::string("Shift F1-ajutor, ") + (f10 ? "F10-meniu, " : "") + "ESC-abandon"
                                      : std::string("Shift F1-ajutor, ") + (f10 ? "F10-meniu, " : "") +
                                            "Ctrl W-terminare cu salvare, ESC-abandon";
  el(w, ui::kWBottomLine) = txt(bottom);
  Value zones = arr({arr({txt("T"), num(t.top), num(t.left), num(t.bottom), num(t.right), {}, Value::logical(true)})});
  bool e = mode(w) == "E";
  addNavigationButtons(zones, false, e ? 96 : 89, e, e ? 86 : 0);
  addCloseBox(w, zones);
  el(w, ui::kWZones) = zones;
  return {};
}

// ---- Line drawing
char cellAt(rt::term::TextEditor& ed, int line, int col) {
  if (line < 1 || line > ed.lineCount() || col < 0) return ' ';
  const std::string& t = ed.lineText(line);
  return col < static_cast<int>(t.size()) ? t[static_cast<size_t>(col)] : ' ';
}

// After an arrow key moved the cursor, writes the box character into the
// cell the cursor left, joined to its neighbours.
void drawAfterMove(const Value& w, rt::term::TextEditor& ed, int k) {
  int line = ed.cursorLine(), col = ed.cursorCol();
  int fromLine = line, fromCol = col;
  char style = drawState(w)[0];
  int dirIndex;  // which connection points along the movement: up 0, left 1, down 2, right 3
  switch (k) {
    case key::kDown: fromLine = line - 1; dirIndex = 2; break;
    case key::kUp: fromLine = line + 1; dirIndex = 0; break;
    case key::kRight: fromCol = col - 1; dirIndex = 3; break;
    case key::kLeft: fromCol = col + 1; dirIndex = 1; break;
    default: return;
  }
  if (fromLine < 1 || fromLine > ed.lineCount() || fromCol < 0) return;
  std::string p(4, ' ');
  p[0] = boxConnections(cellAt(ed, fromLine - 1, fromCol))[2];
  p[1] = fromCol > 0 ? boxConnections(cellAt(ed, fromLine, fromCol - 1))[3] : ' ';
  p[2] = boxConnections(cellAt(ed, fromLine + 1, fromCol))[0];
  p[3] = boxConnections(cellAt(ed, fromLine, fromCol + 1))[1];
  p[static_cast<size_t>(dirIndex)] = style;
  char ch = boxCharFor(p);
  bool ins = ed.insertMode();
  ed.setInsertMode(false);
  ed.gotoPos(fromLine, fromCol);
  ed.insertChar(static_cast<unsigned char>(ch));
  ed.setInsertMode(ins);
  ed.gotoPos(line, col);
}

void switchDrawing(const Value& w, rt::term::TextEditor& ed, char pressed) {
  std::string d = drawState(w);
  std::string next;
  if (pressed == 'S') next = d == "S" ? " " : "S";
  else next = d == "D" ? " " : "D";
  if (d == " " && next != " ") {
    // Boxes are drawn over the text: insert and word wrap would push it about.
    if (ed.insertMode()) {
      ed.setInsertMode(false);
      ui::setInsertMode(false);
      rt::term::console().setCursorShape(rt::term::CursorShape::kNormal);
    }
    if (ed.wordWrap()) ed.toggleWordWrap();
  }
  work(w, kMwDraw) = txt(next);
}

// ---- Help
void keyHelp(const Value& w) {
  bool edit = editing(w);
  std::vector<Value> pages;
  pages.push_back(helpPage("Taste de navigare", {"  \x1B          - un caracter la stinga", "  \x1A          - un caracter la dreapta",
                                                 "  Ctrl \x1B     - un cuvint la stinga", "  Ctrl \x1A     - un cuvint la dreapta",
                                                 "  Home       - inceputul rindului", "  End        - sfirsitul rindului",
                                                 "  \x18          - un rind in sus", "  \x19          - un rind in jos"}));
  pages.push_back(helpPage("Taste de navigare rapida",
                           {"  Ctrl Home  - inceputul ferestrei", "  Ctrl End   - sfirsitul ferestrei",
                            "  PgUp       - fereastra precedenta", "  PgDn       - fereastra urmatoare",
                            "  Ctrl PgUp  - inceputul textului", "  Ctrl PgDn  - sfirsitul textului"}));
  if (edit) {
    std::string tab = std::to_string(intOr(param(w, kMpTabSize), kTabSizeDefault));
    tab.insert(0, 3 - std::min<size_t>(3, tab.size()), ' ');
    pages.push_back(helpPage("Taste de editare",
                             {"  Del        - sterge caracterul curent", "  BackSpace  - sterge caracterul din stinga",
                              "  Ctrl T     - sterge cuvintul din dreapta", "  Ctrl Y     - sterge rindul curent",
                              "  Tab        - Tabulator: " + tab + " coloane", "  Ctrl B     - Reformare paragraf",
                              "  Ins        - inserare (cursor \xDC) / suprascriere (cursor _)",
                              "  Ctrl P     - Glisare cuvinte pe rindul urmator: DA/NU"}));
  }
  pages.push_back(helpPage("Atribute de text",
                           {"  Alt B      - aldine: DA/NU", "  Alt S      - subliniat: DA/NU", "  Alt I      - cursiv: DA/NU",
                            "  Alt F n    - selectare font n", "  Alt F      - selectare font implicit",
                            "  Alt E      - inserare Escape", "  Alt Z      - inserare Nul"}));
  if (edit)
    pages.push_back(helpPage("Desenare tabele",
                             {"  F2         - desenare cu linie simpla: DA/NU", "  F3         - desenare cu linie dubla: DA/NU",
                              "  \x18 \x19 \x1B \x1A    - desenare", "  Spatiu     - stergere"}));
  static Value position = num(1);
  showKeyHelp(w, pages, position);
}

// ---- The user functions
enum class Udf { kView, kEdit };

int exitResult(const Value& w, const Value& keyDef) {
  Value r = evalIf(el(keyDef, ui::kKBlock), {w});
  work(w, kMwResult) = r;
  return 0;
}

// Ctrl W or Esc: allowed when the window has them as exit keys; the result
// is the key's block and the engine then saves or leaves.
int endKey(const Value& w, int k) {
  Value ek = ui::findKey(el(w, ui::kWExitKeys), k);
  if (!ek.isArray()) {
    ui::beepKey();
    return kUdfIgnore;
  }
  exitResult(w, ek);
  return kUdfDefault;
}

int buttonMove(rt::term::TextEditor& ed, int k) {
  ed.processKey(k);
  return kUdfIgnore;
}

int memoUdf(Udf kind, std::span<const Value> a) {
  Value w = ui::activeWindow();
  rt::term::TextEditor* ed = activeMemoEditor();
  if (!w.isArray() || !ed) return kUdfDefault;
  auto& c = rt::term::console();
  int udfMode = a.size() > 0 ? intOr(a[0], 0) : 0;
  // Where the cursor stood when the editor last called: an arrow that left
  // it there did not move it.
  const int lastLine = intOr(work(w, kMwLine), 1), lastCol = intOr(work(w, kMwCol), 0);
  work(w, kMwLine) = num(ed->cursorLine());
  work(w, kMwCol) = num(ed->cursorCol());
  work(w, kMwWinLine) = num(ed->windowLine());
  work(w, kMwWinCol) = num(ed->windowCol());
  bool mouseAction = !elText(w, ui::kWMouseAction).empty();
  int k = mouseAction ? intOr(el(w, ui::kWLastKey), 0) : c.lastKey();
  if (!c.leftButtonDown()) setLScroll(false);
  struct After {
    Value w;
    ~After() {
      el(w, ui::kWMouseAction) = Value::text("");
      paintStatus(w);
    }
  } after{w};
  if (intOr(work(w, kMwPending), 0) > 0) {
    work(w, kMwPending) = num(intOr(work(w, kMwPending), 0) - 1);
    return intOr(work(w, kMwAnswer), 0);
  }
  bool mouse = key::isMouseEvent(k) || k == key::kWheelForward || k == key::kWheelBackward;
  int zone = mouse ? ui::mouseZone(w, "") : 0;
  std::string id = zone ? elText((*el(w, ui::kWZones).arr())[static_cast<size_t>(zone - 1)], ui::kZId) : "";
  bool press = k == key::kLeftDown || k == key::kLeftDouble;

  if (udfMode == kUdfStart) {
    if (press && id == "X") {
      work(w, kMwResult) = Value::logical(false);
      ed->requestExit();
      return kUdfDefault;
    }
    bool ins = param(w, kMpInsert).isLogical() && param(w, kMpInsert).logical();
    if (kind == Udf::kEdit) {
      ed->setInsertMode(ins);
      ui::setInsertMode(ins);
      c.setCursorShape(ins ? rt::term::CursorShape::kInsert : rt::term::CursorShape::kNormal);
    }
    bool wrap = param(w, kMpWrap).isLogical() && param(w, kMpWrap).logical();
    if (!wrap && ed->wordWrap()) ed->toggleWordWrap();
    return kUdfDefault;
  }

  if (udfMode == kUdfIdle) {
    bool moved = ed->cursorLine() != lastLine || ed->cursorCol() != lastCol;
    if (kind == Udf::kEdit && drawState(w) != " " && moved &&
        (k == key::kUp || k == key::kDown || k == key::kLeft || k == key::kRight))
      drawAfterMove(w, *ed, k);
    if (kind == Udf::kEdit && !ed->wordWrap() && ed->cursorCol() + 1 > lineLength(w)) ui::beepKey();
    return kUdfDefault;
  }

  // A key the engine did not handle.
  Rect t = textRect(w);
  bool scroll = lScroll();
  int mr = c.mouseRow(), mc = c.mouseCol();
  if (press && (id == "X" || id == "x")) {
    work(w, kMwResult) = Value::logical(false);
    ed->requestExit();
    return kUdfIgnore;
  }
  if (press && id == "f") {
    ui::functionKeyMenu(w);
    return kUdfIgnore;
  }
  if (press && id == "?") {
    keyHelp(w);
    return kUdfIgnore;
  }
  bool moveEv = k == key::kMouseMove || k == 0;
  if ((press && id == "u") || k == key::kWheelForward || (scroll && moveEv && mr <= t.top)) return buttonMove(*ed, key::kUp);
  if (press && id == "U") return buttonMove(*ed, key::kPgUp);
  if (press && id == "A") return buttonMove(*ed, key::kCtrlPgUp);
  if ((press && id == "d") || k == key::kWheelBackward || (scroll && moveEv && mr >= t.bottom))
    return buttonMove(*ed, key::kDown);
  if (press && id == "D") return buttonMove(*ed, key::kPgDn);
  if (press && id == "Z") return buttonMove(*ed, key::kCtrlPgDn);
  if ((press && id == "L") || (scroll && moveEv && mc <= t.left)) return buttonMove(*ed, key::kLeft);
  if (press && id == "H") return buttonMove(*ed, key::kHome);
  if ((press && id == "R") || (scroll && moveEv && mc >= t.right)) return buttonMove(*ed, key::kRight);
  if (press && id == "E") return buttonMove(*ed, key::kEnd);
  if (k == key::kLeftDown && id == "T") {
    ed->gotoPos(ed->windowLine() + (mr - t.top), ed->windowCol() + (mc - t.left));
    work(w, kMwLine) = num(ed->cursorLine());
    work(w, kMwCol) = num(ed->cursorCol());
    setLScroll(c.leftButtonDown());
    return kUdfIgnore;
  }
  if (press && id == "W") k = key::kCtrlW;

  if (k == key::kCtrlW || k == key::kEsc) {
    if (k == key::kCtrlW && press) {
      // The "Salv" button: as the key, but the engine has no key to act on.
      Value ek = ui::findKey(el(w, ui::kWExitKeys), k);
      if (!ek.isArray()) return ui::beepKey(), kUdfIgnore;
      exitResult(w, ek);
      Value r = work(w, kMwResult);
      if (r.isLogical() && r.logical()) ed->requestSave();
      else ed->requestExit();
      return kUdfIgnore;
    }
    return endKey(w, k);
  }
  if (Value ek = ui::findKey(el(w, ui::kWExitKeys), k); ek.isArray() && !mouse) {
    exitResult(w, ek);
    Value r = work(w, kMwResult);
    if (r.isLogical() && r.logical() && kind == Udf::kEdit) ed->requestSave();
    else ed->requestExit();
    return kUdfIgnore;
  }
  if (kind == Udf::kEdit) {
    if (k == key::kCtrlY || k == key::kCtrlT || k == key::kCtrlLetterBase + 2) return kUdfDefault;
    if (k == key::kIns) {
      bool on = !ed->insertMode();
      ui::setInsertMode(on);
      c.setCursorShape(on ? rt::term::CursorShape::kInsert : rt::term::CursorShape::kNormal);
      return kUdfDefault;
    }
    if (k == key::ctrlLetter('P')) return kUdfToggleWrap;
    if (k == key::kF2 || k == key::kF3) {
      switchDrawing(w, *ed, k == key::kF2 ? 'S' : 'D');
      return kUdfIgnore;
    }
    switch (k) {
      case key::altLetter('B'): return kCodeBold;
      case key::altLetter('I'): return kCodeItalic;
      case key::altLetter('S'): return kCodeUnderline;
      case key::altLetter('F'): return kCodeFont;
      case key::altLetter('E'): return kCodeEscape;
      case key::altLetter('Z'): return kCodeNulShown;
      default: break;
    }
    if (k >= 0 && k <= 256) return kUdfIgnore;
  }
  if (mouse) {
    if (k == key::kMouseMove && ui::mousePresent()) ui::paintBottomZones(el(w, ui::kWZones));
    if (k == key::kLeftUp) setLScroll(false);
    return kUdfIgnore;
  }
  if (k == 0) return kUdfIgnore;
  ui::beepKey();
  return kUdfIgnore;
}

Value fnMemofE(rt::xpr::Args& a) {
  Value args[] = {a[1], a[2], a[3]};
  return num(memoUdf(Udf::kEdit, args));
}
Value fnMemofV(rt::xpr::Args& a) {
  Value args[] = {a[1], a[2], a[3]};
  return num(memoUdf(Udf::kView, args));
}

// ---- Run
Value memoRun(std::span<const Value> a) {
  const Value& w = a[0];
  rt::xpr::PrivateScope scope;
  scope.declare("LSCROLL", Value::logical(false));
  scope.declare("LMZONE", Value::logical(false));
  if (!ui::hasFlag(w, 'K')) rt::xpr::assignVariable(vars::kYDocopel, txt("wmemo"));
  Value& data = el(w, ui::kWData);
  if (!data.isArray()) data = arr({txt("")});
  if (data.arr()->empty()) data.arr()->push_back(txt(""));
  Value& text = el(data, kMdText);
  if (!text.isText()) text = txt("");
  std::string m = mode(w);
  work(w, kMwResult) = Value();
  if (m == "P") return work(w, kMwResult);
  if (m == "D") {
    std::string ans = "D";
    if (ui::query("Stergeti ? [D/N] : ", "DN", &ans) && ans == "D") {
      text = txt("");
      work(w, kMwResult) = Value::logical(true);
    } else {
      work(w, kMwResult) = Value::logical(false);
    }
    return work(w, kMwResult);
  }
  if (m == "A") text = txt("");
  Rect t = textRect(w);
  MemoEditCall call;
  call.text = shownText(w);
  call.top = t.top;
  call.left = t.left;
  call.bottom = t.bottom;
  call.right = t.right;
  call.edit = m != "V";
  call.userFunction = txt(m == "V" ? "y_memof_v" : "y_memof_e");
  call.lineLength = lineLength(w);
  call.tabSize = intOr(param(w, kMpTabSize), kTabSizeDefault);
  call.textRow = intOr(work(w, kMwLine), 1);
  call.textCol = intOr(work(w, kMwCol), 0);
  // The cursor where it stood in the window when the last run ended (a run
  // ended by a key such as F6 comes back to the same view).
  call.windowRow = std::clamp(call.textRow - intOr(work(w, kMwWinLine), 1), 0, std::max(0, t.heightRows() - 1));
  call.windowCol = std::clamp(call.textCol - intOr(work(w, kMwWinCol), 0), 0, std::max(0, t.widthCols() - 1));
  std::string before = call.text;
  std::string after = memoEdit(call);
  if (m != "V") {
    Value r = work(w, kMwResult);
    if (r.isLogical() && r.logical()) {
      if (ui::mainApplication()) after = tools::convertLineEnds("W", after);
      std::replace(after.begin(), after.end(), kCodeNulShown, '\0');
      text = txt(after);
    } else if (after == before) {
      // Abandoned: the window shows the text as it was.
      memoCreate2(std::span<const Value>(&w, 1));
    }
  }
  return work(w, kMwResult);
}

const Value& memoRunBlock() {
  static const Value b = nativeBlock(memoRun);
  return b;
}

}  // namespace

// ---- Special characters
void asciiHelp() {
  struct Page {
    const char* title;
    int columns;
    std::vector<int> codes;
    std::vector<char> letters;  // a letter shown beside the code ('\0' none)
  };
  static const Page pages[] = {
      {" Car  Cod  Car  Cod  Car  Cod  ", 3,
       {143, 137, 149, 134, 136, 147, 142, 139, 154, 132, 161, 129, 160, 141, 163, 133, 140, 151, 131, 153, 150, 144,
        148, 152, 130, 162},
       {}},
      {" Car  Cod  Car  Cod  ", 2, {160, 143, 130, 144, 161, 162, 148, 153, 147, 163, 129, 154, 150}, {}},
      {" Car  Cod  Car  Cod  ", 2,
       {224, 225, 226, 235, 238, 228, 233, 145, 230, 227, 229, 231, 237, 234},
       {'A', 'B', 0, 0, 0, 0, 0, 'K', 'M', 0, 0, 'T', 0, 0}},
      {" Car  Cod  Car  Cod  Car  Cod  ", 3,
       {176, 243, 171, 177, 242, 172, 178, 174, 253, 219, 175, 244, 220, 240, 245, 221, 241, 251, 222, 247, 166, 223,
        246, 167},
       {}},
  };
  ValueVector ws;
  for (const Page& p : pages) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < p.codes.size(); ++i) {
      std::string code = std::to_string(p.codes[i]);
      code.insert(0, 3 - code.size(), ' ');
      char letter = i < p.letters.size() ? p.letters[i] : 0;
      std::string entry = std::string("  ") + static_cast<char>(p.codes[i]) + " - " + code + (letter ? std::string(1, letter) : " ");
      line += entry;
      if ((i + 1) % static_cast<size_t>(p.columns) == 0) {
        lines.push_back(line);
        line.clear();
      }
    }
    if (!line.empty()) lines.push_back(line);
    Value m = helpPage(p.title, lines);
    if (m.isArray()) {
      ui::setKeyInTable(el(m, ui::kWFuncKeys), ui::newKey(num(key::kF1), {}, {}));
      ws.push_back(m);
    }
  }
  static int last = 1;
  int shown = ui::pageMessages(arr(std::move(ws)), last);
  if (shown > 0) last = shown;
}

namespace {

Value fnAsciiHelp(rt::xpr::Args&) {
  asciiHelp();
  return {};
}

Value fnNewMemo(rt::xpr::Args& a) { return newMemo(a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"Y_NEWMEMO", fnNewMemo}, {"Y_MEMOF_E", fnMemofE}, {"Y_MEMOF_V", fnMemofV}, {"Y_ASCII_HELP", fnAsciiHelp}};

}  // namespace

char boxCharFor(const std::string& pattern) {
  for (const BoxEntry& e : kBoxTable)
    if (pattern == e.pattern) return static_cast<char>(e.code);
  return ' ';
}

std::string boxConnections(char c) {
  for (const BoxEntry& e : kBoxTable)
    if (static_cast<unsigned char>(c) == e.code) return e.pattern;
  return "    ";
}

Value newMemo(const Value& flags, const Value& top, const Value& left, const Value& bottom, const Value& right,
              const Value& title, const Value& palette, const Value& data, const Value& params) {
  ValueVector p = params.isArray() ? *params.arr() : ValueVector{};
  p.resize(kMemoParamSize);
  if (!p[kMpMode - 1].isText()) p[kMpMode - 1] = txt("V");
  if (!p[kMpTabSize - 1].isNumber() || p[kMpTabSize - 1].num() < 0) p[kMpTabSize - 1] = num(kTabSizeDefault);
  if (!p[kMpWrap - 1].isLogical()) p[kMpWrap - 1] = Value::logical(true);
  if (!p[kMpInsert - 1].isLogical()) p[kMpInsert - 1] = Value::logical(true);
  if (!p[kMpPageLength - 1].isNumber() || p[kMpPageLength - 1].num() <= 0) p[kMpPageLength - 1] = num(kPageLengthDefault);
  Value d = data.isArray() ? data : arr({txt("")});
  Value w = ui::newWindow(flags, top, left, bottom, right, title, palette, d, arr(std::move(p)), {});
  ui::setWindowType(w, 'e', memoRunBlock());
  el(w, ui::kWCreate1) = nativeBlock(memoCreate1);
  el(w, ui::kWCreate2) = nativeBlock(memoCreate2);
  ValueVector wk(kMemoWorkSize);
  el(w, ui::kWWork) = arr(std::move(wk));
  Value help = nativeBlock([](std::span<const Value>) -> Value {
    Value aw = ui::activeWindow();
    if (aw.isArray()) keyHelp(aw);
    return {};
  });
  ui::setKeyInTable(el(w, ui::kWFuncKeys), ui::newKey(num(key::kShiftF1), txt("Shift F1   - Ajutor documentatie si taste"), help));
  ui::setKeyInTable(el(w, ui::kWFuncKeys), ui::newKey(num(key::kF1), txt("F1         - Ajutor: caractere speciale"),
                                                     nativeBlock([](std::span<const Value>) -> Value {
                                                       asciiHelp();
                                                       return {};
                                                     })));
  std::string m = elText(el(w, ui::kWParams), kMpMode);
  char mc = m.empty() ? 'V' : static_cast<char>(std::toupper(static_cast<unsigned char>(m[0])));
  if (mc == 'A' || mc == 'E')
    ui::setKeyInTable(el(w, ui::kWExitKeys), ui::newKey(num(key::kCtrlW), txt("Ctrl W     - Terminare cu salvare"),
                                                       constBlock(Value::logical(true))));
  else if (mc == 'V')
    ui::setKeyInTable(el(w, ui::kWExitKeys),
                      ui::newKey(num(key::kCtrlW), txt("Ctrl W     - Revenire"), constBlock(Value::logical(false))));
  return w;
}

void RegisterMemo() {
  rt::xpr::registerFunctions(kFunctions);
  RegisterMemoEdit();
  RegisterMemoPrint();
  RegisterTextWindow();
  RegisterFileEntryPoints();
  RegisterParamEditor();
  RegisterCalculator();
  RegisterCalendar();
}

}  // namespace editors
