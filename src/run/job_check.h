#pragma once

#include <functional>
#include <string>

#include "io/file_facts.h"

namespace qn {

// Called after each job that the run would convert, with the file system as
// the check says that job leaves it.
using AfterEachJob = std::function<void(int job, const FileSystemView& view)>;

// Reads the job file as the run would (the same reader, the same count,
// fields and cuts) and tells in plain text what the run would do, job by
// job, reading the screens but creating and changing no file. Returns the
// exit status: 0 when the run would convert every job, 1 when it would stop
// early or report an error, 2 when the job file cannot be opened.
int CheckJobFile(const std::string& jobFileName, std::string& report,
                 const AfterEachJob& afterEachJob = {});

} // namespace qn
