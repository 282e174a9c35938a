/*
 * Reads the row descriptions of a situation from table drdb into structures and publishes them as
 * nested arrays in the variable B_SITSTR. readDrdbRow turns the current record into a SitRow,
 * READ_DRDBSTR collects the rows of one situation, and sitStrValue builds the array form for
 * scripts. The structure is also kept in memory, and loadedSitStr hands it out only while B_SITSTR
 * still holds the very array published with it. Code that needs a situation calls ensureSitStr
 * first, which reads the table again only if another one, or none, is loaded.
 */
#include "app/shell/drdblib.hpp"

#include <cstdlib>

#include "app/formula/tavcmp.hpp"
#include "tables/tablemod.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "startup/startup.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"
#include "runtime/xpr/text.hpp"
#include "app/shell/tabledefs.hpp"
#include "app/formula/varnames.hpp"

namespace app {

namespace dbf = rt::dbf;
using rt::xpr::ValueVector;

namespace {

dbf::Table* drdb() { return startup::areas().byAlias("drdb"); }


// Positions count from 1, so from1 must be at least 1. A start beyond the end gives "": on a
// string of 3 characters, position 3 gives the last one and position 4 nothing.
std::string sub(const std::string& s, size_t from1, size_t len) {
  if (s.size() < from1) return "";
  return s.substr(from1 - 1, len);
}

// Puts the selected work area back on leaving the scope, also when an exception passes through.
class AreaKeeper {
 public:
  AreaKeeper() : area_(startup::areas().selected()) {}
  ~AreaKeeper() { startup::areas().select(area_); }

 private:
  int area_;
};

// drdb stays where the caller had it.
class RecordKeeper {
 public:
  // A null table is accepted, and then nothing is restored.
  explicit RecordKeeper(dbf::Table* t) : t_(t), recNo_(t ? t->recNo() : 0) {}
  ~RecordKeeper() {
    if (t_) t_->goTo(recNo_);
  }

