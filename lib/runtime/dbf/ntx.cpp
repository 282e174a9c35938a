#include "runtime/dbf/ntx.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "runtime/dbf/codec.hpp"
#include "runtime/dbf/format.hpp"
#include "runtime/dbf/table.hpp"

namespace rt::dbf {

namespace f = format;

namespace {

// Deeper than this a tree of 1024-byte pages cannot be: a loop of pages.
constexpr size_t kMaxDepth = 40;
// Writers hold the update lock for microseconds; wait that long at most.
constexpr int kLockTries = 2000;
constexpr int kLockPauseUs = 500;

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

// A decoded page: n keys, n record numbers, n + 1 child page offsets (all 0
// in a leaf).
struct NtxIndex::Page {
  uint32_t offset = 0;
  int n = 0;
  std::vector<uint32_t> child;
  std::vector<uint32_t> rec;
  std::string keys;  // n * keySize bytes
  bool leaf() const { return child.empty() || child[0] == 0; }
};

NtxIndex::~NtxIndex() {
  if (writeLocked_) file_.unlock(f::kLockBase, 1);
}

Status NtxIndex::buildKey(const Table& table, std::string* key) const {
  Status st = keySpec_.build(table, key);
  if (st.ok() && key->size() != static_cast<size_t>(keySize_)) key->resize(static_cast<size_t>(keySize_), ' ');
  return st;
}

int NtxIndex::compareKey(std::string_view a, std::string_view b) const {
  size_t n = std::min(a.size(), b.size());
  int c = std::memcmp(a.data(), b.data(), n);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// ---------------------------------------------------------------- header and pages

Status NtxIndex::readHeader() {
  uint8_t h[f::kNtxPageSize];
  Status st = file_.readAt(0, h, sizeof h);
  if (!st.ok()) {
    if (st.code == StatusCode::kCorrupt) st.code = StatusCode::kDamagedIndex;
    return st;
  }
  auto damaged = [&](const char* why) {
    return Status::Make(StatusCode::kDamagedIndex, path(), "Index deteriorat " + path() + ": " + why);
  };
  uint16_t sig = GetU16(h + f::kNtxSignatureOffset);
  if (sig != f::kNtxSignature && sig != f::kNtxSignature + 1) return damaged("semnatura");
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
  if (maxItems_ < 2 || 2 + 2 * (maxItems_ + 1) + (maxItems_ + 1) * itemSize_ > f::kNtxPageSize + itemSize_)
    return damaged("numarul de chei pe pagina");
  if (halfPage_ < 1) halfPage_ = maxItems_ / 2;
  if (rootOffset_ == 0 || rootOffset_ % f::kNtxPageSize != 0) return damaged("radacina");
  const char* expr = reinterpret_cast<const char*>(h + f::kNtxKeyExprOffset);
  keyText_.assign(expr, strnlen(expr, f::kNtxKeyExprLen));
  unique_ = h[f::kNtxUniqueOffset] != 0;
  descend_ = h[f::kNtxDescendOffset] != 0;
  return Status::Ok();
}

Status NtxIndex::writeHeader() {
  uint8_t h[f::kNtxPageSize];
  std::memset(h, 0, sizeof h);
  PutU16(h + f::kNtxSignatureOffset, f::kNtxSignature);
  PutU16(h + f::kNtxVersionOffset, version_);
  PutU32(h + f::kNtxRootOffset, rootOffset_);
  PutU32(h + f::kNtxFreeOffset, freeOffset_);
  PutU16(h + f::kNtxItemSizeOffset, uint16_t(itemSize_));
  PutU16(h + f::kNtxKeySizeOffset, uint16_t(keySize_));
  PutU16(h + f::kNtxKeyDecOffset, uint16_t(keyDec_));
  PutU16(h + f::kNtxMaxItemsOffset, uint16_t(maxItems_));
  PutU16(h + f::kNtxHalfPageOffset, uint16_t(halfPage_));
  std::memcpy(h + f::kNtxKeyExprOffset, keyText_.data(), std::min<size_t>(keyText_.size(), f::kNtxKeyExprLen - 1));
  h[f::kNtxUniqueOffset] = unique_ ? 1 : 0;
  h[f::kNtxDescendOffset] = descend_ ? 1 : 0;
  return file_.writeAt(0, h, sizeof h);
}

Status NtxIndex::refresh() {
  uint8_t h[12];
  Status st = file_.readAt(0, h, sizeof h);
  if (!st.ok()) return st;
  uint16_t version = GetU16(h + f::kNtxVersionOffset);
  uint32_t root = GetU32(h + f::kNtxRootOffset);
  if (version != version_ || root != rootOffset_) {
    // Another station changed the index: every cached page may be stale.
    cache_.clear();
    version_ = version;
    rootOffset_ = root;
    freeOffset_ = GetU32(h + f::kNtxFreeOffset);
    if (rootOffset_ == 0 || rootOffset_ % f::kNtxPageSize != 0)
      return Status::Make(StatusCode::kDamagedIndex, path(), "Index deteriorat " + path() + ": radacina");
  }
  return Status::Ok();
}

Status NtxIndex::loadPage(uint32_t pageOffset, Page** out) {
  auto it = cache_.find(pageOffset);
  if (it != cache_.end()) {
    *out = it->second.get();
    return Status::Ok();
  }
  auto damaged = [&](const std::string& why) {
    return Status::Make(StatusCode::kDamagedIndex, path(),
                        "Index deteriorat " + path() + ": pagina " + std::to_string(pageOffset) + " " + why);
  };
  if (pageOffset == 0 || pageOffset % f::kNtxPageSize != 0) return damaged("adresa gresita");
  uint8_t raw[f::kNtxPageSize];
  size_t got = 0;
  Status st = file_.readAt(pageOffset, raw, sizeof raw, &got);
  if (!st.ok()) return st;
  if (got < sizeof raw) return damaged("dincolo de sfarsitul fisierului");
  auto page = std::make_unique<Page>();
  page->offset = pageOffset;
  int n = GetU16(raw);
  if (n > maxItems_) return damaged("prea multe chei");
  page->n = n;
  page->child.resize(static_cast<size_t>(n) + 1);
  page->rec.resize(static_cast<size_t>(n));
  page->keys.resize(static_cast<size_t>(n) * static_cast<size_t>(keySize_));
  for (int i = 0; i <= n; ++i) {
    int off = GetU16(raw + 2 + 2 * i);
    if (off < 2 || off + (i < n ? itemSize_ : 4) > f::kNtxPageSize) return damaged("deplasament gresit");
    uint32_t child = GetU32(raw + off);
    if (child % f::kNtxPageSize != 0) return damaged("legatura gresita");
    page->child[static_cast<size_t>(i)] = child;
    if (i < n) {
      page->rec[static_cast<size_t>(i)] = GetU32(raw + off + 4);
      std::memcpy(&page->keys[static_cast<size_t>(i) * static_cast<size_t>(keySize_)], raw + off + 8,
                  static_cast<size_t>(keySize_));
    }
  }
  bool leaf = page->child[0] == 0;
  for (uint32_t c : page->child)
    if ((c == 0) != leaf) return damaged("pagina amestecata");
  Page* p = page.get();
  cache_[pageOffset] = std::move(page);
  *out = p;
  return Status::Ok();
}

Status NtxIndex::savePage(Page* page) {
  uint8_t raw[f::kNtxPageSize];
  std::memset(raw, 0, sizeof raw);
  PutU16(raw, uint16_t(page->n));
  int base = 2 + 2 * (maxItems_ + 1);
  for (int i = 0; i <= maxItems_; ++i) PutU16(raw + 2 + 2 * i, uint16_t(base + i * itemSize_));
  for (int i = 0; i <= page->n; ++i) {
    uint8_t* item = raw + base + i * itemSize_;
    PutU32(item, page->child.empty() ? 0 : page->child[static_cast<size_t>(i)]);
    if (i < page->n) {
      PutU32(item + 4, page->rec[static_cast<size_t>(i)]);
      std::memcpy(item + 8, &page->keys[static_cast<size_t>(i) * static_cast<size_t>(keySize_)],
                  static_cast<size_t>(keySize_));
    }
  }
  return file_.writeAt(page->offset, raw, sizeof raw);
}

Status NtxIndex::allocPage(Page** out) {
  // New pages go to the end of the file; pages freed by merges are left
  // unused (the free list stays empty, as a rebuild would leave it).
  int64_t size = 0;
  Status st = file_.size(&size);
  if (!st.ok()) return st;
  uint32_t offset = static_cast<uint32_t>((size + f::kNtxPageSize - 1) / f::kNtxPageSize * f::kNtxPageSize);
  for (auto& [off, pg] : cache_) offset = std::max<uint32_t>(offset, off + f::kNtxPageSize);
  auto page = std::make_unique<Page>();
  page->offset = offset;
  page->child.assign(1, 0);
  Page* p = page.get();
  cache_[offset] = std::move(page);
  *out = p;
  return savePage(p);
}

void NtxIndex::freePage(Page* page) { cache_.erase(page->offset); }

Status NtxIndex::beginWrite() {
  if (!file_.writable())
    return Status::Make(StatusCode::kReadOnly, path(), "Indexul " + path() + " este deschis numai pentru citire");
  bool got = false;
  for (int i = 0; i < kLockTries && !(got = file_.lock(f::kLockBase, 1, true)); ++i) ::usleep(kLockPauseUs);
  if (!got)
    return Status::Make(StatusCode::kLockBusy, path(), "Indexul " + path() + " este blocat de alta statie",
                        file_.lastLockErrno());
  writeLocked_ = true;
  Status st = refresh();
  if (!st.ok()) {
    file_.unlock(f::kLockBase, 1);
    writeLocked_ = false;
  }
  return st;
}

Status NtxIndex::endWrite(Status st) {
  ++version_;
  Status hs = writeHeader();
  file_.unlock(f::kLockBase, 1);
  writeLocked_ = false;
  return st.ok() ? hs : st;
}

// Readers take the update lock shared so that they never walk a half-written tree.
class NtxIndexReadLock {
 public:
  NtxIndexReadLock(File& file, bool skip) : file_(file) {
    if (skip) return;
    for (int i = 0; i < kLockTries && !(held_ = file_.lock(f::kLockBase, 1, false)); ++i) ::usleep(kLockPauseUs);
  }
  ~NtxIndexReadLock() {
    if (held_) file_.unlock(f::kLockBase, 1);
  }
  bool ok(bool skip) const { return skip || held_; }

 private:
  File& file_;
  bool held_ = false;
};

#define NTX_READ_GUARD()                                                                            \
  NtxIndexReadLock guard_(file_, writeLocked_);                                                    \
  if (!guard_.ok(writeLocked_))                                                                    \
    return Status::Make(StatusCode::kLockBusy, path(), "Indexul " + path() + " este blocat de alta statie"); \
  {                                                                                                \
    Status rs = refresh();                                                                         \
    if (!rs.ok()) return rs;                                                                       \
  }

// ---------------------------------------------------------------- open and create

Status NtxIndex::Open(const std::string& path, const Table& table, KeyEvaluator& evaluator,
                      std::unique_ptr<NtxIndex>* out) {
  out->reset();
  std::unique_ptr<NtxIndex> idx(new NtxIndex());
  Status st = idx->file_.open(path, !table.readOnly());
  if (!st.ok()) return st;
  st = idx->readHeader();
  if (!st.ok()) return st;
  st = evaluator.compile(idx->keyText_, table, &idx->keySpec_);
  if (!st.ok()) return st;
  if (idx->keySpec_.keySize != idx->keySize_)
    return Status::Make(StatusCode::kDamagedIndex, path,
                        "Index deteriorat " + path + ": lungimea cheii nu corespunde expresiei " + idx->keyText_);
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
  idx->keyText_ = keyText;
  idx->keySpec_ = std::move(keySpec);
  idx->keySize_ = idx->keySpec_.keySize;
  idx->keyDec_ = idx->keySpec_.keyDec;
  idx->itemSize_ = idx->keySize_ + f::kNtxItemHeader;
  Capacity(idx->itemSize_, &idx->maxItems_, &idx->halfPage_);
  idx->unique_ = unique;
  idx->version_ = 0;
  st = idx->rebuild(table);
  if (!st.ok()) return st;
  *out = std::move(idx);
  return Status::Ok();
}

Status NtxIndex::rebuild(Table& table) {
  Status st = table.flush();
  if (!st.ok()) return st;
  uint32_t savedRec = table.recNo_;
  uint32_t count = table.recCount();
  std::vector<std::pair<std::string, uint32_t>> keys;
  keys.reserve(count);
  std::string key;
  for (uint32_t r = 1; r <= count; ++r) {
    st = table.loadRecord(r);
    if (st.ok()) st = buildKey(table, &key);
    if (!st.ok()) return st;
    keys.emplace_back(key, r);
  }
  // Back where the caller was; the record is re-read, not trusted from before.
  st = table.loadRecord(savedRec);
  if (!st.ok()) return st;
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (unique_)
    keys.erase(std::unique(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
               keys.end());
  bool locked = file_.writable();
  if (locked) {
    bool got = false;
    for (int i = 0; i < kLockTries && !(got = file_.lock(f::kLockBase, 1, true)); ++i) ::usleep(kLockPauseUs);
    if (!got) return Status::Make(StatusCode::kLockBusy, path(), "Indexul " + path() + " este blocat de alta statie");
  }
  // Keep the change counter moving so that other stations drop their pages.
  uint8_t h[4];
  size_t got = 0;
  if (file_.readAt(0, h, 4, &got).ok() && got == 4) version_ = std::max<uint16_t>(version_, GetU16(h + 2));
  st = writeTree(keys);
  if (locked) file_.unlock(f::kLockBase, 1);
  return st;
}

// Writes every page bottom-up: leaves first, each level's separators become
// the entries of the level above, the root last.
Status NtxIndex::writeTree(std::vector<std::pair<std::string, uint32_t>>& keys) {
  cache_.clear();
  std::vector<uint8_t> out;  // pages from offset 1024 on
  uint32_t nextOffset = f::kNtxPageSize;
  auto emit = [&](Page& p) {
    p.offset = nextOffset;
    nextOffset += f::kNtxPageSize;
    return p.offset;
  };
  std::vector<Page> pages;
  // Level input: entries (key index into `keys`) and the children between them.
  std::vector<size_t> entries(keys.size());
  for (size_t i = 0; i < entries.size(); ++i) entries[i] = i;
  std::vector<uint32_t> children;  // empty on the leaf level
  auto fill = [&](Page& p, size_t from, size_t n, size_t childFrom) {
    p.n = static_cast<int>(n);
    p.rec.resize(n);
    p.keys.resize(n * static_cast<size_t>(keySize_));
    p.child.assign(n + 1, 0);
    for (size_t i = 0; i < n; ++i) {
      const auto& e = keys[entries[from + i]];
      p.rec[i] = e.second;
      std::memcpy(&p.keys[i * static_cast<size_t>(keySize_)], e.first.data(), static_cast<size_t>(keySize_));
    }
    if (!children.empty())
      for (size_t i = 0; i <= n; ++i) p.child[i] = children[childFrom + i];
  };
  std::vector<uint8_t> raw;
  Status st;
  uint32_t root = 0;
  while (true) {
    size_t total = entries.size();
    if (total <= static_cast<size_t>(maxItems_)) {
      Page p;
      fill(p, 0, total, 0);
      root = emit(p);
      pages.push_back(std::move(p));
      break;
    }
    // k pages hold total - (k - 1) entries; the k - 1 others go up.
    size_t k = (total + 1 + static_cast<size_t>(maxItems_)) / (static_cast<size_t>(maxItems_) + 1);
    size_t inPages = total - (k - 1);
    size_t base = inPages / k, extra = inPages % k;
    std::vector<size_t> upEntries;
    std::vector<uint32_t> upChildren;
    size_t at = 0, childAt = 0;
    for (size_t i = 0; i < k; ++i) {
      size_t n = base + (i < extra ? 1 : 0);
      Page p;
      fill(p, at, n, childAt);
      upChildren.push_back(emit(p));
      pages.push_back(std::move(p));
      at += n;
      childAt += n + 1;
      if (i + 1 < k) upEntries.push_back(entries[at++]);
    }
    entries = std::move(upEntries);
    children = std::move(upChildren);
  }
  rootOffset_ = root;
  freeOffset_ = 0;
  ++version_;
  st = file_.truncate(0);
  if (!st.ok()) return st;
  st = writeHeader();
  if (!st.ok()) return st;
  // Encode all pages, then write them in large blocks.
  std::vector<uint8_t> block;
  block.reserve(256 * f::kNtxPageSize);
  uint32_t blockStart = f::kNtxPageSize;
  for (Page& p : pages) {
    // savePage encodes into the file; encode here through a temporary cache entry.
    uint8_t buf[f::kNtxPageSize];
    std::memset(buf, 0, sizeof buf);
    PutU16(buf, uint16_t(p.n));
    int base = 2 + 2 * (maxItems_ + 1);
    for (int i = 0; i <= maxItems_; ++i) PutU16(buf + 2 + 2 * i, uint16_t(base + i * itemSize_));
    for (int i = 0; i <= p.n; ++i) {
      uint8_t* item = buf + base + i * itemSize_;
      PutU32(item, p.child[static_cast<size_t>(i)]);
      if (i < p.n) {
        PutU32(item + 4, p.rec[static_cast<size_t>(i)]);
        std::memcpy(item + 8, &p.keys[static_cast<size_t>(i) * static_cast<size_t>(keySize_)],
                    static_cast<size_t>(keySize_));
      }
    }
    block.insert(block.end(), buf, buf + sizeof buf);
    if (block.size() >= 256u * f::kNtxPageSize) {
      st = file_.writeAt(blockStart, block.data(), block.size());
      if (!st.ok()) return st;
      blockStart += static_cast<uint32_t>(block.size());
      block.clear();
    }
  }
  if (!block.empty()) st = file_.writeAt(blockStart, block.data(), block.size());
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
    if (path->size() > kMaxDepth)
      return Status::Make(StatusCode::kDamagedIndex, this->path(), "Index deteriorat " + this->path() + ": bucla");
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
    if (path->size() > kMaxDepth)
      return Status::Make(StatusCode::kDamagedIndex, this->path(), "Index deteriorat " + this->path() + ": bucla");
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
  Status st;
  if (dir == 1 || dir == -1) {
    PathStep& top = path->back();
    st = loadPage(top.pageOffset, &p);
    if (!st.ok()) return st;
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
      st = loadPage(path->back().pageOffset, &p);
      if (!st.ok()) return st;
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
    if (path->size() > kMaxDepth)
      return Status::Make(StatusCode::kDamagedIndex, this->path(), "Index deteriorat " + this->path() + ": bucla");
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
  while (ok && compareKey(e.key, key) == 0) {
    if (e.recNo == recNo) {
      *exact = true;
      return Status::Ok();
    }
    st = stepPath(path, 1, &e, &ok);
    if (!st.ok()) return st;
  }
  // Not found: back to the first entry >= key for the caller.
  bool dummy;
  return findPath(key, 0, path, &dummy);
}

Status NtxIndex::first(Entry* out, bool* ok) {
  NTX_READ_GUARD();
  std::vector<PathStep> path;
  return descendLeftmost(rootOffset_, &path, out, ok);
}

Status NtxIndex::last(Entry* out, bool* ok) {
  NTX_READ_GUARD();
  std::vector<PathStep> path;
  return descendRightmost(rootOffset_, &path, out, ok);
}

Status NtxIndex::next(const Entry& cur, Entry* out, bool* ok) {
  NTX_READ_GUARD();
  std::vector<PathStep> path;
  bool exact = false;
  Status st = findPath(cur.key, cur.recNo, &path, &exact);
  if (!st.ok()) return st;
  // When cur is gone (changed by another station) the walk goes on from the
  // first entry at or after its key.
  if (!exact) return stepPath(&path, 0, out, ok);
  return stepPath(&path, 1, out, ok);
}

Status NtxIndex::prev(const Entry& cur, Entry* out, bool* ok) {
  NTX_READ_GUARD();
  std::vector<PathStep> path;
  bool exact = false;
  Status st = findPath(cur.key, cur.recNo, &path, &exact);
  if (!st.ok()) return st;
  if (path.empty()) return descendRightmost(rootOffset_, &path, out, ok);
  return stepPath(&path, -1, out, ok);
}

Status NtxIndex::seek(std::string_view key, bool exact, Entry* out, bool* found, bool* ok) {
  NTX_READ_GUARD();
  std::string want(key.substr(0, std::min(key.size(), static_cast<size_t>(keySize_))));
  if (exact) want.resize(static_cast<size_t>(keySize_), ' ');
  std::vector<PathStep> path;
  bool dummy = false;
  *found = false;
  *ok = false;
  Status st = findPath(want, 0, &path, &dummy);
  if (!st.ok()) return st;
  st = stepPath(&path, 0, out, ok);
  if (!st.ok()) return st;
  *found = *ok && compareKey(out->key, want) == 0;
  return Status::Ok();
}

Status NtxIndex::all(std::vector<Entry>* out) {
  NTX_READ_GUARD();
  out->clear();
  std::vector<PathStep> path;
  Entry e;
  bool ok = false;
  Status st = descendLeftmost(rootOffset_, &path, &e, &ok);
  while (st.ok() && ok) {
    out->push_back(e);
    if (out->size() > 100000000u)
      return Status::Make(StatusCode::kDamagedIndex, this->path(), "Index deteriorat " + this->path() + ": bucla");
    st = stepPath(&path, 1, &e, &ok);
  }
  return st;
}

// ---------------------------------------------------------------- changes

Status NtxIndex::insert(std::string_view key, uint32_t recNo) {
  Status st = beginWrite();
  if (!st.ok()) return st;
  if (unique_) {
    std::vector<PathStep> path;
    bool dummy = false;
    Entry e;
    bool ok = false;
    st = findPath(key, 0, &path, &dummy);
    if (st.ok()) st = stepPath(&path, 0, &e, &ok);
    if (!st.ok() || (ok && e.key == key)) return endWrite(st);  // a unique index keeps the first
  }
  // Equal keys go after those already there: descend on "greater than".
  std::vector<PathStep> path;
  uint32_t pageOffset = rootOffset_;
  while (st.ok()) {
    if (path.size() > kMaxDepth) {
      st = Status::Make(StatusCode::kDamagedIndex, this->path(), "Index deteriorat " + this->path() + ": bucla");
      break;
    }
    Page* p = nullptr;
    st = loadPage(pageOffset, &p);
    if (!st.ok()) break;
    int lo = 0, hi = p->n;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      std::string_view k(&p->keys[static_cast<size_t>(mid) * static_cast<size_t>(keySize_)],
                         static_cast<size_t>(keySize_));
      if (compareKey(k, key) <= 0) lo = mid + 1;
      else hi = mid;
    }
    path.push_back({pageOffset, lo});
    if (p->leaf()) break;
    pageOffset = p->child[static_cast<size_t>(lo)];
  }
  if (st.ok()) {
    std::string k(key);
    k.resize(static_cast<size_t>(keySize_), ' ');
    st = insertAt(path, k, recNo, 0);
  }
  return endWrite(st);
}

// Inserts (key, recNo) at the last step of path with rightChild after it,
// splitting full pages upward.
Status NtxIndex::insertAt(std::vector<PathStep>& path, std::string_view key, uint32_t recNo, uint32_t rightChild) {
  std::string k(key);
  uint32_t rec = recNo, right = rightChild;
  while (true) {
    PathStep step = path.back();
    path.pop_back();
    Page* p = nullptr;
    Status st = loadPage(step.pageOffset, &p);
    if (!st.ok()) return st;
    size_t slot = static_cast<size_t>(step.slot);
    size_t ks = static_cast<size_t>(keySize_);
    p->keys.insert(slot * ks, k);
    p->rec.insert(p->rec.begin() + static_cast<long>(slot), rec);
    p->child.insert(p->child.begin() + static_cast<long>(slot) + 1, right);
    p->n += 1;
    if (p->n <= maxItems_) return savePage(p);
    // Split: the middle entry goes up, the right half to a new page.
    int m = p->n / 2;
    Page* r = nullptr;
    st = allocPage(&r);
    if (!st.ok()) return st;
    st = loadPage(step.pageOffset, &p);  // allocPage may have rehashed the cache
    if (!st.ok()) return st;
    size_t mm = static_cast<size_t>(m);
    r->n = p->n - m - 1;
    r->keys = p->keys.substr((mm + 1) * ks);
    r->rec.assign(p->rec.begin() + m + 1, p->rec.end());
    r->child.assign(p->child.begin() + m + 1, p->child.end());
    k = p->keys.substr(mm * ks, ks);
    rec = p->rec[mm];
    right = r->offset;
    p->n = m;
    p->keys.resize(mm * ks);
    p->rec.resize(mm);
    p->child.resize(mm + 1);
    st = savePage(p);
    if (st.ok()) st = savePage(r);
    if (!st.ok()) return st;
    if (path.empty()) {
      // New root above the two halves.
      Page* root = nullptr;
      st = allocPage(&root);
      if (!st.ok()) return st;
      root->n = 1;
      root->keys = k;
      root->rec.assign(1, rec);
      root->child = {step.pageOffset, right};
      rootOffset_ = root->offset;
      return savePage(root);
    }
  }
}

Status NtxIndex::remove(std::string_view key, uint32_t recNo) {
  Status st = beginWrite();
  if (!st.ok()) return st;
  std::string k(key);
  k.resize(static_cast<size_t>(keySize_), ' ');
  std::vector<PathStep> path;
  bool exact = false;
  st = findPath(k, recNo, &path, &exact);
  if (st.ok() && exact) st = removeAt(path);
  return endWrite(st);
}

Status NtxIndex::removeAt(std::vector<PathStep>& path) {
  Page* p = nullptr;
  Status st = loadPage(path.back().pageOffset, &p);
  if (!st.ok()) return st;
  size_t ks = static_cast<size_t>(keySize_);
  if (!p->leaf()) {
    // Replace the entry by its predecessor (the last of the left subtree),
    // then remove that one from its leaf.
    size_t slot = static_cast<size_t>(path.back().slot);
    Entry pred;
    bool ok = false;
    uint32_t here = p->offset;
    st = descendRightmost(p->child[slot], &path, &pred, &ok);
    if (!st.ok()) return st;
    if (!ok) return Status::Make(StatusCode::kDamagedIndex, this->path(), "Index deteriorat " + this->path());
    st = loadPage(here, &p);
    if (!st.ok()) return st;
    p->keys.replace(slot * ks, ks, pred.key);
    p->rec[slot] = pred.recNo;
    st = savePage(p);
    if (!st.ok()) return st;
    st = loadPage(path.back().pageOffset, &p);
    if (!st.ok()) return st;
  }
  size_t slot = static_cast<size_t>(path.back().slot);
  p->keys.erase(slot * ks, ks);
  p->rec.erase(p->rec.begin() + static_cast<long>(slot));
  p->child.erase(p->child.begin() + static_cast<long>(slot) + 1);
  p->n -= 1;
  st = savePage(p);
  if (!st.ok()) return st;
  return fixUnderflow(path);
}

// Restores the half-full rule from the last page of path upward by borrowing
// from a sibling or merging with it.
Status NtxIndex::fixUnderflow(std::vector<PathStep>& path) {
  size_t ks = static_cast<size_t>(keySize_);
  while (true) {
    PathStep step = path.back();
    path.pop_back();
    Page* p = nullptr;
    Status st = loadPage(step.pageOffset, &p);
    if (!st.ok()) return st;
    if (path.empty()) {
      // The root: an internal root left without keys gives way to its child.
      if (p->n == 0 && !p->leaf()) {
        rootOffset_ = p->child[0];
        freePage(p);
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
    // Pointers may have moved if the cache rehashed.
    st = loadPage(step.pageOffset, &p);
    if (st.ok()) st = loadPage(up.pageOffset, &parent);
    if (!st.ok()) return st;
    if (left && left->n > halfPage_) {
      // Rotate right: separator down into p, left's last entry up.
      size_t sep = at - 1;
      p->keys.insert(0, parent->keys.substr(sep * ks, ks));
      p->rec.insert(p->rec.begin(), parent->rec[sep]);
      p->child.insert(p->child.begin(), left->child.back());
      p->n += 1;
      size_t ln = static_cast<size_t>(left->n);
      parent->keys.replace(sep * ks, ks, left->keys.substr((ln - 1) * ks, ks));
      parent->rec[sep] = left->rec[ln - 1];
      left->keys.resize((ln - 1) * ks);
      left->rec.pop_back();
      left->child.pop_back();
      left->n -= 1;
      st = savePage(left);
      if (st.ok()) st = savePage(p);
      if (st.ok()) st = savePage(parent);
      return st;
    }
    if (right && right->n > halfPage_) {
      // Rotate left: separator down to p's end, right's first entry up.
      size_t sep = at;
      p->keys.append(parent->keys.substr(sep * ks, ks));
      p->rec.push_back(parent->rec[sep]);
      p->child.push_back(right->child.front());
      p->n += 1;
      parent->keys.replace(sep * ks, ks, right->keys.substr(0, ks));
      parent->rec[sep] = right->rec[0];
      right->keys.erase(0, ks);
      right->rec.erase(right->rec.begin());
      right->child.erase(right->child.begin());
      right->n -= 1;
      st = savePage(right);
      if (st.ok()) st = savePage(p);
      if (st.ok()) st = savePage(parent);
      return st;
    }
    // Merge with a sibling: a + separator + b into a, separator leaves the parent.
    Page* a = left ? left : p;
    Page* b = left ? p : right;
    if (!b) return Status::Ok();  // a lone child (foreign file): leave it
    size_t sep = left ? at - 1 : at;
    if (a->n + 1 + b->n > maxItems_) return Status::Ok();
    a->keys.append(parent->keys.substr(sep * ks, ks));
    a->rec.push_back(parent->rec[sep]);
    a->keys.append(b->keys);
    a->rec.insert(a->rec.end(), b->rec.begin(), b->rec.end());
    a->child.insert(a->child.end(), b->child.begin(), b->child.end());
    a->n += 1 + b->n;
    parent->keys.erase(sep * ks, ks);
    parent->rec.erase(parent->rec.begin() + static_cast<long>(sep));
    parent->child.erase(parent->child.begin() + static_cast<long>(sep) + 1);
    parent->n -= 1;
    st = savePage(a);
    if (st.ok()) st = savePage(parent);
    if (!st.ok()) return st;
    freePage(b);
    // Continue with the parent.
  }
}

}  // namespace rt::dbf
