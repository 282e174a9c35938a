// The pick list of a data file (module SALSLIB, HLP_SAL): a file window over
// the file's table with the columns of one of its help windows (tfl ORD "2",
// TIPF "H") or of an attribute list given by the caller; the value chosen is
// typed into the field that asked for it. F10 offers the file's record
// windows for viewing the record under the cursor.
#include "datafiles/datafiles_int.hpp"
#include "datafiles/salsfn.hpp"
#include "definitions/defrec.hpp"
#include "definitions/fieldexpr.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/transform.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/xparam.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/tablemod.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace vars = rt::xpr::vars;

namespace datafiles {

using namespace tables::kit;
using namespace definitions;
using rt::xpr::Args;
namespace dbf = rt::dbf;
namespace key = rt::term::key;

namespace {

// A pick-list definition (hlp_salC): {otype, title, keyE, ncol, fld_list}.
enum HelpEl : int { kHType = 1, kHTitle, kHKey, kHCol, kHList, kHelpSize = 5 };

// Brings loose arguments into the five-slot form that isDefinition accepts. A list that is no
// array becomes an empty array, so later code can walk slot five without testing it, and a blank
// title or key becomes NIL, so an isText test is enough to see whether one was given.
Value helpDefinition(const Value& type, const Value& list, const Value& title, const Value& keyE, const Value& ncol) {
  // Three kinds are told apart by case: "F" carries finished columns, "A" an attribute list still
  // to be turned into columns, and "a" a built-in list. Whatever else is passed counts as "A".
  std::string t =
      type.isText() && type.str().size() == 1 && (type.str() == "F" || type.str() == "a") ? type.str() : "A";
  auto textOrNil = [](const Value& v) { return v.isText() && !rt::xpr::trimBoth(v.str()).empty() ? v : Value(); };
  return Value::array({Value::text(t), textOrNil(title), textOrNil(keyE),
                       Value::number(ncol.isNumber() && ncol.num() != 0 ? ncol.num() : 0),
                       list.isArray() ? list : Value::array()});
}

// Separates a full definition from a bare attribute list, which is an array too: five slots, text
// in the first and an array in the fifth. pickColumns relies on this to decide how to read its
// argument.
bool isDefinition(const Value& v) {
  return v.isArray() && v.arr()->size() == kHelpSize && fdSlot(v, kHType).isText() && fdSlot(v, kHList).isArray();
}

// READ_TFL_HLPF: the help window NR (or the first one) of the current file.
Value helpWindowOf(const Value& nr) {
  dbf::Table* tfl = openTable("tfl");
  // Without an index the search by file code cannot work, so the answer is NIL, just as when no
  // window fits.
  if (!tfl || tfl->orderCount() < 1) return {};
  // The record and order of tfl are noted here and put back on both ways out below, so a caller in
  // the middle of reading tfl keeps its place.
  const std::uint32_t at = tfl->recNo();
  const int order = tfl->order();
  tfl->setOrder(1);
  // For file P_ the prefix is "P_2". Order 1 is taken to keep the rows of one file and ORD
  // together, which lets the loop stop at the first row that differs.
  const std::string prefix = currentFileCode() + "2";
  Value out;
  tfl->seek(prefix, true);
  for (; !tfl->eof(); tfl->skip(1)) {
    if (tfl->fieldText("FIS") + tfl->fieldText("ORD") != prefix) break;
    if (tfl->deleted() || !definitions::userMayUse(tfl->fieldText("GRUT_DA"), tfl->fieldText("GRUT_NU"))) continue;
    const std::string tipf = tfl->fieldText("TIPF");
    // A window asked for by number is taken whatever its TIPF, so those marked with a small "h"
    // can be reached that way; with no number given, the first one with a capital "H" is used.
    const bool match = nr.isText() ? tfl->fieldText("NR") == nr.str() : (!tipf.empty() && tipf[0] == 'H');
    if (!match) continue;
    const std::string title = rt::xpr::trimRight(tfl->fieldText("DENUM"));
    const std::string keyE = rt::xpr::trimRight(tfl->fieldText("OPER1"));
    // The NFLUT column may be absent from the table; 0 then means that the definition names no
    // starting column.
    const int p = tfl->fieldPos("NFLUT");
    const int nflut = p > 0 ? static_cast<int>(tfl->getNumber(p)) : 0;
    // The last value needed from the row is copied before the cursor moves, since fieldText reads
    // whatever record tfl stands on.
    const std::string thisNr = tfl->fieldText("NR");
    tfl->setOrder(order);
    tfl->goTo(at);
    ValueVector cols;
    std::string ff, fv;
    buildColumns(thisNr, &cols, false, &ff, &fv);
    out = helpDefinition(Value::text("F"), Value::array(std::move(cols)), Value::text(title), Value::text(keyE),
                         Value::number(nflut));
    return out;
  }
  // No window matched. The NIL returned sends pickColumns on to the built-in lists.
  tfl->setOrder(order);
  tfl->goTo(at);
  return out;
}

// GATRIB on an attribute item (a field code, or {key, value} pairs).
Value attribute(const Value& item, const std::string& key, const Value& dflt) {
  // A bare text item is a field code and nothing more: "N2051" answers "N2051" for CAMP and the
  // default for CHEIE, NINDEX and the rest. In an array of pairs the first pair with the key wins.
  if (item.isText()) return key == "CAMP" ? item : dflt;
  if (item.isArray())
    for (const Value& pair : *item.arr())
      if (pair.isArray() && pair.arr()->size() >= 2 && fdSlot(pair, 1).isText() && fdSlot(pair, 1).str() == key)
        return fdSlot(pair, 2);
  return dflt;
}

// The columns of an attribute list; *keyColumn the column whose value is returned.
ValueVector attributeColumns(const Value& items, int* keyColumn, int* current) {
  ValueVector cols;
  // The field definitions come from the file now selected, so the list's file must be selected
  // before this is called.
  Value list = currentFields();
  for (const Value& item : *items.arr()) {
    Value camp = attribute(item, "CAMP", {});
    // Items without a field code, or with a code the file does not define, are passed over. Column
    // numbers therefore count the columns kept, not the items given.
    if (!camp.isText()) continue;
    std::string code = rt::xpr::upperAscii(rt::xpr::trimRight(camp.str()));
    const Value* row = nullptr;
    for (const Value& r : *list.arr())
      if (fdCode(r) == code) row = &r;
    if (!row) continue;
    const char type = fdType(*row);
    const std::string heading0 = fdText(*row, kFdBrowseTitle);
    // The heading is centred over the wider of its own text and the field, so a long heading is
    // not cut by a narrow field.
    const std::string heading = centred(heading0, std::max(static_cast<int>(heading0.size()), fdNum(*row, kFdWidth)));
    // The start values suit code-like text and are replaced by type below. A date keeps this
    // predicate and changes only its key help.
    std::string pred = "{|v,t| Y_FCAR(v,t)}", f1 = "{|c| Y_HCODE(c)}";
    // In these blocks v is the column's value and t the text sought. The $ operator asks whether t
    // occurs within v, so names are found by a fragment in either case.
    if (type == 'T') pred = "{|v,t| UPPER(t) $ UPPER(v)}", f1 = "{|c| Y_HNAME(c)}";
    if (type == 'N') pred = "{|v,t| Y_FNUM(v,t)}", f1 = "{|c| Y_HNUM(c)}";
    if (type == 'D') f1 = "{|c| Y_HDATE(c)}";
    // Each attribute is checked for its type before use; a value of the wrong type is treated as
    // not given instead of reaching the column.
    Value flags = attribute(item, "ATRIB", Value::text(""));
    Value filter = attribute(item, "FILTRU", Value::text(""));
    Value order = attribute(item, "NINDEX", {});
    cols.push_back(entry::newFColumn(
        Value::text(heading),
        rt::xpr::compileBlock("{|| FIELDGET(FIELDPOS(\"" + definitions::fieldColumn(code) + "\")) }"), Value::text(""),
        flags.isText() ? flags : Value::text(""), rt::xpr::compileBlock(pred),
        filter.isText() ? filter : Value::text(""), order.isNumber() ? order : Value(), rt::xpr::compileBlock(f1), {}));
    Value isKey = attribute(item, "CHEIE", Value::logical(false));
    // The size taken after the push is the 1-based number of the new column. The first item marked
    // CHEIE keeps the role, because keyColumn is no longer 0 afterwards.
    if (*keyColumn == 0 && isKey.isLogical() && isKey.logical()) *keyColumn = static_cast<int>(cols.size());
    Value active = attribute(item, "COLACT", Value::logical(false));
    // There is no such guard here: if several items are marked COLACT, the last one becomes the
    // current column.
    if (active.isLogical() && active.logical()) *current = static_cast<int>(cols.size());
  }
  return cols;
}

// ---- The built-in pick lists of the files the system knows by code, for a
// file that defines no help window of its own.
struct BuiltIn {
  ValueVector cols;
  int keyColumn = 0;      // the column whose value is returned
  int current = 0;        // the column made current, 0 the default
  std::string getReturn;  // T_: the value depends on the GET that asked
};

// The pointer leads into the list's own array and is good only while that array lives unchanged.
// Null means the file does not define the field.
const Value* fieldDefOf(const Value& list, const std::string& code) {
  for (const Value& r : *list.arr())
    if (fdCode(r) == code) return &r;
  return nullptr;
}

// A field that is not defined gives an empty heading, which the P_ list uses to tell whether there
// is a second part to join.
std::string headingOf(const Value& list, const std::string& code) {
  const Value* r = fieldDefOf(list, code);
  return r ? rt::xpr::trimBoth(fdText(*r, kFdBrowseTitle)) : std::string();
}

// Works both ways: a short text is filled with blanks and a long one is cut to the width. A
// negative width gives an empty text.
std::string padTo(std::string s, int width) {
  s.resize(static_cast<size_t>(std::max(0, width)), ' ');
  return s;
}

// The expression is source text compiled once, when the column is built; the resulting block takes
// its value from whatever record is current when it runs. A NIL order marks a column with no index
// of its own.
Value plainColumn(const std::string& heading, const std::string& expr, const Value& order, const char* pred,
                  const char* f1, const std::string& filter = std::string(), const std::string& picture = "") {
  return entry::newFColumn(Value::text(heading), rt::xpr::compileBlock("{|| " + expr + "}"), Value::text(picture),
                           Value::text(""), rt::xpr::compileBlock(pred), Value::text(filter), order,
                           rt::xpr::compileBlock(f1), {});
}

// These are sources of code blocks, not functions. plainColumn compiles them for each column, so
// the functions they name must be known to the expression compiler.
constexpr const char* kBegins = "{|v,t| Y_FCAR(v,t)}";
constexpr const char* kContains = "{|v,t| Y_FNAME(v,t)}";
constexpr const char* kNumber = "{|v,t| Y_FNUM(v,t)}";
constexpr const char* kCodeHelp = "{|c| Y_HCODE(c)}";
constexpr const char* kNameHelp = "{|c| Y_HNAME(c)}";
constexpr const char* kNumberHelp = "{|c| Y_HNUM(c)}";

// A code column and a name column joining the name's continuation when the
// table has it, the name narrowed so that both fit in 76 characters.
bool codeAndName(dbf::Table& t, const std::string& codeCol, const std::string& codeHeading, const std::string& nameCol,
                 const std::string& moreCol, const std::string& nameHeading, BuiltIn* out) {
  // Both columns are checked before anything is pushed, so a false result leaves the output
  // untouched.
  if (t.fieldPos(codeCol) <= 0 || t.fieldPos(nameCol) <= 0) return false;
  const int codeWidth = std::max(t.field(t.fieldPos(codeCol)).len, static_cast<int>(codeHeading.size()));
  std::string name = "RTRIM(" + nameCol + ")";
  int nameWidth = t.field(t.fieldPos(nameCol)).len;
  if (t.fieldPos(moreCol) > 0) {
    // The continuation is joined with one blank only when it is filled in, which avoids a trailing
    // blank on short names. The extra 1 in the width below is for that blank.
    name += "+IF(EMPTY(" + moreCol + "),'',' '+RTRIM(" + moreCol + "))";
    nameWidth += 1 + t.field(t.fieldPos(moreCol)).len;
  }
  // With a code 8 wide the name may take 76 - 3 - 8 = 65 characters; a name of 40 with a
  // continuation of 40 would need 81 and is cut to 65.
  nameWidth = std::min(nameWidth, 76 - 3 - codeWidth);
  out->cols.push_back(plainColumn(centred(codeHeading, codeWidth), codeCol, Value::number(1), kBegins, kCodeHelp));
  // Trimming makes the joined name vary in length from row to row, so PADR brings it back to one
  // fixed width. The column has no order and is searched by content.
  out->cols.push_back(plainColumn(padTo(nameHeading, nameWidth), "PADR(" + name + "," + std::to_string(nameWidth) + ")",
                                  {}, kContains, kNameHelp));
  out->keyColumn = 1;
  return true;
}

std::string lowerFirst(std::string s) {
  // The cast matters for accented letters: tolower is undefined for negative values, which a plain
  // char may hold. An empty text is returned as it is.
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// The index order of the current table whose key begins with the column.
Value orderOf(const Value& list, const std::string& code) {
  // The order number comes from the field's definition. Zero, or a field that is not defined,
  // gives NIL, so the column counts as not indexed.
  const Value* r = fieldDefOf(list, code);
  const int n = r ? fdNum(*r, kFdIndexOrder) : 0;
  return n > 0 ? Value::number(n) : Value();
}

bool builtInTaxList(dbf::Table& t, const Value& list, const std::string& caller, BuiltIn* out);

// Builds from the current table, which must be that of the file named by code. False means that
// there is no list to show, either because the code is not known here or because its required
// columns are lacking.
bool builtInList(const std::string& code, const std::string& caller, BuiltIn* out) {
  dbf::Table* t = currentTable();
  if (!t) return false;
  Value list = currentFields();
  if (code == "L_") {
    if (t->fieldPos("SL_00") <= 0 || t->fieldPos("SL_01") <= 0) return false;
    // The lower limits 8 and 13 are the lengths of the two headings, "Perioada" and "Nume
    // perioada", so neither is cut over a narrow column.
    const int w0 = std::max(8, t->field(t->fieldPos("SL_00")).len);
    const int w1 = std::max(13, t->field(t->fieldPos("SL_01")).len);
    out->cols.push_back(plainColumn(centred("Perioada", w0), "SL_00", Value::number(1), kBegins, kCodeHelp));
    out->cols.push_back(plainColumn(padTo("Nume perioada", w1), "SL_01", {}, kContains, kNameHelp));
    // These two are optional and need both a field definition and a table column, whose name is
    // the code with an S in front: L_08 is read from SL_08. They come after the first two columns,
    // so the key column stays 1.
    for (const char* more : {"L_08", "L_081"})
      if (fieldDefOf(list, more) && t->fieldPos(std::string("S") + more) > 0) {
        const std::string h = headingOf(list, more);
        const int w = std::max(static_cast<int>(h.size()), t->field(t->fieldPos(std::string("S") + more)).len);
        out->cols.push_back(
            plainColumn(centred(h, w), std::string("S") + more, orderOf(list, more), kBegins, kCodeHelp));
      }
    out->keyColumn = 1;
    return true;
  }
  if (code == "P_") {
    if (!fieldDefOf(list, "P_03")) return false;
    std::string name = headingOf(list, "P_031");
    // The second heading is joined in lower case: "Nume" and "Prenume" would give "Nume prenume".
    // An empty second heading adds nothing, not even the blank.
    if (const std::string more = headingOf(list, "P_032"); !more.empty()) name += " " + lowerFirst(more);
    return codeAndName(*t, "SP_03", headingOf(list, "P_03"), "SP_031", "SP_032", name, out);
  }
  if (code == "N_") return codeAndName(*t, "SN_05", headingOf(list, "N_05"), "SN_051", "SN_052", "Denumire", out);
  if (code == "N1") return codeAndName(*t, "SN105", headingOf(list, "N105"), "SN1051", "SN1052", "Denumire", out);
  if (code == "G_") {
    // SG_12 is the value returned, so there is no list without it; SG_02 and SG_121 are added only
    // where the table has them.
    if (t->fieldPos("SG_12") <= 0) return false;
    if (t->fieldPos("SG_02") > 0)
      out->cols.push_back(plainColumn(
          centred(headingOf(list, "G_02"),
                  std::max(t->field(t->fieldPos("SG_02")).len, static_cast<int>(headingOf(list, "G_02").size()))),
          "SG_02", Value::number(2), kBegins, kCodeHelp));
    out->cols.push_back(plainColumn(
        centred(headingOf(list, "G_12"),
                std::max(t->field(t->fieldPos("SG_12")).len, static_cast<int>(headingOf(list, "G_12").size()))),
        "SG_12", Value::number(1), kBegins, kCodeHelp));
    // Taken right after SG_12 is pushed and before SG_121 follows: it is 2 when SG_02 comes first
    // and 1 when it does not.
    out->keyColumn = static_cast<int>(out->cols.size());
    if (t->fieldPos("SG_121") > 0)
      out->cols.push_back(plainColumn(padTo(headingOf(list, "G_121"), t->field(t->fieldPos("SG_121")).len), "SG_121",
                                      {}, kContains, kNameHelp));
    return true;
  }
  if (code == "T_") return builtInTaxList(*t, list, caller, out);
  return false;
}

// The row of the T_ list last chosen: the next list opens on it.
int& lastTaxRow() {
  // Kept for the whole run of the program. typeChosen stores the row and pickWindow reads it; the
  // first T_ list opens on row 4, as the other lists do.
  static int row = 4;
  return row;
}

// The list of file T_: its columns filtered by the calling record, the
// value typed chosen by the GET that asked (tTypedValue).
bool builtInTaxList(dbf::Table& t, const Value& list, const std::string& caller, BuiltIn* out) {
  // The text of the first index's key expression, in upper case. It decides below which of the
  // columns marked inKeyOnly are shown.
  Value keyV = rt::xpr::evaluateText("INDEXKEY(1)");
  const std::string key1 = keyV.isText() ? rt::xpr::upperAscii(keyV.str()) : std::string();
  auto callerValue = [&](const char* suffix) {
    // The name is made of the calling file's code and the suffix: caller "P_" with "03" reads
    // P_03. Text loses its trailing blanks, other types are shown as text, and a missing value
    // gives an empty filter.
    Value v = fieldVar(caller + suffix);
    if (v.isText()) return rt::xpr::trimRight(v.str());
    return v.isNil() ? std::string() : rt::xpr::trimBoth(rt::xpr::displayValue(v));
  };
  const struct {
    const char* code;
    bool inKeyOnly;
    const char* filterFrom;  // the calling record's field giving the initial filter
  } columns[] = {{"T_03", true, "03"},      {"T_04", true, "04"},     {"T_05", false, "05"},
                 {"T_053", false, nullptr}, {"T_050", true, nullptr}, {"T_07X", true, nullptr},
                 {"T_07Y", true, nullptr},  {"T_08", true, nullptr},  {"T_11", false, "E1"},
                 {"T_12", false, "E2"},     {"T_13", false, "E3"},    {"T_14", false, nullptr},
                 {"T_A3", false, nullptr},  {"T_B1", true, nullptr}};
  for (const auto& c : columns) {
    const Value* def = fieldDefOf(list, c.code);
    const std::string col = definitions::fieldColumn(c.code);
    // A column has to pass three tests: the file defines the field, fdOpen accepts it, and the
    // table really has the column.
    if (!def || !fdOpen(*def) || t.fieldPos(col) <= 0) continue;
    // A column marked inKeyOnly is left out when the first index's key does not name it, so the
    // shape of this list follows the index in use.
    if (c.inKeyOnly && !mentionsName(col, key1)) continue;
    const char type = fdType(*def);
    const std::string h = headingOf(list, c.code);
    const Value order = orderOf(list, c.code);
    std::string filter = c.filterFrom ? callerValue(c.filterFrom) : std::string();
    if (type == 'D') {
      // DTOS gives yyyymmdd, so 15 March 2024 goes from "20240315" to "2024.03.15". As text in
      // this order a date can be matched from its beginning, year first; the form is 10 characters
      // long, hence the least width below.
      const std::string e =
          "LEFT(DTOS(" + col + "),4)+'.'+SUBSTR(DTOS(" + col + "),5,2)+'.'+RIGHT(DTOS(" + col + "),2)";
      out->cols.push_back(plainColumn(centred(h, std::max(10, static_cast<int>(h.size()))), e, order, kBegins,
                                      "{|c| Y_HDATE(c)}", filter, "@X"));
    } else if (type == 'N') {
      // This column opens with a fixed condition instead of a value from the calling record, so
      // the list starts with the positive amounts.
      if (std::string(c.code) == "T_A3") filter = ">0";
      const std::string pic = fieldPicture(*def, "2", fdNum(*def, kFdWidth));
      out->cols.push_back(plainColumn(centred(h, std::max(fdNum(*def, kFdWidth), static_cast<int>(h.size()))), col,
                                      order, kNumber, kNumberHelp, filter, pic));
    } else {
      // An indexed text column is matched from its beginning, with the help for codes; one without
      // an index is matched by content, with the help for names.
      out->cols.push_back(plainColumn(centred(h, std::max(fdNum(*def, kFdWidth), static_cast<int>(h.size()))), col,
                                      order, order.isNil() ? kContains : kBegins, order.isNil() ? kNameHelp : kCodeHelp,
                                      filter));
    }
  }
  if (out->cols.empty()) return false;
  // The third column is made current, or the last one when fewer passed the tests.
  out->current = std::min(3, static_cast<int>(out->cols.size()));
  // A non-empty mark makes typeChosen ask taxTypedValue for the value instead of using a key
  // expression or key column, and makes pickWindow open on the remembered row.
  out->getReturn = "T";
  return true;
}

// The value the T_ list types, by the ending of the asking GET's variable:
// NIL (and a beep) when that GET takes nothing from this list.
Value taxTypedValue() {
  // Without an active GET there is nothing to judge by, and the result is NIL. The values below
  // are read from the current record of the T_ table, so this must run while that table is still
  // selected.
  entry::GetObject* g = entry::asGet(entry::activeGet());
  if (!g) return {};
  const std::string var = rt::xpr::upperAscii(rt::xpr::trimRight(g->name));
  // The length is compared first, because a name shorter than the ending would make the
  // subtraction wrap around.
  auto ends = [&](const char* tail) {
    const std::string t = tail;
    return var.size() >= t.size() && var.compare(var.size() - t.size(), t.size(), t) == 0;
  };
  auto column = [](const char* name) {
    return rt::xpr::evaluateText(std::string("FIELDGET(FIELDPOS('") + name + "'))");
  };
  if (ends("050")) return column("ST_050");
  // Turns the date into day, month and two-digit year: "20240315" becomes "15/03/24".
  if (ends("07X"))
    return rt::xpr::evaluateText("SUBSTR(DTOS(ST_08),7,2)+'/'+SUBSTR(DTOS(ST_08),5,2)+'/'+SUBSTR(DTOS(ST_08),3,2)");
  if (ends("E4")) return column("ST_14");
  if (ends("A0")) {
    const Value* def = fieldDefOf(currentFields(), "T_B1");
    if (!def || !fdOpen(*def)) return {};
    // The amount is formatted with the asking GET's own picture, so the text typed has the form
    // that field displays.
    return Value::text(rt::xpr::transform(column("ST_B1"), g->picture));
  }
  return {};
}

bool onFirstColumns(const std::string& code) {
  auto list = std::make_shared<ValueVector>();
  // The default goes into the list before the section is read, so the parameter has a value even
  // where the section does not mention it.
  list->push_back(Value::array({Value::text("HLP_2COL"), Value::text("P_,N_,")}));
  if (!startup::readParamSection("YVRM2", list)) startup::Y_END(1, Value::text("Citire din Parametri nereusita !"));
  std::string codes = "P_,N_,";
  for (const Value& pair : *list)
    if (fdSlot(pair, 1).isText() && rt::xpr::trimBoth(fdSlot(pair, 1).str()) == "HLP_2COL" && fdSlot(pair, 2).isText())
      codes = fdSlot(pair, 2).str();
  // A plain text search in the list of codes: "P_" is found in "P_,N_,", and pickList then starts
  // on column 2 instead of 1.
  return codes.find(code) != std::string::npos;
}

}  // namespace

// SAL_X_F10: the record windows for viewing the row under the cursor.
void pickF10(const Value& w) {
  dbf::Table* t = currentTable();
  // With no record under the cursor there is nothing to view, so the key only beeps.
  if (!t || t->eof()) {
    ui::beepKey();
    return;
  }
  ValueVector lines;
  dbf::Table* tfl = openTable("tfl");
  if (!tfl || tfl->orderCount() < 1) return;
  const std::uint32_t at = tfl->recNo();
  const int order = tfl->order();
  tfl->setOrder(1);
  const std::string prefix = currentFileCode() + "3";
  // The windows are gathered first and the menu is built afterwards, so tfl is already back on its
  // own record and order when a menu line runs.
  std::vector<std::pair<std::string, std::string>> windows;
  tfl->seek(prefix, true);
  for (; !tfl->eof(); tfl->skip(1)) {
    if (tfl->fieldText("FIS") + tfl->fieldText("ORD") != prefix) break;
    const std::string denum = rt::xpr::trimRight(tfl->fieldText("DENUM"));
    // Left out are deleted rows, rows without a name, names starting with "<" and windows whose
    // TIPF has no "V".
    if (tfl->deleted() || denum.empty() || denum[0] == '<' || tfl->fieldText("TIPF").find('V') == std::string::npos)
      continue;
    if (!definitions::userMayUse(tfl->fieldText("GRUT_DA"), tfl->fieldText("GRUT_NU"))) continue;
    // Applied while the list's record is still current, so the menu can differ from one record to
    // the next.
    if (!rowFilterHolds(tfl->fieldText("FILC"), tfl->fieldText("FILV"))) continue;
    windows.push_back({tfl->fieldText("NR"), denum});
  }
  tfl->setOrder(order);
  tfl->goTo(at);
  for (const auto& window : windows) {
    const std::string& nr = window.first;
    const std::string& denum = window.second;
    // The number and name are copied into the action, while the window is held weakly, so a menu
    // line does not keep a closed list alive.
    lines.push_back(ui::newPCmd(Value::text(nr + " " + denum),
                                nativeFn([nr, denum, weak = ui::WeakRecord(w)](std::span<const Value>) {
                                  const Value w = weak.get();
                                  dbf::Table* tt = currentTable();
                                  // The record number is noted before the view opens, because the
                                  // view may move the table; the browse is then put back on that
                                  // record.
                                  const std::uint32_t rec = tt ? tt->recNo() : 0;
                                  salView(nr, denum);
                                  if (tt) entry::yfRefrPos(w, rec, entry::Mode::kSelect);
                                  return Value::logical(true);
                                }),
                                {}, {}));
  }
  std::string user = startup::slotInfo(currentArea()).user;
  for (char& c : user) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  runPullDown(4, {}, Value::number(72), "Operatii/" + user, "*", lines, "Enter      - Revenire cu selectie");
}

namespace {}  // namespace

namespace {
// Set while a help-window menu opens a list: it is seeded from the value
// under the cursor whatever key opened it.
bool& seedAlways() {
  // Raised by helpMenuOf around its call of pickList and lowered right after. While it is up,
  // seedValue does not look at the last key.
  static bool on = false;
  return on;
}

// The value under the cursor of the window left with F1, which positions the
// list; a browse column's value is read with the calling file current.
Value seedValue() {
  Value start;
  Value active = ui::activeWindow();
  const int last = active.isArray() ? rt::xpr::toInt(ui::elNum(active, ui::kWLastKey)) : 0;
  // Any other key leaves the seed NIL, and the list opens without being positioned on a value.
  if (last == key::kF1 || last == 1004 || seedAlways()) {
    if (entry::isFileWindow(active)) {
      // The column number is 1-based and checked against the column array before use, so a browse
      // with no current column gives no seed.
      const int n = rt::xpr::toInt(ui::elNum(ui::el(active, ui::kWParams), entry::kPColumn));
      Value cols = ui::el(active, ui::kWData);
      if (cols.isArray() && n >= 1 && n <= static_cast<int>(cols.arr()->size())) try {
          // An error while reading the column is swallowed on purpose: the seed is only a
          // convenience, and the list can open without it.
          start = rt::xpr::evalBlock(fdSlot((*cols.arr())[static_cast<size_t>(n - 1)], entry::kCValue));
        } catch (const rt::xpr::Error&) {
        }
    } else if (Value g = entry::activeGet(); entry::asGet(g)) {
      start = entry::asGet(g)->varGet();
    }
  }
  return start;
}

// Puts the list's file on the record the seed finds (a soft seek), or, with
// no group given yet, at the top of the groups' own order.
void positionList(dbf::Table* t, const std::string& code, const Value& start) {
  // NIL and text made of blanks count as empty. A number does not, so a zero is still looked up.
  const bool empty = start.isNil() || (start.isText() && rt::xpr::trimBoth(start.str()).empty());
  // T_ is not positioned by value: its seeds are the column filters that builtInTaxList takes from
  // the calling record.
  if (!empty && code != "T_") {
    // Soft seek is a program-wide setting, so it is saved and put back around the lookup. With it
    // on, a value that has no match lands on the next higher key instead of at the end of the
    // file.
    const bool soft = rt::xpr::settings().softSeek;
    rt::xpr::settings().softSeek = true;
    // Trailing blanks are dropped so that a partly filled field is sought by what was typed and
    // not by its padding.
    lookupData(code, start.isText() ? Value::text(rt::xpr::trimRight(start.str())) : start, nullptr, nullptr, nullptr);
    rt::xpr::settings().softSeek = soft;
  } else if (empty && code == "G_") {
    if (const Value o = orderOf(currentFields(), "G_02"); o.isNumber()) {
      // The order is changed only to find its first record. Setting the old order again does not
      // move the record pointer, so the list opens on that record in its usual order.
      const int was = t->order();
      t->setOrder(rt::xpr::toInt(o.num()));
      t->goTop();
      t->setOrder(was);
    }
  }
}

// What a pick list shows: its help definition, its columns, the column whose
// value is returned (or the key expression) and the column made current.
struct PickColumns {
  Value def;
  ValueVector cols;
  BuiltIn builtIn;
  int keyColumn = 0;
  int current = 0;
  std::string keyE;
};

// False when the file has no list to show.
bool pickColumns(const std::string& code, const std::string& caller, const Value& definition, PickColumns* out) {
  Value& def = out->def;
  // A bare array is wrapped as an attribute list, and a full definition is used as it is unless
  // its type is "a". The rest goes to tfl: a text is taken as the window's number, and NIL or an
  // "a" definition asks for the file's first help window.
  if (definition.isArray() && !isDefinition(definition)) def = helpDefinition(Value::text("A"), definition, {}, {}, {});
  else if (isDefinition(definition) && fdText(definition, kHType) != "a") def = definition;
  else def = helpWindowOf(definition.isText() ? definition : Value());
  ValueVector& cols = out->cols;
  if (!isDefinition(def)) {
    // No definition: the list the system knows for this file, if any.
    if (!builtInList(code, caller, &out->builtIn)) return false;
    // The built-in columns bring their own key and current column. The wrapper of type "a" has
    // neither title nor key expression, so the steps below find those slots empty.
    cols = out->builtIn.cols;
    out->keyColumn = out->builtIn.keyColumn;
    out->current = out->builtIn.current;
    def = helpDefinition(Value::text("a"), Value::array(cols), {}, {}, {});
  } else if (fdText(def, kHType) == "A") {
    cols = attributeColumns(fdSlot(def, kHList), &out->keyColumn, &out->current);
  } else {
    cols = *fdSlot(def, kHList).arr();
  }
  if (cols.empty()) return false;
  out->keyE = fdSlot(def, kHKey).isText() ? fdSlot(def, kHKey).str() : std::string();
  // With neither a key expression nor a marked column, the first column on order 1 supplies the
  // value: orders NIL, 1, 2 give column 2. If there is none, the number stays 0 and typeChosen
  // returns false.
  if (out->keyE.empty() && out->keyColumn == 0)
    for (size_t i = 0; i < cols.size(); ++i) {
      const Value& c = cols[i];
      if (fdSlot(c, entry::kCOrder).isNumber() && fdSlot(c, entry::kCOrder).num() == 1) {
        out->keyColumn = static_cast<int>(i + 1);
        break;
      }
    }
  // A column number in the definition overrides the one chosen by COLACT or by the built-in list.
  const int ncol = fdNum(def, kHCol);
  if (ncol > 0) out->current = ncol;
  return true;
}

// The rows of the list's window: as asked, or the most a small screen allows.
void pickRows(const Value& topIn, const Value& bottomIn, int* top, int* bottom) {
  // With maxRow 24 and no rows given the window runs from 5 to 19. Small screens override even
  // rows that were asked for: maxRow 18 gives 2 to 16, and maxRow 14 gives 1 to 13.
  auto& con = rt::term::console();
  *top = topIn.isNumber() ? rt::xpr::toInt(topIn.num()) : 5;
  *bottom = bottomIn.isNumber() ? rt::xpr::toInt(bottomIn.num()) : con.maxRow() - 5;
  // The narrower limit has to be tested first, since a screen below 16 is also below 20.
  if (con.maxRow() < 16) {
    *top = 1;
    *bottom = con.maxRow() - 1;
  } else if (con.maxRow() < 20) {
    *top = 2;
    *bottom = con.maxRow() - 2;
  }
}

// The list's browse (X_WFILE) with its Enter, Esc and F10 keys.
Value pickWindow(const std::string& code, int top, const Value& left, int bottom, const std::string& title,
                 const PickColumns& pc, int startColumn) {
  // A current column chosen by pickColumns comes before the general starting column. The row is 4,
  // except for T_, which reopens on the row last chosen.
  Value w =
      entry::newFileWindow(Value::text("O"), Value::number(top), left.isNumber() ? left : Value(),
                           Value::number(bottom), {}, Value::text(title), Value::text("HELP"), Value::array(pc.cols),
                           Value::array({Value::text(lowerCode(code)),
                                         Value::number(pc.current > 0 ? pc.current : startColumn),
                                         Value::number(pc.builtIn.getReturn.empty() ? 4 : lastTaxRow()),
                                         {}}));
  // Published so that SAL_X_F10 can find the window by name. pickList declares the variable in its
  // own scope beforehand, which keeps an outer list's window from being overwritten.
  rt::xpr::assignVariable(vars::kXWfile, w);
  // The handlers sit in the window's own key table, so they hold the window weakly; a strong
  // reference would close a circle and keep it from being freed.
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEnter), Value::text("Enter      - Revenire cu selectie"),
                               nativeFn([weak = ui::WeakRecord(w)](std::span<const Value>) {
                                 const Value w = weak.get();
                                 // The browse is settled before the list ends, because typeChosen
                                 // reads the value from the table's current record.
                                 entry::yfStabilize(w, entry::Mode::kSelect);
                                 return Value::logical(true);
                               })));
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(Value::number(key::kEsc), Value::text("Esc        - Revenire fara selectie"),
                               nativeFn([](std::span<const Value>) { return Value::logical(false); })));
  // F10 goes among the function keys and returns NIL, unlike the two exit keys, whose true or
  // false is what pickList tests afterwards.
  ui::setKeyInTable(ui::el(w, ui::kWFuncKeys),
                    ui::newKey(Value::number(key::kF10), Value::text("F10        - Meniu de operatii"),
                               nativeFn([weak = ui::WeakRecord(w)](std::span<const Value>) {
                                 const Value w = weak.get();
                                 pickF10(w);
                                 return Value();
                               })));
  return w;
}

