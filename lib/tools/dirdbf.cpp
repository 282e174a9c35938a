// Module DIRDBF: directory listings and the directory table.
#include "tools/dirdbf.hpp"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "runtime/dbf/bulk.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/value.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "tools/pathval.hpp"
#include "tools/tools_int.hpp"
#include "tools/xlinux.hpp"

namespace tools {

using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;

namespace {

// Dates and times are those of the last change in local time. The letters are added in the order
// D, H, R, A, so a hidden, read-only regular file gets "HRA"; a directory has size 0, whatever the
// system reports for it.
DirEntry entryFor(const std::string& fullPath, const std::string& name, const struct stat& st) {
  DirEntry e;
  e.name = name;
  e.sizeBytes = S_ISDIR(st.st_mode) ? 0 : static_cast<double>(st.st_size);
  std::tm local{};
  localtime_r(&st.st_mtime, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 5 March 2024 arrives as 124, 2, 5 and is passed
  // on as 2024, 3, 5.
  e.date = julianFromYmd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  char buf[16];
  // The fixed width with leading zeros lets sortEntries compare times as plain text: "09:05:00"
  // comes before "10:00:00".
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  e.time = buf;
  if (S_ISDIR(st.st_mode)) e.attributes += 'D';
  if (!name.empty() && name[0] == '.') e.attributes += 'H';
  if (!(st.st_mode & S_IWUSR)) e.attributes += 'R';
  if (S_ISREG(st.st_mode)) e.attributes += 'A';
  (void)fullPath;
  return e;
}

// Expects `attrs` in upper case, as listDirectory prepares it. The tests add up: a directory named
// ".git" needs both "D" and "H".
bool wanted(const std::string& name, const struct stat& st, const std::string& attrs) {
  if (name == "." || name == "..") return false;
  if (S_ISDIR(st.st_mode) && attrs.find('D') == std::string::npos) return false;
  if (name[0] == '.' && attrs.find('H') == std::string::npos) return false;
  return true;
}

}  // namespace

std::vector<DirEntry> listDirectory(std::string_view mask, std::string_view attributes) {
  std::vector<DirEntry> out;
  std::string attrs = upperAscii(attributes);
  std::string m(mask);
  std::size_t slash = m.rfind('/');
  // The mask is cut at its last slash: "/tmp/a*.txt" gives directory "/tmp", pattern "a*.txt" and
  // prefix "/tmp/". For "/a*" the part before the slash is empty, which opendir would refuse, so
  // the root is named outright.
  std::string dir = slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : m.substr(0, slash));
  std::string pattern = slash == std::string::npos ? m : m.substr(slash + 1);
  std::string prefix = slash == std::string::npos ? std::string() : m.substr(0, slash + 1);
  if (pattern.empty()) pattern = "*";
  // A name without wildcards is looked up directly and no directory is read. "[" counts as a
  // wildcard too, because fnmatch treats it as the start of a character set.
  if (pattern.find_first_of("*?[") == std::string::npos) {
    struct stat st{};
    std::string full = prefix + pattern;
    if (::stat(full.c_str(), &st) == 0 && wanted(pattern, st, attrs)) out.push_back(entryFor(full, pattern, st));
    return out;
  }
  DIR* d = ::opendir(dir.c_str());
  // A directory that cannot be opened gives the same empty list as one without matches.
  if (!d) return out;
  while (struct dirent* ent = ::readdir(d)) {
    std::string name = ent->d_name;
    // Without flags fnmatch lets "*" match a leading dot, so hidden names get this far and wanted
    // decides about them.
    if (::fnmatch(pattern.c_str(), name.c_str(), 0) != 0) continue;
    std::string full = prefix + name;
    struct stat st{};
    // stat follows symbolic links: a link is listed with the data of its target, and one whose
    // target is gone is skipped.
    if (::stat(full.c_str(), &st) != 0 || !wanted(name, st, attrs)) continue;
    out.push_back(entryFor(full, name, st));
  }
  ::closedir(d);
  // readdir promises no order. The comparison is by byte, so "B" comes before "a".
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

// Two passes over one listing give the order: with a file f and a subdirectory s holding g, the
// result for "a/" is a/f, a/s, a/s/g. The inner call already puts the directory before its names,
// so its entries are appended unchanged.
std::vector<DirEntry> listRecursive(const std::string& dirIn) {
  std::vector<DirEntry> out;
  std::string dir = addSlash(dirIn, kMainFlavour);
  std::vector<DirEntry> all = listDirectory(dir + "*", "DHS");
  for (const DirEntry& e : all) {
    if (e.attributes.find('D') != std::string::npos) continue;
    DirEntry f = e;
    f.name = dir + e.name;
    out.push_back(f);
  }
  for (const DirEntry& e : all) {
    if (e.attributes.find('D') == std::string::npos) continue;
    DirEntry d = e;
    d.name = dir + e.name;
    out.push_back(d);
    std::vector<DirEntry> inner = listRecursive(dir + e.name);
    out.insert(out.end(), inner.begin(), inner.end());
  }
  return out;
}

void sortEntries(std::vector<DirEntry>& entries, std::optional<bool> byDate) {
  if (!byDate) return;
  if (*byDate) {
    // Both comparisons are the wrong way round on purpose, to put the newest first; entries with
    // equal date and time keep their listing order.
    std::stable_sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
      if (a.date != b.date) return a.date > b.date;
      return a.time > b.time;
    });
  } else {
    std::stable_sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
      return alignExtension(upperAscii(a.name)) < alignExtension(upperAscii(b.name));
    });
  }
}

