#include "io/stop.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace qn {

PlacePair PairOfPlace(FailurePlace place) {
  switch (place) {
  case FailurePlace::JobFileRead:
    return {0x0001, 0x0010};
  case FailurePlace::JobCountNotNumber:
    return {0x0001, 0x0020};
  case FailurePlace::JobCountOutOfRange:
    return {0x0001, 0x0030};
  case FailurePlace::JobCountAboveTable:
    return {0x0001, 0x0040};
  case FailurePlace::SourceRead:
    return {0x0002, 0x0010};
  case FailurePlace::DestinationCreate:
    return {0x0002, 0x0020};
  case FailurePlace::DestinationWrite:
    return {0x0002, 0x0030};
  case FailurePlace::DestinationClose:
    return {0x0002, 0x0040};
  case FailurePlace::DestinationSync:
    return {0x0003, 0x0010};
  case FailurePlace::SourceDelete:
    return {0x0003, 0x0020};
  case FailurePlace::TempNameIsSource:
    return {0x0003, 0x0040};
  case FailurePlace::TempRename:
    return {0x0003, 0x0050};
  case FailurePlace::PermissionsCopy:
    return {0x0003, 0x0060};
  // 0003:0030 was the removal of an old file under the temporary name,
  // which no run does any more; the pair is not given to anything else.
  case FailurePlace::TempNameInUse:
    return {0x0003, 0x0070};
  case FailurePlace::LinkRefused:
    return {0x0003, 0x0080};
  case FailurePlace::ScreenChanged:
  case FailurePlace::TemporaryFileChanged:
    return {0x0003, 0x0090};
  case FailurePlace::NotARegularFile:
    return {0x0003, 0x00A0};
  case FailurePlace::FolderSync:
    return {0x0003, 0x00B0};
  case FailurePlace::ScreenLocked:
    return {0x0003, 0x00C0};
  case FailurePlace::WritesJobFile:
    return {0x0003, 0x00D0};
  case FailurePlace::AttributesCopy:
    return {0x0003, 0x00E0};
  case FailurePlace::NameLookup:
    return {0x0003, 0x00F0};
  case FailurePlace::PlantedDestination:
    return {0x0003, 0x0100};
  case FailurePlace::BackupKeep:
    return {0x0003, 0x0110};
  case FailurePlace::RunFault:
    return {0x0004, 0x0010};
  }
  return {0xFFFF, 0xFFFF};
}

Stop ReportOf(int errorNumber, FailurePlace place, int hostError) {
  return Stop{Stop::Kind::Report, errorNumber, place, hostError};
}

void FatalReport(int errorNumber, FailurePlace place, int hostError) {
  throw ReportOf(errorNumber, place, hostError);
}

std::string FatalReportText(const Stop& stop) {
  const PlacePair pair = PairOfPlace(stop.place);
  std::array<char, 48> text{};
  std::snprintf(text.data(), text.size(), "Runtime error %03d at %04X:%04X.\r\n",
                stop.errorNumber % 1000, pair.segment, pair.offset);
  return text.data();
}

int ErrorNumberOfHostError(int hostError, FileOperation operation) {
  switch (hostError) {
  case ENOENT:
    return FileNotFound;
  case ENOTDIR:
  case ENAMETOOLONG:
  case ELOOP:
    return PathNotFound;
  case EMFILE:
  case ENFILE:
    return TooManyOpenFiles;
  case EACCES:
  case EPERM:
  case EROFS:
  case EISDIR:
  case ETXTBSY:
    return AccessDenied;
  case EXDEV:
    return NotSameDevice;
  case ENOSPC:
  case EDQUOT:
  case EFBIG:
    return DiskWriteError;
  default:
    break;
  }
  switch (operation) {
  case FileOperation::Read:
    return DiskReadError;
  case FileOperation::Write:
    return DiskWriteError;
  case FileOperation::Other:
    break;
  }
  return AccessDenied;
}

Stop StopOfOpening(std::string_view name, int hostError) {
  const std::size_t slash = name.find_last_of('/');
  struct stat folder {};
  if (hostError == ENOENT && slash != std::string_view::npos && slash > 0 &&
      ::stat(std::string(name.substr(0, slash)).c_str(), &folder) != 0) {
    return LookupStop(PathNotFound, hostError);
  }
  return LookupStopOfHost(hostError);
}

void FatalHostError(int hostError, FileOperation operation, FailurePlace place) {
  FatalReport(ErrorNumberOfHostError(hostError, operation), place, hostError);
}

Stop LookupStop(int errorNumber, int hostError) {
  return ReportOf(errorNumber, FailurePlace::NameLookup, hostError);
}

Stop LookupStopOfHost(int hostError) {
  return LookupStop(ErrorNumberOfHostError(hostError, FileOperation::Other), hostError);
}

Stop RefusedLinkStop() {
  return ReportOf(AccessDenied, FailurePlace::LinkRefused);
}

} // namespace qn
