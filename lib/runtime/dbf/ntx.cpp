#include "runtime/dbf/ntx.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

#include "runtime/dbf/codec.hpp"
#include "runtime/dbf/format.hpp"
#include "runtime/dbf/table.hpp"

namespace rt::dbf {

namespace f = format;

namespace {

// Deeper than this a tree of 1024-byte pages cannot be: a loop of pages.
constexpr size_t kMaxDepth = 40;
// Writers hold the update lock for microseconds; a wait longer than this
// means a station that stopped or a long rebuild: the caller decides then.
constexpr int64_t kLockWaitNs = 1'000'000'000;
// Memory the decoded pages of all the indexes of the process may take, by
// default: a station with the demonstration's and a year's ledger indexes
// open stays within it, where a cache per index grew with every large index
// opened. Each index is held to what the others leave (and, whatever they
// hold, to a sixteenth of it: the upper levels every search passes through
// are a small part of any index); passed, it lets go of its least recently
// used leaves first, then of upper pages, down to three quarters.
// NtxIndex::SetCacheBudget or the environment's Y_INDEXCACHE (megabytes)
// changes it.
constexpr size_t kCacheBudgetDefault = 16u << 20;
// The part of it clean leaves may take in an exclusive open (trimCleanLeaves).
constexpr size_t kCleanLeafBytes = 4u << 20;

size_t BudgetFromEnvironment() {
  const char* v = std::getenv("Y_INDEXCACHE");
  if (!v || !*v) return kCacheBudgetDefault;
  char* end = nullptr;
  const unsigned long long mb = std::strtoull(v, &end, 10);
  if (*end != '\0' || mb == 0 || mb > (1u << 20)) return kCacheBudgetDefault;
  return static_cast<size_t>(mb) << 20;
}
std::atomic<size_t> g_budget{BudgetFromEnvironment()};
// The largest index file an exclusive open reads through a mapping: every
// page touched through it stays in the process's memory beside the decoded
// ones, so a file larger than their budget is read.
size_t MapLimit() { return g_budget.load(std::memory_order_relaxed); }
// A shared open trusts its cached pages only this long after it last saw an
// unchanged header: the 16-bit change counter can come back to the same
// value, but not within this time (65,536 writes, each a lock, a page and a
// header write, take far longer). NtxIndex::SetTrustWindow changes it.
constexpr int64_t kTrustNsDefault = 20'000'000;
std::atomic<int64_t> g_trustNs{kTrustNsDefault};

int64_t TrustNs() { return g_trustNs.load(std::memory_order_relaxed); }

// The benchmarks' probe (NtxIndex::SetLockProbe), and how many update locks
// the process holds, since when two.
std::atomic<NtxLockProbe*> g_probe{nullptr};
int g_locksHeld = 0;
int64_t g_bothSinceNs = 0;
NtxLockProbe* Probe() { return g_probe.load(std::memory_order_relaxed); }

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

using format::GetU16;
using format::GetU32;
using format::PutU16;
using format::PutU32;

// Page capacity as xBase computes it from the item size: half a page of
// items, twice that in all, leaving room for the offsets table.
void Capacity(int itemSize, int* maxItems, int* halfPage) {
  *halfPage = (1022 / (itemSize + 2) - 1) / 2;
  *maxItems = *halfPage * 2;
}

// The sign memcmp gives two keys of n bytes, eight bytes at a time: an
// insert compares its key on every level of its descent, where the library
// call cost more than the comparison itself.
inline int KeyBytesOrder(const char* a, const char* b, size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; n >= 8; a += 8, b += 8, n -= 8) {
      uint64_t x = 0, y = 0;
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
  }
  for (; n > 0; ++a, ++b, --n)
    if (*a != *b) return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b) ? -1 : 1;
  return 0;
}

}  // namespace

std::string NumericKey(double value, int len, int dec) {
  std::string out(static_cast<size_t>(len), '0');
  char buf[80];
  if (len <= 0 || len > 64 || !FormatDbfNumber(value, len, dec, buf)) return out;
  bool negative = false;
  for (int i = 0; i < len; ++i) {
    char c = buf[i];
    if (c == '-') {
      negative = true;
      c = '0';
    } else if (c == ' ') {
      c = '0';
    }
    out[static_cast<size_t>(i)] = c;
  }
  if (negative)
    for (char& c : out)
      if (c >= '0' && c <= '9') c = static_cast<char>(0x5C - c);
  return out;
}

bool AppendFieldNumericKey(std::string_view raw, int dec, std::string* k) {
  const size_t len = raw.size();
  if (len == 0 || len > 15) return false;
  const size_t point = dec > 0 ? len - static_cast<size_t>(dec) - 1 : len;
  size_t i = 0;
  while (i < len && raw[i] == ' ') ++i;
  bool negative = i < len && raw[i] == '-';
  if (negative) ++i;
  if (i >= len) return false;
  bool nonZero = false;
  for (size_t j = i; j < len; ++j) {
    char c = raw[j];
    if (j == point) {
      if (c != '.') return false;
    } else if (c < '0' || c > '9') {
      return false;
    } else if (c != '0') {
      nonZero = true;
    }
  }
  if (dec > 0 && i > point) return false;
  if (negative && !nonZero) return false;  // "-0": let STR decide
  size_t at = k->size();
  k->append(raw);
  for (size_t j = at; j < k->size(); ++j) {
    char& c = (*k)[j];
    if (c == ' ' || c == '-') c = '0';
    if (negative && c >= '0' && c <= '9') c = static_cast<char>(0x5C - c);
  }
  return true;
}

std::string DateKey(int32_t julianDay) {
  char b[8];
  FormatDbfDate(julianDay, b);
  return std::string(b, 8);
}

std::string DescendKey(std::string_view key) {
  std::string out(key);
  for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(256 - static_cast<unsigned char>(c)));
  return out;
}

// Pages kept for reuse at most (their vectors keep their room).
constexpr size_t kPoolPages = 256;

// The header from its start through the pending mark, read and written whole
// where the mark goes with the fields.
constexpr int kHeaderThroughMark = f::kNtxPendingOffset + 1;

void NtxIndex::SetCacheBudget(size_t bytes) {
  g_budget.store(bytes > 0 ? bytes : BudgetFromEnvironment(), std::memory_order_relaxed);
}

size_t NtxIndex::CachedBytes() { return PageArena::AllBytes(); }

// The bytes this index's pages may take: what the budget leaves beside the
// other indexes of the process, and at least a sixteenth of it.
size_t NtxIndex::cacheAllowance() const {
  const size_t budget = g_budget.load(std::memory_order_relaxed);
  const size_t mine = arena_ ? arena_->bytes() : 0;
  const size_t all = std::max(PageArena::AllBytes(), mine);
  const size_t others = all - mine;
  return std::max(budget / 16, budget > others ? budget - others : 0);
}

void NtxIndex::SetLockProbe(NtxLockProbe* probe) { g_probe.store(probe, std::memory_order_relaxed); }

void NtxIndex::probeGone(uint32_t offset, Gone why) {
  if (cache_.find(offset)) goneWhy_[offset] = why;
}

void NtxIndex::probeRead(uint32_t offset, int64_t startNs) {
  NtxLockProbe* probe = Probe();
  if (!writeLocked_) return;
  probe->readNs += NowNs() - startNs;
  auto it = goneWhy_.find(offset);
  if (it == goneWhy_.end()) {
    ++probe->readsNew;
    return;
  }
  switch (it->second) {
    case Gone::kLogged: ++probe->readsLogged; break;
    case Gone::kDropped: ++probe->readsDropped; break;
    case Gone::kEvicted: ++probe->readsEvicted; break;
  }
  goneWhy_.erase(it);
}

void NtxIndex::probeLocked(int64_t askedNs) {
  NtxLockProbe* probe = Probe();
  lockedAtNs_ = NowNs();
  probe->waitNs += lockedAtNs_ - askedNs;
  if (++g_locksHeld == 2) g_bothSinceNs = lockedAtNs_;
}

void NtxIndex::probeUnlocked() {
  NtxLockProbe* probe = Probe();
  if (!probe || lockedAtNs_ == 0) return;
  const int64_t now = NowNs();
  ++probe->updates;
  probe->heldNs += now - lockedAtNs_;
  if (g_locksHeld-- == 2) probe->bothNs += now - g_bothSinceNs;
  lockedAtNs_ = 0;
}

void NtxIndex::SetTrustWindow(int64_t ns) { g_trustNs.store(ns > 0 ? ns : kTrustNsDefault, std::memory_order_relaxed); }

NtxIndex::~NtxIndex() { (void)close(); }

Status NtxIndex::close() {
  if (closed_) return Status::Ok();
  closed_ = true;
  Status st;
  if (file_.isOpen() && file_.writable() && updateDepth_ == 0) {
    if (!spare_.empty() && beginUpdate().ok()) (void)endUpdate(releaseSpare());
    // An exclusive open keeps its changed pages and the header's last
    // changes in memory until here. The pages go first: a failure among
    // them leaves the pending mark set, so the index is rebuilt.
    st = writeDirty();
    if (st.ok()) st = lateWrite_;
    if (!st.ok()) (void)(pendingSet_ || interrupted_ ? Status::Ok() : writePendingMark(true));
    else if (pendingSet_) st = headerDirty_ ? writeHeader(kMarkClear) : writePendingMark(false);
    else if (headerDirty_) st = writeHeaderFields();
  }
  if (writeLocked_ || readHeld_) file_.unlock(f::kLockBase, 1);
  writeLocked_ = readHeld_ = false;
  return st;
}

Status NtxIndex::buildKey(const Table& table, std::string* key) const {
  Status st = keySpec_.build(table, key);
  if (st.ok() && key->size() != static_cast<size_t>(keySize_)) key->resize(static_cast<size_t>(keySize_), ' ');
  return st;
}

Status NtxIndex::accepts(const Table& table, bool* yes) const {
  *yes = true;
  if (forText_.empty()) return Status::Ok();
  std::string v;
  Status st = forSpec_.build(table, &v);
  if (st.ok()) *yes = !v.empty() && v[0] == 'T';
  return st;
}

int NtxIndex::compareKey(std::string_view a, std::string_view b) const {
  size_t n = std::min(a.size(), b.size());
  int c = std::memcmp(a.data(), b.data(), n);
  c = c < 0 ? -1 : c > 0 ? 1 : 0;
  return descend_ ? -c : c;
}

Status NtxIndex::damaged(const std::string& why) const {
  return Status::Make(StatusCode::kDamagedIndex, path(),
                      "Index deteriorat " + path() + ": " + why + ". Refaceti indexul (reindexare).");
}

// ---------------------------------------------------------------- header and pages

