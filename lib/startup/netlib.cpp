#include "startup/netlib.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/term/console.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "startup/startup.hpp"
#include "startup/startup_int.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"

namespace startup {

using rt::xpr::ArrayPtr;
using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace dbf = rt::dbf;

namespace {

std::string globalMode = "W";

constexpr double kDefaultWait = 10;
constexpr std::int64_t kOpenPauseMs = 1000;
constexpr double kLockStepSeconds = 0.5;

// Shows the wait text on the bottom line as a help message.
void showStatus(const std::string& text) {
  ui::showMessage(ui::kLevelHelp, text, Value());
}

// The bottom row, saved around every wait so the status line goes away.
class BottomRow {
 public:
  BottomRow() {
    auto& con = rt::term::console();
    rect_ = {con.maxRow(), 0, con.maxRow(), con.maxCol()};
    image_ = con.saveImage(rect_);
  }
  ~BottomRow() {
    rt::term::console().restoreImage(rect_, image_);
    rt::term::console().refresh();
  }

 private:
  rt::term::Rect rect_;
  std::string image_;
};

enum class Budget { kTries, kSeconds };

// The one retry loop. kTries: `tries` attempts `pauseMs` apart. kSeconds: a
// budget in seconds lowered by half a second after each failure, so 10 gives
// 21 attempts over 10 seconds. givenNonPositive: the caller asked for a wait
// of 0 or less, which fails quietly after its attempts.
bool retry(const std::function<bool()>& attempt, const std::string& status, Budget kind, double amount,
           bool givenNonPositive) {
  BottomRow bottom;
  for (;;) {
    if (kind == Budget::kTries) {
      int tries = std::max(1, static_cast<int>(std::fabs(amount)));
      for (int i = 1; i <= tries; ++i) {
        if (attempt()) return true;
        if (i < tries) {
          showStatus(status);
          detail::idleWait(kOpenPauseMs / 1000.0);
        }
      }
    } else {
      double budget = amount;
      for (;;) {
        if (attempt()) return true;
        if (budget <= 0) break;
        budget -= kLockStepSeconds;
        showStatus(status);
        detail::idleWait(kLockStepSeconds);
      }
    }
    if (givenNonPositive) return false;
    if (!WAIT_FOR_LAN(status)) return false;
  }
}

double waitOr(std::optional<double> wait) { return wait ? *wait : kDefaultWait; }

bool hasExtension(const std::string& name) {
  auto slash = name.find_last_of('/');
  auto dot = name.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

std::string dbfName(const std::string& name) { return hasExtension(name) ? name : name + ".DBF"; }

bool fileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// True when the file exists and this user may read it but not write it.
bool onlyReadable(const std::string& path) {
  if (::access(path.c_str(), R_OK) != 0) return false;
  return ::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM);
}

// Opens the file into the current area once; failures go through the error
// handler (sharing and access conflicts come back as a plain failure).
bool openOnce(const std::string& path, bool exclusive, bool readOnly, const std::string& alias) {
  for (;;) {
    dbf::Status st = areas().use(0, path, alias, exclusive ? 1 : 0, readOnly);
    if (st.ok()) return true;
    // The flag is this open's outcome, and the handler decides it: the table
    // engine raised it for every failure, which would hide a missing file.
    areas().setNetErr(false);
    auto err = detail::errorFromStatus(st, rt::xpr::kGenOpen, path);
    if (!detail::handleError(err)) return false;
  }
}

// Lines and buttons in a dialog of the error palette (a plain alert before
// the start-up finished); the number of the button chosen, 0 when abandoned.
int askError(const std::vector<std::string>& lines, const std::vector<std::string>& buttons) {
  if (!startedFlag()) {
    std::string text;
    for (const std::string& l : lines) text += ";" + l;
    return detail::plainAlert(text + ";", buttons, "w+/n");
  }
  ValueVector texts{Value::text("")}, choices;
  for (const std::string& l : lines) texts.push_back(Value::text(l));
  for (const std::string& b : buttons) choices.push_back(Value::text(b));
  Value data = Value::array(ValueVector{Value::array(std::move(texts)), Value::array(std::move(choices))});
  Value w = ui::newOptions(Value::text("OE"), {}, {}, {}, Value::text("ERROR"), data,
                           Value::array(ValueVector{Value::number(1)}));
  Value accepted = ui::popupWindow(w, {});
  if (!accepted.isLogical() || !accepted.logical()) return 0;
  return rt::xpr::toInt(ui::elNum(ui::el(w, ui::kWParams), 1));
}

// Another station's write that never finished (a killed program, a failed
// disk write) may have left a record without its key in an index just
// opened: the station is offered the rebuild, under the file lock, before
// anything is looked up in it. Declined, the offer comes back at the next
// open, until some station rebuilds the indexes.
void offerReindex(dbf::Table* t, const std::string& user) {
  const dbf::NtxIndex* idx = t->interruptedIndex();
  if (!idx || t->readOnly()) return;
  const std::string name = user.empty() ? t->path() : user;
  int answer = askError({"O scriere intrerupta a lasat neactualizat indexul", idx->path() + " al fisierului " + name + ".",
                         "Refaceti indecsii acum ?"},
                        {" Da ", " Nu "});
  if (answer != 1) return;
  if (!t->lockFile()) {
    askError({"Fisierul " + name + " este folosit de alta statie.",
              "Refaceti indecsii cand este liber (dbftool reindex)."},
             {" Ok "});
    return;
  }
  dbf::Status st = t->reindex();
  dbf::Status un = t->unlock();
  if (st.ok()) st = un;
  if (!st.ok()) detail::handleError(detail::errorFromStatus(st, rt::xpr::kGenOpen, t->path()));
  t->goTop();
}

}  // namespace

bool detail::attachIndexFiles(int slot, const std::vector<std::string>& indexFiles, std::optional<double> wait) {
  dbf::Table* t = areas().table(slot);
  for (const std::string& f : indexFiles) {
    std::string path = detail::fileCase(hasExtension(f) ? f : f + dbf::NtxIndex::extension());
    dbf::Status last;
    // Only another station's hold is worth waiting for; a missing or damaged
    // index stays so, and is told as what it is.
    bool waitless = false;
    auto attempt = [&]() {
      std::unique_ptr<dbf::NtxIndex> idx;
      last = dbf::NtxIndex::Open(path, *t, keyEvaluator(), &idx);
      if (last.ok()) last = t->attachIndex(std::move(idx));
      waitless = !last.ok() && last.dosCode() != 32;
      return last.ok() || waitless;
    };
    double w = waitOr(wait);
    bool opened = retry(attempt, "Incerc sa deschid PARTAJAT fisierul " + path, Budget::kTries, w, wait && *wait <= 0);
    if (!opened || waitless) {
      // A table left open without its indexes would corrupt them on the
      // first write: it is closed instead.
      std::string user = slotInfo(slot).user;
      areas().closeArea(slot);
      if (waitless && last.code == dbf::StatusCode::kDamagedIndex)
        fatal(1, "Indecsii fisierului " + (user.empty() ? path : user) + " distrusi !");
      if (waitless) detail::handleError(detail::errorFromStatus(last, rt::xpr::kGenOpen, path));
      return false;
    }
  }
  offerReindex(t, slotInfo(slot).user);
  return true;
}

namespace {

dbf::Table* current() { return areas().table(0); }

std::string caseOf(std::string text, std::string_view letterCase) {
  if (!letterCase.empty() && (letterCase[0] == 'l' || letterCase[0] == 'L')) return rt::xpr::lowerAscii(text);
  if (!letterCase.empty() && (letterCase[0] == 'u' || letterCase[0] == 'U')) return rt::xpr::upperAscii(text);
  return text;
}

std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? detail::rtrim(v) : std::string();
}

}  // namespace

