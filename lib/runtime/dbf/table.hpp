// One open dBASE III table (.DBF with its .DBT memo file and attached NTX
// orders): the record buffer, navigation in natural or index order honouring
// the filter and SET DELETED, typed field reads and writes, locks, append,
// delete/recall, pack/zap and commit.
//
// Concurrency: the table is shared with other stations. In a shared open every
// positioning reads the record from the file, locks and appends re-read the
// header's record count, and a changed record reaches the file before its lock
// is released. Records are read a block at a time on sequential access: in an
// exclusive open always, in a shared one while a scan steps holding no lock.
// A Table is not thread-safe; one thread owns it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dbf/file.hpp"
#include "runtime/dbf/memo.hpp"
#include "runtime/dbf/status.hpp"
#include "runtime/xpr/settings.hpp"

namespace rt::dbf {

class NtxIndex;

// A structure row {name, type, length, decimals} as CREATE and STRUCT use it;
// scripts see it as an array (StructEl, 1-based; never renumber).
enum StructEl : int { kStName = 1, kStType, kStLen, kStDec, kStructSize = 4 };
struct FieldSpec {
  std::string name;  // upper case, at most 10 characters
  char type = 'C';   // C N D L M (F read as N)
  int len = 0;
  int dec = 0;
};

// A field of an open table; byteOffset counts from the start of the record
// (the deleted mark is byte 0).
struct FieldInfo {
  std::string name;
  char type = 'C';
  int len = 0;
  int dec = 0;
  int byteOffset = 0;
};

// The run-time SET switches (DELETED, EXACT, SOFTSEEK, UNIQUE, EXCLUSIVE) are
// the expression language's one settings struct, so SET DELETED set once
// applies to every table, filter and comparison alike.
using Settings = rt::xpr::Settings;

// A condition evaluated with the table positioned on the record to test.
using Condition = std::function<bool()>;

struct OpenOptions {
  bool shared = true;
  bool readOnly = false;
};

class Table {
 public:
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // ---- Opening and creating ----
  // Opens path (the name as given, with its extension). settings may be null:
  // the table then follows the session's settings (rt::xpr::settings()); a
  // private set given here must outlive the table. A table with memo fields
  // opens its .DBT beside it. Failure leaves *out empty; a conflicting open
  // mode of another handle is kLockBusy.
  static Status Open(const std::string& path, const OpenOptions& options, std::unique_ptr<Table>* out,
                     const Settings* settings = nullptr);
  // Creates an empty table (and its .DBT when a field is M), replacing files of
  // the same name. Rows are checked: names 1-10 characters of letters, digits
  // and '_', known types, lengths in range, no duplicate names.
  static Status Create(const std::string& path, const std::vector<FieldSpec>& fields);
  // Writes the changed record and header, releases locks and closes the files.
  Status close();

  // ---- Information ----
  const std::string& path() const { return path_; }
  const std::string& memoPath() const { return memo_.path(); }
  bool readOnly() const { return readOnly_; }
  bool shared() const { return shared_; }
  bool hasMemo() const { return memo_.isOpen(); }
  int fieldCount() const { return static_cast<int>(fields_.size()); }
  // REQUIRES: 1 <= fieldPos <= fieldCount().
  const FieldInfo& field(int fieldPos) const { return fields_[static_cast<size_t>(fieldPos - 1)]; }
  // 1-based position of a field name (case-insensitive), 0 when absent.
  int fieldPos(std::string_view name) const;
  std::vector<FieldSpec> structure() const;
  int recordLen() const { return recordLen_; }
  int headerLen() const { return headerLen_; }
  // Date of the last update as the header holds it (Julian day; 0 when the
  // header's date is not a valid date).
  int32_t lastUpdate() const { return lastUpdate_; }
  const Settings& settings() const { return *settings_; }
  // A number no other table of this process has had: tells this table from
  // one opened later at the same address (a cache of field positions is
  // keyed by it).
  uint64_t serial() const { return serial_; }

