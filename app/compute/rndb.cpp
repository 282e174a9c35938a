/*
 * Shows, edits, deletes and browses the stored rows of one situation in rndb, where a row's cells
 * get their headings, pictures and periods from the loaded structure's governing title row.
 * OP_RNDB opens the tables and hands over to the view, edit, delete or browse operation. A row
 * operation declares the RNDB_ variables, fills them with RNDB_READ, and builds its form from
 * them; an edit goes back through RNDB_WRITE. Nothing is locked while a form is open, so the
 * update counters read with the row are compared again under lock before a change is stored. The
 * browse publishes its window in a variable, through which the row operations move to neighbouring
 * rows and refresh the screen. Code that needs a title row depends on the right situation being
 * loaded first with ensureSitStr.
 */
#include "app/compute/rndb.hpp"

#include <algorithm>
#include <memory>

#include "app/compute/compute_int.hpp"
#include "app/compute/corerr.hpp"
#include "app/compute/extrag.hpp"
#include "app/compute/openfdb.hpp"
#include "app/compute/rndbprint.hpp"
#include "app/compute/verif.hpp"
#include "app/formula/hlpcont.hpp"
#include "app/shell/drdblib.hpp"
#include "tables/tablemod.hpp"
#include "tables/xaccesb.hpp"
#include "entry/fbrowse.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "tools/xtools.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "app/shell/tabledefs.hpp"
#include "app/formula/varnames.hpp"

namespace app {

namespace dbf = rt::dbf;
namespace key = rt::term::key;
using rt::xpr::ValueVector;
using namespace app::compute;

namespace {

using rt::xpr::upperAscii;
// Cuts s to width before padding, so the result is exactly width characters, and an odd blank goes
// to the right: "Titlu" in 10 gets 2 blanks before it and 3 after. A width of zero or less gives
// an empty text.
std::string centred(const std::string& s, int width) {
  if (width <= 0) return "";
  std::string t = s.substr(0, std::min<size_t>(s.size(), static_cast<size_t>(width)));
  int left = (width - static_cast<int>(t.size())) / 2;
  t.insert(0, static_cast<size_t>(left), ' ');
  t.resize(static_cast<size_t>(width), ' ');
  return t;
}
// Pads to two characters with a blank, not a zero, so 3 becomes " 3" and 12 stays "12".
std::string two(int n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? " " + s : s;
}
using rt::xpr::nativeBlock;
using rt::xpr::constBlock;
// Row index (1-based) of the loaded structure; an empty row when there is none.
SitRow sitRow(int index) { return loadedSitStr()->row(index); }
// The index of row codr's data row in B_SITSTR (0 when missing).
int dataRowIndex(const std::string& codr) {
  // The shared pointer is held through the loop so that the rows being scanned stay alive.
  const std::shared_ptr<const SitStructure> sit = loadedSitStr();
  for (size_t i = 0; i < sit->rows.size(); ++i)
    if (sit->rows[i].codr == codr && sit->rows[i].isData()) return static_cast<int>(i + 1);
  return 0;
}

// Empty when rndb is not open or stands past its last row, so callers need no check of their own;
// GETTPOS and dataRowIndex then simply look for an empty code.
std::string currentCodr() {
  dbf::Table* t = table("rndb");
  return t && !t->eof() ? t->fieldText("CODR") : "";
}
std::string currentCods() {
  dbf::Table* t = table("rndb");
  return t && !t->eof() ? t->fieldText("CODS") : "";
}

// The drdb description of a data row: its one-line title and CODA.
bool describeRow(const std::string& cods, const std::string& codr, std::string* title, std::string* coda) {
  dbf::Table* d = table("drdb");
  if (!d) return false;
  AreaKeeper keep;
  // The lookup leaves drdb on the row it found, which the title and CODA are then read from. The
  // old position is kept here and put back only after both reads. When nothing is found the two
  // outputs stay as the caller set them, so callers give them their defaults beforehand.
  std::uint32_t back = d->recNo();
  Value name, nb;
  bool found = tables::tableLookup(*tables::findTableDef("drdb"), Value::text(cods + codr + "D"), &name, &nb);
  if (found) {
    if (title) *title = DRDB_TITLU();
    if (coda) *coda = d->fieldText("CODA");
  }
  d->goTo(back);
  return found;
}

}  // namespace

// ===================================================================== structure helpers
int GETTPOS(const std::string& codr) {
  const std::shared_ptr<const SitStructure> sit = loadedSitStr();
  int last = 0;
  for (size_t i = 0; i < sit->rows.size(); ++i) {
    const SitRow& r = sit->rows[i];
    // Stopping at the first greater code relies on the rows being in ascending codr order. The
    // last title row at or before codr governs it: with titles at 0001 and 0100, row 0050 belongs
    // to 0001, and row 0100 itself to 0100, as an equal code does not stop the loop. The result is
    // 0 when no title row comes that early.
    if (r.codr > codr) break;
    if (r.isTitle()) last = static_cast<int>(i + 1);
  }
  return last;
}

// The first column with an empty title ends the count, even if later columns have one: titles in 1
// to 5 and in 7 give 5. Without a governing title row nothing limits the columns, so the full
// number is returned.
int NRLASTCOL() {
  int pos = GETTPOS(currentCodr());
  if (pos == 0) return kSitColumns;
  const SitRow row = sitRow(pos);
  for (int n = 1; n <= kSitColumns; ++n)
    if (row.title(n).title.empty()) return n - 1;
  return kSitColumns;
}

// One browse heading has to serve the whole situation, though a situation may have several title
// rows. With a single title row its own text is used; from the second one on, a neutral column
// number replaces it, since no one text would suit all the rows. An empty result makes columnSet
// leave the column out.
std::string GETTITLE(int n) {
  const std::shared_ptr<const SitStructure> sit = loadedSitStr();
  bool first = true;
  int w = 0;
  std::string heading;
  for (const SitRow& r : sit->rows) {
    if (!r.isTitle()) continue;
    const TitleColumn& cell = r.title(n);
    if (first) {
      first = false;
      w = cell.width;
      heading = trimBoth(cell.title);
      if (w > 0) {
        // A title keeps its line breaks as ';', and only the part before the first one fits a
        // one-line heading: "Sold;initial" gives "Sold". A title that starts with ';' has no first
        // line and so no heading yet.
        if (heading.empty() || heading[0] == ';') heading.clear();
        else heading = centred(heading.substr(0, heading.find(';')), w);
      }
    } else {
      // The width never shrinks from one title row to the next, because the previous heading's
      // length takes part in the maximum: 12 followed by a cell width of 8 stays 12. "Col. 3"
      // needs six characters, which is why narrower columns show the bare number.
      w = std::max(cell.width, static_cast<int>(heading.size()));
      if (w >= 6) heading = centred("Col." + two(n), w);
      else if (w >= 1) heading = centred(two(n), w);
    }
  }
  return heading;
}

// ===================================================================== record
namespace {

constexpr const char* kRefusedEdit = "Modificari de alt utilizator. MODIFICARE ABANDONATA !";
constexpr const char* kRefusedDelete = "Modificari de alt Utilizator. STERGERE ABANDONATA !";

// The record variables of one operation.
struct RowScope {
  // Must be on the stack before RNDB_READ runs, as the view, edit and delete operations do, so
  // that the values read belong to that operation. The form's blocks refer to these variables by
  // name, so the scope must also outlast the form.
  rt::xpr::PrivateScope scope;
  RowScope() {
    for (const char* name : {"RNDB_CODS", "RNDB_CODR", "RNDB_C", "RNDB_TR", "RNDB_ROT", "RNDB_NB_UPD", "RNDB_SPOS",
                             "RNDB_TPOS", "RNDB_CODA", "SITB_DENUM", "SITB_NB_UPD", "DRDB_TITLU", "X_OPER"})
      scope.declare(name);
  }
};

// A table without the NB_UPD field counts as 0, so the comparison of counters still works there.
int fileCounter(dbf::Table& t) {
  int pos = t.fieldPos("NB_UPD");
  return pos > 0 ? static_cast<int>(t.getNumber(pos)) : 0;
}
// A variable that holds no number gives -1, which matches no counter from 0 up, so a change is
// refused when the row was never properly read.
int heldCounter(const char* name) {
  Value v = variable(name);
  return v.isNumber() ? rt::xpr::toInt(v.num()) : -1;
}
TitleColumn titleCellOf(int column) { return sitRow(intVar("RNDB_TPOS")).title(column); }

}  // namespace

// Reads the current row without a lock and fills the variables that the form and RNDB_WRITE use.
// The counter is taken before and after the fields; if another station saved in between, the two
// differ and the row is read again, so the cells do not mix two versions. After 1000 attempts the
// last reading is kept. On an empty table or past the end the variables stay as they were.
void RNDB_READ() {
  dbf::Table* t = table("rndb");
  if (!t || t->eof()) return;
  std::string cods, codr, tr, rot;
  std::vector<std::string> cells(kSitColumns);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    t->goTo(t->recNo());
    int before = fileCounter(*t);
    // The counter that goes with the fields just read is kept for the comparison made at saving or
    // deleting, so it has to be set anew on each attempt.
    setVariable("RNDB_NB_UPD", Value::number(before, 3, 0));
    cods = t->fieldText("CODS");
    codr = t->fieldText("CODR");
    for (int n = 1; n <= kSitColumns; ++n) cells[static_cast<size_t>(n - 1)] = t->fieldText("C" + DRDB_FLDNAME(n));
    tr = t->fieldText("TR");
    rot = t->fieldText("ROT");
    t->goTo(t->recNo());
    if (fileCounter(*t) == before) break;
  }
  // TR holds one character per column and ROT two, so both are padded to full length before being
  // cut up; a shorter text would make substr throw. Column 3 has its flag at offset 2 and its mark
  // at offsets 4 and 5.
  tr.resize(kSitColumns, ' ');
  rot.resize(2 * kSitColumns, ' ');
  setVariable("RNDB_CODS", Value::text(cods));
  setVariable("RNDB_CODR", Value::text(codr));
  const int spos = dataRowIndex(codr);
  const int tpos = GETTPOS(codr);
  // These two indexes are used by titleCellOf, editableCell and RNDB_WRITE in place of a new
  // search, so they hold only as long as the same structure stays loaded.
  setVariable("RNDB_SPOS", Value::number(spos));
  setVariable("RNDB_TPOS", Value::number(tpos));
  ValueVector values, flags, marks;
  for (int n = 1; n <= kSitColumns; ++n) {
    const std::string& text = cells[static_cast<size_t>(n - 1)];
    // A governing title row tells how the stored text becomes a typed value; without one the text
    // is kept as it is.
    values.push_back(tpos > 0 ? B_1TRANSFORM(text, titleCellOf(n)) : Value::text(text));
    flags.push_back(Value::text(tr.substr(static_cast<size_t>(n - 1), 1)));
    marks.push_back(Value::text(rot.substr(static_cast<size_t>(2 * n - 2), 2)));
  }
  setVariable("RNDB_C", Value::array(std::move(values)));
  setVariable("RNDB_TR", Value::array(std::move(flags)));
  setVariable("RNDB_ROT", Value::array(std::move(marks)));
  Value name, nb;
  // The situation's own counter is held too, because an edit is refused when either the row or its
  // situation has changed.
  tables::tableLookup(*tables::findTableDef("sitb"), Value::text(cods), &name, &nb);
  setVariable(vars::kSitbDenum, name);
  setVariable(vars::kSitbNbUpd, nb);
  // Ten blanks stand in for CODA when the row has no description, so the form field keeps its
  // width.
  std::string title, coda(10, ' ');
  describeRow(cods, codr, &title, &coda);
  setVariable("DRDB_TITLU", Value::text(title));
  setVariable("RNDB_CODA", Value::text(coda));
}

