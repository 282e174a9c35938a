#include "support/run_tool.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "support/tempdir.hpp"

namespace testsupport {

std::string RunTool(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                    bool withErrors) {
  TempDir dir;
  std::string in = dir.write("in.txt", input);
  std::string out = dir.file("out.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (withErrors) posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string path = std::string(YTAV_BIN_DIR) + "/" + program;
  std::vector<std::string> words = {path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), nullptr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return "spawn failed";
  int status = 0;
  waitpid(pid, &status, 0);
  return dir.read("out.txt");
}

}  // namespace testsupport
