#include "run/run_jobs.h"

#include <array>
#include <new>
#include <utility>

#include "convert/convert_screen.h"
#include "io/error_numbers.h"
#include "io/fatal_report.h"
#include "io/file_facts.h"
#include "io/file_streams.h"
#include "io/handled_abort.h"
#include "run/boxes.h"
#include "run/job_file.h"

namespace qn {

namespace {

[[noreturn]] void AbortForMissingJobFile(Console& console, const NameFailure& failure) {
  console.SetForeground(Red);
  console.SetBackground(Black);
  console.WriteLineEnd();
  console.Write("\aConfiguration file does not exist.  Aborting!");
  console.WriteLineEnd();
  console.SetForeground(LightGrey);
  console.WriteLineEnd();
  throw HandledAbort{failure.errorNumber, failure.hostError};
}

void ConvertEveryJob(std::span<const std::string> arguments, Console& console) {
  ShowTitleBox(console);

  const std::string jobFileName =
      arguments.empty() ? std::string(DefaultJobFileName) : arguments.front();
  NameFailure openFailure;
  auto jobFileSource = FileChunkSource::Open(jobFileName, FailurePlace::JobFileRead, openFailure);
  if (!jobFileSource) {
    AbortForMissingJobFile(console, openFailure);
  }
  TextReader jobFile(*jobFileSource, jobFileSource->ChunkSize());
  const LiveFileSystem files(jobFileSource->Identity());

  const JobCount jobCount = ReadJobCount(jobFile);
  // Checked before any job so that a count the table cannot hold converts
  // nothing rather than part of the list.
  if (jobCount.count > MaxJobs) {
    FatalReport(RangeCheckError, FailurePlace::JobCountAboveTable);
  }

  std::array<ScreenJob, MaxJobs> jobs{};
  for (std::size_t i = 0; std::cmp_less(i, jobCount.count); ++i) {
    ReadJob(jobFile, jobs[i]);
    ConvertScreen(jobs[i], files, console);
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

} // namespace

int RunJobs(std::span<const std::string> arguments, Console& console) {
  int status = 0;
  // Every way the run can stop arrives here, so the console is always left
  // flushed and the exit status always says how it ended.
  try {
    ConvertEveryJob(arguments, console);
  } catch (const HandledAbort& abort) {
    status = abort.errorNumber;
  } catch (const FatalFailure& failure) {
    status = Report(console, failure);
  } catch (const std::bad_alloc&) {
    // Unwound to here, so that the job's unfinished file is gone.
    status = Report(console, {HeapOverflowError, FailurePlace::RunFault});
  } catch (...) {
    status = Report(console, {UnforeseenFault, FailurePlace::RunFault});
  }
  console.Flush();
  return status;
}

} // namespace qn