// The chosen record's value typed into the field the list was opened from
// (Ctrl Y, its text, then Enter unless asked not to); false when nothing
// can be returned.
bool typeChosen(const Value& w, const PickColumns& pc, const Value& enter) {
  Value chosen;
  // The sources are tried in a fixed order: the rule of the T_ list, then the definition's key
  // expression, then the key column.
  if (!pc.builtIn.getReturn.empty()) {
    // The row is remembered even when the asking field turns out to take nothing from the list.
    lastTaxRow() = rt::xpr::toInt(ui::elNum(ui::el(w, ui::kWParams), entry::kPRow));
    chosen = taxTypedValue();
    if (chosen.isNil()) {
      ui::beepKey();
      return false;
    }
  } else if (!pc.keyE.empty()) {
    // The key expression is written with field references, which are turned into table column
    // names before it is evaluated on the chosen record.
    chosen = rt::xpr::evaluateText(
        definitions::transformFieldRefs(pc.keyE, definitions::currentFileCodes(),
                                        [](const std::string& ref) { return definitions::fieldColumn(ref); }));
  } else if (pc.keyColumn > 0) {
    // keyColumn is 1-based while the vector counts from 0. The block reads the record the list was
    // left on.
    chosen = rt::xpr::evalBlock(fdSlot(pc.cols[static_cast<size_t>(pc.keyColumn - 1)], entry::kCValue));
  } else {
    return false;
  }
  std::string typed = chosen.isText() ? chosen.str() : rt::xpr::displayValue(chosen);
  // Ctrl Y goes first to clear the field, so no old characters remain behind a shorter value.
  std::vector<int> keys{key::kCtrlY};
  // Going through unsigned char keeps bytes above 127 from becoming negative key codes.
  for (unsigned char c : typed) keys.push_back(c);
  // Only an explicit false holds Enter back; NIL counts as yes. With the confirm setting off Enter
  // is left out too, since a field that is filled is then left by itself and the key would reach
  // the next one.
  if (!(enter.isLogical() && !enter.logical()) && rt::xpr::settings().confirm) keys.push_back(key::kEnter);
  // The keys are queued, not processed here: the field receives them when its own input goes on
  // after the list has returned.
  rt::term::console().stuffKeys(keys);
  return true;
}
}  // namespace

