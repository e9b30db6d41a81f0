#pragma once
// Runs a program for a test, without a shell.
#include <string>
#include <vector>

namespace zv::test {

// The argument vector as exec wants it; valid while `argv` lives.
std::vector<char*> c_argv(const std::vector<std::string>& argv);

// Runs `argv` with `environment` ("NAME=value" entries) added, waits for it and returns its exit
// status (-1 when it could not run). What it writes on standard output goes to `output` when
// given; standard error is dropped.
int run_program(const std::vector<std::string>& argv, std::string* output = nullptr,
                const std::vector<std::string>& environment = {});

}  // namespace zv::test