std::string currentUserName() {
  SlotInfo s = slotInfo(areas().selected());
  return s.defined ? s.user : std::string();
}

// assign(1, 'W'): g++ 12 warns wrongly (-Wrestrict) on assigning the literal.
namespace {
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kStartup, "startup/netlib", resetNetState);
}  // namespace

void resetNetState() { globalMode.assign(1, 'W'); }

bool Y_NETUSE(const std::string& file, std::string_view mode, std::optional<double> wait,
              const std::string& userName, const std::string& alias) {
  std::string m = rt::xpr::upperAscii(mode);
  bool exclusive = m.find('E') != std::string::npos ||
                   (m.find('S') == std::string::npos && areas().settings().exclusive);
  bool readOnly = m.find('R') != std::string::npos;
  std::string path = detail::fileCase(dbfName(file));
  std::string status = std::string(exclusive ? "Incerc sa deschid EXCLUSIV fisierul "
                                             : "Incerc sa deschid PARTAJAT fisierul ") + userName;
  int area = areas().selected();
  auto attempt = [&]() {
    areas().select(area);
    return openOnce(path, exclusive, readOnly, alias);
  };
  return retry(attempt, status, Budget::kTries, waitOr(wait), wait && *wait <= 0);
}

bool Y_USEALIAS(const std::vector<std::string>& aliases, const ArrayPtr& save, std::string_view mode,
                std::optional<double> wait) {
  for (const std::string& alias : aliases) {
    int slot = slotOf(alias);
    SlotInfo info = slotInfo(slot);
    if (slot < 1 || !info.defined) fatal(1, "Fisierul: " + alias + " nu este definit !");
    areas().select(slot);
    if (dbf::Table* t = areas().table(slot)) {
      if (save) {
        save->push_back(Value::array(ValueVector{Value::text(alias), Value::number(t->order()),
                                                 Value::text(t->filterText()), Value::number(t->recNo())}));
      }
      if (t->orderCount() > 0) t->setOrder(1);
      continue;
    }
    std::string m = rt::xpr::upperAscii(mode);
    bool hasW = m.find('W') != std::string::npos, hasR = m.find('R') != std::string::npos;
    if (!hasW && !hasR) {
      m += (globalMode == "R" || info.accessMode == "R") ? "R" : globalMode;
    } else if (hasW && info.accessMode == "R") {
      for (char& c : m)
        if (c == 'W') c = 'R';
    }
    if (m.find('R') == std::string::npos && onlyReadable(detail::fileCase(dbfName(info.name)))) {
      // This user may read the table but not write it: it opens for reading,
      // and operations that would write it are refused as for a read-only
      // table, instead of a sharing wait that cannot end.
      setAccessMode(slot, "R");
      for (char& c : m)
        if (c == 'W') c = 'R';
      if (m.find('R') == std::string::npos) m += 'R';
    }
    if (!Y_NETUSE(info.name, m, wait, info.user, alias)) return false;
    if (!detail::attachIndexFiles(slot, info.indexFiles, wait)) return false;
    dbf::Table* t = areas().table(slot);
    if (t->orderCount() > 0) t->setOrder(1);
    t->goTop();
    if (save) save->push_back(Value::array(ValueVector{Value::text(alias)}));
  }
  return true;
}

