#pragma once

#include <sys/stat.h>

#include "io/new_file_rights.h"

namespace qn {

// Gives a complete file exactly the rights the plan decided, in one step
// after the last byte: its owner and group, the screen's user attributes
// and security labels when it takes the screen's place (screenFd open on
// the screen), the ACL the rights name, then the mode. Decides nothing:
// whatever the system refuses (an owner or group, an ACL or an attribute
// that cannot be read or carried over) ends the run before the file takes
// the screen's place, rather than let more users read it, keep it from its
// owner or lose what was noted on it.
void GiveRights(int fd, const struct stat& created, const FileRights& rights, int screenFd);

} // namespace qn
