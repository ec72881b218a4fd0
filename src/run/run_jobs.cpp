#include "run/run_jobs.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "convert/convert_screen.h"
#include "io/file_facts.h"
#include "io/file_streams.h"
#include "io/interrupts.h"
#include "io/live_file_system.h"
#include "io/stop.h"
#include "run/boxes.h"
#include "run/failure_line.h"
#include "run/job_file.h"
#include "run/keep_going.h"
#include "run/outcome_line.h"
#include "run/run_progress.h"

namespace qn {

namespace {

void ShowMissingJobFile(Console& console) {
  console.SetForeground(Red);
  console.SetBackground(Black);
  console.WriteLineEnd();
  console.Write("\a");
  console.Write(JobFileMissingMessage);
  console.WriteLineEnd();
  console.SetForeground(LightGrey);
  console.WriteLineEnd();
}

// A signal that stops the run from now on ends the log with how far it came:
// with the job under way converted once its result stands.
void Progressed(const RunProgress& progress, Console& console) {
  RunProgress converted = progress;
  // Unless it is counted already: converted, or failed and gone past.
  const int counted = progress.converted + static_cast<int>(progress.failed.size());
  converted.converted = progress.converted + (progress.current > counted ? 1 : 0);
  console.EndLogOnInterrupt(InterruptedLine(progress), InterruptedLine(converted));
  console.TellFailureOnInterrupt(InterruptedFailureLine(progress),
                                 InterruptedFailureLine(converted));
}

// Every job, or up to the one that stops the run; the job file's own
// failures are thrown. With --keep-going no job's failure stops it.
std::optional<Stop> ConvertEveryJob(RunProgress& progress, Console& console,
                                    const RunOptions& options, KeepGoing& keepGoing) {
  Progressed(progress, console);
  ShowTitleBox(console);

  Stop openFailure;
  auto jobFileSource =
      FileChunkSource::Open(progress.jobFile, FailurePlace::JobFileRead, openFailure);
  if (!jobFileSource) {
    ShowMissingJobFile(console);
    openFailure.kind = Stop::Kind::JobFileNotOpened;
    return openFailure;
  }
  TextReader jobFile(*jobFileSource, jobFileSource->ChunkSize());
  LiveFileSystem files(jobFileSource->Identity());

  const JobCount jobCount = ReadJobCount(jobFile);
  // Before the signal's line is prepared again: telling forgets it.
  if (jobCount.none) {
    console.TellFailure(NoJobCountLine(progress.jobFile));
  }
  if (jobCount.heldBackError == 0) {
    progress.jobCount = jobCount.count;
    Progressed(progress, console);
  }
  RequireRoomForJobs(jobCount);

  std::array<ScreenJob, MaxJobs> jobs{};
  const BackupChoice& backup = options.conversion.backup;
  const JobsReadAhead readAhead =
      backup.Keeps() ? ReadTheJobsAhead(jobFile, jobCount, jobs) : JobsReadAhead{};
  if (backup.Keeps()) {
    files.KnowTheRunsNames(NamesTheJobsUse(
        std::vector<ScreenJob>(jobs.begin(), jobs.begin() + readAhead.jobs), backup, files));
  }
  for (std::size_t i = 0; std::cmp_less(i, jobCount.count); ++i) {
    progress.current = static_cast<int>(i) + 1;
    progress.job = {};
    NoteAJobBegins();
    Progressed(progress, console);
    if (!backup.Keeps()) {
      ReadJob(jobFile, jobs[i]);
    } else if (std::cmp_equal(i, readAhead.jobs) && readAhead.failure) {
      throw *readAhead.failure;
    }
    progress.job = {jobs[i].SourceName, jobs[i].DestName, {}, false};
    files.BeginJob(progress.current);
    JobNaming naming = NameTheJob(jobs[i], backup, files);
    if (options.keepGoing && keepGoing.LeavesOut(naming, progress, console)) {
      Progressed(progress, console);
      continue;
    }
    const JobOutcome outcome =
        ConvertScreen(jobs[i], std::move(naming), files, console, options.conversion);
    if (outcome.result.stands) {
      ++progress.converted;
    }
    // What a job left under its name, the jobs after it keep as it is, however
    // the job went on after that.
    if (outcome.result.left) {
      files.NoteWrittenByJob(*outcome.result.left, progress.current);
    }
    if (outcome.stop) {
      progress.job = outcome.names;
      if (!options.keepGoing) {
        return outcome.stop;
      }
      keepGoing.Failed(outcome, progress, console);
      Progressed(progress, console);
    }
  }
  jobFileSource->Close();

  try {
    ShowNoticeBox(console, jobCount.heldBackError);
  } catch (Stop& heldBack) {
    heldBack.reason = jobCount.heldBackReason;
    throw;
  }
  console.SetForeground(LightGrey);
  return std::nullopt;
}

// The log's last line and how the process ends must agree: a signal is
// either taken before the outcome line, which it then replaces, or after
// it, with a line of its own. Only the outcome line and the failure line
// are written with the signals held back; what comes before them goes out
// first, so that a log's reader that stalls cannot keep Ctrl-C from ending
// the run while the boxes are written.
// Out of memory, building the lines may fail too: the screen has said it.
void TellHowItEnded(Console& console, const RunProgress& progress, const std::optional<Stop>& stop,
                    int status) {
  console.Flush();
  try {
    std::optional<std::string> failureLine;
    if (stop) {
      failureLine = FailureLine(progress, *stop);
    }
    const std::string outcomeLine = OutcomeLine(progress, stop.has_value(), status);
    const InterruptsHeld held;
    if (failureLine) {
      console.TellFailure(*failureLine);
    }
    console.EndLog(outcomeLine);
    console.Flush();
    // A signal taken as they are released, or later, came after the last
    // line: it says so on a line of its own, and the run ends by it.
    Progressed(progress, console);
  } catch (...) {
  }
}

} // namespace

int RunJobs(std::span<const std::string> arguments, Console& console, const RunOptions& options) {
  RunProgress progress;
  KeepGoing keepGoing;
  progress.jobFile = arguments.empty() ? std::string(DefaultJobFileName) : arguments.front();
  std::optional<Stop> stop;
  // Every way the run can stop arrives here, so the console is always left
  // flushed and the exit status always says how it ended.
  try {
    stop = ConvertEveryJob(progress, console, options, keepGoing);
  } catch (const Stop& thrown) {
    stop = thrown;
  } catch (const std::bad_alloc&) {
    // Unwound to here, so that the job's unfinished file is gone.
    stop = ReportOf(HeapOverflowError, FailurePlace::RunFault);
  } catch (...) {
    stop = ReportOf(UnforeseenFault, FailurePlace::RunFault);
  }
  if (stop && stop->kind == Stop::Kind::Report) {
    console.StartMessage();
    console.Write(FatalReportText(*stop));
  }
  const int status = keepGoing.FirstStatus().value_or(stop ? stop->errorNumber : 0);
  TellHowItEnded(console, progress, stop, status);
  console.Flush();
  return status;
}

} // namespace qn
