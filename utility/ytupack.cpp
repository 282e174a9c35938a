/*
 * Copies one situation, with its group, rows and correlations, between the database tables and the
 * four DBF files of a pack, and also checks, lists, creates, cleans and reorganises packs. Import
 * and export run through one routine, copySituation, which gets the two sides as alias names,
 * makes its checks, then writes. copySituationWhole wraps it: the destination files are flushed
 * and copied aside, the writes run with faults turned into stops, and a fault puts the files back.
 * The helpers share the current record of each open table, so the order of lookups matters:
 * findEqual leaves a table on its match, and later steps read or change that record.
 */
#include "utility/ytupack.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/replace.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/errorsys.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/tablemod.hpp"

namespace utility {

namespace {

namespace dbf = rt::dbf;
namespace fs = std::filesystem;
using rt::xpr::Value;

// Counts the label fields CP01 to CP15 of a group and the cell columns C01 to C15 of a row; it is
// also the least length an export accepts for TR and PRIM.
constexpr int kLabels = 15;
// Labels are padded or cut to this width before they are compared, so two tables with label fields
// of different lengths can still match.
constexpr int kLabelWidth = 20;

using rt::xpr::upperAscii;

// Field names carry a two-digit number: 7 gives "07" and 12 gives "12".
std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string text(dbf::Table& t, const char* field) { return fieldOf(t, field); }

// A code as the tables hold it: the key field's width, blank-padded.
std::string padded(std::string_view code, dbf::Table& t, const char* field) {
  // Stored fields come back at full width, so a code must be widened before an equality test: "A1"
  // for a field 4 long becomes "A1" and two blanks. A longer code is cut to the field, and when
  // the field is absent the code stays as given.
  int pos = t.fieldPos(field);
  std::string s(code);
  if (pos > 0) s.resize(static_cast<size_t>(t.field(pos).len), ' ');
  return s;
}

// A refused change goes to the error handler; a retry the user chooses runs
// the change again.
void check(const std::function<dbf::Status()>& change, const char* operation) {
  (void)dbf::retryOrRaise(change, 0, operation);
}

// How many records have a field beginning with prefix.
int countPrefix(dbf::Table& t, const char* field, std::string_view prefix) {
  // A single letter as prefix counts the records of a whole group, while a code padded to the
  // field's width counts the records of that one situation. Deleted records do not count, and the
  // current record is kept.
  int count = 0;
  eachRecord(t, [&] {
    if (text(t, field).starts_with(prefix)) ++count;
    return true;
  });
  return count;
}

void deleteCurrent(dbf::Table& t) {
  check([&] { return t.deleteRecord(); }, "DELETE");
}

// Deletes every record whose field equals value.
void deleteEqual(dbf::Table& t, const char* field, std::string_view value) {
  // The value is padded once, before the walk. Deleting inside the walk is possible because a DBF
  // deletion marks the record and leaves the numbers of the others unchanged.
  std::string want = padded(value, t, field);
  eachRecord(t, [&] {
    if (text(t, field) == want) deleteCurrent(t);
    return true;
  });
}

void putCode(dbf::Table& t, const char* field, std::string_view code) {
  // A table without the field is left as it is, with no error.
  int pos = t.fieldPos(field);
  if (pos > 0) check([&] { return t.putString(pos, code); }, "REPLACE");
}

// Appends, from src, every record whose field equals value into dst, the
// field then set to newValue. Returns the records appended in dst.
std::vector<std::uint32_t> appendEqual(const std::string& dst, const std::string& src, const char* field,
                                       std::string_view value, std::string_view newValue) {
  dbf::Table& s = tableOf(src);
  dbf::Table& d = tableOf(dst);
  std::vector<std::uint32_t> from;
  // The value is padded to the source field's width, since the comparison is made on the source
  // table.
  std::string want = padded(value, s, field);
  eachRecord(s, [&] {
    if (text(s, field) == want) from.push_back(s.recNo());
    return true;
  });
  std::vector<std::uint32_t> added;
  for (std::uint32_t rec : from) {
    // A refused append ends the loop, so the returned list holds just the records that were really
    // added. On success the destination stands on the new record, which is the one putCode changes
    // next.
    if (!appendMatching(dst, src, rec)) break;
    putCode(d, field, newValue);
    added.push_back(d.recNo());
  }
  return added;
}

// The group of letter h is replaced by the source group (current record of
// srcGroups): deleted and appended again with COD := h.
void replaceGroup(const std::string& dstGroups, const std::string& srcGroups, std::string_view h) {
  dbf::Table& d = tableOf(dstGroups);
  // When the letter has no group yet, nothing is deleted and the append alone remains, which is
  // why the append and replace cases of copySituation can share this function.
  if (findEqual(d, "COD", h)) deleteCurrent(d);
  if (appendMatching(dstGroups, srcGroups)) putCode(d, "COD", h);
}

// The copy of one situation, either way. side: what differs between the two.
struct CopySides {
  // These are work area aliases, not file names. Both halves follow the order groups, situations,
  // rows, correlations, and the initialisers in importSituation and exportSituation depend on that
  // order.
  const char* srcGroups;
  const char* srcSits;
  const char* srcRows;
  const char* srcCors;
  const char* dstGroups;
  const char* dstSits;
  const char* dstRows;
  const char* dstCors;
  bool import;  // into the database (its refusals and its PRIM padding)
};

std::string copySituation(const CopySides& c, std::string_view srcGroupMissing, std::string_view newCodeIn) {
  dbf::Table& srcSit = tableOf(c.srcSits);
  dbf::Table& srcGrp = tableOf(c.srcGroups);
  dbf::Table& dstGrp = tableOf(c.dstGroups);
  dbf::Table& dstSit = tableOf(c.dstSits);
  dbf::Table& dstRow = tableOf(c.dstRows);
  dbf::Table& dstCor = tableOf(c.dstCors);
  // With no current source situation the copy ends with "", the same answer as a finished copy.
  if (srcSit.eof()) return "";
  std::uint32_t sitRec = srcSit.recNo();
  std::string oldCode = text(srcSit, "COD");
  // The new code is brought to the width of the destination's COD, so that the later prefix counts
  // on it match the whole code and not a longer one that starts the same way.
  std::string newCode = padded(rt::xpr::trimRight(newCodeIn), dstSit, "COD");
  if (rt::xpr::trimRight(newCode).empty() || oldCode.empty()) return "";
  // The first character of a code names its group. Copying "A1" as "B7" reads source group "A" and
  // works on destination group "B".
  std::string g(1, oldCode[0]);
  std::string h(1, newCode[0]);

  // Besides checking that the group exists, this leaves the source group table on it;
  // groupsCompatible and replaceGroup read that current record later.
  if (!findEqual(srcGrp, "COD", g)) return std::string(srcGroupMissing);

  // Every check first: nothing is written before the last one passed.
  const char* incoherent = c.import ? "Baze de date incoerenta!" : "Pachet incoerent!";
  // kKeep is just the starting value: each path below either returns a refusal or sets one of the
  // other three actions.
  enum class GroupAction { kAppend, kReplace, kFill, kKeep } action = GroupAction::kKeep;
  bool overwrite = false;
  // Without a group for the letter, no situation, row or correlation of that letter may exist
  // either. Otherwise the appended group would adopt records that were written for another one.
  if (!findEqual(dstGrp, "COD", h)) {
    bool sits = countPrefix(dstSit, "COD", h) > 0;
    bool rows = countPrefix(dstRow, "CODS", h) > 0 || countPrefix(dstCor, "CODS", h) > 0;
    if (c.import && sits) return "Baza de date incoerenta!";
    if (sits || rows) return incoherent;
    action = GroupAction::kAppend;
  } else {
    // From here the destination group table stands on group h, which the compatibility test below
    // needs.
    int sitsOfGroup = countPrefix(dstSit, "COD", h);
    overwrite = situationExists(c.dstSits, newCode);
    // A group without situations is tolerated on import, where the incoming group simply replaces
    // it; on export it makes the pack incoherent.
    if (sitsOfGroup == 0) {
      if (!c.import) return incoherent;
      action = GroupAction::kReplace;
    } else if (overwrite && sitsOfGroup == 1) {
      // The single situation of the group is the one about to be overwritten, so no other
      // situation depends on its labels. If "B7" is all that group "B" holds and "B7" is the
      // target, the whole group can be exchanged.
      action = GroupAction::kReplace;
    } else {
      // Other situations share this group, so its labels must stay and the incoming ones must fit
      // beside them. The false makes this a test without writing.
      if (!groupsCompatible(c.srcGroups, c.dstGroups, false)) return "Incompatibilitate de grupa";
      // The code is free among the situations, yet rows or correlations already carry it.
      // Importing now would mix those leftovers with the new situation's records.
      if (!overwrite && c.import &&
          (countPrefix(dstRow, "CODS", newCode) > 0 || countPrefix(dstCor, "CODS", newCode) > 0))
        return incoherent;
      action = GroupAction::kFill;
    }
  }

  // The writes.
  switch (action) {
    case GroupAction::kAppend:
    case GroupAction::kReplace:
      replaceGroup(c.dstGroups, c.srcGroups, h);
      break;
    case GroupAction::kFill:
      // The fill works on the current records of both group tables, so the destination is put on
      // its group again before the missing labels are written.
      findEqual(dstGrp, "COD", h);
      groupsCompatible(c.srcGroups, c.dstGroups, true);
      break;
    case GroupAction::kKeep:
      break;
  }
  if (overwrite) {
    // The old records go before the new ones are appended. In the opposite order these deletions
    // would also hit the new records, since both carry newCode.
    deleteEqual(dstSit, "COD", newCode);
    deleteEqual(dstRow, "CODS", newCode);
    deleteEqual(dstCor, "CODS", newCode);
  }
  // The new record first takes the source's code along with the other fields, then gets the new
  // one.
  if (appendMatching(c.dstSits, c.srcSits, sitRec)) putCode(dstSit, "COD", newCode);
  // Rows are found by the old code in the source and stored under the new one. The record numbers
  // returned are the rows that padImportedPrim may change.
  std::vector<std::uint32_t> rows = appendEqual(c.dstRows, c.srcRows, "CODS", oldCode, newCode);
  if (c.import) padImportedPrim(c.dstRows, c.srcRows, rows);
  appendEqual(c.dstCors, c.srcCors, "CODS", oldCode, newCode);
  srcSit.goTo(sitRec);
  (void)startup::commitAreas("COPY");  // a refused write was shown by the error handler
  return "";
}

// The structure of a table as a list of field specs.
std::vector<dbf::FieldSpec> structureOf(dbf::Table& t) { return t.structure(); }

}  // namespace

// ---- Opening the tables of a copy

namespace {
// Tells apart the two ways of opening a table: a pack alias opens under the file name held in its
// slot, the others go through Y_USEALIAS.
bool isPackAlias(const std::string& alias) {
  for (const char* a : kPackAliases)
    if (alias == a) return true;
  return false;
}
}  // namespace

// Database aliases are opened first, in one call that records them in save_; pack files follow one
// at a time. The first failure clears ok_ and the remaining pack files are skipped. What did open
// is closed by the destructor, and the selected area is put back on both ways out.
ExclusiveTables::ExclusiveTables(const std::vector<std::string>& aliases, bool askWhenBusy)
    : save_(std::make_shared<std::vector<Value>>()), area_(startup::areas().selected()) {
  std::vector<std::string> base;
  for (const std::string& a : aliases)
    if (!isPackAlias(a)) base.push_back(a);
  ok_ = base.empty() || startup::Y_USEALIAS(base, save_, "E");
  for (const std::string& a : aliases) {
    // A pack alias that is open already is passed over and not entered in packAreas_, so the
    // destructor leaves it open.
    if (!ok_ || !isPackAlias(a) || startup::areas().areaOf(a) != 0) continue;
    int slot = startup::slotOf(a);
    startup::SlotInfo info = startup::slotInfo(slot);
    if (slot <= 0 || info.name.empty()) {
      ok_ = false;
      why_ = "Pachetul nu este ales !";
      break;
    }
    for (;;) {
      dbf::Status st = startup::areas().use(slot, info.name, a, 1, false);
      if (st.ok()) break;
      ok_ = false;
      bool busy = st.code == dbf::StatusCode::kLockBusy;
      // When the file is busy and the user chooses to retry, ok_ is set back to true and the
      // opening is tried again. When the user gives up, why_ stays empty because the dialog has
      // already told the reason.
      if (busy && askWhenBusy && startup::WAIT_FOR_LAN("Incerc sa deschid EXCLUSIV fisierul " + info.user)) {
        ok_ = true;
        continue;
      }
      if (!busy || !askWhenBusy)
        why_ = st.message.empty() ? "Fisierul " + info.name + " nu poate fi deschis !" : st.message;
      break;
    }
    startup::areas().setNetErr(false);
    if (ok_) packAreas_.push_back(slot);
  }
  startup::areas().select(area_);
}

ExclusiveTables::~ExclusiveTables() noexcept(false) {
  // An exclusive index writes what it kept at its close, so a close can
  // raise, and the error handler may end the run by throwing. While another
  // exception is already on its way out, a second one would abort the
  // process: then the closes stay quiet, as the fault in flight is told.
  if (std::uncaught_exceptions() > 0) {
    try {
      for (int area : packAreas_) startup::areas().closeArea(area);
      startup::Y_CLOSEALIAS({}, save_);
    } catch (...) {
    }
    startup::areas().select(area_);
    return;
  }
  // Closes just what this object opened: the pack areas it noted and the tables in the save list.
  for (int area : packAreas_) startup::areas().closeArea(area);
  startup::Y_CLOSEALIAS({}, save_);
  startup::areas().select(area_);
}

// ---- Record helpers

dbf::Table& tableOf(const std::string& alias) {
  dbf::Table* t = startup::areas().byAlias(alias);
  if (!t) startup::fatal(1, "Fisierul " + alias + " nu este deschis !");
  return *t;
}

// The end-of-file test comes first, so a table without a current record gives "" rather than field
// contents.
std::string fieldOf(dbf::Table& t, const char* field) { return t.eof() ? std::string() : t.fieldText(field); }

void eachRecord(dbf::Table& t, const std::function<bool()>& fn) {
  std::uint32_t keep = t.recNo();
  // The count is taken before the walk, so records that fn appends to the same table are not
  // visited.
  std::uint32_t count = t.recCount();
  for (std::uint32_t n = 1; n <= count; ++n) {
    t.goTo(n);
    if (t.deleted()) continue;
    if (!fn()) break;
  }
  t.goTo(keep);
}

bool findEqual(dbf::Table& t, const char* field, std::string_view value) {
  std::uint32_t keep = t.recNo();
  std::uint32_t count = t.recCount();
  int pos = t.fieldPos(field);
  if (pos <= 0) return false;
  std::string want(value);
  // The value takes exactly the field's width, so a longer one is cut before the comparison: "AB"
  // sought in a field 1 long finds "A".
  want.resize(static_cast<size_t>(t.field(pos).len), ' ');
  for (std::uint32_t n = 1; n <= count; ++n) {
    t.goTo(n);
    if (!t.deleted() && std::string(t.getRaw(pos)) == want) return true;
  }
  // The table moves only on a match. Callers that must not move it at all, such as
  // situationExists, keep and restore the record themselves.
  t.goTo(keep);
  return false;
}

void padImportedPrim(const std::string& dstAlias, const std::string& srcAlias, const std::vector<std::uint32_t>& rows) {
  dbf::Table& d = tableOf(dstAlias);
  dbf::Table& s = tableOf(srcAlias);
  int dpos = d.fieldPos("PRIM"), spos = s.fieldPos("PRIM");
  // Nothing is padded when the destination has no PRIM or the source's PRIM is at least as long. A
  // source without PRIM counts as shorter.
  if (dpos <= 0 || (spos > 0 && d.field(dpos).len <= s.field(spos).len)) return;
  for (std::uint32_t rec : rows) {
    d.goTo(rec);
    std::string prim(d.getRaw(dpos));
    // Every blank is replaced, not just the added tail. A PRIM of 15 characters copied into one of
    // 20 arrives with 5 blanks at the end, and these become "00000". The destination is left on
    // the last row handled.
    std::replace(prim.begin(), prim.end(), ' ', '0');
    check([&] { return d.putString(dpos, prim); }, "REPLACE");
  }
}

// ---- Pack files

std::string packFileName(std::string_view name, char part) {
  return "B_" + std::string(name) + "_" + std::string(1, part) + ".DBF";
}

std::string findPackFile(const std::string& dir, std::string_view name, char part) {
  std::string want = upperAscii(packFileName(rt::xpr::trimRight(name), part));
  std::error_code ec;
  fs::path base = dir.empty() ? fs::path(".") : fs::path(dir);
  // A directory that cannot be opened yields an empty iteration, so the answer is "" as for an
  // absent file. The path returned keeps the name as spelt on disk, which matters where file names
  // are case-sensitive.
  for (const auto& e : fs::directory_iterator(base, ec)) {
    if (!e.is_regular_file(ec)) continue;
    if (upperAscii(e.path().filename().string()) == want) return (base / e.path().filename()).string();
  }
  return "";
}

bool packExists(const std::string& dir, std::string_view name) {
  for (char p : kPackParts)
    if (findPackFile(dir, name, p).empty()) return false;
  return true;
}

bool packNameValid(std::string_view name) {
  // Held as a string: a view of trimRight's result would outlive it.
  const std::string trimmed = rt::xpr::trimRight(name);
  // Trailing blanks are dropped before the length test, so a name padded to 4 passes. A leading or
  // inner blank remains and is refused by the character list.
  if (trimmed.empty() || trimmed.size() > 4) return false;
  static constexpr std::string_view kRefused = "`~^*-+=|\\[]:;<>,.?/ \"";
  return trimmed.find_first_of(kRefused) == std::string_view::npos;
}

std::vector<PackEntry> packsIn(const std::string& dir) {
  std::map<std::string, PackEntry> found;
  std::error_code ec;
  fs::path base = dir.empty() ? fs::path(".") : fs::path(dir);
  for (const auto& e : fs::directory_iterator(base, ec)) {
    std::string file = upperAscii(e.path().filename().string());
    if (!file.starts_with("B_") || !file.ends_with(".DBF")) continue;
    std::string stem = file.substr(0, file.size() - 4);
    // The shortest stem is 5 characters, as in "B_X_G": the prefix, a one-letter name, an
    // underscore and the part letter.
    if (stem.size() < 5 || stem[stem.size() - 2] != '_') continue;
    char part = stem.back();
    if (part != 'G' && part != 'S' && part != 'R' && part != 'C') continue;
    // Removes two characters at each end: "B_AB_G" has 6, so 2 are taken from position 2, giving
    // "AB".
    std::string name = stem.substr(2, stem.size() - 4);
    // Up to four files lead to the same name; the first one that passes enters it and the rest are
    // skipped here.
    if (name.empty() || found.count(name) || !packExists(dir, name)) continue;
    PackEntry entry;
    entry.name = name;
    // Pads to 4 without cutting, since a file on disk may carry a longer name than packNameValid
    // accepts.
    entry.name.resize(std::max<size_t>(4, name.size()), ' ');
    struct stat info {};
    if (::stat(findPackFile(dir, name, 'G').c_str(), &info) == 0) {
      std::tm tm{};
      localtime_r(&info.st_mtime, &tm);
      // The tm structure counts years from 1900 and months from 0, hence the two corrections. If
      // the file's status cannot be read, the date stays 0.
      entry.date = rt::xpr::julianFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    }
    found[name] = entry;
  }
  std::vector<PackEntry> out;
  // The map is ordered by its key, which gives the list its order by name.
  for (auto& [name, entry] : found) out.push_back(entry);
  return out;
}

// ---- Field helpers

std::string labelField(int n) { return "CP" + twoDigits(n); }

// Collects the destination's labels and free places, then the source labels it lacks, each once.
// With "A" in CP01 and the rest empty, a source holding "A", "B", "B", "C" lacks "B" and "C"; fill
// puts them in CP02 and CP03. If there are more missing labels than free places the answer is
// false and nothing is written, with fill or without.
bool groupsCompatible(const std::string& srcAlias, const std::string& dstAlias, bool fill) {
  dbf::Table& src = tableOf(srcAlias);
  dbf::Table& dst = tableOf(dstAlias);
  std::vector<std::string> have, missing;
  std::vector<int> empty;
  for (int n = 1; n <= kLabels; ++n) {
    std::string l = text(dst, labelField(n).c_str());
    l.resize(kLabelWidth, ' ');
    have.push_back(l);
    // A label column the table does not have also reads as empty, so the field must exist before
    // it counts as a free place.
    if (rt::xpr::trimRight(l).empty() && dst.fieldPos(labelField(n)) > 0) empty.push_back(n);
  }
  for (int n = 1; n <= kLabels; ++n) {
    std::string l = text(src, labelField(n).c_str());
    if (rt::xpr::trimRight(l).empty()) continue;
    l.resize(kLabelWidth, ' ');
    // The second search keeps a label repeated in the source from taking two places.
    if (std::find(have.begin(), have.end(), l) == have.end() &&
        std::find(missing.begin(), missing.end(), l) == missing.end())
      missing.push_back(l);
  }
  if (missing.empty()) return true;
  if (empty.size() < missing.size()) return false;
  if (fill)
    for (size_t i = 0; i < missing.size(); ++i)
      check([&] { return dst.putString(dst.fieldPos(labelField(empty[i])), missing[i]); }, "REPLACE");
  return true;
}

bool appendMatching(const std::string& dstAlias, const std::string& srcAlias, std::uint32_t recNo) {
  dbf::Table& dst = tableOf(dstAlias);
  dbf::Table& src = tableOf(srcAlias);
  std::uint32_t keep = src.recNo();
  if (recNo > 0) src.goTo(recNo);
  std::vector<std::pair<int, int>> pairs;  // destination field, source field
  for (int i = 1; i <= dst.fieldCount(); ++i) {
    const dbf::FieldInfo& f = dst.field(i);
    int j = src.fieldPos(f.name);
    if (j <= 0) continue;
    const dbf::FieldInfo& s = src.field(j);
    // Length is not compared, so fields of different lengths still pair. Destination fields left
    // without a partner keep the contents of the blank record.
    if (s.type == f.type && s.dec == f.dec) pairs.emplace_back(i, j);
  }
  std::vector<Value> values;
  for (auto [i, j] : pairs) values.push_back(dbf::readFieldValue(src, j));
  // All values are read before the append, so the source is back on its record even when the
  // append is refused.
  src.goTo(keep);
  if (!dbf::retryOrRaise([&] { return dst.appendBlank(); }, 0, "APPEND")) return false;
  for (size_t k = 0; k < pairs.size(); ++k) {
    int i = pairs[k].first;
    // Character fields go through putString, which allows for a length other than the source's; a
    // value that is not text is written as "". Other types are stored by writeFieldValue.
    if (dst.field(i).type == 'C')
      check([&] { return dst.putString(i, values[k].isText() ? values[k].str() : ""); }, "REPLACE");
    else dbf::writeFieldValue(dst, i, values[k]);
  }
  return true;
}

std::string numberedFieldsError(const std::string& alias, const std::string& prefix, int count) {
  dbf::Table& t = tableOf(alias);
  int highest = 0, seen = 0;
  for (int i = 1; i <= t.fieldCount(); ++i) {
    const std::string& name = t.field(i).name;
    // The name must be the prefix and two more characters, so with prefix "C" neither "CP01" nor
    // "CODS" is taken for a numbered column.
    if (name.size() != prefix.size() + 2 || !name.starts_with(prefix)) continue;
    char a = name[prefix.size()], b = name[prefix.size() + 1];
    if (!std::isdigit(static_cast<unsigned char>(a)) || !std::isdigit(static_cast<unsigned char>(b))) continue;
    highest = std::max(highest, (a - '0') * 10 + (b - '0'));
    ++seen;
  }
  // The highest number tells whether there are enough columns, the number seen whether they run
  // without gaps. For 15 columns with C07 absent, highest is 15 but seen is 14, so the second
  // refusal applies. A full run to C16 is refused too, as seen is then 16.
  if (highest < count) return "Nu poate fi copiat, pachetul destinatie nu are coloane suficiente !";
  if (seen != count) {
    std::string lower;
    for (char ch : alias) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return "Er.structura: " + lower + "- campul " + prefix + " nu este numerotat continuu !";
  }
  return "";
}

// ---- The pack as a whole

namespace {

// Pairs a pack part with one field of its key. Parts 2 and 3 appear twice because their keys have
// two fields.
struct KeyField {
  int part;  // index into kPackParts
  const char* name;
};
constexpr KeyField kKeyFields[] = {{0, "COD"}, {1, "COD"}, {2, "CODS"}, {2, "CODR"}, {3, "CODS"}, {3, "CODC"}};

// Whether the database has the group, its table's record kept.
bool situationGroupInBase(dbf::Table& grsd, std::string_view letter) {
  std::uint32_t keep = grsd.recNo();
  bool found = findEqual(grsd, "COD", letter);
  grsd.goTo(keep);
  return found;
}

// Gives a type as shown in refusals, for example C(4) or N(8,2); zero decimals are left out.
std::string typeText(const dbf::FieldInfo& f) {
  return std::string(1, f.type) + "(" + std::to_string(f.len) + (f.dec ? "," + std::to_string(f.dec) : "") + ")";
}

}  // namespace

// The checks build on one another: key fields first, then groups, then situations against the
// groups, then rows and correlations against the situations. The first problem found sets why,
// which stops the walk and is returned.
std::string packIncoherence(std::string_view packName) {
  const std::string name = rt::xpr::trimRight(packName);
  auto file = [&](int part) { return packFileName(name, kPackParts[part]); };
  const std::string refusal = "Pachet incoerent: ";

  // The key fields first: the codes below are read from them as text.
  for (const KeyField& k : kKeyFields) {
    dbf::Table& pack = tableOf(kPackAliases[k.part]);
    int pos = pack.fieldPos(k.name);
    if (pos <= 0) return refusal + file(k.part) + " nu are campul " + k.name + " !";
    const dbf::FieldInfo& have = pack.field(pos);
    // Without the database's field only the type is known.
    dbf::FieldInfo want = have;
    // With no database field to compare with, the pack's own length serves as the limit, so just
    // the character type is tested.
    want.type = 'C';
    want.dec = 0;
    dbf::Table* base = startup::areas().byAlias(kBaseAliases[k.part]);
    if (base && base->fieldPos(k.name) > 0) want = base->field(base->fieldPos(k.name));
    // A key longer than the database's would be cut when copied, and different codes could then
    // become equal. A shorter one is accepted.
    if (have.type != 'C' || want.type != 'C' || have.len > want.len)
      return refusal + "campul " + k.name + " din " + file(k.part) + " este " + typeText(have) + ", nu " +
             typeText(want) + " !";
  }

  auto codeOf = [](dbf::Table& t, const char* field) { return rt::xpr::trimRight(fieldOf(t, field)); };
  std::string why;
  std::set<std::string> groups;
  dbf::Table& pgrs = tableOf("pgrs");
  eachRecord(pgrs, [&] {
    std::string code = codeOf(pgrs, "COD");
    if (code.empty()) why = refusal + file(0) + " are o grupa fara cod !";
    else if (!groups.insert(code).second) why = refusal + "grupa " + code + " apare de doua ori in " + file(0) + " !";
    return why.empty();
  });
  if (!why.empty()) return why;

  std::set<std::string> situations;
  dbf::Table& psit = tableOf("psit");
  dbf::Table* grsd = startup::areas().byAlias("grsd");
  eachRecord(psit, [&] {
    std::string code = codeOf(psit, "COD");
    if (code.empty()) {
      why = refusal + file(1) + " are o situatie fara cod !";
    } else if (!situations.insert(code).second) {
      why = refusal + "situatia " + code + " apare de doua ori in " + file(1) + " !";
    } else {
      std::string letter = code.substr(0, 1);
      // The pack may leave a group out as long as the database has it. When grsd is not open, the
      // pack's own groups alone decide.
      if (!groups.count(letter) && !(grsd && situationGroupInBase(*grsd, letter)))
        why = refusal + "grupa " + letter + " a situatiei " + code + " nu este nici in " + file(0) + ", nici in BD !";
    }
    return why.empty();
  });
  if (!why.empty()) return why;

  // Rows and correlations: each of a pack situation.
  for (int part : {2, 3}) {
    dbf::Table& t = tableOf(kPackAliases[part]);
    const char* what = part == 2 ? "rinduri" : "corelatii";
    eachRecord(t, [&] {
      std::string code = codeOf(t, "CODS");
      if (code.empty()) why = refusal + file(part) + " are " + what + " fara cod de situatie !";
      else if (!situations.count(code))
        why = refusal + file(part) + " are " + what + " ale situatiei " + code + ", care nu este in " + file(1) + " !";
      return why.empty();
    });
    if (!why.empty()) return why;
  }
  return "";
}

// ---- The copy of one situation

bool situationExists(const std::string& alias, std::string_view code) {
  dbf::Table& t = tableOf(alias);
  std::uint32_t keep = t.recNo();
  bool found = findEqual(t, "COD", rt::xpr::trimRight(code));
  t.goTo(keep);
  return found;
}

std::string importSituation(std::string_view packName, std::string_view newCode) {
  CopySides c{"pgrs", "psit", "pdrd", "pcor", "grsd", "sitb", "drdb", "corb", true};
  return copySituation(c, "Fisierul B_" + std::string(packName) + "_G.DBF distrus !", newCode);
}

std::string exportStructureError() {
  std::string why = numberedFieldsError("pgrs", "CP", kLabels);
  if (why.empty()) why = numberedFieldsError("pdrd", "C", kLabels);
  if (!why.empty()) return why;
  dbf::Table& rows = tableOf("pdrd");
  for (const char* f : {"TR", "PRIM"}) {
    int pos = rows.fieldPos(f);
    // The fields are looked up by name, and an absent one gets the same refusal as one that is too
    // short.
    if (pos <= 0 || rows.field(pos).len < kLabels) return "Nu poate fi copiat. Lungime camp TR sau PRIM insuficienta !";
  }
  return "";
}

std::string exportSituation(std::string_view newCode) {
  CopySides c{"grsd", "sitb", "drdb", "corb", "pgrs", "psit", "pdrd", "pcor", false};
  return copySituation(c, "Fisierul GRUPDEF.DBF distrus", newCode);
}

// ---- Undoing a copy or an installation

namespace {

std::string copyOf(const std::string& file) { return file + ".INS"; }

// Where an open table stands, to open it again there.
struct OpenPlace {
  // Taken before a table is closed, since alias, area, order and record cannot be read from it
  // afterwards.
  std::string alias;
  int area = 0;
  int order = 0;
  std::uint32_t rec = 0;
};

std::vector<OpenPlace> placesOf(const std::vector<std::string>& aliases) {
  std::vector<OpenPlace> places;
  for (const std::string& alias : aliases) {
    int area = startup::areas().areaOf(alias);
    // An alias that is not open is left out, so reopen will not open tables that were closed to
    // begin with.
    if (dbf::Table* t = area > 0 ? startup::areas().table(area) : nullptr)
      places.push_back({alias, area, t->order(), t->recNo()});
  }
  return places;
}

// Opens each table again, exclusively, in its area, on its order and record.
bool reopen(const std::vector<OpenPlace>& places, std::string* why) {
  const int selected = startup::areas().selected();
  bool all = true;
  for (const OpenPlace& p : places) {
    // An area that still has a table is skipped together with its order and record.
    if (startup::areas().table(p.area)) continue;
    bool open = false;
    if (isPackAlias(p.alias)) {
      std::string file = startup::slotInfo(p.area).name;
      dbf::Status st = startup::areas().use(p.area, file, p.alias, 1, false);
      open = st.ok();
      if (!open) *why = st.message.empty() ? "Fisierul " + file + " nu poate fi deschis !" : st.message;
      startup::areas().setNetErr(false);
    } else {
      open = startup::Y_USEALIAS({p.alias}, nullptr, "E");
      if (!open) *why = "Fisierul " + startup::slotInfo(startup::slotOf(p.alias)).name + " nu poate fi deschis !";
    }
    // One failure does not stop the others from being opened; why then holds the reason of the
    // last failure.
    all = all && open;
    if (!open) continue;
    dbf::Table* t = startup::areas().table(p.area);
    // The order is set before the record is chosen, so the table ends on the saved record.
    t->setOrder(p.order);
    t->goTo(p.rec);
  }
  startup::areas().select(selected);
  return all;
}

}  // namespace

bool FilesBefore::save(const std::vector<std::string>& aliases, std::string* why) {
  for (const std::string& alias : aliases) {
    dbf::Table& t = tableOf(alias);
    aliases_.push_back(alias);
    std::vector<std::string> files = {t.path()};
    if (t.hasMemo()) files.push_back(t.memoPath());
    // Index files are copied with the table and its memo, because restoring the table alone would
    // leave indexes that point to other contents.
    for (int i = 1; i <= t.orderCount(); ++i) files.push_back(t.index(i)->path());
    for (const std::string& f : files) {
      std::error_code ec;
      fs::copy_file(f, copyOf(f), fs::copy_options::overwrite_existing, ec);
      if (ec) {
        *why = "copia fisierului " + f + " nu poate fi facuta: " + ec.message();
        // The failed file is not in files_ yet, so drop would miss a partial copy; it is removed
        // here. The message is built first because this call overwrites ec.
        fs::remove(copyOf(f), ec);
        drop();
        return false;
      }
      files_.push_back(f);
    }
  }
  return true;
}

std::string FilesBefore::restore() {
  // The areas close without a question: what they still write is undone.
  for (const std::string& alias : aliases_)
    if (int area = startup::areas().areaOf(alias); area > 0) {
      // Closing the table directly returns a status that can be ignored, before the area itself is
      // freed.
      if (dbf::Table* t = startup::areas().table(area)) (void)t->close();
      startup::areas().closeArea(area);
    }
  std::vector<dbf::FileMove> moves;
  for (const std::string& f : files_) moves.push_back({copyOf(f), f});
  dbf::Status st = dbf::ReplaceFiles(moves);
  if (!st.ok()) {
    // After a failed restore the copies may be the last good contents, so this flag makes drop,
    // and with it the destructor, leave them on disk.
    keep_ = true;
    return st.message;
  }
  // The copies have been moved into place, so there is nothing left for drop to remove.
  files_.clear();
  return "";
}

void FilesBefore::drop() {
  if (keep_) return;
  std::error_code ec;
  for (const std::string& f : files_) fs::remove(copyOf(f), ec);
  files_.clear();
}

// Installs an error handler for the time of the writes. The handler notes the error object and
// throws Break, which unwinds out of writes to the catch below. An Error thrown directly is caught
// as well. The variable fault is declared before the handler, so it outlives the block that refers
// to it.
rt::xpr::ErrorPtr stopAtFault(const std::function<void()>& writes) {
  rt::xpr::ErrorPtr fault;
  rt::xpr::ScopedErrorHandler stop(
      Value::block(rt::xpr::makeNativeBlock([&fault](std::span<const Value> args) -> Value {
        if (!args.empty() && args[0].isObject()) fault = std::dynamic_pointer_cast<rt::xpr::ErrorObject>(args[0].obj());
        throw rt::xpr::Break();
      })));
  try {
    writes();
  } catch (const rt::xpr::Break&) {
    // A Break can arrive without an error object; a general write error stands in, since a null
    // result would mean success.
    if (!fault) fault = rt::xpr::makeError(rt::xpr::kGenWrite, "Scriere intrerupta", "COPY");
  } catch (const rt::xpr::Error& e) {
    fault = e.ptr();
  }
  return fault;
}

bool closeAndReopen(const std::vector<std::string>& aliases, std::string* why) {
  // The places are noted while the tables are still open; after the close nothing is left to read
  // them from.
  std::vector<OpenPlace> places = placesOf(aliases);
  for (const OpenPlace& p : places) startup::areas().closeArea(p.area);
  return reopen(places, why);
}

std::string copySituationWhole(bool import, std::string_view packName, std::string_view newCode) {
  const std::vector<std::string> written =
      import ? std::vector<std::string>(std::begin(kBaseAliases), std::end(kBaseAliases))
             : std::vector<std::string>(std::begin(kPackAliases), std::end(kPackAliases));
  // The files must hold all that was written before, or the copies aside
  // would put back less than there was.
  std::string why;
  // Only the written side is flushed and saved. The source side is read but not changed by the
  // copy.
  if (!closeAndReopen(written, &why)) return why;
  // Noted again before the first write: these are the places the tables return to if the old files
  // are put back.
  const std::vector<OpenPlace> places = placesOf(written);
  FilesBefore before;
  if (!before.save(written, &why)) return "Copierea nu s-a efectuat: " + why;
  std::string refusal;
  bool reopened = true;
  rt::xpr::ErrorPtr fault = stopAtFault([&] {
    refusal = import ? importSituation(packName, newCode) : exportSituation(newCode);
    // Closed inside: what a close still writes is a write of the copy too.
    reopened = closeAndReopen(written, &why);
  });
  // A refusal is no fault: the checks ended the copy before its writes, so nothing has to be
  // restored. On this way out the destructor of before removes the copies.
  if (!fault) return reopened ? refusal : why;
  std::string message = "Copierea nu s-a efectuat:" + startup::technicalMessage(*fault);
  // The restore must precede the reopening, as the files can be exchanged only while their tables
  // are closed.
  std::string lost = before.restore();
  const char* side = import ? "baza de date" : "pachetul";
  message += std::string(" ; ") + side + (lost.empty() ? " a ramas cum era" : " NU a putut fi refacut: " + lost);
  startup::LOGERROR(*fault, {message});
  if (!reopen(places, &why)) message += " ; " + why;
  return message;
}

// ---- Pack maintenance

std::string deletePackSituation(std::string_view packName) {
  dbf::Table& sit = tableOf("psit");
  dbf::Table& grp = tableOf("pgrs");
  if (sit.eof()) return "";
  std::string code = text(sit, "COD");
  std::string letter = code.substr(0, 1);
  // Checked before any deletion, so a damaged pack is left as it is. It also leaves the group
  // table on the record that may be deleted below.
  if (!findEqual(grp, "COD", letter)) return "Fisierul B_" + std::string(packName) + "_G.DBF distrus";
  deleteCurrent(sit);
  // The situation is already marked deleted and no longer counts. With "A1" and "A2" in the pack,
  // deleting "A1" leaves 1 and the group stays; deleting "A2" then gives 0 and the group goes too.
  if (countPrefix(sit, "COD", letter) == 0) deleteCurrent(grp);
  deleteEqual(tableOf("pdrd"), "CODS", code);
  deleteEqual(tableOf("pcor"), "CODS", code);
  (void)startup::commitAreas("DELETE");  // a refused write was shown by the error handler
  return "";
}

std::string reorganisePackFile(const std::string& dir, std::string_view name, char part, const std::string& tmpDir) {
  std::string path = findPackFile(dir, name, part);
  // The situations, rows and correlations share one name in tmpDir, so the parts of a pack have to
  // be reorganised one after the other.
  std::string copy =
      (fs::path(tmpDir.empty() ? "." : tmpDir) / (std::string(name) + (part == 'G' ? "_GRP.DBF" : "_SIT.DBF")))
          .string();
  std::string refusal = "Reorganizarea nu s-a efectuat pentru " + copy + " !";
  if (path.empty()) return refusal;
  std::vector<std::string> keyFields = part == 'R'   ? std::vector<std::string>{"CODS", "CODR"}
                                       : part == 'C' ? std::vector<std::string>{"CODS", "CODC"}
                                                     : std::vector<std::string>{"COD"};
  dbf::OpenOptions exclusive;
  exclusive.shared = false;
  std::unique_ptr<dbf::Table> src;
  if (!dbf::Table::Open(path, exclusive, &src).ok()) return refusal;
  // The live records, each as its raw fields, with its key.
  struct Row {
    std::string key;
    std::vector<std::string> fields;
  };
  std::vector<Row> rows;
  for (std::uint32_t n = 1; n <= src->recCount(); ++n) {
    src->goTo(n);
    if (src->deleted()) continue;
    Row r;
    // The fields are joined at their full width, so comparing the joined text sorts by the first
    // field and then by the second.
    for (const std::string& k : keyFields) r.key += fieldOf(*src, k.c_str());
    for (int i = 1; i <= src->fieldCount(); ++i) r.fields.emplace_back(src->getRaw(i));
    rows.push_back(std::move(r));
  }
  // Records with equal keys keep their order from the file.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
  std::vector<dbf::FieldSpec> structure = src->structure();
  (void)src->close();
  std::error_code ec;
  // An old copy of the same name is removed first; if there is none, the error code is simply
  // ignored.
  fs::remove(copy, ec);
  std::unique_ptr<dbf::Table> out;
  bool written = dbf::Table::Create(copy, structure).ok() && dbf::Table::Open(copy, exclusive, &out).ok();
  for (size_t r = 0; written && r < rows.size(); ++r) {
    written = out->appendBlank().ok();
    // The copy was created from the source's own structure, so field i is the same field in both
    // and the raw contents fit without conversion. Fields count from 1, the vector from 0.
    for (int i = 1; written && i <= out->fieldCount(); ++i)
      written = out->putRaw(i, rows[r].fields[static_cast<size_t>(i - 1)]).ok();
  }
  // The close runs even after a failed write, and its own failure also counts, since the last data
  // may reach the disk only then.
  if (out) written = out->close().ok() && written;
  // The copy takes the pack file's place in one rename beside it, so the
  // pack file is never half written.
  std::string beside = path + ".NEW";
  if (written) {
    // The temporary directory may be on another file system, where a rename would fail. The copy
    // is therefore brought beside the pack file first, and the rename stays within one directory.
    fs::copy_file(copy, beside, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(beside, path, ec);
    written = !ec;
  }
  // After a successful rename this finds nothing; after a failure it removes the file left beside
  // the pack.
  fs::remove(beside, ec);
  fs::remove(copy, ec);
  return written ? "" : refusal;
}

bool createPackFiles(const std::string& dir, std::string_view name, std::string* why) {
  // The database tables supply the structures for the new files, so they must be open during the
  // loop.
  tables::kit::OpenedAliases open({kBaseAliases[0], kBaseAliases[1], kBaseAliases[2], kBaseAliases[3]});
  if (!open.ok()) {
    if (why) *why = "Fisierele descrierilor de situatii nu pot fi deschise !";
    return false;
  }
  for (size_t i = 0; i < 4; ++i) {
    // Parts already present are skipped. Files made before a failure remain, so a second call
    // continues with those still absent.
    if (!findPackFile(dir, name, kPackParts[i]).empty()) continue;
    std::string path = (fs::path(dir.empty() ? "." : dir) / packFileName(name, kPackParts[i])).string();
    dbf::Status st = dbf::Table::Create(path, structureOf(tableOf(kBaseAliases[i])));
    if (!st.ok()) {
      if (why) *why = "Fisierul " + path + " nu poate fi creat: " + st.message;
      return false;
    }
  }
  return true;
}

}  // namespace utility
