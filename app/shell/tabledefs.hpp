// The situation tables and the library's catalogues that follow the
// table-module pattern, each described once (tabledefs.cpp).
#pragma once

#include <string>
#include <vector>

#include "tables/tablemod.hpp"

namespace app {

// The tables; findTableDef (tables/tablemod.hpp) finds them by alias.
const std::vector<tables::TableDef>& tableDefs();

// Registers the per-table names (OP_GRSD, GRSD_VIEW, VF_SITB, ...) of every
// table in tableDefs(). Called from RegisterAll.
void RegisterTableModules();

}  // namespace app
