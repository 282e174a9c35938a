#include "runtime/term/factory.hpp"

#include <unistd.h>

#include "runtime/term/ncurses_backend.hpp"

namespace rt::term {

std::unique_ptr<Backend> createBackend() {
  // The keys decide: with standard input on a terminal the screen is drawn
  // on that terminal even when standard output goes to a file.
  if (isatty(STDIN_FILENO)) return std::make_unique<NcursesBackend>();
  return std::make_unique<Backend>();
}

Console& startTerminal() {
  installConsole(std::make_unique<Console>(createBackend()));
  return console();
}

bool startInteractiveTerminal(std::string* why) {
  if (!isatty(STDIN_FILENO)) {
    if (why) *why = "intrarea sau iesirea nu este un terminal";
    return false;
  }
  startTerminal();
  if (console().startError().empty()) return true;
  if (why) *why = console().startError();
  stopTerminal();
  return false;
}

void stopTerminal() { installConsole(nullptr); }

}  // namespace rt::term
