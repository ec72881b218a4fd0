#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "foreseen_result.h"
#include "program_for_others.h"
#include "program_runner.h"
#include "temp_folder.h"

namespace qn::testing {
namespace {

// The screen is 213 bytes: 100 letters, a 0x0c, 110 letters and the two closing bytes 0x13 0x10.
// Converted with letter 4 at N it is the 210 letters alone, so a comparison with Converted proves
// both that the job ran and that it ran to its end.
const std::string Screen = std::string(100, 'p') + "\x0c" + std::string(110, 'p') + "\x13\x10";
const std::string Converted = std::string(210, 'p');

// Each test gets its own folder, which is also the working folder of the runs, so the relative
// names in a job file are names in that folder.
class FileSafety : public ::testing::Test {
protected:
  // Reads whatever jobs.cfg holds at the moment, so the job file must be written before this is
  // called.
  ProgramResult Check() const { return RunProgram(folder.Path(), {"--check", "jobs.cfg"}); }
  // Replaces jobs.cfg with a single job and runs it. The wrapper is a command prefix that ends by
  // executing its own arguments, such as setpriv or sh with exec.
  ProgramResult RunJob(const std::string& source, const std::string& dest,
                       const std::string& letters, const std::vector<std::string>& wrapper = {}) {
    WriteOneJob(folder, source, dest, letters);
    // Nothing here may wait for ever: a hang fails the test instead.
    std::vector<std::string> bounded = {"timeout", "20"};
    // The wrapper goes after timeout, so the limit covers the wrapper and the program together.
    // When the 20 seconds pass, timeout exits with 124, a status no test here expects.
    bounded.insert(bounded.end(), wrapper.begin(), wrapper.end());
    return RunProgram(folder.Path(), {"jobs.cfg"}, bounded);
  }
  // Uses lstat, so for a link this is the mode of the link and not of its target. The result
  // includes the file type bits: callers mask with 07777 for the permissions or use S_ISFIFO for
  // the kind. A name that does not exist gives 0, because the structure starts zeroed.
  mode_t ModeOf(const std::string& name) const {
    struct stat info {};
    ::lstat((folder / name).c_str(), &info);
    return info.st_mode;
  }
  TempFolder folder;
};

// Another user, played by nobody (65534), plants links where it may write.
class PlantedLinks : public FileSafety {
protected:
  // The same number is written out in the setpriv commands below and again as Nobody; they must
  // change together, or the links would belong to a user the tests do not expect.
  static constexpr uid_t Other = 65534;

  void SetUp() override {
    if (const std::string why = WhyNobodyCannotRunTheProgram(); !why.empty()) {
      GTEST_SKIP() << why;
    }
    ::chmod(folder.Path().c_str(), 0755);
    folder.Write("IN.SCR", Screen);
    // Root's own: a folder nobody else may enter and a private file.
    std::filesystem::create_directory(folder / "vault");
    ::chmod((folder / "vault").c_str(), 0700);
    folder.Write("private.txt", "root only");
    ::chmod((folder / "private.txt").c_str(), 0600);
  }

  // The mode is set by chmod after the folder is made, because creation is subject to the umask:
  // with 022, a folder meant to be 02775 would come out without the group's write right and the
  // other user could not plant anything in it.
  void MakeFolder(const std::string& name, uid_t owner, gid_t group, mode_t mode) const {
    std::filesystem::create_directory(folder / name);
    ASSERT_EQ(::chown((folder / name).c_str(), owner, group), 0);
    ASSERT_EQ(::chmod((folder / name).c_str(), mode), 0);
  }

