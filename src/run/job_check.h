#pragma once

#include <functional>
#include <string>
#include <vector>

#include "io/file_facts.h"
#include "run/run_options.h"

namespace qn {

// Called after each job that the run would convert, with the file system as
// the check says that job leaves it.
using AfterEachJob = std::function<void(int job, const FileSystemView& view)>;

// What the check tells: its report, its exit status (0 when the run would
// convert every job, 1 when it would stop early or report an error, 2 when
// the job file cannot be opened), and the warnings the report gives, for a
// caller that fails on any.
struct JobFileCheck {
  std::string report;
  int status = 0;
  std::vector<std::string> warnings;
  // A job file it cannot open fails the check as it fails the run: the line
  // the run too writes on the standard error; empty otherwise.
  std::string failureLine;
};

// Reads the job file as the run would (the same reader, the same count,
// fields and cuts, the same backups) and tells in plain text what the run with the options
// given would do, job by job, reading the screens but creating and changing
// no file.
JobFileCheck CheckJobFile(const std::string& jobFileName, const AfterEachJob& afterEachJob = {},
                          const RunOptions& options = {});

} // namespace qn
