// The entry point and the browse screen of a data file (module SALSFIL):
// OP_SAL opens the current file with everything its definitions need and
// runs its browse, or one of its defined operations; the browse is a menu
// bar over a file window whose columns, record windows and operations all
// come from the file's tfl rows and field definitions.
#include "datafiles/datafiles_int.hpp"
#include "datafiles/extareas.hpp"
#include "datafiles/salsop.hpp"
#include "datafiles/xinfo.hpp"
#include "definitions/defrec.hpp"
#include "definitions/fieldexpr.hpp"
#include "definitions/rebuild.hpp"
#include "entry/fbrowse.hpp"
#include "entry/fscroll.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/ylogop.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/tablemod.hpp"
#include "tables/xaccesb.hpp"
#include "ui/menu.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"

namespace vars = rt::xpr::vars;

namespace datafiles {

using namespace tables::kit;
using namespace definitions;
using rt::xpr::Args;
namespace dbf = rt::dbf;
namespace key = rt::term::key;

namespace {

bool has(const std::string& s, char c) { return s.find(c) != std::string::npos; }
using rt::xpr::constBlock;

// ---- tfl rows of the current file
struct TflRow {
  // NR, ORD and TIPF stay as fieldText gives them, while FILC and DENUM lose trailing blanks and
  // FILV, OPER1 and OPER6 lose blanks at both ends. The empty() tests made on the trimmed ones
  // depend on that.
  std::string ord, nr, denum, tipf, filc, filv, oper1, oper6;
  int nflut = 0;
  // Lets runOperation go back to the row for fields not copied here, such as EXPL1 to EXPL4 and
  // OPER2 to OPER5.
  std::uint32_t rec = 0;
};

// Copies the record tfl stands on without moving it, so the copy stays usable after the table is
// repositioned.
TflRow rowOf(dbf::Table& tfl) {
  TflRow r;
  r.ord = tfl.fieldText("ORD");
  r.nr = tfl.fieldText("NR");
  r.denum = rt::xpr::trimRight(tfl.fieldText("DENUM"));
  r.tipf = tfl.fieldText("TIPF");
  r.filc = rt::xpr::trimRight(tfl.fieldText("FILC"));
  r.filv = rt::xpr::trimBoth(tfl.fieldText("FILV"));
  r.oper1 = rt::xpr::trimBoth(tfl.fieldText("OPER1"));
  r.oper6 = rt::xpr::trimBoth(tfl.fieldText("OPER6"));
  // A tfl without the NFLUT field gives 0 instead of a read at a bad position.
  const int p = tfl.fieldPos("NFLUT");
  r.nflut = p > 0 ? static_cast<int>(tfl.getNumber(p)) : 0;
  r.rec = tfl.recNo();
  return r;
}

// The rows of one ORD of the current file, in key order; closed rows
// (empty DENUM or one beginning "<") and rows the user's group may not use
// are left out when offered is set.
std::vector<TflRow> tflRows(const std::string& ord, bool offered) {
  // The list is empty when tfl cannot be opened or has no index, because the walk below depends on
  // order 1.
  std::vector<TflRow> out;
  dbf::Table* tfl = openTable("tfl");
  if (!tfl || tfl->orderCount() < 1) return out;
  // Record and order are put back at the end: a caller may be working on a tfl row of its own when
  // it asks for the list.
  const std::uint32_t at = tfl->recNo();
  const int order = tfl->order();
  tfl->setOrder(1);
  const std::string prefix = currentFileCode() + ord;
  tfl->seek(prefix, true);
  for (; !tfl->eof(); tfl->skip(1)) {
    // The rows wanted are contiguous in the index, so the first one with another prefix ends the
    // walk. File P_ with ORD 2 gives the prefix "P_2".
    if (tfl->fieldText("FIS") + tfl->fieldText("ORD") != prefix) break;
    if (tfl->deleted()) continue;
    TflRow r = rowOf(*tfl);
    if (offered && (r.denum.empty() || r.denum[0] == '<')) continue;
    // Read straight from tfl because TflRow does not carry the group fields. It must come before
    // the skip to the next record.
    if (offered && !definitions::userMayUse(tfl->fieldText("GRUT_DA"), tfl->fieldText("GRUT_NU"))) continue;
    out.push_back(std::move(r));
  }
  tfl->setOrder(order);
  tfl->goTo(at);
  return out;
}

// Finds a row even when it is closed or barred to the user's group, since offered is false. NR is
// compared as text, so "1" does not find "01"; of two rows with the same NR the first in key order
// is returned.
std::optional<TflRow> tflRow(const std::string& ord, const std::string& nr) {
  for (TflRow& r : tflRows(ord, false))
    if (r.nr == nr) return r;
  return std::nullopt;
}

// Only the first letter of TIPF counts here, unlike the other TIPF letters, which has() finds at
// any place.
bool helpWindow(const TflRow& r) { return !r.tipf.empty() && (r.tipf[0] == 'H' || r.tipf[0] == 'h'); }

// ---- The browse screen's state
struct BrowseState {
  // Both are NIL outside a browse, so code that may also be called from formulas tests w with
  // isArray() before using it.
  Value bar, w;
  std::string filterField, filterValue;  // of the browse window shown
};
// One state serves the whole program. A browse started from inside another replaces it, and salAll
// puts the outer one back.
BrowseState& bs() {
  static BrowseState s;
  return s;
}

// Having no current table counts as empty, as does standing past the last record.
bool browseEmpty() {
  dbf::Table* t = currentTable();
  return !t || t->eof();
}

}  // namespace

// SAL_BLDCOLO: the columns of browse window NR; the file positioned.
bool buildColumns(const std::string& nr, ValueVector* columns, bool position, std::string* filterField,
                  std::string* filterValue) {
  // The results are cleared first, so a window without a filter, or one whose filter field is
  // missing, leaves the filter pair empty.
  columns->clear();
  filterField->clear();
  filterValue->clear();
  // The window number is also the place looked at in each field's browse marks: "02" gives 2, so a
  // field is shown when its second mark is X.
  const int number = std::atoi(nr.c_str());
  Value list = currentFields();
  dbf::Table* t = currentTable();
  // A missing row is accepted: the columns are then built without a filter. This covers the "01"
  // salAll falls back to.
  std::optional<TflRow> row = tflRow("2", nr);
  const std::string code = currentFileCode();
  bool filterOrdered = false;
  if (row && !row->filc.empty() && !row->filv.empty()) {
    // Points into list, which must therefore outlive every use of f. The loop has no break, so of
    // several open fields with the same code the last is taken.
    const Value* f = nullptr;
    for (const Value& r : *list.arr())
      if (fdCode(r) == row->filc && fdOpen(r)) f = &r;
    if (!f) {
      // Not fatal: the window still gets its ordinary columns, only without the filter column.
      errorMessage("Cimpul:" + row->filc + " absent sau inchis");
    } else {
      // FILV is an expression, not a literal. A date becomes yyyy.mm.dd text, the same form the
      // date columns are shown in, so that the two can be compared as text.
      Value v = rt::xpr::evaluateText(row->filv);
      std::string text = v.isText() ? v.str() : v.isDate() ? rt::xpr::dateToText(v.julian(), "yyyy.mm.dd") : "";
      // Numbers go through STR and lose its padding, so 7 is compared as "7" and not as blanks
      // followed by 7.
      if (v.isNumber()) text = rt::xpr::trimBoth(rt::xpr::evaluateText("STR(" + row->filv + ")").str());
      const char type = fdType(*f);
      const int order = fdNum(*f, kFdIndexOrder);
      std::string pred = "{|v,t| Y_FCAR(v,t)}";
      // A text field without an index is matched anywhere in its value and without regard to case:
      // the filter text "ion" accepts "Antionescu". With an index it keeps the Y_FCAR test set
      // above.
      if (type == 'T' && order == 0) pred = "{|v,t| UPPER(t) $ UPPER(v)}";
      if (type == 'N') pred = "{|v,t| Y_FNUM(v,t)}";
      const std::string col = definitions::fieldColumn(fdCode(*f));
      std::string expr = col;
      // DTOS gives yyyymmdd; cutting it 4, 2 and 2 and joining with points gives yyyy.mm.dd, which
      // still sorts in date order.
      if (type == 'D')
        expr = "LEFT(DTOS(" + col + "),4)+'.'+SUBSTR(DTOS(" + col + "),5,2)+'.'+RIGHT(DTOS(" + col + "),2)";
      // This column goes in first, with a blank heading, and is the one that carries a filter text
      // from the start. The ordinary columns below pass an empty text in that place.
      columns->push_back(entry::newFColumn(Value::text(" "), rt::xpr::compileBlock("{|| " + expr + "}"),
                                           Value::text(""), Value::text("N"), rt::xpr::compileBlock(pred),
                                           Value::text(text), order > 0 ? Value::number(order) : Value(), {}, {}));
      *filterField = row->filc;
      *filterValue = text;
      // A current record that already satisfies the filter is kept, so changing windows does not
      // lose the user's place.
      if (t && !rowFilterHolds(row->filc, row->filv)) {
        if (order > 0) {
          // The field's index is used only for the search, and the previous order is set again at
          // once, leaving the table positioned but otherwise ordered as before.
          const int was = t->order();
          t->setOrder(order);
          t->seek(text, true);
          t->setOrder(was);
        } else {
          // Without an index there is nothing to seek in, so the browse starts from the first
          // record.
          t->goTop();
        }
      }
      filterOrdered = order > 0;
    }
  }
  for (const Value& f : *list.arr()) {
    // A field needs both to be open and to have X at this window's place in its marks.
    if (!fdOpen(f) || markAt(fdText(f, kFdBrowseMarks), number) != 'X') continue;
    const char type = fdType(f);
    const int width = fdNum(f, kFdWidth);
    const std::string heading0 = fdText(f, kFdBrowseTitle);
    const std::string col = definitions::fieldColumn(fdCode(f));
    // The part of the code after the two-character file prefix: "P_03" gives "03", and a code of
    // two characters or fewer gives an empty suffix.
    const std::string suffix = fdCode(f).size() > 2 ? fdCode(f).substr(2) : "";
    const int order = fdNum(f, kFdIndexOrder);
    std::string expr = col, picture, flags, pred, f1;
    Value f1Block, f2Block;
    // A field checked against a lookup takes its help from that check, even when its suffix is 03,
    // 04 or 05.
    const bool lookup = fdText(f, kFdCheckKind) == "N";
    Value seek = order > 0 ? Value::number(order) : Value();
    // Used for centring the heading. It differs from the field's width where the column shows
    // something other than the raw value.
    int shownWidth = width;
    // A status field is recognised by a suffix of Z and a digit together with the heading "?", as
    // in P_Z1. The column then shows only whether the field is empty, in one character.
    if ((type == 'C' || type == 'T') && suffix.size() == 2 && suffix[0] == 'Z' && std::isdigit(suffix[1]) &&
        rt::xpr::trimBoth(heading0) == "?") {
      expr = "IF(EMPTY(" + col + "),' ','?')";
      picture = "X";
      shownWidth = 1;
      // The column shows a mark while an index on the field follows the field's contents, so a
      // search on the mark could not use it.
      seek = Value();
      // The mark filters like any text column; F1 offers its two values.
      pred = "{|v,t| Y_FCAR(v,t)}";
      f1 = "{|c| Y_HLIST(NIL,NIL,c,'Stare articol',{{'?   - eronat','?'},{\"' ' - corect\",' '}})}";
    } else if (type == 'C' || type == 'T' || type == 'F') {
      if (type == 'C') picture = fieldPicture(f, "2", width);
      // Codes and indexed texts share one filter and help pair, Y_FCAR with Y_HCODE; other texts
      // get Y_FNAME with Y_HNAME. A type T field with index order 2 falls in the first group and
      // gets flag C, while with order 0 it falls in the second.
      const bool begins = type == 'C' || order > 0;
      if (type != 'C' && order > 0) flags = "C";
      // Suffix 03 gets flag C and the Y_FCAR filter even for an unindexed text, unless the field
      // is a lookup.
      if (suffix == "03" && !lookup) flags = "C";
      pred = begins || suffix == "03" ? "{|v,t| Y_FCAR(v,t)}" : "{|v,t| Y_FNAME(v,t)}";
      f1 = begins ? "{|c| Y_HCODE(c)}" : "{|c| Y_HNAME(c)}";
      // The persons, sections and goods by their code's ending; other
      // fields by their check kind.
      if (suffix == "03" && !lookup) {
        f1 = "{|c| Y_HCODE(c)}";
        // When the application has no P_ file both blocks stay NIL, and the Y_HCODE help text set
        // above is compiled instead.
        if (definitions::findDataFile("P_") > 0) f1Block = fileListHelp("P_", false), f2Block = helpMenuOf("P_", false);
      } else if (suffix == "04" && !lookup) {
        // The hook is called when the key is pressed, not while the columns are being built.
        f1Block = nativeFn([](std::span<const Value>) { return Value::logical(localHook("HLP_SECT")); });
      } else if (suffix == "05" && !lookup) {
        // Without an N_ file the general help chosen from begins remains in force.
        if (definitions::findDataFile("N_") > 0) f1Block = fileListHelp("N_", false), f2Block = helpMenuOf("N_", false);
      } else {
        // Only a block replaces the general help; any other result leaves f1 to be compiled below.
        // The F2 value is stored as it comes, and browseF2 tests it again.
        if (Value b = fieldF1(f, false); b.isBlock()) f1Block = b;
        f2Block = fieldF2(f, false);
      }
    } else if (type == 'N') {
      picture = fieldPicture(f, "2", width);
      pred = "{|v,t| Y_FNUM(v,t)}";
      f1 = "{|c| Y_HNUM(c)}";
      // Number columns get no seek order even when the field is indexed; they are filtered through
      // Y_FNUM instead.
      seek = Value();
    } else if (type == 'D') {
      expr = "LEFT(DTOS(" + col + "),4)+'.'+SUBSTR(DTOS(" + col + "),5,2)+'.'+RIGHT(DTOS(" + col + "),2)";
      picture = "@X";
      // Eight digits and two points, whatever width the field has in the file.
      shownWidth = 10;
      pred = "{|v,t| Y_FCAR(v,t)}";
      f1 = "{|c| Y_HDATE(c)}";
    } else {
      // Types not handled above show their plain value, with no filter, search or help.
      seek = Value();
    }
    // The width used is never less than the heading itself: a field 4 wide under a heading of 9
    // characters is centred over 9.
    const std::string heading = centred(heading0, std::max(shownWidth, static_cast<int>(heading0.size())));
    columns->push_back(entry::newFColumn(Value::text(heading), rt::xpr::compileBlock("{|| " + expr + "}"),
                                         Value::text(picture), Value::text(flags),
                                         pred.empty() ? Value() : rt::xpr::compileBlock(pred), Value::text(""), seek,
                                         f1Block.isBlock() ? f1Block
                                         : f1.empty()      ? Value()
                                                           : rt::xpr::compileBlock(f1),
                                         f2Block));
  }
  (void)position;
  (void)filterOrdered;
  return true;
}

namespace {

// ---- Pull-downs
Value itemLine(const TflRow& r, std::function<void()> fn) {
  // The block may run long after the row list is gone, so fn must capture what it needs by value,
  // as the callers here do.
  return ui::newPCmd(Value::text(r.nr + " " + r.denum), nativeFn([fn](std::span<const Value>) {
                       fn();
                       return Value::logical(true);
                     }),
                     {}, {});
}

// X_OPTLOC is called by name with false to fall back on, and an answer that is not logical also
// counts as off.
bool descriptionOn() {
  Value r = rt::xpr::callFunctionOr("X_OPTLOC", std::vector<Value>{Value::text("$")}, Value::logical(false));
  return r.isLogical() && r.logical();
}

}  // namespace

// SAL_BLDPULLDWN: the lines of one kind for the current record.
ValueVector pullDownLines(char kind) {
  // Apart from the windows, the lines depend on the current record or on the filter of the window
  // shown, so they have to be built anew each time a menu opens. A kind not known here matches
  // nothing and gives an empty list.
  ValueVector lines;
  if (kind == 'F') {
    for (const TflRow& r : tflRows("2", true))
      if (!helpWindow(r))
        lines.push_back(itemLine(r, [nr = r.nr, title = r.denum] {
          // Runs when the line is picked: the new columns replace those of the open window, which
          // itself stays, and the bar's title takes the window's name.
          ValueVector cols;
          std::string ff, fv;
          buildColumns(nr, &cols, true, &ff, &fv);
          // The lines can also be requested by a formula when no browse is running, in which case
          // there is no window to change.
          if (bs().w.isArray()) {
            ui::el(bs().w, ui::kWData) = Value::array(std::move(cols));
            ui::el(bs().bar, ui::kWTitle) = Value::text(fileName() + " / " + title);
          }
          // Kept for the L and A lines, which are offered according to the field the shown window
          // filters on.
          bs().filterField = ff;
          bs().filterValue = fv;
        }));
    return lines;
  }
  if (kind == 'O' || kind == 'o') {
    // The small o asks for rows whose TIPF has both A and R. The capital O leaves out rows with
    // OPER1, OPER6 or the letter F; the first two are steps that runOperation evaluates around a
    // pass and salCalcA is not used for.
    const bool form = kind == 'o';
    for (const TflRow& r : tflRows("1", true)) {
      if (!form && (!r.oper1.empty() || !r.oper6.empty() || has(r.tipf, 'F'))) continue;
      if (form && !(has(r.tipf, 'A') && has(r.tipf, 'R'))) continue;
      // Tested against the current record, so the operations offered can change from one record to
      // the next.
      if (!rowFilterHolds(r.filc, r.filv)) continue;
      lines.push_back(itemLine(r, [nr = r.nr, form] { salCalcA(nr, form); }));
    }
    return lines;
  }
  if (kind == 'L') {
    // The lists are printed by the list module.
    for (const TflRow& r : tflRows("5", true)) {
      const int n = std::atoi(r.nr.c_str());
      // Only lists 1 to 20 are offered. An NR that is not a number converts to 0 and is dropped as
      // well.
      if (n < 1 || n > 20) continue;
      // A list tied to a field appears only in a window filtered on that same field; a list
      // without FILC appears in all windows.
      if (!(r.filc.empty() || r.filc == bs().filterField)) continue;
      lines.push_back(itemLine(r, [nr = r.nr] { salPrint(nr, {}, {}); }));
    }
    return lines;
  }
  // Viewing, changing, adding and deleting all come from the ORD 3 rows and are told apart by
  // letters in TIPF, so one row can give a line in several menus.
  for (const TflRow& r : tflRows("3", true)) {
    const bool filterOk = rowFilterHolds(r.filc, r.filv);
    if (kind == 'V' && has(r.tipf, 'V') && filterOk)
      lines.push_back(itemLine(r, [nr = r.nr, t = r.denum] {
        // Checked when the line is picked, since the record may have gone after the menu was
        // built.
        if (!browseEmpty()) salView(nr, t);
      }));
    // The letter m selects mode 2 and wins when M is present too. A row with only N is offered
    // just while the description option is on.
    if (kind == 'E' && (has(r.tipf, 'M') || has(r.tipf, 'm') || (has(r.tipf, 'N') && descriptionOn())) && filterOk)
      lines.push_back(itemLine(r, [nr = r.nr, t = r.denum, m = has(r.tipf, 'm') ? 2 : 1] {
        if (!browseEmpty()) salEdit(m, nr, t);
      }));
    // An addition does not depend on the current record, so only the filter's field is compared
    // with that of the window, not its value.
    if (kind == 'A' && (has(r.tipf, 'A') || has(r.tipf, 'a')) &&
        (bs().filterField.empty() || r.filc.empty() || r.filc == bs().filterField))
      lines.push_back(itemLine(r, [nr = r.nr, t = r.denum, m = has(r.tipf, 'a') ? 2 : 1] { salAdd(m, nr, t); }));
    // The empty() test keeps the first matching row only, because the bar item runs that single
    // line without showing a menu.
    if (kind == 'D' && has(r.tipf, 'S') && filterOk && lines.empty())
      lines.push_back(itemLine(r, [nr = r.nr, t = r.denum] {
        if (!browseEmpty()) salDelete(nr, t);
      }));
  }
  return lines;
}

namespace {

// EXISTSPULLDWN: whether the file has rows of the kind (any record).
bool kindExists(char kind) {
  // Help windows count here but are dropped by pullDownLines, so salAll also checks that the built
  // list is not empty.
  if (kind == 'F') return !tflRows("2", true).empty();
  if (kind == 'L') return !tflRows("5", true).empty();
  // Row filters are deliberately not tested: the bar is built once, while the record changes under
  // it. A kind may therefore be on the bar and still have no line for a given record.
  for (const TflRow& r : tflRows("3", true)) {
    if (kind == 'V' && has(r.tipf, 'V')) return true;
    if (kind == 'E' && (has(r.tipf, 'M') || has(r.tipf, 'm') || (has(r.tipf, 'N') && descriptionOn()))) return true;
    if (kind == 'A' && (has(r.tipf, 'A') || has(r.tipf, 'a'))) return true;
    if (kind == 'D' && has(r.tipf, 'S')) return true;
  }
  return false;
}

void runLines(const ValueVector& lines, const std::string& title, int left) {
  // An empty list is normal for a record none of the rows apply to, so it gets a beep and not a
  // message.
  if (lines.empty()) {
    ui::beepKey();
    return;
  }
  runPullDown(2, Value::number(left), {}, title, "POPUP", lines, "Enter      - Acceptare");
}

// A bar item whose pull-down is built for the current record when reached.
Value kindItem(const std::string& caption, char kind, int left) {
  return ui::newBCmd(
      Value::text(caption), nativeFn([kind, left, caption](std::span<const Value>) {
        if (kind == 'E') {
          // A total row is not modified.
          dbf::Table* t = currentTable();
          // The first field marks total rows when its code is the file code padded to six
          // characters, as "P_" followed by four blanks. A record with any text in that field is a
          // total and is refused.
          std::string rowType = currentFileCode();
          rowType.resize(6, ' ');
          Value list = currentFields();
          if (t && !t->eof() && !list.arr()->empty() && fdText((*list.arr())[0], kFdCode) == rowType &&
              fdNum((*list.arr())[0], kFdColumn) > 0 &&
              !rt::xpr::trimBoth(std::string(t->getString(fdNum((*list.arr())[0], kFdColumn)))).empty()) {
            ui::beepKey();
            return Value::logical(true);
          }
        }
        if (kind == 'D') {
          // Deletion has at most one line, so its block is evaluated directly and the user sees no
          // pull-down.
          ValueVector lines = pullDownLines('D');
          if (lines.empty()) ui::beepKey();
          else rt::xpr::evalBlock(ui::el(lines[0], ui::kPBlock));
          return Value::logical(true);
        }
        // The lines are requested at this moment so that they match the record the cursor is on
        // now.
        runLines(pullDownLines(kind), caption, left);
        return Value::logical(true);
      }),
      {}, {});
}

// SALS_F10 of the browse: the operations on the current record.
void browseF10() {
  if (browseEmpty()) {
    ui::beepKey();
    return;
  }
  auto& con = rt::term::console();
  // Screens with fewer than 16 rows or 50 columns get tighter margins. On 25 by 80, maxRow is 24
  // and maxCol 79, which puts the menu at row 4 with its right edge at column 72.
  const int top = con.maxRow() + 1 < 16 ? 1 : 4;
  const int right = con.maxCol() - (con.maxCol() + 1 < 50 ? 2 : 7);
  ValueVector lines = pullDownLines('O');
  if (lines.empty()) {
    ui::beepKey();
    return;
  }
  runPullDown(top, {}, Value::number(right), "Operatii / " + singularName(), "POPUP", lines, "Enter      - Acceptare");
  // An operation may have changed any of the records in view, so the whole window is drawn again.
  if (bs().w.isArray()) entry::yfRefrAll(bs().w, entry::Mode::kSelect);
}

// SALS_F2F: the further help of the browse column under the cursor.
void browseF2() {
  const Value& w = bs().w;
  Value cols = w.isArray() ? ui::el(w, ui::kWData) : Value();
  // The cursor's column number counts from 1, and 0 stands for no window, so both ends are checked
  // before it is used as an index.
  const int n = w.isArray() ? rt::xpr::toInt(ui::elNum(ui::el(w, ui::kWParams), entry::kPColumn)) : 0;
  if (cols.isArray() && n >= 1 && n <= static_cast<int>(cols.arr()->size())) {
    // This slot holds the last argument buildColumns gives to newFColumn, the F2 block. A column
    // without one falls through to the beep.
    const Value& f2 = fdSlot((*cols.arr())[static_cast<size_t>(n - 1)], entry::kCExtra);
    if (f2.isBlock()) {
      rt::xpr::evalBlock(f2);
      return;
    }
  }
  ui::beepKey();
}

bool anyF2(const ValueVector& cols) {
  for (const Value& c : cols)
    if (fdSlot(c, entry::kCExtra).isBlock()) return true;
  return false;
}

}  // namespace

// SAL_ALL: the browse screen of the current file.
bool salAll() {
  rt::xpr::PrivateScope scope;
  auto& con = rt::term::console();
  // Restored at the end, so that an outer browse finds its own bar, window and filter again.
  BrowseState saved = bs();
  bs() = {};
  std::string firstNr = "01", title = fileName();
  // Opens on the first window offered to this user that is not a help window; without one, it
  // stays at "01" and the plain file name.
  for (const TflRow& r : tflRows("2", true))
    if (!helpWindow(r)) {
      firstNr = r.nr;
      title = fileName() + " / " + r.denum;
      break;
    }
  ValueVector items;
  ValueVector windowLines = kindExists('F') ? pullDownLines('F') : ValueVector{};
  // Follows the screen column of the next caption, so each pull-down opens under its own item.
  // After "Fereastra", 9 characters long, the next starts at 1 + 9 + 2 = 12.
  int left = 1;
  auto add = [&](const std::string& caption, Value item) {
    items.push_back(std::move(item));
    left += static_cast<int>(caption.size()) + 2;
  };
  if (!windowLines.empty()) add("Fereastra", ui::newBCmd(Value::text("Fereastra"), Value::array(windowLines), {}, {}));
  const std::pair<const char*, char> kinds[] = {
      {"Vizual.", 'V'}, {"Modif.", 'E'}, {"Adaugare", 'A'}, {"Stergere", 'D'}, {"Listare selectiva", 'L'}};
  // Each item receives left before add() moves it on, so it gets its own column and not the next
  // one's.
  for (const auto& [caption, kind] : kinds)
    if (kindExists(kind)) add(caption, kindItem(caption, kind, left));
  // A false result ends the menu, here and for the Esc keys below; true comes from Enter.
  items.push_back(ui::newBCmd(Value::text("Esc-revenire"), constBlock(Value::logical(false)), {}, {}));
  Value bar = ui::newMenuBar(Value::text("-"), Value::number(1), Value::number(0), Value::number(con.maxCol()),
                             Value::text(title), Value::text("MENU"), Value::array(items),
                             Value::array({Value::number(1), Value::number(0)}));
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEnter), {}, constBlock(Value::logical(true))));
  ui::setKeyInTable(
      ui::el(bar, ui::kWExitKeys),
      ui::newKey(Value::number(key::kEsc), Value::text("Esc        - Revenire"), constBlock(Value::logical(false))));
  // One block serves both the bar and the file window, so F10 does the same whichever of them has
  // the keyboard.
  Value f10 = nativeFn([](std::span<const Value>) {
    browseF10();
    return Value();
  });
  ui::setKeyInTable(ui::el(bar, ui::kWFuncKeys),
                    ui::newKey(Value::number(key::kF10), Value::text("F10        - Operatii"), f10));
  ValueVector cols;
  std::string ff, fv;
  // Must precede the window, which takes the columns at its creation. It may also move the file to
  // the first record of the filter.
  buildColumns(firstNr, &cols, true, &ff, &fv);
  const bool f2 = anyF2(cols);
  // The window takes the screen from row 6 down to the row before the last. The third setting is
  // kept at 1 or more on short screens: a maxRow of 24 gives 11, and 14 or less gives 1.
  Value w = entry::newFileWindow(Value::text("-"), Value::number(6), Value::number(0), Value::number(con.maxRow() - 1),
                                 Value::number(con.maxCol()), {}, Value::text("FILE"), Value::array(std::move(cols)),
                                 Value::array({Value::text(lowerCode(currentFileCode())),
                                               Value::number(1),
                                               Value::number(std::max(1, con.maxRow() - 13)),
                                               {}}));
  ui::setKeyInTable(
      ui::el(w, ui::kWExitKeys),
      ui::newKey(Value::number(key::kEsc), Value::text("Esc        - Revenire"), constBlock(Value::logical(false))));
  ui::setKeyInTable(ui::el(w, ui::kWFuncKeys),
                    ui::newKey(Value::number(key::kF10), Value::text("F10        - Operatii"), f10));
  if (f2)
    ui::setKeyInTable(ui::el(w, ui::kWFuncKeys),
                      ui::newKey(Value::number(key::kF2), Value::text("F2         - Ajutor suplimentar"),
                                 nativeFn([](std::span<const Value>) {
                                   browseF2();
                                   return Value();
                                 })));
  // Formulas run from the browse can reach the window under this name. The scope removes it when
  // salAll returns.
  scope.declare(vars::kXWfile, w);
  // Has to be filled before runFileMenu, because the key blocks and menu lines read it while the
  // menu runs.
  bs().bar = bar;
  bs().w = w;
  bs().filterField = ff;
  bs().filterValue = fv;
  selectCurrentArea();
  entry::runFileMenu(w, bar, Value::array(items));
  bs() = saved;
  return true;
}

