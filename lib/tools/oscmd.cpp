/*
 * Runs commands outside the program, either on this host through fork and exec or on the user's
 * workstation through files exchanged with it. For the workstation, runOnWorkstation places a
 * batch file and then a request naming it, waits for the result file the batch writes, and accepts
 * it only if it begins with the tag of this run. For the host, runHostCommand hands the terminal
 * to a shell command and takes the screen back afterwards. Script functions sit on top of these,
 * next to helpers for keys, waiting, loops and recognising program files.
 */
#include "tools/oscmd.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <filesystem>

#include "startup/xsales.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "tools/pathval.hpp"
#include "tools/textio.hpp"
#include "tools/tools_int.hpp"
#include "tools/xlinux.hpp"
#include "tools/ytools.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace tools {
namespace {

using rt::xpr::Args;
using rt::xpr::Value;

constexpr int kRenameTries = 10;  // a tenth of a second apart
constexpr int kResultReads = 3;   // one second apart

using rt::xpr::variable;

}  // namespace

std::string productName() {
  return startup::applIdentText(startup::kIdntProduct);
}

namespace {
std::string workstationPath(const std::string& path) { return stationPathOf(path); }

// True means that the file is not there afterwards, so a file that never existed counts as erased.
bool erase(const std::string& path) {
  if (!std::filesystem::exists(path)) return true;
  return startup::Y_SAFEERASE(path) && !std::filesystem::exists(path);
}

void pauseMs(std::int64_t ms) { rt::term::console().clock().sleepMs(ms); }

// The other side must never read half a file: written under a temporary
// name, then renamed.
bool placeFile(const std::string& temporary, const std::string& final, const std::string& text) {
  if (!writeWholeFile(temporary, text)) return false;
  // At most ten tries with 100 ms after each failure, so a rename that keeps failing costs about
  // one second.
  for (int i = 0; i < kRenameTries; ++i) {
    if (::rename(temporary.c_str(), final.c_str()) == 0) break;
    pauseMs(100);
  }
  return std::filesystem::exists(final);
}

// A text echoed by a batch file: cmd's special characters lose their meaning.
std::string batchEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    // "%" is doubled because a caret does not protect it in a batch file: "50% & more" becomes
    // "50%% ^& more".
    if (c == '%') out += "%%";
    else if (c == '^' || c == '&' || c == '|' || c == '<' || c == '>') out += std::string("^") + c;
    else out += c;
  }
  return out;
}
// A path in a batch line: between double quotes, "%" doubled.
std::string batchPath(std::string_view path) {
  std::string out = "\"";
  for (char c : path) {
    // A quote inside would end the quoted path early, and Windows file names cannot contain one,
    // so it is dropped.
    if (c == '"') continue;
    out += c == '%' ? std::string("%%") : std::string(1, c);
  }
  return out + "\"";
}

