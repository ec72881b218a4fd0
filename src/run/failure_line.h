#pragma once

#include <optional>
#include <string>

#include "convert/job_failure.h"
#include "io/fatal_report.h"
#include "run/run_progress.h"

namespace qn {

// How a run stopped before its end.
struct RunStop {
  enum class Kind { JobFileNotOpened, SourceNotOpened, Failure } kind = Kind::Failure;
  // For the two aborts, only the number and the host's error count.
  FatalFailure failure{};
  // The job's names, when the failure is one of its files'.
  std::optional<JobNames> names;
};

// The stop in one line, for the standard error of a run whose screen is not
// in sight: the job, what was tried on which file, why (the system's words,
// or the run's own for a refusal), and the report the screen shows, as in
//   qn_conv: job 2: cannot create "NODIR/X": No such file or directory
//   (Runtime error 003 at 0002:0020)
// on one line. Names are quoted with every byte a terminal could act on
// written out, so that the line stays one line.
std::string FailureLine(const RunProgress& progress, const RunStop& stop);

} // namespace qn
