#include "runtime/dbf/table.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/dbf/codec.hpp"
#include "runtime/dbf/format.hpp"
#include "support/tempdir.hpp"
#include "runtime/xpr/dates.hpp"

namespace rt::dbf {
namespace {

using testsupport::TempDir;

std::unique_ptr<Table> Open(const std::string& path, bool shared = true, bool readOnly = false,
                            const Settings* settings = nullptr) {
  std::unique_ptr<Table> t;
  OpenOptions o;
  o.shared = shared;
  o.readOnly = readOnly;
  Status st = Table::Open(path, o, &t, settings);
  EXPECT_TRUE(st.ok()) << st.message;
  return t;
}

// NR: 1..n, NAME "r<i>", every 3rd deleted.
std::string MakeNumbered(const TempDir& dir, int n, const char* name = "T.DBF") {
  std::string path = dir.file(name);
  EXPECT_TRUE(Table::Create(path, {{"NR", 'N', 5, 0}, {"NAME", 'C', 8, 0}, {"NOTE", 'M', 10, 0}}).ok());
  auto t = Open(path, false);
  for (int i = 1; i <= n; ++i) {
    EXPECT_TRUE(t->appendBlank().ok());
    EXPECT_TRUE(t->putNumber(1, i).ok());
    EXPECT_TRUE(t->putString(2, "r" + std::to_string(i)).ok());
    if (i % 3 == 0) { EXPECT_TRUE(t->deleteRecord().ok()); }
  }
  EXPECT_TRUE(t->close().ok());
  return path;
}

std::vector<int> Walk(Table& t) {
  std::vector<int> out;
  for (t.goTop(); !t.eof(); t.skip()) out.push_back(static_cast<int>(t.getNumber(1)));
  return out;
}

std::vector<int> WalkBack(Table& t) {
  std::vector<int> out;
  for (t.goBottom(); !t.bof() && !t.eof(); t.skip(-1)) out.push_back(static_cast<int>(t.getNumber(1)));
  return out;
}

TEST(DbfTable, TypedValuesSurviveReopen) {
  TempDir dir;
  std::string path = dir.file("V.DBF");
  ASSERT_TRUE(Table::Create(path, {{"c", 'C', 5, 0}, {"N", 'N', 8, 3}, {"D", 'D', 8, 0}, {"L", 'L', 1, 0},
                                   {"M", 'M', 10, 0}})
                  .ok());
  {
    auto t = Open(path, false);
    EXPECT_EQ(t->fieldPos("c"), 1);
    EXPECT_EQ(t->fieldPos("M"), 5);
    EXPECT_EQ(t->fieldPos("X"), 0);
    ASSERT_TRUE(t->appendBlank().ok());
    EXPECT_TRUE(t->putString(1, "abcdefgh").ok());  // cut to 5
    EXPECT_TRUE(t->putNumber(2, -12.3456).ok());
    EXPECT_TRUE(t->putDate(3, rt::xpr::julianFromCivil(2024, 2, 29)).ok());
    EXPECT_TRUE(t->putLogical(4, true).ok());
    EXPECT_TRUE(t->putMemo(5, "linia 1\r\nlinia 2").ok());
    // Values that cannot be stored are refused and the field keeps its value.
    EXPECT_EQ(t->putNumber(2, 123456.0).code, StatusCode::kInvalidArgument);
    EXPECT_EQ(t->putNumber(1, 1).code, StatusCode::kInvalidArgument);
    EXPECT_EQ(t->putMemo(5, std::string("a\x1A" "b")).code, StatusCode::kInvalidArgument);
    ASSERT_TRUE(t->appendBlank().ok());  // a blank record reads as empty values
    ASSERT_TRUE(t->close().ok());
  }
  auto t = Open(path, true, true);
  std::vector<FieldSpec> rows = t->structure();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].name, "C");
  EXPECT_EQ(rows[1].type, 'N');
  EXPECT_EQ(rows[1].len, 8);
  EXPECT_EQ(rows[1].dec, 3);
  EXPECT_EQ(t->getString(1), "abcde");
  EXPECT_EQ(t->getRaw(2), " -12.346");
  EXPECT_EQ(t->getDate(3), rt::xpr::julianFromCivil(2024, 2, 29));
  EXPECT_TRUE(t->getLogical(4));
  std::string memo;
  ASSERT_TRUE(t->getMemo(5, &memo).ok());
  EXPECT_EQ(memo, "linia 1\r\nlinia 2");
  t->skip();
  EXPECT_EQ(t->getString(1), "     ");
  EXPECT_EQ(t->getNumber(2), 0);
  EXPECT_EQ(t->getDate(3), 0);
  EXPECT_FALSE(t->getLogical(4));
  ASSERT_TRUE(t->getMemo(5, &memo).ok());
  EXPECT_EQ(memo, "");
  EXPECT_EQ(t->putString(1, "x").code, StatusCode::kReadOnly);
}

