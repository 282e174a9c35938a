// Declarations shared by the parts of module CONTOP (contop.cpp: the work
// areas, lookups and the account functions; contop_chart.cpp: the chart and
// trial balance in memory; contop_ledger.cpp: the ledger turnover RUL).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "app/formula/contop.hpp"
#include "runtime/dbf/codec.hpp"
#include "runtime/dbf/file.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/value.hpp"

namespace app::contop_parts {

using rt::dbf::Table;

extern rt::dbf::WorkAreas* gAreas;
extern AccountPeriod gPeriod;

Table* TableOf(std::string_view alias);

// Amounts rounded to hundredths as the decimal text rounds them.
double Round2(double v);

bool StartsWith(std::string_view text, std::string_view prefix);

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

// Field positions of a table, looked up again when another table is seen;
// `table` is its Table::serial(), as a table opened later may take the
// address of one closed.
struct CbalFields {
  uint64_t table = 0;
  int s0db = 0, s0cr = 0;
  int rdb[13] = {}, rcr[13] = {};
};
struct ContFields {
  uint64_t table = 0;
  int desch = 0, functia = 0;
};
struct AcmFields {
  uint64_t table = 0;
  int contdb = 0, contcr = 0, luna = 0, val = 0;
};

const CbalFields& CbalOf(const Table& t);
const ContFields& ContOf(const Table& t);
const AcmFields& AcmOf(const Table& t);

// VAL() of a month text: leading blanks, then digits.
int MonthOf(std::string_view text);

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

bool IdentityOf(Table& t, FileIdentity* out);
// The identity of a file that a copy in memory may stand for. A file written
// within the last second may be written again within the same tick of the
// file system's clock, unseen by its modification time: such a file is read
// through the table until it has settled.
bool SettledIdentityOf(Table& t, FileIdentity* out);

// Calls each(record bytes) for the first `count` records of t's file, read
// in large blocks through a handle of its own (the table's position is left
// alone). False when the file cannot be read that far or each says false.
// The handle is the engine's, so a read takes its fault plan and goes on
// after a signal.
template <class Each>
bool ReadRecords(const Table& t, uint32_t count, Each each) {
  const std::size_t recordLen = static_cast<std::size_t>(t.recordLen());
  if (recordLen == 0) return false;
  rt::dbf::File file;
  if (!file.open(t.path(), false).ok()) return false;
  constexpr std::size_t kBlockRecords = 2048;  // the block stays in the cache
  std::vector<char> block(kBlockRecords * recordLen);
  for (uint32_t first = 0; first < count;) {
    const std::size_t n = std::min<std::size_t>(kBlockRecords, count - first);
    const int64_t at =
        static_cast<int64_t>(t.headerLen()) + static_cast<int64_t>(first) * static_cast<int64_t>(recordLen);
    if (!file.readAt(at, block.data(), n * recordLen).ok()) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!each(block.data() + i * recordLen)) return false;
    }
    first += static_cast<uint32_t>(n);
  }
  return true;
}

// The facts of the account under key from the copy in memory; false when
// the copy cannot answer for it.
bool FactsFromMemory(const std::string& key, AccountFacts* facts);
// Records whether the last account was answered by the copy in memory.
void NoteAnsweredFromMemory(bool yes);

}  // namespace app::contop_parts
