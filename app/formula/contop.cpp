#include "app/formula/contop.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include "runtime/dbf/codec.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/dates.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/ymes.hpp"

namespace app {

using rt::dbf::Table;
using rt::xpr::Value;

namespace {

rt::dbf::WorkAreas* gAreas = nullptr;
AccountPeriod gPeriod;
bool gMessageMode = false;

const char* const kFunctionNames[] = {"sid", "sic", "sia", "sip", "rpd", "rpc", "spd", "spa", "spc",
                                      "spp", "rdb", "rcr", "rfd", "rfc", "sfd", "sfa", "sfc", "sfp"};
static_assert(sizeof(kFunctionNames) / sizeof(kFunctionNames[0]) == static_cast<int>(AccountFunction::kCount));

Table* TableOf(std::string_view alias) { return gAreas ? gAreas->byAlias(alias) : nullptr; }

// Amounts are kept in hundredths. The tiny relative nudge makes halves that a
// binary double stores just below .5 (1.005 * 100 = 100.49999...) round away
// from zero as the decimal text does.
double Round2(double v) {
  const double scaled = v * 100.0;
  return std::round(scaled * (1.0 + 4 * DBL_EPSILON)) / 100.0;
}

std::string Pad(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, std::min(text.size(), width)));
  out.resize(width, ' ');
  return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Text comparison is by prefix during a ledger walk and exact elsewhere in a
// formula; the table engine and the expression language each keep the
// switch, so both are set and both put back.
class ScopedExact {
 public:
  explicit ScopedExact(bool exact)
      : savedXpr_(rt::xpr::settings().exact), savedDbf_(gAreas ? gAreas->settings().exact : false) {
    rt::xpr::settings().exact = exact;
    if (gAreas) gAreas->settings().exact = exact;
  }
  ~ScopedExact() {
    rt::xpr::settings().exact = savedXpr_;
    if (gAreas) gAreas->settings().exact = savedDbf_;
  }
  ScopedExact(const ScopedExact&) = delete;
  ScopedExact& operator=(const ScopedExact&) = delete;

 private:
  bool savedXpr_;
  bool savedDbf_;
};

// Field positions of a table, looked up again when another table is seen.
struct CbalFields {
  const Table* table = nullptr;
  int s0db = 0, s0cr = 0;
  int rdb[13] = {}, rcr[13] = {};
};
struct ContFields {
  const Table* table = nullptr;
  int desch = 0, functia = 0;
};
struct AcmFields {
  const Table* table = nullptr;
  int contdb = 0, contcr = 0, luna = 0, val = 0;
};

const CbalFields& CbalOf(const Table& t) {
  static CbalFields f;
  if (f.table != &t) {
    f.table = &t;
    f.s0db = t.fieldPos("S0DB");
    f.s0cr = t.fieldPos("S0CR");
    char name[8];
    for (int m = 1; m <= 12; ++m) {
      std::snprintf(name, sizeof name, "RDB%02d", m);
      f.rdb[m] = t.fieldPos(name);
      std::snprintf(name, sizeof name, "RCR%02d", m);
      f.rcr[m] = t.fieldPos(name);
    }
  }
  return f;
}

const ContFields& ContOf(const Table& t) {
  static ContFields f;
  if (f.table != &t) {
    f.table = &t;
    f.desch = t.fieldPos("DESCH");
    f.functia = t.fieldPos("FUNCTIA");
  }
  return f;
}

const AcmFields& AcmOf(const Table& t) {
  static AcmFields f;
  if (f.table != &t) {
    f.table = &t;
    f.contdb = t.fieldPos("CONTDB");
    f.contcr = t.fieldPos("CONTCR");
    f.luna = t.fieldPos("LUNA");
    f.val = t.fieldPos("VAL");
  }
  return f;
}

// VAL() of a month text: leading blanks, then digits.
int MonthOf(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int month = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && month < 1000) month = month * 10 + (text[i++] - '0');
  return month;
}

[[noreturn]] void IndexDamaged(std::string_view alias) {
  // The run must not go on reading through a damaged index: it ends here.
  startup::Y_END(1, Value::text("Indecsii fisierului " + std::string(alias) + " distrusi !"));
}

// What the account functions know of an account: its record in the chart
// (cont) and its trial-balance record (cbal). A field a table lacks reads as
// an open account without function, or as 0.
struct AccountFacts {
  bool inChart = false;
  bool open = true;
  char function = ' ';
  bool hasBalance = false;
  double s0db = 0, s0cr = 0;
  double rdb[13] = {}, rcr[13] = {};
};

// Fills the chart or the balance part of facts from a record; raw(fieldPos)
// gives a field's bytes, from the table's current record or from a block of
// the file read whole.
template <class Raw>
void ChartRecordFacts(const ContFields& f, Raw raw, AccountFacts* out) {
  out->inChart = true;
  if (f.desch > 0) {
    const std::string_view desch = raw(f.desch);
    out->open = !desch.empty() && rt::dbf::ParseDbfLogical(desch[0]);
  }
  out->function = f.functia > 0 ? raw(f.functia)[0] : ' ';
}
template <class Raw>
void BalanceRecordFacts(const CbalFields& f, Raw raw, AccountFacts* out) {
  auto number = [&](int pos) { return pos > 0 ? rt::dbf::ParseDbfNumber(raw(pos)) : 0.0; };
  out->hasBalance = true;
  out->s0db = number(f.s0db);
  out->s0cr = number(f.s0cr);
  for (int m = 1; m <= 12; ++m) {
    out->rdb[m] = number(f.rdb[m]);
    out->rcr[m] = number(f.rcr[m]);
  }
}

