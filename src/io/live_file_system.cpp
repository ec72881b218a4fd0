#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "io/file_facts.h"

namespace qn {

namespace {

// Rights are asked of the kernel with the effective ids, as it will check
// them when the run acts; root passes what the kernel lets root pass.
bool MayAccess(int folder, const char* leaf, int mode) {
  return ::faccessat(folder, leaf, mode, AT_EACCESS) == 0;
}

FolderFacts FactsOfFolder(const UniqueFd& folder) {
  FolderFacts facts;
  if (::fstat(folder.Get(), &facts.status) == 0) {
    facts.mayChange = MayAccess(folder.Get(), ".", W_OK | X_OK);
  }
  return facts;
}

FileFacts FactsOfFile(const ResolvedName& where, const struct stat& status, Rights rights) {
  const int folder = where.folder.Get();
  const char* leaf = where.leaf.c_str();
  return FileFacts{status, rights == Rights::Read && MayAccess(folder, leaf, R_OK),
                   rights == Rights::Write && MayAccess(folder, leaf, W_OK)};
}

// Fills in everything below the folders of a name that has been looked up.
NameFacts FactsOfResolved(std::string text, ResolvedName name, Rights rights) {
  NameFacts facts;
  facts.text = std::move(text);
  facts.folderAsWritten = FactsOfFolder(name.folder);
  struct stat standing {};
  const bool stands =
      ::fstatat(name.folder.Get(), name.leaf.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0;
  if (stands) {
    facts.standing = standing;
  }
  // Nothing to follow: the name leads where it stands.
  if ((stands && !S_ISLNK(standing.st_mode)) || (!stands && errno == ENOENT)) {
    facts.found = true;
    facts.folder = facts.folderAsWritten;
    if (stands) {
      facts.file = FactsOfFile(name, standing, rights);
    }
    facts.asWritten = std::move(name);
    return facts;
  }
  LeafStatus status = StatFollowingLinks(name);
  facts.asWritten = std::move(name);
  if (!status.where) {
    facts.failure = status.failure;
    return facts;
  }
  facts.found = true;
  facts.followed = std::move(status.where);
  facts.kernelFollows = status.kernelFollows;
  facts.folder = FactsOfFolder(facts.followed->folder);
  if (status.info) {
    facts.file = FactsOfFile(*facts.followed, *status.info, rights);
  }
  return facts;
}

} // namespace

NameKey NameFacts::KeyAsWritten() const {
  return {folderAsWritten.status.st_dev, folderAsWritten.status.st_ino,
          asWritten ? asWritten->leaf : std::string()};
}

NameKey NameFacts::KeyOfWhere() const {
  return {folder.status.st_dev, folder.status.st_ino, found ? Where().leaf : std::string()};
}

LiveFileSystem::LiveFileSystem(std::optional<FileIdentity> jobFile)
    : jobFile_(jobFile), runner_{::geteuid(), ::geteuid() == 0} {}

NameFacts LiveFileSystem::Look(const std::string& text, Rights rights) const {
  NameLookup lookup = ResolveName(text);
  if (!lookup.name) {
    NameFacts facts;
    facts.text = text;
    facts.failure = lookup.failure;
    return facts;
  }
  return FactsOfResolved(text, std::move(*lookup.name), rights);
}

NameFacts LiveFileSystem::LookIn(const ResolvedName& folderOf, const std::string& text,
                                 const std::string& leaf) const {
  return FactsOfResolved(text, ResolvedName{SameFolder(folderOf.folder), leaf}, Rights::None);
}

} // namespace qn