// Stores the variables in the current rndb row, the reverse of RNDB_READ. It neither locks nor
// compares counters: the caller must hold the record lock and must already have moved RNDB_NB_UPD
// to the next count, as editOnce does. Fields that the table lacks are passed over.
void RNDB_WRITE() {
  dbf::Table* t = table("rndb");
  if (!t) return;
  auto put = [&](const char* f, const std::string& v) {
    if (int pos = t->fieldPos(f)) dbf::retryOrRaise([&] { return t->putString(pos, v); }, 0, f);
  };
  if (int pos = t->fieldPos("NB_UPD"))
    dbf::retryOrRaise([&] { return t->putNumber(pos, heldCounter("RNDB_NB_UPD")); }, 0, "NB_UPD");
  put("CODS", textVar("RNDB_CODS"));
  put("CODR", textVar("RNDB_CODR"));
  const bool hasTitle = intVar("RNDB_TPOS") > 0;
  std::string tr, rot;
  for (int n = 1; n <= kSitColumns; ++n) {
    // A cell is turned back into text with the picture of its title. A column without a title, or
    // a row without a governing title row, leaves text empty, so what was stored in that field is
    // blanked.
    TitleColumn cell = hasTitle ? titleCellOf(n) : TitleColumn{};
    std::string text;
    if (hasTitle && !cell.title.empty()) {
      std::string picture = B_BPICTURE(cell);
      text = B_TRANSFORM(el(variable("RNDB_C"), n), &picture, false, nullptr);
    }
    put(("C" + DRDB_FLDNAME(n)).c_str(), text);
    std::string f = elText(variable("RNDB_TR"), n);
    // An empty element still takes up its place, or the flags of later columns would shift: " ",
    // "M" and "" give " M ". The two-character marks below are padded for the same reason.
    tr += f.empty() ? " " : f.substr(0, 1);
    std::string m = elText(variable("RNDB_ROT"), n);
    m.resize(2, ' ');
    rot += m;
  }
  put("TR", tr);
  put("ROT", rot);
}

