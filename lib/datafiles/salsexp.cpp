// Exports of data files: an export file (code "E1".."E9", "EA".."EJ") is
// emptied and filled from its source files, one record per source record or
// one per source field through the export formulas, optionally centralised,
// and written out as fixed-width text, DBF, delimited text or spreadsheet
// XML. An external file is written beside its final name and renamed over
// it only once complete, so a failed export never leaves half a file.
#include <filesystem>
#include <map>
#include <optional>

#include "datafiles/datafiles_int.hpp"
#include "datafiles/salsop.hpp"
#include "definitions/defcodes.hpp"
#include "definitions/fieldexpr.hpp"
#include "print/xlsxml.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/bulk.hpp"
#include "runtime/term/console.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/xparam.hpp"
#include "startup/xsales.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/tablemod.hpp"
#include "tools/pathval.hpp"
#include "ui/ymes.hpp"

namespace vars = rt::xpr::vars;

namespace datafiles {

using namespace tables::kit;
using namespace definitions;
using rt::xpr::Args;
namespace dbf = rt::dbf;
namespace fs = std::filesystem;

namespace {

// Break values of the export formulas: 1 skips the record, 2 ends the fill.
constexpr int kSkipRecord = 1;
constexpr int kAbortExport = 2;
// Ends the filling of the export file. It is thrown when a formula breaks with kAbortExport or
// when the field list of a source cannot be built, and fillExport catches it around the loop over
// the sources, so the remaining sources are skipped too.
struct ExportAborted {};

// Leaves the formula being evaluated by way of the interpreter's own Break, which exportRecord
// catches around salCalc1 and tells apart by this number.
[[noreturn]] void breakWith(int value) { throw rt::xpr::Break(Value::number(value)); }

using rt::xpr::upperAscii;
std::string argText(Args& a, int n) { return a[n].isText() ? a[n].str() : std::string(); }

// A PRIVATE of the running operation, declared here when nobody has.
void setShared(rt::xpr::PrivateScope& scope, const char* name, Value v) {
  // A variable that already exists is only assigned, so it outlives this scope with whatever value
  // it was last given. That is why opExportSel blanks these variables by hand on both of its ways
  // out.
  if (rt::xpr::variableExists(name)) rt::xpr::assignVariable(name, std::move(v));
  else scope.declare(name, std::move(v));
}

// ---- One source row of an export (tfl ORD "7")
struct SourceRow {
  // tipl chooses the walk: "A" gives one record per source record, "C" one per source field. filc
  // and filv count only as a pair, a field and the value it must equal, while filt is a whole
  // condition of its own.
  std::string fis, tipl, filc, filv, filt;
};

// ---- Column export
struct ExportFormula {
  // Matched against the text of the condition field by exportOperand; a selector that begins with
  // "~" fits every value.
  std::string selector;
  Value groups[2];  // arrays of operand blocks, NIL for a group without operands
};
// One source field with its formulas in the order of cmpf. The order matters, because
// exportOperand takes the first formula that fits.
struct SourceItem {
  std::string code, name;
  int condColumn = 0;  // the condition field's column in the source, 0 none
  int column = 0;      // the field's own column
  std::vector<ExportFormula> formulas;
};

// Shared by the walk and by functions such as CIMP and MYFILTER, which formulas call by name and
// which therefore cannot be handed the current source. walkSource sets and clears the first three
// members; exportColumns drives the cursor below them.
struct ExportState {
  std::string walked;  // the source whose current record cross-file reads answer
  // Borrowed from the vector held by fillExport and valid only while walkSource runs; its clean-up
  // sets it back to null.
  const SourceRow* row = nullptr;
  std::string sourceAlias;
  // The column-export cursor.
  bool columns = false;
  const SourceItem* item = nullptr;
  // Null until the first CIMP call for a field chooses a formula. The choice then holds for the
  // second record of the same field as well.
  const ExportFormula* formula = nullptr;
  int group = 1;
  // Set by exportOperand when the chosen formula has operands in both groups, and taken by
  // exportColumns as the order to make a second record from group 2.
  bool secondPending = false;
  // Set when CIMP(0) reads an empty source field; exportRecord then drops the whole record instead
  // of adding one.
  bool emptyValue = false;
};
ExportState& es() {
  static ExportState s;
  return s;
}

// The slot of the condition field of export `code` in a FieldDef row.
int conditionSlot(const std::string& code) {
  // The slots are consecutive, digits first: "E1" gives kFdExportCond1, "E9" that plus 8, "EA"
  // plus 9 and "EJ" plus 18. Any other second character, or a code shorter than two, gives 0,
  // which sourceItems takes as no condition field.
  if (code.size() < 2) return 0;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(code[1])));
  if (c >= '1' && c <= '9') return kFdExportCond1 + (c - '1');
  if (c >= 'A' && c <= 'J') return kFdExportCond1 + 9 + (c - 'A');
  return 0;
}

// A text of field codes with the codes of other files read through their
// lookups (those of the source, being walked, read its current record).
std::string crossReferences(const std::string& text) {
  return transformFieldRefs(text, currentFileCodes(), crossFileReference);
}

}  // namespace

// MYFILTER: the walk's filter text for the current source row.
std::string exportFilter(const std::string& extra, const std::string& sourceFilter) {
  // Each part gets its own brackets before they are joined, so that an .OR. inside one part cannot
  // swallow its neighbours: parts a and b give "(a).AND.(b)". With no parts the result is empty,
  // which walkSource takes as no filter. The field in filc is resolved through lookups, while filv
  // is inserted as it stands.
  std::vector<std::string> parts;
  if (!sourceFilter.empty()) parts.push_back(sourceFilter);
  if (const SourceRow* r = es().row) {
    if (!r->filc.empty() && !r->filv.empty()) parts.push_back(crossReferences(r->filc) + "=" + r->filv);
    if (!r->filt.empty()) parts.push_back(crossReferences(r->filt));
  }
  if (!extra.empty()) parts.push_back(extra);
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "(" : ".AND.(") + p + ")";
  return out;
}