// fieldPos() of a name the table lacks is 0; a caller that passes it on
// must get a refusal, not a write before the record buffer.
TEST(DbfTable, APositionThatNamesNoFieldIsRefusedAndReadsEmpty) {
  TempDir dir;
  std::string path = dir.file("P.DBF");
  ASSERT_TRUE(Table::Create(path, {{"C", 'C', 3, 0}, {"N", 'N', 5, 1}}).ok());
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(path, OpenOptions{}, &t).ok());
  ASSERT_TRUE(t->appendBlank().ok());
  ASSERT_TRUE(t->putString(1, "abc").ok());
  ASSERT_EQ(t->fieldPos("LIPSA"), 0);
  for (int pos : {0, -1, 3, 1000}) {
    SCOPED_TRACE(pos);
    EXPECT_EQ(t->putString(pos, "x").code, StatusCode::kInvalidArgument);
    EXPECT_EQ(t->putNumber(pos, 1).code, StatusCode::kInvalidArgument);
    EXPECT_EQ(t->putDate(pos, 2460000).code, StatusCode::kInvalidArgument);
    EXPECT_EQ(t->putLogical(pos, true).code, StatusCode::kInvalidArgument);
    EXPECT_EQ(t->putMemo(pos, "m").code, StatusCode::kInvalidArgument);
    EXPECT_EQ(t->getString(pos), "");
    EXPECT_EQ(t->getNumber(pos), 0);
    EXPECT_EQ(t->getDate(pos), 0);
    EXPECT_FALSE(t->getLogical(pos));
  }
  EXPECT_EQ(t->getString(1), "abc");
  EXPECT_EQ(t->recordBytes(), std::string(" abc") + std::string(5, ' '));
}

