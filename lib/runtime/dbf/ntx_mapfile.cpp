#include "runtime/dbf/ntx_mapfile.hpp"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "runtime/dbf/format.hpp"

namespace rt::dbf {

namespace f = format;

namespace {

// Whether the file lies on a disk of this machine. Over a network share a
// read through a mapping that the server cannot answer kills the program
// (SIGBUS) where a read reports the error, and the client may not see the
// file's last writes through it: such files, and any file system not known
// here, are read with reads.
bool OnLocalDisk(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2/3/4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
    case 0x2FC12FC1:  // zfs
    case 0x794C7630:  // overlay (over local layers)
      return true;
    default:
      return false;
  }
}

// Another program may cut a file we read through a mapping (a backup put
// back, a copy over the index): touching a mapped page past its new end
// raises SIGBUS, which would end the program. Pages are copied out of the
// mapping under a handler that turns that signal into a failed copy; the
// page is then read from the file, which tells the cut as a short read, as
// in a shared open. A SIGBUS raised anywhere else goes on to the handler
// the program had before (by default its end).
thread_local sigjmp_buf* volatile t_busJump = nullptr;
struct sigaction g_busBefore {};

void OnBus(int sig, siginfo_t* info, void* context) {
  if (sigjmp_buf* jump = t_busJump) {
    t_busJump = nullptr;
    siglongjmp(*jump, 1);
  }
  if ((g_busBefore.sa_flags & SA_SIGINFO) != 0 && g_busBefore.sa_sigaction != nullptr) {
    g_busBefore.sa_sigaction(sig, info, context);
    return;
  }
  // The fault comes again when the handler returns, met then by the
  // program's own handling.
  ::sigaction(SIGBUS, &g_busBefore, nullptr);
}

bool BusGuardReady() {
  static const bool ready = [] {
    struct sigaction sa {};
    sa.sa_sigaction = OnBus;
    // Left through siglongjmp, which keeps the signal mask as it is: the
    // signal must not be blocked while the handler runs.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    return ::sigaction(SIGBUS, &sa, &g_busBefore) == 0;
  }();
  return ready;
}

// Copies n bytes out of a mapping; false when the file under them was cut.
bool CopyFromMapping(uint8_t* to, const uint8_t* from, size_t n) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) return false;
  t_busJump = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_busJump = nullptr;
  return true;
}

}  // namespace

Status MappedFile::open(const std::string& path, bool writable) {
  unmap();
  return File::open(path, writable);
}

Status MappedFile::create(const std::string& path) {
  unmap();
  return File::create(path);
}

void MappedFile::mapForReads(bool on, size_t (*mostBytes)()) {
  mostBytes_ = mostBytes;
  mapOn_ = on && OnLocalDisk(descriptor());
  if (!mapOn_) unmap();
}

Status MappedFile::stamp(Stamp* out) const {
  struct stat st {};
  if (::fstat(descriptor(), &st) != 0) return OsStatus(errno, path(), "Nu pot afla starea");
  out->size = st.st_size;
  out->modifiedNs = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  out->changedNs = int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  out->inode = st.st_ino;
  return Status::Ok();
}

Status MappedFile::truncate(int64_t bytes) {
  // A mapped page past the new end would fault: the mapping goes first.
  unmap();
  return File::truncate(bytes);
}

void MappedFile::unmap() {
  if (map_) ::munmap(const_cast<uint8_t*>(map_), mapped_);
  map_ = nullptr;
  mapped_ = 0;
}

// The whole file as it is now; the old mapping stays when the file did not
// grow or cannot be mapped (reads then go to the file).
void MappedFile::remap() {
  int64_t bytes = 0;
  if (!BusGuardReady() || !File::size(&bytes).ok() || bytes <= static_cast<int64_t>(mapped_)) return;
  if (mostBytes_ && static_cast<uint64_t>(bytes) > mostBytes_()) {
    mapOn_ = false;
    return;
  }
  void* m = ::mmap(nullptr, static_cast<size_t>(bytes), PROT_READ, MAP_SHARED, descriptor(), 0);
  if (m == MAP_FAILED) return;
  unmap();
  map_ = static_cast<const uint8_t*>(m);
  mapped_ = static_cast<size_t>(bytes);
}

Status MappedFile::readPage(uint32_t pageOffset, uint8_t* scratch, const uint8_t** raw, size_t* got) {
  const size_t end = size_t(pageOffset) + f::kNtxPageSize;
  // The mapping pays for itself only over many pages: making it, and the
  // first touch of each of its pages, cost more here than a read. An open
  // that reads a few hundred pages (a lookup, a report over one period,
  // which the extraction opens again for every title row) reads them.
  if (mapOn_ && end > mapped_ && ++reads_ > kReadsBeforeMapping) remap();
  *raw = scratch;
  if (end <= mapped_) {
    if (CopyFromMapping(scratch, map_ + pageOffset, f::kNtxPageSize)) {
      *got = f::kNtxPageSize;
      return Status::Ok();
    }
    // Cut short under us: the mapping goes, the file tells what is left.
    unmap();
  }
  return File::readAt(pageOffset, scratch, f::kNtxPageSize, got);
}

}  // namespace rt::dbf
