/*
 * Decides what happens after a run-time error: Y_ERROR answers it with a substitute, a default or
 * a retry, or ends the run. An error with neither an answer nor a short message is worded by
 * technicalMessage, logged by LOGERROR and then handed to Y_END. Print errors go through
 * printError, which may leave by a Break instead of returning. The log path and append switch are
 * shared by the whole file, so setErrorLog has to run before the error whose report it should
 * direct. The fn wrappers near the end check script arguments before calling the C++ functions.
 */
#include "startup/errorsys.hpp"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "runtime/term/console.hpp"
#include "runtime/term/printer.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/startup.hpp"
#include "startup/startup_int.hpp"
#include "startup/yvrmbeg.hpp"

namespace startup {

using rt::xpr::ErrorObject;
using rt::xpr::ErrorPtr;
using rt::xpr::Value;
using rt::xpr::upperAscii;

namespace {

// Changed by setErrorLog; read by LOGERROR and by the SET ERRORLOG line of the report itself.
std::string logPath = "error.log";
bool logAppend = false;

// The DOS-style codes of the rules (see rt::dbf::Status::dosCode).
constexpr int kDosNotFound = 2;
constexpr int kDosNoPath = 3;
constexpr int kDosTooManyFiles = 4;
constexpr int kDosDenied = 5;
constexpr int kDosSharing = 32;
constexpr int kDosNetDenied = 65;
// Line width for the text that PRG_EXEC_POBJ_PLACE answers, cut by cutLines before it is logged
// and shown.
constexpr size_t kPlaceWidth = 73;

// Print errors being recovered now: the carriage return sent to recover
// one must not start a second recovery if it fails too.
int nestedPrintErrors = 0;

// Rule for a failing printer write: ask the printer test whether to go on.
// Inside a print line the head is sent back to the line's start and the
// failing output is left (the print code writes the line again); otherwise
// the write is retried. Abandoning marks the job abandoned and leaves.
Value printError(const ErrorPtr& ep) {
  using rt::xpr::Value;
  Value afterError = Value::logical(true);
  // Without the print subsystem nobody could have printed: abandon.
  Value goOn = rt::xpr::callFunctionOr("Y_PRINTTEST", std::span<const Value>(&afterError, 1), Value::logical(false));
  // Anything but a logical .T. counts as a refusal, so a NIL answer abandons the job too.
  if (!(goOn.isLogical() && goOn.logical())) {
    Value abandoned = Value::number(10);
    rt::xpr::callFunctionOr("Y_PRNSTATUS", std::span<const Value>(&abandoned, 1), Value());
    throw rt::xpr::Break(Value::object(ep));
  }
  // A variable that does not hold a logical counts as being outside a print line, which leads to
  // the plain retry.
  Value inLine = detail::var("Y_XDEVOUTIND");
  if (!(inLine.isLogical() && inLine.logical()) || nestedPrintErrors > 0) return Value::logical(true);
  // The counter is lowered by a destructor because this function leaves by an exception; a plain
  // decrement after the work would be skipped and later errors would look nested.
  struct Nesting {
    Nesting() { ++nestedPrintErrors; }
    ~Nesting() { --nestedPrintErrors; }
  } nesting;
  // The column must be read before the carriage return: the position is then set to column 0, and
  // devPos needs the old column to move back to where the failing output stood.
  int column = rt::term::printerCol();
  Value cr[] = {Value::text("\r"), Value(), Value::logical(true)};
  rt::xpr::callFunctionOr("Y_PDEVOUT", cr, Value());
  int row = rt::term::printerRow();
  rt::term::setPrinterPos(row, 0);
  rt::term::devPos(row, column);
  // Returning .T. here would retry the failing write on its own; the Break drops it and carries
  // the error object to whoever catches it.
  throw rt::xpr::Break(Value::object(ep));
}

// When the fill cannot be split evenly the right side gets the extra character: 4 characters in
// width 9 leave 5, so 2 go left and 3 right. A text as wide as the width or wider comes back
// uncut.
std::string centredFill(const std::string& text, int width, char fill) {
  int n = static_cast<int>(text.size());
  if (n >= width) return text;
  int left = (width - n) / 2;
  return std::string(static_cast<size_t>(left), fill) + text + std::string(static_cast<size_t>(width - n - left), fill);
}

// Pads with dots to 19 characters so that the values line up: "Date" gets 15 dots, then ": ". A
// longer name is kept whole and pushes its value to the right.
std::string label(const std::string& name) {
  std::string l = name;
  while (l.size() < 19) l += '.';
  return l + ": ";
}

// The formatted text must fit in 31 characters plus the end mark. The two formats used here give
// 10 and 8.
std::string nowText(const char* fmt) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}

// Cuts a text into lines of at most `width` at blanks, each padded to width.
std::vector<std::string> cutLines(const std::string& text, size_t width) {
  // The width must be above 0: a cut of 0 would take nothing from the rest and the loop would not
  // end.
  std::vector<std::string> out;
  std::string rest = text;
  while (!rest.empty()) {
    // The search starts at position width, not width - 1, so a word ending exactly at the limit
    // stays on the line. "AAAA BBBB" with width 6 finds the blank at 4 and gives "AAAA  " and
    // "BBBB  ".
    size_t cut = rest.size() <= width ? rest.size() : rest.rfind(' ', width);
    // No blank in reach, or just a leading one: the word is cut hard at the width, so that each
    // turn removes something.
    if (cut == std::string::npos || cut == 0) cut = std::min(width, rest.size());
    std::string line = rest.substr(0, cut);
    line.resize(width, ' ');
    out.push_back(line);
    // Trimming drops the blank at the cut, so that the next line does not begin with it.
    rest = detail::trim(rest.substr(cut));
  }
  return out;
}

// Collects the whole report in memory before any file is touched. Values that cannot be found out
// become empty or "?" where the call reports an error, so one failed query does not cost the rest
// of the report.
std::vector<std::string> reportLines(const ErrorObject& e, const std::vector<std::string>& message) {
  std::vector<std::string> L;
  auto& con = rt::term::console();
  int maxCol = con.maxCol();
  // A console without columns means that there is no screen: the dump is replaced by a note and
  // the section titles are left without fill.
  bool screen = maxCol > 0;
  L.push_back(centredFill(" yRT Error Log ", 79, '-'));
  L.push_back("");
  L.push_back(label("Date") + nowText("%d/%m/%Y"));
  L.push_back(label("Time") + nowText("%H:%M:%S"));
  L.push_back("");
  // With an error code the filesystem calls report failure through it instead of throwing; a link
  // that cannot be read gives an empty name.
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  // The buffer is zeroed and its last byte is not offered to gethostname, so the name is
  // terminated even when it is cut.
  char host[256] = {0};
  ::gethostname(host, sizeof host - 1);
  L.push_back(label("Application name") + exe);
  L.push_back(label("Workstation name") + host);
  // The page count is widened before the multiplication, then divided to kilobytes: 1000 free
  // pages of 4096 bytes show as 4000 Ko.
  L.push_back(label("Available memory") +
              std::to_string(static_cast<long long>(::sysconf(_SC_AVPHYS_PAGES)) * ::sysconf(_SC_PAGESIZE) / 1024) +
              " Ko");
  L.push_back(label("Current disk") + "/");
  L.push_back(label("Current directory") + std::filesystem::current_path(ec).string());
  struct statvfs vfs{};
  // Bytes open to ordinary users, not those reserved for the superuser: f_bavail counts blocks of
  // f_frsize bytes.
  L.push_back(label("Free disk space") +
              (::statvfs(".", &vfs) == 0 ? std::to_string(static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize)
                                         : std::string("?")));
  L.push_back("");
  struct utsname u{};
  ::uname(&u);
  L.push_back(label("Operating system") + std::string(u.sysname) + " " + u.release);
  L.push_back(label("yRT version") + "1.0.0");
  L.push_back(label("yRT build date") + __DATE__);
  L.push_back(label("C++ compiler") + std::string("g++ ") + __VERSION__);
  L.push_back(label("Multi Threading") + "NO");
  L.push_back(label("VM Optimization") + "2");
  L.push_back("");
  L.push_back("Current Area ......:" + std::to_string(areas().selected()));
  if (!message.empty()) {
    L.push_back("");
    L.push_back(" Error message");
    L.push_back("--------------");
    for (const auto& m : message) L.push_back(m);
  }
  L.push_back("");
  L.push_back("");
  if (screen) {
    L.push_back(centredFill(" Video Screen Dump ", maxCol, '#'));
    L.push_back("");
    // maxCol and maxRow are the last positions counted from 0, so a row has maxCol + 1 characters;
    // the border needs the same number of dashes to meet the side bars.
    std::string border = "+" + std::string(static_cast<size_t>(maxCol + 1), '-') + "+";
    L.push_back(border);
    for (int r = 0; r <= con.maxRow(); ++r) L.push_back("|" + con.textAt(r, 0, maxCol + 1) + "|");
    L.push_back(border);
    L.push_back("");
    L.push_back("");
  } else {
    L.push_back(" Video Screen Dump not available");
  }
  L.push_back("");
  L.push_back(" Trace Through:");
  L.push_back("----------------");
  auto traceLine = [](const std::string& name, int line, const std::string& module) {
    std::string n = name;
    // Pads to at least 21 characters; taking the maximum keeps resize from cutting a longer
    // procedure name.
    n.resize(std::max<size_t>(21, n.size()), ' ');
    char num[32];
    std::snprintf(num, sizeof num, "%7s", std::to_string(line).c_str());
    return n + " : " + num + " in Module: " + module;
  };
  // The place stored in the error object comes first, ahead of the call stack as it stands now.
  if (!e.procName.empty()) L.push_back(traceLine(e.procName, e.procLine, e.moduleName));
  for (int level = 0; level < rt::xpr::callDepth(); ++level) {
    // The handler pushed its own frame before the report was built; it is left out because it says
    // nothing about the fault.
    if (rt::xpr::procName(level) == "Y_ERROR") continue;
    L.push_back(traceLine(rt::xpr::procName(level), rt::xpr::procLine(level), rt::xpr::procModule(level)));
  }
  L.push_back("");
  std::string envTitle = " Environmental Information ";
  L.push_back(screen ? centredFill(envTitle, 79, '-') : envTitle);
  L.push_back("");
  const auto& s = rt::xpr::settings();
  auto set = [&](const std::string& name, const std::string& value) {
    std::string n = name;
    while (n.size() < 19) n += '.';
    L.push_back("SET " + n + ": " + value);
  };
  set("CENTURY", s.century ? "ON" : "OFF");
  set("COLOR", con.colourString());
  set("DATE FORMAT", s.dateFormat);
  set("DECIMALS", std::to_string(s.decimals));
  set("DEFAULT", s.defaultDir);
  set("DELETED", s.deleted ? "ON" : "OFF");
  set("EPOCH", std::to_string(s.epoch));
  set("ERRORLOG", logPath + "," + (logAppend ? ".T." : ".F."));
  set("EXACT", s.exact ? "ON" : "OFF");
  set("EXCLUSIVE", s.exclusive ? "ON" : "OFF");
  set("FIXED", s.fixed ? "ON" : "OFF");
  set("PATH", s.path);
  set("SOFTSEEK", s.softSeek ? "ON" : "OFF");
  set("UNIQUE", s.unique ? "ON" : "OFF");
  L.push_back("");
  std::string waTitle = "Detailed Work Area Items";
  L.push_back(screen ? centredFill(waTitle, maxCol, '-') : waTitle);
  L.push_back("");
  // Area numbers start at 1 and include kMaxAreas. Areas without a table are passed over, so a run
  // with nothing open gives an empty section.
  for (int n = 1; n <= rt::dbf::WorkAreas::kMaxAreas; ++n) {
    rt::dbf::Table* t = areas().table(n);
    if (!t) continue;
    L.push_back("Work Area No ......: " + std::to_string(n));
    L.push_back("Alias .............: " + areas().alias(n));
    L.push_back("Current Recno .....: " + std::to_string(t->recNo()));
    L.push_back("Current Filter ....: " + t->filterText());
    L.push_back("Relation Exp. .....: ");
    L.push_back("Index Order .......: " + std::to_string(t->order()));
    // Order 0 has no index behind it, so the key is read just for a positive order and is
    // otherwise shown empty.
    L.push_back("Active Key ........: " + (t->order() > 0 ? t->index(t->order())->keyText() : std::string()));
    L.push_back("");
  }
  L.push_back("");
  std::string ieTitle = " Internal Error Handling Information  ";
  L.push_back(screen ? centredFill(ieTitle, maxCol, '-') : ieTitle);
  L.push_back("");
  L.push_back("Subsystem Call ....: " + e.subSystem);
  L.push_back("System Code .......: " + std::to_string(e.subCode));
  L.push_back(std::string("Default Status ....: ") + (e.canDefault ? ".T." : ".F."));
  L.push_back("Description .......: " + e.description);
  L.push_back("Operation .........: " + e.operation);
  L.push_back("Arguments .........: " + ARGUMENTS(e));
  L.push_back("Involved File .....: " + e.fileName);
  L.push_back("Dos Error Code ....: " + std::to_string(e.osCode));
  L.push_back("");
  return L;
}

// Replaces the file's content. Each line is masked on its way out, while the tail is copied as it
// is: in append mode it is the old log, whose lines passed through here when they were written.
bool writeLines(const std::string& path, const std::vector<std::string>& lines, const std::string& tail) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  for (const auto& l : lines) out << maskCredentials(l) << '\n';
  out << tail;
  return static_cast<bool>(out);
}

}  // namespace

