// The ledger turnover RUL between a debit and a credit account, answered
// from sums of the ledger kept in memory, or by a walk of the ledger.

#include "app/formula/contop_int.hpp"
#include "app/formula/prefaulted.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <time.h>

#include "runtime/dbf/codec.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/settings.hpp"

namespace app {

using rt::dbf::Table;
using rt::xpr::Value;
using namespace contop_parts;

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

// Lines of a ledger in memory whose pages are present from the start.
class LedgerLines {
 public:
  LedgerLines() = default;
  explicit LedgerLines(std::size_t capacity) : memory_(capacity * sizeof(LedgerLine)) {
    data_ = static_cast<LedgerLine*>(memory_.data());
    capacity_ = data_ ? capacity : 0;
  }
  LedgerLines(LedgerLines&& other) noexcept { *this = std::move(other); }
  LedgerLines& operator=(LedgerLines&& other) noexcept {
    std::swap(memory_, other.memory_);
    std::swap(data_, other.data_);
    std::swap(capacity_, other.capacity_);
    std::swap(size_, other.size_);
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
  PrefaultedMemory memory_;
  LedgerLine* data_ = nullptr;
  std::size_t capacity_ = 0, size_ = 0;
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

}  // namespace app
