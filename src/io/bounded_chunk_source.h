#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/chunk_stream.h"

namespace qn {

// The first `limit` bytes of another source: whoever reads it meets the end
// there, as in a file that ends there, and the file itself is never asked
// for the bytes after it.
class BoundedChunkSource final : public ChunkSource {
public:
  BoundedChunkSource(ChunkSource& source, std::uint64_t limit) : source_(source), left_(limit) {}
  // Holding the source it reads.
  BoundedChunkSource(std::unique_ptr<ChunkSource> source, std::uint64_t limit)
      : owned_(std::move(source)), source_(*owned_), left_(limit) {}

  std::size_t ReadChunk(unsigned char* into, std::size_t size) override {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
    if (wanted == 0) {
      return 0;
    }
    const std::size_t got = source_.ReadChunk(into, wanted);
    left_ -= got;
    return got;
  }

private:
  std::unique_ptr<ChunkSource> owned_;
  ChunkSource& source_;
  std::uint64_t left_;
};

} // namespace qn
