#include "app/formula/contop.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include "runtime/dbf/codec.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/dates.hpp"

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

double NumberField(const Table& t, int fieldPos) { return fieldPos > 0 ? t.getNumber(fieldPos) : 0.0; }

// VAL() of a month text: leading blanks, then digits.
int MonthOf(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int month = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && month < 1000) month = month * 10 + (text[i++] - '0');
  return month;
}

[[noreturn]] void IndexDamaged(std::string_view alias) {
  const std::string message = "Indecsii fisierului " + std::string(alias) + " distrusi !";
  const Value args[] = {Value::number(1), Value::text(message)};
  rt::xpr::callFunctionOr("Y_END", args, Value());
  // Y_END does not come back; without it (or if it does) the run must still
  // not go on reading through a damaged index.
  throw rt::xpr::Error(rt::xpr::makeError(rt::xpr::kGenCorruption, message, "X_VFCODE"));
}

// The trial-balance record cbal is on.
double Turnover(const Table& cbal, bool debit, int fromMonth, int toMonth) {
  const CbalFields& f = CbalOf(cbal);
  double sum = 0;
  for (int m = std::max(fromMonth, 1); m <= std::min(toMonth, 12); ++m) {
    sum += NumberField(cbal, debit ? f.rdb[m] : f.rcr[m]);
  }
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
    const Value args[] = {Value::text(prefix + std::string(account))};
    rt::xpr::callFunctionOr("Y_MESERR", args, Value());
    return;
  }
  SetComputationFlag(kErrNoAccount);
  AppendComputationError(code, account);
}

