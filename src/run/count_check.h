#pragma once

#include <optional>
#include <string>

#include "io/text_reader.h"
#include "run/check_findings.h"
#include "run/check_result.h"
#include "run/line_traps.h"

namespace qn {

// The count's line, and how the count alone ends the run or empties it.
struct CountCheck {
  CheckFindings findings;
  // How many jobs the run goes on to read: 0 when it reads none.
  int jobs = 0;
  std::optional<ForeseenStop> stop;
  // Why the run converts nothing although it goes through; empty if the
  // count asks for jobs.
  std::string convertsNothing;
};

CountCheck CheckCount(TextReader& reader, JobFileReading& reading);

} // namespace qn
