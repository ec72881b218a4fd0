#pragma once

#include <string>
#include <string_view>

namespace qn {

// Collects console output and hands it to a file descriptor in large pieces.
// A failing output (a closed pipe, a full log disk) is not the run's concern:
// what was not taken is dropped and the conversions go on.
class OutputBuffer {
public:
  explicit OutputBuffer(int fd) : fd_(fd) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void Append(std::string_view text);
  // Appends the byte's code page 437 glyph as UTF-8.
  void AppendGlyph(unsigned char code);
  void Flush();

private:
  int fd_;
  std::string pending_;
};

} // namespace qn
