#include "run/job_check.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "convert/job_plan.h"
#include "io/file_streams.h"
#include "io/stop.h"
#include "io/text_reader.h"
#include "run/check_findings.h"
#include "run/check_result.h"
#include "run/check_words.h"
#include "run/count_check.h"
#include "run/earlier_jobs_view.h"
#include "run/failure_line.h"
#include "run/foreseen_failures.h"
#include "run/job_fields_check.h"
#include "run/job_order_findings.h"
#include "run/screen_check.h"

namespace qn {

namespace {

// What the check foresees of the whole run, job by job.
struct RunForesight {
  CheckFindings findings;
  std::optional<Stop> stop;
  // The job it stops at (0: before the first) and that job's names.
  int stopJob = 0;
  JobNames stopNames;
  // Why the run converts nothing although it goes through; empty if it
  // converts something.
  std::string convertsNothing;
  // With --keep-going: the count, and the jobs the run would go past.
  int jobCount = 0;
  ForeseenFailures failures;
};

// A file that stood there before the run and that the job writes from its
// start: a copy whose source and destination lines were swapped destroys a
// screen. One that an earlier job wrote is the order's to warn of.
void WarnOfWhatIsWrittenOver(const JobPlan& plan, int number, CheckFindings& findings) {
  const NameFacts& destination = plan.destination;
  if (destination.writtenBy > 0 || !destination.file ||
      !S_ISREG(destination.file->status.st_mode) || destination.file->status.st_size == 0) {
    return;
  }
  for (const PlannedChange& change : plan.changes) {
    if (change.kind == PlannedChange::Kind::Overwrite) {
      findings.Warn(JobInWords(number) + " writes over " + Quoted(change.name) +
                    ", an existing file of " +
                    BytesInWords(static_cast<std::uint64_t>(destination.file->status.st_size)) +
                    ": what it holds now is lost");
    }
  }
}

// The job's fields with what the plan says of them, and, if the run gets
// this far and the job goes through, what it does and leaves for the jobs
// after it.
void CheckJob(const JobFieldsCheck& fields, int number, EarlierJobsView& view,
              const AfterEachJob& afterEachJob, const RunOptions& options, RunForesight& run) {
  const ScreenJob& job = fields.job;
  CheckFindings& findings = run.findings;
  findings.Say("Job " + std::to_string(number));
  findings.Add(fields.findings);
  const std::string sourceField =
      "  source:      " + NameShown(job.SourceName) + " (" + LineWords(fields.lines.source) + ")";
  const std::string destField =
      "  destination: " + NameShown(job.DestName) + " (" + LineWords(fields.lines.dest) + ")";
  const std::string lettersField =
      "  letters:     " + Quoted(job.OptionLetters) + " (" + LineWords(fields.lines.letters) + ")";
  if (run.stop) {
    findings.Say(sourceField);
    findings.Say(destField);
    findings.Say(lettersField);
    findings.Say("  not reached: the run stops at " + JobInWords(run.stopJob));
    return;
  }
  view.BeginJob(number);
  JobNaming naming = NameTheJob(job, options.conversion.backup, view);
  // With --keep-going, a job that would use what a failed one was to write
  // is not begun.
  const std::optional<Dependency> dependency =
      options.keepGoing ? run.failures.failed.DependencyOf(naming) : std::nullopt;
  if (dependency) {
    findings.Say(sourceField);
    findings.Say(destField);
    findings.Say(lettersField);
    findings.Say("  not begun:   " + DependencyInWords(number, *dependency));
    run.failures.Add(number, NamesItChanges(naming), std::nullopt, {});
    return;
  }
  std::vector<ChangedName> changes = NamesItChanges(naming);
  const JobNames names = NamesShown(job, naming);
  const JobPlan plan = PlanJob(std::move(naming), view);
  const bool notOpened = plan.stop && plan.stop->kind == Stop::Kind::SourceNotOpened;
  findings.Say(sourceField + ", " + SourceInWords(job, plan));
  findings.Say(destField + (notOpened ? "" : ", " + DestinationInWords(job, plan)));
  findings.Say(lettersField + ", " + LettersInWords(job.OptionLetters, plan.inPlace));
  if (plan.stop) {
    if (options.keepGoing) {
      findings.Say("  the job fails here: " + StopInWords(*plan.stop, "", names) +
                   "; the run goes on");
      run.failures.Add(number, std::move(changes), plan.stop, names);
      return;
    }
    findings.Say("  the run stops here: " + StopInWords(*plan.stop, "", names));
    run.stop = plan.stop;
    run.stopJob = number;
    run.stopNames = names;
    return;
  }
  ScreenCheck screen = CheckScreen(job, plan, number, view, options);
  findings.Add(std::move(screen.findings));
  findings.Say("  changes:     " + ChangesInWords(plan));
  // A destination replaced is the twin of the file it replaces.
  const struct stat& twinOf =
      plan.replacesDestination ? plan.destination.file->status : plan.source.file->status;
  if (const std::string rights = RightsInWords(plan.rights, twinOf); !rights.empty()) {
    findings.Say("  rights:      " + rights);
  }
  WarnOfWhatIsWrittenOver(plan, number, findings);
  if (plan.inPlace && plan.screenNames > 1) {
    findings.Warn(JobInWords(number) + "'s screen " + Quoted(job.DestName) + " has " +
                  std::to_string(plan.screenNames) +
                  " names (hard links): the converted screen takes this one, the others keep the "
                  "original");
  }
  if (plan.replacesDestination && plan.screenNames > 1) {
    findings.Warn(JobInWords(number) + "'s destination " + Quoted(job.DestName) + " has " +
                  std::to_string(plan.screenNames) +
                  " names (hard links): under --backup the converted screen takes this one, the "
                  "others keep the old file");
  }
  if (!plan.sourceUnforeseen.empty()) {
    findings.Say("  not foreseen: the source is " + plan.sourceUnforeseen);
  }
  if (!plan.destinationUnforeseen.empty()) {
    findings.Say("  not foreseen: the destination is " + plan.destinationUnforeseen);
  }
  view.Record(plan, number, screen.written);
  if (afterEachJob) {
    afterEachJob(number, view);
  }
}

// Reads the job file as the run reads it, chunk by chunk, and checks each
// job as the run would meet it.
void CheckJobs(TextReader& reader, std::optional<FileIdentity> jobFile,
               const AfterEachJob& afterEachJob, const RunOptions& options,
               std::vector<ScreenJob>& jobs, RunForesight& run) {
  JobFileReading reading;
  CountCheck count = CheckCount(reader, reading);
  run.findings.Add(std::move(count.findings));
  run.stop = std::move(count.stop);
  run.convertsNothing = std::move(count.convertsNothing);
  run.jobCount = count.jobs;
  // Every job is read before the first is checked, as a run under --backup
  // reads them, whose backups may take none of their names; a job file that
  // fails to be read stops the run at the job it was reading.
  std::vector<JobFieldsCheck> read;
  std::optional<Stop> readFailure;
  for (int i = 0; i < count.jobs; ++i) {
    try {
      read.push_back(ReadJobFields(reader, i + 1, count.jobs, reading));
    } catch (const Stop& failure) {
      readFailure = failure;
      break;
    }
  }
  EarlierJobsView view(jobFile);
  std::vector<ScreenJob> readJobs;
  readJobs.reserve(read.size());
  for (const JobFieldsCheck& fields : read) {
    readJobs.push_back(fields.job);
  }
  view.KnowTheRunsNames(NamesTheJobsUse(readJobs, options.conversion.backup, view));
  for (std::size_t i = 0; i < read.size(); ++i) {
    jobs.push_back(read[i].job);
    CheckJob(read[i], static_cast<int>(i) + 1, view, afterEachJob, options, run);
  }
  if (readFailure) {
    // Counted: the run stops at the job it was reading.
    jobs.emplace_back();
    throw *readFailure;
  }
  if ((!run.stop || run.stopJob > 0) && !reader.AtEnd()) {
    const std::string next = reader.ReadLine(80);
    run.findings.Warn("lines after the last job are not read, starting with " + Quoted(next) +
                      " (" + LineWords(reading.line) + ")");
  }
}

} // namespace

JobFileCheck CheckJobFile(const std::string& jobFileName, const AfterEachJob& afterEachJob,
                          const RunOptions& options) {
  JobFileCheck check;
  std::string& report = check.report;
  Stop notOpened;
  auto file = FileChunkSource::Open(jobFileName, FailurePlace::JobFileRead, notOpened);
  if (!file) {
    RunProgress progress;
    progress.jobFile = jobFileName;
    notOpened.kind = Stop::Kind::JobFileNotOpened;
    check.failureLine = FailureLine(progress, notOpened);
    report += CannotOpenJobFile(jobFileName,
                                notOpened.hostError == EISDIR
                                    ? " is a folder"
                                    : " cannot be opened (" +
                                          std::string(std::strerror(notOpened.hostError)) + ")",
                                notOpened.errorNumber);
    check.status = 2;
    return check;
  }
  report += "Job file: " + Quoted(jobFileName) + "\n";
  if (file->IsDevice()) {
    report += "Result: the job file is a device, which the run reads for as long as it gives "
              "bytes: what it gives cannot be foreseen.\n";
    check.status = 1;
    return check;
  }
  TextReader reader(*file, file->ChunkSize());
  RunForesight run;
  std::vector<ScreenJob> jobs;
  try {
    CheckJobs(reader, file->Identity(), afterEachJob, options, jobs, run);
  } catch (const Stop& failure) {
    run.stop = failure;
    run.stopJob = static_cast<int>(jobs.size());
  }
  run.findings.Add(JobOrderFindings(jobs));
  report += run.findings.lines;
  for (const std::string& warning : run.findings.warnings) {
    report += "Warning: " + warning + ".\n";
  }
  for (const std::string& note : run.findings.notes) {
    report += "Note: " + note + ".\n";
  }
  const CheckResult result =
      run.failures.first
          ? ResultOfKeepingGoing(run.failures, run.jobCount, run.stop, run.stopJob, jobFileName,
                                 run.stopNames)
          : ResultOf(run.stop, run.stopJob, jobFileName, run.stopNames, run.convertsNothing);
  report += result.line;
  check.status = result.status;
  check.warnings = std::move(run.findings.warnings);
  return check;
}

} // namespace qn
