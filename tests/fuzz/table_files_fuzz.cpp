// Fuzzes the table engine with a table, its memo file and an index as another
// program could leave them on the share: opening, reading every field and
// memo, walking and seeking the index, and a few writes must end in a status,
// never in a crash, a read past a buffer or a walk that does not end. The
// index key text is compiled by the expression language, so hostile key
// texts are fuzzed too.
//
// Input: u32 length of the .DBF bytes, u32 length of the .DBT bytes, the two,
// then the .NTX bytes (the rest).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/key_expr.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/registry.hpp"

namespace {

using namespace rt::dbf;

const std::string& Dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/ytav-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    rt::xpr::registerRuntimeFunctions();
    registerTableFunctions();
    return std::string(tmpl);
  }();
  return dir;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// A walk ends, or stops saying why, within one step per record and one
// more, whatever the files hold: a walk that goes on is a fault.
void Bound(Table& t, uint64_t* steps, uint64_t most) {
  if (++*steps > most) {
    std::fprintf(stderr, "walk of %llu steps over %u records\n", static_cast<unsigned long long>(*steps),
                 t.recCount());
    std::abort();
  }
}

// A walk shows each record once, whatever the files hold.
void Once(Table& t, std::vector<bool>* met) {
  const uint32_t r = t.recNo();
  if (r >= met->size()) met->resize(size_t(r) + 1);
  if ((*met)[r]) {
    std::fprintf(stderr, "record %u met twice in one walk\n", r);
    std::abort();
  }
  (*met)[r] = true;
}

void ReadAll(Table& t) {
  const uint64_t most = uint64_t(t.recCount()) + 2;
  uint64_t n = 0;
  std::vector<bool> met;
  for (t.goTop(); !t.eof() && t.status().ok(); t.skip()) {
    Bound(t, &n, most);
    Once(t, &met);
    for (int f = 1; f <= t.fieldCount(); ++f) {
      switch (t.field(f).type) {
        case 'N': (void)t.getNumber(f); break;
        case 'D': (void)t.getDate(f); break;
        case 'L': (void)t.getLogical(f); break;
        case 'M': {
          std::string memo;
          (void)t.getMemo(f, &memo);
          break;
        }
        default: (void)t.getString(f); break;
      }
    }
  }
  n = 0;
  met.clear();
  for (t.goBottom(); !t.bof() && !t.eof() && t.status().ok(); t.skip(-1)) {
    Bound(t, &n, most);
    Once(t, &met);
  }
}

void Exercise(const std::string& dbf, const std::string& ntx, bool shared) {
  OpenOptions o;
  o.shared = shared;
  std::unique_ptr<Table> t;
  if (!Table::Open(dbf, o, &t).ok()) return;
  ReadAll(*t);
  t->clearStatus();
  std::unique_ptr<NtxIndex> idx;
  ExpressionKeyEvaluator keys;
  if (NtxIndex::Open(ntx, *t, keys, &idx).ok() && t->attachIndex(std::move(idx)).ok()) {
    std::vector<NtxIndex::Entry> all;
    if (t->index(1)->all(&all).ok() && all.size() < 5000) {
      ReadAll(*t);
      t->clearStatus();
      for (size_t i = 0; i < all.size() && i < 50; i += 7) {
        t->seek(all[i].key, false);
        t->clearStatus();
      }
    }
  }
  t->clearStatus();
  // A few writes through the index and the memo file.
  if (t->appendBlank().ok()) {
    for (int f = 1; f <= t->fieldCount(); ++f) {
      const FieldInfo& fi = t->field(f);
      Status st = fi.type == 'M'   ? t->putMemo(f, "text nou")
                  : fi.type == 'N' ? t->putNumber(f, 12.5)
                  : fi.type == 'C' ? t->putString(f, "FUZZ")
                                   : Status::Ok();
      (void)st;
    }
    (void)t->unlock();
  }
  t->goTo(1);
  if (t->lockRecord()) {
    (void)t->deleteRecord();
    (void)t->unlock();
  }
  (void)t->close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint32_t dbfLen = U32(data), dbtLen = U32(data + 4);
  data += 8;
  size -= 8;
  if (dbfLen > size || dbtLen > size - dbfLen) return 0;
  const std::string& dir = Dir();
  std::string dbf = dir + "/T.DBF", dbt = dir + "/T.DBT", ntx = dir + "/T.NTX";
  WriteFile(dbf, data, dbfLen);
  WriteFile(dbt, data + dbfLen, dbtLen);
  WriteFile(ntx, data + dbfLen + dbtLen, size - dbfLen - dbtLen);
  Exercise(dbf, ntx, true);
  // The files again as they were, exclusive this time.
  WriteFile(dbf, data, dbfLen);
  WriteFile(dbt, data + dbfLen, dbtLen);
  WriteFile(ntx, data + dbfLen + dbtLen, size - dbfLen - dbtLen);
  Exercise(dbf, ntx, false);
  return 0;
}
