// Operations that change the records of the current data file from others
// or from their neighbours: records copied in from another data file, the
// marking of breaks in a sequence, and the correction of group remainders
// of the "T" files (FIS_ADAUGARE, FIS_VALSUC, FIS_CORECTIE).
#include <algorithm>

#include "datafiles/datafiles_int.hpp"
#include "datafiles/salsop.hpp"
#include "definitions/fieldexpr.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "tables/tablemod.hpp"
#include "ui/ymes.hpp"

namespace datafiles {

using namespace tables::kit;
using namespace definitions;
using rt::xpr::Args;
namespace dbf = rt::dbf;

namespace {

using rt::xpr::isTrue;

// A condition in the field codes of `file` over that file's columns.
Value conditionOn(const std::string& text, const std::string& file) {
  // A blank condition gives nil, which holds() takes as true, so no condition means that the
  // record qualifies.
  if (rt::xpr::trimBoth(text).empty()) return {};
  return rt::xpr::compileAsBlock(transformFieldRefs(text, currentFileCodes(), [&](const std::string& ref) {
    // Only references that start with this file's two-character code become column names; those of
    // other files stay as written.
    return ref.compare(0, 2, file) == 0 ? fieldColumn(ref) : ref;
  }));
}

bool holds(const Value& cond) { return cond.isNil() || isTrue(rt::xpr::evalBlock(cond)); }

// ---- FIS_ADAUGARE
bool addFromFile(const std::string& fromIn, const std::string& cond, const Value& mode) {
  // Reads the source record by record and either overwrites or appends here. The two files are
  // tied together by column pairs worked out once, before the loop, and the source's conditions
  // and key are evaluated with its own area selected.
  const std::string here = currentFileCode();
  const std::string from = rt::xpr::upperAscii(rt::xpr::trimBoth(fromIn));
  dbf::Table* t = currentTable();
  if (!t || from == here) return false;
  const int n = findDataFile(from);
  if (n == 0) {
    errorMessage("Referinta incorecta: \"" + from + "\"");
    return false;
  }
  // A blank mode updates the records whose key is found and appends the others; "T" appends the
  // missing ones and leaves the found ones alone. Any other text is itself a condition, choosing
  // the old records to be replaced.
  const bool replace = mode.isText() && !rt::xpr::trimBoth(mode.str()).empty() && rt::xpr::trimBoth(mode.str()) != "T";
  const bool onlyMissing = mode.isText() && rt::xpr::trimBoth(mode.str()) == "T";
  OpenedAliases sourceOpen({lowerCode(from)});
  Value sourceFields;
  int sourceArea = 0;
  {
    // The source's list is built with its table open, so that its columns are known.
    DataFileKeeper keep;
    // The keeper brings the current data file back at the end of the block; the calls of
    // currentFields() below rely on it.
    selectDataFile(n);
    sourceFields = currentFields();
    sourceArea = currentArea();
  }
  dbf::Table* src = sourceArea > 0 ? startup::areas().table(sourceArea) : nullptr;
  if (!src) return false;
  // Fields pair by the code after the file code, the type and both open.
  std::vector<std::pair<int, int>> pairs;  // {column here, column there}
  const Value heldFields = currentFields();
  for (const Value& f : *heldFields.arr()) {
    if (!fdOpen(f) || fdNum(f, kFdColumn) <= 0) continue;
    // With codes A_G60 and B_G60 both tails are "G60", so the two columns pair if their types
    // agree. The min() keeps substr in range for a code shorter than two characters.
    const std::string tail = fdText(f, kFdCode).substr(std::min<size_t>(2, fdText(f, kFdCode).size()));
    for (const Value& g : *sourceFields.arr())
      if (fdOpen(g) && fdNum(g, kFdColumn) > 0 && fdType(g) == fdType(f) &&
          fdText(g, kFdCode).substr(std::min<size_t>(2, fdText(g, kFdCode).size())) == tail)
        pairs.emplace_back(fdNum(f, kFdColumn), fdNum(g, kFdColumn));
  }
  const Value sourceCond = conditionOn(cond, from);
  // The expression of this file's first index, rewritten with the source's column names, gives for
  // a source record the key to look up here. Without an index the key is nil and the lookup is
  // skipped, so each source record taken is appended.
  const Value key = t->orderCount() >= 1 && t->index(1)
                        ? rt::xpr::compileAsBlock(renameColumns(t->index(1)->keyText(), here, from))
                        : Value();
  AreaKeeper keepArea;
  const std::uint32_t back = t->recNo();
  const int order = t->order();
  // Writes to whatever record t stands on, so the caller must position it first. Columns without a
  // pair are not touched.
  auto copyInto = [&] {
    for (const auto& [mine, theirs] : pairs) dbf::writeFieldValue(*t, mine, dbf::readFieldValue(*src, theirs));
  };
  // The loop keeps the source's area selected, so this file's area has to be selected before a
  // record is added.
  auto append = [&] {
    selectCurrentArea();
    return startup::Y_ADDREC();
  };
  // The old records the copy may reuse in place (mode "B").
  std::vector<std::uint32_t> old;
  if (replace) {
    selectCurrentArea();
    const Value reused = conditionOn(mode.str(), here);
    // The numbers are gathered in full before the first copy, because overwriting a record could
    // change whether it meets the condition. Order 0 walks the records without an index.
    t->setOrder(0);
    for (t->goTop(); !t->eof(); t->skip(1))
      if (!t->deleted() && holds(reused)) old.push_back(t->recNo());
  }
  size_t used = 0;
  for (src->goTop(); !src->eof(); src->skip(1)) {
    // Selected again on each turn, as the append of the previous turn left this file's area
    // current and the condition reads the source's columns.
    startup::areas().select(sourceArea);
    if (src->deleted() || !holds(sourceCond)) continue;
    if (replace) {
      // With 3 old records and 5 from the source, the first 3 are overwritten and 2 appended.
      // Appending starts only when the old ones are used up, so a failed append leaves none of
      // them to delete.
      if (used < old.size()) t->goTo(old[used++]);
      else if (!append()) break;
      copyInto();
      continue;
    }
    const std::string k = blockKeyText(key);
    Value name, nb;
    // The copy into a found record relies on lookupData leaving t positioned on it.
    const bool found = !key.isNil() && lookupData(here, Value::text(k), &name, &nb, nullptr);
    if (!found) {
      if (!append()) break;
      copyInto();
    } else if (!onlyMissing) {
      copyInto();
    }
  }
  if (replace) {
    // Only the old records beyond those overwritten go.
    for (size_t i = used; i < old.size(); ++i) {
      // With 5 old records and 3 copied, the loop runs over positions 3 and 4 of the list, the
      // last two.
      t->goTo(old[i]);
      dbf::retryOrRaise([t] { return t->deleteRecord(); }, 0, "DELETE");
    }
  }
  commitAll();
  t->setOrder(order);
  // After a replacement the record the operation began on may be deleted, so the position goes to
  // the end of the restored order instead.
  if (replace) t->goBottom();
  else t->goTo(back);
  return true;
}

// ---- FIS_VALSUC
void markBreaks(const std::string& keyText, const Value& checks, const std::string& target, const Value& mark) {
  // Walks the records in key order and compares each with the one before it as long as the key
  // stays the same. A record that fails a check gets the mark in the target field; the others get
  // it emptied.
  dbf::Table* t = currentTable();
  if (!t) return;
  rt::xpr::PrivateScope scope;
  declareFieldVars(scope);
  // The operands must be variables because the comparison is built as text and evaluated by name.
  scope.declare("OP1");
  scope.declare("OP2");
  salInit();
  struct Check {
    std::string op;
    Value before, now;
    Value previous;
  };
  std::vector<Check> list;
  if (checks.isArray())
    for (const Value& c : *checks.arr()) {
      // Entries that are not arrays or are too short are passed over. In the others a missing
      // operator counts as "=" and a missing expression as NIL.
      if (!c.isArray() || c.arr()->size() < kCheckSize) continue;
      const ValueVector& e = *c.arr();
      auto text = [&e](CheckEl n, const char* none) {
        const Value& v = e[static_cast<size_t>(n - 1)];
        return v.isText() ? v.str() : std::string(none);
      };
      list.push_back({text(kCheckOp, "="), rt::xpr::compileAsBlock(text(kCheckBefore, "NIL")),
                      rt::xpr::compileAsBlock(text(kCheckNow, "NIL")), Value()});
    }
  // This block works on the field variables filled by salRead(), unlike the one below that sorts
  // by the table's columns. A blank key becomes a constant, which makes all the records one
  // sequence.
  const Value key = rt::xpr::compileAsBlock(rt::xpr::trimBoth(keyText).empty() ? "''" : keyText);
  selectCurrentArea();
  const std::uint32_t back = t->recNo();
  const int order = t->order();
  // The records in the key's order: the field's own index when it leads
  // one, else the key's values sorted here.
  int keyOrder = 0;
  const Value heldFields = currentFields();
  for (const Value& f : *heldFields.arr())
    if (fdCode(f) == rt::xpr::trimBoth(keyText)) keyOrder = fdNum(f, kFdIndexOrder);
  // The record numbers are collected before anything is written, so the marks cannot disturb the
  // walk even if the target field is part of an index.
  std::vector<std::uint32_t> records;
  if (keyOrder > 0 && keyOrder <= t->orderCount()) {
    t->setOrder(keyOrder);
    for (t->goTop(); !t->eof(); t->skip(1))
      if (!t->deleted()) records.push_back(t->recNo());
  } else {
    const Value columns = rt::xpr::compileAsBlock(transformFieldRefs(
        keyText.empty() ? "''" : keyText, currentFileCodes(),
        [](const std::string& ref) { return ref.compare(0, 2, currentFileCode()) == 0 ? fieldColumn(ref) : ref; }));
    std::vector<std::pair<std::string, std::uint32_t>> keyed;
    t->setOrder(0);
    for (t->goTop(); !t->eof(); t->skip(1))
      if (!t->deleted()) keyed.emplace_back(blockKeyText(columns), t->recNo());
    // The sort is stable and the records were read in order 0, so equal keys keep the order in
    // which they were read.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& k : keyed) records.push_back(k.second);
  }
  Value previousKey;
  bool first = true;
  for (std::uint32_t rec : records) {
    t->goTo(rec);
    salRead();
    const Value k = rt::xpr::evalBlock(key);
    const bool continuing = !first && sameValue(k, previousKey);
    bool failed = false;
    if (continuing)
      for (Check& c : list) {
        // OP1 comes from the previous record and OP2 from this one. With operator "<" and values
        // 1, 2, 2 in one sequence, the first record has nothing to compare with, 1<2 holds, and
        // 2<2 fails, so the third is marked.
        rt::xpr::assignVariable("OP1", c.previous);
        rt::xpr::assignVariable("OP2", rt::xpr::evalBlock(c.now));
        if (!isTrue(rt::xpr::evaluateText("op1" + c.op + "op2"))) {
          failed = true;
          break;
        }
      }
    // Emptying the field where no check failed removes marks left by an earlier run, also on the
    // first record of a sequence.
    setFieldVar(target, failed ? mark : Value::text(""));
    // The evaluated expressions may have selected another area or moved the table, so both are put
    // back before writing.
    selectCurrentArea();
    t->goTo(rec);
    salWrite();
    // Taken for the first record of a sequence too, since the next record will be compared with
    // it.
    for (Check& c : list) c.previous = rt::xpr::evalBlock(c.before);
    previousKey = k;
    first = false;
  }
  commitAll();
  t->setOrder(order);
  t->goTo(back);
}

// ---- FIS_CORECTIE
void correctRemainders() {
  if (currentFileCode().rfind('T', 0) != 0) {
    errorMessage("Tip fisier eronat");
    return;
  }
  dbf::Table* t = currentTable();
  if (!t) return;
  ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
  // The work needs all six columns; if one is missing the function returns before changing
  // anything.
  const int rowType = t->fieldPos("ST_"), group = t->fieldPos("ST_G60"), step = t->fieldPos("ST_G34"),
            part = t->fieldPos("ST_G35"), rest = t->fieldPos("ST_G36"), whole = t->fieldPos("ST_G33");
  if (rowType <= 0 || group <= 0 || step <= 0 || part <= 0 || rest <= 0 || whole <= 0) return;
  selectCurrentArea();
  const int order = t->order();
  // The grouping below needs rows of one ST_G60 value next to each other, so the second order is
  // used when the table has one.
  if (t->orderCount() >= 2) t->setOrder(2);
  // Rows of type "T" are deleted and committed first, which keeps them out of the sums of the
  // second pass.
  for (xopGoTop(); !xopEof(); xopSkip())
    if (!t->deleted() && rt::xpr::trimBoth(std::string(t->getString(rowType))) == "T")
      dbf::retryOrRaise([t] { return t->deleteRecord(); }, 0, "DELETE");
  commitAll();
  xopGoTop();
  while (!xopEof()) {
    if (t->deleted()) {
      xopSkip();
      continue;
    }
    const std::string run(t->getString(group));
    // Here c is the number of the row expected to close the run and s the sum of the parts before
    // it. For three rows with step 3, parts 20, 30, 10 and whole 100, the first two get remainder
    // 0 and the third 100 - (50 + 10) = 40.
    double c = 1, s = 0;
    bool matched = false;
    while (!xopEof() && std::string(t->getString(group)) == run) {
      // Deleted rows are stepped over without advancing c, so they do not count towards the step.
      if (t->deleted()) {
        xopSkip();
        continue;
      }
      if (t->getNumber(step) != c) {
        dbf::writeFieldValue(*t, rest, Value::number(0));
        s += t->getNumber(part);
        c += 1;
        xopSkip();
      } else {
        dbf::writeFieldValue(*t, rest, Value::number(t->getNumber(whole) - (s + t->getNumber(part))));
        matched = true;
        xopSkip();
        // Further rows with the same group value begin a new run, with c back at 1 and s at 0.
        break;
      }
    }
    // The group ended before any row's step equalled its count; its rows keep the zero remainders
    // written above.
    if (!matched) errorMessage("Eroare formatie: " + run);  // shown with "*** " as an error
  }
  commitAll();
  t->setOrder(order);
}

// A missing or non-text argument reads as empty text, which the functions above treat as blank.
std::string argText(Args& a, int n) { return a[n].isText() ? a[n].str() : std::string(); }

Value fnAdaugare(Args& a) { return Value::logical(addFromFile(argText(a, 1), argText(a, 2), a[3])); }
Value fnValSuc(Args& a) {
  markBreaks(argText(a, 1), a[2], rt::xpr::trimBoth(argText(a, 3)), a[4]);
  return Value::logical(true);
}
Value fnCorectie(Args&) {
  correctRemainders();
  return Value::logical(true);
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"FIS_ADAUGARE", fnAdaugare},
    {"FIS_VALSUC", fnValSuc},
    {"FIS_CORECTIE", fnCorectie},
};

}  // namespace

void RegisterSalsAdd() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace datafiles
