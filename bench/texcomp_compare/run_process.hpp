// Starting a program with an argument vector (never through a shell) and collecting its output.
#pragma once

#include <string>
#include <vector>

// Runs argv[0] found on PATH or by path, with `extra_env` ("NAME=value") added to this process's
// environment. Returns the exit status (-1 when it could not start); its standard output goes to
// *output when given, else to ours.
int run_process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, std::string* output);
