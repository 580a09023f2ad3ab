/*
 * Starts a program with posix_spawnp, giving it this process's environment plus the extra entries.
 * When output is requested, a pipe carries the child's standard output into the string. It then
 * waits for the child and turns its wait status into the exit code.
 */
#include "run_process.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int run_process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, std::string* output) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  for (const std::string& e : extra_env) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    if (pipe(pipe_fds) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    // The child closes both pipe ends once the dup2 is done, so its standard output is the only
    // write end it keeps.
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  }
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    // The parent's write end is closed before reading; otherwise read would never return 0 and the
    // loop would not end.
    close(pipe_fds[1]);
    if (spawned == 0) {
      char buffer[4096];
      for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        output->append(buffer, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
  }
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  // A child ended by a signal gives -1, the same value as a failed start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
