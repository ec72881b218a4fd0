#include "io/given_rights.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "io/acl_bits.h"
#include "io/fatal_report.h"
#include "io/file_streams.h"
#include "io/host_error.h"

namespace qn {

namespace {

constexpr const char* AccessAcl = "system.posix_acl_access";

// Of the security attributes only the labels go with the screen (SELinux,
// Smack): a file capability, like a set-user-ID bit, gives rights to a
// program, which the converted content is not, and a write into the file
// would have cleared it; an IMA or EVM value is a hash of content the file
// no longer holds.
bool IsCarried(std::string_view name) {
  return name.starts_with("user.") || name == "security.selinux" ||
         name.starts_with("security.SMACK64");
}

// Only security attributes are the kernel's or an administrator's to set:
// a run that may not set them leaves them to the file's own defaults.
bool MustCarry(std::string_view name) {
  return !name.starts_with("security.");
}

[[noreturn]] void ReportCarryFailure(int hostError) {
  FatalHostError(hostError, FileOperation::Other, FailurePlace::AttributesCopy);
}

// A list or a value, read through a size query first; the size may grow
// in between, so it is asked again until the read fits. Nothing when the
// file system keeps no attributes or the one asked for is gone.
template <typename Read> std::optional<std::vector<char>> ReadSized(Read read) {
  std::vector<char> bytes;
  for (;;) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP || errno == ENODATA) {
        return std::nullopt;
      }
      ReportCarryFailure(errno);
    }
    if (size == 0) {
      return bytes;
    }
    bytes.resize(static_cast<std::size_t>(size));
    const ssize_t got = read(bytes.data(), bytes.size());
    if (got >= 0) {
      bytes.resize(static_cast<std::size_t>(got));
      return bytes;
    }
    if (errno != ERANGE) {
      ReportCarryFailure(errno);
    }
  }
}

std::optional<std::vector<char>> ValueOf(int fd, const char* name) {
  return ReadSized([&](char* into, std::size_t size) { return ::fgetxattr(fd, name, into, size); });
}

void CarryNamedAttributes(int fromFd, int toFd) {
  const std::vector<char> names = ReadSized([&](char* into, std::size_t size) {
                                    return ::flistxattr(fromFd, into, size);
                                  }).value_or(std::vector<char>());
  for (std::size_t at = 0; at < names.size();) {
    const std::string_view name(names.data() + at);
    at += name.size() + 1;
    if (!IsCarried(name)) {
      continue;
    }
    const std::string key(name);
    const std::optional<std::vector<char>> value = ValueOf(fromFd, key.c_str());
    if (!value) {
      // Gone since the list (ENODATA) is nothing to carry; a listed
      // attribute that cannot be read is not to be dropped without a word.
      if (errno != ENODATA && MustCarry(name)) {
        ReportCarryFailure(errno);
      }
      continue;
    }
    if (::fsetxattr(toFd, key.c_str(), value->data(), value->size(), 0) != 0 && MustCarry(name)) {
      ReportCarryFailure(errno);
    }
  }
}

// Takes away whatever access ACL the kernel gave the new file. Only one
// that is there is removed, so a file system that keeps no attributes (or
// cannot remove them) stops no job; one that cannot say is not taken for
// none.
void RemoveAnyAccessAcl(int fd) {
  const ssize_t size = ::fgetxattr(fd, AccessAcl, nullptr, 0);
  if (size == 0 || (size < 0 && (errno == ENODATA || errno == ENOTSUP || errno == ENOSYS))) {
    return;
  }
  if (size < 0) {
    ReportCarryFailure(errno);
  }
  if (::fremovexattr(fd, AccessAcl) != 0 && errno != ENODATA) {
    ReportCarryFailure(errno);
  }
}

void CarryAccessAcl(int fromFd, int toFd, const FileRights& rights) {
  std::optional<std::vector<char>> acl = ValueOf(fromFd, AccessAcl);
  if ((!acl || acl->empty()) && rights.screenHasAcl) {
    // The screen has an ACL that cannot be read now: without it the mode's
    // group bits, its mask, would give the whole group what the ACL gave
    // only some.
    ReportCarryFailure(acl ? ENODATA : errno);
  }
  if (!acl || acl->empty()) {
    // What the folder's default ACL gave the new file goes: the screen had
    // no such entries.
    RemoveAnyAccessAcl(toFd);
    return;
  }
  // With the bits the file ends with, so that no one is let in between
  // this and the mode: a dropped group's mask gives nothing, and everyone
  // gets what the rights leave them.
  acl = WithModeBits(std::move(*acl), rights.mode);
  if (::fsetxattr(toFd, AccessAcl, acl->data(), acl->size(), 0) != 0) {
    ReportCarryFailure(errno);
  }
}

} // namespace

void GiveRights(int fd, const struct stat& created, const FileRights& rights, int screenFd) {
  const bool newOwner = rights.owner != created.st_uid;
  const bool newGroup = rights.group != created.st_gid;
  // Given away, the file would be its new owner's to open for writing
  // while it is still 0600, even if the screen gives them only reading,
  // and a handle opened then keeps writing into the screen: no one may open
  // it until its last step.
  if (newOwner && ::fchmod(fd, 0) != 0) {
    FatalHostError(errno, FileOperation::Other, FailurePlace::PermissionsCopy);
  }
  // A change the plan foresaw but the file system refuses (root squashed to
  // nobody on a network file system): the file would stay the runner's, and
  // the screen's owner could no longer write it. The job stops here, before
  // the file takes the screen's place, rather than do other than the plan.
  if ((newOwner || newGroup) && ::fchown(fd, newOwner ? rights.owner : static_cast<uid_t>(-1),
                                         newGroup ? rights.group : static_cast<gid_t>(-1)) != 0) {
    FatalHostError(errno, FileOperation::Other, FailurePlace::PermissionsCopy);
  }
  if (rights.asTheScreen && screenFd >= 0) {
    // The attributes first: a user attribute needs the write right that
    // the screen's ACL may take from the owner.
    CarryNamedAttributes(screenFd, fd);
    CarryAccessAcl(screenFd, fd, rights);
  } else if (!rights.asTheScreen) {
    // A copy gets what its folder gave it, as the plan saw it: a default ACL
    // put on the folder since then would otherwise give the users it names
    // the copy's group bits as its mask.
    if (rights.inheritedAcl) {
      if (::fsetxattr(fd, AccessAcl, rights.inheritedAcl->data(), rights.inheritedAcl->size(), 0) !=
          0) {
        ReportCarryFailure(errno);
      }
    } else if (!rights.folderAclUnread) {
      RemoveAnyAccessAcl(fd);
    }
  }
  if (::fchmod(fd, rights.mode) != 0) {
    FatalHostError(errno, FileOperation::Other, FailurePlace::PermissionsCopy);
  }
}

} // namespace qn