namespace {

// ---- OP_SAL
bool isExportFile() { return currentFileCode().rfind('E', 0) == 0; }

// Reads a list of file codes from one element of the current file's entry. Trailing blanks are cut
// because listed() compares exactly, and an element that is not an array gives an empty list.
std::vector<std::string> entryCodes(int element) {
  std::vector<std::string> out;
  const Value& v = fdSlot(definitions::dataFileEntry(definitions::currentDataFile()), element);
  if (v.isArray())
    for (const Value& c : *v.arr())
      if (c.isText() && !rt::xpr::trimRight(c.str()).empty()) out.push_back(rt::xpr::trimRight(c.str()));
  return out;
}

bool listed(const std::vector<std::string>& list, const std::string& code) {
  return std::find(list.begin(), list.end(), code) != list.end();
}

// An empty condition is no condition and holds; a formula whose result is not logical does not
// hold.
bool evalTrue(const std::string& text) {
  if (text.empty()) return true;
  Value r = rt::xpr::evalBlock(definitions::compileFieldFormula(text));
  return r.isLogical() && r.logical();
}

void evalIf(const std::string& text) {
  if (!text.empty()) rt::xpr::evalBlock(definitions::compileFieldFormula(text));
}

// Steps 9 to 11 of an operation: confirmation, then the run under the log.
Value runOperation(const std::string& mode, const std::string& nr, bool noConfirm, bool* rowFound) {
  std::optional<TflRow> row = tflRow(mode == "I" ? "0" : "1", nr);
  if (!row) {
    errorMessage("Modificari de alt utilizator. Operatie abandonata !");
    return Value::logical(false);
  }
  *rowFound = true;
  dbf::Table* tfl = openTable("tfl");
  // The lookup above left tfl where it was before, so it is moved to the row for the EXPL and OPER
  // fields read below.
  tfl->goTo(row->rec);
  // Eight places, filled with 0 where there is nothing to show. A titled field with suffix 03 to
  // 08 goes to the place of its number, so P_05 is stored in the fifth.
  Value progress = Value::array(ValueVector(8, Value::number(0)));
  int progressCount = 0;
  const Value fields = currentFields();
  for (const Value& f : *fields.arr()) {
    const std::string c = fdCode(f);
    if (!fdOpen(f) || c.size() != 4 || c.compare(0, 2, currentFileCode()) != 0) continue;
    const int n = std::atoi(c.substr(2).c_str());
    if (c[2] == '0' && n >= 3 && n <= 8 && !rt::xpr::trimBoth(fdText(f, kFdFormTitle)).empty()) {
      (*progress.arr())[static_cast<size_t>(n - 1)] = f;
      ++progressCount;
    }
  }
  std::vector<std::string> expl;
  for (const char* f : {"EXPL1", "EXPL2", "EXPL3", "EXPL4"}) expl.push_back(rt::xpr::trimRight(tfl->fieldText(f)));
  while (!expl.empty() && expl.back().empty()) expl.pop_back();
  // Any text in OPER2 to OPER5 means the operation has to go through the records with salCalcN.
  // OPER1 and OPER6 alone need no pass.
  bool pass = false;
  for (const char* f : {"OPER2", "OPER3", "OPER4", "OPER5"})
    if (!rt::xpr::trimBoth(tfl->fieldText(f)).empty()) pass = true;
  // The window the run shows its name and the pass's progress in.
  auto messageWindow = [&] {
    std::string line = row->denum;
    // Pads a short name and cuts a long one to exactly 50 characters.
    line.resize(50, ' ');
    // Three lines hold the name. With a pass and four progress fields, 3 + 4 + 1 = 8 lines are
    // made so that the progress has room below it.
    const int n = std::max(3, 3 + (pass && progressCount > 0 ? progressCount + 1 : 0));
    ValueVector lines(static_cast<size_t>(n), Value::text(""));
    lines[1] = Value::text(line);
    Value w = ui::newMessage(Value::text("O"), {}, {}, Value::text(fileName()), Value::text("*"), Value::array(lines));
    ui::begWindow(w, {});
    return w;
  };
  Value window;
  // No question is put in mode I, when the caller asked for none, or when TIPF contains a hyphen.
  if (mode == "I" || noConfirm || has(row->tipf, '-')) {
    window = messageWindow();
  } else {
    ValueVector lines;
    lines.push_back(Value::text(""));
    lines.push_back(Value::text(row->denum));
    lines.push_back(Value::text(""));
    for (const std::string& e : expl) lines.push_back(Value::text(e));
    lines.push_back(Value::text(""));
    lines.push_back(Value::text("Executati ?"));
    // The choice starts on the second answer, No, unless TIPF contains D, so a hasty Enter does
    // not start an operation.
    window = ui::newOptions(
        Value::text(""), {}, {}, Value::text(fileName()), Value::text("*"),
        Value::array({Value::array(std::move(lines)), Value::array({Value::text(" Da "), Value::text(" Nu ")})}),
        Value::array({Value::number(has(row->tipf, 'D') ? 1 : 2)}));
    Value r = ui::popupWindow(window, Value());
    // Cleared so that the endWindow at the end applies only to a message window opened with
    // begWindow.
    window = Value();
    // rowFound is already set, so the file's close action still runs after a refusal.
    if (!(r.isLogical() && r.logical())) return Value::logical(false);
    if (pass && progressCount > 0) window = messageWindow();
  }
  Value result = Value::logical(true);
  // The start is logged before anything is changed, and an operation that cannot be logged is not
  // run. The log lock is given up right after the entry, so a long run does not hold it.
  if (startup::Y_LOGLOCK() && startup::Y_LOG("<", std::nullopt, row->denum)) {
    startup::Y_LOGUNLOCK();
    ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
    tfl->goTo(row->rec);
    {
      OperationFilterScope filter;
      try {
        evalIf(row->oper1);
        // Looked up after OPER1 because that formula may set X_ARTCALC to false to cancel the
        // pass. opSal sets it to true for each operation.
        auto artcalc = rt::xpr::findVariable("X_ARTCALC");
        if (pass && !(artcalc && artcalc->isLogical() && !artcalc->logical())) {
          // OPER1 may have moved tfl, and the pass starts from the operation's row.
          tfl->goTo(row->rec);
          result = Value::logical(salCalcN(progress));
        }
        // Evaluated even when the pass was cancelled or returned false, but not when a formula
        // before it raised an error.
        evalIf(row->oper6);
      } catch (const rt::xpr::Error&) {
      }
    }
    // The catch above lets a failed formula arrive here too, so the end entry is attempted in that
    // case as well.
    if (startup::Y_LOGLOCK("R")) startup::Y_LOG(">");
  } else {
    result = Value::logical(false);
  }
  startup::Y_LOGUNLOCK();
  // Keys struck during a long run would otherwise answer the next screen.
  rt::term::console().clearTypeAhead();
  if (window.isArray()) ui::endWindow(window, {});
  return result;
}

}  // namespace

