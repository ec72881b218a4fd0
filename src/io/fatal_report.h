#pragma once

#include <cstdint>
#include <string>

namespace qn {

// Each operation that can fail has a place of its own, shown in the report
// so that a sysop can tell which step of which file went wrong.
enum class FailurePlace {
  JobFileRead,
  JobCountNotNumber,
  JobCountOutOfRange,
  JobCountAboveTable,
  SourceRead,
  DestinationCreate,
  DestinationWrite,
  DestinationClose,
  DestinationSync,
  SourceDelete,
  TempNameIsSource,
  TempRename,
  PermissionsCopy,
  TempNameInUse,
  LinkRefused,
  ScreenChanged,
  // The temporary file, looked at just before its rename, is no longer
  // under its name: shown as the changed screen is, at 0003:0090.
  TemporaryFileChanged,
  NotARegularFile,
  FolderSync,
  ScreenLocked,
  WritesJobFile,
  AttributesCopy,
  NameLookup,
  PlantedDestination,
  BackupKeep,
  RunFault,
};

struct PlacePair {
  std::uint16_t segment;
  std::uint16_t offset;
};

PlacePair PairOfPlace(FailurePlace place);

// How a job or the run stops before its end, whoever finds it: a job's
// plan, before anything is written; a file operation while the job runs;
// the run itself. The plan returns it, a file operation throws it through
// FatalReport, ConvertScreen hands it back, and the run's end and the check
// both read it.
struct Stop {
  enum class Kind {
    // The job file cannot be opened: "Configuration file does not exist."
    JobFileNotOpened,
    // A job's source cannot be opened: "Input file ... not present."
    SourceNotOpened,
    // "Runtime error NNN at SSSS:OOOO."
    Report,
  } kind = Kind::Report;
  int errorNumber = 0;
  FailurePlace place = FailurePlace::RunFault;
  // The host's errno behind it; 0 when the run itself refuses.
  int hostError = 0;
  // Why, in the run's own words, where the host's error alone does not
  // say it: a refusal of the plan.
  std::string reason{};
  // What a step that failed once the job's result stood left behind, and
  // what to do with it, in the run's own words; empty when nothing.
  std::string left{};

  bool IsRefusedLink() const { return place == FailurePlace::LinkRefused; }
};

// A runtime error with the host's errno behind it.
Stop ReportOf(int errorNumber, FailurePlace place, int hostError = 0);

// Ends the job and the run with a Stop, which the run catches in one place:
// it writes the report where the cursor stands, and the error number
// becomes the exit status.
[[noreturn]] void FatalReport(int errorNumber, FailurePlace place, int hostError = 0);

// "Runtime error NNN at SSSS:OOOO." followed by a line end.
std::string FatalReportText(const Stop& stop);

} // namespace qn