  // ---- Position (sticky status: moving returns nothing, ask status()) ----
  uint32_t recNo() const { return recNo_; }
  // Record count; a shared table re-reads it from the header.
  uint32_t recCount();
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  bool found() const { return found_; }
  void goTo(uint32_t recNo);
  void goTop();
  void goBottom();
  void skip(int64_t count = 1);
  const Status& status() const { return status_; }
  void clearStatus() { status_ = Status::Ok(); }
  // Whether the current record passes the filter and SET DELETED.
  bool visible();

  // ---- Field reads (at eof the blank record; a position that names no
  // field, such as fieldPos() of a missing name, reads as an empty field) ----
  std::string_view getRaw(int fieldPos) const;
  // Character bytes (trailing blanks kept), valid until the next move or write.
  std::string_view getString(int fieldPos) const { return getRaw(fieldPos); }
  double getNumber(int fieldPos) const;
  int32_t getDate(int fieldPos) const;  // Julian day number, 0 = empty
  bool getLogical(int fieldPos) const;
  uint32_t memoBlock(int fieldPos) const;
  Status getMemo(int fieldPos, std::string* text) const;
  bool deleted() const { return buf_[0] == '*'; }

  // ---- Field reads by name, for callers that know a field only by its
  // name. A name the table lacks reads as an empty field ("", 0, the empty
  // date, .F.); a text is a copy, so it outlives the next move.
  // The bytes as stored, trailing blanks kept.
  std::string fieldText(std::string_view name) const { return std::string(getRaw(fieldPos(name))); }
  // Without the field's padding at the end: blanks, or the NULs some
  // programs leave in a field.
  std::string fieldTrimmed(std::string_view name) const;
  double fieldNumber(std::string_view name) const { return getNumber(fieldPos(name)); }
  int32_t fieldDate(std::string_view name) const { return getDate(fieldPos(name)); }  // Julian day, 0 = empty
  bool fieldLogical(std::string_view name) const { return getLogical(fieldPos(name)); }
  std::string_view recordBytes() const {
    return std::string_view(reinterpret_cast<const char*>(buf_.data()), buf_.size());
  }

  // ---- Field writes (shared: the record or the file must be locked; a
  // position that names no field is refused, kInvalidArgument) ----
  // Character text is padded with blanks or cut to the field's length.
  Status putString(int fieldPos, std::string_view text);
  // kInvalidArgument when the number does not fit the field's width.
  Status putNumber(int fieldPos, double value);
  Status putDate(int fieldPos, int32_t julianDay);
  Status putLogical(int fieldPos, bool value);
  Status putMemo(int fieldPos, std::string_view text);
  // Any field from text as SDF and APPEND FROM carry it (raw bytes, padded).
  Status putRaw(int fieldPos, std::string_view bytes);
  Status deleteRecord();
  Status recall();

  // ---- Locks (answer at once) ----
  // Locks the current record, releasing the table's other record locks.
  bool lockRecord();
  bool lockRecord(uint32_t recNo, bool releaseOthers);
  bool lockFile();
  bool fileLocked() const { return fileLocked_; }
  bool recordLocked(uint32_t recNo) const;
  // Writes the changed record, then releases every lock of this table. When
  // the write fails the record stays changed and every lock is kept.
  Status unlock();

  // ---- Changes of the whole table ----
  // Appends a blank record and locks it (shared); positions on it.
  Status appendBlank();
  // Writes the changed record to the file.
  Status flush();
  // flush, header, and the OS buffers to disk.
  Status commit();
  Status pack();  // exclusive only
  Status zap();   // exclusive only

