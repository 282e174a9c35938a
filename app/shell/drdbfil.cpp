/*
 * Shows and edits the row descriptions held in table drdb, through a browse of one situation's
 * rows, an operations menu, a screen over the whole table, a pick list and a printed listing.
 * rowsBrowse builds its window and stores it in X_WFILE, where rowsMenu and the screen's add
 * commands look for it. Keys and menu lines both come from kRowKeys and both end in rowOperation,
 * which runs the record operation and then refreshes the window. The listing takes its cell text
 * from rowColumns, which folds long cells with wrapPieces; RegisterRowBrowses makes these callable
 * by name.
 */
#include "app/shell/drdbfil.hpp"

#include <algorithm>

#include "entry/fscroll.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "app/shell/drdblib.hpp"
#include "app/shell/tabledefs.hpp"
#include "print/print.hpp"
#include "app/formula/varnames.hpp"

namespace app {

using namespace tables::kit;

namespace {

namespace dbf = rt::dbf;
namespace key = rt::term::key;
using rt::xpr::ValueVector;

using rt::xpr::lowerAscii;

// The definition of drdb must be registered before the first call, because the pointer found is
// dereferenced at once.
const tables::TableDef& rowsDef() { return *tables::findTableDef("drdb"); }

// The one-line title of the current row, as the structure module gives it.
std::string rowTitle() {
  // The result is 50 characters wide in each case: blanks without a current row, otherwise the
  // joined title, padded or cut. DRDB_TITLU can return more than 50, so a long title loses its end
  // here.
  dbf::Table* t = startup::areas().byAlias("drdb");
  if (!t || t->eof()) return std::string(50, ' ');
  std::string s = DRDB_TITLU();
  s.resize(50, ' ');
  return s;
}

// The words are five characters wide, so the column keeps its width. Without a table or at its end
// the type is "", which gives the question mark, as does a type other than blank or D.
std::string rowKind() {
  dbf::Table* t = startup::areas().byAlias("drdb");
  std::string tip = t && !t->eof() ? t->fieldText("TIP") : "";
  return tip == " " ? "Titlu" : tip == "D" ? "Date " : "?    ";
}

Value rowKindColumn(const std::string& heading) {
  return entry::newFColumn(Value::text(heading),
                           nativeFn([](std::span<const Value>) { return Value::text(rowKind()); }), Value::text(""),
                           Value::text(""), rt::xpr::compileBlock("{|v, t| v = t}"), Value::text(""), {},
                           rt::xpr::compileBlock("{|c| Y_HCODE(c)}"), {});
}

// The heading is 22 + 5 + 23 = 50 characters, the width rowTitle returns. The search block accepts
// the typed text anywhere in the upper-cased title, not just at its start.
Value rowTitleColumn() {
  std::string heading = std::string(22, ' ') + "Titlu" + std::string(23, ' ');
  return entry::newFColumn(Value::text(heading),
                           nativeFn([](std::span<const Value>) { return Value::text(rowTitle()); }), Value::text(""),
                           Value::text(""), rt::xpr::compileBlock("{|v, t| t $ UPPER(v)}"), Value::text(""), {},
                           rt::xpr::compileBlock("{|c| Y_HNAME(c)}"), {});
}

// A value that is not an array, such as an X_WFILE with no window in it, counts as having a row.
// Only a real window with row position 0 or less answers false.
bool hasCurrentRow(const Value& w) { return !w.isArray() || ui::elNum(ui::el(w, ui::kWParams), entry::kPRow) > 0; }

// Runs a row operation from the rows browse and puts the browse on the row reached.
void rowOperation(const Value& w, char op) {
  // The operation works on drdb's current record, and the refresh afterwards depends on what it
  // did. The letters are those of kRowKeys, not of the keys pressed: E is Alt M and D is Alt S.
  const tables::TableDef& def = rowsDef();
  dbf::Table* t = startup::areas().byAlias("drdb");
  if (!t) return;
  // Viewing, editing, copying and deleting need a row to act on. T and A add a new one, so they
  // also work in an empty browse.
  if ((op == 'V' || op == 'E' || op == 'C' || op == 'D') && !hasCurrentRow(w)) {
    ui::beepKey();
    return;
  }
  startup::areas().select("drdb");
  switch (op) {
    case 'V':
      tables::recordView(def);
      break;
    case 'E':
      tables::recordEdit(def);
      break;
    case 'T':
      tables::recordAdd(def, " ");
      break;
    case 'A':
      tables::recordAdd(def, "D");
      break;
    case 'C':
      tables::recordAdd(def, "o");
      break;
    case 'D':
      tables::recordDelete(def);
      break;
    default:
      break;
  }
  // Selected again because the record operation may have left another area current, and the
  // refresh below has to see drdb.
  startup::areas().select("drdb");
  // A new row is shown near the bottom of the window: with 12 data lines the position becomes 11.
  // The lower limit of 1 keeps it a valid row in a window of one line.
  if (op == 'T' || op == 'A' || op == 'C')
    ui::el(ui::el(w, ui::kWParams), entry::kPRow) =
        Value::number(std::max(1.0, ui::elNum(ui::el(w, ui::kWWork), entry::kKDataLines) - 1));
  // After an edit or a delete the whole window is refreshed. The other operations place it on the
  // record drdb now stands on, which after an add is how the new row comes into view; at end of
  // file there is no record to go to.
  if (op == 'E' || op == 'D')
    entry::yfRefrAll(w, entry::Mode::kSelect);
  else if (!t->eof())
    entry::yfRefrPos(w, t->recNo(), entry::Mode::kSelect);
}

// One operation in its two forms: code and help make the function key, line and code make the menu
// entry, and op is what rowOperation receives from either.
struct RowKey {
  int code;
  const char* help;
  const char* line;
  char op;
};
// The order here is the order of the menu lines. A new op letter also needs a case in rowOperation
// and, if it acts on an existing row, a place in the current-row tests there and in rowsMenu.
constexpr RowKey kRowKeys[] = {
    {303, "Alt V      - Vizualizare rind", "Vizualizare            Alt V", 'V'},
    {306, "Alt M      - Modificare rind", "Modificare             Alt M", 'E'},
    {276, "Alt T      - Adaugare rind titlu", "Adaugare rind titlu    Alt T", 'T'},
    {286, "Alt A     - Adaugare rind date", "Adaugare rind date     Alt A", 'A'},
    {302, "Alt C     - Adaugare prin copiere", "Adaugare prin copiere  Alt C", 'C'},
    {287, "Alt S      - Stergere rind", "Stergere rind          Alt S", 'D'},
};

// While this holds, rowsBrowse and rowsMenu drop each operation except V.
bool viewOnly() { return currentOperation() == "V"; }

// ------------------------------------------------------------- the listing

using rt::xpr::padRightAtLeast;

// Right for 0 to 99 only: 7 gives "07" and 12 gives "12", while 100 would give a first character
// that is no digit.
std::string twoDigits(int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); }

// The situation line over a situation's rows: code, name and, at the right
// edge, its unit and conversion factor.
std::string situationLine(const std::string& code) {
  // Both stay empty when sitb is not open or does not know the code, and the line then prints
  // blanks in their place.
  std::string name, unit;
  if (dbf::Table* s = startup::areas().byAlias("sitb")) {
    // The lookup moves sitb, so its record is remembered and restored whether or not the code was
    // found.
    uint32_t rec = s->recNo();
    if (tables::tableLookup(*tables::findTableDef("sitb"), Value::text(code), nullptr, nullptr)) {
      name = trimRight(s->fieldText("DENUM"));
      unit = trimBoth(s->fieldText("UM_DEN")) + ", " + trimBoth(s->fieldText("UM_FCT"));
    }
    s->goTo(rec);
  }
  // The unit is set flush right in 50 characters: "KG, 1000" has 8, so 42 blanks go before it.
  // With the name fixed at 79 the line is always 10 + 5 + 79 + 50 = 144 characters plus the code,
  // which keeps the right edge in place.
  std::string right = unit.size() < 50 ? std::string(50 - unit.size(), ' ') + unit : unit.substr(0, 50);
  return "SITUATIA: " + code + " --> " + padRightAtLeast(name, 79).substr(0, 79) + right;
}

}  // namespace