void Y_CLOSEALIAS(const std::vector<std::string>& aliases, const ArrayPtr& save) {
  int selected = areas().selected();
  auto named = [&](const std::string& a) {
    if (aliases.empty()) return true;
    for (const auto& n : aliases)
      if (rt::xpr::upperAscii(n) == rt::xpr::upperAscii(a)) return true;
    return false;
  };
  if (save) {
    for (size_t i = save->size(); i-- > 0;) {
      const Value& e = (*save)[i];
      if (!e.isArray() || e.arr()->empty() || !(*e.arr())[0].isText()) continue;
      const ValueVector entry = *e.arr();
      std::string alias = entry[0].str();
      if (!named(alias)) continue;
      int slot = slotOf(alias);
      if (entry.size() == 1) {
        if (slot > 0) areas().closeArea(slot);
      } else if (dbf::Table* t = slot > 0 ? areas().table(slot) : nullptr) {
        t->setOrder(entry[1].isNumber() ? rt::xpr::toInt(entry[1].num()) : 0);
        std::string filter = entry.size() > 2 && entry[2].isText() ? entry[2].str() : std::string();
        if (detail::trim(filter).empty()) {
          t->clearFilter();
        } else {
          auto expr = std::make_shared<rt::xpr::Expression>(rt::xpr::Expression::compile(filter));
          t->setFilter([expr]() {
            Value v = expr->eval();
            return v.isLogical() && v.logical();
          }, filter);
        }
        uint32_t recNo = entry.size() > 3 && entry[3].isNumber() ? static_cast<uint32_t>(rt::xpr::toInt(entry[3].num())) : 0;
        t->goTo(recNo);
        if (!t->eof() && t->deleted()) t->skip(1);
      }
      save->erase(save->begin() + static_cast<std::ptrdiff_t>(i));
    }
  } else if (aliases.empty()) {
    areas().closeArea(0);
  } else {
    for (const auto& a : aliases) {
      int slot = slotOf(a);
      int area = slot > 0 && areas().used(slot) ? slot : areas().areaOf(a);
      if (area > 0) areas().closeArea(area);
    }
  }
  areas().select(selected);
}

