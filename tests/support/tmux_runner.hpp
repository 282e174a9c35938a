// Runs a program in a detached tmux session of a fixed size (80x25 unless told
// otherwise) on a private tmux server, so end-to-end tests can type keys and
// read the screen as a user would. Every wait is bounded.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class TmuxSession {
 public:
  struct Options {
    std::vector<std::string> argv;                            // program and arguments
    std::string cwd;                                          // empty: the current directory
    std::vector<std::pair<std::string, std::string>> env;     // extra environment
    int columns = 80;
    int rows = 25;
    int startDelayMs = 150;                                   // see delayed_exec
    std::string stdinPath;                                    // non-empty: standard input from this file
    std::string stdoutPath;                                   // non-empty: standard output to this file
  };

  explicit TmuxSession(const Options& options);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys by tmux name ("F1", "S-F1", "C-w", "M-t", "Escape", "Enter", "BTab").
  void sendKeys(const std::vector<std::string>& keys);
  // Literal text, typed as it stands (UTF-8).
  void sendText(const std::string& text);
  // Resizes the window, as a user dragging the terminal's edge.
  void resize(int columns, int rows);

  // A tmux format expanded for the pane ("#{mouse_button_flag}"), newline cut.
  std::string format(const std::string& tmuxFormat);
  // The visible pane as lines joined with '\n' (UTF-8, trailing blanks cut).
  std::string screen();
  // Everything the pane received, scrolled-off history first: the place to
  // read a program's standard output (tmux may scroll a fast program's first
  // line into history while it sizes the pane).
  std::string transcript();
  // True once the pane shows `text`; false when `timeout` passes first.
  bool waitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // True once the pane no longer shows `text`; false when `timeout` passes first.
  bool waitGone(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // True once two captures of the pane 100 ms apart are equal and the
  // program sleeps: it has drawn what it had to and waits (for a key, as a
  // window that clears the type-ahead when it opens); false when `timeout`
  // passes first.
  bool waitStable(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The program's exit status once it has ended; nullopt when `timeout` passes first.
  std::optional<int> waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  std::string tmux(const std::vector<std::string>& args, int* status = nullptr);
  void settleOutput();
  std::string socket_;
  std::string config_;
};

// Runs argv without a shell, returns what it wrote on stdout and stderr together;
// *status gets the exit code (-1 when it could not start or was killed).
std::string runCommand(const std::vector<std::string>& argv, int* status = nullptr);

}  // namespace testsupport
