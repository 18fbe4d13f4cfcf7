// Starting programs with an argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

// Runs argv[0] (looked up on PATH unless it holds a '/') with the arguments
// as they stand and waits; returns its exit status, -1 when it could not
// run. out, when given, receives its standard output.
int run_program(const std::vector<std::string> &argv, std::string *out = nullptr);
// The same without waiting: the process id, or -1.
int start_program(const std::vector<std::string> &argv);
// True when name is found on PATH (or names an executable file).
bool program_available(const std::string &name);
