#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/backup_choice.h"
#include "convert/job_naming.h"
#include "convert/job_rules.h"
#include "convert/screen_job.h"
#include "io/backup_link.h"
#include "io/file_facts.h"
#include "io/stop.h"

namespace qn {

// A file the job will create, write, replace or delete, or keep as a
// backup.
struct PlannedChange {
  enum class Kind { Create, Overwrite, ReplaceThroughTemporary, Delete, Keep } kind;
  // As it is shown.
  std::string name;
  // Where the change lands.
  NameKey key;
  // What stands there afterwards, but where the file lies and how large it
  // is, which only the writing shows; nothing for a deletion.
  std::optional<FileFacts> left;
  // The file whose name this was, which loses it (deleted, or replaced by
  // the converted file, or by a backup); its other names, if any, keep it.
  std::optional<FileIdentity> takenFrom{};
  // A backup: the name of the file it keeps, as it is shown, and, when the
  // file is moved there (letter 5), the name it leaves; else the backup is
  // one more name of the file.
  std::string keeps{};
  std::optional<NameKey> movedFrom{};
};

// What one job will do, decided once from its names as they stood at the
// job's start: the run carries it out, and the check words it.
struct JobPlan : JobNaming {
  // A file the job creates (the temporary file, or a new destination):
  // whose it will be and who may open it once it is complete.
  FileRights rights;
  // In place: how many names the screen has; the rename gives the
  // converted file to one of them, the others keep the original.
  nlink_t screenNames = 1;
  std::vector<PlannedChange> changes;
  // What only the reading or the writing itself will show, in words; empty
  // when nothing.
  std::string sourceUnforeseen;
  std::string destinationUnforeseen;
  // Why the job will not go through, decided before it creates anything:
  // its source cannot be opened, or it is refused.
  std::optional<Stop> stop;
};

// The rules over the job's names: what it does, or why it stops.
JobPlan PlanJob(JobNaming naming, const FileSystemView& view);
inline JobPlan PlanJob(const ScreenJob& job, const FileSystemView& view,
                       const BackupChoice& backup = {}) {
  return PlanJob(NameTheJob(job, backup, view), view);
}

// Under --backup, where a job keeps each file it replaces or deletes, and
// whether it may keep it there, decided with the rest of its plan before
// anything is written: what the run then finds otherwise stops the job
// before the file is touched. Without --backup neither does anything, nor
// for a file that an earlier job of the run wrote, whose first backup
// stands: a run keeps each file once, as it was before the run. These two
// are the plan's steps for it, in backup_plan.cpp.

// In place, or for a destination replaced: the file that loses its name to
// the rename is kept under its backup name beside it, a hard link made just
// before the rename. Called once the replacement itself is planned.
std::optional<Stop> PlanKeepingTheReplacedFile(const FileSystemView& view, JobPlan& plan);

// Letter 5: the source is renamed to its backup name in its own folder in
// place of its deletion, once the rules of its deletion let it go; the
// plan's deletion becomes that backup.
std::optional<Stop> PlanKeepingTheSource(const FileSystemView& view, JobPlan& plan);

// In place: something came to stand under the temporary name after the
// plan found it free, and the job could not create its file there. Worded
// as the plan words a name in use, from a new look; the job holds its
// screen by then, so a run that holds the name converts another screen.
Stop TemporaryNameTakenMeanwhile(const FileSystemView& view, const JobPlan& plan);

// Why a name could not be looked up, as the plan, the check and the run all
// say it; `possessive` says whose path it is ("its", "the destination's").
std::string NameFailureInWords(const Stop& failure, const std::string& possessive);

} // namespace qn
