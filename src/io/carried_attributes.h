#pragma once

namespace qn {

// A converted screen that takes the place of its source, in place or as
// the new destination of a move, keeps who may read it: the source's access
// ACL, its user attributes, and its security attributes where the run may
// set them. Ends the run when the ACL or a user attribute cannot be carried
// over, before the converted file takes the screen's place, rather than let
// more users read it or lose what was noted on it.
void CarryAttributes(int fromFd, int toFd);

} // namespace qn
