// NTX single-key index files (1024-byte pages, a B-tree whose items carry
// keys at every level) attached to a Table: open, create (sort, then write
// pages bottom-up), seek, step in key order, insert and remove keys. The
// header's descending flag reverses every comparison; a conditional index
// (the FOR text in the header) holds only the records its condition accepts.
//
// Key expressions belong to the expression language: a KeyEvaluator turns
// the key text into a function building the key bytes of the current record.
// Concurrency: another station may change the file while we hold it open.
// Writers hold the index update lock (the file's byte at the lock base) and
// bump the header's change counter before their first page write. Readers
// drop cached pages when the counter, root or free list moved (or, after a
// header of another program, whose rebuild starts its counter again, the
// file's size, times or identity), or when the last look is too old to rule
// out a counter that wrapped; a read that the cached pages answer needs only
// that look (they show the tree as no change after them had left it: a
// change still under way is not yet there). A read that needs a page not
// cached, or whose look shows a change, takes the lock shared: other xBase
// programs write their pages in place and move the counter last, so a page
// read between the two would pass for a settled one. A rebuild, like every
// change of ours, moves the counter before it writes a page. An exclusive
// open needs neither lock nor header look. Shared writers also leave, in the
// header's unused tail, the pages their last changes wrote: a station a few
// changes behind drops only those (format.hpp, kNtxLogOffset). A writer
// reads the pages its change will need before it takes the lock (readAhead),
// so that the lock is held for the writes; those pages are used only after
// a look under the lock has dropped what changed since.
//
// Crash safety: a change that touches several pages writes the changed
// pages to fresh places first (from the free-page list or the end of the
// file) and then switches to them with one write, of the parent page in place
// or of the header's root; replaced pages are reused by this handle and join
// the file's free list when it lets go of the file (at the end of each change
// in a shared open, at close in an exclusive one). A process killed between
// any two writes leaves the old or the new tree; at worst pages go unused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/dbf/file.hpp"
#include "runtime/dbf/ntx_arena.hpp"
#include "runtime/dbf/ntx_mapfile.hpp"
#include "runtime/dbf/ntx_pagemap.hpp"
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
// The same key straight from a numeric field's bytes when they are laid out
// as STR() writes them (blanks, an optional '-', digits, the point at its
// place): appended to *key without the round trip through a double. False
// (nothing appended) for anything else; the caller then takes NumericKey.
bool AppendFieldNumericKey(std::string_view raw, int dec, std::string* key);
// Dates: DTOS, or 8 blanks for the empty date.
std::string DateKey(int32_t julianDay);
// DESCEND of a character key: every byte b becomes 256 - b.
std::string DescendKey(std::string_view key);

// The evaluator opens and creates use when none is given: the expression
// language's (key_expr.hpp).
KeyEvaluator& DefaultKeyEvaluator();

// What the shared changes of the process do under the index update lock,
// counted for benchmarks while a probe is installed (NtxIndex::SetLockProbe);
// off by default, when each change pays one test of a null pointer.
struct NtxLockProbe {
  int64_t updates = 0;  // shared changes, each one lock taken and let go of
  int64_t heldNs = 0;   // summed over them: from the lock granted to its release
  int64_t waitNs = 0;   // summed over them: waiting for the lock
  int64_t bothNs = 0;   // while two update locks or more of the process were held at once
  int64_t readNs = 0;   // in page and free-list reads under the lock
  // Pages read from the file under the lock, by why the cache lacked them:
  int64_t readsLogged = 0;   // another station's change named it in the change log
  int64_t readsDropped = 0;  // the whole cache went (a change the log did not cover, or time)
  int64_t readsEvicted = 0;  // the page budget let go of it
  int64_t readsNew = 0;      // never read by this handle before
  int64_t readsFree = 0;     // a link of the free list
  int64_t readsBefore = 0;   // pages read before the lock was taken, for the change to come
};

class NtxIndex {
 public:
  ~NtxIndex();
  // Writes what an exclusive open still holds in memory (changed pages, the
  // header's last changes) and releases the file's locks: the status of
  // those writes. The destructor does the same, telling no one.
  Status close();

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

