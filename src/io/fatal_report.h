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
  NotARegularFile,
  FolderSync,
  ScreenLocked,
  WritesJobFile,
  AttributesCopy,
  NameLookup,
  PlantedDestination,
  RunFault,
};

struct PlacePair {
  std::uint16_t segment;
  std::uint16_t offset;
};

PlacePair PairOfPlace(FailurePlace place);

// Thrown by FatalReport and caught once, where the run ends.
struct FatalFailure {
  int errorNumber;
  FailurePlace place;
  // The host's errno behind it, for saying why in words; 0 when the run
  // itself refused.
  int hostError = 0;
  // Why the run itself refused, in words; empty when the host's error, or
  // the number alone, says why.
  std::string reason{};
};

// Ends the job and the run with a FatalFailure, which the run catches in
// one place: it writes the report where the cursor stands, and the error
// number becomes the exit status.
[[noreturn]] void FatalReport(int errorNumber, FailurePlace place, int hostError = 0);

// "Runtime error NNN at SSSS:OOOO." followed by a line end.
std::string FatalReportText(const FatalFailure& failure);

} // namespace qn