namespace {

// Whether cell n of the row read may be typed over.
bool editableCell(int n) {
  // A cell can be typed over only if the row has both a title row and a data row in the structure
  // and the column has a title. Beyond that, prim "1" in the description closes the cell unless
  // its tr is "M".
  const int tpos = intVar("RNDB_TPOS");
  const int spos = intVar("RNDB_SPOS");
  if (tpos == 0 || spos == 0) return false;
  if (titleCellOf(n).title.empty()) return false;
  const DataCell cell = sitRow(spos).cell(n);
  return cell.prim != "1" || cell.tr == "M";
}

std::string descriptionFlag(int n) {
  const int spos = intVar("RNDB_SPOS");
  return sitRow(spos).cell(n).tr;
}

Value sayItem(int row, int col, Value block, Value picture = {}) {
  return Value::array({Value::number(row), Value::number(col), std::move(block), std::move(picture)});
}

Value newGet(int row, int col, const std::string& ref, const std::string& name, const std::string& picture, int status,
             Value postBlock = {}, Value f1 = {}, Value dependents = Value::array()) {
  // The accessor is compiled from text and both reads and assigns: for RNDB_C[3] it becomes {|x|
  // IIF(x == NIL, RNDB_C[3], RNDB_C[3] := x)}. The variable must therefore exist when the block
  // runs, and NIL cannot be assigned through it.
  Value block = rt::xpr::compileBlock("{|x| IIF(x == NIL, " + ref + ", " + ref + " := x)}");
  Value get = entry::newGetObject(row, col, block, name, picture);
  if (get.isObject()) {
    Value cargo = entry::newCargo(Value::text("Shift F1-ajutor, Esc-abandon"), f1, status);
    ui::el(cargo, entry::kCargoDependents) = dependents;
    get.obj()->setMember("cargo", cargo);
    if (postBlock.isBlock()) get.obj()->setMember("postBlock", postBlock);
    entry::setGetStatus(get, status, true, false);
  }
  return get;
}

// The record form of the row read into the variables.
Value rowForm(const std::string& oper) {
  auto& con = rt::term::console();
  const int maxCol = con.maxCol();
  // An operation other than E or D gets the view title, and only E opens any cells for typing. The
  // caller must have run RNDB_READ, because the form takes its values from the variables.
  const std::string opTitle = oper == "E" ? "MODIFICARE RIND " : oper == "D" ? "STERGERE RIND " : "VIZUALIZARE RIND ";
  std::string sitName = trimBoth(textVar(vars::kSitbDenum));
  std::string title = opTitle + trimBoth(textVar("RNDB_CODS")) + "-" +
                      trimBoth(sitName.substr(0, std::min<size_t>(56, sitName.size())));
  ValueVector items;
  const bool edit = oper == "E";
  items.push_back(sayItem(0, 1, constBlock(Value::text("Cod rind:"))));
  items.push_back(newGet(0, 15, "RNDB_CODR", "rndb_codr", "@!", 4));
  // The four title lines as stored.
  std::string lines(200, ' ');
  {
    std::string cods = textVar("RNDB_CODS");
    std::string codr = textVar("RNDB_CODR");
    dbf::Table* d = table("drdb");
    if (d) {
      AreaKeeper keep;
      std::uint32_t back = d->recNo();
      Value name, nb;
      if (tables::tableLookup(*tables::findTableDef("drdb"), Value::text(cods + codr + "D"), &name, &nb))
        lines = d->fieldText("TITLU");
      d->goTo(back);
    }
    lines.resize(200, ' ');
  }
  for (int l = 0; l < 4; ++l)
    items.push_back(sayItem(l, 20, constBlock(Value::text((l == 0 ? " --> " : "     ") + lines.substr(static_cast<size_t>(l) * 50, 50)))));
  items.push_back(sayItem(1, 1, constBlock(Value::text("Atr.XML:"))));
  items.push_back(newGet(1, 15, "RNDB_CODA", "rndb_coda", "@X", 4));
  items.push_back(sayItem(5, 1, constBlock(Value::text("Col"))));
  items.push_back(sayItem(5, 5, constBlock(Value::text("Titlu"))));
  items.push_back(sayItem(5, 36, constBlock(Value::text("Continut"))));
  items.push_back(sayItem(5, 58, constBlock(Value::text("Tip rez."))));
  items.push_back(sayItem(5, 68, constBlock(Value::text("Rotunjire"))));
  items.push_back(sayItem(6, 1, constBlock(Value::text(std::string(static_cast<size_t>(std::max(maxCol - 3, 0)), '\xC4')))));
  int last = NRLASTCOL();
  Value maxValue = rt::xpr::callFunctionOr("X_NRMAXCOL", {}, Value::number(kSitColumns));
  int maxShown = maxValue.isNumber() ? rt::xpr::toInt(maxValue.num()) : kSitColumns;
  int shown = last;
  // One line is given up for the note on hidden columns. With 12 columns and room for 10, 9 are
  // shown on rows 7 to 15, and row 16 says that 3 are not shown.
  if (last > maxShown) shown = maxShown - 1;
  const int tpos = intVar("RNDB_TPOS");
  for (int n = 1; n <= shown; ++n) {
    const int row = 6 + n;
    TitleColumn cell = titleCellOf(n);
    std::string colTitle = cell.title;
    colTitle = colTitle.substr(0, colTitle.find(';'));
    colTitle.resize(28, ' ');
    items.push_back(sayItem(row, 1, constBlock(Value::text(two(n)))));
    items.push_back(sayItem(row, 5, constBlock(Value::text(colTitle))));
    const std::string idx = "[" + std::to_string(n) + "]";
    // The flag and the mark are read through blocks, not as fixed texts, because typing in the
    // cell changes both while the form is open.
    Value trSay = sayItem(row, 61, rt::xpr::compileBlock("{|| RNDB_TR" + idx + "}"));
    Value rotSay = sayItem(row, 71, rt::xpr::compileBlock("{|| RNDB_ROT" + idx + "}"));
    const bool editable = edit && editableCell(n);
    // A titled column uses the picture of its title; otherwise the picture follows from the type
    // of the value held.
    std::string picture = tpos > 0 && !cell.title.empty()
                              ? B_BPICTURE(cell)
                              : B_IPICTURE(el(variable("RNDB_C"), n).typeLetter());
    Value post;
    if (editable)
      post = nativeBlock([n](std::span<const Value>) -> Value {
        // A typed value replaces the computed one, so its rounding mark is cleared. The flag
        // becomes "M" when the cell was already marked so or its description has "M", and blank
        // otherwise. The block captures n by value because it runs long after the loop has moved
        // on.
        Value tr = variable("RNDB_TR"), rot = variable("RNDB_ROT");
        const bool manual = elText(tr, n) == "M" || descriptionFlag(n) == "M";
        if (tr.isArray()) (*tr.arr())[static_cast<size_t>(n - 1)] = Value::text(manual ? "M" : " ");
        if (rot.isArray()) (*rot.arr())[static_cast<size_t>(n - 1)] = Value::text("  ");
        return Value::logical(true);
      });
    Value f1 = nativeBlock([n, tpos](std::span<const Value>) -> Value { return Value::logical(HLPC(n, tpos)); });
    // The flag and the mark are handed to the field as its dependents, since the block above
    // changes them when the cell is accepted.
    Value deps = Value::array({constBlock(trSay), constBlock(rotSay)});
    items.push_back(newGet(row, 36, "RNDB_C" + idx, "rndb_c" + idx, picture, editable ? 3 : 4, post, f1, deps));
    items.push_back(trSay);
    items.push_back(rotSay);
  }
  if (last > shown)
    items.push_back(sayItem(7 + shown, 1, constBlock(Value::text("Campuri neafisate: " + std::to_string(last - shown)))));
  Value xman = newGet(con.maxRow() - 2 - 1, 1, "RNDB_CODR", "x_man", "", 4);
  // A preBlock that is always false keeps the cursor from entering this field.
  if (xman.isObject()) xman.obj()->setMember("preBlock", constBlock(Value::logical(false)));
  items.push_back(xman);
  return entry::newGetWindow(Value::text("O"), Value::number(1), Value::number(0), Value::number(con.maxRow() - 1),
                             Value::number(maxCol), Value::text(title), Value::text("GET"),
                             Value::array(std::move(items)), {});
}

// Only a logical true counts as accepted; any other result, nil included, is treated as leaving
// without saving.
bool readForm(const Value& form) {
  Value r = entry::readForm(form);
  return r.isLogical() && r.logical();
}

// Nil unless RNDB_ALL has published its window. The row operations take nil to mean a single row
// with no neighbours, so they also work when called outside the browse.
Value browseWindow() {
  Value w = variable(vars::kXWfile);
  return w.isArray() && entry::isFileWindow(w) ? w : Value{};
}

}  // namespace

