// Other programs as tests and benchmarks start them: always from an argument vector, never through
// a shell, so no byte of an argument is interpreted. A program name without a folder is looked up
// on PATH as it stands when the call is made.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::test {

// How a program ended: its exit status, 128 + the signal's number when a signal ended it, or -1
// when it could not be started.
inline constexpr int kNotStarted = -1;

struct ProgramRun {
  int status = kNotStarted;
  std::string output;  // its standard output, when captured
};

enum class ProgramOutput {
  capture,  // into ProgramRun::output
  inherit,  // the program writes to our standard output
};

// Runs the program to its end. `environment` entries ("NAME=value") are added to this process's.
ProgramRun run_program(const std::vector<std::string>& argv, ProgramOutput output = ProgramOutput::capture,
                       const std::vector<std::string>& environment = {});

// A program left running beside the test, tied to it: it is killed when the test's process ends,
// however that ends, so that it never outlives the test holding the test's output open.
class ChildProgram {
 public:
  ChildProgram() = default;  // no program
  // Check started() before use.
  static ChildProgram start(const std::vector<std::string>& argv);
  ChildProgram(ChildProgram&& other) noexcept;
  ChildProgram& operator=(ChildProgram&& other) noexcept;
  // Kills and reaps a program still running.
  ~ChildProgram();

  bool started() const { return id_ > 0; }
  int id() const { return id_; }  // the operating system's process id
  // Its status once it has ended within `limit`; nothing while it still runs.
  std::optional<int> wait_for(std::chrono::milliseconds limit);
  void kill();

 private:
  explicit ChildProgram(int id) : id_(id) {}
  int id_ = 0;
  bool reaped_ = false;
};

}  // namespace tarvo::test
