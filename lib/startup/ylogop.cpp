/*
 * Writes the operation log. Scripts enter through the fn wrappers, which turn their arguments into
 * typed values for the functions above them. For every action but "?", Y_LOG first asks XLOG
 * whether to write, then fills the record through put, putNumber and putDate. LogState is shared
 * by all calls: a start pushes its record number, and a text change or an end needs the log table
 * to stand on the top of that stack. Until Y_LOGSTATE has switched logging on, starts and ends
 * answer true and write nothing.
 */
#include "startup/ylogop.hpp"

#include <cstdlib>
#include <functional>
#include <ctime>
#include <vector>

#include "startup/xsales.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/startup_int.hpp"
#include "startup/yvrmbeg.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace startup {

using rt::xpr::Value;
namespace dbf = rt::dbf;

namespace {

struct LogState {
  bool on = false;
  bool viewPrint = false;
  // Records this program opened and has not ended yet, innermost last.
  std::vector<uint32_t> open;
};
LogState& log() {
  static LogState s;
  return s;
}

constexpr std::string_view kSingleLetterCodes = "VPEADIO";

// 0 means that no ylog table is defined; XLOG then answers false and the program runs without a
// log.
int logSlot() {
  int slot = slotOf("ylog");
  return slotInfo(slot).defined ? slot : 0;
}

dbf::Table* logTable() {
  int slot = logSlot();
  return slot ? areas().table(slot) : nullptr;
}


// Every change of the log record and every write of it goes through here: a
// failure goes to the error handler, never unseen (an operation whose log
// record was not written must not look logged).
void check(const std::function<dbf::Status()>& action, const char* operation) {
  dbf::retryOrRaise(action, 0, operation);
}

// A field the table does not have is skipped without an error; the rest of the record is still
// written.
void put(dbf::Table& t, const char* name, const std::string& text) {
  int pos = t.fieldPos(name);
  if (pos > 0) check([&] { return t.putString(pos, text); }, name);
}

void putNumber(dbf::Table& t, const char* name, double value) {
  if (int pos = t.fieldPos(name)) check([&] { return t.putNumber(pos, value); }, name);
}

void putDate(dbf::Table& t, const char* name, int32_t julian) {
  if (int pos = t.fieldPos(name)) check([&] { return t.putDate(pos, julian); }, name);
}

// The log record to the file, then every area's changes to the disk.
void writeOut(dbf::Table& t) {
  check([&] { return t.flush(); }, "Y_LOG");
  (void)commitAreas("Y_LOG");  // a refused write was shown by the error handler
}

bool wellFormed(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Walks back from the last record to the nearest SA00 made of digits only, so blank or malformed
// numbers at the end are passed over. With none found the numbering starts at 1.
std::string nextSequence(dbf::Table& t) {
  int pos = t.fieldPos("SA00");
  int width = pos > 0 ? t.field(pos).len : 8;
  long long last = 0;
  for (t.goBottom(); !t.eof() && !t.bof(); t.skip(-1)) {
    std::string v = t.fieldText("SA00");
    if (wellFormed(v)) {
      last = std::atoll(v.c_str());
      break;
    }
  }
  // With a width of 8 and a last number of 41 this gives "00000042"; a longer number is not cut
  // here.
  std::string n = std::to_string(last + 1);
  if (static_cast<int>(n.size()) < width) n = std::string(static_cast<size_t>(width) - n.size(), '0') + n;
  return n;
}

int32_t todayJulian() {
  // Local date, as the user sees it.
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return rt::xpr::julianFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string timeNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string textVar(const char* name) {
  Value v = detail::var(name);
  return v.isText() ? v.str() : std::string();
}

// The record key of the worked table's current record: the slot's log key
// when it is a block, else its primary key built as the index key would be.
bool recordKey(int area, std::string* key) {
  dbf::Table* t = areas().table(area);
  if (!t) return false;
  SlotInfo s = slotInfo(area);
  if (s.logKey.isBlock()) {
    Value v = rt::xpr::evalBlock(s.logKey);
    // A block that gives no text ends the attempt; the primary key is not tried in its place.
    if (!v.isText()) return false;
    *key = v.str();
    return true;
  }
  if (!s.defined || detail::trim(s.key).empty()) return false;
  dbf::KeySpec keySpec;
  if (!keyEvaluator().compile(s.key, *t, &keySpec).ok() || keySpec.type != 'C' || !keySpec.build) return false;
  return keySpec.build(*t, key).ok();
}

// Both fields are cleared first, so the call at the end of an operation replaces what the start
// stored, and with wanted false leaves them empty. NB_UPD is copied whether or not a key was
// found.
void fillKey(dbf::Table& logT, int area, bool wanted) {
  put(logT, "SC02", "");
  putNumber(logT, "SC04", 0);
  if (!wanted) return;
  std::string k;
  if (recordKey(area, &k)) put(logT, "SC02", k);
  dbf::Table* t = areas().table(area);
  int nb = t ? t->fieldPos("NB_UPD") : 0;
  if (nb > 0 && t->field(nb).type == 'N') {
    putNumber(logT, "SC04", t->getNumber(nb));
  }
}

// An lKey of false refuses the key and true asks for it with any code; when it is absent the code
// decides: "E" gets a key, "P" does not.
bool keyWanted(const std::string& op, std::optional<bool> lKey, int area) {
  if (lKey && !*lKey) return false;
  if (!areas().table(area)) return false;
  return (op == "V" || op == "E" || op == "A" || op == "D" || op == "!") || (lKey && *lKey);
}

bool singleLetter(const std::string& op) {
  return op.size() == 1 && kSingleLetterCodes.find(op[0]) != std::string_view::npos;
}

}  // namespace

bool Y_LOGSTATE(bool on, std::optional<bool> viewPrint) {
  bool prev = log().on;
  if (on) log().on = true;
  if (viewPrint) log().viewPrint = *viewPrint;
  return prev;
}

bool Y_LOGVPSTATE() { return log().viewPrint; }

std::string XOPER() {
  Value v = detail::var(vars::kXOper);
  return v.isText() ? v.str() : "?";
}

// The "<" and ">" tested here are values of X_OPER, not the action passed to Y_LOG: in a read-only
// run only operations with these two codes are still logged.
bool XLOG() {
  int slot = logSlot();
  if (!slot || !log().on) return false;
  std::string mode = slotInfo(slot).accessMode;
  if (mode == "R") return false;
  std::string op = XOPER();
  if (Y_SETACCESMODE() == "R" && op != "<" && op != ">") return false;
  return true;
}

// Answers true when nothing is to be logged, so the caller can go on. Mode "R" locks the record;
// anything else, the empty default included, locks the table. The caller's area is selected again
// even when opening or locking fails.
bool Y_LOGLOCK(const std::string& mode) {
  if (!log().on || !XLOG()) return true;
  int area = areas().selected();
  int slot = logSlot();
  bool ok = Y_USEALIAS({"ylog"}, nullptr, slotInfo(slot).accessMode == "W" ? "SW" : "SR");
  if (ok) {
    areas().select(slot);
    ok = rt::xpr::upperAscii(mode) == "R" ? Y_RECLOCK() : Y_FILLOCK();
  }
  areas().select(area);
  return ok;
}

void Y_LOGUNLOCK() {
  if (!log().on) return;
  if (dbf::Table* t = logTable()) check([t] { return t->unlock(); }, "Y_LOGUNLOCK");
}

// The stack is emptied with the table, so a later end without a new start fails the sequence check
// in Y_LOG.
void Y_LOGCLOSE() {
  if (!log().on) return;
  if (int slot = logSlot()) areas().closeArea(slot);
  log().open.clear();
}

namespace {
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kStartup, "startup/ylogop", resetLogState);
}  // namespace

void resetLogState() { log() = LogState{}; }

bool Y_LOG(const std::string& action, std::optional<bool> lKey, const std::string& text, const std::string& alias,
           const std::string& userName) {
  int area = areas().selected();
  // Answered before the XLOG test, so it works even with logging off. A multi-letter code stores
  // an empty SD02, so its open record answers false.
  if (action == "?") {
    dbf::Table* t = logTable();
    return t && !log().open.empty() && t->recNo() == log().open.back() && t->fieldText("SD02") == "<";
  }
  if (!XLOG()) return true;
  int slot = logSlot();
  if (!logTable()) {
    if (!Y_USEALIAS({"ylog"}, nullptr, "SW")) fatal(1, "adaugare articol nou la Lista evenimente !");
    areas().select(area);
  }
  dbf::Table& L = *logTable();
  std::string op = XOPER();
  if (action == "<") {
    // The number is taken before the append because the search moves the record pointer;
    // afterwards the new record must stay current, as the writes below go to it.
    std::string seq = nextSequence(L);
    areas().select(slot);
    bool added = Y_ADDREC();
    areas().select(area);
    if (!added) fatal(1, "adaugare articol nou la Lista evenimente !");
    put(L, "SA00", seq);
    put(L, "SA01", textVar(vars::kYApplcode));
    put(L, "SA021", applIdentText(kIdntVersion));
    Value dataAppl = detail::var(vars::kDataappl);
    putDate(L, "SA022", dataAppl.isDate() ? dataAppl.julian() : 0);
    putDate(L, "SA03", todayJulian());
    put(L, "SA04", timeNow());
    put(L, "SB01", Y_STATID());
    put(L, "SB02", envText("USERNAME"));
    put(L, "SB03", envText("COMPUTERNAME"));
    dbf::Table* worked = area == slot ? nullptr : areas().table(area);
    if (!alias.empty() || !userName.empty()) {
      put(L, "SC01", rt::xpr::lowerAscii(alias));
      put(L, "SC011", userName);
    } else if (worked && op != "I" && op != "<" && op != ">") {
      put(L, "SC01", rt::xpr::lowerAscii(areas().alias(area)));
      SlotInfo s = slotInfo(area);
      put(L, "SC011", area > catalogueSize() ? "?" : s.user);
    } else {
      put(L, "SC01", "");
      put(L, "SC011", "");
    }
    fillKey(L, area, worked && keyWanted(op, lKey, area));
    std::string doc;
    if (op == "V" || op == "E" || op == "A" || op == "D") doc = textVar("NRFER");
    else if (op == "P") doc = textVar("NRLIST");
    else if (op == "O") doc = textVar(vars::kXNroper);
    put(L, "SC03", doc);
    // Code "D" is stored as "S". An operation "!" can have a key but gets no "<", as it is not
    // among the single-letter codes.
    put(L, "SD01", op == "D" ? "S" : op);
    put(L, "SD02", singleLetter(op) ? "<" : "");
    put(L, "SD03", text);
    // If record 10 is open and a nested operation starts record 11, the stack holds 10, 11 and 11
    // must end first.
    log().open.push_back(L.recNo());
    writeOut(L);
    return true;
  }
  if (action == ">" || action == "-") {
    if (log().open.empty() || L.recNo() != log().open.back()) fatal(1, "secventa de apelare y_log()");
    if (action == "-") {
      put(L, "SD03", text);
      writeOut(L);
      return true;
    }
    // X_OPER is read afresh on this call, so it must still hold a single-letter code, or the
    // record keeps the "<" of its start.
    if (singleLetter(op)) put(L, "SD02", ">");
    dbf::Table* worked = area == slot ? nullptr : areas().table(area);
    fillKey(L, area, !(lKey && !*lKey) && worked && keyWanted(op, lKey, area));
    // The steps of writeOut are split here: the record is flushed while it is still current, and
    // the areas are committed after the pointer has moved back.
    check([&] { return L.flush(); }, "Y_LOG");
    log().open.pop_back();
    // The enclosing operation's record becomes current again, so its own end
    // finds it.
    if (!log().open.empty()) L.goTo(log().open.back());
    (void)commitAreas("Y_LOG");  // a refused write was shown by the error handler
    return true;
  }
  return true;
}

namespace {

using rt::xpr::Args;

// Keeps an omitted argument apart from .F.: in Y_LOG the first lets the operation code decide
// about the key, the second refuses it.
std::optional<bool> optLogical(const Value& v) {
  if (v.isLogical()) return v.logical();
  return std::nullopt;
}

std::string optText(const Value& v) { return v.isText() ? v.str() : std::string(); }

// A first argument that is missing or not logical counts as false, which leaves the on switch as
// it is.
Value fnLogState(Args& a) { return Value::logical(Y_LOGSTATE(a[1].isLogical() && a[1].logical(), optLogical(a[2]))); }
Value fnLogVpState(Args&) { return Value::logical(Y_LOGVPSTATE()); }
Value fnXlog(Args&) { return Value::logical(XLOG()); }
Value fnXoper(Args&) { return Value::text(XOPER()); }
Value fnLogLock(Args& a) { return Value::logical(Y_LOGLOCK(optText(a[1]))); }
Value fnLogUnlock(Args&) {
  Y_LOGUNLOCK();
  return {};
}
Value fnLogClose(Args&) {
  Y_LOGCLOSE();
  return {};
}
Value fnLog(Args& a) {
  std::string action = optText(a[1]);
  bool r = Y_LOG(action, optLogical(a[2]), optText(a[3]), optText(a[4]), optText(a[5]));
  // Scripts get an empty value for a text change, though Y_LOG itself returns true.
  if (action == "-") return {};
  return Value::logical(r);
}

constexpr rt::xpr::FunctionEntry kYlogopFunctions[] = {
    {"Y_LOGSTATE", fnLogState}, {"Y_LOGVPSTATE", fnLogVpState}, {"XLOG", fnXlog},
    {"XOPER", fnXoper},         {"Y_LOGLOCK", fnLogLock},       {"Y_LOGUNLOCK", fnLogUnlock},
    {"Y_LOGCLOSE", fnLogClose}, {"Y_LOG", fnLog},
};

}  // namespace

namespace detail {
void registerYlogop() { rt::xpr::registerFunctions(kYlogopFunctions); }
}  // namespace detail

}  // namespace startup
