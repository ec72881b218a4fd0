#include "convert/job_output.h"

#include "io/error_numbers.h"
#include "io/fatal_report.h"
#include "io/screen_replacement.h"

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

void FinishJobOutput(JobOutput& output, const JobPlan& plan, int sourceFd, const FileSnapshot& read,
                     const std::function<void()>& converted) {
  // The source goes only once the result is on disk under its name, so
  // that a crash leaves one of the two whole.
  const bool takesThePlaceOfTheSource = plan.inPlace || plan.deleteSource;
  if (output.created) {
    CreatedFile& created = *output.created;
    // Only now, complete, does it get who may open it.
    created.Complete(plan.rights, sourceFd, takesThePlaceOfTheSource);
    if (plan.inPlace) {
      // One rename replaces the screen in a single step: whatever fails
      // before it, the screen is as it was.
      created.Replace(plan.Screen(), read, converted);
      return;
    }
    if (plan.deleteSource) {
      FlushFolder(created.Name().folder);
    }
    created.Keep();
  } else {
    ExistingDestination& destination = *output.existing;
    if (plan.deleteSource && destination.regular) {
      destination.file->Sync();
      FlushFolder(plan.destination.AfterLinks().folder);
    }
    destination.file->Close();
  }
  if (!plan.deleteSource) {
    converted();
  }
}

} // namespace qn
