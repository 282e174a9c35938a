/*
 * Maintains the row descriptions in drdb: it copies or deletes a situation's rows, classifies
 * formula cells as extracted or derived, and supplies the entry form for one row, either a title
 * row or a data row. The form works on DRDB_ variables. afterInit or afterRead fills them, rowForm
 * builds the fields over them, readRowForm runs the entry, and storeDerived packs them back into
 * the stored layout before the write. The validators find fields through the GETN_ arrays that
 * rowForm publishes. They also rely on drdb staying on the edited record, so helpers that search
 * drdb put its position back.
 */
#include "app/shell/drdbrec.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "app/formula/tavcmp.hpp"
#include "app/shell/grsdrec.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/listw.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "app/shell/drdblib.hpp"
#include "app/shell/tabledefs.hpp"
#include "app/formula/varnames.hpp"

namespace app {

using rt::xpr::Value;

using namespace tables::kit;

namespace {

namespace dbf = rt::dbf;

// Cuts as well as pads: text longer than width loses its tail, so the result has exactly width
// characters.
std::string padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

}  // namespace

// Copies the rows of one situation under another code, field by field in raw form, then commits
// and seeks drdb to the new code. Nothing happens when drdb is not open or has no CODS field.
void copyRows(const std::string& from, const std::string& to) {
  dbf::Table* t = startup::areas().byAlias("drdb");
  if (!t) return;
  AreaKeeper keep;
  dbf::Table* sitb = startup::areas().byAlias("sitb");
  // The sitb position is remembered here and put back at the end, so the caller's current
  // situation survives the copy. Zero stands for "not open".
  std::uint32_t sitbRec = sitb ? sitb->recNo() : 0;
  const int codsPos = t->fieldPos("CODS"), nbPos = t->fieldPos("NB_UPD");
  if (codsPos <= 0) return;
  // fieldText returns the field with its blanks, so both codes are brought to the field's length
  // before they are compared or sought: in a four-character field "A1" becomes "A1  ".
  const std::string old = padded(from, static_cast<size_t>(t->field(codsPos).len));
  const std::string neu = padded(to, static_cast<size_t>(t->field(codsPos).len));
  if (tables::lookupKey("drdb", old)) {
    startup::areas().select("drdb");
    while (!t->eof() && t->fieldText("CODS") == old) {
      // appendBlank makes the new record current, so the source's record number and all its fields
      // are saved before it is called.
      std::uint32_t at = t->recNo();
      std::vector<std::string> raw;
      for (int p = 1; p <= t->fieldCount(); ++p) raw.emplace_back(t->getRaw(p));
      // A row that cannot be stored goes to the error handler: a copy must
      // never lose rows unseen.
      if (!dbf::retryOrRaise([t] { return t->appendBlank(); }, 0, "APPEND")) break;
      // Fields count from 1 and raw from 0, hence p - 1. The raw copy includes the old CODS, so
      // the new code has to be written after this loop.
      for (int p = 1; p <= t->fieldCount(); ++p)
        dbf::retryOrRaise([&] { return t->putRaw(p, raw[static_cast<size_t>(p - 1)]); }, 0, "COPY_DRDB");
      dbf::retryOrRaise([&] { return t->putString(codsPos, neu); }, 0, "COPY_DRDB");
      // The copy starts its own update count at zero instead of inheriting the source row's.
      if (nbPos > 0) dbf::retryOrRaise([&] { return t->putNumber(nbPos, 0); }, 0, "COPY_DRDB");
      // The walk has to resume from the source row: skipping from the appended one would continue
      // from wherever the new code falls in key order.
      t->goTo(at);
      t->skip(1);
    }
  }
  (void)startup::commitAreas();  // a refused write was shown by the error handler
  startup::areas().select("drdb");
  t->seek(neu, true);
  if (sitb && sitbRec > 0) sitb->goTo(sitbRec);
}

// Marks every row of the situation deleted, by key order when the table has an index and by a scan
// of all records when it has none. Unlike copyRows, it does not commit the areas itself.
void deleteRows(const std::string& code) {
  dbf::Table* t = startup::areas().byAlias("drdb");
  if (!t || t->fieldPos("CODS") <= 0) return;
  AreaKeeper keep;
  const std::string key = padded(code, static_cast<size_t>(t->field(t->fieldPos("CODS")).len));
  startup::areas().select("drdb");
  if (t->orderCount() > 0) {
    // Order 1 sorts by a key that starts with CODS, so the situation's rows lie together and the
    // first different code ends the loop.
    t->setOrder(1);
    t->seek(key, true);
    while (!t->eof() && t->fieldText("CODS") == key) {
      dbf::retryOrRaise([t] { return t->deleteRecord(); }, 0, "DELETE");
      t->skip(1);
    }
  } else {
    for (std::uint32_t r = 1, n = t->recCount(); r <= n; ++r) {
      t->goTo(r);
      // goTo also reaches records already marked deleted, so they are left out here.
      if (!t->deleted() && t->fieldText("CODS") == key)
        dbf::retryOrRaise([t] { return t->deleteRecord(); }, 0, "DELETE");
    }
  }
}

// ===================================================================== cells
namespace {

using rt::xpr::ValueVector;
namespace key = rt::term::key;

// The same count as kSitColumns. DRDB_PRIM and the stored DRDB_TR carry one character for each
// column, in column order.
constexpr int kCols = 15;

// The cast to unsigned char matters: std::toupper is undefined for the negative values a signed
// char gives to accented letters.
std::string upperText(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Looks only at the two ends, so the text must be trimmed first. "()" counts as a host expression,
// a lone "(" does not.
bool isHostExpression(const std::string& trimmed) {
  return trimmed.size() >= 2 && trimmed.front() == '(' && trimmed.back() == ')';
}

// A host expression reads other cells when it calls CIT: any "CIT" followed,
// after blanks, by "(".
bool callsCit(const std::string& text) {
  // Case does not matter: "cit (3)" becomes "CIT (3)", the first character after the blanks is
  // "(", and the answer is true. The match is plain text, so a longer name ending in CIT followed
  // by "(" counts too.
  std::string u = upperText(text);
  for (size_t at = u.find("CIT"); at != std::string::npos; at = u.find("CIT", at + 1)) {
    size_t k = u.find_first_not_of(' ', at + 3);
    if (k != std::string::npos && u[k] == '(') return true;
  }
  return false;
}

}  // namespace

// Gives the column's DRDB_PRIM character: '1' for a cell derived from other cells, '0' otherwise.
// A cell that fails its check also gives '0', so the caller must look at error to tell a bad
// formula from an extraction. error may be null.
char cellFlag(const std::string& cellText, std::string* error) {
  if (error) error->clear();
  std::string t = trimBoth(cellText);
  // A blank cell is valid: it means no formula, flag '0' and no message.
  if (t.empty()) return '0';
  if (isHostExpression(t)) {
    // Host expressions are checked by the expression compiler, and type "UE" is taken as a syntax
    // error. They never reach VERSYNTSIT, which checks the other formulas.
    if (rt::xpr::typeOfText(t) == "UE") {
      if (error) *error = "Eroare de sintaxa !";
      return '0';
    }
    return callsCit(t) ? '1' : '0';
  }
  std::string prim = "0";
  Value r = VERSYNTSIT(t, &prim);
  // Only a logical true means the formula is good. Whatever else VERSYNTSIT returns is handed to
  // SyntaxMessage to build the text for the user.
  if (!(r.isLogical() && r.logical())) {
    if (error) *error = SyntaxMessage(r, t, FormulaWords::kCellCheck);
    return '0';
  }
  return prim.empty() ? '0' : prim[0];
}

// "M" keeps a value entered by hand and is allowed only on derived columns: ('M', '1') passes,
// ('M', '0') does not. Blank and '!' pass with either flag.
bool resultTypeAllowed(char type, char flag) { return type == ' ' || type == '!' || (type == 'M' && flag == '1'); }

// Builds the stored 200-character title column: title at offset 0 (160), kind at 160, width at 161
// (3), decimals at 164, blanks up to 180, period at 180 (20). Kind 'N', width 12 and decimals 2
// give "N 122" at offset 160. loadDerived cuts at these same offsets, so both must change
// together.
std::string titleCell(const std::string& title, char kind, int width, int decimals, const std::string& period) {
  char meta[8];
  // The clamps keep each number in its place: a width of 1000 would take four characters and push
  // the decimals digit off offset 164.
  std::snprintf(meta, sizeof meta, "%c%3d%1d", kind, std::clamp(width, 0, 999), std::clamp(decimals, 0, 9));
  return padded(title, 160) + padded(meta, 20) + padded(period, 20);
}

// ===================================================================== the row form
namespace {

std::string textVar(const std::string& name) { return recordText(name); }
// Reads as "" when the element is not text, so callers need not test its type first.
std::string textAt(const std::string& name, int n) {
  Value v = recordElement(name, n);
  return v.isText() ? v.str() : "";
}
// A value that is not a number reads as 0.
int numAt(const std::string& name, int n) {
  Value v = recordElement(name, n);
  return v.isNumber() ? rt::xpr::toInt(v.num()) : 0;
}
// Exactly one blank counts. An empty DRDB_TIP is not a title row here, although SitRow::isTitle
// accepts it.
bool isTitleRow() { return textVar("DRDB_TIP") == " "; }
bool inSituationScreen() {
  Value v = recordVar("SITB_ACT");
  return v.isLogical() && v.logical();
}
// A column outside the stored text reads as '0', the flag of an extraction.
char flagAt(int n) {
  std::string p = textVar("DRDB_PRIM");
  return n >= 1 && n <= static_cast<int>(p.size()) ? p[static_cast<size_t>(n - 1)] : '0';
}
// n must be from 1 to kCols, because the text is indexed without a check.
void setFlag(int n, char f) {
  std::string p = padded(textVar("DRDB_PRIM"), kCols);
  // A short or blank DRDB_PRIM is filled with '0' first, so that after one flag is set every
  // column has a valid one.
  for (char& c : p)
    if (c == ' ') c = '0';
  p[static_cast<size_t>(n - 1)] = f;
  setRecordVar("DRDB_PRIM", Value::text(p));
}
// Each DRDB_ACOL element is a pair {in use, title cell}, as activeColumns builds it. Any other
// shape counts as not in use.
bool columnInUse(int n) {
  Value pair = recordElement("DRDB_ACOL", n);
  return pair.isArray() && !pair.arr()->empty() && (*pair.arr())[0].isLogical() && (*pair.arr())[0].logical();
}
// n above 0 picks an element of a GETN_ array; n = 0 means the holder is itself a single field.
// Columns that rowForm did not show hold no object and are passed over.
void setStatus(const std::string& holder, int n, int status) {
  Value g = n > 0 ? recordElement(holder, n) : recordVar(holder);
  if (g.isObject()) entry::setGetStatus(g, status, false, true);
}
void redraw(const std::string& holder, int n) {
  Value g = n > 0 ? recordElement(holder, n) : recordVar(holder);
  if (entry::GetObject* o = entry::asGet(g)) o->display();
}
// Fields accept input only while a row is edited ("E") or added ("A"); under any other operation
// they are display only.
int formStatus() {
  std::string oper = currentOperation();
  return oper == "E" || oper == "A" ? entry::kStatusValid : entry::kStatusDisplay;
}

// The row at or after `key` in key order when it is a data row of the same
// situation: its record number, else 0. The drdb record is kept.
std::uint32_t subordinateRow(const std::string& key, std::uint32_t hidden = 0) {
  // key is CODS + CODR + TIP with CODS at its full four characters, since the result is checked
  // against the key's first four. A missing table or index gives 0, the same as no data row.
  dbf::Table* t = openTable("drdb");
  if (!t || t->orderCount() == 0) return 0;
  AreaKeeper keep;
  startup::areas().select("drdb");
  std::uint32_t rec = t->recNo();
  t->setOrder(1);
  t->seek(key, true);
  // A title row being edited may itself be the first row at or after the key; it is stepped over
  // so that the row behind it is judged.
  if (hidden && !t->eof() && t->recNo() == hidden) t->skip(1);
  std::uint32_t found =
      !t->eof() && t->fieldText("TIP") == "D" && t->fieldText("CODS") == key.substr(0, 4) ? t->recNo() : 0;
  // found already holds the record number, so drdb can go back before it is returned.
  t->goTo(rec);
  return found;
}

// Whether CODS+CODR+TIP exists on another record than `hidden`.
bool rowExists(const std::string& key, std::uint32_t hidden) {
  // hidden is the record being edited, which must not count as its own duplicate. With 0, any
  // record with this key counts.
  dbf::Table* t = openTable("drdb");
  if (!t || t->orderCount() == 0) return false;
  AreaKeeper keep;
  startup::areas().select("drdb");
  std::uint32_t rec = t->recNo();
  t->setOrder(1);
  t->seek(key, true);
  bool found = false;
  for (; !t->eof(); t->skip(1)) {
    std::string k = t->fieldText("CODS") + t->fieldText("CODR") + t->fieldText("TIP");
    // Equal keys lie together in this order, so the first different key ends the search. The loop
    // passes over the hidden record because a second row with the same key may follow it.
    if (k != key) break;
    if (t->recNo() != hidden) {
      found = true;
      break;
    }
  }
  t->goTo(rec);
  return found;
}

// SR_TDRDB of the structure module; the drdb record is kept.
bool governingTitle(const std::string& cods, const std::string& codr, std::string* fid, ValueVector* pairs) {
  // fid and pairs may be null and are filled only when a title row is found. pairs must already
  // have kCols elements, since it is assigned by index.
  dbf::Table* t = openTable("drdb");
  if (!t) return false;
  AreaKeeper keep;
  std::uint32_t rec = t->recNo();
  bool found = SR_TDRDB(cods, codr);
  if (found && fid) *fid = t->fieldText("FID");
  if (found && pairs)
    for (int n = 1; n <= kCols; ++n) {
      // The field name needs two digits: column 7 is "C07", column 12 is "C12".
      std::string c = t->fieldText(("C" + std::string(n < 10 ? "0" : "") + std::to_string(n)).c_str());
      // Only the first 160 characters, the title, decide whether a column is in use; a leftover
      // kind or width does not.
      if (!trimRight(c.substr(0, std::min<size_t>(160, c.size()))).empty())
        (*pairs)[static_cast<size_t>(n - 1)] = Value::array({Value::logical(true), Value::text(c)});
    }
  // SR_TDRDB leaves drdb on the title row it found, so the fields are read above and the caller's
  // record comes back only now.
  t->goTo(rec);
  return found;
}

// GETACTCOL: the columns in use under the governing title row.
Value activeColumns(const std::string& cods, const std::string& codr, std::string* fid) {
  ValueVector pairs;
  // All columns start as unused and the flag as "N", so a row with no governing title still gets a
  // full set of pairs.
  for (int n = 1; n <= kCols; ++n) pairs.push_back(Value::array({Value::logical(false), Value::text("")}));
  *fid = "N";
  governingTitle(cods, codr, fid, &pairs);
  return Value::array(std::move(pairs));
}

// REFRFLD(n): column 1 under identical formulas goes to every column in use.
void spreadColumnOne(int n) {
  // Acts only for column 1 and only when the governing title row asks for identical formulas
  // (DRDB_FID is "D"), so validators can call it for whatever column they check.
  if (n != 1 || textVar("DRDB_FID") != "D") return;
  for (int k = 2; k <= kCols; ++k) {
    if (columnInUse(k)) {
      setRecordElement("DRDB_C", k, recordElement("DRDB_C", 1));
      setRecordElement("DRDB_TR", k, recordElement("DRDB_TR", 1));
      // The flag travels with the formula; validCell therefore sets column 1's flag before it
      // calls this.
      setFlag(k, flagAt(1));
    } else {
      // A column the title row does not use is emptied, so no old formula is stored under a column
      // without a title.
      setRecordElement("DRDB_C", k, Value::text(std::string(200, ' ')));
      setRecordElement("DRDB_TR", k, Value::text(" "));
      setFlag(k, '0');
    }
    redraw("GETN_C", k);
    redraw("GETN_TR", k);
  }
}

// INIFLD
void initColumns() {
  // Run again whenever the situation or row code is validated, because those two decide which
  // title row governs. DRDB_ACOL and DRDB_FID must be refreshed before the loop, which depends on
  // both.
  std::string fid;
  setRecordVar("DRDB_ACOL", activeColumns(textVar("DRDB_CODS"), textVar("DRDB_CODR"), &fid));
  setRecordVar("DRDB_FID", Value::text(fid));
  redraw("GETN_FID", 0);
  const int st = formStatus();
  for (int n = 1; n <= kCols; ++n) {
    if (!recordElement("GETN_C", n).isObject()) continue;
    // With identical formulas only column 1 can be typed and the others follow it; otherwise each
    // column in use has its own field.
    bool editable = fid == "D" ? n == 1 : columnInUse(n);
    // Under "D" nothing is blanked here, because spreadColumnOne fills or empties columns 2 to 15
    // at the end.
    if (!editable && fid != "D") {
      setRecordElement("DRDB_C", n, Value::text(std::string(200, ' ')));
      setRecordElement("DRDB_TR", n, Value::text(" "));
    }
    setStatus("GETN_C", n, editable ? st : entry::kStatusDisplay);
    setStatus("GETN_TR", n, editable ? st : entry::kStatusDisplay);
  }
  if (fid == "D") spreadColumnOne(1);
}

// An empty type is judged as a blank. An empty message to refuse means that the value is accepted.
bool typeTest(int n) {
  std::string tr = textAt("DRDB_TR", n);
  char t = tr.empty() ? ' ' : tr[0];
  return refuse(resultTypeAllowed(t, flagAt(n)) ? "" : "Tip rezultat eronat !");
}

// The flag is stored first, because both spreadColumnOne and typeTest read it.
bool validCell(int n) {
  std::string error;
  std::string cellText = textAt("DRDB_C", n);
  char f = cellFlag(cellText, &error);
  if (!error.empty()) return refuse(error);
  setFlag(n, f);
  spreadColumnOne(n);
  // The formula and its type are judged together, but not while the cursor moves between the two.
  // If a derived cell with type "M" becomes an extraction, the user can still step to the type
  // field and correct it; going anywhere else is refused.
  if (readMovingTo(recordElement("GETN_TR", n))) return refuse("");
  return typeTest(n);
}

// Counterpart of validCell: moving back to the same column's formula postpones the type test, so
// either field can be corrected first.
bool validType(int n) {
  spreadColumnOne(n);
  if (readMovingTo(recordElement("GETN_C", n))) return refuse("");
  return typeTest(n);
}

// The number of the record being edited, to be passed as hidden; 0 when a row is added, which
// matches no record. It is right only while drdb stands on the edited row.
std::uint32_t editedRecord() {
  dbf::Table* t = openTable("drdb");
  return currentOperation() == "E" && t && !t->eof() ? t->recNo() : 0;
}

// Accepts the situation code, loads the situation's name and update count, and then judges the
// code together with the row code.
bool validSituation() {
  std::string cods = textVar("DRDB_CODS");
  Value name, nb;
  {
    // The inner block ends the keeper's life right after the lookup, before the table work below
    // starts.
    AreaKeeper keep;
    if (!tables::tableLookup(*tables::findTableDef("sitb"), Value::text(cods), &name, &nb) || trimRight(cods).empty())
      return refuse("Situatie INEXISTENTA !");
  }
  setRecordVar(vars::kSitbDenum, name);
  setRecordVar(vars::kSitbNbUpd, nb);
  // While the cursor moves to the row code, the pair may still change, so the duplicate and
  // title-row tests wait for validRowCode.
  if (readMovingTo(recordVar("GETN_CODR"))) return refuse("");
  if (!isTitleRow()) initColumns();
  std::string key = cods + textVar("DRDB_CODR") + textVar("DRDB_TIP");
  if (rowExists(key, editedRecord())) return refuse("Descriere rind EXISTENTA !");
  if (!isTitleRow() && !governingTitle(cods, textVar("DRDB_CODR"), nullptr, nullptr))
    return refuse("Nu are rind de tip titlu !");
  return refuse("");
}

// VALCODR
bool validRowCode() {
  // Mirror of validSituation: on the way back to the situation code nothing is judged yet.
  if (readMovingTo(recordVar("GETN_CODS"))) return refuse("");
  if (!isTitleRow()) initColumns();
  const std::string cods = textVar("DRDB_CODS"), codr = textVar("DRDB_CODR");
  const std::uint32_t hidden = editedRecord();
  if (rowExists(cods + codr + textVar("DRDB_TIP"), hidden)) return refuse("Descriere rind EXISTENTA !");
  if (isTitleRow()) {
    // DRDB_CODR0 is the code the row had when rowForm was built, so it still shows which data rows
    // belonged to this title row before the change.
    std::string before = textVar("DRDB_CODR0");
    std::uint32_t first = hidden ? subordinateRow(cods + before + " ", hidden) : 0;
    if (first > 0) {
      // The first data row after the title must stay the same. With the title at 010 and data at
      // 020 and 030, changing 010 to 015 still finds 020 and passes; changing it to 025 finds 030
      // and is refused, since 020 would lose its title.
      if (subordinateRow(cods + codr + " ", hidden) != first)
        return refuse("Prin modificare rindurile de date subordonate trebuie sa se pastreze !");
    } else if (subordinateRow(cods + codr + " ", hidden) > 0) {
      // A new title row, or an edited one without data rows, must not land just before a data row:
      // it would take over rows that another title row governs.
      return refuse("Se insereaza inainte de rinduri de date subordonate la alte rinduri de titlu !");
    }
    return refuse("");
  }
  if (!governingTitle(cods, codr, nullptr, nullptr)) return refuse("Nu are rind de tip titlu !");
  return refuse("");
}

// ---- title-row columns
void refreshDecimals(int n) {  // REFRLZ
  // Decimals belong to kind "N" only; any other kind resets them to 0 and closes the field.
  if (textAt("DRDB_TP", n) == "N") {
    setStatus("GETN_LZ", n, formStatus());
  } else {
    setRecordElement("DRDB_LZ", n, Value::number(0, 1, 0));
    setStatus("GETN_LZ", n, entry::kStatusDisplay);
  }
}

// Kind "D" fixes the width at 8 with no decimals and closes both fields.
bool validKind(int n) {  // VALTP
  refreshDecimals(n);
  std::string kind = textAt("DRDB_TP", n);
  // A column with neither title nor kind is simply unused and passes. Once it has a title, a blank
  // kind fails the next test.
  if (trimRight(textAt("DRDB_C", n)).empty() && trimRight(kind).empty()) return refuse("");
  if (kind.empty() || std::string("NDCT").find(kind[0]) == std::string::npos) return refuse("Tip coloana incorecta !");
  if (kind == "D") {
    setRecordElement("DRDB_LG", n, Value::number(8, 2, 0));
    setRecordElement("DRDB_LZ", n, Value::number(0, 1, 0));
    setStatus("GETN_LG", n, entry::kStatusDisplay);
    setStatus("GETN_LZ", n, entry::kStatusDisplay);
  } else {
    // Reopens the width, which an earlier choice of "D" may have closed.
    setStatus("GETN_LG", n, formStatus());
  }
  return refuse("");
}

// The width must exceed the decimals: 8 and 2 pass, 2 and 2 do not. From the width field this is
// tested only for kind "N"; from the decimals field it is always tested.
bool validWidth(int n, bool decimalsField) {
  if (!decimalsField && textAt("DRDB_TP", n) != "N") return refuse("");
  return refuse(numAt("DRDB_LG", n) > numAt("DRDB_LZ", n) ? "" : "Lungime <= Zecimale !");
}

// Never refuses. It sets the status of a still blank kind and period according to whether the
// column has a title, by the same rule rowForm uses when it creates those fields.
bool validTitle(int n) {  // REFRPR
  bool titled = !trimRight(textAt("DRDB_C", n)).empty();
  int st = titled ? entry::kStatusEmpty : formStatus();
  if (trimRight(textAt("DRDB_TP", n)).empty()) setStatus("GETN_TP", n, st);
  if (trimRight(textAt("DRDB_PR", n)).empty()) setStatus("GETN_PR", n, st);
  return refuse("");
}

// The first character of the situation code is the key of its group in grsd. An unknown group, an
// empty code or a closed table gives an empty list.
std::vector<std::string> groupLabelsOf(const std::string& cods) {
  std::vector<std::string> out;
  dbf::Table* grsd = openTable("grsd");
  if (!grsd || cods.empty()) return out;
  AreaKeeper keep;
  std::uint32_t rec = grsd->recNo();
  Value name, nb;
  // The labels are read right after the lookup and before grsd goes back to its old record,
  // because they belong to the group just found.
  if (tables::tableLookup(*tables::findTableDef("grsd"), Value::text(cods.substr(0, 1)), &name, &nb))
    for (const std::string& l : tables::currentGroupLabels())
      if (!trimRight(l).empty()) out.push_back(trimRight(l));
  grsd->goTo(rec);
  return out;
}

// The period must equal one of the group's labels, trailing blanks aside. Blank labels are not in
// the list, so a titled column with a blank period is refused.
bool validPeriod(int n) {  // VALPR
  std::string period = trimRight(textAt("DRDB_PR", n));
  if (trimRight(textAt("DRDB_C", n)).empty() && period.empty()) return refuse("");
  for (const std::string& l : groupLabelsOf(textVar("DRDB_CODS")))
    if (l == period) return refuse("");
  return refuse("Perioada inexistenta !");
}

// Both positions are checked separately and each may be blank: "B1" and " U" pass, "BX" does not.
bool validAttributes(const std::string& var) {  // VALTATR
  for (char c : padded(textVar(var), 2))
    if (c != ' ' && std::string("BIU1234").find(c) == std::string::npos)
      return refuse("Valori admise: B,I,U,1,2,3,4 !");
  return refuse("");
}

// An empty code marks a heading or a rule, a line that types nothing when chosen.
struct OperatorLine {
  const char* text;
  const char* code;
};
const std::vector<OperatorLine>& operatorLines() {
  // Static because lines keeps pointers into this string; a local one would leave them dangling
  // after the first call.
  static const std::string rule = " " + std::string(49, '-');
  static const std::vector<OperatorLine> lines = {
      {"     - SOLD INCEPUT AN", ""},
      {" sid - sold inceput an debitor", "sid"},
      {" sia - sold inceput an in activ", "sia"},
      {" sic - sold inceput an creditor", "sic"},
      {" sip - sold inceput an in pasiv", "sip"},
      {rule.c_str(), ""},
      {"     - RULAJ INCEPUT AN - INCEPUT PERIOADA CURENTA", ""},
      {" rpd - rulaj precedent debitor", "rpd"},
      {" rpc - rulaj precedent creditor", "rpc"},
      {rule.c_str(), ""},
      {"     - SOLD LA INCEPUTUL PERIOADEI", ""},
      {" spd - sold precedent debitor", "spd"},
      {" spa - sold precedent in activ", "spa"},
      {" spc - sold precedent creditor", "spc"},
      {" spp - sold precedent in pasiv", "spp"},
      {rule.c_str(), ""},
      {"     - RULAJ IN PERIOADA CURENTA", ""},
      {" rdb - rulaj curent debitor", "rdb"},
      {" rcr - rulaj curent creditor", "rcr"},
      {" rul - rulaj curent (x = y)", "rul"},
      {rule.c_str(), ""},
      {"     - RULAJ INCEPUT AN - SFIRSIT PERIOADA CURENTA", ""},
      {" rfd - rulaj final debitor", "rfd"},
      {" rfc - rulaj final creditor", "rfc"},
      {rule.c_str(), ""},
      {"     - SOLD LA SFIRSITUL PERIOADEI CURENTE", ""},
      {" sfd - sold final debitor", "sfd"},
      {" sfa - sold final in activ", "sfa"},
      {" sfc - sold final creditor", "sfc"},
      {" sfp - sold final in pasiv", "sfp"},
  };
  return lines;
}

// HLP_C(n): the list of operators; Enter types the chosen code.
void operatorHelp() {
  // Opens the list on the operator under the cursor, if there is one, and types the chosen code
  // into the cell.
  const auto& lines = operatorLines();
  int start = 1;
  if (Value g = entry::activeGet(); entry::GetObject* o = entry::asGet(g)) {
    std::string text = o->field.buffer();
    int pos = std::clamp(o->field.cursorPos(), 0, static_cast<int>(text.size()));
    int b = pos, e = pos;
    while (b > 0 && std::isalpha(static_cast<unsigned char>(text[static_cast<size_t>(b - 1)]))) --b;
    // The word is widened over letters in both directions from the cursor. In "rdb+rcr", with the
    // cursor inside the second word, it yields "rcr" and the list opens on that line.
    while (e < static_cast<int>(text.size()) && std::isalpha(static_cast<unsigned char>(text[static_cast<size_t>(e)])))
      ++e;
    std::string word = text.substr(static_cast<size_t>(b), static_cast<size_t>(e - b));
    // An empty word must not be compared, or it would match the headings, whose code is also
    // empty.
    for (size_t i = 0; i < lines.size(); ++i)
      if (!word.empty() && lines[i].code == word) start = static_cast<int>(i) + 1;
  }
  Value col = ui::newLColumn(Value::number(51), nativeFn([&lines](std::span<const Value> a) {
                               // The list passes a row number counted from 1; one outside the
                               // table is drawn as a blank line.
                               int row = a.empty() || !a[0].isNumber() ? 0 : rt::xpr::toInt(a[0].num());
                               std::string t = row >= 1 && row <= static_cast<int>(lines.size())
                                                   ? lines[static_cast<size_t>(row - 1)].text
                                                   : "";
                               return Value::text(padded(t, 51));
                             }),
                             {});
  Value w = ui::newListWindow(Value::text("OH"), Value::number(3), Value::number(13), Value::number(21),
                              Value::text("Operatori"), Value::text("HELP"), Value::array({col}),
                              Value::array({Value::number(start), Value::number(1), Value::number(lines.size())}));
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEnter), Value::text("Enter      - Selectare operator"),
                               nativeFn([](std::span<const Value>) { return Value::logical(true); })));
  Value r = ui::popupWindow(w, {});
  // Only Enter returns true from the window; leaving it another way types nothing.
  if (!(r.isLogical() && r.logical())) return;
  int row = rt::xpr::toInt(ui::elNum(ui::el(w, ui::kWParams), ui::kLCurrent));
  if (row < 1 || row > static_cast<int>(lines.size())) return;
  std::vector<int> keys;
  for (unsigned char c : std::string(lines[static_cast<size_t>(row - 1)].code)) keys.push_back(c);
  // The code goes in as keystrokes, so it reaches the cell through its normal editing. A heading
  // gives no keys.
  rt::term::console().stuffKeys(keys);
}

