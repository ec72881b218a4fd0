#include "io/screen_destination.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "io/error_numbers.h"
#include "io/host_error.h"
#include "io/interrupt_cleanup.h"
#include "io/own_files_only.h"
#include "io/text_reader.h"

namespace qn {

namespace {

[[noreturn]] void ReportCreateFailure(int hostError) {
  FatalReport(ErrorNumberOfHostError(hostError, FileOperation::Other),
              FailurePlace::DestinationCreate);
}

} // namespace

DestinationOpening OpenScreenDestination(const std::string& name, const ScreenSource& source) {
  NameLookup lookup = ResolveName(name);
  if (!lookup.name) {
    ReportNameFailure(lookup.failure, FailurePlace::DestinationCreate);
  }
  OpenedLeaf opened = OpenFollowingLinks(*lookup.name, O_WRONLY | O_CREAT | O_NONBLOCK,
                                         source.opened.st_mode & 0777);
  if (!opened.file.Valid()) {
    ReportNameFailure(opened.failure, FailurePlace::DestinationCreate);
  }
  struct stat info {};
  if (::fstat(opened.file.Get(), &info) != 0) {
    ReportCreateFailure(errno);
  }

  DestinationOpening destination;
  destination.name = std::move(*lookup.name);
  if (info.st_dev == source.opened.st_dev && info.st_ino == source.opened.st_ino) {
    return destination;
  }
  destination.regular = S_ISREG(info.st_mode);
  if (destination.regular && ::ftruncate(opened.file.Get(), 0) != 0) {
    ReportCreateFailure(errno);
  }
  WaitOnReadsAndWrites(opened.file.Get());
  destination.file = std::make_unique<FileChunkSink>(
      std::move(opened.file), destination.regular ? LargeChunkSize : StreamChunkSize);
  destination.where = std::move(opened.where);
  return destination;
}

std::unique_ptr<TemporaryScreen> TemporaryScreen::Create(ResolvedName name,
                                                         const struct stat& screen) {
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
      ReportCreateFailure(errno);
    }
    temporary.reset(new TemporaryScreen(std::move(name), std::move(fd), created));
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

TemporaryScreen::TemporaryScreen(ResolvedName name, UniqueFd fd, const struct stat& created)
    : name_(std::move(name)), file_(std::move(fd), LargeChunkSize), device_(created.st_dev),
      inode_(created.st_ino) {
  MarkUnfinished(name_.folder.Get(), name_.leaf, device_, inode_);
}

TemporaryScreen::~TemporaryScreen() {
  if (unfinished_) {
    file_.Close();
    RemoveIfStillOurs(name_.folder.Get(), name_.leaf.c_str(), device_, inode_);
    ClearUnfinished();
  }
}

void TemporaryScreen::Complete(mode_t permissionBits) {
  file_.SetPermissions(permissionBits);
  file_.Sync();
  file_.Close();
  ClearUnfinished();
  unfinished_ = false;
}

} // namespace qn
