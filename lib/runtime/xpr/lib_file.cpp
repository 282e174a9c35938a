// The low-level file functions scripts use on plain files: FOPEN, FCREATE,
// FCLOSE, FREAD, FREADSTR, FWRITE, FSEEK, FERASE, FRENAME and FERROR. A
// handle is the operating system's file descriptor; FERROR() answers the
// DOS-style code of the last of these calls (0 when it succeeded), which is
// what the scripts' error checks (Y_FILEERR) read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "runtime/xpr/error.hpp"
#include "runtime/xpr/lib_int.hpp"
#include "runtime/xpr/stdlib.hpp"

namespace rt::xpr {

namespace {

int lastError = 0;

// Records the outcome of one call: 0, or the code of errno.
void settle(bool ok) { lastError = ok ? 0 : dosErrorCode(errno); }

// Read-write access bits of the mode (0 read, 1 write, 2 both); the sharing
// bits above them mean nothing here: locks are taken separately.
int openFlags(long long mode) {
  switch (mode & 3) {
    case 1: return O_WRONLY;
    case 2: return O_RDWR;
    default: return O_RDONLY;
  }
}

// A handle argument: a non-negative whole number, or -1 (never valid).
int handleArg(Args& args, int argNo) {
  long long h = lib::wholeArg(args, argNo, -1);
  return h < 0 || h > 1 << 30 ? -1 : static_cast<int>(h);
}

Value fnFopen(Args& args) {
  int fd = ::open(args.text(1).c_str(), openFlags(lib::wholeArg(args, 2, 0)) | O_CLOEXEC);
  settle(fd >= 0);
  return Value::number(fd < 0 ? -1 : fd);
}

Value fnFcreate(Args& args) {
  int fd = ::open(args.text(1).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  settle(fd >= 0);
  return Value::number(fd < 0 ? -1 : fd);
}

Value fnFclose(Args& args) {
  int fd = handleArg(args, 1);
  // The standard streams are the program's own, never a script's to close.
  bool ok = fd > 2 && ::close(fd) == 0;
  if (fd >= 0 && fd <= 2) errno = EBADF;
  settle(ok);
  return Value::logical(ok);
}

// Reads up to n bytes; the short count at the end of the file is no error.
std::string readBytes(int fd, long long n) {
  std::string out;
  if (n <= 0) {
    settle(true);
    return out;
  }
  out.resize(static_cast<std::size_t>(std::min<long long>(n, lib::kMaxTextBytes)));
  std::size_t done = 0;
  bool ok = true;
  while (done < out.size()) {
    ssize_t r = ::read(fd, out.data() + done, out.size() - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  out.resize(done);
  settle(ok);
  return out;
}

// FREAD(nHandle, @cBuffer, nBytes) -> bytes read, placed at the start of the buffer.
Value fnFread(Args& args) {
  int fd = handleArg(args, 1);
  const Value& buffer = args[2];
  long long n = lib::wholeArg(args, 3, buffer.isText() ? static_cast<long long>(buffer.str().size()) : 0);
  std::string got = readBytes(fd, n);
  if (args.isByRef(2)) {
    std::string text = buffer.isText() ? buffer.str() : std::string();
    if (text.size() < got.size()) text.resize(got.size(), ' ');
    text.replace(0, got.size(), got);
    args.assign(2, Value::text(std::move(text)));
  }
  return Value::number(static_cast<double>(got.size()));
}

// FREADSTR(nHandle, nBytes): stops before the first NUL byte.
Value fnFreadstr(Args& args) {
  std::string got = readBytes(handleArg(args, 1), lib::wholeArg(args, 2, 0));
  std::size_t nul = got.find('\0');
  if (nul != std::string::npos) got.resize(nul);
  return Value::text(std::move(got));
}

// FWRITE(nHandle, cText [, nBytes]) -> bytes written.
Value fnFwrite(Args& args) {
  int fd = handleArg(args, 1);
  const std::string& text = args.text(2);
  long long n = lib::wholeArg(args, 3, static_cast<long long>(text.size()));
  std::size_t want = static_cast<std::size_t>(std::clamp<long long>(n, 0, static_cast<long long>(text.size())));
  std::size_t done = 0;
  bool ok = true;
  while (done < want) {
    ssize_t w = ::write(fd, text.data() + done, want - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  settle(ok);
  return Value::number(static_cast<double>(done));
}

// FSEEK(nHandle, nOffset [, nOrigin 0 start, 1 current, 2 end]) -> new position.
Value fnFseek(Args& args) {
  int fd = handleArg(args, 1);
  long long origin = lib::wholeArg(args, 3, 0);
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  off_t at = ::lseek(fd, static_cast<off_t>(lib::wholeArg(args, 2, 0)), whence);
  settle(at >= 0);
  return Value::number(at < 0 ? 0 : static_cast<double>(at));
}

Value fnFerase(Args& args) {
  bool ok = ::unlink(args.text(1).c_str()) == 0;
  settle(ok);
  return Value::number(ok ? 0 : -1);
}

Value fnFrename(Args& args) {
  bool ok = std::rename(args.text(1).c_str(), args.text(2).c_str()) == 0;
  settle(ok);
  return Value::number(ok ? 0 : -1);
}

Value fnFerror(Args&) { return Value::number(lastError); }

constexpr FunctionEntry kFileFunctions[] = {
    {"FOPEN", fnFopen},   {"FCREATE", fnFcreate}, {"FCLOSE", fnFclose}, {"FREAD", fnFread},
    {"FREADSTR", fnFreadstr}, {"FWRITE", fnFwrite}, {"FSEEK", fnFseek}, {"FERASE", fnFerase},
    {"FRENAME", fnFrename}, {"FERROR", fnFerror},
};

}  // namespace

int fileError() { return lastError; }

void registerFileFunctions() { registerFunctions(kFileFunctions, FunctionKind::kProgram); }

}  // namespace rt::xpr
