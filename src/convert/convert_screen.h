#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "convert/conversion_options.h"
#include "convert/job_naming.h"
#include "convert/screen_job.h"
#include "io/file_facts.h"
#include "io/job_result.h"
#include "io/stop.h"

namespace qn {

// What the run says of a source it cannot open.
std::string MissingSourceMessage(std::string_view sourceName);

// How a job ended.
struct JobOutcome {
  // Why it stopped; nothing when it went through.
  std::optional<Stop> stop;
  // Its names as its naming found them, for saying which file a step failed
  // on (under --backup with the backup of the step under way), and every
  // name it was to change, for the jobs after it.
  JobNames names;
  std::vector<ChangedName> changes;
  // Its result stands (in place from the rename, with letter 5 from the
  // source's deletion, else once the destination is complete), even if a
  // step after that failed, such as flushing a folder; and the file the job
  // created and left under its destination's or its screen's name.
  JobResult result;
};

// Converts one job from its source to its destination as its plan says,
// with the options given. A source that cannot be opened is said on the
// console and stops the job, as a refusal or a failed file operation does;
// the outcome says which.
JobOutcome ConvertScreen(const ScreenJob& job, JobNaming naming, const FileSystemView& files,
                         Console& console, const ConversionOptions& options = {});
inline JobOutcome ConvertScreen(const ScreenJob& job, const FileSystemView& files, Console& console,
                                const ConversionOptions& options = {}) {
  return ConvertScreen(job, NameTheJob(job, options.backup, files), files, console, options);
}

} // namespace qn