  // ---- Filter, locate, evaluation ----
  void setFilter(Condition condition, std::string text);
  void clearFilter();
  const std::string& filterText() const { return filterText_; }
  // From the top (or from the current record when rest) in the current order,
  // the first visible record meeting condition while whileCond (when given)
  // holds; found() tells the outcome (eof when none; a failing whileCond stops
  // on its record with found() false).
  bool locate(Condition condition, Condition whileCond = {}, bool rest = false);
  // Next match after the current record with the last locate conditions.
  bool continueLocate();
  // Runs body on every visible record from the top (or from the current record
  // when rest) in the current order while `whileCond` holds and where `forCond`
  // holds. Returns the status of the scan.
  Status evalRecords(const std::function<void()>& body, const Condition& forCond = {},
                     const Condition& whileCond = {}, bool rest = false);

  // ---- Indexes (see ntx.hpp) ----
  // Attaches an NTX file; the key evaluator builds the key of the current
  // record. At most kMaxOrders; the first attached becomes the order when none.
  Status attachIndex(std::unique_ptr<NtxIndex> index);
  void closeIndexes();
  int orderCount() const { return static_cast<int>(orders_.size()); }
  int order() const { return order_; }
  // 0 = natural order; an out-of-range number is refused (false).
  bool setOrder(int orderNo);
  NtxIndex* index(int orderNo) const;  // 1-based; null when absent
  // Seek in the controlling order: found() tells an exact (or, with EXACT
  // off, prefix) match; soft leaves the position on the next greater key.
  // Without an order the status becomes kInvalidArgument.
  void seek(std::string_view key, bool soft);
  // Key of the current record in the given order (1-based; 0 = controlling).
  Status currentKey(int orderNo, std::string* key);
  // Rebuilds every attached index from the table (exclusive or file-locked).
  Status reindex();
  // The first attached index that a write never finished left possibly
  // without a record's key (null when none): see NtxIndex::markPending.
  NtxIndex* interruptedIndex() const;
  static constexpr int kMaxOrders = 8;

  // Read ahead in large blocks for a sequential scan even when shared (bulk
  // copies, totals): values may then be up to one block old.
  void setReadAhead(bool on) {
    readAhead_ = on;
    cacheFirstRec_ = 0;
    dropReadCache();
  }

 private:
  friend class NtxIndex;
  Table() = default;

  Status readHeader();
  Status writeHeader();
  // How a record is reached: a step continues a scan; anything else is a
  // re-positioning, which in a shared open reads the record from the file.
  // kWalk is a step of a walk in index order.
  enum class Reach { kPosition, kStep, kWalk };
  Status loadRecord(uint32_t recNo, Reach reach = Reach::kPosition);  // into buf_
  void setPhantom();
  Status writeRecord();
  Status writeTail(uint32_t recNo);
  void dropUnwritten();
  Status checkWritable(bool needLock);
  Status checkFieldPos(int fieldPos) const;
  Status updateIndexes();
  Status undoWrite(bool written, bool wasUnwritten);
  void markDirty();
  uint8_t* fieldPtr(int fieldPos) { return buf_.data() + fields_[static_cast<size_t>(fieldPos - 1)].byteOffset; }
  // Moves to the first/last visible record at or after/before recNo in the
  // current order (dir +1/-1). Sets eof/bof.
  void settle(int dir);
  uint32_t stepNatural(uint32_t recNo, int dir);
  void stepOrder(int dir);
  // The step of a walk from the entry (key, recNo) (from the end of the
  // index when fromEnd), going on while the records it meets are changing
  // keys.
  void walkFrom(NtxIndex* idx, const std::string& key, uint32_t recNo, bool fromEnd, int dir);
  // Loads record recNo, reached through idx's entry of key, and checks that
  // it carries that key. False when, in a shared open, another station is
  // changing or has changed the record's key: the walk steps on from that
  // entry. A damaged index or a failed read sets the status (true).
  bool landOn(NtxIndex* idx, uint32_t recNo, const std::string& key, Reach reach);
  Status keyMismatch(const NtxIndex& idx, uint32_t recNo) const;
  void restartWalk() {
    walkDir_ = 0;
    walkSteps_ = 0;
    walkMet_.clear();
    dropWalkBlocks();
  }
  // The record blocks a walk in index order read; false when recNo is not
  // there and not worth a block read (the caller then reads the record).
  bool loadFromWalkBlocks(uint32_t recNo, uint64_t generation, Status* st);
  void dropWalkBlocks() {
    for (WalkBlock& b : walkBlocks_) b.count = 0;
  }
  void dropReadCache() {
    cacheCount_ = 0;
    dropWalkBlocks();
  }
  bool metInWalk(uint32_t recNo);
  void unmarkInWalk(uint32_t recNo);
  bool fitsInFile(uint32_t count) const;
  bool countFits(uint32_t count);  // fitsInFile, looking at the size again when needed
  bool scanLocate();