// Shows the current row and, inside the browse, pages through its neighbours until a key other
// than PgUp or PgDn is pressed or yfSkip cannot move. Refused access also returns true, so the
// result does not tell whether anything was shown.
bool RNDB_VIEW() {
  RowScope s;
  setVariable(vars::kXOper, Value::text("V"));
  if (!tables::accessTest("V", "")) return true;
  Value w = browseWindow();
  for (;;) {
    // Selected again on each pass, before the row is read afresh, since building the form and
    // moving the browse work with other tables.
    startup::areas().select("rndb");
    RNDB_READ();
    Value form = rowForm("V");
    if (form.isArray()) ui::begWindow(form, {});
    ui::showMessage(ui::kLevelHelp,
                    w.isArray() ? "PgDn,PgUp - pagina urmatoare/precedenta, ESC - revenire"
                                : "Tastati orice pentru continuare",
                    Value::number(0));
    // The key is taken before the window is closed, as it decides whether to move or leave.
    int k = rt::term::console().lastKey();
    if (form.isArray()) ui::endWindow(form, {});
    if (!w.isArray()) break;
    if (k == key::kPgUp) {
      if (entry::yfSkip(-1, w, entry::Mode::kSelect) == 0) break;
    } else if (k == key::kPgDn) {
      if (entry::yfSkip(1, w, entry::Mode::kSelect) == 0) break;
    } else {
      break;
    }
  }
  return true;
}

namespace {

// One edit of the current row. False when the form was abandoned.
bool editOnce(bool cycle) {
  startup::areas().select("rndb");
  RNDB_READ();
  bool any = false;
  for (int n = 1; n <= NRLASTCOL(); ++n) any = any || editableCell(n);
  // A row with nothing to type over opens no form. In a cycle it is passed without a sound, and
  // true lets the cycle go on to the next row; a single edit beeps instead.
  if (!any) {
    if (!cycle) ui::beepKey();
    return true;
  }
  Value form = rowForm("E");
  if (form.isArray()) ui::begWindow(form, {});
  bool accepted = readForm(form);
  if (accepted) {
    dbf::Table* t = table("rndb");
    dbf::Table* s = table("sitb");
    startup::areas().select("rndb");
    // The row is locked first and its situation second, each after selecting its area, because
    // Y_RECLOCK is given no table and works on the current one. Another routine that locks both
    // should keep this order, or two stations could end up waiting for each other.
    if (t && startup::Y_RECLOCK()) {
      AreaKeeper keep;
      Value name, nb;
      bool parent = s &&
                    tables::tableLookup(*tables::findTableDef("sitb"), Value::text(textVar("RNDB_CODS")), &name, &nb) &&
                    startup::areas().select("sitb") && startup::Y_RECLOCK();
      if (parent) {
        // Both records are fetched again now that they are locked, so the counters compared are
        // those on file and not those from before the form opened.
        t->goTo(t->recNo());
        s->goTo(s->recNo());
        // If the row was read at count 7 and another station has since saved it, the file no
        // longer holds 7 and the edit is dropped with a message. The same goes for a change to the
        // situation, or for a row or situation deleted meanwhile.
        if (heldCounter("RNDB_NB_UPD") == fileCounter(*t) && !t->deleted() &&
            heldCounter(vars::kSitbNbUpd) == fileCounter(*s) && !s->deleted()) {
          // The counter must move on before RNDB_WRITE, which stores the held value; other
          // stations that read the old count will then find a difference.
          setVariable("RNDB_NB_UPD", Value::number(tables::nextUpdateCount(heldCounter("RNDB_NB_UPD")), 3, 0));
          RNDB_WRITE();
          startup::areas().select("sitb");
          startup::Y_UNLOCK();
          startup::areas().select("rndb");
          startup::Y_UNLOCK();
          (void)startup::commitAreas();  // a refused write was shown by the error handler
        } else {
          startup::areas().select("sitb");
          startup::Y_UNLOCK();
          startup::areas().select("rndb");
          startup::Y_UNLOCK();
          errorMessage(kRefusedEdit);
        }
      } else {
        // The situation was not found or not locked, so nothing is written and only the row's lock
        // is released.
        startup::areas().select("rndb");
        startup::Y_UNLOCK();
      }
    }
  }
  if (form.isArray()) ui::endWindow(form, {});
  // False only when the form was not accepted and the last key was Esc. Leaving unsaved by another
  // key still lets a cycle continue.
  return accepted || rt::term::console().lastKey() != key::kEsc;
}

}  // namespace