std::string wrapPieces(const std::string& text, int* pieces) {
  constexpr size_t kPiece = 70;
  std::string out;
  int n = 0;
  // The test on n lets an empty text through once, giving 71 blanks and a count of 1. A text of
  // 150 characters gives three pieces of 70, 70 and 10, and a result of 71 + 76 + 76 = 223
  // characters.
  for (size_t at = 0; at < text.size() || n == 0; at += kPiece, ++n) {
    if (n > 0) out += std::string(5, ' ');
    out += padRightAtLeast(text.substr(std::min(at, text.size()), kPiece), kPiece + 1);
  }
  if (pieces) *pieces = n;
  return out;
}

// A title row describes each column on its heading lines plus one format line; any other row gives
// the formula of each cell. The 5-character number before the first piece matches the 5 blanks
// wrapPieces puts before later ones, so each line is 76 wide.
std::string rowColumns(dbf::Table& t, std::string* types) {
  const bool title = t.fieldText("TIP") == " ";
  const std::string tr = t.fieldText("TR");
  std::string out, kinds;
  for (int n = 1; n <= 15; ++n) {
    std::string field = "C" + twoDigits(n);
    // A table with fewer than 15 C fields ends the loop at the first one it lacks.
    if (t.fieldPos(field) <= 0) break;
    // The padding to 200 keeps the fixed cuts below inside the string: heading at 0 to 159, kind
    // at 160, width at 161 to 163, decimals at 164, period at 180 to 199. readDrdbRow reads the
    // same layout counted from 1, so the two must change together.
    std::string cell = padRightAtLeast(t.fieldText(field.c_str()), 200);
    std::string number = " " + twoDigits(n) + "  ";
    int pieces = 1;
    if (title) {
      std::string heading = trimRight(cell.substr(0, 160)), period = cell.substr(180, 20);
      char kind = cell[160];
      // A column counts as unused when heading, kind and period are all blank; a width alone does
      // not bring it into the listing.
      if (heading.empty() && kind == ' ' && trimRight(period).empty()) continue;
      out += number + wrapPieces(heading, &pieces);
      // Kind N with width " 12" and decimals "2" reads "N  12.2" after the five blanks; other
      // kinds show no decimals.
      std::string format = std::string(5, ' ') + kind + " " + cell.substr(161, 3);
      if (kind == 'N') format += "." + cell.substr(164, 1);
      out += padRightAtLeast(format + "  Perioada coloanei: " + period, 76);
    } else {
      // TR holds one type character per cell, by position. A cell beyond its end has a blank type.
      char type = static_cast<size_t>(n) <= tr.size() ? tr[static_cast<size_t>(n - 1)] : ' ';
      std::string formula = trimRight(cell);
      // A cell with a type but no formula is still listed, as a blank numbered line.
      if (formula.empty() && type == ' ') continue;
      // The count of pieces keeps the types level with the cells: two characters are added per
      // printed line, so type N on a cell of 3 pieces adds "N " and four blanks.
      out += number + wrapPieces(formula, &pieces);
      // The type stands on the first line of its cell.
      kinds += std::string(1, type) + " " + std::string(static_cast<size_t>(2 * (pieces - 1)), ' ');
    }
  }
  if (types) *types = kinds;
  return out;
}

