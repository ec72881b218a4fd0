#pragma once

#include <memory>
#include <optional>

#include "convert/job_plan.h"
#include "io/chunk_stream.h"
#include "io/screen_destination.h"
#include "io/screen_source.h"

namespace qn {

// Where a job's result goes.
struct JobOutput {
  // Two names: the destination itself.
  std::optional<DestinationOpening> destination;
  // In place: the temporary file that then takes the screen's name.
  std::unique_ptr<TemporaryScreen> temporary;

  bool InPlace() const { return temporary != nullptr; }
  FileChunkSink& Sink();
};

// Opens what the plan says the result goes to, once the source is open.
// Nothing when the destination is no longer what the plan found.
std::optional<JobOutput> OpenJobOutput(JobPlan& plan, const ScreenSource& source);

} // namespace qn