void setErrorLog(const std::string& path, bool append) {
  logPath = path;
  logAppend = append;
}

std::string maskCredentials(const std::string& text) {
  // Static, so the pattern is compiled once. Group 1 keeps the scheme up to "://"; the name and
  // the password after it both become "***". A text with no scheme, or with a name but no
  // password, is not changed.
  static const std::regex kCredentials(R"(([A-Za-z][A-Za-z0-9+.\-]*://)[^/\s:@]+:[^/\s@]*@)");
  return std::regex_replace(text, kCredentials, "$1***:***@");
}

std::string STRVALUE(const Value& v, bool onOff) {
  if (v.isText()) return upperAscii(v.str());
  if (v.isNumber()) return detail::trim(rt::xpr::displayValue(v));
  if (v.isDate()) return upperAscii(rt::xpr::displayValue(v));
  // The onOff switch affects logicals alone: .T. becomes "ON" instead of ".T.". NIL, arrays and
  // other kinds fall through to an empty text.
  if (v.isLogical()) return onOff ? (v.logical() ? "ON" : "OFF") : (v.logical() ? ".T." : ".F.");
  return "";
}

// Numbers the arguments from 01 in one line, each with its type letter. A NIL argument shows its
// type without a value, and an error without arguments gives an empty text.
std::string ARGUMENTS(const ErrorObject& e) {
  std::string out;
  for (size_t i = 0; i < e.args.size(); ++i) {
    char num[24];
    std::snprintf(num, sizeof num, "%02zu", i + 1);
    out += std::string(" [") + num + "] = Type: " + e.args[i].typeLetter();
    if (!e.args[i].isNil()) out += " Val: " + rt::xpr::displayValue(e.args[i]);
  }
  return out;
}

