// NTX single-key index files (1024-byte pages, a B-tree whose items carry
// keys at every level) attached to a Table: open, create (sort, then write
// pages bottom-up), seek, step in key order, insert and remove keys.
//
// Key expressions belong to the expression language: a KeyEvaluator turns
// the key text into a function building the key bytes of the current record.
// Concurrency: another station may change the file while we hold it open;
// every operation first reads the header's change counter and drops cached
// pages when it moved. Writers hold the index update lock (the file's byte at
// the lock base) and bump the counter; readers take it shared.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/dbf/file.hpp"
#include "runtime/dbf/status.hpp"

namespace rt::dbf {

class Table;

// What an index key is: its type ('C', 'N' or 'D'), its byte size and
// decimals, and the function building the key of the table's current record
// into exactly keySize bytes.
struct KeySpec {
  char type = 'C';
  int keySize = 0;
  int keyDec = 0;
  std::function<Status(const Table& table, std::string* key)> build;
};

// Compiles key texts. ExpressionKeyEvaluator (key_expr.hpp) compiles them
// through the expression language and is the default; BuiltinKeyEvaluator
// (key_builtin.hpp) knows a few fixed forms without it.
class KeyEvaluator {
 public:
  virtual ~KeyEvaluator() = default;
  // Fills *keySpec for keyText over table's fields; kInvalidArgument when the
  // text is not understood.
  virtual Status compile(const std::string& keyText, const Table& table, KeySpec* keySpec) = 0;
};

// Key bytes of plain values, as xBase stores them in NTX keys.
// Numbers: STR(value, len, dec) with blanks as '0' and, for a negative value,
// every digit d written as 0x5C - d (so they sort below the positives).
std::string NumericKey(double value, int len, int dec);
// Dates: DTOS, or 8 blanks for the empty date.
std::string DateKey(int32_t julianDay);
// DESCEND of a character key: every byte b becomes 256 - b.
std::string DescendKey(std::string_view key);

// The evaluator opens and creates use when none is given: the expression
// language's (key_expr.hpp).
KeyEvaluator& DefaultKeyEvaluator();

class NtxIndex {
 public:
  ~NtxIndex();

  // Opens an existing index for table; the key text stored in the file is
  // compiled with evaluator. Writable follows the table.
  static Status Open(const std::string& path, const Table& table, KeyEvaluator& evaluator,
                     std::unique_ptr<NtxIndex>* out);
  // Creates the index of keyText over every record of table (deleted ones
  // included), replacing a file of that name, and leaves it open.
  static Status Create(const std::string& path, Table& table, const std::string& keyText,
                       KeyEvaluator& evaluator, bool unique, std::unique_ptr<NtxIndex>* out);
  // The same with the default evaluator (the expression language).
  static Status Open(const std::string& path, const Table& table, std::unique_ptr<NtxIndex>* out);
  static Status Create(const std::string& path, Table& table, const std::string& keyText, bool unique,
                       std::unique_ptr<NtxIndex>* out);
  // Same with a ready key keySpec (for callers that compiled the key themselves).
  static Status CreateWithSpec(const std::string& path, Table& table, const std::string& keyText,
                               KeySpec keySpec, bool unique, std::unique_ptr<NtxIndex>* out);

  const std::string& path() const { return file_.path(); }
  const std::string& keyText() const { return keyText_; }
  static const char* extension() { return ".NTX"; }
  int keySize() const { return keySize_; }
  int keyDec() const { return keyDec_; }
  char keyType() const { return keySpec_.type; }
  bool unique() const { return unique_; }
  Status buildKey(const Table& table, std::string* key) const;

  // An entry of the index: key bytes and record number.
  struct Entry {
    std::string key;
    uint32_t recNo = 0;
  };
  // First/last entry; *ok false when the index is empty.
  Status first(Entry* out, bool* ok);
  Status last(Entry* out, bool* ok);
  // Entry after/before cur (found by key and record number); *ok false at the
  // end. When cur is no longer in the index, the step starts from where it
  // would be.
  Status next(const Entry& cur, Entry* out, bool* ok);
  Status prev(const Entry& cur, Entry* out, bool* ok);
  // First entry whose key starts with (exact off) or equals (exact on,
  // compared over the key size with blank padding) key; *found tells, and
  // *out is then the first entry >= key (*ok false when none is).
  Status seek(std::string_view key, bool exact, Entry* out, bool* found, bool* ok);
  // Every entry in order (walk, check, tests).
  Status all(std::vector<Entry>* out);

  Status insert(std::string_view key, uint32_t recNo);
  Status remove(std::string_view key, uint32_t recNo);
  // Replaces the content with the keys of every record of table.
  Status rebuild(Table& table);

 private:
  NtxIndex() = default;
  struct Page;
  struct PathStep {
    uint32_t pageOffset;
    int slot;
  };
  Status readHeader();
  Status writeHeader();
  Status refresh();  // drop cached pages when another station changed the file
  Status loadPage(uint32_t pageOffset, Page** out);
  Status savePage(Page* page);
  Status allocPage(Page** out);
  void freePage(Page* page);
  Status beginWrite();
  Status endWrite(Status st);
  Status descendLeftmost(uint32_t pageOffset, std::vector<PathStep>* path, Entry* out, bool* ok);
  Status descendRightmost(uint32_t pageOffset, std::vector<PathStep>* path, Entry* out, bool* ok);
  Status findPath(std::string_view key, uint32_t recNo, std::vector<PathStep>* path, bool* exact);
  Status stepPath(std::vector<PathStep>* path, int dir, Entry* out, bool* ok);
  Status entryAt(const std::vector<PathStep>& path, Entry* out);
  Status insertAt(std::vector<PathStep>& path, std::string_view key, uint32_t recNo, uint32_t rightChild);
  Status removeAt(std::vector<PathStep>& path);
  Status fixUnderflow(std::vector<PathStep>& path);
  Status writeTree(std::vector<std::pair<std::string, uint32_t>>& keys);
  int compareKey(std::string_view a, std::string_view b) const;

  File file_;
  std::string keyText_;
  KeySpec keySpec_;
  int keySize_ = 0;
  int keyDec_ = 0;
  int itemSize_ = 0;
  int maxItems_ = 0;
  int halfPage_ = 0;
  bool unique_ = false;
  bool descend_ = false;
  uint16_t version_ = 0;
  uint32_t rootOffset_ = 0;
  uint32_t freeOffset_ = 0;
  bool writeLocked_ = false;
  std::unordered_map<uint32_t, std::unique_ptr<Page>> cache_;
};

}  // namespace rt::dbf
