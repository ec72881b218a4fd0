#pragma once

#include "convert/conversion_options.h"

namespace qn {

// How the jobs are done, for a run and for the check that foresees it
// alike: the check must foresee the run that the same options make.
struct RunOptions {
  // --backup, --suffix and --strip-sauce: how each job converts.
  ConversionOptions conversion;
  // --keep-going: a job that fails is told as ever, and the run goes on with
  // the next job, but for a job that would use what a failed one was to
  // write.
  bool keepGoing = false;
};

} // namespace qn
