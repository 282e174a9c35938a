// Opening the accounting database of a column period (module OPENFDB): the
// periods of a group (grsirec.hpp) map a period label to a column slot,
// whose set-up gives the dates and the directory;
// the directory's own catalogue FILES.DBF names the chart of accounts
// (cont), trial balance (cbal) and ledger archive (acm), opened read-only
// under those aliases for the account functions, and the period is set.
// The tables stay open until the next opening or closePeriodTables().
#pragma once

#include <string>

#include "app/shell/grsirec.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/workareas.hpp"

namespace app {

// The period database in `dir` opened into `areas`: the state table's year
// must equal startYear (when not 0), then cont, cbal and acm are opened
// read-only (exclusive or shared) in free areas from 201 up with the index
// files their catalogue entries name. False with *failure set to the
// message and nothing left
// open; label names the period in the year message.
// How a failed opening is told (paths cut to fit the bottom line, or whole)
// and whether trying again may succeed (a table that would not open, which
// another station may hold, rather than a missing file or entry).
struct PeriodOpening {
  bool wholePaths = false;
  bool mayPass = false;
};
bool openPeriodDatabase(rt::dbf::WorkAreas& areas, rt::dbf::KeyEvaluator& keys, const std::string& dir,
                        bool exclusive, int startYear, const std::string& label, std::string* failure,
                        PeriodOpening* how = nullptr);
// Closes cont, cbal and acm when open.
void closePeriodTables(rt::dbf::WorkAreas& areas);

// Opens the database of period `label` of a group's periods and sets the
// period of the account functions. Messages go to the bottom line when
// showOnScreen, else into the running computation's error list. *path gets
// the database directory (canonical, cut to 40 by X_RIGHT) once known.
bool OPEN_FDB(const GroupPeriods& periods, const std::string& label, bool showOnScreen, std::string* path);
// OPEN_FDB as scripts call it: the periods of grsd's and grsi's current
// records.
bool OPEN_FDB(const std::string& label, bool showOnScreen, std::string* path);
// After an OPEN_FDB that failed: whether trying again may succeed.
bool lastOpeningMayPass();

// X_RIGHT: text unchanged when at most n long, else "..." + its last n - 3.
std::string X_RIGHT(const std::string& text, int n);
// FILE_FNP: a catalogue entry's file under directory (PATH joined first).
std::string FILE_FNP(const std::string& name, const std::string& entryPath, const std::string& directory);

void RegisterOpenFdb();

}  // namespace app
