/*
 * Loops over positioned reads until the whole tail is in, since one pread may return less than
 * asked.
 */
#include "io/last_bytes.h"

#include <algorithm>
#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace qn {

std::optional<std::string> ReadLastBytes(int fd, std::uint64_t size, std::size_t count) {
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, count));
  std::string bytes(wanted, '\0');
  std::size_t got = 0;
  while (got < wanted) {
    // With size 100 and count 30, after 10 bytes the next read asks for 20 at offset 80.
    const ssize_t read =
        ::pread(fd, bytes.data() + got, wanted - got, static_cast<off_t>(size - wanted + got));
    if (read > 0) {
      got += static_cast<std::size_t>(read);
    } else if (read == 0) {
      errno = 0;
      return std::nullopt;
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
  return bytes;
}

} // namespace qn