void rowListingHooks(tables::TableDef* def) {
  // A null breaks leaves the delimiters that listingColumn set, while an empty string replaces
  // them with none. Coloane and T use the empty one, since their text is already cut to whole
  // lines.
  auto column = [](const std::string& heading, const std::string& expr, int width, bool first, bool last,
                   const char* breaks) {
    Value c = listingColumn(heading, expr, width, first, last);
    if (breaks) ui::el(c, print::kCDelimiters) = Value::text(breaks);
    return c;
  };
  // situationLine looks up the name and unit in sitb while printing, so that table has to be open
  // as well.
  def->printAlsoOpen = {"sitb"};
  def->hooks.printColumns = [column] {
    // Shared by the two functions below, which outlive this call. The Coloane function fills it
    // and the T function reads it, so Coloane has to be evaluated first for each row.
    auto types = std::make_shared<std::string>();
    Value columns = Value::array({column("Rind", "CODR", 4, true, false, nullptr),
                                  column(" Atr.XML  ", "CODA", 10, false, false, nullptr),
                                  column("Titlu rind", "RTRIM(TITLU)", 49, false, false, " ,+-;./:"),
                                  column("Tip", "TIP", 3, false, false, nullptr),
                                  column("Coloane", "\"\"", 75, false, false, ""),
                                  column("T", "\"\"", 1, false, true, "")});
    // Items are counted from 1, so 5 is Coloane and 6 is T. Inserting a column before them means
    // changing both numbers.
    ui::el(print::item(columns, 5), print::kCValue) = nativeFn([types](std::span<const Value>) {
      dbf::Table* t = startup::areas().byAlias("drdb");
      return Value::text(t && !t->eof() ? rowColumns(*t, types.get()) : "");
    });
    ui::el(print::item(columns, 6), print::kCValue) = nativeFn([types](std::span<const Value>) { return Value::text(*types); });
    return columns;
  };
  // Over the whole table, a group per situation, each on pages of its own,
  // over a group per row. A row that does not fit on the page carries the
  // situation line on to the next one, marked "(continuare)": the row
  // group's title is that repeat and prints nothing the first time.
  def->hooks.printGroups = [] {
    auto title = [](bool onlyRepeated) {
      auto line = [onlyRepeated](int which) {
        return nativeFn([onlyRepeated, which](std::span<const Value> a) -> Value {
          // A missing or non-logical argument counts as the first printing; only an explicit false
          // marks a repeat on a later page.
          const bool first = a.empty() || !a[0].isLogical() || a[0].logical();
          if (onlyRepeated && first) return {};
          if (which == 2) return first ? Value() : Value::text("(continuare)");
          if (which == 3) return Value::text("");
          dbf::Table* t = startup::areas().byAlias("drdb");
          return Value::text(situationLine(t ? t->fieldText("CODS") : ""));
        });
      };
      return Value::array({line(1), line(2), line(3)});
    };
    // The groups run from outer to inner. The first expression stays the same over all rows, CODS
    // changes with the situation, and RECNO() differs on each record, which makes every row a
    // group of its own.
    Value all = print::newGroup({}, {}, rt::xpr::compileAsBlock("!EOF()"), Value::logical(false));
    Value situation = print::newGroup(title(false), {}, rt::xpr::compileAsBlock("CODS"), Value::logical(true));
    Value row = print::newGroup(title(true), {}, rt::xpr::compileAsBlock("RECNO()"), Value::logical(false), {},
                                Value::number(0));
    return Value::array({all, situation, row});
  };
}

