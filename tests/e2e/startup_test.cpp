// yTAVRIN started for real under tmux, as a user would start it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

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

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines a log of the run keeps, in their order: the start line, the
// error (when `error` is not empty), the end line; nothing of the screen.
void expectLogLines(const std::string& log, const std::string& error) {
  auto start = log.find("yTAVRIN V 3.50.0 inceput : ");
  auto end = log.find("yTAVRIN V 3.50.0 sfirsit : ");
  ASSERT_EQ(start, 0u) << log;
  ASSERT_NE(end, std::string::npos) << log;
  if (error.empty()) {
    EXPECT_EQ(log.find("EROARE"), std::string::npos) << log;
  } else {
    auto at = log.find(error);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_LT(at, end) << log;
  }
  EXPECT_EQ(log.find('\x1B'), std::string::npos) << "screen output in the log:\n" << log;
}

}  // namespace

// `yTAVRIN DIR > out` on a terminal: the screen is drawn on the terminal,
// the log keeps the start line, the final error and the end line.
TEST(StartupE2E, WithOutputRedirectedTheScreenStaysOnTheTerminal) {
  TempDir dir;
  std::string out = dir.file("out");
  std::string empty = dir.file("empty");
  std::filesystem::create_directories(empty);
  {
    TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", empty}, .stdoutPath = out});
    ASSERT_TRUE(s.waitFor("Acces nereusit la FILES.DBF")) << s.screen();
    auto status = s.waitExit();
    ASSERT_TRUE(status.has_value()) << s.screen();
    EXPECT_EQ(*status, 1);
    expectLogLines(readFile(out), "EROARE: Acces nereusit la FILES.DBF");
  }
  std::string db = testsupport::buildDemoDatabase(dir);
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}, .stdoutPath = out});
  ASSERT_TRUE(s.waitFor(" Terminare ")) << s.screen();
  EXPECT_NE(s.screen().find(" Operatii curente "), std::string::npos) << s.screen();
  std::string log = readFile(out);
  EXPECT_EQ(log.find("yTAVRIN V 3.50.0 inceput : "), 0u) << log;
  EXPECT_EQ(log.find("sfirsit"), std::string::npos) << log;
  s.sendKeys({"Escape"});
  ASSERT_TRUE(s.waitFor("Sfirsit program ?")) << s.screen();
  // The question shows before it empties the type-ahead: on a busy machine
  // an Enter typed once the screen is still may yet be dropped, so it is
  // typed again while the question stays (it ends the program, nothing
  // else can take it).
  for (int tries = 0; tries < 3 && s.screen().find("Sfirsit program ?") != std::string::npos; ++tries) {
    ASSERT_TRUE(s.waitStable()) << s.screen();
    s.sendKeys({"Enter"});
    s.waitGone("Sfirsit program ?", std::chrono::seconds(3));
  }
  auto status = s.waitExit();
  ASSERT_TRUE(status.has_value()) << s.screen();
  EXPECT_EQ(*status, 0);
  expectLogLines(readFile(out), "");
}

// A terminal to draw on is not enough: the keys must come from one too.
TEST(StartupE2E, WithInputFromNullItEndsAtOnceEvenOnATerminal) {
  TempDir dir;
  std::string db = testsupport::buildDemoDatabase(dir);
  TmuxSession s({.argv = {YTAV_BIN_DIR "/yTAVRIN", db}, .stdinPath = "/dev/null"});
  auto status = s.waitExit(std::chrono::seconds(5));
  ASSERT_TRUE(status.has_value()) << s.screen();
  EXPECT_EQ(*status, 1);
  EXPECT_NE(s.transcript().find("yTAVRIN are nevoie de un terminal: intrarea sau iesirea nu este un terminal."),
            std::string::npos)
      << s.transcript();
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