Status NtxIndex::readHeader() {
  uint8_t* h = header_;
  size_t got = 0;
  Status st = file_.readAt(0, h, f::kNtxPageSize, &got);
  if (!st.ok()) {
    if (st.code == StatusCode::kCorrupt) st.code = StatusCode::kDamagedIndex;
    return st;
  }
  if (got < static_cast<size_t>(f::kNtxPageSize)) return damaged("fisier trunchiat");
  uint16_t sig = GetU16(h + f::kNtxSignatureOffset);
  if (sig != f::kNtxSignature && sig != f::kNtxSignatureFor) return damaged("semnatura");
  version_ = GetU16(h + f::kNtxVersionOffset);
  rootOffset_ = GetU32(h + f::kNtxRootOffset);
  freeOffset_ = GetU32(h + f::kNtxFreeOffset);
  itemSize_ = GetU16(h + f::kNtxItemSizeOffset);
  keySize_ = GetU16(h + f::kNtxKeySizeOffset);
  keyDec_ = GetU16(h + f::kNtxKeyDecOffset);
  maxItems_ = GetU16(h + f::kNtxMaxItemsOffset);
  halfPage_ = GetU16(h + f::kNtxHalfPageOffset);
  if (keySize_ < 1 || keySize_ > f::kNtxMaxKeySize || itemSize_ != keySize_ + f::kNtxItemHeader)
    return damaged("lungimea cheii");
  // The offsets table and every item slot we write must fit in the page.
  if (maxItems_ < 2 || 2 + 2 * (maxItems_ + 1) + (maxItems_ + 1) * itemSize_ > f::kNtxPageSize)
    return damaged("numarul de chei pe pagina");
  if (halfPage_ < 1 || halfPage_ > maxItems_ / 2) halfPage_ = maxItems_ / 2;
  int64_t size = 0;
  st = file_.size(&size);
  if (!st.ok()) return st;
  if (rootOffset_ == 0 || rootOffset_ % f::kNtxPageSize != 0) return damaged("radacina");
  if (int64_t(rootOffset_) + f::kNtxPageSize > size) return damaged("radacina dincolo de sfarsitul fisierului");
  fileEnd_ = static_cast<uint32_t>((size + f::kNtxPageSize - 1) / f::kNtxPageSize * f::kNtxPageSize);
  const char* expr = reinterpret_cast<const char*>(h + f::kNtxKeyExprOffset);
  keyText_.assign(expr, strnlen(expr, f::kNtxKeyExprLen));
  forText_.clear();
  if (sig == f::kNtxSignatureFor) {
    const char* cond = reinterpret_cast<const char*>(h + f::kNtxForExprOffset);
    forText_.assign(cond, strnlen(cond, f::kNtxKeyExprLen));
    while (!forText_.empty() && forText_.back() == ' ') forText_.pop_back();
  }
  unique_ = h[f::kNtxUniqueOffset] != 0;
  descend_ = h[f::kNtxDescendOffset] != 0;
  interrupted_ = h[f::kNtxPendingOffset] != 0;
  return Status::Ok();
}

Status NtxIndex::writeHeaderFields() { return writeHeader(kFieldsOnly); }

// The fields alone (12 bytes), or the fields and the pending mark together:
// the header as far as the mark is one write, where the fields and then the
// mark would be two. The bytes between are the file's own (see refresh).
Status NtxIndex::writeHeader(int mark) {
  if (bumpPending_) {
    ++version_;
    bumpPending_ = false;
  }
  PutU16(header_ + f::kNtxVersionOffset, version_);
  PutU32(header_ + f::kNtxRootOffset, rootOffset_);
  PutU32(header_ + f::kNtxFreeOffset, freeOffset_);
  const uint8_t was = header_[f::kNtxPendingOffset];
  if (mark == kMarkSet || mark == kMarkClear) header_[f::kNtxPendingOffset] = mark == kMarkSet ? 1 : 0;
  Status st = file_.writeAt(0, header_, mark == kFieldsOnly ? 12 : kHeaderThroughMark);
  if (st.ok()) {
    headerDirty_ = false;
    freePopped_ = false;
  } else {
    header_[f::kNtxPendingOffset] = was;
  }
  return st;
}

Status NtxIndex::writePendingMark(bool set) {
  uint8_t b = set ? 1 : 0;
  Status st = file_.writeAt(f::kNtxPendingOffset, &b, 1);
  if (st.ok()) header_[f::kNtxPendingOffset] = b;
  return st;
}

namespace {

struct LogEntry {
  uint16_t version;
  uint32_t offset;
};

// Whether the change log in h (the header's tail as far as the pending
// mark) holds every page written up to the file's counter, root and free
// list: a change of another program, or of this engine cut short, leaves it
// behind.
bool LogComplete(const uint8_t* h, uint16_t version, uint32_t root, uint32_t freeHead) {
  const uint8_t* log = h + f::kNtxLogOffset;
  return h[f::kNtxPendingOffset] == 0 && GetU16(log) == version && GetU32(log + 12) == root &&
         GetU32(log + 16) == freeHead && GetU16(log + 4) <= f::kNtxLogCapacity;
}

// A check sum over the log (the two bytes at its offset 6, left zero by
// writers that did not keep one): a look at the log without the lock may
// meet a header write half done, and must know it.
uint16_t LogSum(const uint8_t* h) {
  const uint8_t* log = h + f::kNtxLogOffset;
  const int n = std::min<int>(GetU16(log + 4), f::kNtxLogCapacity);
  uint32_t a = 1, b = 0;
  auto add = [&](const uint8_t* p, size_t len) {
    for (size_t i = 0; i < len; ++i) {
      a = (a + p[i]) % 255;
      b = (b + a) % 255;
    }
  };
  add(log, 6);
  add(log + 8, static_cast<size_t>(f::kNtxLogEntriesOffset - f::kNtxLogOffset - 8 + n * f::kNtxLogEntrySize));
  return static_cast<uint16_t>(((b + 1) << 8) | a);  // never 0
}

}  // namespace

// Called at the end of a shared change that moved the counter, under the
// lock: the log found then, when complete, goes on with this change's pages
// (the oldest changes leave when they no longer fit); otherwise it starts
// again from this change.
void NtxIndex::fillLog() {
  uint8_t* log = header_ + f::kNtxLogOffset;
  std::sort(written_.begin(), written_.end());
  written_.erase(std::unique(written_.begin(), written_.end()), written_.end());
  LogEntry entries[f::kNtxLogCapacity];
  int n = 0;
  uint16_t from = static_cast<uint16_t>(version_ - 1);
  if (written_.size() > static_cast<size_t>(f::kNtxLogCapacity)) {
    from = version_;  // too many to name: a station further behind drops every page
  } else {
    if (logIntact_) {
      from = GetU16(log + 2);
      const int had = GetU16(log + 4);
      // A page this change wrote again needs no older entry: a station that
      // drops the pages written after its counter drops it by this one.
      // Changes write the same pages again and again (a page freed by one
      // is taken from the free list by the next), so the log then covers
      // several times as many changes.
      for (int i = 0; i < had; ++i) {
        const uint8_t* e = header_ + f::kNtxLogEntriesOffset + i * f::kNtxLogEntrySize;
        const uint32_t offset = GetU32(e + 2);
        if (!std::binary_search(written_.begin(), written_.end(), offset)) entries[n++] = {GetU16(e), offset};
      }
    }
    // Room for this change: the oldest changes leave whole, and the log then
    // covers only the changes after them.
    int drop = 0;
    while (n - drop + static_cast<int>(written_.size()) > f::kNtxLogCapacity) {
      from = entries[drop].version;
      while (drop < n && entries[drop].version == from) ++drop;
    }
    std::copy(entries + drop, entries + n, entries);
    n -= drop;
    for (uint32_t offset : written_) entries[n++] = {version_, offset};
  }
  std::memset(log, 0, static_cast<size_t>(f::kNtxPendingOffset - f::kNtxLogOffset));
  PutU16(log, version_);
  PutU16(log + 2, from);
  PutU16(log + 4, static_cast<uint16_t>(n));
  PutU32(log + 8, fileEnd_);
  PutU32(log + 12, rootOffset_);
  PutU32(log + 16, freeOffset_);
  for (int i = 0; i < n; ++i) {
    uint8_t* e = header_ + f::kNtxLogEntriesOffset + i * f::kNtxLogEntrySize;
    PutU16(e, entries[i].version);
    PutU32(e + 2, entries[i].offset);
  }
  PutU16(log + 6, LogSum(header_));
}

bool NtxIndex::dropLogged(const uint8_t* h, uint16_t version, int64_t now) {
  // The 16-bit counters compare safely only within the trust window.
  if (now - checkedNs_ > TrustNs() || cache_.empty() ||
      !LogComplete(h, version, GetU32(h + f::kNtxRootOffset), GetU32(h + f::kNtxFreeOffset)))
    return false;
  const uint8_t* log = h + f::kNtxLogOffset;
  const uint16_t behind = static_cast<uint16_t>(version - version_);
  const uint16_t covered = static_cast<uint16_t>(version - GetU16(log + 2));
  if (behind == 0 || behind > covered) return false;
  dropWrittenSince(h, behind);
  fileEnd_ = GetU32(log + 8);
  return true;
}

// Drops the cached pages that the log in h names as written by the
// `behind` changes after ours.
void NtxIndex::dropWrittenSince(const uint8_t* h, uint16_t behind) {
  const int n = GetU16(h + f::kNtxLogOffset + 4);
  for (int i = 0; i < n; ++i) {
    const uint8_t* e = h + f::kNtxLogEntriesOffset + i * f::kNtxLogEntrySize;
    const uint16_t after = static_cast<uint16_t>(GetU16(e) - version_);
    if (after == 0 || after > behind) continue;
    if (Probe()) probeGone(GetU32(e + 2), Gone::kLogged);
    uncache(GetU32(e + 2), kPoolPages);
  }
  // The free list may have moved: only the file tells its links now.
  knownFree_.clear();
  ++generation_;
}