// F2 in a formula cell other than column 1's: column 1's formula.
void takeColumnOne() {
  // The active field is recognised by comparing its object with each formula field from column 2
  // on. In column 1 or elsewhere nothing matches and the key only beeps.
  Value g = entry::activeGet();
  for (int n = 2; n <= kCols; ++n)
    if (entry::asGet(g) && entry::asGet(g) == entry::asGet(recordElement("GETN_C", n))) {
      std::vector<int> keys{key::kCtrlY};
      for (unsigned char c : trimBoth(textAt("DRDB_C", 1))) keys.push_back(c);
      rt::term::console().stuffKeys(keys);
      return;
    }
  ui::beepKey();
}

// fn is copied into the native function, because the form calls it long after rowForm has
// returned. For the same reason the lambdas in rowForm capture the column number by value.
Value block(std::function<bool()> fn) {
  return nativeFn([fn](std::span<const Value>) { return Value::logical(fn()); });
}
Value help(std::function<void()> fn) {
  return nativeFn([fn](std::span<const Value>) {
    fn();
    return Value();
  });
}

}  // namespace

// Builds the form without running it. The DRDB_ variables must already be in their unpacked form,
// with DRDB_C and the per-column arrays filled by loadDerived or initDerived.
Value rowForm(const std::string& sub) {
  auto& con = rt::term::console();
  const std::string oper = currentOperation();
  const bool title = isTitleRow();
  const int keyStatus = oper == "A" ? entry::kStatusEmpty : entry::kStatusDisplay;
  const int other = formStatus();
  std::string kind = title ? "RIND TITLU" : textVar("DRDB_TIP") == "D" ? "RIND DATE" : "?";
  // Kept before any typing, so that validRowCode can compare the old row code with the new one.
  setRecordVar("DRDB_CODR0", Value::text(textVar("DRDB_CODR")));
  ValueVector items;
  items.push_back(formSay(0, 1, "Cod situatie:"));
  int codsStatus = keyStatus;
  // Inside a situation's own screen the code is given by that situation and cannot be changed.
  if (inSituationScreen() || (title && sub == "o")) codsStatus = entry::kStatusDisplay;
  Value cods = formGet(0, 15, "DRDB_CODS", 0, "@!", codsStatus, block(validSituation), help([] {
                         if (const tables::TableDef* sitb = tables::findTableDef("sitb"))
                           tables::tablePickList(*sitb, Value::number(6), {},
                                                 Value::number(rt::term::console().maxRow() - 4), Value::logical(true));
                       }));
  if (entry::GetObject* g = entry::asGet(cods))
    g->preBlock = block([] {
      // A title row with any period filled in may not change its situation, because its periods
      // were checked against the labels of that situation's group.
      if (!isTitleRow()) return true;
      for (int n = 1; n <= kCols; ++n)
        if (!trimRight(textAt("DRDB_PR", n)).empty()) return false;
      return true;
    });
  setRecordVar("GETN_CODS", cods);
  items.push_back(cods);
  items.push_back(formSayBlock(0, 20, [] { return "--> " + textVar(vars::kSitbDenum).substr(0, 53); }));
  items.push_back(formSay(1, 1, "Cod rind:"));
  // The row code can be changed while editing, unlike the situation code, which is open only when
  // a row is added.
  Value codr = formGet(1, 11, "DRDB_CODR", 0, "@!", oper == "E" ? entry::kStatusValid : keyStatus, block(validRowCode));
  setRecordVar("GETN_CODR", codr);
  items.push_back(codr);
  if (!title) {
    items.push_back(formSay(2, 1, "Atr.XML:"));
    items.push_back(formGet(2, 11, "DRDB_CODA", 0, "@X", other));
  }
  items.push_back(formSay(1, 20, "--> "));
  for (int line = 1; line <= 4; ++line) {
    items.push_back(formGet(line, 24, "DRDB_" + std::to_string(line) + "TITLU", 0, "@x", other));
    if (!title) {
      std::string var = "DRDB_" + std::to_string(line) + "ATRT";
      items.push_back(formGet(line, 75, var, 0, "@!", other, block([var] { return validAttributes(var); }), help([] {
                                pickAndType("Atribute text",
                                            {{" B - aldine", "B"},
                                             {" I - cursiv", "I"},
                                             {" U - subliniat", "U"},
                                             {" 1 - font 1", "1"},
                                             {" 2 - font 2", "2"},
                                             {" 3 - font 3", "3"},
                                             {" 4 - font 4", "4"}},
                                            true);
                              })));
    }
  }
  items.push_back(formSay(5, 1, "Formule identice in coloane ? [D,N]"));
  // Only a title row chooses this; a data row shows the value taken from its governing title row.
  Value fid = formGet(5, 37, "DRDB_FID", 0, "!", title ? other : entry::kStatusDisplay, block([] {
                        std::string f = textVar("DRDB_FID");
                        return refuse(f == "D" || f == "N" ? "" : "Introduceti: D - Da, N - Nu");
                      }));
  setRecordVar("GETN_FID", fid);
  items.push_back(fid);
  // A script function may lower the number of columns shown. The default is 15, and a larger
  // answer is cut to 15.
  Value nr = rt::xpr::callFunctionOr("X_NRMAXCOL", {}, Value::number(kCols));
  const int shown = std::min(kCols, nr.isNumber() ? rt::xpr::toInt(nr.num()) : kCols);
  // All six arrays have 15 elements even when fewer columns are shown or the row is of the other
  // type. Elements left NIL are what setStatus, redraw and initColumns recognise as "no field
  // here".
  ValueVector gc(kCols), gtr(kCols), gtp(kCols), glg(kCols), glz(kCols), gpr(kCols);
  if (!title) {
    items.push_back(formSay(7, 1, "Col."));
    items.push_back(formSay(7, 6, "Formule"));
    items.push_back(formSay(7, 68, "Tip rez."));
    const bool same = textVar("DRDB_FID") == "D";
    for (int n = 1; n <= shown; ++n) {
      // Under identical formulas only column 1 accepts input; otherwise a later column does so
      // when the governing title row uses it.
      int st = n == 1 || (!same && columnInUse(n)) ? other : entry::kStatusDisplay;
      char num[4];
      std::snprintf(num, sizeof num, "%2d", n);
      items.push_back(formSay(7 + n, 1, num));
      Value c = formGet(7 + n, 6, "DRDB_C", n, "@xS60", st, block([n] { return validCell(n); }), help(operatorHelp));
      Value tr = formGet(
          7 + n, 71, "DRDB_TR", n, "X", st, block([n] { return validType(n); }), help([n] {
            std::vector<std::pair<std::string, std::string>> lines{{"' ' - corect", " "}, {" !  - incert", "!"}};
            // "M" is offered only for a derived column. The flag is read when the list opens, so
            // it reflects the last validated formula.
            if (flagAt(n) == '1') lines.push_back({" M  - modificabil manual", "M"});
            pickAndType("Tip rezultat", lines);
          }));
      gc[static_cast<size_t>(n - 1)] = c;
      gtr[static_cast<size_t>(n - 1)] = tr;
      items.push_back(c);
      items.push_back(tr);
    }
  } else {
    items.push_back(formSay(7, 1, "Col."));
    items.push_back(formSay(7, 6, "Titlu coloana"));
    items.push_back(formSay(7, 36, "Tip"));
    items.push_back(formSay(7, 40, "Latime"));
    items.push_back(formSay(7, 47, "Zecimale"));
    items.push_back(formSay(7, 57, "Perioada coloanei"));
    for (int n = 1; n <= shown; ++n) {
      char num[4];
      std::snprintf(num, sizeof num, "%2d", n);
      items.push_back(formSay(7 + n, 1, num));
      const bool titled = !trimRight(textAt("DRDB_C", n)).empty();
      const std::string k = textAt("DRDB_TP", n);
      // The same rule as in validTitle, applied when the form opens; the first test keeps the
      // field closed when the row is only displayed.
      int kindSt = other != entry::kStatusDisplay && titled && trimRight(k).empty() ? entry::kStatusEmpty : other;
      int periodSt = other != entry::kStatusDisplay && titled && trimRight(textAt("DRDB_PR", n)).empty()
                         ? entry::kStatusEmpty
                         : other;
      Value t = formGet(7 + n, 6, "DRDB_C", n, "@xS29", other, block([n] { return validTitle(n); }));
      Value tp = formGet(
          7 + n, 37, "DRDB_TP", n, "!", kindSt, block([n] { return validKind(n); }), help([] {
            pickAndType("Tip coloana",
                        {{"C - Cod", "C"}, {"N - Numar", "N"}, {"T - Text", "T"}, {"D - Data calendaristica", "D"}});
          }));
      Value lg = formGet(7 + n, 42, "DRDB_LG", n, "99", k == "D" ? entry::kStatusDisplay : other,
                         block([n] { return validWidth(n, false); }));
      Value lz = formGet(7 + n, 50, "DRDB_LZ", n, "9", k == "N" ? other : entry::kStatusDisplay,
                         block([n] { return validWidth(n, true); }));
      Value pr = formGet(7 + n, 57, "DRDB_PR", n, std::string(20, 'X'), periodSt, block([n] { return validPeriod(n); }),
                         help([] {
                           std::vector<std::pair<std::string, std::string>> lines;
                           for (const std::string& l : groupLabelsOf(textVar("DRDB_CODS"))) lines.push_back({l, l});
                           // A single blank entry keeps the list from being empty when the group
                           // has no labels.
                           if (lines.empty()) lines.push_back({" ", ""});
                           pickAndType("Perioadele coloanelor", lines);
                         }));
      gc[static_cast<size_t>(n - 1)] = t;
      gtp[static_cast<size_t>(n - 1)] = tp;
      glg[static_cast<size_t>(n - 1)] = lg;
      glz[static_cast<size_t>(n - 1)] = lz;
      gpr[static_cast<size_t>(n - 1)] = pr;
      for (const Value& v : {t, tp, lg, lz, pr}) items.push_back(v);
    }
  }
  // Published before the form is read, because the validators reach the fields only through these
  // variables.
  setRecordVar("GETN_C", Value::array(std::move(gc)));
  setRecordVar("GETN_TR", Value::array(std::move(gtr)));
  setRecordVar("GETN_TP", Value::array(std::move(gtp)));
  setRecordVar("GETN_LG", Value::array(std::move(glg)));
  setRecordVar("GETN_LZ", Value::array(std::move(glz)));
  setRecordVar("GETN_PR", Value::array(std::move(gpr)));
  Value man = formGet(0, 0, "X_MAN", 0, "", entry::kStatusValid);
  // This last field answers false before entry, so the cursor cannot settle in it.
  if (entry::GetObject* g = entry::asGet(man)) g->preBlock = block([] { return false; });
  items.push_back(man);
  Value form = formWindow(0, con.maxRow() - 1, operationPrefix() + kind, std::move(items));
  // Title rows have no formulas, so F2 is added for other rows only.
  if (!title)
    ui::setKeyInTable(ui::el(form, ui::kWFuncKeys),
                      ui::newKey(Value::number(key::kF2), Value::text("F2         - Preluare formula din coloana 1"),
                                 help(takeColumnOne)));
  return form;
}

