#include "runtime/dbf/file.hpp"

#include "runtime/dbf/replace.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace rt::dbf {

namespace {

FaultPlan* g_faults = nullptr;

bool Affects(const FaultPlan& plan, const std::string& path) {
  return plan.pathContains.empty() || path.find(plan.pathContains) != std::string::npos;
}

// What an injected fault does to one write: the number of bytes it lets
// through (-1 = all) and the errno it ends with (0 = success reported).
struct WriteFault {
  int64_t pass = -1;
  int err = 0;
};

WriteFault NextWrite(FaultPlan& plan, const std::string& path, size_t len) {
  if (!Affects(plan, path)) return {};
  int64_t n = ++plan.writes;
  if (n <= plan.after) return {};
  switch (plan.kind) {
    case FaultPlan::Kind::kStop: plan.hit = true; return {0, 0};
    case FaultPlan::Kind::kFailWrite: plan.hit = true; return {0, EIO};
    case FaultPlan::Kind::kNoSpace: plan.hit = true; return {static_cast<int64_t>(len / 2), ENOSPC};
    case FaultPlan::Kind::kKill: ::raise(SIGKILL); return {};
    default: return {};
  }
}

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

timespec Span(int64_t ns) { return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}; }

// A lock wait in the kernel (F_OFD_SETLKW) ends when the holder lets go or
// when a signal reaches the waiting thread. A timer of that thread sends the
// signal at the end of the wait and again every kWakeRepeatNs, in case the
// first one came just before the thread went to sleep; its handler does
// nothing and is installed without SA_RESTART, so the wait returns EINTR.
int LockSignal() { return SIGRTMIN + 4; }
constexpr int64_t kWakeRepeatNs = 2'000'000;

void IgnoreWake(int) {}

// The handler goes in once, and only where the program has not taken that
// signal for itself (waits then poll instead).
bool WakeSignalReady() {
  static const bool ready = [] {
    struct sigaction old {};
    if (sigaction(LockSignal(), nullptr, &old) != 0) return false;
    if (old.sa_handler != SIG_DFL && old.sa_handler != IgnoreWake) return false;
    struct sigaction sa {};
    sa.sa_handler = IgnoreWake;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    return sigaction(LockSignal(), &sa, nullptr) == 0;
  }();
  return ready;
}

// Forks seen by this process, counted in the child: a lock wait learns
// whether its timer was made in this process without asking the kernel for
// the process id on every wait.
std::atomic<unsigned> g_forks{0};

void CountFork() { g_forks.fetch_add(1, std::memory_order_relaxed); }

unsigned ForksSoFar() {
  static const bool counting = pthread_atfork(nullptr, nullptr, CountFork) == 0;
  (void)counting;
  return g_forks.load(std::memory_order_relaxed);
}

// The calling thread's timer, made on its first wait. A forked child
// inherits the variable but not the timer: it makes its own.
struct WakeTimer {
  timer_t id{};
  pid_t owner = 0;
  unsigned forks = 0;  // ForksSoFar() when the timer was made
  ~WakeTimer() {
    if (owner != 0 && owner == ::getpid()) timer_delete(id);
  }
  bool ready() {
    const unsigned now = ForksSoFar();
    if (owner != 0 && forks == now) return true;
    owner = 0;
    sigevent ev{};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = LockSignal();
    ev._sigev_un._tid = ::gettid();
    if (timer_create(CLOCK_MONOTONIC, &ev, &id) != 0) return false;
    owner = ::getpid();
    forks = now;
    return true;
  }
  bool set(int64_t firstNs, int64_t repeatNs) {
    itimerspec when{};
    when.it_value = Span(firstNs);
    when.it_interval = Span(repeatNs);
    return timer_settime(id, 0, &when, nullptr) == 0;
  }
};
thread_local WakeTimer t_wake;

bool Busy(int err) { return err == EAGAIN || err == EACCES; }

}  // namespace

void SetFaultPlan(FaultPlan* plan) { g_faults = plan; }

namespace {

// One step of a file replacement seen by the fault plan: false (and errno
// EIO) when the plan fails it; a kill plan ends the program here.
bool StepAllowed(const std::string& path) {
  if (!g_faults || !Affects(*g_faults, path)) return true;
  if (g_faults->kind == FaultPlan::Kind::kFailRename && ++g_faults->renames > g_faults->after) {
    g_faults->hit = true;
    return false;
  }
  // A rename is one more point a killed program may stop at.
  if (g_faults->kind == FaultPlan::Kind::kKill && ++g_faults->writes > g_faults->after) ::raise(SIGKILL);
  return true;
}

}  // namespace