std::string AccountKey(std::string_view account, std::string_view unit) {
  return unit.empty() ? Pad(account, 14) : Pad(account, 11) + Pad(unit, 3);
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

bool POS_CONT(std::string_view account, std::string_view unit) {
  const std::string key = AccountKey(account, unit);
  Table* cont = TableOf("cont");
  if (!cont || !X_VFCODE(key, LookupCheck::kWholeKey, 1, "cont")) {
    AccountError(kErrNoAccount, account);
    return false;
  }
  const ContFields& cf = ContOf(*cont);
  const bool open = cf.desch > 0 ? cont->getLogical(cf.desch) : true;
  const char function = cf.functia > 0 ? cont->getString(cf.functia)[0] : ' ';
  Table* cbal = TableOf("cbal");
  if (!open) {
    if (cbal && X_VFCODE(key, LookupCheck::kWholeKey, 1, "cbal")) {
      const CbalFields& f = CbalOf(*cbal);
      bool hasAmounts = NumberField(*cbal, f.s0db) != 0 || NumberField(*cbal, f.s0cr) != 0;
      for (int m = 1; m <= 12 && !hasAmounts; ++m) {
        hasAmounts = NumberField(*cbal, f.rdb[m]) != 0 || NumberField(*cbal, f.rcr[m]) != 0;
      }
      if (hasAmounts) AccountError(kErrClosedAccount, account);
    }
    return false;
  }
  if (function != 'A' && function != 'P' && function != 'B') {
    AccountError(kErrNoFunction, account);
    return false;
  }
  return cbal && X_VFCODE(key, LookupCheck::kWholeKey, 1, "cbal");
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
  if (!POS_CONT(account, unit)) return 0;
  const Table& cbal = *TableOf("cbal");
  const CbalFields& cf = CbalOf(cbal);
  const double s0db = NumberField(cbal, cf.s0db);
  const double s0cr = NumberField(cbal, cf.s0cr);
  const Table& cont = *TableOf("cont");
  const ContFields& kf = ContOf(cont);
  const char function = kf.functia > 0 ? cont.getString(kf.functia)[0] : ' ';
  const int s = p.startMonth;
  const int e = p.endMonth;
  // Balances at the start of the period (before month S) and at its end.
  auto startBalance = [&](bool debitSide, char fn) {
    return Balance(debitSide, fn, s0db + Turnover(cbal, true, 0, s - 1), s0cr + Turnover(cbal, false, 0, s - 1));
  };
  auto endBalance = [&](bool debitSide, char fn) {
    return Balance(debitSide, fn, s0db + Turnover(cbal, true, 0, e), s0cr + Turnover(cbal, false, 0, e));
  };
  switch (f) {
    case F::kSid: return s0db;
    case F::kSic: return s0cr;
    case F::kSia: return Balance(true, 'B', s0db, s0cr);
    case F::kSip: return Balance(false, 'B', s0db, s0cr);
    case F::kRpd: return Turnover(cbal, true, 0, s - 1);
    case F::kRpc: return Turnover(cbal, false, 0, s - 1);
    case F::kSpd: return startBalance(true, function);
    case F::kSpa: return startBalance(true, 'B');
    case F::kSpc: return startBalance(false, function);
    case F::kSpp: return startBalance(false, 'B');
    case F::kRdb: return Turnover(cbal, true, s, e);
    case F::kRcr: return Turnover(cbal, false, s, e);
    case F::kRfd: return p.singleDate ? Turnover(cbal, true, 0, s - 1) : Turnover(cbal, true, 0, e);
    case F::kRfc: return p.singleDate ? Turnover(cbal, false, 0, s - 1) : Turnover(cbal, false, 0, e);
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

// Lines of a ledger in memory mapped with its pages present from the start:
// a million lines touched one fresh page at a time cost more in page faults
// than the read of the ledger itself.
class LedgerLines {
 public:
  LedgerLines() = default;
  explicit LedgerLines(std::size_t capacity) {
    if (capacity == 0) return;
    void* p = ::mmap(nullptr, capacity * sizeof(LedgerLine), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<LedgerLine*>(p);
    capacity_ = capacity;
  }
  ~LedgerLines() {
    if (data_) ::munmap(data_, capacity_ * sizeof(LedgerLine));
  }
  LedgerLines(LedgerLines&& other) noexcept { *this = std::move(other); }
  LedgerLines& operator=(LedgerLines&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(capacity_, other.capacity_);
    std::swap(size_, other.size_);
    return *this;
  }
  void push_back(const LedgerLine& line) { data_[size_++] = line; }  // within the capacity
  void resize(std::size_t n) { size_ = n; }                          // within the capacity
  std::size_t size() const { return size_; }
  LedgerLine& operator[](std::size_t i) { return data_[i]; }
  const LedgerLine& operator[](std::size_t i) const { return data_[i]; }
  LedgerLine* begin() { return data_; }
  LedgerLine* end() { return data_ + size_; }

 private:
  LedgerLine* data_ = nullptr;
  std::size_t capacity_ = 0, size_ = 0;
};

struct LedgerIdentity {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeNs = 0;
  uint32_t count = 0;
  int32_t lastUpdate = 0;
  bool operator==(const LedgerIdentity&) const = default;
};

struct LedgerSums {
  LedgerIdentity identity;
  std::vector<std::string> debits;   // sorted, as the fields read (padded)
  std::vector<uint32_t> firstLine;   // lines of debits[i]: firstLine[i] .. firstLine[i + 1]
  std::vector<std::string> credits;  // in order of first sight
  LedgerLines lines;                 // grouped by debit rank
  double scale = 1;
};

constexpr std::size_t kLedgersKept = 4;  // the periods of a situation's columns
std::vector<std::unique_ptr<LedgerSums>> gLedgers;

bool IdentityOf(Table& acm, LedgerIdentity* out) {
  struct stat st {};
  if (::stat(acm.path().c_str(), &st) != 0) return false;
  out->path = acm.path();
  out->dev = st.st_dev;
  out->ino = st.st_ino;
  out->size = st.st_size;
  out->mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out->count = acm.recCount();
  out->lastUpdate = acm.lastUpdate();
  return true;
}

// Numbers the distinct texts of a field as they are met; the texts are kept
// where the views stay valid.
class TextIds {
 public:
  uint32_t idOf(std::string_view text, bool* isNew) {
    auto it = ids_.find(text);
    *isNew = it == ids_.end();
    if (!*isNew) return it->second;
    texts_.emplace_back(text);
    const uint32_t id = static_cast<uint32_t>(ids_.size());
    ids_.emplace(std::string_view(texts_.back()), id);
    return id;
  }
  std::deque<std::string>& texts() { return texts_; }

 private:
  std::deque<std::string> texts_;
  std::unordered_map<std::string_view, uint32_t> ids_;
};

// One sequential read of the ledger file in large blocks, beside the table's
// own handle, whose position is left alone.
std::unique_ptr<LedgerSums> BuildLedgerSums(const Table& acm, const LedgerIdentity& identity) {
  const AcmFields& f = AcmOf(acm);
  if (f.contdb <= 0 || f.contcr <= 0 || f.luna <= 0 || f.val <= 0) return nullptr;
  const int decimals = acm.field(f.val).dec;
  if (decimals > 6) return nullptr;
  const rt::dbf::FieldInfo& db = acm.field(f.contdb);
  const rt::dbf::FieldInfo& cr = acm.field(f.contcr);
  const rt::dbf::FieldInfo& luna = acm.field(f.luna);
  const rt::dbf::FieldInfo& val = acm.field(f.val);
  const std::size_t recordLen = static_cast<std::size_t>(acm.recordLen());
  if (recordLen == 0) return nullptr;
  struct ClosedOnReturn {
    int fd;
    ~ClosedOnReturn() {
      if (fd >= 0) ::close(fd);
    }
  } file{::open(acm.path().c_str(), O_RDONLY | O_CLOEXEC)};
  const int fd = file.fd;
  if (fd < 0) return nullptr;
  auto sums = std::make_unique<LedgerSums>();
  sums->identity = identity;
  sums->scale = std::pow(10.0, decimals);
  TextIds debitIds, creditIds;
  LedgerLines lines(identity.count);
  constexpr std::size_t kBlockRecords = 8192;
  std::vector<char> block(kBlockRecords * recordLen);
  bool failed = false;
  for (uint32_t first = 0; first < identity.count && !failed;) {
    const std::size_t n = std::min<std::size_t>(kBlockRecords, identity.count - first);
    const off_t at = static_cast<off_t>(acm.headerLen()) + static_cast<off_t>(first) * static_cast<off_t>(recordLen);
    std::size_t got = 0;
    while (got < n * recordLen) {
      const ssize_t r = ::pread(fd, block.data() + got, n * recordLen - got, at + static_cast<off_t>(got));
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    if (got < n * recordLen) {
      failed = true;
      break;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const char* rec = block.data() + i * recordLen;
      auto field = [rec](const rt::dbf::FieldInfo& fi) {
        return std::string_view(rec + fi.byteOffset, static_cast<std::size_t>(fi.len));
      };
      const int month = MonthOf(field(luna));
      if (month < 1 || month > 12) continue;
      LedgerLine line{};
      line.amount = std::llround(rt::dbf::ParseDbfNumber(field(val)) * sums->scale);
      bool isNew = false;
      line.debit = debitIds.idOf(field(db), &isNew);
      const uint32_t credit = creditIds.idOf(field(cr), &isNew);
      if (credit >= kMaxLedgerCredits) {
        failed = true;
        break;
      }
      line.creditMonth = credit << 5 | static_cast<uint32_t>(month) << 1 | (rec[0] == '*' ? 1u : 0u);
      lines.push_back(line);
    }
    first += static_cast<uint32_t>(n);
  }
  if (failed) return nullptr;
  sums->credits.assign(creditIds.texts().begin(), creditIds.texts().end());
  // Debit accounts in text order, lines grouped by them (counting sort).
  std::deque<std::string>& debits = debitIds.texts();
  std::vector<uint32_t> byText(debits.size());
  for (uint32_t i = 0; i < byText.size(); ++i) byText[i] = i;
  std::sort(byText.begin(), byText.end(), [&](uint32_t a, uint32_t b) { return debits[a] < debits[b]; });
  std::vector<uint32_t> rank(byText.size());
  sums->debits.resize(byText.size());
  for (uint32_t r = 0; r < byText.size(); ++r) {
    rank[byText[r]] = r;
    sums->debits[r] = debits[byText[r]];
  }
  sums->firstLine.assign(sums->debits.size() + 1, 0);
  for (LedgerLine& line : lines) {
    line.debit = rank[line.debit];
    ++sums->firstLine[line.debit + 1];
  }
  for (std::size_t i = 1; i < sums->firstLine.size(); ++i) sums->firstLine[i] += sums->firstLine[i - 1];
  sums->lines = LedgerLines(lines.size());
  sums->lines.resize(lines.size());
  std::vector<uint32_t> next(sums->firstLine.begin(), sums->firstLine.end() - 1);
  for (const LedgerLine& line : lines) sums->lines[next[line.debit]++] = line;
  return sums;
}

// The sums of acm as it is now on disk; null when they cannot be kept (a
// handle that may write, a filter, an unusual VAL), the walk then answers.
const LedgerSums* LedgerSumsOf(Table& acm) {
  if (!acm.readOnly() || !acm.filterText().empty()) return nullptr;
  LedgerIdentity identity;
  if (!IdentityOf(acm, &identity)) return nullptr;
  // A file written within the last second may be written again within the
  // same tick of the file system's clock, unseen by its modification time:
  // such a ledger is walked until it has settled.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec - identity.mtimeNs < 1000000000) return nullptr;
  for (auto it = gLedgers.begin(); it != gLedgers.end(); ++it) {
    if ((*it)->identity.path != identity.path) continue;
    if ((*it)->identity == identity) return it->get();
    gLedgers.erase(it);
    break;
  }
  std::unique_ptr<LedgerSums> sums;
  try {
    sums = BuildLedgerSums(acm, identity);
  } catch (const std::bad_alloc&) {
    return nullptr;  // no room for the sums: the walk needs none
  }
  // Written to while it was read: the walk answers, and the next call reads it again.
  LedgerIdentity after;
  if (sums && (!IdentityOf(acm, &after) || !(after == identity))) return nullptr;
  if (!sums) return nullptr;
  if (gLedgers.size() >= kLedgersKept) gLedgers.erase(gLedgers.begin());
  gLedgers.push_back(std::move(sums));
  return gLedgers.back().get();
}

double SumFromLedger(const LedgerSums& sums, std::string_view debitAccount, std::string_view creditAccount,
                     int startMonth, int endMonth, bool skipDeleted) {
  std::vector<char> creditTaken(sums.credits.size());
  for (std::size_t i = 0; i < sums.credits.size(); ++i) creditTaken[i] = StartsWith(sums.credits[i], creditAccount);
  auto d = std::lower_bound(sums.debits.begin(), sums.debits.end(), debitAccount,
                            [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
  int64_t total = 0;
  for (; d != sums.debits.end() && StartsWith(*d, debitAccount); ++d) {
    const std::size_t rank = static_cast<std::size_t>(d - sums.debits.begin());
    for (uint32_t i = sums.firstLine[rank]; i < sums.firstLine[rank + 1]; ++i) {
      const LedgerLine& line = sums.lines[i];
      if (creditTaken[line.credit()] && line.month() >= startMonth && line.month() <= endMonth &&
          !(skipDeleted && line.deleted())) {
        total += line.amount;
      }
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
  const int orderNo = static_cast<int>(args.numberOr(3, 1));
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
