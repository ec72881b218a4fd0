#include "io/own_files_only.h"

namespace qn {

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

} // namespace qn
