#include "convert/job_output.h"

namespace qn {

FileChunkSink& JobOutput::Sink() {
  if (temporary) {
    return temporary->File();
  }
  return *destination->file;
}

std::optional<JobOutput> OpenJobOutput(JobPlan& plan, const ScreenSource& source) {
  JobOutput output;
  if (plan.inPlace) {
    output.temporary = TemporaryScreen::Create(std::move(*plan.temporary.asWritten), source.opened);
    return output;
  }
  // With letter 5 the destination takes the source's place, and who may
  // read it with it.
  output.destination = OpenPlannedDestination(plan.destination, source.opened.st_mode & 0777,
                                              plan.deleteSource ? source.file->Fd() : -1);
  if (!output.destination) {
    return std::nullopt;
  }
  return output;
}

} // namespace qn
