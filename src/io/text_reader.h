#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "io/chunk_stream.h"

namespace qn {

inline constexpr unsigned char EndOfFileByte = 0x1A;
inline constexpr std::size_t StreamChunkSize = 128;

// Sequential reader with the text-file rules the job file and the screens
// share: past the end every read yields 0x1A, and a 0x1A ends the text.
class TextReader {
public:
  explicit TextReader(ChunkSource& source) : source_(source) {}

  // The next byte, or 0x1A without moving when nothing is left.
  unsigned char ReadByte() {
    if (position_ == length_ && !Refill()) {
      return EndOfFileByte;
    }
    return buffer_[position_++];
  }

  // The next byte without consuming it; 0x1A when nothing is left.
  unsigned char PeekByte() {
    if (position_ == length_ && !Refill()) {
      return EndOfFileByte;
    }
    return buffer_[position_];
  }

  // True when nothing is left or the next byte is 0x1A.
  bool AtEnd() { return PeekByte() == EndOfFileByte; }

  // True when no byte of the file is left (a 0x1A in the file is a byte).
  bool Exhausted() { return position_ == length_ && !Refill(); }

  // Reads count bytes as count calls of ReadByte would, padding with 0x1A
  // past the end. Returns how many came from the file.
  std::size_t ReadBytes(unsigned char* into, std::size_t count);

  // The bytes before the first CR or 0x1A, at most maxLength of them.
  std::string ReadLine(std::size_t maxLength);

  // Consumes through the next CR and one LF after it; stops at 0x1A.
  // Returns the bytes it passed before the CR.
  std::string SkipLine();

private:
  bool Refill();

  ChunkSource& source_;
  std::array<unsigned char, StreamChunkSize> buffer_{};
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool drained_ = false;
};

} // namespace qn