// Before a shared change, without the lock: the pages the descent to key
// needs (and the neighbours a full leaf passes entries to) are read now, so
// that the change reads none of them while it holds the lock and keeps other
// stations waiting. Nothing read here is trusted as it stands: aheadUnchecked_
// keeps the reads without the lock away from these pages until a look under
// the lock (refresh) has dropped every page written since the state the
// cache goes with. Every change that can have been under way during these
// reads moved the counter past that state before its first page (ours) or
// moves it with its last write (other programs, whose change leaves the log
// behind the counter, so that the look drops every page). When the log is
// whole (its sum) and names the last change, or the one under way after it,
// the cache is first brought up to that change, as a look under the lock
// would: fewer pages are dropped, and so read, under the lock.
void NtxIndex::readAhead(std::string_view key) {
  if (exclusive_ || updateDepth_ > 0 || readDepth_ > 0 || !file_.writable()) return;
  std::string k(key);
  k.resize(static_cast<size_t>(keySize_), ' ');
  const size_t ks = static_cast<size_t>(keySize_);
  // Every page at hand (cachedOnly: those cached) gives true.
  bool cachedOnly = true;
  auto load = [&](uint32_t offset, Page** p) {
    if (!cache_.find(offset)) {
      if (cachedOnly) return false;
      if (Probe()) ++Probe()->readsBefore;
    }
    return loadPage(offset, p).ok();
  };
  auto walk = [&]() -> bool {
    // The descent, as insert makes it, then what insertAt needs besides: a
    // full page passes entries to a neighbour with room (balance), in its
    // order, and when neither has room it splits, which adds an entry to the
    // page above.
    std::vector<std::pair<Page*, size_t>> path;
    bool atRightEdge = true;
    uint32_t pageOffset = rootOffset_;
    for (size_t depth = 0; depth <= kMaxDepth; ++depth) {
      Page* p = nullptr;
      if (!load(pageOffset, &p)) return false;
      int lo = 0, hi = p->n;
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        if ((descend_ ? -1 : 1) * KeyBytesOrder(&p->keys[static_cast<size_t>(mid) * ks], k.data(), ks) <= 0)
          lo = mid + 1;
        else hi = mid;
      }
      if (lo != p->n) atRightEdge = false;
      path.emplace_back(p, static_cast<size_t>(lo));
      if (p->leaf()) break;
      pageOffset = p->child[static_cast<size_t>(lo)];
    }
    for (size_t level = path.size() - 1; level > 0 && !atRightEdge && path[level].first->n >= maxItems_; --level) {
      Page* parent = path[level - 1].first;
      const size_t at = path[level - 1].second;
      for (int side = -1; side <= 1; side += 2) {
        if ((side < 0 && at == 0) || (side > 0 && at >= static_cast<size_t>(parent->n))) continue;
        Page* sibling = nullptr;
        if (!load(parent->child[side < 0 ? at - 1 : at + 1], &sibling)) return false;
        if (sibling->n <= maxItems_ - std::max(2, maxItems_ / 4)) return true;
      }
    }
    return true;
  };
  // The cache has every page: nothing to read, and so no look at the header.
  if (!cache_.empty() && walk()) return;
  uint8_t h[kHeaderThroughMark];
  if (!file_.readAt(0, h, sizeof h).ok()) return;
  const uint8_t* log = h + f::kNtxLogOffset;
  const uint16_t stamp = GetU16(log);
  const uint16_t version = GetU16(h + f::kNtxVersionOffset);
  const uint32_t root = GetU32(log + 12), freeHead = GetU32(log + 16), end = GetU32(log + 8);
  // The log counts when it is whole (its sum) and the counter shows its last
  // change, or the one after it under way.
  const bool current = GetU16(log + 6) == LogSum(h) && GetU16(log + 4) <= f::kNtxLogCapacity &&
                       (version == stamp || version == static_cast<uint16_t>(stamp + 1)) && root != 0 &&
                       root % f::kNtxPageSize == 0 && end % f::kNtxPageSize == 0;
  aheadUnchecked_ = true;
  const int64_t now = NowNs();
  const uint16_t behind = static_cast<uint16_t>(stamp - version_);
  const uint16_t covered = static_cast<uint16_t>(stamp - GetU16(log + 2));
  if (current && !foreign_ && behind != 0) {
    if (now - checkedNs_ <= TrustNs() && !cache_.empty() && behind <= covered) {
      dropWrittenSince(h, behind);
    } else {
      dropCache();
    }
    taken_.clear();
    version_ = stamp;
    rootOffset_ = root;
    freeOffset_ = freeHead;
    fileEnd_ = end;
    checkedNs_ = now;
  }
  cachedOnly = false;
  (void)walk();
}

Status NtxIndex::markPending() {
  if (updateDepth_ <= 0 || pendingSet_) return Status::Ok();
  // The mark as the file has it: read under the update lock (refresh) in a
  // shared open, at open in an exclusive one; set, it is another writer's.
  if (header_[f::kNtxPendingOffset] != 0) interrupted_ = true;
  if (interrupted_) return Status::Ok();  // stays set whatever this change does
  // In a shared open the counter moves with the mark, in the same write:
  // a station that finds the mark set sees the counter moved as well. An
  // exclusive open writes its header fields only at close.
  Status st = exclusive_ ? writePendingMark(true) : writeHeader(kMarkSet);
  if (!st.ok()) return st;
  pendingSet_ = true;
  return Status::Ok();
}

void NtxIndex::keepPending() {
  if (!pendingSet_) return;
  pendingSet_ = false;
  interrupted_ = true;
}

namespace {

// Changed pages to the file in file order, neighbours in one write.
template <class PageT, class Encode, class FileT>
Status WritePages(std::vector<PageT*>* pages, int maxItems, Encode encode, FileT& file) {
  std::vector<PageT*>& dirty = *pages;
  // A page over its room is in the middle of a failed change: not a page.
  dirty.erase(std::remove_if(dirty.begin(), dirty.end(), [&](const PageT* p) { return p->n > maxItems; }),
              dirty.end());
  std::sort(dirty.begin(), dirty.end(), [](const PageT* a, const PageT* b) { return a->offset < b->offset; });
  // Neighbouring pages go out in one write.
  std::vector<uint8_t> run;
  for (size_t i = 0; i < dirty.size();) {
    size_t j = i;
    run.clear();
    do {
      run.resize(run.size() + f::kNtxPageSize);
      encode(*dirty[j], run.data() + run.size() - f::kNtxPageSize);
      ++j;
    } while (j < dirty.size() && run.size() < (256u << 10) &&
             dirty[j]->offset == dirty[j - 1]->offset + f::kNtxPageSize);
    Status st = file.writeAt(dirty[i]->offset, run.data(), run.size());
    if (!st.ok()) return st;
    for (; i < j; ++i) dirty[i]->dirty = false;
  }
  return Status::Ok();
}

}  // namespace

void NtxIndex::dropCache() {
  if (Probe()) cache_.forEach([&](uint32_t offset, const Page*) { goneWhy_[offset] = Gone::kDropped; });
  cache_.clear(&pool_, kPoolPages);
  anyDirty_ = false;
  knownFree_.clear();
  fresh_.clear();
  ++generation_;
}

// Called only between operations (no page pointer is held, no change is
// under way). The pages let go of are as on disk: what stays cached, the
// cursor and the free-list links remain as valid as before.
void NtxIndex::trimCache() {
  const size_t pageBytes = sizeof(Page) + 96 + static_cast<size_t>(maxItems_ + 2) * (static_cast<size_t>(keySize_) + 8);
  if (!fresh_.empty()) return;
  // (The pages let go of are decoded into again: the memory they took is
  // what the cache held at most.)
  const size_t allowance = cacheAllowance();
  const size_t most = std::max<size_t>(64, allowance / pageBytes);
  if (arena_) arena_->limit(std::max(allowance, most * pageBytes));
  if (cache_.size() <= most) {
    if (exclusive_ && cache_.size() > cleanCheckAt_)
      trimCleanLeaves(std::max<size_t>(64, std::min(kCleanLeafBytes, allowance / 2) / pageBytes));
    return;
  }
  cleanCheckAt_ = 0;
  const size_t keep = most / 4 * 3;
  std::vector<std::pair<uint64_t, uint32_t>> leaves, upper;
  leaves.reserve(cache_.size());
  cache_.forEach([&](uint32_t offset, const Page* page) {
    (page->leaf() ? leaves : upper).emplace_back(page->used, offset);
  });
  size_t drop = cache_.size() - keep;
  std::vector<uint32_t> gone;
  gone.reserve(drop);
  for (auto* level : {&leaves, &upper}) {
    size_t n = std::min(drop, level->size());
    if (n == 0) continue;
    std::nth_element(level->begin(), level->begin() + static_cast<long>(n - 1), level->end());
    for (size_t i = 0; i < n; ++i) gone.push_back((*level)[i].second);
    drop -= n;
  }
  // Changed pages reach the file before they leave; when that fails the
  // cache keeps them (and grows) and the next change reports it.
  if (anyDirty_) {
    std::vector<Page*> dirty;
    for (uint32_t offset : gone)
      if (Page* page = cache_.find(offset); page && page->dirty) dirty.push_back(page);
    Status st = WritePages(&dirty, maxItems_, [&](const Page& p, uint8_t* raw) { encodePage(p, raw); }, file_);
    if (!st.ok()) {
      if (lateWrite_.ok()) lateWrite_ = st;
      return;
    }
  }
  // The pages let go of are kept for the next loads to decode into: a walk
  // of a tree larger than the cache replaces pages at the rate it reads
  // them, and allocating each one anew cost more than decoding it.
  const size_t poolMost = std::max(kPoolPages, gone.size());
  for (uint32_t offset : gone) {
    if (Probe()) probeGone(offset, Gone::kEvicted);
    uncache(offset, poolMost);
  }
}

// The page at offset leaves the cache; its room is kept for the next load
// while the pool has fewer than poolMost pages.
void NtxIndex::uncache(uint32_t offset, size_t poolMost) {
  std::unique_ptr<Page> page = cache_.take(offset);
  if (page && pool_.size() < poolMost) pool_.push_back(std::move(page));
}

// An exclusive open reads pages through the mapping of its file: a clean
// leaf let go of decodes again with no read, while keeping every leaf met
// takes fresh memory, dearer on a VM than decoding (a random seek over a
// large index meets a new leaf at nearly every step). Past most of them the
// clean leaves least recently used leave; changed pages and the upper
// levels stay. Looked at again only after a quarter of that many new pages,
// so that a cache full of changed pages is not scanned on every step.
void NtxIndex::trimCleanLeaves(size_t most) {
  std::vector<std::pair<uint64_t, uint32_t>> clean;
  clean.reserve(cache_.size());
  cache_.forEach([&](uint32_t offset, const Page* page) {
    if (page->leaf() && !page->dirty && !page->fresh) clean.emplace_back(page->used, offset);
  });
  const size_t keep = most / 4 * 3;
  if (clean.size() > keep) {
    const size_t n = clean.size() - keep;
    std::nth_element(clean.begin(), clean.begin() + static_cast<long>(n - 1), clean.end());
    const size_t poolMost = std::max(kPoolPages, n);
    for (size_t i = 0; i < n; ++i) {
      if (Probe()) probeGone(clean[i].second, Gone::kEvicted);
      uncache(clean[i].second, poolMost);
    }
  }
  cleanCheckAt_ = cache_.size() + most / 4;
}

// Whether the file's stamp is as when the header was last compared (always
// so while that header was this engine's: its counter tells every change).
bool NtxIndex::stampUnmoved() const {
  if (!foreign_) return true;
  MappedFile::Stamp now;
  return file_.stamp(&now).ok() && now == stamp_;
}

Status NtxIndex::refresh() {
  if (exclusive_) return Status::Ok();
  aheadUnchecked_ = false;
  // The header as far as the pending mark: the fields to compare, and the
  // mark a change about to start must know (read in the same call).
  uint8_t h[kHeaderThroughMark];
  Status st = file_.readAt(0, h, sizeof h);
  if (!st.ok()) return st;
  std::memcpy(header_ + 12, h + 12, sizeof h - 12);
  uint16_t version = GetU16(h + f::kNtxVersionOffset);
  uint32_t root = GetU32(h + f::kNtxRootOffset);
  uint32_t freeHead = GetU32(h + f::kNtxFreeOffset);
  int64_t now = NowNs();
  // Another program's header tells its states apart by the counter alone,
  // which its rebuild starts again: the file's stamp is compared as well.
  const bool foreign = !LogComplete(h, version, root, freeHead);
  MappedFile::Stamp stamp;
  if (foreign || foreign_) {
    st = file_.stamp(&stamp);
    if (!st.ok()) return st;
  }
  const bool moved = version != version_ || root != rootOffset_ || freeHead != freeOffset_ ||
                     (foreign_ && !(stamp == stamp_));
  foreign_ = foreign;
  stamp_ = stamp;
  if (moved || now - checkedNs_ > TrustNs()) {
    // Changes of this engine's writers name the pages they wrote: when the
    // log names every page written since our pages were read, only those go
    // (and the file's end is the log's), else all of them.
    if (!moved || !dropLogged(h, version, now)) {
      dropCache();
      // Where the file ends is trusted as long as the cached pages are:
      // learnt again from the file when a page is first placed at its end.
      fileEnd_ = 0;
    }
    // The pages we took from the free list may be on it again, freed by the
    // other station's change: met there, they are no loop any more. Kept
    // when nothing moved, where meeting one still means a damaged list.
    if (moved) taken_.clear();
    version_ = version;
    rootOffset_ = root;
    freeOffset_ = freeHead;
    if (rootOffset_ == 0 || rootOffset_ % f::kNtxPageSize != 0) return damaged("radacina");
  }
  checkedNs_ = now;
  return Status::Ok();
}

