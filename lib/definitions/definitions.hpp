// The definitions of configurable data files: every name they offer to
// scripts, formulas and the data-file engine.
#pragma once

namespace definitions {

// Registers the data-file registry (X_SETFIS, SAL_FINDEX), the field
// expression services, the record modules of tfl, cmps and cmpf, the field
// list and the table rebuild.
void RegisterDefinitions();

}  // namespace definitions
