#include "io/host_error.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "io/error_numbers.h"

namespace qn {

namespace {

bool DirectoryOfNameExists(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  if (slash == std::string_view::npos) {
    return true;
  }
  const std::string directory = slash == 0 ? "/" : std::string(name.substr(0, slash));
  struct stat info {};
  return ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

int ErrorNumberOfHostError(int hostError, FileOperation operation, std::string_view name) {
  switch (hostError) {
  case ENOENT:
    return DirectoryOfNameExists(name) ? FileNotFound : PathNotFound;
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

} // namespace qn
