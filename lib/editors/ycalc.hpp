// The calculator (type c): one window kept for the whole run, so the
// accumulator, the memory and the position survive between calls. Keys and
// buttons type a number and apply + - * / %; a number can be read off the
// screen with a click; called from a numeric GET, or from a browse whose
// current column shows a number under a picture, Enter types the result
// back there.
#pragma once

#include <optional>
#include <string>

#include "runtime/xpr/value.hpp"

namespace editors {

using rt::xpr::Value;

// The arithmetic of the calculator, apart from its window.
class CalcState {
 public:
  std::optional<double> accumulator;
  std::string op;     // "" or one of + - * / %
  std::string entry;  // the number being typed
  double memory = 0;

  // A digit or "." ("," counts as "."); false (refused) past 10 integer
  // digits, 6 decimals, or for a second ".".
  bool type(char c);
  void backspace();
  void clear();
  double entryValue() const;
  void memoryStore();  // MS
  void memoryRecall();  // MR
  void memoryAdd();  // M+
  void memorySubtract();  // M-
  // An operator, or '\r' for Enter. False for a division by 0 (the
  // accumulator stays). A number typed after a finished calculation
  // starts a new one.
  bool apply(char opKey);
};

// Y_CALCULATOR (initial value): the accumulator when the window closes.
Value calculator(const Value& initial);

// Registers Y_CALCULATOR and Y_NEWCALCULATOR.
void RegisterCalculator();

// Forgets the window and its state (tests).
void resetCalculator();

}  // namespace editors
