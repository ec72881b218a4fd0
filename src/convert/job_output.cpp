#include "convert/job_output.h"

#include "io/error_numbers.h"
#include "io/fatal_report.h"

namespace qn {

FileChunkSink& JobOutput::Sink() {
  if (created) {
    return created->File();
  }
  return *existing->file;
}

std::optional<JobOutput> OpenJobOutput(JobPlan& plan, std::size_t chunkSize) {
  JobOutput output;
  if (plan.inPlace) {
    // The temporary name is the job's lock: whatever stands there may be
    // another run's unfinished file, and is left alone.
    output.created = CreatedFile::Create(std::move(*plan.temporary.asWritten), chunkSize);
    if (!output.created) {
      FatalReport(AccessDenied, FailurePlace::TempNameInUse);
    }
    return output;
  }
  if (!plan.destination.file) {
    // Something that appeared under the name since the plan is never
    // written into.
    output.created =
        CreatedFile::Create(ResolvedName{SameFolder(plan.destination.AfterLinks().folder),
                                         plan.destination.AfterLinks().leaf},
                            chunkSize);
    if (!output.created) {
      return std::nullopt;
    }
    return output;
  }
  output.existing = OpenExistingDestination(plan.destination, chunkSize);
  if (!output.existing) {
    return std::nullopt;
  }
  return output;
}

} // namespace qn
