// Module DIRDBF: directory listings as arrays (Y_DIRECTORY, Y_DIRREC) and as
// a table (Y_DIRDBF: MNAME C 12, MDATE D 8, MTIME C 8, MSIZE N 12, MATTR C 3).
// Listings use names as given (no case change). The table itself is written
// through DirListTable, which the table engine supplies; until one is
// installed Y_DIRDBF answers .F.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

struct DirEntry {
  std::string name;  // the name (Y_DIRREC: directory + name)
  double sizeBytes = 0;
  std::int32_t date = 0;  // Julian day of the last change
  std::string time;       // "hh:mm:ss"
  std::string attributes;  // "D" directory, "H" hidden, "R" read-only, "A" file
};

// The entries matching the last component of `mask` ("*" and "?" wildcards;
// a name without them matches itself). Files always; directories only with
// "D" in `attributes`, names beginning with "." only with "H". "." and ".."
// are never listed.
std::vector<DirEntry> listDirectory(std::string_view mask, std::string_view attributes);
// Files first, then each subdirectory's entry followed by its own listing,
// depth first.
std::vector<DirEntry> listRecursive(const std::string& dir);
// Newest first by date and time (byDate true), by Y_ALIGNEXT of the upper-
// cased name (false), or left in listing order (nullopt).
void sortEntries(std::vector<DirEntry>& entries, std::optional<bool> byDate);

// The per-station structure table used while the list table is created:
// <tmpDir>STR<station>.DBF (two stations never share it).
std::string structureTableName(std::string_view tmpDir, std::string_view station);

// What Y_DIRDBF needs from the table engine. Every call answers whether it
// worked; failures are reported by the engine.
class DirListTable {
 public:
  virtual ~DirListTable() = default;
  // Creates `table` with the five fields (through `structureTable`, erased
  // afterwards) and opens it exclusively, 5 tries, display name "Lista
  // director".
  virtual bool create(const std::string& table, const std::string& structureTable) = 0;
  virtual bool empty() = 0;  // removes every record
  virtual bool append(const DirEntry& entry) = 0;
  virtual void goTop() = 0;
  virtual bool closeAndErase() = 0;
};

}  // namespace tools