namespace {

// EXP_REC: one export record from the field formulas.
void exportRecord() {
  // The values are worked out first and a record is appended only after every test has passed, so
  // a skipped or filtered record leaves no blank row in the export file.
  salInit();
  artInit();
  try {
    salCalc1("C", "");
  } catch (const rt::xpr::Break& b) {
    // Only the number kAbortExport ends the fill. Any other break value, numeric or not, falls to
    // the return below and skips just this record.
    if (b.value().isNumber() && rt::xpr::toInt(b.value().num()) == kAbortExport) throw ExportAborted{};
    return;
  }
  if (es().emptyValue) {
    es().emptyValue = false;
    return;
  }
  if (!operationFilterHolds(true)) return;
  // The formulas may have left another area selected, and Y_ADDREC is not told which table to
  // extend, so the export file is selected again first.
  selectCurrentArea();
  if (!startup::Y_ADDREC()) return;
  salWrite();
}

// BLD_FEXPLST: the fields of the source with export formulas for `exportCode`.
std::optional<std::vector<SourceItem>> sourceItems(const std::string& source, const std::string& exportCode) {
  // There are two kinds of empty result: nullopt means an error was already shown and makes
  // exportColumns abort the fill, while an empty list means no formulas were found and simply
  // yields no records.
  const int n = findDataFile(source);
  if (n == 0) {
    errorMessage("Eroare: referinta incorecta: \"" + source + "\"");
    return std::nullopt;
  }
  Value fields;
  {
    // Built with the source open, so that the fields know their columns.
    OpenedAliases sourceOpen({lowerCode(source)});
    DataFileKeeper keep;
    selectDataFile(n);
    fields = currentFields();
  }
  // Returns a pointer into the fields array, so it holds only as long as that local value does;
  // null when the source has no field of that code.
  auto fieldOf = [&](const std::string& code) -> const Value* {
    for (const Value& f : *fields.arr())
      if (fdCode(f) == code) return &f;
    return nullptr;
  };
  const int condSlot = conditionSlot(exportCode);
  std::vector<SourceItem> items;
  OpenedAliases cmpfOpen({"cmpf"});
  dbf::Table* cmpf = openTable("cmpf");
  if (!cmpf) return items;
  // The order and position of cmpf are noted here and put back after the loop, so that another
  // user of the open table finds it as it was.
  const int order = cmpf->order();
  const std::uint32_t at = cmpf->recNo();
  cmpf->setOrder(cmpf->orderCount() >= 1 ? 1 : 0);
  // Errors inside the loop are kept here instead of returning at once, so that the order and
  // position of cmpf are restored before the message appears.
  std::optional<std::string> failure;
  // Relies on cmpf being ordered by COMP: the seek lands on the first field code that starts with
  // the source code, and the first one that does not ends the loop.
  for (cmpf->seek(source, true); !cmpf->eof() && !failure; cmpf->skip(1)) {
    const std::string comp = rt::xpr::trimRight(cmpf->fieldText("COMP"));
    if (comp.rfind(source, 0) != 0) break;
    if (cmpf->deleted() || rt::xpr::trimRight(cmpf->fieldText("FEXP")) != exportCode) continue;
    // The rows of one field lie next to each other in this order, so comparing with the last item
    // is enough to gather all its formulas under one entry.
    if (items.empty() || items.back().code != comp) {
      const Value* f = fieldOf(comp);
      if (!f) {
        failure = "Eroare: " + comp + " inexistent in definitii dar cu formule de export asociate !";
        break;
      }
      SourceItem item;
      item.code = comp;
      item.name = rt::xpr::trimRight(fdText(*f, kFdName));
      item.column = fdNum(*f, kFdColumn);
      const std::string cond = condSlot > 0 ? rt::xpr::trimRight(fdText(*f, condSlot)) : std::string();
      if (!cond.empty()) {
        const Value* c = fieldOf(cond);
        if (!c) {
          failure =
              "Eroare: " + cond + " inexistent in definitii dar cimp conditie pt. " + exportCode + " " + comp + " !";
          break;
        }
        item.condColumn = fdNum(*c, kFdColumn);
      }
      items.push_back(std::move(item));
    }
    ExportFormula formula;
    // Kept with its trailing blanks. exportOperand asks whether the selector begins with the
    // field's value, and a value padded to "A " would not be found at the start of a trimmed "A".
    formula.selector = cmpf->fieldText("TIPF");
    const std::string fcalc = cmpf->fieldText("FCALC");
    for (int g = 1; g <= 2; ++g) {
      // A group that cannot be decoded counts as empty. Only blank operands at the end are
      // dropped; one in the middle keeps its place, so with "a", "", "b" the last is still reached
      // as CIMP(3).
      std::vector<std::string> ops = decodeOperandGroup(fcalc, g).value_or(std::vector<std::string>{});
      while (!ops.empty() && rt::xpr::trimBoth(ops.back()).empty()) ops.pop_back();
      // Leaves the group NIL, which exportOperand recognises by its not being an array.
      if (ops.empty()) continue;
      ValueVector blocks;
      for (const std::string& op : ops) blocks.push_back(compileFieldFormula(rt::xpr::trimBoth(op)));
      formula.groups[g - 1] = Value::array(std::move(blocks));
    }
    items.back().formulas.push_back(std::move(formula));
  }
  cmpf->setOrder(order);
  cmpf->goTo(at);
  if (failure) {
    errorMessage(*failure);
    return std::nullopt;
  }
  return items;
}

// Looked up by alias at each use instead of being kept as a pointer, because formulas run between
// two uses and may close or reopen tables.
dbf::Table* sourceTable() { return es().sourceAlias.empty() ? nullptr : startup::areas().byAlias(es().sourceAlias); }

// The walk of one source (X_EXPORTA / X_EXPORTC): perRecord runs with the
// export file selected and the source on the record.
void walkSource(const SourceRow& row, const std::string& selection, const std::function<void()>& perRecord) {
  const std::string alias = lowerCode(row.fis);
  Value save = Value::array();
  if (!startup::Y_USEALIAS({alias}, save.arr())) return;
  // Runs on every way out, including an ExportAborted thrown from perRecord, so that no later
  // lookup takes this source for one still being walked.
  struct Cleanup {
    Value save;
    ~Cleanup() {
      es().walked.clear();
      es().sourceAlias.clear();
      es().row = nullptr;
      startup::Y_CLOSEALIAS({}, save.arr());
    }
  } cleanup{save};
  es().walked = upperAscii(row.fis);
  es().sourceAlias = alias;
  es().row = &row;
  dbf::Table* src = sourceTable();
  if (!src) return;
  const int sourceArea = startup::areas().areaOf(alias);
  std::string extra, key;
  bool keyed = false;
  // The type of the evaluated selection decides its role. A logical result makes the expression
  // text a further filter, whatever its value was at this moment; any other result becomes an
  // index key. A selection that yields the text "AB" thus visits only records whose key begins
  // with "AB".
  if (!rt::xpr::trimBoth(selection).empty()) {
    startup::areas().select(sourceArea);
    Value v = rt::xpr::evaluateText(selection);
    if (v.isLogical()) {
      extra = selection;
    } else {
      keyed = true;
      key = dbf::seekKeyOf(*src, v);
    }
  }
  const std::string filterText = exportFilter(extra, src->filterText());
  Value filter = filterText.empty() ? Value() : rt::xpr::compileAsBlock(filterText);
  if (keyed) src->seek(key, true);
  else src->goTop();
  while (!src->eof()) {
    // The sought records are adjacent in the active order, so the first key without the prefix
    // ends the walk. It also ends when no order is active or the key cannot be read.
    if (keyed) {
      std::string k;
      if (src->order() < 1 || !src->currentKey(src->order(), &k).ok() || k.rfind(key, 0) != 0) break;
    }
    // The filter is evaluated with the source selected, since its field names may carry no alias,
    // and the export file is selected again before perRecord runs.
    startup::areas().select(sourceArea);
    Value pass = filter.isNil() ? Value::logical(true) : rt::xpr::evalBlock(filter);
    selectCurrentArea();
    if (pass.isLogical() && pass.logical()) perRecord();
    // perRecord has run formulas, so the table is looked up afresh before skipping; if the source
    // is no longer open the walk ends here.
    src = sourceTable();
    if (!src) break;
    src->skip(1);
  }
}

void exportColumns(const SourceRow& row, const std::string& exportCode, const std::string& selection) {
  std::optional<std::vector<SourceItem>> items = sourceItems(row.fis, exportCode);
  if (!items) throw ExportAborted{};
  // Declared after items and so destroyed before it, which clears the cursor's pointers while the
  // list they point into still exists.
  struct Cursor {
    ~Cursor() {
      es().columns = false;
      es().item = nullptr;
      es().formula = nullptr;
    }
  } cursor;
  walkSource(row, selection, [&] {
    for (const SourceItem& item : *items) {
      rt::xpr::assignVariable("CODCIMP", Value::text(item.code));
      rt::xpr::assignVariable("DENUMIRECIMP", Value::text(item.name));
      es().columns = true;
      es().item = &item;
      // Forces the next CIMP call to choose again, since the fitting formula depends on this field
      // and on the value of its condition field in the current source record.
      es().formula = nullptr;
      es().group = 1;
      es().secondPending = false;
      exportRecord();
      // The formula stays chosen and only the group changes, so the second pass evaluates the same
      // export formulas with the other operands. It runs even when the first record was skipped.
      // The flag cannot be raised again here, because exportOperand sets it only while choosing a
      // formula.
      if (es().secondPending) {
        es().secondPending = false;
        es().group = 2;
        exportRecord();
      }
    }
  });
}

// CIMP (n): operand n of the chosen export formula of the field being exported.
Value exportOperand(const Value& n) {
  ExportState& s = es();
  // item is set only inside the loop of exportColumns, so a CIMP in a record export, or outside
  // any export, stops the program.
  if (!s.columns || !s.item) startup::fatal(1, "Cimp() nu este apelat in cadrul operatiei de export de tip coloana !");
  if (!n.isNumber()) {
    errorMessage("Eroare: Cimp() - argument incorect !");
    breakWith(kAbortExport);
  }
  dbf::Table* src = sourceTable();
  // The first CIMP call for a field makes the choice, and later calls reuse it. Without a
  // condition field the value stays "~", so only selectors that begin with "~" can fit.
  if (!s.formula) {
    std::string value = "~";
    if (s.item->condColumn > 0 && src && s.item->condColumn <= src->fieldCount())
      value = std::string(src->getString(s.item->condColumn));
    // The first fit wins, so a "~" formula placed ahead of a specific one takes every value before
    // the specific one is looked at.
    for (const ExportFormula& f : s.item->formulas)
      if (f.selector.rfind(value, 0) == 0 || f.selector.rfind("~", 0) == 0) {
        s.formula = &f;
        break;
      }
    if (!s.formula) {
      auto code = rt::xpr::findVariable("CODCIMP");
      errorMessage("Formula de export absent. Cimp: " + (code && code->isText() ? code->str() : std::string()) +
                   ", valoare conditie: " + value + " !");
      breakWith(kAbortExport);
    }
    // Operands in neither group skip the record without a message. Operands only in group 2 are
    // used straight away and give one record; operands in both give two, the second made by
    // exportColumns.
    const bool one = s.formula->groups[0].isArray(), two = s.formula->groups[1].isArray();
    if (!one && !two) breakWith(kSkipRecord);
    if (!one) s.group = 2;
    else if (two && s.group == 1) s.secondPending = true;
  }
  const int k = rt::xpr::toInt(n.num());
  // Operand 0 is the source field itself, unconverted. An empty value is still returned, so the
  // remaining formulas can finish, but the flag makes exportRecord discard the result.
  if (k == 0) {
    Value v = src && s.item->column > 0 && s.item->column <= src->fieldCount()
                  ? dbf::readFieldValue(*src, s.item->column)
                  : Value();
    if (v.isNil() || v.isEmpty()) s.emptyValue = true;
    return v;
  }
  // Operands count from 1 and the array from 0, so CIMP(3) reads element 2. Asking for an operand
  // the group lacks aborts the whole fill, not just this record.
  const Value& group = s.formula->groups[s.group - 1];
  if (k < 1 || !group.isArray() || static_cast<size_t>(k) > group.arr()->size()) {
    errorMessage("Eroare: " + s.item->code + " Cimp(" + std::to_string(k) + ") - nu are expresie asociata !");
    breakWith(kAbortExport);
  }
  const Value& block = (*group.arr())[static_cast<size_t>(k - 1)];
  return block.isNil() ? Value() : rt::xpr::evalBlock(block);
}

// X_EXPORT: the export file emptied and filled from its sources.
void fillExport(const std::string& exportCode, const std::string& selection) {
  dbf::Table* t = currentTable();
  if (!t) return;
  rt::xpr::PrivateScope scope;
  declareFieldVars(scope);
  // Emptying the file needs exclusive use, so a shared table is zapped inside reopenCurrentFile.
  // The reopening may replace the table object, which is why the callback asks for the current
  // table again and t is not used afterwards until it is fetched anew at the end.
  if (t->shared()) {
    reopenCurrentFile([] {
      if (dbf::Table* x = currentTable()) dbf::retryOrRaise([x] { return x->zap(); }, 0, "ZAP");
    });
  } else {
    dbf::retryOrRaise([t] { return t->zap(); }, 0, "ZAP");
  }
  // The matching rows are copied out before any source is walked, so the walks are free to open or
  // move tables without disturbing the scan of tfl.
  std::vector<SourceRow> rows;
  // "E1" becomes "01" and "EA" becomes "0A". The code must not be empty, or substr would throw;
  // opExportSel calls this function only with a non-blank code.
  const std::string nr = "0" + exportCode.substr(1, 1);
  if (dbf::Table* tfl = openTable("tfl")) {
    const std::uint32_t at = tfl->recNo();
    const int order = tfl->order();
    tfl->setOrder(0);
    for (tfl->goTop(); !tfl->eof(); tfl->skip(1)) {
      if (tfl->deleted() || tfl->fieldText("ORD") != "7" || tfl->fieldText("NR") != nr) continue;
      SourceRow r;
      r.tipl = rt::xpr::trimBoth(tfl->fieldText("TIPL"));
      // Rows without a name in DENUM, or of a type other than "A" and "C", are passed over
      // silently.
      if (rt::xpr::trimBoth(tfl->fieldText("DENUM")).empty() || (r.tipl != "A" && r.tipl != "C")) continue;
      r.fis = rt::xpr::trimRight(tfl->fieldText("FIS"));
      r.filc = rt::xpr::trimBoth(tfl->fieldText("FILC"));
      r.filv = rt::xpr::trimBoth(tfl->fieldText("FILV"));
      r.filt = rt::xpr::trimBoth(tfl->fieldText("FILT"));
      rows.push_back(std::move(r));
    }
    tfl->setOrder(order);
    tfl->goTo(at);
  }
  try {
    for (const SourceRow& r : rows) {
      // Lets the export formulas see which source they are working on. The two field variables are
      // blanked for each source, and only a column export fills them again.
      rt::xpr::assignVariable("FISSURSA", Value::text(r.fis));
      rt::xpr::assignVariable("CODCIMP", Value::text(""));
      rt::xpr::assignVariable("DENUMIRECIMP", Value::text(""));
      if (r.tipl == "A") walkSource(r, selection, exportRecord);
      else exportColumns(r, exportCode, selection);
    }
  } catch (const ExportAborted&) {
  }
  // Also reached after an aborted fill: the records added up to that point stay in the export file
  // and are committed.
  commitAll();
  selectCurrentArea();
  if ((t = currentTable())) t->goTop();
}

// ---- External files

// The exported columns of the export file.
struct OutField {
  Value def;
  std::string code, name;
  char type = 'C';
  int column = 0, width = 0, decimals = 0;
  // The field's mark in the chosen list, or 'X' when no list was given. 'T' asks for a total of
  // the column in the spreadsheet output.
  char letter = ' ';
};

std::string dateText(std::int32_t julian) { return rt::xpr::dateToText(julian, "dd/mm/yyyy"); }

// A text or date field of the export file's current record, NIL when the
// file has no such field.
Value ownField(const std::string& suffix) {
  // The code is the file's own code followed by the suffix. The field must be open and have a
  // column, and the table must stand on a record; otherwise the result is NIL and the callers fall
  // back on another source.
  dbf::Table* t = currentTable();
  const std::string code = currentFileCode() + suffix;
  const Value fields = currentFields();
  for (const Value& f : *fields.arr())
    if (fdCode(f) == code && fdOpen(f) && t && fdNum(f, kFdColumn) > 0 && !t->eof())
      return dbf::readFieldValue(*t, fdNum(f, kFdColumn));
  return {};
}

}  // namespace