// True means that a record was chosen and its value was queued for the asking field. Esc, an
// unknown file, a file without a list and an error in an expression all give false.
bool pickList(const std::string& codeIn, const Value& topIn, const Value& left, const Value& bottomIn,
              const Value& enter, const Value& definition, bool noSeed) {
  const std::string code = rt::xpr::upperAscii(rt::xpr::trimRight(codeIn));
  // Read before the list's file is selected; afterwards currentFileCode would name that file
  // instead of the one asking.
  const std::string caller = currentFileCode();
  // The seed must be taken here for the same reason: a browse column's block reads the calling
  // table, which stops being current below.
  const Value start = noSeed ? Value() : seedValue();
  // Both keepers stay alive until the function returns, on its early exits as well.
  AreaKeeper keepArea;
  definitions::DataFileKeeper keepFile;
  const int n = definitions::findDataFile(code);
  if (n == 0 || definitions::selectDataFile(n) == 0) return false;
  dbf::Table* t = currentTable();
  if (!t) return false;
  // The record to go back to when the list is left without a choice or an error stops it.
  const std::uint32_t before = t->recNo();
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXWfile);
  auto& con = rt::term::console();
  try {
    currentFields();
    selectCurrentArea();
    if (!noSeed) positionList(t, code, start);
    int top = 0, bottom = 0;
    pickRows(topIn, bottomIn, &top, &bottom);
    std::string title = con.maxRow() < 20 ? std::string() : startup::slotInfo(currentArea()).user;
    const int startColumn = onFirstColumns(code) ? 2 : 1;
    PickColumns pc;
    if (!pickColumns(code, caller, definition, &pc)) return false;
    if (fdSlot(pc.def, kHTitle).isText()) title += " / " + fdSlot(pc.def, kHTitle).str();
    Value w = pickWindow(code, top, left, bottom, title, pc, startColumn);
    Value r = ui::popupWindow(w, {});
    // typeChosen evaluates its expressions on the current table, so the list's area is selected
    // again once the window has closed.
    selectCurrentArea();
    // Enter on an empty list leaves the table at its end and counts as no choice, since there is
    // no record to read a value from.
    if (!(r.isLogical() && r.logical()) || t->eof()) {
      t->goTo(before);
      return false;
    }
    // After a choice the table stays on the chosen record. A caller whose own file this is must
    // put its record back, as showFileList does.
    return typeChosen(w, pc, enter);
  } catch (const rt::xpr::Error&) {
    t->goTo(before);
    return false;
  }
}

