// The screens of the exchange rates (table csch): the browse "Cursuri de
// schimb" with its menu bar, the operation and revaluation rate forms with
// the warning on a rate far from the previous one, the add loop, the
// selective delete, the bank pages and the dialogs of the national bank
// imports. The rates themselves, their lookups and the imports are the
// library's (catalogues/cschrates.hpp, catalogues/bnrcurs.hpp).
#pragma once

#include <string>

#include "tables/tablemod.hpp"

namespace catalogues {

using rt::xpr::Value;

void exchangeRateHooks(tables::TableHooks* h);
bool exchangeRateScreen(const std::string& mode, tables::ScreenSpec* screen);

// The rate check of the forms on the value typed: "" when it passes.
// The first time a rate 10 % or more away from the previous day's rate is
// left it is refused with the warning; leaving it again with the same value
// accepts it.
std::string rateWarning(double rate, double previous);

// OP_CSCH(operation, kind): the screen of the exchange rates, or one of its
// operations on the current rate.
void exchangeRatesOp(const Value& operation, const Value& kind = {});

// Registers OP_CSCH (over the engine's), CSCH_ADD, CSCH_EDITREV, CSCH_BNROPE,
// CSCH_BNRREV, VALID_STRMONEZI, HLP_CSCHPER, CSCH_GETBANCI and RUND.
void RegisterExchangeRateScreens();

}  // namespace catalogues
