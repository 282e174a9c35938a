// The registry's services of the data-file engine (module SALSLIB): the
// names of the files from the catalogue, the pictures of a field, the keyed
// lookup VF_SAL, the cross-file read IMPI of compiled formulas and the small
// helpers the other modules share.
#include <cmath>

#include "datafiles/datafiles.hpp"
#include "datafiles/datafiles_int.hpp"
#include "datafiles/salsop.hpp"
#include "definitions/fieldexpr.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/dictrec.hpp"
#include "tables/tablemod.hpp"
#include "ui/ymes.hpp"

namespace vars = rt::xpr::vars;

namespace datafiles {

using namespace tables::kit;
using rt::xpr::Args;
namespace dbf = rt::dbf;
using definitions::kDfCode;
using definitions::kDfName;
using definitions::kDfSingular;
using namespace definitions;  // FieldDefSlot

// ===================================================================== field rows
const Value& fdSlot(const Value& row, int slot) {
  // Slots count from 1, so slot 1 reads element 0 of the array. A row that is not an array, a slot
  // below 1 or one past the end gives the shared nil, which lets the typed readers below work on
  // short rows without checks of their own.
  static const Value nil;
  if (!row.isArray() || slot < 1 || static_cast<size_t>(slot) > row.arr()->size()) return nil;
  return (*row.arr())[static_cast<size_t>(slot - 1)];
}
std::string fdText(const Value& row, int slot) {
  const Value& v = fdSlot(row, slot);
  return v.isText() ? v.str() : std::string();
}
int fdNum(const Value& row, int slot) {
  const Value& v = fdSlot(row, slot);
  // A missing or non-numeric slot reads as 0, so callers cannot tell it from a stored zero.
  return v.isNumber() ? rt::xpr::toInt(v.num()) : 0;
}
bool fdOpen(const Value& row) {
  const Value& v = fdSlot(row, kFdOpen);
  return v.isLogical() && v.logical();
}
std::string fdCode(const Value& row) { return rt::xpr::trimRight(fdText(row, kFdCode)); }
char fdType(const Value& row) {
  // A row without a type gives a blank, which sends the switches on the type to their default
  // branch.
  std::string t = fdText(row, kFdType);
  return t.empty() ? ' ' : t[0];
}
char markAt(const std::string& marks, int position) {
  // Positions count from 1; outside the string the mark reads as blank, the same as an unset one.
  if (position < 1 || static_cast<size_t>(position) > marks.size()) return ' ';
  return marks[static_cast<size_t>(position - 1)];
}

// ===================================================================== current file
int currentArea() {
  // The current file is held as an area number in a runtime variable; 0 stands for no file, also
  // when the variable is missing or not a number.
  auto v = rt::xpr::findVariable(vars::kXFil);
  return v && v->isNumber() ? rt::xpr::toInt(v->num()) : 0;
}
dbf::Table* currentTable() {
  // Zero must not reach table(): crossFileRead uses table(0) to get its caller's table, so passing
  // it here would name a table that is not the current file.
  const int a = currentArea();
  return a > 0 ? startup::areas().table(a) : nullptr;
}
bool selectCurrentArea() {
  const int a = currentArea();
  // The select is tried only after a table is known to be open in that area.
  return a > 0 && startup::areas().table(a) && startup::areas().select(a);
}

namespace {

std::string entryText(int element) {
  // The entry is looked up on each call, so the result follows the data file selected at that
  // moment. A missing or non-text element gives an empty string.
  Value e = definitions::dataFileEntry(definitions::currentDataFile());
  const Value& v = fdSlot(e, element);
  return v.isText() ? rt::xpr::trimRight(v.str()) : std::string();
}

// Whether a list still describes the table: the column of every field where
// the list says, and the width and decimals of the character and number
// columns as defined.
bool listMatches(const Value& list, dbf::Table& t) {
  for (const Value& row : *list.arr()) {
    const std::string code = fdCode(row);
    // Rows without a code name no column and cannot contradict the table.
    if (code.empty()) continue;
    const int pos = t.fieldPos(definitions::fieldColumn(code));
    // A column absent from the table has position 0 and still matches when the list also records
    // 0; any other difference means fields were added, removed or moved.
    if (pos != fdNum(row, kFdColumn)) return false;
    if (pos == 0) continue;
    const char type = fdType(row);
    const dbf::FieldInfo& f = t.field(pos);
    // Only these types take their width from the definition; memo and date columns are matched by
    // position alone.
    if ((type == 'C' || type == 'T' || type == 'F' || type == 'N') && f.len != fdNum(row, kFdWidth)) return false;
    if (type == 'N' && f.dec != fdNum(row, kFdDecimals)) return false;
  }
  return true;
}

}  // namespace

std::string singularName() { return entryText(kDfSingular); }
std::string fileName() { return entryText(kDfName); }

Value currentFields() {
  Value list = definitions::fieldList();
  dbf::Table* t = currentTable();
  // The list is kept between calls and may describe an earlier structure of the file. On a
  // mismatch it is reset and fetched again, because the value already in hand is the old list.
  // With no table open there is nothing to compare and the list is returned as it is.
  if (t && !listMatches(list, *t)) {
    definitions::resetFieldList(false);
    list = definitions::fieldList();
  }
  return list;
}

// ===================================================================== record variables
Value emptyValue(const Value& row) {
  // Clamped at 0, since a negative width cast to size_t would ask for an enormous string.
  const int width = std::max(0, fdNum(row, kFdWidth));
  switch (fdType(row)) {
    case 'C':
    case 'T':
    case 'F':
      return Value::text(std::string(static_cast<size_t>(width), ' '));
    case 'M':
      return Value::text("");
    case 'N':
      // The zero carries the field's width and decimals, so it is formatted like a stored value.
      return Value::number(0, width, fdNum(row, kFdDecimals));
    case 'D':
      return Value::date(rt::xpr::kEmptyDate);
    default:
      return {};
  }
}

Value fieldVar(const std::string& code) {
  // An undeclared variable reads as nil instead of raising an error.
  auto c = rt::xpr::findVariable(rt::xpr::trimRight(code));
  return c ? *c : Value();
}
void setFieldVar(const std::string& code, Value v) { rt::xpr::assignVariable(rt::xpr::trimRight(code), std::move(v)); }

void declareFieldVars(rt::xpr::PrivateScope& scope) {
  // The list goes through currentFields, so the variables follow the table's present structure.
  // They live in the caller's scope, which must stay alive as long as fieldVar and setFieldVar are
  // to reach them.
  Value list = currentFields();
  for (const Value& row : *list.arr())
    if (!fdCode(row).empty()) scope.declare(fdCode(row));
  scope.declare("SAL_NB_UPD", Value::number(0));
}

bool fitValue(const Value& row, Value* v) {
  // The value is checked against the type the field is stored as and then shaped to the field's
  // size. On a type mismatch the result is false and the value is left untouched.
  const char type = fdType(row);
  // Memo and character values count as the same type, because both are text.
  auto asText = [](char c) { return c == 'M' ? 'C' : c; };
  const std::string storage = definitions::storageType(std::string(1, type), "");
  if (asText(v->typeLetter()) != asText(storage.empty() ? ' ' : storage[0])) return false;
  const int width = std::max(0, fdNum(row, kFdWidth));
  if (type == 'N') {
    // Rounding goes away from zero at the half: with 0 decimals, 2.5 becomes 3 and -2.5 becomes
    // -3.
    const int dec = fdNum(row, kFdDecimals);
    *v = Value::number(rt::xpr::roundHalfAway(v->num(), dec), width, dec);
  } else if (type == 'C' || type == 'T') {
    std::string s = v->str();
    // Pads or cuts to the exact width: with width 5, "AB" gets three blanks and "ABCDEFG" becomes
    // "ABCDE". Types F and M are not resized here.
    s.resize(static_cast<size_t>(width), ' ');
    *v = Value::text(std::move(s));
  }
  return true;
}

// ===================================================================== texts
std::string centred(const std::string& s, int width) {
  // Text that fills or exceeds the width is returned whole, never cut.
  if (static_cast<int>(s.size()) >= width) return s;
  const int pad = width - static_cast<int>(s.size());
  // An odd blank goes to the right: "ABC" in width 8 has 5 blanks to share, 2 before and 3 after.
  return std::string(static_cast<size_t>(pad / 2), ' ') + s + std::string(static_cast<size_t>(pad - pad / 2), ' ');
}
std::string lowerCode(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // accented characters can have where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ===================================================================== messages
void errorMessage(const std::string& text) { ui::showMessage(ui::kLevelError, text, Value::number(0)); }
void warningMessage(const std::string& text) { ui::showMessage(ui::kLevelWarning, text, Value::number(0)); }
bool commitAll() { return startup::commitAreas(); }

// ===================================================================== filters of tfl rows
bool rowFilterHolds(const std::string& filc, const std::string& filv) {
  const std::string c = rt::xpr::trimRight(filc), v = rt::xpr::trimBoth(filv);
  // A row with no column or no value sets no condition, so it holds for every record.
  if (c.empty() || v.empty()) return true;
  AreaKeeper keep;
  if (!selectCurrentArea()) return false;
  try {
    // The value is put into the expression as source text, so a character constant must bring its
    // own quotes. The comparison runs with the data file's area selected, which is why
    // selectCurrentArea comes first.
    Value r = rt::xpr::evaluateText(definitions::fieldColumn(c) + " = " + v);
    return r.isLogical() && r.logical();
  } catch (const rt::xpr::Error&) {
    // A condition that cannot be evaluated counts as not met, so a faulty definition hides the row
    // instead of stopping the program.
    return false;
  }
}

// ===================================================================== keyed lookups
namespace {

// The key of index order 1 of the current record, "" when none.
bool currentKeyOf(dbf::Table& t, std::string* key) { return t.orderCount() >= 1 && t.currentKey(1, key).ok(); }

[[noreturn]] void indexesBroken(const std::string& userName) {
  // Y_END is relied on not to come back, as noreturn promises; findByKey has no path for
  // continuing after it.
  startup::Y_END(1, Value::text("Indecsii fisierului " + userName + " distrusi !"));
}

std::string keyText(const Value& key) {
  // The text must have the form in which the index stores its keys: text unchanged, dates in their
  // sortable form, numbers as strOf writes them. Other types, nil included, give an empty key.
  if (key.isText()) return key.str();
  if (key.isDate()) return rt::xpr::dateToSortable(key.julian());
  if (key.isNumber()) return rt::xpr::strOf(key, 0, 0, false, false);
  return {};
}

// Positions the table on the record of key in order 1: the current record
// when it already holds the key, else a seek. true when found.
bool findByKey(dbf::Table& t, const std::string& k, const std::string& userName) {
  std::string cur;
  // The shortcut asks for an exact match on a live record, while the seek below accepts a key that
  // merely begins with k.
  if (!t.eof() && !t.deleted() && currentKeyOf(t, &cur) && cur == k) return true;
  // The order in use is put back before returning, so the caller's browse keeps its sequence
  // although the search ran in order 1.
  const int order = t.order();
  t.setOrder(1);
  t.seek(k, rt::xpr::settings().softSeek);
  bool found = t.found();
  if (found) {
    std::string got;
    (void)t.currentKey(1, &got);
    // A partial key is accepted: "12" matches a record whose key is "1234". If the seek reports
    // success but the record's key does not begin with k, or the record is deleted, index and data
    // disagree.
    if (got.rfind(k, 0) != 0 || t.deleted()) {
      // Without soft seek that disagreement ends the program as a damaged index; with soft seek it
      // only counts as not found.
      if (!rt::xpr::settings().softSeek) indexesBroken(userName);
      found = false;
    }
  }
  t.setOrder(order);
  return found;
}

std::string nameOfRecord(const std::string& code, dbf::Table& t) {
  // The second part brings its own blank, so a record with only the first part filled gets no
  // trailing one.
  auto joined = [&](const char* a, const char* b) {
    std::string n = rt::xpr::trimRight(t.fieldText(a));
    const std::string second = rt::xpr::trimRight(t.fieldText(b));
    if (!second.empty()) n += " " + second;
    return n;
  };
  // Only these two codes have a name built from their record; the others give an empty string.
  if (code == "P_") return joined("SP_031", "SP_032");
  if (code == "N_") return joined("SN_051", "SN_052");
  return {};
}

std::string existenceText(bool found) {
  const std::string sg = singularName();
  // Romanian adjectives agree in gender, and a final 'e' or 'a' is taken as feminine: "Factura"
  // with file name "Facturi" gives "Factura INEXISTENTA in Facturi !". The singular comes trimmed
  // from entryText, so back() is its last letter and not padding.
  const bool feminine = !sg.empty() && (sg.back() == 'e' || sg.back() == 'a');
  return sg + (found ? " EXISTENT" : " INEXISTENT") + (feminine ? "A" : "") + " in " + fileName() + " !";
}

}  // namespace

bool lookupData(const std::string& codeIn, const Value& key, Value* name, Value* nbUpd, Value* msg) {
  const std::string code = rt::xpr::upperAscii(rt::xpr::trimRight(codeIn));
  AreaKeeper keepArea;
  definitions::DataFileKeeper keepFile;
  const int n = definitions::findDataFile(code);
  // The early returns leave name, nbUpd and msg as the caller passed them.
  if (n == 0 || definitions::selectDataFile(n) == 0) return false;
  dbf::Table* t = currentTable();
  if (!t || t->orderCount() < 1) return false;
  // Remembered so that a failed hard seek can undo its move.
  const std::uint32_t before = t->recNo();
  bool found = false;
  try {
    // The search runs in the file's first index order; a runtime error during it is turned into
    // not found.
    found = findByKey(*t, keyText(key), startup::slotInfo(currentArea()).user);
  } catch (const rt::xpr::Error&) {
    found = false;
  }
  // Under soft seek a miss also fills the outputs, from the record where the seek stopped. Callers
  // must therefore go by the returned flag and not by a non-empty name.
  if (found || rt::xpr::settings().softSeek) {
    const int pos = t->fieldPos("NB_UPD");
    // A table without an NB_UPD column reports 0.
    if (nbUpd) *nbUpd = Value::number(pos > 0 ? t->getNumber(pos) : 0);
    if (name) *name = Value::text(nameOfRecord(code, *t));
  } else {
    if (nbUpd) *nbUpd = Value::number(0);
    if (name) *name = Value::text("");
    // Only this branch moves back; after a hit the function itself leaves the table on the record
    // found, so its other fields can be read.
    t->goTo(before);
  }
  // The text is written for a hit and a miss alike, provided msg holds a non-empty array.
  if (msg && msg->isArray() && !msg->arr()->empty()) (*msg->arr())[kLookupText - 1] = Value::text(existenceText(found));
  return found;
}

namespace {

// ===================================================================== pictures
std::string repeat(char c, int n) { return std::string(static_cast<size_t>(std::max(0, n)), c); }

}  // namespace

int rubricCodeLength(const std::string& rubric) {
  // The dictionary is opened here when no screen has it open: the length
  // decides how a field is checked, not only how it looks.
  AreaKeeper keep;
  // The array passed to Y_USEALIAS goes on to Y_CLOSEALIAS, so the two calls belong together. The
  // early return comes before anything needs closing.
  Value save = Value::array();
  if (!startup::Y_USEALIAS({"dict"}, save.arr(), "R")) return 0;
  std::string r = rubric;
  // The rubric is padded or cut to exactly 12 characters before the lookup.
  r.resize(12, ' ');
  const bool found = tables::dictLookup(r, nullptr, nullptr);
  dbf::Table* d = openTable("dict");
  // The length is read from the record dictLookup has just found, so nothing may move the
  // dictionary in between. A missing rubric or column gives 0, which fieldPicture takes as no code
  // mask.
  const int pos = d && found ? d->fieldPos("LUNG") : 0;
  const int length = pos > 0 ? static_cast<int>(d->getNumber(pos)) : 0;
  startup::Y_CLOSEALIAS({}, save.arr());
  return length;
}

std::string fieldPicture(const Value& row, const std::string& mode, int w) {
  const int width = fdNum(row, kFdWidth), dec = fdNum(row, kFdDecimals);
  // A field wider than the w places on screen scrolls inside them: width 40 with w 20 gives "@S20
  // " before the mask. For text fields the scrolling matters in mode "3" and for code lists;
  // otherwise the mask is cut to w.
  const std::string scroll = width > w ? "@S" + std::to_string(w) + " " : "";
  switch (fdType(row)) {
    case 'C':
      return mode == "3" ? scroll + repeat('!', width) : repeat('!', w);
    case 'T':
    case 'F': {
      const std::string xs = width > w ? "@xS" + std::to_string(w) + " " : "@x ";
      if (fdText(row, kFdCheckKind) == "D") {
        const int lung = rubricCodeLength(fdText(row, kFdCheckName));
        if (lung > 0) {
          int k = 0;
          // A field checked against the dictionary may hold a list of codes with separators. With
          // code length 3, width 12 gives 12 / 4 = 3 codes; width 11, which has no room for the
          // last separator, gives (11 + 1) / 4 = 3 as well. Other widths fit no whole list and
          // fall through to the plain mask.
          if (width % (lung + 1) == 0) k = width / (lung + 1);
          else if ((width + 1) % (lung + 1) == 0) k = (width + 1) / (lung + 1);
          if (k > 0) {
            std::string p = xs;
            // Each code is followed by a comma, the last included, so both widths in the example
            // give "XXX,XXX,XXX,".
            for (int i = 0; i < k; ++i) p += repeat('X', lung) + ",";
            return p;
          }
        }
      }
      return mode == "3" ? xs + repeat('X', width) : "@x " + repeat('X', w);
    }
    case 'N': {
      // The decimal point takes one place of the width: width 8 with 2 decimals gives "99999.99".
      std::string p = dec > 0 ? repeat('9', width - dec - 1) + "." + repeat('9', dec) : repeat('9', width);
      if (mode == "3" && width > w) p = "@S" + std::to_string(w) + " " + p;
      // In these modes a narrow number is widened to the column with leading digits: "99.99" with
      // w 8 becomes "99999.99".
      if ((mode == "2" || mode == "5") && width < w) p = repeat('9', w - width) + p;
      return p;
    }
    case 'D':
      return "@D";
    default:
      return "";
  }
}

// ===================================================================== IMPI
namespace {

// Whether this file is the source of the export being walked (no search).
bool exportSource(const std::string& code) { return isExportSource(code); }

}  // namespace

Value crossFileRead(const std::string& codeIn, const std::string& keyExpr, const std::string& column) {
  const std::string code = rt::xpr::upperAscii(rt::xpr::trimRight(codeIn));
  AreaKeeper keepArea;
  // The caller's table is taken before another data file is selected. Its record and order are
  // noted because the formula may read from the very table it runs on, where the search would move
  // the caller's position.
  dbf::Table* caller = startup::areas().table(0);
  const std::uint32_t callerRec = caller ? caller->recNo() : 0;
  const int callerOrder = caller ? caller->order() : 0;
  definitions::DataFileKeeper keepFile;
  Value answer;
  try {
    const int n = definitions::findDataFile(code);
    if (n == 0 || definitions::selectDataFile(n) == 0) return {};
    dbf::Table* t = currentTable();
    if (!t) return {};
    const int col = t->fieldPos(column);
    if (col <= 0) return {};
    // While this file is being exported its current record is the one wanted, so the key is
    // neither evaluated nor searched.
    if (exportSource(code)) return dbf::readFieldValue(*t, col);
    if (t->orderCount() < 1) return {};
    const std::string k = keyText(rt::xpr::evaluateText(keyExpr));
    const std::uint32_t before = t->recNo();
    if (findByKey(*t, k, startup::slotInfo(currentArea()).user)) {
      answer = dbf::readFieldValue(*t, col);
    } else {
      // One past the last record gives the column's blank value, so a formula receives an empty
      // value of the right type instead of nil. The table then returns to where it stood.
      t->goTo(t->recCount() + 1);
      answer = dbf::readFieldValue(*t, col);
      t->goTo(before);
    }
  } catch (const rt::xpr::Error&) {
    // An error in the key expression or the read makes the answer nil, and control still reaches
    // the restore below.
    answer = {};
  }
  if (caller) {
    // The order is set first and the record last, so the caller ends on its own record whatever
    // the search did. The returns inside the try skip this, as they come before any search.
    caller->setOrder(callerOrder);
    caller->goTo(callerRec);
  }
  return answer;
}

// ===================================================================== names
namespace {

// Arguments of another type count as empty text, so the registered functions below need no type
// checks.
std::string argText(Args& a, int n) { return a[n].isText() ? a[n].str() : std::string(); }

}  // namespace

// A catalogue without USER_SG gives empty singular names.
bool dataFileNames(const Value& filter) {
  AreaKeeper keep;
  Value save = Value::array();
  if (!startup::Y_USEALIAS({"file"}, save.arr(), "R")) return false;
  dbf::Table* t = openTable("file");
  // Without an application code in the runtime variable the string is empty, and only catalogue
  // rows with a blank OPEN are accepted below.
  const std::string appl = [] {
    auto c = rt::xpr::findVariable(vars::kYApplcode);
    return c && c->isText() ? c->str() : std::string();
  }();
  Value entries = definitions::dataFileEntries();
  if (t) {
    const int userSg = t->fieldPos("USER_SG");
    for (t->goTop(); !t->eof(); t->skip(1)) {
      const std::string alias = rt::xpr::trimBoth(t->fieldText("ALIAS"));
      const std::string open = rt::xpr::trimBoth(t->fieldText("OPEN"));
      // Data files are the rows with a two-character alias. OPEN limits a row to the applications
      // whose code occurs in it; blank means open to each of them.
      if (alias.size() != 2 || !(open.empty() || (!appl.empty() && open.find(appl) != std::string::npos))) continue;
      // The search does not stop at the first match, so entries sharing a code all receive the
      // names.
      for (Value& e : *entries.arr()) {
        const std::string code = rt::xpr::trimRight(fdText(e, kDfCode));
        if (code.empty() || rt::xpr::upperAscii(code) != rt::xpr::upperAscii(alias)) continue;
        if (filter.isBlock()) {
          // The block sees the entry before its names are filled in and must return logical true;
          // any other result leaves the entry unchanged.
          Value ok = rt::xpr::evalBlock(filter, std::vector<Value>{e});
          if (!ok.isLogical() || !ok.logical()) continue;
        }
        // Short entries are lengthened first, so that the name elements exist before they are
        // assigned.
        if (e.arr()->size() < 3) e.arr()->resize(3);
        (*e.arr())[kDfName - 1] = Value::text(rt::xpr::trimRight(t->fieldText("USER")));
        (*e.arr())[kDfSingular - 1] =
            Value::text(userSg > 0 ? rt::xpr::trimRight(std::string(t->getString(userSg))) : std::string());
      }
    }
  }
  startup::Y_CLOSEALIAS({}, save.arr());
  return true;
}

namespace {

Value fnGetNameXFis(Args& a) { return Value::logical(dataFileNames(a[1])); }

Value fnGetXFisObj(Args& a) {
  const std::string code = argText(a, 1);
  const int element = a[2].isNumber() ? rt::xpr::toInt(a[2].num()) : 0;
  const Value entries = definitions::dataFileEntries();
  for (const Value& e : *entries.arr()) {
    // The code is compared as a prefix and the first match wins; an empty code therefore matches
    // the first entry.
    if (fdText(e, kDfCode).rfind(code, 0) != 0) continue;
    const Value& v = fdSlot(e, element);
    return Value::text(v.isText() ? rt::xpr::trimRight(v.str()) : std::string());
  }
  return Value::text("");
}

Value fnPicture(Args& a) {
  // Without a third argument the visible width equals the field's width, so the picture does not
  // scroll.
  const int w = a[3].isNumber() ? rt::xpr::toInt(a[3].num()) : fdNum(a[1], kFdWidth);
  return Value::text(fieldPicture(a[1], argText(a, 2), w));
}

Value fnVfSal(Args& a) {
  // Results are collected locally and handed back only for arguments passed by reference. Both
  // stay nil when lookupData stops before searching.
  Value name, nb, msg = a[5];
  bool found = lookupData(argText(a, 1), a[2], &name, &nb, &msg);
  if (a.isByRef(3)) a.assign(3, name);
  if (a.isByRef(4)) a.assign(4, nb);
  return Value::logical(found);
}

Value fnBcbFldPos(Args& a) {
  const std::string col = definitions::fieldColumn(rt::xpr::trimRight(argText(a, 1)));
  // The position is looked up each time the block runs, in the area selected then, so the block
  // survives a change in the column order.
  return rt::xpr::compileBlock("{|| FIELDGET(FIELDPOS(\"" + col + "\")) }");
}

Value fnGatrib(Args& a) {
  const std::string key = argText(a, 2);
  // An item given as plain text is itself the value of "CAMP"; for other keys it has no attributes
  // and the default in the third argument is returned.
  if (a[1].isText()) return key == "CAMP" ? a[1] : a[3];
  // An attribute item is an array of {key, value} pairs.
  if (a[1].isArray())
    for (const Value& pair : *a[1].arr())
      if (pair.isArray() && pair.arr()->size() >= kAttributePairSize && (*pair.arr())[kAttrKey - 1].isText() &&
          (*pair.arr())[kAttrKey - 1].str() == key)
        return (*pair.arr())[kAttrValue - 1];
  return a[3];
}

Value fnIsFld(Args& a) { return Value::logical(mentionsName(argText(a, 1), argText(a, 2))); }

Value fnImpi(Args& a) { return crossFileRead(argText(a, 1), argText(a, 2), argText(a, 3)); }

Value fnStrLine(Args& a) {
  std::string text = argText(a, 1);
  // Splits off one line per call: "A;B;C" returns "A" and leaves "B;C" in the variable. Without a
  // separator the whole text is returned and the variable is emptied, so a loop can run until it
  // is empty.
  const size_t at = text.find(';');
  std::string first = at == std::string::npos ? text : text.substr(0, at);
  if (a.isByRef(1)) a.assign(1, Value::text(at == std::string::npos ? std::string() : text.substr(at + 1)));
  return Value::text(first);
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"SAL_GETNAMEXFIS", fnGetNameXFis}, {"GET_XFISOBJ", fnGetXFisObj}, {"SAL_PICTURE", fnPicture}, {"VF_SAL", fnVfSal},
    {"BCB_FLDPOS", fnBcbFldPos},        {"GATRIB", fnGatrib},          {"ISFLD", fnIsFld},         {"IMPI", fnImpi},
    {"X_STRLINE", fnStrLine},
};

}  // namespace

bool mentionsName(const std::string& name, const std::string& text) {
  auto identChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  if (name.empty()) return false;
  // Looks for the name as a whole identifier, case-sensitively. For "SP_03" in "SP_031 + SP_03"
  // the first hit is refused because '1' follows, and the second is accepted. The search resumes
  // one character on, so overlapping hits are also tried.
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const bool before = at > 0 && identChar(text[at - 1]);
    const size_t end = at + name.size();
    const bool after = end < text.size() && identChar(text[end]);
    if (!before && !after) return true;
  }
  return false;
}

void RegisterSalsLib() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace datafiles