// ===================================================================== lookup kinds
namespace {

// Wraps a function without arguments as a block value; whatever the caller of the block passes is
// ignored.
Value callBlock(std::function<Value()> fn) {
  return nativeFn([fn](std::span<const Value>) { return fn(); });
}

std::string lookupAlias(const Value& row) { return rt::xpr::trimRight(fdText(row, kFdCheckName)); }

// A file of the registry named by a lookup alias ("p_  " is P_), or "".
std::string registeredCode(const std::string& alias) {
  // File codes have two characters, so a longer alias such as "sect" gives "" and is left for the
  // hook kinds.
  const std::string code = rt::xpr::upperAscii(alias);
  return code.size() == 2 && definitions::findDataFile(code) > 0 ? code : std::string();
}

// The help windows (tfl ORD "2", TIPF "H" or "h") of file code the user may use.
std::vector<std::pair<std::string, std::string>> helpWindowsOf(const std::string& code) {
  // Reads the windows of the code given, not of the current file. Each pair holds the window's
  // number, which helpWindowOf accepts, and the name shown in the menu.
  std::vector<std::pair<std::string, std::string>> out;
  dbf::Table* tfl = openTable("tfl");
  if (!tfl || tfl->orderCount() < 1) return out;
  const std::uint32_t at = tfl->recNo();
  const int order = tfl->order();
  tfl->setOrder(1);
  const std::string prefix = code + "2";
  tfl->seek(prefix, true);
  for (; !tfl->eof(); tfl->skip(1)) {
    if (tfl->fieldText("FIS") + tfl->fieldText("ORD") != prefix) break;
    const std::string tipf = tfl->fieldText("TIPF");
    if (tfl->deleted() || tipf.empty() || (tipf[0] != 'H' && tipf[0] != 'h')) continue;
    if (!definitions::userMayUse(tfl->fieldText("GRUT_DA"), tfl->fieldText("GRUT_NU"))) continue;
    out.push_back({tfl->fieldText("NR"), rt::xpr::trimRight(tfl->fieldText("DENUM"))});
  }
  tfl->setOrder(order);
  tfl->goTo(at);
  return out;
}

// The pick list of a registered file from a field: the form's at row 5 with
// Enter typed after the value, the browse's at row `top` without it. A list
// of the file being worked on puts its table back where it stood.
bool showFileList(const std::string& code, bool form, int top, const Value& definition) {
  auto& con = rt::term::console();
  // Set only when the list is of the file being worked on. pickList leaves the table on the chosen
  // record, which would otherwise move the form or browse to another row.
  dbf::Table* own = code == currentFileCode() ? currentTable() : nullptr;
  const std::uint32_t at = own ? own->recNo() : 0;
  const bool chosen = pickList(code, Value::number(form ? 5 : top), {}, Value::number(con.maxRow() - 5),
                               Value::logical(form), definition, false);
  if (own) own->goTo(at);
  return chosen;
}

Value fileListBlock(const std::string& code, bool form, int top, const Value& definition) {
  // The arguments are captured by value, because the block runs at a key press, after the function
  // that built it has returned.
  return callBlock([code, form, top, definition] {
    showFileList(code, form, top, definition);
    return Value();
  });
}

// The N2 list shows the attribute's code (sought in order 1 and returned)
// and its name.
Value n2Definition() {
  // With two items this does not pass for a definition, so pickColumns treats it as an attribute
  // list. The first item needs pairs to mark the key and the order; the second is a bare field
  // code.
  return Value::array({Value::array({Value::array({Value::text("CAMP"), Value::text("N205")}),
                                     Value::array({Value::text("CHEIE"), Value::logical(true)}),
                                     Value::array({Value::text("NINDEX"), Value::number(1)})}),
                       Value::text("N2051")});
}

// Ties an alias to the names of two functions that are called by name at run time, so the
// functions can be registered by other modules.
struct HookKind {
  const char* alias;
  const char* help;
  const char* check;
  const char* message;
  // Concerns the F1 list alone: fieldF1 honours it, while lookupCheck runs the check whatever it
  // says.
  bool formOnly;
  int top;
};
constexpr HookKind kHookKinds[] = {
    {"sect", "HLP_SECT", "VF_SECT", "Sectie inexistenta !", false, 5},
    {"gest", "HLP_GEST", "VF_GEST", "Gestiune inexistenta !", true, 5},
    {"loc", "HLP_LOC", "VF_LOC", "Localitate inexistenta !", false, 5},
    {"jud", "HLP_JUD", "VF_JUD", "Judet inexistent !", false, 5},
    {"tari", "HLP_TARI", "VF_TARI", "Tara inexistenta !", false, 5},
    {"clas", "HLP_CLAS", "VF_CLAS", "Cod clasificare inexistent !", false, 4},
    {"cor", "HLP_COR", "VF_COR", "Cod ocupatie inexistenta !", false, 4},
    {"cont", "HLP_CONT", "VF_CONT", "Cont inexistent !", false, 5},
    {"nomm", "HLP_NOMM", "VF_NOMM", "Articol inexistent !", false, 5},
    {"grm", "HLP_GRM", "VF_GRM", "Grupa de articol inexistenta !", false, 5},
    {"icm", "HLP_ICM", "VF_ICM", "Cota T.V.A. inexistenta !", false, 5},
    {"per", "HLP_PER", "VF_PER", "Persoana inexistenta !", true, 5},
};

// The hook kind of a lookup alias; "firm" depends on the field's width.
std::optional<HookKind> hookKind(const Value& row) {
  const std::string alias = lookupAlias(row);
  if (alias == "firm") {
    // A field exactly 15 wide uses the FIRC pair of functions; any other width uses FIRM. That is
    // why "firm" is decided here and has no row in the table.
    if (fdNum(row, kFdWidth) == 15) return HookKind{"firm", "HLP_FIRC", "VF_FIRC", "Firma inexistenta !", false, 5};
    return HookKind{"firm", "HLP_FIRM", "VF_FIRM", "Firma inexistenta !", false, 5};
  }
  for (const HookKind& k : kHookKinds)
    if (alias == k.alias) return k;
  return std::nullopt;
}

// "<singular name> inexistent[a] !" of a registered file.
std::string missingMessage(const std::string& code) {
  // The singular name is read from the selected file, so the file is switched for the length of
  // this call.
  definitions::DataFileKeeper keep;
  definitions::selectDataFile(definitions::findDataFile(code));
  const std::string sg = singularName();
  // The ending decides the gender: "Sectie" gives "Sectie inexistenta !" and "Cont" gives "Cont
  // inexistent !".
  const bool feminine = !sg.empty() && (sg.back() == 'a' || sg.back() == 'e');
  return sg + " inexistent" + (feminine ? "a" : "") + " !";
}

}  // namespace