std::string structureTableName(std::string_view tmpDir, std::string_view station) {
  return addSlash(tmpDir, kMainFlavour) + "STR" + trimBoth(station) + ".DBF";
}

namespace {

// The directory table in the session's work areas: created through a
// structure table as every other table of the system, opened exclusively in
// the current work area, so scripts browse it like any table.
class EngineDirListTable final : public DirListTable {
 public:
  // The steps depend on each other: the structure table is written, reopened and filled with one
  // row per field, the list table is made from it, and the structure table is closed and erased
  // before the list table is opened. area_ is set only when all of this worked.
  bool create(const std::string& table, const std::string& structureTable) override {
    namespace dbf = rt::dbf;
    Status st = dbf::Table::Create(structureTable, {{"FIELD_NAME", 'C', 10, 0},
                                                    {"FIELD_TYPE", 'C', 1, 0},
                                                    {"FIELD_LEN", 'N', 3, 0},
                                                    {"FIELD_DEC", 'N', 3, 0}});
    if (!st.ok()) return false;
    {
      std::unique_ptr<dbf::Table> rows;
      if (!dbf::Table::Open(structureTable, {.shared = false, .readOnly = false}, &rows).ok()) return false;
      // The order of these rows fixes the field numbers 1 to 5 that append writes to, and the 12
      // of MNAME is the length to which it cuts names.
      const struct {
        const char* name;
        char type;
        int len;
      } kFields[] = {{"MNAME", 'C', 12}, {"MDATE", 'D', 8}, {"MTIME", 'C', 8}, {"MSIZE", 'N', 12}, {"MATTR", 'C', 3}};
      for (const auto& f : kFields) {
        if (!rows->appendBlank().ok() || !rows->putString(1, f.name).ok() ||
            !rows->putString(2, std::string(1, f.type)).ok() || !rows->putNumber(3, f.len).ok() ||
            !rows->putNumber(4, 0).ok())
          return false;
      }
      rows->goTop();
      st = dbf::CreateFromStructureTable(withDbfExtension(table), *rows);
      // The rows are closed even when the creation failed, and the result of closing counts only
      // if nothing failed before, so the first error is kept.
      if (dbf::Status closed = rows->close(); st.ok()) st = closed;
    }
    std::remove(structureTable.c_str());
    if (!st.ok()) return false;
    path_ = withDbfExtension(table);
    if (!startup::Y_NETUSE(path_, "E", 5, "Lista director", "")) return false;
    area_ = startup::areas().selected();
    return true;
  }
  bool empty() override {
    Table* t = table();
    return t && t->zap().ok();
  }
  // A longer name loses its end: "quarterly-report.txt" is stored as "quarterly-re".
  bool append(const DirEntry& e) override {
    Table* t = table();
    if (!t || !t->appendBlank().ok()) return false;
    return t->putString(1, e.name.substr(0, 12)).ok() && t->putDate(2, e.date).ok() &&
           t->putString(3, e.time).ok() && t->putNumber(4, e.sizeBytes).ok() && t->putString(5, e.attributes).ok();
  }
  void goTop() override {
    if (Table* t = table()) t->goTop();
  }
  bool closeAndErase() override {
    if (area_ == 0) return false;
    startup::areas().closeArea(area_);
    // Cleared before the file is removed, so even if the removal fails the object no longer refers
    // to the closed area, and a second call answers false.
    area_ = 0;
    return std::remove(path_.c_str()) == 0;
  }

