#include "io/own_files_only.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qn {

FileIdentity IdentityOf(const struct stat& info) noexcept {
  return {info.st_dev, info.st_ino};
}

bool IsSameFile(const FileIdentity& one, const FileIdentity& other) noexcept {
  return one.device == other.device && one.inode == other.inode;
}

bool IsSameFile(const struct stat& one, const struct stat& other) noexcept {
  return IsSameFile(IdentityOf(one), IdentityOf(other));
}

bool MayFollowLink(const struct stat& link, const struct stat& folderHoldingIt) {
  return link.st_uid == ::geteuid() || link.st_uid == folderHoldingIt.st_uid || link.st_uid == 0;
}

bool MayConvertInPlace(const struct stat& source) {
  return S_ISREG(source.st_mode);
}

bool MayRemoveName(const FolderFacts& folder, const struct stat& standing, const Runner& runner) {
  if (!folder.mayChange || folder.appendOnly) {
    return false;
  }
  const bool sticky = (folder.status.st_mode & S_ISVTX) != 0;
  return !sticky || runner.privileged || standing.st_uid == runner.user ||
         folder.status.st_uid == runner.user;
}

bool MayLoseItsName(const FileFacts& file) {
  return !file.immutable && !file.appendOnly;
}

bool MayWriteInto(const FolderFacts& folder, const struct stat& file, const Runner& runner) {
  const bool shared = (folder.status.st_mode & (S_ISVTX | S_IWGRP | S_IWOTH)) != 0;
  return !shared || file.st_uid == runner.user || file.st_uid == folder.status.st_uid;
}

FileSnapshot SnapshotOf(const struct stat& info) {
  return FileSnapshot{IdentityOf(info), info.st_size, info.st_mtim, info.st_ctim};
}

namespace {

bool SameTime(const struct timespec& one, const struct timespec& other) {
  return one.tv_sec == other.tv_sec && one.tv_nsec == other.tv_nsec;
}

NameNow LookFailed(int hostError) {
  return {hostError == ENOENT ? NameNow::Is::Gone : NameNow::Is::Unknown, hostError};
}

} // namespace

NameNow StillTheFileRead(int folderFd, const std::string& leaf, const FileSnapshot& read) {
  struct stat now {};
  if (::fstatat(folderFd, leaf.c_str(), &now, 0) != 0) {
    return LookFailed(errno);
  }
  const bool same = IsSameFile(IdentityOf(now), read.identity) && now.st_size == read.size &&
                    SameTime(now.st_mtim, read.modified) && SameTime(now.st_ctim, read.changed);
  return {same ? NameNow::Is::TheSame : NameNow::Is::Another, 0};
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

OneRunPerFile::Outcome OneRunPerFile::Take(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    return Outcome::Held;
  }
  if (errno == EWOULDBLOCK) {
    return Outcome::HeldByAnotherRun;
  }
  // Some file systems offer no locks (ENOLCK, EOPNOTSUPP): the job goes on
  // without one.
  return Outcome::NoLocksHere;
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
