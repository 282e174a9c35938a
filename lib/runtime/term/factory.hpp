// The one place that chooses the terminal backend: ncurses when the program
// reads its keys from a terminal (the screen then goes to the controlling
// terminal, so standard output may be a log), the null backend otherwise
// (input redirected, batch runs). Tests do not come here; they build a Console on a HeadlessBackend.
#pragma once

#include <memory>
#include <string>

#include "runtime/term/backend.hpp"
#include "runtime/term/console.hpp"

namespace rt::term {

std::unique_ptr<Backend> createBackend();

// Creates the console on createBackend() and installs it as console().
// A terminal that cannot start is reported once on stderr and the run goes
// on without a screen.
Console& startTerminal();

// Starts the terminal of an interactive program. False, with the reason in
// *why and nothing installed, when there is no terminal to draw on and read
// keys from: input redirected, no terminal to draw on, or a terminal type
// the system does not know. Such a program must say so and end rather than run unseen.
bool startInteractiveTerminal(std::string* why);

// Gives the terminal back (end of the program).
void stopTerminal();

}  // namespace rt::term