// The situation comes from the variable behind kSitbCod, read once here. The key column is bound
// to that code, so another situation needs a new browse.
Value rowsBrowse() {
  auto& con = rt::term::console();
  std::string code = recordText(vars::kSitbCod);
  Value keyCol =
      entry::newFColumn(Value::text(""), rt::xpr::compileBlock("{|| CODS+CODR}"), Value::text(""), Value::text("NL"),
                        rt::xpr::compileBlock("{|v, t| v = t}"), Value::text(code), Value::number(1), {}, {});
  Value rowCol = entry::newFColumn(Value::text("Rind"), rt::xpr::compileBlock("{|| CODR}"), Value::text(""),
                                   Value::text(""), rt::xpr::compileBlock("{|v, t| UPPER(v) = t}"), Value::text(""), {},
                                   rt::xpr::compileBlock("{|c| Y_HNAME(c)}"), {});
  Value w = entry::newFileWindow(Value::text(""), Value::number(10), Value::number(0), Value::number(con.maxRow() - 1),
                                 Value::number(con.maxCol()), {}, Value::text("FILE"),
                                 Value::array({keyCol, rowCol, rowTitleColumn(), rowKindColumn(" Tip ")}),
                                 Value::array({Value::text("drdb"), Value::number(1), Value::number(1), {}}));
  // The value a key function returns is its answer to the browse: Enter, Tab and Shift Tab give
  // true, Esc gives false.
  Value exits = ui::el(w, ui::kWExitKeys);
  ui::setKeyInTable(exits, ui::newKey(Value::number(key::kEnter), Value::text("Enter      - Revenire"),
                                      nativeFn([weak = ui::WeakRecord(w)](std::span<const Value>) {
                                        // The window holds its key table and so this function; a
                                        // strong reference back to the window would form a cycle
                                        // that is never released.
                                        const Value w = weak.get();
                                        // The window is settled before Enter leaves it, so the
                                        // record reached is the one highlighted.
                                        entry::yfStabilize(w, entry::Mode::kSelect);
                                        return Value::logical(true);
                                      })));
  ui::setKeyInTable(exits, ui::newKey(Value::number(key::kEsc), Value::text("Esc        - Revenire"),
                                      nativeFn([](std::span<const Value>) { return Value::logical(false); })));
  ui::setKeyInTable(exits, ui::newKey(Value::number(key::kTab), Value::text("Tab        - Salt la antet situatie"),
                                      nativeFn([](std::span<const Value>) { return Value::logical(true); })));
  ui::setKeyInTable(exits, ui::newKey(Value::number(key::kShiftTab), Value::text("Shift Tab  - Salt la antet situatie"),
                                      nativeFn([](std::span<const Value>) { return Value::logical(true); })));
  Value funcs = ui::el(w, ui::kWFuncKeys);
  const bool view = viewOnly();
  for (const RowKey& k : kRowKeys) {
    if (view && k.op != 'V') continue;
    // Copied out of the table entry so that the function holds its own letter after the loop has
    // moved on.
    char op = k.op;
    ui::setKeyInTable(funcs,
                      ui::newKey(Value::number(k.code), Value::text(k.help), nativeFn([weak = ui::WeakRecord(w), op](std::span<const Value>) {
                                   const Value w = weak.get();
                                   rowOperation(w, op);
                                   return Value();
                                 })));
  }
  ui::setKeyInTable(funcs, ui::newKey(Value::number(key::kF10), Value::text("F10        - Meniu de operatii"),
                                      nativeFn([](std::span<const Value>) { return Value::logical(rowsMenu()); })));
  // Must be set before F10 can be used, because rowsMenu takes its window from this variable and
  // not from the key.
  rt::xpr::assignVariable(vars::kXWfile, w);
  // The table stands on the situation's first row.
  if (dbf::Table* t = startup::areas().byAlias("drdb"); t && t->orderCount() > 0) {
    // The seek uses the situation code alone, the leading part of the CODS+CODR key. With no order
    // open there is nothing to seek in, and the record stays as it was.
    t->setOrder(1);
    t->seek(code, true);
  }
  return w;
}

