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
// file, as a scheduler would, and returns its exit status and output. A
// wrapper command, if given, starts the program in its place.
inline ProgramResult RunProgram(const std::filesystem::path& folder,
                                const std::vector<std::string>& arguments,
                                const std::vector<std::string>& wrapper = {}) {
  const std::filesystem::path outputFile = folder / ".program_output";
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0 || !std::freopen(outputFile.c_str(), "w", stdout)) {
      ::_exit(127);
    }
    std::vector<std::string> command = wrapper;
    command.push_back(QN_CONV_PATH);
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : command) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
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