// The by-name reads answer what the positional reads answer for the field,
// a text as stored or without its padding, and an empty field for a name
// the table lacks; a text read stays valid after the table moves.
TEST(DbfTable, FieldsReadByName) {
  TempDir dir;
  std::string path = dir.file("B.DBF");
  ASSERT_TRUE(Table::Create(path, {{"NAME", 'C', 6, 0}, {"N", 'N', 7, 2}, {"D", 'D', 8, 0}, {"L", 'L', 1, 0}}).ok());
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(path, OpenOptions{}, &t).ok());
  ASSERT_TRUE(t->appendBlank().ok());
  ASSERT_TRUE(t->putNumber(2, -12.5).ok());
  ASSERT_TRUE(t->putDate(3, 2460000).ok());
  ASSERT_TRUE(t->putLogical(4, true).ok());
  struct Case {
    std::string bytes;  // NAME as stored
    const char* trimmed;
  };
  const Case cases[] = {
      {"ab    ", "ab"},
      {" ab c ", " ab c"},
      {std::string("ab\0\0 \0", 6), "ab"},
      {"      ", ""},
      {"abcdef", "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    ASSERT_TRUE(t->putRaw(1, c.bytes).ok());
    EXPECT_EQ(t->fieldText("name"), c.bytes);
    EXPECT_EQ(t->fieldTrimmed("NAME"), c.trimmed);
  }
  EXPECT_EQ(t->fieldNumber("N"), -12.5);
  EXPECT_EQ(t->fieldDate("d"), 2460000);
  EXPECT_TRUE(t->fieldLogical("L"));
  EXPECT_EQ(t->fieldText("LIPSA"), "");
  EXPECT_EQ(t->fieldTrimmed("LIPSA"), "");
  EXPECT_EQ(t->fieldNumber("LIPSA"), 0);
  EXPECT_EQ(t->fieldDate("LIPSA"), 0);
  EXPECT_FALSE(t->fieldLogical("LIPSA"));
  ASSERT_TRUE(t->putRaw(1, "first ").ok());
  const std::string kept = t->fieldText("NAME");
  ASSERT_TRUE(t->appendBlank().ok());
  ASSERT_TRUE(t->putRaw(1, "second").ok());
  EXPECT_EQ(kept, "first ");
}

TEST(DbfTable, CreateRefusesBadStructures) {
  TempDir dir;
  std::vector<std::vector<FieldSpec>> bad = {
      {},
      {{"", 'C', 5, 0}},
      {{"TOOLONGNAME", 'C', 5, 0}},
      {{"A", 'C', 5, 0}, {"a", 'N', 5, 0}},
      {{"A", 'X', 5, 0}},
      {{"A", 'N', 5, 4}},
      {{"A", 'C', 0, 0}},
      {{"1A", 'C', 3, 0}},
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Table::Create(dir.file("B.DBF"), bad[i]).code, StatusCode::kInvalidArgument);
  }
}

