/*
 * Reads and rewrites the permission fields of a POSIX ACL directly in its bytes, without an ACL
 * library. The three public functions first check the length with IsWellFormed, then walk the
 * entries in steps of EntrySize, reading the tag at the entry's start and the permissions two
 * bytes further on. That check is what keeps the unchecked reads and writes of the helpers inside
 * the buffer.
 */
#include "io/file_attributes.h"

#include <cstdint>
#include <sys/stat.h>

namespace qn {

namespace {

constexpr std::size_t HeaderSize = 4;
constexpr std::size_t EntrySize = 8;

enum Tag : std::uint16_t {
  UserObject = 0x01,
  User = 0x02,
  GroupObject = 0x04,
  Group = 0x08,
  Mask = 0x10,
  Other = 0x20,
};

// Asks for the header and at least one whole entry: 28 bytes pass as three entries, 30 do not.
// Only the length is judged, not the version or the tags.
bool IsWellFormed(const AclBytes& acl) {
  return acl.size() >= HeaderSize + EntrySize && (acl.size() - HeaderSize) % EntrySize == 0;
}

std::uint16_t ReadShort(const AclBytes& acl, std::size_t at) {
  // Plain char may be signed, and a byte of 0x80 or more would then spread ones into the high
  // half.
  const auto low = static_cast<unsigned char>(acl[at]);
  const auto high = static_cast<unsigned char>(acl[at + 1]);
  return static_cast<std::uint16_t>(low | (high << 8));
}

void WriteShort(AclBytes& acl, std::size_t at, std::uint16_t value) {
  acl[at] = static_cast<char>(value & 0xFF);
  acl[at + 1] = static_cast<char>(value >> 8);
}

// Where the entry that stands for the group class is: the mask, or the
// owning group's entry without one.
std::optional<std::size_t> GroupClassEntry(const AclBytes& acl) {
  // Only a fallback: a mask may still follow the owning group's entry, so the walk goes on after
  // finding it.
  std::optional<std::size_t> groupObject;
  for (std::size_t entry = HeaderSize; entry < acl.size(); entry += EntrySize) {
    const std::uint16_t tag = ReadShort(acl, entry);
    if (tag == Mask) {
      return entry;
    }
    if (tag == GroupObject) {
      groupObject = entry;
    }
  }
  return groupObject;
}

std::optional<mode_t> MaskOf(const AclBytes& acl) {
  for (std::size_t entry = HeaderSize; entry < acl.size(); entry += EntrySize) {
    if (ReadShort(acl, entry) == Mask) {
      return static_cast<mode_t>(ReadShort(acl, entry + 2) & 7);
    }
  }
  return std::nullopt;
}

} // namespace

mode_t LeastGivenToTheNamed(const AclBytes& acl) {
  if (!IsWellFormed(acl)) {
    return 0;
  }
  // Without a mask nothing is limited, and 7 leaves each entry as it is.
  const mode_t mask = MaskOf(acl).value_or(7);
  mode_t least = 7;
  for (std::size_t entry = HeaderSize; entry < acl.size(); entry += EntrySize) {
    const std::uint16_t tag = ReadShort(acl, entry);
    if (tag == User || tag == GroupObject || tag == Group) {
      // Bits are intersected, not compared as numbers: a named user with 6 and a group with 5
      // under mask 7 leave 4, the one right both have.
      least &= static_cast<mode_t>(ReadShort(acl, entry + 2)) & mask;
    }
  }
  return least;
}

AclBytes WithModeBits(AclBytes acl, mode_t mode) {
  if (!IsWellFormed(acl)) {
    return acl;
  }
  for (std::size_t entry = HeaderSize; entry < acl.size(); entry += EntrySize) {
    const std::uint16_t tag = ReadShort(acl, entry);
    if (tag == UserObject) {
      WriteShort(acl, entry + 2, static_cast<std::uint16_t>((mode >> 6) & 7));
    } else if (tag == Other) {
      WriteShort(acl, entry + 2, static_cast<std::uint16_t>(mode & 7));
    }
  }
  // With mode 0640 the owner has 6 and everyone 0 by now, and this entry takes 4. Where there is a
  // mask, the owning group's own entry stays unchanged.
  if (const std::optional<std::size_t> entry = GroupClassEntry(acl)) {
    WriteShort(acl, *entry + 2, static_cast<std::uint16_t>((mode >> 3) & 7));
  }
  return acl;
}

// Bits survive only where both the ACL and the mode have them. Mode 0666 with owner 7, a named
// user 7, mask 7 and everyone 0 gives owner 6, mask 6, everyone 0 and mode 0660; the named entry
// keeps its 7. The mode is narrowed even when nothing is returned, except for malformed bytes.
std::optional<AclBytes> InheritedAcl(AclBytes acl, mode_t& mode) {
  if (!IsWellFormed(acl)) {
    return std::nullopt;
  }
  bool beyondTheBits = false;
  for (std::size_t entry = HeaderSize; entry < acl.size(); entry += EntrySize) {
    const std::uint16_t tag = ReadShort(acl, entry);
    const auto perm = static_cast<mode_t>(ReadShort(acl, entry + 2));
    if (tag == UserObject) {
      const mode_t kept = perm & ((mode >> 6) & 7);
      WriteShort(acl, entry + 2, static_cast<std::uint16_t>(kept));
      mode = (mode & ~static_cast<mode_t>(S_IRWXU)) | (kept << 6);
    } else if (tag == Other) {
      const mode_t kept = perm & (mode & 7);
      WriteShort(acl, entry + 2, static_cast<std::uint16_t>(kept));
      mode = (mode & ~static_cast<mode_t>(S_IRWXO)) | kept;
    } else if (tag == User || tag == Group || tag == Mask) {
      beyondTheBits = true;
    }
  }
  // Waits until the walk is over, because whether the mask or the owning group stands for the
  // class depends on all entries. The mode's group bits are still the caller's here.
  if (const std::optional<std::size_t> entry = GroupClassEntry(acl)) {
    const mode_t kept = static_cast<mode_t>(ReadShort(acl, *entry + 2)) & ((mode >> 3) & 7);
    WriteShort(acl, *entry + 2, static_cast<std::uint16_t>(kept));
    mode = (mode & ~static_cast<mode_t>(S_IRWXG)) | (kept << 3);
  }
  if (!beyondTheBits) {
    return std::nullopt;
  }
  return acl;
}

} // namespace qn
