// Declarations shared by the report engine's files: the job state and small
// value helpers.
#pragma once

#include <optional>
#include <string>

#include "print/precords.hpp"
#include "runtime/term/printer.hpp"
#include "runtime/xpr/text.hpp"

namespace print::detail {

enum BoldPart : int { kBoldTitles, kBoldCaptions, kBoldGroupTitles, kBoldGroupValues, kBoldLabels, kBoldParts };

struct JobState {
  Value job;        // the current PrintObject, NIL outside a job
  int status = 0;   // 0 running, 1 no final eject, 10 abandoned
  bool bold[kBoldParts] = {true, true, true, true, true};
  std::optional<std::string> heldDevice;  // Y_PDEVICE's name for this job
  // Settings saved at job start, given back at its end.
  rt::term::OutputDevice savedDevice = rt::term::OutputDevice::kScreen;
  std::string savedPrinter;
  std::string savedBottomLine;
  std::string written;  // the device or file opened for the job
};
JobState& state();

inline int intOf(const Value& v, int fallback = 0) { return v.isNumber() ? rt::xpr::toInt(v.num()) : fallback; }
using rt::xpr::textOr;
using rt::xpr::isTrue;
using rt::xpr::build::num;
using rt::xpr::build::txt;
using rt::xpr::trimBoth;
using rt::xpr::trimRight;
using rt::xpr::upperAscii;

// Sends bold code 15 through the device output with the head put back, so
// the code takes no room on the line.
void boldCode();
// Wraps one printing of a report part between bold codes (when its switch
// is on and `wrap`); the switch is on again afterwards.
template <class F>
void boldWrapped(BoldPart part, bool wrap, F&& print) {
  bool on = wrap && state().bold[part];
  if (on) boldCode();
  print();
  if (on) boldCode();
  state().bold[part] = true;
}

// The listing file of a disk job: <directory of FIL_LST><list code>.LST.
std::string listingPath(const Value& obj);
// Opens the job's real device again (disk listing or printer device).
bool openJobDevice(const Value& obj);
std::string listingDir();

}  // namespace print::detail