// A page with room for one entry over the maximum (an insert before its
// split), so that changing it never allocates.
std::unique_ptr<NtxIndex::Page> NtxIndex::newPage() {
  if (!pool_.empty()) {
    std::unique_ptr<Page> page = std::move(pool_.back());
    pool_.pop_back();
    page->offset = 0;
    page->n = 0;
    page->fresh = false;
    page->used = 0;
    page->dirty = false;
    page->keys.clear();
    page->rec.clear();
    page->child.clear();
    return page;
  }
  if (!arena_) arena_ = std::make_unique<PageArena>();
  std::unique_ptr<Page> page(new (arena_->take(sizeof(Page))) Page(arena_.get()));
  const size_t most = static_cast<size_t>(maxItems_) + 1;
  page->keys.reserve(most * static_cast<size_t>(keySize_));
  page->rec.reserve(most);
  page->child.reserve(most + 1);
  return page;
}

Status NtxIndex::loadPage(uint32_t pageOffset, Page** out) {
  if (Page* hit = cache_.find(pageOffset)) {
    hit->used = ++useTick_;
    *out = hit;
    return Status::Ok();
  }
  auto bad = [&](const std::string& why) { return damaged("pagina " + std::to_string(pageOffset) + " " + why); };
  auto mustLock = [&] {
    // This read takes the lock and looks again.
    missed_ = true;
    return Status::Make(StatusCode::kLockBusy, path(), "Indexul " + path() + " trebuie citit sub blocare");
  };
  // A read without the lock is answered by the cached pages alone. A page
  // read from the file now may belong to a change under way: other xBase
  // programs write their pages in place and move the counter only after
  // the last one, so no look at the header, before or after, can tell a
  // page of theirs from a settled one. Under the lock no writer is between
  // its first page and its header.
  if (lockless_) return mustLock();
  if (pageOffset == 0 || pageOffset % f::kNtxPageSize != 0) return bad("adresa gresita");
  uint8_t scratch[f::kNtxPageSize];
  const uint8_t* raw = scratch;
  size_t got = 0;
  const int64_t readStartNs = Probe() ? NowNs() : 0;
  Status st = file_.readPage(pageOffset, scratch, &raw, &got);
  if (Probe()) probeRead(pageOffset, readStartNs);
  if (!st.ok()) return st;
  if (got < sizeof scratch) return bad("dincolo de sfarsitul fisierului");
  auto page = newPage();
  page->offset = pageOffset;
  int n = GetU16(raw);
  if (n > maxItems_) return bad("prea multe chei");
  page->n = n;
  page->child.resize(static_cast<size_t>(n) + 1);
  page->rec.resize(static_cast<size_t>(n));
  page->keys.resize(static_cast<size_t>(n) * static_cast<size_t>(keySize_));
  for (int i = 0; i <= n; ++i) {
    int off = GetU16(raw + 2 + 2 * i);
    if (off < 2 || off + (i < n ? itemSize_ : 4) > f::kNtxPageSize) return bad("deplasament gresit");
    uint32_t child = GetU32(raw + off);
    if (child % f::kNtxPageSize != 0) return bad("legatura gresita");
    page->child[static_cast<size_t>(i)] = child;
    if (i < n) {
      page->rec[static_cast<size_t>(i)] = GetU32(raw + off + 4);
      std::memcpy(&page->keys[static_cast<size_t>(i) * static_cast<size_t>(keySize_)], raw + off + 8,
                  static_cast<size_t>(keySize_));
    }
  }
  bool leaf = page->child[0] == 0;
  for (uint32_t c : page->child)
    if ((c == 0) != leaf) return bad("pagina amestecata");
  page->used = ++useTick_;
  Page* p = page.get();
  cache_.put(pageOffset, std::move(page));
  *out = p;
  return Status::Ok();
}

// The change counter moves before the first page of a change does (see
// beginUpdate); every page write of a change goes through here first.
Status NtxIndex::counterBeforePages() { return bumpPending_ ? writeHeaderFields() : Status::Ok(); }

// An exclusive open keeps its changed pages in the cache and writes them
// when the cache lets go of them or the index closes: nobody else reads the
// file meanwhile, the header naming the new tree is written only at close
// anyway, and the pending mark stays set on disk until then, so a crash
// leaves an index the next open knows to rebuild. A page changed by every
// append in a row is then written once instead of once per append.
Status NtxIndex::savePage(Page* page) {
  if (exclusive_) {
    page->dirty = true;
    anyDirty_ = true;
    return Status::Ok();
  }
  Status st = counterBeforePages();
  // Pages taken from the free list leave it in the header before the first
  // page is written, so that a crash never leaves a tree page on the list.
  // With the change's pending mark on disk the list's new head may wait for
  // the header write that ends the change: a crash before it leaves the
  // mark, so the index is offered for rebuilding, and until then allocOffset
  // cuts a list whose head holds keys rather than hand a tree page out
  // twice. A page without keys (a removal that emptied a leaf) would pass
  // for a free one: it is written only after the header.
  if (st.ok() && freePopped_ && (header_[f::kNtxPendingOffset] == 0 || page->n == 0)) st = writeHeaderFields();
  if (!st.ok()) return st;
  uint8_t raw[f::kNtxPageSize];
  encodePage(*page, raw);
  return writePageNow(page->offset, raw);
}

// Every page a shared change writes goes through here, so that the change
// log names it: a page written past it would stay stale in the caches of
// the stations that trust the log.
Status NtxIndex::writePageNow(uint32_t offset, const uint8_t* raw) {
  if (!exclusive_) written_.push_back(offset);
  return file_.writeAt(offset, raw, f::kNtxPageSize);
}

Status NtxIndex::writeDirty() {
  if (!anyDirty_) return Status::Ok();
  std::vector<Page*> dirty;
  cache_.forEach([&](uint32_t, const Page* page) {
    if (page->dirty) dirty.push_back(const_cast<Page*>(page));
  });
  Status st = WritePages(&dirty, maxItems_, [&](const Page& p, uint8_t* raw) { encodePage(p, raw); }, file_);
  if (st.ok()) anyDirty_ = false;
  return st;
}

void NtxIndex::encodePage(const Page& page, uint8_t* raw) const {
  std::memset(raw, 0, f::kNtxPageSize);
  PutU16(raw, uint16_t(page.n));
  int base = 2 + 2 * (maxItems_ + 1);
  for (int i = 0; i <= maxItems_; ++i) PutU16(raw + 2 + 2 * i, uint16_t(base + i * itemSize_));
  for (int i = 0; i <= page.n; ++i) {
    uint8_t* item = raw + base + i * itemSize_;
    PutU32(item, page.child.empty() ? 0 : page.child[static_cast<size_t>(i)]);
    if (i < page.n) {
      PutU32(item + 4, page.rec[static_cast<size_t>(i)]);
      std::memcpy(item + 8, &page.keys[static_cast<size_t>(i) * static_cast<size_t>(keySize_)],
                  static_cast<size_t>(keySize_));
    }
  }
}

// A free page as the format keeps it: no keys, the offsets table in slot
// order, and the next free page in the child pointer of the first item.
void NtxIndex::encodeFreePage(uint8_t* raw, uint32_t next) const {
  std::memset(raw, 0, f::kNtxPageSize);
  const int base = 2 + 2 * (maxItems_ + 1);
  for (int i = 0; i <= maxItems_; ++i) PutU16(raw + f::kNtxOffsetsOffset + 2 * i, uint16_t(base + i * itemSize_));
  PutU32(raw + base, next);
}

// Whether the page at the head of the free list looks free, and its link.
// A page with keys, or whose first offset points outside the item area, is
// no free page: the list is cut there rather than followed into the tree.
// A page all zeros past its first 4 bytes is one this engine freed before it
// kept the link where the format has it; nothing else writes such a page.
bool NtxIndex::freeLink(const uint8_t* raw, uint32_t* next) const {
  *next = 0;
  bool restZero = true;
  for (int i = 4; i < f::kNtxPageSize && restZero; ++i) restZero = raw[i] == 0;
  if (restZero) {
    *next = GetU32(raw + f::kNtxOldFreeLinkOffset);
    return true;
  }
  if (GetU16(raw) != 0) return false;
  const int first = GetU16(raw + f::kNtxOffsetsOffset);
  if (first < 2 + 2 * (maxItems_ + 1) || first + 4 > f::kNtxPageSize) return false;
  *next = GetU32(raw + first);
  return true;
}

// A fresh place for a page: the head of the free list when it is sound,
// else the end of the file. Nothing is written yet.
Status NtxIndex::allocPage(Page** out) {
  uint32_t offset = 0;
  Status st = allocOffset(&offset);
  if (!st.ok()) return st;
  auto page = newPage();
  page->offset = offset;
  page->fresh = true;
  page->used = ++useTick_;
  page->child.assign(1, 0);
  Page* p = page.get();
  cache_.put(offset, std::move(page));
  fresh_.push_back(p);
  *out = p;
  return Status::Ok();
}

Status NtxIndex::allocOffset(uint32_t* out) {
  uint32_t offset = 0;
  if (!spare_.empty()) {
    offset = spare_.back();
    spare_.pop_back();
  }
  // Where the file ends, learnt once per change (the free list is checked against it).
  if (fileEnd_ == 0 && (freeOffset_ != 0 || offset == 0)) {
    int64_t size = 0;
    Status st = file_.size(&size);
    if (!st.ok()) return st;
    fileEnd_ = static_cast<uint32_t>((size + f::kNtxPageSize - 1) / f::kNtxPageSize * f::kNtxPageSize);
  }
  while (freeOffset_ != 0 && offset == 0) {
    uint32_t head = freeOffset_;
    bool sound = head % f::kNtxPageSize == 0 && head >= f::kNtxPageSize && head < fileEnd_ &&
                 head != rootOffset_ && !cache_.find(head) && !taken_.count(head);
    uint32_t next = 0;
    if (sound && !knownFree_.empty() && knownFree_.back().first == head) {
      next = knownFree_.back().second;
      knownFree_.pop_back();
    } else {
      knownFree_.clear();
      if (sound) {
        uint8_t raw[f::kNtxPageSize];
        size_t got = 0;
        const int64_t readStartNs = Probe() ? NowNs() : 0;
        Status st = file_.readAt(head, raw, sizeof raw, &got);
        if (NtxLockProbe* probe = Probe(); probe && writeLocked_) {
          ++probe->readsFree;
          probe->readNs += NowNs() - readStartNs;
        }
        if (!st.ok()) return st;
        sound = got == sizeof raw && freeLink(raw, &next);
      }
    }
    if (next != 0 && (next % f::kNtxPageSize != 0 || next >= fileEnd_ || next == head)) next = 0;
    // A list that points into the tree or past the file is cut here: its
    // pages are lost to reuse, never handed out twice.
    freeOffset_ = sound ? next : 0;
    freePopped_ = true;
    headerDirty_ = true;
    if (sound) {
      offset = head;
      taken_.insert(head);
    }
  }
  if (offset == 0) {
    offset = fileEnd_;
    fileEnd_ += f::kNtxPageSize;
  }
  *out = offset;
  return Status::Ok();
}

