#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "convert/job_plan.h"
#include "io/created_file.h"
#include "io/screen_destination.h"
#include "io/still_the_same_file.h"

namespace qn {

// Where a job's result goes: a file the job creates (a new destination, or
// in place the temporary file that then takes the screen's name), or an
// existing destination written over.
struct JobOutput {
  std::unique_ptr<CreatedFile> created;
  std::optional<ExistingDestination> existing;

  FileChunkSink& Sink();
};

// Opens what the plan says the result goes to, once the source is open.
// Nothing when the destination is no longer what the plan found.
std::optional<JobOutput> OpenJobOutput(JobPlan& plan, std::size_t chunkSize);

// Once the result is written: gives a created file its rights and keeps it
// under its name, or in place puts it over the screen (read is the screen
// as it was read); closes an existing destination. What takes the source's
// place (in place, or with letter 5) is on disk first. Tells `converted`
// when that ends the job, which with letter 5 only the source's deletion
// does.
void FinishJobOutput(JobOutput& output, const JobPlan& plan, int sourceFd, const FileSnapshot& read,
                     const std::function<void()>& converted);

} // namespace qn
