// The import/export screen of situation descriptions (module YTUEXP): the
// choice of a description pack, then two panes, the pack's situations on the
// left and the database's on the right, from which one situation at a time
// is copied to the other side (ytupack.hpp); the pack's situations can also
// be viewed and deleted and the pack reorganised. Every table the screen
// touches is open exclusively while it runs.
#pragma once

#include <string>

namespace utility {

// OP_IMPEXP(cDbDir): asks the special password ("IEDESCR"), the pack, and
// runs the screen. Always true.
bool openImportExport(const std::string& dbDir);

// Registers OP_IMPEXP, YTU_GETPACK, GETPACK, PACKHELP, CREATEPACK,
// X_PATHVALID, X_NAMEVALID, ISCOMPGRUP, X_FLDNAME, X_APPEND, TST_FLD.
void RegisterImportExport();

}  // namespace utility
