// The calendar: a month sheet, Monday first, that pops up with Shift F9,
// from date fields, and as the help of date columns in browse filters. It
// moves a selected day with the keys or the mouse and, called from a date
// field or a filter, types the chosen date (or its year, or year and month)
// into it.
#pragma once

#include <cstdint>

#include "runtime/xpr/value.hpp"

namespace editors {

using rt::xpr::Value;

// The selection and its moves. Month and year moves keep the day of the
// month last reached by a day, week or click move, cut to the last day of a
// shorter month.
class CalendarState {
 public:
  CalendarState() : CalendarState(0) {}
  explicit CalendarState(std::int32_t selected);
  std::int32_t selected() const { return selected_; }
  void select(std::int32_t julianDay);  // a day, week or click move
  void moveDays(int days) { select(selected_ + days); }
  void moveMonths(int months);

 private:
  std::int32_t selected_;
  int wantedDay_;
};

// Y_CALENDAR (row, column, date): the chosen date, or NIL.
Value calendar(const Value& row, const Value& col, const Value& date);

// Registers Y_CALENDAR, Y_HCALENDAR and Y_NEWCALENDAR.
void RegisterCalendar();

// Forgets the remembered position and date (tests).
void resetCalendar();

}  // namespace editors
