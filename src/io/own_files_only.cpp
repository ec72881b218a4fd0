#include "io/own_files_only.h"

#include <fcntl.h>
#include <unistd.h>

namespace qn {

bool MayFollowLink(const struct stat& link, const struct stat& folderHoldingIt) {
  return link.st_uid == ::geteuid() || link.st_uid == folderHoldingIt.st_uid;
}

bool MayConvertInPlace(const struct stat& source) {
  return S_ISREG(source.st_mode);
}

FileSnapshot SnapshotOf(const struct stat& info) {
  return FileSnapshot{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

bool StillTheFileRead(int folderFd, const std::string& leaf, const FileSnapshot& read) {
  struct stat now {};
  if (::fstatat(folderFd, leaf.c_str(), &now, 0) != 0) {
    return false;
  }
  const FileSnapshot current = SnapshotOf(now);
  return current.device == read.device && current.inode == read.inode &&
         current.size == read.size && current.modified.tv_sec == read.modified.tv_sec &&
         current.modified.tv_nsec == read.modified.tv_nsec;
}

bool RemoveIfStillOurs(int folderFd, const char* leaf, dev_t device, ino_t inode) noexcept {
  struct stat now {};
  if (::fstatat(folderFd, leaf, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != device ||
      now.st_ino != inode) {
    return false;
  }
  return ::unlinkat(folderFd, leaf, 0) == 0;
}

} // namespace qn
