// Row descriptions (module DRDBREC on the table-module engine): the title-row
// and data-row forms with their checks, the stored layout of a column
// definition and of a data cell, the copy of a situation's rows and the
// deletion of all rows of a situation.
#pragma once

#include <string>

#include "tables/tablemod.hpp"

namespace app {

using rt::xpr::Value;

// COPY_DRDB(cOld, cNew): every row of situation `from` copied under `to`
// with counter 0. REQUIRES: the caller holds the file lock of drdb.
void copyRows(const std::string& from, const std::string& to);
// Deletes every row of situation `code`. REQUIRES: the file lock of drdb.
void deleteRows(const std::string& code);

// The derivation flag of a data cell: '0' an extraction cell, '1' a cell
// calculated from other cells. *error gets the refusal of a cell that does
// not check ("" when it does).
char cellFlag(const std::string& cellText, std::string* error);
// Whether result type `type` may stand on a cell of flag `flag`.
bool resultTypeAllowed(char type, char flag);
// The stored column definition of a title row (200 characters).
std::string titleCell(const std::string& title, char kind, int width, int decimals, const std::string& period);
// DRDB_GETS: "RIND TITLU" / "RIND DATE" for X_OPER.
Value rowForm(const std::string& sub);
// X_READ(form)
bool readRowForm(const Value& form);

void rowHooks(tables::TableHooks* hooks);
void RegisterRows();

}  // namespace app
