#include "convert/convert_screen.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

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

// What stops a job whose names no longer hold what the plan found, before
// anything is created.
Stop StopOfChangedName(NameChanged changed, int hostError) {
  switch (changed) {
  case NameChanged::Gone:
    // Another run took the screen away (letter 5) since the plan.
    return Stop{Stop::Kind::SourceNotOpened, FileNotFound, FailurePlace::SourceRead, ENOENT};
  case NameChanged::NotOpened:
    return Stop{Stop::Kind::SourceNotOpened,
                ErrorNumberOfHostError(hostError, FileOperation::Other), FailurePlace::SourceRead,
                hostError};
  case NameChanged::No:
  case NameChanged::Another:
    break;
  }
  return ReportOf(AccessDenied, FailurePlace::ScreenChanged);
}

// Carries the plan out; a failed file operation throws its stop.
std::optional<Stop> CarryOut(JobPlan& plan, std::string_view letters,
                             const std::function<void()>& converted) {
  SourceOpening opening = OpenPlannedSource(plan.source);
  if (!opening.source) {
    return StopOfChangedName(opening.changed, opening.hostError);
  }
  ScreenSource& source = *opening.source;
  const FileSnapshot read = SnapshotOf(source.opened);
  const std::size_t chunkSize =
      ChunkSizeForResultOf(static_cast<std::uint64_t>(std::max<off_t>(source.opened.st_size, 0)));
  std::optional<JobOutput> output = OpenJobOutput(plan, chunkSize);
  if (!output) {
    return StopOfChangedName(NameChanged::Another, 0);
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
  return std::nullopt;
}

} // namespace

JobOutcome ConvertScreen(const ScreenJob& job, const FileSystemView& files, Console& console,
                         const std::function<void()>& converted) {
  JobPlan plan = PlanJob(job, files);
  JobOutcome outcome{plan.stop, plan.temporaryName, plan.inPlace};
  if (!outcome.stop || outcome.stop->kind != Stop::Kind::SourceNotOpened) {
    ShowStatusLine(console, job.SourceName);
  }
  if (!outcome.stop) {
    try {
      outcome.stop = CarryOut(plan, job.OptionLetters, converted);
    } catch (const Stop& stop) {
      // Whatever the job had begun is cleaned up by now.
      outcome.stop = stop;
    }
  }
  if (outcome.stop && outcome.stop->kind == Stop::Kind::SourceNotOpened) {
    ShowMissingSource(console, job.SourceName);
  }
  return outcome;
}

} // namespace qn
