// A file handle for the table engine: positioned reads and writes, size,
// truncation and byte-range locks taken as Linux open-file-description locks
// (F_OFD_SETLK). OFD locks belong to this handle, not to the process, so two
// handles of one process conflict like two stations, and closing another
// handle of the same file never drops our locks. lock() never waits;
// lockWithin() waits in the kernel for a bounded time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/dbf/status.hpp"

namespace rt::dbf {

// Storage faults for tests: an installed plan makes every File of the process
// (tables, memos, indexes) misbehave like a failing disk or a killed program.
// Off by default; when off each call pays one test of a null pointer.
struct FaultPlan {
  enum class Kind {
    kNone,
    kStop,       // after `after` writes the rest are dropped (reported done): a kill
    kFailWrite,  // writes after the first `after` fail with EIO, nothing written
    kNoSpace,    // writes after the first `after` write half their bytes, then ENOSPC
    kShortRead,  // reads after the first `after` end halfway, as at end of file
    kFailRename, // renames after the first `after` fail with EIO, nothing renamed
    kKill,       // the process kills itself (SIGKILL) at write or rename number `after` + 1
  };
  Kind kind = Kind::kNone;
  int64_t after = 0;
  // Only files whose path contains this text are affected ("" = all).
  std::string pathContains;
  // Counted while the plan is installed (only for affected files).
  int64_t writes = 0;
  int64_t reads = 0;
  int64_t renames = 0;
  bool hit = false;  // the fault has happened
};
// Installs a plan (null removes it). The plan must outlive its installation.
void SetFaultPlan(FaultPlan* plan);

// Renames a file (the table files a rebuild swaps); a failure names the file.
Status RenameFile(const std::string& from, const std::string& to);
// Removes a file (a backup or a temporary file); a missing file is no failure.
Status RemoveFile(const std::string& path);

class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Opens an existing file; writable asks for read-write access.
  Status open(const std::string& path, bool writable);
  // Creates (or truncates) a file for read-write.
  Status create(const std::string& path);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  bool writable() const { return writable_; }
  const std::string& path() const { return path_; }

  // Reads exactly `len` bytes at `byteOffset`; *got (when given) receives the
  // bytes read before end of file, and a short read is then not an error.
  Status readAt(int64_t byteOffset, void* buf, size_t len, size_t* got = nullptr) const;
  Status writeAt(int64_t byteOffset, const void* buf, size_t len);
  Status size(int64_t* bytes) const;
  Status truncate(int64_t bytes);
  Status sync();

  // Byte-range locks: true when granted, false when another handle holds a
  // conflicting lock (or the OS refused; lastLockErrno() tells which).
  bool lock(int64_t byteOffset, int64_t len, bool exclusive);
  // The same, waiting up to waitNs for a conflicting lock to go: asleep in
  // the kernel, woken the moment the holder lets go (a timer of this thread
  // ends the wait). False after the wait, as lock() would.
  bool lockWithin(int64_t byteOffset, int64_t len, bool exclusive, int64_t waitNs);
  void unlock(int64_t byteOffset, int64_t len);
  // Whether another handle holds a write lock over a byte of the range:
  // asked, not taken, so that nobody ever waits for the look.
  bool lockedElsewhere(int64_t byteOffset, int64_t len) const;
  int lastLockErrno() const { return lockErrno_; }

 protected:
  int descriptor() const { return fd_; }

 private:
  int fd_ = -1;
  bool writable_ = false;
  int lockErrno_ = 0;
  std::string path_;
};

}  // namespace rt::dbf
