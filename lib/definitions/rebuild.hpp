// Rebuilding the table of a configurable data file when its fields change:
// the layout the field definitions imply (one column "S" + code per field,
// then NB_UPD), and a rebuild that never loses a user's data: the old table
// is opened exclusively, the records (deleted ones and their marks included,
// so record numbers stay) are copied into a per-station temporary table,
// the copy is checked, the old files are kept as backups while the new ones
// take their names, the indexes are rebuilt from the catalogue, and any
// failure puts the old files back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "definitions/defcodes.hpp"

namespace definitions {

// CMPS_BLDSTR: the layout of the file's table from cmps (order of COMP).
std::vector<ColumnShape> fileLayout(const std::string& fileCode);

struct RebuildRequest {
  std::string fileCode;
  std::optional<ColumnShape> extra;  // one more column after NB_UPD (a change of code)
  bool askBeforeCut = true;          // ask when narrowing cuts texts (tests answer themselves)
};
struct RebuildResult {
  bool ok = false;
  std::string message;  // why it failed ("" when it did not)
  int cutValues = 0;    // records whose text was cut to a narrower column
};
// Rebuilds the table; on failure the old table is whole and in place.
RebuildResult rebuildDataFile(const RebuildRequest& request);

// Registers CMPS_BLDSTR, CMPS_SALSTR, CMPS_CHNGFLDN, CMPS_DESCH.
void RegisterRebuild();

}  // namespace definitions
