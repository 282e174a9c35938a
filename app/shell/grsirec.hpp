// The period set-up of a group (modules GRSIREC, GRSILIB on the table-module
// engine): "Init.grupa" (INI_GRUP) with its question, the set-up form with
// the date and path checks, its save (which first deletes every computed data
// row of the group's situations under a file lock of the data table) and the
// view "Vizualizare grupa" that steps through the groups browse.
#pragma once

#include <cstdint>
#include <string>

#include "tables/tablemod.hpp"

namespace app {

// The date rules of a column line; each answers the refusal, "" when the
// dates pass. Day numbers; 0 is the empty date.
std::string startDateError(std::int32_t start);                 // VALDATE(n, "i")
std::string endDateError(std::int32_t end);                     // VALDATE(n, "s")
std::string periodError(std::int32_t start, std::int32_t end);  // VALSECV(n)
// The warning for a well-formed accounting path (relative to the database
// directory) that names no directory or a directory without FILES.DBF;
// "" when the database is there. The user may keep such a path.
std::string accountingPathWarning(const std::string& path);

// INI_GRUP: set-up of the current grsd record.
bool initGroup();
// GRSI_VIEW.
bool viewGroupSetup();
// GRSI_GETS.
Value setupForm(const std::string& sub);
// NR_COL(): the highest n whose label GRSD_CP[n] is not empty; 0 when none.
int highestLabel();

// The engine's hooks of grsi.
void setupHooks(TableHooks* hooks);
void RegisterGroupSetup();

}  // namespace app
