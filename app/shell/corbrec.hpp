// Correlations of a situation (table corb) on the table-module engine: the
// form "CORELATIE" whose terms are checked in the correlation dialect of the
// formula language (or compiled as host expressions), the condition edited
// as one line and stored split at its relation, the browse screen with its
// selective delete.
#pragma once

#include <string>

#include "tables/tablemod.hpp"

namespace app {

// CORB_CSPLIT: splits a condition at the first relation of the list
// "<=", ">=", ">", "<", "#", "=" that it holds (the list order decides, not
// the position). false, all three empty, when it holds none.
bool splitCondition(const std::string& text, std::string* left, std::string* relation, std::string* right);
// The stored condition shown as one line: RTRIM(CST) + CREL + RTRIM(CDR)
// with the relation between blanks, padded to 202.
std::string joinCondition(const std::string& cst, const std::string& crel, const std::string& cdr);
// VALEXPRC: "" for a valid term, else the message.
std::string termError(const std::string& term);
// VALCOND: "" for a valid (or blank) condition, else the message.
std::string conditionError(const std::string& condition);

void correlationHooks(tables::TableHooks* hooks);
void RegisterCorrelations();

}  // namespace app
