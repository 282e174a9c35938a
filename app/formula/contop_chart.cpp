// The period's chart of accounts and trial balance kept in memory, so that
// the account functions of an extraction answer without index seeks.

#include "app/formula/contop_int.hpp"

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

namespace {

// ---------------------------------------------------------------------------
// The chart and the trial balance in memory
// ---------------------------------------------------------------------------
// An extraction asks for tens of thousands of balances; each through the
// indexes costs two seeks with their checks. The period's cont and cbal are
// opened read-only here and written only by the accounting program, so a
// copy of both, keyed as their indexes key them, is read in one pass and
// answers while the files stay as they were. The files are compared with the
// copy at most every 20 ms (the time a shared index trusts its pages) and at
// the start of every extraction pass. A key the copy cannot answer alone
// (several records, a deleted one) goes to the indexes.

constexpr int64_t kAccountTablesTrustNs = 20'000'000;
constexpr std::size_t kAccountTablesKept = 4;  // the periods of a situation's columns

struct KeptAccount {
  AccountFacts facts;
  uint8_t chartRecords = 0, balanceRecords = 0;
  bool deleted = false;
  bool askIndexes() const { return chartRecords > 1 || balanceRecords > 1 || deleted; }
};

struct AccountTables {
  FileIdentity cont, cbal;
  std::unordered_map<std::string, KeptAccount> byKey;  // CONT + UM, 14 bytes
};

struct AccountTablesInUse {
  std::vector<std::unique_ptr<AccountTables>> kept;
  const AccountTables* current = nullptr;
  const Table* contHandle = nullptr;
  const Table* cbalHandle = nullptr;
  int64_t checkedNs = 0;
  bool lastFromMemory = false;
} gAccountTables;

int64_t MonotonicNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Whether t's order 1 finds records exactly by their CONT + UM bytes, and the
// handle shows every record (read-only, no filter).
bool KeyedByAccount(const Table& t) {
  if (!t.readOnly() || !t.filterText().empty()) return false;
  const rt::dbf::NtxIndex* index = t.index(1);
  if (!index || !index->forText().empty()) return false;
  std::string key;
  for (char c : index->keyText()) {
    if (c != ' ') key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const int cont = t.fieldPos("CONT"), um = t.fieldPos("UM");
  return key == "CONT+UM" && cont > 0 && um > 0 && t.field(cont).type == 'C' && t.field(cont).len == 11 &&
         t.field(um).type == 'C' && t.field(um).len == 3;
}

std::unique_ptr<AccountTables> ReadAccountTables(const Table& cont, const Table& cbal, const FileIdentity& contId,
                                                 const FileIdentity& cbalId) {
  auto tables = std::make_unique<AccountTables>();
  tables->cont = contId;
  tables->cbal = cbalId;
  tables->byKey.reserve(contId.count + contId.count / 4);
  auto read = [&](const Table& t, uint32_t count, auto fill) {
    const rt::dbf::FieldInfo& c = t.field(t.fieldPos("CONT"));
    const rt::dbf::FieldInfo& u = t.field(t.fieldPos("UM"));
    std::string key(14, ' ');
    return ReadRecords(t, count, [&](const char* rec) {
      key.replace(0, 11, rec + c.byteOffset, 11);
      key.replace(11, 3, rec + u.byteOffset, 3);
      KeptAccount& kept = tables->byKey[key];
      if (rec[0] == '*') kept.deleted = true;
      auto raw = [&t, rec](int pos) {
        const rt::dbf::FieldInfo& fi = t.field(pos);
        return std::string_view(rec + fi.byteOffset, static_cast<std::size_t>(fi.len));
      };
      fill(kept, raw);
      return true;
    });
  };
  const bool ok = read(cont, contId.count,
                       [&](KeptAccount& kept, auto raw) {
                         if (kept.chartRecords < 2) ++kept.chartRecords;
                         ChartRecordFacts(ContOf(cont), raw, &kept.facts);
                       }) &&
                  read(cbal, cbalId.count, [&](KeptAccount& kept, auto raw) {
                    if (kept.balanceRecords < 2) ++kept.balanceRecords;
                    BalanceRecordFacts(CbalOf(cbal), raw, &kept.facts);
                  });
  return ok ? std::move(tables) : nullptr;
}

// The copy standing for the period's cont and cbal as they are now, or null
// when they cannot be kept (absent, writable, filtered, keyed otherwise, or
// written within the last second).
const AccountTables* AccountTablesNow() {
  AccountTablesInUse& use = gAccountTables;
  Table* cont = TableOf("cont");
  Table* cbal = TableOf("cbal");
  if (!cont || !cbal) return nullptr;
  const int64_t now = MonotonicNs();
  if (use.current && cont == use.contHandle && cbal == use.cbalHandle && now - use.checkedNs <= kAccountTablesTrustNs &&
      cont->path() == use.current->cont.path && cbal->path() == use.current->cbal.path && cont->filterText().empty() &&
      cbal->filterText().empty()) {
    return use.current;
  }
  use.current = nullptr;
  use.contHandle = use.cbalHandle = nullptr;
  FileIdentity contId, cbalId;
  if (!KeyedByAccount(*cont) || !KeyedByAccount(*cbal) || !SettledIdentityOf(*cont, &contId) ||
      !SettledIdentityOf(*cbal, &cbalId)) {
    return nullptr;
  }
  const AccountTables* found = nullptr;
  for (auto it = use.kept.begin(); it != use.kept.end() && !found; ++it) {
    if ((*it)->cont.path != contId.path || (*it)->cbal.path != cbalId.path) continue;
    if ((*it)->cont == contId && (*it)->cbal == cbalId) {
      found = it->get();
    } else {
      use.kept.erase(it);
      break;
    }
  }
  if (!found) {
    std::unique_ptr<AccountTables> tables;
    try {
      tables = ReadAccountTables(*cont, *cbal, contId, cbalId);
    } catch (const std::bad_alloc&) {
      return nullptr;  // no room: the indexes answer
    }
    // Written to while they were read: the indexes answer until they settle.
    FileIdentity contAfter, cbalAfter;
    if (!tables || !IdentityOf(*cont, &contAfter) || !(contAfter == contId) || !IdentityOf(*cbal, &cbalAfter) ||
        !(cbalAfter == cbalId)) {
      return nullptr;
    }
    if (use.kept.size() >= kAccountTablesKept) use.kept.erase(use.kept.begin());
    use.kept.push_back(std::move(tables));
    found = use.kept.back().get();
  }
  use.current = found;
  use.contHandle = cont;
  use.cbalHandle = cbal;
  use.checkedNs = now;
  return found;
}

}  // namespace

namespace contop_parts {

// The facts of the account under key from the copy; false when the copy
// cannot answer for it.
bool FactsFromMemory(const std::string& key, AccountFacts* facts) {
  const AccountTables* tables = AccountTablesNow();
  if (!tables) return false;
  auto it = tables->byKey.find(key);
  if (it == tables->byKey.end()) return true;  // in neither table
  if (it->second.askIndexes()) return false;
  *facts = it->second.facts;
  return true;
}

void NoteAnsweredFromMemory(bool yes) { gAccountTables.lastFromMemory = yes; }

}  // namespace contop_parts

void RecheckAccountFiles() { gAccountTables.checkedNs = 0; }
bool LastAccountAnsweredFromMemory() { return gAccountTables.lastFromMemory; }

}  // namespace app