 private:
  dbf::Table* t_;
  std::uint32_t recNo_;
};

Value sitStr() {
  rt::xpr::VarCell c = rt::xpr::findVariable(vars::kBSitstr);
  return c ? *c : Value{};
}

// Callers use more than the answer: a successful lookup leaves drdb on the row found, where
// READ_DRDBSTR starts reading.
Value drdbLookup(const std::string& key) {
  Value name, nb;
  const tables::TableDef* def = tables::findTableDef("drdb");
  return Value::logical(def && tables::tableLookup(*def, Value::text(key), &name, &nb));
}

}  // namespace

std::string DRDB_FLDNAME(int n) {
  std::string s = std::to_string(n);
  if (s.size() < 2) s.insert(0, 2 - s.size(), '0');
  return s;
}

// TITLU is taken as four lines of 50 characters, trimmed and joined by single blanks, with empty
// lines left out. Lines "Total", "", "active" and "" give "Total active".
std::string DRDB_TITLU() {
  dbf::Table* t = drdb();
  if (!t) return "";
  std::string all = t->fieldText("TITLU");
  all.resize(200, ' ');
  std::string out = rt::xpr::trimBoth(all.substr(0, 50));
  for (int line = 1; line < 4; ++line) {
    std::string part = rt::xpr::trimBoth(all.substr(static_cast<size_t>(line) * 50, 50));
    if (part.empty()) continue;
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

// A stored host expression that does not compile (the row form refuses
// one, but the table may have been written by other means) becomes a cell
// that fails with the syntax-error pair when it is computed: the extraction
// lists it under the cell's text and marks the cell, and the rest of the
// situation still loads and computes.
static Value compileHostCell(const std::string& text) {
  try {
    return rt::xpr::compileBlock("{||" + text + "}");
  } catch (const rt::xpr::Error&) {
    return Value::block(rt::xpr::makeNativeBlock([](std::span<const Value>) -> Value {
      rt::xpr::assignVariable(vars::kXbError, Value::number(kErrSyntax));
      throw rt::xpr::Break(MakePairValue({kErrSyntax, ""}));
    }));
  }
}

// Reads the current record without moving it. A row that is neither data nor title comes back with
// its codes but no cells or titles.
SitRow readDrdbRow() {
  SitRow row;
  dbf::Table* t = drdb();
  if (!t) return row;
  row.codr = t->fieldText("CODR");
  row.tip = t->fieldText("TIP");
  row.coda = t->fieldText("CODA");
  if (row.isData()) {
    std::string tr = t->fieldText("TR"), prim = t->fieldText("PRIM");
    // Padded to one character per column so that the index n - 1 below is valid even when the
    // field is shorter.
    tr.resize(kSitColumns, ' ');
    prim.resize(kSitColumns, ' ');
    for (int n = 1; n <= kSitColumns; ++n) {
      DataCell c;
      std::string text = rt::xpr::trimBoth(t->fieldText(("C" + DRDB_FLDNAME(n)).c_str()));
      // Only the first and last characters decide: "(A+B)" is compiled as a host expression and so
      // is "(A)+(B)", while "A+B" stays formula text. An empty cell leaves the formula NIL.
      if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
        c.formula = compileHostCell(text);
        c.source = text;
      } else if (!text.empty()) {
        c.formula = Value::text(text);
      }
      c.tr = std::string(1, tr[static_cast<size_t>(n - 1)]);
      c.prim = std::string(1, prim[static_cast<size_t>(n - 1)]);
      row.cells.push_back(std::move(c));
    }
  } else if (row.isTitle()) {
    for (int n = 1; n <= kSitColumns; ++n) {
      std::string cell = rt::xpr::trimRight(t->fieldText(("C" + DRDB_FLDNAME(n)).c_str()));
      TitleColumn c;
      // The cell was trimmed on the right, so later parts may lie beyond its end; they then read
      // as "", and the numbers become 0.
      c.title = rt::xpr::trimRight(sub(cell, 1, 160));
      c.kind = sub(cell, 161, 1);
      if (c.kind.empty()) c.kind = " ";
      c.width = std::atoi(sub(cell, 162, 3).c_str());
      c.decimals = std::atoi(sub(cell, 165, 1).c_str());
      c.period = rt::xpr::trimRight(sub(cell, 181, 20));
      row.titles.push_back(std::move(c));
    }
  }
  return row;
}

Value COL_STR() { return rowColumnsValue(readDrdbRow()); }

// ---- The structure and its arrays
const TitleColumn& SitRow::title(int n) const {
  // Columns count from 1. An index out of range gives a shared empty object instead of failing,
  // and cell and row below do the same.
  static const TitleColumn kNone;
  return n >= 1 && static_cast<size_t>(n) <= titles.size() ? titles[static_cast<size_t>(n - 1)] : kNone;
}

const DataCell& SitRow::cell(int n) const {
  static const DataCell kNone;
  return n >= 1 && static_cast<size_t>(n) <= cells.size() ? cells[static_cast<size_t>(n - 1)] : kNone;
}

const SitRow& SitStructure::row(int index) const {
  static const SitRow kNone;
  return index >= 1 && static_cast<size_t>(index) <= rows.size() ? rows[static_cast<size_t>(index - 1)] : kNone;
}

// The position constants count from 1, hence the - 1 on each. titleColumnFrom reads the same
// positions back.
Value titleColumnValue(const TitleColumn& c) {
  ValueVector v(kTitleCellSize);
  v[kTitleText - 1] = Value::text(c.title);
  v[kTitleKind - 1] = Value::text(c.kind);
  v[kTitleWidth - 1] = Value::number(c.width);
  v[kTitleDecimals - 1] = Value::number(c.decimals);
  v[kTitlePeriod - 1] = Value::text(c.period);
  return Value::array(std::move(v));
}

// Accepts a damaged or short array: a missing element or one of the wrong type becomes "" or 0.
TitleColumn titleColumnFrom(const Value& cell) {
  auto at = [&](int n) -> Value {
    return cell.isArray() && n <= static_cast<int>(cell.arr()->size()) ? (*cell.arr())[static_cast<size_t>(n - 1)]
                                                                       : Value{};
  };
  auto text = [&](int n) { return at(n).isText() ? at(n).str() : std::string(); };
  auto number = [&](int n) { return at(n).isNumber() ? rt::xpr::toInt(at(n).num()) : 0; };
  return {text(kTitleText), text(kTitleKind), number(kTitleWidth), number(kTitleDecimals), text(kTitlePeriod)};
}

// Titles and cells share one list, which works because readDrdbRow fills only one of them for a
// row.
Value rowColumnsValue(const SitRow& row) {
  ValueVector cols;
  for (const TitleColumn& c : row.titles) cols.push_back(titleColumnValue(c));
  for (const DataCell& c : row.cells) {
    ValueVector v(kDataCellSize);
    v[kCellFormula - 1] = c.formula;
    v[kCellTr - 1] = Value::text(c.tr);
    v[kCellPrim - 1] = Value::text(c.prim);
    // A cell without a host expression has no source (NIL, not "").
    if (!c.source.empty()) v[kCellSource - 1] = Value::text(c.source);
    cols.push_back(Value::array(std::move(v)));
  }
  return Value::array(std::move(cols));
}

Value sitStrValue(const SitStructure& sit) {
  ValueVector rows;
  for (const SitRow& r : sit.rows) {
    ValueVector v(kSitRowSize);
    v[kRowCodr - 1] = Value::text(r.codr);
    v[kRowTip - 1] = Value::text(r.tip);
    v[kRowCols - 1] = rowColumnsValue(r);
    v[kRowCoda - 1] = Value::text(r.coda);
    rows.push_back(Value::array(std::move(v)));
  }
  ValueVector v(kSitStrSize);
  v[kSitCode - 1] = Value::text(sit.code);
  v[kSitRows - 1] = Value::array(std::move(rows));
  return Value::array(std::move(v));
}

namespace {

// The structure last loaded and the array it was published as. The array
// is watched, not owned: once B_SITSTR no longer holds it (emptied by a
// write, replaced by a script, released with its scope) the copy is stale.
struct LoadedSitStr {
  std::shared_ptr<const SitStructure> sit;
  std::weak_ptr<ValueVector> published;
};
LoadedSitStr& loaded() {
  static LoadedSitStr l;
  return l;
}

}  // namespace

// Compares array identity, not contents. On a mismatch the kept structure is dropped and an empty
// one returned, so callers never receive null.
std::shared_ptr<const SitStructure> loadedSitStr() {
  static const std::shared_ptr<const SitStructure> kNothing = std::make_shared<const SitStructure>();
  LoadedSitStr& l = loaded();
  Value s = sitStr();
  if (l.sit && s.isArray() && s.arr() == l.published.lock()) return l.sit;
  l.sit.reset();
  return kNothing;
}

// A situation without rows, or a closed table, still publishes a structure with the code and no
// rows, so ensureSitStr does not read again for it.
void READ_DRDBSTR(const std::string& sit) {
  AreaKeeper keepArea;
  dbf::Table* t = drdb();
  auto loadedSit = std::make_shared<SitStructure>();
  loadedSit->code = sit;
  if (t) {
    RecordKeeper keepRecord(t);
    Value w = ui::newMessage(Value::text(""), {}, {}, {}, Value::text("*"),
                             Value::array({Value::text(""), Value::text(" Incarcare descrieri "), Value::text("")}));
    ui::begWindow(w, {});
    ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
    try {
      if (drdbLookup(sit).logical()) {
        startup::areas().select("drdb");
        while (!t->eof()) {
          if (!t->deleted()) {
            // The rows of a situation must follow each other in the current order, because the
            // first undeleted row of another one ends the reading. Deleted rows are passed over
            // before their code is looked at.
            if (t->fieldText("CODS") != sit) break;
            loadedSit->rows.push_back(readDrdbRow());
          }
          t->skip(1);
        }
      }
    } catch (...) {
      // The message window is closed before the error goes on. Nothing has been published yet, so
      // B_SITSTR keeps its former value.
      ui::endWindow(w, {});
      throw;
    }
    ui::endWindow(w, {});
  }
  Value published = sitStrValue(*loadedSit);
  rt::xpr::assignVariable(vars::kBSitstr, published);
  // Structure and array have to be replaced together, because loadedSitStr trusts the first only
  // through the second.
  loaded().sit = std::move(loadedSit);
  loaded().published = published.arr();
}

// Leaves drdb on the title row that governs the given row and answers true, or puts the record
// back and answers false. With a title at 010 and data at 010 and 020, asking for 020 walks back
// to the title.
bool SR_TDRDB(const std::string& cods, const std::string& codr) {
  AreaKeeper keepArea;
  dbf::Table* t = drdb();
  if (!t) return false;
  const std::uint32_t start = t->recNo();
  // A partial key: the first row with this situation and row code, the
  // title row when there is one; else the record where the seek stopped.
  startup::areas().select("drdb");
  t->setOrder(1);
  t->clearStatus();
  t->seek(cods + codr, true);
  // A seek without an exact hit stops past the wanted place, so the search begins one record
  // earlier.
  if (!t->found()) t->skip(-1);
  bool atStart = t->bof();
  while (!atStart && t->fieldText("TIP") != " ") {
    t->skip(-1);
    // Stepping back from the first record sets the beginning-of-file flag but leaves that record
    // current, so the flag is needed to end the loop.
    atStart = t->bof();
  }
  // The walk back can run into the previous situation, whose title must not be accepted; the CODS
  // test rules it out.
  bool found = !atStart && !t->eof() && t->fieldText("CODS") == cods && t->fieldText("TIP") == " ";
  if (!found) t->goTo(start);
  return found;
}

bool sitStrHolds(const std::string& sit) {
  std::shared_ptr<const SitStructure> s = loadedSitStr();
  return s == loaded().sit && s->code == sit;
}

void ensureSitStr(const std::string& sit) {
  if (!sitStrHolds(sit)) READ_DRDBSTR(sit);
}

namespace {

using rt::xpr::Args;

// An argument that is not text becomes "", so the script functions below do not fail on it.
std::string textArg(Args& a, int n) { return a[n].isText() ? a[n].str() : ""; }

Value fnRead(Args& a) {
  READ_DRDBSTR(textArg(a, 1));
  return {};
}
Value fnColStr(Args&) { return COL_STR(); }
Value fnSrT(Args& a) { return Value::logical(SR_TDRDB(textArg(a, 1), textArg(a, 2))); }
// A non-numeric argument counts as 0 and gives "00".
Value fnFld(Args& a) { return Value::text(DRDB_FLDNAME(a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 0)); }
Value fnTitlu(Args&) { return Value::text(DRDB_TITLU()); }

constexpr rt::xpr::FunctionEntry kDrdbLib[] = {
    {"READ_DRDBSTR", fnRead}, {"COL_STR", fnColStr}, {"SR_TDRDB", fnSrT},
    {"DRDB_FLDNAME", fnFld},  {"DRDB_TITLU", fnTitlu},
};

}  // namespace

void RegisterDrdbLib() { rt::xpr::registerFunctions(kDrdbLib); }

}  // namespace app
