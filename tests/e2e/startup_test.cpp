// yTAVRIN started for real under tmux, as a user would start it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "support/demodb.hpp"
#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"

using testsupport::TempDir;
using testsupport::TmuxSession;

TEST(StartupE2E, EmptyDirectoryEndsWithCatalogueErrorAndExitCode1) {
  TempDir dir;
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", dir.path().string()}});
  auto status = s.waitExit();
  ASSERT_TRUE(status.has_value()) << s.screen();
  EXPECT_EQ(*status, 1);
  std::string screen = s.transcript();
  auto start = screen.find("yTAVRIN V 3.50.0 inceput : ");
  auto error = screen.find("EROARE: Acces nereusit la FILES.DBF");
  auto end = screen.find("yTAVRIN V 3.50.0 sfirsit : ");
  ASSERT_NE(start, std::string::npos) << screen;
  ASSERT_NE(error, std::string::npos) << screen;
  ASSERT_NE(end, std::string::npos) << screen;
  EXPECT_LT(start, error);
  EXPECT_LT(error, end);
}

namespace {

// Runs yTAVRIN with standard input from /dev/null and output to a pipe:
// returns its exit code (-1 when it was still running after 20 seconds,
// then killed) and what it wrote.
int runWithoutTerminal(const std::string& db, std::string* output) {
  int fds[2];
  if (pipe(fds) != 0) return -2;
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    execl(YTAV_BIN_DIR "/yTAVRIN", "yTAVRIN", db.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) usleep(100000);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// A run nobody can see must not go on: it says why and ends with an error code.
TEST(StartupE2E, WithoutAUsableTerminalItSaysSoAndEnds) {
  TempDir dir;
  std::string db = testsupport::buildDemoDatabase(dir);

  std::string out;
  EXPECT_EQ(runWithoutTerminal(db, &out), 1) << out;
  EXPECT_NE(out.find("yTAVRIN are nevoie de un terminal: intrarea sau iesirea nu este un terminal."), std::string::npos)
      << out;

  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}, .env = {{"TERM", "nosuchterminal"}}});
  auto status = s.waitExit();
  ASSERT_TRUE(status.has_value()) << s.screen();
  EXPECT_EQ(*status, 1);
  EXPECT_NE(s.transcript().find("TERM=nosuchterminal nu este cunoscut"), std::string::npos) << s.transcript();
}
