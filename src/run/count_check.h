#pragma once

#include <optional>
#include <string>

#include "io/stop.h"
#include "io/text_reader.h"
#include "run/check_findings.h"
#include "run/line_traps.h"

namespace qn {

// The count's line, and how the count alone ends the run or empties it.
struct CountCheck {
  CheckFindings findings;
  // How many jobs the run goes on to read: 0 when it reads none.
  int jobs = 0;
  // Where the count alone stops the run, before its first job.
  std::optional<Stop> stop;
  // Why the run converts nothing although it goes through; empty if the
  // count asks for jobs.
  std::string convertsNothing;
};

CountCheck CheckCount(TextReader& reader, JobFileReading& reading);

} // namespace qn
