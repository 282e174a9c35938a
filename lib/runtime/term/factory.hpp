// The one place that chooses the terminal backend: ncurses when the program
// runs on a terminal, the null backend otherwise (output redirected, batch
// runs). Tests do not come here; they build a Console on a HeadlessBackend.
#pragma once

#include <memory>

#include "runtime/term/backend.hpp"
#include "runtime/term/console.hpp"

namespace rt::term {

std::unique_ptr<Backend> createBackend();

// Creates the console on createBackend() and installs it as console().
// A terminal that cannot start is reported once on stderr and the run goes
// on without a screen.
Console& startTerminal();

// Gives the terminal back (end of the program).
void stopTerminal();

}  // namespace rt::term