// SAL_HLPF (browse) and SAL_HLPGN (record form): the F1 of a field by its
// check kind; NIL when it has none.
Value fieldF1(const Value& row, bool form) {
  const std::string kind = fdText(row, kFdCheckKind);
  const char type = fdType(row);
  if (kind == "D" && (type == 'C' || type == 'T' || type == 'F')) {
    const std::string rubric = rt::xpr::trimRight(fdText(row, kFdCheckName));
    const int len = rubricCodeLength(rubric);
    // A text field takes codes when its width equals the rubric's code length, for instance 3 and
    // 3. The test for len above 0 keeps a rubric without a code length from matching a field of
    // width 0.
    const bool codes = type == 'C' || (len > 0 && fdNum(row, kFdWidth) == len);
    return rubricTermsHelp(rubric, form && codes);
  }
  if (kind != "N") return {};
  const std::string alias = lookupAlias(row);
  // A read-only database without the looked-up table: the plain helps.
  if (!form && startup::Y_SETACCESMODE() == "R" && startup::slotOf(alias) <= 0 && registeredCode(alias).empty()) {
    if (type == 'C' || (type == 'T' && fdNum(row, kFdIndexOrder) > 0)) return rt::xpr::compileBlock("{|c| Y_HCODE(c)}");
    if (type == 'T' || type == 'F') return rt::xpr::compileBlock("{|c| Y_HNAME(c)}");
    return {};
  }
  // The aliases n2, t_ and n8 must be tested before registeredCode, which could accept them as
  // ordinary files: n2 needs its own columns, t_ has no list in a browse, and n8 has a separate
  // picker.
  if (alias == "n2") return fileListBlock("N2", form, 5, n2Definition());
  if (alias == "t_") return form ? fileListBlock("T_", true, 5, {}) : Value();
  if (alias == "n8") return callBlock([] { return Value::logical(termPickList({}, {}, {}, {})); });
  if (const std::string code = registeredCode(alias); !code.empty()) return fileListBlock(code, form, 5, {});
  if (std::optional<HookKind> k = hookKind(row)) {
    // In a browse these kinds have no F1 at all, so the answer is NIL and not a block that does
    // nothing.
    if (k->formOnly && !form) return {};
    const std::string help = k->help;
    const int top = k->top;
    return callBlock([help, top, form] {
      // The screen height is read when the key is pressed, not when the block is built, so the
      // window fits the screen in use at that moment.
      auto& con = rt::term::console();
      return rt::xpr::callFunctionOr(
          help, std::vector<Value>{Value::number(top), {}, Value::number(con.maxRow() - 5), Value::logical(form)},
          Value());
    });
  }
  return {};
}

