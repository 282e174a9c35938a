#include "support/tmux_runner.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

std::string runCommand(const std::vector<std::string>& argv, int* status) {
  if (status) *status = -1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[4096];
    for (;;) {
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    if (status && WIFEXITED(ws)) *status = WEXITSTATUS(ws);
  }
  close(fds[0]);
  return out;
}

namespace {
std::atomic<int> g_sessionCounter{0};
}

TmuxSession::TmuxSession(const Options& options) {
  socket_ = "ytav-e2e-" + std::to_string(getpid()) + "-" + std::to_string(g_sessionCounter++);
  // remain-on-exit comes from a config file read before the session exists,
  // so a program that ends at once still leaves its pane and exit status.
  config_ = "/tmp/" + socket_ + ".conf";
  if (FILE* f = std::fopen(config_.c_str(), "w")) {
    std::fputs("set-option -g remain-on-exit on\nset-option -g status off\n", f);
    std::fclose(f);
  }
  std::vector<std::string> start = {"-f", config_, "new-session", "-d", "-s", "t", "-x",
                                    std::to_string(options.columns), "-y", std::to_string(options.rows)};
  if (!options.cwd.empty()) {
    start.push_back("-c");
    start.push_back(options.cwd);
  }
  // env(1) as the first word keeps tmux from handing the command to a shell.
  // tmux 3.3 may drop what a program writes while it is still setting up the
  // pane: the program starts a moment later, through a small exec wrapper.
  start.push_back(YTAV_BIN_DIR "/tests/delayed_exec");
  start.push_back(std::to_string(options.startDelayMs));
  for (const auto& [flag, path] : {std::pair{"--stdin", &options.stdinPath}, std::pair{"--stdout", &options.stdoutPath}}) {
    if (path->empty()) continue;
    start.push_back(flag);
    start.push_back(*path);
  }
  start.push_back("env");
  start.push_back("TERM=xterm-256color");
  for (const auto& [k, v] : options.env) start.push_back(k + "=" + v);
  for (const auto& a : options.argv) start.push_back(a);
  int st = 0;
  tmux(start, &st);
  if (st != 0) throw std::runtime_error("tmux could not start the program");
}

TmuxSession::~TmuxSession() {
  tmux({"kill-server"});
  std::remove(config_.c_str());
}

std::string TmuxSession::tmux(const std::vector<std::string>& args, int* status) {
  std::vector<std::string> argv = {"tmux", "-L", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand(argv, status);
}

void TmuxSession::sendKeys(const std::vector<std::string>& keys) {
  for (const auto& k : keys) {
    tmux({"send-keys", "-t", "t", k});
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

void TmuxSession::resize(int columns, int rows) {
  tmux({"resize-window", "-t", "t", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void TmuxSession::sendText(const std::string& text) { tmux({"send-keys", "-t", "t", "-l", text}); }

std::string TmuxSession::format(const std::string& tmuxFormat) {
  std::string out = tmux({"display-message", "-p", "-t", "t", tmuxFormat});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string TmuxSession::screen() { return tmux({"capture-pane", "-p", "-t", "t"}); }

std::string TmuxSession::transcript() { return tmux({"capture-pane", "-p", "-S", "-", "-t", "t"}); }

bool TmuxSession::waitFor(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (screen().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool TmuxSession::waitGone(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (screen().find(text) == std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

namespace {

// True when the process is blocked (waiting for a key or a timer), not
// running or ready to run: /proc/<pid>/stat's state after the command name.
bool processSleeps(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  size_t paren = text.rfind(')');
  if (paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] != 'S') return false;
  // A program that plays a tone sleeps on a timer with its window already
  // painted, and empties the keys typed ahead when the tone ends: that sleep
  // is not a wait for a key. (Where the kernel does not say where a process
  // sleeps, any sleep counts.)
  std::ifstream w("/proc/" + pid + "/wchan");
  std::string wchan;
  std::getline(w, wchan);
  return wchan.find("nanosleep") == std::string::npos;
}

}  // namespace

bool TmuxSession::waitStable(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::string pid = format("#{pane_pid}");
  std::string last = screen();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string now = screen();
    // On a busy machine a program may be descheduled between painting and
    // reading: the screen is taken as still only while it sleeps.
    if (now == last && (processSleeps(pid) || format("#{pane_dead}") == "1")) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    last = std::move(now);
  }
}

namespace {

// The exit code of a process that has ended but is not yet reaped (a zombie):
// the last field of /proc/<pid>/stat holds its wait status.
std::optional<int> zombieExitCode(const std::string& pid) {
  std::FILE* f = std::fopen(("/proc/" + pid + "/stat").c_str(), "r");
  if (!f) return std::nullopt;
  char buf[2048];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  std::string stat(buf);
  auto close = stat.rfind(')');  // the command name may hold blanks
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z') return std::nullopt;
  while (!stat.empty() && std::isspace(static_cast<unsigned char>(stat.back()))) stat.pop_back();
  auto last = stat.rfind(' ');
  if (last == std::string::npos) return std::nullopt;
  int ws = std::atoi(stat.c_str() + last + 1);
  if (!WIFEXITED(ws)) return -1;
  return WEXITSTATUS(ws);
}

}  // namespace

// Under load tmux may mark the pane dead before it has drained what the
// program wrote last: wait until the transcript stops changing (bounded).
void TmuxSession::settleOutput() {
  std::string last = transcript();
  int stableRounds = 0;
  for (int round = 0; round < 40 && stableRounds < 6; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string now = transcript();
    stableRounds = now == last ? stableRounds + 1 : 0;
    last = std::move(now);
  }
}

std::optional<int> TmuxSession::waitExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::string s = tmux({"display-message", "-p", "-t", "t", "#{pane_dead} #{pane_pid} #{pane_dead_status}"});
    std::istringstream in(s);
    std::string dead, pid, status;
    in >> dead >> pid >> status;
    if (dead == "1") {
      std::optional<int> code;
      if (!status.empty()) code = std::stoi(status);
      // tmux 3.3 now and then misses the program's end and never reaps it:
      // the pane is dead without a status while the program is a zombie.
      else code = zombieExitCode(pid);
      if (code) {
        settleOutput();
        return code;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace testsupport
