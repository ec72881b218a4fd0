#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace qn {

// Which file a name met: two looks met one file when they met one device
// and inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

inline FileIdentity IdentityOf(const struct stat& info) noexcept {
  return {info.st_dev, info.st_ino};
}

inline bool IsSameFile(const FileIdentity& one, const FileIdentity& other) noexcept {
  return one.device == other.device && one.inode == other.inode;
}

inline bool IsSameFile(const struct stat& one, const struct stat& other) noexcept {
  return IsSameFile(IdentityOf(one), IdentityOf(other));
}

} // namespace qn
