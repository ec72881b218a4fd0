/*
 * Tells files apart by device and inode, and judges names by one optional user id: LinkOwnerAfter
 * sets it, MayPassUnder and MayEndUnder test owners against it.
 */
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

std::optional<uid_t> LinkOwnerAfter(const struct stat& link, std::optional<uid_t> linkOwner,
                                    const Runner& runner) {
  // Once set, the id stays, whoever owns the later links.
  if (linkOwner || link.st_uid == runner.user || link.st_uid == 0) {
    return linkOwner;
  }
  return link.st_uid;
}

bool MayPassUnder(const struct stat& linkOrFolder, std::optional<uid_t> linkOwner) {
  return !linkOwner || linkOrFolder.st_uid == 0 || linkOrFolder.st_uid == *linkOwner;
}

bool MayEndUnder(std::optional<uid_t> linkOwner, const struct stat* file,
                 const struct stat& folder) {
  // Stricter than MayPassUnder: under user 1000's link, root's folders are passed, but a file of
  // root's is no end.
  return !linkOwner || (file != nullptr ? file->st_uid : folder.st_uid) == *linkOwner;
}

bool EndsWhereItsLinksMayLead(const NameFacts& name) {
  // A look that found nothing after its links has no end to judge.
  return !name.foundAfterLinks ||
         MayEndUnder(name.AfterLinks().linkOwner, name.file ? &name.file->status : nullptr,
                     name.folder.status);
}

} // namespace qn
