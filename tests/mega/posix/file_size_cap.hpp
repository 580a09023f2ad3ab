// Makes writes fail part-way for real: the system refuses to grow any file of this process past a
// size, as a full disk would.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace tarvo::testing {

class FileSizeCap {
 public:
  static constexpr bool available = true;

  explicit FileSizeCap(rlim_t bytes) {
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // report EFBIG instead of ending the process
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit cap = previous_;
    cap.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &cap);
  }
  ~FileSizeCap() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit previous_{};
  void (*previous_handler_)(int);
};

}  // namespace tarvo::testing
