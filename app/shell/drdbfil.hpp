// Row description browses (module DRDBFIL): the rows browse under a
// situation's header form with its keys and F10 menu, the screen of all rows,
// the pick list of rows and the listing.
#pragma once

#include "tables/tablemod.hpp"

namespace app {

// DRDB_WFILE(): the rows browse of situation SITB_COD (also put in X_WFILE).
Value rowsBrowse();
// DRDBX_F10()
bool rowsMenu();
bool rowScreen(const std::string& mode, ScreenSpec* screen);
// The pick list HLP_DRDB: situation prefix, columns, start and the typed row code.
void rowPickHooks(TableHooks* hooks);

void RegisterRowBrowses();

}  // namespace app
