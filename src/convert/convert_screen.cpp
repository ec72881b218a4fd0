#include "convert/convert_screen.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "convert/job_failure.h"
#include "convert/job_output.h"
#include "convert/job_plan.h"
#include "convert/screen_layout.h"
#include "convert/status_line.h"
#include "io/error_numbers.h"
#include "io/fatal_report.h"
#include "io/host_error.h"
#include "io/screen_replacement.h"
#include "io/screen_source.h"
#include "io/text_reader.h"
#include "io/text_writer.h"

namespace qn {

namespace {

struct CarriedOut {
  NameChanged changed = NameChanged::No;
  // Why the source could not be opened, for NotOpened.
  int hostError = 0;
};

// Carries the plan out. Before anything is created, the names may turn out
// no longer to hold what the plan found, or the source not to open; the job
// then ends as the caller decides.
CarriedOut CarryOut(JobPlan& plan, std::string_view letters,
                    const std::function<void()>& converted) {
  SourceOpening opening = OpenPlannedSource(plan.source);
  if (!opening.source) {
    return {opening.changed, opening.hostError};
  }
  ScreenSource& source = *opening.source;
  const FileSnapshot read = SnapshotOf(source.opened);
  const std::size_t chunkSize =
      ChunkSizeForResultOf(static_cast<std::uint64_t>(std::max<off_t>(source.opened.st_size, 0)));
  std::optional<JobOutput> output = OpenJobOutput(plan, chunkSize);
  if (!output) {
    return {NameChanged::Another};
  }

  TextWriter writer(output->Sink(), output->Sink().ChunkSize());
  TextReader reader(*source.file, source.chunkSize);
  WriteScreenLayout(reader, writer, letters);
  writer.Close();

  FinishJobOutput(*output, plan, source.file->Fd(), read, converted);
  // The destination stays locked until the source is gone: a second run
  // that wrote it meanwhile would leave the screen nowhere.
  if (plan.deleteSource && !plan.inPlace) {
    DeleteSource(*plan.source.asWritten, read, converted);
  }
  return {};
}

} // namespace

void ConvertScreen(const ScreenJob& job, const FileSystemView& files, Console& console,
                   const std::function<void()>& converted) {
  JobPlan plan = PlanJob(job, files);
  if (plan.stop && plan.stop->kind == JobStop::Kind::SourceNotOpened) {
    AbortForMissingSource(console, job.SourceName, {plan.stop->errorNumber, plan.stop->hostError});
  }
  ShowStatusLine(console, job.SourceName);
  try {
    if (const std::optional<JobStop>& refused = plan.stop) {
      throw FatalFailure{refused->errorNumber, refused->place, refused->hostError, refused->reason};
    }
    const CarriedOut carried = CarryOut(plan, job.OptionLetters, converted);
    switch (carried.changed) {
    case NameChanged::No:
      return;
    case NameChanged::Gone:
      // Another run took the screen away (letter 5) since the plan.
      AbortForMissingSource(console, job.SourceName, {FileNotFound, ENOENT});
    case NameChanged::NotOpened:
      AbortForMissingSource(
          console, job.SourceName,
          {ErrorNumberOfHostError(carried.hostError, FileOperation::Other), carried.hostError});
    case NameChanged::Another:
      FatalReport(AccessDenied, FailurePlace::ScreenChanged);
    }
  } catch (const FatalFailure& failure) {
    // Whatever the job had begun is cleaned up by now; which of its files
    // failed is known only here.
    throw JobFailure{failure, {job.SourceName, job.DestName, plan.temporaryName, plan.inPlace}};
  }
}

} // namespace qn
