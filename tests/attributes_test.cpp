#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "program_runner.h"
#include "strace_tools.h"
#include "temp_folder.h"

namespace qn::testing {
namespace {

const std::string Screen = std::string(100, 'a') + "\x0c" + std::string(220, 'a') + "\x13\x10";
const std::string Converted = std::string(320, 'a');

std::optional<std::string> Attribute(const std::filesystem::path& file, const char* name) {
  std::string value(4096, '\0');
  const ssize_t size = ::getxattr(file.c_str(), name, value.data(), value.size());
  if (size < 0) {
    return std::nullopt;
  }
  value.resize(static_cast<std::size_t>(size));
  return value;
}

// A private screen that one other user may read and write through its ACL,
// with a note of its own: whoever may read it after a conversion, and what
// is noted on it, must be what it was.
class CarriedAttributes : public ::testing::Test {
protected:
  void SetUp() override {
    folder.Write("A.BBS", Screen);
    const std::string file = (folder / "A.BBS").string();
    if (std::system(("setfacl -m u:daemon:rw '" + file +
                     "' 2>/dev/null && setfattr -n user.note "
                     "-v x '" +
                     file + "' 2>/dev/null")
                        .c_str()) != 0) {
      GTEST_SKIP() << "setfacl and setfattr (packages acl, attr) are needed, on a file system "
                      "with ACLs; scripts/install-deps installs them";
    }
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
    acl = Attribute(folder / "A.BBS", "system.posix_acl_access");
    ASSERT_TRUE(acl.has_value());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    mode = info.st_mode & 07777;
    owner = info.st_uid;
  }

  ProgramResult Run(const std::string& dest, const std::string& letters,
                    const std::vector<std::string>& wrapper = {}) {
    WriteOneJob(folder, "A.BBS", dest, letters);
    return RunProgram(folder.Path(), {"jobs.cfg"}, wrapper);
  }

