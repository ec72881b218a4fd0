#include "io/text_reader.h"

#include <algorithm>
#include <cstring>

namespace qn {

namespace {
constexpr unsigned char CarriageReturn = 0x0D;
constexpr unsigned char LineFeed = 0x0A;
} // namespace

bool TextReader::Refill() {
  // Once the source has said it is empty it is not asked again, so reading
  // past the end costs no further calls.
  if (drained_) {
    return false;
  }
  position_ = 0;
  length_ = source_.ReadChunk(buffer_.get(), capacity_);
  drained_ = length_ == 0;
  return !drained_;
}

std::size_t TextReader::ReadBytes(unsigned char* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count && !Exhausted()) {
    const std::size_t piece = std::min(count - done, length_ - position_);
    std::memcpy(into + done, buffer_.get() + position_, piece);
    position_ += piece;
    done += piece;
  }
  std::fill(into + done, into + count, EndOfFileByte);
  return done;
}

std::string TextReader::ReadLine(std::size_t maxLength) {
  std::string line;
  while (line.size() < maxLength) {
    const unsigned char next = PeekByte();
    if (next == CarriageReturn || next == EndOfFileByte) {
      break;
    }
    line.push_back(static_cast<char>(ReadByte()));
  }
  return line;
}

SkippedLine TextReader::SkipLine() {
  SkippedLine passed;
  for (;;) {
    const unsigned char next = PeekByte();
    if (next == EndOfFileByte) {
      passed.stoppedAtEndByte = !Exhausted();
      return passed;
    }
    ReadByte();
    if (next == CarriageReturn) {
      passed.endedAtCarriageReturn = true;
      break;
    }
    if (passed.start.size() < SkippedLine::KeptBytes) {
      passed.start.push_back(static_cast<char>(next));
    }
    ++passed.length;
    passed.lineFeeds += next == LineFeed ? 1 : 0;
  }
  if (PeekByte() == LineFeed) {
    ReadByte();
  }
  return passed;
}

} // namespace qn