// X_READ: a title row is read again while an empty column comes before a filled one.
bool readRowForm(const Value& form) {
  // An abandoned entry returns false at once, and a data row is accepted after one pass.
  for (;;) {
    Value r = entry::readForm(form);
    if (!(r.isLogical() && r.logical())) return false;
    if (!isTitleRow()) return true;
    bool gap = false, ordered = true;
    for (int n = 1; n <= kCols; ++n) {
      // Filled columns must come first: with 1 and 3 filled, column 2 sets gap and column 3 clears
      // ordered, so the form is read again with the values as typed. Empty columns at the end are
      // fine.
      bool empty = trimRight(textAt("DRDB_C", n)).empty();
      if (empty)
        gap = true;
      else if (gap)
        ordered = false;
    }
    if (ordered) return true;
    ui::showMessage(ui::kLevelError, "Coloana vida urmata de coloana completata !", Value::number(0));
  }
}

namespace {

// Unpacks the record's long texts into the separate variables the form edits; storeDerived is its
// reverse.
void loadDerived() {
  std::string titlu = padded(textVar("DRDB_TITLU"), 200);
  for (int line = 1; line <= 4; ++line)
    setRecordVar("DRDB_" + std::to_string(line) + "TITLU",
                 Value::text(titlu.substr(static_cast<size_t>(line - 1) * 50, 50)));
  std::string atrt = padded(textVar("DRDB_ATRT"), 8);
  for (int line = 1; line <= 4; ++line)
    setRecordVar("DRDB_" + std::to_string(line) + "ATRT",
                 Value::text(atrt.substr(static_cast<size_t>(line - 1) * 2, 2)));
  ValueVector tp, lg, lz, pr, tr;
  for (int n = 1; n <= kCols; ++n) {
    // These offsets are the ones titleCell writes. Blank digits give 0 through atoi.
    std::string c = padded(textAt("DRDB_C", n), 200);
    tp.push_back(Value::text(c.substr(160, 1)));
    lg.push_back(Value::number(std::atoi(c.substr(161, 3).c_str()), 2, 0));
    lz.push_back(Value::number(std::atoi(c.substr(164, 1).c_str()), 1, 0));
    pr.push_back(Value::text(c.substr(180, 20)));
  }
  // The kind, width, decimals and period have been cut out above, so DRDB_C can now be shortened
  // to the bare title. On a data row DRDB_C keeps all its characters, and the cut-out parts are
  // dropped.
  if (isTitleRow()) {
    for (int n = 1; n <= kCols; ++n)
      setRecordElement("DRDB_C", n, Value::text(padded(textAt("DRDB_C", n), 200).substr(0, 160)));
    setRecordVar("DRDB_TP", Value::array(std::move(tp)));
    setRecordVar("DRDB_LG", Value::array(std::move(lg)));
    setRecordVar("DRDB_LZ", Value::array(std::move(lz)));
    setRecordVar("DRDB_PR", Value::array(std::move(pr)));
  } else {
    // DRDB_TR changes from one 15-character text into an array with one character per column,
    // which is what the fields edit.
    std::string types = padded(textVar("DRDB_TR"), kCols);
    for (int n = 1; n <= kCols; ++n) tr.push_back(Value::text(types.substr(static_cast<size_t>(n - 1), 1)));
    setRecordVar("DRDB_TR", Value::array(std::move(tr)));
    std::string fid;
    setRecordVar("DRDB_ACOL", activeColumns(textVar("DRDB_CODS"), textVar("DRDB_CODR"), &fid));
    // A data row takes the identical-formulas flag from its governing title row, not from its own
    // record.
    if (textVar("DRDB_TIP") == "D") setRecordVar("DRDB_FID", Value::text(fid));
  }
  AreaKeeper keep;
  Value name, nb;
  tables::tableLookup(*tables::findTableDef("sitb"), Value::text(textVar("DRDB_CODS")), &name, &nb);
  setRecordVar(vars::kSitbDenum, name);
  setRecordVar(vars::kSitbNbUpd, nb);
}

// Any sub other than "D" starts a title row.
void initDerived(const std::string& sub) {
  const bool title = sub != "D";
  setRecordVar("DRDB_TIP", Value::text(title ? " " : "D"));
  setRecordVar("DRDB_FID", Value::text("N"));
  setRecordVar("DRDB_PRIM", Value::text(std::string(kCols, '0')));
  setRecordVar("X_MAN", Value::text(""));
  ValueVector c, tp, lg, lz, pr, tr, acol;
  for (int n = 1; n <= kCols; ++n) {
    // 160 characters for a title, 200 for a formula: the same widths DRDB_C has after loadDerived.
    c.push_back(Value::text(std::string(title ? 160 : 200, ' ')));
    tp.push_back(Value::text(" "));
    lg.push_back(Value::number(0, 2, 0));
    lz.push_back(Value::number(0, 1, 0));
    pr.push_back(Value::text(std::string(20, ' ')));
    tr.push_back(Value::text(" "));
    // No column is in use yet; initColumns finds the real ones once the situation and row codes
    // are validated.
    acol.push_back(Value::array({Value::logical(false), Value::text("")}));
  }
  setRecordVar("DRDB_C", Value::array(std::move(c)));
  setRecordVar("DRDB_TP", Value::array(std::move(tp)));
  setRecordVar("DRDB_LG", Value::array(std::move(lg)));
  setRecordVar("DRDB_LZ", Value::array(std::move(lz)));
  setRecordVar("DRDB_PR", Value::array(std::move(pr)));
  setRecordVar("DRDB_TR", Value::array(std::move(tr)));
  setRecordVar("DRDB_ACOL", Value::array(std::move(acol)));
  for (int line = 1; line <= 4; ++line) {
    setRecordVar("DRDB_" + std::to_string(line) + "TITLU", Value::text(std::string(50, ' ')));
    setRecordVar("DRDB_" + std::to_string(line) + "ATRT", Value::text("  "));
  }
  setRecordVar(vars::kSitbDenum, Value::text(std::string(60, ' ')));
  // Inside a situation's screen the row belongs to that situation.
  if (inSituationScreen()) {
    setRecordVar("DRDB_CODS", Value::text(recordText(vars::kSitbCod)));
    AreaKeeper keep;
    Value name, nb;
    tables::tableLookup(*tables::findTableDef("sitb"), Value::text(recordText(vars::kSitbCod)), &name, &nb);
    setRecordVar(vars::kSitbDenum, name);
    setRecordVar(vars::kSitbNbUpd, nb);
  }
}

// Turns the edited variables back into the stored layout. DRDB_C and DRDB_TR change shape here, so
// they must go through loadDerived before they can be edited again.
void storeDerived() {
  std::string titlu, atrt;
  for (int line = 1; line <= 4; ++line) {
    titlu += padded(textVar("DRDB_" + std::to_string(line) + "TITLU"), 50);
    atrt += padded(textVar("DRDB_" + std::to_string(line) + "ATRT"), 2);
  }
  setRecordVar("DRDB_TITLU", Value::text(titlu));
  setRecordVar("DRDB_ATRT", Value::text(atrt));
  if (isTitleRow()) {
    for (int n = 1; n <= kCols; ++n) {
      std::string t = textAt("DRDB_C", n);
      std::string k = padded(textAt("DRDB_TP", n), 1);
      // A column without a title is stored wholly blank with zero width, even if a kind, width or
      // period was typed for it.
      bool unused = trimRight(t).empty();
      setRecordElement("DRDB_C", n,
                       Value::text(titleCell(t, unused ? ' ' : k[0], unused ? 0 : numAt("DRDB_LG", n),
                                             unused ? 0 : numAt("DRDB_LZ", n), unused ? "" : textAt("DRDB_PR", n))));
    }
    // A title row has no result types, so the field gets 15 blanks.
    setRecordVar("DRDB_TR", Value::text(std::string(kCols, ' ')));
  } else {
    std::string types;
    // An empty type becomes one blank; otherwise the types of later columns would move one place
    // to the left.
    for (int n = 1; n <= kCols; ++n) types += padded(textAt("DRDB_TR", n), 1);
    setRecordVar("DRDB_TR", Value::text(types));
  }
}

// The loaded structure of this situation no longer matches its rows.
void forgetStructure() {
  // B_SITSTR is emptied only when it holds the situation of the row just written, trailing blanks
  // ignored. Another situation's structure stays loaded.
  Value s = recordVar(vars::kBSitstr);
  if (!s.isArray() || s.arr()->empty()) return;
  const Value& code = (*s.arr())[kSitCode - 1];
  if (code.isText() && trimRight(code.str()) == trimRight(textVar("DRDB_CODS")))
    rt::xpr::assignVariable(vars::kBSitstr, Value::array());
}

// Two cases stop a deletion: a title row followed by a data row, and a row that rndb refers to.
// drdb must stand on the row to be deleted.
bool deleteRefused() {
  const std::string cods = textVar("DRDB_CODS"), codr = textVar("DRDB_CODR");
  if (isTitleRow()) {
    dbf::Table* t = openTable("drdb");
    if (t) {
      AreaKeeper keep;
      startup::areas().select("drdb");
      std::uint32_t rec = t->recNo();
      // In key order the row right after a title is its first data row, if it has one, so one step
      // is enough to find out.
      t->skip(1);
      bool sub = !t->eof() && t->fieldText("CODS") == cods && t->fieldText("TIP") == "D";
      t->goTo(rec);
      if (sub) {
        ui::showMessage(ui::kLevelError, "Rind titlu cu rinduri de date subordonate. STERGERE ABANDONATA !",
                        Value::number(0));
        return true;
      }
    }
  }
  // When rndb cannot be opened this test is skipped and the deletion is not refused on its
  // account.
  if (openTable("rndb")) {
    AreaKeeper keep;
    dbf::Table* rndb = openTable("rndb");
    std::uint32_t rec = rndb->recNo();
    bool used = tables::lookupKey("rndb", cods + codr);
    rndb->goTo(rec);
    if (used) {
      ui::showMessage(ui::kLevelError, "Rind de definitie referit din situatia extrasa !", Value::number(0));
      return true;
    }
  }
  return false;
}

}  // namespace

