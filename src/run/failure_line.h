#pragma once

#include <optional>
#include <string>

#include "io/stop.h"
#include "run/run_progress.h"

namespace qn {

// The stop in one line, for the standard error of a run whose screen is not
// in sight: the job, what was tried on which of its files (progress names
// the job under way), why (the system's words,
// or the run's own for a refusal), and the report the screen shows, as in
//   qn_conv: job 2: cannot create "NODIR/X": No such file or directory
//   (Runtime error 003 at 0002:0020)
// on one line. Names are quoted with every byte a terminal could act on
// written out, so that the line stays one line.
std::string FailureLine(const RunProgress& progress, const Stop& stop);

// What the run says of the stop, without the job's number and the report:
// what was tried on which file and why, in the words its line on the
// standard error and the check both use (the plan's for a refusal, the
// system's for a failed file operation, both where both have some).
std::string StopInWords(const Stop& stop, const std::string& jobFile, const JobNames& names);

} // namespace qn