// Answers true on both paths, even when nothing was chosen or there was nothing to offer.
bool rowsMenu() {
  Value w = recordVar(vars::kXWfile);
  const bool view = viewOnly();
  const bool current = hasCurrentRow(w);
  ValueVector lines;
  for (const RowKey& k : kRowKeys) {
    if (view && k.op != 'V') continue;
    // Without a current row only the two plain adds remain. In view-only mode those are gone too,
    // so the list is empty and the menu just beeps.
    if (!current && (k.op == 'V' || k.op == 'E' || k.op == 'C' || k.op == 'D')) continue;
    char op = k.op;
    std::string line = view ? "Vizualizare  Alt V" : k.line;
    lines.push_back(ui::newPCmd(Value::text(line), nativeFn([weak = ui::WeakRecord(w), op](std::span<const Value>) {
                                  const Value w = weak.get();
                                  rowOperation(w, op);
                                  return Value::logical(true);
                                }),
                                {}, Value::number(k.code)));
  }
  if (lines.empty()) {
    ui::beepKey();
    return true;
  }
  std::string user = startup::slotInfo(startup::slotOf("drdb")).user;
  runPullDown(4, {}, Value::number(72), "Operatii/" + lowerAscii(trimRight(user)), "*", lines,
              "Enter      - Revenire cu selectie");
  return true;
}

