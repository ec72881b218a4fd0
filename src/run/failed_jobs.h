#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/backup_choice.h"
#include "convert/screen_job.h"
#include "io/file_facts.h"

// A run that goes on past a job that fails (--keep-going) must not begin a
// job that would read, convert, move or write over what the failed job left
// half done or never made: a job whose source or destination is a name that
// the failed job was to write, or with letter 5 to delete. Names are
// compared as the check's view compares them, by folder and last component,
// each as written and where its links lead, so that the run and the check
// leave out the same jobs.
namespace qn {

// One name that a job was to write or delete.
struct NameToChange {
  NameKey key;
  // As the job gives it.
  std::string text;
  bool deleted = false;
};

// What a job was to write or delete, however far it came: its destination,
// and in place or with letter 5 its source; under --backup with a suffix,
// the backup name of each file it was to replace or delete, where an older
// backup may stand that a later job would take for the one never made.
std::vector<NameToChange> NamesAJobChanges(const ScreenJob& job, const FileSystemView& view,
                                           const BackupChoice& backup);

// The failed job that a later job depends on, and the name it would use.
struct Dependency {
  int job = 0;
  NameToChange name;
};

class FailedJobs {
public:
  // The backups the run keeps, with which a job's names are counted.
  explicit FailedJobs(BackupChoice backup) : backup_(std::move(backup)) {}

  // A job that failed or was not begun, with the names it was to change,
  // looked up as the view shows them now, before any later job changes them.
  void Add(int job, const ScreenJob& screenJob, const FileSystemView& view);
  // The last failed job that was to change a name the job would use;
  // nothing when it uses none.
  std::optional<Dependency> DependencyOf(const ScreenJob& job, const FileSystemView& view) const;

private:
  struct Failed {
    int job = 0;
    std::vector<NameToChange> names;
  };
  BackupChoice backup_;
  std::vector<Failed> failed_;
};

// "job 4 depends on job 2, which failed (it was to write "NEWS.OUT")"
std::string DependencyInWords(int job, const Dependency& dependency);

} // namespace qn
