#pragma once

#include <cerrno>
#include <cstddef>
#include <sys/types.h>
#include <utility>
#include <vector>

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

} // namespace qn
