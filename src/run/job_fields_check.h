#pragma once

#include <cstddef>

#include "convert/screen_job.h"
#include "io/text_reader.h"
#include "run/check_findings.h"
#include "run/job_file.h"
#include "run/line_traps.h"

namespace qn {

// Where each field of a job stands in the job file; 0 for a field read
// where the text had ended already.
struct FieldLines {
  std::size_t source = 0;
  std::size_t dest = 0;
  std::size_t letters = 0;
};

// A job's fields as the run reads them, where they stand, and the traps in
// them: lines cut, a 0x1A, names and letters that a sysop would not mean.
struct JobFieldsCheck {
  ScreenJob job;
  FieldLines lines;
  CheckFindings findings;
};

JobFieldsCheck ReadJobFields(TextReader& reader, int number, int jobCount, JobFileReading& reading);

} // namespace qn
