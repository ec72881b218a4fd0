#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "temp_folder.h"

namespace qn::testing {

struct ProgramResult {
  int exitStatus = -1;
  std::string output;
};

// Runs the built program inside a folder with its standard output sent to a
// file, as a scheduler would, and returns its exit status and output.
inline ProgramResult RunProgram(const std::filesystem::path& folder,
                                const std::vector<std::string>& arguments) {
  const std::filesystem::path outputFile = folder / ".program_output";
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0 || !std::freopen(outputFile.c_str(), "w", stdout)) {
      ::_exit(127);
    }
    std::vector<char*> argv;
    std::string program = QN_CONV_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ProgramResult result;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = TempFolder::ReadFile(outputFile);
  std::filesystem::remove(outputFile);
  return result;
}

} // namespace qn::testing
