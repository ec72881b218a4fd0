#include "run/failure_line.h"

#include <cstring>

#include "convert/job_plan.h"
#include "io/stop.h"
#include "run/check_words.h"
#include "run/job_file.h"
#include "run/run_jobs.h"

namespace qn {

namespace {

std::string JobInTheseWords(const JobNames& names) {
  return "cannot convert " + Quoted(names.source) +
         (names.inPlace ? " in place" : " to " + Quoted(names.destination));
}

// The folder a file is created in, as the job wrote the file's name: up
// to its last "/", or the current folder.
std::string FolderInWords(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? "the current folder"
                                    : "its folder " + Quoted(name.substr(0, slash + 1));
}

// What the failed step tried, on which of the job's files; empty when the
// step was no file's.
std::string AttemptInWords(FailurePlace place, const std::string& jobFile, const JobNames& names) {
  const std::string source = Quoted(names.source);
  const std::string destination = Quoted(names.destination);
  // In place, everything is written to the temporary file first.
  const std::string& writtenName = names.temporary.empty() ? names.destination : names.temporary;
  const std::string written =
      names.temporary.empty() ? destination : "the temporary file " + Quoted(names.temporary);
  switch (place) {
  case FailurePlace::JobFileRead:
    return "cannot read the job file " + Quoted(jobFile);
  case FailurePlace::JobCountNotNumber:
  case FailurePlace::JobCountOutOfRange:
  case FailurePlace::JobCountAboveTable:
    return "cannot take the job count of " + Quoted(jobFile);
  case FailurePlace::SourceRead:
    return "cannot read the source " + source;
  case FailurePlace::DestinationCreate:
  case FailurePlace::TempNameInUse:
    return "cannot create " + written + " in " + FolderInWords(writtenName);
  case FailurePlace::DestinationWrite:
  case FailurePlace::PlantedDestination:
    return "cannot write " + written;
  case FailurePlace::DestinationClose:
    return "cannot write the last bytes of " + written;
  case FailurePlace::DestinationSync:
    return "cannot flush " + written + " to disk";
  case FailurePlace::FolderSync:
    return "cannot flush the folder of " + written + " to disk";
  case FailurePlace::PermissionsCopy:
    return "cannot give " + written + " the permission bits of " + source;
  case FailurePlace::AttributesCopy:
    return "cannot carry the ACL and attributes of " + source + " over to " + written;
  case FailurePlace::SourceDelete:
    return "cannot delete the source " + source;
  case FailurePlace::TempRename:
    return "cannot rename " + written + " over " + destination;
  case FailurePlace::NameLookup:
    return "cannot look at " + source + " before it is replaced or deleted";
  case FailurePlace::BackupKeep:
    return names.backup.empty()
               ? JobInTheseWords(names)
               : "cannot keep " + Quoted(names.kept) + " as " + Quoted(names.backup);
  case FailurePlace::TempNameIsSource:
  case FailurePlace::LinkRefused:
  case FailurePlace::ScreenChanged:
  case FailurePlace::TemporaryFileChanged:
  case FailurePlace::NotARegularFile:
  case FailurePlace::ScreenLocked:
  case FailurePlace::WritesJobFile:
    return JobInTheseWords(names);
  case FailurePlace::RunFault:
    break;
  }
  return "";
}

// Why, where neither the host's error nor the plan gives words.
std::string ReasonOfItsOwn(const Stop& failure, const JobNames& names) {
  switch (failure.place) {
  case FailurePlace::JobCountNotNumber:
    return "it is not a number";
  case FailurePlace::JobCountOutOfRange:
    return "it does not fit in 16 bits";
  case FailurePlace::JobCountAboveTable:
    return "it is above " + std::to_string(MaxJobs) + ", the most jobs a run holds";
  case FailurePlace::ScreenLocked:
    return "another run holds the screen or the destination; run again once it is done";
  case FailurePlace::ScreenChanged:
    return "the screen changed while the job ran (saved again, replaced or deleted)";
  case FailurePlace::TemporaryFileChanged:
    return "the temporary file " + Quoted(names.temporary) +
           " was removed or replaced while the job ran";
  case FailurePlace::LinkRefused:
    return NameFailureInWords(failure, "its");
  case FailurePlace::RunFault:
    return failure.errorNumber == HeapOverflowError ? "the program ran out of memory"
                                                    : "a fault of the program itself";
  default:
    break;
  }
  switch (failure.errorNumber) {
  case DiskWriteError:
    return "the disk took only part of the write (a full disk)";
  case FileNotFound:
    return "file not found";
  case PathNotFound:
    return "path not found";
  default:
    break;
  }
  return "access denied";
}

} // namespace

namespace {

// The job's own places, where the plan's words say why a job is refused
// before it tried any step; the job file's, whose reason only says more of
// the step.
bool IsJobFilePlace(FailurePlace place) {
  return place == FailurePlace::JobFileRead || place == FailurePlace::JobCountNotNumber ||
         place == FailurePlace::JobCountOutOfRange || place == FailurePlace::JobCountAboveTable;
}

// The plan's words may hold a job's names as they stand: written out, so
// that a control byte in a name cannot break the line or act on a terminal.
std::string WordsOfStop(const Stop& stop, const JobNames& names) {
  const std::string reason = WrittenOut(stop.reason);
  if (stop.hostError == 0) {
    return reason.empty() ? ReasonOfItsOwn(stop, names) : reason;
  }
  const std::string system = std::strerror(stop.hostError);
  return reason.empty() ? system : reason + " (" + system + ")";
}

} // namespace

std::string StopInWords(const Stop& stop, const std::string& jobFile, const JobNames& names) {
  const std::string why = WordsOfStop(stop, names);
  switch (stop.kind) {
  case Stop::Kind::JobFileNotOpened:
    return "cannot open the job file " + Quoted(jobFile) + ": " + why;
  case Stop::Kind::SourceNotOpened:
    return "cannot open the source " + Quoted(names.source) + ": " + why;
  case Stop::Kind::Report:
    break;
  }
  const bool refused = !stop.reason.empty() && !IsJobFilePlace(stop.place);
  const std::string attempt =
      refused ? JobInTheseWords(names) : AttemptInWords(stop.place, jobFile, names);
  const std::string left = stop.left.empty() ? "" : "; " + WrittenOut(stop.left);
  return (attempt.empty() ? "" : attempt + ": ") + why + left;
}

namespace {

// The report as the screen shows it, without its full stop and line end.
std::string ReportInParentheses(const Stop& failure) {
  std::string report = FatalReportText(failure);
  report.erase(report.find_last_not_of(".\r\n") + 1);
  return " (" + report + ")";
}

} // namespace

std::string FailureLine(const RunProgress& progress, const Stop& stop) {
  std::string line = "qn_conv: ";
  if (progress.current > 0) {
    line += JobInWords(progress.current) + ": ";
  }
  line += StopInWords(stop, progress.jobFile, progress.job);
  return stop.kind == Stop::Kind::Report ? line + ReportInParentheses(stop) : line;
}

} // namespace qn
