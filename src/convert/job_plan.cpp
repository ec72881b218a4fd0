#include "convert/job_plan.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "convert/job_rules.h"
#include "convert/refusals.h"
#include "convert/temp_name.h"
#include "io/own_files_only.h"
#include "io/stop.h"

namespace qn {

namespace {

// A name of the job that cannot be looked up: the system says why, but for
// a link the run refuses and an empty name.
Stop NameRefusal(const Stop& failure, const std::string& whose) {
  if (failure.IsRefusedLink()) {
    return StopOf({Refusal::LinkOnThePath, {whose + "'s"}});
  }
  if (failure.hostError == 0 || failure.errorNumber == FileNotFound) {
    return StopOf({.what = Refusal::NoName, .names = {whose}, .errorNumber = failure.errorNumber});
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
Stop SourceNotOpened(int errorNumber, int hostError) {
  return Stop{Stop::Kind::SourceNotOpened, errorNumber, FailurePlace::SourceRead, hostError};
}

std::optional<Stop> RefuseSource(const NameFacts& source) {
  if (source.failure && source.failure->IsRefusedLink()) {
    return StopOf({Refusal::LinkOnThePath, {"the source's"}});
  }
  if (source.text.empty()) {
    return StopOf({Refusal::SourceNameEmpty});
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

bool IsJobFile(const FileSystemView& view, const struct stat& file) {
  const std::optional<FileIdentity> jobFile = view.JobFile();
  return jobFile && IsSameFile(*jobFile, IdentityOf(file));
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
  return StopOf({Refusal::CarriesWhatTheFolderDoesNotKeep,
                 {aclLost && attributesLost ? "an ACL and user attributes"
                  : aclLost                 ? "an ACL"
                                            : "user attributes"}});
}

// Something stands under the temporary name, which no job writes into: a
// run's unfinished file, whose lock says whether that run is going now, or
// something that only a sysop may remove. A run locks the screen before it
// creates the temporary file, so a run that holds the name but not the
// screen converts another screen whose temporary name is the same. The
// screen is asked only where this job does not hold it itself.
Stop TemporaryNameInUse(const FileSystemView& view, const NameFacts& temporary,
                        const std::string& tempName, const NameFacts* screenToAsk) {
  if (!temporary.lastComponent || !S_ISREG(temporary.lastComponent->st_mode)) {
    return StopOf({Refusal::TemporaryNameNotARegularFile, {tempName}});
  }
  const RunHold hold = view.HeldByARun(temporary);
  switch (hold.is) {
  case RunHold::Is::Held: {
    const RunHold::Is screen =
        screenToAsk != nullptr ? view.HeldByARun(*screenToAsk).is : RunHold::Is::Free;
    return StopOf({screen == RunHold::Is::Held   ? Refusal::TemporaryNameHeldForThisScreen
                   : screen == RunHold::Is::Free ? Refusal::TemporaryNameHeldForAnotherScreen
                                                 : Refusal::TemporaryNameHeldForEitherScreen,
                   {tempName}});
  }
  case RunHold::Is::Free:
    return StopOf({Refusal::TemporaryNameLeftOver, {tempName}});
  case RunHold::Is::Unknown:
    break;
  }
  return StopOf(
      {.what = Refusal::TemporaryNameUseUnknown, .names = {tempName}, .hostError = hold.hostError});
}

// In place: the temporary file beside the screen, named from it, which
// must be free and creatable.
std::optional<Stop> PlanTemporaryFile(const FileSystemView& view, const JobPlan& plan) {
  const FileFacts& source = *plan.source.file;
  const std::string& tempName = plan.temporaryName;
  if (!plan.temporary.asWritten && !plan.temporary.failure) {
    return StopOf({Refusal::TemporaryNameIsTheScreen, {tempName}});
  }
  const NameFacts& temporary = plan.temporary;
  if (temporary.failure) {
    return NameRefusal(*temporary.failure, "the temporary file " + tempName);
  }
  // Whatever stands under the name itself, a link included, is in the way.
  if (temporary.lastComponent || temporary.writtenBy > 0) {
    if (temporary.file && IsSameFile(temporary.file->status, source.status)) {
      return StopOf({Refusal::TemporaryNameIsTheScreen, {tempName}});
    }
    if (temporary.writtenBy > 0) {
      return StopOf(
          {Refusal::TemporaryNameWrittenByAJob, {tempName, std::to_string(temporary.writtenBy)}});
    }
    return TemporaryNameInUse(view, temporary, tempName, &plan.ScreenName());
  }
  if (!temporary.folderAsWritten.mayChange) {
    return StopOf({.what = Refusal::CannotBeCreatedInTheFolder,
                   .names = {"the temporary file " + tempName, FolderInWords(tempName)},
                   .hostError = temporary.folderAsWritten.changeError});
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
  return StopOf({owner && group ? Refusal::OwnerAndGroupUnknownHere
                 : owner        ? Refusal::OwnerUnknownHere
                                : Refusal::GroupUnknownHere,
                 {std::to_string(owner ? screen.status.st_uid : screen.status.st_gid)}});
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
    return StopOf({.what = Refusal::FolderKeepsTheName,
                   .names = {"the screen's folder", plan.ScreenText()},
                   .step = FailurePlace::TempRename});
  }
  if (!MayLoseItsName(source)) {
    return StopOf({.what = Refusal::NameCannotGo,
                   .names = {"the screen " + plan.ScreenText()},
                   .step = FailurePlace::TempRename});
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
    return StopOf({Refusal::OnlyARegularFileInPlace});
  }
  if (IsJobFile(view, source.status)) {
    return StopOf({Refusal::WritesTheJobFile, {"replace"}});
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
    return StopOf({Refusal::MovedSourceNotARegularFile});
  }
  // A link there would go, and the file it leads to would stay where the
  // job never meant it.
  if (plan.source.lastComponent && S_ISLNK(plan.source.lastComponent->st_mode)) {
    return StopOf({Refusal::MovedSourceNameIsALink});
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
    return StopOf({.what = Refusal::FolderKeepsTheName,
                   .names = {"the destination's folder", plan.ScreenText()},
                   .step = FailurePlace::TempRename});
  }
  if (!MayLoseItsName(old)) {
    return StopOf({.what = Refusal::NameCannotGo,
                   .names = {"the destination " + plan.ScreenText()},
                   .step = FailurePlace::TempRename});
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
    return StopOf({Refusal::DestinationIsAFolder});
  }
  if (IsJobFile(view, destination.file->status)) {
    return StopOf({Refusal::WritesTheJobFile, {"write over"}});
  }
  // The screen moves only into a file that keeps it: a device or a FIFO
  // would take the only copy and keep nothing, and a name under /proc is
  // no place of its own.
  if (plan.deleteSource && (!S_ISREG(kind) || destination.kernelFollows)) {
    return StopOf({Refusal::MovingIntoNotARegularFile});
  }
  // The mounted file would take the screen, and go with the mount.
  if (plan.deleteSource && destination.file->mountRoot) {
    return StopOf({Refusal::MovingIntoAMountedFile});
  }
  if ((S_ISREG(kind) || S_ISFIFO(kind)) &&
      !MayWriteInto(destination.folder, destination.file->status, view.RunnerOfJob())) {
    return StopOf({Refusal::PlantedDestination});
  }
  if (!destination.file->mayWrite) {
    return StopOf(
        {.what = Refusal::DestinationNotWritable, .hostError = destination.file->writeError});
  }
  if (destination.file->appendOnly) {
    return StopOf({Refusal::DestinationAppendOnly});
  }
  if (S_ISSOCK(kind)) {
    return StopOf({Refusal::DestinationIsASocket});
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
    return StopOf({.what = Refusal::CannotBeCreatedInTheFolder,
                   .names = {"the destination", FolderInWords(destination.textAfterLinks)},
                   .hostError = destination.folder.changeError});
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
    return StopOf({Refusal::WritesTheJobFile, {"delete"}});
  }
  if (!source.folderAsWritten.mayChange) {
    return StopOf({.what = Refusal::SourceCannotBeDeletedFromTheFolder,
                   .names = {FolderInWords(source.text)},
                   .hostError = source.folderAsWritten.changeError});
  }
  if (!source.lastComponent ||
      !MayRemoveName(source.folderAsWritten, *source.lastComponent, view.RunnerOfJob())) {
    return StopOf({Refusal::FolderKeepsTheSource});
  }
  if (!MayLoseItsName(*source.file)) {
    return StopOf({Refusal::SourceCannotGo});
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
    return StopOf({Refusal::LinkOnThePath, {possessive}}).reason;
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
    return StopOf({Refusal::TemporaryNameTakenAndFreed, {plan.temporaryName}});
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
    plan.stop = StopOf({.what = Refusal::SourceIsASocket, .hostError = ENXIO});
    return plan;
  }
  plan.stop = plan.inPlace ? PlanInPlace(view, plan) : PlanOtherName(view, plan);
  return plan;
}

} // namespace qn