Status RenameFile(const std::string& from, const std::string& to) {
  if (!StepAllowed(from)) return OsStatus(EIO, from, "Nu pot redenumi");
  if (::rename(from.c_str(), to.c_str()) != 0) return OsStatus(errno, from, "Nu pot redenumi");
  return Status::Ok();
}

Status RemoveFile(const std::string& path) {
  if (g_faults && g_faults->kind == FaultPlan::Kind::kKill && Affects(*g_faults, path) &&
      ++g_faults->writes > g_faults->after)
    ::raise(SIGKILL);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return OsStatus(errno, path, "Nu pot sterge");
  return Status::Ok();
}

Status LinkFile(const std::string& from, const std::string& to) {
  if (!StepAllowed(from)) return OsStatus(EIO, from, "Nu pot pastra");
  if (::link(from.c_str(), to.c_str()) != 0) return OsStatus(errno, from, "Nu pot pastra");
  return Status::Ok();
}

Status StatFile(const std::string& path, FileIdentity* out) {
  *out = FileIdentity{};
  if (g_faults && Affects(*g_faults, path)) ++g_faults->reads;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Status::Ok();
    return OsStatus(errno, path, "Nu pot afla starea");
  }
  out->exists = true;
  out->device = static_cast<uint64_t>(st.st_dev);
  out->inode = static_cast<uint64_t>(st.st_ino);
  out->mode = static_cast<unsigned>(st.st_mode & 07777);
  out->group = static_cast<unsigned>(st.st_gid);
  return Status::Ok();
}

Status SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return OsStatus(errno, dir, "Nu pot deschide");
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL) return OsStatus(err, dir, "Nu pot salva");
  return Status::Ok();
}

Status MatchRights(const std::string& path, const std::string& like) {
  FileIdentity old;
  if (Status st = StatFile(like, &old); !st.ok()) return st;
  const unsigned mode = old.exists ? old.mode : kDatabaseFileMode;
  if (::chmod(path.c_str(), mode) != 0) return OsStatus(errno, path, "Nu pot da drepturile");
  if (old.exists) {
    FileIdentity now;
    if (Status st = StatFile(path, &now); !st.ok()) return st;
    // Only the owner or root may change the group, and only to one of its
    // own: otherwise the new file keeps the group it was made with.
    if (now.group != old.group && ::chown(path.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(old.group)) != 0 &&
        errno != EPERM)
      return OsStatus(errno, path, "Nu pot da grupul");
  }
  return Status::Ok();
}

File::~File() { close(); }

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    writable_ = other.writable_;
    path_ = std::move(other.path_);
  }
  return *this;
}

Status File::open(const std::string& path, bool writable) {
  close();
  path_ = path;
  int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return OsStatus(errno, path, "Nu pot deschide");
  fd_ = fd;
  writable_ = writable;
  return Status::Ok();
}

