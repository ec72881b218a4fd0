#pragma once

#include <cerrno>
#include <cstddef>
#include <optional>
#include <sys/types.h>
#include <utility>
#include <vector>

// A file's extended attributes as the kernel keeps them: reading one whose
// size is known only when it is asked, and the bytes of a POSIX ACL.
namespace qn {

// An extended attribute's value, or a file's list of attribute names.
struct SizedAttribute {
  std::vector<char> bytes;
  // The errno of the call that failed; 0 when `bytes` holds what was read,
  // which may be nothing.
  int error = 0;
};

// No such attribute, or a file system that keeps none.
inline bool MeansNoAttribute(int error) {
  return error == ENODATA || error == ENOTSUP;
}

// Reads through `read(into, size)`, one of the xattr calls, asking the size
// first. The attribute may grow in between: it is measured again until the
// read fits. What a failure means (nothing there, or a reason to stop) is
// for the caller to say.
template <typename Read> SizedAttribute ReadSizedAttribute(Read read) {
  for (;;) {
    const ssize_t size = read(nullptr, 0);
    if (size <= 0) {
      return {{}, size < 0 ? errno : 0};
    }
    std::vector<char> bytes(static_cast<std::size_t>(size));
    const ssize_t got = read(bytes.data(), bytes.size());
    if (got >= 0) {
      bytes.resize(static_cast<std::size_t>(got));
      return {std::move(bytes), 0};
    }
    if (errno != ERANGE) {
      return {{}, errno};
    }
  }
}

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
