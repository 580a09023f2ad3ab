#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "process.hpp"

extern char** environ;

namespace tarvo::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 20ms;

std::vector<char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

int decoded_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

int wait_blocking(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return kNotStarted;
  return decoded_status(status);
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& argv, ProgramOutput output,
                       const std::vector<std::string>& environment) {
  std::vector<char*> args = c_strings(argv);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  // Close-on-exec keeps the pipe out of programs that other threads start meanwhile, which would
  // hold it open past this program's end; the program's own copy is its standard output.
  const bool capture = output == ProgramOutput::capture;
  int fds[2] = {-1, -1};
  if (capture && pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture) posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);

  ProgramRun run;
  if (capture) {
    close(fds[1]);
    if (spawned == 0) {
      char buffer[4096];
      for (;;) {
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got > 0)
          run.output.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
          break;
      }
    }
    close(fds[0]);
  }
  if (spawned == 0) run.status = wait_blocking(pid);
  return run;
}

ChildProgram ChildProgram::start(const std::vector<std::string>& argv) {
  std::vector<char*> args = c_strings(argv);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return ChildProgram(pid < 0 ? 0 : pid);
  // Only calls that are safe between fork and exec from here on.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);  // the parent died before the tie was made
  execvp(args[0], args.data());
  _exit(127);
}

ChildProgram::ChildProgram(ChildProgram&& other) noexcept
    : id_(std::exchange(other.id_, 0)), reaped_(std::exchange(other.reaped_, false)) {}

ChildProgram& ChildProgram::operator=(ChildProgram&& other) noexcept {
  if (this != &other) {
    kill();
    id_ = std::exchange(other.id_, 0);
    reaped_ = std::exchange(other.reaped_, false);
  }
  return *this;
}

ChildProgram::~ChildProgram() { kill(); }

std::optional<int> ChildProgram::wait_for(std::chrono::milliseconds limit) {
  if (!started() || reaped_) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(id_, &status, WNOHANG) == id_) {
      reaped_ = true;
      return decoded_status(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
}

void ChildProgram::kill() {
  if (!started() || reaped_) return;
  ::kill(id_, SIGKILL);
  wait_blocking(id_);
  reaped_ = true;
}

}  // namespace tarvo::test