  void ExpectTheSourcesAttributes(const std::string& name) const {
    EXPECT_EQ(Attribute(folder / name, "system.posix_acl_access"), acl) << name;
    EXPECT_EQ(Attribute(folder / name, "user.note"), std::optional<std::string>("x")) << name;
    struct stat info {};
    ASSERT_EQ(::stat((folder / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode) << name;
  }

  TempFolder folder;
  std::optional<std::string> acl;
  mode_t mode = 0;
  uid_t owner = 0;
};

TEST_F(CarriedAttributes, InPlaceKeepsTheAclTheNoteAndTheOwner) {
  const ProgramResult result = Run("A.BBS", "NNNNN");
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(folder.Read("A.BBS"), Converted);
  ExpectTheSourcesAttributes("A.BBS");
  struct stat info {};
  ASSERT_EQ(::stat((folder / "A.BBS").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, owner);
}

TEST_F(CarriedAttributes, MoveWithLetterFiveGivesThemToTheNewDestination) {
  const ProgramResult result = Run("OUT.BBS", "NNNNY");
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_FALSE(folder.Has("A.BBS"));
  EXPECT_EQ(folder.Read("OUT.BBS"), Converted);
  ExpectTheSourcesAttributes("OUT.BBS");
}

// In place before the rename, and with letter 5 before the source is
// deleted: an ACL that cannot be carried over, a note that cannot be read,
// or an ACL the plan saw that cannot be read now (not to be taken for
// none: the group would get the mask's rights), stops the job. The screen stays as it was, and the
// file the job made goes.
struct CarryFault {
  const char* name;
  const char* injected;
};

class AttributesThatCannotBeCarried : public CarriedAttributes,
                                      public ::testing::WithParamInterface<CarryFault> {};

TEST_P(AttributesThatCannotBeCarried, StopsTheJobAndLeavesNoNewFile) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace is not installed; .ci/run installs it";
  }
  for (const char* dest : {"A.BBS", "OUT.BBS"}) {
    const std::string letters = std::string(dest) == "A.BBS" ? "NNNNN" : "NNNNY";
    const ProgramResult result = Run(dest, letters, UnderStrace({GetParam().injected}));
    EXPECT_EQ(result.exitStatus, 5) << dest << "\n" << result.output;
    EXPECT_NE(result.output.find("Runtime error 005 at 0003:00E0."), std::string::npos)
        << dest << "\n"
        << result.output;
    EXPECT_EQ(folder.Read("A.BBS"), Screen) << dest;
    ExpectTheSourcesAttributes("A.BBS");
    EXPECT_FALSE(folder.Has("A.000")) << dest;
    EXPECT_FALSE(folder.Has("OUT.BBS")) << dest;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AttributesThatCannotBeCarried,
    // The note is read first (its size, then its value), the ACL
    // after it.
    ::testing::Values(CarryFault{"NotSet", "inject=fsetxattr:error=EPERM"},
                      CarryFault{"NoteNotRead", "inject=fgetxattr:error=EOPNOTSUPP:when=1"},
                      CarryFault{"AclNotRead", "inject=fgetxattr:error=EOPNOTSUPP:when=3"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Root converts a screen that carries one security attribute, in place and
// with letter 5. Its labels go with the converted screen, as the screen's;
// a file capability gives a program rights, which the converted content is
// not (a write into the file would have cleared it), and an IMA or EVM
// value is a hash of content it no longer holds: neither goes, nor does any
// other.
struct SecurityCase {
  const char* name;
  const char* attribute;
  // As setfattr takes it.
  const char* value;
  bool carried;
};

class SecurityAttribute : public ::testing::TestWithParam<SecurityCase> {};

TEST_P(SecurityAttribute, GoesWithTheConvertedScreenOnlyWhenItIsALabel) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "setting a security attribute needs root";
  }
  const SecurityCase& c = GetParam();
  for (const std::string dest : {"A.BBS", "OUT.BBS"}) {
    TempFolder folder;
    folder.Write("A.BBS", Screen);
    const std::string screen = (folder / "A.BBS").string();
    const std::string set =
        std::string("setfattr -n ") + c.attribute + " -v " + c.value + " '" + screen + "'";
    if (std::system((set + " 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "setfattr (package attr) is needed, and a kernel and file system that keep "
                   << c.attribute << " as set";
    }
    const std::optional<std::string> before = Attribute(folder / "A.BBS", c.attribute);
    ASSERT_TRUE(before.has_value());
    WriteOneJob(folder, "A.BBS", dest, dest == "A.BBS" ? "NNNNN" : "NNNNY");
    const ProgramResult result = RunProgram(folder.Path(), {"jobs.cfg"});
    ASSERT_EQ(result.exitStatus, 0) << dest << "\n" << result.output;
    EXPECT_EQ(folder.Read(dest), Converted) << dest;
    EXPECT_EQ(Attribute(folder / dest, c.attribute), c.carried ? before : std::nullopt) << dest;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, SecurityAttribute,
    ::testing::Values(
        // cap_net_raw=ep, as setcap writes it.
        SecurityCase{"Capability", "security.capability",
                     "0x0100000200200000000000000000000000000000", false},
        SecurityCase{"ImaHash", "security.ima", "0x0404aabbccdd", false},
        SecurityCase{"EvmHash", "security.evm", "0x02aabbccdd", false},
        SecurityCase{"AnotherSecurityAttribute", "security.another", "x", false},
        SecurityCase{"SelinuxLabel", "security.selinux", "system_u:object_r:user_home_t:s0", true},
        SecurityCase{"SmackLabel", "security.SMACK64", "Screens", true},
        SecurityCase{"SmackExecuteLabel", "security.SMACK64EXEC", "Screens", true}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A screen without an ACL: whatever ACL the kernel gave the new file is
// taken away, but only one that is there, so a file system that cannot
// remove attributes stops no job; one that cannot tell whether the new
// file has one is not taken to have none.
struct StrayAclCase {
  const char* name;
  const char* dest;
  const char* injected;
  int exitStatus;
};

class StrayAcl : public ::testing::TestWithParam<StrayAclCase> {};

TEST_P(StrayAcl, IsTakenAwayOrStopsTheJob) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace is not installed; .ci/run installs it";
  }
  const StrayAclCase& c = GetParam();
  TempFolder folder;
  folder.Write("A.BBS", Screen);
  WriteOneJob(folder, "A.BBS", c.dest, "NNNNN");
  const ProgramResult result = RunProgram(folder.Path(), {"jobs.cfg"}, UnderStrace({c.injected}));
  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.output;
  EXPECT_FALSE(folder.Has("A.000"));
  if (c.exitStatus == 0) {
    EXPECT_EQ(folder.Read(c.dest), Converted);
    return;
  }
  EXPECT_NE(result.output.find("Runtime error 005 at 0003:00E0."), std::string::npos)
      << result.output;
  EXPECT_EQ(folder.Read("A.BBS"), Screen);
  EXPECT_FALSE(folder.Has("OUT.BBS"));
}

INSTANTIATE_TEST_SUITE_P(Faults, StrayAcl,
                         ::testing::Values(StrayAclCase{"InPlaceWhereNoneCanBeRemoved", "A.BBS",
                                                        "inject=fremovexattr:error=ENOSYS", 0},
                                           StrayAclCase{"CopyWhereNoneCanBeRemoved", "OUT.BBS",
                                                        "inject=fremovexattr:error=ENOSYS", 0},
                                           StrayAclCase{"CopyThatCannotBeAsked", "OUT.BBS",
                                                        "inject=fgetxattr:error=EIO", 5}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Letter 5 into a folder whose file system keeps no ACLs or user
// attributes (ramfs here; vfat and some network file systems alike) would
// lose them: the job is refused before anything is written, and the check
// foresees it in the same words.
struct KeptNowhereCase {
  const char* name;
  // Puts it on the screen, named FILE.
  const char* setUp;
  const char* reason;
};

class FolderThatKeepsNone : public ::testing::TestWithParam<KeptNowhereCase> {
protected:
  void SetUp() override {
    if (::geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0) {
      GTEST_SKIP() << "a mount of ramfs in a namespace of its own needs root and unshare";
    }
    std::filesystem::create_directory(folder / "ram");
    folder.Write("A.BBS", Screen);
    std::string command = GetParam().setUp;
    for (std::size_t at; (at = command.find("FILE")) != std::string::npos;) {
      command.replace(at, 4, "'" + (folder / "A.BBS").string() + "'");
    }
    if (std::system(command.c_str()) != 0) {
      GTEST_SKIP() << "setfacl and setfattr (packages acl, attr) are needed, on a file system "
                      "with ACLs; scripts/install-deps installs them";
    }
    WriteOneJob(folder, "A.BBS", "ram/OUT.BBS", "NNNNY");
  }

  ProgramResult InTheNamespace(const std::vector<std::string>& arguments) {
    return RunProgram(
        folder.Path(), arguments,
        {"unshare", "-m", "sh", "-c", "mount -t ramfs none ram && exec \"$@\"", "sh"});
  }

  TempFolder folder;
};

TEST_P(FolderThatKeepsNone, RefusesToMoveTheScreenThereAndTheCheckSaysSo) {
  const std::string report = "Runtime error 005 at 0003:00E0.";
  const std::string reason =
      std::string("cannot convert \"A.BBS\" to \"ram/OUT.BBS\": the screen has ") +
      GetParam().reason + ", which the file system of the folder it would go to does not keep";
  const ProgramResult check = InTheNamespace({"--check", "jobs.cfg"});
  EXPECT_EQ(check.exitStatus, 1) << check.output;
  EXPECT_NE(check.output.find("saying \"" + report + "\" (exit status 5): " + reason),
            std::string::npos)
      << check.output;
  const ProgramResult result = InTheNamespace({"jobs.cfg"});
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find(report), std::string::npos) << result.output;
  EXPECT_EQ(result.errors, "qn_conv: job 1: " + reason + " (Runtime error 005 at 0003:00E0)\n");
  EXPECT_EQ(folder.Read("A.BBS"), Screen);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FolderThatKeepsNone,
    ::testing::Values(
        KeptNowhereCase{"UserAttribute", "setfattr -n user.note -v x FILE", "user attributes"},
        KeptNowhereCase{"Acl", "setfacl -m u:daemon:r FILE", "an ACL"},
        KeptNowhereCase{"Both", "setfattr -n user.note -v x FILE && setfacl -m u:daemon:r FILE",
                        "an ACL and user attributes"}),
    [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace qn::testing
