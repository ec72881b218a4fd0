#include "io/screen_destination.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "io/carried_attributes.h"
#include "io/error_numbers.h"
#include "io/host_error.h"
#include "io/interrupt_cleanup.h"
#include "io/own_files_only.h"
#include "io/text_reader.h"

namespace qn {

namespace {

[[noreturn]] void ReportCreateFailure(int hostError) {
  FatalHostError(hostError, FileOperation::Other, FailurePlace::DestinationCreate);
}

} // namespace

std::optional<DestinationOpening> OpenPlannedDestination(const NameFacts& destination,
                                                         mode_t newFileMode, int takesPlaceOf,
                                                         std::size_t pieceSize) {
  const bool existing = destination.file.has_value();
  // A new file is created only where nothing stands, so that nothing that
  // appeared since the plan is ever written into.
  const int flags = O_WRONLY | O_NONBLOCK | (existing ? 0 : O_CREAT | O_EXCL);
  UniqueFd file = OpenFound(destination.Where(), destination.kernelFollows, flags, newFileMode);
  if (!file.Valid()) {
    const bool changed = existing ? errno == ENOENT || errno == ELOOP : errno == EEXIST;
    if (changed) {
      return std::nullopt;
    }
    ReportCreateFailure(errno);
  }
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) {
    ReportCreateFailure(errno);
  }
  if (existing && !IsSameFile(info, destination.file->status)) {
    return std::nullopt;
  }
  DestinationOpening opening;
  opening.regular = S_ISREG(info.st_mode);
  if (opening.regular) {
    if (OneRunPerFile::Take(file.Get()) == OneRunPerFile::Outcome::HeldByAnotherRun) {
      FatalReport(AccessDenied, FailurePlace::ScreenLocked);
    }
    if (StillTheFileOpened(destination.Where(), destination.kernelFollows, info).is !=
        NameNow::Is::TheSame) {
      return std::nullopt;
    }
    if (existing && ::ftruncate(file.Get(), 0) != 0) {
      ReportCreateFailure(errno);
    }
    if (!existing && takesPlaceOf >= 0) {
      CarryAttributes(takesPlaceOf, file.Get());
    }
  } else {
    WaitOnReadsAndWrites(file.Get());
  }
  opening.file = std::make_unique<FileChunkSink>(std::move(file),
                                                 opening.regular ? pieceSize : StreamChunkSize);
  return opening;
}

std::unique_ptr<TemporaryScreen>
TemporaryScreen::Create(ResolvedName name, const struct stat& screen, std::size_t pieceSize) {
  std::unique_ptr<TemporaryScreen> temporary;
  {
    // Marked before any signal can end the run, so no interruption leaves
    // the file behind.
    const InterruptsHeld held;
    UniqueFd fd(::openat(name.folder.Get(), name.leaf.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!fd.Valid()) {
      if (errno == EEXIST) {
        FatalReport(AccessDenied, FailurePlace::TempNameInUse);
      }
      ReportCreateFailure(errno);
    }
    struct stat created {};
    if (::fstat(fd.Get(), &created) != 0) {
      const int error = errno;
      // The file is this job's own, made a moment ago: it goes again, found
      // by another way of asking for its inode if there is one.
      if (::fstatat(fd.Get(), "", &created, AT_EMPTY_PATH) == 0) {
        RemoveIfStillOurs(name.folder.Get(), name.leaf.c_str(), IdentityOf(created));
      } else {
        ::unlinkat(name.folder.Get(), name.leaf.c_str(), 0);
      }
      ReportCreateFailure(error);
    }
    temporary.reset(new TemporaryScreen(std::move(name), std::move(fd), created, pieceSize));
  }
  // Only a privileged run may give the file away; others keep their own
  // owner, as any copy they make would.
  const int fd = temporary->file_.Fd();
  if (::fchown(fd, screen.st_uid, screen.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), screen.st_gid) != 0) {
    // Neither could be set: the file keeps the run's own owner and group.
  }
  return temporary;
}

TemporaryScreen::TemporaryScreen(ResolvedName name, UniqueFd fd, const struct stat& created,
                                 std::size_t pieceSize)
    : name_(std::move(name)), file_(std::move(fd), pieceSize), identity_(IdentityOf(created)) {
  MarkUnfinished(name_.folder.Get(), name_.leaf, identity_);
}

TemporaryScreen::~TemporaryScreen() {
  if (unfinished_) {
    file_.Abandon();
    RemoveIfStillOurs(name_.folder.Get(), name_.leaf.c_str(), identity_);
    ClearUnfinished();
  }
}

void TemporaryScreen::Complete(mode_t permissionBits, int screenFd) {
  file_.SetPermissions(permissionBits);
  CarryAttributes(screenFd, file_.Fd());
  file_.Sync();
  file_.Close();
}

void TemporaryScreen::Renamed() {
  ClearUnfinished();
  unfinished_ = false;
}

} // namespace qn
