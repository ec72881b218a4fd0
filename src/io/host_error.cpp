/*
 * Turns a host errno into the run's own error number, then hands it back or ends the run with it.
 * The errno decides first; one with no case of its own, such as EIO, falls to the operation,
 * giving DiskReadError for a read and AccessDenied for Other.
 */
#include "io/host_error.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "io/error_numbers.h"

namespace qn {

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
  // ENOENT alone does not tell which part is missing, so "jobs/a" has "jobs" looked up too. A bare
  // "a" or "/a" skips this. The Stop keeps the errno passed in, whatever stat sets.
  if (hostError == ENOENT && slash != std::string_view::npos && slash > 0 &&
      ::stat(std::string(name.substr(0, slash)).c_str(), &folder) != 0) {
    return LookupStop(PathNotFound, hostError);
  }
  return LookupStopOfHost(hostError);
}

void FatalHostError(int hostError, FileOperation operation, FailurePlace place) {
  FatalReport(ErrorNumberOfHostError(hostError, operation), place, hostError);
}

} // namespace qn