TEST(DbfTable, NavigationHonoursDeletedSettingAndFilter) {
  TempDir dir;
  std::string path = MakeNumbered(dir, 10);
  Settings settings;
  auto t = Open(path, true, false, &settings);
  EXPECT_EQ(Walk(*t), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  settings.deleted = true;
  EXPECT_EQ(Walk(*t), (std::vector<int>{1, 2, 4, 5, 7, 8, 10}));
  EXPECT_EQ(WalkBack(*t), (std::vector<int>{10, 8, 7, 5, 4, 2, 1}));
  t->setFilter([&] { return static_cast<int>(t->getNumber(1)) % 2 == 0; }, "NR % 2 = 0");
  EXPECT_EQ(t->filterText(), "NR % 2 = 0");
  EXPECT_EQ(Walk(*t), (std::vector<int>{2, 4, 8, 10}));
  // Skipping back before the first visible record sets bof and stays on it.
  t->goTop();
  t->skip(-1);
  EXPECT_TRUE(t->bof());
  EXPECT_EQ(t->recNo(), 2u);
  // Past the last: eof on the phantom record, count + 1.
  t->goBottom();
  t->skip(1);
  EXPECT_TRUE(t->eof());
  EXPECT_EQ(t->recNo(), 11u);
  t->skip(-1);
  EXPECT_EQ(t->recNo(), 10u);
  t->goTop();
  t->skip(3);
  EXPECT_EQ(t->recNo(), 10u);
  // Nothing visible: eof and bof together.
  t->setFilter([] { return false; }, ".F.");
  t->goTop();
  EXPECT_TRUE(t->eof());
  EXPECT_TRUE(t->bof());
  t->goBottom();
  EXPECT_TRUE(t->eof());
  t->clearFilter();
  EXPECT_EQ(t->filterText(), "");
  EXPECT_EQ(Walk(*t).size(), 7u);
  // goTo reaches a hidden record too (xBase GO ignores filters).
  t->goTo(3);
  EXPECT_EQ(t->recNo(), 3u);
  EXPECT_TRUE(t->deleted());
  t->goTo(99);
  EXPECT_TRUE(t->eof());
}

TEST(DbfTable, LocateContinueAndEval) {
  TempDir dir;
  std::string path = MakeNumbered(dir, 12);
  Settings settings;
  settings.deleted = true;
  auto t = Open(path, true, false, &settings);
  std::vector<int> hits;
  auto cond = [&] { return static_cast<int>(t->getNumber(1)) % 4 == 0; };
  for (bool ok = t->locate(cond); ok; ok = t->continueLocate()) hits.push_back(static_cast<int>(t->recNo()));
  EXPECT_EQ(hits, (std::vector<int>{4, 8}));  // 12 is deleted
  EXPECT_FALSE(t->found());
  EXPECT_TRUE(t->eof());
  int sum = 0;
  ASSERT_TRUE(t->evalRecords([&] { sum += static_cast<int>(t->getNumber(1)); },
                             [&] { return t->getNumber(1) > 1; }, [&] { return t->getNumber(1) < 8; })
                  .ok());
  EXPECT_EQ(sum, 2 + 4 + 5 + 7);
}

TEST(DbfTable, SharedWritesNeedLockAndReachTheFileOnUnlock) {
  TempDir dir;
  std::string path = MakeNumbered(dir, 3);
  auto a = Open(path);
  auto b = Open(path);
  a->goTo(2);
  EXPECT_EQ(a->putString(2, "x").code, StatusCode::kNotLocked);
  ASSERT_TRUE(a->lockRecord());
  EXPECT_FALSE(b->lockRecord(2, true));  // another handle: refused at once
  EXPECT_FALSE(b->lockFile());
  EXPECT_TRUE(b->lockRecord(3, true));
  ASSERT_TRUE(b->unlock().ok());
  ASSERT_TRUE(a->putString(2, "nou").ok());
  ASSERT_TRUE(a->unlock().ok());  // writes before releasing
  b->goTo(2);
  EXPECT_EQ(b->getString(2), "nou     ");
  // A file lock excludes record locks of others and is not a record lock.
  ASSERT_TRUE(b->lockFile());
  EXPECT_FALSE(a->lockRecord(1, true));
  ASSERT_TRUE(b->putString(2, "din b").ok());  // the file lock covers every record
  ASSERT_TRUE(b->unlock().ok());
  a->goTo(2);
  ASSERT_TRUE(a->lockRecord());
  EXPECT_EQ(a->getString(2), "din b   ");  // the lock re-read the record
  ASSERT_TRUE(a->unlock().ok());
}

TEST(DbfTable, AppendsFromTwoHandlesSeeEachOther) {
  TempDir dir;
  std::string path = MakeNumbered(dir, 2);
  auto a = Open(path);
  auto b = Open(path);
  ASSERT_TRUE(a->appendBlank().ok());
  EXPECT_EQ(a->recNo(), 3u);
  EXPECT_TRUE(a->recordLocked(3));
  EXPECT_FALSE(b->lockRecord(3, true));
  ASSERT_TRUE(b->appendBlank().ok());  // re-reads the count: record 4, not 3
  EXPECT_EQ(b->recNo(), 4u);
  ASSERT_TRUE(a->putNumber(1, 33).ok());
  ASSERT_TRUE(b->putNumber(1, 44).ok());
  ASSERT_TRUE(a->unlock().ok());
  ASSERT_TRUE(b->unlock().ok());
  EXPECT_EQ(a->recCount(), 4u);
  EXPECT_EQ(Walk(*a), (std::vector<int>{1, 2, 33, 44}));
}

TEST(DbfTable, OpenModesExcludeEachOther) {
  TempDir dir;
  std::string path = MakeNumbered(dir, 1);
  std::unique_ptr<Table> t1, t2;
  OpenOptions shared, exclusive;
  exclusive.shared = false;
  ASSERT_TRUE(Table::Open(path, exclusive, &t1).ok());
  Status st = Table::Open(path, shared, &t2);
  EXPECT_EQ(st.code, StatusCode::kLockBusy);
  EXPECT_EQ(st.dosCode(), 32);
  EXPECT_FALSE(t2);
  t1.reset();
  ASSERT_TRUE(Table::Open(path, shared, &t1).ok());
  ASSERT_TRUE(Table::Open(path, shared, &t2).ok());
  std::unique_ptr<Table> t3;
  EXPECT_EQ(Table::Open(path, exclusive, &t3).code, StatusCode::kLockBusy);
  EXPECT_EQ(Table::Open(dir.file("NONE.DBF"), shared, &t3).code, StatusCode::kNotFound);
}

// Another program's classic lock (process-owned, on a record byte or the
// whole range) keeps an exclusive open out; shared opens are not affected.
TEST(DbfTable, ExclusiveOpenRefusedWhileAClassicLockIsHeld) {
  TempDir dir;
  std::string path = MakeNumbered(dir, 3);
  for (int64_t start : {format::kLockBase + 2, format::kLockBase}) {
    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = start == format::kLockBase ? format::kFileLockLength : 1;
    ASSERT_EQ(::fcntl(fd, F_SETLK, &fl), 0);
    std::unique_ptr<Table> t;
    OpenOptions exclusive;
    exclusive.shared = false;
    Status st = Table::Open(path, exclusive, &t);
    EXPECT_EQ(st.code, StatusCode::kLockBusy) << st.message;
    EXPECT_EQ(st.dosCode(), 32);
    EXPECT_TRUE(Table::Open(path, OpenOptions{}, &t).ok());
    t.reset();
    ::close(fd);  // drops the classic lock
    EXPECT_TRUE(Table::Open(path, exclusive, &t).ok());
  }
}

TEST(DbfTable, PackAndZapNeedExclusiveAndKeepMemos) {
  TempDir dir;
  std::string path = MakeNumbered(dir, 9);
  {
    auto t = Open(path, false);
    t->goTo(5);
    ASSERT_TRUE(t->putMemo(3, "memo cinci").ok());
    ASSERT_TRUE(t->close().ok());
  }
  auto s = Open(path);
  EXPECT_EQ(s->pack().code, StatusCode::kExclusiveNeeded);
  EXPECT_EQ(s->zap().code, StatusCode::kExclusiveNeeded);
  s.reset();
  auto t = Open(path, false);
  ASSERT_TRUE(t->pack().ok());
  EXPECT_EQ(t->recCount(), 6u);
  EXPECT_EQ(Walk(*t), (std::vector<int>{1, 2, 4, 5, 7, 8}));
  t->goTo(4);
  std::string memo;
  ASSERT_TRUE(t->getMemo(3, &memo).ok());
  EXPECT_EQ(memo, "memo cinci");
  ASSERT_TRUE(t->zap().ok());
  EXPECT_EQ(t->recCount(), 0u);
  EXPECT_TRUE(t->eof());
  ASSERT_TRUE(t->appendBlank().ok());
  EXPECT_EQ(t->recNo(), 1u);
  ASSERT_TRUE(t->close().ok());
  EXPECT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(32 + 3 * 32 + 1 + (1 + 5 + 8 + 10) + 1));
}