std::string lowerAscii(std::string s) {
  // The cast matters: tolower is undefined for the negative values that characters above 127 have
  // where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
// A command's answer without the blanks, line ends and end-of-file mark
// after it.
std::string trimAnswer(std::string_view s) { return rt::xpr::trimRight(s, " \r\n\x1a"); }

// ---- Registered functions
Value fnRunYkTools(Args& a) {
  std::optional<double> wait;
  // Without a number in the fourth argument `wait` stays empty, which runOnWorkstation takes as
  // waiting without limit.
  if (a[4].isNumber()) wait = a[4].num();
  std::string result;
  bool ok = runOnWorkstation(a[1].isText() ? a[1].str() : productName(), a.text(2),
                             a[3].isText() ? a[3].str() : std::string(), wait, &result,
                             a[6].isLogical() && a[6].logical());
  // The fifth argument receives the command's answer on success and the failure message otherwise.
  a.assign(5, Value::text(result));
  return Value::logical(ok);
}

// Lets the workstation list the file with dir and searches that listing for the bare name. The
// second argument receives the error text, or "" when the file is found.
Value fnStFileEx(Args& a) {
  std::string file = a.text(1);
  bool show = a[3].isLogical() && a[3].logical();
  std::string error;
  auto fail = [&](std::string message) {
    error = std::move(message);
    if (show) ui::showMessage(ui::kLevelError, error, Value::number(0));
    a.assign(2, Value::text(error));
    return Value::logical(false);
  };
  std::string list = temporaryDirectory() + "DIR_" + stationId() + ".TXT";
  // A listing left by an earlier call would otherwise be read as the answer to this one.
  erase(list);
  std::string product = productName();
  std::string result;
  std::string command = "dir " + batchPath(file) + " /b >" + batchPath(workstationPath(list));
  if (!runOnWorkstation(product, command, product + "- cautare: " + file, std::nullopt, &result, false))
    return fail(result);
  // The result of the run can be seen before the listing is, so the listing gets up to two more
  // seconds to appear.
  for (int i = 0; i < 2 && !std::filesystem::exists(list); ++i) pauseMs(1000);
  if (!std::filesystem::exists(list)) return fail("Verificare nereusita " + file + " !");
  std::string name = file;
  // Either slash may separate directories: "C:\data\x.txt" leaves "x.txt", the form in which dir
  // /b prints a name.
  for (char& c : name)
    if (c == '\\') c = '/';
  name = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
  std::string listed = readFileOrEmpty(list);
  erase(list);
  bool found = false;
  size_t from = 0;
  while (from <= listed.size() && !found) {
    size_t end = listed.find('\n', from);
    std::string line = trimAnswer(listed.substr(from, end == std::string::npos ? std::string::npos : end - from));
    // Case is ignored because Windows file names do not depend on it; trimAnswer has already
    // removed the carriage return.
    found = !line.empty() && lowerAscii(line) == lowerAscii(name);
    if (end == std::string::npos) break;
    from = end + 1;
  }
  if (!found) return fail(file + " nu se gaseste in calea indicata !");
  a.assign(2, Value::text(""));
  return Value::logical(true);
}

Value fnDos(Args& a) {
  // Kept optional since runHostCommand treats a missing argument differently from .F. when it
  // restores the screen.
  std::optional<bool> clear;
  if (a[2].isLogical()) clear = a[2].logical();
  return Value::number(runHostCommand(a.text(1), clear, a[3].isLogical() && a[3].logical()));
}

Value fnProgType(Args& a) { return Value::text(programType(a.text(1))); }

// Arrays are flattened at any depth and values of other types add nothing: {"AB", {13}} gives the
// keys 65, 66, 13.
void pushKeys(const Value& v, std::vector<int>& keys) {
  if (v.isText()) {
    for (unsigned char c : v.str()) keys.push_back(c);
  } else if (v.isNumber()) {
    keys.push_back(rt::xpr::toInt(v.num()));
  } else if (v.isArray()) {
    for (const Value& e : *v.arr()) pushKeys(e, keys);
  }
}
Value fnKeyboard(Args& a) {
  std::vector<int> keys;
  pushKeys(a[1], keys);
  rt::term::console().stuffKeys(keys);
  return Value();
}

Value fnWaitBlock(Args& a) {
  Value w = a[1];
  ui::begWindow(w, Value());
  ui::showMessage(ui::kLevelHelp, "Asteptati !", Value());
  Value r;
  try {
    r = rt::xpr::evalBlock(a[2]);
  } catch (...) {
    ui::endWindow(w, Value());
    throw;
  }
  ui::endWindow(w, Value());
  return r;
}

// The second argument is the condition and is evaluated before each round, so the first may never
// run and the result is then NIL. A condition that is not logical ends the loop.
Value fnLoopBlock(Args& a) {
  Value last;
  for (;;) {
    Value go = rt::xpr::evalBlock(a[2]);
    if (!go.isLogical() || !go.logical()) break;
    last = rt::xpr::evalBlock(a[1]);
  }
  return last;
}

// Automation and mail are services of the Windows variant of the program.
Value fnWindowsOnly(Args&) {
  ui::showWindowsOnly();
  return Value::logical(false);
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"Y_RUNYKTOOLS", fnRunYkTools}, {"Y_STFILEEX", fnStFileEx},       {"Y_DOS", fnDos},
    {"Y_PROGTYPE", fnProgType},     {"Y_KEYBOARD", fnKeyboard},       {"Y_WAITBLOCK", fnWaitBlock},
    {"Y_LOOPBLOCK", fnLoopBlock},   {"Y_CREATEOBJECT", fnWindowsOnly}, {"Y_OLEEXEC", fnWindowsOnly},
    {"Y_TRIMITEREMAIL", fnWindowsOnly}};

}  // namespace

