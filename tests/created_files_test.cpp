#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "program_for_others.h"
#include "program_runner.h"
#include "strace_tools.h"
#include "temp_folder.h"

namespace qn::testing {
namespace {

const std::string Screen = std::string(200, 'c') + "\x0c" + std::string(100, 'c') + "\x13\x10";
const std::string Converted = std::string(300, 'c');

constexpr uid_t Nobody = 65534;
// A group and a user that exist only as numbers: the screen's group, and
// a user whom an ACL lets read the screen.
constexpr gid_t ScreenGroup = 4242;
constexpr uid_t AclReader = 12345;

bool HaveAcls(const TempFolder& folder) {
  folder.Write(".acl_probe", "");
  const std::string probe = (folder / ".acl_probe").string();
  const bool works = std::system(("setfacl -m u:12345:r '" + probe + "' 2>/dev/null").c_str()) == 0;
  std::filesystem::remove(folder / ".acl_probe");
  return works;
}

void Shell(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::vector<std::string> AsNobody() {
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

std::optional<std::string> AccessAcl(const std::filesystem::path& file) {
  std::string value(4096, '\0');
  const ssize_t size =
      ::getxattr(file.c_str(), "system.posix_acl_access", value.data(), value.size());
  if (size < 0) {
    return std::nullopt;
  }
  value.resize(static_cast<std::size_t>(size));
  return value;
}

struct stat StatusOf(const std::filesystem::path& file) {
  struct stat info {};
  ::lstat(file.c_str(), &info);
  return info;
}

class CreatedFiles : public ::testing::Test {
protected:
  ProgramResult Check(const std::vector<std::string>& wrapper = {}) const {
    return RunProgram(folder.Path(), {"--check", "jobs.cfg"}, wrapper, program);
  }
  ProgramResult Run(const std::vector<std::string>& wrapper = {}) const {
    return RunProgram(folder.Path(), {"jobs.cfg"}, wrapper, program);
  }
  std::set<std::string> Names(const std::string& sub = "") const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder / sub)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  TempFolder folder;
  // Where the runs start the program from.
  std::string program = QN_CONV_PATH;
};

// Where the temporary file lies, as the kernel saw it created: the one
// file the run creates is named from the screen's own last component, in
// the screen's own folder, and the check names it so.
struct BesideCase {
  const char* name;
  const char* screen;
  const char* temporary;
};

class TemporaryFile : public CreatedFiles, public ::testing::WithParamInterface<BesideCase> {};

TEST_P(TemporaryFile, LiesBesideItsScreenInItsOwnFolder) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace is not installed; .ci/run installs it";
  }
  const BesideCase& c = GetParam();
  std::filesystem::create_directories((folder / c.screen).parent_path());
  folder.Write(c.screen, Screen);
  WriteOneJob(folder, c.screen, c.screen, "NNNNN");
  const ProgramResult check = Check();
  EXPECT_NE(check.output.find("writes \"" + std::string(c.temporary) +
                              "\", then renames it over \"" + c.screen + "\""),
            std::string::npos)
      << check.output;

  const std::string traceFile = (folder / "trace").string();
  std::vector<std::string> traced = {
      "strace", "-y", "-o", traceFile, "-E", LeakCheckOffUnderPtrace(), "-e", "trace=openat"};
  const ProgramResult result = Run(traced);
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(folder.Read(c.screen), Converted);
  std::vector<std::string> created;
  std::istringstream lines(folder.Read("trace"));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("O_CREAT") == std::string::npos) {
      continue;
    }
    // openat(3</the/folder>, "LEAF", ...): the folder as the kernel names it.
    const std::size_t open = line.find('<');
    const std::size_t close = line.find('>', open);
    const std::size_t quote = line.find('"', close);
    const std::size_t end = line.find('"', quote + 1);
    created.push_back(line.substr(open + 1, close - open - 1) + "/" +
                      line.substr(quote + 1, end - quote - 1));
  }
  const std::string expected =
      std::filesystem::canonical(folder.Path()).string() + "/" + c.temporary;
  EXPECT_EQ(created, std::vector<std::string>{expected});
}

