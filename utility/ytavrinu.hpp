// The maintenance utility's entry (module YTAVRINU).
#pragma once

namespace utility {

// Runs yTAVRINU on argv[1] (the database directory), argv[2] "/u" installs the
// shipped description pack; returns the process exit code.
int MAIN(int argc, char** argv);

}  // namespace utility
