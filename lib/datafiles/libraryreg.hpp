// The registration both programs make of the library: every family of
// functions reachable by name, and the bindings that join the runtime's
// pieces (tables seen by the expression language, keys compiled through it,
// MAXROW()/MAXCOL() following the terminal). Each program calls the two
// halves around its own families.
#pragma once

namespace datafiles {

// The runtime's functions, the table functions, the tools, the window
// manager, the start-up services, memos, general commands, catalogues,
// printing and the entry forms, in that order: where two families offer one
// name the later one wins, so the library's come after the runtime's. Only
// the main program keeps the exchange rates.
void RegisterLibraryFamilies(bool exchangeRates);

// The definitions and the configurable data files, the program's local
// services (the utility's own variants when `utility`), the start-up names
// both programs answer (X_END, X_FIRSTSCREEN, X_INFGEN, X_ESC), and the
// bindings.
void RegisterDataFileFamilies(bool utility);

}  // namespace datafiles
