/*
 * A chunk source that hands out a span of bytes piece by piece, and a chunk sink that appends what
 * it is given to one vector.
 */
#pragma once

#include <algorithm>
#include <span>
#include <vector>

#include "io/chunk_stream.h"

namespace qn {

class MemoryChunkSource final : public ChunkSource {
public:
  // The bytes are not copied, so they must outlive the source.
  explicit MemoryChunkSource(std::span<const unsigned char> bytes) : rest_(bytes) {}

  std::size_t ReadChunk(unsigned char* into, std::size_t size) override {
    const std::size_t count = std::min(size, rest_.size());
    std::copy_n(rest_.begin(), count, into);
    rest_ = rest_.subspan(count);
    // Counts the empty read too: 10 bytes in chunks of 4 make 4 reads.
    ++chunksRead_;
    return count;
  }
  int ChunksRead() const { return chunksRead_; }

private:
  std::span<const unsigned char> rest_;
  int chunksRead_ = 0;
};

class MemoryChunkSink final : public ChunkSink {
public:
  void WriteChunk(const unsigned char* bytes, std::size_t size) override {
    bytes_.insert(bytes_.end(), bytes, bytes + size);
  }
  const std::vector<unsigned char>& Bytes() const { return bytes_; }

private:
  std::vector<unsigned char> bytes_;
};

} // namespace qn
