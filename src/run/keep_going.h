#pragma once

#include <optional>

#include "console/console.h"
#include "convert/convert_screen.h"
#include "convert/screen_job.h"
#include "io/file_facts.h"
#include "run/failed_jobs.h"
#include "run/run_progress.h"

namespace qn {

// A run that goes on past the jobs that fail (--keep-going). Each failure is
// told as one that stops the run is: its message or report on the screen,
// and its line for whatever started the run, here at once. The job file's
// own failures, running out of memory, a fault of the program and a signal
// still end the run; they never reach here.
class KeepGoing {
public:
  // Before a job: one that would use a name a failed job was to change is
  // not begun, says so on its line, and counts as failed.
  bool LeavesOut(const JobNaming& naming, RunProgress& progress, Console& console);
  // After a job that failed. One whose result stands, though a step after
  // it failed (a folder's flush), counts as converted, and the jobs after it
  // may use what it wrote; its failure still gives the exit status.
  void Failed(const JobOutcome& outcome, RunProgress& progress, Console& console);
  // The run's exit status: the first failure's number.
  std::optional<int> FirstStatus() const { return firstStatus_; }

private:
  FailedJobs failed_;
  std::optional<int> firstStatus_;
};

} // namespace qn
