#include "io/own_files_only.h"

#include <fcntl.h>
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
  return link.st_uid == ::geteuid() || link.st_uid == folderHoldingIt.st_uid;
}

bool MayConvertInPlace(const struct stat& source) {
  return S_ISREG(source.st_mode);
}

bool MayRemoveName(const FolderFacts& folder, const struct stat& standing, const Runner& runner) {
  if (!folder.mayChange) {
    return false;
  }
  const bool sticky = (folder.status.st_mode & S_ISVTX) != 0;
  return !sticky || runner.privileged || standing.st_uid == runner.user ||
         folder.status.st_uid == runner.user;
}

FileSnapshot SnapshotOf(const struct stat& info) {
  return FileSnapshot{IdentityOf(info), info.st_size, info.st_mtim};
}

bool StillTheFileRead(int folderFd, const std::string& leaf, const FileSnapshot& read) {
  struct stat now {};
  if (::fstatat(folderFd, leaf.c_str(), &now, 0) != 0) {
    return false;
  }
  return IsSameFile(IdentityOf(now), read.identity) && now.st_size == read.size &&
         now.st_mtim.tv_sec == read.modified.tv_sec && now.st_mtim.tv_nsec == read.modified.tv_nsec;
}

bool RemoveIfStillOurs(int folderFd, const char* leaf, const FileIdentity& ours) noexcept {
  struct stat now {};
  if (::fstatat(folderFd, leaf, &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      !IsSameFile(IdentityOf(now), ours)) {
    return false;
  }
  return ::unlinkat(folderFd, leaf, 0) == 0;
}

} // namespace qn
