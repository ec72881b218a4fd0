#include "convert/sauce_record.h"

#include <algorithm>

namespace qn {

namespace {

constexpr std::string_view Signature = "SAUCE00";
constexpr std::string_view CommentSignature = "COMNT";
constexpr char EndOfText = 0x1A;

// Editors pad with blanks or NUL bytes, and some end the text with a NUL
// and leave whatever their buffer held after it.
std::string FieldAt(std::string_view record, std::size_t offset, std::size_t length) {
  std::string_view field = record.substr(offset, length);
  field = field.substr(0, field.find('\0'));
  const std::size_t last = field.find_last_not_of(' ');
  return std::string(last == std::string_view::npos ? std::string_view()
                                                    : field.substr(0, last + 1));
}

} // namespace

std::optional<SauceRecord> FindSauceRecord(std::string_view tail, std::uint64_t fileSize) {
  const std::uint64_t needed = std::min<std::uint64_t>(fileSize, SauceTailSize);
  if (tail.size() < SauceRecord::Size || fileSize < tail.size() || tail.size() < needed) {
    return std::nullopt;
  }
  const std::string_view record = tail.substr(tail.size() - SauceRecord::Size);
  if (!record.starts_with(Signature)) {
    return std::nullopt;
  }
  SauceRecord found;
  found.title = FieldAt(record, 7, 35);
  found.author = FieldAt(record, 42, 20);
  found.group = FieldAt(record, 62, 20);
  found.commentLines = static_cast<unsigned char>(record[104]);
  // What is left out, counted back from the file's end within the tail.
  std::size_t cut = SauceRecord::Size;
  const std::size_t block = CommentSignature.size() + static_cast<std::size_t>(found.commentLines) *
                                                          SauceRecord::CommentLineSize;
  if (found.commentLines > 0 && tail.size() >= cut + block &&
      tail.substr(tail.size() - cut - block, CommentSignature.size()) == CommentSignature) {
    found.commentBlockFound = true;
    cut += block;
  }
  if (tail.size() > cut && tail[tail.size() - cut - 1] == EndOfText) {
    ++cut;
    found.endOfTextFound = true;
  }
  found.contentSize = fileSize - cut;
  return found;
}

} // namespace qn