// Mode "C" goes on from row to row through the browse until Esc or until yfSkip cannot move; any
// other mode edits one row. Without a browse window even "C" stops after the current row.
bool RNDB_EDIT(const std::string& mode) {
  RowScope s;
  setVariable(vars::kXOper, Value::text("E"));
  if (!tables::accessTest("E", "")) return true;
  const bool cycle = mode == "C";
  Value w = browseWindow();
  for (;;) {
    bool goOn = editOnce(cycle);
    if (!cycle || !goOn || !w.isArray()) break;
    if (entry::yfSkip(1, w, entry::Mode::kSelect) == 0) break;
  }
  // The whole window is refreshed once at the end, since a cycle may have changed several rows.
  if (w.isArray()) entry::yfRefrAll(w, entry::Mode::kSelect);
  return true;
}

bool RNDB_DELETE() {
  RowScope s;
  setVariable(vars::kXOper, Value::text("D"));
  if (!tables::accessTest("D", "")) return true;
  startup::areas().select("rndb");
  RNDB_READ();
  Value form = rowForm("D");
  if (form.isArray()) ui::begWindow(form, {});
  std::string answer = "D";
  // The answer starts as "D", so accepting the question unchanged deletes; the query must also
  // return true.
  if (ui::query("Stergeti ? [D/N] : ", "DN", &answer) && answer == "D") {
    dbf::Table* t = table("rndb");
    startup::areas().select("rndb");
    if (t && startup::Y_RECLOCK()) {
      t->goTo(t->recNo());
      // The same test as for an edit, but on the row alone: a change to the situation does not
      // prevent a deletion.
      if (heldCounter("RNDB_NB_UPD") == fileCounter(*t) && !t->deleted()) {
        dbf::retryOrRaise([t] { return t->deleteRecord(); }, 0, "DELETE");
        (void)startup::commitAreas();  // a refused write was shown by the error handler
      } else {
        errorMessage(kRefusedDelete);
      }
      // Reached after both the deletion and the refusal, so the lock is released either way.
      startup::Y_UNLOCK();
    }
  }
  if (form.isArray()) ui::endWindow(form, {});
  return true;
}

// ===================================================================== data window
namespace {

std::string cellField(int n) { return "C" + DRDB_FLDNAME(n); }

// Limits the browse to one situation: the column's filter is the situation code, and a row passes
// when its CODS and CODR together start with it. Trailing blanks of the filter are trimmed first,
// so an empty filter lets all rows through.
Value keyColumn(const std::string& sit) {
  Value pred = nativeBlock([](std::span<const Value> a) -> Value {
    std::string v = a.size() > 0 && a[0].isText() ? a[0].str() : "";
    std::string t = a.size() > 1 && a[1].isText() ? trimRight(a[1].str()) : "";
    return Value::logical(v.rfind(t, 0) == 0);
  });
  Value value = nativeBlock([](std::span<const Value>) -> Value {
    dbf::Table* t = table("rndb");
    return Value::text(t ? t->fieldText("CODS") + t->fieldText("CODR") : "");
  });
  return entry::newFColumn(Value::text(""), value, Value::text(""), Value::text("N"), pred, Value::text(sit),
                           Value::number(1), {}, {});
}

// The filter matches the start of the row code, ignoring case.
Value rindColumn(const std::string& sit) {
  Value pred = nativeBlock([](std::span<const Value> a) -> Value {
    std::string v = a.size() > 0 && a[0].isText() ? a[0].str() : "";
    std::string t = a.size() > 1 && a[1].isText() ? trimRight(a[1].str()) : "";
    return Value::logical(upperAscii(v).rfind(upperAscii(t), 0) == 0);
  });
  Value value = nativeBlock([](std::span<const Value>) -> Value { return Value::text(currentCodr()); });
  Value f1 = nativeBlock([sit](std::span<const Value>) -> Value {
    // The rows' pick list reads the situation where a list's top row goes.
    if (const tables::TableDef* drdb = tables::findTableDef("drdb"); drdb && drdb->hasPickList)
      tables::tablePickList(*drdb, Value::text(sit), {}, {}, {});
    else
      ui::beepKey();
    return {};
  });
  return entry::newFColumn(Value::text("Rind"), value, Value::text(""), Value::text(""), pred, Value::text(""), {}, f1,
                           {});
}

// The minimum of 5 leaves room for the heading "Titlu". The filter looks for its text anywhere in
// the title, ignoring case, and "?" marks a row that has no description in drdb.
Value titleColumn(int width) {
  width = std::max(width, 5);
  Value pred = nativeBlock([](std::span<const Value> a) -> Value {
    std::string v = a.size() > 0 && a[0].isText() ? a[0].str() : "";
    std::string t = a.size() > 1 && a[1].isText() ? trimRight(a[1].str()) : "";
    return Value::logical(upperAscii(v).find(upperAscii(t)) != std::string::npos);
  });
  Value value = nativeBlock([width](std::span<const Value>) -> Value {
    std::string title;
    if (!describeRow(currentCods(), currentCodr(), &title, nullptr)) title = "?";
    title.resize(static_cast<size_t>(width), ' ');
    return Value::text(title);
  });
  return entry::newFColumn(Value::text(centred("Titlu", width)), value, Value::text(""), Value::text(""), pred,
                           Value::text(""), {}, {}, {});
}

// Takes CODA from the loaded structure rather than from drdb, so it shows "?" for a row without a
// data row there. No filter test is given for this column.
Value codaColumn() {
  Value value = nativeBlock([](std::span<const Value>) -> Value {
    int spos = dataRowIndex(currentCodr());
    std::string coda = spos ? sitRow(spos).coda : "?";
    coda.resize(10, ' ');
    return Value::text(coda);
  });
  return entry::newFColumn(Value::text(" Atr.XML  "), value, Value::text(""), Value::text(""), {}, Value::text(""), {},
                           {}, {});
}

Value valueColumn(int n, const std::string& heading) {
  const int width = static_cast<int>(heading.size());
  Value value = nativeBlock([n, width](std::span<const Value>) -> Value {
    dbf::Table* t = table("rndb");
    std::string text = t ? trimBoth(t->fieldText(cellField(n))) : "";
    // Cutting to the width comes before the padding, because the unsigned subtraction below would
    // wrap round for a longer text. Shorter values are aligned right: "125.50" in 8 gets two
    // blanks before it.
    if (static_cast<int>(text.size()) > width) text = text.substr(0, static_cast<size_t>(width));
    return Value::text(std::string(static_cast<size_t>(width) - text.size(), ' ') + text);
  });
  Value pred = nativeBlock([](std::span<const Value> a) -> Value {
    std::string v = a.size() > 0 && a[0].isText() ? upperAscii(trimBoth(a[0].str())) : "";
    std::string t = a.size() > 1 && a[1].isText() ? upperAscii(trimRight(a[1].str())) : "";
    return Value::logical(v.rfind(t, 0) == 0);
  });
  Value f1 = nativeBlock([n](std::span<const Value>) -> Value {
    std::string sit = loadedSitStr()->code;
    // HLPC finds the period through the loaded structure, so help is refused for a row of another
    // situation, whose code could match a title row that is not its own.
    if (currentCods() != sit) {
      ui::beepKey();
      return {};
    }
    return Value::logical(HLPC(n, 0));
  });
  return entry::newFColumn(Value::text(heading), value, Value::text(""), Value::text(""), pred, Value::text(""), {}, f1,
                           {});
}

Value flagColumn(int n) {
  Value value = nativeBlock([n](std::span<const Value>) -> Value {
    dbf::Table* t = table("rndb");
    std::string tr = t ? t->fieldText("TR") : "";
    // A short or missing TR is padded so that the flag of the last column can still be cut out.
    tr.resize(kSitColumns, ' ');
    return Value::text(tr.substr(static_cast<size_t>(n - 1), 1));
  });
  Value pred = nativeBlock([](std::span<const Value> a) -> Value {
    std::string v = a.size() > 0 && a[0].isText() ? upperAscii(a[0].str()) : "";
    std::string t = a.size() > 1 && a[1].isText() ? upperAscii(trimRight(a[1].str())) : "";
    return Value::logical(v.rfind(t, 0) == 0);
  });
  Value f1 = nativeBlock([](std::span<const Value> a) -> Value {
    // Each line gives its flag as the column's filter text.
    const std::pair<const char*, const char*> lines[] = {{"' ' - corect", " "},
                                                         {" !  - incert", "!"},
                                                         {" ?  - eroare la evaluarea formulei", "?"},
                                                         {" M  - rind derivat, modificabil manual", "M"}};
    ValueVector items;
    for (const auto& [label, flag] : lines) items.push_back(Value::array({Value::text(label), Value::text(flag)}));
    // A choice of 0 means that no line was picked, and the block then returns false.
    return Value::logical(
        entry::pickChoice({}, {}, a.empty() ? Value() : a[0], Value::text("Tip rezultat"), Value::array(items)) != 0);
  });
  return entry::newFColumn(Value::text("T"), value, Value::text(""), Value::text(""), pred, Value::text(""), {}, f1, {});
}

// The key and row columns come first in all three sets. Set 1 adds the title and set 3 CODA and
// the title; otherwise the value columns are added with their flags. The headings come from the
// loaded structure, so the situation must be loaded before the call.
Value columnSet(int set, const std::string& sit) {
  const int last = rt::term::console().maxCol();
  ValueVector cols{keyColumn(sit), rindColumn(sit)};
  if (set == 1) {
    cols.push_back(titleColumn(std::min(200, last - 6)));
  } else if (set == 3) {
    cols.push_back(codaColumn());
    cols.push_back(titleColumn(std::min(200, last - 17)));
  } else {
    int used = 6;
    for (int n = 1; n <= kSitColumns; ++n) {
      std::string heading = GETTITLE(n);
      if (heading.empty()) continue;
      // A value column takes its heading's width plus 3 for the flag and the separators. With a
      // last column of 79 and headings of 12, four pairs bring used from 6 to 66 and a fifth would
      // reach 81, so it stops there. Later, narrower columns are not tried.
      if (used + static_cast<int>(heading.size()) + 3 > last) break;
      used += static_cast<int>(heading.size()) + 3;
      cols.push_back(valueColumn(n, heading));
      cols.push_back(flagColumn(n));
    }
    // Space left over goes to the title, placed right after the key and row columns. Four headings
    // of 10 bring used to 58; the 21 left of 79 then give a title 20 wide.
    if (last - used >= 15) cols.insert(cols.begin() + 2, titleColumn(last - used - 1));
  }
  return Value::array(std::move(cols));
}

// The pointer character marks the chosen line of a pull-down.
void markLine(const Value& items, int chosen) {
  if (items.isArray()) tools::markPullDownItem(items, chosen);
}

// An item that works on the current row does nothing on an empty browse.
template <class F>
Value rowItem(F fn) {
  return nativeBlock([fn](std::span<const Value>) -> Value {
    // The window is looked up when the item runs, because the menus are built before RNDB_ALL
    // publishes it. The result is true in both cases, so the menu loop goes on.
    Value w = variable(vars::kXWfile);
    if (w.isArray() && rt::xpr::toInt(ui::elNum(ui::el(w, ui::kWParams), entry::kPRow)) == 0)
      return Value::logical(true);
    fn();
    return Value::logical(true);
  });
}

// Wraps a command that has no result of its own, so that it returns true; the loop in RNDB_ALL
// ends on a logical false.
template <class F>
Value action(F fn) {
  return nativeBlock([fn](std::span<const Value>) -> Value {
    fn();
    return Value::logical(true);
  });
}


}  // namespace

