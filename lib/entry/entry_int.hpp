// Declarations shared by the browse modules of lib/entry (FSCROLL, FSCROLIB,
// XHELP, FBROWSE); not for callers outside the folder.
#pragma once

#include <string>
#include <vector>

#include "entry/fscroll.hpp"
#include "runtime/dbf/workareas.hpp"
#include "ui/records.hpp"
#include "runtime/term/key_codes.hpp"
#include "ui/ui_int.hpp"

namespace entry {

using rt::xpr::ValueVector;
using ui::el;
using ui::elText;
using ui::intOr;

// Alt T: the content (or the sum) of the current column.
inline constexpr int kAltT = rt::term::key::altLetter('T');

// ---- Record access
Value columnsOf(const Value& w);
int columnCount(const Value& w);
Value columnAt(const Value& w, int colNo);  // 1-based; NIL outside
Value paramsOf(const Value& w);
Value workOf(const Value& w);
int workInt(const Value& w, int elNo);
void setWork(const Value& w, int elNo, Value v);
bool columnHidden(const Value& c);
bool columnLocked(const Value& c);
int columnWidth(const Value& c);
std::string columnFilter(const Value& c);
int columnOrder(const Value& c);  // -1 when NIL
int currentColumn(const Value& w);
int dataLines(const Value& w);
bool isNumericColumn(const Value& w, int colNo);
// The column's value on the current record.
Value columnValue(const Value& c);
// The value as the browse shows it: through the picture, cut or padded to the width.
std::string columnText(const Value& c, const Value& v);

// ---- The area of a call: selects the window's area and order (mode NIL)
// and restores the previous ones when it ends.
class AreaScope {
 public:
  AreaScope(const Value& w, Mode mode);
  ~AreaScope();
  AreaScope(const AreaScope&) = delete;
  AreaScope& operator=(const AreaScope&) = delete;
  rt::dbf::Table* table() const { return table_; }

 private:
  rt::dbf::Table* table_ = nullptr;
  int prevArea_ = 0;
  int area_ = 0;
  int prevOrder_ = -1;
  bool restore_ = false;
};

// ---- The pending-key slot. A scan that polls the keyboard (YF_FILTER with
// mode .T.) and meets a key that must be handled by the run stores it here
// and stops; every step of the stabilising sees interrupted() and returns.
// The run takes the slot before reading the keyboard again, so keys typed
// ahead keep their order (the slot holds one key and the scan stops as soon
// as it is filled: nothing after it has been read).
bool interrupted();
int takePendingKey();
void setPendingKey(int code);
void clearPendingKey();

// ---- Seek column choice
void chooseSeekColumnAtCreation(const Value& w);
void seekColumnAfterMove(const Value& w);
void seekColumnAfterEmptied(const Value& w);
void applySeekOrder(const Value& w);

// ---- Filter row and typing (fscroll.cpp)
void paintFilterRow(const Value& w);
void moveToColumn(const Value& w, int colNo);
// Handles a filter key in the run; false when the key is not one of them.
bool handleFilterKey(const Value& w, int key);

// ---- Sums and counts (fscrolib.cpp): Ctrl T / Alt T on the current column.
void sumOrCount(const Value& w, bool altT);

// ---- Help of the browse (Shift F1)
std::vector<std::string> navigationHelp(const Value& w);
// Those lines as the message window "Taste de navigare si selectare in fisier".
Value browseNavigationWindow(const Value& w);

// The state counters, writable inside the folder.
BrowseCounters& counters();

void registerFilterLibFunctions();
void registerHelpFunctions();
void registerBrowseFunctions();

}  // namespace entry
