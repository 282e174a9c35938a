// Situations (modules SITBFIL, SITBREC, SITBLIB on the table-module engine):
// the header form above the browse of the situation's rows, the export
// letters check, the deletion of a situation with its rows, and the two
// screens: the definitions and the current operations of a chosen group.
#pragma once

#include <string>

#include "tables/tablemod.hpp"

namespace app {

using rt::xpr::Value;

// SITB_GETS: the header form "SITUATIE" for X_OPER.
Value situationForm(const std::string& sub);
bool situationScreen(const std::string& mode, tables::ScreenSpec* screen);
// VAL_VEXP: the letters of VEXP that name no general command "VEXP_" + letter;
// "" when every letter names one, else the refusal.
std::string exportLettersError(const std::string& letters);

void situationHooks(tables::TableHooks* hooks);
void RegisterSituations();

}  // namespace app