Status File::create(const std::string& path) {
  close();
  path_ = path;
  // A new file gets the database's rights whatever the umask; a file made
  // again keeps the rights it had.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kDatabaseFileMode);
  if (fd >= 0) {
    if (::fchmod(fd, kDatabaseFileMode) != 0) {
      const int err = errno;
      ::close(fd);
      return OsStatus(err, path, "Nu pot da drepturile");
    }
  } else if (errno == EEXIST) {
    fd = ::open(path.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
  }
  if (fd < 0) return OsStatus(errno, path, "Nu pot crea");
  fd_ = fd;
  writable_ = true;
  return Status::Ok();
}

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status File::readAt(int64_t byteOffset, void* buf, size_t len, size_t* got) const {
  size_t done = 0;
  auto* p = static_cast<char*>(buf);
  if (g_faults && Affects(*g_faults, path_) && ++g_faults->reads > g_faults->after &&
      g_faults->kind == FaultPlan::Kind::kShortRead) {
    g_faults->hit = true;
    len /= 2;
    if (!got) {
      return Status::Make(StatusCode::kCorrupt, path_,
                          "Fisier trunchiat: " + path_ + " (citire dincolo de sfarsit la octetul " +
                              std::to_string(byteOffset) + ")");
    }
  }
  while (done < len) {
    ssize_t n = ::pread(fd_, p + done, len - done, byteOffset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return OsStatus(errno, path_, "Eroare la citire din");
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (got) {
    *got = done;
    return Status::Ok();
  }
  if (done < len)
    return Status::Make(StatusCode::kCorrupt, path_,
                        "Fisier trunchiat: " + path_ + " (citire dincolo de sfarsit la octetul " +
                            std::to_string(byteOffset) + ")");
  return Status::Ok();
}

Status File::writeAt(int64_t byteOffset, const void* buf, size_t len) {
  size_t done = 0;
  auto* p = static_cast<const char*>(buf);
  if (g_faults) {
    WriteFault f = NextWrite(*g_faults, path_, len);
    if (f.pass >= 0) {
      if (f.pass > 0 && ::pwrite(fd_, p, static_cast<size_t>(f.pass), byteOffset) < 0)
        return OsStatus(errno, path_, "Eroare la scriere in");
      if (f.err != 0) return OsStatus(f.err, path_, "Eroare la scriere in");
      return Status::Ok();
    }
  }
  while (done < len) {
    ssize_t n = ::pwrite(fd_, p + done, len - done, byteOffset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return OsStatus(errno, path_, "Eroare la scriere in");
    }
    done += static_cast<size_t>(n);
  }
  return Status::Ok();
}

Status File::size(int64_t* bytes) const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return OsStatus(errno, path_, "Nu pot afla marimea");
  *bytes = st.st_size;
  return Status::Ok();
}

Status File::truncate(int64_t bytes) {
  if (g_faults) {
    WriteFault f = NextWrite(*g_faults, path_, 0);
    if (f.pass >= 0) return f.err ? OsStatus(f.err, path_, "Nu pot trunchia") : Status::Ok();
  }
  if (::ftruncate(fd_, bytes) != 0) return OsStatus(errno, path_, "Nu pot trunchia");
  return Status::Ok();
}

Status File::sync() {
  if (g_faults && g_faults->hit && g_faults->kind != FaultPlan::Kind::kStop && Affects(*g_faults, path_))
    return OsStatus(g_faults->kind == FaultPlan::Kind::kNoSpace ? ENOSPC : EIO, path_, "Nu pot salva");
  if (::fdatasync(fd_) != 0) return OsStatus(errno, path_, "Nu pot salva");
  return Status::Ok();
}

bool File::lock(int64_t byteOffset, int64_t len, bool exclusive) {
  struct flock fl {};
  // A write lock needs a handle open for writing; a read-only handle can only
  // take read locks, which still conflict with every other station's writer.
  fl.l_type = (exclusive && writable_) ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byteOffset;
  fl.l_len = len;
  fl.l_pid = 0;
  if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) {
    lockErrno_ = 0;
    return true;
  }
  lockErrno_ = errno;
  return false;
}

bool File::lockedElsewhere(int64_t byteOffset, int64_t len) const {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byteOffset;
  fl.l_len = len;
  fl.l_pid = 0;
  return ::fcntl(fd_, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

bool File::lockWithin(int64_t byteOffset, int64_t len, bool exclusive, int64_t waitNs) {
  if (lock(byteOffset, len, exclusive)) return true;
  if (!Busy(lockErrno_) || waitNs <= 0) return false;
  const int64_t deadline = NowNs() + waitNs;
  if (WakeSignalReady() && t_wake.ready()) {
    sigset_t wake, before;
    sigemptyset(&wake);
    sigaddset(&wake, LockSignal());
    pthread_sigmask(SIG_UNBLOCK, &wake, &before);
    bool got = false, waited = false;
    if (t_wake.set(waitNs, kWakeRepeatNs)) {
      waited = true;
      struct flock fl {};
      fl.l_type = (exclusive && writable_) ? F_WRLCK : F_RDLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = byteOffset;
      fl.l_len = len;
      fl.l_pid = 0;
      while (true) {
        if (::fcntl(fd_, F_OFD_SETLKW, &fl) == 0) {
          got = true;
          lockErrno_ = 0;
          break;
        }
        lockErrno_ = errno;
        if (lockErrno_ != EINTR) break;
        if (NowNs() >= deadline) {
          lockErrno_ = EAGAIN;
          break;
        }
      }
      // Disarmed before the mask comes back: a signal sent until then has
      // already been taken by the handler.
      t_wake.set(0, 0);
    }
    if (sigismember(&before, LockSignal())) pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (waited) return got;
  }
  // No timer: poll, pausing from microseconds upwards.
  for (int64_t pauseNs = 2'000; NowNs() < deadline; pauseNs = std::min<int64_t>(pauseNs * 2, 1'000'000)) {
    timespec pause = Span(std::min(pauseNs, std::max<int64_t>(deadline - NowNs(), 0)));
    nanosleep(&pause, nullptr);
    if (lock(byteOffset, len, exclusive)) return true;
    if (!Busy(lockErrno_)) return false;
  }
  return false;
}

void File::unlock(int64_t byteOffset, int64_t len) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byteOffset;
  fl.l_len = len;
  ::fcntl(fd_, F_OFD_SETLK, &fl);
}

}  // namespace rt::dbf
