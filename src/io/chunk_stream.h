#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// The chunk streams the reader and the writer move bytes through: the two
// interfaces, the memory ones the check and the tests read and write, and a
// source bounded to its first bytes.
namespace qn {

// Where a TextReader gets its bytes from: a file, or memory in tests.
class ChunkSource {
public:
  virtual ~ChunkSource() = default;
  // Fills up to size bytes; 0 means nothing is left. A failure stops the job
  // (the run, for the job file) with a thrown Stop.
  virtual std::size_t ReadChunk(unsigned char* into, std::size_t size) = 0;
};

// Where a TextWriter puts its bytes.
class ChunkSink {
public:
  virtual ~ChunkSink() = default;
  // Takes all size bytes, or throws the Stop that ends the job.
  virtual void WriteChunk(const unsigned char* bytes, std::size_t size) = 0;
  // The bytes still held when the writer is closed.
  virtual void WriteLastChunk(const unsigned char* bytes, std::size_t size) {
    WriteChunk(bytes, size);
  }
};

class MemoryChunkSource final : public ChunkSource {
public:
  explicit MemoryChunkSource(std::span<const unsigned char> bytes) : rest_(bytes) {}

  std::size_t ReadChunk(unsigned char* into, std::size_t size) override {
    const std::size_t count = std::min(size, rest_.size());
    std::copy_n(rest_.begin(), count, into);
    rest_ = rest_.subspan(count);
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
