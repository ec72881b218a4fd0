#pragma once

#include <sys/stat.h>

#include "io/new_file_rights.h"

namespace qn {

// Gives a complete file the rights decided for it, in one step after the
// last byte: the owner and group the plan decided; when it takes a
// screen's place (screenFd open on the screen), the screen's user
// attributes, its security labels and exactly its access ACL (none when
// the screen has none, whatever the folder's default put on the file); then
// its permission bits. A copy gets what its folder's default ACL gives a
// new file, as cp would have. Ends the run when the owner or group cannot
// be given, or an ACL or a user attribute cannot be carried over, before
// the file takes the screen's place, rather than let more users read it,
// keep it from its owner or lose what was noted on it.
void GiveRights(int fd, const struct stat& created, const FileRights& rights, int screenFd);

} // namespace qn
