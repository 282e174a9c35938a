// Row description browses (module DRDBFIL): the rows browse under a
// situation's header form with its keys and F10 menu, the screen of all rows,
// the pick list of rows and the listing.
#pragma once

#include "tables/tablemod.hpp"

namespace app {

using rt::xpr::Value;

// DRDB_WFILE(): the rows browse of situation SITB_COD (also put in X_WFILE).
Value rowsBrowse();
// DRDBX_F10()
bool rowsMenu();
bool rowScreen(const std::string& mode, tables::ScreenSpec* screen);
// The pick list HLP_DRDB: situation prefix, columns, start and the typed row code.
void rowPickHooks(tables::TableHooks* hooks);

// The listing "Listare selectiva": its columns, a group per situation and
// the table of situations it reads.
void rowListingHooks(tables::TableDef* def);
// GET_COLUMN: the columns of the current row, one 76-character line each
// (a cell or a column title that wraps takes more); *types gets the result
// types of a data row's cells, each on the line of its cell.
std::string rowColumns(rt::dbf::Table& t, std::string* types);
// WRAPSTR: the text cut into pieces of 70, each padded to 71, the pieces
// after the first behind 5 blanks; *pieces gets their number (at least 1).
std::string wrapPieces(const std::string& text, int* pieces);

void RegisterRowBrowses();

}  // namespace app
