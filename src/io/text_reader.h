#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "io/chunk_stream.h"

namespace qn {

inline constexpr unsigned char EndOfFileByte = 0x1A;
inline constexpr unsigned char CarriageReturnByte = 0x0D;
inline constexpr unsigned char LineFeedByte = 0x0A;
// The chunk a stream moves at a time where the chunk can be seen: a pipe
// gives up exactly the bytes asked for, a device takes each write as it
// comes.
inline constexpr std::size_t StreamChunkSize = 128;
// The chunk for regular files, where its size shows in nothing but the
// time the run takes. A multiple of StreamChunkSize.
inline constexpr std::size_t LargeChunkSize = std::size_t{64} * 1024;

// The chunk for a regular file of the given size: a small screen gets a
// small buffer, so that it costs no more memory than it needs.
constexpr std::size_t ChunkSizeForFileOf(std::uint64_t size) {
  constexpr std::size_t Smallest = 2 * StreamChunkSize;
  const std::uint64_t rounded = (size / StreamChunkSize + 2) * StreamChunkSize;
  return rounded >= LargeChunkSize ? LargeChunkSize
                                   : std::max(Smallest, static_cast<std::size_t>(rounded));
}

// How much to read at a time from a file as the kernel describes it: a
// regular file gives up nothing more for being read in large chunks;
// anything else (a pipe, a FIFO, a device) is read as it always was.
constexpr std::size_t ChunkSizeForReading(const struct stat& file) {
  return S_ISREG(file.st_mode)
             ? ChunkSizeForFileOf(static_cast<std::uint64_t>(std::max<off_t>(file.st_size, 0)))
             : StreamChunkSize;
}

// How much to write at a time of a screen converted from a regular file
// of the given size, which the result passes by seven bytes at most.
constexpr std::size_t ChunkSizeForResultOf(std::uint64_t sourceSize) {
  return ChunkSizeForFileOf(sourceSize + 7);
}

// What skipping a line passed over before its line end: the start of it,
// kept so that it can be shown, and how long it was.
struct SkippedLine {
  static constexpr std::size_t KeptBytes = 256;
  std::string start;
  std::size_t length = 0;
  // It ended at a line end (not at the end of the text or at a 0x1A), so
  // the next field starts on the next line.
  bool endedAtLineEnd = false;
  // It stopped at a 0x1A with bytes of the file after it.
  bool stoppedAtEndByte = false;
};

// A line of a text file ends at a CR, at a LF, or at the pair CR LF, which
// is one line end: a file saved on DOS, on an old Mac or on Linux reads the
// same. A LF CR pair is two line ends, the CR ending an empty line.
constexpr bool IsLineEndByte(unsigned char byte) {
  return byte == CarriageReturnByte || byte == LineFeedByte;
}

// Sequential reader with the text-file rules the job file and the screens
// share: past the end every read yields 0x1A, and a 0x1A ends the text.
class TextReader {
public:
  explicit TextReader(ChunkSource& source, std::size_t chunkSize = StreamChunkSize)
      : source_(source),
        buffer_(std::make_unique_for_overwrite<unsigned char[]>(chunkSize + ViewSlack)),
        capacity_(chunkSize) {}

  // How many bytes past a view may be read, by code that reads in whole
  // vectors, without leaving the buffer; what they hold means nothing.
  static constexpr std::size_t ViewSlack = 16;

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

  // The next count bytes where they stand in the buffer, consumed, when the
  // buffer holds them and the byte after them, so that the end test that
  // follows asks nothing of the source and the bytes stay where they are
  // until the next read. Nothing otherwise; nothing is consumed then.
  const unsigned char* ViewBytes(std::size_t count) {
    if (length_ - position_ <= count) {
      return nullptr;
    }
    const unsigned char* view = buffer_.get() + position_;
    position_ += count;
    return view;
  }

  // The bytes before the first line end or 0x1A, at most maxLength of them.
  std::string ReadLine(std::size_t maxLength);

  // Consumes through the next line end (a CR LF pair as one); stops at
  // 0x1A.
  SkippedLine SkipLine();

private:
  bool Refill();

  ChunkSource& source_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t capacity_;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool drained_ = false;
};

} // namespace qn