  // How long (ns) a shared open trusts its cached pages after it last saw
  // the header unchanged, for every index of the process; 0 puts back the
  // default (20 ms), within which the 16-bit change counter cannot come
  // round to the same value. Read counts depend on it: tests that count
  // reads set it long, so that a busy machine does not drop the cache
  // between two seeks.
  static void SetTrustWindow(int64_t ns);
  // The bytes the decoded pages of all the indexes of the process may take
  // together (0 puts back the default: the environment's Y_INDEXCACHE in
  // megabytes, else 16 MB), and what they take now.
  static void SetCacheBudget(size_t bytes);
  static size_t CachedBytes();
  // Installs a probe for every index of the process (null removes it); it
  // must outlive its installation.
  static void SetLockProbe(NtxLockProbe* probe);

  const std::string& path() const { return file_.path(); }
  const std::string& keyText() const { return keyText_; }
  // The condition of a conditional index ("" when every record is indexed).
  const std::string& forText() const { return forText_; }
  bool descending() const { return descend_; }
  static const char* extension() { return ".NTX"; }
  int keySize() const { return keySize_; }
  int keyDec() const { return keyDec_; }
  char keyType() const { return keySpec_.type; }
  bool unique() const { return unique_; }
  Status buildKey(const Table& table, std::string* key) const;
  // Whether the table's current record belongs in the index (always, unless
  // the index is conditional).
  Status accepts(const Table& table, bool* yes) const;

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
  // *found tells whether the entry (key and record number) is in the index;
  // when it is, the next step from it goes on from there.
  Status locate(const Entry& e, bool* found);
  // Every entry in order (walk, check, tests).
  Status all(std::vector<Entry>* out);

  Status insert(std::string_view key, uint32_t recNo);
  Status remove(std::string_view key, uint32_t recNo);
  // Holds the update lock across several inserts and removes, so that a
  // record and its keys change together: kLockBusy when another station
  // keeps it past the retries (nothing changed then). Nests; every
  // successful beginUpdate needs its endUpdate, which returns st or the
  // failure of the final header write.
  Status beginUpdate();
  Status endUpdate(Status st);
  // Before beginUpdate in a shared open: reads, without the lock, the pages
  // an insert or removal of key will pass through, so that the update holds
  // the lock for less time. Whatever it reads is checked under the lock
  // before it is used. Failures are left to the update itself.
  void readAhead(std::string_view key);
  // Holds the read lock across several reads (a seek and the record it
  // finds): no writer of this engine is then between a record and its key.
  // Nests; each successful holdRead needs its releaseRead.
  Status holdRead();
  void releaseRead();
  // Replaces the content with the keys of every record of table.
  Status rebuild(Table& table);

  // A record and its keys reach the file in separate writes. Inside an
  // update, markPending sets the header's pending mark before the record is
  // written; the end of an update that completed its keys clears it again
  // (an exclusive open keeps it until close). keepPending, before endUpdate,
  // leaves it set: the record may be ahead of its keys here. A mark found
  // set by an open, or by a writer under the update lock, is another
  // writer's interrupted write: the index may lack a record's key, and only
  // a rebuild clears it.
  Status markPending();
  void keepPending();
  bool interrupted() const { return interrupted_; }
  // Moves whenever the cached pages are dropped (another station changed the
  // file) or this handle changes the tree: what was read alongside them may
  // be old once it moved.
  uint64_t generation() const { return generation_; }

