#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "io/file_attributes.h"
#include "io/file_facts.h"

namespace qn {

// What a file the job creates will be once it is complete. Until then it is
// the runner's alone (0600), so that no one ever opens it who could not
// open the screen it comes from; then it gets exactly this, in one step.
struct FileRights {
  uid_t owner = 0;
  gid_t group = 0;
  // Never a set-ID bit.
  mode_t mode = 0;
  // The access ACL it ends with.
  enum class Acl {
    // None: whatever the folder's default ACL gave it goes.
    None,
    // `inherited`, what the folder's default ACL gave a new file when the
    // job was planned.
    Inherited,
    // What the kernel gave it, left as it is: the folder's default ACL could
    // not be read, and the mode gives no one but the owner anything.
    AsCreated,
    // The screen's, as the screen has it when the file is complete, with
    // `mode`'s bits; none when it has none.
    TheScreens,
  } acl = Acl::None;
  AclBytes inherited;
  // It takes the screen's place: it carries the screen's user attributes
  // and security labels, and its ACL.
  bool asTheScreen = false;
  // The plan saw an ACL on the screen. Taking its place, the file gets it:
  // one that cannot be read when the file is complete is not taken for none.
  bool screenHasAcl = false;

  // Why it differs from the screen, for the check's words.
  // The screen's group could not be kept: the file has the group a new file
  // gets, whose rights are nothing.
  bool groupDropped = false;
  // A copy's group class, or everyone on it, gets less than cp would give.
  bool groupLimited = false;
  bool othersLimited = false;
  // The screen's ACL or the folder's default ACL could not be read when the
  // job was planned.
  bool aclUnread = false;
};

enum class NewFileUse {
  // A new destination of a job that keeps its source: a copy, with the
  // source's permission bits less the umask, as cp gives them.
  Copy,
  // A new destination of a job with letter 5: the screen moves there.
  Move,
  // The temporary file of an in-place job, which becomes the screen.
  InPlace,
};

// The one rule for the rights of every file a job creates, decided before
// the job creates anything, from the screen and the folder as they stand.
FileRights RightsOfNewFile(NewFileUse use, const FileFacts& screen, const FolderFacts& folder,
                           const Runner& runner);

// What the runner will find the file to be once it has those rights: its
// kind, owner, group and mode, its ACL, and whether the runner may read and
// write it. Its place on the disk is not known before it exists, nor its
// size.
FileFacts FactsOfNewFile(const FileRights& rights, const FileFacts& screen, const Runner& runner);

} // namespace qn