// Fills the caller's screen description; nothing is shown here. The commands run later, so they
// capture the definition pointer by value and no local of this function by reference.
bool rowScreen(const std::string& mode, tables::ScreenSpec* screen) {
  (void)mode;
  const tables::TableDef* d = &rowsDef();
  auto op = [d](char which) {
    return [d, which] {
      switch (which) {
        case 'V':
          tables::recordView(*d);
          break;
        case 'E':
          tables::recordEdit(*d);
          break;
        case 'D':
          tables::recordDelete(*d);
          break;
        default:
          break;
      }
    };
  };
  // Only copying asks for a current row, since it starts from one. When there is none the command
  // does nothing and still answers true.
  auto add = [d](const char* sub, bool needsRow) {
    std::string s = sub;
    return nativeFn([d, s, needsRow](std::span<const Value>) {
      if (!needsRow || hasCurrentRow(recordVar(vars::kXWfile))) tables::recordAdd(*d, s);
      return Value::logical(true);
    });
  };
  screen->title = "Descriere rinduri";
  screen->items.push_back(tables::currentRecordItem("Vizualizare ", op('V')));
  screen->items.push_back(tables::currentRecordItem("Modificare ", op('E')));
  screen->items.push_back(
      ui::newBCmd(Value::text("Adaugare "),
                  Value::array({ui::newPCmd(Value::text("Rind titlu  "), add(" ", false), {}, {}),
                                ui::newPCmd(Value::text("Rind date   "), add("D", false), {}, {}),
                                ui::newPCmd(Value::text(std::string(12, '\xC4')), nativeFn([](std::span<const Value>) {
                                              // Choosing the dividing line only beeps and runs no
                                              // operation.
                                              ui::beepKey();
                                              return Value::logical(true);
                                            }),
                                            {}, {}),
                                ui::newPCmd(Value::text("Prin copiere"), add("o", true), {}, {})}),
                  {}, {}));
  screen->items.push_back(tables::currentRecordItem("Stergere ", op('D')));
  screen->items.push_back(
      ui::newBCmd(Value::text("Listare selectiva "),
                  nativeFn([d](std::span<const Value>) { return Value::logical(tables::tablePrint(*d)); }), {}, {}));
  screen->items.push_back(ui::newBCmd(Value::text("Esc-revenire "),
                                    nativeFn([](std::span<const Value>) { return Value::logical(false); }), {}, {}));
  // Compares the upper-cased field with the typed text; the row code and XML attribute columns
  // share it.
  Value begins = rt::xpr::compileBlock("{|v, t| UPPER(v) = t}");
  screen->columns = Value::array(
      {entry::newFColumn(Value::text(""), rt::xpr::compileBlock("{|| CODS+CODR}"), Value::text(""), Value::text("NL"),
                         {}, Value::text(""), Value::number(1), {}, {}),
       entry::newFColumn(Value::text("Sit."), rt::xpr::compileBlock("{|| CODS}"), Value::text(""), Value::text(""),
                         rt::xpr::compileBlock("{|v, t| v = t}"), Value::text(""), Value::number(1),
                         pickListHelp("sitb", 6, Value(), -4, false), {}),
       entry::newFColumn(Value::text("Rind"), rt::xpr::compileBlock("{|| CODR}"), Value::text(""), Value::text(""),
                         begins, Value::text(""), {}, rt::xpr::compileBlock("{|c| Y_HNAME(c)}"), {}),
       entry::newFColumn(Value::text(" Atr.XML  "), rt::xpr::compileBlock("{|| CODA}"), Value::text(""),
                         Value::text(""), begins, Value::text(""), {}, rt::xpr::compileBlock("{|c| Y_HNAME(c)}"), {}),
       rowTitleColumn(), rowKindColumn(" Tip ")});
  return true;
}