bool WAIT_FOR_LAN(const std::string& message) {
  // Before the start-up finished the palettes and the window manager are not
  // ready: a plain alert.
  if (!startedFlag()) return detail::plainAlert(";" + message + ";", {" Reluare ", " Abandon "}, "w+/n") == 1;
  Value data = Value::array(ValueVector{Value::array(ValueVector{Value::text(""), Value::text(message)}),
                                        Value::array(ValueVector{Value::text(" Reluare "), Value::text(" Abandon ")})});
  Value w = ui::newOptions(Value::text("OE"), {}, {}, {}, Value::text("ERROR"), data,
                           Value::array(ValueVector{Value::number(1)}));
  Value accepted = ui::popupWindow(w, {});
  return accepted.isLogical() && accepted.logical() && ui::elNum(ui::el(w, ui::kWParams), 1) == 1;
}

bool Y_RECLOCK(std::optional<double> wait) {
  dbf::Table* t = current();
  if (!t) return false;
  auto attempt = [&]() { return t->lockRecord(); };
  return retry(attempt, "Incerc sa blochez un articol in fis. " + slotInfo(areas().selected()).name,
               Budget::kSeconds, std::fabs(waitOr(wait)), wait && *wait <= 0);
}

bool Y_FILLOCK(std::optional<double> wait) {
  dbf::Table* t = current();
  if (!t) return false;
  auto attempt = [&]() { return t->lockFile(); };
  return retry(attempt, "Incerc sa blochez fisierul " + slotInfo(areas().selected()).name, Budget::kSeconds,
               std::fabs(waitOr(wait)), wait && *wait <= 0);
}

bool Y_ADDREC(std::optional<double> wait) {
  dbf::Table* t = current();
  if (!t) return false;
  dbf::Status failure;
  auto attempt = [&]() {
    dbf::Status st = areas().appendBlank();
    if (st.ok() || st.code == dbf::StatusCode::kLockBusy) return st.ok();
    failure = st;
    return true;  // nothing to wait for
  };
  bool ok = retry(attempt, "Incerc sa adaug un articol in fis. " + slotInfo(areas().selected()).name,
                  Budget::kSeconds, std::fabs(waitOr(wait)), wait && *wait <= 0);
  if (failure.ok()) return ok;
  // Not another station's lock but a disk or file failure, which waiting
  // does not mend: the error handler tells the user (or asks to retry).
  return dbf::raiseStatus(failure, 0, "Y_ADDREC") && Y_ADDREC(wait);
}

