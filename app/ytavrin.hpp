// The main application's entry (module YTAVRIN): declares the run's variables,
// starts the library, runs the main menu and ends through the library's end.
#pragma once

namespace app {

// Runs yTAVRIN on argv[1] (the database directory) with the optional mode
// text argv[2]; returns the process exit code.
int MAIN(int argc, char** argv);

}  // namespace app
