#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "convert/job_plan.h"
#include "convert/job_rules.h"
#include "fake_file_system.h"
#include "io/own_files_only.h"
#include "io/stop.h"

// The rules that decide a job before it creates anything, over a file
// system made of facts: every refusal, the link rule, sticky and shared
// folders, other users, in place and letter 5. The tests through the
// program show that the facts are the kernel's; these show the rules.
namespace qn::testing {
namespace {

using Setup = std::function<void(FakeFileSystem&)>;

// One job and its expected outcome. sourceNotOpened is looked at first and makes place and
// errorNumber irrelevant; otherwise an empty place means that the plan must have no stop.
struct PlanCase {
  const char* name;
  const char* source;
  const char* dest;
  const char* letters;
  Setup setUp;
  // Nothing: the job goes through.
  std::optional<FailurePlace> place;
  int errorNumber = 0;
  bool sourceNotOpened = false;
};

class PlanJobRules : public ::testing::TestWithParam<PlanCase> {};

// Sorts the expectation into three outcomes: the source does not open, the job goes through, or it
// is refused with a given place and number.
TEST_P(PlanJobRules, DecideTheJobBeforeAnythingIsCreated) {
  const PlanCase& c = GetParam();
  FakeFileSystem files;
  c.setUp(files);
  const JobPlan plan = PlanJob(ScreenJob{c.source, c.dest, c.letters}, files);
  // Has to be asked before place, because these rows leave place empty and would otherwise read as
  // jobs that go through.
  if (c.sourceNotOpened) {
    ASSERT_TRUE(plan.stop.has_value());
    EXPECT_EQ(plan.stop->kind, Stop::Kind::SourceNotOpened) << plan.stop->reason;
    return;
  }
  if (!c.place) {
    // The message is evaluated only when the expectation fails, and then there is a stop to take
    // the reason from.
    EXPECT_FALSE(plan.stop.has_value()) << plan.stop->reason;
    return;
  }
  // Asserted rather than expected, since the lines below dereference the stop.
  ASSERT_TRUE(plan.stop.has_value());
  EXPECT_EQ(plan.stop->kind, Stop::Kind::Report) << plan.stop->reason;
  EXPECT_EQ(plan.stop->errorNumber, c.errorNumber) << plan.stop->reason;
  EXPECT_EQ(plan.stop->place, *c.place) << plan.stop->reason;
  // Why, in the plan's words or the system's.
  EXPECT_TRUE(!plan.stop->reason.empty() || plan.stop->hostError != 0);
}

// The plain source that many rows start from; they then add the one fact that should change the
// outcome.
void Screen(FakeFileSystem& f) {
  f.Put("S.BBS", S_IFREG | 0644);
}

// Device and inode, which identify a file whatever its name. The name must have been put before,
// because at() throws for an unknown one.
FileIdentity IdentityOfName(const FakeFileSystem& f, const std::string& name) {
  const struct stat& status = f.names.at(name).file->status;
  return {status.st_dev, status.st_ino};
}

// A folder that others may write, as /tmp is, owned by root.
void SharedSticky(FakeFileSystem& f) {
  // Replaces the folder's facts as a whole, so a flag that a row sets on the folder has to come
  // after this call.
  f.folder = FakeFileSystem::FolderOf(0, S_IFDIR | 01777);
}

// Root in a user namespace that maps only itself, as `unshare -U -r`
// makes it: every other owner and group reads as 65534 there.
void RootOfANamespace(FakeFileSystem& f) {
  f.runner = Runner{0, 0, {}, true, 022};
  // A range is a first id and a count, so {0, 1} covers id 0 alone and leaves 65534 unmapped.
  f.runner.uidMap.mapped = std::vector<IdRange>{{0, 1}};
  f.runner.gidMap.mapped = std::vector<IdRange>{{0, 1}};
}

// Lets a row name its refusal as one argument, which a row without a refusal simply leaves out.
const auto Refused = [](FailurePlace place, int errorNumber) {
  return std::pair<std::optional<FailurePlace>, int>{place, errorNumber};
};

// Without a refusal the pair is an empty place and number 0, which the test reads as a job that
// must go through.
PlanCase Case(const char* name, const char* source, const char* dest, const char* letters,
              Setup setUp, std::pair<std::optional<FailurePlace>, int> refusal = {}) {
  return {name, source, dest, letters, std::move(setUp), refusal.first, refusal.second, false};
}

// The names and letters are fixed, as these rows differ only in what stands under S.BBS. The true
// at the end is sourceNotOpened.
PlanCase Missing(const char* name, Setup setUp) {
  return {name, "S.BBS", "D.BBS", "NNNNN", std::move(setUp), std::nullopt, 0, true};
}

// The function at the end turns each row's name into the test's name, so the names must be unique
// and made of letters, digits and underscores. Many rows come in pairs that differ in one fact,
// such as the owner or the runner; a change to one of a pair can leave the other proving nothing.
INSTANTIATE_TEST_SUITE_P(
    Jobs, PlanJobRules,
    ::testing::Values(
        // The source.
        Missing("MissingSource", [](FakeFileSystem&) {}),
        Missing("SourceIsAFolder", [](FakeFileSystem& f) { f.Put("S.BBS", S_IFDIR | 0755); }),
        Missing("UnreadableSource",
                [](FakeFileSystem& f) { f.Put("S.BBS", S_IFREG | 0600, 2000, 2000); }),
        Case(
            "SourcePathHoldsARefusedLink", "S.BBS", "D.BBS", "NNNNN",
            [](FakeFileSystem& f) { f.names["S.BBS"].failure = RefusedLinkStop(); },
            Refused(FailurePlace::LinkRefused, AccessDenied)),
        // Another name.
        Case("CopyToANewName", "S.BBS", "D.BBS", "NNNNN", Screen),
        Case(
            "DestinationFolderMissing", "S.BBS", "no/D.BBS", "NNNNN",
            [](FakeFileSystem& f) {
              Screen(f);
              // The failure sits on the destination's name, so the source is found first. The plan
              // has to pass on the look-up's own number, PathNotFound, rather than AccessDenied.
              f.names["no/D.BBS"].failure = LookupStop(PathNotFound, 2);
            },
            Refused(FailurePlace::DestinationCreate, PathNotFound)),
        Case("EmptyDestination", "S.BBS", "", "NNNNN", Screen,
             Refused(FailurePlace::DestinationCreate, FileNotFound)),
        Case(
            "DestinationIsAFolder", "S.BBS", "D.BBS", "NNNNN",
            [](FakeFileSystem& f) {
              Screen(f);
              // The mode would let its owner write here; the type is what makes it a refusal.
              f.Put("D.BBS", S_IFDIR | 0755);
            },
            Refused(FailurePlace::DestinationCreate, AccessDenied)),
        Case(
            "DestinationIsTheJobFile", "S.BBS", "jobs.cfg", "NNNNN",
            [](FakeFileSystem& f) {
              Screen(f);
              f.Put("jobs.cfg", S_IFREG | 0644);
              // The job file is known by its identity, not its name, so the identity can be taken
              // only after the file has been put.
              f.jobFile = IdentityOfName(f, "jobs.cfg");
            },
            Refused(FailurePlace::WritesJobFile, AccessDenied)),
        Case(
            "DestinationMayNotBeWritten", "S.BBS", "D.BBS", "NNNNN",
            [](FakeFileSystem& f) {
              Screen(f);
              // 0444 gives nobody the write bit, so the job stops although it would create no new
              // name.
              f.Put("D.BBS", S_IFREG | 0444);
            },
            Refused(FailurePlace::DestinationCreate, AccessDenied)),
        Case(
            "DestinationAppendOnly", "S.BBS", "D.BBS", "NNNNN",
            [](FakeFileSystem& f) {
              Screen(f);
              // The mode allows writing. The append-only flag alone forbids writing the file over.
              f.Put("D.BBS", S_IFREG | 0644).file->appendOnly = true;
            },
            Refused(FailurePlace::DestinationCreate, AccessDenied)),
        Case(
            "DestinationPlantedInASharedFolder", "S.BBS", "D.BBS", "NNNNN",
            [](FakeFileSystem& f) {
              Screen(f);
              SharedSticky(f);
              // 0666 would let the runner write the file. It is refused because user 2000 owns it
              // in a sticky folder that everyone may write to, where anyone could have put it in
              // place beforehand.
              f.Put("D.BBS", S_IFREG | 0666, 2000, 2000);
            },
            Refused(FailurePlace::PlantedDestination, AccessDenied)),
        Case("OwnDestinationInASharedFolder", "S.BBS", "D.BBS", "NNNNN",
             [](FakeFileSystem& f) {
               Screen(f);
               SharedSticky(f);
               // Counterpart of the row above: the folder is the same, but the file is not another
               // user's, so the job goes through.
               f.Put("D.BBS", S_IFREG | 0644);
             }),
        Case(
            "NewDestinationInAFolderThatMayNotChange", "S.BBS", "D.BBS", "NNNNN",
            [](FakeFileSystem& f) {
              Screen(f);
              // No D.BBS has been put, so the job would have to add a name to the folder, which is
              // what the flag forbids.
              f.folder.mayChange = false;
            },
            Refused(FailurePlace::DestinationCreate, AccessDenied)),
        // Letter 5.
        Case("MoveToANewName", "S.BBS", "D.BBS", "NNNNY", Screen),
        Case(
            "LetterFiveFromAFifo", "S.BBS", "D.BBS", "NNNNY",
            [](FakeFileSystem& f) { f.Put("S.BBS", S_IFIFO | 0644); },
            Refused(FailurePlace::NotARegularFile, AccessDenied)),
        Case(
            "LetterFiveFromALink", "S.BBS", "D.BBS", "NNNNY",
            [](FakeFileSystem& f) { f.Link("S.BBS", "real/S.BBS", S_IFREG | 0644); },
            Refused(FailurePlace::NotARegularFile, AccessDenied)),
        Case(
            "LetterFiveIntoADevice", "S.BBS", "D.BBS", "NNNNY",
            [](FakeFileSystem& f) {
              Screen(f);
              // Writable by everyone, so the refusal comes from the type. Letter 5 would delete
              // the screen after sending it to something that does not keep it as a file.
              f.Put("D.BBS", S_IFCHR | 0666);
            },
            Refused(FailurePlace::NotARegularFile, AccessDenied)),
        Case(
            "LetterFiveIntoTheKernelsNameOfAFile", "S.BBS", "D.BBS", "NNNNY",
            [](FakeFileSystem& f) {
              Screen(f);
              // What the link leads to is a regular file, and its mode would pass. kernelFollows
              // marks a name that the kernel resolves by itself, and with letter 5 that is enough
              // to refuse.
              f.Link("D.BBS", "/proc/self/fd/1", S_IFREG | 0644).kernelFollows = true;
            },
            Refused(FailurePlace::NotARegularFile, AccessDenied)),
        Case(
            "LetterFiveAnotherOwnersSourceInAStickyFolder", "S.BBS", "D.BBS", "NNNNY",
            [](FakeFileSystem& f) {
              SharedSticky(f);
              // In a sticky folder a name can be removed by the file's owner, the folder's owner
              // or root. The runner is none of these: the file is user 2000's and the folder
              // root's.
              f.Put("S.BBS", S_IFREG | 0644, 2000, 2000);
            },
            Refused(FailurePlace::SourceDelete, AccessDenied)),
        Case("LetterFiveRootInAStickyFolder", "S.BBS", "D.BBS", "NNNNY",
             [](FakeFileSystem& f) {
               // The files are those of the row above. Only the runner changes, and root may
               // delete in a sticky folder.
               f.runner = Runner{0, 0, {}, true, 022};
               SharedSticky(f);
               f.Put("S.BBS", S_IFREG | 0644, 2000, 2000);
             }),
        Case(
            "LetterFiveImmutableSource", "S.BBS", "D.BBS", "NNNNY",
            [](FakeFileSystem& f) { f.Put("S.BBS", S_IFREG | 0644).file->immutable = true; },
            Refused(FailurePlace::SourceDelete, AccessDenied)),
        Case(
            "LetterFiveAppendOnlyFolder", "S.BBS", "D.BBS", "NNNNY",
            [](FakeFileSystem& f) {
              // Names can be added to an append-only folder but not removed. Creating D.BBS would
              // work, so the refusal has to name the deletion of the source.
              f.folder.appendOnly = true;
              Screen(f);
            },
            Refused(FailurePlace::SourceDelete, AccessDenied)),
        Case(
            "LetterFiveDeletesTheJobFile", "jobs.cfg", "D.BBS", "NNNNY",
            [](FakeFileSystem& f) {
              // Here the job file is the source. A plain copy would only read it, while letter 5
              // would delete it, so the refusal has the same place as writing over it.
              f.Put("jobs.cfg", S_IFREG | 0644);
              f.jobFile = IdentityOfName(f, "jobs.cfg");
            },
            Refused(FailurePlace::WritesJobFile, AccessDenied)),
        // In place.
        Case("InPlace", "S.BBS", "S.BBS", "NNNNN", Screen),
        Case("InPlaceThroughAnotherNameOfTheScreen", "S.BBS", "./S.BBS", "NNNNN",
             [](FakeFileSystem& f) {
               Screen(f);
               // Both names now carry the same device and inode. The job has to be seen as in
               // place by that identity, since the two texts differ.
               f.names["./S.BBS"] = f.names["S.BBS"];
             }),
        Case(
            "InPlaceOfAFifo", "S.BBS", "S.BBS", "NNNNN",
            [](FakeFileSystem& f) { f.Put("S.BBS", S_IFIFO | 0644); },
            Refused(FailurePlace::NotARegularFile, AccessDenied)),
        Case(
            "InPlaceOfTheJobFile", "jobs.cfg", "jobs.cfg", "NNNNN",
            [](FakeFileSystem& f) {
              f.Put("jobs.cfg", S_IFREG | 0644);
              // In place the job file is source and destination at once, and the refusal is the
              // one for writing it, not one about the temporary name.
              f.jobFile = IdentityOfName(f, "jobs.cfg");
            },
            Refused(FailurePlace::WritesJobFile, AccessDenied)),
        Case(
            "TemporaryNameIsTheScreen", "000", "000", "NNNNN",
            [](FakeFileSystem& f) { f.Put("000", S_IFREG | 0644); },
            Refused(FailurePlace::TempNameIsSource, AccessDenied)),
        Case(
            "TemporaryNameIsAnotherNameOfTheScreen", "S.BBS", "S.BBS", "NNNNN",
            [](FakeFileSystem& f) {
              Screen(f);
              // S.000 is the temporary name that S.BBS leads to. As it is the screen itself here,
              // the place must be TempNameIsSource, not TempNameInUse, which the next row expects
              // for a separate file.
              f.names["S.000"] = f.names["S.BBS"];
            },
            Refused(FailurePlace::TempNameIsSource, AccessDenied)),
        Case(
            "TemporaryNameInUse", "S.BBS", "S.BBS", "NNNNN",
            [](FakeFileSystem& f) {
              Screen(f);
              // Put as a file of its own, so its identity is not the screen's. Compare the row
              // above, where the same name shares the screen's entry.
              f.Put("S.000", S_IFREG | 0600);
            },
            Refused(FailurePlace::TempNameInUse, AccessDenied)),
        Case(
            "TemporaryFileCannotBeCreated", "S.BBS", "S.BBS", "NNNNN",
            [](FakeFileSystem& f) {
              // Converting in place needs a second name in the folder for a while, so a folder
              // that may not change stops the job even though the screen itself exists.
              f.folder.mayChange = false;
              Screen(f);
            },
            Refused(FailurePlace::DestinationCreate, AccessDenied)),
        Case(
            "AnotherOwnersScreenInAStickyFolder", "S.BBS", "S.BBS", "NNNNN",
            [](FakeFileSystem& f) {
              SharedSticky(f);
              // The mode allows writing to the screen, but in place the temporary file is renamed
              // over it, and the sticky bit keeps the runner from replacing user 2000's file. The
              // refusal is therefore TempRename and not the one for a planted destination.
              f.Put("S.BBS", S_IFREG | 0666, 2000, 2000);
            },
            Refused(FailurePlace::TempRename, AccessDenied)),
        Case(
            "ImmutableScreen", "S.BBS", "S.BBS", "NNNNN",
            [](FakeFileSystem& f) { f.Put("S.BBS", S_IFREG | 0644).file->immutable = true; },
            Refused(FailurePlace::TempRename, AccessDenied)),
        Case(
            "ScreenInAnAppendOnlyFolder", "S.BBS", "S.BBS", "NNNNN",
            [](FakeFileSystem& f) {
              // The temporary file could be created here, but renaming it over the screen would
              // remove a name, which an append-only folder does not allow.
              f.folder.appendOnly = true;
              Screen(f);
            },
            Refused(FailurePlace::TempRename, AccessDenied)),
        // Root that cannot give the screen back: in place and with letter
        // 5 the result would be root's.
        Case(
            "RootInPlaceOfAScreenWhoseOwnerTheNamespaceDoesNotKnow", "S.BBS", "S.BBS", "NNNNN",
            [](FakeFileSystem& f) {
              // Only id 0 is mapped, so root here cannot hand the new file to owner 65534. Group 0
              // is mapped, which leaves the owner as the one reason for the refusal.
              RootOfANamespace(f);
              f.Put("S.BBS", S_IFREG | 0644, 65534, 0);
            },
            Refused(FailurePlace::PermissionsCopy, AccessDenied)),
        Case(
            "RootInPlaceOfAScreenWhoseGroupTheNamespaceDoesNotKnow", "S.BBS", "S.BBS", "NNNNN",
            [](FakeFileSystem& f) {
              RootOfANamespace(f);
              // The mirror of the row above: the owner is known and the group is not, so a check
              // of the owner alone would miss it.
              f.Put("S.BBS", S_IFREG | 0644, 0, 65534);
            },
            Refused(FailurePlace::PermissionsCopy, AccessDenied)),
        Case(
            "RootMovesAScreenWhoseOwnerTheNamespaceDoesNotKnow", "S.BBS", "D.BBS", "NNNNY",
            [](FakeFileSystem& f) {
              // A move creates a new D.BBS that should belong to the screen's owner, so it meets
              // the same obstacle as converting in place.
              RootOfANamespace(f);
              f.Put("S.BBS", S_IFREG | 0644, 65534, 0);
            },
            Refused(FailurePlace::PermissionsCopy, AccessDenied)),
        Case(
            "RootMovesAScreenWhoseGroupTheNamespaceDoesNotKnow", "S.BBS", "D.BBS", "NNNNY",
            [](FakeFileSystem& f) {
              RootOfANamespace(f);
              // Again only the group is unknown, so that the owner and the group are each tested
              // alone for a move too.
              f.Put("S.BBS", S_IFREG | 0644, 0, 65534);
            },
            Refused(FailurePlace::PermissionsCopy, AccessDenied)),
        // A copy is root's own, and an existing destination keeps its owner.
        Case("RootCopiesAScreenWhoseOwnerTheNamespaceDoesNotKnow", "S.BBS", "D.BBS", "NNNNN",
             [](FakeFileSystem& f) {
               RootOfANamespace(f);
               // Neither id is mapped, yet the copy goes through, because a copy does not take
               // over the screen's owner or group.
               f.Put("S.BBS", S_IFREG | 0644, 65534, 65534);
             }),
        Case("RootMovesAnUnknownOwnersScreenIntoAnExistingDestination", "S.BBS", "D.BBS", "NNNNY",
             [](FakeFileSystem& f) {
               RootOfANamespace(f);
               f.Put("S.BBS", S_IFREG | 0644, 65534, 65534);
               // This existing file is what lets the job through: no new file has to be given
               // away. Without it the job would be refused like the moves above.
               f.Put("D.BBS", S_IFREG | 0644, 0, 0);
             }),
        // On an ordinary host root may give a file to 65534.
        Case("RootOfTheHostInPlaceOfNobodysScreen", "S.BBS", "S.BBS", "NNNNN",
             [](FakeFileSystem& f) {
               // This runner is made without id maps, unlike the one from RootOfANamespace. 65534
               // is then an id like any other, and the screen can be given back.
               f.runner = Runner{0, 0, {}, true, 022};
               f.Put("S.BBS", S_IFREG | 0644, 65534, 65534);
             }),
        Case("RootOfTheHostMovesNobodysScreen", "S.BBS", "D.BBS", "NNNNY",
             [](FakeFileSystem& f) {
               f.runner = Runner{0, 0, {}, true, 022};
               f.Put("S.BBS", S_IFREG | 0644, 65534, 65534);
             }),
        // Anyone else keeps the converted screen, as today.
        Case("UserOfANamespaceInPlaceOfAnUnknownOwnersScreen", "S.BBS", "S.BBS", "NNNNN",
             [](FakeFileSystem& f) {
               // 65534 is outside these maps as it is in root's rows. The job still goes through
               // because the runner is not root.
               f.runner.uidMap.mapped = std::vector<IdRange>{{1000, 1}};
               f.runner.gidMap.mapped = std::vector<IdRange>{{1000, 1}};
               f.Put("S.BBS", S_IFREG | 0666, 65534, 65534);
             })),
    [](const auto& tested) { return std::string(tested.param.name); });

// In place through a link, the file the link leads to is converted: its
// temporary file lies beside it in its folder, named after it, and the
// plan names both as they are.
TEST(PlanJob, InPlaceThroughALinkWritesBesideTheFileItLeadsTo) {
  // A name taken from the link would give LINK.000 in the current folder. The expected
  // real/MENU.000 shows that the plan follows the link before it derives the temporary name.
  FakeFileSystem files;
  files.Link("LINK.BBS", "real/MENU.BBS", S_IFREG | 0644);
  const JobPlan plan = PlanJob(ScreenJob{"LINK.BBS", "LINK.BBS", "NNNNN"}, files);
  ASSERT_FALSE(plan.stop.has_value()) << plan.stop->reason;
  EXPECT_TRUE(plan.throughLink);
  EXPECT_EQ(plan.temporaryName, "real/MENU.000");
  EXPECT_EQ(plan.Screen().leaf, "MENU.BBS");
  // Asserted, because the next line reads the first entry. The single change must name the file
  // that is replaced, not the link, which stays as it is.
  ASSERT_EQ(plan.changes.size(), 1U);
  EXPECT_EQ(plan.changes[0].name, "real/MENU.BBS");
}

// A view whose every look at a name after the first fails, as one does
// when the descriptors run out or a folder is renamed in between.
class ViewThatLooksOnce final : public FileSystemView {
public:
  // Holds a reference to the fake file system, which must outlive the view.
  explicit ViewThatLooksOnce(const FakeFileSystem& files) : files_(files) {}
  Runner RunnerOfJob() const override { return files_.RunnerOfJob(); }
  std::optional<FileIdentity> JobFile() const override { return files_.JobFile(); }
  NameFacts Look(const std::string& text) const override {
    // Counts before it decides, so Looks() includes the looks that failed.
    if (++looks_ == 1) {
      return files_.Look(text);
    }
    NameFacts failed;
    failed.text = text;
    // A failure the plan could not take for a missing file: a second look would show up as a stop
    // with this number.
    failed.failure = LookupStop(TooManyOpenFiles, EMFILE);
    return failed;
  }
  NameFacts LookIn(const ResolvedName& folderOf, const std::string& text,
                   const std::string& leaf) const override {
    // Passed on uncounted, like the other calls. Only looking up a whole name by its text is
    // limited to once, while looking for a leaf in a folder already found stays open.
    return files_.LookIn(folderOf, text, leaf);
  }
  std::optional<FoundBytes> ReadFound(const NameFacts& name) const override {
    return files_.ReadFound(name);
  }
  RunHold HeldByARun(const NameFacts& name) const override { return files_.HeldByARun(name); }
  std::optional<std::vector<std::string>> NamesBeside(const ResolvedName& folderOf,
                                                      const FolderFacts& folder,
                                                      const std::string& prefix) const override {
    return files_.NamesBeside(folderOf, folder, prefix);
  }
  int Looks() const { return looks_; }

private:
  const FakeFileSystem& files_;
  // Mutable because Look is const in the interface and still has to count.
  mutable int looks_ = 0;
};

// One name given twice is one name: it is looked up once, so the screen is
// planned from what that look met and nothing else.
TEST(PlanJob, InPlaceLooksAtTheScreensNameOnce) {
  FakeFileSystem files;
  files.Put("sub/MENU.BBS", S_IFREG | 0644);
  const ViewThatLooksOnce view(files);
  const JobPlan plan = PlanJob(ScreenJob{"sub/MENU.BBS", "sub/MENU.BBS", "NNNNN"}, view);
  // A plan that looked at the name again would already stop here with TooManyOpenFiles. The count
  // below also catches a second look whose failure was ignored.
  ASSERT_FALSE(plan.stop.has_value()) << plan.stop->reason;
  EXPECT_EQ(view.Looks(), 1);
  EXPECT_TRUE(plan.inPlace);
  // The first dot of the whole name is the one before BBS, so the folder part is kept and the
  // temporary file lies beside the screen.
  EXPECT_EQ(plan.temporaryName, "sub/MENU.000");
  EXPECT_EQ(plan.Screen().leaf, "MENU.BBS");
  ASSERT_EQ(plan.changes.size(), 1U);
  EXPECT_EQ(plan.changes[0].name, "sub/MENU.BBS");
}

// What the runner may not do to a folder or a file is said with the
// folder's name as the job wrote it (where the file would be created,
// after a link) and the system's own words for it.
struct DeniedCase {
  const char* name;
  const char* source;
  const char* dest;
  const char* letters;
  Setup setUp;
  FailurePlace place;
  // The whole sentence, compared word for word, so a change of wording in the plan has to be made
  // here too.
  std::string reason;
  int hostError;
};

class DeniedWords : public ::testing::TestWithParam<DeniedCase> {};

// The number is AccessDenied for all rows. What tells them apart is the place, the sentence and
// the system's error.
TEST_P(DeniedWords, NameTheFolderAndCarryTheSystemsError) {
  const DeniedCase& c = GetParam();
  FakeFileSystem files;
  c.setUp(files);
  const JobPlan plan = PlanJob(ScreenJob{c.source, c.dest, c.letters}, files);
  ASSERT_TRUE(plan.stop.has_value());
  EXPECT_EQ(plan.stop->errorNumber, AccessDenied);
  EXPECT_EQ(plan.stop->place, c.place);
  EXPECT_EQ(plan.stop->reason, c.reason);
  EXPECT_EQ(plan.stop->hostError, c.hostError);
}

// A folder whose refusal is set by hand: mayChange says that it refuses and changeError why. The
// mode is an ordinary 0755, so the reason in the message has to come from changeError and not be
// worked out from the mode.
FolderFacts ClosedFolder(int hostError) {
  FolderFacts folder = FakeFileSystem::FolderOf(0, S_IFDIR | 0755);
  folder.mayChange = false;
  folder.changeError = hostError;
  return folder;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, DeniedWords,
    ::testing::Values(
        DeniedCase{"NewDestinationInTheCurrentFolder", "S.BBS", "D.BBS", "NNNNN",
                   [](FakeFileSystem& f) {
                     Screen(f);
                     f.folder = ClosedFolder(EACCES);
                   },
                   FailurePlace::DestinationCreate,
                   "the destination cannot be created in the current folder", EACCES},
        DeniedCase{"NewDestinationInAFolderOfAReadOnlyFileSystem", "S.BBS", "cd/out/D.BBS", "NNNNN",
                   [](FakeFileSystem& f) {
                     Screen(f);
                     f.folder = ClosedFolder(EROFS);
                   },
                   FailurePlace::DestinationCreate,
                   "the destination cannot be created in its folder cd/out/", EROFS},
        // The file would be created where the link leads, not beside it.
        DeniedCase{"NewDestinationThroughADanglingLink", "S.BBS", "D.BBS", "NNNNN",
                   [](FakeFileSystem& f) {
                     Screen(f);
                     // Makes the entry in the map and fills it by hand: lastComponent is the link
                     // itself, while folder, followedLeaf and followedText describe where it
                     // leads. No file is set, which makes the link dangle.
                     FakeFileSystem::Name& link = f.names["D.BBS"];
                     link.folder = ClosedFolder(EACCES);
                     link.lastComponent = FakeFileSystem::StatusOf(S_IFLNK | 0777, 1000, 1000, 7);
                     link.followedLeaf = "D.BBS";
                     // The folder in the message, /srv/out/, comes from this text. The job's own
                     // D.BBS has no folder part and would have given "the current folder".
                     link.followedText = "/srv/out/D.BBS";
                   },
                   FailurePlace::DestinationCreate,
                   "the destination cannot be created in its folder /srv/out/", EACCES},
        DeniedCase{"TemporaryFile", "sub/S.BBS", "sub/S.BBS", "NNNNN",
                   [](FakeFileSystem& f) {
                     // The closed folder is set before the screen is put into it. Only the
                     // temporary file needs to be created, so the sentence names sub/S.000 and not
                     // the screen.
                     f.folder = ClosedFolder(EACCES);
                     f.Put("sub/S.BBS", S_IFREG | 0644);
                   },
                   FailurePlace::DestinationCreate,
                   "the temporary file sub/S.000 cannot be created in its folder sub/", EACCES},
        DeniedCase{"DestinationWrittenOver", "S.BBS", "D.BBS", "NNNNN",
                   [](FakeFileSystem& f) {
                     Screen(f);
                     // The file itself refuses here, not its folder, so the sentence names no
                     // folder.
                     f.Put("D.BBS", S_IFREG | 0444);
                   },
                   FailurePlace::DestinationCreate, "the destination may not be written", EACCES},
        DeniedCase{"SourceDeletedWithLetterFive", "in/S.BBS", "D.BBS", "NNNNY",
                   [](FakeFileSystem& f) {
                     // Closes the folder of the source alone. The destination's folder keeps its
                     // usual facts, so the only thing left to refuse is deleting the source.
                     f.Put("in/S.BBS", S_IFREG | 0644).folder = ClosedFolder(EROFS);
                   },
                   FailurePlace::SourceDelete, "the source cannot be deleted from its folder in/",
                   EROFS}),
    [](const auto& tested) { return std::string(tested.param.name); });

// What stands under the temporary name, as its lock and the screen's tell
// it: the run that holds it, the screen it converts, or a leftover.
struct TakenCase {
  const char* name;
  // Type and mode of what stands under the temporary name; the type is needed because a folder
  // there is reported differently.
  mode_t standing;
  RunHold temporary;
  RunHold screen;
  // Only the end of the sentence. The test puts the common beginning before it, so the punctuation
  // that joins them belongs to this text.
  std::string words;
  int hostError;
};

class TakenTemporaryName : public ::testing::TestWithParam<TakenCase> {};

// Puts the screen and S.000 side by side, each with the lock state from the row. The refusal is
// the same each time, and only the explanation and the system's error differ.
TEST_P(TakenTemporaryName, IsSaidAsItsLockTellsIt) {
  const TakenCase& c = GetParam();
  FakeFileSystem files;
  files.Put("S.BBS", S_IFREG | 0644).hold = c.screen;
  files.Put("S.000", c.standing).hold = c.temporary;
  const JobPlan plan = PlanJob(ScreenJob{"S.BBS", "S.BBS", "NNNNN"}, files);
  ASSERT_TRUE(plan.stop.has_value());
  EXPECT_EQ(plan.stop->errorNumber, AccessDenied);
  EXPECT_EQ(plan.stop->place, FailurePlace::TempNameInUse);
  EXPECT_EQ(plan.stop->reason, "the temporary name S.000 is already in use" + c.words);
  EXPECT_EQ(plan.stop->hostError, c.hostError);
}

// The second value is the system's error, which matters only when the state is Unknown; the rows
// with Unknown give EACCES there.
constexpr RunHold Held{RunHold::Is::Held, 0};
constexpr RunHold Free{RunHold::Is::Free, 0};

// The lock of the temporary file is weighed first: free means a leftover, held means a run. The
// screen's lock then tells whether that run converts this screen or another. If the screen's lock
// cannot be asked, the sentence leaves both open and no system error is given; if the temporary
// file's own lock cannot be asked, its EACCES is passed on. In the last row both are held, yet the
// type decides, because no run leaves a folder there.
INSTANTIATE_TEST_SUITE_P(
    Holders, TakenTemporaryName,
    ::testing::Values(
        TakenCase{"Leftover", S_IFREG | 0600, Free, Free,
                  " by a leftover of a stopped run: remove it when no run is going", 0},
        TakenCase{"RunOfThisScreen", S_IFREG | 0600, Held, Held,
                  ": another run is converting this screen now", 0},
        TakenCase{"RunOfAnotherScreen", S_IFREG | 0600, Held, Free,
                  ": another run is converting another screen with the same temporary name now", 0},
        TakenCase{"RunOfAScreenThatCannotBeAsked", S_IFREG | 0600, Held,
                  RunHold{RunHold::Is::Unknown, EACCES},
                  ": another run is converting this screen, or another with the same temporary "
                  "name, now",
                  0},
        TakenCase{"FileThatCannotBeAsked", S_IFREG | 0600, RunHold{RunHold::Is::Unknown, EACCES},
                  Free,
                  ", by another run or by a leftover of a stopped run, which cannot be told apart",
                  EACCES},
        TakenCase{"Folder", S_IFDIR | 0755, Held, Held,
                  " by something that is not a regular file, which no run leaves there: move it "
                  "out of the way",
                  0}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The temporary name that cannot be looked up stops the job with the
// look's own number, rather than read as a folder it may not write.
TEST(PlanJob, ATemporaryNameThatCannotBeLookedUpStopsTheJobWithItsNumber) {
  FakeFileSystem files;
  files.Put("MENU.BBS", S_IFREG | 0644);
  // The screen itself can be looked up; only the name derived from it fails. The expected number
  // is neither AccessDenied nor that of a missing file.
  files.names["MENU.000"].failure = LookupStop(TooManyOpenFiles, EMFILE);
  const JobPlan plan = PlanJob(ScreenJob{"MENU.BBS", "MENU.BBS", "NNNNN"}, files);
  ASSERT_TRUE(plan.stop.has_value());
  EXPECT_EQ(plan.stop->errorNumber, TooManyOpenFiles) << plan.stop->reason;
  EXPECT_EQ(plan.stop->hostError, EMFILE) << plan.stop->reason;
}

// Who the file a job creates belongs to, and its bits, decided before it
// exists.
struct RightsCase {
  const char* name;
  // Copy, Move or InPlace. The use decides whether the new file follows the screen's owner, group
  // and ACL or belongs to the runner.
  NewFileUse use;
  Runner runner;
  // The permission bits alone; the test adds the file type. The same holds for folderMode.
  mode_t screenMode;
  gid_t screenGroup;
  mode_t folderMode;
  // From here to othersLimited the fields are expected results. Those after it are facts again and
  // stand last because most rows leave them at their defaults.
  uid_t owner;
  gid_t group;
  mode_t mode;
  // Set when the new file should have had the screen's group but cannot get it. The group bits are
  // then cleared, as they were meant for other people: 0664 becomes 0604.
  bool groupDropped;
  // Set when a copy's group bits had to be cut below what the umask leaves. A copy of 0640 into
  // another group becomes 0600 and sets it. A copy of 0664 under umask 022 becomes 0644 either way
  // and does not.
  bool groupLimited;
  // Set when the bits for everyone had to be cut, because someone shut out of the screen would
  // count as everyone on the new file.
  bool othersLimited = false;
  // The screen's own ACL, as the kernel keeps it.
  std::vector<char> screenAcl{};
  // The folder's default ACL.
  std::vector<char> folderAcl{};
  // Whether there is one could not be read where the job was planned.
  bool screenAclUnread = false;
  bool folderAclUnread = false;
};

class NewFileRights : public ::testing::TestWithParam<RightsCase> {};

// Builds the facts of a screen and a folder by hand and asks RightsOfNewFile directly, without a
// plan or a file system.
TEST_P(NewFileRights, GiveNoOneARightTheyDidNotHave) {
  const RightsCase& c = GetParam();
  FileFacts screen;
  // Owner 3000 is none of the runners, so the expected owner shows whether the screen's was kept
  // (3000) or the runner's taken (0 or 1000).
  screen.status = FakeFileSystem::StatusOf(S_IFREG | c.screenMode, 3000, c.screenGroup, 7);
  // An empty vector in a row stands for no ACL, and the field is then left unset rather than set
  // to an empty ACL.
  if (!c.screenAcl.empty()) {
    screen.accessAcl = c.screenAcl;
  }
  // Kept apart from a missing ACL: one that could not be read must be treated as if it might name
  // anyone.
  screen.accessAclUnread = c.screenAclUnread;
  FolderFacts folder = FakeFileSystem::FolderOf(3000, S_IFDIR | c.folderMode);
  // A group that no runner is in. When 5000 comes out, it was taken from the folder, or from a
  // screen that has the same group.
  folder.status.st_gid = 5000;
  if (!c.folderAcl.empty()) {
    folder.defaultAcl = c.folderAcl;
  }
  folder.defaultAclUnread = c.folderAclUnread;
  const FileRights rights = RightsOfNewFile(c.use, screen, folder, c.runner);
  EXPECT_EQ(rights.owner, c.owner);
  EXPECT_EQ(rights.group, c.group);
  // Prints the actual mode in octal if the comparison fails, as modes are written that way in the
  // rows.
  EXPECT_EQ(rights.mode, c.mode) << std::oct << rights.mode;
  EXPECT_EQ(rights.groupDropped, c.groupDropped);
  EXPECT_EQ(rights.groupLimited, c.groupLimited);
  EXPECT_EQ(rights.othersLimited, c.othersLimited);
  // Holds for a move and for converting in place, where the result takes the place of the screen;
  // a copy is a file in its own right.
  EXPECT_EQ(rights.asTheScreen, c.use != NewFileUse::Copy);
}

// The values are the user, the group, the further groups, a flag set for root's runners here, and
// the umask. Id maps may follow; without them, ids are not limited to a namespace.
const Runner Root{0, 0, {}, true, 022};
const Runner User{1000, 1000, {}, false, 022};
// In group 3000 through the further groups, which is enough to give a file to it. Rows that use
// screen group 1000 rely on this runner's own group instead.
const Runner MemberOfTheScreensGroup{1000, 1000, {3000}, false, 022};
// Takes all bits from group and others, which shows where the umask applies: to copies and to a
// user's move. In place it does not, as the rows that keep 0664 under 022 show.
const Runner UserWithUmask077{1000, 1000, {}, false, 077};
// In group 65534 by getgroups: on an ordinary host that is a group like any
// other; in a user namespace that maps only the runner's own ids it is every
// group the namespace does not know, which the runner may not give.
const Runner UserInGroup65534{1000, 1000, {65534}, false, 022};
// Has the same ids and groups as the runner above, but maps that cover only 1000. The two
// therefore part ways on group 65534: the one above keeps it, this one drops it.
const Runner UserOfANamespace{1000,
                              1000,
                              {65534},
                              false,
                              022,
                              IdMap{std::vector<IdRange>{{1000, 1}}},
                              IdMap{std::vector<IdRange>{{1000, 1}}}};

// An ACL in the kernel's bytes: a version, then entries of a tag, the
// permissions and an id, little endian.
std::vector<char> AclOf(std::initializer_list<std::array<unsigned, 3>> entries) {
  // The version, 2, as four bytes with the lowest first.
  std::vector<char> acl = {2, 0, 0, 0};
  for (const auto& [tag, perm, id] : entries) {
    // Eight bytes for each entry: two for the tag, two for the permissions and four for the id,
    // each with its lowest byte first. The entry {0x02, 0, 4242} becomes 02 00 00 00 92 10 00 00,
    // as 4242 is 0x1092.
    for (const unsigned value : {tag & 0xFF, tag >> 8, perm & 0xFF, perm >> 8, id & 0xFF,
                                 (id >> 8) & 0xFF, (id >> 16) & 0xFF, id >> 24}) {
      acl.push_back(static_cast<char>(value));
    }
  }
  return acl;
}

// rw-r--r-- with user 4242 given nothing.
const std::vector<char> DeniesUser4242 = AclOf({{0x01, 6, 0xFFFFFFFF},
                                                {0x02, 0, 4242},
                                                {0x04, 4, 0xFFFFFFFF},
                                                {0x10, 4, 0xFFFFFFFF},
                                                {0x20, 4, 0xFFFFFFFF}});

// A folder's default: every new file gives user 4242 what its group bits
// let through.
const std::vector<char> GivesUser4242 = AclOf({{0x01, 7, 0xFFFFFFFF},
                                               {0x02, 6, 4242},
                                               {0x04, 5, 0xFFFFFFFF},
                                               {0x10, 7, 0xFFFFFFFF},
                                               {0x20, 5, 0xFFFFFFFF}});

INSTANTIATE_TEST_SUITE_P(
    Cases, NewFileRights,
    ::testing::Values(
        // Converted content is no program for set-ID bits; the sticky bit
        // stays.
        RightsCase{.name = "RootInPlaceKeepsAllButTheSetIdBits",
                   .use = NewFileUse::InPlace,
                   .runner = Root,
                   .screenMode = 07750,
                   .screenGroup = 3000,
                   .folderMode = 0755,
                   .owner = 3000,
                   .group = 3000,
                   .mode = 01750,
                   .groupDropped = false,
                   .groupLimited = false},
        RightsCase{.name = "RootMoveKeepsOwnerAndGroup",
                   .use = NewFileUse::Move,
                   .runner = Root,
                   .screenMode = 0640,
                   .screenGroup = 3000,
                   .folderMode = 0755,
                   .owner = 3000,
                   .group = 3000,
                   .mode = 0640,
                   .groupDropped = false,
                   .groupLimited = false},
        RightsCase{.name = "UserInPlaceOutsideTheGroupDropsIt",
                   .use = NewFileUse::InPlace,
                   .runner = User,
                   .screenMode = 0664,
                   .screenGroup = 3000,
                   .folderMode = 0755,
                   .owner = 1000,
                   .group = 1000,
                   .mode = 0604,
                   .groupDropped = true,
                   .groupLimited = false},
        RightsCase{.name = "UserInPlaceInTheGroupKeepsIt",
                   .use = NewFileUse::InPlace,
                   .runner = MemberOfTheScreensGroup,
                   .screenMode = 02664,
                   .screenGroup = 3000,
                   .folderMode = 0755,
                   .owner = 1000,
                   .group = 3000,
                   .mode = 0664,
                   .groupDropped = false,
                   .groupLimited = false},
        RightsCase{.name = "TheFoldersGroupIsTheScreensGroup",
                   .use = NewFileUse::InPlace,
                   .runner = User,
                   .screenMode = 02664,
                   .screenGroup = 5000,
                   .folderMode = 02755,
                   .owner = 1000,
                   .group = 5000,
                   .mode = 0664,
                   .groupDropped = false,
                   .groupLimited = false},
        RightsCase{.name = "UserMoveLessTheUmask",
                   .use = NewFileUse::Move,
                   .runner = UserWithUmask077,
                   .screenMode = 0644,
                   .screenGroup = 1000,
                   .folderMode = 0755,
                   .owner = 1000,
                   .group = 1000,
                   .mode = 0600,
                   .groupDropped = false,
                   .groupLimited = false},
        RightsCase{.name = "CopyIsTheRunnersLessTheUmask",
                   .use = NewFileUse::Copy,
                   .runner = UserWithUmask077,
                   .screenMode = 0664,
                   .screenGroup = 3000,
                   .folderMode = 0755,
                   .owner = 1000,
                   .group = 1000,
                   .mode = 0600,
                   .groupDropped = false,
                   .groupLimited = false},
        RightsCase{.name = "CopyInASetGroupFolderGetsItsGroup",
                   .use = NewFileUse::Copy,
                   .runner = User,
                   .screenMode = 0664,
                   .screenGroup = 3000,
                   .folderMode = 02775,
                   .owner = 1000,
                   .group = 5000,
                   .mode = 0644,
                   .groupDropped = false,
                   .groupLimited = false},
        RightsCase{.name = "CopyOfAnotherGroupsPrivateScreen",
                   .use = NewFileUse::Copy,
                   .runner = User,
                   .screenMode = 0640,
                   .screenGroup = 3000,
                   .folderMode = 0755,
                   .owner = 1000,
                   .group = 1000,
                   .mode = 0600,
                   .groupDropped = false,
                   .groupLimited = true},
        RightsCase{.name = "CopyInAnotherGroupsFolderGetsWhatEveryoneMay",
                   .use = NewFileUse::Copy,
                   .runner = Root,
                   .screenMode = 0660,
                   .screenGroup = 3000,
                   .folderMode = 02775,
                   .owner = 0,
                   .group = 5000,
                   .mode = 0600,
                   .groupDropped = false,
                   .groupLimited = true},
        RightsCase{.name = "CopyInTheScreensGroupKeepsItsBits",
                   .use = NewFileUse::Copy,
                   .runner = MemberOfTheScreensGroup,
                   .screenMode = 0640,
                   .screenGroup = 1000,
                   .folderMode = 0755,
                   .owner = 1000,
                   .group = 1000,
                   .mode = 0640,
                   .groupDropped = false,
                   .groupLimited = false},
        // Its group may read nothing, everyone may: they are
        // everyone on a copy of another group.
        RightsCase{.name = "CopyOfAScreenItsGroupMayNotRead",
                   .use = NewFileUse::Copy,
                   .runner = User,
                   .screenMode = 0604,
                   .screenGroup = 3000,
                   .folderMode = 0755,
                   .owner = 1000,
                   .group = 1000,
                   .mode = 0600,
                   .groupDropped = false,
                   .groupLimited = false,
                   .othersLimited = true},
        RightsCase{.name = "CopyOfAScreenItsGroupMayNotReadInThatGroup",
                   .use = NewFileUse::Copy,
                   .runner = MemberOfTheScreensGroup,
                   .screenMode = 0604,
                   .screenGroup = 1000,
                   .folderMode = 0755,
                   .owner = 1000,
                   .group = 1000,
                   .mode = 0604,
                   .groupDropped = false,
                   .groupLimited = false},
        RightsCase{.name = "CopyOfAScreenWhoseAclDeniesAUser",
                   .use = NewFileUse::Copy,
                   .runner = MemberOfTheScreensGroup,
                   .screenMode = 0644,
                   .screenGroup = 1000,
                   .folderMode = 0755,
                   .owner = 1000,
                   .group = 1000,
                   .mode = 0600,
                   .groupDropped = false,
                   .groupLimited = true,
                   .othersLimited = true,
                   .screenAcl = DeniesUser4242},
        RightsCase{.name = "MoveWithTheAclThatDeniesAUser",
                   .use = NewFileUse::Move,
                   .runner = Root,
                   .screenMode = 0644,
                   .screenGroup = 3000,
                   .folderMode = 0755,
                   .owner = 3000,
                   .group = 3000,
                   .mode = 0644,
                   .groupDropped = false,
                   .groupLimited = false,
                   .screenAcl = DeniesUser4242},
        RightsCase{.name = "InPlaceOutsideAGroupThatMayNotRead",
                   .use = NewFileUse::InPlace,
                   .runner = User,
                   .screenMode = 0604,
                   .screenGroup = 3000,
                   .folderMode = 0755,
                   .owner = 1000,
                   .group = 1000,
                   .mode = 0600,
                   .groupDropped = true,
                   .groupLimited = false,
                   .othersLimited = true},
        // With the group dropped the mask gives nothing, and the kernel
        // then lets the user the ACL denies in as everyone.
        RightsCase{.name = "InPlaceOutsideTheGroupOfAnAclThatDeniesAUser",
                   .use = NewFileUse::InPlace,
                   .runner = User,
                   .screenMode = 0644,
                   .screenGroup = 3000,
                   .folderMode = 0755,
                   .owner = 1000,
                   .group = 1000,
                   .mode = 0600,
                   .groupDropped = true,
                   .groupLimited = false,
                   .othersLimited = true,
                   .screenAcl = DeniesUser4242},
        RightsCase{.name = "InPlaceInGroup65534OfTheHostKeepsIt",
                   .use = NewFileUse::InPlace,
                   .runner = UserInGroup65534,
                   .screenMode = 0664,
                   .screenGroup = 65534,
                   .folderMode = 0755,
                   .owner = 1000,
                   .group = 65534,
                   .mode = 0664,
                   .groupDropped = false,
                   .groupLimited = false},
        RightsCase{.name = "InPlaceOfAGroupTheNamespaceDoesNotKnowDropsIt",
                   .use = NewFileUse::InPlace,
                   .runner = UserOfANamespace,
                   .screenMode = 0664,
                   .screenGroup = 65534,
                   .folderMode = 0755,
                   .owner = 1000,
                   .group = 1000,
                   .mode = 0604,
                   .groupDropped = true,
                   .groupLimited = false},
        RightsCase{.name = "MoveOfAGroupTheNamespaceDoesNotKnowDropsIt",
                   .use = NewFileUse::Move,
                   .runner = UserOfANamespace,
                   .screenMode = 0640,
                   .screenGroup = 65534,
                   .folderMode = 0755,
                   .owner = 1000,
                   .group = 1000,
                   .mode = 0600,
                   .groupDropped = true,
                   .groupLimited = false},
        // The users the folder's default ACL names are the copy's group
        // class, beside the screen's group, which may read nothing.
        RightsCase{.name = "CopyInAFolderWithADefaultAclGetsNoMoreThanTheLeast",
                   .use = NewFileUse::Copy,
                   .runner = MemberOfTheScreensGroup,
                   .screenMode = 0604,
                   .screenGroup = 1000,
                   .folderMode = 0755,
                   .owner = 1000,
                   .group = 1000,
                   .mode = 0600,
                   .groupDropped = false,
                   .groupLimited = true,
                   .othersLimited = true,
                   .folderAcl = GivesUser4242},
        // An ACL that cannot be read may name anyone: the copy is its
        // owner's alone.
        RightsCase{.name = "CopyOfAScreenWhoseAclCannotBeReadIsTheOwnersAlone",
                   .use = NewFileUse::Copy,
                   .runner = MemberOfTheScreensGroup,
                   .screenMode = 0644,
                   .screenGroup = 1000,
                   .folderMode = 0755,
                   .owner = 1000,
                   .group = 1000,
                   .mode = 0600,
                   .groupDropped = false,
                   .groupLimited = true,
                   .othersLimited = true,
                   .screenAclUnread = true},
        RightsCase{.name = "CopyInAFolderWhoseDefaultAclCannotBeReadIsTheOwnersAlone",
                   .use = NewFileUse::Copy,
                   .runner = MemberOfTheScreensGroup,
                   .screenMode = 0644,
                   .screenGroup = 1000,
                   .folderMode = 0755,
                   .owner = 1000,
                   .group = 1000,
                   .mode = 0600,
                   .groupDropped = false,
                   .groupLimited = true,
                   .othersLimited = true,
                   .folderAclUnread = true},
        RightsCase{.name = "InPlaceOutsideTheGroupOfAScreenWhoseAclCannotBeRead",
                   .use = NewFileUse::InPlace,
                   .runner = User,
                   .screenMode = 0644,
                   .screenGroup = 3000,
                   .folderMode = 0755,
                   .owner = 1000,
                   .group = 1000,
                   .mode = 0600,
                   .groupDropped = true,
                   .groupLimited = false,
                   .othersLimited = true,
                   .screenAclUnread = true}),
    [](const auto& tested) { return std::string(tested.param.name); });

// What a name meets on its way, in order, and whose each thing is: the
// folders it enters and the links it follows, then the file it ends in or,
// when nothing stands there, the folder it would be created in.
struct Met {
  // File and NoFileIn end a way; Folder and Link are steps on it.
  enum class Kind { Folder, Link, File, NoFileIn } kind;
  // For NoFileIn this is the owner of the folder, as there is no file to own.
  uid_t owner;
};

struct LinkWayCase {
  const char* name;
  Runner runner;
  // Has to end in a File or a NoFileIn, or FollowedAllTheWay reports a failure.
  std::vector<Met> way;
  bool followed;
};

// The rule as the look-up applies it, step by step.
bool FollowedAllTheWay(const LinkWayCase& c) {
  // Whose link limits the rest of the way. Empty means no limit, which holds until a link that
  // belongs to neither the runner nor root is met.
  std::optional<uid_t> linkOwner;
  for (const Met& met : c.way) {
    // Zeroed, with only the owner filled in, as ownership is what the rows vary.
    struct stat status {};
    status.st_uid = met.owner;
    switch (met.kind) {
    case Met::Kind::Folder:
      if (!MayPassUnder(status, linkOwner)) {
        return false;
      }
      break;
    case Met::Kind::Link:
      // The link is judged under the links before it, and only then may it change the limit. The
      // order matters for a link of 2000 leading to a link of 3000 and on to 3000's file: taking
      // over the new owner first would let that way through.
      if (!MayPassUnder(status, linkOwner)) {
        return false;
      }
      // A link of root's does not lift a limit already set: after links of 2000 and then 0 the
      // limit is still 2000, so root's file at the end is refused.
      linkOwner = LinkOwnerAfter(status, linkOwner, c.runner);
      break;
    case Met::Kind::File: {
      // The folder is somebody else's: where a file stands, the file
      // decides.
      struct stat folder {};
      // Chosen so that the folder would give the opposite answer where it matters. Under a link of
      // 2000, root's file lies in a folder of 2000 and must be refused, while a file of 2000 lies
      // in root's folder and must be allowed.
      folder.st_uid = met.owner == 0 ? 2000 : 0;
      return MayEndUnder(linkOwner, &status, folder);
    }
    case Met::Kind::NoFileIn:
      // The null pointer says that nothing stands there, so the owner of the folder decides;
      // status holds that folder in this case.
      return MayEndUnder(linkOwner, nullptr, status);
    }
  }
  // Needed besides the false below, since a row that expects false would otherwise pass with a way
  // that never ends.
  ADD_FAILURE() << "a way ends in a file or in a folder";
  return false;
}

class LinkRule : public ::testing::TestWithParam<LinkWayCase> {};

TEST_P(LinkRule, LeadsAnotherUsersLinkOnlyWhereItsOwnerCouldGo) {
  EXPECT_EQ(FollowedAllTheWay(GetParam()), GetParam().followed);
}

using K = Met::Kind;

// The runner is 1000, or 0 where a row says Root; 2000 is the other user and 3000 a third. In the
// last row the runner's own link sets no limit, the link of 2000 after it does, and the file at
// the end is the runner's, so the way is refused. Another user's link must not steer a job to the
// runner's own files any more than to root's. Being root does not help either: a link of 2000 to
// root's file is refused in a root run too.
INSTANTIATE_TEST_SUITE_P(
    Ways, LinkRule,
    ::testing::Values(
        // The runner's links and root's lead anywhere.
        LinkWayCase{"RunnersLinkToRootsFile", User, {{K::Link, 1000}, {K::File, 0}}, true},
        LinkWayCase{"RootsLinkToAnotherUsersFile", User, {{K::Link, 0}, {K::File, 2000}}, true},
        LinkWayCase{"RootsLinkIntoAnotherUsersFolder",
                    User,
                    {{K::Link, 0}, {K::Folder, 3000}, {K::NoFileIn, 3000}},
                    true},
        LinkWayCase{"NoLinkThroughAnotherUsersFolder",
                    User,
                    {{K::Folder, 3000}, {K::NoFileIn, 3000}},
                    true},
        // Another user's link leads only to their own.
        LinkWayCase{"AnotherUsersLinkToTheirFile", User, {{K::Link, 2000}, {K::File, 2000}}, true},
        LinkWayCase{"AnotherUsersLinkToRootsFile", User, {{K::Link, 2000}, {K::File, 0}}, false},
        LinkWayCase{
            "AnotherUsersLinkToTheRunnersFile", User, {{K::Link, 2000}, {K::File, 1000}}, false},
        LinkWayCase{
            "AnotherUsersLinkToAThirdUsersFile", User, {{K::Link, 2000}, {K::File, 3000}}, false},
        LinkWayCase{
            "AnotherUsersLinkToRootsFileInARootRun", Root, {{K::Link, 2000}, {K::File, 0}}, false},
        LinkWayCase{
            "AnotherUsersLinkIntoTheirFolder", Root, {{K::Link, 2000}, {K::NoFileIn, 2000}}, true},
        LinkWayCase{
            "AnotherUsersLinkIntoRootsFolder", Root, {{K::Link, 2000}, {K::NoFileIn, 0}}, false},
        // The folders on the way after it are theirs or root's.
        LinkWayCase{"ThroughRootsFolderToTheirFile",
                    User,
                    {{K::Link, 2000}, {K::Folder, 0}, {K::File, 2000}},
                    true},
        LinkWayCase{"ThroughTheirFolderToTheirFile",
                    User,
                    {{K::Link, 2000}, {K::Folder, 2000}, {K::File, 2000}},
                    true},
        LinkWayCase{"ThroughAThirdUsersFolderToTheirFile",
                    User,
                    {{K::Link, 2000}, {K::Folder, 3000}, {K::File, 2000}},
                    false},
        LinkWayCase{"ThroughTheRunnersFolderToTheirFile",
                    User,
                    {{K::Link, 2000}, {K::Folder, 1000}, {K::File, 2000}},
                    false},
        // Before it, whoever's folders.
        LinkWayCase{"FromAThirdUsersFolderToTheirFile",
                    User,
                    {{K::Folder, 3000}, {K::Link, 2000}, {K::File, 2000}},
                    true},
        // So are the links after it, and they change whose the rest is not.
        LinkWayCase{"OnToRootsLinkToTheirFile",
                    User,
                    {{K::Link, 2000}, {K::Link, 0}, {K::File, 2000}},
                    true},
        LinkWayCase{
            "OnToRootsLinkToRootsFile", User, {{K::Link, 2000}, {K::Link, 0}, {K::File, 0}}, false},
        LinkWayCase{"OnToTheirLinkToTheirFile",
                    User,
                    {{K::Link, 2000}, {K::Link, 2000}, {K::File, 2000}},
                    true},
        LinkWayCase{"OnToAThirdUsersLinkToTheirFile",
                    User,
                    {{K::Link, 2000}, {K::Link, 3000}, {K::File, 2000}},
                    false},
        LinkWayCase{"OnToAThirdUsersLinkToItsOwnersFile",
                    User,
                    {{K::Link, 2000}, {K::Link, 3000}, {K::File, 3000}},
                    false},
        LinkWayCase{
            "OnToTheRunnersLink", User, {{K::Link, 2000}, {K::Link, 1000}, {K::File, 2000}}, false},
        LinkWayCase{"TheRunnersLinkOnToAnotherUsersLinkToTheirFile",
                    User,
                    {{K::Link, 1000}, {K::Link, 2000}, {K::File, 2000}},
                    true},
        LinkWayCase{"TheRunnersLinkOnToAnotherUsersLinkToTheRunnersFile",
                    User,
                    {{K::Link, 1000}, {K::Link, 2000}, {K::File, 1000}},
                    false}),
    [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
} // namespace qn::testing
