#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How a job or the run stops: the run's own error numbers, the place of
// each operation that can fail, the Stop that carries both, its report,
// and how a host's errno becomes one of those numbers.
namespace qn {

// The run's own error numbers, whatever numbering the host uses. They are
// the exit status of a run that ends through a fatal report.
enum ErrorNumber : int {
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  NotSameDevice = 17,
  DiskReadError = 100,
  DiskWriteError = 101,
  InvalidNumericFormat = 106,
  RangeCheckError = 201,
  // The program itself ran out of memory, or met a fault it has no word
  // for; whatever the job had begun is cleaned up first.
  HeapOverflowError = 203,
  UnforeseenFault = 217,
};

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

enum class FileOperation { Read, Write, Other };

// Maps a host errno to the run's error number. A missing name is "file not
// found"; looking up its folders tells "path not found" apart.
int ErrorNumberOfHostError(int hostError, FileOperation operation);

// Why a name given whole to the host (the job file) could not be opened: a
// missing name is "file not found", unless a folder on its path is what is
// missing.
Stop StopOfOpening(std::string_view name, int hostError);

// Ends the run with the number of a host error, which goes with it.
[[noreturn]] void FatalHostError(int hostError, FileOperation operation, FailurePlace place);

// Why a name could not be looked up: a stop at the look-up, whose place the
// job that looked gives it, but for a link on the path that the run may not
// follow, which has a place of its own.
Stop LookupStop(int errorNumber, int hostError);
// The run's number for a host error, which goes with it.
Stop LookupStopOfHost(int hostError);
Stop RefusedLinkStop();

} // namespace qn