 private:
  NtxIndex() = default;
  using Page = NtxPage;
  struct PathStep {
    uint32_t pageOffset;
    int slot;
  };
  Status damaged(const std::string& why) const;
  Status readHeader();
  Status writeHeaderFields();  // signature, counter, root and free list only
  enum { kFieldsOnly = -1, kMarkClear = 0, kMarkSet = 1, kMarkKept = 2 };
  // The fields alone (kFieldsOnly), or the header through the pending mark,
  // setting, clearing or keeping it.
  Status writeHeader(int mark);
  void fillLog();  // the change log in header_, with the pages this change wrote
  // Drops the cached pages that the changes after ours wrote, when the log
  // in h (the header as far as the mark) names them all; false, with
  // nothing dropped, when it does not.
  bool dropLogged(const uint8_t* h, uint16_t version, int64_t now);
  void dropWrittenSince(const uint8_t* h, uint16_t behind);
  Status writePendingMark(bool set);
  Status counterBeforePages();  // the header write a change owes before its first page write
  Status refresh();            // drop cached pages when another station may have changed the file
  bool stampUnmoved() const;
  void dropCache();
  void trimCache();  // between operations: the cache back within its bytes
  size_t cacheAllowance() const;
  void uncache(uint32_t offset, size_t poolMost);  // one page out of the cache, its room to the pool
  void trimCleanLeaves(size_t most);
  std::unique_ptr<Page> newPage();
  Status loadPage(uint32_t pageOffset, Page** out);
  Status savePage(Page* page);
  Status writePageNow(uint32_t offset, const uint8_t* raw);  // one page to the file, logged in a shared open
  void encodePage(const Page& page, uint8_t* raw) const;
  Status writeDirty();  // the pages an exclusive open changed, to the file
  Status allocPage(Page** out);
  Status allocOffset(uint32_t* out);
  Status cow(Page* page);  // moves a live page to a fresh place before it changes
  Status writeFresh();     // writes the fresh pages of the change under way
  Status switchRoot(uint32_t root);
  Status releaseFreed();   // replaced pages become spare
  Status releaseSpare();   // spare pages join the file's free list
  void encodeFreePage(uint8_t* raw, uint32_t next) const;
  bool freeLink(const uint8_t* raw, uint32_t* next) const;
  Status commitInPlace(Page* page);
  Status descendLeftmost(uint32_t pageOffset, std::vector<PathStep>* path, Entry* out, bool* ok);
  Status descendRightmost(uint32_t pageOffset, std::vector<PathStep>* path, Entry* out, bool* ok);
  Status findPath(std::string_view key, uint32_t recNo, std::vector<PathStep>* path, bool* exact);
  Status stepPath(std::vector<PathStep>* path, int dir, Entry* out, bool* ok);
  Status entryAt(const std::vector<PathStep>& path, Entry* out);
  Status insertAt(std::vector<PathStep>& path, std::string_view key, uint32_t recNo, bool atRightEdge);
  Status balance(std::vector<PathStep>& path, size_t level, bool* done);
  Status removeAt(std::vector<PathStep>& path);
  Status fixUnderflow(std::vector<PathStep>& path);
  // Entries are positions in keys (keySize bytes each) and recs, in key order.
  Status writeTree(const std::vector<uint32_t>& order, const std::string& keys, const std::vector<uint32_t>& recs);
  Status readGuardBegin(bool* held, bool mayGoLockless);
  void readGuardEnd(bool held);
  void setCursor(const std::vector<PathStep>& path, const Entry& e);
  bool cursorAt(const Entry& cur) const;
  int compareKey(std::string_view a, std::string_view b) const;
  Status checkStep(const Entry& cur, const Entry& to, int dir) const;

