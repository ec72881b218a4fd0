#pragma once

#include <optional>
#include <string>

#include "convert/job_plan.h"
#include "io/stop.h"
#include "run/run_progress.h"

namespace qn {

// What the run says on the screen when it stops so: the report, or the
// message of a job file or source (named) that cannot be opened.
std::string MessageOfStop(const Stop& stop, const std::string& sourceName);

// The report's last line, and the check's exit status: 0 when the run
// would convert every job, 1 when it would stop early or convert nothing
// (convertsNothing says why; empty when it converts something).
struct CheckResult {
  std::string line;
  int status = 0;
};
// The run stops at job `job` (0: before the first), of the names given,
// in the job file named.
CheckResult ResultOf(const std::optional<Stop>& stop, int job, const std::string& jobFile,
                     const JobNames& names, const std::string& convertsNothing);

// The report of a job file that cannot be opened, why in words.
std::string CannotOpenJobFile(const std::string& jobFileName, const std::string& why,
                              int exitStatus);

} // namespace qn
