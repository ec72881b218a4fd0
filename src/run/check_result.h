#pragma once

#include <optional>
#include <string>

#include "convert/job_plan.h"
#include "io/fatal_report.h"

namespace qn {

// How a run ends before converting every job, exactly as it says it.
struct ForeseenStop {
  int job = 0; // 0: before the first job
  std::string message;
  int exitStatus = 0;
  std::string reason;
};

// A runtime error's report, as the run prints it.
ForeseenStop FatalStop(int job, int errorNumber, FailurePlace place, std::string reason);

// The end of a job that the plan refuses or whose source cannot be opened.
ForeseenStop StopOfPlan(int job, const std::string& sourceName, const JobStop& planned);

// The report's last line, and the check's exit status: 0 when the run
// would convert every job, 1 when it would stop early or convert nothing
// (convertsNothing says why; empty when it converts something).
struct CheckResult {
  std::string line;
  int status = 0;
};
CheckResult ResultOf(const std::optional<ForeseenStop>& stop, const std::string& convertsNothing);

// The report of a job file that cannot be opened, why in words.
std::string CannotOpenJobFile(const std::string& jobFileName, const std::string& why,
                              int exitStatus);

} // namespace qn
