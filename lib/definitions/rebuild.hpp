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
  // A new column that takes its values from a column of another name (a
  // field whose code changed): {new column, old column}.
  std::vector<std::pair<std::string, std::string>> renamed;
};
struct RebuildResult {
  bool ok = false;
  std::string message;  // why it failed ("" when it did not)
  int cutValues = 0;    // records whose text was cut to a narrower column
};
// Rebuilds the table; on failure the old table is whole and in place.
RebuildResult rebuildDataFile(const RebuildRequest& request);

// CMPS_CHNGFLDN's work once the user confirmed: the field's code becomes
// newCode in cmps, the table (one rebuild carrying the values of every
// record, deleted ones too, into the renamed column) and every definition
// and formula that names it as a whole identifier. Takes the locks of cmps,
// cmpf, tfl and the operation log; false (and nothing changed) when a lock
// or the rebuild fails.
bool changeFieldCode(const std::string& oldCode, const std::string& newCode, std::string* why);
// CMPS_CHNGFLDN: the dialog that asks the new code of the current cmps row's
// field and changes it, after the access test and the checks on the field.
void changeFieldCodeDialog();
// CMPS_DESCH's work: an open field is closed (its column emptied in every
// visible record) or a closed one opened; false when refused or failed.
bool toggleFieldOpen(std::string* why);

// Registers CMPS_BLDSTR and CMPS_SALSTR; the field operations CMPS_CHNGFLDN and CMPS_DESCH.
void RegisterRebuild();
void RegisterFieldOperations();

}  // namespace definitions
