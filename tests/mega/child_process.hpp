// Processes for the tests of what a kill or a second process does to a project: a child runs a
// function of this test program (forked, so it needs no program of its own), and a pipe carries
// one-byte signals between it and the parent. The parent must hold no project open when it forks,
// or the child would share its lock.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <stdexcept>

namespace tarvo::testing {

class Child {
 public:
  // The child runs `body` and ends with its answer as the exit status, without unwinding into
  // the test framework.
  explicit Child(const std::function<int()>& body) {
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) ::_exit(body());
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      kill();
      (void)wait();
    }
  }

  void kill() { ::kill(pid_, SIGKILL); }

  // The raw wait status; the child is gone afterwards.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
};

class Pipe {
 public:
  Pipe() {
    if (::pipe(ends_) != 0) throw std::runtime_error("pipe failed");
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    ::close(ends_[0]);
    ::close(ends_[1]);
  }

  void send() const { (void)!::write(ends_[1], "x", 1); }
  // False once no writer is left (the other side has ended).
  bool receive() const {
    char byte;
    return ::read(ends_[0], &byte, 1) == 1;
  }
  // The side that only receives drops its writing end, so that it sees the other side end.
  void stop_sending() {
    ::close(ends_[1]);
    ends_[1] = -1;
  }

 private:
  int ends_[2];
};

}  // namespace tarvo::testing
