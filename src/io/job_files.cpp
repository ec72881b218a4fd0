#include "io/job_files.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "io/error_numbers.h"
#include "io/fatal_report.h"
#include "io/host_error.h"
#include "io/interrupt_cleanup.h"
#include "io/interrupt_log_line.h"
#include "io/own_files_only.h"
#include "io/still_the_same_file.h"
#include "io/text_reader.h"

namespace qn {

namespace {

SourceOpening ChangedAs(NameNow now) {
  return {std::nullopt, now.is == NameNow::Is::Gone ? NameChanged::Gone : NameChanged::Another};
}

[[noreturn]] void ReportOpenFailure(int hostError) {
  FatalHostError(hostError, FileOperation::Other, FailurePlace::DestinationCreate);
}

// The destination a job found, opened for writing with what it now is;
// nothing when another file or none stands there now, which the job takes
// for a changed name.
struct OpenedDestination {
  UniqueFd file;
  struct stat info {};
};

std::optional<OpenedDestination> OpenTheDestinationFound(const NameFacts& destination) {
  OpenedDestination opened{
      OpenFound(destination.AfterLinks(), destination.kernelFollows, O_WRONLY | O_NONBLOCK)};
  if (!opened.file.Valid()) {
    if (errno == ENOENT || errno == ELOOP) {
      return std::nullopt;
    }
    ReportOpenFailure(errno);
  }
  if (::fstat(opened.file.Get(), &opened.info) != 0) {
    ReportOpenFailure(errno);
  }
  if (!IsSameFile(opened.info, destination.file->status)) {
    return std::nullopt;
  }
  return opened;
}

// Once it is locked: whether its name still leads to the file opened.
bool StillTheDestinationOpened(const NameFacts& destination, const OpenedDestination& opened) {
  const NameNow now =
      StillTheFileOpened(destination.AfterLinks(), destination.kernelFollows, opened.info);
  if (now.is == NameNow::Is::Unknown) {
    ReportOpenFailure(now.hostError);
  }
  return now.is == NameNow::Is::TheSame;
}

} // namespace

LookedAtFile OpenTheFileLookedAt(const NameFacts& name) {
  LookedAtFile looked;
  looked.fd = OpenFound(name.AfterLinks(), name.kernelFollows, O_RDONLY | O_NONBLOCK);
  if (!looked.fd.Valid()) {
    // A link met where the file stood (ELOOP, as the open follows none) is
    // another file there.
    const int error = errno;
    looked.changed = error == ENOENT  ? NameChanged::Gone
                     : error == ELOOP ? NameChanged::Another
                                      : NameChanged::NotOpened;
    looked.hostError = error;
    return looked;
  }
  if (::fstat(looked.fd.Get(), &looked.opened) != 0) {
    looked.hostError = errno;
    looked.fd.Reset();
    looked.changed = NameChanged::NotOpened;
    return looked;
  }
  if (!name.file || !IsSameFile(looked.opened, name.file->status)) {
    looked.fd.Reset();
    looked.changed = NameChanged::Another;
  }
  return looked;
}

SourceOpening OpenPlannedSource(const NameFacts& source) {
  LookedAtFile looked = OpenTheFileLookedAt(source);
  if (!looked.fd.Valid()) {
    return {std::nullopt, looked.changed, looked.hostError};
  }
  UniqueFd file = std::move(looked.fd);
  const struct stat& info = looked.opened;
  if (S_ISREG(info.st_mode)) {
    OneRunPerFile::TakeForTheJob(file.Get());
    // The run that held it may have replaced or deleted it since.
    const NameNow now = StillTheFileOpened(source.AfterLinks(), source.kernelFollows, info);
    if (now.is == NameNow::Is::Unknown) {
      FatalHostError(now.hostError, FileOperation::Read, FailurePlace::SourceRead);
    }
    if (now.is != NameNow::Is::TheSame) {
      return ChangedAs(now);
    }
  } else {
    WaitOnReadsAndWrites(file.Get());
  }
  return {ScreenSource{std::make_unique<FileChunkSource>(std::move(file), FailurePlace::SourceRead),
                       info, ChunkSizeForReading(info)},
          NameChanged::No};
}

std::optional<ExistingDestination> OpenExistingDestination(const NameFacts& destination,
                                                           std::size_t chunkSize) {
  std::optional<OpenedDestination> opened = OpenTheDestinationFound(destination);
  if (!opened) {
    return std::nullopt;
  }
  UniqueFd& file = opened->file;
  ExistingDestination opening;
  opening.regular = S_ISREG(opened->info.st_mode);
  if (opening.regular) {
    opening.lock = OneRunPerFile::HoldForTheJob(file.Get(), FailurePlace::DestinationCreate);
    if (!StillTheDestinationOpened(destination, *opened)) {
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

std::optional<DestinationToReplace> OpenDestinationToReplace(const NameFacts& destination) {
  std::optional<OpenedDestination> opened = OpenTheDestinationFound(destination);
  if (!opened || !S_ISREG(opened->info.st_mode)) {
    return std::nullopt;
  }
  OneRunPerFile::TakeForTheJob(opened->file.Get());
  if (!StillTheDestinationOpened(destination, *opened)) {
    return std::nullopt;
  }
  return DestinationToReplace{std::move(opened->file), SnapshotOf(opened->info)};
}

void RequireTheFileRead(const ResolvedName& screen, const FileSnapshot& read) {
  const NameNow now = StillTheFileRead(screen.folder.Get(), screen.leaf, read);
  if (now.is == NameNow::Is::Unknown) {
    FatalHostError(now.hostError, FileOperation::Read, FailurePlace::NameLookup);
  }
  if (now.is != NameNow::Is::TheSame) {
    FatalReport(AccessDenied, FailurePlace::ScreenChanged);
  }
}

void DeleteSource(const ResolvedName& source, const FileSnapshot& read, JobResult& result) {
  RequireTheFileRead(source, read);
  {
    // A signal acted on as the deletion returns must already find the
    // screen moved.
    const InterruptsHeld held;
    if (::unlinkat(source.folder.Get(), source.leaf.c_str(), 0) != 0) {
      FatalHostError(errno, FileOperation::Other, FailurePlace::SourceDelete);
    }
    result.Stands();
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
