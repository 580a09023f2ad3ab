// Runs a program from an argument vector (never through a shell, so no byte of an argument is
// interpreted) and collects what it writes to its standard output.
#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <vector>

namespace tarvo::dialogs {

struct ChildResult {
  int exit_status = -1;  // the status it exited with; -1 when a signal ended it
  std::string output;    // everything it wrote to its standard output
};

// argv[0] is looked up on PATH. Fails only when the program cannot be started.
std::expected<ChildResult, std::error_code> run_child(const std::vector<std::string>& argv);

}  // namespace tarvo::dialogs
