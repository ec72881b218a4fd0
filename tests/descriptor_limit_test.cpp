#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"
#include "temp_folder.h"

// A run given too few descriptors for what it opens fails cleanly, at
// every limit: it converts the job, or it stops with "too many open files"
// (error 4) and leaves the screens as they were. Under the sanitizers this
// also holds each look and open that fails to the memory it may touch.
namespace qn::testing {
namespace {

const std::string Screen = "\x0c"
                           "hello\x02 world"
                           "\x13\x10"
                           "tail";
// One block: the last, copied as it stands up to its marker.
const std::string Converted = "\x0c"
                              "hello\x02 world";

enum class Kind { InPlace, Copy, Move, Check };

struct LimitCase {
  Kind kind;
  int limit;
};

std::string NameOf(const LimitCase& c) {
  const char* kind = c.kind == Kind::InPlace ? "InPlace"
                     : c.kind == Kind::Copy  ? "Copy"
                     : c.kind == Kind::Move  ? "Move"
                                             : "Check";
  return std::string(kind) + "WithAtMost" + std::to_string(c.limit) + "Descriptors";
}

class DescriptorLimit : public ::testing::TestWithParam<LimitCase> {
protected:
  void SetUp() override {
    if (std::system("command -v prlimit >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "prlimit (util-linux) is not installed; .ci/run installs it";
    }
    std::filesystem::create_directory(folder / "sub");
    folder.Write("sub/MENU.BBS", Screen);
  }

  // The program gets the standard three descriptors and no others, so the
  // limit is what it has, whatever the test itself was given to start with.
  static void InheritNoOtherDescriptor() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      const int fd = std::stoi(entry.path().filename().string());
      if (fd > 2) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
    }
  }

  ProgramResult Run(const std::vector<std::string>& arguments) const {
    InheritNoOtherDescriptor();
    return RunProgram(folder.Path(), arguments,
                      {"prlimit", "--nofile=" + std::to_string(GetParam().limit), "--"});
  }

  // Every file the folder holds, but the job file.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
      const std::string name = std::filesystem::relative(entry.path(), folder.Path()).string();
      if (name != "jobs.cfg" && name != "sub") {
        names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder folder;
};

TEST_P(DescriptorLimit, ConvertsTheJobOrStopsAsTooManyOpenFiles) {
  const LimitCase& c = GetParam();
  const bool inPlace = c.kind == Kind::InPlace || c.kind == Kind::Check;
  WriteOneJob(folder, "sub/MENU.BBS", inPlace ? "sub/MENU.BBS" : "sub/OUT.BBS",
              c.kind == Kind::Move ? "NNNNY" : "NNNNN");
  const ProgramResult result =
      Run(c.kind == Kind::Check ? std::vector<std::string>{"--check", "jobs.cfg"}
                                : std::vector<std::string>{"jobs.cfg"});
  const std::string shown = result.output + "\n--- stderr ---\n" + result.errors;
  ASSERT_EQ(result.endedBySignal, 0) << shown;
  EXPECT_EQ(result.errors.find("runtime error:"), std::string::npos) << shown;
  EXPECT_EQ(result.errors.find("Sanitizer"), std::string::npos) << shown;

  if (c.kind == Kind::Check) {
    EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << shown;
    EXPECT_NE(result.output.find("\nResult: the run would "), std::string::npos) << shown;
    EXPECT_EQ(Files(), std::vector<std::string>{"sub/MENU.BBS"});
    EXPECT_EQ(folder.Read("sub/MENU.BBS"), Screen);
    return;
  }
  if (result.exitStatus == 0) {
    const std::string resultName = inPlace ? "sub/MENU.BBS" : "sub/OUT.BBS";
    EXPECT_EQ(folder.Read(resultName), Converted) << shown;
    const std::vector<std::string> left =
        c.kind == Kind::Copy ? std::vector<std::string>{"sub/MENU.BBS", "sub/OUT.BBS"}
                             : std::vector<std::string>{resultName};
    EXPECT_EQ(Files(), left) << shown;
    if (c.kind == Kind::Copy) {
      EXPECT_EQ(folder.Read("sub/MENU.BBS"), Screen);
    }
    return;
  }
  // Whichever open or look ran out, the run says so in its own number and
  // words, never as a screen that changed or a name it made up.
  EXPECT_EQ(result.exitStatus, 4) << shown;
  EXPECT_NE(result.errors.find("Too many open files"), std::string::npos) << shown;
  EXPECT_NE(result.output.find("(exit status 4)"), std::string::npos) << shown;
  EXPECT_EQ(Files(), std::vector<std::string>{"sub/MENU.BBS"}) << shown;
  EXPECT_EQ(folder.Read("sub/MENU.BBS"), Screen);
}

std::vector<LimitCase> EveryLimit() {
  std::vector<LimitCase> cases;
  for (const Kind kind : {Kind::InPlace, Kind::Copy, Kind::Move, Kind::Check}) {
    for (int limit = 4; limit <= 16; ++limit) {
      cases.push_back({kind, limit});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Jobs, DescriptorLimit, ::testing::ValuesIn(EveryLimit()),
                         [](const auto& tested) { return NameOf(tested.param); });

} // namespace
} // namespace qn::testing
