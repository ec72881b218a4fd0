#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "convert/job_rules.h"
#include "fake_file_system.h"

// What a job may keep under --backup, decided over a file system made of
// facts: the kernel's rule of who may link a file. The tests through the
// program show that the facts are the kernel's; these show the rules.
namespace qn::testing {
namespace {

// The kernel's rule of who may give a file another name, as a backup by
// hard link needs it: the runner is user 1000 of group 1000.
struct LinkCase {
  const char* name;
  mode_t mode;
  uid_t owner;
  bool mayRead;
  bool mayWrite;
  std::function<void(Runner&, FolderFacts&)> setUp;
  std::optional<NoHardLink> refused;
};

class HardLinkRule : public ::testing::TestWithParam<LinkCase> {};

TEST_P(HardLinkRule, IsTheKernels) {
  const LinkCase& c = GetParam();
  Runner runner{1000, 1000, {}, false, 022};
  FolderFacts folder = FakeFileSystem::FolderOf(1000, S_IFDIR | 0755);
  folder.mostNames = 65000;
  c.setUp(runner, folder);
  FileFacts file;
  file.status = FakeFileSystem::StatusOf(c.mode, c.owner, c.owner, 100);
  file.mayRead = c.mayRead;
  file.mayWrite = c.mayWrite;
  EXPECT_EQ(WhyNoHardLink(file, folder, runner), c.refused);
}

const auto AsItIs = [](Runner&, FolderFacts&) {};

INSTANTIATE_TEST_SUITE_P(
    Files, HardLinkRule,
    ::testing::Values(
        LinkCase{"TheRunnersOwn", S_IFREG | 0400, 1000, true, false, AsItIs, std::nullopt},
        LinkCase{"AnothersTheRunnerMayOnlyRead", S_IFREG | 0644, 2000, true, false, AsItIs,
                 NoHardLink::Protected},
        LinkCase{"AnothersTheRunnerMayReadAndWrite", S_IFREG | 0666, 2000, true, true, AsItIs,
                 std::nullopt},
        LinkCase{"AnothersSetUserId", S_IFREG | 04666, 2000, true, true, AsItIs,
                 NoHardLink::Protected},
        LinkCase{"AnothersSetGroupIdAndGroupExecutable", S_IFREG | 02676, 2000, true, true, AsItIs,
                 NoHardLink::Protected},
        // Mandatory locking's old mark, no program.
        LinkCase{"AnothersSetGroupIdAlone", S_IFREG | 02666, 2000, true, true, AsItIs,
                 std::nullopt},
        LinkCase{"AnothersFifo", S_IFIFO | 0666, 2000, true, true, AsItIs, NoHardLink::Protected},
        LinkCase{"AnothersWithTheProtectionOff", S_IFREG | 0644, 2000, true, false,
                 [](Runner& r, FolderFacts&) { r.protectedHardLinks = false; }, std::nullopt},
        LinkCase{"AnothersByRoot", S_IFREG | 0600, 2000, true, true,
                 [](Runner& r, FolderFacts&) {
                   r.user = 0;
                   r.privileged = true;
                 },
                 std::nullopt},
        LinkCase{"AnOwnerTheNamespaceDoesNotKnowEvenWithTheProtectionOff", S_IFREG | 0666, 65534,
                 true, true,
                 [](Runner& r, FolderFacts&) {
                   r.protectedHardLinks = false;
                   r.uidMap.mapped = std::vector<IdRange>{{1000, 1}};
                 },
                 NoHardLink::UnknownOwner},
        LinkCase{"OnAFileSystemWithoutHardLinks", S_IFREG | 0644, 1000, true, true,
                 [](Runner&, FolderFacts& f) { f.keepsHardLinks = false; }, NoHardLink::NotKept},
        LinkCase{"WithAsManyNamesAsItsFileSystemAllows", S_IFREG | 0644, 1000, true, true,
                 [](Runner&, FolderFacts& f) { f.mostNames = 1; }, NoHardLink::TooManyNames},
        LinkCase{"WithOneNameFewer", S_IFREG | 0644, 1000, true, true,
                 [](Runner&, FolderFacts& f) { f.mostNames = 2; }, std::nullopt},
        LinkCase{"WhereTheFileSystemGivesNoMost", S_IFREG | 0644, 1000, true, true,
                 [](Runner&, FolderFacts& f) { f.mostNames = 0; }, std::nullopt}),
    [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace qn::testing
