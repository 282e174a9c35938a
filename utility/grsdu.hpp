// The utility's groups and situations on the table-module engine (modules
// GRSDUFIL, GRSDUREC, GRSDULIB and the situation lookup SITBLIB): the
// groups pick list that F1 offers in the database pane of the import/export
// screen, with the group form and checks of the main program (a label a
// title row is bound to stays, a group with situations is not deleted), and
// the lookup and pick list of the situations, and the term dictionary.
#pragma once

#include "tables/tablemod.hpp"

namespace utility {

// The utility's tables by alias (grsd, sitb, dict); nullptr for any other.
const tables::TableDef* utilityTableDef(const std::string& alias);

// HLP_GRSD1(nTop, nLeft, nBottom, lEnter): opens grsd for the pick list of
// the groups and closes it again.
void groupPickList(const rt::xpr::Value& top, const rt::xpr::Value& left, const rt::xpr::Value& bottom,
                   const rt::xpr::Value& enter);

// Installs the table finder and registers OP_GRSD, GRSD_..., VF_GRSD,
// HLP_GRSD, VF_SITB, HLP_SITB, VALCP, REFERIT, PER_COL, ALEGERE, HLP_GRSD1,
// and the dictionary's names (OP_DICT, VF_DICT, HLP_DICTR ...).
void RegisterUtilityTables();

}  // namespace utility
