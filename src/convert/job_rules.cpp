#include "convert/job_rules.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

namespace qn {

bool MayConvertInPlace(const struct stat& source) {
  return S_ISREG(source.st_mode);
}

bool MayRemoveName(const FolderFacts& folder, const struct stat& standing, const Runner& runner) {
  if (!folder.mayChange || folder.appendOnly) {
    return false;
  }
  const bool sticky = (folder.status.st_mode & S_ISVTX) != 0;
  // Root's privilege over another's file holds only where its user
  // namespace knows that file's owner and group (a rootless container's
  // root cannot remove a file of a user it does not map).
  const bool privilegedOverIt = runner.privileged && !IsUnknownUser(standing.st_uid, runner) &&
                                !IsUnknownGroup(standing.st_gid, runner);
  return !sticky || privilegedOverIt || standing.st_uid == runner.user ||
         folder.status.st_uid == runner.user;
}

bool MayLoseItsName(const FileFacts& file) {
  return !file.immutable && !file.appendOnly && !file.mountRoot;
}

bool MayWriteInto(const FolderFacts& folder, const struct stat& file, const Runner& runner) {
  const bool shared = (folder.status.st_mode & (S_ISVTX | S_IWGRP | S_IWOTH)) != 0;
  return !shared || file.st_uid == runner.user || file.st_uid == folder.status.st_uid;
}

std::optional<NoHardLink> WhyNoHardLink(const FileFacts& file, const FolderFacts& folder,
                                        const Runner& runner) {
  const struct stat& status = file.status;
  if (!folder.keepsHardLinks) {
    return NoHardLink::NotKept;
  }
  if (folder.mostNames > 0 && status.st_nlink >= folder.mostNames) {
    return NoHardLink::TooManyNames;
  }
  if (IsUnknownUser(status.st_uid, runner) || IsUnknownGroup(status.st_gid, runner)) {
    return NoHardLink::UnknownOwner;
  }
  if (!runner.protectedHardLinks || runner.privileged || status.st_uid == runner.user) {
    return std::nullopt;
  }
  const mode_t mode = status.st_mode;
  const bool safe = S_ISREG(mode) && (mode & S_ISUID) == 0 &&
                    (mode & (S_ISGID | S_IXGRP)) != (S_ISGID | S_IXGRP) && file.mayRead &&
                    file.mayWrite;
  return safe ? std::nullopt : std::optional(NoHardLink::Protected);
}

namespace {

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

// The least the screen gives anyone but its owner: its group class,
// everyone, and whoever its ACL names, as its mask lets them. Nothing when
// an ACL that may name others could not be read.
mode_t LeastTheScreenGives(const FileFacts& screen, bool aclUnread) {
  if (aclUnread) {
    return 0;
  }
  const mode_t mode = screen.status.st_mode;
  const mode_t least = mode & (mode >> 3) & 7;
  return screen.accessAcl ? least & LeastGivenToTheNamed(*screen.accessAcl) : least;
}

// The group class and everyone get no more than `least`.
mode_t NoMoreThan(mode_t mode, mode_t least) {
  return mode & (07700 | least << 3 | least);
}

// A copy: the runner's, in the group the kernel gives a new file there,
// with the source's bits less the umask (a folder's default ACL takes the
// umask's place), as cp gives it. When others than the screen's group may
// be its group class or everyone (another group, whoever an ACL names),
// those get no more of it than the least the screen gives anyone.
FileRights RightsOfCopy(const FileFacts& screen, const FolderFacts& folder, const Runner& runner) {
  const struct stat& status = screen.status;
  FileRights rights;
  rights.owner = runner.user;
  rights.group = GroupOfNewFileIn(folder, runner);
  rights.screenHasAcl = screen.accessAcl.has_value();
  rights.aclUnread = screen.accessAclUnread || folder.defaultAclUnread;
  const bool othersMayBeInIt = rights.group != status.st_gid || rights.screenHasAcl ||
                               folder.defaultAcl.has_value() || rights.aclUnread;
  const mode_t asCp = status.st_mode & 0777 & (folder.defaultAcl ? 0777 : ~runner.umask);
  // What a new file of the bits gets in the folder, as the kernel gives it:
  // the folder's default ACL, limited by the bits, and the mode with it.
  const auto givenWith = [&](mode_t mode) {
    std::optional<AclBytes> acl =
        folder.defaultAcl ? InheritedAcl(*folder.defaultAcl, mode) : std::nullopt;
    return std::pair{mode, std::move(acl)};
  };
  const auto [cpMode, cpAcl] = givenWith(asCp);
  auto [mode, inherited] = givenWith(
      othersMayBeInIt ? NoMoreThan(asCp, LeastTheScreenGives(screen, rights.aclUnread)) : asCp);
  rights.mode = mode;
  rights.groupLimited = ((mode ^ cpMode) & S_IRWXG) != 0 || inherited != cpAcl;
  rights.othersLimited = ((mode ^ cpMode) & S_IRWXO) != 0;
  rights.acl = inherited                 ? FileRights::Acl::Inherited
               : folder.defaultAclUnread ? FileRights::Acl::AsCreated
                                         : FileRights::Acl::None;
  rights.inherited = std::move(inherited).value_or(AclBytes());
  return rights;
}

// In place, or moved by letter 5: the screen's twin where the runner may
// make it so. Only root may give the file away; anyone else keeps it, as
// any copy they made would be theirs. A group the runner cannot keep gets
// no rights, and everyone, whom its members and those the screen's ACL
// names become (the kernel skips an ACL whose mask gives nothing), no more
// than the least the screen gave any of them.
FileRights RightsOfTwin(NewFileUse use, const FileFacts& screen, const FolderFacts& folder,
                        const Runner& runner) {
  const struct stat& status = screen.status;
  FileRights rights;
  rights.asTheScreen = true;
  rights.acl = FileRights::Acl::TheScreens;
  rights.screenHasAcl = screen.accessAcl.has_value();
  rights.aclUnread = screen.accessAclUnread;
  rights.owner = runner.privileged ? status.st_uid : runner.user;
  const gid_t given = GroupOfNewFileIn(folder, runner);
  // Two groups that the user namespace does not know read alike, and may
  // still be two: the new file's is not taken for the screen's.
  const bool groupKept = !IsUnknownGroup(status.st_gid, runner) &&
                         (status.st_gid == given || MayGiveGroup(status.st_gid, runner));
  rights.group = groupKept ? status.st_gid : given;
  rights.groupDropped = !groupKept;
  // Converted content is not the program that the set-user-ID and
  // set-group-ID bits were given to: a write into the file would have
  // cleared them. In place the sticky bit, which says nothing of the
  // content, stays; a move keeps the bits of an ACL, which are the ACL's
  // own, and without one gets them less the umask, as every new
  // destination does.
  rights.mode = use == NewFileUse::InPlace
                    ? status.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID)
                    : status.st_mode & 0777 & (screen.accessAcl ? 0777 : ~runner.umask);
  if (rights.groupDropped) {
    const mode_t before = rights.mode;
    rights.mode = NoMoreThan(rights.mode, LeastTheScreenGives(screen, rights.aclUnread)) &
                  ~static_cast<mode_t>(S_IRWXG);
    rights.othersLimited = (rights.mode & S_IRWXO) != (before & S_IRWXO);
  }
  return rights;
}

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

FileRights RightsOfNewFile(NewFileUse use, const FileFacts& screen, const FolderFacts& folder,
                           const Runner& runner) {
  return use == NewFileUse::Copy ? RightsOfCopy(screen, folder, runner)
                                 : RightsOfTwin(use, screen, folder, runner);
}

FileFacts FactsOfNewFile(const FileRights& rights, const FileFacts& screen, const Runner& runner) {
  FileFacts facts;
  facts.status.st_mode = S_IFREG | rights.mode;
  facts.status.st_uid = rights.owner;
  facts.status.st_gid = rights.group;
  facts.status.st_nlink = 1;
  facts.mayRead = RunnerMay(runner, rights, S_IROTH);
  facts.mayWrite = RunnerMay(runner, rights, S_IWOTH);
  // What the kernel will answer the runner who may not.
  facts.writeError = facts.mayWrite ? 0 : EACCES;
  const bool theScreens = rights.acl == FileRights::Acl::TheScreens;
  if (rights.acl == FileRights::Acl::Inherited) {
    facts.accessAcl = rights.inherited;
  } else if (theScreens && screen.accessAcl) {
    facts.accessAcl = WithModeBits(*screen.accessAcl, rights.mode);
  }
  facts.accessAclUnread =
      rights.acl == FileRights::Acl::AsCreated || (theScreens && screen.accessAclUnread);
  facts.userAttributes = rights.asTheScreen && screen.userAttributes;
  return facts;
}

} // namespace qn
