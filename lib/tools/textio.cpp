// Module TEXTIO: buffered text files. Reads go through a 512-byte block; the
// writer gathers small writes and sends them on in larger pieces.
#include "tools/textio.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/stdlib.hpp"
#include "tools/pathval.hpp"
#include "tools/tools_int.hpp"
#include "tools/xlinux.hpp"

namespace tools {

using rt::xpr::Args;
using rt::xpr::Value;

namespace {
// putLine() flushes once pending_ holds this much. The test comes after a whole line is added, so
// one flush can be larger: 4090 pending bytes plus a 10-byte line and CR LF send 4102 at once.
constexpr std::size_t kWriteChunkBytes = 4096;
constexpr std::size_t kMemoWriteChunkBytes = 256;

// 0x1A ends no line, but it belongs here so that getLine() stops its bulk copy before it and lets
// getChar() end the reading.
bool isLineStop(char c) { return c == '\r' || c == '\n' || c == '\f' || c == kEndOfFileByte; }

[[noreturn]] void fileFatal(int osError, std::string_view fileName) {
  fatalEnd(1, fileErrorMessage(osError, fileName));
}

// write() may take only part of the bytes, so the rest is offered again until none is left. After
// false, errno is still that of the failed write, which the callers report.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}
}  // namespace

// ------------------------------------------------------------------ reader

InpFile::~InpFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Reopening starts again at the first byte; a descriptor still held is closed first so that it
// does not leak.
bool InpFile::open() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) fileFatal(errno, fileName_);
  block_.clear();
  pos_ = 0;
  atEnd_ = false;
  return true;
}