// A changed memo never overwrites the text the record still points to: until
// the record is written (or if the program dies first) the old text is whole.
TEST(DbfTable, ChangedMemoGoesToNewBlocks) {
  TempDir dir;
  std::string path = MakeNumbered(dir, 2);
  auto t = Open(path, false);
  t->goTo(1);
  ASSERT_TRUE(t->putMemo(3, std::string(700, 'a')).ok());  // two blocks
  uint32_t first = t->memoBlock(3);
  ASSERT_TRUE(t->putMemo(3, "scurt").ok());
  EXPECT_EQ(t->memoBlock(3), first + 2);
  std::string memo;
  ASSERT_TRUE(t->getMemo(3, &memo).ok());
  EXPECT_EQ(memo, "scurt");
  t->goTo(2);  // record 1 written; nothing else flushed the old text away
  ASSERT_TRUE(t->putMemo(3, "alt text").ok());
  EXPECT_EQ(t->memoBlock(3), first + 3);
  ASSERT_TRUE(t->putMemo(3, "").ok());
  EXPECT_EQ(t->memoBlock(3), 0u);
  ASSERT_TRUE(t->close().ok());
  // The record as a killed program left it (old pointer) still reads whole.
  auto r = Open(path);
  r->goTo(1);
  ASSERT_TRUE(r->lockRecord());
  std::string digits = std::to_string(first);
  ASSERT_TRUE(r->putRaw(3, std::string(10 - digits.size(), ' ') + digits).ok());
  ASSERT_TRUE(r->getMemo(3, &memo).ok());
  EXPECT_EQ(memo, std::string(700, 'a'));
}

