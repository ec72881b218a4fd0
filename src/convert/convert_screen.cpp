#include "convert/convert_screen.h"

#include <utility>

#include "convert/job_output.h"
#include "convert/job_plan.h"
#include "convert/screen_layout.h"
#include "convert/status_line.h"
#include "io/error_numbers.h"
#include "io/fatal_report.h"
#include "io/screen_replacement.h"
#include "io/screen_source.h"
#include "io/text_reader.h"
#include "io/text_writer.h"

namespace qn {

namespace {

// A name that keeps changing between the look and the open (somebody
// saving the screen again and again) ends the job rather than the run's
// patience.
constexpr int MostPlansPerJob = 3;

// Carries the plan out; false when the files were no longer what the plan
// found by the time they were opened, before anything was created.
bool CarryOut(JobPlan& plan, std::string_view letters) {
  std::optional<ScreenSource> source = OpenPlannedSource(plan.source);
  if (!source) {
    return false;
  }
  const FileSnapshot read = SnapshotOf(source->opened);
  std::optional<JobOutput> output = OpenJobOutput(plan, *source);
  if (!output) {
    return false;
  }

  TextWriter writer(output->Sink(), output->Sink().ChunkSize());
  TextReader reader(*source->file, source->chunkSize);
  WriteScreenLayout(reader, writer, letters);
  source->file->Close();
  writer.Close();

  if (output->InPlace()) {
    // One rename replaces the screen in a single step: whatever fails
    // before it, the screen is as it was.
    output->temporary->Complete(source->opened.st_mode & 07777);
    PutConvertedInPlace(*output->temporary, *plan.destination.asWritten, read);
    return true;
  }
  DestinationOpening& destination = *output->destination;
  // The source goes only once the result is on disk under its name, so
  // that a crash leaves one of the two whole.
  if (plan.deleteSource && destination.regular) {
    destination.file->Sync();
    FlushFolder(plan.destination.where->folder);
  }
  destination.file->Close();
  if (plan.deleteSource) {
    DeleteSource(*plan.source.asWritten, read);
  }
  return true;
}

} // namespace

void ConvertScreen(const ScreenJob& job, Console& console) {
  bool statusShown = false;
  for (int planned = 1;; ++planned) {
    JobPlan plan = PlanJob(job, LiveFileSystem());
    if (plan.refusal && plan.refusal->missingSource) {
      AbortForMissingSource(console, job.SourceName);
    }
    if (!std::exchange(statusShown, true)) {
      ShowStatusLine(console, job.SourceName);
    }
    if (plan.refusal) {
      FatalReport(plan.refusal->errorNumber, plan.refusal->place);
    }
    if (CarryOut(plan, job.OptionLetters)) {
      return;
    }
    if (planned == MostPlansPerJob) {
      FatalReport(AccessDenied, FailurePlace::ScreenChanged);
    }
  }
}

} // namespace qn
