#include "io/text_reader.h"

#include <algorithm>
#include <cstring>

namespace qn {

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
    const std::size_t taken = std::min(count - done, length_ - position_);
    std::memcpy(into + done, buffer_.get() + position_, taken);
    position_ += taken;
    done += taken;
  }
  std::fill(into + done, into + count, EndOfFileByte);
  return done;
}

std::string TextReader::ReadLine(std::size_t maxLength) {
  std::string line;
  while (line.size() < maxLength) {
    const unsigned char next = PeekByte();
    if (IsLineEndByte(next) || next == EndOfFileByte) {
      break;
    }
    line.push_back(static_cast<char>(ReadByte()));
  }
  return line;
}

SkippedLine TextReader::SkipLine() {
  SkippedLine passed;
  // Straight through the buffer, one buffer at a time: a line can be long.
  for (;;) {
    if (position_ == length_ && !Refill()) {
      return passed;
    }
    std::size_t at = position_;
    while (at < length_ && !IsLineEndByte(buffer_[at]) && buffer_[at] != EndOfFileByte) {
      ++at;
    }
    const std::size_t keep = std::min(at - position_, SkippedLine::KeptBytes - passed.start.size());
    passed.start.append(reinterpret_cast<const char*>(buffer_.get() + position_), keep);
    passed.length += at - position_;
    position_ = at;
    if (at == length_) {
      continue;
    }
    const unsigned char end = buffer_[at];
    if (end == EndOfFileByte) {
      passed.stoppedAtEndByte = true;
      return passed;
    }
    ++position_;
    passed.endedAtLineEnd = true;
    // A CR LF pair is one line end; its LF may stand in the next chunk.
    if (end == CarriageReturnByte && PeekByte() == LineFeedByte) {
      ReadByte();
    }
    return passed;
  }
}

} // namespace qn
