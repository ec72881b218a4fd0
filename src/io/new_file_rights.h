#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>

#include "io/acl_bits.h"
#include "io/file_facts.h"

namespace qn {

// Who a file the job creates belongs to, and who may open it once it is
// complete. Until then it is the runner's alone (0600), so that no one ever
// opens it who could not open the screen it comes from.
struct FileRights {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  // The screen's group could not be given to the file: the group's rights,
  // and with an ACL its mask, give nothing, so that the group the file has
  // instead gains no right.
  bool groupDropped = false;
  // The file takes the screen's place: it gets the screen's access ACL
  // exactly (none when the screen has none) and its user attributes.
  bool asTheScreen = false;
  // The screen had an access ACL when the job was planned.
  bool screenHasAcl = false;
  // A copy whose group class is not the screen's group: it was given no
  // more than the screen gives everyone (see othersLimited).
  bool groupLimited = false;
  // Everyone on the file gets no more than those whom the screen gives
  // less than everyone and who are everyone on the file: the screen's
  // group, where the file has another, and for a copy the users and groups
  // the screen's ACL names.
  bool othersLimited = false;
  // A copy in a folder with a default ACL: what the kernel would have
  // given it, created with the copy's bits, which `mode` then holds.
  std::optional<AclBytes> inheritedAcl;
  // The screen's ACL could not be read where the job was planned: a copy
  // gives no one but its owner anything, and a file without the screen's
  // group gives everyone nothing.
  bool screenAclUnread = false;
  // A copy in a folder whose default ACL could not be read: its group class
  // is limited as if the ACL named others, and it keeps whatever the kernel
  // gave it from the folder, under that mode.
  bool folderAclUnread = false;
};

enum class NewFileUse {
  // A new destination of a job that keeps its source: a copy, with the
  // source's permission bits less the umask, as cp gives them, but a group
  // class other than the screen's group limited to what everyone may.
  Copy,
  // A new destination of a job with letter 5: the screen moves there.
  Move,
  // The temporary file of an in-place job, which becomes the screen.
  InPlace,
};

// The group a new file in the folder gets from the kernel.
gid_t GroupOfNewFileIn(const FolderFacts& folder, const Runner& runner);

// Whether the runner may give a file of its own the group.
bool MayGiveGroup(gid_t group, const Runner& runner);

// Decided before the job creates anything, from the screen as it stands.
FileRights RightsOfNewFile(NewFileUse use, const FileFacts& screen, const FolderFacts& folder,
                           const Runner& runner);

// What the runner will find the file to be once it has those rights: its
// kind, owner, group and mode, and whether the runner may read and write
// it. Its place on the disk is not known before it exists, nor its size.
FileFacts FactsOfNewFile(const FileRights& rights, const FileFacts& screen, const Runner& runner);

} // namespace qn
