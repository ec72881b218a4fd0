#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "program_for_others.h"
#include "temp_folder.h"

namespace qn::testing {

struct ProgramResult {
  int exitStatus = -1;
  // The signal that ended the program, 0 when it exited.
  int endedBySignal = 0;
  std::string output;
  // What it wrote on the standard error.
  std::string errors;
};

// Starts the built program inside a folder with its standard output and its
// standard error each sent to a file of its own, as a scheduler would. A
// wrapper command, if given, starts the program in its place. Several may
// run at once with other output names. A run as another user starts the
// program that user can reach (ProgramForOthers). The descriptors named in
// `closed` (0, 1, 2) are closed before it starts, as a careless caller
// leaves them: a closed output or error then goes to no file.
class RunningProgram {
public:
  RunningProgram(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& wrapper = {},
                 const std::string& outputName = ".program_output",
                 const std::string& program = QN_CONV_PATH, const std::vector<int>& closed = {})
      : outputFile_(folder / outputName), errorFile_(folder / (outputName + ".errors")) {
    std::fflush(stdout);
    std::fflush(stderr);
    child_ = ::fork();
    if (child_ == 0) {
      const auto isClosed = [&](int fd) {
        return std::find(closed.begin(), closed.end(), fd) != closed.end();
      };
      if (::chdir(folder.c_str()) != 0 ||
          (!isClosed(STDOUT_FILENO) && !std::freopen(outputFile_.c_str(), "w", stdout)) ||
          (!isClosed(STDERR_FILENO) && !std::freopen(errorFile_.c_str(), "w", stderr))) {
        ::_exit(127);
      }
      for (const int fd : closed) {
        ::close(fd);
      }
      std::vector<std::string> command = wrapper;
      command.push_back(program);
      command.insert(command.end(), arguments.begin(), arguments.end());
      std::vector<char*> argv;
      for (std::string& word : command) {
        argv.push_back(word.data());
      }
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~RunningProgram() {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  ProgramResult Wait() {
    int status = 0;
    ::waitpid(child_, &status, 0);
    child_ = -1;
    ProgramResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.endedBySignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.output = TempFolder::ReadFile(outputFile_);
    result.errors = TempFolder::ReadFile(errorFile_);
    std::filesystem::remove(outputFile_);
    std::filesystem::remove(errorFile_);
    return result;
  }

private:
  std::filesystem::path outputFile_;
  std::filesystem::path errorFile_;
  pid_t child_ = -1;
};

inline ProgramResult RunProgram(const std::filesystem::path& folder,
                                const std::vector<std::string>& arguments,
                                const std::vector<std::string>& wrapper = {},
                                const std::string& program = QN_CONV_PATH) {
  return RunningProgram(folder, arguments, wrapper, ".program_output", program).Wait();
}

// The text of a job file that holds the given lines, three a job (source,
// destination, letters): the count of jobs, then every line, each ended by
// CR LF as the run reads them.
inline std::string JobFileText(const std::vector<std::string>& jobLines) {
  std::string text = std::to_string(jobLines.size() / 3) + "\r\n";
  for (const std::string& line : jobLines) {
    text += line + "\r\n";
  }
  return text;
}

// Writes a job file of one job.
inline void WriteOneJob(const TempFolder& folder, const std::string& source,
                        const std::string& dest, const std::string& letters,
                        const std::string& jobFile = "jobs.cfg") {
  folder.Write(jobFile, JobFileText({source, dest, letters}));
}

// Waits up to ten seconds for something another process does.
template <typename Condition> bool WaitUntil(Condition condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

} // namespace qn::testing
