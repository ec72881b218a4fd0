#include "convert/job_plan.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "convert/backup_plan.h"
#include "convert/job_rules.h"
#include "convert/temp_name.h"
#include "io/error_numbers.h"
#include "io/own_files_only.h"

namespace qn {

std::string_view FolderTextOf(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
}

namespace {

Stop Fatal(int errorNumber, FailurePlace place, std::string reason) {
  return Stop{Stop::Kind::Report, errorNumber, place, 0, std::move(reason)};
}

// A name of the job that cannot be looked up: the system says why, but for
// a link the run refuses and an empty name.
Stop NameRefusal(const Stop& failure, const std::string& whose) {
  if (failure.IsRefusedLink()) {
    return Fatal(AccessDenied, FailurePlace::LinkRefused,
                 NameFailureInWords(failure, whose + "'s"));
  }
  if (failure.hostError == 0 || failure.errorNumber == FileNotFound) {
    return Fatal(failure.errorNumber, FailurePlace::DestinationCreate, whose + " has no name");
  }
  return ReportOf(failure.errorNumber, FailurePlace::DestinationCreate, failure.hostError);
}

// A FIFO or a device gives its bytes once, to whoever reads them, so only
// the run sees what it holds.
std::string UnforeseenSource(mode_t kind) {
  if (S_ISFIFO(kind)) {
    return "a FIFO: the run reads what is written to it while it reads, and an empty screen "
           "when nothing is";
  }
  if (!S_ISREG(kind)) {
    return "a device: what it gives, and whether it ever ends, shows only when the run reads it";
  }
  return {};
}

// The handled abort, numbered as the same failure of a destination is; the
// system's error says why, where there is one.
Stop SourceNotOpened(int errorNumber, int hostError, std::string why = {}) {
  return Stop{Stop::Kind::SourceNotOpened, errorNumber, FailurePlace::SourceRead, hostError,
              std::move(why)};
}

std::optional<Stop> RefuseSource(const NameFacts& source) {
  if (source.failure && source.failure->IsRefusedLink()) {
    return Fatal(AccessDenied, FailurePlace::LinkRefused,
                 NameFailureInWords(*source.failure, "the source's"));
  }
  if (source.text.empty()) {
    return SourceNotOpened(FileNotFound, 0, "its name is empty");
  }
  if (source.failure) {
    return SourceNotOpened(source.failure->errorNumber, source.failure->hostError);
  }
  if (!source.file) {
    return SourceNotOpened(FileNotFound, ENOENT);
  }
  if (S_ISDIR(source.file->status.st_mode)) {
    return SourceNotOpened(AccessDenied, EISDIR);
  }
  if (!source.file->mayRead) {
    return SourceNotOpened(AccessDenied, EACCES);
  }
  return std::nullopt;
}

// The folder a name's file lies or is created in, as the job wrote it:
// the name up to its last "/", or the current folder.
std::string FolderInWords(std::string_view name) {
  const std::string_view folder = FolderTextOf(name);
  return folder.empty() ? "the current folder" : "its folder " + std::string(folder);
}

// A refusal for what the runner may not do to a folder or a file, with the
// system's own words for it where the look got them.
Stop Denied(FailurePlace place, int hostError, std::string reason) {
  return Stop{Stop::Kind::Report, AccessDenied, place, hostError, std::move(reason)};
}

bool IsJobFile(const FileSystemView& view, const struct stat& file) {
  const std::optional<FileIdentity> jobFile = view.JobFile();
  return jobFile && IsSameFile(*jobFile, IdentityOf(file));
}

Stop WritesJobFile(const std::string& how) {
  return Fatal(AccessDenied, FailurePlace::WritesJobFile,
               "the job would " + how +
                   " the job file, which the run goes on reading its jobs from");
}

// Whatever takes the screen's place keeps its ACL and its user attributes,
// which a folder on a file system that keeps none cannot give it: the run
// would stop there, with the file written.
std::optional<Stop> RefuseLosingWhatTheScreenCarries(const FileFacts& screen,
                                                     const FolderFacts& folder) {
  const bool aclLost = screen.accessAcl && !folder.keepsAcls;
  const bool attributesLost = screen.userAttributes && !folder.keepsUserAttributes;
  if (!aclLost && !attributesLost) {
    return std::nullopt;
  }
  return Fatal(AccessDenied, FailurePlace::AttributesCopy,
               std::string("the screen has ") +
                   (aclLost && attributesLost ? "an ACL and user attributes"
                    : aclLost                 ? "an ACL"
                                              : "user attributes") +
                   ", which the file system of the folder it would go to does not keep");
}

// Something stands under the temporary name, which no job writes into: a
// run's unfinished file, whose lock says whether that run is going now, or
// something that only a sysop may remove. A run locks the screen before it
// creates the temporary file, so a run that holds the name but not the
// screen converts another screen whose temporary name is the same. The
// screen is asked only where this job does not hold it itself.
Stop TemporaryNameInUse(const FileSystemView& view, const NameFacts& temporary,
                        const std::string& tempName, const NameFacts* screenToAsk) {
  const std::string inUse = "the temporary name " + tempName + " is already in use";
  if (!temporary.lastComponent || !S_ISREG(temporary.lastComponent->st_mode)) {
    return Fatal(AccessDenied, FailurePlace::TempNameInUse,
                 inUse + " by something that is not a regular file, which no run leaves there: "
                         "move it out of the way");
  }
  const RunHold hold = view.HeldByARun(temporary);
  switch (hold.is) {
  case RunHold::Is::Held: {
    const RunHold::Is screen =
        screenToAsk != nullptr ? view.HeldByARun(*screenToAsk).is : RunHold::Is::Free;
    return Fatal(AccessDenied, FailurePlace::TempNameInUse,
                 inUse + ": another run is converting " +
                     (screen == RunHold::Is::Held ? "this screen now"
                      : screen == RunHold::Is::Free
                          ? "another screen with the same temporary name now"
                          : "this screen, or another with the same temporary name, now"));
  }
  case RunHold::Is::Free:
    return Fatal(AccessDenied, FailurePlace::TempNameInUse,
                 inUse + " by a leftover of a stopped run: remove it when no run is going");
  case RunHold::Is::Unknown:
    break;
  }
  return Denied(FailurePlace::TempNameInUse, hold.hostError,
                inUse + ", by another run or by a leftover of a stopped run, which cannot be "
                        "told apart");
}

// In place: the temporary file beside the screen, named from it, which
// must be free and creatable.
std::optional<Stop> PlanTemporaryFile(const FileSystemView& view, const JobPlan& plan) {
  const FileFacts& source = *plan.source.file;
  const std::string& tempName = plan.temporaryName;
  if (!plan.temporary.asWritten && !plan.temporary.failure) {
    return Fatal(AccessDenied, FailurePlace::TempNameIsSource,
                 "the temporary name " + tempName + " is the screen itself");
  }
  const NameFacts& temporary = plan.temporary;
  if (temporary.failure) {
    return NameRefusal(*temporary.failure, "the temporary file " + tempName);
  }
  // Whatever stands under the name itself, a link included, is in the way.
  if (temporary.lastComponent || temporary.writtenBy > 0) {
    if (temporary.file && IsSameFile(temporary.file->status, source.status)) {
      return Fatal(AccessDenied, FailurePlace::TempNameIsSource,
                   "the temporary name " + tempName + " is the screen itself");
    }
    if (temporary.writtenBy > 0) {
      return Fatal(AccessDenied, FailurePlace::TempNameInUse,
                   "the temporary name " + tempName + " is written by job " +
                       std::to_string(temporary.writtenBy));
    }
    return TemporaryNameInUse(view, temporary, tempName, &plan.ScreenName());
  }
  if (!temporary.folderAsWritten.mayChange) {
    return Denied(FailurePlace::DestinationCreate, temporary.folderAsWritten.changeError,
                  "the temporary file " + tempName + " cannot be created in " +
                      FolderInWords(tempName));
  }
  return std::nullopt;
}

// Root gives the converted screen back to the screen's owner and group. In
// a user namespace that does not know them (root in a rootless container)
// no one can: the screen would become root's, and its owner could no longer
// write it, nor read a private one.
std::optional<Stop> RefuseAScreenRootCannotGiveBack(const FileFacts& screen, const Runner& runner) {
  if (!runner.privileged) {
    return std::nullopt;
  }
  const bool owner = IsUnknownUser(screen.status.st_uid, runner);
  const bool group = IsUnknownGroup(screen.status.st_gid, runner);
  if (!owner && !group) {
    return std::nullopt;
  }
  const std::string whose = owner && group ? "owner and group are"
                            : owner        ? "owner is"
                                           : "group is";
  return Fatal(AccessDenied, FailurePlace::PermissionsCopy,
               "the screen's " + whose + " not known in this user namespace (shown as " +
                   std::to_string(owner ? screen.status.st_uid : screen.status.st_gid) +
                   "), so the converted screen could not be given back to " +
                   (owner ? "them" : "it"));
}

// In place: the rename that puts the converted file over the screen, and
// whose the converted file will be.
std::optional<Stop> PlanReplacingTheScreen(const FileSystemView& view, JobPlan& plan) {
  const FileFacts& source = *plan.source.file;
  const NameFacts& screen = plan.ScreenName();
  // The name the rename replaces: the link's file, or the name as written.
  const FolderFacts& screenFolder = plan.throughLink ? screen.folder : screen.folderAsWritten;
  const std::optional<struct stat> replaced =
      plan.throughLink ? std::optional<struct stat>(screen.file->status) : screen.lastComponent;
  if (!replaced || !MayRemoveName(screenFolder, *replaced, view.RunnerOfJob())) {
    return Fatal(AccessDenied, FailurePlace::TempRename,
                 "the screen's folder does not let the run replace " + plan.ScreenText() +
                     " (a folder that keeps its names, or a sticky folder and another owner's "
                     "file)");
  }
  if (!MayLoseItsName(source)) {
    return Fatal(AccessDenied, FailurePlace::TempRename,
                 "the screen " + plan.ScreenText() +
                     " is immutable or append-only, or something is mounted on it, so nothing "
                     "can take its name");
  }
  if (std::optional<Stop> stop = RefuseLosingWhatTheScreenCarries(source, screenFolder)) {
    return stop;
  }
  const Runner runner = view.RunnerOfJob();
  if (std::optional<Stop> stop = RefuseAScreenRootCannotGiveBack(source, runner)) {
    return stop;
  }
  plan.rights = RightsOfNewFile(NewFileUse::InPlace, source, screenFolder, runner);
  plan.screenNames = source.status.st_nlink;
  plan.changes.push_back({PlannedChange::Kind::ReplaceThroughTemporary, plan.ScreenText(),
                          plan.throughLink ? screen.KeyAfterLinks() : screen.KeyAsWritten(),
                          FactsOfNewFile(plan.rights, source, runner), IdentityOf(source.status)});
  return std::nullopt;
}

std::optional<Stop> PlanInPlace(const FileSystemView& view, JobPlan& plan) {
  const FileFacts& source = *plan.source.file;
  if (!MayConvertInPlace(source.status)) {
    return Fatal(AccessDenied, FailurePlace::NotARegularFile,
                 "only a regular file is converted in place");
  }
  if (IsJobFile(view, source.status)) {
    return WritesJobFile("replace");
  }
  if (std::optional<Stop> stop = PlanTemporaryFile(view, plan)) {
    return stop;
  }
  if (std::optional<Stop> stop = PlanReplacingTheScreen(view, plan)) {
    return stop;
  }
  return PlanKeepingTheReplacedFile(view, plan);
}

// Letter 5 deletes the source's name as written, once the screen is safe
// elsewhere: only a regular file, under a name of its own.
std::optional<Stop> RefuseMovingTheSource(const JobPlan& plan) {
  if (!S_ISREG(plan.source.file->status.st_mode)) {
    return Fatal(AccessDenied, FailurePlace::NotARegularFile,
                 "letter 5 deletes only a regular file, and the source is not one");
  }
  // A link there would go, and the file it leads to would stay where the
  // job never meant it.
  if (plan.source.lastComponent && S_ISLNK(plan.source.lastComponent->st_mode)) {
    return Fatal(AccessDenied, FailurePlace::NotARegularFile,
                 "letter 5 deletes only a regular file, and the source's name is a link");
  }
  return std::nullopt;
}

// Under --backup an existing regular destination is replaced as a screen in
// place is, so that the old file can be kept under its backup name: a
// temporary file beside it, a twin of it, renamed over it.
std::optional<Stop> PlanReplacingTheDestination(const FileSystemView& view, JobPlan& plan) {
  const NameFacts& destination = plan.destination;
  if (std::optional<Stop> stop = PlanTemporaryFile(view, plan)) {
    return stop;
  }
  const FileFacts& old = *destination.file;
  const Runner runner = view.RunnerOfJob();
  if (!MayRemoveName(destination.folder, plan.throughLink ? old.status : *destination.lastComponent,
                     runner)) {
    return Fatal(AccessDenied, FailurePlace::TempRename,
                 "the destination's folder does not let the run replace " + plan.ScreenText() +
                     " (a folder that keeps its names, or a sticky folder and another owner's "
                     "file)");
  }
  if (!MayLoseItsName(old)) {
    return Fatal(AccessDenied, FailurePlace::TempRename,
                 "the destination " + plan.ScreenText() +
                     " is immutable or append-only, or something is mounted on it, so nothing "
                     "can take its name");
  }
  if (std::optional<Stop> stop = RefuseAScreenRootCannotGiveBack(old, runner)) {
    return stop;
  }
  plan.rights = RightsOfNewFile(NewFileUse::InPlace, old, destination.folder, runner);
  plan.screenNames = old.status.st_nlink;
  plan.changes.push_back({PlannedChange::Kind::ReplaceThroughTemporary, plan.ScreenText(),
                          destination.KeyAfterLinks(), FactsOfNewFile(plan.rights, old, runner),
                          IdentityOf(old.status)});
  return PlanKeepingTheReplacedFile(view, plan);
}

std::optional<Stop> PlanWritingOver(const FileSystemView& view, JobPlan& plan) {
  const NameFacts& destination = plan.destination;
  const mode_t kind = destination.file->status.st_mode;
  if (S_ISDIR(kind)) {
    return Fatal(AccessDenied, FailurePlace::DestinationCreate, "the destination is a folder");
  }
  if (IsJobFile(view, destination.file->status)) {
    return WritesJobFile("write over");
  }
  // The screen moves only into a file that keeps it: a device or a FIFO
  // would take the only copy and keep nothing, and a name under /proc is
  // no place of its own.
  if (plan.deleteSource && (!S_ISREG(kind) || destination.kernelFollows)) {
    return Fatal(AccessDenied, FailurePlace::NotARegularFile,
                 "letter 5 moves the screen only into a regular file, and the destination is "
                 "not one");
  }
  // The mounted file would take the screen, and go with the mount.
  if (plan.deleteSource && destination.file->mountRoot) {
    return Fatal(AccessDenied, FailurePlace::NotARegularFile,
                 "letter 5 moves the screen only into a file of its own, and the destination has "
                 "a file mounted on it, which the screen would leave with");
  }
  if ((S_ISREG(kind) || S_ISFIFO(kind)) &&
      !MayWriteInto(destination.folder, destination.file->status, view.RunnerOfJob())) {
    return Fatal(AccessDenied, FailurePlace::PlantedDestination,
                 "the destination belongs to another user, in a folder that others may write: "
                 "what the run wrote there, they could read");
  }
  if (!destination.file->mayWrite) {
    return Denied(FailurePlace::DestinationCreate, destination.file->writeError,
                  "the destination may not be written");
  }
  if (destination.file->appendOnly) {
    return Fatal(AccessDenied, FailurePlace::DestinationCreate,
                 "the destination is append-only, and the run writes it from its start");
  }
  if (S_ISSOCK(kind)) {
    return Fatal(AccessDenied, FailurePlace::DestinationCreate,
                 "the destination is a socket, which cannot be opened");
  }
  if (S_ISFIFO(kind)) {
    plan.destinationUnforeseen =
        "a FIFO: the job goes on only if something reads it when the run opens "
        "it, and stops with error 5 otherwise";
  } else if (!S_ISREG(kind)) {
    plan.destinationUnforeseen =
        "a device: whether it takes the bytes shows only when they are written";
  }
  if (plan.replacesDestination) {
    return PlanReplacingTheDestination(view, plan);
  }
  plan.changes.push_back({PlannedChange::Kind::Overwrite, destination.textAfterLinks,
                          destination.KeyAfterLinks(), *destination.file});
  return std::nullopt;
}

std::optional<Stop> PlanCreating(const FileSystemView& view, JobPlan& plan) {
  const NameFacts& destination = plan.destination;
  if (!destination.folder.mayChange) {
    return Denied(FailurePlace::DestinationCreate, destination.folder.changeError,
                  "the destination cannot be created in " +
                      FolderInWords(destination.textAfterLinks));
  }
  if (plan.deleteSource) {
    if (std::optional<Stop> stop =
            RefuseLosingWhatTheScreenCarries(*plan.source.file, destination.folder)) {
      return stop;
    }
  }
  const Runner runner = view.RunnerOfJob();
  if (plan.deleteSource) {
    if (std::optional<Stop> stop = RefuseAScreenRootCannotGiveBack(*plan.source.file, runner)) {
      return stop;
    }
  }
  plan.rights = RightsOfNewFile(plan.deleteSource ? NewFileUse::Move : NewFileUse::Copy,
                                *plan.source.file, destination.folder, runner);
  plan.changes.push_back({PlannedChange::Kind::Create, destination.textAfterLinks,
                          destination.KeyAfterLinks(),
                          FactsOfNewFile(plan.rights, *plan.source.file, runner)});
  return std::nullopt;
}

std::optional<Stop> PlanDeletingTheSource(const FileSystemView& view, JobPlan& plan) {
  const NameFacts& source = plan.source;
  if (IsJobFile(view, source.file->status)) {
    return WritesJobFile("delete");
  }
  if (!source.folderAsWritten.mayChange) {
    return Denied(FailurePlace::SourceDelete, source.folderAsWritten.changeError,
                  "the source cannot be deleted from " + FolderInWords(source.text));
  }
  if (!source.lastComponent ||
      !MayRemoveName(source.folderAsWritten, *source.lastComponent, view.RunnerOfJob())) {
    return Fatal(AccessDenied, FailurePlace::SourceDelete,
                 "the source's folder does not let the run delete it (a folder that keeps its "
                 "names, or a sticky folder and another owner's file)");
  }
  if (!MayLoseItsName(*source.file)) {
    return Fatal(AccessDenied, FailurePlace::SourceDelete,
                 "the source is immutable or append-only, or something is mounted on it, so "
                 "it cannot be deleted");
  }
  plan.changes.push_back({PlannedChange::Kind::Delete, source.text, source.KeyAsWritten(),
                          std::nullopt, IdentityOf(source.file->status)});
  return std::nullopt;
}

std::optional<Stop> PlanOtherName(const FileSystemView& view, JobPlan& plan) {
  if (plan.deleteSource) {
    if (std::optional<Stop> stop = RefuseMovingTheSource(plan)) {
      return stop;
    }
  }
  if (std::optional<Stop> stop =
          plan.destination.file ? PlanWritingOver(view, plan) : PlanCreating(view, plan)) {
    return stop;
  }
  if (!plan.deleteSource) {
    return std::nullopt;
  }
  if (std::optional<Stop> stop = PlanDeletingTheSource(view, plan)) {
    return stop;
  }
  return PlanKeepingTheSource(view, plan);
}

} // namespace

std::string NameFailureInWords(const Stop& failure, const std::string& possessive) {
  if (failure.IsRefusedLink()) {
    return possessive +
           " path holds another user's link that leads where they could not go themselves, and "
           "the run does not follow it";
  }
  if (failure.errorNumber == PathNotFound) {
    return "a folder on " + possessive + " path is missing";
  }
  return possessive + " name cannot be looked up";
}

Stop TemporaryNameTakenMeanwhile(const FileSystemView& view, const JobPlan& plan) {
  const NameFacts now =
      view.LookIn(plan.Screen(), plan.temporaryName, TempNameFor(plan.Screen().leaf));
  if (now.failure || !now.lastComponent) {
    return Fatal(AccessDenied, FailurePlace::TempNameInUse,
                 "the temporary name " + plan.temporaryName +
                     " was taken just as the job created its file, and is free again");
  }
  return TemporaryNameInUse(view, now, plan.temporaryName, nullptr);
}

JobPlan PlanJob(JobNaming naming, const FileSystemView& view) {
  JobPlan plan;
  static_cast<JobNaming&>(plan) = std::move(naming);
  if ((plan.stop = RefuseSource(plan.source))) {
    return plan;
  }
  plan.sourceUnforeseen = UnforeseenSource(plan.source.file->status.st_mode);
  if (!plan.sameNames && plan.destination.failure) {
    plan.stop = NameRefusal(*plan.destination.failure, "the destination");
    return plan;
  }
  // A socket cannot be opened, as the kernel answers the run that tries;
  // in place it is no regular file to convert.
  if (!plan.inPlace && S_ISSOCK(plan.source.file->status.st_mode)) {
    plan.stop = SourceNotOpened(AccessDenied, ENXIO, "it is a socket");
    return plan;
  }
  plan.stop = plan.inPlace ? PlanInPlace(view, plan) : PlanOtherName(view, plan);
  return plan;
}

} // namespace qn
