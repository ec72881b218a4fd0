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

// Fills in everything below the folders of a name that has been looked up.
NameFacts FactsOfResolved(std::string text, ResolvedName name) {
  NameFacts facts;
  facts.text = std::move(text);
  facts.folderAsWritten = FactsOfFolder(name.folder);
  struct stat standing {};
  if (::fstatat(name.folder.Get(), name.leaf.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0) {
    facts.standing = standing;
  }
  LeafStatus status = StatFollowingLinks(name);
  facts.asWritten = std::move(name);
  if (!status.where) {
    facts.failure = status.failure;
    return facts;
  }
  facts.where = std::move(status.where);
  facts.kernelFollows = status.kernelFollows;
  facts.folder = FactsOfFolder(facts.where->folder);
  if (status.info) {
    const int folder = facts.where->folder.Get();
    const char* leaf = facts.where->leaf.c_str();
    facts.file =
        FileFacts{*status.info, MayAccess(folder, leaf, R_OK), MayAccess(folder, leaf, W_OK)};
  }
  return facts;
}

} // namespace

NameKey NameFacts::KeyAsWritten() const {
  return {folderAsWritten.status.st_dev, folderAsWritten.status.st_ino,
          asWritten ? asWritten->leaf : std::string()};
}

NameKey NameFacts::KeyOfWhere() const {
  return {folder.status.st_dev, folder.status.st_ino, where ? where->leaf : std::string()};
}

Runner LiveFileSystem::RunnerOfJob() const {
  const uid_t user = ::geteuid();
  return {user, user == 0};
}

NameFacts LiveFileSystem::Look(const std::string& text) const {
  NameLookup lookup = ResolveName(text);
  if (!lookup.name) {
    NameFacts facts;
    facts.text = text;
    facts.failure = lookup.failure;
    return facts;
  }
  return FactsOfResolved(text, std::move(*lookup.name));
}

NameFacts LiveFileSystem::LookIn(const ResolvedName& folderOf, const std::string& text,
                                 const std::string& leaf) const {
  return FactsOfResolved(text, ResolvedName{SameFolder(folderOf.folder), leaf});
}

} // namespace qn