// DEXTEXP: when and from what the export was made.
std::string exportStamp() {
  // A stamp stored in the export file's current record is preferred, with the text of the second
  // field added when there is one. Only without it is the present moment used, so the output
  // depends on where the table stands.
  Value when = ownField("08E1");
  if (when.isText() || when.isDate()) {
    std::string out = "Extras la: " + (when.isDate() ? dateText(when.julian()) : rt::xpr::trimRight(when.str()));
    Value from = ownField("08E2");
    if (from.isText()) out += " " + rt::xpr::trimRight(from.str());
    return out;
  }
  rt::xpr::LocalTime now = rt::xpr::localTimeNow();
  char hm[8];
  const int minutes = static_cast<int>(now.secondsOfDay / 60);
  // For 3661 seconds minutes is 61 and the text "01:01". The remainder by 100 holds the hours to
  // two digits, so the text always fits the buffer.
  std::snprintf(hm, sizeof hm, "%02d:%02d", (minutes / 60) % 100, minutes % 60);
  return "Exportat la: " + dateText(now.julianDay) + " " + hm;
}

// SPERIOADA: the period the export speaks of.
std::string exportPeriod() {
  // A blank field counts as missing, and then the variable named by kNumeperioda is used; if that
  // is no text either, the period is empty.
  Value p = ownField("01");
  if (p.isText() && !rt::xpr::trimBoth(p.str()).empty()) return rt::xpr::trimRight(p.str());
  auto v = rt::xpr::findVariable(vars::kNumeperioada);
  return v && v->isText() ? rt::xpr::trimRight(v->str()) : std::string();
}