// Runs the browse of sitb's current situation with its menu. The structure is loaded first, then
// the column sets, menus and window are built, and finally the loop alternates between the browse
// and the chosen command until Esc or the last menu item.
void RNDB_ALL() {
  rt::xpr::PrivateScope scope;
  dbf::Table* sitb = table("sitb");
  const std::string sit = sitb && !sitb->eof() ? sitb->fieldText("COD") : "";
  const std::string name = sitb && !sitb->eof() ? trimBoth(sitb->fieldText("DENUM")) : "";
  auto& con = rt::term::console();
  ensureSitStr(sit);
  // The column sets fit the screen's width: built when the window opens and
  // again when the terminal has been resized since (the "Coloane" set of a
  // wide screen would push the value columns off a narrow one).
  struct Sets {
    int chosen = 2;  // "Coloane"
    // No screen has the width -1, so the first call of fit always builds the sets.
    int width = -1;
    // Slots 1 to 3 match the numbers returned by the "Fereastra" items, so a choice serves
    // directly as the index; slot 0 stays nil.
    Value of[4];
  };
  // Shared because the window's create block keeps it too. The two references taken further down
  // point into this same object, so they see the sets rebuilt after a resize.
  auto state = std::make_shared<Sets>();
  auto fit = [state, sit] {
    const int width = rt::term::console().maxCol();
    if (state->width == width) return false;
    state->width = width;
    // A command may have loaded another situation by the time of a resize, and the headings would
    // then come from the wrong structure.
    ensureSitStr(sit);
    for (int n = 1; n <= 3; ++n) state->of[n] = columnSet(n, sit);
    return true;
  };
  fit();
  int& chosenSet = state->chosen;
  Value (&sets)[4] = state->of;
  Value windowPull = Value::array({ui::newPCmd(Value::text("  Titlu"), constBlock(Value::number(1)), {}, {}),
                                   ui::newPCmd(Value::text("  Coloane"), constBlock(Value::number(2)), {}, {}),
                                   ui::newPCmd(Value::text("  Atr.XML"), constBlock(Value::number(3)), {}, {})});
  Value opsPull = Value::array(
      {ui::newPCmd(Value::text("Vizualizare "), rowItem([] { RNDB_VIEW(); }), {}, {}),
       ui::newPCmd(Value::text("Modificare "), rowItem([] { RNDB_EDIT(""); }), {}, {}),
       ui::newPCmd(Value::text("Modificare in ciclu"), rowItem([] { RNDB_EDIT("C"); }), {}, {}),
       ui::newPCmd(Value::text(std::string(19, '-')), {}, {}, {}),
       ui::newPCmd(Value::text("Calcul "), rowItem([] { RNDB_RECALCUL("C"); }), {}, {}),
       ui::newPCmd(Value::text("Recalcul "), rowItem([] { RNDB_RECALCUL("R"); }), {}, {})});
  Value listPull = Value::array(
      {ui::newPCmd(Value::text("Situatie"), action([] { RNDB_PRINT(false); }),
                   {}, {}),
       ui::newPCmd(Value::text("Situatie detaliata"),
                   action([] { RNDB_PRINT(true); }), {}, {}),
       ui::newPCmd(Value::text("Lista de erori"), action([] {
                     Value k = variable(vars::kLsterr);
                     COREXTR_LIST(k.isNumber() ? rt::xpr::toInt(k.num()) : 1);
                   }),
                   {}, {})});
  ValueVector items{
      ui::newBCmd(Value::text("Fereastra "), windowPull, {}, {}),
      ui::newBCmd(Value::text("Golire "), action([] { RNDB_GOLIRE(); }), {}, {}),
      ui::newBCmd(Value::text("Extragere "), action([] { RNDB_EXTRAGERE(); }), {}, {}),
      ui::newBCmd(Value::text("Operatii "), opsPull, {}, {}),
      ui::newBCmd(Value::text("Verificare "), action([] { COREL_VERIF(); }),
                  {}, {}),
      ui::newBCmd(Value::text("Listare "), listPull, {}, {}),
      ui::newBCmd(Value::text("Esc-revenire"), constBlock(Value::logical(false)), {}, {}),
  };
  Value bar = ui::newMenuBar(Value::text("O-"), Value::number(1), Value::number(0), Value::number(con.maxCol()),
                             Value::text(trimBoth(sit) + "-" + name), Value::text("MENU"), Value::array(items),
                             Value::array({Value::number(3), Value::number(0)}));
  // The values given by the two exit keys steer the loop: true on Enter runs the menu choice,
  // false on Esc ends the browse.
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys), ui::newKey(Value::number(key::kEnter), {}, constBlock(Value::logical(true))));
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys), ui::newKey(Value::number(key::kEsc), Value::text("Esc        - Revenire"),
                                                            constBlock(Value::logical(false))));
  startup::areas().select("rndb");
  if (dbf::Table* t = table("rndb")) {
    t->setOrder(1);
    t->seek(sit, true);
  }
  Value w = entry::newFileWindow(Value::text("-"), Value::number(6), Value::number(0), Value::number(con.maxRow() - 1),
                                 Value::number(con.maxCol()), {}, Value::text("FILE"), sets[chosenSet],
                                 Value::array({Value::text("rndb"), Value::number(1), Value::number(1), {}}));
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys), ui::newKey(Value::number(key::kEsc), Value::text("Esc        - Revenire"),
                                                          constBlock(Value::logical(false))));
  // A resized terminal creates the browse again: its columns are fitted first.
  const Value create1 = ui::el(w, ui::kWCreate1);
  ui::el(w, ui::kWCreate1) = nativeBlock([state, fit, create1](std::span<const Value> a) -> Value {
    // The columns are exchanged before the original block runs, so the browse is created with
    // those that fit the new width. When the width is unchanged the window keeps the columns it
    // has.
    if (fit() && !a.empty() && a[0].isArray()) ui::el(a[0], ui::kWData) = state->of[state->chosen];
    return create1.isBlock() ? rt::xpr::evalBlock(create1, a) : Value();
  });
  // From here on browseWindow and rowItem find the window; the scope declared at the top limits it
  // to this call.
  scope.declare(vars::kXWfile, w);
  markLine(windowPull, chosenSet == 1 ? 1 : chosenSet == 2 ? 2 : 3);
  ui::el(w, ui::kWData) = sets[chosenSet];
  con.clearTypeAhead();
  entry::FileMenuScreen screen(w, bar, {});
  bool go = screen.opened();
  while (go) {
    try {
      Value r = screen.run();
      if (!(r.isLogical() && r.logical())) break;
      Value params = ui::el(bar, ui::kWParams);
      int item = rt::xpr::toInt(ui::elNum(params, ui::kBItem));
      Value result = entry::runMenuChoice(bar, Value::array(items));
      // Only the "Fereastra" menu returns a number, which selects the column set. It is turned
      // into true so that the test below keeps the loop going.
      if (item == 1 && result.isNumber()) {
        chosenSet = rt::xpr::toInt(result.num());
        markLine(windowPull, chosenSet);
        result = Value::logical(true);
      }
      // A command may have loaded another structure or selected another table, so both are put
      // back before the window is drawn again.
      ensureSitStr(sit);
      startup::areas().select("rndb");
      go = !result.isLogical() || result.logical();
    } catch (const rt::xpr::Break&) {
    }
    // A Break thrown by a command is caught above and leaves go true, so it abandons just that
    // command; the screen is redrawn and the menu stays.
    if (go) {
      ui::el(w, ui::kWData) = sets[chosenSet];
      screen.repaint();
      con.clearTypeAhead();
    }
  }
}

