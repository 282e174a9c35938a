// The function library of stored formulas, as the other modules of the
// data-file engine and its tests reach it. Internal to lib/datafiles.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/xpr/value.hpp"

namespace datafiles {

// DIFDATEYM: whole years and fractional months from start to end; false
// (and 0, 0) when a date is empty or the end comes before the start.
bool yearsAndMonths(std::int32_t end, std::int32_t start, int* years, double* months);
// TFLD calls {separator or width, index, quote} on one line, as a text fill would
// make them in turn: the fields they answer.
rt::xpr::Value textFieldOfLine(const std::string& line, const std::vector<std::array<rt::xpr::Value, 3>>& calls);

// TERMCH and the term under a cursor (0-based) of a formula text: the term
// the cursor is on, else the next one to its right ("" when none).
bool isTermChar(char c);
std::string termAt(const std::string& text, int cursor);
// HLP_N8: the term list; true when a term was chosen (and typed).
bool termPickList(const rt::xpr::Value& top, const rt::xpr::Value& left, const rt::xpr::Value& bottom,
                  const rt::xpr::Value& enter);

void RegisterSalsExt();
void RegisterSalsUtil();
void RegisterSalsN8();
void RegisterSalsPrint();

}  // namespace datafiles
