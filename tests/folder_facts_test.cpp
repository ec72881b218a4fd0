#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

#include "io/file_facts.h"
#include "io/live_file_system.h"
#include "temp_folder.h"

// A folder's facts are asked once and kept while the folder stays as it
// was: a change made between two looks must show in the second.
namespace qn::testing {
namespace {

// A default ACL of the owner, the group and everyone, as the kernel keeps
// it: a version, then entries of tag, permissions and id.
std::vector<char> PlainDefaultAcl() {
  std::vector<char> acl;
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int at = 0; at < bytes; ++at) {
      acl.push_back(static_cast<char>((value >> (8 * at)) & 0xFF));
    }
  };
  put(2, 4);
  for (const std::uint32_t tag : {0x01U, 0x04U, 0x20U}) {
    put(tag, 2);
    put(7, 2);
    put(0xFFFFFFFFU, 4);
  }
  return acl;
}

bool SetDefaultAcl(const std::string& folder) {
  const std::vector<char> acl = PlainDefaultAcl();
  return ::setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) == 0;
}

struct FolderChange {
  const char* name;
  bool aclBefore;
  // What is done to the folder between the two looks.
  enum class Does { Nothing, AddsTheAcl, RemovesTheAcl, AddsAName } does;
  bool aclAfter;
};

class FolderFactsTest : public ::testing::TestWithParam<FolderChange> {};

TEST_P(FolderFactsTest, SecondLookSeesTheFolderAsItIsThen) {
  const FolderChange& c = GetParam();
  TempFolder folder;
  folder.Write("A.BBS", "screen");
  const std::string dir = folder.Path().string();
  if (!SetDefaultAcl(dir)) {
    GTEST_SKIP() << "this file system keeps no ACLs";
  }
  if (!c.aclBefore) {
    ASSERT_EQ(::removexattr(dir.c_str(), "system.posix_acl_default"), 0);
  }
  const LiveFileSystem view(std::nullopt);
  const std::string name = (folder / "A.BBS").string();
  const NameFacts first = view.Look(name);
  ASSERT_FALSE(first.failure);
  EXPECT_EQ(first.folderAsWritten.defaultAcl.has_value(), c.aclBefore);

  switch (c.does) {
  case FolderChange::Does::Nothing:
    break;
  case FolderChange::Does::AddsTheAcl:
    ASSERT_TRUE(SetDefaultAcl(dir));
    break;
  case FolderChange::Does::RemovesTheAcl:
    ASSERT_EQ(::removexattr(dir.c_str(), "system.posix_acl_default"), 0);
    break;
  case FolderChange::Does::AddsAName:
    folder.Write("B.BBS", "another");
    break;
  }
  const NameFacts second = view.Look(name);
  ASSERT_FALSE(second.failure);
  EXPECT_EQ(second.folderAsWritten.defaultAcl.has_value(), c.aclAfter);
  EXPECT_EQ(second.folder.defaultAcl.has_value(), c.aclAfter);
  EXPECT_EQ(second.folderAsWritten.mayChange, first.folderAsWritten.mayChange);
  EXPECT_EQ(second.folderAsWritten.keepsUserAttributes, first.folderAsWritten.keepsUserAttributes);
  EXPECT_EQ(second.folderAsWritten.mostNames, first.folderAsWritten.mostNames);
  // The status is always the folder's own, read for this look.
  struct stat now {};
  ASSERT_EQ(::stat(dir.c_str(), &now), 0);
  EXPECT_EQ(second.folderAsWritten.status.st_ctim.tv_nsec, now.st_ctim.tv_nsec);
  EXPECT_EQ(second.folderAsWritten.status.st_mtim.tv_nsec, now.st_mtim.tv_nsec);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FolderFactsTest,
    ::testing::Values(FolderChange{"Unchanged", false, FolderChange::Does::Nothing, false},
                      FolderChange{"UnchangedWithAcl", true, FolderChange::Does::Nothing, true},
                      FolderChange{"AclAdded", false, FolderChange::Does::AddsTheAcl, true},
                      FolderChange{"AclRemoved", true, FolderChange::Does::RemovesTheAcl, false},
                      FolderChange{"NameAdded", true, FolderChange::Does::AddsAName, true}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace qn::testing
