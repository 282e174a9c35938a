// An index file read a page at a time. In an exclusive open nobody else
// changes the file, and pages of a file no larger than the page budget are
// read through a shared read-only mapping of it: a page missing from the
// decoded cache costs no system call and no copy (random seeks over a large
// index meet thousands). The mapping is made only after many page reads (an
// open that reads a few hundred pages reads them), only on a disk of this
// machine (over a network share a read through a mapping the server cannot
// answer kills the program, and the client may not see the file's last
// writes through it), let go of before the file is cut short, and made again
// when a page lies past it (the file has grown). Writes go to the file as
// ever and the mapping shows them. Pages are copied out of the mapping under
// a SIGBUS guard: when another program cuts the file (a backup put back, a
// copy over the index) the copy fails, the mapping goes and the page is read
// from the file, which tells the cut as a short read. A shared open reads
// each page: other stations change them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/dbf/file.hpp"
#include "runtime/dbf/status.hpp"

namespace rt::dbf {

class MappedFile : private File {
 public:
  MappedFile() = default;
  ~MappedFile() { unmap(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  using File::isOpen;
  using File::lastLockErrno;
  using File::lock;
  using File::lockWithin;
  using File::path;
  using File::readAt;
  using File::size;
  using File::unlock;
  using File::writable;
  using File::writeAt;
  Status open(const std::string& path, bool writable);
  Status create(const std::string& path);
  // The file's size, times and identity as the system has them: any write
  // moves the times (the system gives a write after a look a time of its
  // own), a replacement the identity.
  struct Stamp {
    int64_t size = 0, modifiedNs = 0, changedNs = 0;
    uint64_t inode = 0;
    bool operator==(const Stamp&) const = default;
  };
  Status stamp(Stamp* out) const;
  // Whether pages may be read through a mapping; mostBytes, asked whenever
  // a mapping is about to be made, gives the largest file that is mapped
  // (a larger one is read: every page touched through the mapping stays in
  // the process's memory beside the decoded ones).
  void mapForReads(bool on, size_t (*mostBytes)());
  Status truncate(int64_t bytes);
  // The page's bytes at pageOffset: *raw points to them (in the mapping,
  // or read into scratch), valid until the next call; *got counts those
  // the file holds (fewer than a page at its end).
  Status readPage(uint32_t pageOffset, uint8_t* scratch, const uint8_t** raw, size_t* got);

 private:
  void remap();
  void unmap();
  static constexpr int kReadsBeforeMapping = 2048;
  bool mapOn_ = false;
  size_t (*mostBytes_)() = nullptr;
  int reads_ = 0;  // pages read past the mapping
  const uint8_t* map_ = nullptr;
  size_t mapped_ = 0;
};

}  // namespace rt::dbf