std::string bridgeBatchText(const std::string& title, const std::string& command, const std::string& tag,
                            const std::string& resultPath) {
  std::string t = "@echo off\r\necho Ruleaza: " + batchEscaped(title) + "\r\necho.\r\n";
  if (lowerAscii(command).find("/wait") != std::string::npos)
    t += "echo Asteptati ... nu inchideti fereastra de comanda !\r\necho.\r\n";
  // %ERRORLEVEL% stays outside the escaping so that cmd replaces it with the exit code. The blank
  // before ">" is needed: a digit directly before it would be read as a handle number. That blank
  // lands in the file and trimAnswer removes it.
  return t + command + "\r\n\r\necho " + batchEscaped(tag) + "%ERRORLEVEL% >" + batchPath(resultPath) + "\r\n";
}

std::string bridgeRequestText(const std::string& batchPath) {
  return "[RUN]\r\nMODE=/MIN\r\nDIRECTORY=\r\nEXE=" + batchPath + "\r\nPARAMETERS=\r\n";
}

// True means that an answer with this run's tag was read, not that the command succeeded: `result`
// then holds its exit code as text, which may be other than "0".
bool runOnWorkstation(const std::string& prefix, const std::string& commandLine, const std::string& title,
                      std::optional<double> waitSeconds, std::string* result, bool showError) {
  auto fail = [&](const std::string& message) {
    if (result) *result = message;
    if (showError) ui::showMessage(ui::kLevelError, message, Value::number(0));
    return false;
  };
  Value scat = variable("FIL_SCAT");
  Value paths = variable(vars::kYFilepathes);
  if (!scat.isNumber()) return fail("scat -nedefinit in Catalogul fisierelor !");
  // FIL_SCAT is a position counted from 1, so 3 reads element 2. A negative number becomes a huge
  // one in the cast and fails the range check below.
  size_t slot = static_cast<size_t>(rt::xpr::toInt(scat.num()));
  std::string scatDir;
  if (paths.isArray() && slot >= 1 && slot <= paths.arr()->size() && (*paths.arr())[slot - 1].isText())
    scatDir = (*paths.arr())[slot - 1].str();
  std::string base = prefix + stationId();
  std::string tmp = temporaryDirectory() + base;
  std::string bat = tmp + ".BAT", rez = tmp + ".REZ", tmpBat = tmp + ".~~~";
  std::string cmd = scatDir + base + ".CMD", tmpCmd = scatDir + base + ".~~~";
  // The wait further down ends as soon as the result file exists, so one from an earlier run has
  // to be gone first.
  for (const std::string& old : {rez, bat, tmpBat})
    if (!erase(old)) return fail("Fisierul " + old + " nu poate fi sters !");

  int previousCase = setFileCase(kCaseUnchanged, true);
  // The destructor runs on each return from here on, so failures also remove the result and batch
  // files and bring back the previous file case.
  struct Cleanup {
    std::string rez, bat;
    int fileCase;
    ~Cleanup() {
      erase(rez);
      erase(bat);
      setFileCase(fileCase, true);
    }
  } cleanup{rez, bat, previousCase};

  // Contains the time to the second, which tells this run's answer from one written for an earlier
  // run.
  std::string tag = base + "-" + localNowText("%Y.%m.%d") + "-" + localNowText("%H:%M:%S") + ":";
  if (!placeFile(tmpBat, bat, bridgeBatchText(title, commandLine, tag, workstationPath(rez))))
    return fail("Generare fisier comanda nereusita !");
  // The request comes second because the workstation may act on it at once, and the batch file it
  // names must already be there.
  if (!placeFile(tmpCmd, cmd, bridgeRequestText(workstationPath(bat))))
    return fail("Generare fisier comanda yKTools nereusita !");

  auto& clock = rt::term::console().clock();
  std::int64_t start = clock.nowMs();
  // Never true without a limit; a wait of 2.5 gives 2500 ms.
  auto timeUsed = [&] { return waitSeconds && clock.nowMs() - start >= static_cast<std::int64_t>(*waitSeconds * 1000); };
  while (!std::filesystem::exists(rez)) {
    // yInkey also paces the loop, with up to a second for each look at the file. Under a time
    // limit Esc does not end the wait.
    if (timeUsed()) return fail("Timpul disponibil pentru asteptare a epuizat !");
    // An unlimited wait can still be left: the workstation may never answer.
    if (ui::yInkey(1.0) == rt::term::key::kEsc && !waitSeconds) return fail("Asteptare intrerupta !");
  }
  // The file can exist before its text is complete, so it is read up to three times with a second
  // between reads and none after the last.
  for (int i = 0; i < kResultReads; ++i) {
    std::string text = readFileOrEmpty(rez);
    if (text.starts_with(tag)) {
      if (result) *result = trimAnswer(text.substr(tag.size()));
      return true;
    }
    if (i + 1 < kResultReads) pauseMs(1000);
  }
  return fail(timeUsed() ? "Timpul disponibil pentru asteptare a epuizat !"
                         : "Rularea porgramului extern nu a decurs corect !");
}

