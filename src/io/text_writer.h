#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "io/chunk_stream.h"
#include "io/text_reader.h"

namespace qn {

// Sequential writer that hands its bytes on a chunk at a time and the rest
// on Close. A chunk is StreamChunkSize bytes, or a multiple of it for a
// regular file, so every chunk but the last is made of whole 128-byte
// blocks, and each starts where the one before ended: a regular file gets
// whole, aligned blocks. Bytes still held when the writer is destroyed
// without Close are dropped: a run that fails leaves the file as it stood.
class TextWriter {
public:
  // Room past the chunk for bytes written straight into the buffer: what
  // passes the chunk's end waits there for the next chunk.
  static constexpr std::size_t Overflow = 256;

  explicit TextWriter(ChunkSink& sink, std::size_t chunkSize = StreamChunkSize)
      : sink_(sink), buffer_(std::make_unique_for_overwrite<unsigned char[]>(chunkSize + Overflow)),
        capacity_(chunkSize) {}

  void Put(unsigned char byte) {
    buffer_[length_++] = byte;
    if (length_ == capacity_) {
      HandOn(capacity_);
    }
  }
  void Put(const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
      const std::size_t taken = std::min(count, capacity_ - length_);
      std::memcpy(buffer_.get() + length_, bytes, taken);
      length_ += taken;
      bytes += taken;
      count -= taken;
      if (length_ == capacity_) {
        HandOn(capacity_);
      }
    }
  }
  void Put(std::string_view bytes) {
    Put(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  void PutLineEnd() { Put("\r\n"); }

  // Room for count bytes to be written straight into the buffer and then
  // committed, for a writer of large chunks (a regular file's); nothing for
  // a writer of 128-byte chunks, which hands on each block as it comes.
  unsigned char* Reserve(std::size_t count) {
    if (capacity_ == StreamChunkSize || count > Overflow) {
      return nullptr;
    }
    return buffer_.get() + length_;
  }
  void Commit(std::size_t count) {
    length_ += count;
    if (length_ >= capacity_) {
      HandOn(capacity_);
    }
  }

  // Hands on every whole 128-byte block held, as a writer of 128-byte
  // chunks would have done by now; the rest stays.
  void HandOnWholeBlocks() {
    const std::size_t whole = length_ - length_ % StreamChunkSize;
    if (whole > 0) {
      HandOn(whole);
    }
  }

  // Hands on what is still held.
  void Close() {
    if (length_ > 0) {
      const std::size_t count = length_;
      length_ = 0;
      sink_.WriteLastChunk(buffer_.get(), count);
    }
  }

private:
  void HandOn(std::size_t count) {
    // Whatever the sink does with them, these bytes are no longer held: a
    // failed write is never tried again.
    const std::size_t rest = length_ - count;
    length_ = 0;
    sink_.WriteChunk(buffer_.get(), count);
    std::memmove(buffer_.get(), buffer_.get() + count, rest);
    length_ = rest;
  }

  ChunkSink& sink_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

} // namespace qn