  static uint64_t NextSerial();

  uint64_t serial_ = NextSerial();
  std::string path_;
  File file_;
  MemoFile memo_;
  const Settings* settings_ = nullptr;
  bool readOnly_ = false;
  // False when the table was opened for reading because this user may not
  // write its file: a write is then told as such, not as a mode chosen.
  bool userMayWrite_ = true;
  bool shared_ = true;
  bool readAhead_ = false;

  int headerLen_ = 0;
  int recordLen_ = 0;
  uint8_t version_ = 0;
  std::vector<FieldInfo> fields_;
  uint32_t count_ = 0;       // record count as last read from the header
  int64_t fileSize_ = 0;     // as last seen

  std::vector<uint8_t> buf_;      // current record
  std::vector<uint8_t> origBuf_;  // the record as read, for index maintenance
  uint32_t recNo_ = 0;
  bool dirty_ = false;
  bool appended_ = false;  // current record added by appendBlank and not yet flushed
  bool unwritten_ = false;  // that record (exclusive open) is not in the file yet
  std::vector<uint8_t> tail_;  // a record and the end-of-file mark, as appended
  bool headerDirty_ = false;
  bool eof_ = true, bof_ = true, found_ = false;
  Status status_;

  // Exclusive opens read through a page buffer of whole records.
  std::vector<uint8_t> cache_;
  uint32_t cacheFirstRec_ = 0, cacheCount_ = 0;
  uint32_t lastLoaded_ = 0;  // the record read last, to tell sequential access
  // A walk in index order over records that lie near each other in the
  // file (an index on a date or a number growing with the file) meets the
  // same few blocks again and again: they are kept, a few at a time, while
  // the walk keeps coming back to them. Blocks remembered by number alone
  // (count 0) tell a walk that would come back from one that jumps about.
  struct WalkBlock {
    uint32_t block = 0;  // block number: records block * per + 1 on
    uint32_t first = 0, count = 0;
    uint64_t used = 0;
    std::vector<uint8_t> bytes;
  };
  std::vector<WalkBlock> walkBlocks_;
  uint64_t walkTick_ = 0;
  uint64_t walkIdxGen_ = 0;  // the controlling index's generation at the walk's last step
  uint64_t walkGen_ = 0;     // and the one the blocks go with (shared opens)
  int walkScore_ = 0;     // recent returns to a block minus misses: blocks are read while positive

  bool fileLocked_ = false;
  std::vector<uint32_t> lockedRecs_;
  bool modeLocked_ = false;

  Condition filter_;
  std::string filterText_;
  Condition locateCond_;
  Condition locateWhile_;
  int32_t lastUpdate_ = 0;

  std::vector<std::unique_ptr<NtxIndex>> orders_;
  int order_ = 0;
  // The record reached last through order landedOrder_ (0: none since) and
  // the key the index holds for it, checked against the record: the next
  // step goes on from that entry without building the key again.
  int landedOrder_ = 0;
  uint32_t landedRec_ = 0;
  std::string landedKey_;
  // Steps in one direction since the last positioning or change of a key in
  // the controlling order. A sound index ends a walk within one step per
  // record and one more; a damaged one could cycle for ever.
  int walkDir_ = 0;
  uint64_t walkSteps_ = 0;
  // The records that walk has met, one bit each.
  std::vector<uint64_t> walkMet_;
};

}  // namespace rt::dbf
