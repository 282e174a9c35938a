// Declarations shared by the start-up modules only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dbf/status.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/value.hpp"
#include "runtime/xpr/text.hpp"

namespace startup::detail {

using rt::xpr::upperAscii;
using rt::xpr::lowerAscii;
// Texts of fields, settings and the environment lose blanks, tabs and line
// ends at the end, blanks and tabs at the start.
inline std::string trim(std::string_view s) { return rt::xpr::trimBoth(s, " \t", rt::xpr::kLineSpace); }
inline std::string rtrim(std::string_view s) { return rt::xpr::trimRight(s, rt::xpr::kLineSpace); }
// The visible variable's value, NIL when there is none.
rt::xpr::Value var(std::string_view name);
// The array held by a PUBLIC catalogue variable (created empty when missing).
rt::xpr::ArrayPtr arrayVar(std::string_view name);
// The error object of a failed open or create of `file`, for the handler.
rt::xpr::ErrorPtr errorFromStatus(const rt::dbf::Status& st, int genCode, const std::string& file);
// Hands an error to the installed handler. True when it asked for a retry;
// false for a default answer (or no handler at all).
bool handleError(const rt::xpr::ErrorPtr& error);
// Y_IDLE around a keyboard wait of `seconds`; returns the key (0 none).
int idleWait(double seconds);
// A plain alert: text lines split at ';', buttons; returns the chosen
// button (1-based), 0 for Esc. Used until the options window exists.
int plainAlert(const std::string& text, const std::vector<std::string>& buttons, std::string_view colour);
// Attaches the index files to the table in work area `area`, each with the
// open retries (wait: tries, default 10). On a failure the table is closed:
// writes through a table without its indexes would leave them stale.
bool attachIndexFiles(int area, const std::vector<std::string>& indexFiles, std::optional<double> wait);
// The file name with its last component in upper case (the run's file case).
std::string fileCase(const std::string& path);
// Never throw: a path the system cannot resolve (a loop of symbolic links,
// a name too long) counts as absent.
bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);

}  // namespace startup::detail

namespace startup::detail {
// Each module registers its own functions; RegisterStartup calls them all.
void registerYvrmbeg();
void registerNetlib();
void registerErrorsys();
void registerYlogop();
}  // namespace startup::detail
