/*
 * Wraps single file system calls on names, turning a failed deletion or rename into a fatal report
 * whose number is derived from errno and the name concerned. Only IdentityOfName leaves failure to
 * its caller.
 */
#include "io/file_ops.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "io/fatal_report.h"
#include "io/host_error.h"

namespace qn {

std::optional<FileIdentity> IdentityOfName(const std::string& name) {
  struct stat info {};
  // Any failure gives nothing, a folder that may not be searched as much as a missing file.
  if (::stat(name.c_str(), &info) != 0) {
    return std::nullopt;
  }
  return FileIdentity{info.st_dev, info.st_ino};
}

void DeleteFile(const std::string& name) {
  if (::unlink(name.c_str()) != 0) {
    FatalReport(ErrorNumberOfHostError(errno, FileOperation::Other, name),
                FailurePlace::SourceDelete);
  }
}

void RemoveNameIfPresent(const std::string& name) {
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
    FatalReport(ErrorNumberOfHostError(errno, FileOperation::Other, name),
                FailurePlace::TempNameClear);
  }
}

void RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    // The error number is worked out for the new name, not the old one.
    FatalReport(ErrorNumberOfHostError(errno, FileOperation::Other, to), FailurePlace::TempRename);
  }
}

} // namespace qn
