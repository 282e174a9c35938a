// Installing the shipped description pack (module YTUINST): yTAVRINU
// started with "/u" puts the pack TAV of TMP/TMPB (under the current
// directory) into the database without a dialogue, all of it or nothing.
// Everything is checked before the first write: a pack that does not fit
// together (packIncoherence), a group that cannot take the pack group's
// period labels or a situation that the database already has ends the run
// at level 1 with nothing installed. The database tables' files are copied
// before the first write; a write that fails puts them back and ends the
// run at level 3 with the fault.
#pragma once

#include <string>

namespace utility {

// The directory of the shipped pack, relative to the current directory.
inline constexpr const char* kShippedPackDir = "TMP/TMPB/";
inline constexpr const char* kShippedPackName = "TAV";

// X_INSTSIT(cDbDir): .T. when installed. Ends the run through Y_END with
// level 1 on a conflict, an unusable pack or a table that cannot be opened
// exclusively, with level 3 on a failed write (the database put back), and
// with level 0 and a message when there is no pack.
// REQUIRES: the library has started on the database (Y_BEGIN).
bool installShippedPack();

// Registers X_INSTSIT.
void RegisterInstall();

}  // namespace utility
