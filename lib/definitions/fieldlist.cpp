/*
 * Builds the field definition rows of the current data file from cmps and cmpf and keeps them in
 * that file's entry. buildFieldList walks the cmps rows of the file, and fieldDefRow turns each
 * into an array, compiling its formulas on the way; fieldList builds on demand and returns the
 * result. A filled slot is not built again, so changed definitions show up only after it is set
 * back to NIL. Formulas that name fields of other files are rewritten by crossFileReference before
 * compilation. The list of help windows is a separate cache, kept until it is forgotten.
 */
#include "definitions/fieldlist.hpp"

#include "definitions/catalogrow.hpp"
#include "definitions/datafilereg.hpp"
#include "definitions/defcodes.hpp"
#include "definitions/defrec.hpp"
#include "definitions/fieldexpr.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/tablemod.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace definitions {

using namespace tables::kit;
using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace dbf = rt::dbf;

namespace {

// The connector of the validation being compiled (XFVOP lives only during a build).
std::string& lastConnector() {
  // Holds just the latest connector, so it must be read before the next call of validationBlock.
  static std::string c;
  return c;
}

Value validationBlock(const std::string& fval) {
  SplitValidation v = splitValidation(fval);
  // The connector is stored before the test for an empty formula, so a NIL block can still come
  // with a connector.
  lastConnector() = v.connector;
  rt::xpr::assignVariable(vars::kXfvop, Value::text(v.connector));
  if (v.formula.empty()) return Value();
  return compileFieldFormula(v.formula);
}

// BLDINDORD for the table of a work area.
ValueVector indexLeaders(dbf::Table* t, const std::string& fileCode) {
  // Slot n - 1 belongs to index order n. It stays NIL when the order does not exist or its key
  // does not lead with a field, so a caller can tell the order from the position.
  ValueVector out(8);
  if (!t) return out;
  const FileCodeTest isFile = currentFileCodes();
  for (int n = 1; n <= 8 && n <= t->orderCount(); ++n) {
    dbf::NtxIndex* ix = t->index(n);
    if (!ix) continue;
    if (auto code = keyLeadingField(ix->keyText(), fileCode, isFile)) out[static_cast<size_t>(n - 1)] = Value::text(*code);
  }
  return out;
}

// BLDFRMLIST: {TIPF, block} of each calculation formula of the current cmps
// field, in index order.
ValueVector formulaList(const std::string& comp) {
  ValueVector out;
  dbf::Table* cmpf = openTable("cmpf");
  if (!cmpf) return out;
  if (!seekPrefix(*cmpf, comp, "COMP")) return out;
  for (; !cmpf->eof(); cmpf->skip(1)) {
    // The cmpf key is COMP+FEXP+TIPF, so the rows with a blank FEXP come first within a field. The
    // first row with another field or a filled FEXP therefore ends the list, and export formulas
    // are left out.
    if (cmpf->fieldText("COMP") != comp || cmpf->fieldText("FEXP") != "  ") break;
    out.push_back(Value::array({Value::text(cmpf->fieldText("TIPF")), compileFieldFormula(cmpf->fieldText("FCALC"))}));
  }
  return out;
}

Value numberField(dbf::Table& t, const char* f) {
  return Value::number(t.fieldNumber(f));
}

Value fieldDefRow(dbf::Table& cmps, dbf::Table* data, const ValueVector& leaders) {
  // The kFd constants count from 1, hence the - 1 at each slot. Slots without a value stay NIL.
  ValueVector row(kFdSlotCount);
  auto text = [&](const char* f) { return Value::text(cmps.fieldText(f)); };
  auto trimmed = [&](const char* f) { return Value::text(rt::xpr::trimRight(cmps.fieldText(f))); };
  const std::string comp = cmps.fieldText("COMP");
  row[kFdCode - 1] = text("COMP");
  row[kFdType - 1] = text("TIP");
  row[kFdWidth - 1] = numberField(cmps, "LGE");
  row[kFdDecimals - 1] = numberField(cmps, "LGZ");
  row[kFdCond - 1] = text("COND");
  const std::string rubr = rt::xpr::trimRight(cmps.fieldText("RUBR"));
  const std::string fisn = rt::xpr::trimRight(cmps.fieldText("FISN"));
  // RUBR takes precedence: when both RUBR and FISN are filled, the kind is "D" and the name comes
  // from RUBR. With neither, the kind is a blank and the name is empty.
  row[kFdCheckKind - 1] = Value::text(!rubr.empty() ? "D" : !fisn.empty() ? "N" : " ");
  row[kFdCheckName - 1] = Value::text(!rubr.empty() ? rubr : !fisn.empty() ? cmps.fieldText("FISN") : "");
  row[kFdValidBlock - 1] = validationBlock(cmps.fieldText("FVAL"));
  // Must come directly after the validation block is built, since that call leaves the connector
  // behind.
  row[kFdValidConnector - 1] = Value::text(lastConnector());
  // The initial value is compiled as stored, without the rewriting of references that the
  // validation and calculation formulas get.
  row[kFdInitBlock - 1] = compileFormula(cmps.fieldText("FINI"));
  row[kFdBrowseMarks - 1] = text("FF");
  row[kFdBrowseTitle - 1] = trimmed("TF");
  row[kFdFormMarks - 1] = text("FG");
  row[kFdFormTitle - 1] = trimmed("TG");
  row[kFdListMarks - 1] = text("LL");
  const char* const titles[] = {"TL1", "TL2", "TL3", "TL4"};
  for (int i = 0; i < 4; ++i) row[static_cast<size_t>(kFdListTitle1 - 1 + i)] = trimmed(titles[i]);
  row[kFdFormulas - 1] = Value::array(formulaList(comp));
  // The code is trimmed before the "S" is added, so "J_01  " looks for column SJ_01. Without an
  // open data table the position is 0.
  row[kFdColumn - 1] = Value::number(data ? data->fieldPos(fieldColumn(rt::xpr::trimRight(comp))) : 0);
  Value order;
  // The lowest order that leads with this field wins: a match at n = 1 gives order 2. A field that
  // leads no index keeps NIL.
  for (size_t n = 0; n < leaders.size(); ++n)
    if (leaders[n].isText() && leaders[n].str() == comp) {
      order = Value::number(static_cast<double>(n + 1));
      break;
    }
  row[kFdIndexOrder - 1] = order;
  // A cmps table without the DESCH column gives false here instead of a read of a field that does
  // not exist.
  const int dp = cmps.fieldPos("DESCH");
  row[kFdOpen - 1] = Value::logical(dp > 0 && cmps.getLogical(dp));
  row[kFdName - 1] = text("DENUM");
  static const char* const conds[] = {"E1COND", "E2COND", "E3COND", "E4COND", "E5COND", "E6COND", "E7COND",
                                      "E8COND", "E9COND", "EACOND", "EBCOND", "ECCOND", "EDCOND", "EECOND",
                                      "EFCOND", "EGCOND", "EHCOND", "EICOND", "EJCOND"};
  // The names must stand in the order of the consecutive slots from kFdExportCond1: i = 0 is
  // E1COND, i = 9 is EACOND and i = 18 is EJCOND. A column the table lacks gives NIL.
  for (int i = 0; i < 19; ++i)
    row[static_cast<size_t>(kFdExportCond1 - 1 + i)] = cmps.fieldPos(conds[i]) > 0 ? text(conds[i]) : Value();
  return Value::array(std::move(row));
}

// The utility builds under the file lock of cmps (its editors write the
// definitions); the main program reads without one.
bool utilityRun() {
  auto cell = rt::xpr::findVariable(vars::kYApplcode);
  return cell && cell->isText() && cell->str() == "U";
}

}  // namespace