void LOGERROR(const ErrorObject& e, const std::vector<std::string>& message) {
  std::vector<std::string> lines;
  // Building the report calls into the console, the work areas and the settings, which may be what
  // has just failed; an exception from there must not replace the error being handled.
  try {
    lines = reportLines(e, message);
  } catch (...) {
    return;  // the stop goes on without a log
  }
  std::string path = logPath;
  std::error_code ec;
  std::string old;
  // Append mode with no log yet falls through to the plain write below.
  if (logAppend && std::filesystem::exists(path, ec)) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    old = ss.str();
    // Newest report first: written to a scratch file with the old log after it.
    std::string scratch = (std::filesystem::path(path).parent_path() / "_error.log").string();
    // The old log is replaced just after the scratch file was written in full, so a full disk
    // leaves it as it was. The scratch file is in the same directory because rename cannot cross
    // file systems.
    if (writeLines(scratch, lines, old)) std::filesystem::rename(scratch, path, ec);
    return;
  }
  if (writeLines(path, lines, "")) return;
  // A log that cannot be written at its configured place is tried once more in the current
  // directory. The comparison looks at the file name alone, in any case, so a failed error.log is
  // not tried again.
  std::string base = std::filesystem::path(path).filename().string();
  if (upperAscii(base) != "ERROR.LOG") writeLines("error.log", lines, "");
}