Status NtxIndex::cow(Page* page) {
  if (page->fresh) return Status::Ok();
  uint32_t old = page->offset, now = 0;
  Status st = allocOffset(&now);
  if (!st.ok()) return st;
  // The decoded page moves to the new place; the old place is released once
  // the tree no longer points at it.
  std::unique_ptr<Page> moved = cache_.take(old);
  if (!moved) return damaged("pagina " + std::to_string(old) + " lipseste din memorie");
  moved->offset = now;
  moved->fresh = true;
  fresh_.push_back(moved.get());
  cache_.put(now, std::move(moved));
  freed_.push_back(old);
  return Status::Ok();
}

Status NtxIndex::writeFresh() {
  if (fresh_.empty()) return Status::Ok();
  // An exclusive open writes its pages later; the pages it took from the
  // free list leave it in the header now (see savePage for shared opens).
  if (freePopped_ && exclusive_) {
    Status st = writeHeaderFields();
    if (!st.ok()) return st;
  }
  for (Page* p : fresh_) {
    Status st = savePage(p);
    if (!st.ok()) return st;
    p->fresh = false;
  }
  fresh_.clear();
  return Status::Ok();
}

Status NtxIndex::switchRoot(uint32_t root) {
  Status st = writeFresh();
  if (!st.ok()) return st;
  rootOffset_ = root;
  return writeHeaderFields();
}

Status NtxIndex::commitInPlace(Page* page) {
  Status st = writeFresh();
  if (st.ok()) st = savePage(page);
  if (st.ok()) st = releaseFreed();
  return st;
}

Status NtxIndex::releaseFreed() {
  for (uint32_t off : freed_) {
    (void)cache_.take(off);
    spare_.push_back(off);
  }
  freed_.clear();
  return Status::Ok();
}

Status NtxIndex::releaseSpare() {
  uint8_t raw[f::kNtxPageSize];
  if (!spare_.empty()) {
    Status st = counterBeforePages();
    if (!st.ok()) return st;
  }
  while (!spare_.empty()) {
    uint32_t off = spare_.back();
    encodeFreePage(raw, freeOffset_);
    Status st = writePageNow(off, raw);
    if (!st.ok()) return st;
    knownFree_.emplace_back(off, freeOffset_);
    spare_.pop_back();
    (void)cache_.take(off);
    taken_.erase(off);
    freeOffset_ = off;
    headerDirty_ = true;
  }
  return Status::Ok();
}

Status NtxIndex::beginUpdate() {
  if (updateDepth_ > 0) {
    ++updateDepth_;
    return Status::Ok();
  }
  if (!file_.writable())
    return Status::Make(StatusCode::kReadOnly, path(), "Indexul " + path() + " este deschis numai pentru citire");
  if (!lateWrite_.ok()) return lateWrite_;
  if (!exclusive_) {
    const int64_t askedNs = Probe() ? NowNs() : 0;
    if (!file_.lockWithin(f::kLockBase, 1, true, kLockWaitNs))
      return Status::Make(StatusCode::kLockBusy, path(), "Indexul " + path() + " este blocat de alta statie",
                          file_.lastLockErrno());
    writeLocked_ = true;
    if (Probe()) probeLocked(askedNs);
    Status st = refresh();
    // The counter moves before the first page does: a station that finds
    // the lock free after a crash still drops its pages, and a reader that
    // sees it unmoved knows that no page has changed. It moves with the
    // first header write the change needs anyway (pages taken from the free
    // list, a new root) or else just before the first page write; a change
    // that writes nothing leaves it alone.
    bumpPending_ = st.ok();
    if (!st.ok()) {
      probeUnlocked();
      file_.unlock(f::kLockBase, 1);
      writeLocked_ = false;
      return st;
    }
    lockVersion_ = version_;
    // (header_ has the file's tail now; its first fields are ours.)
    logIntact_ = LogComplete(header_, version_, rootOffset_, freeOffset_);
    written_.clear();
  } else {
    ++version_;
    headerDirty_ = true;
  }
  trimCache();
  updateDepth_ = 1;
  return Status::Ok();
}

Status NtxIndex::endUpdate(Status st) {
  if (updateDepth_ <= 0) return st;
  if (--updateDepth_ > 0) return st;
  Status hs;
  if (!st.ok()) {
    // What is on disk is the old or the new tree; what is in memory may be
    // neither: start again from the file's header and pages. An exclusive
    // open first writes what it saved, as it would have at once otherwise
    // (its pending mark stays set: the index is rebuilt at the next open).
    if (exclusive_) (void)writeDirty();
    freed_.clear();
    spare_.clear();
    dropCache();
    fileEnd_ = 0;
    uint8_t h[12];
    if (file_.readAt(0, h, sizeof h).ok()) {
      version_ = GetU16(h + f::kNtxVersionOffset);
      rootOffset_ = GetU32(h + f::kNtxRootOffset);
      freeOffset_ = GetU32(h + f::kNtxFreeOffset);
    }
    headerDirty_ = freePopped_ = bumpPending_ = false;
    checkedNs_ = 0;
  } else if (!exclusive_) {
    // Another station may rebuild the file once we let go: spare pages are
    // ours only while the lock is.
    hs = releaseSpare();
    if (hs.ok() && version_ != lockVersion_) {
      // The change wrote: its last header write carries the log of its
      // pages (and clears the mark when this change set it).
      fillLog();
      hs = writeHeader(pendingSet_ ? kMarkClear : kMarkKept);
      // The header is this engine's again: its counter tells every change.
      if (hs.ok()) pendingSet_ = foreign_ = false;
    } else if (hs.ok() && pendingSet_) {
      // Every page is in: the mark goes, with the header fields when they changed.
      hs = headerDirty_ ? writeHeader(kMarkClear) : writePendingMark(false);
      if (hs.ok()) pendingSet_ = false;
    } else if (hs.ok() && headerDirty_) {
      hs = writeHeaderFields();
    }
    bumpPending_ = false;
  }
  // A failed change leaves the record ahead of its keys, and so the mark.
  if (!st.ok() || !hs.ok()) keepPending();
  if (writeLocked_) {
    probeUnlocked();
    file_.unlock(f::kLockBase, 1);
    writeLocked_ = false;
    if (st.ok()) checkedNs_ = NowNs();
  }
  return st.ok() ? hs : st;
}

// Readers take the update lock shared so that they never walk a half-written
// tree; inside an update, and in exclusive opens, there is nothing to wait
// for. When the header shows that nothing changed since the cached pages were
// read, they still show the tree as it was before any change under way: the
// read may go on from them without the lock, and goes back for it at the
// first page they lack (loadPage).
Status NtxIndex::readGuardBegin(bool* held, bool mayGoLockless) {
  *held = false;
  if (updateDepth_ > 0 || readDepth_ > 0) return Status::Ok();
  trimCache();
  if (exclusive_) return Status::Ok();
  if (mayGoLockless && !cache_.empty() && !aheadUnchecked_) {
    uint8_t h[12];
    Status st = file_.readAt(0, h, sizeof h);
    if (!st.ok()) return st;
    int64_t now = NowNs();
    if (GetU16(h + f::kNtxVersionOffset) == version_ && GetU32(h + f::kNtxRootOffset) == rootOffset_ &&
        GetU32(h + f::kNtxFreeOffset) == freeOffset_ && now - checkedNs_ <= TrustNs() && stampUnmoved()) {
      checkedNs_ = now;
      lockless_ = true;
      missed_ = false;
      return Status::Ok();
    }
  }
  if (!file_.lockWithin(f::kLockBase, 1, false, kLockWaitNs))
    return Status::Make(StatusCode::kLockBusy, path(), "Indexul " + path() + " este blocat de alta statie");
  *held = true;
  Status st = refresh();
  if (!st.ok()) {
    file_.unlock(f::kLockBase, 1);
    *held = false;
  }
  return st;
}

void NtxIndex::readGuardEnd(bool held) {
  if (held) file_.unlock(f::kLockBase, 1);
}

Status NtxIndex::holdRead() {
  if (readDepth_ == 0) {
    Status st = readGuardBegin(&readHeld_, false);
    if (!st.ok()) return st;
  }
  ++readDepth_;
  return Status::Ok();
}

void NtxIndex::releaseRead() {
  if (readDepth_ <= 0) return;
  if (--readDepth_ == 0) {
    readGuardEnd(readHeld_);
    readHeld_ = false;
  }
}

// Runs the body with the read guard held; returns the first failure. A
// lock-free pass that needed a page not cached runs again with the lock.
#define NTX_READ(...)                                     \
  do {                                                    \
    for (int pass_ = 0;; ++pass_) {                       \
      bool held_ = false;                                 \
      Status gs_ = readGuardBegin(&held_, pass_ == 0);    \
      if (!gs_.ok()) return gs_;                          \
      Status bs_ = [&]() -> Status __VA_ARGS__();         \
      readGuardEnd(held_);                                \
      bool again_ = lockless_ && missed_;                 \
      lockless_ = missed_ = false;                        \
      if (!again_) return bs_;                            \
    }                                                     \
  } while (0)

// ---------------------------------------------------------------- open and create

Status NtxIndex::Open(const std::string& path, const Table& table, KeyEvaluator& evaluator,
                      std::unique_ptr<NtxIndex>* out) {
  out->reset();
  std::unique_ptr<NtxIndex> idx(new NtxIndex());
  Status st = idx->file_.open(path, !table.readOnly());
  if (!st.ok()) return st;
  idx->exclusive_ = !table.shared();
  idx->file_.mapForReads(idx->exclusive_, MapLimit);
  st = idx->readHeader();
  if (!st.ok()) return st;
  st = evaluator.compile(idx->keyText_, table, &idx->keySpec_);
  if (!st.ok()) return st;
  if (idx->keySpec_.keySize != idx->keySize_)
    return idx->damaged("lungimea cheii nu corespunde expresiei " + idx->keyText_);
  if (!idx->forText_.empty()) {
    st = evaluator.compile(idx->forText_, table, &idx->forSpec_);
    if (!st.ok()) return st;
  }
  idx->checkedNs_ = NowNs();
  *out = std::move(idx);
  return Status::Ok();
}

Status NtxIndex::Open(const std::string& path, const Table& table, std::unique_ptr<NtxIndex>* out) {
  return Open(path, table, DefaultKeyEvaluator(), out);
}

Status NtxIndex::Create(const std::string& path, Table& table, const std::string& keyText, bool unique,
                        std::unique_ptr<NtxIndex>* out) {
  return Create(path, table, keyText, DefaultKeyEvaluator(), unique, out);
}

Status NtxIndex::Create(const std::string& path, Table& table, const std::string& keyText, KeyEvaluator& evaluator,
                        bool unique, std::unique_ptr<NtxIndex>* out) {
  KeySpec keySpec;
  Status st = evaluator.compile(keyText, table, &keySpec);
  if (!st.ok()) return st;
  return CreateWithSpec(path, table, keyText, std::move(keySpec), unique, out);
}

