// Extraction and calculation of situations (module EXTRAG): fills the data
// rows of a situation in RINDAT.DBF from its loaded structure (B_SITSTR).
// Pass 1 evaluates the extraction cells (account functions over the
// accounting database of each column's period); further passes evaluate the
// derived cells until no cell's trimmed text changes or the pass limit is
// reached. Columns are the outer loop and rows the inner one, so a derived
// cell reads cells of earlier columns and rows of the same pass and any cell
// of the previous pass. Also emptying a situation, recalculating only its
// derived cells, the formatting of values into cell texts, and the error
// list of the operation (corerr.hpp).
// rndb is file-locked for the whole operation; the accounting databases are
// read-only. Esc is polled once per row of every column of every pass.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/shell/drdblib.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/value.hpp"

namespace app {

using rt::xpr::Value;

// ---- Formatting of cell values
// The picture of a title column.
std::string B_BPICTURE(const TitleColumn& column);
// The default picture of a value type letter.
std::string B_IPICTURE(char typeLetter);
// The implicit value of a title column's kind.
Value B_IMPLVAL(const TitleColumn& column);
// A value as cell text under `picture` (nullptr: by its type). Numbers are
// scaled by the current situation's unit factor when applyFactor; with a
// unit factor, *mark (when given) gets "+1", "-1" or " 0" as the text rounds
// up, down or not at all.
std::string B_TRANSFORM(const Value& value, const std::string* picture, bool applyFactor, std::string* mark);
// A stored cell text as a value of a title column's kind.
Value B_1TRANSFORM(const std::string& text, const TitleColumn& column);
// A value converted to a title column's kind.
Value B_TRANSFVAL(const Value& value, const TitleColumn& column);
// Forgets the cached unit factor (tests that rewrite a situation's factor).
void resetUnitFactor();

// ---- Taking the record of a row in pass 1
// The situation's record of row codr when it has one: found by its key or,
// when the index misses it (a write interrupted between a record and its
// key), in natural order; never a second record for one code. Else the
// situation's next deleted record in key order that no row of the
// situation owns (recalled), else a new one; the record is cleared. rndb
// must be file-locked. False when an append failed.
struct AddSkipState {
  std::set<std::string> rowCodes;  // the situation's row codes (padded)
  std::set<std::uint32_t> taken;   // records given to a row in this run
  std::map<std::string, std::uint32_t> rowRec;  // code -> its record
  // The situation's records read in natural order on the first miss of the
  // index: code -> record numbers, deleted ones too.
  bool looked = false;
  std::map<std::string, std::vector<std::uint32_t>> natural;
  // Its deleted records no row owns, in key order, to be reused.
  bool listed = false;
  std::vector<std::uint32_t> spare;
  std::size_t nextSpare = 0;
  bool keyless = false;  // a record was found that the index did not lead to
};
bool X_FADDSKIP(rt::dbf::Table& rndb, AddSkipState& state, const std::string& sit, const std::string& codr);

// ---- Operations
// Computes the situation of the current sitb record (rndb locked, its old
// rows deleted, B_SITSTR loaded). True only when the passes ran to their
// end; *interrupted tells an Esc.
bool EXTRAGERE(bool* interrupted);
// From the data window: the current situation.
bool RNDB_EXTRAGERE();
// From the situations browse: every situation of its filter, in its order.
bool SEL_EXTRAGERE();
bool RNDB_GOLIRE();
// "C": every derived cell; "R": keeps the cells whose description type is "M".
bool RNDB_RECALCUL(const std::string& mode);

// The pass limit [section] NR_PASI_CALCUL (10 unless a number >= 0);
// nullopt when the parameters cannot be read.
std::optional<int> passLimit(const char* section);

void RegisterExtraction();

}  // namespace app
