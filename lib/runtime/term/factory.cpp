#include "runtime/term/factory.hpp"

#include <unistd.h>

#include "runtime/term/ncurses_backend.hpp"

namespace rt::term {

std::unique_ptr<Backend> createBackend() {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return std::make_unique<NcursesBackend>();
  return std::make_unique<Backend>();
}

Console& startTerminal() {
  installConsole(std::make_unique<Console>(createBackend()));
  return console();
}

bool startInteractiveTerminal(std::string* why) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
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
