// Declarations shared by the modules of lib/tools and nobody else: the fatal
// end, calls that go up to modules not built yet, the small pieces of the
// standard library the tools need (number text, rounding, dates as numbers),
// and the per-module registration functions that RegisterTools() runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/value.hpp"
#include "runtime/xpr/text.hpp"

namespace tools {

// --- Fatal ends and calls that go up ---
// Ends the program through Y_END (level, message).
[[noreturn]] void fatalEnd(int level, const std::string& message);

// Shows a warning on the bottom line through Y_MESWAR when the window layer
// is present; otherwise does nothing.
void showWarning(const std::string& message);

// The station identifier: Y_STATID when registered, else the rule it follows
// (STATION right-trimmed, padded to 2, else its last 2 characters).
std::string stationId();
// Y_STOS("l"): server/workstation OS kind in lower case.
std::string stationOsLower();
// The product's name (element 2 of Y_APPLIDNT), "" before the start-up.
std::string productName();
// An environment variable, "" when unset.
std::string envValue(const char* name);

// --- Numbers ---
// ROUND: half away from zero, correct on decimal values a double cannot hold
// exactly (1.005 at 2 decimals is 1.01).
double roundHalfAway(double value, int decimals);
// STR(value, width, decimals): right-aligned, rounded; asterisks when the
// number does not fit.
std::string formatNumber(double value, int width, int decimals);
// A number as the pad functions and messages show it: STR with the value's
// own shape, leading blanks removed.
std::string numberText(const rt::xpr::Value& number);

// --- Dates (Julian day numbers, 0 the empty date) ---
struct Ymd {
  int year = 0;
  int month = 0;
  int day = 0;
};
Ymd ymdFromJulian(std::int32_t julianDay);
// The date as eight digits, yyyymmdd.
std::string yyyymmdd(std::int32_t julianDay);
// 0 (the empty date) for an impossible date or a year outside 1..9999.
std::int32_t julianFromYmd(int year, int month, int day);
int daysInMonth(int year, int month);
// DTOC under the run's SET DATE format; an empty date shows `fill8` (8
// characters standing for yyyymmdd) in the digit places.
std::string standardDateText(std::int32_t julianDay, std::string_view fill8 = "        ");
// CTOD under the run's SET DATE format and epoch; 0 on any mismatch.
std::int32_t standardTextToDate(std::string_view text);
std::int32_t today();
int secondsSinceMidnight();

// --- Text ---
std::string upperAscii(std::string_view text);
std::string lowerAscii(std::string_view text);
using rt::xpr::trimBoth;
using rt::xpr::trimLeft;
using rt::xpr::trimRight;
// STRTRAN: every occurrence of `from` replaced by `to`.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// --- Files ---
// A new empty file beside `file` (its name plus a unique suffix) that a whole
// text is written to before it is renamed over `file`; "" when the
// directory does not take it.
std::string uniqueFileBeside(const std::string& file);

// --- Value helpers for bindings ---
rt::xpr::Value textArray(const std::vector<std::string>& items);

// --- Registration of each module's functions ---
void registerTextioFunctions();
void registerYtoolsFunctions();
void registerBugsFunctions();
void registerPathvalFunctions();
void registerFileonpaFunctions();
void registerDirdbfFunctions();
void registerXlinuxFunctions();
void registerLangFunctions();

}  // namespace tools
