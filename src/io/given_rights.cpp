#include "io/given_rights.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "io/file_attributes.h"
#include "io/file_streams.h"
#include "io/stop.h"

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

SizedAttribute ValueOf(int fd, const char* name) {
  return ReadSizedAttribute(
      [&](char* into, std::size_t size) { return ::fgetxattr(fd, name, into, size); });
}

void CarryNamedAttributes(int fromFd, int toFd) {
  const SizedAttribute names = ReadSizedAttribute(
      [&](char* into, std::size_t size) { return ::flistxattr(fromFd, into, size); });
  if (names.error != 0 && !MeansNoAttribute(names.error)) {
    ReportCarryFailure(names.error);
  }
  for (std::size_t at = 0; at < names.bytes.size();) {
    const std::string_view name(names.bytes.data() + at);
    at += name.size() + 1;
    if (!IsCarried(name)) {
      continue;
    }
    const std::string key(name);
    const SizedAttribute value = ValueOf(fromFd, key.c_str());
    // Gone since the list is nothing to carry. A listed attribute that
    // cannot be read is not to be dropped without a word, but a label that
    // the file system will not give is left as one it will not take is.
    if (value.error == ENODATA || (value.error == ENOTSUP && !MustCarry(name))) {
      continue;
    }
    if (value.error != 0) {
      ReportCarryFailure(value.error);
    }
    if (::fsetxattr(toFd, key.c_str(), value.bytes.data(), value.bytes.size(), 0) != 0 &&
        MustCarry(name)) {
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
  SizedAttribute acl = ValueOf(fromFd, AccessAcl);
  // The screen has an ACL that cannot be read now: without it the mode's
  // group bits, its mask, would give the whole group what the ACL gave
  // only some.
  if (acl.error != 0 && (rights.screenHasAcl || !MeansNoAttribute(acl.error))) {
    ReportCarryFailure(acl.error);
  }
  if (acl.bytes.empty()) {
    if (rights.screenHasAcl) {
      ReportCarryFailure(ENODATA);
    }
    // What the folder's default ACL gave the new file goes: the screen had
    // no such entries.
    RemoveAnyAccessAcl(toFd);
    return;
  }
  // With the bits the file ends with, so that no one is let in between
  // this and the mode: a dropped group's mask gives nothing, and everyone
  // gets what the rights leave them.
  const AclBytes given = WithModeBits(std::move(acl.bytes), rights.mode);
  if (::fsetxattr(toFd, AccessAcl, given.data(), given.size(), 0) != 0) {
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
  // The attributes first: a user attribute needs the write right that the
  // screen's ACL may take from the owner.
  if (rights.asTheScreen) {
    CarryNamedAttributes(screenFd, fd);
  }
  switch (rights.acl) {
  case FileRights::Acl::None:
    RemoveAnyAccessAcl(fd);
    break;
  case FileRights::Acl::Inherited:
    // As the plan saw it: a default ACL put on the folder since then would
    // otherwise give the users it names the copy's group bits as its mask.
    if (::fsetxattr(fd, AccessAcl, rights.inherited.data(), rights.inherited.size(), 0) != 0) {
      ReportCarryFailure(errno);
    }
    break;
  case FileRights::Acl::AsCreated:
    break;
  case FileRights::Acl::TheScreens:
    CarryAccessAcl(screenFd, fd, rights);
    break;
  }
  if (::fchmod(fd, rights.mode) != 0) {
    FatalHostError(errno, FileOperation::Other, FailurePlace::PermissionsCopy);
  }
}

} // namespace qn
