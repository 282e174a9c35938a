// Whole-file operations that the formulas of a data file's operations call
// by name: deleting, packing and zapping the current file, its total rows
// per group, the centralisation of an export file by its key fields, and
// the totals and reads of other tables. All of them respect the running
// operation's filter.
#include <algorithm>
#include <filesystem>
#include <map>

#include "datafiles/datafiles_int.hpp"
#include "datafiles/salsop.hpp"
#include "definitions/fieldexpr.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/tablemod.hpp"
#include "ui/ymes.hpp"

namespace datafiles {

using namespace tables::kit;
using namespace definitions;
using rt::xpr::Args;
namespace dbf = rt::dbf;
namespace fs = std::filesystem;

namespace {

using rt::xpr::isTrue;

// ---- Totals accumulators (CALCVALTOT)
struct Accumulator {
  int field = 0;  // 1-based in the field list
  int column = 0;
  Value empty;  // the type's empty value
  Value kind;   // 0 a sum, "" the common value, "U" the common non-empty value
  Value value;
  bool broken = false;

  void reset() {
    value = kind.isNumber() ? Value::number(0) : Value();
    broken = false;
  }
  void add(const Value& v) {
    if (kind.isNumber()) {
      value = Value::number((value.isNumber() ? value.num() : 0) + (v.isNumber() ? v.num() : 0));
      return;
    }
    if (broken) return;
    const bool blank = v.isNil() || v.isEmpty();
    if (kind.isText() && kind.str() == "U" && blank) return;
    if (value.isNil()) {
      value = v;
    } else if (!sameValue(value, v)) {
      value = empty;
      broken = true;
    }
  }
  Value result() const { return value.isNil() ? empty : value; }
};

// The accumulators of list row `tfl` (the current file's fields whose list
// letter at the list's position has a totals kind); keys, when given, get
// the letter "=" fields and hold their group's common value.
std::vector<Accumulator> accumulators(dbf::Table& tfl, bool skipFirst, std::vector<int>* keys) {
  const int pos = std::atoi(tfl.fieldText("NR").c_str());
  const std::string listKind = rt::xpr::trimBoth(tfl.fieldText("TIPL"));
  std::vector<Accumulator> out;
  Value list = currentFields();
  for (size_t i = 0; i < list.arr()->size(); ++i) {
    const Value& f = (*list.arr())[i];
    if ((skipFirst && i == 0) || !fdOpen(f) || fdNum(f, kFdColumn) <= 0) continue;
    const char letter = markAt(fdText(f, kFdListMarks), pos);
    Value kind;
    if (letter == '=' && keys) {
      keys->push_back(static_cast<int>(i) + 1);
      kind = totalsKind(listKind, 'X', f);
      if (kind.isNil()) kind = Value::text("");  // the key's value is the group's
    } else {
      kind = totalsKind(listKind, letter, f);
    }
    if (kind.isNil()) continue;
    Accumulator a;
    a.field = static_cast<int>(i) + 1;
    a.column = fdNum(f, kFdColumn);
    a.empty = emptyValue(f);
    if (fdType(f) == 'N') a.empty = Value::number(0);
    a.kind = kind;
    a.reset();
    out.push_back(std::move(a));
  }
  return out;
}

// The list row code + "5" + nr of the current file, positioned; nullptr
// when missing or without a name.
dbf::Table* namedListRow(const std::string& nr) {
  dbf::Table* tfl = listRow(nr);
  return tfl && !rt::xpr::trimBoth(tfl->fieldText("DENUM")).empty() ? tfl : nullptr;
}

// The row-type field (the file code and four blanks), nullptr when missing
// or closed.
const Value* rowTypeField(const Value& list) {
  for (const Value& f : *list.arr())
    if (fdCode(f) == currentFileCode() && fdOpen(f) && fdNum(f, kFdColumn) > 0) return &f;
  return nullptr;
}

bool totalRow(dbf::Table& t, int column) { return rt::xpr::trimBoth(std::string(t.getString(column))) == "T"; }

// ---- FIS_STERGERE
void deleteRecords() {
  dbf::Table* t = currentTable();
  if (!t) return;
  if (!hasOperationFilter() && !t->shared()) {
    dbf::retryOrRaise([t] { return t->zap(); }, 0, "ZAP");
    return;
  }
  for (xopGoTop(); !xopEof(); xopSkip())
    if (!t->deleted()) dbf::retryOrRaise([t] { return t->deleteRecord(); }, 0, "DELETE");
  commitAll();
}

// ---- FIS_TOTAL
bool rebuildTotals(const Value& nrV) {
  dbf::Table* t = currentTable();
  if (!t || (t->shared() && !t->fileLocked())) return false;
  const std::string nr = listNumber(nrV);
  if (nr.empty()) {
    errorMessage("Tip lista nedefinit/incorect definit in fis_total()");
    return false;
  }
  dbf::Table* tfl = namedListRow(nr);
  if (!tfl) {
    errorMessage("Tip lista " + nr + " absent sau nedefinit");
    return false;
  }
  Value list = currentFields();
  const Value* rowType = rowTypeField(list);
  if (!rowType) {
    errorMessage("Cimpul:" + currentFileCode() + "  - tip rind absent/inchis");
    return false;
  }
  ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
  const int typeColumn = fdNum(*rowType, kFdColumn);
  std::vector<Accumulator> accs = accumulators(*tfl, true, nullptr);
  // The walk order: the filter field, the groups as shown, then index 2.
  std::vector<std::string> parts, groups;
  if (hasOperationFilter() && operationFilterOrder() > 0) parts.push_back(fieldColumn(operationFilterField()));
  for (const char* g : {"GR1", "GR2", "GR3"}) {
    const std::string code = rt::xpr::trimBoth(tfl->fieldText(g));
    for (const Value& f : *list.arr())
      if (!code.empty() && fdCode(f) == code && fdNum(f, kFdColumn) > 0) {
        const std::string shown =
            "TRANSFORM(" + fieldColumn(code) + ",'" + fieldPicture(f, "3", fdNum(f, kFdWidth)) + "')";
        parts.push_back(shown);
        groups.push_back(shown);
      }
  }
  if (t->orderCount() >= 2 && t->index(2)) parts.push_back(t->index(2)->keyText());
  std::string keyText;
  for (const std::string& p : parts) keyText += (keyText.empty() ? "" : "+") + p;
  Value key = keyText.empty() ? Value() : rt::xpr::compileAsBlock(keyText);
  std::vector<Value> groupBlocks;
  for (const std::string& g : groups) groupBlocks.push_back(rt::xpr::compileAsBlock(g));
  selectCurrentArea();
  const int order = t->order();
  // The old total rows of the filter go first, so that a second run gives
  // the same rows.
  std::vector<std::pair<std::string, std::uint32_t>> rows;
  for (xopGoTop(); !xopEof(); xopSkip()) {
    if (t->deleted()) continue;
    if (totalRow(*t, typeColumn)) dbf::retryOrRaise([t] { return t->deleteRecord(); }, 0, "DELETE");
    else rows.emplace_back(blockKeyText(key), t->recNo());
  }
  commitAll();
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const int filterColumn = [&] {
    for (const Value& f : *list.arr())
      if (hasOperationFilter() && fdCode(f) == operationFilterField()) return fdNum(f, kFdColumn);
    return 0;
  }();
  for (size_t i = 0; i < rows.size();) {
    t->goTo(rows[i].second);
    std::vector<std::string> values;
    for (const Value& g : groupBlocks) values.push_back(blockKeyText(g));
    const Value filterValue = filterColumn > 0 ? dbf::readFieldValue(*t, filterColumn) : Value();
    for (Accumulator& a : accs) a.reset();
    for (; i < rows.size(); ++i) {
      t->goTo(rows[i].second);
      bool same = true;
      for (size_t g = 0; g < groupBlocks.size() && same; ++g) same = blockKeyText(groupBlocks[g]) == values[g];
      if (!same) break;
      if (!rt::xpr::trimBoth(std::string(t->getString(typeColumn))).empty()) continue;
      for (Accumulator& a : accs) a.add(dbf::readFieldValue(*t, a.column));
    }
    if (!startup::Y_ADDREC()) break;
    dbf::writeFieldValue(*t, typeColumn, Value::text("T"));
    // The total row belongs to the records it totals, filter included.
    if (filterColumn > 0) dbf::writeFieldValue(*t, filterColumn, filterValue);
    for (const Accumulator& a : accs) dbf::writeFieldValue(*t, a.column, a.result());
    commitAll();
  }
  t->setOrder(order);
  t->goTop();
  return true;
}

// ---- CIMP_TOTAL, CIMP_CIT: in the area of another table
template <typename Body>
Value inTable(const std::string& code, Value fallback, Body body) {
  const int slot = startup::slotOf(lowerCode(rt::xpr::trimBoth(code)));
  if (slot <= 0 || !startup::areas().used(slot)) return fallback;
  AreaKeeper keep;
  dbf::Table* t = startup::areas().table(slot);
  startup::areas().select(slot);
  const std::uint32_t rec = t->recNo();
  const int order = t->order();
  struct Back {
    dbf::Table* t;
    std::uint32_t rec;
    int order;
    ~Back() {
      t->setOrder(order);
      t->goTo(rec);
    }
  } back{t, rec, order};
  return body(*t);
}

Value blockOf(const std::string& text, const char* whenEmpty) {
  return rt::xpr::compileAsBlock(rt::xpr::trimBoth(text).empty() ? whenEmpty : text);
}

Value fieldTotal(const std::string& code, const std::string& cond, const std::string& expr) {
  return inTable(code, Value::number(0), [&](dbf::Table& t) {
    Value c = blockOf(cond, ".T."), e = blockOf(expr, "0");
    double sum = 0;
    for (t.goTop(); !t.eof(); t.skip(1))
      if (isTrue(rt::xpr::evalBlock(c))) {
        Value v = rt::xpr::evalBlock(e);
        if (v.isNumber()) sum += v.num();
      }
    return Value::number(sum);
  });
}

Value fieldRead(const std::string& code, const std::string& cond, const std::string& expr) {
  return inTable(code, Value(), [&](dbf::Table& t) {
    Value c = blockOf(cond, ".T."), e = blockOf(expr, "NIL");
    if (t.orderCount() >= 1) t.setOrder(1);
    for (t.goTop(); !t.eof(); t.skip(1))
      if (isTrue(rt::xpr::evalBlock(c))) break;
    return rt::xpr::evalBlock(e);
  });
}

}  // namespace

// ---- X_CENTRALIZARE
void centraliseExport(const std::string& codeIn, const Value& nrV) {
  const std::string code = rt::xpr::upperAscii(rt::xpr::trimBoth(codeIn));
  DataFileKeeper keepFile;
  AreaKeeper keepArea;
  if (const int n = findDataFile(code); n > 0) selectDataFile(n);
  dbf::Table* t = currentTable();
  if (!t) return;
  const std::string nr = listNumber(nrV);
  dbf::Table* tfl = nr.empty() ? nullptr : namedListRow(nr);
  if (!tfl) {
    errorMessage("Tip lista " + (nr.empty() && nrV.isText() ? nrV.str() : nr) + " absent sau nedefinit");
    return;
  }
  std::vector<int> keyFields;
  std::vector<Accumulator> accs = accumulators(*tfl, false, &keyFields);
  if (keyFields.empty()) return;
  selectCurrentArea();
  Value key = rt::xpr::compileAsBlock(indexKeyOf(keyFields));
  // The groups, in key order, from the file as it stands.
  std::map<std::string, std::vector<Accumulator>> groups;
  for (t->goTop(); !t->eof(); t->skip(1)) {
    if (t->deleted()) continue;
    auto [it, added] = groups.try_emplace(blockKeyText(key), accs);
    for (Accumulator& a : it->second) a.add(dbf::readFieldValue(*t, a.column));
  }
  // The work copy keeps the file as it was until the new one is complete.
  commitAll();
  const fs::path dbfPath = t->path();
  const fs::path copy = dbfPath.parent_path() / ("MEXP_" + startup::Y_STATID() + ".DBF");
  const fs::path memo = t->hasMemo() ? fs::path(t->memoPath()) : fs::path();
  const fs::path memoCopy = fs::path(copy).replace_extension(memo.extension());
  std::error_code ec;
  fs::remove(copy, ec);
  fs::remove(fs::path(copy).replace_extension("NTX"), ec);
  fs::copy_file(dbfPath, copy, fs::copy_options::overwrite_existing, ec);
  if (!ec && !memo.empty()) fs::copy_file(memo, memoCopy, fs::copy_options::overwrite_existing, ec);
  if (ec) startup::fatal(1, "Manevra export inaccesibil !");
  bool complete = false;
  try {
    reopenCurrentFile([&] {
      dbf::Table* x = currentTable();
      if (!x) return;
      dbf::retryOrRaise([x] { return x->zap(); }, 0, "ZAP");
      for (const auto& [k, g] : groups) {
        if (!x->appendBlank().ok()) startup::fatal(1, "Fisier export " + code + " inaccesibil !");
        for (const Accumulator& a : g) dbf::writeFieldValue(*x, a.column, a.result());
      }
      if (!x->commit().ok()) startup::fatal(1, "Fisier export " + code + " inaccesibil !");
    });
    // Complete only once the new file was closed whole and opened again: a
    // failed last write on closing would leave it empty.
    complete = true;
  } catch (...) {
    if (!complete) {
      // Interrupted: the file goes back to what it was. Its area may
      // already be free (a failed close frees it too).
      if (const int area = currentArea(); area > 0 && currentTable()) {
        try {
          startup::areas().closeArea(area);
        } catch (...) {
          // The copy below replaces whatever the failed close left.
        }
      }
      fs::copy_file(copy, dbfPath, fs::copy_options::overwrite_existing, ec);
      if (!memo.empty()) fs::copy_file(memoCopy, memo, fs::copy_options::overwrite_existing, ec);
      reopenCurrentFile([] {
        if (dbf::Table* x = currentTable()) (void)x->reindex();
      });
    }
    throw;
  }
  if ((t = currentTable())) t->goTop();
}

namespace {

std::string argText(Args& a, int n) { return a[n].isText() ? a[n].str() : std::string(); }

Value fnStergere(Args&) {
  deleteRecords();
  return Value::logical(true);
}
Value fnReorg(Args&) { return Value::logical(packOrZap(true)); }
Value fnZStergere(Args&) { return Value::logical(packOrZap(false)); }
Value fnTotal(Args& a) { return Value::logical(rebuildTotals(a[1])); }
Value fnCentralizare(Args& a) {
  centraliseExport(currentFileCode(), a[1]);
  return Value::logical(true);
}
Value fnXCentralizare(Args& a) {
  centraliseExport(argText(a, 1), a[2]);
  return {};
}
Value fnCalcValTot(Args& a) {
  // {field number, value, kind, state}: the current record added.
  if (!a[1].isArray() || a[1].arr()->size() < kTotalSize) return {};
  ValueVector& acc = *a[1].arr();
  auto at = [&acc](TotalEl n) -> Value& { return acc[static_cast<size_t>(n - 1)]; };
  Value list = currentFields();
  dbf::Table* t = currentTable();
  const int n = at(kTotField).isNumber() ? rt::xpr::toInt(at(kTotField).num()) : 0;
  if (!t || n < 1 || static_cast<size_t>(n) > list.arr()->size()) return {};
  const Value& f = (*list.arr())[static_cast<size_t>(n - 1)];
  Accumulator x;
  x.column = fdNum(f, kFdColumn);
  x.empty = fdType(f) == 'N' ? Value::number(0) : emptyValue(f);
  x.kind = at(kTotKind);
  x.value = at(kTotValue);
  x.broken = at(kTotState).isText() && at(kTotState).str() == "B";
  if (x.column > 0) x.add(dbf::readFieldValue(*t, x.column));
  at(kTotValue) = x.value;
  at(kTotState) = Value::text(x.broken ? "B" : "A");
  return {};
}
Value fnCimpTotal(Args& a) { return fieldTotal(argText(a, 1), argText(a, 2), argText(a, 3)); }
Value fnCimpCit(Args& a) { return fieldRead(argText(a, 1), argText(a, 2), argText(a, 3)); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"FIS_STERGERE", fnStergere},
    {"FIS_REORG", fnReorg},
    {"FIS_ZSTERGERE", fnZStergere},
    {"FIS_TOTAL", fnTotal},
    {"FIS_CENTRALIZARE", fnCentralizare},
    {"X_CENTRALIZARE", fnXCentralizare},
    {"CALCVALTOT", fnCalcValTot},
    {"CIMP_TOTAL", fnCimpTotal},
    {"CIMP_CIT", fnCimpCit},
};

}  // namespace

void RegisterSalsFis() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace datafiles
