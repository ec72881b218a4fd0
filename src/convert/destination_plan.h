#pragma once

#include <string>

#include "convert/screen_job.h"
#include "io/file_ops.h"

namespace qn {

// Where a job writes, and whether its result replaces the source.
struct DestinationPlan {
  // The destination is the source itself: the result is written under the
  // temporary name and then takes the destination's name.
  bool SameName = false;
  std::string WriteName;
  std::string SavedName;
};

// Decides once the source is open. Names that differ as text but lead to
// the source (another path, a link) are converted in place as well, so that
// the source is never truncated while it is read. A temporary name that
// leads to the source ends the run with "access denied" before any file is
// touched.
DestinationPlan PlanDestination(const ScreenJob& job, const FileIdentity& source);

} // namespace qn
