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

void stopTerminal() { installConsole(nullptr); }

}  // namespace rt::term
