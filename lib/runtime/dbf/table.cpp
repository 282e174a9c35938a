#include "runtime/dbf/table.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <ctime>

#include "runtime/dbf/codec.hpp"
#include "runtime/dbf/format.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/xpr/dates.hpp"

namespace rt::dbf {

namespace {

// Records read at once by the page buffer of exclusive opens and read-ahead.
constexpr size_t kCacheBytes = 64 * 1024;
// An append waits this long at most for another station's header update,
// which takes microseconds; the caller's retry loop handles real waits.
constexpr int64_t kAppendLockWaitNs = 100'000'000;

using format::GetU16;
using format::GetU32;
using format::PutU16;
using format::PutU32;

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The memo file beside a table: same name, the extension's last letter T
// keeping the case of the table's extension.
std::string MemoPathFor(const std::string& path) {
  std::string p = path;
  size_t dot = p.find_last_of('.');
  size_t slash = p.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return p + ".DBT";
  bool lower = dot + 1 < p.size() && std::islower(static_cast<unsigned char>(p[dot + 1]));
  return p.substr(0, dot) + (lower ? ".dbt" : ".DBT");
}

Status Corrupt(const std::string& path, const std::string& what) {
  return Status::Make(StatusCode::kCorrupt, path, "Fisier DBF deteriorat " + path + ": " + what);
}

bool ValidFieldName(std::string_view name) {
  if (name.empty() || name.size() > 10) return false;
  if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

}  // namespace

// A table closed by its destructor has no one to tell of a failed last
// write; whoever must know calls close() first.
Table::~Table() { (void)close(); }

// ---------------------------------------------------------------- opening

Status Table::Open(const std::string& path, const OpenOptions& options, std::unique_ptr<Table>* out,
                   const Settings* settings) {
  out->reset();
  std::unique_ptr<Table> t(new Table());
  t->path_ = path;
  t->settings_ = settings ? settings : &rt::xpr::settings();
  t->readOnly_ = options.readOnly;
  t->userMayWrite_ = !options.readOnly || ::access(path.c_str(), W_OK) == 0;
  t->shared_ = options.shared;
  Status st = t->file_.open(path, !options.readOnly);
  if (!st.ok()) return st;
  // Open modes between stations: shared opens hold a read lock on the mode
  // byte, an exclusive open a write lock, so each excludes the other.
  if (!t->file_.lock(format::kOpenModeLockOffset, 1, !options.shared)) {
    return Status::Make(StatusCode::kLockBusy, path,
                        "Fisierul " + path + " este folosit exclusiv de alta statie", t->file_.lastLockErrno());
  }
  t->modeLocked_ = true;
  // Programs that know nothing of the mode byte lock records and whole files
  // in the classic range: an exclusive open must not begin while one of them
  // holds any lock there. Only tested; records are never locked in this mode.
  if (!options.shared) {
    if (!t->file_.lock(format::kLockBase, format::kFileLockLength, true))
      return Status::Make(StatusCode::kLockBusy, path,
                          "Fisierul " + path + " este folosit de alt program", t->file_.lastLockErrno());
    t->file_.unlock(format::kLockBase, format::kFileLockLength);
  }
  st = t->readHeader();
  if (!st.ok()) return st;
  bool needMemo = (t->version_ & 0x80) != 0;
  for (const FieldInfo& f : t->fields_)
    if (f.type == 'M') needMemo = true;
  if (needMemo) {
    st = t->memo_.open(MemoPathFor(path), !options.readOnly);
    if (!st.ok()) {
      if (st.code == StatusCode::kNotFound) st.message = "Lipseste fisierul memo " + MemoPathFor(path);
      return st;
    }
  }
  t->buf_.assign(static_cast<size_t>(t->recordLen_), ' ');
  t->goTop();
  if (!t->status_.ok()) return t->status_;
  *out = std::move(t);
  return Status::Ok();
}

Status Table::readHeader() {
  // The header before the size: a station appending extends the file before
  // it writes the new count, so a count read first always fits the size read
  // after it. Reading them the other way round saw a torn pair as damage.
  uint8_t head[format::kHeaderSize];
  int64_t size = 0;
  for (int attempt = 0;; ++attempt) {
    size_t got = 0;
    Status st = file_.readAt(0, head, sizeof head, &got);
    if (!st.ok()) return st;
    if (got < sizeof head) return Corrupt(path_, "antet trunchiat");
    st = file_.size(&size);
    if (!st.ok()) return st;
    fileSize_ = size;
    headerLen_ = GetU16(head + format::kHeaderLenOffset);
    recordLen_ = GetU16(head + format::kRecordLenOffset);
    count_ = GetU32(head + format::kRecordCountOffset);
    if (recordLen_ < 1 || fitsInFile(count_) || attempt == 2) break;
    ::usleep(1000);
  }
  version_ = head[format::kVersionOffset];
  {
    int year = 1900 + head[format::kDateOffset], month = head[format::kDateOffset + 1],
        day = head[format::kDateOffset + 2];
    lastUpdate_ = month >= 1 && month <= 12 && day >= 1 && day <= 31 ? rt::xpr::julianFromCivil(year, month, day) : 0;
  }
  if ((version_ & 0x07) != 0x03) return Corrupt(path_, "versiune necunoscuta");
  if (headerLen_ < format::kHeaderSize + 1 || headerLen_ > size) return Corrupt(path_, "lungime antet gresita");
  if (recordLen_ < 2) return Corrupt(path_, "lungime inregistrare gresita");
  std::vector<uint8_t> desc(static_cast<size_t>(headerLen_ - format::kHeaderSize));
  Status st = file_.readAt(format::kHeaderSize, desc.data(), desc.size());
  if (!st.ok()) return st;
  fields_.clear();
  int offset = 1;
  size_t pos = 0;
  while (pos < desc.size() && desc[pos] != format::kFieldTerminator) {
    if (pos + format::kFieldDescSize > desc.size()) return Corrupt(path_, "descriere de camp trunchiata");
    const uint8_t* d = desc.data() + pos;
    FieldInfo f;
    size_t n = 0;
    while (n < static_cast<size_t>(format::kFieldNameLen) && d[n] != 0) ++n;
    f.name.assign(reinterpret_cast<const char*>(d), n);
    for (char& c : f.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    f.type = static_cast<char>(std::toupper(d[format::kFieldTypeOffset]));
    f.len = d[format::kFieldLenOffset];
    f.dec = d[format::kFieldDecOffset];
    if (f.type == 'C') {  // character fields longer than 255 keep the high byte in "decimals"
      f.len += f.dec * 256;
      f.dec = 0;
    }
    if (f.type == 'F') f.type = 'N';
    if (std::string_view("CNDLM").find(f.type) == std::string_view::npos)
      return Corrupt(path_, "camp de tip necunoscut: " + f.name);
    if (f.len <= 0) return Corrupt(path_, "camp de lungime 0: " + f.name);
    if (f.type == 'N' && f.dec > 0 && f.dec >= f.len) return Corrupt(path_, "zecimale prea multe in campul " + f.name);
    f.byteOffset = offset;
    offset += f.len;
    fields_.push_back(std::move(f));
    pos += format::kFieldDescSize;
  }
  // The list must end inside the header; bytes after its end are allowed
  // (some writers leave one or more there).
  if (pos >= desc.size()) return Corrupt(path_, "antetul este mai scurt decat lista de campuri");
  if (fields_.empty()) return Corrupt(path_, "nici un camp");
  if (offset != recordLen_) return Corrupt(path_, "lungimile campurilor nu dau lungimea inregistrarii");
  if (!fitsInFile(count_))
    return Corrupt(path_, "numarul de inregistrari (" + std::to_string(count_) + ") depaseste fisierul");
  return Status::Ok();
}

bool Table::fitsInFile(uint32_t count) const {
  return int64_t(headerLen_) + int64_t(count) * recordLen_ <= fileSize_;
}

// The file of a shared open never shrinks (packing and zapping need it
// exclusive), so a count within the size last seen needs no new look at the
// size; only one past it is checked against the size now.
bool Table::countFits(uint32_t count) {
  if (fitsInFile(count)) return true;
  int64_t size = 0;
  if (file_.size(&size).ok()) fileSize_ = size;
  return fitsInFile(count);
}

Status Table::Create(const std::string& path, const std::vector<FieldSpec>& rows) {
  if (rows.empty() || rows.size() > static_cast<size_t>(format::kMaxFields))
    return Status::Make(StatusCode::kInvalidArgument, path, "Structura fara campuri pentru " + path);
  std::vector<uint8_t> header(format::kHeaderSize + rows.size() * format::kFieldDescSize + 1, 0);
  int recordLen = 1;
  bool memo = false;
  std::vector<std::string> seen;
  for (size_t i = 0; i < rows.size(); ++i) {
    FieldSpec f = rows[i];
    for (char& c : f.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(f.type)));
    auto bad = [&](const std::string& why) {
      return Status::Make(StatusCode::kInvalidArgument, path, "Camp gresit " + f.name + " in " + path + ": " + why);
    };
    if (!ValidFieldName(f.name)) return bad("nume invalid");
    if (std::find(seen.begin(), seen.end(), f.name) != seen.end()) return bad("nume repetat");
    seen.push_back(f.name);
    switch (f.type) {
      case 'C':
        if (f.len < 1 || f.len > 65000) return bad("lungime");
        f.dec = 0;
        break;
      case 'N':
      case 'F':
        f.type = 'N';
        if (f.len < 1 || f.len > 20 || f.dec < 0 || (f.dec > 0 && f.dec > f.len - 2)) return bad("lungime sau zecimale");
        break;
      case 'D': f.len = 8; f.dec = 0; break;
      case 'L': f.len = 1; f.dec = 0; break;
      case 'M': f.len = format::kMemoFieldLen; f.dec = 0; memo = true; break;
      default: return bad("tip necunoscut");
    }
    recordLen += f.len;
    if (recordLen > format::kMaxRecordLen) return bad("inregistrare prea lunga");
    uint8_t* d = header.data() + format::kHeaderSize + i * format::kFieldDescSize;
    std::memcpy(d, f.name.data(), f.name.size());
    d[format::kFieldTypeOffset] = static_cast<uint8_t>(f.type);
    if (f.type == 'C') {
      d[format::kFieldLenOffset] = uint8_t(f.len & 0xFF);
      d[format::kFieldDecOffset] = uint8_t(f.len >> 8);
    } else {
      d[format::kFieldLenOffset] = uint8_t(f.len);
      d[format::kFieldDecOffset] = uint8_t(f.dec);
    }
  }
  header.back() = format::kFieldTerminator;
  header[format::kVersionOffset] = memo ? format::kVersionMemo : format::kVersionPlain;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  header[format::kDateOffset] = uint8_t(tm.tm_year);
  header[format::kDateOffset + 1] = uint8_t(tm.tm_mon + 1);
  header[format::kDateOffset + 2] = uint8_t(tm.tm_mday);
  PutU32(header.data() + format::kRecordCountOffset, 0);
  PutU16(header.data() + format::kHeaderLenOffset, uint16_t(header.size()));
  PutU16(header.data() + format::kRecordLenOffset, uint16_t(recordLen));
  header.push_back(format::kEofMarker);
  File f;
  Status st = f.create(path);
  if (!st.ok()) return st;
  st = f.writeAt(0, header.data(), header.size());
  if (!st.ok()) return st;
  if (memo) {
    st = MemoFile::Create(MemoPathFor(path));
    if (!st.ok()) return st;
  }
  return Status::Ok();
}

Status Table::close() {
  if (!file_.isOpen()) return Status::Ok();
  Status st = flush();
  if (st.ok() && headerDirty_) st = writeHeader();
  // What an exclusive index still held is written now; its failure is the
  // close's too, so a caller that must undo its writes hears of it.
  for (const auto& index : orders_)
    if (Status ix = index->close(); st.ok()) st = ix;
  closeIndexes();
  if (fileLocked_) file_.unlock(format::kLockBase, format::kFileLockLength);
  for (uint32_t r : lockedRecs_) file_.unlock(format::kLockBase + r, 1);
  lockedRecs_.clear();
  fileLocked_ = false;
  file_.close();
  memo_.close();
  return st;
}

std::vector<FieldSpec> Table::structure() const {
  std::vector<FieldSpec> rows;
  rows.reserve(fields_.size());
  for (const FieldInfo& f : fields_) rows.push_back(FieldSpec{f.name, f.type, f.len, f.dec});
  return rows;
}

int Table::fieldPos(std::string_view name) const {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (EqualNoCase(fields_[i].name, name)) return static_cast<int>(i + 1);
  return 0;
}

// ---------------------------------------------------------------- header

uint32_t Table::recCount() {
  if (shared_ && !fileLocked_ && file_.isOpen()) {
    uint8_t b[4];
    if (file_.readAt(format::kRecordCountOffset, b, 4).ok()) {
      uint32_t n = GetU32(b);
      if (countFits(n)) count_ = n;
      else if (status_.ok()) status_ = Corrupt(path_, "numarul de inregistrari depaseste fisierul");
    }
  }
  return count_;
}

Status Table::writeHeader() {
  uint8_t b[7];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  b[0] = uint8_t(tm.tm_year);
  b[1] = uint8_t(tm.tm_mon + 1);
  b[2] = uint8_t(tm.tm_mday);
  PutU32(b + 3, count_);
  Status st = file_.writeAt(format::kDateOffset, b, sizeof b);
  if (st.ok()) headerDirty_ = false;
  return st;
}

// ---------------------------------------------------------------- records

void Table::setPhantom() {
  dropUnwritten();
  recNo_ = count_ + 1;
  std::memset(buf_.data(), ' ', buf_.size());
  eof_ = true;
  dirty_ = false;
  appended_ = false;
}

Status Table::loadRecord(uint32_t recNo, Reach reach) {
  landedOrder_ = 0;
  dropUnwritten();
  dirty_ = false;
  appended_ = false;
  if (recNo < 1 || recNo > count_) {
    setPhantom();
    return Status::Ok();
  }
  // Blocks of records are read ahead only while nobody else can have changed
  // them since: always in an exclusive open or under the file lock; in a
  // shared open only for the steps of a scan holding no record lock (a lock,
  // a write or a re-positioning reads the record itself from the file).
  bool shareable = !shared_ || readAhead_ || fileLocked_ || (reach != Reach::kPosition && lockedRecs_.empty());
  if (!shareable) dropReadCache();
  bool cached = recNo >= cacheFirstRec_ && recNo < cacheFirstRec_ + cacheCount_;
  if (shared_ && !cached) cacheCount_ = 0;
  bool forward = lastLoaded_ != 0 && recNo == lastLoaded_ + 1;
  bool backward = recNo + 1 == lastLoaded_;
  lastLoaded_ = recNo;
  int64_t offset = int64_t(headerLen_) + int64_t(recNo - 1) * recordLen_;
  Status st;
  if (!cached && shareable && (forward || backward || readAhead_)) {
    // Sequential access: one block in the direction of travel.
    size_t per = std::max<size_t>(1, kCacheBytes / static_cast<size_t>(recordLen_));
    uint32_t first = recNo;
    if (backward) first = recNo > per ? static_cast<uint32_t>(recNo - per + 1) : 1;
    size_t want = backward ? size_t(recNo - first + 1) : std::min<size_t>(per, count_ - recNo + 1);
    cache_.resize(want * static_cast<size_t>(recordLen_));
    size_t got = 0;
    st = file_.readAt(int64_t(headerLen_) + int64_t(first - 1) * recordLen_, cache_.data(), cache_.size(), &got);
    uint32_t have = static_cast<uint32_t>(got / static_cast<size_t>(recordLen_));
    if (st.ok() && recNo >= first + have) st = Corrupt(path_, "inregistrare trunchiata");
    if (!st.ok()) {
      cacheCount_ = 0;
      setPhantom();
      return st;
    }
    cacheFirstRec_ = first;
    cacheCount_ = have;
    cached = true;
  }
  if (cached) {
    std::memcpy(buf_.data(), cache_.data() + size_t(recNo - cacheFirstRec_) * recordLen_, buf_.size());
  } else if (reach == Reach::kWalk && shareable && loadFromWalkBlocks(recNo, walkIdxGen_, &st)) {
    if (!st.ok()) {
      setPhantom();
      return st;
    }
  } else if (Status rs = file_.readAt(offset, buf_.data(), buf_.size()); !rs.ok()) {
    setPhantom();
    return rs;
  }
  recNo_ = recNo;
  eof_ = false;
  return Status::Ok();
}

bool Table::loadFromWalkBlocks(uint32_t recNo, uint64_t generation, Status* st) {
  constexpr size_t kBlockBytes = 32 * 1024;
  constexpr size_t kBlocks = 8;
  // In a shared open the blocks go with the controlling index as it was read:
  // when another station's change made it drop its pages, they go as well.
  if (shared_ && !fileLocked_ && generation != walkGen_) {
    dropWalkBlocks();
    walkGen_ = generation;
  }
  const uint32_t per = static_cast<uint32_t>(std::max<size_t>(1, kBlockBytes / static_cast<size_t>(recordLen_)));
  const uint32_t block = (recNo - 1) / per;
  WalkBlock* slot = nullptr;
  for (WalkBlock& b : walkBlocks_)
    if (b.block == block && b.used != 0) slot = &b;
  if (slot && slot->count > 0 && recNo >= slot->first && recNo < slot->first + slot->count) {
    slot->used = ++walkTick_;
    walkScore_ = std::min(walkScore_ + 1, 8);
    std::memcpy(buf_.data(), slot->bytes.data() + size_t(recNo - slot->first) * recordLen_, buf_.size());
    return true;
  }
  // A block this walk met lately (read or only remembered) met again: the
  // walk stays near, and blocks are worth reading.
  walkScore_ = slot ? std::min(walkScore_ + 1, 8) : std::max(walkScore_ - 1, -8);
  if (!slot) {
    if (walkBlocks_.size() < kBlocks) {
      slot = &walkBlocks_.emplace_back();
    } else {
      slot = &walkBlocks_.front();
      for (WalkBlock& b : walkBlocks_)
        if (b.used < slot->used) slot = &b;
    }
    slot->block = block;
    slot->count = 0;
  }
  slot->used = ++walkTick_;
  if (walkScore_ <= 0) return false;
  const uint32_t first = block * per + 1;
  const uint32_t want = std::min<uint32_t>(per, count_ - first + 1);
  slot->bytes.resize(size_t(want) * static_cast<size_t>(recordLen_));
  size_t got = 0;
  *st = file_.readAt(int64_t(headerLen_) + int64_t(first - 1) * recordLen_, slot->bytes.data(), slot->bytes.size(), &got);
  const uint32_t have = static_cast<uint32_t>(got / static_cast<size_t>(recordLen_));
  if (st->ok() && recNo >= first + have) *st = Corrupt(path_, "inregistrare trunchiata");
  if (!st->ok()) return true;
  slot->first = first;
  slot->count = have;
  std::memcpy(buf_.data(), slot->bytes.data() + size_t(recNo - first) * recordLen_, buf_.size());
  return true;
}

// The current record as the last of the file, the end-of-file mark after it.
Status Table::writeTail(uint32_t recNo) {
  int64_t offset = int64_t(headerLen_) + int64_t(recNo - 1) * recordLen_;
  tail_.assign(buf_.begin(), buf_.end());
  tail_.push_back(format::kEofMarker);
  Status st = file_.writeAt(offset, tail_.data(), tail_.size());
  if (st.ok()) fileSize_ = std::max<int64_t>(fileSize_, offset + static_cast<int64_t>(tail_.size()));
  return st;
}

// An appended record not written yet is given up (an exclusive open whose
// flush failed moves on): its number goes back, so that the count never
// covers bytes the file does not hold.
void Table::dropUnwritten() {
  if (!unwritten_) return;
  unwritten_ = false;
  if (recNo_ == count_ && count_ > 0) --count_;
}

Status Table::writeRecord() {
  if (unwritten_) {
    Status st = writeTail(recNo_);
    if (st.ok()) st = writeHeader();
    if (st.ok()) unwritten_ = false;
    return st;
  }
  int64_t offset = int64_t(headerLen_) + int64_t(recNo_ - 1) * recordLen_;
  Status st = file_.writeAt(offset, buf_.data(), buf_.size());
  if (shared_ && !fileLocked_) {
    dropReadCache();  // other records of the blocks may be old
  } else if (st.ok()) {
    if (recNo_ >= cacheFirstRec_ && recNo_ < cacheFirstRec_ + cacheCount_)
      std::memcpy(cache_.data() + size_t(recNo_ - cacheFirstRec_) * recordLen_, buf_.data(), buf_.size());
    for (WalkBlock& b : walkBlocks_)
      if (recNo_ >= b.first && recNo_ < b.first + b.count)
        std::memcpy(b.bytes.data() + size_t(recNo_ - b.first) * recordLen_, buf_.data(), buf_.size());
  }
  return st;
}

Status Table::flush() {
  if (!dirty_ && !appended_) return Status::Ok();
  Status st = updateIndexes();
  if (!st.ok()) return st;
  dirty_ = false;
  appended_ = false;
  return Status::Ok();
}

Status Table::commit() {
  Status st = flush();
  if (!st.ok()) return st;
  if (headerDirty_) {
    st = writeHeader();
    if (!st.ok()) return st;
  }
  if (!readOnly_) st = file_.sync();
  return st;
}

void Table::markDirty() {
  landedOrder_ = 0;
  if (!dirty_) {
    origBuf_ = buf_;
    dirty_ = true;
  }
}

Status Table::checkWritable(bool needLock) {
  if (!file_.isOpen()) return Status::Make(StatusCode::kNotOpen, path_, "Tabela nu este deschisa");
  if (readOnly_ && !userMayWrite_)
    return Status::Make(StatusCode::kReadOnly, path_, "Fisierul " + path_ + " poate fi doar citit de acest utilizator !");
  if (readOnly_)
    return Status::Make(StatusCode::kReadOnly, path_, "Fisierul " + path_ + " este deschis numai pentru citire");
  if (needLock) {
    if (eof_) return Status::Make(StatusCode::kInvalidArgument, path_, "Nu exista inregistrare curenta in " + path_);
    if (shared_ && !fileLocked_ && !recordLocked(recNo_))
      return Status::Make(StatusCode::kNotLocked, path_,
                          "Inregistrarea " + std::to_string(recNo_) + " din " + path_ + " nu este blocata");
  }
  return Status::Ok();
}

// ---------------------------------------------------------------- navigation

bool Table::visible() {
  if (eof_) return false;
  if (settings_->deleted && deleted()) return false;
  if (filter_ && !filter_()) return false;
  return true;
}

uint32_t Table::stepNatural(uint32_t recNo, int dir) {
  if (dir > 0) {
    if (recNo >= count_) recCount();  // another station may have appended
    return recNo + 1;
  }
  return recNo > 0 ? recNo - 1 : 0;
}

void Table::settle(int dir) {
  while (!eof_ && status_.ok() && !visible()) {
    if (order_ > 0) {
      stepOrder(dir);
      if (bof_) return;
    } else {
      uint32_t next = stepNatural(recNo_, dir);
      if (next == 0) {
        bof_ = true;
        setPhantom();
        return;
      }
      Status st = loadRecord(next, Reach::kStep);
      if (!st.ok()) status_ = st;
    }
  }
}

void Table::goTo(uint32_t recNo) {
  Status st = flush();
  if (!st.ok()) status_ = st;
  if (shared_ && recNo > count_) recCount();
  st = loadRecord(recNo);
  if (!st.ok()) status_ = st;
  bof_ = false;
  found_ = false;
  restartWalk();
}

void Table::goTop() {
  Status st = flush();
  if (!st.ok()) status_ = st;
  if (shared_) recCount();
  bof_ = false;
  found_ = false;
  restartWalk();
  if (order_ > 0) {
    NtxIndex* idx = orders_[size_t(order_ - 1)].get();
    NtxIndex::Entry e;
    bool ok = false;
    st = idx->first(&e, &ok);
    if (!st.ok()) status_ = st;
    if (st.ok() && ok) {
      if (!landOn(idx, e.recNo, e.key, Reach::kPosition)) walkFrom(idx, e.key, e.recNo, false, +1);
    } else {
      setPhantom();
    }
  } else {
    st = loadRecord(1);
    if (!st.ok()) status_ = st;
  }
  settle(+1);
  if (eof_) bof_ = true;
}

void Table::goBottom() {
  Status st = flush();
  if (!st.ok()) status_ = st;
  if (shared_) recCount();
  bof_ = false;
  found_ = false;
  restartWalk();
  if (order_ > 0) {
    NtxIndex* idx = orders_[size_t(order_ - 1)].get();
    NtxIndex::Entry e;
    bool ok = false;
    st = idx->last(&e, &ok);
    if (!st.ok()) status_ = st;
    if (st.ok() && ok) {
      if (!landOn(idx, e.recNo, e.key, Reach::kPosition)) walkFrom(idx, e.key, e.recNo, false, -1);
    } else {
      setPhantom();
    }
  } else {
    st = loadRecord(count_);
    if (!st.ok()) status_ = st;
  }
  settle(-1);
  if (bof_) {  // nothing visible
    setPhantom();
    eof_ = bof_ = true;
  }
}

void Table::skip(int64_t count) {
  Status st = flush();
  if (!st.ok()) status_ = st;
  bof_ = false;
  if (count == 0) {
    // Re-read the current record: another station may have changed it.
    if (!eof_) {
      st = loadRecord(recNo_);
      if (!st.ok()) status_ = st;
    }
    return;
  }
  if (count > 0) {
    for (int64_t i = 0; i < count && !eof_ && status_.ok(); ++i) {
      if (order_ > 0) {
        stepOrder(+1);
      } else {
        st = loadRecord(stepNatural(recNo_, +1), Reach::kStep);
        if (!st.ok()) status_ = st;
      }
      settle(+1);
    }
    return;
  }
  for (int64_t i = 0; i < -count && status_.ok(); ++i) {
    if (eof_) {
      goBottom();
      if (eof_) return;
      continue;
    }
    uint32_t from = recNo_;
    if (order_ > 0) {
      stepOrder(-1);
    } else {
      uint32_t prev = stepNatural(recNo_, -1);
      if (prev == 0) {
        bof_ = true;
      } else {
        st = loadRecord(prev, Reach::kStep);
        if (!st.ok()) status_ = st;
      }
    }
    if (!bof_) settle(-1);
    if (bof_) {
      // Before the first visible record: stay on it with bof set.
      goTo(from);
      settle(+1);
      if (eof_) goTop();
      bof_ = true;
      return;
    }
  }
}

// ---------------------------------------------------------------- fields

std::string_view Table::getRaw(int fieldPos) const {
  // A position from fieldPos() of a name the table lacks is 0: it reads as
  // an empty field instead of bytes before the record.
  if (fieldPos < 1 || fieldPos > fieldCount()) return {};
  const FieldInfo& f = fields_[static_cast<size_t>(fieldPos - 1)];
  return std::string_view(reinterpret_cast<const char*>(buf_.data()) + f.byteOffset, static_cast<size_t>(f.len));
}

double Table::getNumber(int fieldPos) const { return ParseDbfNumber(getRaw(fieldPos)); }

int32_t Table::getDate(int fieldPos) const { return ParseDbfDate(getRaw(fieldPos)); }

bool Table::getLogical(int fieldPos) const {
  std::string_view raw = getRaw(fieldPos);
  return !raw.empty() && ParseDbfLogical(raw[0]);
}

uint64_t Table::NextSerial() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

std::string Table::fieldTrimmed(std::string_view name) const {
  std::string_view raw = getRaw(fieldPos(name));
  const size_t end = raw.find_last_not_of(std::string_view(" \0", 2));
  return std::string(raw.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

namespace {

// A memo pointer is a block number in digits, blanks (or NULs) around it; an
// all-blank field is an empty memo. False for anything else.
bool ParseMemoPointer(std::string_view raw, uint32_t* block) {
  uint32_t n = 0;
  *block = 0;
  for (char c : raw) {
    if (c >= '0' && c <= '9') {
      if (n > 400000000u) return false;
      n = n * 10 + uint32_t(c - '0');
    } else if (c != ' ' && c != 0) {
      return false;
    }
  }
  *block = n;
  return true;
}

}  // namespace

uint32_t Table::memoBlock(int fieldPos) const {
  uint32_t n = 0;
  return ParseMemoPointer(getRaw(fieldPos), &n) ? n : 0;
}

Status Table::getMemo(int fieldPos, std::string* text) const {
  text->clear();
  uint32_t block = 0;
  if (!ParseMemoPointer(getRaw(fieldPos), &block))
    return Corrupt(path_, "indicator memo gresit in campul " + field(fieldPos).name + ", inregistrarea " +
                              std::to_string(recNo_));
  if (block == 0) return Status::Ok();
  if (!memo_.isOpen()) return Status::Make(StatusCode::kNotOpen, path_, "Lipseste fisierul memo pentru " + path_);
  return memo_.read(block, text);
}

Status Table::checkFieldPos(int fieldPos) const {
  if (fieldPos >= 1 && fieldPos <= fieldCount()) return Status::Ok();
  return Status::Make(StatusCode::kInvalidArgument, path_, "Camp inexistent (pozitia " + std::to_string(fieldPos) + ")");
}

Status Table::putRaw(int fieldPos, std::string_view bytes) {
  if (Status st = checkFieldPos(fieldPos); !st.ok()) return st;
  Status st = checkWritable(true);
  if (!st.ok()) return st;
  markDirty();
  const FieldInfo& f = field(fieldPos);
  uint8_t* p = fieldPtr(fieldPos);
  size_t n = std::min(bytes.size(), static_cast<size_t>(f.len));
  std::memcpy(p, bytes.data(), n);
  std::memset(p + n, ' ', static_cast<size_t>(f.len) - n);
  return Status::Ok();
}

Status Table::putString(int fieldPos, std::string_view text) {
  if (Status st = checkFieldPos(fieldPos); !st.ok()) return st;
  const FieldInfo& f = field(fieldPos);
  if (f.type != 'C')
    return Status::Make(StatusCode::kInvalidArgument, path_, "Campul " + f.name + " nu este de tip caracter");
  return putRaw(fieldPos, text);
}

Status Table::putNumber(int fieldPos, double value) {
  if (Status st = checkFieldPos(fieldPos); !st.ok()) return st;
  const FieldInfo& f = field(fieldPos);
  if (f.type != 'N')
    return Status::Make(StatusCode::kInvalidArgument, path_, "Campul " + f.name + " nu este numeric");
  char text[64];
  // A value wider than the field would be stored as asterisks by some xBase
  // programs and read back as 0: refuse it instead of losing the number.
  if (!FormatDbfNumber(value, f.len, f.dec, text))
    return Status::Make(StatusCode::kInvalidArgument, path_,
                        "Valoarea nu incape in campul " + f.name + " (" + std::to_string(f.len) + "," +
                            std::to_string(f.dec) + ")");
  return putRaw(fieldPos, std::string_view(text, static_cast<size_t>(f.len)));
}

Status Table::putDate(int fieldPos, int32_t julianDay) {
  if (Status st = checkFieldPos(fieldPos); !st.ok()) return st;
  const FieldInfo& f = field(fieldPos);
  if (f.type != 'D')
    return Status::Make(StatusCode::kInvalidArgument, path_, "Campul " + f.name + " nu este de tip data");
  char text[8];
  FormatDbfDate(julianDay, text);
  return putRaw(fieldPos, std::string_view(text, 8));
}

Status Table::putLogical(int fieldPos, bool value) {
  if (Status st = checkFieldPos(fieldPos); !st.ok()) return st;
  const FieldInfo& f = field(fieldPos);
  if (f.type != 'L')
    return Status::Make(StatusCode::kInvalidArgument, path_, "Campul " + f.name + " nu este logic");
  return putRaw(fieldPos, value ? "T" : "F");
}

Status Table::putMemo(int fieldPos, std::string_view text) {
  if (Status st = checkFieldPos(fieldPos); !st.ok()) return st;
  const FieldInfo& f = field(fieldPos);
  if (f.type != 'M')
    return Status::Make(StatusCode::kInvalidArgument, path_, "Campul " + f.name + " nu este memo");
  Status st = checkWritable(true);
  if (!st.ok()) return st;
  if (!memo_.isOpen()) return Status::Make(StatusCode::kNotOpen, path_, "Lipseste fisierul memo pentru " + path_);
  uint32_t block = 0;
  st = memo_.write(memoBlock(fieldPos), text, &block);
  if (!st.ok()) return st;
  char digits[format::kMemoFieldLen + 1];
  if (block == 0) std::memset(digits, ' ', format::kMemoFieldLen);
  else std::snprintf(digits, sizeof digits, "%*u", format::kMemoFieldLen, block);
  return putRaw(fieldPos, std::string_view(digits, format::kMemoFieldLen));
}

Status Table::deleteRecord() {
  Status st = checkWritable(true);
  if (!st.ok()) return st;
  markDirty();
  buf_[0] = format::kRecordDeleted;
  return Status::Ok();
}

Status Table::recall() {
  Status st = checkWritable(true);
  if (!st.ok()) return st;
  markDirty();
  buf_[0] = format::kRecordLive;
  return Status::Ok();
}

// ---------------------------------------------------------------- locks

bool Table::recordLocked(uint32_t recNo) const {
  return fileLocked_ || std::find(lockedRecs_.begin(), lockedRecs_.end(), recNo) != lockedRecs_.end();
}

bool Table::lockRecord() {
  if (eof_) return false;
  return lockRecord(recNo_, true);
}

bool Table::lockRecord(uint32_t recNo, bool releaseOthers) {
  Status st = flush();
  if (!st.ok()) {
    status_ = st;
    return false;
  }
  if (!fileLocked_) {
    if (releaseOthers) {
      for (uint32_t r : lockedRecs_)
        if (r != recNo) file_.unlock(format::kLockBase + r, 1);
      bool had = std::find(lockedRecs_.begin(), lockedRecs_.end(), recNo) != lockedRecs_.end();
      lockedRecs_.clear();
      if (had) lockedRecs_.push_back(recNo);
    }
    if (std::find(lockedRecs_.begin(), lockedRecs_.end(), recNo) == lockedRecs_.end()) {
      if (!file_.lock(format::kLockBase + recNo, 1, true)) return false;
      lockedRecs_.push_back(recNo);
    }
  }
  // The record as it is now in the file, not as we last read it.
  recCount();
  if (recNo == recNo_ && !eof_) {
    st = loadRecord(recNo_);
    if (!st.ok()) status_ = st;
  }
  return true;
}

bool Table::lockFile() {
  Status st = flush();
  if (!st.ok()) {
    status_ = st;
    return false;
  }
  if (fileLocked_) return true;
  if (!file_.lock(format::kLockBase, format::kFileLockLength, true)) return false;
  // Our record locks lie inside the range and are now part of the file lock.
  lockedRecs_.clear();
  recCount();
  fileLocked_ = true;
  if (!eof_) {
    st = loadRecord(recNo_);
    if (!st.ok()) status_ = st;
  }
  return true;
}

Status Table::unlock() {
  Status st = flush();
  if (st.ok() && headerDirty_) st = writeHeader();
  // A change that did not reach the file keeps its locks, so no other
  // station writes over it before a retry (or the close) writes it.
  if (!st.ok()) return st;
  if (fileLocked_) file_.unlock(format::kLockBase, format::kFileLockLength);
  for (uint32_t r : lockedRecs_) file_.unlock(format::kLockBase + r, 1);
  lockedRecs_.clear();
  if (fileLocked_ && shared_) dropReadCache();  // others may write again
  fileLocked_ = false;
  return st;
}

// ---------------------------------------------------------------- append, pack, zap

Status Table::appendBlank() {
  Status st = checkWritable(false);
  if (!st.ok()) return st;
  st = flush();
  if (!st.ok()) return st;
  bool headerLock = shared_ && !fileLocked_;
  if (headerLock) {
    if (!file_.lockWithin(format::kLockBase, 1, true, kAppendLockWaitNs))
      return Status::Make(StatusCode::kLockBusy, path_, "Nu pot adauga in " + path_ + ": tabela este blocata",
                          file_.lastLockErrno());
  }
  auto release = [&] {
    if (headerLock) file_.unlock(format::kLockBase, 1);
  };
  // Re-read the count: another station may have appended since (not in an
  // exclusive open, where nobody else can).
  if (shared_) {
    uint8_t b[4];
    st = file_.readAt(format::kRecordCountOffset, b, 4);
    if (!st.ok()) {
      release();
      return st;
    }
    uint32_t n = GetU32(b);
    if (!countFits(n)) {
      release();
      return Corrupt(path_, "numarul de inregistrari depaseste fisierul");
    }
    count_ = n;
  }
  uint32_t newRec = count_ + 1;
  if (shared_ && !fileLocked_) {
    for (uint32_t r : lockedRecs_) file_.unlock(format::kLockBase + r, 1);
    lockedRecs_.clear();
    if (!file_.lock(format::kLockBase + newRec, 1, true)) {
      release();
      return Status::Make(StatusCode::kLockBusy, path_, "Nu pot bloca inregistrarea noua din " + path_,
                          file_.lastLockErrno());
    }
    lockedRecs_.push_back(newRec);
  }
  std::memset(buf_.data(), ' ', buf_.size());
  if (shared_) {
    // Others see the new record at once: the file grows first, then the count.
    st = writeTail(newRec);
    if (st.ok()) {
      count_ = newRec;
      st = writeHeader();
    }
  } else {
    // Nobody else sees an exclusive file: the record is written once, by its
    // flush, and the count after it.
    count_ = newRec;
    unwritten_ = true;
  }
  release();
  if (!st.ok()) return st;
  recNo_ = newRec;
  eof_ = bof_ = false;
  found_ = false;
  dirty_ = false;
  dropReadCache();
  // The keys go in when the record is first flushed, once.
  appended_ = true;
  return Status::Ok();
}

Status Table::pack() {
  Status st = checkWritable(false);
  if (!st.ok()) return st;
  if (shared_)
    return Status::Make(StatusCode::kExclusiveNeeded, path_, "PACK cere deschiderea exclusiva a " + path_);
  st = flush();
  if (!st.ok()) return st;
  uint32_t kept = 0;
  std::vector<uint8_t> rec(static_cast<size_t>(recordLen_));
  for (uint32_t r = 1; r <= count_; ++r) {
    int64_t from = int64_t(headerLen_) + int64_t(r - 1) * recordLen_;
    st = file_.readAt(from, rec.data(), rec.size());
    if (!st.ok()) return st;
    if (rec[0] == format::kRecordDeleted) continue;
    ++kept;
    if (kept != r) {
      st = file_.writeAt(int64_t(headerLen_) + int64_t(kept - 1) * recordLen_, rec.data(), rec.size());
      if (!st.ok()) return st;
    }
  }
  count_ = kept;
  int64_t end = int64_t(headerLen_) + int64_t(kept) * recordLen_;
  uint8_t eofByte = format::kEofMarker;
  st = file_.writeAt(end, &eofByte, 1);
  if (st.ok()) st = file_.truncate(end + 1);
  if (st.ok()) st = writeHeader();
  if (!st.ok()) return st;
  fileSize_ = end + 1;
  dropReadCache();
  st = reindex();
  goTop();
  return st;
}

Status Table::zap() {
  Status st = checkWritable(false);
  if (!st.ok()) return st;
  if (shared_)
    return Status::Make(StatusCode::kExclusiveNeeded, path_, "ZAP cere deschiderea exclusiva a " + path_);
  // Whatever the current record held goes with the rest.
  dirty_ = appended_ = unwritten_ = false;
  count_ = 0;
  uint8_t eofByte = format::kEofMarker;
  st = file_.truncate(headerLen_);
  if (st.ok()) st = file_.writeAt(headerLen_, &eofByte, 1);
  if (st.ok()) st = writeHeader();
  if (st.ok() && memo_.isOpen()) st = memo_.reset();
  if (!st.ok()) return st;
  fileSize_ = headerLen_ + 1;
  dropReadCache();
  st = reindex();
  goTop();
  return st;
}

// ---------------------------------------------------------------- filter, locate

void Table::setFilter(Condition condition, std::string text) {
  filter_ = std::move(condition);
  filterText_ = std::move(text);
}

void Table::clearFilter() {
  filter_ = nullptr;
  filterText_.clear();
}

bool Table::locate(Condition condition, Condition whileCond, bool rest) {
  locateCond_ = std::move(condition);
  locateWhile_ = std::move(whileCond);
  if (!rest) goTop();
  return scanLocate();
}

bool Table::continueLocate() {
  if (!locateCond_ || eof_) {
    found_ = false;
    return false;
  }
  skip(1);
  return scanLocate();
}

bool Table::scanLocate() {
  found_ = false;
  while (!eof_ && status_.ok()) {
    if (locateWhile_ && !locateWhile_()) return false;
    if (locateCond_()) break;
    skip(1);
  }
  found_ = !eof_ && status_.ok();
  return found_;
}

Status Table::evalRecords(const std::function<void()>& body, const Condition& forCond, const Condition& whileCond,
                          bool rest) {
  if (!rest) goTop();
  while (!eof_ && status_.ok()) {
    if (whileCond && !whileCond()) break;
    if (!forCond || forCond()) body();
    skip(1);
  }
  return status_;
}

// ---------------------------------------------------------------- orders

Status Table::attachIndex(std::unique_ptr<NtxIndex> index) {
  if (orders_.size() >= static_cast<size_t>(kMaxOrders))
    return Status::Make(StatusCode::kInvalidArgument, path_, "Prea multi indecsi pentru " + path_);
  orders_.push_back(std::move(index));
  if (order_ == 0) order_ = 1;
  return Status::Ok();
}

void Table::closeIndexes() {
  orders_.clear();
  order_ = 0;
}

bool Table::setOrder(int orderNo) {
  if (orderNo < 0 || orderNo > orderCount()) return false;
  Status st = flush();
  if (!st.ok()) status_ = st;
  order_ = orderNo;
  restartWalk();
  return true;
}

NtxIndex* Table::index(int orderNo) const {
  if (orderNo < 1 || orderNo > orderCount()) return nullptr;
  return orders_[static_cast<size_t>(orderNo - 1)].get();
}

Status Table::currentKey(int orderNo, std::string* key) {
  key->clear();
  NtxIndex* idx = index(orderNo == 0 ? order_ : orderNo);
  if (!idx) return Status::Make(StatusCode::kInvalidArgument, path_, "Nu exista indexul cerut pentru " + path_);
  return idx->buildKey(*this, key);
}

Status Table::keyMismatch(const NtxIndex& idx, uint32_t recNo) const {
  return Status::Make(StatusCode::kDamagedIndex, idx.path(),
                      "Index deteriorat " + idx.path() + ": cheia nu corespunde inregistrarii " +
                          std::to_string(recNo) + ". Refaceti indexul (reindexare).");
}

// A record whose key differs from the entry that led to it makes a walk
// that goes on "from where its key would be" jump: back, and round for ever,
// or forward past the records between, in silence. In a shared open the
// difference may be another station's change between reading the entry and
// the record: the record is read again holding the index's read lock (no
// writer of this engine is then between a record and its key). When it
// carries the key again the walk lands on it. When the index has its new
// key, or rightly lacks it (a condition that refuses it, a unique key
// another record holds), or the record is still locked by another station
// (other xBase programs write a record before its keys, holding its lock
// until the keys follow), the change is under way or done: the walk steps
// on from the entry it came by (false), and meets the record again where
// its new key puts it. Anything else is a damaged index, told as a seek
// tells it.
bool Table::landOn(NtxIndex* idx, uint32_t recNo, const std::string& key, Reach reach) {
  if (shared_ && recNo > count_) recCount();
  Status st = loadRecord(recNo, reach);
  if (!st.ok()) {
    status_ = st;
    return true;
  }
  std::string actual;
  if (!eof_ && idx->buildKey(*this, &actual).ok() && actual == key) {
    landedOrder_ = order_;
    landedRec_ = recNo;
    landedKey_ = key;
    return true;
  }
  if (shared_) {
    bool held = idx->holdRead().ok();
    recCount();
    st = loadRecord(recNo);
    bool carries = false, moved = false;
    if (st.ok() && !eof_) {
      NtxIndex::Entry now;
      now.recNo = recNo;
      st = idx->buildKey(*this, &now.key);
      carries = st.ok() && now.key == key;
      bool in = true;
      if (st.ok() && !carries) st = idx->accepts(*this, &in);
      bool has = !in;
      if (st.ok() && !carries && in) st = idx->locate(now, &has);
      if (st.ok() && !carries && in && !has && idx->unique()) {
        NtxIndex::Entry other;
        bool ok = false;
        st = idx->seek(now.key, true, &other, &has, &ok);
      }
      moved = st.ok() && !carries && (has || file_.lockedElsewhere(format::kLockBase + recNo, 1));
    }
    if (held) idx->releaseRead();
    if (!st.ok()) {
      status_ = st;
      setPhantom();
      return true;
    }
    if (carries) {
      landedOrder_ = order_;
      landedRec_ = recNo;
      landedKey_ = key;
      return true;
    }
    if (moved) return false;
  }
  status_ = keyMismatch(*idx, recNo);
  setPhantom();
  return true;
}

void Table::stepOrder(int dir) {
  NtxIndex* idx = orders_[size_t(order_ - 1)].get();
  NtxIndex::Entry cur;
  Status st;
  if (dir != walkDir_) {
    walkDir_ = dir;
    walkSteps_ = 0;
    walkMet_.clear();
  }
  const bool fromEnd = eof_;
  if (!fromEnd) {
    if (walkSteps_ == 0) (void)metInWalk(recNo_);
    if (landedOrder_ == order_ && landedRec_ == recNo_) cur.key = landedKey_;
    else st = idx->buildKey(*this, &cur.key);
    cur.recNo = recNo_;
    if (!st.ok()) {
      status_ = st;
      setPhantom();
      return;
    }
  }
  walkFrom(idx, cur.key, cur.recNo, fromEnd, dir);
}

void Table::walkFrom(NtxIndex* idx, const std::string& key, uint32_t recNo, bool fromEnd, int dir) {
  if (dir != walkDir_) {
    walkDir_ = dir;
    walkSteps_ = 0;
    walkMet_.clear();
  }
  NtxIndex::Entry cur, next;
  cur.key = key;
  cur.recNo = recNo;
  Status st;
  for (;;) {
    // A sound index walks each record once; in a shared open a record whose
    // key another station changes may be met twice, at its old key and at
    // its new one. Past that, the walk goes round: a damaged index.
    if (++walkSteps_ > uint64_t(count_) + 1 && (!shared_ || walkSteps_ > 2 * (uint64_t(recCount()) + 1))) {
      status_ = Status::Make(StatusCode::kDamagedIndex, idx->path(),
                             "Index deteriorat " + idx->path() + ": parcurgerea in ordinea indexului nu se termina (" +
                                 std::to_string(walkSteps_) + " pasi). Refaceti indexul (reindexare).");
      setPhantom();
      return;
    }
    bool ok = false;
    if (fromEnd) {
      st = dir > 0 ? Status::Ok() : idx->last(&next, &ok);
      if (!st.ok()) status_ = st;
      if (dir > 0 || !ok) {
        if (dir < 0) bof_ = true;
        setPhantom();
        return;
      }
    } else {
      st = dir > 0 ? idx->next(cur, &next, &ok) : idx->prev(cur, &next, &ok);
      if (!st.ok()) {
        status_ = st;
        setPhantom();
        return;
      }
      if (!ok) {
        if (dir < 0) {
          bof_ = true;
          return;  // stay: the caller repositions on the first visible record
        }
        setPhantom();
        return;
      }
    }
    cur = next;
    fromEnd = false;
    // A walk shows each record once. Met again, the record is a damaged
    // index in an exclusive open; in a shared one another station may have
    // moved its key past the walk, which then goes on past it.
    if (!metInWalk(next.recNo)) {
      if (!shared_) {
        status_ = Status::Make(StatusCode::kDamagedIndex, idx->path(),
                               "Index deteriorat " + idx->path() + ": inregistrarea " + std::to_string(next.recNo) +
                                   " apare de doua ori. Refaceti indexul (reindexare).");
        setPhantom();
        return;
      }
      continue;
    }
    walkIdxGen_ = idx->generation();
    if (landOn(idx, next.recNo, next.key, Reach::kWalk)) return;
    // Its key is changing: the record is not shown here, and may be where
    // the new key puts it.
    unmarkInWalk(next.recNo);
  }
}

// Marks a record met by the walk under way; false when it was met already.
// A number past the records is not marked: landing on it reports it.
void Table::unmarkInWalk(uint32_t recNo) {
  const size_t word = recNo / 64;
  if (word < walkMet_.size()) walkMet_[word] &= ~(uint64_t(1) << (recNo % 64));
}

bool Table::metInWalk(uint32_t recNo) {
  if (recNo == 0) return true;
  if (shared_ && recNo > count_) recCount();
  if (recNo > count_) return true;
  const size_t word = recNo / 64;
  const uint64_t bit = uint64_t(1) << (recNo % 64);
  if (walkMet_.size() <= word) walkMet_.resize(word + 1, 0);
  if (walkMet_[word] & bit) return false;
  walkMet_[word] |= bit;
  return true;
}

void Table::seek(std::string_view key, bool soft) {
  Status st = flush();
  if (!st.ok()) status_ = st;
  found_ = false;
  bof_ = false;
  restartWalk();
  if (order_ == 0) {
    status_ = Status::Make(StatusCode::kInvalidArgument, path_, "SEEK fara index activ in " + path_);
    return;
  }
  // The count is re-read only when the record found lies past it.
  NtxIndex* idx = orders_[size_t(order_ - 1)].get();
  // The record found must carry the key the index holds for it. Another
  // station may be changing that record right now: look again, holding the
  // index's read lock over the seek and the read, and call the index damaged
  // only when the difference stays.
  constexpr int kSeekTries = 5;
  for (int attempt = 0;; ++attempt) {
    NtxIndex::Entry e;
    bool hit = false, ok = false;
    bool held = attempt > 0 && idx->holdRead().ok();
    st = idx->seek(key, settings_->exact, &e, &hit, &ok);
    if (st.ok() && ok) {
      if (shared_ && e.recNo > count_) recCount();
      st = loadRecord(e.recNo);
    }
    std::string actual;
    bool same = true;
    if (st.ok() && ok) {
      st = idx->buildKey(*this, &actual);
      same = actual == e.key;
    }
    if (held) idx->releaseRead();
    if (!st.ok()) {
      status_ = st;
      setPhantom();
      return;
    }
    if (!ok) {
      setPhantom();
      return;
    }
    if (same) {
      landedOrder_ = order_;
      landedRec_ = e.recNo;
      landedKey_ = e.key;
      break;
    }
    if (attempt + 1 >= kSeekTries || !shared_) {  // exclusive: nobody else is writing
      status_ = keyMismatch(*idx, e.recNo);
      setPhantom();
      return;
    }
    ::usleep(static_cast<useconds_t>(1000 * (attempt + 1)));
  }
  settle(+1);
  if (eof_) return;
  std::string now;
  if (!idx->buildKey(*this, &now).ok()) return;
  std::string_view want = key.substr(0, std::min(key.size(), now.size()));
  bool match = now.compare(0, want.size(), want) == 0;
  if (match && settings_->exact)
    for (size_t i = want.size(); i < now.size(); ++i)
      if (now[i] != ' ') match = false;
  found_ = match;
  if (!found_ && !soft) setPhantom();
}

// Writes the changed record and changes its keys as one step: every index
// whose key changes is locked first, so that a busy index fails the write
// before anything reaches the file (the caller may retry), and no station
// ever finds the record and its keys out of step. A record added by
// appendBlank gets its keys here, once. A write that cannot complete its
// keys is undone before the failure is told (undoWrite): the keys that went
// in come out again and the record in the file is as it was.
Status Table::updateIndexes() {
  struct Change {
    NtxIndex* idx;
    std::string oldKey, newKey;
    bool hadOld = false, hasNew = false;
    bool applied = false;  // its keys changed in the index
    Status failed;         // this index went wrong: what it holds is not known
  };
  std::vector<Change> changes;
  changes.reserve(orders_.size());
  for (auto& idx : orders_) {
    Change c{idx.get(), {}, {}};
    Status st = idx->accepts(*this, &c.hasNew);
    if (st.ok() && c.hasNew) st = idx->buildKey(*this, &c.newKey);
    if (st.ok() && !appended_) {
      buf_.swap(origBuf_);
      st = idx->accepts(*this, &c.hadOld);
      if (st.ok() && c.hadOld) st = idx->buildKey(*this, &c.oldKey);
      buf_.swap(origBuf_);
    }
    if (!st.ok()) return st;
    if (c.hadOld == c.hasNew && (!c.hasNew || c.oldKey == c.newKey)) continue;
    // A walk that moves the keys it passes may meet records again: that is
    // the caller's doing, not a damaged index.
    if (order_ > 0 && idx.get() == orders_[size_t(order_ - 1)].get()) restartWalk();
    changes.push_back(std::move(c));
  }
  // The pages the key changes pass through are read before any index is
  // locked: the locks are held for the writes alone, and other stations
  // wait less (each index checks under its lock what was read here).
  if (shared_)
    for (Change& c : changes) {
      if (c.hasNew) c.idx->readAhead(c.newKey);
      else if (c.hadOld) c.idx->readAhead(c.oldKey);
    }
  size_t begun = 0;
  Status st;
  for (; begun < changes.size(); ++begun) {
    st = changes[begun].idx->beginUpdate();
    if (!st.ok()) break;
  }
  // Each index whose key changes carries the pending mark from before the
  // record is written until its key is in: a station that finds it left
  // behind knows that a record may be without its key. A record already in
  // the file as it is (a blank one just appended) is not written again, and
  // a crash can leave it only as it was: no mark.
  const bool recordWrite = dirty_ || unwritten_;
  const bool wasUnwritten = unwritten_;
  for (size_t i = 0; i < begun && st.ok() && recordWrite; ++i) {
    st = changes[i].idx->markPending();
    if (!st.ok()) changes[i].failed = st;
  }
  const bool writing = st.ok() && recordWrite;
  if (writing) st = writeRecord();
  for (size_t i = 0; i < begun && st.ok(); ++i) {
    Change& c = changes[i];
    if (c.hadOld) st = c.idx->remove(c.oldKey, recNo_);
    if (st.ok() && c.hasNew) st = c.idx->insert(c.newKey, recNo_);
    if (st.ok()) c.applied = true;
    else c.failed = st;
  }
  // The record on disk matches the keys of every index that did not fail.
  bool asBefore = true;
  if (!st.ok()) {
    for (size_t i = begun; i-- > 0;) {
      Change& c = changes[i];
      if (!c.applied) continue;
      Status us;
      if (c.hasNew) us = c.idx->remove(c.newKey, recNo_);
      if (us.ok() && c.hadOld) us = c.idx->insert(c.oldKey, recNo_);
      if (!us.ok()) c.failed = us;
    }
    asBefore = undoWrite(writing, wasUnwritten).ok();
  }
  for (size_t i = 0; i < begun; ++i) {
    Change& c = changes[i];
    // A record left ahead of its keys keeps the mark; an index that failed
    // keeps it too (endUpdate), its content being unknown.
    if (writing && !asBefore) c.idx->keepPending();
    Status es = c.idx->endUpdate(c.failed);
    if (st.ok()) st = es;
  }
  return st;
}

// The record in the file as it was before a write whose keys failed, while
// the indexes are still locked. The record stays changed in memory, so that
// a retry writes it again and a move gives it up. An exclusive open's new
// record leaves the file; a shared one's blank, which other stations have
// counted, is marked deleted, and the retry writes it whole.
Status Table::undoWrite(bool written, bool wasUnwritten) {
  const int64_t offset = int64_t(headerLen_) + int64_t(recNo_ - 1) * recordLen_;
  if (wasUnwritten) {
    if (!written) return Status::Ok();
    unwritten_ = true;
    dropReadCache();
    --count_;
    Status st = writeHeader();
    ++count_;
    if (st.ok()) st = file_.truncate(offset);
    const uint8_t eof = format::kEofMarker;
    if (st.ok()) st = file_.writeAt(offset, &eof, 1);
    if (st.ok()) fileSize_ = offset + 1;
    return st;
  }
  const bool blank = appended_ && shared_;
  if (!written && !blank) return Status::Ok();
  std::vector<uint8_t> now = buf_;
  if (dirty_) buf_ = origBuf_;
  if (blank) buf_[0] = format::kRecordDeleted;
  Status st = writeRecord();
  buf_.swap(now);
  if (st.ok() && blank && !dirty_) {
    origBuf_ = buf_;
    dirty_ = true;
  }
  return st;
}

NtxIndex* Table::interruptedIndex() const {
  for (const auto& idx : orders_)
    if (idx->interrupted()) return idx.get();
  return nullptr;
}

Status Table::reindex() {
  for (auto& idx : orders_) {
    Status st = idx->rebuild(*this);
    if (!st.ok()) return st;
  }
  return Status::Ok();
}

}  // namespace rt::dbf
