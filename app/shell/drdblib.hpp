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

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// ---- The structure as the C++ modules share it
// B_SITSTR is built from it whole when it is loaded; C++ reads only this.
// A title row's column: the definition of that value column for the data
// rows the title row governs.
struct TitleColumn {
  std::string title;   // at most 160 characters, no trailing blanks; "" for an unused column
  std::string kind;    // "C", "N", "T", "D", or " "
  int width = 0;
  int decimals = 0;
  std::string period;  // the column's period label
};
// A data row's cell.
struct DataCell {
  Value formula;       // NIL (no formula), a compiled host expression or the formula text
  std::string tr;      // the description's result flag: "M" keeps a value entered by hand
  std::string prim;    // "0" extraction, "1" derived
  std::string source;  // the source text of a host expression
};
struct SitRow {
  std::string codr;
  std::string tip;  // " " a title row, "D" a data row
  std::string coda;
  std::vector<TitleColumn> titles;  // kSitColumns on a title row, none else
  std::vector<DataCell> cells;      // kSitColumns on a data row, none else
  bool isTitle() const { return tip.empty() || tip == " "; }
  bool isData() const { return tip == "D"; }
  // Column n (1-based); an empty one when the row has none there.
  const TitleColumn& title(int n) const;
  const DataCell& cell(int n) const;
};
struct SitStructure {
  std::string code;
  std::vector<SitRow> rows;
  // Row index (1-based); an empty row when there is none there.
  const SitRow& row(int index) const;
};

// The loaded structure, while B_SITSTR still holds the array READ_DRDBSTR
// made of it; an empty one (no code, no rows) when nothing is loaded or the
// variable was emptied or replaced since. Shared, so a reload while a caller
// walks it (a host expression may load another situation) leaves the
// caller's copy whole.
std::shared_ptr<const SitStructure> loadedSitStr();
// The arrays scripts see: B_SITSTR, a row's 15 columns, a title column.
Value sitStrValue(const SitStructure& sit);
Value rowColumnsValue(const SitRow& row);
Value titleColumnValue(const TitleColumn& column);
// A title column a script passes in ({title, kind, width, decimals, period}).
TitleColumn titleColumnFrom(const Value& cell);

// Loads B_SITSTR for situation sit from drdb (which must be open). A host
// expression that does not compile fails through the run-time error handler.
void READ_DRDBSTR(const std::string& sit);
// The 15 columns of the current drdb record as B_SITSTR holds them.
Value COL_STR();
// The current drdb record as a row of the structure.
SitRow readDrdbRow();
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

void RegisterDrdbLib();

}  // namespace app
