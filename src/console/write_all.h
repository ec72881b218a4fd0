#pragma once

#include <string_view>

namespace qn {

// Writes every byte to the file descriptor, as many calls as it takes.
// Returns 0, or the host's errno of the write that failed (ENOSPC for one
// that took nothing).
int WriteAll(int fd, std::string_view bytes);

} // namespace qn
