#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "program_runner.h"
#include "strace_tools.h"
#include "temp_folder.h"

namespace qn::testing {
namespace {

// A caller may start the run with its standard input, output or error
// closed (a daemon that closed them, `>&-`). The files the run opens must
// not then take their numbers: the log and the failure lines, written on
// 1 and 2, would land in whatever file holds them.
class ClosedStandardDescriptors : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveStrace()) {
      GTEST_SKIP() << "strace is not installed; .ci/run installs it";
    }
  }

  // An in-place job and a copy.
  void Restore() const {
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      std::filesystem::remove(entry.path());
    }
    folder.Write("MENU.BBS", std::string(3000, 'm') + "\x0c" + "menu\x13\x10");
    folder.Write("NEWS.BBS", "news\x02x\x13\x10");
    folder.Write("jobs.cfg",
                 "2\r\nMENU.BBS\r\nMENU.BBS\r\nNNNNN\r\nNEWS.BBS\r\nNEWS.OUT\r\nNNNNN\r\n");
  }

  std::map<std::string, std::string> Contents() const {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      contents[entry.path().filename().string()] = folder.Read(entry.path().filename().string());
    }
    return contents;
  }

  ProgramResult RunWithClosed(const std::vector<int>& closed,
                              const std::vector<std::string>& wrapper) const {
    return RunningProgram(folder.Path(), {"jobs.cfg"}, wrapper, ".program_output", QN_CONV_PATH,
                          closed)
        .Wait();
  }

  TempFolder folder;
  // Traces go here, out of the folder whose every file is compared.
  TempFolder traces;
};

// The descriptor each of the run's own files got, with its line: those
// opened under a relative name (the job file, the folders, the screens,
// the temporary file) and the handles duplicated from them.
std::vector<std::pair<int, std::string>> DescriptorsOfTheRunsFiles(const std::string& trace) {
  std::vector<std::pair<int, std::string>> found;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t result = line.rfind(") = ");
    if (result == std::string::npos) {
      continue;
    }
    const bool ownName = line.rfind("openat(", 0) == 0 && line.find(", \"/") == std::string::npos;
    const bool duplicate =
        line.rfind("fcntl(", 0) == 0 && line.find("F_DUPFD") != std::string::npos;
    if ((ownName || duplicate) && line.compare(result + 4, 1, "-") != 0) {
      found.emplace_back(std::stoi(line.substr(result + 4)), line);
    }
  }
  return found;
}

TEST_F(ClosedStandardDescriptors, LeaveTheScreensAsOpenOnesDoAndTakeNoneOfTheirNumbers) {
  Restore();
  const ProgramResult open = RunProgram(folder.Path(), {"jobs.cfg"});
  ASSERT_EQ(open.exitStatus, 0) << open.output;
  const std::map<std::string, std::string> converted = Contents();

  Restore();
  const std::string traceFile = (traces / "trace").string();
  const ProgramResult closed = RunWithClosed({STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO},
                                             UnderStrace({"trace=openat,fcntl"}, traceFile));
  EXPECT_EQ(closed.exitStatus, 0) << closed.endedBySignal;
  // Every file of the folder, byte for byte: the screens as the run with
  // open descriptors left them, and no log byte in any of them.
  EXPECT_EQ(Contents(), converted);
  const auto descriptors = DescriptorsOfTheRunsFiles(traces.Read("trace"));
  // The trace holds the run's own files: the job file, the screens and
  // what the jobs create.
  for (const char* name :
       {"\"jobs.cfg\"", "\"MENU.BBS\"", "\"MENU.000\"", "\"NEWS.BBS\"", "\"NEWS.OUT\""}) {
    EXPECT_TRUE(std::any_of(
        descriptors.begin(), descriptors.end(),
        [&](const auto& opened) { return opened.second.find(name) != std::string::npos; }))
        << name << "\n"
        << traces.Read("trace");
  }
  for (const auto& [fd, line] : descriptors) {
    EXPECT_GT(fd, STDERR_FILENO) << line;
  }
}

// Where /dev/null cannot be opened in place of a closed descriptor, the run
// does nothing: its files would take the number.
struct NoStandInCase {
  const char* name;
  int closed;
  const char* errors; // on the standard error, where it is open
};

class NoStandIn : public ClosedStandardDescriptors,
                  public ::testing::WithParamInterface<NoStandInCase> {};

TEST_P(NoStandIn, StopsTheRunBeforeItOpensAnything) {
  const NoStandInCase& c = GetParam();
  Restore();
  const std::map<std::string, std::string> before = Contents();
  const std::string traceFile = (traces / "trace").string();
  RunWithClosed({c.closed}, UnderStrace({"trace=openat"}, traceFile));
  const int standIn = CallNumber(traces.Read("trace"), "openat", "\"/dev/null\"");
  ASSERT_GT(standIn, 0) << traces.Read("trace");
  Restore();
  const ProgramResult result = RunWithClosed(
      {c.closed}, UnderStrace({"inject=openat:error=EACCES:when=" + std::to_string(standIn)}));
  EXPECT_EQ(result.exitStatus, 2) << result.endedBySignal << "\n" << result.output;
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors, c.errors);
  // Nothing converted, nothing created.
  EXPECT_EQ(Contents(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, NoStandIn,
    ::testing::Values(NoStandInCase{"Input", STDIN_FILENO,
                                    "qn_conv: the standard input is closed, and /dev/null cannot "
                                    "be opened in its place: Permission denied\n"},
                      NoStandInCase{"Output", STDOUT_FILENO,
                                    "qn_conv: the standard output is closed, and /dev/null cannot "
                                    "be opened in its place: Permission denied\n"},
                      NoStandInCase{"Error", STDERR_FILENO, ""}),
    [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace qn::testing
