#include "runtime/term/printer.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>

#include "runtime/term/console.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/transform.hpp"

extern char** environ;

namespace rt::term {

namespace {

using rt::xpr::Value;

// Bytes are gathered and written in blocks: a listing is millions of small
// writes. The buffer is written before it would pass this size, so a failed
// write never holds the text that a caller is about to send again.
constexpr std::size_t kBufferBytes = 64 * 1024;

struct PrinterState {
  OutputDevice device = OutputDevice::kScreen;
  std::string name;
  int fd = -1;
  pid_t child = -1;
  std::string pending;
  int row = 0;
  int col = 0;
  int lastExit = 0;
};

PrinterState& st() {
  static PrinterState s;
  return s;
}

// DOS-style codes of the error rules.
int dosCode(int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE: return 4;
    case EACCES:
    case EPERM: return 5;
    default: return 29;  // write fault
  }
}

void ignoreSigpipe() {
  static bool done = false;
  if (!done) {
    std::signal(SIGPIPE, SIG_IGN);
    done = true;
  }
}

bool isDefaultPrinter(const std::string& upperName) {
  if (upperName == "PRN") return true;
  return upperName.size() == 4 && upperName.compare(0, 3, "LPT") == 0 && upperName[3] >= '1' && upperName[3] <= '9';
}

// Starts argv with its standard input reading from a new pipe; the write
// end is returned, or -1 with errno set.
int startCommand(const std::vector<std::string>& words, pid_t* child) {
  if (words.empty()) {
    errno = ENOENT;
    return -1;
  }
  ignoreSigpipe();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  int rc = posix_spawnp(child, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    errno = rc;
    return -1;
  }
  return fds[1];
}

// Writes every pending byte; false with errno on failure (the bytes not
// written stay pending).
bool writePending() {
  PrinterState& s = st();
  if (s.pending.empty()) return true;
  if (s.fd < 0) {
    errno = EBADF;
    return false;
  }
  std::size_t done = 0;
  while (done < s.pending.size()) {
    ssize_t n = ::write(s.fd, s.pending.data() + done, s.pending.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      s.pending.erase(0, done);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  s.pending.clear();
  return true;
}

// Writes the pending bytes, asking the error handler while they fail.
void flushOrRaise() {
  while (!writePending()) {
    int err = errno;
    auto e = rt::xpr::makeError(rt::xpr::kGenPrint, "Eroare la scriere pe imprimanta", "PRINT");
    e->subSystem = "TERM";
    e->osCode = dosCode(err);
    e->fileName = st().name;
    e->canRetry = true;
    e->canDefault = true;
    rt::xpr::ErrorOutcome out = rt::xpr::raiseError(e);
    if (out.action != rt::xpr::ErrorAction::kRetry) {
      st().pending.clear();  // the default: the bytes are given up
      return;
    }
  }
}

void append(std::string_view bytes) {
  PrinterState& s = st();
  if (s.fd < 0) {  // nothing open: the write fails at once rather than vanish
    s.pending.assign(bytes);
    flushOrRaise();
    return;
  }
  if (s.pending.size() + bytes.size() > kBufferBytes) flushOrRaise();
  if (bytes.size() > kBufferBytes) {
    s.pending.assign(bytes);
    flushOrRaise();
  } else {
    s.pending.append(bytes);
  }
}

int intArg(const Value& v, int fallback) { return v.isNumber() ? rt::xpr::toInt(v.num()) : fallback; }

std::string shown(const Value& v, const Value& picture) {
  if (picture.isText() && !picture.str().empty()) return rt::xpr::transform(v, picture.str());
  if (v.isText()) return v.str();
  if (v.isNil()) return "NIL";
  return rt::xpr::displayValue(v);
}

Value fnProw(rt::xpr::Args&) { return Value::number(printerRow()); }
Value fnPcol(rt::xpr::Args&) { return Value::number(printerCol()); }
Value fnSetprc(rt::xpr::Args& a) {
  setPrinterPos(intArg(a[1], printerRow()), intArg(a[2], printerCol()));
  return {};
}
Value fnDevpos(rt::xpr::Args& a) {
  bool toPrinter = outputDevice() == OutputDevice::kPrinter;
  int row = intArg(a[1], toPrinter ? printerRow() : console().cursorRow());
  int col = intArg(a[2], toPrinter ? printerCol() : console().cursorCol());
  devPos(row, col);
  return {};
}
Value fnDevout(rt::xpr::Args& a) {
  devOut(shown(a[1], a[2]));
  return {};
}

constexpr rt::xpr::FunctionEntry kPrinterFunctions[] = {
    {"PROW", fnProw}, {"PCOL", fnPcol}, {"SETPRC", fnSetprc}, {"DEVPOS", fnDevpos}, {"DEVOUT", fnDevout},
};

}  // namespace

OutputDevice outputDevice() { return st().device; }
OutputDevice setOutputDevice(OutputDevice device) {
  OutputDevice previous = st().device;
  st().device = device;
  return previous;
}

bool openPrinter(const std::string& name, bool additive, int* osError) {
  closePrinter();
  PrinterState& s = st();
  if (osError) *osError = 0;
  if (name.empty()) return true;
  std::string upperName = name;
  for (char& c : upperName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  int fd;
  pid_t child = -1;
  if (name[0] == '|') {
    fd = startCommand(commandWords(std::string_view(name).substr(1)), &child);
  } else if (isDefaultPrinter(upperName)) {
    fd = startCommand({"lpr"}, &child);
  } else {
    std::string path = upperName == "NUL" ? "/dev/null" : name;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (additive ? O_APPEND : O_TRUNC);
    do fd = ::open(path.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) {
    if (osError) *osError = errno;
    return false;
  }
  s.fd = fd;
  s.child = child;
  s.name = name;
  return true;
}

bool closePrinter() {
  PrinterState& s = st();
  if (s.fd < 0) {
    s.name.clear();
    s.pending.clear();
    return true;
  }
  bool ok = writePending();
  s.pending.clear();
  ::close(s.fd);
  s.fd = -1;
  if (s.child > 0) {
    int status = 0;
    while (waitpid(s.child, &status, 0) < 0 && errno == EINTR) {
    }
    s.lastExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (s.lastExit != 0) ok = false;
    s.child = -1;
  }
  s.name.clear();
  return ok;
}

const std::string& printerName() { return st().name; }
int lastCommandExit() { return st().lastExit; }

int printerRow() { return st().row; }
int printerCol() { return st().col; }
void setPrinterPos(int row, int col) {
  st().row = row;
  st().col = col;
}

void printerWrite(std::string_view bytes) {
  append(bytes);
  st().col += static_cast<int>(bytes.size());
}

void printerMoveTo(int row, int col) {
  PrinterState& s = st();
  if (row < s.row) printerEject();
  std::string out;
  while (s.row < row) {
    out += "\r\n";
    ++s.row;
    s.col = 0;
  }
  if (col < s.col) {
    out += '\r';
    s.col = 0;
  }
  if (col > s.col) {
    out.append(static_cast<std::size_t>(col - s.col), ' ');
    s.col = col;
  }
  if (!out.empty()) append(out);
}

void printerEject() {
  append("\f");
  setPrinterPos(0, 0);
}

void printerFlush() { flushOrRaise(); }

void devPos(int row, int col) {
  if (outputDevice() == OutputDevice::kPrinter) printerMoveTo(row, col);
  else console().setCursorPos(row, col);
}

void devOut(std::string_view bytes) {
  if (outputDevice() == OutputDevice::kPrinter) printerWrite(bytes);
  else console().print(bytes);
}

std::vector<std::string> commandWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : text) {
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

void registerPrinterFunctions() { rt::xpr::registerFunctions(kPrinterFunctions, rt::xpr::FunctionKind::kBuiltin); }

}  // namespace rt::term
