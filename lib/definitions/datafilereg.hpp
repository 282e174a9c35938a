// The registry of configurable data files of a run: the PRIVATE array
// X_FISIERE of entries {code, name, singular name, field list, period column,
// ...}, the current entry X_INDEX and its work area X_FIL. The definitions
// and the data-file engine both read it; the main programs create it.
#pragma once

#include <string>

#include "runtime/xpr/value.hpp"

namespace definitions {

// Elements of an entry (1-based, as scripts see them).
enum DataFileElement : int { kDfCode = 1, kDfName = 2, kDfSingular = 3, kDfFieldList = 4, kDfPeriodColumn = 5 };

// The entries (an empty array when X_FISIERE is missing).
rt::xpr::Value dataFileEntries();
int dataFileCount();
// Entry n (1-based), NIL past the end.
rt::xpr::Value dataFileEntry(int n);
// X_INDEX, 0 when none.
int currentDataFile();
// The code of the current entry ("" when none), 2 characters.
std::string currentFileCode();
// X_SETFIS: makes entry n current and answers X_FIL (0 when the entry has no
// code or no catalogue slot).
int selectDataFile(int n);
// SAL_FINDEX: the entry of a code, 0 when none.
int findDataFile(const std::string& code);
// Element 4 of the current entry := NIL (all: of every entry), so that the
// field list is built again from the definitions at its next use.
void resetFieldList(bool all);

// Keeps X_INDEX (and X_FIL) across work on another file.
class DataFileKeeper {
 public:
  DataFileKeeper() : index_(currentDataFile()) {}
  ~DataFileKeeper() { selectDataFile(index_); }
  DataFileKeeper(const DataFileKeeper&) = delete;
  DataFileKeeper& operator=(const DataFileKeeper&) = delete;

 private:
  int index_;
};

// Registers X_SETFIS and SAL_FINDEX.
void RegisterDataFileRegistry();

}  // namespace definitions
