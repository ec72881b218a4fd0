#include "io/screen_replacement.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "io/error_numbers.h"
#include "io/fatal_report.h"
#include "io/host_error.h"
#include "io/interrupt_cleanup.h"

namespace qn {

void RequireTheFileRead(const ResolvedName& screen, const FileSnapshot& read) {
  const NameNow now = StillTheFileRead(screen.folder.Get(), screen.leaf, read);
  if (now.is == NameNow::Is::Unknown) {
    FatalHostError(now.hostError, FileOperation::Read, FailurePlace::NameLookup);
  }
  if (now.is != NameNow::Is::TheSame) {
    FatalReport(AccessDenied, FailurePlace::ScreenChanged);
  }
}

void DeleteSource(const ResolvedName& source, const FileSnapshot& read,
                  const std::function<void()>& deleted) {
  RequireTheFileRead(source, read);
  {
    // A signal acted on as the deletion returns must already find the
    // screen moved.
    const InterruptsHeld held;
    if (::unlinkat(source.folder.Get(), source.leaf.c_str(), 0) != 0) {
      FatalHostError(errno, FileOperation::Other, FailurePlace::SourceDelete);
    }
    deleted();
  }
  FlushFolder(source.folder);
}

void FlushFolder(const UniqueFd& folder) {
  // A folder the run may only search was opened for lookups alone and
  // cannot be flushed; some file systems cannot flush a folder at all.
  const int flags = ::fcntl(folder.Get(), F_GETFL);
  if (flags < 0 || (flags & O_PATH) == O_PATH) {
    return;
  }
  if (::fsync(folder.Get()) != 0 && errno != EINVAL) {
    FatalHostError(errno, FileOperation::Write, FailurePlace::FolderSync);
  }
}

} // namespace qn