// Opens the three tables, checks access and starts the operation by letter: V, E or D, while
// anything else opens the browse. A failed opening or refused access leaves through Break, and the
// return value is true in any case.
bool OP_RNDB(const Value& operIn) {
  std::string oper = operIn.isText() ? upperAscii(trimBoth(operIn.str())) : "";
  AreaKeeper keep;
  // Must be asked before Y_USEALIAS, after which rndb is open in every case that goes on.
  bool wasOpen = startup::areas().areaOf("rndb") > 0;
  Value save = Value::array();
  try {
    if (!startup::Y_USEALIAS({"rndb", "sitb", "drdb"}, save.arr())) throw rt::xpr::Break();
    startup::areas().select("rndb");
    if (!tables::accessTest("", "")) throw rt::xpr::Break();
    if (oper == "V") RNDB_VIEW();
    else if (oper == "E") RNDB_EDIT("");
    else if (oper == "D") RNDB_DELETE();
    else RNDB_ALL();
    // Paging in the view may have moved rndb. If the caller already had it open, the saved entry
    // gets the new record number, so that Y_CLOSEALIAS leaves the caller on the row last viewed
    // and not on the first one.
    if (oper == "V" && wasOpen) {
      dbf::Table* t = table("rndb");
      for (const Value& e : *save.arr())
        if (t && e.isArray() && e.arr()->size() >= static_cast<std::size_t>(startup::kSaveEntrySize) &&
            trimRight(ui::elText(e, startup::kSaveAlias)) == "rndb")
          ui::el(e, startup::kSaveRecNo) = Value::number(t->recNo());
    }
  } catch (const rt::xpr::Break&) {
  }
  // Runs after a Break as well, since the handler above ends it, so the tables return to their
  // saved state on all these paths.
  startup::Y_CLOSEALIAS({}, save.arr());
  return true;
}