Status NtxIndex::CreateWithSpec(const std::string& path, Table& table, const std::string& keyText, KeySpec keySpec,
                                bool unique, std::unique_ptr<NtxIndex>* out) {
  out->reset();
  if (keySpec.keySize < 1 || keySpec.keySize > f::kNtxMaxKeySize)
    return Status::Make(StatusCode::kInvalidArgument, path, "Cheie de index prea lunga: " + keyText);
  if (keyText.size() >= static_cast<size_t>(f::kNtxKeyExprLen))
    return Status::Make(StatusCode::kInvalidArgument, path, "Expresie de index prea lunga: " + keyText);
  std::unique_ptr<NtxIndex> idx(new NtxIndex());
  Status st = idx->file_.create(path);
  if (!st.ok()) return st;
  idx->exclusive_ = !table.shared();
  idx->file_.mapForReads(idx->exclusive_, MapLimit);
  idx->keyText_ = keyText;
  idx->keySpec_ = std::move(keySpec);
  idx->keySize_ = idx->keySpec_.keySize;
  idx->keyDec_ = idx->keySpec_.keyDec;
  idx->itemSize_ = idx->keySize_ + f::kNtxItemHeader;
  Capacity(idx->itemSize_, &idx->maxItems_, &idx->halfPage_);
  idx->unique_ = unique;
  idx->version_ = 0;
  uint8_t* h = idx->header_;
  std::memset(h, 0, f::kNtxPageSize);
  PutU16(h + f::kNtxSignatureOffset, f::kNtxSignature);
  PutU16(h + f::kNtxItemSizeOffset, uint16_t(idx->itemSize_));
  PutU16(h + f::kNtxKeySizeOffset, uint16_t(idx->keySize_));
  PutU16(h + f::kNtxKeyDecOffset, uint16_t(idx->keyDec_));
  PutU16(h + f::kNtxMaxItemsOffset, uint16_t(idx->maxItems_));
  PutU16(h + f::kNtxHalfPageOffset, uint16_t(idx->halfPage_));
  std::memcpy(h + f::kNtxKeyExprOffset, keyText.data(), keyText.size());
  h[f::kNtxUniqueOffset] = unique ? 1 : 0;
  st = idx->rebuild(table);
  if (!st.ok()) return st;
  idx->checkedNs_ = NowNs();
  *out = std::move(idx);
  return Status::Ok();
}

Status NtxIndex::rebuild(Table& table) {
  Status st = table.flush();
  if (!st.ok()) return st;
  uint32_t savedRec = table.recNo_;
  uint32_t count = table.recCount();
  // One pass over the file in large blocks, the keys side by side in one buffer.
  bool savedAhead = table.readAhead_;
  table.setReadAhead(true);
  const size_t ks = static_cast<size_t>(keySize_);
  std::string keys;
  keys.reserve(size_t(count) * ks);
  std::vector<uint32_t> recs;
  recs.reserve(count);
  std::string key;
  for (uint32_t r = 1; r <= count && st.ok(); ++r) {
    st = table.loadRecord(r);
    bool in = true;
    if (st.ok()) st = accepts(table, &in);
    if (st.ok() && in) st = buildKey(table, &key);
    if (st.ok() && in) {
      keys.append(key);
      recs.push_back(r);
    }
  }
  table.setReadAhead(savedAhead);
  if (!st.ok()) return st;
  // Back where the caller was; the record is re-read, not trusted from before.
  st = table.loadRecord(savedRec);
  if (!st.ok()) return st;
  // Sort positions by key, then by record number (the order they came in):
  // the first sixteen key bytes as two integers decide nearly every
  // comparison (amounts share their first eight bytes of leading zeros).
  struct Item {
    uint64_t hi, lo;
    uint32_t at;
  };
  std::vector<Item> items(recs.size());
  const size_t pre = std::min<size_t>(16, ks);
  const uint64_t flip = descend_ ? ~uint64_t(0) : 0;
  for (size_t i = 0; i < recs.size(); ++i) {
    unsigned char k[16] = {};
    std::memcpy(k, keys.data() + i * ks, pre);
    uint64_t hi = 0, lo = 0;
    for (size_t b = 0; b < 8; ++b) {
      hi = (hi << 8) | k[b];
      lo = (lo << 8) | k[b + 8];
    }
    items[i] = {hi ^ flip, lo ^ flip, static_cast<uint32_t>(i)};
  }
  const char* kd = keys.data();
  const bool desc = descend_;
  std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    if (ks > 16) {
      int c = std::memcmp(kd + a.at * ks + 16, kd + b.at * ks + 16, ks - 16);
      if (c != 0) return desc ? c > 0 : c < 0;
    }
    return a.at < b.at;
  });
  std::vector<uint32_t> order;
  order.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (unique_ && !order.empty() && std::memcmp(kd + order.back() * ks, kd + items[i].at * ks, ks) == 0) continue;
    order.push_back(items[i].at);
  }
  std::vector<Item>().swap(items);
  bool locked = file_.writable() && !exclusive_ && updateDepth_ == 0;
  if (locked) {
    if (!file_.lockWithin(f::kLockBase, 1, true, kLockWaitNs))
      return Status::Make(StatusCode::kLockBusy, path(), "Indexul " + path() + " este blocat de alta statie");
  }
  // The counter goes on from the file's (under the lock, the file's is the
  // last any station wrote): other stations see it move.
  uint8_t h[4];
  size_t got = 0;
  if (file_.readAt(0, h, 4, &got).ok() && got == 4) version_ = GetU16(h + f::kNtxVersionOffset);
  st = writeTree(order, keys, recs);
  if (locked) file_.unlock(f::kLockBase, 1);
  return st;
}

// Writes every page bottom-up: leaves first, each level's separators become
// the entries of the level above, the root last; then the header naming
// the new root. Before the file is cut, the header moves the counter,
// drops the change log and sets the pending mark: a station that reads
// without the lock sees the change and waits for the lock instead of
// mixing its cached pages of the old tree with pages of the new one, and
// a crash before the end leaves an index every open knows to rebuild.
Status NtxIndex::writeTree(const std::vector<uint32_t>& order, const std::string& keys,
                           const std::vector<uint32_t>& recs) {
  dropCache();
  freed_.clear();
  spare_.clear();
  taken_.clear();
  bumpPending_ = false;
  ++version_;
  // Inside an update the change log must not name this update's pages as
  // all it changed: the log starts again after the rebuild.
  lockVersion_ = version_;
  written_.clear();
  logIntact_ = false;
  PutU16(header_ + f::kNtxVersionOffset, version_);
  std::memset(header_ + f::kNtxLogOffset, 0, static_cast<size_t>(f::kNtxPendingOffset - f::kNtxLogOffset));
  header_[f::kNtxPendingOffset] = 1;
  Status st = file_.writeAt(0, header_, kHeaderThroughMark);
  if (!st.ok()) return st;
  const size_t ks = static_cast<size_t>(keySize_);
  const int base = 2 + 2 * (maxItems_ + 1);
  uint32_t nextOffset = f::kNtxPageSize;
  std::vector<uint8_t> block;
  block.reserve(256 * f::kNtxPageSize);
  uint32_t blockStart = f::kNtxPageSize;
  st = file_.truncate(f::kNtxPageSize);
  if (!st.ok()) return st;
  // Pages are encoded straight into the output block in the order they are
  // numbered, which is the order they are made.
  auto emit = [&](const std::vector<uint32_t>& ent, size_t from, size_t n, const std::vector<uint32_t>& children,
                  size_t childFrom) -> uint32_t {
    size_t at = block.size();
    block.resize(at + f::kNtxPageSize, 0);
    uint8_t* buf = block.data() + at;
    PutU16(buf, uint16_t(n));
    for (int i = 0; i <= maxItems_; ++i) PutU16(buf + 2 + 2 * i, uint16_t(base + i * itemSize_));
    for (size_t i = 0; i <= n; ++i) {
      uint8_t* item = buf + base + i * static_cast<size_t>(itemSize_);
      PutU32(item, children.empty() ? 0 : children[childFrom + i]);
      if (i < n) {
        uint32_t e = ent[from + i];
        PutU32(item + 4, recs[e]);
        std::memcpy(item + 8, keys.data() + size_t(e) * ks, ks);
      }
    }
    uint32_t offset = nextOffset;
    nextOffset += f::kNtxPageSize;
    if (block.size() >= 256u * f::kNtxPageSize) {
      if (st.ok()) st = file_.writeAt(blockStart, block.data(), block.size());
      blockStart += static_cast<uint32_t>(block.size());
      block.clear();
    }
    return offset;
  };
  std::vector<uint32_t> entries = order;
  std::vector<uint32_t> children;  // empty on the leaf level
  uint32_t root = 0;
  while (true) {
    size_t total = entries.size();
    if (total <= static_cast<size_t>(maxItems_)) {
      root = emit(entries, 0, total, children, 0);
      break;
    }
    // k pages hold total - (k - 1) entries; the k - 1 others go up.
    size_t k = (total + 1 + static_cast<size_t>(maxItems_)) / (static_cast<size_t>(maxItems_) + 1);
    size_t inPages = total - (k - 1);
    size_t per = inPages / k, extra = inPages % k;
    std::vector<uint32_t> upEntries;
    std::vector<uint32_t> upChildren;
    upEntries.reserve(k);
    upChildren.reserve(k);
    size_t at = 0, childAt = 0;
    for (size_t i = 0; i < k; ++i) {
      size_t n = per + (i < extra ? 1 : 0);
      upChildren.push_back(emit(entries, at, n, children, childAt));
      at += n;
      childAt += n + 1;
      if (i + 1 < k) upEntries.push_back(entries[at++]);
    }
    entries = std::move(upEntries);
    children = std::move(upChildren);
  }
  if (st.ok() && !block.empty()) st = file_.writeAt(blockStart, block.data(), block.size());
  if (!st.ok()) return st;
  rootOffset_ = root;
  freeOffset_ = 0;
  fileEnd_ = nextOffset;
  PutU32(header_ + f::kNtxRootOffset, rootOffset_);
  PutU32(header_ + f::kNtxFreeOffset, 0);
  header_[f::kNtxPendingOffset] = 0;
  // Every page is new: no change log goes on across a rebuild. The log
  // starts empty at this counter, so that stations know the header for
  // this engine's (a station behind it drops every page).
  uint8_t* log = header_ + f::kNtxLogOffset;
  std::memset(log, 0, static_cast<size_t>(f::kNtxPendingOffset - f::kNtxLogOffset));
  PutU16(log, version_);
  PutU16(log + 2, version_);
  PutU32(log + 8, fileEnd_);
  PutU32(log + 12, rootOffset_);
  st = file_.writeAt(0, header_, f::kNtxPageSize);
  if (st.ok()) {
    headerDirty_ = false;
    interrupted_ = pendingSet_ = false;
  }
  ++generation_;
  return st;
}

// ---------------------------------------------------------------- walking

Status NtxIndex::entryAt(const std::vector<PathStep>& path, Entry* out) {
  Page* p = nullptr;
  Status st = loadPage(path.back().pageOffset, &p);
  if (!st.ok()) return st;
  size_t slot = static_cast<size_t>(path.back().slot);
  out->recNo = p->rec[slot];
  out->key.assign(&p->keys[slot * static_cast<size_t>(keySize_)], static_cast<size_t>(keySize_));
  return Status::Ok();
}

Status NtxIndex::descendLeftmost(uint32_t pageOffset, std::vector<PathStep>* path, Entry* out, bool* ok) {
  *ok = false;
  while (true) {
    if (path->size() > kMaxDepth) return damaged("bucla");
    Page* p = nullptr;
    Status st = loadPage(pageOffset, &p);
    if (!st.ok()) return st;
    path->push_back({pageOffset, 0});
    if (p->leaf()) break;
    pageOffset = p->child[0];
  }
  return stepPath(path, 0, out, ok);
}

