// Row descriptions (module DRDBREC on the table-module engine): the title-row
// and data-row forms with their checks, the stored layout of a column
// definition and of a data cell, the copy of a situation's rows and the
// deletion of all rows of a situation.
#pragma once

#include <string>

#include "app/shell/tablemod.hpp"

namespace app {

// COPY_DRDB(cOld, cNew): every row of situation `from` copied under `to`
// with counter 0. REQUIRES: the caller holds the file lock of drdb.
void copyRows(const std::string& from, const std::string& to);
// Deletes every row of situation `code`. REQUIRES: the file lock of drdb.
void deleteRows(const std::string& code);

void rowHooks(TableHooks* hooks);
void RegisterRows();

}  // namespace app