// Runs one visit to the current file: a NIL mode opens the browse, "I" and "O" run the operation
// numbered nr. Inside the do block a break means the step was refused; control then still reaches
// the unlocking and closing at the end, which every new step must preserve.
Value opSal(const Value& modeV, const Value& nrV, bool noConfirm, const Value& opCode) {
  rt::xpr::PrivateScope scope;
  const std::string mode = modeV.isText() ? rt::xpr::upperAscii(modeV.str()) : std::string();
  const std::string nr = nrV.isText() ? nrV.str() : std::string();
  // These are private variables, visible to the formulas evaluated during the visit and gone when
  // it returns. X_OPER stays NIL for a browse, so a formula can tell it from an operation.
  scope.declare(vars::kXOper, modeV.isText() ? Value::text(mode) : Value());
  scope.declare(vars::kXNroper, Value::text(nr));
  scope.declare("X_CODOPER", opCode.isText() ? opCode : Value::text(currentFileCode()));
  scope.declare("X_ARTCALC", Value::logical(true));
  if (isExportFile()) {
    // Declared for files whose code begins with E only, so their formulas find these names already
    // present.
    for (const char* n : {"CODEXPORT", "CODCIMP", "DENUMIRECIMP"}) scope.declare(n, Value::text(""));
    scope.declare("FISSURSA", Value::text("  "));
  }
  if (!modeV.isNil() && mode != "I" && mode != "O") {
    errorMessage("Apel op_sal ERONAT !");
    return Value::logical(true);
  }
  AreaKeeper keepArea;
  // Handed to each Y_USEALIAS call of the visit and at the end to Y_CLOSEALIAS, which needs it to
  // know what to close. An opening that bypasses it would not be undone there.
  Value save = Value::array();
  Value result = Value::logical(false);
  const std::string code = currentFileCode();
  if (code.empty() || currentArea() <= 0) return result;
  // Stays false until the browse has run or the operation's row is found, and decides whether the
  // close action applies.
  bool rowFound = false;
  try {
    do {
      // 2. the file itself
      const bool exclusive = mode == "I" || (mode == "O" && isExportFile());
      // A change of the file's fields that a killed program left is finished first.
      if (!startup::areas().byAlias(lowerCode(code)) && !definitions::recoverAndSay(code)) break;
      // Mode I, and mode O on an export file, ask for the file exclusively; a file that cannot be
      // had that way ends the visit.
      if (!startup::Y_USEALIAS({lowerCode(code)}, save.arr(), exclusive ? "E" : "")) break;
      selectCurrentArea();
      dbf::Table* t = currentTable();
      if (!t) break;
      if (mode == "O") {
        auto appl = rt::xpr::findVariable(vars::kYApplcode);
        const bool utility = appl && appl->isText() && appl->str() == "U";
        const bool readOnly = startup::slotInfo(currentArea()).accessMode == "R";
        // An operation locks the whole file for its duration. A file whose access mode is R is
        // left unlocked, except when the application code is U.
        if ((utility || !readOnly) && !startup::Y_FILLOCK()) break;
      }
      // 3. the current period
      const int periodCol = fdNum(definitions::dataFileEntry(definitions::currentDataFile()), kDfPeriodColumn);
      if (periodCol > 0 && !(mode == "I" && nr == "02"))
        dbf::setFilterText(*t, "FIELDGET(x_fisiere[" + std::to_string(definitions::currentDataFile()) +
                                   ",5])==Perioada .AND.! DELETED()");
      // Moves off a record the new filter may exclude, as setting a filter does not reposition the
      // table by itself.
      t->goTop();
      // 4. the definitions and the access test
      if (!startup::Y_USEALIAS({"tfl"}, save.arr(), "R")) break;
      // The test is of the data file, not of tfl just opened read-only
      // (which would refuse every operation).
      selectCurrentArea();
      if (mode == "O") {
        std::optional<TflRow> row = tflRow("1", nr);
        if (!row) {
          errorMessage("Modificari de alt utilizator. Operatie abandonata !");
          break;
        }
        // An R in the operation's TIPF is passed on to the test. The row is fetched again later by
        // runOperation, which checks once more that it exists.
        if (!tables::accessTest("O", has(row->tipf, 'R') ? "R" : "")) break;
      } else if (!tables::accessTest(mode, "")) {
        break;
      }
      // 5. the field list and the catalogues formulas read
      currentFields();
      // These are optional: an application without the catalogue skips it, and a failed opening
      // does not end the visit.
      for (const char* a : {"cf", "funi", "dict"})
        if (startup::slotOf(a) > 0) startup::Y_USEALIAS({a}, save.arr(), "R");
      // 6. related files
      const std::vector<std::string> related = entryCodes(8), writable = entryCodes(6);
      const int self = definitions::currentDataFile();
      // A file with its own list in element 8 opens just the files named there. Without one it
      // opens the others that have no such list themselves, except J_ and, unless this is an
      // export file too, those beginning with E.
      for (int n = 1; n <= definitions::dataFileCount(); ++n) {
        if (n == self) continue;
        const Value e = definitions::dataFileEntry(n);
        const std::string other = rt::xpr::trimRight(fdText(e, kDfCode));
        if (other.empty() || startup::slotOf(other) <= 0) continue;
        bool open;
        if (!related.empty()) {
          open = listed(related, other);
        } else {
          const Value& own8 = fdSlot(e, 8);
          open = !(own8.isArray() && !own8.arr()->empty()) && other != "J_" && (other[0] != 'E' || isExportFile());
        }
        if (!open) continue;
        // Read-only unless element 6 lists the file. A related file that does not open is passed
        // over, and an opened one starts at its first record.
        if (startup::Y_USEALIAS({lowerCode(other)}, save.arr(), listed(writable, other) ? "" : "R"))
          if (dbf::Table* o = startup::areas().byAlias(lowerCode(other))) o->goTop();
      }
      // 7. lookup files
      std::vector<std::string> lookups;
      const Value fields = currentFields();
      for (const Value& f : *fields.arr()) {
        if (!fdOpen(f) || fdText(f, kFdCheckKind) != "N") continue;
        const std::string a = rt::xpr::trimRight(fdText(f, kFdCheckName));
        // Data files were dealt with in step 6, and a lookup used by several fields is opened
        // once.
        if (a.empty() || definitions::findDataFile(rt::xpr::upperAscii(a)) > 0 || listed(lookups, a)) continue;
        if (startup::Y_SETACCESMODE() == "R" && startup::slotOf(a) <= 0) continue;
        lookups.push_back(a);
      }
      if (!lookups.empty()) {
        // Lookups are opened shared even when the program works exclusively. The setting goes back
        // before the result is tested, so the break cannot leave it changed.
        const bool was = rt::xpr::settings().exclusive;
        rt::xpr::settings().exclusive = false;
        const bool ok = startup::Y_USEALIAS(lookups, save.arr());
        rt::xpr::settings().exclusive = was;
        if (!ok) break;
        if (listed(lookups, "cont")) {
          if (!localHook("YDASKVER")) break;
        }
      }
      // 8. the open condition
      if (std::optional<TflRow> hook = tflRow(" ", "01"); hook && !hook->oper1.empty() && !evalTrue(hook->oper1)) break;
      selectCurrentArea();
      // 9. the browse or the operation
      if (modeV.isNil()) {
        // The close action runs after any browse, whatever salAll returned.
        result = Value::logical(salAll());
        rowFound = true;
      } else {
        result = runOperation(mode, nr, noConfirm, &rowFound);
      }
    } while (false);
    // 12. the close action
    if (rowFound)
      if (std::optional<TflRow> hook = tflRow(" ", "02"); hook && !hook->oper1.empty()) evalIf(hook->oper1);
  } catch (const rt::xpr::Break&) {
  }
  // Also reached after a refusal or a Break, so the file lock taken for an operation does not
  // outlive the visit.
  if (selectCurrentArea()) startup::Y_UNLOCK();
  startup::Y_CLOSEALIAS({}, save.arr());
  // Formulas may keep the numbers of areas they opened in these variables. used() is asked first
  // because the area may have been closed in the meantime.
  for (const char* n : {"FIL_EXT1", "FIL_EXT2", "FIL_EXT3", "FIL_EXT4"}) {
    auto v = rt::xpr::findVariable(n);
    if (v && v->isNumber() && v->num() > 0 && startup::areas().used(rt::xpr::toInt(v->num())))
      startup::areas().closeArea(rt::xpr::toInt(v->num()));
  }
  // Comes after the close action, whose formula may itself have opened tables through the EXT_
  // functions.
  closeExtAreas();
  return result;
}

