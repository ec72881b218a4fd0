#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "convert/backup_choice.h"
#include "convert/job_plan.h"
#include "convert/job_rules.h"
#include "fake_file_system.h"
#include "io/stop.h"
#include "run/check_words.h"

// Where a job keeps what it replaces or deletes under --backup, decided in
// its plan over a file system made of facts: the backup names, the older
// backups a new one may replace, and the kernel's rule of who may link a
// file. The tests through the program show that the facts are the
// kernel's; these show the rules.
namespace qn::testing {
namespace {

// The kernel's rule of who may give a file another name, as a backup by
// hard link needs it: the runner is user 1000 of group 1000.
struct LinkCase {
  // Becomes part of the test's name, so it has to be unique in its table and made of letters,
  // digits and underscores.
  const char* name;
  mode_t mode;
  uid_t owner;
  // Stated by the case and not worked out from the mode: the test copies both answers into the
  // facts as they are.
  bool mayRead;
  bool mayWrite;
  std::function<void(Runner&, FolderFacts&)> setUp;
  // Empty when the link is allowed.
  std::optional<NoHardLink> refused;
};

class HardLinkRule : public ::testing::TestWithParam<LinkCase> {};

// Starts from a runner and a folder that stand in the way of no link to the runner's own file,
// lets the case change them, then asks for the verdict. Comparing the optionals covers both
// outcomes: a wrong reason fails as much as a missing one.
TEST_P(HardLinkRule, IsTheKernels) {
  const LinkCase& c = GetParam();
  Runner runner{1000, 1000, {}, false, 022};
  FolderFacts folder = FakeFileSystem::FolderOf(1000, S_IFDIR | 0755);
  folder.mostNames = 65000;
  // Has to come after the defaults, or the 65000 above would overwrite the limits of 0, 1 and 2
  // that some cases set.
  c.setUp(runner, folder);
  FileFacts file;
  file.status = FakeFileSystem::StatusOf(c.mode, c.owner, c.owner, 100);
  file.mayRead = c.mayRead;
  file.mayWrite = c.mayWrite;
  EXPECT_EQ(WhyNoHardLink(file, folder, runner), c.refused);
}

// For the cases where the file's own facts decide. An empty std::function could not stand here, as
// calling one throws.
const auto AsItIs = [](Runner&, FolderFacts&) {};

// Neighbouring cases differ in few facts, so a failure points at the rule. Of the set-group-ID
// modes, 02676 has the group's execute bit and is refused, while 02666 lacks it and passes. A
// limit of 1 name refuses the file, 2 lets it through and 0 counts as no limit.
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
                   // With the protection off, the unknown owner is the ground left for a refusal:
                   // the map takes in user 1000 alone, and 65534 lies outside it.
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

using Setup = std::function<void(FakeFileSystem&)>;

// One job and what its plan must come to. A case that gives a place leaves the changes empty,
// because the test returns before it compares them.
struct BackupCase {
  const char* name;
  const char* source;
  const char* dest;
  const char* letters;
  BackupChoice::Kind kind;
  // Puts every file the job meets. A destination it leaves out does not exist, and the plan then
  // says "creates" in place of "writes" and "renames".
  Setup setUp;
  // The check's words for the changes, when the job goes through.
  std::string changes;
  // Else where it is refused.
  std::optional<FailurePlace> place = std::nullopt;
};

// Every call here leaves the suffix at "~", so a simple backup of "S.BBS" is "S.BBS~"; a numbered
// one is named like "S.BBS.~1~".
BackupChoice Choice(BackupChoice::Kind kind, const std::string& suffix = "~") {
  BackupChoice choice;
  choice.kind = kind;
  choice.suffix = suffix;
  return choice;
}

// The table's tests are registered as "Jobs/BackupPlan", so the plain TESTs further down can use
// the name BackupPlan without clashing with this fixture.
class BackupPlan : public ::testing::TestWithParam<BackupCase> {};

TEST_P(BackupPlan, KeepsWhatTheJobReplacesOrDeletesOrRefusesBeforeAnythingIsWritten) {
  const BackupCase& c = GetParam();
  FakeFileSystem files;
  c.setUp(files);
  const JobPlan plan = PlanJob(ScreenJob{c.source, c.dest, c.letters}, files, Choice(c.kind));
  if (c.place) {
    // Has to end the test when it fails, since the next lines read through stop. The message then
    // shows what the plan would have changed.
    ASSERT_TRUE(plan.stop.has_value()) << ChangesInWords(plan);
    EXPECT_EQ(plan.stop->place, *c.place) << plan.stop->reason;
    EXPECT_EQ(plan.stop->errorNumber, AccessDenied) << plan.stop->reason;
    EXPECT_FALSE(plan.stop->reason.empty());
    return;
  }
  // The message is built only on failure, which is just when stop holds a reason to read.
  ASSERT_FALSE(plan.stop.has_value()) << plan.stop->reason;
  EXPECT_EQ(ChangesInWords(plan), c.changes);
}

void Screen(FakeFileSystem& f) {
  f.Put("S.BBS", S_IFREG | 0644);
}

// In a sticky folder a file may be removed, renamed or replaced only by its owner, the folder's
// owner or a privileged user. The folder belongs to user 0 so that the ordinary runner does not
// pass as its owner. The whole folder record is replaced, so a single change to it has to come
// afterwards.
void SharedSticky(FakeFileSystem& f) {
  f.folder = FakeFileSystem::FolderOf(0, S_IFDIR | 01777);
}

constexpr auto Simple = BackupChoice::Kind::Simple;
constexpr auto Numbered = BackupChoice::Kind::Numbered;

// The same words serve with and without an older backup, as they do not mention the one being
// replaced. The link is made first, so the old content has its second name before the rename takes
// the first away.
const std::string InPlaceChanges =
    "keeps \"S.BBS\" as \"S.BBS~\"; writes \"S.000\", then renames it over \"S.BBS\"";

// Jobs in place come first, then those with letter 5, then those into a destination that exists.
// Each refusal names its place, which tells a backup that cannot be made from a source that cannot
// be deleted.
INSTANTIATE_TEST_SUITE_P(
    Jobs, BackupPlan,
    ::testing::Values(
        BackupCase{"WithoutBackupsNothingIsKept", "S.BBS", "S.BBS", "NNNNN",
                   BackupChoice::Kind::None, Screen,
                   "writes \"S.000\", then renames it over \"S.BBS\""},
        BackupCase{"InPlace", "S.BBS", "S.BBS", "NNNNN", Simple, Screen, InPlaceChanges},
        BackupCase{"InPlaceOverAnOlderBackup", "S.BBS", "S.BBS", "NNNNN", Simple,
                   [](FakeFileSystem& f) {
                     Screen(f);
                     f.Put("S.BBS~", S_IFREG | 0600);
                   },
                   InPlaceChanges},
        BackupCase{"AnotherOwnersOlderBackupInAStickyFolder", "S.BBS", "S.BBS", "NNNNN", Simple,
                   [](FakeFileSystem& f) {
                     // The runner owns neither the older backup nor the folder, so it cannot
                     // replace "S.BBS~", though the screen itself is no obstacle.
                     SharedSticky(f);
                     Screen(f);
                     f.Put("S.BBS~", S_IFREG | 0644, 2000, 2000);
                   },
                   "", FailurePlace::BackupKeep},
        BackupCase{"RootReplacesAnotherOwnersOlderBackupInAStickyFolder", "S.BBS", "S.BBS",
                   "NNNNN", Simple,
                   [](FakeFileSystem& f) {
                     // The runner is what differs from the case before: privilege overrides the
                     // sticky bit.
                     f.runner = Runner{0, 0, {}, true, 022};
                     SharedSticky(f);
                     Screen(f);
                     f.Put("S.BBS~", S_IFREG | 0644, 2000, 2000);
                   },
                   InPlaceChanges},
        BackupCase{"ImmutableOlderBackup", "S.BBS", "S.BBS", "NNNNN", Simple,
                   [](FakeFileSystem& f) {
                     Screen(f);
                     // An immutable file cannot be renamed over, even by its owner.
                     f.Put("S.BBS~", S_IFREG | 0644).file->immutable = true;
                   },
                   "", FailurePlace::BackupKeep},
        BackupCase{"OlderBackupWrittenByAnEarlierJob", "S.BBS", "S.BBS", "NNNNN", Simple,
                   [](FakeFileSystem& f) {
                     Screen(f);
                     // Here "S.BBS~" is the output of job 1 and no mere older backup; replacing it
                     // would lose what this very run has written.
                     f.Put("S.BBS~", S_IFREG | 0644).writtenBy = 1;
                   },
                   "", FailurePlace::BackupKeep},
        BackupCase{"AScreenKeptOnceByTheRun", "S.BBS", "S.BBS", "NNNNN", Simple,
                   [](FakeFileSystem& f) { f.Put("S.BBS", S_IFREG | 0644).writtenBy = 1; },
                   "writes \"S.000\", then renames it over \"S.BBS\""},
        // After the highest number, counted as numbers.
        BackupCase{"Numbered", "S.BBS", "S.BBS", "NNNNN", Numbered,
                   [](FakeFileSystem& f) {
                     Screen(f);
                     f.Put("S.BBS.~9~", S_IFREG | 0644);
                     f.Put("S.BBS.~10~", S_IFREG | 0644);
                     f.Put("S.BBS.~2~", S_IFREG | 0644);
                     // No number stands between the tildes, so this name is passed over. The
                     // highest is 10, which makes the new backup 11; reading this one as 11 would
                     // make it 12.
                     f.Put("S.BBS.~11x~", S_IFREG | 0644);
                   },
                   "keeps \"S.BBS\" as \"S.BBS.~11~\"; writes \"S.000\", then renames it over "
                   "\"S.BBS\""},
        BackupCase{"NumberedInAFolderWhoseNamesCannotBeRead", "S.BBS", "S.BBS", "NNNNN", Numbered,
                   [](FakeFileSystem& f) {
                     Screen(f);
                     // The next number comes from the names already there. If they cannot be
                     // listed it is unknown, and the job is refused.
                     f.folderReadable = false;
                   },
                   "", FailurePlace::BackupKeep},
        BackupCase{"InPlaceOnAFileSystemWithoutHardLinks", "S.BBS", "S.BBS", "NNNNN", Simple,
                   [](FakeFileSystem& f) {
                     f.folder.keepsHardLinks = false;
                     Screen(f);
                   },
                   "", FailurePlace::BackupKeep},
        BackupCase{"InPlaceOfAnotherOwnersScreenTheRunnerMayOnlyRead", "S.BBS", "S.BBS", "NNNNN",
                   Simple, [](FakeFileSystem& f) { f.Put("S.BBS", S_IFREG | 0644, 2000, 2000); },
                   "", FailurePlace::BackupKeep},
        // A rename makes no new name: letter 5 needs no link.
        BackupCase{"LetterFive", "S.BBS", "D.BBS", "NNNNY", Simple, Screen,
                   "creates \"D.BBS\"; keeps \"S.BBS\" as \"S.BBS~\""},
        BackupCase{"LetterFiveOnAFileSystemWithoutHardLinks", "S.BBS", "D.BBS", "NNNNY", Simple,
                   [](FakeFileSystem& f) {
                     // Two obstacles to a link at once: the file system keeps none, and the file
                     // is another owner's that the runner may only read. The rename meets neither.
                     f.folder.keepsHardLinks = false;
                     f.Put("S.BBS", S_IFREG | 0644, 2000, 2000);
                   },
                   "creates \"D.BBS\"; keeps \"S.BBS\" as \"S.BBS~\""},
        // Under the rules that decide whether the source may be deleted.
        BackupCase{"LetterFiveAnotherOwnersSourceInAStickyFolder", "S.BBS", "D.BBS", "NNNNY",
                   Simple,
                   [](FakeFileSystem& f) {
                     // Renaming a file away takes its name out of the folder just as deleting
                     // does, so the sticky bit forbids both, and the refusal counts as one of
                     // deletion.
                     SharedSticky(f);
                     f.Put("S.BBS", S_IFREG | 0644, 2000, 2000);
                   },
                   "", FailurePlace::SourceDelete},
        BackupCase{"LetterFiveOfASourceAnEarlierJobWrote", "S.BBS", "D.BBS", "NNNNY", Simple,
                   [](FakeFileSystem& f) { f.Put("S.BBS", S_IFREG | 0644).writtenBy = 1; },
                   "creates \"D.BBS\"; deletes \"S.BBS\""},
        BackupCase{"LetterFiveNumbered", "S.BBS", "D.BBS", "NNNNY", Numbered,
                   [](FakeFileSystem& f) {
                     Screen(f);
                     f.Put("S.BBS.~1~", S_IFREG | 0644);
                   },
                   "creates \"D.BBS\"; keeps \"S.BBS\" as \"S.BBS.~2~\""},
        BackupCase{"IntoAnExistingDestination", "S.BBS", "D.BBS", "NNNNN", Simple,
                   [](FakeFileSystem& f) {
                     Screen(f);
                     f.Put("D.BBS", S_IFREG | 0644);
                   },
                   "keeps \"D.BBS\" as \"D.BBS~\"; writes \"D.000\", then renames it over "
                   "\"D.BBS\""},
        BackupCase{"MovedIntoAnExistingDestination", "S.BBS", "D.BBS", "NNNNY", Numbered,
                   [](FakeFileSystem& f) {
                     Screen(f);
                     // One job keeps two files here. Each is numbered among the backups of its own
                     // name, so both get 1, and the source gives up its name only after the new
                     // "D.BBS" stands.
                     f.Put("D.BBS", S_IFREG | 0644);
                   },
                   "keeps \"D.BBS\" as \"D.BBS.~1~\"; writes \"D.000\", then renames it over "
                   "\"D.BBS\"; keeps \"S.BBS\" as \"S.BBS.~1~\""},
        BackupCase{"IntoADestinationAnEarlierJobWrote", "S.BBS", "D.BBS", "NNNNN", Simple,
                   [](FakeFileSystem& f) {
                     Screen(f);
                     // What an earlier job of the run wrote is not kept, but it is still replaced
                     // through "D.000".
                     f.Put("D.BBS", S_IFREG | 0644).writtenBy = 1;
                   },
                   "writes \"D.000\", then renames it over \"D.BBS\""},
        BackupCase{"IntoAnExistingDestinationOnAFileSystemWithoutHardLinks", "S.BBS", "D.BBS",
                   "NNNNN", Simple,
                   [](FakeFileSystem& f) {
                     // Letter 5 is N, so the source stays and "D.BBS" is the one file that needs a
                     // backup, which the folder cannot give by a link.
                     f.folder.keepsHardLinks = false;
                     Screen(f);
                     f.Put("D.BBS", S_IFREG | 0644);
                   },
                   "", FailurePlace::BackupKeep},
        // Nothing to keep: a device or a FIFO is written as it stands, and
        // so is a name under /proc.
        BackupCase{"IntoAFifo", "S.BBS", "D.BBS", "NNNNN", Simple,
                   [](FakeFileSystem& f) {
                     Screen(f);
                     // A rename over the FIFO would put a plain file in its place, and a reader
                     // waiting on it would get nothing.
                     f.Put("D.BBS", S_IFIFO | 0644);
                   },
                   "writes over \"D.BBS\""},
        BackupCase{"IntoTheKernelsNameOfAFile", "S.BBS", "D.BBS", "NNNNN", Simple,
                   [](FakeFileSystem& f) {
                     Screen(f);
                     // The words name the link's target, since that is where the bytes go.
                     f.Link("D.BBS", "/proc/self/fd/1", S_IFREG | 0644).kernelFollows = true;
                   },
                   "writes over \"/proc/self/fd/1\""}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The older backup is first linked under a name 19 bytes longer, which
// must fit the file system's longest name.
TEST(BackupPlan, RefusesAnOlderBackupWhoseNameLeavesNoRoomForTheOneItIsMadeUnder) {
  // The two lengths lie on either side of the limit: 235 + 1 + 19 is 255 and fits, 236 + 1 + 19 is
  // 256 and does not.
  for (const std::size_t length : {std::size_t{235}, std::size_t{236}}) {
    FakeFileSystem files;
    const std::string screen(length, 'L');
    files.Put(screen, S_IFREG | 0644);
    // The older backup is what calls for the longer name, so it has to exist for the limit to
    // matter.
    files.Put(screen + "~", S_IFREG | 0644);
    const JobPlan plan = PlanJob(ScreenJob{screen, screen, "NNNNN"}, files, Choice(Simple));
    EXPECT_EQ(plan.stop.has_value(), length + 1 + 19 > 255) << length;
  }
}

// With letter 5 the source is renamed to its backup name: nothing new
// stands under the source's name, and the backup is the very file.
TEST(BackupPlan, TheSourcesBackupTakesItsNameAway) {
  FakeFileSystem files;
  Screen(files);
  const JobPlan plan = PlanJob(ScreenJob{"S.BBS", "D.BBS", "NNNNY"}, files, Choice(Simple));
  ASSERT_FALSE(plan.stop.has_value()) << plan.stop->reason;
  ASSERT_TRUE(plan.sourceBackup.has_value());
  EXPECT_EQ(plan.sourceBackup->kept.leaf, "S.BBS~");
  EXPECT_FALSE(plan.sourceBackup->kept.older.has_value());
  // The keeping has to be the last change, so that the source loses its name only when its
  // converted copy is there.
  const PlannedChange& kept = plan.changes.back();
  EXPECT_EQ(kept.kind, PlannedChange::Kind::Keep);
  ASSERT_TRUE(kept.movedFrom.has_value());
  EXPECT_EQ(kept.movedFrom->leaf, "S.BBS");
  ASSERT_TRUE(kept.left.has_value());
  // Planning only describes the rename, so the fake still holds the file under "S.BBS" and its
  // inode can be compared with the backup's.
  EXPECT_EQ(kept.left->status.st_ino, files.names.at("S.BBS").file->status.st_ino);
}

// A destination replaced is its old file's twin: the old file's owner,
// group and mode, not the source's.
TEST(BackupPlan, ADestinationReplacedGetsTheOldFilesRights) {
  FakeFileSystem files;
  // Giving a file to another owner takes privilege, so the runner has to be root for 3000 and 3001
  // to be reachable.
  files.runner = Runner{0, 0, {}, true, 022};
  files.Put("S.BBS", S_IFREG | 0644, 2000, 2000);
  // Owner and group differ from each other and from the source's, so taking either from the wrong
  // file, or swapping them, would show.
  files.Put("D.BBS", S_IFREG | 0640, 3000, 3001);
  const JobPlan plan = PlanJob(ScreenJob{"S.BBS", "D.BBS", "NNNNN"}, files, Choice(Simple));
  ASSERT_FALSE(plan.stop.has_value()) << plan.stop->reason;
  EXPECT_TRUE(plan.replacesDestination);
  EXPECT_EQ(plan.temporaryName, "D.000");
  EXPECT_EQ(plan.rights.owner, 3000U);
  EXPECT_EQ(plan.rights.group, 3001U);
  EXPECT_EQ(plan.rights.mode, 0640U);
  ASSERT_TRUE(plan.backup.has_value());
  EXPECT_EQ(plan.backup->name, "D.BBS~");
}

} // namespace
} // namespace qn::testing
