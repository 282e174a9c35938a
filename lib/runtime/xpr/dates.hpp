// Calendar dates as the language keeps them (Julian Day Numbers, 0 = the
// empty date) and their texts under SET DATE / SET EPOCH / SET CENTURY:
// DTOC/CTOD, DTOS/STOD, day, month, year and weekday, month arithmetic, and
// the wall clock behind DATE(), TIME() and SECONDS(). Tests replace the
// clock with setLocalTimeHook(); nothing here waits or sleeps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rt::xpr {

struct CivilDate {
  int year = 0;   // 1..9999
  int month = 0;  // 1..12
  int day = 0;    // 1..31
};

// The calendar's first and last days (1 January 1, 31 December 9999): the
// dates that have a text and a stored form.
inline constexpr std::int32_t kFirstJulianDay = 1721426;
inline constexpr std::int32_t kLastJulianDay = 5373484;

// Julian Day Number of a valid civil date (proleptic Gregorian calendar);
// kEmptyDate (0) when year, month or day is out of range.
std::int32_t julianFromCivil(int year, int month, int day);
// The civil date of a day number. REQUIRES: julianDay != 0 (all zero then).
CivilDate civilFromJulian(std::int32_t julianDay);
bool isLeapYear(int year);
int daysInMonth(int year, int month);
// 1 = Sunday ... 7 = Saturday; 0 for the empty date.
int dayOfWeek(std::int32_t julianDay);
// The same day `months` months later (earlier when negative), moved back to
// the month's last day when the month is shorter. Empty stays empty.
std::int32_t addMonths(std::int32_t julianDay, int months);

// DTOS: "YYYYMMDD"; eight blanks for the empty date.
std::string dateToSortable(std::int32_t julianDay);
// STOD: the date of a "YYYYMMDD" text; the empty date when it is blank or
// not a valid date.
std::int32_t dateFromSortable(std::string_view text);
// DTOC under the effective SET DATE format (settings()); the empty date
// shows the format's separators with blanks in place of digits.
std::string dateToText(std::int32_t julianDay);
// The same with an explicit format ("dd/mm/yyyy", "yyyy.mm.dd", "mm/dd/yy").
std::string dateToText(std::int32_t julianDay, std::string_view format);
// CTOD under the effective format and SET EPOCH: digit groups are read in
// the format's order (any non-digit separates them); a year below 100 falls
// in [epoch, epoch + 99]. Blank or invalid texts give the empty date.
std::int32_t dateFromText(std::string_view text);
std::int32_t dateFromText(std::string_view text, std::string_view format, int epoch);

// Month and weekday names for CMONTH / CDOW (Romanian, without diacritics);
// "" for 0 or out of range.
std::string_view monthName(int month);
std::string_view weekdayName(int dayOfWeek);

// --- The wall clock ---
struct LocalTime {
  std::int32_t julianDay = 0;
  double secondsOfDay = 0;  // 0 <= s < 86400, with fractions
};
using LocalTimeFn = LocalTime (*)();
// Installs the clock DATE/TIME/SECONDS read (nullptr restores the system
// clock); returns the previous one.
LocalTimeFn setLocalTimeHook(LocalTimeFn fn);
LocalTime localTimeNow();

}  // namespace rt::xpr