namespace {

std::string argText(Args& a, int n) { return a[n].isText() ? a[n].str() : std::string(); }

// Only a logical true in the third argument suppresses the question; NIL or another type leaves it
// in place.
Value fnOpSal(Args& a) { return opSal(a[1], a[2], a[3].isLogical() && a[3].logical(), a[4]); }
Value fnSalAll(Args&) { return Value::logical(salAll()); }
Value fnUseXFis(Args& a) {
  // With an array from the caller the opening is recorded there for a later close; otherwise it
  // goes into a temporary one.
  Value save = a[1].isArray() ? a[1] : Value::array();
  return Value::logical(startup::Y_USEALIAS({lowerCode(currentFileCode())}, save.arr(), argText(a, 2)));
}
Value fnBldColo(Args& a) {
  ValueVector cols;
  std::string ff, fv;
  buildColumns(argText(a, 1), &cols, a[3].isLogical() && a[3].logical(), &ff, &fv);
  // The caller's array is refilled in place, so a window already using it as its column list sees
  // the new columns.
  if (a[2].isArray()) *a[2].arr() = cols;
  // Tested because a formula may leave out the last two arguments or pass plain values.
  if (a.isByRef(4)) a.assign(4, Value::text(ff));
  if (a.isByRef(5)) a.assign(5, Value::text(fv));
  return Value::logical(true);
}
Value fnExistsPullDwn(Args& a) {
  const std::string k = argText(a, 1);
  // Only the first character is tested, but the whole text is returned; an empty text means no
  // such rows.
  return Value::text(!k.empty() && kindExists(k[0]) ? k : "");
}
Value fnBldPullDwn(Args& a) {
  const std::string k = argText(a, 1);
  return Value::array(k.empty() ? ValueVector{} : pullDownLines(k[0]));
}
Value fnSalsF10(Args&) {
  browseF10();
  return {};
}
Value fnSalsF2F(Args&) {
  browseF2();
  return {};
}
Value fnHlpF(Args& a) {
  // Fields are numbered from 1; a missing, non-numeric or out-of-range number gives NIL and so no
  // help.
  const int n = a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 0;
  Value list = currentFields();
  if (n < 1 || n > static_cast<int>(list.arr()->size())) return {};
  return fieldF1((*list.arr())[static_cast<size_t>(n - 1)], false);
}
Value fnHlpFM(Args& a) {
  // A text names a data file and gives that file's help menu, while a number means a field of the
  // current file.
  if (a[1].isText()) return helpMenuOf(rt::xpr::upperAscii(rt::xpr::trimRight(a[1].str())), false);
  const int n = a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 0;
  Value list = currentFields();
  if (n < 1 || n > static_cast<int>(list.arr()->size())) return {};
  return fieldF2((*list.arr())[static_cast<size_t>(n - 1)], false);
}
// Runs the help at once, where SAL_HLPFM returns the block for the caller to keep. A code without
// a menu beeps.
Value fnHlpFME(Args& a) {
  Value b = a[1].isText() ? helpMenuOf(rt::xpr::upperAscii(rt::xpr::trimRight(a[1].str())), false) : Value();
  if (b.isBlock()) rt::xpr::evalBlock(b);
  else ui::beepKey();
  return {};
}

// The names stored formulas call these by, so renaming an entry breaks the formulas that use it.
constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"OP_SAL", fnOpSal},
    {"SAL_ALL", fnSalAll},
    {"X_USE_X_FIS", fnUseXFis},
    {"SAL_BLDCOLO", fnBldColo},
    {"EXISTSPULLDWN", fnExistsPullDwn},
    {"SAL_BLDPULLDWN", fnBldPullDwn},
    {"SALS_F10", fnSalsF10},
    {"SALS_F2F", fnSalsF2F},
    {"SAL_HLPF", fnHlpF},
    {"SAL_HLPFM", fnHlpFM},
    {"SAL_HLPFME", fnHlpFME},
};

}  // namespace

// Has to run before a formula calls any of these names.
void RegisterSalsFil() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace datafiles
