// Numbered work areas 1..kMaxAreas holding open tables under an alias, the
// selected area and the network error flag of the last failed open or append.
// The run-time settings the tables read (SET DELETED, EXACT, EXCLUSIVE ...)
// are the session's one set, rt::xpr::settings(). Catalogue slot n uses area
// n; other tables take the lowest free area from kFirstFreeArea up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dbf/table.hpp"

namespace rt::dbf {

class WorkAreas {
 public:
  static constexpr int kMaxAreas = 600;
  static constexpr int kFirstFreeArea = 201;

  WorkAreas();
  ~WorkAreas();

  // The session's settings (the same object as rt::xpr::settings()).
  Settings& settings() { return rt::xpr::settings(); }
  // Moves whenever an area opens or closes a table (cached field positions
  // of compiled texts are dropped when it changes).
  std::uint64_t layoutGeneration() const { return generation_; }

  // Opens path into areaNo (0 = the selected area) under alias (empty = the
  // file's base name, upper case), closing what the area held, and selects
  // it. On failure the area stays empty, netErr() is set and the status says
  // why; the program goes on. exclusive < 0 follows settings().exclusive.
  Status use(int areaNo, const std::string& path, std::string alias, int exclusive, bool readOnly);
  void closeArea(int areaNo);  // 0 = the selected area
  void closeAll();
  // Closes every area without raising (the program is ending and nobody is
  // left to answer); the first failure's status.
  Status closeAllQuietly();

  int selected() const { return selected_; }
  // Selects by number (0 = the lowest free area); false for a bad number.
  bool select(int areaNo);
  // Selects by alias (case-insensitive); false (selection unchanged) when absent.
  bool select(std::string_view alias);
  // Area number of an alias, 0 when no open area has it.
  int areaOf(std::string_view alias) const;
  // Lowest free area from kFirstFreeArea (or from 1 when all above are used); 0 when none.
  int freeArea() const;
  bool used(int areaNo = 0) const;
  std::string alias(int areaNo = 0) const;
  // The table of an area (0 = selected); null when unused.
  Table* table(int areaNo = 0) const;
  // The table open under an alias; null when no area holds it.
  Table* byAlias(std::string_view alias) const;

  bool netErr() const { return netErr_; }
  void setNetErr(bool value) { netErr_ = value; }
  // Appends a blank record in the selected area; sets netErr on failure.
  Status appendBlank();

  Status commitAll();
  Status unlockAll();

 private:
  struct Area {
    std::unique_ptr<Table> table;
    std::string alias;
  };
  int resolve(int areaNo) const { return areaNo == 0 ? selected_ : areaNo; }
  // Closes area n (a real number) and frees it; the status of the close.
  Status release(int n);
  std::vector<Area> areas_;  // index 0 unused
  int selected_ = 1;
  bool netErr_ = false;
  std::uint64_t generation_ = 1;
};

}  // namespace rt::dbf