  // The index file: read through a mapping in an exclusive open of a file
  // within the page budget (ntx_mapfile.hpp), page by page otherwise.
  MappedFile file_;
  uint8_t header_[1024] = {};  // as read or created; writes change only its first fields
  std::string keyText_;
  std::string forText_;
  KeySpec keySpec_;
  KeySpec forSpec_;
  int keySize_ = 0;
  int keyDec_ = 0;
  int itemSize_ = 0;
  int maxItems_ = 0;
  int halfPage_ = 0;
  bool unique_ = false;
  bool descend_ = false;
  bool exclusive_ = false;
  uint16_t version_ = 0;
  uint32_t rootOffset_ = 0;
  uint32_t freeOffset_ = 0;
  uint32_t fileEnd_ = 0;  // first page offset past the last page
  bool writeLocked_ = false;
  int updateDepth_ = 0;
  int readDepth_ = 0;
  bool readHeld_ = false;
  // A shared read served from cached pages without the lock (the header
  // showed nothing changed); missed_ when it needed a page not cached, and
  // so runs again under the lock.
  bool lockless_ = false;
  bool missed_ = false;
  // Pages were read ahead without the lock (readAhead) and no look under
  // the lock has checked them yet: no read goes without the lock meanwhile.
  bool aheadUnchecked_ = false;
  bool headerDirty_ = false;   // root, free list or counter changed since the last header write
  bool freePopped_ = false;    // the free list lost pages the header does not know yet
  bool bumpPending_ = false;   // the change under way has not moved the counter yet
  bool interrupted_ = false;   // the pending mark was found set by another writer
  bool closed_ = false;        // close() ran: nothing is left to write
  bool pendingSet_ = false;    // this handle set the pending mark and owes its clearing
  bool anyDirty_ = false;      // some cached page is changed and not written (exclusive opens)
  Status lateWrite_;           // changed pages that could not be written when the cache let go
  int64_t checkedNs_ = 0;      // when the header was last compared (shared opens)
  // The header the cached pages go with was written last by another
  // program (its change log does not account for the counter): another
  // engine's rebuild starts its counter again at 1 and clears the tail, so
  // two of its states may show the same header. The file's stamp, taken
  // with the header, is compared as well then.
  bool foreign_ = false;
  MappedFile::Stamp stamp_;
  uint64_t generation_ = 0;    // moves whenever cached pages or the tree change
  // Where the decoded pages take their memory from (made with the first
  // page); declared before the pages so that it outlives them.
  std::unique_ptr<PageArena> arena_;
  // Decoded pages by file offset, each stamped with its last use. Past its
  // size in bytes the cache lets go of the pages least recently used,
  // leaves first, so that the upper levels every search passes through stay.
  PageMap cache_;
  uint64_t useTick_ = 0;
  size_t cleanCheckAt_ = 0;  // the cache's size at which trimCleanLeaves looks again
  // Decoded pages let go of, reused by newPage with their room kept.
  std::vector<std::unique_ptr<Page>> pool_;
  std::vector<Page*> fresh_;
  std::vector<uint32_t> freed_;
  // Pages this handle freed, reused before the file's free list; they join
  // that list when the index closes (a crash only leaves them unused).
  std::vector<uint32_t> spare_;
  // Pages this handle took from the file's free list: met on the list again,
  // they mean a list that loops back into the tree, which is cut there.
  // Forgotten when another station changes the file: it may free them.
  std::unordered_set<uint32_t> taken_;
  // The pages the change under way wrote (shared opens), for the change log;
  // whether the log found under the lock was complete up to the counter
  // then, and that counter.
  std::vector<uint32_t> written_;
  bool logIntact_ = false;
  uint16_t lockVersion_ = 0;
  // The links of the pages this handle put on the free list, from the head
  // down, as written: valid as long as the cached pages are (no other writer
  // since), so that taking them back needs no read.
  std::vector<std::pair<uint32_t, uint32_t>> knownFree_;
  // Where the last step, seek, first or last ended: the next step goes on
  // from here instead of searching again.
  std::vector<PathStep> cursor_;
  // The path a step or seek works on, kept so that its room is reused
  // instead of allocated on every record of a walk.
  std::vector<PathStep> walkPath_;
  Entry cursorEntry_;
  uint64_t cursorGen_ = ~uint64_t(0);
  // With a probe installed: why each page the cache let go of went, and
  // when the update lock was granted.
  enum class Gone : uint8_t { kLogged, kDropped, kEvicted };
  void probeGone(uint32_t offset, Gone why);
  void probeRead(uint32_t offset, int64_t startNs);
  void probeLocked(int64_t askedNs);
  void probeUnlocked();
  std::unordered_map<uint32_t, Gone> goneWhy_;
  int64_t lockedAtNs_ = 0;
};

}  // namespace rt::dbf