// VF_SAL_N8: a scan of table n8 for an article whose SN8B1 begins with the
// value (n8 has no order on it). The table stays on the article found,
// except when n8 is the file being worked on.
bool n8Exists(const Value& v) {
  // An empty value passes, and so does a missing n8 table: the check refuses only what it was able
  // to look for.
  if (!v.isText() || rt::xpr::trimBoth(v.str()).empty()) return true;
  dbf::Table* n8 = startup::areas().byAlias("n8");
  if (!n8) return true;
  // Trailing blanks must go before the comparison; otherwise the padding of the field would have
  // to match as well.
  const std::string want = rt::xpr::trimRight(v.str());
  const std::uint32_t at = n8->recNo();
  bool found = false;
  const int col = n8->fieldPos("SN8B1");
  // The compare is by prefix: "AB" accepts an article "AB12". If the column is missing, nothing is
  // found and the value is refused.
  if (col > 0)
    for (n8->goTop(); !n8->eof(); n8->skip(1))
      if (!n8->deleted() && std::string(n8->getString(col)).rfind(want, 0) == 0) {
        found = true;
        break;
      }
  if (!found || currentFileCode() == "N8") n8->goTo(at);
  selectCurrentArea();
  const std::string name = definitions::findDataFile("N8") > 0 ? missingMessage("N8") : "Articol inexistent !";
  // refuse runs only when nothing was found, and its result then becomes the result of the check.
  return found || refuse(name);
}