// ===================================================================== period of a cell
bool RNDB_PERIOADA(const Value& position, std::string* period, std::int32_t* start, std::int32_t* end,
                   std::string* path, std::string* message) {
  // Finds the period behind one cell from a ten-character position: four for the situation, four
  // for the row and two for the column. "B012010007" means group B, situation B012, row 0100,
  // column 7. On failure only the message is set and the other outputs are left untouched.
  message->clear();
  if (!position.isText() || position.str().size() != 10) {
    *message = "Parametru eronat scod !";
    return false;
  }
  const std::string pos = position.str();
  // Text that is not a number becomes 0 here, so the range test refuses it too.
  const int column = std::atoi(pos.substr(8, 2).c_str());
  if (column < 1 || column > kSitColumns) {
    *message = "Parametru eronat scod !";
    return false;
  }
  dbf::Table* grsd = table("grsd");
  const std::string group = pos.substr(0, 1);
  // The periods are read from the current grsd record, so that record must already be the
  // position's group; this function does not look for it.
  if (!grsd || grsd->eof() || grsd->fieldText("COD") != group) {
    *message = "Grupa de situatii " + group + " nu este selectata !";
    return false;
  }
  // Must come before GETTPOS, which searches whichever structure is loaded. The situation stays
  // loaded afterwards, so a caller working with another one has to load it again.
  ensureSitStr(pos.substr(0, 4));
  const int tpos = GETTPOS(pos.substr(4, 4));
  if (tpos == 0) {
    *message = "Rind titlu negasit pt.rindul " + pos.substr(0, 8) + " !";
    return false;
  }
  const std::string label = sitRow(tpos).title(column).period;
  const GroupPeriods periods = readGroupPeriods(grsd, table("grsi"));
  const PeriodSetup* slot = periods.find(label);
  if (!slot) {
    *message = "Perioada inexistenta: " + label + " !";
    return false;
  }
  *period = label;
  *path = slot->directory;
  *start = slot->start;
  *end = slot->end;
  return true;
}

// Opens the database of the period in the column's title and shows the account help on it. A
// titleIndex above 0 is used directly, as the form does; otherwise the title row is found from the
// current rndb row. The result is true even when nothing could be opened.
bool HLPC(int column, int titleIndex) {
  rt::xpr::PrivateScope scope;
  for (const char* n : {"FIL_CONT", "FIL_CBAL", "FIL_ACM"}) scope.declare(n);
  int tpos = titleIndex > 0 ? titleIndex : GETTPOS(currentCodr());
  if (tpos == 0) return true;
  const std::string label = sitRow(tpos).title(column).period;
  std::string path;
  if (OPEN_FDB(currentGroupPeriods(), label, true, &path)) {
    // An opening can succeed without giving a chart of accounts, for a period that has no
    // database, so the cont area is checked separately.
    if (startup::areas().areaOf("cont") == 0)
      errorMessage("Perioada " + label + " nu are baza de date asociata !");
    else
      HLP_CONT(3, 2, 21, Value::text(path));
  }
  // Called whether or not the opening succeeded; it closes just those of the period tables that
  // are open.
  closePeriodTables(startup::areas());
  return true;
}

namespace {

using rt::xpr::Args;

// The functions from here on adapt the module to scripts: arguments count from 1, and one of the
// wrong type is replaced by a default instead of raising an error.
Value fnOp(Args& a) { return Value::logical(OP_RNDB(a[1])); }
Value fnAll(Args&) {
  RNDB_ALL();
  return {};
}
Value fnView(Args&) { return Value::logical(RNDB_VIEW()); }
Value fnEdit(Args& a) { return Value::logical(RNDB_EDIT(a[1].isText() ? a[1].str() : "")); }
Value fnDelete(Args&) { return Value::logical(RNDB_DELETE()); }
Value fnRead(Args&) {
  RNDB_READ();
  return {};
}
Value fnWrite(Args&) {
  RNDB_WRITE();
  return {};
}
// The form depends on the operation letter that the view, edit or delete operation put in the
// variable, and on a row already read.
Value fnGets(Args&) { return rowForm(textVar(vars::kXOper)); }
Value fnGetTPos(Args& a) { return Value::number(GETTPOS(a[1].isText() ? a[1].str() : "")); }
Value fnNrLastCol(Args&) { return Value::number(NRLASTCOL()); }
Value fnGetTitle(Args& a) { return Value::text(GETTITLE(a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 0)); }
Value fnPerioada(Args& a) {
  std::string period, path, message;
  std::int32_t start = 0, end = 0;
  bool ok = RNDB_PERIOADA(a[1], &period, &start, &end, &path, &message);
  // Only arguments passed by reference receive results. They are assigned after a failure too,
  // when the period and path are empty and the message gives the reason.
  if (a.isByRef(2)) a.assign(2, Value::text(period));
  if (a.isByRef(3)) a.assign(3, Value::date(start));
  if (a.isByRef(4)) a.assign(4, Value::date(end));
  if (a.isByRef(5)) a.assign(5, Value::text(path));
  if (a.isByRef(6)) a.assign(6, Value::text(message));
  return Value::logical(ok);
}
Value fnHlpc(Args& a) {
  return Value::logical(HLPC(a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 1,
                             a[2].isNumber() ? rt::xpr::toInt(a[2].num()) : 0));
}

// The module's own versions of what the table engine answers generically.
constexpr rt::xpr::FunctionEntry kRndbOwn[] = {
    {"OP_RNDB", fnOp},         {"RNDB_VIEW", fnView},   {"RNDB_EDIT", fnEdit},   {"RNDB_DELETE", fnDelete},
    {"RNDB_READ", fnRead},     {"RNDB_WRITE", fnWrite}, {"RNDB_GETS", fnGets},
};
constexpr rt::xpr::FunctionEntry kRndb[] = {
    {"RNDB_ALL", fnAll},       {"GETTPOS", fnGetTPos},   {"NRLASTCOL", fnNrLastCol},
    {"GETTITLE", fnGetTitle},  {"RNDB_PERIOADA", fnPerioada}, {"HLPC", fnHlpc},
};

}  // namespace

void RegisterRndb() {
  rt::xpr::overrideFunctions(kRndbOwn);
  rt::xpr::registerFunctions(kRndb);
}

}  // namespace app
