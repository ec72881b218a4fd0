#pragma once

#include <string>

#include "run/run_progress.h"

namespace qn {

// The last line of a run's log, so that one grep of a log tells whether a
// run converted every job:
//   qn_conv: jobs.cfg: 3 of 3 jobs converted (exit status 0)
//   qn_conv: jobs.cfg: 2 of 3 jobs converted; stopped at job 3 (exit status 2)
//   qn_conv: NOSUCH.CFG: no job converted; stopped before the first job (exit status 2)
//   qn_conv: jobs.cfg: 3 of 5 jobs converted; jobs 2 and 4 failed (exit status 2)
// "no job converted" stands where the run never learnt a count to go by;
// the failed jobs are those a run with --keep-going went past.
std::string OutcomeLine(const RunProgress& progress, bool stopped, int exitStatus);

// The same line for a run that a signal stops from now on, but for its end:
// the signal's name follows it (" by SIGTERM"), and a process ended by a
// signal has no exit status.
std::string InterruptedLine(const RunProgress& progress);

// The same for the standard error, with the job file's name quoted as the
// failure lines quote names, so that it stays one line:
//   qn_conv: "jobs.cfg": 1 of 3 jobs converted; stopped at job 2 by SIGTERM
std::string InterruptedFailureLine(const RunProgress& progress);

// The standard error's line of a run whose job file holds no count (empty,
// blank, or a 0x1A first): it converts nothing and ends with 0, as one
// with a count of 0 does, but a job file emptied by a bad save is mailed
// by cron the next night rather than pass for a good run:
//   qn_conv: "jobs.cfg" holds no job count: nothing converted
std::string NoJobCountLine(const std::string& jobFile);

} // namespace qn