void buildFieldList() {
  Value entry = dataFileEntry(currentDataFile());
  if (!entry.isArray() || entry.arr()->size() < kDfFieldList) return;
  // Anything but NIL means the list is built or being built. The empty array stored below, before
  // the tables are read, makes a nested call for the same file return here.
  if (!(*entry.arr())[kDfFieldList - 1].isNil()) return;
  const std::string code = currentFileCode();
  Value w = ui::newMessage(Value::text("O"), {}, {}, {}, Value::text("*"),
                           Value::array({Value::text(""), Value::text(" Incarcare descrieri "), Value::text("")}));
  ui::begWindow(w, {});
  ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
  ValueVector rows;
  (*entry.arr())[kDfFieldList - 1] = Value::array();
  AreaKeeper keep;
  rt::xpr::PrivateScope scope;
  // validationBlock assigns this variable for each field; declaring it here keeps those values out
  // of a caller's variable of the same name.
  scope.declare(vars::kXfvop, Value::text(""));
  try {
    OpenedAliases opened({"cmps", "cmpf"});
    dbf::Table* cmps = openTable("cmps");
    if (opened.ok() && cmps && openTable("cmpf")) {
      // The main program does not reach lockFile. If the utility cannot get the lock, the walk is
      // skipped and the file ends up with an empty list.
      const bool locked = !utilityRun() || cmps->lockFile();
      if (locked) {
        // The walk moves the record pointer of cmps, so the position is kept and restored
        // afterwards for whoever was using the table.
        const std::uint32_t at = cmps->recNo();
        auto fil = rt::xpr::findVariable(vars::kXFil);
        // Without a valid work area data is null; the rows are still built, but with column
        // position 0 and no index orders.
        dbf::Table* data = fil && fil->isNumber() && fil->num() > 0 ? startup::areas().table(rt::xpr::toInt(fil->num()))
                                                                    : nullptr;
        const ValueVector leaders = indexLeaders(data, code);
        // An empty code would be a prefix of every COMP and would pull in the fields of all files.
        if (!code.empty() && seekPrefix(*cmps, code, "COMP")) {
          for (; !cmps->eof(); cmps->skip(1)) {
            // Rows come in COMP order, so the first one that does not begin with the file code
            // ends the walk.
            if (cmps->fieldText("COMP").rfind(code, 0) != 0) break;
            rows.push_back(fieldDefRow(*cmps, data, leaders));
          }
        }
        cmps->goTo(at);
        if (utilityRun()) (void)cmps->unlock();
      }
    }
  } catch (...) {
    // The message window has to be closed on failure too, before the exception goes on to the
    // caller.
    ui::endWindow(w, {});
    throw;
  }
  ui::endWindow(w, {});
  (*entry.arr())[kDfFieldList - 1] = Value::array(std::move(rows));
}

