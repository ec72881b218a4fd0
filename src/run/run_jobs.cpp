#include "run/run_jobs.h"

#include <array>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "convert/convert_screen.h"
#include "convert/job_failure.h"
#include "io/error_numbers.h"
#include "io/fatal_report.h"
#include "io/file_facts.h"
#include "io/file_streams.h"
#include "io/handled_abort.h"
#include "io/interrupt_cleanup.h"
#include "run/boxes.h"
#include "run/failure_line.h"
#include "run/job_file.h"
#include "run/outcome_line.h"
#include "run/run_progress.h"

namespace qn {

namespace {

[[noreturn]] void AbortForMissingJobFile(Console& console, const NameFailure& failure) {
  console.SetForeground(Red);
  console.SetBackground(Black);
  console.WriteLineEnd();
  console.Write("\a");
  console.Write(JobFileMissingMessage);
  console.WriteLineEnd();
  console.SetForeground(LightGrey);
  console.WriteLineEnd();
  throw HandledAbort{failure.errorNumber, failure.hostError};
}

// A signal that stops the run from now on ends the log with how far it came.
void Progressed(const RunProgress& progress, Console& console) {
  console.EndLogOnInterrupt(InterruptedLine(progress));
  console.TellFailureOnInterrupt(InterruptedFailureLine(progress));
}

void ConvertEveryJob(RunProgress& progress, Console& console) {
  Progressed(progress, console);
  ShowTitleBox(console);

  NameFailure openFailure;
  auto jobFileSource =
      FileChunkSource::Open(progress.jobFile, FailurePlace::JobFileRead, openFailure);
  if (!jobFileSource) {
    AbortForMissingJobFile(console, openFailure);
  }
  TextReader jobFile(*jobFileSource, jobFileSource->ChunkSize());
  const LiveFileSystem files(jobFileSource->Identity());

  const JobCount jobCount = ReadJobCount(jobFile);
  if (jobCount.heldBackError == 0) {
    progress.jobCount = jobCount.count;
    Progressed(progress, console);
  }
  RequireRoomForJobs(jobCount);

  std::array<ScreenJob, MaxJobs> jobs{};
  for (std::size_t i = 0; std::cmp_less(i, jobCount.count); ++i) {
    progress.current = static_cast<int>(i) + 1;
    progress.source.clear();
    Progressed(progress, console);
    ReadJob(jobFile, jobs[i]);
    progress.source = jobs[i].SourceName;
    ConvertScreen(jobs[i], files, console, [&] {
      progress.converted = progress.current;
      Progressed(progress, console);
    });
  }
  jobFileSource->Close();

  ShowNoticeBox(console, jobCount.heldBackError);
  console.SetForeground(LightGrey);
}

int Report(Console& console, const FatalFailure& failure) {
  console.StartMessage();
  console.Write(FatalReportText(failure));
  return failure.errorNumber;
}

// The log's last line and how the process ends must agree: a signal is
// either taken before the outcome line, which it then replaces, or after
// it, with a line of its own. Only the outcome line and the failure line
// are written with the signals held back; what comes before them goes out
// first, so that a log's reader that stalls cannot keep Ctrl-C from ending
// the run while the boxes are written.
// Out of memory, building the lines may fail too: the screen has said it.
void TellHowItEnded(Console& console, const RunProgress& progress,
                    const std::optional<RunStop>& stop, int status) {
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

int RunJobs(std::span<const std::string> arguments, Console& console) {
  RunProgress progress;
  progress.jobFile = arguments.empty() ? std::string(DefaultJobFileName) : arguments.front();
  int status = 0;
  std::optional<RunStop> stop;
  // Every way the run can stop arrives here, so the console is always left
  // flushed and the exit status always says how it ended.
  try {
    ConvertEveryJob(progress, console);
  } catch (const HandledAbort& abort) {
    status = abort.errorNumber;
    stop = progress.current == 0
               ? RunStop{RunStop::Kind::JobFileNotOpened,
                         {abort.errorNumber, FailurePlace::JobFileRead, abort.hostError},
                         std::nullopt}
               : RunStop{RunStop::Kind::SourceNotOpened,
                         {abort.errorNumber, FailurePlace::SourceRead, abort.hostError},
                         std::nullopt};
  } catch (const JobFailure& failure) {
    status = Report(console, failure.failure);
    stop = RunStop{RunStop::Kind::Failure, failure.failure, failure.names};
  } catch (const FatalFailure& failure) {
    status = Report(console, failure);
    stop = RunStop{RunStop::Kind::Failure, failure, std::nullopt};
  } catch (const std::bad_alloc&) {
    // Unwound to here, so that the job's unfinished file is gone.
    const FatalFailure failure{HeapOverflowError, FailurePlace::RunFault};
    status = Report(console, failure);
    stop = RunStop{RunStop::Kind::Failure, failure, std::nullopt};
  } catch (...) {
    const FatalFailure failure{UnforeseenFault, FailurePlace::RunFault};
    status = Report(console, failure);
    stop = RunStop{RunStop::Kind::Failure, failure, std::nullopt};
  }
  TellHowItEnded(console, progress, stop, status);
  console.Flush();
  return status;
}

} // namespace qn
