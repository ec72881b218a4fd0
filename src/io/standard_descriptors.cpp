#include "io/standard_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qn {

std::optional<UnfilledDescriptor> FillClosedStandardDescriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // Those below it are open by now, so an open takes this very number.
    // Left open for good, and inherited as a standard descriptor is.
    if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) < 0) {
      return UnfilledDescriptor{fd, errno};
    }
  }
  return std::nullopt;
}

} // namespace qn
