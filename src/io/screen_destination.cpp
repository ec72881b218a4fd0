/*
 * Opens a destination that already exists and hands it back as a sink, with a lock when it is a
 * regular file. The order protects the old content: open without truncating, compare with the
 * planned file, lock, check the name again, and only then empty it. An empty result means the name
 * now holds something else or nothing; other failures end the run.
 */
#include "io/screen_destination.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "io/error_numbers.h"
#include "io/host_error.h"
#include "io/own_files_only.h"
#include "io/still_the_same_file.h"
#include "io/text_reader.h"

namespace qn {

namespace {

[[noreturn]] void ReportOpenFailure(int hostError) {
  FatalHostError(hostError, FileOperation::Other, FailurePlace::DestinationCreate);
}

} // namespace

std::optional<ExistingDestination> OpenExistingDestination(const NameFacts& destination,
                                                           std::size_t chunkSize) {
  UniqueFd file =
      OpenFound(destination.AfterLinks(), destination.kernelFollows, O_WRONLY | O_NONBLOCK);
  if (!file.Valid()) {
    if (errno == ENOENT || errno == ELOOP) {
      return std::nullopt;
    }
    ReportOpenFailure(errno);
  }
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) {
    ReportOpenFailure(errno);
  }
  // The plan must have found a file here: its status is read without a check.
  if (!IsSameFile(info, destination.file->status)) {
    return std::nullopt;
  }
  ExistingDestination opening;
  opening.regular = S_ISREG(info.st_mode);
  if (opening.regular) {
    opening.lock = OneRunPerFile::HoldForTheJob(file.Get(), FailurePlace::DestinationCreate);
    // Another run may have replaced the file between the open and the lock, which would leave this
    // handle on a file the name no longer reaches.
    const NameNow now =
        StillTheFileOpened(destination.AfterLinks(), destination.kernelFollows, info);
    if (now.is == NameNow::Is::Unknown) {
      ReportOpenFailure(now.hostError);
    }
    if (now.is != NameNow::Is::TheSame) {
      return std::nullopt;
    }
    if (::ftruncate(file.Get(), 0) != 0) {
      ReportOpenFailure(errno);
    }
  } else {
    WaitOnReadsAndWrites(file.Get());
  }
  opening.file = std::make_unique<FileChunkSink>(std::move(file),
                                                 opening.regular ? chunkSize : StreamChunkSize);
  return opening;
}

} // namespace qn
