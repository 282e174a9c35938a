// Result of a storage operation: normal multi-user outcomes (lock busy, not
// found) and failures (I/O, corrupt file) are values, never exceptions. The
// binding layer turns a failed Status into the language's error object once.
#pragma once

#include <string>

namespace rt::dbf {

enum class StatusCode {
  kOk = 0,
  kNotFound,         // file or field absent
  kIoError,          // the OS refused a read or write
  kCorrupt,          // bad header, record count past the end, bad memo block
  kLockBusy,         // held by another station or handle (DOS sharing code 32)
  kAccessDenied,     // permissions
  kReadOnly,         // write on a table opened read-only
  kExclusiveNeeded,  // pack / zap / index build in a shared open
  kInvalidArgument,  // bad field, bad structure row, value that does not fit
  kAlreadyExists,
  kDamagedIndex,     // NTX page or key inconsistent with the table
  kNotOpen,
  kNotLocked,        // write to a shared record without its lock
};

struct [[nodiscard]] Status {
  StatusCode code = StatusCode::kOk;
  int osErrno = 0;     // errno of the failing call, 0 when not an OS error
  std::string file;    // the file concerned, as given to open
  std::string message; // Romanian text for the user, with the detail

  bool ok() const { return code == StatusCode::kOk; }
  static Status Ok() { return Status{}; }
  static Status Make(StatusCode code, std::string file, std::string message, int osErrno = 0) {
    return Status{code, osErrno, std::move(file), std::move(message)};
  }
  // The DOS-style code the error rules use (2 not found, 5 access, 32 sharing).
  int dosCode() const;
};

// Status from errno after a failed OS call on `file`; `what` names the action.
Status OsStatus(int err, const std::string& file, const char* what);

}  // namespace rt::dbf