bool Y_SAFEERASE(const std::string& file, std::optional<double> wait) {
  auto attempt = [&]() {
    if (!fileExists(file)) return true;
    return std::remove(file.c_str()) == 0 || !fileExists(file);
  };
  return retry(attempt, "Incerc sa sterg fisierul " + file, Budget::kSeconds, waitOr(wait), wait && *wait <= 0);
}

bool Y_UNLOCK() {
  dbf::Table* t = current();
  return !t || dbf::retryOrRaise([t] { return t->unlock(); }, 0, "Y_UNLOCK");
}

void Y_ZAP() {
  if (dbf::Table* t = current()) dbf::retryOrRaise([t] { return t->zap(); }, 0, "Y_ZAP");
}

std::string Y_SETACCESMODE(std::string_view mode) {
  std::string prev = globalMode;
  std::string m = rt::xpr::upperAscii(detail::trim(mode));
  if (m == "R" || m == "W") globalMode = m;
  return prev;
}

void Y_GETACCESMODE(const std::vector<int>& slots) {
  int selected = areas().selected();
  for (int slot : slots) {
    SlotInfo info = slotInfo(slot);
    if (!info.defined) continue;
    std::string path = detail::fileCase(dbfName(info.name));
    if (!fileExists(path)) {
      setAccessMode(slot, "A");
      continue;
    }
    // The probe opens shared: another station working in the table must not
    // turn this run read-only; only a refused access does.
    areas().closeArea(slot);
    dbf::Status st = areas().use(slot, path, "", 0, false);
    areas().closeArea(slot);
    bool refused = !st.ok() && st.dosCode() == 5;
    if (!st.ok() && !refused && st.dosCode() != 32) {
      auto err = detail::errorFromStatus(st, rt::xpr::kGenOpen, path);
      detail::handleError(err);
    }
    setAccessMode(slot, refused ? "R" : "W");
  }
  areas().select(selected);
}

int Y_NEWSELECT() {
  for (int n = dbf::WorkAreas::kFirstFreeArea; n <= dbf::WorkAreas::kMaxAreas; ++n) {
    if (!areas().used(n)) {
      areas().select(n);
      return n;
    }
  }
  return 0;
}

bool Y_VFCODE(const Value& key, const std::function<bool()>& cond, int order) {
  dbf::Table* t = current();
  if (!t) return false;
  int prevOrder = t->order();
  uint32_t prevRec = t->recNo();
  bool ok = false;
  if (order > 0) {
    t->setOrder(order);
    std::string k;
    dbf::NtxIndex* idx = t->index(order);
    if (key.isText()) k = key.str();
    else if (key.isNumber() && idx) k = dbf::NumericKey(key.num(), idx->keySize(), 0);
    else if (key.isDate()) k = dbf::DateKey(key.julian());
    t->seek(k, rt::xpr::settings().softSeek);
    ok = !t->eof();
    if (ok && t->found() && ((cond && !cond()) || t->deleted())) {
      // A key longer than the index's keys is sought by its first characters
      // only; a record that then fails the test is a miss, not damage.
      const size_t keySize = idx ? static_cast<size_t>(idx->keySize()) : k.size();
      if (k.size() <= keySize) fatal(1, "Indecsii fisierului " + currentUserName() + " distrusi !");
      ok = false;
    }
  } else {
    t->setOrder(0);
    ok = t->locate([&]() { return (!cond || cond()) && !t->deleted(); });
  }
  if (!ok && !rt::xpr::settings().softSeek) t->goTo(prevRec);
  t->setOrder(prevOrder);
  return ok && !t->eof();
}

int Y_GETINDORD(std::string_view field) {
  dbf::Table* t = current();
  if (!t) return 0;
  std::string f = rt::xpr::upperAscii(field);
  int found = 0;
  for (int n = 1; n <= t->orderCount(); ++n) {
    std::string k;
    for (char c : rt::xpr::upperAscii(t->index(n)->keyText()))
      if (c != ' ') k += c;
    if (k.rfind("Y_DTOC(", 0) == 0 && k.find("AA.LL.ZZ") != std::string::npos) k = k.substr(7);
    if (k.rfind("DESCEND(", 0) == 0) k = k.substr(8);
    if (!f.empty() && k.rfind(f, 0) == 0) found = n;
  }
  return found;
}

