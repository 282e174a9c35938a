// The period set-up of a group (modules GRSIREC, GRSILIB on the table-module
// engine): "Init.grupa" (INI_GRUP) with its question, the set-up form with
// the date and path checks, its save (which first deletes every computed data
// row of the group's situations under a file lock of the data table) and the
// view "Vizualizare grupa" that steps through the groups browse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/dbf/table.hpp"
#include "tables/tablemod.hpp"

namespace app {

using rt::xpr::Value;

// The date rules of a column line; each answers the refusal, "" when the
// dates pass. Day numbers; 0 is the empty date.
std::string startDateError(std::int32_t start);                 // VALDATE(n, "i")
std::string endDateError(std::int32_t end);                     // VALDATE(n, "s")
std::string periodError(std::int32_t start, std::int32_t end);  // VALSECV(n)
// The warning for a well-formed accounting path (relative to the database
// directory) that names no directory or a directory without FILES.DBF;
// "" when the database is there. The user may keep such a path.
std::string accountingPathWarning(const std::string& path);

// One column period of a group: its label (grsd's CPnn without trailing
// blanks), start and end (grsi's DInn, DSnn; 0 is the empty date) and the
// directory of its accounting database (grsi's Pnn as stored: relative to
// the database directory or absolute, not yet mapped).
struct PeriodSetup {
  std::string label;
  std::int32_t start = 0;
  std::int32_t end = 0;
  std::string directory;
};
// The column periods of a group, slot n at index n - 1 (always 15 slots).
struct GroupPeriods {
  std::string group;  // grsd's COD without trailing blanks
  std::vector<PeriodSetup> slots;
  // The first slot whose label equals label without its trailing blanks;
  // nullptr when none (an empty label matches nothing).
  const PeriodSetup* find(const std::string& label) const;
};
// The periods of grsd's current record with the dates and directories of
// grsi's current record. A table missing or at its end gives empty labels
// (grsd) or empty dates and directories (grsi); grsi is taken as it stands,
// the caller positions it on the group's set-up.
GroupPeriods readGroupPeriods(rt::dbf::Table* grsd, rt::dbf::Table* grsi);
// The periods read when the group was chosen, while its situations are
// open; else read from grsd's and grsi's current records.
GroupPeriods currentGroupPeriods();
// Holds the chosen group's periods for its lifetime; the periods held before
// it come back at its end.
class ChosenGroupPeriods {
 public:
  explicit ChosenGroupPeriods(GroupPeriods periods);
  ~ChosenGroupPeriods();
  ChosenGroupPeriods(const ChosenGroupPeriods&) = delete;
  ChosenGroupPeriods& operator=(const ChosenGroupPeriods&) = delete;

 private:
  std::optional<GroupPeriods> previous_;
};

// INI_GRUP: set-up of the current grsd record.
bool initGroup();
// GRSI_VIEW.
bool viewGroupSetup();
// GRSI_GETS.
Value setupForm(const std::string& sub);
// NR_COL(): the highest n whose label GRSD_CP[n] is not empty; 0 when none.
int highestLabel();

// The engine's hooks of grsi.
void setupHooks(tables::TableHooks* hooks);
void RegisterGroupSetup();

}  // namespace app
