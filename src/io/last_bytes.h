#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qn {

// The last bytes of a file of `size` bytes, at most `count` of them, read
// without moving its offset: what a record at a file's end needs, wherever
// the reading of the file stands. Nothing when they cannot all be read;
// errno then says why, and is 0 where the file ended first (it shrank).
std::optional<std::string> ReadLastBytes(int fd, std::uint64_t size, std::size_t count);

} // namespace qn