  // The link is made by a process of the other user, so it has the right owner and the kernel
  // itself confirms that this user may write in the folder. The target is stored as given and is
  // resolved from the link's own folder: "../vault/x" in upload leads to vault/x. The names stand
  // in single quotes in a shell command, so they must not hold one.
  void PlantAsOtherUser(const std::string& target, const std::string& link) const {
    const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups ln -s '" +
                                target + "' '" + (folder / link).string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // Besides the status and the code for a refused link, this proves that the refusal came before
  // any effect: nothing was created in vault, private.txt kept its bytes and the source was
  // neither converted nor deleted. It fits only tests that put nothing in vault themselves.
  void ExpectRefused(const ProgramResult& result) const {
    EXPECT_EQ(result.exitStatus, 5) << result.output;
    EXPECT_NE(result.output.find("Runtime error 005 at 0003:0080."), std::string::npos)
        << result.output;
    EXPECT_TRUE(std::filesystem::is_empty(folder / "vault"));
    EXPECT_EQ(folder.Read("private.txt"), "root only");
    EXPECT_EQ(folder.Read("IN.SCR"), Screen);
  }
};

// The planter may write here through the group, 65534. The target vault/x does not exist, so
// following the link would create a file in root's closed folder. Linux restricts links by itself
// only in sticky, world-writable folders, so in this folder the refusal has to come from the
// program.
TEST_F(PlantedLinks, DestinationLinkInAGroupWritableFolderIsRefused) {
  MakeFolder("upload", 0, Other, 02775);
  PlantAsOtherUser("../vault/x", "upload/NEWS.BBS");
  ExpectRefused(RunJob("IN.SCR", "upload/NEWS.BBS", "NNNNN"));
}

TEST_F(PlantedLinks, CheckNamesTheLinkTheRunWouldRefuse) {
  MakeFolder("upload", 0, Other, 02775);
  PlantAsOtherUser("../vault/x", "upload/NEWS.BBS");
  folder.Write("jobs.cfg", "1\r\nIN.SCR\r\nupload/NEWS.BBS\r\nNNNNN\r\n");
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "jobs.cfg"});
  EXPECT_EQ(check.exitStatus, 1);
  EXPECT_NE(check.output.find("  destination: \"upload/NEWS.BBS\" (line 3), its path holds another "
                              "user's link that leads where they could not go themselves"),
            std::string::npos)
      << check.output;
  EXPECT_NE(check.output.find("saying \"Runtime error 005 at 0003:0080.\""), std::string::npos)
      << check.output;
  EXPECT_TRUE(std::filesystem::is_empty(folder / "vault"));
}

// Here the target exists, so following the link would overwrite private.txt rather than create
// something. With letter 5 at Y a job that went through would also delete IN.SCR, which
// ExpectRefused finds still whole.
TEST_F(PlantedLinks, DestinationLinkInAStickyFolderIsRefused) {
  MakeFolder("shared", 0, 0, 01777);
  PlantAsOtherUser("../private.txt", "shared/NEWS.BBS");
  ExpectRefused(RunJob("IN.SCR", "shared/NEWS.BBS", "NNNNY"));
}

// Root may read private.txt, so an ordinary open would succeed and put its content in OUT.SCR,
// where others might read it. The refusal must therefore cover sources as well as destinations,
// and come before the output is created.
TEST_F(PlantedLinks, SourceLinkIsRefusedAndNothingIsCopied) {
  MakeFolder("shared", 0, 0, 01777);
  PlantAsOtherUser("../private.txt", "shared/IN.SCR");
  ExpectRefused(RunJob("shared/IN.SCR", "OUT.SCR", "NNNNY"));
  EXPECT_FALSE(folder.Has("OUT.SCR"));
}

// The planted link is a folder in the middle of the path and the last component is an ordinary new
// name. Looking at the last component alone would not find it; each step of the path has to be
// judged.
TEST_F(PlantedLinks, FolderLinkOnThePathIsRefused) {
  MakeFolder("shared", 0, 0, 01777);
  PlantAsOtherUser("../vault", "shared/screens");
  ExpectRefused(RunJob("IN.SCR", "shared/screens/NEWS.BBS", "NNNNN"));
}

TEST_F(PlantedLinks, TheRunnersLinkAndAnotherUsersLinkToTheirOwnFileAreFollowed) {
  // Root's own link in a shared folder leads where it leads, here to a file
  // the run creates; the other user's link, in a folder of theirs, to a
  // file of theirs in root's folder.
  MakeFolder("shared", 0, 0, 01777);
  std::filesystem::create_symlink("../mine.out", folder / "shared/MINE");
  MakeFolder("theirs", Other, Other, 0755);
  // The file is created by root and then given away, so it belongs to the other user although the
  // folder around it is root's. With root as its owner the second job would be refused like the
  // others.
  folder.Write("theirs.out", "");
  ASSERT_EQ(::chown((folder / "theirs.out").c_str(), Other, Other), 0);
  PlantAsOtherUser("../theirs.out", "theirs/THEIRS");

  EXPECT_EQ(RunJob("IN.SCR", "shared/MINE", "NNNNN").exitStatus, 0);
  EXPECT_EQ(folder.Read("mine.out"), Converted);
  EXPECT_EQ(RunJob("IN.SCR", "theirs/THEIRS", "NNNNN").exitStatus, 0);
  EXPECT_EQ(folder.Read("theirs.out"), Converted);
}

// A screen with set-ID bits, converted in place by root (who gives it back
// to its owner) or by its owner: the converted content is not the program
// the bits were given to, and a write into the file would have cleared
// them, so the converted screen has neither; the sticky bit stays. A move
// takes the permission bits alone.
struct SetIdCase {
  const char* name;
  // True runs the program through setpriv as user 65534, with the binary meant for others; false
  // runs the built binary as root.
  bool asItsOwner;
  const char* dest;
  const char* letters;
  mode_t mode;
  mode_t expected;
};

class SetIdBits : public PlantedLinks, public ::testing::WithParamInterface<SetIdCase> {};

TEST_P(SetIdBits, AreNotGivenToConvertedContent) {
  const SetIdCase& c = GetParam();
  MakeFolder("home", Other, Other, 0755);
  folder.Write("home/TOOL.BBS", Screen);
  ASSERT_EQ(::chown((folder / "home/TOOL.BBS").c_str(), Other, Other), 0);
  ASSERT_EQ(::chmod((folder / "home/TOOL.BBS").c_str(), c.mode), 0);
  ASSERT_EQ(ModeOf("home/TOOL.BBS") & 07777, c.mode);
  folder.Write("home/jobs.cfg", JobFileText({"TOOL.BBS", c.dest, c.letters}));
  ASSERT_EQ(::chown((folder / "home/jobs.cfg").c_str(), Other, Other), 0);
  const std::vector<std::string> asItsOwner = {"setpriv", "--reuid=65534", "--regid=65534",
                                               "--clear-groups"};
  const ProgramResult result = RunProgram(
      folder / "home", {"jobs.cfg"},
      c.asItsOwner ? asItsOwner
                   : std::vector<std::string>{"sh", "-c", "umask 022; exec \"$@\"", "sh"},
      c.asItsOwner ? ProgramForOthers::Get().Path() : std::string(QN_CONV_PATH));
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  const std::string converted = std::string("home/") + c.dest;
  EXPECT_EQ(folder.Read(converted), Converted);
  EXPECT_EQ(ModeOf(converted) & 07777, c.expected);
  struct stat info {};
  ASSERT_EQ(::stat((folder / converted).c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, Other);
  EXPECT_EQ(info.st_gid, Other);
}

// In place, only the bits of 06000 go: 07755 becomes 01755 and 02775 becomes 0775, with the
// group's write right kept. The moved file goes from 06755 to 0755; its permission bits would pass
// a umask of 022 unchanged.
INSTANTIATE_TEST_SUITE_P(
    Screens, SetIdBits,
    ::testing::Values(
        SetIdCase{"SetUserIdInPlaceByItsOwner", true, "TOOL.BBS", "NNNNN", 04755, 0755},
        SetIdCase{"SetGroupIdInPlaceByItsOwner", true, "TOOL.BBS", "NNNNN", 02775, 0775},
        SetIdCase{"SetUserIdInPlaceByRoot", false, "TOOL.BBS", "NNNNN", 04755, 0755},
        SetIdCase{"SetGroupIdInPlaceByRoot", false, "TOOL.BBS", "NNNNN", 02750, 0750},
        SetIdCase{"BothAndStickyInPlaceByRoot", false, "TOOL.BBS", "NNNNN", 07755, 01755},
        SetIdCase{"BothMovedByRoot", false, "TOOL.OUT", "NNNNY", 06755, 0755}),
    [](const auto& tested) { return std::string(tested.param.name); });

// What stands in the folder before a job, and whose it is.
struct Planted {
  // Decides how Plant makes the entry and which fields it reads: the mode serves folders and
  // files, the target serves links.
  enum class Kind { Folder, File, Link };
  Kind kind;
  const char* name;
  uid_t owner;
  mode_t mode = 0;
  // Where a link leads.
  const char* target = "";
};

// The one who plants the links, as PlantedLinks plays them (its Other).
constexpr uid_t Nobody = 65534;
// A user who is neither root nor the one who plants: their folders and
// links stand on the way a planted link takes.
constexpr uid_t Stranger = 4321;

// There is no group in the description; Plant uses the owner's number for the group as well. The
// default of 0755 lets other users walk through the folder but not create anything in it.
Planted FolderOf(uid_t owner, const char* name, mode_t mode = 0755) {
  return {Planted::Kind::Folder, name, owner, mode};
}

Planted ScreenOf(uid_t owner, const char* name, mode_t mode = 0644) {
  return {Planted::Kind::File, name, owner, mode};
}

Planted LinkOf(uid_t owner, const char* name, const char* target) {
  return {Planted::Kind::Link, name, owner, 0, target};
}

// A link that belongs to neither the runner nor root leads a root run only
// where its owner could go: through folders of theirs or root's, on links
// of theirs or root's, to a file of theirs, or, where no file stands, into
// a folder of theirs.
class AnotherUsersLink : public PlantedLinks {
protected:
  // Entries are made in the order of the list, so a folder must come before whatever stands in it.
  // A link may come before its target or have none at all.
  void Plant(const std::vector<Planted>& planted) const {
    for (const Planted& thing : planted) {
      const std::filesystem::path path = folder / thing.name;
      switch (thing.kind) {
      case Planted::Kind::Folder:
        MakeFolder(thing.name, thing.owner, thing.owner, thing.mode);
        break;
      case Planted::Kind::File:
        folder.Write(thing.name, Screen);
        // Owner first and mode second, as chown may clear mode bits that were set earlier.
        ASSERT_EQ(::chown(path.c_str(), thing.owner, thing.owner), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), thing.mode), 0) << path;
        break;
      case Planted::Kind::Link:
        // Links of Nobody are made by that user, which needs a folder they may write in. Links of
        // root or of Stranger are made by root and then given to their owner, so they can stand in
        // folders where that owner has no write right.
        if (thing.owner == Nobody) {
          PlantAsOtherUser(thing.target, thing.name);
        } else {
          std::filesystem::create_symlink(thing.target, path);
          // lchown changes the link itself. chown would follow it and change the target instead:
          // for pub/LINK, which leads to theirs/OWN.BBS, the file would become Stranger's and the
          // case would no longer test the link's owner.
          ASSERT_EQ(::lchown(path.c_str(), thing.owner, thing.owner), 0) << path;
        }
        break;
      }
    }
  }

