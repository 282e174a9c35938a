/*
 * Keeps open tables in a fixed array of numbered slots and routes access by number or alias to
 * them. Opening first releases what the slot held, then checks the alias, and stores the table
 * only once it has opened. Closing goes through one release step, which frees the slot whatever
 * the close reports; callers then either raise the failure or hand back its status. Opening and
 * releasing a table both advance the generation counter, so positions cached against the old
 * layout can be recognised as stale.
 */
#include "runtime/dbf/workareas.hpp"

#include <cctype>

#include "runtime/dbf/binding.hpp"
#include "runtime/xpr/text.hpp"

namespace rt::dbf {

namespace {

std::string Upper(std::string_view s) { return rt::xpr::upperAscii(s); }

// Drops the directory and the last extension only: "/data/stoc.v2.dbf" gives "STOC.V2".
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return Upper(name);
}

}  // namespace

// One extra slot lets area numbers index the vector directly, without subtracting one.
WorkAreas::WorkAreas() : areas_(kMaxAreas + 1) {}

// Nobody is left to tell of a last write that fails here (and an error
// raised from a destructor would end the process): whoever must know closes
// the areas first.
WorkAreas::~WorkAreas() { (void)closeAllQuietly(); }

Status WorkAreas::use(int areaNo, const std::string& path, std::string alias, int exclusive, bool readOnly) {
  int n = resolve(areaNo);
  if (n < 1 || n > kMaxAreas) {
    netErr_ = true;
    return Status::Make(StatusCode::kInvalidArgument, path, "Zona de lucru gresita: " + std::to_string(n));
  }
  // Closing comes before the alias lookup, so a table can be reopened in its own area under the
  // same alias. The old table is therefore gone even when the new open fails, and area n stays
  // selected.
  closeArea(n);
  selected_ = n;
  alias = alias.empty() ? BaseName(path) : Upper(alias);
  int other = areaOf(alias);
  if (other != 0 && other != n) {
    netErr_ = true;
    return Status::Make(StatusCode::kAlreadyExists, path, "Alias deja folosit: " + alias);
  }
  OpenOptions options;
  // Negative follows the session setting, 0 opens shared, and a positive value opens exclusively.
  options.shared = exclusive < 0 ? !settings().exclusive : exclusive == 0;
  options.readOnly = readOnly;
  std::unique_ptr<Table> t;
  Status st = Table::Open(path, options, &t);
  if (!st.ok()) {
    netErr_ = true;
    return st;
  }
  netErr_ = false;
  areas_[static_cast<size_t>(n)].table = std::move(t);
  areas_[static_cast<size_t>(n)].alias = std::move(alias);
  ++generation_;
  return Status::Ok();
}

Status WorkAreas::release(int n) {
  if (n < 1 || n > kMaxAreas) return Status::Ok();
  Area& a = areas_[static_cast<size_t>(n)];
  if (!a.table) return Status::Ok();
  // The status is taken before the table is destroyed, because it is the only record of a failed
  // close.
  Status st = a.table->close();
  a.table.reset();
  a.alias.clear();
  ++generation_;
  return st;
}

void WorkAreas::closeArea(int areaNo) {
  // The area is free either way; a last write that failed is still told.
  Status st = release(resolve(areaNo));
  if (!st.ok()) raiseStatus(st, 0, "CLOSE");
}

void WorkAreas::closeAll() {
  for (int n = 1; n <= kMaxAreas; ++n) closeArea(n);
}

Status WorkAreas::closeAllQuietly() {
  Status first;
  for (int n = 1; n <= kMaxAreas; ++n) {
    Status st = release(n);
    if (first.ok() && !st.ok()) first = st;
  }
  return first;
}

bool WorkAreas::select(int areaNo) {
  // With no free area this becomes 0, which the range check below turns into false.
  if (areaNo == 0) areaNo = freeArea();
  if (areaNo < 1 || areaNo > kMaxAreas) return false;
  selected_ = areaNo;
  return true;
}

bool WorkAreas::select(std::string_view alias) {
  int n = areaOf(alias);
  if (n == 0) return false;
  selected_ = n;
  return true;
}

int WorkAreas::areaOf(std::string_view alias) const {
  std::string a = Upper(alias);
  while (!a.empty() && a.back() == ' ') a.pop_back();
  // A blank alias must match nothing, since unused areas hold an empty one.
  if (a.empty()) return 0;
  for (int n = 1; n <= kMaxAreas; ++n)
    if (areas_[static_cast<size_t>(n)].table && areas_[static_cast<size_t>(n)].alias == a) return n;
  return 0;
}

// Searches 201 to 600 first and falls back to 1 to 200, leaving the low numbers to callers that
// choose them explicitly.
int WorkAreas::freeArea() const {
  for (int n = kFirstFreeArea; n <= kMaxAreas; ++n)
    if (!areas_[static_cast<size_t>(n)].table) return n;
  for (int n = 1; n < kFirstFreeArea; ++n)
    if (!areas_[static_cast<size_t>(n)].table) return n;
  return 0;
}

bool WorkAreas::used(int areaNo) const { return table(areaNo) != nullptr; }

std::string WorkAreas::alias(int areaNo) const {
  int n = resolve(areaNo);
  if (n < 1 || n > kMaxAreas) return {};
  return areas_[static_cast<size_t>(n)].alias;
}

Table* WorkAreas::table(int areaNo) const {
  int n = resolve(areaNo);
  if (n < 1 || n > kMaxAreas) return nullptr;
  return areas_[static_cast<size_t>(n)].table.get();
}

// Area 0 means the selected area to table(); an alias that no area holds
// must not fall through to it.
Table* WorkAreas::byAlias(std::string_view alias) const {
  const int n = areaOf(alias);
  return n == 0 ? nullptr : table(n);
}

Status WorkAreas::appendBlank() {
  Table* t = table();
  if (!t) {
    netErr_ = true;
    return Status::Make(StatusCode::kNotOpen, {}, "Nici o tabela deschisa in zona " + std::to_string(selected_));
  }
  Status st = t->appendBlank();
  netErr_ = !st.ok();
  return st;
}

// A failure doesn't stop the loop, so the remaining tables are still committed; the first error is
// the one returned.
Status WorkAreas::commitAll() {
  Status first;
  for (int n = 1; n <= kMaxAreas; ++n) {
    Table* t = table(n);
    if (!t) continue;
    Status st = t->commit();
    if (!st.ok() && first.ok()) first = st;
  }
  return first;
}

Status WorkAreas::unlockAll() {
  Status first;
  for (int n = 1; n <= kMaxAreas; ++n) {
    Table* t = table(n);
    if (!t) continue;
    Status st = t->unlock();
    if (!st.ok() && first.ok()) first = st;
  }
  return first;
}

}  // namespace rt::dbf
