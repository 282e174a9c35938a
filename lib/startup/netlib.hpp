// Opening catalogue tables and waiting on shared resources (module NETLIB):
// tables are opened by alias in the work area of their catalogue slot with
// the right sharing and access mode, and what was found open is put back
// afterwards (save lists); records and tables are locked, records appended and
// files erased with bounded retries, a status line while waiting and the
// " Reluare " / " Abandon " dialog. Every wait reads the console's clock and
// ends early at a key press. Small services around work areas, keys and the
// station's identity.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/xpr/value.hpp"

namespace startup {

// ---- Opening and closing by alias
// Opens every alias (catalogue slot = work area). save, when not null, gets
// {alias} for a table opened here and {alias, order, filter, recNo} for one
// that was open (SaveEl). mode: letters E S R W. wait: tries (default 10).
enum SaveEl : int { kSaveAlias = 1, kSaveOrder, kSaveFilter, kSaveRecNo, kSaveEntrySize = 4 };
bool Y_USEALIAS(const std::vector<std::string>& aliases, const rt::xpr::ArrayPtr& save,
                std::string_view mode = {}, std::optional<double> wait = std::nullopt);
// Puts back what save records for the named aliases (all when none named),
// from the last entry to the first; without save closes the named aliases
// (the current area when none). The current area is selected again.
void Y_CLOSEALIAS(const std::vector<std::string>& aliases, const rt::xpr::ArrayPtr& save);
// Opens file (".DBF" added when it has no extension) in the current area.
bool Y_NETUSE(const std::string& file, std::string_view mode, std::optional<double> wait,
              const std::string& userName, const std::string& alias);

// ---- Locks, append, erase (wait: seconds, default 10; <= 0 fails quietly)
bool Y_RECLOCK(std::optional<double> wait = std::nullopt);
bool Y_FILLOCK(std::optional<double> wait = std::nullopt);
bool Y_ADDREC(std::optional<double> wait = std::nullopt);
bool Y_SAFEERASE(const std::string& file, std::optional<double> wait = std::nullopt);
bool Y_UNLOCK();
void Y_ZAP();
// The dialog after a spent budget: true for " Reluare ".
bool WAIT_FOR_LAN(const std::string& message);

// ---- Access modes
// Returns the previous global mode; only "R" or "W" change it.
std::string Y_SETACCESMODE(std::string_view mode = {});
// Probes each slot's table (shared open): "A" absent, "R" access refused,
// otherwise "W".
void Y_GETACCESMODE(const std::vector<int>& slots);

// ---- Work areas, keys, records
int Y_NEWSELECT();
// Seeks key in order (> 0) or locates in record order (0) the first record
// for which cond holds; see the header of the module for the fatal case.
bool Y_VFCODE(const rt::xpr::Value& key, const std::function<bool()>& cond, int order);
int Y_GETINDORD(std::string_view field);
rt::xpr::Value Y_GETREC();
bool Y_PUTREC(const rt::xpr::Value& record);
bool Y_CLONEREC();

// ---- Station and system
// The station's two-character identifier: STATION's last two characters
// (one padded with a blank); without STATION, the last two digits of the
// terminal's number, or of the process number off a terminal.
std::string Y_STATID();
std::string Y_OS(std::string_view letterCase = {});
std::string Y_STOS(std::string_view letterCase = {});

// The display name of the slot of the current work area ("" when none).
std::string currentUserName();
// Forgets the global access mode (tests).
void resetNetState();

}  // namespace startup
