#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "program_for_others.h"
#include "temp_folder.h"

namespace qn::testing {
namespace {

// The runs as another user start the program wherever the tree was cloned:
// each folder on its path and the file itself decide whether they may.
struct ReachCase {
  const char* name;
  mode_t outer;
  mode_t inner;
  mode_t file;
  bool reached;
};

class OthersReach : public ::testing::TestWithParam<ReachCase> {};

TEST_P(OthersReach, OnlyAProgramEveryFolderOfWhichTheyMaySearch) {
  const ReachCase& c = GetParam();
  TempFolder folder("/tmp");
  std::filesystem::create_directory(folder / "build");
  const std::filesystem::path program = folder / "build/qn_conv";
  folder.Write("build/qn_conv", "");
  ASSERT_EQ(::chmod(program.c_str(), c.file), 0);
  ASSERT_EQ(::chmod((folder / "build").c_str(), c.inner), 0);
  ASSERT_EQ(::chmod(folder.Path().c_str(), c.outer), 0);
  EXPECT_EQ(OthersMayStart(program), c.reached);
  ::chmod(folder.Path().c_str(), 0700);
  ::chmod((folder / "build").c_str(), 0700);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OthersReach,
    ::testing::Values(ReachCase{"Open", 0755, 0755, 0755, true},
                      ReachCase{"SearchOnly", 0711, 0711, 0755, true},
                      // A clone into root's home or a mktemp -d folder.
                      ReachCase{"OuterFolderClosed", 0700, 0755, 0755, false},
                      ReachCase{"GroupMaySearchOthersNot", 0750, 0755, 0755, false},
                      ReachCase{"InnerFolderClosed", 0755, 0700, 0755, false},
                      ReachCase{"FileNotExecutableByOthers", 0755, 0755, 0754, false},
                      ReachCase{"FileNotReadableByOthers", 0755, 0755, 0751, false}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A link in an open folder leads into a closed one: the file is out of
// reach, and so is the program under the link's name.
TEST(OthersReach, NotThroughALinkIntoAClosedFolder) {
  TempFolder folder("/tmp");
  ::chmod(folder.Path().c_str(), 0755);
  std::filesystem::create_directory(folder / "closed");
  folder.Write("closed/qn_conv", "");
  ::chmod((folder / "closed/qn_conv").c_str(), 0755);
  ::chmod((folder / "closed").c_str(), 0700);
  std::filesystem::create_symlink("closed/qn_conv", folder / "qn_conv");
  EXPECT_FALSE(OthersMayStart(folder / "qn_conv"));
  ::chmod((folder / "closed").c_str(), 0755);
  EXPECT_TRUE(OthersMayStart(folder / "qn_conv"));
}

// What the runs as another user are given: a program that user starts
// through a shell (as the tests' wrappers do), wherever the tree lies.
TEST(ProgramForOthers, IsStartedByNobodyThroughAShell) {
  if (const std::string why = WhyNobodyCannotRunTheProgram(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const ProgramForOthers& program = ProgramForOthers::Get();
  EXPECT_EQ(std::filesystem::path(program.Path()).filename(), "qn_conv");
  const std::string command =
      "cd / && setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'exec \"$0\" --version' '" +
      program.Path() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  char buffer[256];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    said.append(buffer, got);
  }
  EXPECT_EQ(::pclose(pipe), 0) << said;
  EXPECT_EQ(said, "qn_conv 2.61\n");
}

} // namespace
} // namespace qn::testing
