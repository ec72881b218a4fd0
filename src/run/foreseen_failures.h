#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert/screen_job.h"
#include "io/file_facts.h"
#include "io/stop.h"
#include "run/check_result.h"
#include "run/failed_jobs.h"
#include "run/run_progress.h"

namespace qn {

// The jobs that a run with --keep-going would go past, as the check
// foresees them: those it refuses, and those it leaves out for depending
// on one that failed. A job that would fail leaves nothing for the jobs
// after it.
struct ForeseenFailures {
  FailedJobs failed;
  std::vector<int> jobs;
  // The first failure, whose number the run ends with, and its job's
  // names.
  std::optional<Stop> first;
  JobNames firstNames;

  // A job that would fail (with the stop) or not be begun (without one),
  // with the names it was to change.
  void Add(int job, std::vector<ChangedName> changes, const std::optional<Stop>& stop,
           const JobNames& names);
};

// The report's last line for a run that goes past failures: how many jobs
// it would convert of the count, which would fail, and what the first
// would say; a stop after them (the job file's own failure) follows.
CheckResult ResultOfKeepingGoing(const ForeseenFailures& failures, int jobCount,
                                 const std::optional<Stop>& stop, int stopJob,
                                 const std::string& jobFile, const JobNames& stopNames);

} // namespace qn