// Joins just the parts that are filled. An open error of subsystem DB, code 21, description "Open
// error", file a.dbf and DOS code 2 gives " DB/21  Open error: A.DBF  (Eroare DOS 2)".
std::string technicalMessage(const ErrorObject& e) {
  std::string m;
  if (!e.subSystem.empty()) m += " " + e.subSystem + "/" + std::to_string(e.subCode);
  if (!e.description.empty()) m += "  " + e.description;
  if (!e.operation.empty()) m += ": " + e.operation;
  if (!e.fileName.empty()) m += ": " + upperAscii(e.fileName);
  if (e.genCode == rt::xpr::kGenOpen || e.genCode == rt::xpr::kGenCreate) {
    m += "  (Eroare DOS " + std::to_string(e.osCode) + ")";
  }
  return m;
}

// The order of the tests matters: the cases that can be answered come first, then the short fatal
// messages, then print errors, and what is left is logged. Answers of .F. and .T. are given just
// when the error object allows a default or a retry.
Value Y_ERROR(const ErrorPtr& ep) {
  rt::xpr::CallFrame frame("Y_ERROR");
  const ErrorObject& e = *ep;
  using namespace rt::xpr;
  bool openErr = e.genCode == kGenOpen;
  bool openOrCreate = openErr || e.genCode == kGenCreate;
  if (e.genCode == kGenZeroDivision) return Value::number(0);
  // The flag is already up, so the failed open is answered at once, whatever its DOS code.
  if (openErr && areas().netErr() && e.canDefault) return Value::logical(false);
  if (openErr && (e.osCode == kDosDenied || e.osCode == kDosSharing || e.osCode == kDosNetDenied) && e.canDefault) {
    areas().setNetErr(true);
    return Value::logical(false);
  }
  if (e.genCode == kGenAppendLock && e.canDefault) {
    areas().setNetErr(true);
    return Value::logical(false);
  }
  if (e.genCode == kGenLock && e.canRetry) {
    // A lock that never comes free must not hang the station: the retries
    // are paced by the clock and bounded.
    if (e.tries < kMaxLockErrorRetries) {
      detail::idleWait(0.5);
      return Value::logical(true);
    }
    // Retries are used up. Without a permitted default the error matches none of the tests below
    // and ends in the logged technical message.
    if (e.canDefault) {
      areas().setNetErr(true);
      return Value::logical(false);
    }
  }
  if (openOrCreate && e.osCode == kDosNotFound) fatal(1, "Fisierul " + detail::fileCase(e.fileName) + " NU exista !");
  if (openOrCreate && e.osCode == kDosNoPath) fatal(1, "Subdirectorul " + detail::fileCase(e.fileName) + " NU exista !");
  if (openErr && e.osCode == kDosTooManyFiles) {
    fatal(1, "Prea multe fisiere deschise: marimea setarii de fisiere a programului sau limita sistemului "
             "(ulimit -n) este prea mica !");
  }
  // Open errors that allow a default were answered above, so this is a failed create or an open
  // whose caller accepts no default.
  if (openOrCreate && e.osCode == kDosDenied) fatal(1, "Acces nepermis in retea. (" + e.fileName + ")");
  if (e.genCode == kGenPrint && e.canRetry) return printError(ep);
  std::string message = technicalMessage(e);
  Value pobj = detail::var("PRG_EXEC_POBJ");
  // An array here means that a general command was running; its place in the command is added to
  // the log and to the screen message.
  if (pobj.isArray()) {
    std::vector<std::string> lines = {"Eroare rulare comanda generala", "EROARE: " + message};
    Value place = callFunctionOr("PRG_EXEC_POBJ_PLACE", std::span<const Value>(&pobj, 1), Value());
    if (place.isText())
      for (const auto& l : cutLines(place.str(), kPlaceWidth)) lines.push_back(l);
    LOGERROR(e, lines);
    // The log takes all lines, the screen a limited number: a last row of 24 allows 15. The
    // minimum of 2 keeps the heading and the error text on a very low screen.
    int maxLines = std::max(2, rt::term::console().maxRow() - 9);
    ValueVector shown;
    for (int i = 0; i < static_cast<int>(lines.size()) && i < maxLines; ++i) shown.push_back(Value::text(lines[static_cast<size_t>(i)]));
    Y_END(3, Value::text(message), Value::array(std::move(shown)));
  }
  LOGERROR(e, {message});
  Y_END(3, Value::text(message));
}

