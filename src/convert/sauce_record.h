#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qn {

// The record that ANSI art editors append to a screen: its last 128 bytes,
// beginning "SAUCE00", with an optional block of comment lines right before
// it ("COMNT", then 64 bytes a line) and, before both, the 0x1A that ends
// the text for the programs that read it. Callers of a board see it as
// text, since the screen's reader stops at neither.
struct SauceRecord {
  static constexpr std::size_t Size = 128;
  static constexpr std::size_t CommentLineSize = 64;
  // As the record holds them: up to the first NUL byte, without the blanks
  // that pad them.
  std::string title;
  std::string author;
  std::string group;
  // How many comment lines the record counts, and whether their block
  // stands where the count puts it.
  int commentLines = 0;
  bool commentBlockFound = false;
  // A 0x1A stands right before the record and its comment block.
  bool endOfTextFound = false;
  // How long the file is without the record, its comment block and the one
  // 0x1A right before them: where they begin.
  std::uint64_t contentSize = 0;
};

// The most of a file's end that the record can take: the record, 255
// comment lines with "COMNT" before them, and a 0x1A.
inline constexpr std::size_t SauceTailSize =
    SauceRecord::Size + 5 + 255 * SauceRecord::CommentLineSize + 1;

// The record at the end of a file of fileSize bytes, whose last bytes are
// `tail`: at least SauceTailSize of them, or the whole file if it is
// shorter. A shorter tail could hide a comment block, and is refused, as
// is a tail longer than the file. Nothing is searched for: nothing when the
// last 128 bytes do not begin "SAUCE00".
std::optional<SauceRecord> FindSauceRecord(std::string_view tail, std::uint64_t fileSize);

} // namespace qn