double Turnover(const AccountFacts& a, bool debit, int fromMonth, int toMonth) {
  double sum = 0;
  for (int m = std::max(fromMonth, 1); m <= std::min(toMonth, 12); ++m) sum += debit ? a.rdb[m] : a.rcr[m];
  return Round2(sum);
}

double Balance(bool debitSide, char function, double db, double cr) {
  const double net = Round2(debitSide ? db - cr : cr - db);
  switch (function) {
    case 'A': return debitSide ? net : 0.0;
    case 'P': return debitSide ? 0.0 : net;
    case 'B': return std::max(net, 0.0);
    default: return debitSide ? db : cr;
  }
}

void AccountError(int code, std::string_view account) {
  if (gMessageMode) {
    const char* prefix = code == kErrNoAccount   ? "Cont inexistent: "
                         : code == kErrClosedAccount ? "Cont inchis: "
                                                     : "Cont fara functie: ";
    ui::showMessage(ui::kLevelError, prefix + std::string(account), Value());
    return;
  }
  SetComputationFlag(kErrNoAccount);
  AppendComputationError(code, account);
}

std::string AccountKey(std::string_view account, std::string_view unit) {
  return unit.empty() ? Pad(account, 14) : Pad(account, 11) + Pad(unit, 3);
}

// What tells one state of a table's file from another: the same file, size,
// modification time and header (record count, date of last update).
struct FileIdentity {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeNs = 0;
  uint32_t count = 0;
  int32_t lastUpdate = 0;
  bool operator==(const FileIdentity&) const = default;
};

bool IdentityOf(Table& t, FileIdentity* out) {
  struct stat st {};
  if (::stat(t.path().c_str(), &st) != 0) return false;
  out->path = t.path();
  out->dev = st.st_dev;
  out->ino = st.st_ino;
  out->size = st.st_size;
  out->mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out->count = t.recCount();
  out->lastUpdate = t.lastUpdate();
  return true;
}

// The identity of a file that a copy in memory may stand for. A file written
// within the last second may be written again within the same tick of the
// file system's clock, unseen by its modification time: such a file is read
// through the table until it has settled.
bool SettledIdentityOf(Table& t, FileIdentity* out) {
  if (!IdentityOf(t, out)) return false;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec - out->mtimeNs >= 1000000000;
}

