#pragma once

#include <sys/stat.h>

#include <sys/types.h>

#include "io/file_attributes.h"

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

// Gives a complete file exactly the rights the plan decided, in one step
// after the last byte: its owner and group, the screen's user attributes
// and security labels when it takes the screen's place (screenFd open on
// the screen), the ACL the rights name, then the mode. Decides nothing:
// whatever the system refuses (an owner or group, an ACL or an attribute
// that cannot be read or carried over) stops the job before the file takes
// the screen's place, rather than let more users read it, keep it from its
// owner or lose what was noted on it.
void GiveRights(int fd, const struct stat& created, const FileRights& rights, int screenFd);

} // namespace qn