// TRSFCOL: spreadsheet column letters of column n (1 = A).
std::string columnLetters(int n) {
  std::string out;
  // There is no zero digit in this numbering, hence the n - 1 in both places. For 28, 27 % 26
  // gives 'B' and 27 / 26 leaves 1, which gives 'A': "AB". 26 gives "Z" and ends. Zero and
  // negative numbers give an empty text.
  for (; n > 0; n = (n - 1) / 26) out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
  return out;
}

namespace {

// SAL_BLDANTET of a list row: its page-header lines.
std::vector<std::string> pageHeader(dbf::Table& tfl) {
  std::vector<std::string> lines;
  const std::string oper1 = rt::xpr::trimBoth(tfl.fieldText("OPER1"));
  if (oper1.empty()) return lines;
  std::vector<std::string> parts;
  std::string rest = oper1;
  for (size_t at; (at = rest.find(';')) != std::string::npos; rest.erase(0, at + 1))
    parts.push_back(rest.substr(0, at));
  // Text after the last ";" is a line only when it is not blank, so "a;b" and "a;b;" both give two
  // lines. A blank part between two separators is kept and gives an empty line.
  const bool trailing = !rt::xpr::trimBoth(rest).empty();
  if (trailing || parts.empty()) parts.push_back(rest);
  auto valueOf = [](const std::string& e) {
    if (rt::xpr::trimBoth(e).empty()) return std::string();
    Value v = rt::xpr::evaluateText(e);
    return v.isText() ? rt::xpr::trimRight(v.str()) : std::string();
  };
  const Value company = startup::companyField("SH_NAME");
  for (size_t i = 0; i < parts.size(); ++i) {
    // The first line starts with the company name, and the value of the first expression follows
    // it directly, so any space between them has to come from that expression.
    if (i == 0) lines.push_back(rt::xpr::trimRight(company.isText() ? company.str() : "") + valueOf(parts[0]));
    else lines.push_back(valueOf(parts[i]));
  }
  return lines;
}

// BLDANTET: the page-header lines and title of list nr.
bool listHeading(const std::string& nr, std::vector<std::string>* lines, std::string* title) {
  dbf::Table* tfl = listRow(nr);
  if (!tfl) {
    errorMessage("Lista inexistenta: " + currentFileCode() + "5" + nr);
    return false;
  }
  *lines = pageHeader(*tfl);
  std::string t = rt::xpr::trimBoth(tfl->fieldText("DENUM"));
  // Each bracket is removed independently, so "<Stocks>" and "Stocks>" both give "Stocks".
  if (!t.empty() && t.front() == '<') t.erase(0, 1);
  if (!t.empty() && t.back() == '>') t.pop_back();
  *title = t;
  return true;
}

// BLD_FILTCB: a condition of the file's field codes over its columns.
Value recordCondition(const std::string& condition) {
  // NIL stands for no condition, and forExportedRecords then lets every record through.
  if (rt::xpr::trimBoth(condition).empty()) return {};
  const std::string own = currentFileCode();
  // Codes that begin with the file's own two characters become its columns, and all others are
  // read through lookups, so the compiled block must be evaluated with the export file on the
  // record in question.
  return rt::xpr::compileAsBlock(transformFieldRefs(condition, currentFileCodes(), [&](const std::string& ref) {
    return ref.compare(0, 2, own) == 0 ? fieldColumn(ref) : crossFileReference(ref);
  }));
}

// A DBF column name from a field's name: letters, digits and "_", a letter
// first, at most 10 characters, distinct from those already taken.
std::string dbfColumnName(const std::string& name, std::vector<std::string>* taken) {
  std::string n;
  for (char c : rt::xpr::trimBoth(name))
    n += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                                                     : '_';
  // A name such as "1ab" becomes "F1AB". The letter is added before cutting, so the result still
  // fits into the 10 characters a DBF column name may have.
  if (n.empty() || !std::isalpha(static_cast<unsigned char>(n[0]))) n = "F" + n;
  n.resize(std::min<size_t>(n.size(), 10));
  std::string candidate = n;
  for (int k = 2; std::find(taken->begin(), taken->end(), candidate) != taken->end(); ++k) {
    const std::string tail = std::to_string(k);
    // The base is shortened to make room for the number: a second "DENUMIRECL" becomes
    // "DENUMIREC2" and a tenth "DENUMIRE10".
    candidate = n.substr(0, std::min(n.size(), 10 - tail.size())) + tail;
  }
  taken->push_back(candidate);
  return candidate;
}

// The external file under construction: written to a neighbour and renamed
// over the target when complete; dropped otherwise.
class PendingFile {
 public:
  explicit PendingFile(std::string target) : target_(std::move(target)), work_(target_ + ".~" + startup::Y_STATID()) {
    for (char& c : work_)
      if (c == ' ') c = '_';
    // Removes what an interrupted run may have left under the same name. The error code is
    // ignored, since normally there is nothing to remove.
    std::error_code ec;
    fs::remove(work_, ec);
  }
  // Any return before finish has succeeded thus deletes the work file, and the writers need no
  // clean-up of their own. After success drop does nothing.
  ~PendingFile() { drop(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  const std::string& path() const { return work_; }
  // The memo file of a DBF written at path() is renamed with it.
  bool finish(const std::string& memoExt = "") {
    std::error_code ec;
    // The caller must have closed the file by now, because some systems refuse to rename an open
    // one. On failure done_ stays false, so the destructor still removes the work file.
    fs::rename(work_, target_, ec);
    if (!ec && !memoExt.empty()) {
      // Only the last extension is exchanged: work file "A.DBF.~7" has its memo in "A.DBF.DBT",
      // which is renamed to "A.DBT". Exports without memo fields have no such file, hence the test
      // for existence.
      const fs::path memo = fs::path(work_).replace_extension(memoExt);
      if (fs::exists(memo)) fs::rename(memo, fs::path(target_).replace_extension(memoExt), ec);
    }
    if (ec) {
      errorMessage("Fisierul " + target_ + " nu poate fi inlocuit !");
      return false;
    }
    done_ = true;
    return true;
  }
  void drop() {
    if (done_) return;
    std::error_code ec;
    fs::remove(work_, ec);
    fs::remove(fs::path(work_).replace_extension("DBT"), ec);
  }

 private:
  // The order of declaration matters: work_ is built from target_ in the constructor, and members
  // are initialised in the order in which they are declared.
  std::string target_, work_;
  bool done_ = false;
};

[[noreturn]] void stopExport(PendingFile& file, const std::string& message) {
  // Done explicitly, so that removing the work file does not depend on destructors running once
  // fatal takes over.
  file.drop();
  startup::fatal(1, message);
}

// The records of the export file that go out, in the table's order.
template <typename Body>
void forExportedRecords(const Value& condition, Body body) {
  // The operation filter is tested before the list's condition, and a condition that yields
  // anything but a logical value rejects the record. The body returns false to stop early, as the
  // writers do after an error.
  dbf::Table* t = currentTable();
  for (t->goTop(); !t->eof(); t->skip(1)) {
    if (!operationFilterHolds(false)) continue;
    if (!condition.isNil()) {
      Value v = rt::xpr::evalBlock(condition);
      if (!(v.isLogical() && v.logical())) continue;
    }
    if (!body()) break;
  }
}

bool writeDbf(const std::vector<OutField>& fields, const Value& condition, PendingFile& file) {
  std::vector<dbf::FieldSpec> specs;
  std::vector<std::string> taken;
  for (const OutField& f : fields) {
    if (rt::xpr::trimBoth(f.name).empty()) {
      errorMessage(f.code + " denumire cimp vid !");
      return false;
    }
    std::string spaced = rt::xpr::trimBoth(f.name);
    for (char& c : spaced)
      if (c == ' ') c = '_';
    // Types T and F are written as plain character columns. A memo column is 10 wide whatever the
    // definition says, the room for a block number in this DBF format, and only numbers carry
    // decimals.
    const char type = f.type == 'T' || f.type == 'F' ? 'C' : f.type;
    specs.push_back({dbfColumnName(spaced, &taken), type, type == 'M' ? 10 : f.width, type == 'N' ? f.decimals : 0});
  }
  std::unique_ptr<dbf::Table> out;
  if (!dbf::Table::Create(file.path(), specs).ok() || !dbf::Table::Open(file.path(), {false, false}, &out).ok()) {
    errorMessage("Fisier extern inaccesibil !");
    return false;
  }
  dbf::Table* t = currentTable();
  bool ok = true;
  forExportedRecords(condition, [&] {
    ok = out->appendBlank().ok();
    for (size_t i = 0; ok && i < fields.size(); ++i) {
      const int pos = static_cast<int>(i) + 1;
      // A memo's text lies in a separate file and the record holds only a reference to it, so the
      // text itself is read and stored anew.
      if (specs[i].type == 'M') {
        std::string memo;
        ok = t->getMemo(fields[i].column, &memo).ok() && out->putMemo(pos, memo).ok();
      } else {
        ok = dbf::writeFieldValue(*out, pos, dbf::readFieldValue(*t, fields[i].column));
      }
    }
    return ok;
  });
  // close stands first in the condition so that it runs even after a failed record. Its own
  // failure counts as well, and the rename follows only once everything is on file.
  ok = out->close().ok() && ok;
  if (!ok) errorMessage("Fisier extern inaccesibil !");
  return ok && file.finish("DBT");
}

bool writeXlsXml(const std::vector<OutField>& fields, const Value& condition, const std::string& nr,
                 PendingFile& file) {
  std::vector<std::string> lines;
  std::string title;
  if (!nr.empty() && !listHeading(nr, &lines, &title)) return false;
  while (!lines.empty() && rt::xpr::trimBoth(lines.back()).empty()) lines.pop_back();
  // Without a list, or when the list has only blank header lines, the company name alone serves as
  // the heading.
  if (lines.empty()) {
    const Value company = startup::companyField("SH_NAME");
    lines.push_back(rt::xpr::trimRight(company.isText() ? company.str() : ""));
  }
  std::string joined;
  for (const std::string& l : lines) joined += (joined.empty() ? "" : "\r\n") + l;
  auto row = [](const std::string& text, const char* align) {
    return Value::array({Value::text(text), Value::text(align)});
  };
  Value header = Value::array({row(joined, "L"), row(exportStamp(), "L"), row(title, "C"), row(exportPeriod(), "C")});
  int levels = 0;
  for (const OutField& f : fields)
    for (int l = 1; l <= 4; ++l)
      if (!rt::xpr::trimBoth(fdText(f.def, kFdListTitle1 + l - 1)).empty()) levels = std::max(levels, l);
  bool anyTotal = false;
  for (const OutField& f : fields) anyTotal = anyTotal || f.letter == 'T';
  ValueVector columns;
  for (size_t i = 0; i < fields.size(); ++i) {
    const OutField& f = fields[i];
    ValueVector titles;
    bool captioned = false;
    for (int l = 1; l <= levels; ++l) {
      const std::string t = rt::xpr::trimBoth(fdText(f.def, kFdListTitle1 + l - 1));
      captioned = captioned || !t.empty();
      titles.push_back(Value::text(t));
    }
    // The word goes into the first column only if some column is totalled and the first has no
    // title to lose. When no field has titles the list is empty, so an entry is added before
    // element 0 is set.
    if (i == 0 && anyTotal && !captioned) {
      if (titles.empty()) titles.push_back(Value::text(""));
      titles[0] = Value::text("TOTAL:");
    }
    columns.push_back(Value::array({Value::array(std::move(titles)), Value::text("F"), Value::text(fieldColumn(f.code)),
                                    Value(), Value::number(0), Value::number(0), Value::text(""), Value::logical(false),
                                    Value::logical(f.letter == 'T')}));
  }
  std::string error;
  bool ok = print::expXlsXml("<", header, Value::array(std::move(columns)), Value::text(file.path()),
                             Value::text("852"), error);
  if (ok) forExportedRecords(condition, [&] { return ok = print::expXlsXml("-", {}, {}, {}, {}, error); });
  // The "<" call opens the sheet, "-" adds a record and ">" closes it. Closing is attempted after
  // an error too, if the sheet is still open, so that the next export does not meet it. An earlier
  // error message is kept in preference to one from closing.
  if (ok || print::xlsExportOpen()) {
    std::string closing;
    const bool closed = print::expXlsXml(">", {}, {}, {}, {}, closing);
    if (ok && !closed) error = closing;
    ok = ok && closed;
  }
  if (!ok) {
    errorMessage(error);
    return false;
  }
  return file.finish();
}

// key names the entry in the parameter section, label introduces a syntax error message, and
// expression is the default used when the section does not replace it.
struct Translation {
  const char* key;
  const char* label;
  const char* expression;
};
// These are expression texts evaluated later, hence the doubled quoting: the separator is the
// expression "," with its quotes. The NIL for memo fields leaves them out of the output unless the
// section supplies a formula.
constexpr Translation kTranslations[] = {
    {"SEP_CIMP", "Separator cimp:", "\",\""},
    {"TIP_C", "Cimp caracter:", "'\"'+RTRIM(ValCimp)+'\"'"},
    {"TIP_T", "Cimp text:", "'\"'+RTRIM(ValCimp)+'\"'"},
    {"TIP_N", "Cimp numeric:", "LTRIM(STR(ValCimp,LgCimp,ZecCimp))"},
    {"TIP_D", "Cimp data calend.:", "IF(EMPTY(ValCimp),'',DTOS(ValCimp))"},
    {"TIP_L", "Cimp logic:", "IF(ValCimp,'T','F')"},
    {"TIP_M", "Cimp memo:", "NIL"},
    {"SF_FIS", "Sir sf.fisier:", "CHR(26)"},
};

bool writeDelimited(const std::string& kind, const std::vector<OutField>& fields, const Value& condition,
                    PendingFile& file) {
  // The defaults go in first and the section named after the kind is read over them, so kind "DEL"
  // uses "EXPORT_DEL" and a longer kind such as "DELX" has a section of its own.
  auto entries = std::make_shared<ValueVector>();
  for (const Translation& t : kTranslations)
    entries->push_back(Value::array({Value::text(t.key), Value::text(t.expression)}));
  startup::readParamSection("EXPORT_" + kind, entries);
  std::map<std::string, Value> blocks;
  for (const Translation& t : kTranslations) {
    const Value* v = startup::findEntry(entries, t.key);
    // A blanked formula becomes NIL. For a field type that leaves its fields out; for the
    // separator or the end-of-file text it stops the export, because both must be text.
    std::string expr = v && v->isText() && !rt::xpr::trimBoth(v->str()).empty() ? v->str() : "NIL";
    try {
      blocks[t.key] = rt::xpr::compileBlock("{|ValCimp,LgCimp,ZecCimp| " + expr + "}");
    } catch (const rt::xpr::Error&) {
      stopExport(file, std::string(t.label) + " eroare de sintaxa in definitii formule de export");
    }
  }
  Value sep = rt::xpr::evalBlock(blocks["SEP_CIMP"]);
  if (!sep.isText()) stopExport(file, " separator de cimpuri incorect !");
  // The whole output is gathered in memory and written at the end, so an error in a late record is
  // found before the work file is even created.
  std::string text, unread;
  dbf::Table* t = currentTable();
  forExportedRecords(condition, [&] {
    std::string line;
    bool first = true;
    for (const OutField& f : fields) {
      rt::xpr::assignVariable("CODCIMP", Value::text(f.code));
      rt::xpr::assignVariable("DENUMIRECIMP", Value::text(f.name));
      // Only types C, T, N, D, L and M have a formula; a field of any other type stops the export.
      auto b = blocks.find(std::string("TIP_") + f.type);
      if (b == blocks.end())
        stopExport(file, "nu exista formula de traducere. Cimp: " + f.code + ", tip: " + std::string(1, f.type));
      Value v;
      dbf::Status memoRead;
      if (f.type == 'M') {
        std::string memo;
        memoRead = t->getMemo(f.column, &memo);
        v = Value::text(memo);
      } else {
        v = dbf::readFieldValue(*t, f.column);
      }
      Value r = rt::xpr::evalBlock(b->second, std::vector<Value>{v, Value::number(f.width), Value::number(f.decimals)});
      // Tested before the memo's read status, so an unreadable memo is an error only when its
      // formula would put it into the output. A left-out field takes its separator with it: values
      // A, NIL, B give "A,B" with a comma as separator.
      if (r.isNil()) continue;
      // A note that goes out but cannot be read is never written as an empty one.
      if (!memoRead.ok()) {
        unread = "Cimpul " + f.code + " al articolului " + std::to_string(t->recNo()) + " nu poate fi citit" +
                 (memoRead.message.empty() ? "" : ": " + memoRead.message) + " !";
        return false;
      }
      if (!r.isText())
        stopExport(file, "valoarea tradusa pentru cimpul " + std::string(1, f.type) + " nu este de tip caracter !");
      line += (first ? "" : sep.str()) + r.str();
      first = false;
    }
    text += line + "\r\n";
    return true;
  });
  // Reported outside the loop as an ordinary error: the function returns false, no file is written
  // and an existing target stays as it was.
  if (!unread.empty()) {
    errorMessage(unread);
    return false;
  }
  Value end = rt::xpr::evalBlock(blocks["SF_FIS"]);
  if (!end.isText()) stopExport(file, " sir sf.fisier incorect !");
  text += end.str();
  // Binary mode keeps the CR LF pairs and the closing characters exactly as they were built, on
  // every platform.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(file.path().c_str(), "wb"), std::fclose);
  // The flush is tested too, since fwrite may only have filled the buffer and a full disk can show
  // up just here.
  if (!out || std::fwrite(text.data(), 1, text.size(), out.get()) != text.size() || std::fflush(out.get()) != 0) {
    errorMessage("Fisier extern inaccesibil !");
    return false;
  }
  // Closes the file before finish renames it.
  out.reset();
  return file.finish();
}

bool utilityRun() {
  auto appl = rt::xpr::findVariable(vars::kYApplcode);
  return appl && appl->isText() && appl->str() == "U";
}

}  // namespace

// X_EXTERN: the export file written out as an external file.
void writeExternal(const std::string& kindIn, const Value& fileNameV, const Value& listV) {
  AreaKeeper keepArea;
  dbf::Table* t = currentTable();
  if (!t) return;
  const std::uint32_t rec = t->recNo();
  // Puts the export file back on the record it stood on, whichever way the function is left; the
  // writers run through the whole table.
  struct Back {
    std::uint32_t rec;
    ~Back() {
      if (dbf::Table* x = currentTable()) x->goTo(rec);
    }
  } back{rec};
  selectCurrentArea();
  const std::string kind = upperAscii(rt::xpr::trimBoth(kindIn));
  const std::string code = currentFileCode();
  // Every kind that starts with "DEL" is delimited text with extension TXT, and XLSXML gives XML;
  // the other kinds serve as their own extension.
  const std::string ext = kind.rfind("DEL", 0) == 0 ? "TXT" : kind == "XLSXML" ? "XML" : kind;
  const bool known = kind == "TXT" || kind == "DBF" || kind == "XLS" || kind == "XLSXML" || kind.rfind("DEL", 0) == 0;
  if (!known) {
    errorMessage(kind + " - optiune incorecta/absenta in OpExport()");
    return;
  }
  if (kind == "XLS") {
    if (utilityRun()) {
      // No spreadsheet program can be driven from here.
      errorMessage("EXCEL nu este eccesibil, operatia de export nu poate fi executata !");
    } else {
      const std::string product = startup::applIdentText(startup::kIdntProduct);
      warningMessage("Utilizati program " + product + " varianta Windows");
    }
    return;
  }
  const startup::SlotInfo ext_ = startup::slotInfo(startup::slotOf(lowerCode(code) + "x"));
  std::string target;
  // With kind DBF, an empty name gives the configured name of the "x" slot plus ".DBF", "out"
  // gives "out.DBF" in the slot's directory, and "out.csv" keeps its extension there.
  const std::string given = fileNameV.isText() ? rt::xpr::trimBoth(fileNameV.str()) : std::string();
  if (given.empty()) target = ext_.name + "." + ext;
  else if (tools::fileExtension(given).empty()) target = ext_.dir + given + "." + ext;
  else target = tools::directoryPart(given).empty() ? ext_.dir + given : given;
  // The list and its record condition.
  const std::string nr = listNumber(listV);
  Value condition;
  int listPos = 0;
  if (!listV.isNil()) {
    dbf::Table* row = listRow(nr);
    if (!row) {
      errorMessage("Lista " + (listV.isText() ? listV.str() : nr) +
                   " referita din OpExport() nu este definita pentru " + code + " !");
      return;
    }
    condition = recordCondition(rt::xpr::trimBoth(row->fieldText("FILT")));
    // The list's number is also its place in each field's string of marks: "03" reads the third
    // mark.
    listPos = std::atoi(nr.c_str());
  }
  std::string dir = tools::directoryPart(target);
  if (!dir.empty() && !fs::is_directory(dir)) {
    // The message is cut to the width of the console. The lower bound of 0 matters, as a negative
    // room would turn into a huge length when cast to size_t.
    const int room = std::max(0, rt::term::console().maxCol() - 25);
    errorMessage("Nu exista catalogul: " + dir.substr(0, static_cast<size_t>(room)));
    return;
  }
  std::vector<OutField> fields;
  // Held in a named value so that the array stays alive for the whole loop, which runs over a
  // reference into it.
  const Value heldFields = currentFields();
  for (const Value& f : *heldFields.arr()) {
    const std::string name = rt::xpr::trimBoth(fdText(f, kFdName));
    if (!fdOpen(f) || (!name.empty() && name[0] == '<') || fdNum(f, kFdColumn) <= 0) continue;
    // A blank mark means that the field is not in the list. Without a list every field passes.
    const char letter = listPos > 0 ? markAt(fdText(f, kFdListMarks), listPos) : 'X';
    if (letter == ' ') continue;
    OutField o;
    o.def = f;
    o.code = fdCode(f);
    o.name = name;
    o.type = fdType(f);
    o.column = fdNum(f, kFdColumn);
    o.width = fdNum(f, kFdWidth);
    o.decimals = fdNum(f, kFdDecimals);
    o.letter = letter;
    fields.push_back(std::move(o));
  }
  // Created only after all checks, so a rejected call touches nothing on disk. If a writer fails,
  // its work file disappears when this object goes out of scope.
  PendingFile file(target);
  if (kind == "TXT") {
    if (fields.empty()) return;
    dbf::CopyOptions options;
    for (const OutField& f : fields) options.fields.push_back(fieldColumn(f.code));
    // The same two tests as in forExportedRecords, repeated because CopyToSdf does its own loop
    // over the records.
    options.forCond = [&condition] {
      if (!operationFilterHolds(false)) return false;
      if (condition.isNil()) return true;
      Value v = rt::xpr::evalBlock(condition);
      return v.isLogical() && v.logical();
    };
    if (dbf::CopyToSdf(*t, file.path(), options).ok()) file.finish();
    else errorMessage("Fisier extern inaccesibil !");
  } else if (kind == "DBF") {
    writeDbf(fields, condition, file);
  } else if (kind == "XLSXML") {
    writeXlsXml(fields, condition, nr, file);
  } else {
    writeDelimited(kind, fields, condition, file);
  }
}

namespace {

// A file name, with or without a directory.
bool validTarget(const std::string& name) {
  return tools::pathLevels(name, false).has_value() && tools::validFileName(tools::fileNamePart(name));
}

}  // namespace

// OPEXPORTSEL on the current file, the export file.
bool opExportSel(const Value& exportCode, const Value& selection, const Value& centrList, const Value& kind,
                 const Value& fileName, const Value& list) {
  rt::xpr::PrivateScope scope;
  const int callerArea = startup::areas().selected();
  const std::string code = currentFileCode();
  scope.declare(vars::kXFisexp, Value::text(code));
  // These names may already belong to the caller, in which case the caller's variables are
  // overwritten here and left blank at the end.
  setShared(scope, "CODEXPORT", exportCode.isText() ? exportCode : Value::text(""));
  for (const char* n : {"CODCIMP", "DENUMIRECIMP"}) setShared(scope, n, Value::text(""));
  setShared(scope, "FISSURSA", Value::text("  "));
  OperationFilterScope filter;
  try {
    const std::string ec = exportCode.isText() ? rt::xpr::trimBoth(exportCode.str()) : std::string();
    // The three stages are independent. Without an export code the file is not refilled and its
    // present contents are centralised or written out; without a kind nothing leaves the program.
    if (!ec.empty()) fillExport(upperAscii(ec), selection.isText() ? selection.str() : std::string());
    if (!centrList.isNil() && !(centrList.isText() && rt::xpr::trimBoth(centrList.str()).empty()))
      centraliseExport(code, centrList);
    const std::string k = kind.isText() ? rt::xpr::trimBoth(kind.str()) : std::string();
    if (!k.empty()) {
      // An external file needs a configured slot, the file's code followed by "x", because
      // writeExternal takes the default name and directory from it.
      if (startup::slotOf(lowerCode(code) + "x") <= 0) {
        errorMessage("Fisierul extern " + lowerCode(code) + "x este inaccesibil, nu poate fi generat ! ");
      } else if (!(fileName.isNil() || (fileName.isText() && (rt::xpr::trimBoth(fileName.str()).empty() ||
                                                              validTarget(rt::xpr::trimBoth(fileName.str())))))) {
        errorMessage("Parametrul nume fisier export eronat in OpExport() !");
      } else if (!(list.isNil() || list.isText() || list.isNumber())) {
        errorMessage("Parametrul cod lista cimpuri de export eronat in OpExport() !");
      } else {
        writeExternal(k, fileName, list);
      }
    }
  } catch (...) {
    // The same reset as on the normal way out, needed because variables owned by the caller are
    // not removed with the scope. The exception then goes on to the caller.
    rt::xpr::assignVariable("FISSURSA", Value::text("  "));
    for (const char* n : {"CODCIMP", "DENUMIRECIMP", "CODEXPORT"}) rt::xpr::assignVariable(n, Value::text(""));
    throw;
  }
  rt::xpr::assignVariable("FISSURSA", Value::text("  "));
  for (const char* n : {"CODCIMP", "DENUMIRECIMP", "CODEXPORT"}) rt::xpr::assignVariable(n, Value::text(""));
  if (startup::areas().select(callerArea))
    if (dbf::Table* c = startup::areas().table(callerArea)) c->goTop();
  // Errors in the parameters are shown to the user but do not change the result, which is true
  // whenever the call returns.
  return true;
}

bool isExportSource(const std::string& code) {
  // The test for an empty code keeps a blank one from matching the empty walked that stands for no
  // walk.
  const std::string c = upperAscii(rt::xpr::trimRight(code));
  return !c.empty() && c == es().walked;
}

namespace {

// The same operation without a selection, so the later arguments move one place to the left
// compared with OPEXPORTSEL.
Value fnOpExport(Args& a) { return Value::logical(opExportSel(a[1], Value(), a[2], a[3], a[4], a[5])); }
Value fnOpExportSel(Args& a) { return Value::logical(opExportSel(a[1], a[2], a[3], a[4], a[5], a[6])); }
Value fnNoSearch(Args& a) {
  const std::string code = upperAscii(rt::xpr::trimRight(argText(a, 1)));
  // With a logical second argument the caller marks the file as walked, or clears the mark;
  // without one the call is only a question.
  if (a[2].isLogical()) es().walked = a[2].logical() ? code : std::string();
  return Value::logical(isExportSource(code));
}
Value fnCimp(Args& a) { return exportOperand(a[1]); }
Value fnMyFilter(Args& a) {
  // Outside a walk there is neither a source nor a row, and the result is just the caller's own
  // condition in brackets.
  dbf::Table* src = sourceTable();
  return Value::text(exportFilter(argText(a, 1), src ? src->filterText() : std::string()));
}
Value fnExtern(Args& a) {
  writeExternal(argText(a, 1), a[2], a[3]);
  return {};
}
Value fnIneList(Args& a) {
  const int n = a[2].isNumber() ? rt::xpr::toInt(a[2].num()) : std::atoi(argText(a, 2).c_str());
  return Value::logical(a[1].isArray() && markAt(fdText(a[1], kFdListMarks), n) != ' ');
}
Value fnFiltCb(Args& a) { return recordCondition(argText(a, 1)); }
Value fnBldAntet(Args& a) {
  std::vector<std::string> lines;
  std::string title;
  const bool ok = listHeading(listNumber(a[1]), &lines, &title);
  ValueVector v;
  for (const std::string& l : lines) v.push_back(Value::text(l));
  // The results are delivered only into arguments passed by reference. For an unknown list they
  // are set to an empty array and an empty title, and the function returns false.
  if (a.isByRef(2)) a.assign(2, Value::array(std::move(v)));
  if (a.isByRef(3)) a.assign(3, Value::text(title));
  return Value::logical(ok);
}
Value fnDextExp(Args&) { return Value::text(exportStamp()); }
Value fnSPerioada(Args&) { return Value::text(exportPeriod()); }
Value fnTrsfCol(Args& a) { return Value::text(columnLetters(a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 0)); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"OPEXPORT", fnOpExport}, {"OPEXPORTSEL", fnOpExportSel}, {"X_NOSEARCH", fnNoSearch}, {"CIMP", fnCimp},
    {"MYFILTER", fnMyFilter}, {"X_EXTERN", fnExtern},         {"INELIST", fnIneList},     {"BLD_FILTCB", fnFiltCb},
    {"BLDANTET", fnBldAntet}, {"DEXTEXP", fnDextExp},         {"SPERIOADA", fnSPerioada}, {"TRSFCOL", fnTrsfCol},
};

}  // namespace

void RegisterSalsExp() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace datafiles
