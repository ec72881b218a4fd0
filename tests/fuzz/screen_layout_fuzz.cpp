// Any bytes as a screen, the first byte choosing the option letters: the
// destination is the leading codes, then bytes of the source in order from
// before the marker that was found, then the fresh marker; filtered blocks
// never pass a stripped code; and all of it agrees with the rules written out
// byte by byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "convert/block_filter.h"
#include "convert/option_letters.h"
#include "fuzz_check.h"
#include "io/chunk_stream.h"
#include "io/text_reader.h"
#include "io/text_writer.h"
#include "reference_filter.h"

namespace {

using Bytes = std::vector<unsigned char>;

bool IsStripped(unsigned char byte) {
  return byte == 0x02 || byte == 0x0C || byte == 0x03;
}

// Where the copy must stop at the latest: the first 0x13 0x10 inside one
// block, or the end of the source.
std::size_t FirstMarkerInABlock(const Bytes& source) {
  for (std::size_t i = 0; i + 1 < source.size(); ++i) {
    if (source[i] == 0x13 && source[i + 1] == 0x10 && i % 128 != 127) {
      return i;
    }
  }
  return source.size();
}

// The bytes of the blocks that go through the loop: every block read before
// the end test turns true.
std::size_t FilteredBytes(const Bytes& source) {
  std::size_t blocks = 1;
  while (blocks * 128 < source.size() && source[blocks * 128] != 0x1A) {
    ++blocks;
  }
  return (blocks - 1) * 128;
}

bool IsSubsequence(std::span<const unsigned char> part, std::span<const unsigned char> whole) {
  std::size_t at = 0;
  for (const unsigned char byte : whole) {
    if (at < part.size() && part[at] == byte) {
      ++at;
    }
  }
  return at == part.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  std::string letters;
  for (int bit = 0; bit < 5; ++bit) {
    letters += (data[0] >> bit) & 1 ? ((data[0] >> 5) & 1 ? 'y' : 'Y') : 'N';
  }
  letters.resize(1 + data[0] % 5 == 0 ? 5 : letters.size());
  const Bytes source(data + 1, data + size);

  qn::MemoryChunkSource input(source);
  qn::MemoryChunkSink output;
  qn::TextReader reader(input);
  qn::TextWriter writer(output);
  qn::WriteScreenLayout(reader, writer, letters);
  writer.Close();
  const Bytes& written = output.Bytes();

  FUZZ_CHECK(written.size() <= source.size() + 7);

  Bytes lead;
  for (std::size_t i = 0; i < 3; ++i) {
    if (letters[i] == 'Y' || letters[i] == 'y') {
      lead.push_back(i == 0 ? 0x0C : i == 1 ? 0x03 : 0x02);
    }
  }
  const Bytes trail =
      letters[3] == 'Y' || letters[3] == 'y' ? Bytes{0x13, 0x10, 0x0D, 0x0A} : Bytes{};
  FUZZ_CHECK(written.size() >= lead.size() + trail.size());
  FUZZ_CHECK(std::equal(lead.begin(), lead.end(), written.begin()));
  FUZZ_CHECK(std::equal(trail.rbegin(), trail.rend(), written.rbegin()));
  const std::span<const unsigned char> content(written.data() + lead.size(),
                                               written.size() - lead.size() - trail.size());

  const std::size_t stop = FirstMarkerInABlock(source);
  FUZZ_CHECK(IsSubsequence(content, std::span(source).first(stop)));

  const std::size_t throughFilter = std::min(FilteredBytes(source), stop);
  const std::size_t fromFilter = static_cast<std::size_t>(
      std::count_if(source.begin(), source.begin() + static_cast<long>(throughFilter),
                    [](unsigned char byte) { return !IsStripped(byte); }));
  FUZZ_CHECK(content.size() >= fromFilter);
  FUZZ_CHECK(
      std::none_of(content.begin(), content.begin() + static_cast<long>(fromFilter), IsStripped));

  const Bytes expected = qn::testing::ReferenceFilter(source);
  FUZZ_CHECK(std::equal(content.begin(), content.end(), expected.begin(), expected.end()));

  // Every way of filtering this processor has, in chunks of 128 bytes and
  // in large ones, gives the same bytes.
  for (const qn::FilterVariant variant : qn::FilterVariantsHere()) {
    for (const std::size_t chunkSize : {qn::StreamChunkSize, qn::LargeChunkSize}) {
      qn::MemoryChunkSource again(source);
      qn::MemoryChunkSink filtered;
      qn::TextReader variantReader(again, chunkSize);
      qn::TextWriter variantWriter(filtered, chunkSize);
      qn::FilterBlocks(variantReader, variantWriter, variant);
      variantWriter.Close();
      FUZZ_CHECK(filtered.Bytes() == expected);
    }
  }
  return 0;
}