namespace {

Value fieldValue(dbf::Table& t, int pos) { return dbf::readFieldValue(t, pos); }

}  // namespace

Value Y_GETREC() {
  dbf::Table* t = current();
  if (!t || t->recCount() == 0) return {};
  auto h = std::make_shared<rt::xpr::Hash>();
  for (int i = 1; i <= t->fieldCount(); ++i) h->put(t->field(i).name, fieldValue(*t, i));
  return Value::object(h);
}

bool Y_PUTREC(const Value& record) {
  dbf::Table* t = current();
  if (!t || !record.isObject()) return false;
  auto* h = dynamic_cast<rt::xpr::Hash*>(record.obj().get());
  if (!h || h->size() == 0) return false;
  if (!Y_ADDREC()) return false;
  bool all = true;
  for (size_t i = 0; i < h->size(); ++i) {
    int pos = t->fieldPos(h->keyAt(i));
    if (pos > 0 && !dbf::writeFieldValue(*t, pos, h->valueAt(i))) all = false;
  }
  return dbf::retryOrRaise([t] { return t->flush(); }, 0, "Y_PUTREC") && all;
}

bool Y_CLONEREC() {
  Value rec = Y_GETREC();
  return !rec.isNil() && Y_PUTREC(rec);
}

namespace {

// A station started without STATION still needs files of its own: its
// number is the last two digits of its terminal's number (/dev/pts/7 gives
// "07"), or of its process number when it runs on no terminal. Taken once,
// so it stays the same for the whole run.
std::string ownStationNumber() {
  static const std::string id = [] {
    long n = -1;
    for (int fd : {0, 1, 2}) {
      const char* tty = ::ttyname(fd);
      if (!tty) continue;
      std::string name = tty;
      size_t digits = name.find_last_not_of("0123456789");
      if (digits + 1 < name.size()) {
        n = std::strtol(name.c_str() + digits + 1, nullptr, 10);
        break;
      }
    }
    if (n < 0) n = static_cast<long>(::getpid());
    char text[8];  // room for any long's remainder: g++ cannot see that n >= 0
    std::snprintf(text, sizeof text, "%02ld", n % 100);
    return std::string(text);
  }();
  return id;
}

}  // namespace

std::string Y_STATID() {
  std::string s = envText("STATION");
  if (s.empty()) return ownStationNumber();
  if (s.size() < 2) return s + std::string(2 - s.size(), ' ');
  return s.substr(s.size() - 2);
}

std::string Y_OS(std::string_view letterCase) {
  std::string v = envText("Y_OS");
  if (v.empty()) v = envText("OS");
  return caseOf(v, letterCase);
}

std::string Y_STOS(std::string_view letterCase) { return caseOf(envText("Y_STOS"), letterCase); }

}  // namespace startup

