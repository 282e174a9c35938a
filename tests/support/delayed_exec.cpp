// delayed_exec MS [--stdin FILE] [--stdout FILE] PROGRAM [ARGS...]: waits MS
// milliseconds, then becomes PROGRAM, its standard input or output
// redirected to FILE when asked (as a shell's < and > would). The tmux
// runner starts programs through it because tmux 3.3 may drop what a
// program writes in its first moments, while it sets up the pane.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: delayed_exec MS [--stdin FILE] [--stdout FILE] PROGRAM [ARGS...]\n");
    return 2;
  }
  int next = 2;
  while (next + 2 < argc && (std::strcmp(argv[next], "--stdin") == 0 || std::strcmp(argv[next], "--stdout") == 0)) {
    bool in = std::strcmp(argv[next], "--stdin") == 0;
    int fd = in ? open(argv[next + 1], O_RDONLY) : open(argv[next + 1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, in ? 0 : 1) < 0) {
      std::perror(argv[next + 1]);
      return 127;
    }
    close(fd);
    next += 2;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[1])));
  execvp(argv[next], argv + next);
  std::perror(argv[next]);
  return 127;
}