// A write may take just part of the data, so the loop continues from what is done. The newline
// counts in the answer: "abc" gives 4.
long FWRITELINE(int fd, const std::string& line) {
  std::string out = line + kHostNewline;
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    // A signal interrupted the call before anything was written; this is not a failure and the
    // same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<long>(done);
}

Value errorHandlerBlock() {
  return Value::block(rt::xpr::makeNativeBlock([](std::span<const Value> args) -> Value {
    // The block can be evaluated with anything, so a missing argument or an object that is not an
    // error is answered .F. instead of reaching the handler with a null pointer.
    if (args.empty() || !args[0].isObject()) return Value::logical(false);
    auto ep = std::dynamic_pointer_cast<ErrorObject>(args[0].obj());
    if (!ep) return Value::logical(false);
    return Y_ERROR(ep);
  }));
}

namespace {

using rt::xpr::Args;

Value fnYError(Args& a) {
  if (!a[1].isObject()) return Value::logical(false);
  auto ep = std::dynamic_pointer_cast<ErrorObject>(a[1].obj());
  return ep ? Y_ERROR(ep) : Value::logical(false);
}

// Takes the message as one text or as an array, whose elements that are not text are skipped. The
// answer is .F. whether or not a log was written.
Value fnLogError(Args& a) {
  auto ep = a[1].isObject() ? std::dynamic_pointer_cast<ErrorObject>(a[1].obj()) : nullptr;
  if (!ep) return Value::logical(false);
  std::vector<std::string> lines;
  if (a[2].isText()) lines.push_back(a[2].str());
  else if (a[2].isArray())
    for (const Value& v : *a[2].arr())
      if (v.isText()) lines.push_back(v.str());
  LOGERROR(*ep, lines);
  return Value::logical(false);
}

Value fnStrValue(Args& a) { return Value::text(STRVALUE(a[1], a[2].isLogical() && a[2].logical())); }

Value fnArguments(Args& a) {
  auto ep = a[1].isObject() ? std::dynamic_pointer_cast<ErrorObject>(a[1].obj()) : nullptr;
  return Value::text(ep ? ARGUMENTS(*ep) : std::string());
}

// FWRITELINE (nHandle, cLine): nHandle is the file's descriptor as the
// low-level file functions give it. Answers the bytes written (0 for a bad
// handle), as a plain write does.
Value fnFWriteLine(Args& a) {
  if (!a[1].isNumber() || a[1].num() < 0) return Value::number(0);
  // A second argument that is not text writes an empty line, so the answer is then 1 for the
  // newline.
  return Value::number(static_cast<double>(FWRITELINE(rt::xpr::toInt(a[1].num()), a[2].isText() ? a[2].str() : "")));
}

constexpr rt::xpr::FunctionEntry kErrorsysFunctions[] = {
    {"Y_ERROR", fnYError},     {"LOGERROR", fnLogError},     {"STRVALUE", fnStrValue},
    {"ARGUMENTS", fnArguments}, {"FWRITELINE", fnFWriteLine}};

}  // namespace

namespace detail {
void registerErrorsys() { rt::xpr::registerFunctions(kErrorsysFunctions); }
}  // namespace detail

// Several errno values share one number: a read-only file system counts as denied, like EACCES.
// The results line up with the kDos constants tested in Y_ERROR, where 65 has no case of its own
// here.
int dosErrorCode(int osError) {
  switch (osError) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS: return 5;
    case EAGAIN:
    case EBUSY: return 32;
    default: return osError;
  }
}

std::string fileErrorMessage(int osError, std::string_view fileName) {
  // ENOENT with " a.dbf " gives "Eroare DOS 2 ptr. fisierul A.DBF".
  return "Eroare DOS " + std::to_string(dosErrorCode(osError)) + " ptr. fisierul " + rt::xpr::upperAscii(rt::xpr::trimBoth(fileName));
}

// The result must fit in 63 characters plus the end mark; strftime leaves the buffer undefined
// when it does not.
std::string localNowText(const char* format) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

}  // namespace startup