Value fieldList() {
  buildFieldList();
  Value entry = dataFileEntry(currentDataFile());
  if (!entry.isArray() || entry.arr()->size() < kDfFieldList) return Value::array();
  Value list = (*entry.arr())[kDfFieldList - 1];
  // The answer is an array in every case, so callers can loop over it without checking for NIL.
  return list.isArray() ? list : Value::array();
}

std::string crossFileReference(const std::string& ident) {
  const std::string f = ident.substr(0, std::min<size_t>(2, ident.size()));
  const int here = currentDataFile();
  // Read before selectDataFile switches to the other file, because the key below must be expressed
  // in fields of the file the formula belongs to.
  const std::string current = currentFileCode();
  if (rt::xpr::trimRight(f).empty() || f == current) return ident;
  DataFileKeeper keep;
  const int n = findDataFile(f);
  // An identifier whose file is unknown or cannot be selected is returned unchanged.
  if (n == 0 || selectDataFile(n) == 0) return ident;
  const int slot = startup::slotOf(rt::xpr::upperAscii(f));
  const std::string key = slot > 0 ? startup::slotInfo(slot).key : std::string();
  // Without a key there is nothing to look the other file up by, so the reference stays as
  // written.
  if (rt::xpr::trimBoth(key).empty()) return ident;
  (void)here;
  const std::string k = transferKeyAlias(key, f, current);
  // With current file CD, file AB keyed on "SAB01" and ident "AB05", k is "CD01" and the result is
  // ImpI('AB','CD01','SAB05'). The key goes in single quotes because transferKeyAlias may put a
  // "T" in double quotes into it.
  return "ImpI('" + f + "','" + k + "','S" + ident + "')";
}

Value compileFieldFormula(const std::string& text) {
  return compileFormula(transformFieldRefs(text, currentFileCodes(), crossFileReference));
}

