// The catalogue row (table file, FILES.DBF) of a configurable data file: the
// index keys its indexes are built from. The data-file tables carry their
// field codes in their column names, so a key names the fields it uses.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace definitions {

struct CatalogueIndexes {
  std::vector<std::string> files;  // INDF1..INDF8 as written (empty ones left out)
  std::vector<std::string> keys;   // INDK1..INDK8, one per file
};

// The row whose ALIAS is the lower-case file code; nullopt when the
// catalogue cannot be opened or has no such row.
std::optional<CatalogueIndexes> catalogueIndexes(const std::string& fileCode);
// CMPS_ISIKEY: the field's column stands as a whole identifier in one of the
// file's index keys (the field code itself is accepted too, as keys written
// with field codes are).
bool fieldInIndexKeys(const std::string& fileCode, const std::string& fieldCode);

}  // namespace definitions