// SAL_VALN: the check of a lookup field in the record form; NIL when none.
Value lookupCheck(const Value& row, const std::string& var) {
  if (fdText(row, kFdCheckKind) != "N") return {};
  const std::string alias = lookupAlias(row);
  auto blank = [](const Value& v) { return v.isText() && rt::xpr::trimBoth(v.str()).empty(); };
  // These two get a pick list but no check, so a value outside the list is accepted.
  if (alias == "n2" || alias == "t_") return {};
  if (alias == "n8") return callBlock([var] { return Value::logical(n8Exists(fieldVar(var))); });
  if (const std::string code = registeredCode(alias); !code.empty())
    return callBlock([code, var, blank] {
      const Value v = fieldVar(var);
      // A blank field is valid here; this check does not make the field compulsory. The test
      // covers text only, so a number is looked up even when it is zero.
      if (blank(v)) return Value::logical(true);
      // lookupData moves the table it searches. When that is the table of the record being edited,
      // its position is saved and put back, or the form would go on with another record.
      dbf::Table* own = code == currentFileCode() ? currentTable() : nullptr;
      const std::uint32_t at = own ? own->recNo() : 0;
      const bool found = lookupData(code, v, nullptr, nullptr, nullptr);
      if (own) own->goTo(at);
      // The message is built only on failure, since making it means selecting the other file.
      return Value::logical(found || refuse(missingMessage(code)));
    });
  if (std::optional<HookKind> k = hookKind(row)) {
    const std::string check = k->check, message = k->message;
    return callBlock([check, message, var] {
      Value ok = rt::xpr::callFunctionOr(check, std::vector<Value>{fieldVar(var)}, Value::logical(true));
      // Only a logical false refuses the value. NIL or any other type passes, and so does the
      // default of true given for the call above.
      return Value::logical(!(ok.isLogical() && !ok.logical()) || refuse(message));
    });
  }
  return {};
}