  // Everything in the folder: each name's kind, owner, mode and bytes or
  // target.
  std::map<std::string, std::string> Everything() const {
    // Takes a snapshot to compare before and after a job, keyed by the path relative to the test's
    // folder. The iterator does not descend through links to folders, so such a link is one entry,
    // for example "65534 41471 -> ../vault", where 41471 is the decimal form of a link's mode
    // 0120777. Only regular files are read, since opening a FIFO could block. The group is not
    // recorded.
    std::map<std::string, std::string> seen;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
      struct stat info {};
      ::lstat(entry.path().c_str(), &info);
      std::string what = std::to_string(info.st_uid) + " " + std::to_string(info.st_mode) + " ";
      if (S_ISLNK(info.st_mode)) {
        what += "-> " + std::filesystem::read_symlink(entry.path()).string();
      } else if (S_ISREG(info.st_mode)) {
        what += TempFolder::ReadFile(entry.path());
      }
      seen[entry.path().lexically_relative(folder.Path()).string()] = what;
    }
    return seen;
  }
};

// Leaving out the last field makes a case one that must be refused. Where it is given, it names
// the file at the end of the links and not the name the job uses.
struct AnotherUsersLinkCase {
  const char* name;
  std::vector<Planted> planted;
  const char* source;
  const char* dest;
  // The file the job converts where the links are followed; nothing when
  // the job is refused.
  const char* converted = nullptr;
};

class OneJobThroughAnotherUsersLink : public AnotherUsersLink,
                                      public ::testing::WithParamInterface<AnotherUsersLinkCase> {};

// Every job here has the letters NNNNN, so the source is never to be deleted, and any change
// outside the one converted file counts as damage.
TEST_P(OneJobThroughAnotherUsersLink, IsFollowedOnlyWhereItsOwnerCouldGo) {
  const AnotherUsersLinkCase& c = GetParam();
  Plant(c.planted);
  WriteOneJob(folder, c.source, c.dest, "NNNNN");
  // Taken after the job file is written, so that jobs.cfg is in both snapshots, and before the
  // check, so that anything the check itself leaves behind is caught too.
  std::map<std::string, std::string> expected = Everything();
  const ProgramResult check = Check();
  const ProgramResult result = RunProgram(folder.Path(), {"jobs.cfg"}, {"timeout", "20"});
  std::map<std::string, std::string> left = Everything();
  if (c.converted == nullptr) {
    EXPECT_EQ(check.exitStatus, 1) << check.output;
    EXPECT_NE(
        check.output.find("path holds another user's link that leads where they could not go"),
        std::string::npos)
        << check.output;
    EXPECT_NE(check.output.find("saying \"Runtime error 005 at 0003:0080.\" (exit status 5)"),
              std::string::npos)
        << check.output;
    EXPECT_EQ(result.exitStatus, 5) << result.output;
    EXPECT_NE(result.output.find("Runtime error 005 at 0003:0080."), std::string::npos)
        << result.output;
  } else {
    EXPECT_EQ(check.exitStatus, 0) << check.output;
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(folder.Read(c.converted), Converted);
    // The converted file is the one entry allowed to differ, so it is taken out of both snapshots.
    // Where the link was dangling, the first snapshot has no such entry and erasing it does
    // nothing.
    expected.erase(c.converted);
    left.erase(c.converted);
  }
  // Catches what the checks above do not name: a leftover temporary file, a link replaced by a
  // file, a changed owner or mode, or something new in vault.
  EXPECT_EQ(left, expected) << "the job changed what it should have left alone";
}