// A shared scan reads blocks ahead, but whatever must see the file as it is
// now (a re-positioning, a record lock, our own write) reads it again.
TEST(DbfTable, SharedScanRereadsOnMoveLockAndWrite) {
  struct Case {
    const char* what;
    std::function<void(Table&)> act;  // starts on record 4, ends on record 5
  } cases[] = {
      {"go to", [](Table& a) { a.goTo(5); }},
      {"skip 0", [](Table& a) { a.skip(); a.skip(0); }},
      {"lock", [](Table& a) { a.skip(); ASSERT_TRUE(a.lockRecord()); }},
      {"write", [](Table& a) {
         ASSERT_TRUE(a.lockRecord());
         ASSERT_TRUE(a.putString(2, "scris").ok());
         ASSERT_TRUE(a.unlock().ok());
         a.skip();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string path = MakeNumbered(dir, 20);
    auto a = Open(path);
    auto b = Open(path);
    a->goTop();
    a->skip(3);  // stepping from record 2 on read the block holding record 5
    ASSERT_EQ(a->recNo(), 4u);
    b->goTo(5);
    ASSERT_TRUE(b->lockRecord());
    ASSERT_TRUE(b->putNumber(1, 555).ok());
    ASSERT_TRUE(b->unlock().ok());
    c.act(*a);
    ASSERT_EQ(a->recNo(), 5u);
    EXPECT_EQ(a->getNumber(1), 555);
  }
}

// Damaged files give a clear status, never a crash or a read past a buffer.
TEST(DbfTable, DamagedFilesGiveCorruptStatus) {
  TempDir dir;
  std::string good = MakeNumbered(dir, 5, "GOOD.DBF");
  std::string bytes = dir.read("GOOD.DBF");
  auto setU32 = [](std::string s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
  };
  auto setU16 = [](std::string s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
    return s;
  };
  auto setByte = [](std::string s, size_t at, char v) {
    s[at] = v;
    return s;
  };
  // GOOD.DBF: header 32 + 3 descriptors + terminator = 129 bytes; records of
  // 24 bytes (NR N5, NAME C8, NOTE M10).
  struct Case { const char* what; std::string content; const char* says; } cases[] = {
      {"empty file", "", "antet"},
      {"truncated header", bytes.substr(0, 20), "antet"},
      {"truncated field descriptors", bytes.substr(0, 50), "antet"},
      {"record count past the end", setU32(bytes, 4, 1000), "depaseste"},
      {"huge record count", setU32(bytes, 4, 0xFFFFFFFFu), "depaseste"},
      {"header length past the end", setU32(bytes, 8, 0xFFFF), "antet"},
      {"unknown version", std::string(1, '\x42') + bytes.substr(1), "versiune"},
      {"header ends inside the field list", setU16(bytes, 8, 32 + 2 * 32), "lista de campuri"},
      {"fields shorter than the record", setU32(setU16(bytes, 10, 25), 4, 1), "lungimile campurilor"},
      {"fields longer than the record", setU16(bytes, 10, 23), "lungimile campurilor"},
      {"unknown field type", setByte(bytes, 32 + 11, 'X'), "tip necunoscut"},
      {"decimals not below the length", setByte(bytes, 32 + 17, 5), "zecimale"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.write("BAD.DBF", c.content);
    dir.write("BAD.DBT", dir.read("GOOD.DBT"));
    std::unique_ptr<Table> t;
    Status st = Table::Open(path, OpenOptions{}, &t);
    EXPECT_EQ(st.code, StatusCode::kCorrupt) << st.message;
    EXPECT_NE(st.message.find(c.says), std::string::npos) << st.message;
    EXPECT_FALSE(t);
  }
  // Bytes other writers leave between the field list and the first record.
  {
    std::string extra = setU16(bytes.substr(0, 129) + std::string("\0\0", 2) + bytes.substr(129), 8, 131);
    dir.write("EXTRA.DBT", dir.read("GOOD.DBT"));
    auto t = Open(dir.write("EXTRA.DBF", extra));
    ASSERT_TRUE(t);
    EXPECT_EQ(Walk(*t), (std::vector<int>{1, 2, 3, 4, 5}));
  }
  // A memo pointer that is neither blank nor a block number.
  {
    auto t = Open(good, false);
    t->goTo(1);
    ASSERT_TRUE(t->putRaw(3, "   12ab   ").ok());
    std::string memo;
    Status st = t->getMemo(3, &memo);
    EXPECT_EQ(st.code, StatusCode::kCorrupt);
    EXPECT_NE(st.message.find("memo"), std::string::npos);
    ASSERT_TRUE(t->putRaw(3, "").ok());
    ASSERT_TRUE(t->close().ok());
  }
  // A memo pointer past the end of the memo file.
  {
    auto t = Open(good, false);
    t->goTo(2);
    ASSERT_TRUE(t->putRaw(3, "     99999").ok());
    ASSERT_TRUE(t->close().ok());
  }
  auto t = Open(good);
  t->goTo(2);
  std::string memo = "old";
  Status st = t->getMemo(3, &memo);
  EXPECT_EQ(st.code, StatusCode::kCorrupt);
  EXPECT_NE(st.message.find("99999"), std::string::npos);
  // A table whose memo file is gone is refused at open.
  std::filesystem::remove(dir.file("GOOD.DBT"));
  std::unique_ptr<Table> none;
  EXPECT_EQ(Table::Open(good, OpenOptions{}, &none).code, StatusCode::kNotFound);
}

// Opens made while another station appends never mistake the growing file for
// a damaged one.
TEST(DbfTable, OpenDuringAppendsIsNeverCorrupt) {
  TempDir dir;
  std::string path = MakeNumbered(dir, 1);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    auto w = Open(path);
    for (int i = 0; i < 3000; ++i) {
      if (!w->appendBlank().ok()) break;
      if (!w->unlock().ok()) break;
    }
    done = true;
  });
  int opens = 0, failures = 0;
  std::string last;
  while (!done) {
    std::unique_ptr<Table> t;
    Status st = Table::Open(path, OpenOptions{}, &t);
    ++opens;
    if (!st.ok()) {
      ++failures;
      last = st.message;
    }
  }
  writer.join();
  EXPECT_EQ(failures, 0) << last << " (" << opens << " opens)";
}

// Records cut off after the table was opened (another program truncated it).
TEST(DbfTable, FileTruncatedWhileOpenGivesStatus) {
  TempDir dir;
  std::string path = MakeNumbered(dir, 5);
  auto t = Open(path);
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 60);
  t->goTo(5);
  EXPECT_EQ(t->status().code, StatusCode::kCorrupt);
  EXPECT_TRUE(t->eof());
}

}  // namespace
}  // namespace rt::dbf