INSTANTIATE_TEST_SUITE_P(
    Screens, TemporaryFile,
    ::testing::Values(BesideCase{"InTheCurrentFolder", "MENU.BBS", "MENU.000"},
                      BesideCase{"WithoutADot", "NEWS", "000"},
                      BesideCase{"InAFolderWithADot", "sub.d/MENU.BBS", "sub.d/MENU.000"},
                      BesideCase{"WithoutADotInAFolder", "private/NEWS", "private/000"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Played by other users: a runner who is not root, a member of the screen's
// group, someone who may write the folder.
class OtherUsers : public CreatedFiles {
protected:
  void SetUp() override {
    if (const std::string why = WhyNobodyCannotRunTheProgram(); !why.empty()) {
      GTEST_SKIP() << why;
    }
    program = ProgramForOthers::Get().Path();
    ::chmod(folder.Path().c_str(), 0755);
  }
};

TEST_F(OtherUsers, ARunnerWhoMayWriteOnlyTheScreensFolderConvertsIt) {
  std::filesystem::create_directory(folder / "mine");
  ASSERT_EQ(::chown((folder / "mine").c_str(), Nobody, Nobody), 0);
  folder.Write("mine/NEWS", Screen);
  ASSERT_EQ(::chown((folder / "mine/NEWS").c_str(), Nobody, Nobody), 0);
  WriteOneJob(folder, "mine/NEWS", "mine/NEWS", "NNNNN");
  const ProgramResult result = Run(AsNobody());
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(folder.Read("mine/NEWS"), Converted);
  EXPECT_EQ(Names("mine"), std::set<std::string>{"NEWS"});
}

// A member of the screen's group, whom the screen's ACL gives nothing
// (group::---, though the mask reads r-- and the mode 0640), tries to open
// every name of the folder for as long as the run goes, slowed where it
// gives the new file its rights. It must never open one.
class Poller {
public:
  // As nobody in the screen's group, reading, unless told to open for
  // writing (as the screen's owner may want to) or to be someone else.
  explicit Poller(const std::filesystem::path& folder, int access = O_RDONLY, uid_t user = Nobody) {
    if (::pipe(pipe_) != 0) {
      return;
    }
    child_ = ::fork();
    if (child_ == 0) {
      ::close(pipe_[0]);
      const gid_t groups[] = {ScreenGroup};
      if (::setgroups(1, groups) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) {
        ::_exit(1);
      }
      for (;;) {
        DIR* names = ::opendir(folder.c_str());
        if (names == nullptr) {
          ::_exit(1);
        }
        while (const dirent* entry = ::readdir(names)) {
          const int fd =
              ::openat(::dirfd(names), entry->d_name, access | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
          if (fd >= 0 && entry->d_name[0] != '.') {
            const std::string line = std::string(entry->d_name) + "\n";
            [[maybe_unused]] const ssize_t ignored = ::write(pipe_[1], line.data(), line.size());
          }
          if (fd >= 0) {
            ::close(fd);
          }
        }
        ::closedir(names);
      }
    }
    ::close(pipe_[1]);
  }
  ~Poller() { Stop(); }
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  // The names it could open, once.
  std::set<std::string> Stop() {
    std::set<std::string> opened;
    if (child_ <= 0) {
      return opened;
    }
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe_[0], buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_[0]);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      opened.insert(line);
    }
    return opened;
  }

private:
  int pipe_[2] = {-1, -1};
  pid_t child_ = -1;
};

struct PollCase {
  const char* name;
  const char* dest;
  const char* letters;
};

class NoOneElse : public OtherUsers, public ::testing::WithParamInterface<PollCase> {};

TEST_P(NoOneElse, OpensAFileTheRunCreatesWhoCouldNotOpenTheScreen) {
  if (!HaveStrace() || !HaveAcls(folder)) {
    GTEST_SKIP() << "strace, setfacl and a file system with ACLs are needed";
  }
  const PollCase& c = GetParam();
  folder.Write("M.BBS", Screen);
  const std::string screen = (folder / "M.BBS").string();
  ASSERT_EQ(::chown(screen.c_str(), 1000, ScreenGroup), 0);
  Shell("setfacl -m u:12345:r--,g::---,m::r--,o::--- '" + screen + "'");
  ASSERT_EQ(StatusOf(screen).st_mode & 07777, 0640U);
  WriteOneJob(folder, "M.BBS", c.dest, c.letters);
  ::chmod((folder / "jobs.cfg").c_str(), 0600);

  Poller poller(folder.Path());
  const ProgramResult result =
      Run(UnderStrace({"inject=fsetxattr:delay_enter=300000", "inject=fchmod:delay_enter=300000",
                       "inject=fsync:delay_enter=300000"}));
  const std::set<std::string> opened = poller.Stop();
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(folder.Read(c.dest), Converted);
  EXPECT_EQ(opened, std::set<std::string>{});
  // And the result stays closed to the group, as the screen was.
  const std::string read = "setpriv --reuid=65534 --regid=65534 --groups=4242 cat '" +
                           (folder / c.dest).string() + "' >/dev/null 2>&1";
  EXPECT_NE(std::system(read.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Jobs, NoOneElse,
                         ::testing::Values(PollCase{"InPlace", "M.BBS", "NNNNN"},
                                           PollCase{"Moved", "M.OUT", "NNNNY"},
                                           PollCase{"Copied", "M.OUT", "NNNNN"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Root gives the converted screen to the screen's owner, who may only read
// it: between the change of owner and the final mode the owner may not open
// it for writing, nor keep a handle that writes into the screen.
class TheScreensOwner : public OtherUsers, public ::testing::WithParamInterface<PollCase> {};

TEST_P(TheScreensOwner, WritesNoFileThatRootGivesThemWhenTheyMayOnlyReadTheScreen) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace is not installed; .ci/run installs it";
  }
  const PollCase& c = GetParam();
  folder.Write("M.BBS", Screen);
  const std::string screen = (folder / "M.BBS").string();
  ASSERT_EQ(::chown(screen.c_str(), Nobody, Nobody), 0);
  ASSERT_EQ(::chmod(screen.c_str(), 0400), 0);
  WriteOneJob(folder, "M.BBS", c.dest, c.letters);
  ::chmod((folder / "jobs.cfg").c_str(), 0600);

  Poller poller(folder.Path(), O_WRONLY);
  const ProgramResult result =
      Run(UnderStrace({"inject=fchown:delay_exit=300000", "inject=fchmod:delay_enter=300000"}));
  const std::set<std::string> opened = poller.Stop();
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(folder.Read(c.dest), Converted);
  EXPECT_EQ(opened, std::set<std::string>{});
  EXPECT_EQ(StatusOf(folder / c.dest).st_uid, Nobody);
  EXPECT_EQ(StatusOf(folder / c.dest).st_mode & 07777, 0400U);
}

// A plain copy is root's own, so only these two give a file away.
INSTANTIATE_TEST_SUITE_P(Jobs, TheScreensOwner,
                         ::testing::Values(PollCase{"InPlace", "M.BBS", "NNNNN"},
                                           PollCase{"Moved", "M.OUT", "NNNNY"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A runner outside the screen's group gives the converted screen its ACL
// with the group's rights dropped: a member of the screen's group, whom its
// ACL gives nothing, is everyone on the new file, and may not open it while
// its mode is still to come.
TEST_F(OtherUsers, AMemberOfTheScreensGroupNeverOpensWhatARunnerOutsideItConverts) {
  if (!HaveStrace() || !HaveAcls(folder)) {
    GTEST_SKIP() << "strace, setfacl and a file system with ACLs are needed";
  }
  ::chmod(folder.Path().c_str(), 0777);
  folder.Write("M.BBS", Screen);
  const std::string screen = (folder / "M.BBS").string();
  ASSERT_EQ(::chown(screen.c_str(), 1000, ScreenGroup), 0);
  Shell("setfacl --set u::rw-,u:1004:r--,g::---,m::r--,o::r-- '" + screen + "'");
  WriteOneJob(folder, "M.BBS", "M.BBS", "NNNNN");
  ASSERT_EQ(::chown((folder / "jobs.cfg").c_str(), Nobody, Nobody), 0);
  ::chmod((folder / "jobs.cfg").c_str(), 0600);

  Poller poller(folder.Path(), O_RDONLY, 4243);
  std::vector<std::string> wrapper = AsNobody();
  for (const std::string& word :
       UnderStrace({"inject=fsetxattr:delay_exit=300000", "inject=fchmod:delay_enter=300000"})) {
    wrapper.push_back(word);
  }
  const ProgramResult result = Run(wrapper);
  const std::set<std::string> opened = poller.Stop();
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(folder.Read("M.BBS"), Converted);
  EXPECT_EQ(opened, std::set<std::string>{});
  EXPECT_EQ(StatusOf(folder / "M.BBS").st_mode & 07777, 0600U);
}

// A folder whose default ACL gives user 12345 every new file: the converted
// screen carries the screen's ACL, and the screen had none. A copy is a new
// file of the folder's, as cp makes it, and keeps what the folder gives.
struct DefaultAclCase {
  const char* name;
  const char* dest;
  const char* letters;
  bool asCpCopies; // else as the screen is: 0644 and no ACL
};

class FolderWithADefaultAcl : public CreatedFiles,
                              public ::testing::WithParamInterface<DefaultAclCase> {};

TEST_P(FolderWithADefaultAcl, GivesTheConvertedScreenNoAclItNeverHad) {
  if (!HaveAcls(folder)) {
    GTEST_SKIP() << "setfacl (package acl) and a file system with ACLs are needed";
  }
  const DefaultAclCase& c = GetParam();
  folder.Write("M.BBS", Screen);
  ::chmod((folder / "M.BBS").c_str(), 0644);
  Shell("setfacl -d -m u:12345:rw- '" + folder.Path().string() + "'");
  Shell("cd '" + folder.Path().string() + "' && umask 022 && cp M.BBS CP.REF");
  WriteOneJob(folder, "M.BBS", c.dest, c.letters);
  const ProgramResult result = Run({"sh", "-c", "umask 022; exec \"$@\"", "sh"});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(folder.Read(c.dest), Converted);
  if (c.asCpCopies) {
    ASSERT_TRUE(AccessAcl(folder / "CP.REF").has_value());
    EXPECT_EQ(AccessAcl(folder / c.dest), AccessAcl(folder / "CP.REF"));
    EXPECT_EQ(StatusOf(folder / c.dest).st_mode, StatusOf(folder / "CP.REF").st_mode);
  } else {
    EXPECT_EQ(AccessAcl(folder / c.dest), std::nullopt);
    EXPECT_EQ(StatusOf(folder / c.dest).st_mode & 07777, 0644U);
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, FolderWithADefaultAcl,
                         ::testing::Values(DefaultAclCase{"InPlace", "M.BBS", "NNNNN", false},
                                           DefaultAclCase{"Moved", "M.OUT", "NNNNY", false},
                                           DefaultAclCase{"Copied", "M.OUT", "NNNNN", true}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A runner who is not root cannot give the converted screen the screen's
// group: the group's rights are dropped, so that its own group, which the
// file has instead, gains none. The check says whose file it will be.
struct GroupCase {
  const char* name;
  mode_t mode;
  // The screen's ACL, in setfacl's words; nothing for none.
  const char* acl;
  const char* dest;
  const char* letters;
  mode_t expected;
  // The screen's group may read less than everyone, whom its members
  // become on the converted screen.
  bool everyoneLimited = false;
};

class RunnerOutsideTheScreensGroup : public OtherUsers,
                                     public ::testing::WithParamInterface<GroupCase> {};

TEST_P(RunnerOutsideTheScreensGroup, DropsTheGroupsRights) {
  const GroupCase& c = GetParam();
  if (c.acl != nullptr && !HaveAcls(folder)) {
    GTEST_SKIP() << "setfacl (package acl) and a file system with ACLs are needed";
  }
  std::filesystem::create_directory(folder / "work");
  ASSERT_EQ(::chown((folder / "work").c_str(), Nobody, Nobody), 0);
  folder.Write("work/S.BBS", Screen);
  const std::string screen = (folder / "work/S.BBS").string();
  ASSERT_EQ(::chown(screen.c_str(), 1000, 1000), 0);
  ASSERT_EQ(::chmod(screen.c_str(), c.mode), 0);
  if (c.acl != nullptr) {
    Shell(std::string("setfacl -m ") + c.acl + " '" + screen + "'");
  }
  WriteOneJob(folder, "work/S.BBS", std::string("work/") + c.dest, c.letters);
  const ProgramResult check = Check(AsNobody());
  EXPECT_EQ(check.exitStatus, 0) << check.output;
  EXPECT_NE(check.output.find(
                std::string("  rights:      the converted screen will belong to user 65534, not "
                            "to user 1000 as the screen does; its group will be 65534, not the "
                            "screen's group 1000, which the run may not give it, so the group's "
                            "rights are dropped") +
                (!c.everyoneLimited ? ""
                 : c.acl != nullptr ? ", and everyone, whom that group's members and those the "
                                      "screen's ACL names become, gets no more than they had"
                                    : ", and everyone, whom that group's members become, gets no "
                                      "more than they had") +
                "\n"),
            std::string::npos)
      << check.output;

  const ProgramResult result = Run(AsNobody());
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  const std::filesystem::path converted = folder / "work" / c.dest;
  EXPECT_EQ(folder.Read("work/" + std::string(c.dest)), Converted);
  const struct stat info = StatusOf(converted);
  EXPECT_EQ(info.st_uid, Nobody);
  EXPECT_EQ(info.st_gid, Nobody);
  // With an ACL the mode's group bits are its mask: nothing for anyone in
  // the group class.
  EXPECT_EQ(info.st_mode & 07777, c.expected);
  EXPECT_EQ(AccessAcl(converted).has_value(), c.acl != nullptr);
  if ((c.mode & S_IRGRP) == 0) {
    const std::string read = "setpriv --reuid=4243 --regid=4243 --groups=1000 cat '" +
                             converted.string() + "' >/dev/null 2>&1";
    EXPECT_NE(std::system(read.c_str()), 0) << "a member of the screen's group reads it";
  }
  // Denied by the screen's ACL, and not let in once its mask gives nothing.
  if (c.acl != nullptr && std::string_view(c.acl).find("u:4244:---") != std::string_view::npos) {
    const std::string read = "setpriv --reuid=4244 --regid=4244 --clear-groups cat '" +
                             converted.string() + "' >/dev/null 2>&1";
    EXPECT_NE(std::system(read.c_str()), 0) << "user 4244 reads it";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, RunnerOutsideTheScreensGroup,
    ::testing::Values(GroupCase{"ReadableOnlyThroughTheAcl", 0640, "u:65534:r--,u:4244:---",
                                "S.BBS", "NNNNN", 0600},
                      GroupCase{"ReadAsOther", 0664, nullptr, "S.BBS", "NNNNN", 0604},
                      GroupCase{"MovedWithLetterFive", 0640, "u:65534:r--", "D.BBS", "NNNNY", 0600},
                      GroupCase{"GroupThatMayNotRead", 0604, nullptr, "S.BBS", "NNNNN", 0600, true},
                      // Read as everyone, but not by user 4244.
                      GroupCase{"AclDeniesAUserWhatEveryoneMay", 0664, "u:4244:---", "S.BBS",
                                "NNNNN", 0600, true}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A copy is the runner's, but others than the screen's group may be in its
// group class or everyone on it: another group (a set-group-ID folder's,
// or the runner's), the users an ACL names (the screen's, or the folder's
// default). Its group class and everyone then get no more than the least
// the screen gives anyone but its owner; an ACL that cannot be read where
// the job is planned leaves the copy to its owner alone, and one read as
// none, although the kernel then gives one, is none.
struct CopyCase {
  const char* name;
  enum class Where {
    SetGroupIdFolder,
    DefaultAcl,
    ScreenAcl,
    GroupMayNotRead,
    AclDeniesAUser
  } where;
  gid_t screenGroup;
  // Nothing when no rights line is foreseen.
  const char* rightsLine;
  // What the plan's reads of an ACL by name get instead: getxattr reads
  // the folder's default, lgetxattr the screen's own.
  const char* aclReads = nullptr;
  mode_t copyMode = 0600;
  // The line gives the reason, then the limit of NoMoreThanTheLeast.
  bool givesTheLeast = true;
};

// The line's end, whatever the reason.
constexpr const char* NoMoreThanTheLeast =
    ", so neither the copy's group class nor everyone gets more of it than the least the screen "
    "gives anyone but its owner";

class CopyOfAPrivateScreen : public OtherUsers, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyOfAPrivateScreen, GivesNoOneMoreOfItThanTheyHad) {
  const CopyCase& c = GetParam();
  using Where = CopyCase::Where;
  if (c.where != Where::SetGroupIdFolder && !HaveAcls(folder)) {
    GTEST_SKIP() << "setfacl (package acl) and a file system with ACLs are needed";
  }
  if (c.aclReads != nullptr && !HaveStrace()) {
    GTEST_SKIP() << "strace is not installed; .ci/run installs it";
  }
  // The run's own reads through its handles are left alone: only the
  // plan's reads by name fail.
  const std::vector<std::string> wrapper = c.aclReads == nullptr
                                               ? std::vector<std::string>{}
                                               : UnderStrace({std::string("inject=") + c.aclReads});
  const std::string path = folder.Path().string();
  if (c.where == Where::DefaultAcl) {
    Shell("setfacl -d -m u:65534:rw- '" + path + "'");
  } else if (c.where == Where::SetGroupIdFolder) {
    ASSERT_EQ(::chown(path.c_str(), 0, ScreenGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), 02755), 0);
  }
  folder.Write("S.BBS", Screen);
  const std::string screen = (folder / "S.BBS").string();
  if (c.where == Where::DefaultAcl) {
    // The screen is no file of the folder's default: only the copy is.
    Shell("setfacl -b '" + screen + "'");
  }
  ASSERT_EQ(::chown(screen.c_str(), 1000, c.screenGroup), 0);
  const mode_t screenMode = c.where == Where::GroupMayNotRead  ? 0604
                            : c.where == Where::AclDeniesAUser ? 0644
                                                               : 0640;
  ASSERT_EQ(::chmod(screen.c_str(), screenMode), 0);
  if (c.where == Where::ScreenAcl) {
    // Mode 0640 still, but the group itself may read nothing.
    Shell("setfacl -m u:12345:r--,g::---,m::r-- '" + screen + "'");
  } else if (c.where == Where::AclDeniesAUser) {
    Shell("setfacl -m u:65534:--- '" + screen + "'");
  }
  WriteOneJob(folder, "S.BBS", "S.OUT", "NNNNN");
  const ProgramResult check = Check(wrapper);
  EXPECT_EQ(check.exitStatus, 0) << check.output;
  if (c.rightsLine != nullptr) {
    const std::string line = std::string("  rights:      ") + c.rightsLine +
                             (c.givesTheLeast ? NoMoreThanTheLeast : "") + "\n";
    EXPECT_NE(check.output.find(line), std::string::npos) << check.output;
  } else {
    EXPECT_EQ(check.output.find("  rights:"), std::string::npos) << check.output;
  }

  ASSERT_EQ(Run(wrapper).exitStatus, 0);
  EXPECT_EQ(folder.Read("S.OUT"), Converted);
  EXPECT_EQ(StatusOf(folder / "S.OUT").st_mode & 07777, c.copyMode);
  // None of them could read the screen; none may read the copy.
  for (const std::string who : {"--groups=4242", "--groups=0", "--clear-groups"}) {
    if ((who == "--groups=0" && c.where != Where::ScreenAcl) ||
        (who == "--clear-groups" && c.where == Where::GroupMayNotRead)) {
      continue;
    }
    const std::string read = "setpriv --reuid=65534 --regid=65534 " + who + " cat '" +
                             (folder / "S.OUT").string() + "' >/dev/null 2>&1";
    EXPECT_NE(std::system(read.c_str()), 0) << who << " reads the copy";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, CopyOfAPrivateScreen,
    ::testing::Values(
        CopyCase{"SetGroupIdOfAnotherGroup", CopyCase::Where::SetGroupIdFolder, 1001,
                 "the copy will be group 4242, not the screen's group 1001"},
        CopyCase{"DefaultAclNamingAnotherUser", CopyCase::Where::DefaultAcl, 0,
                 "the folder has a default ACL"},
        CopyCase{"ScreenWithAnAclOfItsOwn", CopyCase::Where::ScreenAcl, 0, "the screen has an ACL"},
        CopyCase{"ScreensGroupMayNotRead", CopyCase::Where::GroupMayNotRead, 4242,
                 "the copy will be group 0, not the screen's group 4242"},
        CopyCase{"ScreensAclDeniesAUser", CopyCase::Where::AclDeniesAUser, 0,
                 "the screen has an ACL"},
        CopyCase{"DefaultAclThatCannotBeRead", CopyCase::Where::DefaultAcl, 0,
                 "the screen's ACL or the folder's default ACL cannot be read here, so the copy "
                 "gives no one but its owner any of it",
                 "getxattr:error=EIO", 0600, false},
        CopyCase{"ScreenAclThatCannotBeRead", CopyCase::Where::ScreenAcl, 0,
                 "the screen's ACL or the folder's default ACL cannot be read here, so the copy "
                 "gives no one but its owner any of it",
                 "lgetxattr:error=EIO", 0600, false},
        // As a default ACL put on the folder just after the job
        // was planned: the copy gets none.
        CopyCase{"DefaultAclReadAsNone", CopyCase::Where::DefaultAcl, 0, nullptr,
                 "getxattr:error=ENODATA", 0640}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A file system that keeps owners of its own (root squashed to nobody on a
// network file system) refuses the change of owner that the plan could not
// foresee: the job stops before the rename or the deletion, rather than
// leave the converted screen root's, and the screen is as it was.
class RefusedChangeOfOwner : public OtherUsers, public ::testing::WithParamInterface<PollCase> {};

TEST_P(RefusedChangeOfOwner, StopsTheJobAndLeavesTheScreenAsItWas) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace is not installed; .ci/run installs it";
  }
  const PollCase& c = GetParam();
  folder.Write("S.BBS", Screen);
  const std::string screen = (folder / "S.BBS").string();
  ASSERT_EQ(::chown(screen.c_str(), 1000, ScreenGroup), 0);
  ASSERT_EQ(::chmod(screen.c_str(), 0604), 0);
  WriteOneJob(folder, "S.BBS", c.dest, c.letters);
  const ProgramResult result = Run(UnderStrace({"inject=fchown:error=EPERM"}));
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Runtime error 005 at 0003:0060."), std::string::npos)
      << result.output;
  EXPECT_EQ(folder.Read("S.BBS"), Screen);
  const struct stat info = StatusOf(screen);
  EXPECT_EQ(info.st_uid, 1000U);
  EXPECT_EQ(info.st_gid, ScreenGroup);
  EXPECT_EQ(info.st_mode & 07777, 0604U);
  EXPECT_EQ(Names(), (std::set<std::string>{"S.BBS", "jobs.cfg"}));
}

INSTANTIATE_TEST_SUITE_P(Jobs, RefusedChangeOfOwner,
                         ::testing::Values(PollCase{"InPlace", "S.BBS", "NNNNN"},
                                           PollCase{"Moved", "D.BBS", "NNNNY"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Root in a user namespace that maps only itself (`unshare -U -r`, as in a
// rootless container): a screen of user 1000 reads as 65534 there, and no
// one there may give a file back to it. In place and with letter 5 the job
// is refused before anything is written, and the check foresees it in the
// same words; a copy is root's own and goes through.
struct NamespaceCase {
  const char* name;
  uid_t owner;
  gid_t group;
  const char* dest;
  const char* letters;
  // Why the job is refused; nothing when it goes through.
  const char* reason;
};

class RootOfAUserNamespace : public CreatedFiles,
                             public ::testing::WithParamInterface<NamespaceCase> {};

TEST_P(RootOfAUserNamespace, GivesNoScreenToRootThatWasAnotherUsers) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a screen of another user needs root";
  }
  if (std::system("unshare -U -r true 2>/dev/null") != 0) {
    GTEST_SKIP() << "a user namespace of its own needs unshare -U, which this machine does not "
                    "allow";
  }
  const NamespaceCase& c = GetParam();
  ::chmod(folder.Path().c_str(), 0755);
  folder.Write("S.BBS", Screen);
  const std::string screen = (folder / "S.BBS").string();
  ASSERT_EQ(::chown(screen.c_str(), c.owner, c.group), 0);
  ASSERT_EQ(::chmod(screen.c_str(), 0644), 0);
  WriteOneJob(folder, "S.BBS", c.dest, c.letters);
  const std::vector<std::string> inTheNamespace = {"unshare", "-U", "-r"};
  const ProgramResult check = Check(inTheNamespace);
  const ProgramResult result = Run(inTheNamespace);
  const struct stat info = StatusOf(screen);
  EXPECT_EQ(info.st_uid, c.owner);
  EXPECT_EQ(info.st_gid, c.group);
  EXPECT_EQ(info.st_mode & 07777, 0644U);
  EXPECT_EQ(folder.Read("S.BBS"), Screen);
  if (c.reason == nullptr) {
    EXPECT_EQ(check.exitStatus, 0) << check.output;
    EXPECT_EQ(check.output.find("  rights:"), std::string::npos) << check.output;
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(folder.Read(c.dest), Converted);
    EXPECT_EQ(StatusOf(folder / c.dest).st_uid, 0U);
    return;
  }
  // The check and the run's line say it in the same words.
  const std::string said = std::string("cannot convert \"S.BBS\"") +
                           (std::string(c.dest) == "S.BBS" ? " in place" : " to \"D.BBS\"") + ": " +
                           c.reason;
  EXPECT_EQ(check.exitStatus, 1) << check.output;
  EXPECT_NE(check.output.find("  the run stops here: " + said + "\n"), std::string::npos)
      << check.output;
  EXPECT_NE(check.output.find(
                "saying \"Runtime error 005 at 0003:0060.\" (exit status 5): " + said + ".\n"),
            std::string::npos)
      << check.output;
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Runtime error 005 at 0003:0060."), std::string::npos)
      << result.output;
  EXPECT_NE(result.errors.find(said + " (Runtime error 005 at 0003:0060)"), std::string::npos)
      << result.errors;
  EXPECT_EQ(Names(), (std::set<std::string>{"S.BBS", "jobs.cfg"}));
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, RootOfAUserNamespace,
    ::testing::Values(
        NamespaceCase{"InPlaceOfAnotherUsersScreen", 1000, 0, "S.BBS", "NNNNN",
                      "the screen's owner is not known in this user namespace (shown as 65534), "
                      "so the converted screen could not be given back to them"},
        NamespaceCase{"InPlaceOfAnotherGroupsScreen", 0, 1000, "S.BBS", "NNNNN",
                      "the screen's group is not known in this user namespace (shown as 65534), "
                      "so the converted screen could not be given back to it"},
        NamespaceCase{"MovedWithLetterFive", 1000, 1000, "D.BBS", "NNNNY",
                      "the screen's owner and group are not known in this user namespace (shown "
                      "as 65534), so the converted screen could not be given back to them"},
        NamespaceCase{"Copied", 1000, 1000, "D.BBS", "NNNNN", nullptr}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Letter 5 is a move: root moving a user's screen leaves it the user's.
TEST_F(OtherUsers, MoveByRootKeepsTheScreensOwnerAndGroup) {
  folder.Write("S.BBS", Screen);
  ASSERT_EQ(::chown((folder / "S.BBS").c_str(), Nobody, Nobody), 0);
  ASSERT_EQ(::chmod((folder / "S.BBS").c_str(), 0600), 0);
  WriteOneJob(folder, "S.BBS", "D.BBS", "NNNNY");
  ASSERT_EQ(Run().exitStatus, 0);
  EXPECT_FALSE(folder.Has("S.BBS"));
  const struct stat info = StatusOf(folder / "D.BBS");
  EXPECT_EQ(info.st_uid, Nobody);
  EXPECT_EQ(info.st_gid, Nobody);
  EXPECT_EQ(info.st_mode & 07777, 0600U);
  const std::string read = "setpriv --reuid=65534 --regid=65534 --clear-groups cat '" +
                           (folder / "D.BBS").string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(read.c_str()), 0) << "its owner cannot read it";
}

// Another user who may write the folder renames the temporary file away
// while the run is in its flush, and puts a file of their own under the
// name: theirs never takes the screen's place.
TEST_F(OtherUsers, ATemporaryFileSwappedByAnotherUserIsNeverRenamedOverTheScreen) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "strace is not installed; .ci/run installs it";
  }
  ::chmod(folder.Path().c_str(), 0777);
  folder.Write("M.BBS", Screen);
  ::chmod((folder / "M.BBS").c_str(), 0644);
  WriteOneJob(folder, "M.BBS", "M.BBS", "NNNNN");
  const std::string traceFile = (folder / ".trace").string();
  RunningProgram run(
      folder.Path(), {"jobs.cfg"},
      UnderStrace({"trace=fsync", "inject=fsync:delay_enter=1000000:when=1"}, traceFile));
  ASSERT_TRUE(WaitUntil([&] { return folder.Read(".trace").find("fsync(") != std::string::npos; }));
  Shell("cd '" + folder.Path().string() +
        "' && setpriv --reuid=65534 --regid=65534 --clear-groups sh -c "
        "'mv M.000 AWAY && echo theirs > M.000'");
  const ProgramResult result = run.Wait();
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Runtime error 005 at 0003:0090."), std::string::npos)
      << result.output;
  EXPECT_EQ(result.errors, "qn_conv: job 1: cannot convert \"M.BBS\" in place: the temporary file "
                           "\"M.000\" was removed or replaced while the job ran (Runtime error "
                           "005 at 0003:0090)\n");
  EXPECT_EQ(folder.Read("M.BBS"), Screen);
  EXPECT_EQ(folder.Read("M.000"), "theirs\n");
  EXPECT_EQ(StatusOf(folder / "M.000").st_uid, Nobody);
}

// A read-only screen with a note of its own, moved by another user in a
// folder anybody may write: the new destination is writable by the runner
// until it is complete, so the note goes with it, and the screen moves.
TEST_F(OtherUsers, AReadOnlyScreenWithANoteMovesWithIt) {
  ::chmod(folder.Path().c_str(), 0777);
  folder.Write("X.BBS", Screen);
  const std::string screen = (folder / "X.BBS").string();
  if (std::system(("setfattr -n user.note -v x '" + screen + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "setfattr (package attr) and user attributes are needed";
  }
  ASSERT_EQ(::chown(screen.c_str(), Nobody, Nobody), 0);
  ASSERT_EQ(::chmod(screen.c_str(), 0444), 0);
  WriteOneJob(folder, "X.BBS", "X.OUT", "NNNNY");
  const ProgramResult result = Run(AsNobody());
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_FALSE(folder.Has("X.BBS"));
  EXPECT_EQ(folder.Read("X.OUT"), Converted);
  EXPECT_EQ(StatusOf(folder / "X.OUT").st_mode & 07777, 0444U);
  char note[8] = {};
  EXPECT_EQ(::getxattr((folder / "X.OUT").c_str(), "user.note", note, sizeof note), 1);
}

// chattr +i and +a: the kernel lets no rename replace such a screen and no
// deletion take such a source, so the job is refused before it writes, and
// the check foresees it.
struct FixedCase {
  const char* name;
  const char* attribute; // on the screen, or on its folder
  bool onFolder;
  const char* dest;
  const char* letters;
  const char* report;
};

class ImmutableOrAppendOnly : public CreatedFiles, public ::testing::WithParamInterface<FixedCase> {
protected:
  void TearDown() override {
    [[maybe_unused]] const int ignored =
        std::system(("chattr -i -a '" + (folder / "work").string() + "' '" +
                     (folder / "work/S.BBS").string() + "' 2>/dev/null")
                        .c_str());
  }
};

TEST_P(ImmutableOrAppendOnly, IsRefusedBeforeAnythingIsWritten) {
  const FixedCase& c = GetParam();
  std::filesystem::create_directory(folder / "work");
  folder.Write("work/S.BBS", Screen);
  const std::string target = (folder / (c.onFolder ? "work" : "work/S.BBS")).string();
  if (std::system(
          ("chattr " + std::string(c.attribute) + " '" + target + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "chattr needs root and a file system that keeps the flag (ext4, xfs, btrfs)";
  }
  WriteOneJob(folder, "work/S.BBS", std::string("work/") + c.dest, c.letters);
  const ProgramResult check = Check();
  EXPECT_EQ(check.exitStatus, 1) << check.output;
  EXPECT_NE(check.output.find("saying \"" + std::string(c.report) + "\""), std::string::npos)
      << check.output;
  const ProgramResult result = Run();
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find(c.report), std::string::npos) << result.output;
  EXPECT_EQ(folder.Read("work/S.BBS"), Screen);
  EXPECT_EQ(Names("work"), std::set<std::string>{"S.BBS"});
}

INSTANTIATE_TEST_SUITE_P(Flags, ImmutableOrAppendOnly,
                         ::testing::Values(FixedCase{"ImmutableScreenInPlace", "+i", false, "S.BBS",
                                                     "NNNNN", "Runtime error 005 at 0003:0050."},
                                           FixedCase{"AppendOnlyScreenInPlace", "+a", false,
                                                     "S.BBS", "NNNNN",
                                                     "Runtime error 005 at 0003:0050."},
                                           FixedCase{"AppendOnlyFolderInPlace", "+a", true, "S.BBS",
                                                     "NNNNN", "Runtime error 005 at 0003:0050."},
                                           FixedCase{"ImmutableSourceMoved", "+i", false, "D.BBS",
                                                     "NNNNY", "Runtime error 005 at 0003:0020."},
                                           FixedCase{"AppendOnlySourceMoved", "+a", false, "D.BBS",
                                                     "NNNNY", "Runtime error 005 at 0003:0020."}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A screen with a file mounted on it (a bind mount) keeps its name while
// it is mounted: no rename replaces it and no deletion takes it. Refused
// before anything is written, and foreseen.
struct MountedCase {
  const char* name;
  const char* dest;
  const char* letters;
  const char* report;
};

class MountedOn : public CreatedFiles, public ::testing::WithParamInterface<MountedCase> {};

TEST_P(MountedOn, IsRefusedBeforeAnythingIsWritten) {
  if (::geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0) {
    GTEST_SKIP() << "a mount namespace of its own needs root and unshare";
  }
  const MountedCase& c = GetParam();
  std::filesystem::create_directory(folder / "work");
  folder.Write("work/S.BBS", "");
  folder.Write("X", Screen);
  WriteOneJob(folder, "work/S.BBS", std::string("work/") + c.dest, c.letters);
  // Each run in a mount namespace of its own, which ends with it.
  const std::vector<std::string> mounted = {
      "unshare", "-m", "sh", "-c", "mount --bind X work/S.BBS && exec \"$@\"", "sh"};
  const ProgramResult check = Check(mounted);
  EXPECT_EQ(check.exitStatus, 1) << check.output;
  EXPECT_NE(check.output.find("saying \"" + std::string(c.report) + "\""), std::string::npos)
      << check.output;
  const ProgramResult result = Run(mounted);
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find(c.report), std::string::npos) << result.output;
  EXPECT_EQ(folder.Read("X"), Screen);
  EXPECT_EQ(Names("work"), std::set<std::string>{"S.BBS"});
}

INSTANTIATE_TEST_SUITE_P(
    Screens, MountedOn,
    ::testing::Values(MountedCase{"InPlace", "S.BBS", "NNNNN", "Runtime error 005 at 0003:0050."},
                      MountedCase{"Moved", "D.BBS", "NNNNY", "Runtime error 005 at 0003:0020."}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Letter 5 into a file with another file mounted on it would write the
// screen into the mounted file and delete the source: when the mount went,
// the only copy would go with it. Refused before anything is written, and
// foreseen.
TEST_F(CreatedFiles, LetterFiveIntoADestinationWithAFileMountedOnItIsRefused) {
  if (::geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0) {
    GTEST_SKIP() << "a mount namespace of its own needs root and unshare";
  }
  std::filesystem::create_directory(folder / "work");
  folder.Write("work/S.BBS", Screen);
  folder.Write("work/D.BBS", "");
  folder.Write("X", "mounted");
  WriteOneJob(folder, "work/S.BBS", "work/D.BBS", "NNNNY");
  const std::vector<std::string> mounted = {
      "unshare", "-m", "sh", "-c", "mount --bind X work/D.BBS && exec \"$@\"", "sh"};
  const std::string report = "Runtime error 005 at 0003:00A0.";
  const ProgramResult check = Check(mounted);
  EXPECT_EQ(check.exitStatus, 1) << check.output;
  EXPECT_NE(check.output.find("saying \"" + report + "\""), std::string::npos) << check.output;
  const ProgramResult result = Run(mounted);
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find(report), std::string::npos) << result.output;
  EXPECT_EQ(folder.Read("work/S.BBS"), Screen);
  EXPECT_EQ(folder.Read("X"), "mounted");
  EXPECT_EQ(Names("work"), (std::set<std::string>{"D.BBS", "S.BBS"}));
}

} // namespace
} // namespace qn::testing
