#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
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
  void Put(const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
      const std::size_t piece = std::min(count, buffer_.size() - length_);
      std::memcpy(buffer_.data() + length_, bytes, piece);
      length_ += piece;
      bytes += piece;
      count -= piece;
      if (length_ == buffer_.size()) {
        sink_.WriteChunk(buffer_.data(), length_);
        length_ = 0;
      }
    }
  }
  void Put(std::string_view bytes) {
    Put(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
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
