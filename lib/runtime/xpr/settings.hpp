// The run-time SET switches the library reads: one global struct, changed by
// the program's SET equivalents and read by comparisons, dates, numbers and
// the table engine. Single-threaded like the rest of the evaluator.
#pragma once

#include <string>

namespace rt::xpr {

struct Settings {
  // SET EXACT: "=" on texts compares whole texts (trailing blanks ignored)
  // instead of over the right side's length.
  bool exact = false;
  // SET DATE FORMAT as given ("dd/mm/yy", "dd/mm/yyyy", "yyyy.mm.dd" ...).
  // With `century` on, a "yy" year is shown and read with four digits.
  std::string dateFormat = "dd/mm/yy";
  bool century = true;
  // SET EPOCH: two-digit years read by CTOD fall in [epoch, epoch + 99].
  int epoch = 1900;
  // SET DECIMALS: decimals of computed values (division, SQRT, ...).
  int decimals = 2;
  // SET FIXED: numbers are shown with `decimals` decimals whatever their own.
  bool fixed = false;
  // SET DELETED: records marked deleted are skipped by moves.
  bool deleted = false;
  // SET SOFTSEEK: a failed seek stops on the next greater key.
  bool softSeek = false;
  // SET UNIQUE: new indexes keep the first record of each key.
  bool unique = false;
  // SET EXCLUSIVE: tables open exclusive unless told otherwise.
  bool exclusive = true;
  // SET DEFAULT / SET PATH: where tables are created and searched.
  std::string defaultDir;
  std::string path;
  // READINSERT / SET INSERT: typed characters in an edit field are inserted
  // (on) or overwrite (off).
  bool insert = false;
  // SET CONFIRM: off lets a field that is typed full move on by itself.
  bool confirm = false;
  // READEXIT: Up on the first field and Down on the last leave the READ.
  bool readExit = false;

  // The date format in effect: dateFormat with "yy" widened to "yyyy" when
  // century is on (and "yyyy" narrowed to "yy" when it is off).
  std::string effectiveDateFormat() const;
};

// The one instance. Tests that change it restore it (ScopedSettings).
Settings& settings();

// RAII: keeps a copy of the settings and restores it on leaving.
class ScopedSettings {
 public:
  ScopedSettings() : saved_(settings()) {}
  ~ScopedSettings() { settings() = saved_; }
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;

 private:
  Settings saved_;
};

}  // namespace rt::xpr
