#include "io/text_reader.h"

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
  length_ = source_.ReadChunk(buffer_.data(), buffer_.size());
  drained_ = length_ == 0;
  return !drained_;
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

void TextReader::SkipLine() {
  for (;;) {
    const unsigned char next = PeekByte();
    if (next == EndOfFileByte) {
      return;
    }
    ReadByte();
    if (next == CarriageReturn) {
      break;
    }
  }
  if (PeekByte() == LineFeed) {
    ReadByte();
  }
}

} // namespace qn
