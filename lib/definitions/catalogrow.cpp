/*
 * Reads the index files and keys of a data file from its catalogue row, and tells whether a field
 * takes part in one of those keys. fieldInIndexKeys gets the row from catalogueIndexes and tests
 * its keys in turn; a missing row counts as no. The search walks the table from the top, then puts
 * the record pointer back.
 */
#include "definitions/catalogrow.hpp"

#include "definitions/fieldexpr.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/text.hpp"
#include "tables/tablemod.hpp"

namespace definitions {

using namespace tables::kit;

std::optional<CatalogueIndexes> catalogueIndexes(const std::string& fileCode) {
  AreaKeeper keep;
  OpenedAliases opened({"file"});
  rt::dbf::Table* t = openTable("file");
  if (!opened.ok() || !t) return std::nullopt;
  const std::string want = rt::xpr::trimRight(fileCode);
  const std::uint32_t before = t->recNo();
  std::optional<CatalogueIndexes> found;
  for (t->goTop(); !t->eof(); t->skip(1)) {
    std::string alias = rt::xpr::trimBoth(t->fieldText("ALIAS"));
    if (rt::xpr::upperAscii(alias) != rt::xpr::upperAscii(want)) continue;
    CatalogueIndexes row;
    // The first blank INDF ends the list, so files and keys stay paired: with INDF3 blank, two
    // pairs result even if INDF4 is filled.
    for (int n = 1; n <= 8; ++n) {
      std::string f = rt::xpr::trimBoth(t->fieldText(("INDF" + std::to_string(n)).c_str()));
      if (f.empty()) break;
      row.files.push_back(f);
      row.keys.push_back(rt::xpr::trimBoth(t->fieldText(("INDK" + std::to_string(n)).c_str())));
    }
    found = std::move(row);
    break;
  }
  t->goTo(before);
  return found;
}

bool fieldInIndexKeys(const std::string& fileCode, const std::string& fieldCode) {
  const std::string code = rt::xpr::trimRight(fieldCode);
  if (code.empty()) return false;
  auto row = catalogueIndexes(fileCode);
  if (!row) return false;
  for (const std::string& key : row->keys) {
    const std::string k = rt::xpr::upperAscii(key);
    if (containsIdentifier(k, fieldColumn(code)) || containsIdentifier(k, code)) return true;
  }
  return false;
}

}  // namespace definitions
