// Module state and its reset. A module that keeps state between calls (a
// cache, the open print job, the window stack, the variables) offers a reset
// that puts the state back as a fresh program finds it, and registers it here
// under the module's name (its file, as "ui/ykeys"). resetModuleState() runs
// every registered reset: how a test program starts each test from the same
// state whatever the tests before it did in the process. Single-threaded.
//
// A module registers from a static initialiser in the file that holds its
// state. The linker drops an object nothing references, and its initialiser
// with it; but then the state is not in the program either, so nothing is
// left unreset. The reset itself may live in another file of the module: the
// registration's reference links it in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rt::xpr {

// The layers of the sources from the ground up, as the README's layout
// section orders them; a module registers under its folder's layer.
enum class StateLayer {
  kRuntime,
  kUi,
  kEntry,
  kStartup,
  kTools,
  kEditors,
  kPrint,
  kCommands,
  kTables,
  kCatalogues,
  kDefinitions,
  kDatafiles,
  kApp,
};

using StateReset = void (*)();

struct ModuleStateReset {
  StateLayer layer = StateLayer::kRuntime;
  std::string module;  // "folder/file", as "runtime/xpr/memvar"
  StateReset reset = nullptr;
};

// Registers `reset` for `module`; returns true, so a static initialiser can
// hold the call. The same module registering the same reset again changes
// nothing; another reset under a module's name is refused
// (std::logic_error): two files must not claim one name by accident.
bool registerStateReset(StateLayer layer, std::string_view module, StateReset reset);

// Runs every registered reset once, in the order of stateResets(): the top
// layer first and the runtime last. A reset may call down into the layers
// below it (the print job's reset closes the printer and gives the terminal
// its screen back; the window manager's forgets the keys and messages), so a
// lower layer is reset after everything above it and ends clean, never left
// with what a higher reset did to it. Within one layer, by module name.
void resetModuleState();

// The registered resets in the order resetModuleState() runs them.
std::vector<ModuleStateReset> stateResets();

}  // namespace rt::xpr