namespace {

std::string argText(Args& a, int n) { return a[n].isText() ? a[n].str() : std::string(); }

Value fnBldFval(Args& a) { return validationBlock(argText(a, 1)); }

Value fnBldIndOrd(Args&) {
  // Works on the selected work area; when that has no table, the answer is eight NILs.
  return Value::array(indexLeaders(startup::areas().table(startup::areas().selected()), currentFileCode()));
}

Value fnBldFrmList(Args&) {
  dbf::Table* cmps = openTable("cmps");
  // The current cmps record decides whose formulas are listed, so at end of file there are none.
  if (!cmps || cmps->eof()) return Value::array();
  AreaKeeper keep;
  return Value::array(formulaList(cmps->fieldText("COMP")));
}

Value fnBldCmpList(Args&) {
  buildFieldList();
  return {};
}

Value fnModCimp(Args& a) {
  std::string code = rt::xpr::upperAscii(argText(a, 1));
  // Brings the code to the six characters it is compared in: "j_01" becomes "J_01  ". A longer
  // text is cut.
  code.resize(6, ' ');
  Value list = fieldList();
  for (const Value& row : *list.arr()) {
    if (!row.isArray() || row.arr()->size() < kFdSlotCount) continue;
    const ValueVector& r = *row.arr();
    if (!r[kFdCode - 1].isText() || r[kFdCode - 1].str() != code) continue;
    const bool open = r[kFdOpen - 1].isLogical() && r[kFdOpen - 1].logical();
    // The first row with the code decides. A field counts as modifiable when it is open and its
    // form marks contain an "M".
    return Value::logical(open && r[kFdFormMarks - 1].isText() && r[kFdFormMarks - 1].str().find('M') != std::string::npos);
  }
  return Value::logical(false);
}

// The help windows of every data file, kept once read; "-" forgets them.
struct HelpList {
  // Separate from the list, so that a list that was read and found empty is not read again.
  bool kept = false;
  Value list;
};
HelpList& helpList() {
  static HelpList h;
  return h;
}

Value fnReadHlpDefinitions(Args& a) {
  if (argText(a, 1) == "-") {
    forgetDefinitionHelpList();
    return Value::array();
  }
  return definitionHelpList();
}

Value fnCvimpi(Args& a) { return Value::text(crossFileReference(argText(a, 1))); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"BLDFVAL", fnBldFval},         {"BLDINDORD", fnBldIndOrd}, {"BLDFRMLIST", fnBldFrmList},
    {"CMPS_BLDCMPLIST", fnBldCmpList}, {"Y_MODCIMP", fnModCimp}, {"READ_HLP_DEFINITIONS", fnReadHlpDefinitions},
    {"CVIMPI", fnCvimpi},
};

}  // namespace

Value definitionHelpList() {
  if (helpList().kept) return helpList().list;
  AreaKeeper keep;
  OpenedAliases opened({"tfl"});
  dbf::Table* tfl = openTable("tfl");
  // A failed open is not remembered, so the next call tries again.
  if (!opened.ok() || !tfl) return Value::array();
  const std::uint32_t at = tfl->recNo();
  ValueVector out;
  // Rows of all data files are wanted, so the whole table is read instead of one key prefix.
  for (tfl->goTop(); !tfl->eof(); tfl->skip(1)) {
    if (tfl->fieldText("ORD") != "2" || tfl->fieldText("TIPF").rfind('H', 0) != 0) continue;
    const std::string fis = tfl->fieldText("FIS");
    if (findDataFile(fis) == 0) continue;
    // The group rule is applied while reading, so the kept list reflects the user groups in force
    // at that time.
    if (!userMayUse(tfl->fieldText("GRUT_DA"), tfl->fieldText("GRUT_NU"))) continue;
    std::string lower = fis;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The file code is stored in lower case and padded to four characters: "J_" becomes "j_  ".
    lower.resize(4, ' ');
    out.push_back(Value::array({Value::text(lower), Value::text(tfl->fieldText("NR"))}));
  }
  tfl->goTo(at);
  helpList() = {true, Value::array(std::move(out))};
  return helpList().list;
}

// Clears the flag together with the list, so the next request reads tfl afresh.
void forgetDefinitionHelpList() { helpList() = {}; }

void RegisterFieldList() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace definitions