Status NtxIndex::descendRightmost(uint32_t pageOffset, std::vector<PathStep>* path, Entry* out, bool* ok) {
  *ok = false;
  while (true) {
    if (path->size() > kMaxDepth) return damaged("bucla");
    Page* p = nullptr;
    Status st = loadPage(pageOffset, &p);
    if (!st.ok()) return st;
    if (p->leaf()) {
      path->push_back({pageOffset, p->n - 1});
      break;
    }
    path->push_back({pageOffset, p->n});
    pageOffset = p->child[static_cast<size_t>(p->n)];
  }
  return stepPath(path, -2, out, ok);
}

// Normalises a path so that its last step names an entry: dir 0 / +1 moves
// forward (+1 first advances), -1 backward (first steps back), -2 only
// normalises backward.
Status NtxIndex::stepPath(std::vector<PathStep>* path, int dir, Entry* out, bool* ok) {
  *ok = false;
  if (path->empty()) return Status::Ok();
  Page* p = nullptr;
  // Results are returned where they are made, never assigned over another:
  // this runs on every step of a walk.
  if (dir == 1 || dir == -1) {
    PathStep& top = path->back();
    if (Status st = loadPage(top.pageOffset, &p); !st.ok()) return st;
    if (!p->leaf()) {
      if (dir == 1) {
        top.slot += 1;
        return descendLeftmost(p->child[static_cast<size_t>(top.slot)], path, out, ok);
      }
      return descendRightmost(p->child[static_cast<size_t>(top.slot)], path, out, ok);
    }
    top.slot += dir;
  }
  if (dir >= 0) {
    while (!path->empty()) {
      if (Status st = loadPage(path->back().pageOffset, &p); !st.ok()) return st;
      if (path->back().slot < p->n) break;
      path->pop_back();
    }
  } else {
    bool popped = false;
    while (!path->empty()) {
      if (popped) path->back().slot -= 1;
      if (path->back().slot >= 0) break;
      path->pop_back();
      popped = true;
    }
  }
  if (path->empty()) return Status::Ok();
  *ok = true;
  return out ? entryAt(*path, out) : Status::Ok();
}

// Path to the first entry >= key (prefix comparison); *exact when that entry
// is (key, recNo) itself, searching forward over equal keys for recNo.
Status NtxIndex::findPath(std::string_view key, uint32_t recNo, std::vector<PathStep>* path, bool* exact) {
  *exact = false;
  path->clear();
  uint32_t pageOffset = rootOffset_;
  while (true) {
    if (path->size() > kMaxDepth) return damaged("bucla");
    Page* p = nullptr;
    Status st = loadPage(pageOffset, &p);
    if (!st.ok()) return st;
    int lo = 0, hi = p->n;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      std::string_view k(&p->keys[static_cast<size_t>(mid) * static_cast<size_t>(keySize_)],
                         static_cast<size_t>(keySize_));
      if (compareKey(k, key) < 0) lo = mid + 1;
      else hi = mid;
    }
    path->push_back({pageOffset, lo});
    if (p->leaf()) break;
    pageOffset = p->child[static_cast<size_t>(lo)];
  }
  Entry e;
  bool ok = false;
  Status st = stepPath(path, 0, &e, &ok);
  if (!st.ok() || !ok || recNo == 0) return st;
  std::vector<PathStep> start = *path;
  while (ok && compareKey(e.key, key) == 0) {
    if (e.recNo == recNo) {
      *exact = true;
      return Status::Ok();
    }
    st = stepPath(path, 1, &e, &ok);
    if (!st.ok()) return st;
  }
  // Not found: back to the first entry >= key for the caller.
  *path = std::move(start);
  return Status::Ok();
}

void NtxIndex::setCursor(const std::vector<PathStep>& path, const Entry& e) {
  cursor_ = path;
  cursorEntry_ = e;
  cursorGen_ = generation_;
}

bool NtxIndex::cursorAt(const Entry& cur) const {
  return cursorGen_ == generation_ && !cursor_.empty() && cursorEntry_.recNo == cur.recNo &&
         cursorEntry_.key == cur.key;
}

Status NtxIndex::first(Entry* out, bool* ok) {
  NTX_READ({
    std::vector<PathStep>& path = walkPath_;
    path.clear();
    Status st = descendLeftmost(rootOffset_, &path, out, ok);
    if (st.ok() && *ok) setCursor(path, *out);
    return st;
  });
}

Status NtxIndex::last(Entry* out, bool* ok) {
  NTX_READ({
    std::vector<PathStep>& path = walkPath_;
    path.clear();
    Status st = descendRightmost(rootOffset_, &path, out, ok);
    if (st.ok() && *ok) setCursor(path, *out);
    return st;
  });
}

// Within one look at the tree a step never goes back in key order, nor
// lands on the entry it left: a child link or an item table that sends it
// to pages already passed (or not yet due) would make a walk meet records
// twice or go round for ever.
Status NtxIndex::checkStep(const Entry& cur, const Entry& to, int dir) const {
  const int c = compareKey(to.key, cur.key);
  if (c * dir < 0 || (c == 0 && to.recNo == cur.recNo)) return damaged("cheie in afara ordinii");
  return Status::Ok();
}

Status NtxIndex::next(const Entry& cur, Entry* out, bool* ok) {
  NTX_READ({
    std::vector<PathStep>& path = walkPath_;
    Status st;
    if (cursorAt(cur)) {
      path = cursor_;
      st = stepPath(&path, 1, out, ok);
    } else {
      bool exact = false;
      st = findPath(cur.key, cur.recNo, &path, &exact);
      // When cur is gone (changed by another station) the walk goes on from
      // the first entry at or after its key.
      if (st.ok()) st = stepPath(&path, exact ? 1 : 0, out, ok);
    }
    if (st.ok() && *ok) st = checkStep(cur, *out, 1);
    if (st.ok() && *ok) setCursor(path, *out);
    return st;
  });
}

Status NtxIndex::prev(const Entry& cur, Entry* out, bool* ok) {
  NTX_READ({
    std::vector<PathStep>& path = walkPath_;
    Status st;
    if (cursorAt(cur)) {
      path = cursor_;
    } else {
      bool exact = false;
      st = findPath(cur.key, cur.recNo, &path, &exact);
      if (!st.ok()) return st;
    }
    if (path.empty()) st = descendRightmost(rootOffset_, &path, out, ok);
    else st = stepPath(&path, -1, out, ok);
    if (st.ok() && *ok) st = checkStep(cur, *out, -1);
    if (st.ok() && *ok) setCursor(path, *out);
    return st;
  });
}

Status NtxIndex::seek(std::string_view key, bool exact, Entry* out, bool* found, bool* ok) {
  NTX_READ({
    std::string want(key.substr(0, std::min(key.size(), static_cast<size_t>(keySize_))));
    if (exact) want.resize(static_cast<size_t>(keySize_), ' ');
    std::vector<PathStep>& path = walkPath_;
    bool dummy = false;
    *found = false;
    *ok = false;
    Status st = findPath(want, 0, &path, &dummy);
    if (!st.ok()) return st;
    st = stepPath(&path, 0, out, ok);
    if (!st.ok()) return st;
    *found = *ok && compareKey(out->key, want) == 0;
    if (*ok) setCursor(path, *out);
    return Status::Ok();
  });
}

Status NtxIndex::locate(const Entry& e, bool* found) {
  NTX_READ({
    std::vector<PathStep>& path = walkPath_;
    bool exact = false;
    *found = false;
    Status st = findPath(e.key, e.recNo, &path, &exact);
    if (st.ok() && exact) {
      *found = true;
      setCursor(path, e);
    }
    return st;
  });
}

Status NtxIndex::all(std::vector<Entry>* out) {
  NTX_READ({
    out->clear();
    // A sound tree passes each page once: more entries than the pages can
    // hold (in the file, or placed past its end and not written yet) means
    // child links that lead to the same pages again.
    int64_t size = 0;
    Status st = file_.size(&size);
    if (!st.ok()) return st;
    const uint64_t pages = uint64_t(std::max<int64_t>(size, fileEnd_)) / f::kNtxPageSize + 1;
    const uint64_t most = pages * uint64_t(maxItems_);
    std::vector<PathStep> path;
    Entry e;
    bool ok = false;
    st = descendLeftmost(rootOffset_, &path, &e, &ok);
    while (st.ok() && ok) {
      out->push_back(e);
      if (out->size() > most) return damaged("bucla");
      st = stepPath(&path, 1, &e, &ok);
    }
    return st;
  });
}

// ---------------------------------------------------------------- changes

Status NtxIndex::insert(std::string_view key, uint32_t recNo) {
  Status st = beginUpdate();
  if (!st.ok()) return st;
  ++generation_;
  std::string k(key);
  k.resize(static_cast<size_t>(keySize_), ' ');
  if (unique_) {
    std::vector<PathStep> path;
    bool dummy = false;
    Entry e;
    bool ok = false;
    st = findPath(k, 0, &path, &dummy);
    if (st.ok()) st = stepPath(&path, 0, &e, &ok);
    if (!st.ok() || (ok && e.key == k)) return endUpdate(st);  // a unique index keeps the first
  }
  // Equal keys go after those already there: descend on "greater than".
  std::vector<PathStep> path;
  path.reserve(8);
  bool atRightEdge = true;
  uint32_t pageOffset = rootOffset_;
  while (st.ok()) {
    if (path.size() > kMaxDepth) {
      st = damaged("bucla");
      break;
    }
    Page* p = nullptr;
    st = loadPage(pageOffset, &p);
    if (!st.ok()) break;
    int lo = 0, hi = p->n;
    const size_t ks = static_cast<size_t>(keySize_);
    const int flip = descend_ ? -1 : 1;  // as compareKey
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (flip * KeyBytesOrder(&p->keys[static_cast<size_t>(mid) * ks], k.data(), ks) <= 0) lo = mid + 1;
      else hi = mid;
    }
    path.push_back({pageOffset, lo});
    if (lo != p->n) atRightEdge = false;
    if (p->leaf()) break;
    pageOffset = p->child[static_cast<size_t>(lo)];
  }
  if (st.ok()) st = insertAt(path, k, recNo, atRightEdge);
  return endUpdate(st);
}