void rowHooks(tables::TableHooks* h) {
  // Names the working variables and field holders that this form uses.
  h->extraVars = {"DRDB_1TITLU", "DRDB_2TITLU", "DRDB_3TITLU", "DRDB_4TITLU", "DRDB_1ATRT", "DRDB_2ATRT", "DRDB_3ATRT",
                  "DRDB_4ATRT",  "DRDB_TP",     "DRDB_LG",     "DRDB_LZ",     "DRDB_PR",    "DRDB_ACOL",  "DRDB_CODR0",
                  "SITB_DENUM",  "GETN_CODS",   "GETN_CODR",   "GETN_FID",    "GETN_C",     "GETN_TR",    "GETN_TP",
                  "GETN_LG",     "GETN_LZ",     "GETN_PR",     "X_MAN"};
  h->gets = rowForm;
  h->afterInit = initDerived;
  h->afterRead = [] {
    // X_MAN is bound to the form's last field, so it is set on reading as initDerived sets it for
    // a new row.
    setRecordVar("X_MAN", Value::text(""));
    loadDerived();
  };
  h->beforeWrite = storeDerived;
  h->afterWrite = forgetStructure;
  h->read = readRowForm;
  h->refuseDelete = deleteRefused;
}

// Makes the row functions callable from scripts, whose arguments count from 1.
void RegisterRows() {
  rt::xpr::registerFunction("COPY_DRDB", [](rt::xpr::Args& a) {
    copyRows(a[1].isText() ? a[1].str() : "", a[2].isText() ? a[2].str() : "");
    return Value();
  });
  rt::xpr::registerFunction("GETACTCOL", [](rt::xpr::Args& a) {
    // Without a text first argument, the situation and row codes come from the current drdb
    // record.
    std::string fid;
    Value r = a[1].isText() ? activeColumns(a[1].str(), a[2].isText() ? a[2].str() : "", &fid)
                            : activeColumns(aliasField("drdb", "CODS"), aliasField("drdb", "CODR"), &fid);
    // The identical-formulas flag goes back through the third argument, when it is passed by
    // reference.
    if (a.isByRef(3)) a.assign(3, Value::text(fid));
    return r;
  });
  rt::xpr::registerFunction(
      "RND_SUBORD", [](rt::xpr::Args& a) { return Value::number(subordinateRow(a[1].isText() ? a[1].str() : "")); });
  rt::xpr::registerFunction("VALCODR", [](rt::xpr::Args&) { return Value::logical(validRowCode()); });
  rt::xpr::registerFunction("HAS_TITLE", [](rt::xpr::Args&) {
    // Works on the codes in the form's variables, not on those of the current drdb record.
    return Value::logical(governingTitle(recordText("DRDB_CODS"), recordText("DRDB_CODR"), nullptr, nullptr));
  });
}

}  // namespace app
