#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "io/chunk_stream.h"
#include "io/text_reader.h"

namespace qn {

// Sequential writer that hands its bytes on StreamChunkSize at a time and the
// rest on Close. Bytes still held when the writer is destroyed without Close
// are dropped: a run that fails leaves the file as it stood.
class TextWriter {
public:
  explicit TextWriter(ChunkSink& sink) : sink_(sink) {}

  void Put(unsigned char byte) {
    buffer_[length_++] = byte;
    if (length_ == buffer_.size()) {
      sink_.WriteChunk(buffer_.data(), length_);
      length_ = 0;
    }
  }
  void Put(std::string_view bytes) {
    for (const char c : bytes) {
      Put(static_cast<unsigned char>(c));
    }
  }
  void PutLineEnd() { Put("\r\n"); }

  // Hands on what is still held.
  void Close() {
    if (length_ > 0) {
      sink_.WriteLastChunk(buffer_.data(), length_);
      length_ = 0;
    }
  }

private:
  ChunkSink& sink_;
  std::array<unsigned char, StreamChunkSize> buffer_{};
  std::size_t length_ = 0;
};

} // namespace qn