// Inserts (key, recNo) at the leaf step of path. A page that still fits is
// written in place (one write); a full one first passes entries to a
// neighbour with room, else splits into two fresh pages, and the change goes
// up to the first page that fits, which is written in place last.
// Appending after the last key of the tree (atRightEdge: the common case of
// a table growing in key order) splits unevenly, leaving the left page full.
Status NtxIndex::insertAt(std::vector<PathStep>& path, std::string_view key, uint32_t recNo, bool atRightEdge) {
  const size_t ks = static_cast<size_t>(keySize_);
  std::string k(key);
  uint32_t rec = recNo, right = 0, newLeft = 0;
  size_t level = path.size() - 1;
  while (true) {
    Page* p = nullptr;
    Status st = loadPage(path[level].pageOffset, &p);
    if (!st.ok()) return st;
    size_t slot = static_cast<size_t>(path[level].slot);
    if (newLeft != 0) p->child[slot] = newLeft;
    p->keys.insert(slot * ks, k);
    p->rec.insert(p->rec.begin() + static_cast<long>(slot), rec);
    p->child.insert(p->child.begin() + static_cast<long>(slot) + 1, right);
    p->n += 1;
    if (p->n <= maxItems_) return commitInPlace(p);
    if (level > 0 && !atRightEdge) {
      bool done = false;
      st = balance(path, level, &done);
      if (!st.ok() || done) return st;
    }
    // Split: the left part and the right part go to fresh pages, the entry
    // between them up to the parent.
    st = cow(p);
    if (!st.ok()) return st;
    Page* r = nullptr;
    st = allocPage(&r);
    if (!st.ok()) return st;
    size_t m = atRightEdge ? static_cast<size_t>(p->n - 2) : static_cast<size_t>(p->n / 2);
    r->n = p->n - static_cast<int>(m) - 1;
    r->keys.assign(p->keys, (m + 1) * ks);  // keeps the room the page was given
    r->rec.assign(p->rec.begin() + static_cast<long>(m) + 1, p->rec.end());
    r->child.assign(p->child.begin() + static_cast<long>(m) + 1, p->child.end());
    k.assign(p->keys, m * ks, ks);
    rec = p->rec[m];
    right = r->offset;
    newLeft = p->offset;
    p->n = static_cast<int>(m);
    p->keys.resize(m * ks);
    p->rec.resize(m);
    p->child.resize(m + 1);
    if (level == 0) {
      // New root above the two halves; the header switches to it.
      Page* root = nullptr;
      st = allocPage(&root);
      if (!st.ok()) return st;
      root->n = 1;
      root->keys.assign(k);
      root->rec.assign(1, rec);
      root->child = {newLeft, right};
      st = switchRoot(root->offset);
      if (st.ok()) st = releaseFreed();
      return st;
    }
    --level;
  }
}

// The full page at path[level] (one entry over) passes entries through its
// parent to a neighbour with room; both move to fresh pages and the parent
// is written in place. *done false when no neighbour has room.
Status NtxIndex::balance(std::vector<PathStep>& path, size_t level, bool* done) {
  *done = false;
  const size_t ks = static_cast<size_t>(keySize_);
  Page* p = nullptr;
  Page* parent = nullptr;
  Status st = loadPage(path[level].pageOffset, &p);
  if (st.ok()) st = loadPage(path[level - 1].pageOffset, &parent);
  if (!st.ok()) return st;
  size_t at = static_cast<size_t>(path[level - 1].slot);
  for (int side = -1; side <= 1; side += 2) {
    if (side < 0 && at == 0) continue;
    if (side > 0 && at >= static_cast<size_t>(parent->n)) continue;
    Page* s = nullptr;
    st = loadPage(parent->child[side < 0 ? at - 1 : at + 1], &s);
    if (!st.ok()) return st;
    // Passing a single entry buys one insert: worth it only with real room.
    if (s->n > maxItems_ - std::max(2, maxItems_ / 4)) continue;
    int moves = (p->n - s->n + 1) / 2;
    for (int i = 0; i < moves; ++i) {
      if (side < 0) {
        // Left rotation: the separator down to the neighbour's end, p's first entry up.
        size_t sep = at - 1;
        s->keys.append(parent->keys, sep * ks, ks);
        s->rec.push_back(parent->rec[sep]);
        s->child.push_back(p->child.front());
        s->n += 1;
        parent->keys.replace(sep * ks, ks, p->keys, 0, ks);
        parent->rec[sep] = p->rec.front();
        p->keys.erase(0, ks);
        p->rec.erase(p->rec.begin());
        p->child.erase(p->child.begin());
        p->n -= 1;
      } else {
        size_t sep = at;
        size_t pn = static_cast<size_t>(p->n);
        s->keys.insert(0, parent->keys, sep * ks, ks);
        s->rec.insert(s->rec.begin(), parent->rec[sep]);
        s->child.insert(s->child.begin(), p->child.back());
        s->n += 1;
        parent->keys.replace(sep * ks, ks, p->keys, (pn - 1) * ks, ks);
        parent->rec[sep] = p->rec.back();
        p->keys.resize((pn - 1) * ks);
        p->rec.pop_back();
        p->child.pop_back();
        p->n -= 1;
      }
    }
    st = cow(s);
    if (st.ok()) st = cow(p);
    if (!st.ok()) return st;
    parent->child[side < 0 ? at - 1 : at + 1] = s->offset;
    parent->child[at] = p->offset;
    *done = true;
    return commitInPlace(parent);
  }
  return Status::Ok();
}

Status NtxIndex::remove(std::string_view key, uint32_t recNo) {
  Status st = beginUpdate();
  if (!st.ok()) return st;
  ++generation_;
  std::string k(key);
  k.resize(static_cast<size_t>(keySize_), ' ');
  std::vector<PathStep> path;
  bool exact = false;
  st = findPath(k, recNo, &path, &exact);
  if (st.ok() && exact) st = removeAt(path);
  return endUpdate(st);
}

Status NtxIndex::removeAt(std::vector<PathStep>& path) {
  const size_t ks = static_cast<size_t>(keySize_);
  Page* p = nullptr;
  Status st = loadPage(path.back().pageOffset, &p);
  if (!st.ok()) return st;
  if (p->leaf()) {
    size_t slot = static_cast<size_t>(path.back().slot);
    p->keys.erase(slot * ks, ks);
    p->rec.erase(p->rec.begin() + static_cast<long>(slot));
    p->child.erase(p->child.begin() + static_cast<long>(slot) + 1);
    p->n -= 1;
    st = commitInPlace(p);
    if (!st.ok()) return st;
    return fixUnderflow(path);
  }
  // An inner entry gives way to its predecessor (the last of its left
  // subtree). The pages from below it to that leaf move to fresh places and
  // the inner page, written in place, switches to them.
  size_t top = path.size() - 1;
  size_t slot = static_cast<size_t>(path.back().slot);
  Entry pred;
  bool ok = false;
  st = descendRightmost(p->child[slot], &path, &pred, &ok);
  if (!st.ok()) return st;
  if (!ok) return damaged("pagina fara chei");
  Page* leaf = nullptr;
  st = loadPage(path.back().pageOffset, &leaf);
  if (!st.ok()) return st;
  leaf->keys.resize(static_cast<size_t>(leaf->n - 1) * ks);
  leaf->rec.pop_back();
  leaf->child.pop_back();
  leaf->n -= 1;
  for (size_t i = path.size() - 1; i > top; --i) {
    Page* q = nullptr;
    st = loadPage(path[i].pageOffset, &q);
    if (st.ok()) st = cow(q);
    if (!st.ok()) return st;
    path[i].pageOffset = q->offset;
    Page* up = nullptr;
    st = loadPage(path[i - 1].pageOffset, &up);
    if (!st.ok()) return st;
    up->child[static_cast<size_t>(path[i - 1].slot)] = q->offset;
  }
  st = loadPage(path[top].pageOffset, &p);
  if (!st.ok()) return st;
  p->keys.replace(slot * ks, ks, pred.key);
  p->rec[slot] = pred.recNo;
  st = commitInPlace(p);
  if (!st.ok()) return st;
  return fixUnderflow(path);
}

// Restores the half-full rule from the last page of path upward by borrowing
// from a sibling or merging with it. Each level is one switch: the changed
// children move to fresh pages and the parent is written in place (or the
// header takes a new root).
Status NtxIndex::fixUnderflow(std::vector<PathStep>& path) {
  const size_t ks = static_cast<size_t>(keySize_);
  while (true) {
    PathStep step = path.back();
    path.pop_back();
    Page* p = nullptr;
    Status st = loadPage(step.pageOffset, &p);
    if (!st.ok()) return st;
    if (path.empty()) {
      // The root: an inner root left without keys gives way to its child.
      if (p->n == 0 && !p->leaf()) {
        freed_.push_back(p->offset);
        st = switchRoot(p->child[0]);
        if (st.ok()) st = releaseFreed();
        return st;
      }
      return Status::Ok();
    }
    if (p->n >= halfPage_) return Status::Ok();
    PathStep& up = path.back();
    Page* parent = nullptr;
    st = loadPage(up.pageOffset, &parent);
    if (!st.ok()) return st;
    size_t at = static_cast<size_t>(up.slot);  // p is parent->child[at]
    Page* left = nullptr;
    Page* right = nullptr;
    if (at > 0) {
      st = loadPage(parent->child[at - 1], &left);
      if (!st.ok()) return st;
    }
    if (at < static_cast<size_t>(parent->n)) {
      st = loadPage(parent->child[at + 1], &right);
      if (!st.ok()) return st;
    }
    if (left && left->n > halfPage_) {
      // Rotate right: separator down into p, left's last entry up.
      size_t sep = at - 1;
      p->keys.insert(0, parent->keys, sep * ks, ks);
      p->rec.insert(p->rec.begin(), parent->rec[sep]);
      p->child.insert(p->child.begin(), left->child.back());
      p->n += 1;
      size_t ln = static_cast<size_t>(left->n);
      parent->keys.replace(sep * ks, ks, left->keys, (ln - 1) * ks, ks);
      parent->rec[sep] = left->rec[ln - 1];
      left->keys.resize((ln - 1) * ks);
      left->rec.pop_back();
      left->child.pop_back();
      left->n -= 1;
      st = cow(left);
      if (st.ok()) st = cow(p);
      if (!st.ok()) return st;
      parent->child[at - 1] = left->offset;
      parent->child[at] = p->offset;
      return commitInPlace(parent);
    }
    if (right && right->n > halfPage_) {
      // Rotate left: separator down to p's end, right's first entry up.
      size_t sep = at;
      p->keys.append(parent->keys, sep * ks, ks);
      p->rec.push_back(parent->rec[sep]);
      p->child.push_back(right->child.front());
      p->n += 1;
      parent->keys.replace(sep * ks, ks, right->keys, 0, ks);
      parent->rec[sep] = right->rec[0];
      right->keys.erase(0, ks);
      right->rec.erase(right->rec.begin());
      right->child.erase(right->child.begin());
      right->n -= 1;
      st = cow(right);
      if (st.ok()) st = cow(p);
      if (!st.ok()) return st;
      parent->child[at + 1] = right->offset;
      parent->child[at] = p->offset;
      return commitInPlace(parent);
    }
    // Merge with a sibling: a + separator + b into a, separator leaves the parent.
    Page* a = left ? left : p;
    Page* b = left ? p : right;
    if (!b) return Status::Ok();  // a lone child (foreign file): leave it
    size_t sep = left ? at - 1 : at;
    if (a->n + 1 + b->n > maxItems_) return Status::Ok();
    a->keys.append(parent->keys, sep * ks, ks);
    a->rec.push_back(parent->rec[sep]);
    a->keys.append(b->keys);
    a->rec.insert(a->rec.end(), b->rec.begin(), b->rec.end());
    a->child.insert(a->child.end(), b->child.begin(), b->child.end());
    a->n += 1 + b->n;
    parent->keys.erase(sep * ks, ks);
    parent->rec.erase(parent->rec.begin() + static_cast<long>(sep));
    parent->child.erase(parent->child.begin() + static_cast<long>(sep) + 1);
    parent->n -= 1;
    uint32_t gone = b->offset;
    st = cow(a);
    if (!st.ok()) return st;
    parent->child[sep] = a->offset;
    (void)cache_.take(gone);
    freed_.push_back(gone);
    if (path.size() == 1 && parent->n == 0) {
      // The root lost its last key: the merged page becomes the root.
      freed_.push_back(parent->offset);
      st = switchRoot(a->offset);
      if (st.ok()) st = releaseFreed();
      return st;
    }
    st = commitInPlace(parent);
    if (!st.ok()) return st;
    // Continue with the parent.
  }
}

}  // namespace rt::dbf