// SAL_HLPFME: the menu of the help windows of file code when it has more
// than one; Enter opens the chosen list seeded from the value under the
// cursor. NIL when there is no choice to make.
Value helpMenuOf(const std::string& code, bool form) {
  // The windows are counted while the key is being set up, so a file with a single window gets no
  // menu. The block reads them again when it runs and beeps if fewer than two are left.
  if (code.empty() || definitions::findDataFile(code) == 0 || helpWindowsCount(code) < 2) return {};
  return callBlock([code, form] {
    std::vector<std::pair<std::string, std::string>> windows;
    {
      // The inner braces end the keeper before the menu opens, so the menu's actions start from
      // the calling file.
      definitions::DataFileKeeper keep;
      windows = helpWindowsOf(code);
    }
    if (windows.size() < 2) {
      ui::beepKey();
      return Value();
    }
    ValueVector lines;
    for (const auto& window : windows) {
      const std::string nr = window.first;
      lines.push_back(ui::newPCmd(Value::text(window.second), nativeFn([code, form, nr](std::span<const Value>) {
                                    auto& con = rt::term::console();
                                    // The last key is now the menu's Enter and not F1, so without
                                    // this flag seedValue would give no seed.
                                    seedAlways() = true;
                                    dbf::Table* own = code == currentFileCode() ? currentTable() : nullptr;
                                    const std::uint32_t at = own ? own->recNo() : 0;
                                    // The window's number is passed as text, which leads
                                    // pickColumns to that very window instead of the file's first
                                    // one.
                                    pickList(code, Value::number(5), {}, Value::number(con.maxRow() - 5),
                                             Value::logical(form), Value::text(nr), false);
                                    if (own) own->goTo(at);
                                    seedAlways() = false;
                                    return Value::logical(true);
                                  }),
                                  {}, {}));
    }
    runPullDown(5, {}, {}, "Ferestre de ajutor", "*", lines, "Enter      - Lansare fereastra de ajutor");
    return Value();
  });
}

// SAL_HLPFM: F2 of a lookup field, the menu of its file's help windows.
Value fieldF2(const Value& row, bool form) {
  // An alias that names no registered file gives an empty code, for which helpMenuOf returns NIL;
  // the hook kinds therefore have no F2 menu.
  if (fdText(row, kFdCheckKind) != "N") return {};
  return helpMenuOf(registeredCode(lookupAlias(row)), form);
}

Value fileListHelp(const std::string& code, bool form) { return fileListBlock(code, form, 5, {}); }

int helpWindowsCount(const std::string& code) {
  definitions::DataFileKeeper keep;
  // Counts what this user may open, because helpWindowsOf leaves out the windows barred to the
  // user's groups.
  return static_cast<int>(helpWindowsOf(code).size());
}

namespace {

Value fnHlpSal(Args& a) {
  // Arguments are numbered from 1. The last one turns seeding off only when it is a logical true,
  // so leaving it out keeps the list seeded.
  return Value::logical(
      pickList(a[1].isText() ? a[1].str() : "", a[2], a[3], a[4], a[5], a[6], a[7].isLogical() && a[7].logical()));
}
Value fnHlpSalC(Args& a) { return helpDefinition(a[1], a[2], a[3], a[4], a[5]); }
Value fnReadTflHlpf(Args& a) { return helpWindowOf(a[1]); }
Value fnXF10(Args&) {
  // The variable exists while a list is open. Without it pickF10 receives NIL, but still works on
  // the current table.
  auto w = rt::xpr::findVariable(vars::kXWfile);
  pickF10(w ? *w : Value());
  return {};
}

// HLP_SAL_P_ and its kin (cCode, cHelpNr): the form's pick list of their
// file, in help window cHelpNr when one is given; HLP_SAL_XX (cCode,
// cHelpNr) that of file cCode.
Value helpNumber(const Value& v) { return v.isText() && !rt::xpr::trimBoth(v.str()).empty() ? v : Value(); }
// One function is made for each file code, and the code comes from the template argument. The
// caller's first argument is not read; the second picks the help window.
template <const char* kFile>
Value fnHlpFile(Args& a) {
  return Value::logical(showFileList(kFile, true, 5, helpNumber(a[2])));
}
// These need to be named arrays, because a string literal cannot be a template argument.
constexpr char kT[] = "T_", kP[] = "P_", kL[] = "L_", kN[] = "N_", kN1[] = "N1", kG[] = "G_";
Value fnHlpN2(Args&) { return Value::logical(showFileList("N2", true, 5, n2Definition())); }
Value fnHlpXX(Args& a) {
  const std::string code = a[1].isText() ? rt::xpr::trimRight(a[1].str()) : std::string();
  return Value::logical(showFileList(code, true, 5, helpNumber(a[2])));
}

// The table holds the names by which expressions reach these functions. The list called from the
// form, HLP_SAL_XX, takes its file as an argument, while the others of that family have it fixed.
constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"HLP_SAL_T_", fnHlpFile<kT>}, {"HLP_SAL_P_", fnHlpFile<kP>},    {"HLP_SAL_L_", fnHlpFile<kL>},
    {"HLP_SAL_N_", fnHlpFile<kN>}, {"HLP_SAL_N1", fnHlpFile<kN1>},   {"HLP_SAL_N2", fnHlpN2},
    {"HLP_SAL_G_", fnHlpFile<kG>}, {"HLP_SAL_XX", fnHlpXX},          {"HLP_SAL", fnHlpSal},
    {"HLP_SALC", fnHlpSalC},       {"READ_TFL_HLPF", fnReadTflHlpf}, {"SAL_X_F10", fnXF10},
};

}  // namespace

void RegisterSalsHelp() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace datafiles
