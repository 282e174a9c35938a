// The situation structure in memory (module DRDBLIB): the PUBLIC B_SITSTR
// holds one situation's row descriptions as the computation, the data window
// and the listings use them, loaded once by READ_DRDBSTR (host-expression
// cells compiled once, here) and emptied by every write or deletion of a row
// description of that situation. Also the small helpers every situation
// module shares: the two-digit column suffix, the one-line row title and the
// search of the title row that governs a row.
// The copy belongs to this program: rows another station changes are seen
// only after the next load.
#pragma once

#include <string>
#include <string_view>

#include "runtime/xpr/value.hpp"

namespace app {

using rt::xpr::Value;

// ---- The layout of B_SITSTR (1-based, as stored texts and scripts read it)
// B_SITSTR: {situation code, rows}
enum SitStrEl : int { kSitCode = 1, kSitRows, kSitStrSize = 2 };
// A row: {CODR, TIP, columns (15), CODA}
enum SitRowEl : int { kRowCodr = 1, kRowTip, kRowCols, kRowCoda, kSitRowSize = 4 };
// A title row's column: {title, kind, width, decimals, period}
enum TitleCellEl : int { kTitleText = 1, kTitleKind, kTitleWidth, kTitleDecimals, kTitlePeriod, kTitleCellSize = 5 };
// A data row's cell: {formula (NIL, block or text), TR, PRIM, source of a host expression}
enum DataCellEl : int { kCellFormula = 1, kCellTr, kCellPrim, kCellSource, kDataCellSize = 4 };
inline constexpr int kSitColumns = 15;

// Loads B_SITSTR for situation sit from drdb (which must be open). A host
// expression that does not compile fails through the run-time error handler.
void READ_DRDBSTR(const std::string& sit);
// The 15 columns of the current drdb record as B_SITSTR holds them.
Value COL_STR();
// Positions drdb on the title row that governs row codr of situation cods;
// false (drdb back where it was) when there is none.
bool SR_TDRDB(const std::string& cods, const std::string& codr);
// "01".."15".
std::string DRDB_FLDNAME(int n);
// The four title lines of the current drdb record as one line.
std::string DRDB_TITLU();

// Whether B_SITSTR holds situation sit (loaded and not emptied).
bool sitStrHolds(const std::string& sit);
// Loads B_SITSTR for sit unless it already holds it.
void ensureSitStr(const std::string& sit);
// Empties B_SITSTR when it holds sit (every write of a row description calls it).
void dropSitStr(const std::string& sit);

void RegisterDrdbLib();

}  // namespace app
