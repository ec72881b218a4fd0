#include "convert/job_plan.h"

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "convert/backup_leftovers.h"
#include "convert/job_rules.h"
#include "convert/refusals.h"
#include "io/backup_link.h"
#include "io/own_files_only.h"

namespace qn {

namespace {

// The file a backup keeps: where it lies, and how it is shown.
struct KeptFile {
  // All four are references, so a KeptFile must not outlive the plan it is made from.
  const ResolvedName& where;
  const FolderFacts& folder;
  const std::string& text;
  const FileFacts& file;
};

// Which of the job's own names the backup name is, if any: it may take
// none of them.
std::optional<std::string> JobsOwnName(const JobPlan& plan, const NameKey& key) {
  // Keys hold the folder's device and inode with the leaf, so two spellings of one folder still
  // match. A name counts both as written and where its links lead.
  const auto isNamed = [&](const NameFacts& name) {
    return (name.asWritten && name.KeyAsWritten() == key) ||
           (name.foundAfterLinks && name.KeyAfterLinks() == key);
  };
  if (isNamed(plan.source)) {
    return "the job's source";
  }
  if (!plan.sameNames && isNamed(plan.destination)) {
    return "the job's destination";
  }
  if (!plan.temporaryName.empty() && plan.temporary.asWritten &&
      plan.temporary.KeyAsWritten() == key) {
    return "the job's temporary file " + plan.temporaryName;
  }
  return std::nullopt;
}

// "the source of job 2"
std::string NameUseInWords(const NameUse& use) {
  const char* what = use.as == NameUse::As::Source        ? "the source"
                     : use.as == NameUse::As::Destination ? "the destination"
                                                          : "the temporary file";
  return std::string(what) + " of job " + std::to_string(use.job);
}

// Compares the files and not their names, so a second name of the job file is caught too. Without
// a job file the answer is false.
bool IsJobFile(const FileSystemView& view, const struct stat& file) {
  const std::optional<FileIdentity> jobFile = view.JobFile();
  return jobFile && IsSameFile(*jobFile, IdentityOf(file));
}

// What stands under a simple backup name: an older backup that the new one
// takes the place of, when it is a regular file the run may replace there
// (the rule of what a job may remove), and nothing else.
std::optional<Stop> RefuseWhatStandsThere(const FileSystemView& view, const JobPlan& plan,
                                          const KeptFile& kept, BackupNaming& backup) {
  const NameFacts& standing = backup.standing;
  const std::string& name = backup.name;
  const mode_t kind = standing.lastComponent->st_mode;
  if (S_ISLNK(kind)) {
    return StopOf({Refusal::BackupNameNotARegularFile, {name, "a link"}});
  }
  if (!S_ISREG(kind) || !standing.file) {
    return StopOf({Refusal::BackupNameNotARegularFile,
                   {name, S_ISDIR(kind) ? "a folder" : "not a regular file"}});
  }
  if (IsJobFile(view, standing.file->status)) {
    return StopOf({Refusal::WritesTheJobFile, {"put a backup over"}});
  }
  if (const int job = view.WrittenByAnEarlierJob(standing); job > 0) {
    return StopOf({Refusal::BackupNameWrittenByAJob, {name, std::to_string(job)}});
  }
  if (plan.backupChoice.kind == BackupChoice::Kind::Numbered) {
    return StopOf({Refusal::NumberedBackupNameInUse, {name}});
  }
  if (IsSameFile(standing.file->status, kept.file.status)) {
    return StopOf({Refusal::BackupNameIsAnotherNameOfTheFile, {name, kept.text}});
  }
  if (!MayRemoveName(kept.folder, *standing.lastComponent, view.RunnerOfJob())) {
    return StopOf({.what = Refusal::FolderKeepsTheName,
                   .names = {"the folder", "the older backup " + name},
                   .step = FailurePlace::BackupKeep});
  }
  if (!MayLoseItsName(*standing.file)) {
    return StopOf({.what = Refusal::NameCannotGo,
                   .names = {"the older backup " + name},
                   .step = FailurePlace::BackupKeep});
  }
  backup.kept.older = IdentityOf(*standing.lastComponent);
  return std::nullopt;
}

// The backup name of a file, by the choice, and whether it may be used:
// free, or an older backup the new one may replace.
std::optional<Stop> PlanTheBackupName(const FileSystemView& view, const JobPlan& plan,
                                      const KeptFile& kept, BackupNaming& backup) {
  if (backup.unknown) {
    return StopOf({Refusal::NextBackupNameUnknown, {kept.text}});
  }
  if (const std::optional<std::string> own = JobsOwnName(plan, backup.key)) {
    return StopOf({Refusal::BackupNameIsAJobsName, {backup.name, *own}});
  }
  const NameFacts& standing = backup.standing;
  if (std::optional<Stop> stop = RefuseWhatAStoppedRunLeft(kept.text, kept.file, backup)) {
    return stop;
  }
  if (standing.lastComponent) {
    if (std::optional<Stop> stop = RefuseWhatStandsThere(view, plan, kept, backup)) {
      return stop;
    }
  }
  // Under another job's name the backup would take the place of what that
  // job converts, or be taken for it.
  if (const std::optional<NameUse> use =
          view.AnotherJobUsing(backup.key, standing.lastComponent.has_value())) {
    return StopOf({Refusal::BackupNameIsAJobsName, {backup.name, NameUseInWords(*use)}});
  }
  if (standing.lastComponent) {
    return std::nullopt;
  }
  if (standing.failure) {
    return StopOf({.what = Refusal::BackupNameNotLookedUp,
                   .names = {backup.name},
                   .hostError = standing.failure->hostError,
                   .errorNumber = standing.failure->errorNumber});
  }
  return std::nullopt;
}

// A backup of the file that the rename replaces is a hard link, which the
// kernel may refuse.
std::optional<Stop> RefuseTheLink(const FileSystemView& view, const KeptFile& kept) {
  const std::optional<NoHardLink> why = WhyNoHardLink(kept.file, kept.folder, view.RunnerOfJob());
  if (!why) {
    return std::nullopt;
  }
  const std::string& text = kept.text;
  switch (*why) {
  case NoHardLink::NotKept:
    return StopOf({Refusal::BackupWouldBeASecondName, {text}});
  case NoHardLink::TooManyNames:
    return StopOf({Refusal::MostNamesAlready, {text, std::to_string(kept.file.status.st_nlink)}});
  case NoHardLink::UnknownOwner:
    return StopOf({Refusal::OwnerUnknownToTheKernel, {text}});
  case NoHardLink::Protected:
    break;
  }
  return StopOf({Refusal::ProtectedHardLinks, {text}});
}

} // namespace

std::optional<Stop> PlanKeepingTheReplacedFile(const FileSystemView& view, JobPlan& plan) {
  if (!plan.backup) {
    return std::nullopt;
  }
  const NameFacts& name = plan.ScreenName();
  const KeptFile kept{plan.Screen(), plan.throughLink ? name.folder : name.folderAsWritten,
                      plan.ScreenText(), *name.file};
  BackupNaming& backup = *plan.backup;
  if (std::optional<Stop> stop = PlanTheBackupName(view, plan, kept, backup)) {
    return stop;
  }
  // The backup is linked beside its name first, under a longer one.
  if (backup.kept.leaf.size() + TemporaryBackupNameExtra > NAME_MAX) {
    return StopOf({Refusal::BackupNameTooLong, {backup.name}});
  }
  if (std::optional<Stop> stop = RefuseTheLink(view, kept)) {
    return stop;
  }
  // Named before the rename that it comes just before.
  plan.changes.insert(plan.changes.end() - 1,
                      PlannedChange{PlannedChange::Kind::Keep, backup.name, backup.key, kept.file,
                                    backup.kept.older, kept.text});
  return std::nullopt;
}

std::optional<Stop> PlanKeepingTheSource(const FileSystemView& view, JobPlan& plan) {
  if (!plan.sourceBackup) {
    return std::nullopt;
  }
  const NameFacts& source = plan.source;
  const KeptFile kept{*source.asWritten, source.folderAsWritten, source.text, *source.file};
  BackupNaming& backup = *plan.sourceBackup;
  if (std::optional<Stop> stop = PlanTheBackupName(view, plan, kept, backup)) {
    return stop;
  }
  // Its name goes as the deletion's would, to the backup name.
  plan.changes.back() =
      PlannedChange{PlannedChange::Kind::Keep, backup.name, backup.key,           kept.file,
                    backup.kept.older,         source.text, source.KeyAsWritten()};
  return std::nullopt;
}

} // namespace qn
