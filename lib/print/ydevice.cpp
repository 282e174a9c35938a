// Jobs and their devices: the spool name of a printer job from the prn
// catalogue entry's template (written under "...~~~" and renamed at the end,
// so a spooler never takes a half-written listing), a disk listing in the
// listings directory, the printer test, and the replay of a stored listing.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "editors/ymemop.hpp"
#include "print/print.hpp"
#include "print/print_int.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/term/printer.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace print {

using namespace detail;
namespace term = rt::term;
using rt::xpr::ValueVector;

namespace {

// Yields NIL when no variable of that name is visible, so callers test the type instead of
// handling a missing name.
Value variable(const char* name) {
  rt::xpr::VarCell c = rt::xpr::findVariable(name);
  return c ? *c : Value();
}

// The remainder keeps the last two digits: 7 gives "07" and the year 2024 gives "24".
std::string two(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n % 100);
  return buf;
}

std::tm nowLocal() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

bool endsWithLst(const std::string& name) {
  return name.size() >= 4 && rt::xpr::upperAscii(name.substr(name.size() - 4)) == ".LST";
}

// The template letters of a spool name, replaced in one pass from the left
// so that what was put in is never taken for letters again.
std::string expandTemplate(const std::string& name, const Value& obj, bool pipe) {
  std::string code;
  if (obj.isArray()) {
    code = trimBoth(textOr(el(obj, kPCode)));
    // A command gets nothing but letters, digits and "_" from the code.
    for (char& ch : code) {
      unsigned char u = static_cast<unsigned char>(ch);
      if (pipe ? !(std::isalnum(u) || ch == '_') : false) ch = '_';
    }
    if (!pipe) code = cleanListCode(code);
  }
  std::tm tm = nowLocal();
  std::string station = startup::Y_STATID();
  std::string appl = textOr(variable(vars::kYApplcode));
  auto runAt = [&](size_t i, char c) {
    size_t n = 0;
    while (i + n < name.size() && name[i + n] == c) ++n;
    return n;
  };
  // Copies the name into a separate string and advances i over the template only, so inserted text
  // is never scanned. Upper-case letters and unmatched characters pass through as they are.
  std::string out;
  for (size_t i = 0; i < name.size();) {
    char c = name[i];
    size_t run = runAt(i, c);
    // A run of "c" takes the rightmost characters of the code: "ccc" with code "00123" gives
    // "123". A shorter code goes in whole, without padding. With no job array the letters stay
    // literal.
    if (c == 'c' && obj.isArray()) {
      out += code.size() > run ? code.substr(code.size() - run) : code;
      i += run;
      continue;
    }
    // In a pipe command only "c" runs are replaced; the date, time, station and application
    // letters would otherwise alter ordinary command words.
    if (pipe) {
      out += c;
      ++i;
      continue;
    }
    auto startsHere = [&](const char* s) { return name.compare(i, std::strlen(s), s) == 0; };
    // Longer runs must be tested before shorter ones. At 14:05:09 "tttttt" gives "140509"; testing
    // "tt" first would give the seconds three times. An odd run such as "ttt" gives the seconds
    // and then a literal "t".
    if (startsHere("tttttt")) {
      out += two(tm.tm_hour) + two(tm.tm_min) + two(tm.tm_sec);
      i += 6;
    } else if (startsHere("tttt")) {
      out += two(tm.tm_min) + two(tm.tm_sec);
      i += 4;
    } else if (startsHere("tt")) {
      out += two(tm.tm_sec);
      i += 2;
    } else if (startsHere("aaaa")) {
      out += std::to_string(tm.tm_year + 1900);
      i += 4;
    } else if (startsHere("aa")) {
      out += two(tm.tm_year + 1900);
      i += 2;
    } else if (startsHere("ll")) {
      out += two(tm.tm_mon + 1);
      i += 2;
    } else if (startsHere("zz")) {
      out += two(tm.tm_mday);
      i += 2;
    } else if (startsHere("ss")) {
      out += station;
      i += 2;
    } else if (c == 'x') {
      out += appl;
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// True when the command list holds a row whose first element is FN_PRN. A non-numeric variable
// ends the check before the list is asked for, and the empty array given as the fallback leaves
// the loop nothing to visit.
bool fnPrnCommandExists() {
  if (!variable(vars::kFilGcmd).isNumber()) return false;
  Value list = rt::xpr::callFunctionOr("GCMD_LIST", ValueVector{Value::text("FN_PRN")}, Value::array(ValueVector{}));
  for (int i = 1; i <= count(list); ++i)
    if (trimBoth(textOr(item(item(list, i), 1))) == "FN_PRN") return true;
  return false;
}

// Works out the device name afresh, reading the clock for the template letters. Callers go through
// printDevice, which holds the result for the job.
std::string computeDevice(const Value& obj) {
  // The command sees the job as PRINTO and answers by changing FN_PRN, so both are declared here
  // and live only as long as this scope.
  rt::xpr::PrivateScope scope;
  scope.declare("PRINTO", obj);
  rt::xpr::VarCell fnPrn = scope.declare("FN_PRN");
  int slot = startup::slotOf("prn");
  std::string path = slot > 0 ? trimBoth(startup::slotInfo(slot).dir) : "";
  if (path.empty()) return "PRN";
  if (fnPrnCommandExists()) {
    *fnPrn = Value::text(path);
    rt::xpr::callFunctionOr("GCMD_EXEC", ValueVector{Value::text("FN_PRN")}, Value());
    // Only a text that differs from the template counts as an answer. It is used exactly as given,
    // with no template letters expanded; otherwise the normal expansion follows.
    if (fnPrn->isText() && fnPrn->str() != path) return fnPrn->str();
  }
  bool pipe = path[0] == '|';
  size_t slash = path.find_last_of('/');
  // Only the part after the last slash is expanded, so letters in directory names stay untouched.
  // Without a slash the expansion starts at 0, or at 1 for a pipe to keep the leading "|" out.
  size_t nameAt = slash == std::string::npos ? (pipe ? 1 : 0) : slash + 1;
  std::string name = path.substr(nameAt);
  std::string expanded = expandTemplate(name, obj, pipe);
  return expanded == name ? path : path.substr(0, nameAt) + expanded;
}

// Turns a held name into the one used while writing, for mode NIL or "<": "/spool/A1.LST" becomes
// "/spool/A1.~~~". Other modes, pipes and names not ending in ".LST" in any letter case come back
// unchanged.
std::string withMode(std::string name, const Value& mode) {
  bool spoolName = mode.isNil() || (mode.isText() && mode.str() == "<");
  if (spoolName && !name.empty() && name[0] != '|' && endsWithLst(name)) name = name.substr(0, name.size() - 3) + "~~~";
  return name;
}

std::string bottomRow() {
  auto& con = term::console();
  return con.saveImage(term::Rect{con.maxRow(), 0, con.maxRow(), con.maxCol()});
}
// An empty image means nothing was saved, and the row is left alone.
void restoreBottomRow(const std::string& image) {
  auto& con = term::console();
  if (!image.empty()) con.restoreImage(term::Rect{con.maxRow(), 0, con.maxRow(), con.maxCol()}, image);
}

// The printer question: " Reluare " / " Abandon " or " Abandon " alone.
bool askPrinter(bool offerRetry) {
  // The question may come up while output goes to the printer, so the screen is selected for the
  // dialog and the former device put back afterwards.
  term::OutputDevice saved = term::setOutputDevice(term::OutputDevice::kScreen);
  ValueVector buttons;
  if (offerRetry) buttons.push_back(Value::text(" Reluare "));
  buttons.push_back(Value::text(" Abandon "));
  Value data = Value::array(ValueVector{Value::array(ValueVector{Value::text(" Imprimanta NEOPERATIONALA ! ")}),
                                        Value::array(std::move(buttons))});
  // The top row stays NIL unless the active window leaves more than seven rows beneath it. With a
  // last row of 24, a window ending at row 10 puts the question at row 9.
  Value top;
  Value active = ui::activeWindow();
  auto& con = term::console();
  if (active.isArray()) {
    int bottom = intOf(el(active, ui::kWBottom));
    if (bottom < con.maxRow() - 7) top = num(bottom - 1);
  }
  Value w = ui::newOptions(Value::text("OE"), top, {}, {}, Value::text("ERROR"), data,
                           Value::array(ValueVector{num(1)}));
  Value accepted = ui::popupWindow(w, {});
  term::setOutputDevice(saved);
  // Choice 1 means retry only if that button was offered; when " Abandon " stands alone it is
  // itself choice 1, hence the test of offerRetry.
  return offerRetry && isTrue(accepted) && ui::elNum(el(w, ui::kWParams), 1) == 1;
}

void stampDateTime(const Value& obj, const std::tm& tm) {
  el(obj, kPDate) = Value::date(rt::xpr::julianFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
  el(obj, kPTime) = Value::text(two(tm.tm_hour) + ":" + two(tm.tm_min));
}

void failMessage(const std::string& text) { ui::showMessage(ui::kLevelError, text, {}); }

}  // namespace

namespace detail {

// Gives an empty string when the "lst" slot is not found, which makes listing paths relative to
// the current directory.
std::string listingDir() {
  int slot = startup::slotOf("lst");
  return slot > 0 ? startup::slotInfo(slot).dir : std::string();
}

std::string listingPath(const Value& obj) { return listingDir() + trimBoth(textOr(el(obj, kPCode))) + ".LST"; }

// A disk job's path is built again from its code, while a printer job reuses the name beginPrint
// stored, so the reopened file is the one endPrint later renames. With no stored name it fails
// without opening anything.
bool openJobDevice(const Value& obj) {
  std::string flags = textOr(el(obj, kPFlags));
  std::string target = flags.find('D') != std::string::npos ? listingPath(obj) : state().written;
  if (target.empty()) return false;
  state().written = target;
  return term::openPrinter(target);
}

}  // namespace detail

Value currentJob() { return state().job; }

// The name is computed once and held, so every call during a job gets the same one even if the
// template contains the time. Mode only selects the "~~~" or the final form of it; the held value
// keeps the final form.
std::string printDevice(const Value& override, const Value& mode, const Value& obj) {
  JobState& s = state();
  // "-" hands out the held name, or an empty one, and forgets it, so the next call computes a new
  // name.
  if (override.isText() && override.str() == "-") {
    std::string held = s.heldDevice.value_or("");
    s.heldDevice.reset();
    return withMode(held, mode);
  }
  if (!s.heldDevice) s.heldDevice = computeDevice(obj);
  std::string name = *s.heldDevice;
  // The caller gets the previous name; the override takes effect from the next call. This lets a
  // caller swap the device and keep the old name for putting it back.
  if (override.isText()) s.heldDevice = override.str();
  return withMode(name, mode);
}

// Pipes and names without a slash pass without a look at the disk. For "/spool/a.lst" the
// directory tested is "/spool/", and a missing one is reported to the user.
bool spoolDirExists(const std::string& device) {
  if (!device.empty() && device[0] == '|') return true;
  size_t slash = device.find_last_of('/');
  if (slash == std::string::npos) return true;
  std::string dir = device.substr(0, slash + 1);
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return true;
  failMessage("Cat.spooler inexistent: " + dir + " !");
  return false;
}

bool printTest(bool afterError) {
  std::string device = rt::xpr::upperAscii(printDevice({}, Value::text(">"), state().job));
  bool lpt = device.rfind("LPT", 0) == 0 || device.rfind("PRN", 0) == 0;
  if (!afterError && device.rfind("PRN", 0) != 0 && device.rfind("LPT1", 0) != 0) return true;
  // The station's default printer answers through its spooler: it is not
  // asked whether it is ready, only told of a failed write.
  if (!afterError) return true;
  // Retry is offered only for names starting with LPT or PRN; for a file or a pipe the user can
  // only abandon.
  return askPrinter(lpt);
}

namespace {

// Shared exit for a job that did not open: it clears the current job and the held name so the next
// attempt starts afresh, and its false result can be returned directly.
bool failBegin() {
  JobState& s = state();
  s.job = Value();
  s.status = 0;
  s.heldDevice.reset();
  // The bottom line keeps the reason the job did not open.
  return false;
}

}  // namespace

// Opens the device for a job and leaves output directed to it. After a true result endPrint must
// follow, since it restores the device, printer and bottom row saved here.
bool beginPrint(const Value& obj) {
  JobState& s = state();
  // Saved before the waiting message overwrites the row.
  s.savedBottomLine = bottomRow();
  ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
  // A name left from an earlier job must go first, or printDevice would return it instead of
  // computing one for this job.
  s.heldDevice.reset();
  printDevice({}, {}, obj);
  resetBold();
  s.job = obj;
  el(obj, kPCode) = Value::text(cleanListCode(textOr(el(obj, kPCode))));
  for (int n : {kPColumnNo, kPPageNo, kPLevel}) el(obj, n) = num(0);
  if (intOf(el(obj, kPBottomMargin)) < 1) el(obj, kPBottomMargin) = num(1);
  layoutColumns(obj, intOf(el(obj, kPOffsetEven)));
  std::tm tm = nowLocal();
  stampDateTime(obj, tm);
  // If midnight passes between the two clock readings, date and time are both taken again from the
  // later one, so they belong to the same day.
  std::tm again = nowLocal();
  if (again.tm_mday != tm.tm_mday) stampDateTime(obj, again);
  s.savedDevice = term::outputDevice();
  s.savedPrinter = term::printerName();
  std::string flags = textOr(el(obj, kPFlags));
  // "D" wins when both flags are present, and a job with neither is refused below.
  if (flags.find('D') != std::string::npos) {
    s.written = listingPath(obj);
    if (!term::openPrinter(s.written)) {
      failMessage("Fisierul " + s.written + " nu poate fi creat");
      return failBegin();
    }
    if (obj.isArray()) recordListing(obj);
  } else if (flags.find('P') != std::string::npos) {
    s.written = printDevice({}, Value::text("<"), obj);
    if (!printTest(false) || !spoolDirExists(s.written)) return failBegin();
    if (!term::openPrinter(s.written)) {
      failMessage("Imprimanta " + s.written + " nu poate fi deschisa");
      return failBegin();
    }
  } else {
    return failBegin();
  }
  term::setOutputDevice(term::OutputDevice::kPrinter);
  s.status = 0;
  term::setPrinterPos(0, 0);
  // The initial sequence is sent only when printing starts at the first page. The position is set
  // back to 0,0 afterwards so the control bytes do not count as printed columns.
  if (intOf(el(obj, kPFirstPage)) <= 1) {
    devOut(Value::text(initSequence(obj)), {}, true);
    term::setPrinterPos(0, 0);
  }
  // Runs last, when the device is open and the position is at the top, so the block can already
  // print.
  if (el(obj, kPNewPageBlock).isBlock()) rt::xpr::evalBlock(el(obj, kPNewPageBlock), ValueVector{obj});
  return true;
}

// Finishes the output, closes the device, gives the file its final name and then restores what
// beginPrint saved. The order matters: the device is closed before the file's time is read or the
// file renamed.
void endPrint(const Value& obj) {
  JobState& s = state();
  s.job = Value();
  bool disk = textOr(el(obj, kPFlags)).find('D') != std::string::npos;
  try {
    // A disk listing gets no closing page eject. A printer job gets one only while the status is
    // 0, so setting a non-zero status beforehand suppresses it.
    if (disk) term::setPrinterPos(0, 0);
    else if (s.status == 0) eject(obj);
  } catch (const rt::xpr::Break&) {
    // The printer was abandoned while the last page was ejected.
  }
  term::closePrinter();
  s.status = 0;
  if (disk) {
    struct stat st {};
    // The listing is stamped with the file's own modification time and recorded again, replacing
    // the start time set by beginPrint. If the file cannot be read, the start time stays.
    if (::stat(listingPath(obj).c_str(), &st) == 0) {
      std::tm tm{};
      localtime_r(&st.st_mtime, &tm);
      stampDateTime(obj, tm);
    }
    if (obj.isArray()) recordListing(obj);
  } else {
    // This must come before heldDevice is reset below; a recomputed name could carry a later time
    // than the "~~~" file.
    std::string finalName = printDevice({}, Value::text(">"), obj);
    const std::string& written = s.written;
    std::error_code ec;
    // Only a file written under a temporary name is renamed. Pipes and device names never got the
    // "~~~" ending and are skipped.
    if (written.size() > 3 && written.compare(written.size() - 3, 3, "~~~") == 0 && written != finalName &&
        std::filesystem::exists(written, ec)) {
      std::filesystem::remove(finalName, ec);
      std::filesystem::rename(written, finalName, ec);
      if (ec) failMessage("Fisierul nu poate fi redenumit: " + written);
    }
  }
  // Clearing the page range as well keeps it from limiting the next job that uses the same object.
  for (int n : {kPColumnNo, kPPageNo, kPFirstPage, kPLastPage, kPLevel}) el(obj, n) = num(0);
  s.heldDevice.reset();
  if (rt::xpr::upperAscii(s.savedPrinter) != "PRN" && !s.savedPrinter.empty()) term::openPrinter(s.savedPrinter, true);
  term::setOutputDevice(s.savedDevice);
  restoreBottomRow(s.savedBottomLine);
  s.savedBottomLine.clear();
  term::console().clearTypeAhead();
}

// Drops a job without endPrint: no eject, no rename, and no return to the saved device or bottom
// row. Output goes to the screen and all job state returns to its defaults.
void resetPrintState() {
  term::closePrinter();
  term::setOutputDevice(term::OutputDevice::kScreen);
  term::setPrinterPos(0, 0);
  state() = JobState{};
  setDialogStandIn({});
}

// ---- Replay of a stored listing

bool listPrint() {
  rt::dbf::Table* lst = startup::areas().byAlias("lst");
  if (!lst) lst = startup::areas().table();
  if (!lst || lst->eof()) return false;
  std::string code = trimBoth(lst->fieldText("LISTCODE"));
  // Listings with an application code are replayed by moving the print position; the others are
  // sent byte for byte with their original line endings.
  bool own = !trimBoth(lst->fieldText("APPL_CODE")).empty();
  PrintDesign design;
  design.flags = "P";
  design.code = code;
  design.name = trimBoth(lst->fieldText("LISTNAME"));
  design.pageLen = lst->fieldNumber("PG_LEN");
  design.offsetOdd = 0;
  design.offsetEven = 0;
  Value obj = newPrint(design);
  std::string path = listingDir() + code + ".LST";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    failMessage("Fisierul " + path + " nu exista");
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The first LSEQ bytes of the file are the initial sequence, not text. The count is kept between
  // 0 and the file size, so a bad field value cannot read past the end.
  size_t seqLen = std::min(bytes.size(), static_cast<size_t>(std::max(0.0, lst->fieldNumber("LSEQ"))));
  el(obj, kPInitSeq) = Value::text(bytes.substr(0, seqLen));
  // Pages count from 1, and a last page of 0 or less means up to the end of the file.
  int firstPage = std::max(1, intOf(variable("X_PGNB"), 1));
  int lastPage = intOf(variable("X_ENDPG"), 0);
  size_t at = seqLen;
  int page = 1;
  // The next line and its ending (CR LF, LF CR, CR, LF, form feed, or none).
  auto nextLine = [&](std::string* line, std::string* ending) {
    // For "AB" CR LF "CD" the first call gives "AB" with a two-character ending and moves on to
    // "C". The second finds no ending, gives "CD" and reaches the end of the data, which stops the
    // loops.
    size_t end = bytes.find_first_of("\r\n\f", at);
    if (end == std::string::npos) end = bytes.size();
    *line = bytes.substr(at, end - at);
    ending->clear();
    if (end < bytes.size()) {
      char c = bytes[end];
      *ending = c;
      if ((c == '\r' || c == '\n') && end + 1 < bytes.size()) {
        char d = bytes[end + 1];
        // Only two different characters form a pair. LF LF stays two endings, so empty lines are
        // kept.
        if ((c == '\r' && d == '\n') || (c == '\n' && d == '\r')) *ending += d;
      }
    }
    at = end + ending->size();
  };
  std::string line, ending;
  // Pages are skipped by counting form feeds: for first page 3, reading stops just after the
  // second one.
  while (page < firstPage && at < bytes.size()) {
    nextLine(&line, &ending);
    if (ending == "\f") ++page;
  }
  // Tested before beginPrint, so a start page beyond the end opens no device.
  if (page < firstPage) return false;
  if (!beginPrint(obj)) return false;
  auto& con = term::console();
  try {
    while (at < bytes.size() && (lastPage <= 0 || page <= lastPage)) {
      // The key is only looked at here; inkey then removes it from the buffer. Other keys are left
      // waiting.
      if (con.nextKey() == term::key::kEsc) {
        con.inkey(0.0);
        term::devPos(term::printerRow() + 1, 0);
        devOut(Value::text("Listare intrerupta !"), {}, true);
        ui::showMessage(ui::kLevelWarning, "Listare intrerupta !", {});
        break;
      }
      nextLine(&line, &ending);
      if (!own) {
        devOut(Value::text(line + ending), {}, true);
        if (ending == "\f") ++page;
        continue;
      }
      devOut(Value::text(line), {}, true);
      // Each ending becomes the movement it stands for: a pair goes to the start of the next row,
      // CR alone back to the start of the same row for overprinting, and LF alone down in the same
      // column.
      if (ending == "\r\n" || ending == "\n\r") {
        term::devPos(term::printerRow() + 1, 0);
      } else if (ending == "\r") {
        term::devPos(term::printerRow(), 0);
      } else if (ending == "\n") {
        term::devPos(term::printerRow() + 1, term::printerCol());
      } else if (ending == "\f") {
        eject(obj);
        ++page;
        // The last requested page was just ejected, so a non-zero status stops endPrint from
        // ejecting another.
        if (lastPage > 0 && page > lastPage) setPrintStatus(1);
      }
    }
  } catch (const rt::xpr::Break&) {
  }
  // A raw listing carries its own form feeds, so endPrint must not add an eject.
  if (!own) setPrintStatus(1);
  endPrint(obj);
  return true;
}

// ---- Functions reached by name

namespace {

using rt::xpr::Args;

Value fnPDevice(Args& a) { return Value::text(printDevice(a[1], a[2], a[3])); }
Value fnNulPrn(Args&) { return Value::text("NUL"); }
Value fnPrintTest(Args& a) { return Value::logical(printTest(isTrue(a[1]))); }
Value fnSpulDirExist(Args& a) { return Value::logical(spoolDirExists(textOr(a[1]))); }
// Anything but an array gives false before any print state is touched.
Value fnBegPrint(Args& a) { return Value::logical(a[1].isArray() && beginPrint(a[1])); }
Value fnEndPrint(Args& a) {
  if (a[1].isArray()) endPrint(a[1]);
  return {};
}
Value fnListPrint(Args&) { return Value::logical(listPrint()); }

constexpr rt::xpr::FunctionEntry kDeviceFunctions[] = {
    {"Y_PDEVICE", fnPDevice},         {"Y_NULPRN", fnNulPrn},     {"Y_PRINTTEST", fnPrintTest},
    {"SPULDIREXIST", fnSpulDirExist}, {"Y_BEGPRINT", fnBegPrint}, {"Y_ENDPRINT", fnEndPrint},
    {"LIST_PRINT", fnListPrint},
};

}  // namespace

void registerDeviceFunctions() {
  rt::xpr::registerFunctions(kDeviceFunctions);
  // The memo printer opens the job's device again at the first requested page.
  editors::installJobDeviceOpener([](const Value& obj) { return detail::openJobDevice(obj); });
}

}  // namespace print
