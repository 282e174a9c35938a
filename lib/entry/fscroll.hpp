// The file window (module FSCROLL): the table browse of the whole system.
// A FileWindow is a Window of type f whose data element holds FColumn
// records and whose work element holds the browse's state. Moves are
// recorded as pending requests and applied by a stabilising step that runs
// while the user is idle; a key press interrupts it and is handled next, in
// the order it was typed. Only the records of the visible page are read.
// The column filters, sums and counts are in fscrolib.hpp.
// Single-threaded, like the window manager.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/dbf/table.hpp"
#include "runtime/xpr/value.hpp"

namespace entry {

using rt::xpr::Value;

// ---- FColumn (1-based; VISIBLE TO SCRIPTS, never renumber)
enum FColumnEl : int {
  kCHeading = 1,     // text; its length is the column's width
  kCValue = 2,       // block evaluated on the current record
  kCPicture = 3,     // "" when none
  kCFlags = 4,       // "N" hidden, "L" locked, "C" case kept
  kCPredicate = 5,   // {|value, filter text| lMatch} or NIL
  kCFilterText = 6,  // "" when none
  kCOrder = 7,       // index order whose key starts with this column; NIL none, 0 natural
  kCF1Block = 8,     // called with the column, or NIL
  kCOffset = 9,      // screen offset from the client origin (0 for hidden columns)
  kCExtra = 10,      // a block kept for the caller
  kFColumnSize = 10,
};

// ---- FileWindow params (element 13)
enum FParamEl : int { kPArea = 1, kPColumn = 2, kPRow = 3, kPOrder = 4, kFParamsSize = 4 };

// ---- FileWindow work (element 14)
enum FWorkEl : int {
  kKFilterLine = 1,    // some visible column has a filter predicate
  kKMenuMode = 2,      // paired with a menu bar
  kKHomeEnd = 3,       // -1 first record, +1 last, 0 none
  kKPages = 4,         // pending page moves (negative up)
  kKLines = 5,         // pending line moves (negative up)
  kKNoInterrupt = 6,   // Ctrl N: only Esc interrupts a scan
  kKDataLines = 7,
  kKSeekColumn = 8,    // > 0 column sought in its index, 0 natural order, -1 the table's own
  kKHiddenFilters = 9, // predicates only on hidden columns
  kKTableFilter = 10,  // the table's filter text at the last run
  kKRecNo = 11,        // highlighted record
  kKHiliteLine = 12,   // data line painted as highlighted (0 none)
  kFWorkSize = 12,
};

// The mode argument of the YF_ functions.
enum class Mode {
  kSelect,         // NIL: select the window's area and order for the call, no interruption
  kSelected,       // .F.: the area is selected, no interruption
  kInterruptible,  // .T.: the area is selected and a key may interrupt
};
Mode modeOf(const Value& v);

// ---- Records
// Y_NEWFCOLUMN. Any argument of the wrong type ends the program (Y_END 2).
Value newFColumn(const Value& heading, const Value& valueBlock, const Value& picture, const Value& flags,
                 const Value& predicate, const Value& filterText, const Value& order, const Value& f1Block,
                 const Value& extraBlock);
// Y_NEWFILEWINDOW. columns: array of FColumn; params: {area, column, row, order} or NIL.
Value newFileWindow(const Value& flags, const Value& top, const Value& left, const Value& bottom,
                    const Value& right, const Value& title, const Value& palette, const Value& columns,
                    const Value& params);
bool isFileWindow(const Value& w);

// ---- Navigation and painting (names as registered)
bool yfStabilize(const Value& w, Mode mode);
void yfRefrPos(const Value& w, std::uint32_t recNo, Mode mode);
void yfHome(const Value& w, Mode mode, bool noStabilize);
void yfEnd(const Value& w, Mode mode, bool noStabilize);
void yfPageUp(const Value& w, Mode mode);
void yfPageDown(const Value& w, Mode mode);
void yfUp(const Value& w, Mode mode);
void yfDown(const Value& w, Mode mode);
bool yfGoTop(const Value& w, Mode mode);
bool yfGoBottom(const Value& w, Mode mode);
int yfSkip(int count, const Value& w, Mode mode);
bool yfBof(const Value& w, Mode mode);
bool yfEof(const Value& w, Mode mode);
bool yfFilter(const Value& w, Mode mode);
void yfRefrAll(const Value& w, Mode mode);
void yfRefrCurrent(const Value& w, Mode mode);
void yfRefrFilt(const Value& w);
bool yfPutLine(const Value& w, int line);
void yfHilite(const Value& w, Mode mode, int line);
void yfDehilite(const Value& w, Mode mode, int line);
// RUNFILEWINDOW (w, menu bar or NIL).
Value runFileWindow(const Value& w, const Value& menuBar);

// ---- What a menu bar asks of the browse attached to it (Y_FILEMENU)
// One interruptible stabilising step, run while the bar waits for a key.
// Returns the key that interrupted the step (0 when none): it has been read
// from the keyboard and is the caller's to handle next, so a key typed while
// the browse paints is neither lost nor taken out of order.
int stepAttachedBrowse(const Value& w);
// Whether the browse shows a filter row (the bar then offers "F1-ajutor filtru").
bool browseHasFilterLine(const Value& w);

// Y_NEXTSTR: the text with its last character replaced by the next code.
std::string nextStr(const std::string& text);

// The table the window browses, nullptr when its area holds none.
rt::dbf::Table* tableOf(const Value& w);

// Counters of the work done, for tests and benchmarks: record positionings
// made by the browse (skips, seeks, gotos), lines painted, full repaints and
// filter tests. Reset with resetBrowseCounters().
struct BrowseCounters {
  long recordMoves = 0;
  long linesPainted = 0;
  long fullRepaints = 0;
  long filterTests = 0;
};
const BrowseCounters& browseCounters();
void resetBrowseCounters();

// Y_SUMCOL, Y_CONTCOL: the sum of the selected column, the contents of the
// current cell, in the active browse (the keys it answers are typed for
// it); elsewhere a beep.
void sumColumn();
void showColumnContents();

// Y_HLOGIC: the choice "D - da" / "N - nu" at row/col, titled `title` (else
// the heading of the browse `column` and "?"); the chosen letter is typed
// into the active browse filter or get. False when abandoned.
bool pickYesNo(const Value& row, const Value& col, const Value& column, const Value& title);

// Y_HLIST: the pick list of `choices` ({label, value[, , shortcut]} each)
// at row/col, titled `title` (else the heading of the browse `column`); the
// chosen value is typed into the active browse filter or get. The chosen
// line, 0 when abandoned.
int pickChoice(const Value& row, const Value& col, const Value& column, const Value& title, const Value& choices);

// Registers every function of lib/entry by name (FSCROLL, FSCROLIB, XHELP, FBROWSE).
void RegisterEntry();
void registerFileWindowFunctions();

}  // namespace entry