namespace {

// The C argument list of an argument vector, ended by a null pointer.
std::vector<char*> cArguments(const std::vector<std::string>& argv) {
  // The pointers lead into the strings of `argv`, which must therefore outlive the result and stay
  // unchanged.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

}  // namespace

// Gives the program's exit code, or -1 for an empty list, a failed fork or wait, or a program
// ended by a signal. 127 comes from the child when exec fails, but a program may return it as
// well.
int runProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args = cArguments(argv);
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal handled by this process can interrupt the wait while the child still runs, so only
    // other errors end it.
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs without terminal input or output and also gives -1 when the time limit passes. A
// `maxFileBytes` of 0 sets no limit on file size.
int runProgram(const std::vector<std::string>& argv, double limitSeconds, std::uintmax_t maxFileBytes) {
  if (argv.empty()) return -1;
  std::vector<char*> args = cArguments(argv);
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::setpgid(0, 0);  // its own group, so that a stop reaches its children too
    if (maxFileBytes > 0) {
      // A write past the limit fails with EFBIG instead of the signal ending
      // the program with a core: the program reports the failure itself.
      const struct rlimit size {static_cast<rlim_t>(maxFileBytes), static_cast<rlim_t>(maxFileBytes)};
      if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(127);
      ::signal(SIGXFSZ, SIG_IGN);
    }
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  // The monotonic clock is not moved by changes to the system time, which could otherwise shorten
  // or stretch the limit.
  struct timespec start {};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  int status = 0;
  for (;;) {
    // With WNOHANG the call gives 0 while the child runs; the loop then checks the time and sleeps
    // 20 ms, so an exit is noticed soon after it happens.
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return -1;
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const double spent = static_cast<double>(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
    if (spent > limitSeconds) {
      ::kill(-pid, SIGKILL);
      // A killed child remains a zombie until it is waited for, so its status is collected before
      // returning.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    struct timespec pause {0, 20'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runHostCommand(const std::string& commandLine, std::optional<bool> clearAndPauseArg, bool echo) {
  // A missing argument acts as .F. here, with no clearing and no pause, but not at the restore
  // below, which looks at the argument itself.
  bool clearAndPause = clearAndPauseArg.value_or(false);
  auto& con = rt::term::console();
  rt::term::Rect all{0, 0, con.maxRow(), con.maxCol()};
  // Image, cursor position and shape are taken before the screen is cleared or handed over, as
  // they could not be recovered later.
  std::string screen = con.saveImage(all);
  int row = con.cursorRow(), col = con.cursorCol();
  auto shape = con.cursorShape();
  if (clearAndPause) con.fill(all, ' ', 0x07);
  std::string lead;
  if (echo) lead = productName() + " - " + currentDirectory() + ">" + commandLine + "\n\n";
  con.refresh();
  con.suspend();
  // Written straight to the terminal, and only after suspend, so that it stands above the
  // command's own output.
  if (!lead.empty()) (void)!::write(STDOUT_FILENO, lead.data(), lead.size());
  // The command line is the user's own: running it through the shell is the job.
  int status = runProgram({"/bin/sh", "-c", commandLine});
  if (clearAndPause) {
    // The pause is made on the terminal as the command left it, before the
    // program takes its screen back: the user reads the output until the key.
    Value any = variable(vars::kYMesanykey);
    std::string text = (any.isText() ? any.str() : std::string("Apasati orice tasta")) + "...";
    con.pauseSuspended(text);
  }
  con.resume();
  // .F. leaves the command's output on the screen; NIL restores it too.
  if (clearAndPauseArg != std::optional<bool>(false)) con.restoreImage(all, screen);
  con.setCursorShape(shape);
  con.setCursorPos(row, col);
  return status;
}

// Judged by content, not by name: "W" for Windows, "D" for DOS, "L" for an ELF file and "U" for
// anything else, including a file that cannot be opened or has fewer than 120 bytes.
std::string programType(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "U";
  char buf[120];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n < static_cast<ssize_t>(sizeof buf)) return "U";
  std::string_view head(buf, sizeof buf);
  if (head.starts_with("MZ"))
    return head.find("This program cannot be run in DOS mode") != std::string_view::npos ? "W" : "D";
  if (head.starts_with("\x7f" "ELF")) return "L";
  return "U";
}

void registerOsFunctions() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace tools