// Calls each(record bytes) for the first `count` records of t's file, read
// in large blocks through a handle of its own (the table's position is left
// alone). False when the file cannot be read that far or each says false.
template <class Each>
bool ReadRecords(const Table& t, uint32_t count, Each each) {
  const std::size_t recordLen = static_cast<std::size_t>(t.recordLen());
  if (recordLen == 0) return false;
  struct ClosedOnReturn {
    int fd;
    ~ClosedOnReturn() {
      if (fd >= 0) ::close(fd);
    }
  } file{::open(t.path().c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return false;
  constexpr std::size_t kBlockRecords = 2048;  // the block stays in the cache
  std::vector<char> block(kBlockRecords * recordLen);
  for (uint32_t first = 0; first < count;) {
    const std::size_t n = std::min<std::size_t>(kBlockRecords, count - first);
    const off_t at = static_cast<off_t>(t.headerLen()) + static_cast<off_t>(first) * static_cast<off_t>(recordLen);
    std::size_t got = 0;
    while (got < n * recordLen) {
      const ssize_t r = ::pread(file.fd, block.data() + got, n * recordLen - got, at + static_cast<off_t>(got));
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    if (got < n * recordLen) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!each(block.data() + i * recordLen)) return false;
    }
    first += static_cast<uint32_t>(n);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Work areas, period, message mode, computation state
// ---------------------------------------------------------------------------

rt::dbf::WorkAreas* InstallFormulaAreas(rt::dbf::WorkAreas* areas) {
  rt::dbf::WorkAreas* previous = gAreas;
  gAreas = areas;
  return previous;
}
rt::dbf::WorkAreas* FormulaAreas() { return gAreas; }

void X_SETPERIOD(std::int32_t startDay, std::int32_t endDay) {
  AccountPeriod p;
  if (startDay > 0) p.startMonth = rt::xpr::civilFromJulian(startDay).month;
  if (endDay > 0) p.endMonth = rt::xpr::civilFromJulian(endDay).month;
  p.hasDates = startDay != 0 && endDay != 0;
  p.singleDate = startDay == endDay;
  gPeriod = p;
}
const AccountPeriod& CurrentAccountPeriod() { return gPeriod; }

void SetAccountMessageMode(bool on) { gMessageMode = on; }
bool AccountMessageMode() { return gMessageMode; }

void SetComputationFlag(int flag) { rt::xpr::assignVariable("XB_ERROR", Value::number(flag)); }

void AppendComputationError(int code, std::string_view text) {
  Value pair = Value::array({Value::number(code), Value::text(text)});
  rt::xpr::VarCell err = rt::xpr::findVariable("ERR");
  if (err && err->isArray()) {
    err->arr()->push_back(std::move(pair));  // arrays are shared: ERR sees it
  } else {
    rt::xpr::assignVariable("ERR", Value::array({std::move(pair)}));
  }
}

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------

bool X_VFCODE(std::string_view key, LookupCheck check, int orderNo, std::string_view alias) {
  Table* t = TableOf(alias);
  if (!t) return false;
  const int previousOrder = t->order();
  const uint32_t previousRecNo = t->recNo();
  if (!t->setOrder(orderNo)) IndexDamaged(alias);
  t->clearStatus();
  t->seek(key, false);
  if (t->status().code == rt::dbf::StatusCode::kDamagedIndex) IndexDamaged(alias);
  const bool found = t->found() && !t->eof();
  if (!t->eof()) {
    bool passes = true;
    if (check == LookupCheck::kWholeKey) {
      // By name: charts of accounts of other versions order their fields
      // differently.
      const int contPos = t->fieldPos("CONT");
      const int umPos = t->fieldPos("UM");
      std::string_view cont = contPos > 0 ? t->getString(contPos) : std::string_view();
      std::string_view um = umPos > 0 ? t->getString(umPos) : std::string_view();
      passes = Pad(cont, 11) + Pad(um, 3) == Pad(key, 14) || !found;
    } else {
      const AcmFields& f = AcmOf(*t);
      std::string both = check == LookupCheck::kDebitPrefix
                             ? std::string(t->getString(f.contdb)) + std::string(t->getString(f.contcr))
                             : std::string(t->getString(f.contcr)) + std::string(t->getString(f.contdb));
      passes = StartsWith(both, key) || !found;
    }
    if (!passes || t->deleted()) IndexDamaged(alias);
  } else {
    t->goTo(previousRecNo);
  }
  t->setOrder(previousOrder);
  return found;
}

namespace {

// The facts of the account under key as the indexes find them, leaving cont
// and cbal on its records. The balance is looked up only when it decides
// something: for an open account of a known function, or a closed one.
void FactsBySeek(const std::string& key, AccountFacts* facts) {
  Table* cont = TableOf("cont");
  if (!cont || !X_VFCODE(key, LookupCheck::kWholeKey, 1, "cont")) return;
  ChartRecordFacts(ContOf(*cont), [cont](int pos) { return cont->getRaw(pos); }, facts);
  const bool knownFunction = facts->function == 'A' || facts->function == 'P' || facts->function == 'B';
  if (facts->open && !knownFunction) return;
  Table* cbal = TableOf("cbal");
  if (cbal && X_VFCODE(key, LookupCheck::kWholeKey, 1, "cbal")) {
    BalanceRecordFacts(CbalOf(*cbal), [cbal](int pos) { return cbal->getRaw(pos); }, facts);
  }
}

// Whether the functions can use the account, with its error when it is not.
bool Usable(const AccountFacts& facts, std::string_view account) {
  if (!facts.inChart) {
    AccountError(kErrNoAccount, account);
    return false;
  }
  if (!facts.open) {
    bool hasAmounts = facts.hasBalance && (facts.s0db != 0 || facts.s0cr != 0);
    for (int m = 1; m <= 12 && facts.hasBalance && !hasAmounts; ++m) {
      hasAmounts = facts.rdb[m] != 0 || facts.rcr[m] != 0;
    }
    if (hasAmounts) AccountError(kErrClosedAccount, account);
    return false;
  }
  if (facts.function != 'A' && facts.function != 'P' && facts.function != 'B') {
    AccountError(kErrNoFunction, account);
    return false;
  }
  return facts.hasBalance;
}

// ---------------------------------------------------------------------------
// The chart and the trial balance in memory
// ---------------------------------------------------------------------------
// An extraction asks for tens of thousands of balances; each through the
// indexes costs two seeks with their checks. The period's cont and cbal are
// opened read-only here and written only by the accounting program, so a
// copy of both, keyed as their indexes key them, is read in one pass and
// answers while the files stay as they were. The files are compared with the
// copy at most every 20 ms (the time a shared index trusts its pages) and at
// the start of every extraction pass. A key the copy cannot answer alone
// (several records, a deleted one) goes to the indexes.

constexpr int64_t kAccountTablesTrustNs = 20'000'000;
constexpr std::size_t kAccountTablesKept = 4;  // the periods of a situation's columns

struct KeptAccount {
  AccountFacts facts;
  uint8_t chartRecords = 0, balanceRecords = 0;
  bool deleted = false;
  bool askIndexes() const { return chartRecords > 1 || balanceRecords > 1 || deleted; }
};

struct AccountTables {
  FileIdentity cont, cbal;
  std::unordered_map<std::string, KeptAccount> byKey;  // CONT + UM, 14 bytes
};

struct AccountTablesInUse {
  std::vector<std::unique_ptr<AccountTables>> kept;
  const AccountTables* current = nullptr;
  const Table* contHandle = nullptr;
  const Table* cbalHandle = nullptr;
  int64_t checkedNs = 0;
  bool lastFromMemory = false;
} gAccountTables;

int64_t MonotonicNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Whether t's order 1 finds records exactly by their CONT + UM bytes, and the
// handle shows every record (read-only, no filter).
bool KeyedByAccount(const Table& t) {
  if (!t.readOnly() || !t.filterText().empty()) return false;
  const rt::dbf::NtxIndex* index = t.index(1);
  if (!index || !index->forText().empty()) return false;
  std::string key;
  for (char c : index->keyText()) {
    if (c != ' ') key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const int cont = t.fieldPos("CONT"), um = t.fieldPos("UM");
  return key == "CONT+UM" && cont > 0 && um > 0 && t.field(cont).type == 'C' && t.field(cont).len == 11 &&
         t.field(um).type == 'C' && t.field(um).len == 3;
}

std::unique_ptr<AccountTables> ReadAccountTables(const Table& cont, const Table& cbal, const FileIdentity& contId,
                                                 const FileIdentity& cbalId) {
  auto tables = std::make_unique<AccountTables>();
  tables->cont = contId;
  tables->cbal = cbalId;
  tables->byKey.reserve(contId.count + contId.count / 4);
  auto read = [&](const Table& t, uint32_t count, auto fill) {
    const rt::dbf::FieldInfo& c = t.field(t.fieldPos("CONT"));
    const rt::dbf::FieldInfo& u = t.field(t.fieldPos("UM"));
    std::string key(14, ' ');
    return ReadRecords(t, count, [&](const char* rec) {
      key.replace(0, 11, rec + c.byteOffset, 11);
      key.replace(11, 3, rec + u.byteOffset, 3);
      KeptAccount& kept = tables->byKey[key];
      if (rec[0] == '*') kept.deleted = true;
      auto raw = [&t, rec](int pos) {
        const rt::dbf::FieldInfo& fi = t.field(pos);
        return std::string_view(rec + fi.byteOffset, static_cast<std::size_t>(fi.len));
      };
      fill(kept, raw);
      return true;
    });
  };
  const bool ok =
      read(cont, contId.count, [&](KeptAccount& kept, auto raw) {
        if (kept.chartRecords < 2) ++kept.chartRecords;
        ChartRecordFacts(ContOf(cont), raw, &kept.facts);
      }) &&
      read(cbal, cbalId.count, [&](KeptAccount& kept, auto raw) {
        if (kept.balanceRecords < 2) ++kept.balanceRecords;
        BalanceRecordFacts(CbalOf(cbal), raw, &kept.facts);
      });
  return ok ? std::move(tables) : nullptr;
}

// The copy standing for the period's cont and cbal as they are now, or null
// when they cannot be kept (absent, writable, filtered, keyed otherwise, or
// written within the last second).
const AccountTables* AccountTablesNow() {
  AccountTablesInUse& use = gAccountTables;
  Table* cont = TableOf("cont");
  Table* cbal = TableOf("cbal");
  if (!cont || !cbal) return nullptr;
  const int64_t now = MonotonicNs();
  if (use.current && cont == use.contHandle && cbal == use.cbalHandle && now - use.checkedNs <= kAccountTablesTrustNs &&
      cont->path() == use.current->cont.path && cbal->path() == use.current->cbal.path &&
      cont->filterText().empty() && cbal->filterText().empty()) {
    return use.current;
  }
  use.current = nullptr;
  use.contHandle = use.cbalHandle = nullptr;
  FileIdentity contId, cbalId;
  if (!KeyedByAccount(*cont) || !KeyedByAccount(*cbal) || !SettledIdentityOf(*cont, &contId) ||
      !SettledIdentityOf(*cbal, &cbalId)) {
    return nullptr;
  }
  const AccountTables* found = nullptr;
  for (auto it = use.kept.begin(); it != use.kept.end() && !found; ++it) {
    if ((*it)->cont.path != contId.path || (*it)->cbal.path != cbalId.path) continue;
    if ((*it)->cont == contId && (*it)->cbal == cbalId) {
      found = it->get();
    } else {
      use.kept.erase(it);
      break;
    }
  }
  if (!found) {
    std::unique_ptr<AccountTables> tables;
    try {
      tables = ReadAccountTables(*cont, *cbal, contId, cbalId);
    } catch (const std::bad_alloc&) {
      return nullptr;  // no room: the indexes answer
    }
    // Written to while they were read: the indexes answer until they settle.
    FileIdentity contAfter, cbalAfter;
    if (!tables || !IdentityOf(*cont, &contAfter) || !(contAfter == contId) || !IdentityOf(*cbal, &cbalAfter) ||
        !(cbalAfter == cbalId)) {
      return nullptr;
    }
    if (use.kept.size() >= kAccountTablesKept) use.kept.erase(use.kept.begin());
    use.kept.push_back(std::move(tables));
    found = use.kept.back().get();
  }
  use.current = found;
  use.contHandle = cont;
  use.cbalHandle = cbal;
  use.checkedNs = now;
  return found;
}

// The facts of the account under key from the copy; false when the copy
// cannot answer for it.
bool FactsFromMemory(const std::string& key, AccountFacts* facts) {
  const AccountTables* tables = AccountTablesNow();
  if (!tables) return false;
  auto it = tables->byKey.find(key);
  if (it == tables->byKey.end()) return true;  // in neither table
  if (it->second.askIndexes()) return false;
  *facts = it->second.facts;
  return true;
}

}  // namespace

void RecheckAccountFiles() { gAccountTables.checkedNs = 0; }
bool LastAccountAnsweredFromMemory() { return gAccountTables.lastFromMemory; }

bool POS_CONT(std::string_view account, std::string_view unit) {
  AccountFacts facts;
  FactsBySeek(AccountKey(account, unit), &facts);
  return Usable(facts, account);
}

// ---------------------------------------------------------------------------
// The eighteen functions
// ---------------------------------------------------------------------------

bool AccountFunctionByName(std::string_view name, AccountFunction* out) {
  if (name.size() != 3) return false;
  char lower[4] = {};
  for (int i = 0; i < 3; ++i) lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  for (int i = 0; i < static_cast<int>(AccountFunction::kCount); ++i) {
    if (std::strcmp(kFunctionNames[i], lower) == 0) {
      *out = static_cast<AccountFunction>(i);
      return true;
    }
  }
  return false;
}

const char* AccountFunctionName(AccountFunction f) { return kFunctionNames[static_cast<int>(f)]; }

double AccountValue(AccountFunction f, std::string_view account, std::string_view unit) {
  using F = AccountFunction;
  const AccountPeriod& p = gPeriod;
  if (!p.hasDates) return 0;
  // A single date has no turnover of its own: the account is not even looked up.
  if (p.singleDate && (f == F::kRdb || f == F::kRcr)) return 0;
  AccountFacts facts;
  const std::string key = AccountKey(account, unit);
  gAccountTables.lastFromMemory = FactsFromMemory(key, &facts);
  if (!gAccountTables.lastFromMemory) FactsBySeek(key, &facts);
  if (!Usable(facts, account)) return 0;
  const double s0db = facts.s0db;
  const double s0cr = facts.s0cr;
  const char function = facts.function;
  const int s = p.startMonth;
  const int e = p.endMonth;
  // Balances at the start of the period (before month S) and at its end.
  auto startBalance = [&](bool debitSide, char fn) {
    return Balance(debitSide, fn, s0db + Turnover(facts, true, 0, s - 1), s0cr + Turnover(facts, false, 0, s - 1));
  };
  auto endBalance = [&](bool debitSide, char fn) {
    return Balance(debitSide, fn, s0db + Turnover(facts, true, 0, e), s0cr + Turnover(facts, false, 0, e));
  };
  switch (f) {
    case F::kSid: return s0db;
    case F::kSic: return s0cr;
    case F::kSia: return Balance(true, 'B', s0db, s0cr);
    case F::kSip: return Balance(false, 'B', s0db, s0cr);
    case F::kRpd: return Turnover(facts, true, 0, s - 1);
    case F::kRpc: return Turnover(facts, false, 0, s - 1);
    case F::kSpd: return startBalance(true, function);
    case F::kSpa: return startBalance(true, 'B');
    case F::kSpc: return startBalance(false, function);
    case F::kSpp: return startBalance(false, 'B');
    case F::kRdb: return Turnover(facts, true, s, e);
    case F::kRcr: return Turnover(facts, false, s, e);
    case F::kRfd: return p.singleDate ? Turnover(facts, true, 0, s - 1) : Turnover(facts, true, 0, e);
    case F::kRfc: return p.singleDate ? Turnover(facts, false, 0, s - 1) : Turnover(facts, false, 0, e);
    case F::kSfd: return p.singleDate ? startBalance(true, function) : endBalance(true, function);
    case F::kSfa: return p.singleDate ? startBalance(true, 'B') : endBalance(true, 'B');
    case F::kSfc: return p.singleDate ? startBalance(false, function) : endBalance(false, function);
    case F::kSfp: return p.singleDate ? startBalance(false, 'B') : endBalance(false, 'B');
    case F::kCount: break;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Ledger turnover
// ---------------------------------------------------------------------------

namespace {

// Sums of a ledger kept in memory, so that the many RUL cells of an extraction
// (which reopens the period database at every title row) do not each walk the
// ledger through its index with one random read per line. Built by one
// sequential read; amounts are summed in units of the last decimal of VAL, so
// the total does not depend on the order the lines are added in. A sum is used
// only while the file is the one it was built from: same file, size,
// modification time and header (record count, date of last update).
struct LedgerLine {
  uint32_t debit;  // rank of CONTDB among the ledger's debit accounts
  // Index of CONTCR in LedgerSums::credits << 5 | month (1..12) << 1 | deleted;
  // packed so a ledger of a million lines stays at 16 MB.
  uint32_t creditMonth;
  int64_t amount;  // VAL * 10^decimals
  uint32_t credit() const { return creditMonth >> 5; }
  int month() const { return static_cast<int>((creditMonth >> 1) & 15); }
  bool deleted() const { return creditMonth & 1; }
};
constexpr uint32_t kMaxLedgerCredits = 1u << 27;

// Lines of a ledger in memory mapped with its pages present from the start,
// in huge pages where the system lends them: a million lines touched one
// fresh small page at a time cost more in page faults than the read of the
// ledger itself.
class LedgerLines {
 public:
  LedgerLines() = default;
  explicit LedgerLines(std::size_t capacity) {
    if (capacity == 0) return;
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    const std::size_t needed = capacity * sizeof(LedgerLine);
    char* aligned = nullptr;
    if (needed < kHuge) {
      bytes_ = needed;
      void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
      aligned = static_cast<char*>(p);
    } else {
      // Whole huge pages where the system lends them: one fault per 2 MB.
      bytes_ = (needed + kHuge - 1) / kHuge * kHuge;
      void* p = ::mmap(nullptr, bytes_ + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
      char* base = static_cast<char*>(p);
      aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(base) + kHuge - 1) / kHuge * kHuge);
      if (aligned > base) ::munmap(base, static_cast<std::size_t>(aligned - base));
      const std::size_t tail = kHuge - static_cast<std::size_t>(aligned - base);
      if (tail > 0) ::munmap(aligned + bytes_, tail);
      ::madvise(aligned, bytes_, MADV_HUGEPAGE);
      ::madvise(aligned, bytes_, MADV_POPULATE_WRITE);  // older systems: faulted in as touched
    }
    data_ = reinterpret_cast<LedgerLine*>(aligned);
    capacity_ = capacity;
  }
  ~LedgerLines() {
    if (data_) ::munmap(data_, bytes_);
  }
  LedgerLines(LedgerLines&& other) noexcept { *this = std::move(other); }
  LedgerLines& operator=(LedgerLines&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(capacity_, other.capacity_);
    std::swap(size_, other.size_);
    std::swap(bytes_, other.bytes_);
    return *this;
  }
  void push_back(const LedgerLine& line) { data_[size_++] = line; }  // within the capacity
  void resize(std::size_t n) { size_ = n; }                          // within the capacity
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  LedgerLine& operator[](std::size_t i) { return data_[i]; }
  const LedgerLine& operator[](std::size_t i) const { return data_[i]; }
  LedgerLine* begin() { return data_; }
  LedgerLine* end() { return data_ + size_; }

 private:
  LedgerLine* data_ = nullptr;
  std::size_t capacity_ = 0, size_ = 0, bytes_ = 0;
};

struct LedgerSums {
  FileIdentity identity;
  std::vector<std::string> debits;   // sorted, as the fields read (padded)
  std::vector<uint32_t> firstLine;   // lines of debits[i]: firstLine[i] .. firstLine[i + 1]
  std::vector<std::string> credits;  // in order of first sight
  LedgerLines lines;                 // grouped by debit rank
  double scale = 1;
};

constexpr std::size_t kLedgersKept = 4;  // the periods of a situation's columns
std::vector<std::unique_ptr<LedgerSums>> gLedgers;

// Numbers the distinct texts of a fixed-width field as they are met: an open
// table of 16-byte slots holding each text's first 12 bytes and its number,
// small enough to stay in the processor's cache, so that the two look-ups of
// each of a million ledger lines touch no allocator and mostly one slot (a
// wider field compares the rest of its text too).
class FieldTextIds {
 public:
  explicit FieldTextIds(std::size_t width) : width_(width), slots_(1024) {}
  uint32_t idOf(const char* text) {
    // Whole-word loads (a narrower field is gathered byte by byte): bytes 0-7,
    // then the last four of the first twelve, which may overlap them.
    Slot key;
    if (width_ >= 8) {
      std::memcpy(&key.lo, text, 8);
    } else {
      std::memcpy(&key.lo, text, width_);
    }
    if (width_ >= 12) {
      std::memcpy(&key.hi, text + 8, 4);
    } else if (width_ > 8) {
      std::memcpy(&key.hi, text + width_ - 4, 4);
    }
    std::size_t mask = slots_.size() - 1;
    std::size_t i = Hash(key) & mask;
    for (;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.id == kNone) break;
      if (slot.lo == key.lo && slot.hi == key.hi &&
          (width_ <= 12 || std::memcmp(texts_.data() + slot.id * width_ + 12, text + 12, width_ - 12) == 0)) {
        return slot.id;
      }
    }
    key.id = static_cast<uint32_t>(count_++);
    texts_.insert(texts_.end(), text, text + width_);
    slots_[i] = key;
    if (count_ * 10 > slots_.size() * 7) {
      std::vector<Slot> old(slots_.size() * 2);
      old.swap(slots_);
      mask = slots_.size() - 1;
      for (const Slot& slot : old) {
        if (slot.id == kNone) continue;
        std::size_t j = Hash(slot) & mask;
        while (slots_[j].id != kNone) j = (j + 1) & mask;
        slots_[j] = slot;
      }
    }
    return key.id;
  }
  std::size_t size() const { return count_; }
  std::string text(uint32_t id) const { return std::string(texts_.data() + id * width_, width_); }

 private:
  static constexpr uint32_t kNone = ~0u;
  struct Slot {
    uint64_t lo = 0;
    uint32_t hi = 0;
    uint32_t id = kNone;
  };
  static uint64_t Hash(const Slot& key) {
    uint64_t h = (key.lo ^ 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 31) ^ key.hi) * 0x94D049BB133111EBull;
    return h ^ (h >> 29);
  }
  std::size_t width_;
  std::vector<Slot> slots_;
  std::vector<char> texts_;
  std::size_t count_ = 0;
};

// VAL in units of its last decimal, as llround(ParseDbfNumber(text) * 10^decimals)
// gives it: digits are taken exactly while they are few enough for that to
// hold; anything else goes through the number parser.
int64_t ScaledAmount(std::string_view text, int decimals, double scale) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t mantissa = 0;
  int digits = 0, fraction = -1;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      mantissa = mantissa * 10 + (c - '0');
      ++digits;
      if (fraction >= 0) ++fraction;
    } else if (c == '.' && fraction < 0) {
      fraction = 0;
    } else {
      break;
    }
    if (digits > 14) return std::llround(rt::dbf::ParseDbfNumber(text) * scale);
  }
  if (i < n && text[i] != ' ') return std::llround(rt::dbf::ParseDbfNumber(text) * scale);
  for (int f = std::max(fraction, 0); f < decimals; ++f) mantissa *= 10;
  if (fraction > decimals) return std::llround(rt::dbf::ParseDbfNumber(text) * scale);
  return negative ? -mantissa : mantissa;
}

// The texts of ids in order, and each id's rank among them.
void RankTexts(const FieldTextIds& ids, std::vector<std::string>* sorted, std::vector<uint32_t>* rank) {
  std::vector<std::string> texts(ids.size());
  for (uint32_t i = 0; i < texts.size(); ++i) texts[i] = ids.text(i);
  std::vector<uint32_t> byText(texts.size());
  for (uint32_t i = 0; i < byText.size(); ++i) byText[i] = i;
  std::sort(byText.begin(), byText.end(), [&](uint32_t a, uint32_t b) { return texts[a] < texts[b]; });
  rank->assign(byText.size(), 0);
  sorted->resize(byText.size());
  for (uint32_t r = 0; r < byText.size(); ++r) {
    (*rank)[byText[r]] = r;
    (*sorted)[r] = std::move(texts[byText[r]]);
  }
}

// Line memory of sums given up, used again by the next build: fresh memory
// costs a page fault per page, more than the read of the ledger itself.
LedgerLines gSpareLines;

// One sequential read of the ledger file in large blocks, beside the table's
// own handle, whose position is left alone.
std::unique_ptr<LedgerSums> BuildLedgerSums(const Table& acm, const FileIdentity& identity, LedgerLines recycled) {
  const AcmFields& f = AcmOf(acm);
  if (f.contdb <= 0 || f.contcr <= 0 || f.luna <= 0 || f.val <= 0) return nullptr;
  const int decimals = acm.field(f.val).dec;
  if (decimals > 6) return nullptr;
  const rt::dbf::FieldInfo& db = acm.field(f.contdb);
  const rt::dbf::FieldInfo& cr = acm.field(f.contcr);
  const rt::dbf::FieldInfo& luna = acm.field(f.luna);
  const rt::dbf::FieldInfo& val = acm.field(f.val);
  auto sums = std::make_unique<LedgerSums>();
  sums->identity = identity;
  sums->scale = std::pow(10.0, decimals);
  // Both fields hold codes of the same chart: one numbering serves both when
  // they are as wide (half the table to keep in the cache).
  FieldTextIds debitIds(static_cast<std::size_t>(db.len)), creditOwnIds(static_cast<std::size_t>(cr.len));
  FieldTextIds& creditIds = db.len == cr.len ? debitIds : creditOwnIds;
  LedgerLines lines = gSpareLines.capacity() >= identity.count ? std::move(gSpareLines) : LedgerLines(identity.count);
  lines.resize(0);
  bool tooManyCredits = false;
  const bool read = ReadRecords(acm, identity.count, [&](const char* rec) {
    auto field = [rec](const rt::dbf::FieldInfo& fi) {
      return std::string_view(rec + fi.byteOffset, static_cast<std::size_t>(fi.len));
    };
    const int month = MonthOf(field(luna));
    if (month < 1 || month > 12) return true;
    LedgerLine line{};
    line.amount = ScaledAmount(field(val), decimals, sums->scale);
    line.debit = debitIds.idOf(rec + db.byteOffset);
    const uint32_t credit = creditIds.idOf(rec + cr.byteOffset);
    if (credit >= kMaxLedgerCredits) return !(tooManyCredits = true);
    line.creditMonth = credit << 5 | static_cast<uint32_t>(month) << 1 | (rec[0] == '*' ? 1u : 0u);
    lines.push_back(line);
    return true;
  });
  if (!read || tooManyCredits) return nullptr;
  // Accounts in text order: the accounts a prefix takes are then one run of
  // ranks, for the debit side (lines grouped by it, counting sort) and the
  // credit side alike.
  std::vector<uint32_t> debitRank, creditRank;
  RankTexts(debitIds, &sums->debits, &debitRank);
  if (&creditIds == &debitIds) {
    sums->credits = sums->debits;
    creditRank = debitRank;
  } else {
    RankTexts(creditIds, &sums->credits, &creditRank);
  }
  sums->firstLine.assign(sums->debits.size() + 1, 0);
  for (LedgerLine& line : lines) {
    line.debit = debitRank[line.debit];
    line.creditMonth = creditRank[line.credit()] << 5 | (line.creditMonth & 31);
    ++sums->firstLine[line.debit + 1];
  }
  for (std::size_t i = 1; i < sums->firstLine.size(); ++i) sums->firstLine[i] += sums->firstLine[i - 1];
  sums->lines = recycled.capacity() >= lines.size() ? std::move(recycled) : LedgerLines(lines.size());
  sums->lines.resize(lines.size());
  // Lines of the same accounts, month and deleted mark that follow each other
  // within a debit account (a document's lines, a month's repeated postings)
  // are kept as one; the gaps they leave are closed afterwards.
  std::vector<uint32_t> next(sums->firstLine.begin(), sums->firstLine.end() - 1);
  bool merged = false;
  for (const LedgerLine& line : lines) {
    uint32_t& at = next[line.debit];
    if (at > sums->firstLine[line.debit] && sums->lines[at - 1].creditMonth == line.creditMonth) {
      sums->lines[at - 1].amount += line.amount;
      merged = true;
    } else {
      sums->lines[at++] = line;
    }
  }
  if (merged) {
    uint32_t to = 0;
    for (std::size_t d = 0; d < next.size(); ++d) {
      const uint32_t from = sums->firstLine[d];
      sums->firstLine[d] = to;
      for (uint32_t i = from; i < next[d]; ++i) sums->lines[to++] = sums->lines[i];
    }
    sums->firstLine.back() = to;
    sums->lines.resize(to);
  }
  gSpareLines = std::move(lines);
  return sums;
}

// The sums of acm as it is now on disk; null when they cannot be kept (a
// handle that may write, a filter, an unusual VAL), the walk then answers.
const LedgerSums* LedgerSumsOf(Table& acm) {
  if (!acm.readOnly() || !acm.filterText().empty()) return nullptr;
  FileIdentity identity;
  if (!SettledIdentityOf(acm, &identity)) return nullptr;
  LedgerLines recycled;
  for (auto it = gLedgers.begin(); it != gLedgers.end(); ++it) {
    if ((*it)->identity.path != identity.path) continue;
    if ((*it)->identity == identity) return it->get();
    recycled = std::move((*it)->lines);
    gLedgers.erase(it);
    break;
  }
  std::unique_ptr<LedgerSums> sums;
  try {
    sums = BuildLedgerSums(acm, identity, std::move(recycled));
  } catch (const std::bad_alloc&) {
    return nullptr;  // no room for the sums: the walk needs none
  }
  // Written to while it was read: the walk answers, and the next call reads it again.
  FileIdentity after;
  if (sums && (!IdentityOf(acm, &after) || !(after == identity))) return nullptr;
  if (!sums) return nullptr;
  if (gLedgers.size() >= kLedgersKept) gLedgers.erase(gLedgers.begin());
  gLedgers.push_back(std::move(sums));
  return gLedgers.back().get();
}

// The ranks [first, last) of the sorted texts that begin with prefix.
std::pair<uint32_t, uint32_t> PrefixRun(const std::vector<std::string>& sorted, std::string_view prefix) {
  auto first = std::lower_bound(sorted.begin(), sorted.end(), prefix,
                                [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
  auto last = std::partition_point(first, sorted.end(), [&](const std::string& s) { return StartsWith(s, prefix); });
  return {static_cast<uint32_t>(first - sorted.begin()), static_cast<uint32_t>(last - sorted.begin())};
}

double SumFromLedger(const LedgerSums& sums, std::string_view debitAccount, std::string_view creditAccount,
                     int startMonth, int endMonth, bool skipDeleted) {
  const auto [creditFirst, creditEnd] = PrefixRun(sums.credits, creditAccount);
  const auto [debitFirst, debitEnd] = PrefixRun(sums.debits, debitAccount);
  const uint32_t creditCount = creditEnd - creditFirst;
  int64_t total = 0;
  for (uint32_t i = sums.firstLine[debitFirst]; i < sums.firstLine[debitEnd]; ++i) {
    const LedgerLine& line = sums.lines[i];
    if (line.credit() - creditFirst < creditCount && line.month() >= startMonth && line.month() <= endMonth &&
        !(skipDeleted && line.deleted())) {
      total += line.amount;
    }
  }
  return Round2(static_cast<double>(total) / sums.scale);
}

}  // namespace

double RUL(std::string_view debitAccount, std::string_view creditAccount) {
  const AccountPeriod& p = gPeriod;
  if (!p.hasDates || p.singleDate) return 0;
  Table* acm = TableOf("acm");
  if (!acm) return 0;
  const int previousArea = gAreas->selected();
  const int previousOrder = acm->order();
  ScopedExact prefix(false);
  double sum = 0;
  acm->setOrder(1);
  if (X_VFCODE(debitAccount, LookupCheck::kDebitPrefix, 1, "acm")) {
    if (const LedgerSums* sums = LedgerSumsOf(*acm)) {
      sum = SumFromLedger(*sums, debitAccount, creditAccount, p.startMonth, p.endMonth, acm->settings().deleted);
    } else {
      const AcmFields& f = AcmOf(*acm);
      while (!acm->eof() && StartsWith(acm->getString(f.contdb), debitAccount)) {
        if (StartsWith(acm->getString(f.contcr), creditAccount)) {
          const int month = MonthOf(acm->getString(f.luna));
          if (month >= p.startMonth && month <= p.endMonth) sum += acm->getNumber(f.val);
        }
        acm->skip(1);
      }
      sum = Round2(sum);
    }
  }
  acm->setOrder(previousOrder);
  gAreas->select(previousArea);
  return sum;
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

namespace {

std::string OptionalText(rt::xpr::Args& args, int argNo) { return args.isNil(argNo) ? std::string() : args.text(argNo); }

template <AccountFunction F>
Value FnAccount(rt::xpr::Args& args) {
  const double v = AccountValue(F, args.text(1), OptionalText(args, 2));
  return Value::number(v, 2);
}

Value FnRul(rt::xpr::Args& args) {
  if (!args[1].isText() || !args[2].isText()) {
    SetComputationFlag(kErrRulArgument);
    AppendComputationError(kErrRulArgument, "");
    return Value::number(0);
  }
  return Value::number(RUL(args[1].str(), args[2].str()), 2);
}

std::int32_t DateOrEmpty(rt::xpr::Args& args, int argNo) { return args.isNil(argNo) ? 0 : args.date(argNo); }

Value FnSetPeriod(rt::xpr::Args& args) {
  X_SETPERIOD(DateOrEmpty(args, 1), DateOrEmpty(args, 2));
  return Value();
}

Value FnPosCont(rt::xpr::Args& args) { return Value::logical(POS_CONT(args.text(1), OptionalText(args, 2))); }

// The stored form passes the check as a block run on the found record with
// the key; the C++ callers use LookupCheck.
Value FnVfcode(rt::xpr::Args& args) {
  const std::string key = args.text(1);
  const int orderNo = rt::xpr::toInt(args.numberOr(3, 1));
  const std::string alias = args.text(4);
  LookupCheck check = LookupCheck::kWholeKey;
  const std::string lower = [&] {
    std::string s = alias;
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }();
  if (lower == "acm") check = orderNo == 2 ? LookupCheck::kCreditPrefix : LookupCheck::kDebitPrefix;
  const bool found = X_VFCODE(key, check, orderNo, alias);
  if (found && args[2].isBlock()) {
    const Value blockArgs[] = {Value::text(key)};
    Value ok = rt::xpr::evalBlock(args[2], blockArgs);
    if (ok.isLogical() && !ok.logical()) IndexDamaged(alias);
  }
  return Value::logical(found);
}

constexpr rt::xpr::FunctionEntry kAccountFunctions[] = {
    {"SID", FnAccount<AccountFunction::kSid>}, {"SIC", FnAccount<AccountFunction::kSic>},
    {"SIA", FnAccount<AccountFunction::kSia>}, {"SIP", FnAccount<AccountFunction::kSip>},
    {"RPD", FnAccount<AccountFunction::kRpd>}, {"RPC", FnAccount<AccountFunction::kRpc>},
    {"SPD", FnAccount<AccountFunction::kSpd>}, {"SPA", FnAccount<AccountFunction::kSpa>},
    {"SPC", FnAccount<AccountFunction::kSpc>}, {"SPP", FnAccount<AccountFunction::kSpp>},
    {"RDB", FnAccount<AccountFunction::kRdb>}, {"RCR", FnAccount<AccountFunction::kRcr>},
    {"RFD", FnAccount<AccountFunction::kRfd>}, {"RFC", FnAccount<AccountFunction::kRfc>},
    {"SFD", FnAccount<AccountFunction::kSfd>}, {"SFA", FnAccount<AccountFunction::kSfa>},
    {"SFC", FnAccount<AccountFunction::kSfc>}, {"SFP", FnAccount<AccountFunction::kSfp>},
    {"RUL", FnRul},
    {"X_SETPERIOD", FnSetPeriod},
    {"POS_CONT", FnPosCont},
    {"X_VFCODE", FnVfcode},
};

}  // namespace

void RegisterAccountFunctions() { rt::xpr::registerFunctions(kAccountFunctions); }

}  // namespace app