// With a prefix the situation column starts filled with it and offers no help; with an empty one
// the user can pick the situation from sitb.
Value rowPickColumns(const std::string& prefix) {
  Value help = pickListHelp("sitb", 6, Value(), -4, false);
  Value sit = entry::newFColumn(Value::text("Sit."), rt::xpr::compileBlock("{|| CODS}"), Value::text(""),
                                Value::text(prefix.empty() ? "C" : "CL"), rt::xpr::compileBlock("{|v, t| v = t}"),
                                Value::text(prefix), Value::number(1), prefix.empty() ? help : Value(), {});
  Value row = entry::newFColumn(Value::text("Rind"), rt::xpr::compileBlock("{|| CODR}"), Value::text(""),
                                Value::text(""), rt::xpr::compileBlock("{|v, t| t $ UPPER(v)}"), Value::text(""), {},
                                rt::xpr::compileBlock("{|c| Y_HNAME(c)}"), {});
  Value kind =
      entry::newFColumn(Value::text(" Tip "), nativeFn([](std::span<const Value>) { return Value::text(rowKind()); }),
                        Value::text(""), Value::text(""), rt::xpr::compileBlock("{|v, t| v = t}"), Value::text(""), {},
                        nativeFn([](std::span<const Value>) {
                          // Types a single letter, which the column's block compares with
                          // rowKind's word. T and D are therefore the first letters of "Titlu" and
                          // "Date ".
                          pickAndType(" Tip rind ", {{"T - Titlu ", "T"}, {"D - Date ", "D"}});
                          return Value();
                        }),
                        {});
  return Value::array({sit, row, rowTitleColumn(), kind});
}

void rowPickHooks(tables::TableHooks* h) {
  h->pickColumns = rowPickColumns;
  // A start on a title row moves to the row after it.
  h->pickStart = [] {
    // Moves one record only, so a title followed by another title leaves the start on the second.
    dbf::Table* t = startup::areas().byAlias("drdb");
    if (t && !t->eof() && t->fieldText("TIP") == " ") t->skip(1);
  };
  h->pickTyped = [] { return aliasField("drdb", "CODR"); };
}

void RegisterRowBrowses() {
  rt::xpr::registerFunction("GET_COLUMN", [](rt::xpr::Args& a) {
    dbf::Table* t = startup::areas().byAlias("drdb");
    std::string types;
    Value text = Value::text(t && !t->eof() ? rowColumns(*t, &types) : "");
    // The types go back only when the caller passed the argument by reference. At end of file both
    // the text and the types are empty.
    if (a.isByRef(1)) a.assign(1, Value::text(types));
    return text;
  });
  rt::xpr::registerFunction("WRAPSTR", [](rt::xpr::Args& a) {
    int pieces = 0;
    // An argument that is not text is handled as empty, which gives one blank piece and a count of
    // 1.
    Value text = Value::text(wrapPieces(a[1].isText() ? a[1].str() : "", &pieces));
    if (a.isByRef(2)) a.assign(2, Value::number(pieces));
    return text;
  });
  rt::xpr::registerFunction("DRDB_WFILE", [](rt::xpr::Args&) { return rowsBrowse(); });
  rt::xpr::registerFunction("DRDBX_F10", [](rt::xpr::Args&) { return Value::logical(rowsMenu()); });
}

}  // namespace app
