#include "io/new_file_rights.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "io/runner.h"

namespace qn {

gid_t GroupOfNewFileIn(const FolderFacts& folder, const Runner& runner) {
  return (folder.status.st_mode & S_ISGID) != 0 ? folder.status.st_gid : runner.group;
}

bool MayGiveGroup(gid_t group, const Runner& runner) {
  // A group the user namespace does not know shows as the overflow id, which
  // getgroups may list too: no one there may give a file to it.
  if (IsUnknownGroup(group, runner)) {
    return false;
  }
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
    rights.screenAclUnread = screen.accessAclUnread;
    rights.folderAclUnread = folder.defaultAclUnread;
    // Those whom the screen gives less than everyone are everyone on the
    // copy: its group, when the copy is another group's, and the users and
    // groups its ACL names. Everyone gets no more than the least of them.
    mode_t everyone = status.st_mode & S_IRWXO;
    if (given != status.st_gid) {
      everyone &= (status.st_mode >> 3) & 7;
    }
    if (screen.accessAcl) {
      everyone &= LeastGivenToTheNamed(*screen.accessAcl);
    }
    if (screen.accessAclUnread) {
      everyone = 0;
    }
    // The copy's group class may not be the screen's group's rights: another
    // group, the users and groups a default ACL names, or a screen whose
    // group bits are its own ACL's mask. It then gets no more of the screen
    // than everyone. An ACL that could not be read may be either.
    const bool otherClass = given != status.st_gid || asCpGives.second.has_value() ||
                            screen.accessAcl.has_value() || screen.accessAclUnread ||
                            folder.defaultAclUnread;
    mode_t limit = 07777 & ~static_cast<mode_t>(S_IRWXO & ~everyone);
    if (otherClass) {
      limit &= ~static_cast<mode_t>(S_IRWXG & ~(everyone << 3));
    }
    const auto limited = givenWith(bits & limit);
    rights.groupLimited = (limited.first & S_IRWXG) != (asCpGives.first & S_IRWXG) ||
                          limited.second != asCpGives.second;
    rights.othersLimited = (limited.first & S_IRWXO) != (asCpGives.first & S_IRWXO);
    rights.mode = limited.first;
    rights.inheritedAcl = limited.second;
    return rights;
  }
  rights.asTheScreen = true;
  rights.screenHasAcl = screen.accessAcl.has_value();
  // Only root may give a file away; anyone else keeps it, as any copy they
  // made would be theirs.
  rights.owner = runner.privileged ? status.st_uid : runner.user;
  // Two groups that the user namespace does not know read alike, and may
  // still be two: the new file's is not taken for the screen's.
  const bool groupKept = !IsUnknownGroup(status.st_gid, runner) &&
                         (status.st_gid == given || MayGiveGroup(status.st_gid, runner));
  rights.group = groupKept ? status.st_gid : given;
  rights.groupDropped = !groupKept;
  rights.screenAclUnread = screen.accessAclUnread;
  if (use == NewFileUse::InPlace) {
    // Converted content is not the program that the set-user-ID and
    // set-group-ID bits were given to: a write into the file would have
    // cleared them, so the converted screen has neither. The sticky bit
    // says nothing of the content and stays.
    rights.mode = status.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
  } else {
    // A move keeps the bits of an ACL, which are the ACL's own; without one
    // the new name gets them less the umask, as every new destination does.
    rights.mode = status.st_mode & 0777 & (screen.accessAcl ? 0777 : ~runner.umask);
  }
  if (rights.groupDropped) {
    // Everyone gets no more than the least the screen gave its group and
    // whoever its ACL names, who all become everyone (the kernel skips an
    // ACL whose mask gives nothing).
    const mode_t everyone = screen.accessAclUnread ? 0
                            : screen.accessAcl     ? LeastGivenToTheNamed(*screen.accessAcl)
                                                   : (status.st_mode >> 3) & 7;
    rights.mode &= ~static_cast<mode_t>(S_IRWXG);
    const mode_t others = rights.mode & S_IRWXO;
    rights.mode &= ~static_cast<mode_t>(S_IRWXO & ~everyone);
    rights.othersLimited = (rights.mode & S_IRWXO) != others;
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
  // The screen's ACL, as the file's mode leaves it.
  facts.accessAcl = !rights.asTheScreen ? rights.inheritedAcl
                    : screen.accessAcl ? std::optional(WithModeBits(*screen.accessAcl, rights.mode))
                                       : std::nullopt;
  facts.accessAclUnread = rights.asTheScreen ? screen.accessAclUnread : rights.folderAclUnread;
  facts.userAttributes = rights.asTheScreen && screen.userAttributes;
  return facts;
}

} // namespace qn