// Neighbouring cases differ in one step of the way, which shows the step that decides. A link to
// OWN.BBS is followed inside theirs but refused when the same user's file lies in Stranger's
// folder. Root's pub/LINK is a permitted step, yet only the file at its end settles the job:
// OWN.BBS is converted and root's SYSTEM.BBS is refused. A dangling link into etc is refused
// although its owner can enter that 0755 folder, because they could not create a file there.
INSTANTIATE_TEST_SUITE_P(
    Cases, OneJobThroughAnotherUsersLink,
    ::testing::Values(
        AnotherUsersLinkCase{"IntoARootOnlyFolderToARootsFile",
                             {FolderOf(Nobody, "theirs"), ScreenOf(0, "vault/SECRET.BBS", 0600),
                              LinkOf(Nobody, "theirs/NEWS.BBS", "../vault/SECRET.BBS")},
                             "IN.SCR",
                             "theirs/NEWS.BBS"},
        AnotherUsersLinkCase{"InPlaceToARootsFile",
                             {FolderOf(Nobody, "theirs"), ScreenOf(0, "SYSTEM.BBS"),
                              LinkOf(Nobody, "theirs/MENU.BBS", "../SYSTEM.BBS")},
                             "theirs/MENU.BBS",
                             "theirs/MENU.BBS"},
        AnotherUsersLinkCase{"SourceToARootsFile",
                             {FolderOf(Nobody, "theirs"), ScreenOf(0, "vault/SECRET.BBS", 0600),
                              LinkOf(Nobody, "theirs/IN.SCR", "../vault/SECRET.BBS")},
                             "theirs/IN.SCR",
                             "OUT.SCR"},
        AnotherUsersLinkCase{"ToTheirOwnFileInTheirFolder",
                             {FolderOf(Nobody, "theirs"), ScreenOf(Nobody, "theirs/OWN.BBS"),
                              LinkOf(Nobody, "theirs/NEWS.BBS", "OWN.BBS")},
                             "IN.SCR",
                             "theirs/NEWS.BBS",
                             "theirs/OWN.BBS"},
        AnotherUsersLinkCase{"InPlaceToTheirOwnFile",
                             {FolderOf(Nobody, "theirs"), ScreenOf(Nobody, "theirs/OWN.BBS"),
                              LinkOf(Nobody, "theirs/MENU.BBS", "OWN.BBS")},
                             "theirs/MENU.BBS",
                             "theirs/MENU.BBS",
                             "theirs/OWN.BBS"},
        // Whoever owns the folder that holds the link changes nothing.
        AnotherUsersLinkCase{"FromAStickyFolderToTheirOwnFile",
                             {FolderOf(0, "shared", 01777), FolderOf(Nobody, "theirs"),
                              ScreenOf(Nobody, "theirs/OWN.BBS"),
                              LinkOf(Nobody, "shared/NEWS.BBS", "../theirs/OWN.BBS")},
                             "IN.SCR",
                             "shared/NEWS.BBS",
                             "theirs/OWN.BBS"},
        AnotherUsersLinkCase{
            "ThroughAFolderLinkIntoARootOnlyFolder",
            {FolderOf(Nobody, "theirs"), LinkOf(Nobody, "theirs/screens", "../vault")},
            "IN.SCR",
            "theirs/screens/NEW.BBS"},
        AnotherUsersLinkCase{"ThroughAFolderLinkToARootsFile",
                             {FolderOf(Nobody, "theirs"), FolderOf(0, "etc"),
                              ScreenOf(0, "etc/SYSTEM.BBS"),
                              LinkOf(Nobody, "theirs/screens", "../etc")},
                             "IN.SCR",
                             "theirs/screens/SYSTEM.BBS"},
        AnotherUsersLinkCase{
            "LeftDanglingIntoARootOnlyFolder",
            {FolderOf(Nobody, "theirs"), LinkOf(Nobody, "theirs/NEWS.BBS", "../vault/NEW.BBS")},
            "IN.SCR",
            "theirs/NEWS.BBS"},
        AnotherUsersLinkCase{"LeftDanglingIntoARootsFolderAsEtc",
                             {FolderOf(Nobody, "theirs"), FolderOf(0, "etc"),
                              LinkOf(Nobody, "theirs/NEWS.BBS", "../etc/NEW.BBS")},
                             "IN.SCR",
                             "theirs/NEWS.BBS"},
        AnotherUsersLinkCase{
            "LeftDanglingInTheirFolder",
            {FolderOf(Nobody, "theirs"), LinkOf(Nobody, "theirs/NEWS.BBS", "NEW.BBS")},
            "IN.SCR",
            "theirs/NEWS.BBS",
            "theirs/NEW.BBS"},
        AnotherUsersLinkCase{"ThroughAThirdUsersFolderToTheirOwnFile",
                             {FolderOf(Nobody, "theirs"), FolderOf(Stranger, "strangers"),
                              ScreenOf(Nobody, "strangers/OWN.BBS"),
                              LinkOf(Nobody, "theirs/NEWS.BBS", "../strangers/OWN.BBS")},
                             "IN.SCR",
                             "theirs/NEWS.BBS"},
        AnotherUsersLinkCase{"OnToAThirdUsersLinkToTheirOwnFile",
                             {FolderOf(Nobody, "theirs"), FolderOf(0, "pub"),
                              ScreenOf(Nobody, "theirs/OWN.BBS"),
                              LinkOf(Stranger, "pub/LINK", "../theirs/OWN.BBS"),
                              LinkOf(Nobody, "theirs/NEWS.BBS", "../pub/LINK")},
                             "IN.SCR",
                             "theirs/NEWS.BBS"},
        AnotherUsersLinkCase{"OnToRootsLinkToARootsFile",
                             {FolderOf(Nobody, "theirs"), FolderOf(0, "pub"),
                              ScreenOf(0, "SYSTEM.BBS"), LinkOf(0, "pub/LINK", "../SYSTEM.BBS"),
                              LinkOf(Nobody, "theirs/NEWS.BBS", "../pub/LINK")},
                             "IN.SCR",
                             "theirs/NEWS.BBS"},
        AnotherUsersLinkCase{"OnToRootsLinkToTheirOwnFile",
                             {FolderOf(Nobody, "theirs"), FolderOf(0, "pub"),
                              ScreenOf(Nobody, "theirs/OWN.BBS"),
                              LinkOf(0, "pub/LINK", "../theirs/OWN.BBS"),
                              LinkOf(Nobody, "theirs/NEWS.BBS", "../pub/LINK")},
                             "IN.SCR",
                             "theirs/NEWS.BBS",
                             "theirs/OWN.BBS"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// What an earlier job of the run leaves where a link leads decides the
// later job that goes through the link, and the check foresees it.
struct EarlierJobCase {
  const char* name;
  std::vector<Planted> planted;
  // The whole text of the job file, with its count of 2. The first job prepares what stands at the
  // link's target and the second goes through theirs/NEWS.BBS.
  std::string jobFile;
  // The run's: 0 when both jobs go through, 5 when the second is refused.
  int exitStatus;
};

class EarlierJobBeforeAnotherUsersLink : public AnotherUsersLink,
                                         public ::testing::WithParamInterface<EarlierJobCase> {};

// The check has to carry the effect of job 1 forward in its forecast, since the disk still shows
// the old state when it looks at job 2. It must run before the real run, which would bring that
// effect about.
TEST_P(EarlierJobBeforeAnotherUsersLink, DecidesWhereItLeadsAndTheCheckForeseesIt) {
  const EarlierJobCase& c = GetParam();
  Plant(c.planted);
  folder.Write("jobs.cfg", c.jobFile);
  const ProgramResult check = Check();
  const ProgramResult result = RunProgram(folder.Path(), {"jobs.cfg"}, {"timeout", "20"});
  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.output;
  if (c.exitStatus == 0) {
    EXPECT_EQ(check.exitStatus, 0) << check.output;
    return;
  }
  EXPECT_NE(result.output.find("Runtime error 005 at 0003:0080."), std::string::npos)
      << result.output;
  // The forecast is compared with what the run really did rather than with fixed text: the same
  // exit status, and the foreseen message word for word in the run's output. Naming job 2 shows
  // that the check let job 1 through.
  const std::optional<ForeseenResult> foreseen = ForeseenResultOf(check.output);
  ASSERT_TRUE(foreseen.has_value()) << check.output;
  EXPECT_EQ(foreseen->exitStatus, result.exitStatus) << check.output;
  EXPECT_NE(result.output.find(foreseen->message), std::string::npos) << check.output;
  EXPECT_NE(check.output.find("the run would stop at job 2"), std::string::npos) << check.output;
}

// In the first three cases job 1 reverses the answer for job 2. Taken alone, the dangling link
// into theirs would be followed, the link to root's OWN.BBS refused and the dangling link into
// root's pub refused; after job 1 the results are 5, 0 and 0. The fourth case guards the opposite:
// converting in place must not make the file look like root's.
INSTANTIATE_TEST_SUITE_P(
    Cases, EarlierJobBeforeAnotherUsersLink,
    ::testing::Values(
        // The copy is the runner's, root's: no longer a file of theirs.
        EarlierJobCase{"CreatesTheFileItLeadsTo",
                       {FolderOf(Nobody, "theirs"), LinkOf(Nobody, "theirs/NEWS.BBS", "OWN.BBS")},
                       "2\r\nIN.SCR\r\ntheirs/OWN.BBS\r\nNNNNN\r\n"
                       "IN.SCR\r\ntheirs/NEWS.BBS\r\nNNNNN\r\n",
                       5},
        // Root's file gone, the link leads into their own folder.
        EarlierJobCase{"MovesRootsFileAwayFromWhereItLeads",
                       {FolderOf(Nobody, "theirs"), ScreenOf(0, "theirs/OWN.BBS"),
                        LinkOf(Nobody, "theirs/NEWS.BBS", "OWN.BBS")},
                       "2\r\ntheirs/OWN.BBS\r\nOUT.SCR\r\nNNNNY\r\n"
                       "IN.SCR\r\ntheirs/NEWS.BBS\r\nNNNNN\r\n",
                       0},
        // A move keeps the owner: a file of theirs now stands in root's
        // folder, where the link leads.
        EarlierJobCase{"MovesTheirFileToWhereItLeads",
                       {FolderOf(Nobody, "theirs"), FolderOf(0, "pub"),
                        ScreenOf(Nobody, "theirs/MINE.BBS"),
                        LinkOf(Nobody, "theirs/NEWS.BBS", "../pub/OWN.BBS")},
                       "2\r\ntheirs/MINE.BBS\r\npub/OWN.BBS\r\nNNNNY\r\n"
                       "IN.SCR\r\ntheirs/NEWS.BBS\r\nNNNNN\r\n",
                       0},
        // Converted in place, their file stays theirs.
        EarlierJobCase{"ConvertsTheirFileInPlace",
                       {FolderOf(Nobody, "theirs"), ScreenOf(Nobody, "theirs/OWN.BBS"),
                        LinkOf(Nobody, "theirs/NEWS.BBS", "OWN.BBS")},
                       "2\r\ntheirs/OWN.BBS\r\ntheirs/OWN.BBS\r\nNNNNN\r\n"
                       "IN.SCR\r\ntheirs/NEWS.BBS\r\nNNNNN\r\n",
                       0}),
    [](const auto& tested) { return std::string(tested.param.name); });

struct ModeCase {
  const char* name;
  mode_t source;
  // Text, because it is pasted into a shell command. The umask is set in the shell that then
  // becomes the program, so the test's own process keeps its umask.
  const char* umask;
  mode_t expected;
};

class NewDestinationMode : public FileSafety, public ::testing::WithParamInterface<ModeCase> {};

// Letter 5 is on, so this is a move: the new file takes its mode from a source that is gone
// afterwards, which is why the expected value is written in the case and not read from the source.
TEST_P(NewDestinationMode, IsTheSourcesLessTheUmask) {
  const ModeCase& c = GetParam();
  folder.Write("IN.SCR", Screen);
  ::chmod((folder / "IN.SCR").c_str(), c.source);
  const ProgramResult result =
      RunJob("IN.SCR", "OUT.SCR", "NNNNY",
             {"sh", "-c", std::string("umask ") + c.umask + "; exec \"$@\"", "sh"});
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(ModeOf("OUT.SCR") & 07777, c.expected);
  EXPECT_FALSE(folder.Has("IN.SCR"));
}

// The middle case is the one where the umask matters: 0664 without the bits of 027 is 0640, so the
// group loses its write right and others lose their read right. 0600 and 0644 share no bit with
// 022 and come through unchanged.
INSTANTIATE_TEST_SUITE_P(Modes, NewDestinationMode,
                         ::testing::Values(ModeCase{"PrivateStaysPrivate", 0600, "022", 0600},
                                           ModeCase{"UmaskTakesAway", 0664, "027", 0640},
                                           ModeCase{"Readable", 0644, "022", 0644}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// 0604 lets others read but not the group, a pattern that a default mode and a common umask hardly
// produce, so finding it afterwards means that the destination's own mode was kept.
TEST_F(FileSafety, ExistingDestinationKeepsItsMode) {
  folder.Write("IN.SCR", Screen);
  folder.Write("OUT.SCR", "older and longer than the result will be......................");
  ::chmod((folder / "OUT.SCR").c_str(), 0604);
  ASSERT_EQ(RunJob("IN.SCR", "OUT.SCR", "NNNNN").exitStatus, 0);
  EXPECT_EQ(folder.Read("OUT.SCR"), Converted);
  EXPECT_EQ(ModeOf("OUT.SCR") & 07777, 0604U);
}

// A plain open of a FIFO for reading waits until a writer appears, which here would last until the
// time limit; opened without blocking, it reports the end of the file at once. The empty input
// then gives only the closing bytes and line end that letter 4 adds.
TEST_F(FileSafety, FifoSourceWithNoWriterReadsAsEmpty) {
  ASSERT_EQ(::mkfifo((folder / "IN.SCR").c_str(), 0644), 0);
  const ProgramResult result = RunJob("IN.SCR", "OUT.SCR", "NNNYN");
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(folder.Read("OUT.SCR"), "\x13\x10\r\n");
}

// Opening for writing would wait for a reader in the same way. The code is 0002:0020, that of a
// destination that cannot be created; with letter 5 on, the same kind of destination gives
// 0003:00A0.
TEST_F(FileSafety, FifoDestinationWithNoReaderIsRefused) {
  folder.Write("IN.SCR", Screen);
  ASSERT_EQ(::mkfifo((folder / "OUT.SCR").c_str(), 0644), 0);
  const ProgramResult result = RunJob("IN.SCR", "OUT.SCR", "NNNNN");
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Processing IN.SCR\nRuntime error 005 at 0002:0020."),
            std::string::npos)
      << result.output;
  EXPECT_EQ(folder.Read("IN.SCR"), Screen);
}

// Allowed because letter 5 is off and the source survives. The same destination with letter 5 on
// is refused in LetterFiveIntoNoRegularFile.
TEST_F(FileSafety, DeviceAsDestinationStillWorks) {
  folder.Write("IN.SCR", Screen);
  const ProgramResult result = RunJob("IN.SCR", "/dev/null", "NNNNN");
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(folder.Read("IN.SCR"), Screen);
}

struct NotRegularCase {
  const char* name;
  const char* screen; // the job's name for it, both source and destination
  // False for a name that already exists on the system, such as /dev/null, where the test has
  // nothing to create.
  bool makeFifo;
};

class InPlaceOfNoRegularFile : public FileSafety,
                               public ::testing::WithParamInterface<NotRegularCase> {};

TEST_P(InPlaceOfNoRegularFile, IsRefusedBeforeAnythingIsCreated) {
  const NotRegularCase& c = GetParam();
  if (c.makeFifo) {
    ASSERT_EQ(::mkfifo((folder / c.screen).c_str(), 0644), 0);
  }
  const ProgramResult result = RunJob(c.screen, c.screen, "NNNNN");
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Runtime error 005 at 0003:00A0."), std::string::npos)
      << result.output;
  // In-place work goes through a temporary file with the extension 000, so finding none shows that
  // the refusal came before that step. The FIFO is looked at afterwards because a finished
  // in-place job would have put a regular file under its name.
  EXPECT_FALSE(folder.Has("000"));
  EXPECT_FALSE(folder.Has("MENU.000"));
  if (c.makeFifo) {
    EXPECT_TRUE(S_ISFIFO(ModeOf(c.screen)));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, InPlaceOfNoRegularFile,
                         ::testing::Values(NotRegularCase{"Fifo", "MENU.BBS", true},
                                           NotRegularCase{"Device", "/dev/null", false}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Letter 5 deletes only a regular file: a device node, a link to the
// kernel's own name for a descriptor or a FIFO is refused before the job
// writes anything, and the check foresees it.
struct NotRegularSourceCase {
  const char* name;
  void (*make)(const TempFolder& folder);
};

class LetterFiveOfNoRegularFile : public FileSafety,
                                  public ::testing::WithParamInterface<NotRegularSourceCase> {};

TEST_P(LetterFiveOfNoRegularFile, IsRefusedAndTheSourceStays) {
  GetParam().make(folder);
  // A skip or a failed assertion inside make returns only from that lambda. Without this test the
  // body would go on with no SRC and report misleading failures.
  if (IsSkipped() || HasFatalFailure()) {
    return;
  }
  WriteOneJob(folder, "SRC", "OUT.SCR", "NNNNY");
  // The standard input is a regular file, so that only the link itself
  // tells the kernel's name of a descriptor from a screen.
  folder.Write("INPUT", Screen);
  // The shell opens INPUT relative to the folder the run starts in, so the file must be written
  // before either run. After exec the program has it as descriptor 0.
  const std::vector<std::string> deviceInput = {"sh", "-c", "exec \"$@\" <INPUT", "sh"};
  const ProgramResult check = RunProgram(folder.Path(), {"--check", "jobs.cfg"}, deviceInput);
  EXPECT_EQ(check.exitStatus, 1);
  EXPECT_NE(check.output.find("saying \"Runtime error 005 at 0003:00A0.\""), std::string::npos)
      << check.output;
  // RunJob writes the same job again and adds the time limit, which matters for the FIFO: should
  // the program open it and wait, the test fails instead of hanging.
  const ProgramResult result = RunJob("SRC", "OUT.SCR", "NNNNY", deviceInput);
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Processing SRC\nRuntime error 005 at 0003:00A0."),
            std::string::npos)
      << result.output;
  EXPECT_TRUE(folder.Has("SRC"));
  EXPECT_FALSE(folder.Has("OUT.SCR"));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LetterFiveOfNoRegularFile,
    ::testing::Values(
        NotRegularSourceCase{
            "DeviceNode",
            [](const TempFolder& f) {
              // The skip is decided here, so only this case is lost without root and the other
              // sources are still tested.
              if (::geteuid() != 0) {
                GTEST_SKIP() << "mknod of a device needs root (CAP_MKNOD)";
              }
              // Character device 1:3 is the null device on Linux, so reading it would give an
              // empty screen, and deleting SRC would remove the device node.
              ASSERT_EQ(::mknod((f / "SRC").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
            }},
        NotRegularSourceCase{"LinkToTheStandardInput",
                             [](const TempFolder& f) {
                               std::filesystem::create_symlink("/proc/self/fd/0", f / "SRC");
                             }},
        NotRegularSourceCase{
            "Fifo", [](const TempFolder& f) { ASSERT_EQ(::mkfifo((f / "SRC").c_str(), 0644), 0); }},
        // Letter 5 would delete the link and leave its file.
        NotRegularSourceCase{"LinkToAScreen",
                             [](const TempFolder& f) {
                               f.Write("REAL.SCR", Screen);
                               std::filesystem::create_symlink("REAL.SCR", f / "SRC");
                             }},
        NotRegularSourceCase{
            "LinkToTheKernelsNameOfADescriptor",
            [](const TempFolder& f) { std::filesystem::create_symlink("/dev/fd/0", f / "SRC"); }}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Letter 5 moves the screen only into a regular file: a device, a FIFO or
// the kernel's name of the run's own output would take the only copy and
// keep none.
struct NotRegularDestinationCase {
  const char* name;
  const char* dest;
  void (*make)(const TempFolder& folder);
};

class LetterFiveIntoNoRegularFile
    : public FileSafety,
      public ::testing::WithParamInterface<NotRegularDestinationCase> {};

TEST_P(LetterFiveIntoNoRegularFile, IsRefusedAndTheSourceStays) {
  const NotRegularDestinationCase& c = GetParam();
  c.make(folder);
  folder.Write("IN.SCR", Screen);
  WriteOneJob(folder, "IN.SCR", c.dest, "NNNNY");
  const ProgramResult check = Check();
  EXPECT_EQ(check.exitStatus, 1);
  EXPECT_NE(check.output.find("saying \"Runtime error 005 at 0003:00A0.\""), std::string::npos)
      << check.output;
  const ProgramResult result = RunJob("IN.SCR", c.dest, "NNNNY");
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Processing IN.SCR\nRuntime error 005 at 0003:00A0."),
            std::string::npos)
      << result.output;
  // Read after both the check and the run, so it covers the two: with letter 5 on, a job that went
  // through would have deleted this only copy.
  EXPECT_EQ(folder.Read("IN.SCR"), Screen);
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, LetterFiveIntoNoRegularFile,
    ::testing::Values(
        NotRegularDestinationCase{"NullDevice", "/dev/null", [](const TempFolder&) {}},
        NotRegularDestinationCase{
            "Fifo", "OUT.SCR",
            [](const TempFolder& f) { ASSERT_EQ(::mkfifo((f / "OUT.SCR").c_str(), 0644), 0); }},
        // The test's own output is a regular file, reached only through
        // the kernel's link.
        NotRegularDestinationCase{"StandardOutput", "/dev/stdout", [](const TempFolder&) {}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The run reads its jobs from the job file while it converts: a job that
// would write, replace or delete it would change the jobs still to come.
struct JobFileCase {
  const char* name;
  const char* source;
  const char* dest;
  const char* letters;
};

class JobThatChangesTheJobFile : public FileSafety,
                                 public ::testing::WithParamInterface<JobFileCase> {};

// The source, destination and letters are short enough to fit in the first 128 bytes, which the
// padding below needs: a longer first job would make the subtraction from 126 wrap round.
TEST_P(JobThatChangesTheJobFile, IsRefusedAndRunsNoJobThatWasNeverInIt) {
  const JobFileCase& c = GetParam();
  // The run has read the job file's first 128 bytes when the first job
  // starts: the second job would come from what the first one wrote.
  std::string jobFile = std::string("2\r\n") + c.source + "\r\n" + c.dest + "\r\n" + c.letters;
  // Spaces after the letters bring the text to 126 bytes and the line end to 128, so the second
  // job starts exactly at the next block. For WritesOverIt the first job takes 27 bytes and 99
  // spaces follow.
  jobFile += std::string(126 - jobFile.size(), ' ') + "\r\n";
  jobFile += "NONE.BBS\r\nNONE.OUT\r\nNNNNN\r\n";
  folder.Write("jobs.cfg", jobFile);
  // Has the same layout: 128 bytes of filler and then a job at offset 128. If the first job wrote
  // this over jobs.cfg, the run would read on into a job that moves VICTIM.BBS away, which is what
  // the checks on both VICTIM names would show.
  folder.Write("SRC.BBS", std::string(128, 's') + "VICTIM.BBS\r\nVICTIM.OUT\r\nNNNNY\r\n");
  folder.Write("VICTIM.BBS", "keep me");
  const ProgramResult check = Check();
  EXPECT_NE(check.output.find("saying \"Runtime error 005 at 0003:00D0.\""), std::string::npos)
      << check.output;
  const ProgramResult result = RunProgram(folder.Path(), {"jobs.cfg"});
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Runtime error 005 at 0003:00D0."), std::string::npos)
      << result.output;
  EXPECT_EQ(folder.Read("jobs.cfg"), jobFile);
  EXPECT_EQ(folder.Read("VICTIM.BBS"), "keep me");
  EXPECT_FALSE(folder.Has("VICTIM.OUT"));
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, JobThatChangesTheJobFile,
    ::testing::Values(JobFileCase{"WritesOverIt", "SRC.BBS", "jobs.cfg", "NNNNN"},
                      JobFileCase{"ConvertsItInPlace", "jobs.cfg", "jobs.cfg", "NNNNN"},
                      JobFileCase{"DeletesIt", "jobs.cfg", "OUT.BBS", "NNNNY"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// In place through a link converts the file the link leads to, beside
// itself, and the link stays a link.
TEST_F(FileSafety, InPlaceThroughALinkConvertsTheFileItLeadsTo) {
  std::filesystem::create_directory(folder / "real");
  // The destination is the link both times, while the source is once the link and once the file's
  // own name. Both name the same file, so both must be recognised as in place although the second
  // pair of names differs.
  for (const char* source : {"LINK.BBS", "real/MENU.BBS"}) {
    // The file and the link are made anew in each round, since the first round leaves the file
    // converted. Removing a link that is not there yet is no error.
    folder.Write("real/MENU.BBS", Screen);
    std::filesystem::remove(folder / "LINK.BBS");
    std::filesystem::create_symlink("real/MENU.BBS", folder / "LINK.BBS");
    WriteOneJob(folder, source, "LINK.BBS", "NNNNN");
    const ProgramResult check = Check();
    EXPECT_NE(check.output.find("in place through the temporary file \"real/MENU.000\" beside "
                                "the file the link leads to"),
              std::string::npos)
        << source << "\n"
        << check.output;
    const ProgramResult result = RunJob(source, "LINK.BBS", "NNNNN");
    EXPECT_EQ(result.exitStatus, 0) << source << "\n" << result.output;
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "LINK.BBS")) << source;
    EXPECT_EQ(folder.Read("real/MENU.BBS"), Converted) << source;
    // The temporary file belongs beside the real file, not beside the link, and must be gone from
    // there; the second name shows that none was left next to the link either.
    EXPECT_FALSE(folder.Has("real/MENU.000"));
    EXPECT_FALSE(folder.Has("LINK.000"));
  }
}

// The result takes over the name MENU.BBS as a new file, while OTHER.BBS goes on naming the old
// one with the unconverted bytes. The job is allowed, so the check warns but still exits with 0.
TEST_F(FileSafety, InPlaceSplitsAScreenWithMoreNamesAndTheCheckSaysSo) {
  folder.Write("MENU.BBS", Screen);
  std::filesystem::create_hard_link(folder / "MENU.BBS", folder / "OTHER.BBS");
  WriteOneJob(folder, "MENU.BBS", "MENU.BBS", "NNNNN");
  const ProgramResult check = Check();
  EXPECT_EQ(check.exitStatus, 0);
  EXPECT_NE(check.output.find("Warning: job 1's screen \"MENU.BBS\" has 2 names (hard links)"),
            std::string::npos)
      << check.output;
  EXPECT_EQ(RunJob("MENU.BBS", "MENU.BBS", "NNNNN").exitStatus, 0);
  EXPECT_EQ(folder.Read("MENU.BBS"), Converted);
  EXPECT_EQ(folder.Read("OTHER.BBS"), Screen);
}

// The reverse of the planted cases: the runner is user 65534 and the link is root's, made by the
// test process itself. A link of root's is followed for any runner, so a rule that accepted only
// the runner's own links would fail here.
TEST_F(PlantedLinks, RootsOwnLinkIsFollowedByAnotherUser) {
  MakeFolder("home", Other, Other, 0755);
  folder.Write("home/IN.SCR", Screen);
  std::filesystem::create_symlink("IN.SCR", folder / "home/NEWS.BBS");
  folder.Write("home/jobs.cfg", "1\r\nNEWS.BBS\r\nOUT.SCR\r\nNNNNN\r\n");
  const ProgramResult result =
      RunProgram(folder / "home", {"jobs.cfg"},
                 {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"},
                 ProgramForOthers::Get().Path());
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(folder.Read("home/OUT.SCR"), Converted);
}

// A file that another user made in a folder that others may write is not
// written into: they could read what the run put there.
struct PlantedFileCase {
  const char* name;
  mode_t folderMode;
};

class PlantedDestination : public PlantedLinks,
                           public ::testing::WithParamInterface<PlantedFileCase> {};

// The source is private, 0600, and the destination is a file root could open without trouble. The
// refusal has its own code, 0003:0100, apart from the 0003:0080 of a planted link.
TEST_P(PlantedDestination, IsRefusedBeforeItIsOpened) {
  MakeFolder("shared", 0, Other, GetParam().folderMode);
  folder.Write("private.BBS", Screen);
  ::chmod((folder / "private.BBS").c_str(), 0600);
  // With a umask of 0 the redirection creates an empty file of mode 0666 that belongs to the other
  // user. It must stay empty: even a refusal after the first write would have let them read part
  // of the private screen.
  const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'umask 0 "
                              "&& : > " +
                              (folder / "shared/PRIV.OUT").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  WriteOneJob(folder, "private.BBS", "shared/PRIV.OUT", "NNNNN");
  const ProgramResult check = Check();
  EXPECT_NE(check.output.find("saying \"Runtime error 005 at 0003:0100.\""), std::string::npos)
      << check.output;
  const ProgramResult result = RunJob("private.BBS", "shared/PRIV.OUT", "NNNNN");
  EXPECT_EQ(result.exitStatus, 5) << result.output;
  EXPECT_NE(result.output.find("Runtime error 005 at 0003:0100."), std::string::npos)
      << result.output;
  EXPECT_EQ(folder.Read("shared/PRIV.OUT"), "");
}

// The folder's group is 65534 and each mode gives the group full rights, so the other user can
// create the file in all three. They differ in the sticky bit and in whether everyone may write,
// and none of that may change the answer.
INSTANTIATE_TEST_SUITE_P(Folders, PlantedDestination,
                         ::testing::Values(PlantedFileCase{"Sticky", 01777},
                                           PlantedFileCase{"GroupWritable", 02775},
                                           PlantedFileCase{"WorldWritable", 0777}),
                         [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace qn::testing
