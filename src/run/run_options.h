#pragma once

#include "convert/backup_choice.h"

namespace qn {

// How the jobs are done, for a run and for the check that foresees it
// alike: the check must foresee the run that the same options make.
struct RunOptions {
  // --backup and --suffix: what a job replaces or deletes is kept first.
  BackupChoice backup;
  // --keep-going: a job that fails is told as ever, and the run goes on with
  // the next job, but for a job that would use what a failed one was to
  // write.
  bool keepGoing = false;
};

} // namespace qn
