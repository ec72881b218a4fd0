#pragma once

#include <cstddef>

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

} // namespace qn
