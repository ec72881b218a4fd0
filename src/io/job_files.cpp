#include "io/job_files.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "io/interrupts.h"
#include "io/own_files_only.h"
#include "io/still_the_same_file.h"
#include "io/stop.h"
#include "io/text_reader.h"

namespace qn {

std::string TemporaryBackupLeaf(const std::string& backupLeaf) {
  // Of a fixed length, so that the plan knows it. The process's number
  // keeps two runs at once apart; the leftover of a run killed outright is
  // the plan's to find, whatever number it has.
  std::array<char, TemporaryBackupNameExtra + 1> extra{};
  std::snprintf(extra.data(), extra.size(), ".qn_conv-%010u", static_cast<unsigned>(::getpid()));
  return backupLeaf + extra.data();
}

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

bool RenameWithoutReplacing(int folder, const char* from, const char* to) {
  if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL || ::linkat(folder, from, folder, to, 0) != 0) {
    return false;
  }
  [[maybe_unused]] const int gone = ::unlinkat(folder, from, 0);
  return true;
}

namespace {

// The source leaves its name in one rename, whatever the file system: a
// link and a removal would remove whatever the name came to hold between
// the two. Where it cannot rename without replacing, the name of the run's
// own is looked at first: nobody else puts anything there.
bool MoveOutOfItsName(int folder, const char* leaf, const char* aside) {
  if (::renameat2(folder, leaf, folder, aside, RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL) {
    return false;
  }
  struct stat taken {};
  if (::fstatat(folder, aside, &taken, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return errno == ENOENT && ::renameat(folder, leaf, folder, aside) == 0;
}

} // namespace

bool SetTheSourceAside(const ResolvedName& source, const FileSnapshot& read,
                       const std::string& aside, FailurePlace place) {
  const int folder = source.folder.Get();
  const char* leaf = source.leaf.c_str();
  if (!MoveOutOfItsName(folder, leaf, aside.c_str())) {
    if (errno == ENAMETOOLONG) {
      return false;
    }
    if (errno == ENOENT) {
      // Deleted or moved away since the last look.
      FatalReport(AccessDenied, FailurePlace::ScreenChanged);
    }
    FatalHostError(errno, FileOperation::Other, place);
  }
  struct stat moved {};
  const bool looked = ::fstatat(folder, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0;
  const int lookError = errno;
  if (looked && HoldsTheBytesRead(moved, read)) {
    return true;
  }
  // Somebody's save, or what cannot be told apart from one.
  if (!RenameWithoutReplacing(folder, aside.c_str(), leaf)) {
    Stop stop = ReportOf(AccessDenied, FailurePlace::ScreenChanged);
    stop.left = "what took the screen's name meanwhile stands as " + aside +
                ", and could not be put back: rename that to " + source.leaf;
    throw stop;
  }
  if (!looked) {
    FatalHostError(lookError, FileOperation::Read, FailurePlace::NameLookup);
  }
  FatalReport(AccessDenied, FailurePlace::ScreenChanged);
}

void DeleteSource(const ResolvedName& source, const FileSnapshot& read, JobResult& result) {
  RequireTheFileRead(source, read);
  {
    // A signal acted on as the deletion returns must already find the
    // screen moved; held from before the source leaves its name, it finds
    // the source either under its name or gone.
    const InterruptsHeld held;
    const std::string aside = TemporaryBackupLeaf(source.leaf);
    const bool setAside = SetTheSourceAside(source, read, aside, FailurePlace::SourceDelete);
    const char* const deleted = setAside ? aside.c_str() : source.leaf.c_str();
    if (::unlinkat(source.folder.Get(), deleted, 0) != 0) {
      const int error = errno;
      Stop stop = ReportOf(ErrorNumberOfHostError(error, FileOperation::Other),
                           FailurePlace::SourceDelete, error);
      if (setAside) {
        // The source's name is free, and the screen is at its destination.
        result.Stands();
        stop.left = "the screen left its name, and stands as " + aside + " beside it, to remove";
      }
      throw stop;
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