 private:
  using Status = rt::dbf::Status;
  using Table = rt::dbf::Table;
  static std::string withDbfExtension(const std::string& name) {
    return fileExtension(name).empty() ? name + ".DBF" : name;
  }
  // The table is looked up by its area number on each use, and null stands for no table created
  // yet or one already closed.
  Table* table() const { return area_ ? startup::areas().table(area_) : nullptr; }
  std::string path_;
  int area_ = 0;
};

// One object for the whole process: the create, fill and erase calls of Y_DIRDBF are separate
// script calls and meet in the state it keeps.
std::unique_ptr<DirListTable>& tableSlot() {
  static std::unique_ptr<DirListTable> table = std::make_unique<EngineDirListTable>();
  return table;
}

// The order here is name, size, date, time, attributes; the table has the size after the time
// instead.
Value entryValue(const DirEntry& e) {
  return Value::array({Value::text(e.name), Value::number(e.sizeBytes), Value::date(e.date), Value::text(e.time),
                       Value::text(e.attributes)});
}

Value entriesValue(const std::vector<DirEntry>& entries) {
  ValueVector out;
  out.reserve(entries.size());
  for (const DirEntry& e : entries) out.push_back(entryValue(e));
  return Value::array(std::move(out));
}

Value fnDirectory(Args& args) {
  std::string mask = args[1].isText() ? args[1].str() : std::string("*");
  std::string attrs = args[2].isText() ? args[2].str() : std::string();
  return entriesValue(listDirectory(mask, attrs));
}

Value fnDirrec(Args& args) { return entriesValue(listRecursive(args.text(1))); }

// Y_DIRDBF (nOp, cTableOrMask, lKeep, lByDate, cAttr, bFilter).
Value fnDirdbf(Args& args) {
  int op = static_cast<int>(args.number(1));
  DirListTable* table = tableSlot().get();
  if (!table) return Value::logical(false);
  if (op == 1) {
    return Value::logical(table->create(args.text(2), structureTableName(temporaryDirectory(), stationId())));
  }
  if (op == 2) {
    // With lKeep true the new rows are added after those already there; otherwise the table is
    // emptied first.
    if (!args.logicalOr(3, false) && !table->empty()) return Value::logical(false);
    std::optional<bool> byDate;
    if (args[4].isLogical()) byDate = args[4].logical();
    std::vector<DirEntry> entries = listDirectory(args.text(2), args[5].isText() ? args[5].str() : std::string());
    sortEntries(entries, byDate);
    for (const DirEntry& e : entries) {
      if (args[6].isBlock()) {
        // The filter block gets the same five-element array that Y_DIRECTORY returns for an entry.
        // An answer that is not logical drops the entry, just as .F. does.
        Value entry[] = {entryValue(e)};
        Value keep = rt::xpr::evalBlock(args[6], entry);
        if (!keep.isLogical() || !keep.logical()) continue;
      }
      if (!table->append(e)) return Value::logical(false);
    }
    table->goTop();
    return Value::logical(true);
  }
  if (op == 3) return Value::logical(table->closeAndErase());
  return Value::logical(false);
}

constexpr rt::xpr::FunctionEntry kDirFunctions[] = {
    {"Y_DIRECTORY", fnDirectory},
    {"Y_DIRREC", fnDirrec},
    {"Y_DIRDBF", fnDirdbf},
};

}  // namespace

void registerDirdbfFunctions() { rt::xpr::registerFunctions(kDirFunctions); }

}  // namespace tools
