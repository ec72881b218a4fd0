#include "io/own_files_only.h"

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

bool MayFollowLink(const struct stat& link, const struct stat& folderHoldingIt,
                   const Runner& runner) {
  return link.st_uid == runner.user || link.st_uid == folderHoldingIt.st_uid || link.st_uid == 0;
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
  return !file.immutable && !file.appendOnly && !file.mountRoot;
}

bool MayWriteInto(const FolderFacts& folder, const struct stat& file, const Runner& runner) {
  const bool shared = (folder.status.st_mode & (S_ISVTX | S_IWGRP | S_IWOTH)) != 0;
  return !shared || file.st_uid == runner.user || file.st_uid == folder.status.st_uid;
}

} // namespace qn
