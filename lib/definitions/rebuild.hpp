// Rebuilding the table of a configurable data file when its fields change:
// the layout the field definitions imply (one column "S" + code per field,
// then NB_UPD), and a rebuild that never loses a user's data. A change of
// the fields is one step with the table: the definitions as they will be
// give the new layout; the old table is opened exclusively, its records
// (deleted ones and their marks included, so record numbers stay) are
// copied into a per-station temporary table with its indexes, and checked;
// nothing visible has changed until then, so a refusal or a failure leaves
// everything as it was. Then a journal beside the table (its name + ".RBJ")
// says what is left to do: the new files take their names, the definitions
// are written, the journal goes. A program killed after the journal was
// written is finished by the next open of the file, by the field editor or
// by the next start (recoverDataFile), so definitions, table, memo and
// indexes always end the same: all old or all new.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "definitions/defcodes.hpp"
#include "runtime/xpr/value.hpp"

namespace definitions {

// A change of the field definitions (cmps) that goes with the rebuild.
struct DefinitionChange {
  enum class Kind { kNone, kEdit, kAdd, kDelete, kRecode };
  Kind kind = Kind::kNone;
  std::uint32_t recNo = 0;  // edit, delete: the cmps record
  std::string comp;         // the field's code (6, as stored); the old one for a recode
  std::string newComp;      // recode: the new code
  // edit, add: the record as it will be (cmpsImage()).
  std::vector<std::pair<std::string, rt::xpr::Value>> fields;
};
// Writes the change into cmps (and for a recode into every definition and
// formula that names the field). Done twice it changes nothing more.
// REQUIRES: cmps (cmpf, tfl for a recode) open and locked by the caller.
bool applyDefinitionChange(const DefinitionChange& change, std::string* why);
// A field's code replaced in every definition and formula that names it:
// cmps conditions, initial and validation formulas, cmpf formulas, tfl
// operations, filters and groups (whole identifiers only).
void renameFieldEverywhere(const std::string& oldCode, const std::string& newCode);

// CMPS_BLDSTR: the layout of the file's table from cmps (order of COMP),
// with the pending change when one is given.
std::vector<ColumnShape> fileLayout(const std::string& fileCode, const DefinitionChange* pending = nullptr);

struct RebuildRequest {
  std::string fileCode;
  std::optional<ColumnShape> extra;  // one more column after NB_UPD (a change of code)
  bool askBeforeCut = true;          // ask when narrowing cuts texts (tests answer themselves)
  // A new column that takes its values from a column of another name (a
  // field whose code changed): {new column, old column}.
  std::vector<std::pair<std::string, std::string>> renamed;
  // The change of the definitions written as one step with the table.
  DefinitionChange change;
  // A column emptied in every record not marked deleted (a field closed).
  std::string blankColumn;
};
struct RebuildResult {
  bool ok = false;
  std::string message;  // why it failed ("" when it did not)
  int cutValues = 0;    // records whose text was cut to a narrower column
};
// Rebuilds the table; on failure the old table and definitions are whole
// and in place.
RebuildResult rebuildDataFile(const RebuildRequest& request);

// Whether the table's column of the field has the type and width the
// field's definition (the current cmps record) gives it; false also when
// the column is missing. A table the definitions ran ahead of (a database
// damaged before) is rebuilt by the next save of the field.
bool columnFitsDefinition(const std::string& fileCode, const FieldShape& field);

// Finishes or undoes what a killed rebuild of the data file left (journal,
// temporary files, backups); answers what was done for the user ("" when
// nothing was left).
std::string recoverDataFile(const std::string& fileCode);
// The same for every configurable data file (at the start).
std::string recoverDataFiles();
// recoverDataFile ("" code: every file), and what it did shown on the
// bottom line (waiting for a key); false when a change is still left
// unfinished (the file is then better not opened).
bool recoverAndSay(const std::string& fileCode);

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