// The one place that refills block_. With `take` false pos_ stays put, so the next call answers
// the same byte; `caller` only fills the message for a reader that is not open.
char InpFile::fetch(bool take, const char* caller) {
  if (fd_ < 0) fatalEnd(1, std::string(caller) + " -fisierul input nu a fost deschis!");
  if (atEnd_) return kEndOfFileByte;
  if (pos_ >= block_.size()) {
    // The block is grown to full size to receive the bytes, then cut to what read() gave, so
    // block_.size() marks the end of valid data even after a short read.
    block_.resize(blockBytes_);
    ssize_t n;
    do {
      n = ::read(fd_, block_.data(), blockBytes_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) fileFatal(errno, fileName_);
    block_.resize(static_cast<std::size_t>(n));
    pos_ = 0;
    // The end is remembered: later calls answer 0x1A without reading again, until open() or
    // close() resets atEnd_.
    if (n == 0) {
      atEnd_ = true;
      return kEndOfFileByte;
    }
  }
  char c = block_[pos_];
  if (c == kEndOfFileByte) {
    atEnd_ = true;  // nothing after an end-of-file byte is read
    return c;
  }
  if (take) ++pos_;
  return c;
}

char InpFile::getChar() { return fetch(true, "y_InpFile:GetChar()"); }
char InpFile::nextChar() { return fetch(false, "y_InpFile:GetChar()"); }

// For "ab", CR LF, "cd" the calls give "ab" with CR LF, then "cd" with an empty eol, both true,
// then false with both texts empty. An empty line that has a line end still gives true.
bool InpFile::getLine(std::string& line, std::string& eol) {
  line.clear();
  eol.clear();
  if (fd_ < 0) fatalEnd(1, "y_InpFile:GetChar() -fisierul input nu a fost deschis!");
  while (true) {
    if (atEnd_) return !line.empty();
    if (pos_ >= block_.size()) {
      // Called for its side effect: peeking loads the next block without taking a byte, and the
      // loop then scans that block from its start. fetch() sets atEnd_ whenever it answers 0x1A,
      // so a new block beginning with that byte ends the line too.
      if (nextChar() == kEndOfFileByte && atEnd_) return !line.empty();
      continue;
    }
    // Take the run of ordinary bytes in one piece.
    const char* data = block_.data();
    std::size_t end = pos_;
    while (end < block_.size() && !isLineStop(data[end])) ++end;
    line.append(data + pos_, end - pos_);
    pos_ = end;
    // The line runs on past this block; what was copied stays in `line` and the next round appends
    // to it.
    if (end == block_.size()) continue;
    char c = getChar();
    if (c == kEndOfFileByte) return !line.empty();
    eol = c;
    char next = nextChar();
    // The peek above may have loaded a new block, which is how a pair split between blocks is
    // joined. Only two different bytes pair up: LF LF ends two lines, and FF always stands alone.
    if ((c == '\r' && next == '\n') || (c == '\n' && next == '\r')) eol += getChar();
    return true;
  }
}

bool InpFile::close() {
  if (fd_ < 0) fatalEnd(1, "y_InpFile:Close() -fisierul input nu a fost deschis!");
  int rc = ::close(fd_);
  // Forgotten before rc is tested, so that no later call or the destructor closes the same
  // descriptor number twice.
  fd_ = -1;
  block_.clear();
  pos_ = 0;
  atEnd_ = false;
  if (rc != 0) fileFatal(errno, fileName_);
  return true;
}

// ------------------------------------------------------------------ writer

OutFile::~OutFile() {
  if (fd_ >= 0) ::close(fd_);  // an abandoned writer loses only what it had not flushed
}

bool OutFile::open() {
  if (fd_ >= 0) ::close(fd_);
  pending_.clear();
  struct stat st{};
  bool exists = ::stat(fileName_.c_str(), &st) == 0;
  if (append_ && exists) {
    // Read access is needed to look at the last byte, write access to cut it off and add lines.
    fd_ = ::open(fileName_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) fileFatal(errno, fileName_);
    off_t size = ::lseek(fd_, 0, SEEK_END);
    if (size < 0) fileFatal(errno, fileName_);
    // An empty file has no last byte, and size - 1 would be a negative offset.
    if (size > 0) {
      char last = 0;
      if (::pread(fd_, &last, 1, size - 1) != 1) fileFatal(errno, fileName_);
      if (last == kEndOfFileByte) {
        if (::ftruncate(fd_, size - 1) != 0) fileFatal(errno, fileName_);
        // ftruncate() does not move the file position. A 10-byte file cut to 9 would still be
        // written from offset 10, leaving a zero byte in the gap.
        if (::lseek(fd_, 0, SEEK_END) < 0) fileFatal(errno, fileName_);
      }
    }
  } else {
    fd_ = ::open(fileName_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (fd_ < 0) fileFatal(errno, fileName_);
  }
  return true;
}

// Needs an open fd_; putLine() and close() check that before they call it.
void OutFile::flush() {
  if (!pending_.empty() && !writeAll(fd_, pending_)) fileFatal(errno, fileName_);
  pending_.clear();
}

// True means the line was accepted, not that it is on disk: it may wait in pending_ until a later
// flush. An eol of "" joins this line to the next, while nullopt gives CR LF.
bool OutFile::putLine(std::string_view line, std::optional<std::string_view> eol) {
  if (fd_ < 0) fatalEnd(1, "y_OutFile:PutLine() -fisierul output nu a fost deschis!");
  pending_ += line;
  pending_ += eol ? *eol : std::string_view("\r\n");
  if (pending_.size() >= kWriteChunkBytes) flush();
  return true;
}

// The tail goes through the same buffer, so it lands after every waiting line. Flushing has to
// come before ::close(), and the access rights are set last, on the finished file.
bool OutFile::close(std::optional<std::string_view> tail) {
  if (fd_ < 0) fatalEnd(1, "y_OutFile:Close() -fisierul output nu a fost deschis!");
  if (tail) pending_ += *tail;
  else pending_ += kEndOfFileByte;
  flush();
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) fileFatal(errno, fileName_);
  return ensureStandardRights(fileName_);
}

// ------------------------------------------------------------ whole files

namespace {
// Reads the file into `out`; the errno of the failure, 0 on success.
int readAll(const std::string& fileName, std::string& out) {
  out.clear();
  int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buf[16384];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because ::close() may change errno.
      int err = errno;
      ::close(fd);
      return err;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return 0;
}
}  // namespace

// Unlike InpFile, this does not stop at 0x1A: that byte and all line ends come back as they are in
// the file.
std::string readWholeFile(const std::string& fileName) {
  std::string out;
  if (int err = readAll(fileName, out)) fileFatal(err, fileName);
  return out;
}

std::string readFileOrEmpty(const std::string& fileName) {
  std::string out;
  // A read that fails midway leaves the bytes gathered so far in `out`; they are dropped, so
  // callers get the whole text or none.
  if (readAll(fileName, out) != 0) return "";
  return out;
}

// Writes `text` exactly, with no line end or 0x1A added; an empty text leaves an empty file. It
// goes out in pieces of 256 bytes, so 600 bytes are written as 256, 256 and 88.
bool writeWholeFile(const std::string& fileName, std::string_view text) {
  int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  if (fd < 0) fileFatal(errno, fileName);
  for (std::size_t pos = 0; pos < text.size(); pos += kMemoWriteChunkBytes) {
    if (!writeAll(fd, text.substr(pos, kMemoWriteChunkBytes))) {
      int err = errno;
      ::close(fd);
      fileFatal(err, fileName);
    }
  }
  if (::close(fd) != 0) fileFatal(errno, fileName);
  return ensureStandardRights(fileName);
}

// --------------------------------------------------------------- bindings

namespace {

std::unique_ptr<OutFile>& currentWriter() {
  static std::unique_ptr<OutFile> writer;
  return writer;
}

}  // namespace

bool openOut(const std::string& fileName, bool append) {
  // The previous writer is destroyed here, and its destructor does not flush. Y_CLOSEOUT has to
  // come first for its waiting lines and closing byte to reach the file.
  currentWriter() = std::make_unique<OutFile>(fileName, append);
  return currentWriter()->open();
}

OutFile& currentOut() {
  auto& w = currentWriter();
  // A writer without a file has fd_ at -1, so using it ends in the "not open" message instead of a
  // null dereference.
  if (!w) w = std::make_unique<OutFile>();
  return *w;
}

namespace {

std::unique_ptr<InpFile>& currentReader() {
  static std::unique_ptr<InpFile> reader;
  return reader;
}

InpFile& reader() {
  auto& r = currentReader();
  if (!r) r = std::make_unique<InpFile>();
  return *r;
}

Value fnOpeninp(Args& args) {
  currentReader() = std::make_unique<InpFile>(args.text(1));
  return Value::logical(currentReader()->open());
}

// The line and its end go back through the script's arguments 1 and 2. Both are overwritten even
// at the end of the file, where they become "".
Value fnGetline(Args& args) {
  std::string line, eol;
  bool ok = reader().getLine(line, eol);
  args.assign(1, Value::text(line));
  args.assign(2, Value::text(eol));
  return Value::logical(ok);
}

// The end of the file reaches the script as a one-character text holding 0x1A, not as an empty
// text.
Value fnGetchar(Args&) { return Value::text(std::string(1, reader().getChar())); }
Value fnCloseinp(Args&) { return Value::logical(reader().close()); }

Value fnOpenout(Args& args) { return Value::logical(openOut(args.text(1), args.logicalOr(2, false))); }

Value fnPutline(Args& args) {
  std::optional<std::string_view> eol;
  // A text, even "", replaces CR LF; an argument of another type or none leaves the default.
  if (args[2].isText()) eol = args[2].str();
  return Value::logical(currentOut().putLine(args[1].isText() ? std::string_view(args[1].str()) : std::string_view(), eol));
}

Value fnCloseout(Args& args) {
  std::optional<std::string_view> tail;
  // Passing "" closes the file without the 0x1A; a value that is not text keeps it.
  if (args[1].isText()) tail = args[1].str();
  return Value::logical(currentOut().close(tail));
}

// Scripts test their own low-level file calls this way; the error number is
// the runtime's FERROR().
Value fnFileerr(Args& args) {
  // The argument only names the file in the message. With error 2 and " a.txt " the program ends
  // with "Eroare DOS 2 ptr. fisierul A.TXT"; with error 0 the name is not looked at.
  if (int err = rt::xpr::fileError(); err != 0) {
    std::string name = args[1].isText() ? args[1].str() : std::string();
    fatalEnd(1, "Eroare DOS " + std::to_string(err) + " ptr. fisierul " +
                    upperAscii(trimBoth(name)));
  }
  return Value::logical(true);
}

Value fnMemoread(Args& args) { return Value::text(readWholeFile(args.text(1))); }

Value fnMemowrit(Args& args) {
  const Value& text = args[2];
  return Value::logical(writeWholeFile(args.text(1), text.isText() ? std::string_view(text.str()) : std::string_view()));
}

// ---- The reader and writer as objects of scripts: y_InpFile() and
// y_OutFile() give a new object; Init names its file and answers the object.
class ScriptFile : public rt::xpr::Object {
 public:
  // Weak, because an object holding a shared pointer to itself would never be freed.
  // newScriptFile() sets it.
  std::weak_ptr<rt::xpr::Object> self;

 protected:
  Value selfValue() const {
    auto p = self.lock();
    return p ? Value::object(p) : Value();
  }
  // Counts from 0, as method arguments do, while Args of the procedural functions counts from 1. A
  // missing or non-text argument becomes "".
  static std::string textArg(std::span<const Value> args, std::size_t i) {
    return i < args.size() && args[i].isText() ? args[i].str() : std::string();
  }
};

// Each object owns its own InpFile, apart from the reader of the Y_ functions, so scripts can read
// several files side by side. Member and method names match in any letter case.
class ScriptInpFile final : public ScriptFile {
 public:
  std::string_view className() const override { return "Y_INPFILE"; }
  bool getMember(std::string_view name, Value& out) const override {
    std::string n = upperAscii(std::string(name));
    // Only tells open (1) from closed (0); the real descriptor is not shown.
    if (n == "I_HANDLE") out = Value::number(file_ && file_->isOpen() ? 1 : 0);
    else if (n == "I_TEXTF") out = Value::text(file_ ? file_->fileName() : std::string());
    else return false;
    return true;
  }
  bool setMember(std::string_view, const Value&) override { return false; }
  bool callMethod(std::string_view name, std::span<const Value> args, Value& result) override {
    return callMethodByRef(name, args, {}, result);
  }
  bool callMethodByRef(std::string_view name, std::span<const Value> args,
                       std::span<const std::shared_ptr<Value>> refs, Value& result) override {
    std::string n = upperAscii(std::string(name));
    if (n == "INIT" || n == "NEW") {
      // A second Init replaces the reader, and the old one closes its file as it is destroyed.
      file_ = std::make_unique<InpFile>(textArg(args, 0));
      result = selfValue();
    } else if (n == "OPEN") {
      result = Value::logical(file().open());
    } else if (n == "GETCHAR") {
      result = Value::text(std::string(1, file().getChar()));
    } else if (n == "NEXTCHAR") {
      result = Value::text(std::string(1, file().nextChar()));
    } else if (n == "GETLINE") {
      std::string line, eol;
      result = Value::logical(file().getLine(line, eol));
      // A call through callMethod() brings no refs, so the line is taken from the file and only
      // the logical result comes back.
      if (refs.size() > 0 && refs[0]) *refs[0] = Value::text(line);
      if (refs.size() > 1 && refs[1]) *refs[1] = Value::text(eol);
    } else if (n == "CLOSE") {
      result = Value::logical(file().close());
    } else {
      return false;
    }
    return true;
  }

 private:
  // A reader never given a file answers as one that is not open.
  InpFile& file() {
    if (!file_) file_ = std::make_unique<InpFile>();
    return *file_;
  }
  std::unique_ptr<InpFile> file_;
};

class ScriptOutFile final : public ScriptFile {
 public:
  std::string_view className() const override { return "Y_OUTFILE"; }
  bool getMember(std::string_view name, Value& out) const override {
    std::string n = upperAscii(std::string(name));
    if (n == "O_HANDLE") out = Value::number(file_ && file_->isOpen() ? 1 : 0);
    else if (n == "O_TEXTF") out = Value::text(file_ ? file_->fileName() : std::string());
    else if (n == "LAPPEND") out = Value::logical(append_);
    else return false;
    return true;
  }
  bool setMember(std::string_view, const Value&) override { return false; }
  bool callMethod(std::string_view name, std::span<const Value> args, Value& result) override {
    std::string n = upperAscii(std::string(name));
    if (n == "INIT" || n == "NEW") {
      // Kept in the object as well, since OutFile does not give its append flag back and LAPPEND
      // has to answer it.
      append_ = args.size() > 1 && args[1].isLogical() && args[1].logical();
      file_ = std::make_unique<OutFile>(textArg(args, 0), append_);
      result = selfValue();
    } else if (n == "OPEN") {
      result = Value::logical(file().open());
    } else if (n == "PUTLINE") {
      std::optional<std::string_view> eol;
      if (args.size() > 1 && args[1].isText()) eol = args[1].str();
      result = Value::logical(file().putLine(args.size() > 0 && args[0].isText() ? std::string_view(args[0].str())
                                                                                  : std::string_view(),
                                             eol));
    } else if (n == "CLOSE") {
      std::optional<std::string_view> tail;
      if (args.size() > 0 && args[0].isText()) tail = args[0].str();
      result = Value::logical(file().close(tail));
    } else {
      return false;
    }
    return true;
  }

 private:
  OutFile& file() {
    if (!file_) file_ = std::make_unique<OutFile>();
    return *file_;
  }
  std::unique_ptr<OutFile> file_;
  bool append_ = false;
};

template <class T>
Value newScriptFile(Args& args) {
  auto object = std::make_shared<T>();
  // Has to precede INIT, whose result is built from `self`. It cannot be set in the constructor,
  // where no shared pointer owns the object yet.
  object->self = object;
  Value v = Value::object(object);
  if (args.count() > 0) {
    std::vector<Value> initArgs;
    // Shifts the arguments from 1-based to 0-based: for ("a.txt", .T.) the name lands at 0 and the
    // append flag at 1, where INIT looks for them. Without arguments INIT is not run and the
    // script calls it itself.
    for (int i = 1; i <= args.count(); ++i) initArgs.push_back(args[i]);
    Value ignored;
    object->callMethod("INIT", initArgs, ignored);
  }
  return v;
}

constexpr rt::xpr::FunctionEntry kTextioFunctions[] = {
    {"Y_INPFILE", newScriptFile<ScriptInpFile>}, {"Y_OUTFILE", newScriptFile<ScriptOutFile>},
    {"Y_OPENINP", fnOpeninp},   {"Y_GETLINE", fnGetline},   {"Y_GETCHAR", fnGetchar},
    {"Y_CLOSEINP", fnCloseinp}, {"Y_OPENOUT", fnOpenout},   {"Y_PUTLINE", fnPutline},
    {"Y_CLOSEOUT", fnCloseout}, {"Y_FILEERR", fnFileerr},   {"Y_MEMOREAD", fnMemoread},
    {"Y_MEMOWRIT", fnMemowrit},
};

}  // namespace

void registerTextioFunctions() { rt::xpr::registerFunctions(kTextioFunctions); }

}  // namespace tools
