/*
 * Finds data files through memory variables looked up afresh on each call, so nothing is cached
 * here. Selecting an entry writes the index first, then derives the work area from the entry's
 * code. Missing or malformed data comes back as an empty array, NIL, 0 or an empty code, not as an
 * error.
 */
#include "definitions/datafilereg.hpp"

#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace definitions {

using rt::xpr::Args;
using rt::xpr::Value;

Value dataFileEntries() {
  auto cell = rt::xpr::findVariable(vars::kXFisiere);
  // The fresh empty array lets callers use arr() unchecked; what is written into it reaches no
  // variable.
  return cell && cell->isArray() ? *cell : Value::array();
}

int dataFileCount() { return static_cast<int>(dataFileEntries().arr()->size()); }

Value dataFileEntry(int n) {
  Value all = dataFileEntries();
  if (n < 1 || n > static_cast<int>(all.arr()->size())) return {};
  return (*all.arr())[static_cast<size_t>(n - 1)];
}

int currentDataFile() {
  auto cell = rt::xpr::findVariable(vars::kXIndex);
  return cell && cell->isNumber() ? rt::xpr::toInt(cell->num()) : 0;
}

namespace {

std::string entryCode(const Value& e) {
  if (!e.isArray() || e.arr()->empty() || !(*e.arr())[kDfCode - 1].isText()) return "";
  return rt::xpr::trimRight((*e.arr())[kDfCode - 1].str());
}

}  // namespace

std::string currentFileCode() { return entryCode(dataFileEntry(currentDataFile())); }

int selectDataFile(int n) {
  // The index is stored even when n names no entry; the work area then becomes 0, so no earlier
  // file's area stays selected.
  rt::xpr::assignVariable(vars::kXIndex, Value::number(n));
  int fil = 0;
  const std::string code = entryCode(dataFileEntry(n));
  if (n > 0 && !code.empty()) {
    auto slot = rt::xpr::findVariable(vars::kFilPrefix + rt::xpr::upperAscii(code));
    if (slot && slot->isNumber()) fil = rt::xpr::toInt(slot->num());
  }
  rt::xpr::assignVariable(vars::kXFil, Value::number(fil));
  return fil;
}

int findDataFile(const std::string& code) {
  // Trailing blanks are ignored but case counts, and the first of duplicate codes wins. A blank
  // code gives 0; otherwise it would match an entry that has no code.
  const std::string want = rt::xpr::trimRight(code);
  for (int i = 1; i <= dataFileCount(); ++i)
    if (!want.empty() && entryCode(dataFileEntry(i)) == want) return i;
  return 0;
}

void resetFieldList(bool all) {
  Value entries = dataFileEntries();
  const int current = currentDataFile();
  for (int i = 1; i <= static_cast<int>(entries.arr()->size()); ++i) {
    if (!all && i != current) continue;
    Value& e = (*entries.arr())[static_cast<size_t>(i - 1)];
    // Entries too short to hold a field list are skipped, not extended.
    if (e.isArray() && e.arr()->size() >= kDfFieldList) (*e.arr())[kDfFieldList - 1] = Value();
  }
}

namespace {

Value fnSetFis(Args& a) { return Value::number(selectDataFile(a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 0)); }
Value fnFindex(Args& a) { return Value::number(findDataFile(a[1].isText() ? a[1].str() : "")); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {{"X_SETFIS", fnSetFis}, {"SAL_FINDEX", fnFindex}};

}  // namespace

void RegisterDataFileRegistry() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace definitions
