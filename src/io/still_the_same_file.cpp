#include "io/still_the_same_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "io/own_files_only.h"
#include "io/stop.h"

namespace qn {

FileSnapshot SnapshotOf(const struct stat& info) {
  return FileSnapshot{IdentityOf(info), info.st_size, info.st_mtim, info.st_ctim};
}

namespace {

bool SameTime(const struct timespec& one, const struct timespec& other) {
  return one.tv_sec == other.tv_sec && one.tv_nsec == other.tv_nsec;
}

NameNow LookFailed(int hostError) noexcept {
  return {hostError == ENOENT ? NameNow::Is::Gone : NameNow::Is::Unknown, hostError};
}

} // namespace

bool StillAsRead(const struct stat& now, const FileSnapshot& read) {
  return IsSameFile(IdentityOf(now), read.identity) && now.st_size == read.size &&
         SameTime(now.st_mtim, read.modified) && SameTime(now.st_ctim, read.changed);
}

bool HoldsTheBytesRead(const struct stat& now, const FileSnapshot& read) {
  return IsSameFile(IdentityOf(now), read.identity) && now.st_size == read.size &&
         SameTime(now.st_mtim, read.modified);
}

NameNow StillTheFileRead(int folderFd, const std::string& leaf, const FileSnapshot& read) {
  struct stat now {};
  if (::fstatat(folderFd, leaf.c_str(), &now, 0) != 0) {
    return LookFailed(errno);
  }
  return {StillAsRead(now, read) ? NameNow::Is::TheSame : NameNow::Is::Another, 0};
}

NameNow StillTheFileOpened(const ResolvedName& where, bool kernelFollows,
                           const struct stat& opened) {
  struct stat now {};
  if (::fstatat(where.folder.Get(), where.leaf.c_str(), &now,
                kernelFollows ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return LookFailed(errno);
  }
  return {IsSameFile(now, opened) ? NameNow::Is::TheSame : NameNow::Is::Another, 0};
}

void OneRunPerFile::TakeForTheJob(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    if (errno == EWOULDBLOCK) {
      FatalReport(AccessDenied, FailurePlace::ScreenLocked);
    }
    // Some file systems offer no locks (a network file system without its
    // lock service): the job goes on without one. Any other failure would
    // leave two runs free to write one file.
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) {
      return;
    }
    FatalHostError(errno, FileOperation::Other, FailurePlace::ScreenLocked);
  }
}

UniqueFd OneRunPerFile::HoldForTheJob(int fd, FailurePlace place) {
  TakeForTheJob(fd);
  // A lock belongs to the open file, which every handle duplicated from it
  // shares: it ends only when the last of them is closed.
  UniqueFd holder(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!holder.Valid()) {
    FatalHostError(errno, FileOperation::Other, place);
  }
  return holder;
}

NameNow StillOurs(int folderFd, const char* leaf, const FileIdentity& ours) noexcept {
  struct stat now {};
  if (::fstatat(folderFd, leaf, &now, AT_SYMLINK_NOFOLLOW) != 0) {
    return LookFailed(errno);
  }
  return {IsSameFile(IdentityOf(now), ours) ? NameNow::Is::TheSame : NameNow::Is::Another, 0};
}

bool RemoveIfStillOurs(int folderFd, const char* leaf, const FileIdentity& ours) noexcept {
  return StillOurs(folderFd, leaf, ours).is == NameNow::Is::TheSame &&
         ::unlinkat(folderFd, leaf, 0) == 0;
}

} // namespace qn
