#include "io/new_file_rights.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace qn {

gid_t GroupOfNewFileIn(const FolderFacts& folder, const Runner& runner) {
  return (folder.status.st_mode & S_ISGID) != 0 ? folder.status.st_gid : runner.group;
}

bool MayGiveGroup(gid_t group, const Runner& runner) {
  return runner.privileged || group == runner.group ||
         std::find(runner.groups.begin(), runner.groups.end(), group) != runner.groups.end();
}

FileRights RightsOfNewFile(NewFileUse use, const FileFacts& screen, const FolderFacts& folder,
                           const Runner& runner) {
  const struct stat& status = screen.status;
  const gid_t given = GroupOfNewFileIn(folder, runner);
  FileRights rights;
  if (use == NewFileUse::Copy) {
    rights.owner = runner.user;
    rights.group = given;
    // A folder's default ACL takes the umask's place.
    const mode_t bits = status.st_mode & 0777 & (folder.defaultAcl ? 0777 : ~runner.umask);
    const auto givenWith = [&](mode_t mode) {
      std::optional<AclBytes> acl =
          folder.defaultAcl ? InheritedAcl(*folder.defaultAcl, mode) : std::nullopt;
      return std::pair{mode, acl};
    };
    const auto asCpGives = givenWith(bits);
    // The copy's group class may not be the screen's group's rights: another
    // group, the users and groups a default ACL names, or a screen whose
    // group bits are its own ACL's mask. It then gets no more of the screen
    // than anyone may read of it.
    // An ACL that could not be read may be either, so it counts as both.
    rights.aclsUnread = screen.accessAclUnread || folder.defaultAclUnread;
    rights.folderAclUnread = folder.defaultAclUnread;
    const bool otherClass = given != status.st_gid || asCpGives.second.has_value() ||
                            screen.hasAccessAcl || rights.aclsUnread;
    const mode_t others = status.st_mode & S_IRWXO;
    const auto limited =
        otherClass ? givenWith(bits & ~static_cast<mode_t>(S_IRWXG & ~(others << 3))) : asCpGives;
    rights.groupLimitedToOthers = limited != asCpGives;
    rights.mode = limited.first;
    rights.inheritedAcl = limited.second;
    return rights;
  }
  rights.asTheScreen = true;
  rights.screenHasAcl = screen.hasAccessAcl;
  // Only root may give a file away; anyone else keeps it, as any copy they
  // made would be theirs.
  rights.owner = runner.privileged ? status.st_uid : runner.user;
  const bool groupKept = status.st_gid == given || MayGiveGroup(status.st_gid, runner);
  rights.group = groupKept ? status.st_gid : given;
  rights.groupDropped = !groupKept;
  if (use == NewFileUse::InPlace) {
    rights.mode = status.st_mode & 07777;
  } else {
    // A move keeps the bits of an ACL, which are the ACL's own; without one
    // the new name gets them less the umask, as every new destination does.
    rights.mode = status.st_mode & 0777 & (screen.hasAccessAcl ? 0777 : ~runner.umask);
  }
  if (rights.groupDropped) {
    rights.mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
  }
  // The kernel keeps the set-group-ID bit only for a member of the group.
  if (!MayGiveGroup(rights.group, runner)) {
    rights.mode &= ~static_cast<mode_t>(S_ISGID);
  }
  return rights;
}

namespace {

// The class of the mode that the kernel checks for the runner: an ACL
// changes nothing here, since the runner owns every file it creates but
// the ones that root gives away, and root passes.
bool RunnerMay(const Runner& runner, const FileRights& rights, mode_t right) {
  if (runner.privileged) {
    return true;
  }
  const mode_t bits = rights.owner == runner.user          ? rights.mode >> 6
                      : MayGiveGroup(rights.group, runner) ? rights.mode >> 3
                                                           : rights.mode;
  return (bits & right) != 0;
}

} // namespace

FileFacts FactsOfNewFile(const FileRights& rights, const FileFacts& screen, const Runner& runner) {
  FileFacts facts;
  facts.status.st_mode = S_IFREG | rights.mode;
  facts.status.st_uid = rights.owner;
  facts.status.st_gid = rights.group;
  facts.status.st_nlink = 1;
  facts.mayRead = RunnerMay(runner, rights, S_IROTH);
  facts.mayWrite = RunnerMay(runner, rights, S_IWOTH);
  facts.hasAccessAcl = rights.asTheScreen ? screen.hasAccessAcl : rights.inheritedAcl.has_value();
  facts.accessAclUnread = rights.asTheScreen ? screen.accessAclUnread : rights.folderAclUnread;
  return facts;
}

} // namespace qn