namespace startup {
namespace {

using rt::xpr::Args;

std::vector<std::string> aliasList(const Value& v) {
  std::vector<std::string> out;
  if (v.isText()) out.push_back(v.str());
  else if (v.isArray())
    for (const Value& e : *v.arr())
      if (e.isText()) out.push_back(e.str());
  return out;
}

std::optional<double> optWait(const Value& v) {
  if (v.isNumber()) return v.num();
  return std::nullopt;
}

std::string optText(const Value& v) { return v.isText() ? v.str() : std::string(); }

Value fnUseAlias(Args& a) {
  ArrayPtr save = a[2].isArray() ? a[2].arr() : nullptr;
  return Value::logical(Y_USEALIAS(aliasList(a[1]), save, optText(a[3]), optWait(a[4])));
}

Value fnCloseAlias(Args& a) {
  Y_CLOSEALIAS(aliasList(a[1]), a[2].isArray() ? a[2].arr() : nullptr);
  return {};
}

Value fnNetUse(Args& a) {
  return Value::logical(Y_NETUSE(optText(a[1]), optText(a[2]), optWait(a[3]), optText(a[4]), optText(a[5])));
}

Value fnRecLock(Args& a) { return Value::logical(Y_RECLOCK(optWait(a[1]))); }
Value fnFilLock(Args& a) { return Value::logical(Y_FILLOCK(optWait(a[1]))); }
Value fnAddRec(Args& a) { return Value::logical(Y_ADDREC(optWait(a[1]))); }
Value fnSafeErase(Args& a) { return Value::logical(Y_SAFEERASE(optText(a[1]), optWait(a[2]))); }
Value fnWaitForLan(Args& a) { return Value::logical(WAIT_FOR_LAN(optText(a[1]))); }
Value fnUnlock(Args&) { return Value::logical(Y_UNLOCK()); }
Value fnZap(Args&) {
  Y_ZAP();
  return {};
}
Value fnSetAccesMode(Args& a) { return Value::text(Y_SETACCESMODE(optText(a[1]))); }
Value fnGetAccesMode(Args& a) {
  std::vector<int> slots;
  if (a[1].isArray())
    for (const Value& v : *a[1].arr())
      if (v.isNumber()) slots.push_back(rt::xpr::toInt(v.num()));
  Y_GETACCESMODE(slots);
  return {};
}
Value fnNewSelect(Args&) { return Value::number(Y_NEWSELECT()); }
Value fnVfCode(Args& a) {
  Value cond = a[2];
  std::function<bool()> c;
  if (cond.isBlock()) c = [cond]() {
      Value v = rt::xpr::evalBlock(cond);
      return v.isLogical() && v.logical();
    };
  return Value::logical(Y_VFCODE(a[1], c, a[3].isNumber() ? rt::xpr::toInt(a[3].num()) : 1));
}
Value fnGetIndOrd(Args& a) { return Value::number(Y_GETINDORD(optText(a[1]))); }
Value fnGetRec(Args&) { return Y_GETREC(); }
Value fnPutRec(Args& a) { return Value::logical(Y_PUTREC(a[1])); }
Value fnCloneRec(Args&) { return Value::logical(Y_CLONEREC()); }
Value fnStatId(Args&) { return Value::text(Y_STATID()); }
Value fnOs(Args& a) { return Value::text(Y_OS(optText(a[1]))); }
Value fnStOs(Args& a) { return Value::text(Y_STOS(optText(a[1]))); }
Value fnDbExt(Args&) { return Value::text(".DBF"); }

constexpr rt::xpr::FunctionEntry kNetlibFunctions[] = {
    {"Y_USEALIAS", fnUseAlias},   {"Y_CLOSEALIAS", fnCloseAlias}, {"Y_NETUSE", fnNetUse},
    {"Y_RECLOCK", fnRecLock},     {"Y_FILLOCK", fnFilLock},       {"Y_ADDREC", fnAddRec},
    {"Y_SAFEERASE", fnSafeErase}, {"WAIT_FOR_LAN", fnWaitForLan}, {"Y_UNLOCK", fnUnlock},
    {"Y_ZAP", fnZap},             {"Y_SETACCESMODE", fnSetAccesMode}, {"Y_GETACCESMODE", fnGetAccesMode},
    {"Y_NEWSELECT", fnNewSelect}, {"Y_VFCODE", fnVfCode},         {"Y_GETINDORD", fnGetIndOrd},
    {"Y_GETREC", fnGetRec},       {"Y_PUTREC", fnPutRec},         {"Y_CLONEREC", fnCloneRec},
    {"Y_STATID", fnStatId},       {"Y_OS", fnOs},                 {"Y_STOS", fnStOs},
    {"Y_DBEXT", fnDbExt},
};

}  // namespace

namespace detail {
void registerNetlib() { rt::xpr::registerFunctions(kNetlibFunctions); }
}  // namespace detail

}  // namespace startup
