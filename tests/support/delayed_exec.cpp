// delayed_exec MS PROGRAM [ARGS...]: waits MS milliseconds, then becomes
// PROGRAM. The tmux runner starts programs through it because tmux 3.3 may
// drop what a program writes in its first moments, while it sets up the pane.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: delayed_exec MS PROGRAM [ARGS...]\n");
    return 2;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[1])));
  execvp(argv[2], argv + 2);
  std::perror(argv[2]);
  return 127;
}
