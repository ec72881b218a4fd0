#pragma once

#include <optional>
#include <sys/types.h>
#include <vector>

namespace qn {

// POSIX ACLs as the kernel keeps them in a file's attributes
// (system.posix_acl_access and, on a folder, system.posix_acl_default):
// a 4-byte version, then entries of a 2-byte tag, 2-byte permissions and
// a 4-byte id, each little endian. Bytes that do not read as such an ACL
// are left as they are.
using AclBytes = std::vector<char>;

// The ACL as chmod would leave it with the mode: the owner's entry, the
// group class (the mask, or without one the owning group's entry) and
// everyone's entry take the mode's bits; the entries it names keep theirs.
AclBytes WithModeBits(AclBytes acl, mode_t mode);

// The least that the ACL gives any of the users and groups it names and
// the file's own group (each as its mask lets it), as permission bits: 7
// when it names none and gives the group everything, 0 when the bytes do
// not read as an ACL.
mode_t LeastGivenToTheNamed(const AclBytes& acl);

// What a new file created with the mode gets from its folder's default
// ACL, as the kernel gives it: each class limited by the mode's bits. The
// mode that goes with it comes back through `mode`; nothing when the
// result is no more than those bits (no named entry and no mask).
std::optional<AclBytes> InheritedAcl(AclBytes defaultAcl, mode_t& mode);

} // namespace qn
