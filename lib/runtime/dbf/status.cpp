#include "runtime/dbf/status.hpp"

#include <cerrno>
#include <cstring>

namespace rt::dbf {

int Status::dosCode() const {
  // A lock refused by another handle is a sharing conflict whatever errno the
  // lock call gave (F_OFD_SETLK answers EACCES or EAGAIN): reporting it as
  // "access denied" would make the error handler stop the program instead
  // of letting the caller retry.
  if (code == StatusCode::kLockBusy) return 32;
  switch (osErrno) {
    case 0: break;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EROFS: return 5;
    case EAGAIN: return 32;
    default: return 21;
  }
  switch (code) {
    case StatusCode::kOk: return 0;
    case StatusCode::kNotFound: return 2;
    case StatusCode::kAccessDenied: case StatusCode::kReadOnly: return 5;
    case StatusCode::kLockBusy: case StatusCode::kExclusiveNeeded: return 32;
    default: return 21;
  }
}

Status OsStatus(int err, const std::string& file, const char* what) {
  StatusCode code = StatusCode::kIoError;
  if (err == ENOENT || err == ENOTDIR) code = StatusCode::kNotFound;
  else if (err == EACCES || err == EPERM || err == EROFS) code = StatusCode::kAccessDenied;
  else if (err == EAGAIN || err == EACCES) code = StatusCode::kLockBusy;
  else if (err == EEXIST) code = StatusCode::kAlreadyExists;
  std::string msg = std::string(what) + " " + file + ": " + std::strerror(err);
  return Status::Make(code, file, std::move(msg), err);
}

}  // namespace rt::dbf
