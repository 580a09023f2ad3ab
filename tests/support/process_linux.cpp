#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include "process.hpp"
#include "temp_dir.hpp"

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

  // The output goes to a file that only the program opens. Through a pipe, a process forked from
  // this one meanwhile and not exec'd (the window system's message box forks its helper that way)
  // would keep the pipe's write end and hold our read open until it ended: in a test that waits
  // here before closing that very box, for ever.
  const bool capture = output == ProgramOutput::capture;
  std::optional<TempDir> scratch;
  if (capture) scratch.emplace();
  const std::filesystem::path captured = capture ? *scratch / "output" : std::filesystem::path();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture)
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);

  ProgramRun run;
  if (spawned == 0) run.status = wait_blocking(pid);
  if (capture) run.output = read_file(captured);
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
